// Expression tree nodes, their kinds and operators, the process-wide node
// pool, and the flat record of one node.
//
// Flat record of a node (the form in which trees cross the wire): nineteen
// items, each a 4-byte little-endian length n followed by n bytes:
//    1 text characters            n = text length
//    2 kind                       1
//    3 operator                   1
//    4 optimisation level         1
//    5 column name characters     n = name length (at most 255)
//    6 column number              2
//    7 size                       4
//    8 value bytes                n = size
//    9 null flag                  1
//   10 partial length             4
//   11 case-insensitive flag      1
//   12 descending flag            1
//   13 data type                  1
//   14 subtype                    1
//   15 scale                      1
//   16 left offset                4
//   17 right offset               4
//   18 argument count             4
//   19 arguments offset           4
// How the records of a whole tree are laid out is in exp_tree.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class TDataQuery;    // an SQL query (SQL engine); referenced, never owned
class TSourceTable;  // an SQL source table (SQL engine); referenced, never owned

// What a node is.
enum ExpTokenKind : std::uint8_t {
    etkNone = 0,
    etkUnary = 1,           // operand in Left
    etkBinary = 2,          // operands in Left and Right
    etkPartialCompare = 3,  // like etkBinary, compares PartialLength characters
    etkColumn = 4,
    etkConstant = 5,    // also NULL and a '?' parameter
    etkSubSelect = 6,   // SubQuery holds the query
    etkFunction = 10,   // operands in Arguments
    etkPredicate = 12,  // LIKE, BETWEEN, IN and NOT forms; tested value is argument 0
};

// Which operator or function a node stands for.
enum ExpOperator : std::uint8_t {
    eopNone = 0,
    eopIsNull = 1,
    eopIsNotNull = 2,
    eopEqual = 3,
    eopNotEqual = 4,
    eopGreater = 5,
    eopLess = 6,
    eopGreaterEqual = 7,
    eopLessEqual = 8,
    eopNot = 9,
    eopAnd = 10,
    eopOr = 11,
    eopNegate = 15,
    eopPlusSign = 16,
    eopAdd = 17,
    eopSubtract = 18,
    eopMultiply = 19,
    eopDivide = 20,
    eopSum = 21,
    eopRunSum = 22,
    eopCount = 23,
    eopMin = 24,
    eopMax = 25,
    eopAvg = 26,
    eopLike = 27,
    eopInList = 28,
    eopInSelect = 29,
    eopUpper = 30,
    eopLower = 31,
    eopBetween = 32,
    eopNotBetween = 33,
    eopNotLike = 34,
    eopNotInList = 35,
    eopNotInSelect = 36,
    eopSubstring = 37,
    eopReplace = 38,
    eopPosition = 39,
    eopOccurs = 40,
    eopLTrim = 41,
    eopRTrim = 42,
    eopAllTrim = 43,
    eopLength = 44,
    eopLeft = 45,
    eopRight = 46,
    eopRepeat = 47,
    eopConcat = 48,
    eopCast = 49,
    eopExtractYear = 50,
    eopExtractMonth = 51,
    eopExtractWeek = 52,
    eopExtractDay = 53,
    eopExtractDayOfWeek = 54,
    eopExtractDayOfYear = 55,
    eopExtractHour = 56,
    eopExtractMinute = 57,
    eopExtractSecond = 58,
    eopExtractMSecond = 59,
    eopYearsFromMsecs = 60,
    eopDaysFromMsecs = 61,
    eopHoursFromMsecs = 62,
    eopMinsFromMsecs = 63,
    eopSecsFromMsecs = 64,
    eopMsecsFromMsecs = 65,
    eopIf = 66,
    eopCoalesce = 67,
    eopIfNull = 68,
    eopAbs = 69,
    eopRound = 70,
    eopMod = 71,
    eopAcos = 72,
    eopAsin = 73,
    eopAtan = 74,
    eopAtan2 = 75,
    eopCeiling = 76,
    eopCos = 77,
    eopCot = 78,
    eopDegrees = 79,
    eopExp = 80,
    eopFloor = 81,
    eopLog = 82,
    eopLog10 = 83,
    eopPi = 84,
    eopPower = 85,
    eopRadians = 86,
    eopRand = 87,
    eopSign = 88,
    eopSin = 89,
    eopSqrt = 90,
    eopTan = 91,
    eopTruncate = 92,
    eopTextSearch = 93,
    eopTextOccurs = 94,
    eopLastAutoInc = 95,
    eopIdentCurrent = 96,
    eopCustomFunction = 97,
};

// Highest operator code a node may carry.
constexpr std::uint8_t kMaxExpOperator = eopCustomFunction;

// Whether a kind code is one of the node kinds above.
bool IsValidExpTokenKind(std::uint8_t kind);

class TExpToken {
public:
    static constexpr std::int32_t kDefaultCapacity = 640;  // 513 rounded up to 128
    static constexpr std::int32_t kCapacityStep = 128;
    static constexpr int kFlatItemCount = 19;
    // Bytes a string too long for a record field takes when handed on as a
    // memo: its length (4 bytes) and a native reference to the value bytes.
    static constexpr std::int32_t kMemoReferenceSize = 4 + static_cast<std::int32_t>(sizeof(void*));

    TExpToken();
    ~TExpToken();
    TExpToken(const TExpToken&) = delete;
    TExpToken& operator=(const TExpToken&) = delete;

    std::string Text;
    std::uint8_t Kind = etkNone;
    std::uint8_t Operator = eopNone;
    std::uint8_t OptimizeLevel = 0;
    std::uint8_t Deferred = 0;
    std::int32_t EstimatedRows = -1;
    std::int32_t EstimatedCost = -1;
    std::string ColumnName;
    std::uint16_t ColumnNumber = 0;
    std::string TableName;
    TSourceTable* SourceTable = nullptr;
    TDataQuery* SubQuery = nullptr;
    std::uint8_t IsNull = 0;
    std::int32_t PartialLength = 0;
    std::uint8_t CaseInsensitive = 0;
    std::uint8_t Descending = 0;
    std::uint8_t DataType = 0;
    std::uint8_t Subtype = 0;
    std::int32_t Size = 0;
    std::uint8_t Scale = 0;
    TExpToken* Parent = nullptr;
    TExpToken* Left = nullptr;
    TExpToken* Right = nullptr;
    std::vector<TExpToken*> Arguments;
    std::int32_t LeftOffset = 0;
    std::int32_t RightOffset = 0;
    std::int32_t ArgumentsOffset = 0;
    std::int32_t WritePosition = 0;
    std::int32_t ReadPosition = 0;

    // The value bytes; nullptr when the capacity is 0.
    std::uint8_t* Value() { return FValue; }
    const std::uint8_t* Value() const { return FValue; }
    std::int32_t Capacity() const { return FCapacity; }

    void Clear();
    void SetCapacity(std::int32_t n) {
        if (n > 0 && n <= FCapacity) return;  // the capacity is always a whole step
        ChangeCapacity(n);
    }
    void SetDataSize(std::int32_t n);
    TExpToken* GetArgument(std::size_t i) const { return i < Arguments.size() ? Arguments[i] : nullptr; }
    void SetArgument(std::size_t i, TExpToken* node);
    std::size_t ArgumentCount() const { return Arguments.size(); }
    void Assign(const TExpToken& other);
    bool SameAs(const TExpToken& other) const;

    // Record-field view of the value (custom-function argument blocks).
    std::uint8_t GetFieldType() const;
    std::uint8_t GetFieldSubtype() const;
    std::int32_t GetFieldSize() const;
    void WriteFieldValue(std::uint8_t* destination) const;

    bool IsUpperFunction() const;
    bool IsCaseFunctionOfColumn() const;
    bool IsTextSearchFunction() const;

    // Flat record.
    std::int32_t FlatSize() const;
    std::int32_t WriteFlat(std::vector<std::uint8_t>& buffer, std::int32_t position);
    // Reads a record at position of a buffer of size bytes and returns the
    // position after it. Every length is checked against the buffer and the
    // field it fills; a record that does not fit raises engine error 10051.
    std::int32_t ReadFlat(const std::uint8_t* buffer, std::size_t size, std::int32_t position);

private:
    void WriteItem(std::vector<std::uint8_t>& buffer, const void* data, std::int32_t n);
    std::int32_t ReadItemLength(const std::uint8_t* buffer, std::size_t size) const;
    void ReadItem(const std::uint8_t* buffer, std::size_t size, void* data, std::int32_t expected);
    std::string ReadTextItem(const std::uint8_t* buffer, std::size_t size, std::int32_t limit);
    void ReleaseValue();
    // SetCapacity beyond the current capacity (or to none).
    void ChangeCapacity(std::int32_t n);

    std::int32_t FCapacity = 0;
    std::uint8_t* FValue = nullptr;
};

// The process-wide pool of free nodes.
class TExpTokenStack {
public:
    static constexpr std::size_t kMaxPooled = 256;

    TExpTokenStack() = default;
    ~TExpTokenStack();
    TExpTokenStack(const TExpTokenStack&) = delete;
    TExpTokenStack& operator=(const TExpTokenStack&) = delete;

    TExpToken* Acquire();
    void Release(TExpToken*& node);
    void FreeAll();

    std::size_t PooledCount() const;
    // Nodes handed out by Acquire and not yet released.
    std::ptrdiff_t OutstandingCount() const;

private:
    mutable std::mutex FLock;
    std::vector<TExpToken*> FFree;
    std::ptrdiff_t FOutstanding = 0;
};

// The one pool of the process.
TExpTokenStack& ExpTokenPool();
