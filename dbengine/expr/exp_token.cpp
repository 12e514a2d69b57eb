/*
 * Gives an expression node its growable value buffer, its copy and comparison rules, a flat byte
 * record for transport, and a locked pool that recycles nodes. A node owns only its value bytes;
 * the links to parent, operands, arguments, query and source table are plain pointers that are
 * copied or dropped but never freed here. Writing and reading a record run on a cursor kept in the
 * node itself, so each step must follow the order of the items. The pool clears a node when it is
 * handed out, not when it comes back.
 */
#include "dbengine/expr/exp_token.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/collation.h"
#include "dbengine/core/data_types.h"
#include "dbengine/expr/expr_errors.h"

namespace {

// Largest string Size that is still handed on inline as a record field; one byte more and
// TravelsAsMemo turns it into a memo reference. ReadFlat also uses it as the smallest buffer a
// read node gets.
constexpr std::int32_t kMaxFieldStringSize = 513;
constexpr std::int32_t kMaxNameLength = 255;

// Rounds up to a whole step of 128: 513 gives (513 + 127) / 128 = 5 steps, so 640, while 640
// itself stays 640. The sum is done in 64 bits because adding the step to an n near INT32_MAX
// would overflow 32.
std::int32_t RoundUpCapacity(std::int32_t n) {
    const std::int64_t step = TExpToken::kCapacityStep;
    const std::int64_t rounded = (static_cast<std::int64_t>(n) + step - 1) / step * step;
    if (rounded > INT32_MAX) throw std::bad_alloc();  // no value buffer grows that far
    return static_cast<std::int32_t>(rounded);
}

}  // namespace

// The codes have gaps (7 to 9 and 11), so a plain range check would not do. etkNone, the kind of a
// cleared node, is rejected too.
bool IsValidExpTokenKind(std::uint8_t kind) {
    switch (kind) {
    case etkUnary:
    case etkBinary:
    case etkPartialCompare:
    case etkColumn:
    case etkConstant:
    case etkSubSelect:
    case etkFunction:
    case etkPredicate: return true;
    default: return false;
    }
}

// Rounds up to 640 bytes, which equals kDefaultCapacity, so Clear keeps this buffer for reuse.
TExpToken::TExpToken() { SetCapacity(513); }

TExpToken::~TExpToken() { ReleaseValue(); }

void TExpToken::ReleaseValue() {
    std::free(FValue);
    FValue = nullptr;
    FCapacity = 0;
}

// Drops the links to other nodes without freeing them; whoever holds the tree must release the
// children first or keep pointers to them.
void TExpToken::Clear() {
    Text.clear();
    Kind = etkNone;
    Operator = eopNone;
    OptimizeLevel = 0;
    Deferred = 0;
    EstimatedRows = -1;
    EstimatedCost = -1;
    ColumnName.clear();
    ColumnNumber = 0;
    TableName.clear();
    SourceTable = nullptr;
    SubQuery = nullptr;
    IsNull = 0;
    PartialLength = 0;
    CaseInsensitive = 0;
    Descending = 0;
    DataType = 0;
    Subtype = 0;
    Size = 0;
    Scale = 0;
    Parent = Left = Right = nullptr;
    Arguments.clear();
    LeftOffset = RightOffset = ArgumentsOffset = 0;
    WritePosition = ReadPosition = 0;
    // A buffer that grew past 640 bytes is given up so that one long string does not stay pinned
    // in a pooled node. Such a node then has a null Value() until SetCapacity is called again. A
    // smaller buffer is zeroed and kept.
    if (FCapacity > kDefaultCapacity)
        ReleaseValue();
    else if (FValue)
        std::memset(FValue, 0, static_cast<std::size_t>(FCapacity));
}

// May move the buffer, so a pointer taken from Value() earlier must not be used afterwards.
void TExpToken::ChangeCapacity(std::int32_t n) {
    if (n < 1) {
        ReleaseValue();
        return;
    }
    // SetCapacity also comes here for sizes above the current capacity only, so a shrinking
    // request leaves the buffer as it is; only n below 1 gives it up.
    const std::int32_t wanted = RoundUpCapacity(n);
    if (wanted <= FCapacity) return;
    auto* grown = static_cast<std::uint8_t*>(std::realloc(FValue, static_cast<std::size_t>(wanted)));
    // FValue is still untouched here, so on failure the node keeps its old buffer and capacity.
    if (!grown) throw std::bad_alloc();
    // Only the new tail is zeroed; the old value bytes survive the growth. With no earlier buffer,
    // FCapacity is 0 and the whole block is cleared.
    std::memset(grown + FCapacity, 0, static_cast<std::size_t>(wanted - FCapacity));
    FValue = grown;
    FCapacity = wanted;
}

// A size of 0 also frees the buffer, leaving Value() null. Growing keeps the existing bytes.
void TExpToken::SetDataSize(std::int32_t n) {
    if (n == Size) return;
    SetCapacity(n);
    Size = n;
}

// Setting argument 2 of an empty list makes three entries, the first two null, so readers must
// expect null arguments.
void TExpToken::SetArgument(std::size_t i, TExpToken* node) {
    if (i >= Arguments.size()) Arguments.resize(i + 1, nullptr);
    Arguments[i] = node;
}

// A shallow copy: both nodes then point to the same operands, arguments and query, and only the
// value bytes are duplicated. The flat-record offsets and the read and write cursors are not taken
// over.
void TExpToken::Assign(const TExpToken& other) {
    if (&other == this) return;
    Text = other.Text;
    Kind = other.Kind;
    Operator = other.Operator;
    OptimizeLevel = other.OptimizeLevel;
    Deferred = other.Deferred;
    EstimatedRows = other.EstimatedRows;
    EstimatedCost = other.EstimatedCost;
    ColumnName = other.ColumnName;
    ColumnNumber = other.ColumnNumber;
    TableName = other.TableName;
    SourceTable = other.SourceTable;
    SubQuery = other.SubQuery;
    IsNull = other.IsNull;
    PartialLength = other.PartialLength;
    CaseInsensitive = other.CaseInsensitive;
    Descending = other.Descending;
    DataType = other.DataType;
    Subtype = other.Subtype;
    Size = other.Size;
    Scale = other.Scale;
    Parent = other.Parent;
    Left = other.Left;
    Right = other.Right;
    Arguments = other.Arguments;
    // The whole buffer is copied, not just Size bytes. When the other node has no buffer, this one
    // keeps its own buffer and old bytes.
    if (other.FCapacity > 0) {
        SetCapacity(other.FCapacity);  // grows, never shrinks
        std::memcpy(FValue, other.FValue, static_cast<std::size_t>(other.FCapacity));
    }
}

// Compares this node alone; operands and arguments are not visited, so a caller comparing trees
// must walk them itself. Text and ColumnNumber do not count either.
bool TExpToken::SameAs(const TExpToken& other) const {
    if (Kind != other.Kind || Operator != other.Operator) return false;
    if (!SameTextShort(ColumnName, other.ColumnName)) return false;
    if (!SameTextShort(TableName, other.TableName)) return false;
    if (PartialLength != other.PartialLength || CaseInsensitive != other.CaseInsensitive ||
        Descending != other.Descending || DataType != other.DataType || Subtype != other.Subtype ||
        Size != other.Size || Scale != other.Scale)
        return false;
    // Value bytes and null flag matter for constants only; in other kinds they may be left over
    // from an evaluation.
    if (Kind != etkConstant) return true;
    if (IsNull != other.IsNull) return false;
    if (Size <= 0) return true;
    // Compare only bytes both nodes really hold.
    if (Size > FCapacity || Size > other.FCapacity) return false;
    return std::memcmp(FValue, other.FValue, static_cast<std::size_t>(Size)) == 0;
}

namespace {
// Blobs take this form whatever their size, strings only above 513 bytes. The field type, subtype,
// size and written bytes all ask this one test, so the four agree for a node.
bool TravelsAsMemo(const TExpToken& t) {
    return t.DataType == dtBlob || (t.DataType == dtString && t.Size > kMaxFieldStringSize);
}
}  // namespace

std::uint8_t TExpToken::GetFieldType() const {
    return TravelsAsMemo(*this) ? std::uint8_t{dtBlob} : DataType;
}

std::uint8_t TExpToken::GetFieldSubtype() const {
    return TravelsAsMemo(*this) ? std::uint8_t{dstMemo} : Subtype;
}

std::int32_t TExpToken::GetFieldSize() const { return TravelsAsMemo(*this) ? kMemoReferenceSize : Size; }

// The destination must have room for GetFieldSize() bytes.
void TExpToken::WriteFieldValue(std::uint8_t* destination) const {
    if (TravelsAsMemo(*this)) {
        // Size counts a final byte that the memo length leaves out: a string of Size 600 is
        // written as the length 599 followed by the pointer, 12 bytes where pointers take 8. The
        // pointer refers to this node's own buffer, so it holds only until that buffer is resized,
        // released or the node is cleared.
        const std::int32_t length = Size - 1;
        std::memcpy(destination, &length, 4);
        const std::uint8_t* ref = FValue;
        std::memcpy(destination + 4, &ref, sizeof ref);
        return;
    }
    // Bounded by the capacity so that a Size set without a buffer cannot read past it; the rest of
    // the destination is then left as it was.
    const std::int32_t n = std::min(Size, FCapacity);
    if (n > 0) std::memcpy(destination, FValue, static_cast<std::size_t>(n));
}

bool TExpToken::IsUpperFunction() const { return Kind == etkFunction && Operator == eopUpper; }

// The column must be the direct and only argument; UPPER over another function of a column does
// not qualify.
bool TExpToken::IsCaseFunctionOfColumn() const {
    return Kind == etkFunction && (Operator == eopUpper || Operator == eopLower) && Arguments.size() == 1 &&
           Arguments[0] && Arguments[0]->Kind == etkColumn;
}

bool TExpToken::IsTextSearchFunction() const { return Kind == etkFunction && Operator == eopTextSearch; }

// ---- flat record --------------------------------------------------------

std::int32_t TExpToken::FlatSize() const {
    // Must match WriteFlat item for item. The fixed items take 35 bytes and the 19 length prefixes
    // 76, so an empty node needs 111; with 3 text characters, a 2-character column name and a
    // 4-byte value it is 120. A negative Size counts as 0, as it does in WriteFlat.
    const std::int32_t valueBytes = std::max(Size, 0);
    const std::int32_t payload = static_cast<std::int32_t>(Text.size()) + 1 + 1 + 1 +
                                 static_cast<std::int32_t>(ColumnName.size()) + 2 + 4 + valueBytes + 1 + 4 +
                                 1 + 1 + 1 + 1 + 1 + 4 + 4 + 4 + 4;
    return payload + 4 * kFlatItemCount;
}

// Writes at the cursor and moves it on: 2 bytes at position 10 fill 10 to 15 and leave the cursor
// at 16. The buffer grows when needed but is never cut, so a record can be written over an earlier
// one in place.
void TExpToken::WriteItem(std::vector<std::uint8_t>& buffer, const void* data, std::int32_t n) {
    const std::size_t end = static_cast<std::size_t>(WritePosition) + static_cast<std::size_t>(n) + 4;
    if (buffer.size() < end) buffer.resize(end, 0);
    StoreLE<std::uint32_t>(buffer.data() + WritePosition, static_cast<std::uint32_t>(n));
    if (n > 0) std::memcpy(buffer.data() + WritePosition + 4, data, static_cast<std::size_t>(n));
    WritePosition += n + 4;
}

// LeftOffset, RightOffset and ArgumentsOffset are written as they stand, so they must be set
// before this call. Table name, estimates, source table and query are not part of the record.
std::int32_t TExpToken::WriteFlat(std::vector<std::uint8_t>& buffer, std::int32_t position) {
    WritePosition = position;
    std::uint8_t fixed[4];
    auto write1 = [&](std::uint8_t v) { WriteItem(buffer, &v, 1); };
    auto write2 = [&](std::uint16_t v) {
        StoreLE(fixed, v);
        WriteItem(buffer, fixed, 2);
    };
    auto write4 = [&](std::int32_t v) {
        StoreLE(fixed, static_cast<std::uint32_t>(v));
        WriteItem(buffer, fixed, 4);
    };

    WriteItem(buffer, Text.data(), static_cast<std::int32_t>(Text.size()));
    write1(Kind);
    write1(Operator);
    write1(OptimizeLevel);
    WriteItem(buffer, ColumnName.data(), static_cast<std::int32_t>(ColumnName.size()));
    write2(ColumnNumber);
    const std::int32_t size = std::max(Size, 0);
    write4(size);
    // A node may claim a Size larger than its buffer; growing first gives WriteItem real, zeroed
    // bytes to copy.
    if (size > FCapacity) SetCapacity(size);
    WriteItem(buffer, FValue, size);
    write1(IsNull);
    write4(PartialLength);
    write1(CaseInsensitive);
    write1(Descending);
    write1(DataType);
    write1(Subtype);
    write1(Scale);
    write4(LeftOffset);
    write4(RightOffset);
    write4(static_cast<std::int32_t>(Arguments.size()));
    write4(ArgumentsOffset);
    return WritePosition;
}

// Looks at the length without moving the cursor, so ReadFlat can check a length before the item
// itself is read.
std::int32_t TExpToken::ReadItemLength(const std::uint8_t* buffer, std::size_t size) const {
    if (ReadPosition < 0 || static_cast<std::size_t>(ReadPosition) + 4 > size)
        RaiseBadFlatExpression("item length beyond the end of the data");
    const std::uint32_t n = LoadLE<std::uint32_t>(buffer + ReadPosition);
    // The check above guarantees at least 4 bytes after the cursor, so this unsigned subtraction
    // cannot wrap. With 20 bytes and the cursor at 10, an item may hold at most 6.
    if (n > size - static_cast<std::size_t>(ReadPosition) - 4)
        RaiseBadFlatExpression("item beyond the end of the data");
    return static_cast<std::int32_t>(n);
}

void TExpToken::ReadItem(const std::uint8_t* buffer, std::size_t size, void* data, std::int32_t expected) {
    const std::int32_t n = ReadItemLength(buffer, size);
    // An exact match is required because data is a fixed-size variable or a buffer already sized
    // for expected bytes.
    if (n != expected) RaiseBadFlatExpression("item of an unexpected length");
    if (n > 0) std::memcpy(data, buffer + ReadPosition + 4, static_cast<std::size_t>(n));
    ReadPosition += n + 4;
}

// A negative limit means no limit of its own; the item must still fit in the buffer.
std::string TExpToken::ReadTextItem(const std::uint8_t* buffer, std::size_t size, std::int32_t limit) {
    const std::int32_t n = ReadItemLength(buffer, size);
    if (limit >= 0 && n > limit) RaiseBadFlatExpression("name too long");
    std::string text(reinterpret_cast<const char*>(buffer + ReadPosition + 4), static_cast<std::size_t>(n));
    ReadPosition += n + 4;
    return text;
}

// Fields outside the record, such as TableName, Left and Right, keep what they had, so start from
// a cleared node. An error midway leaves the node partly overwritten.
std::int32_t TExpToken::ReadFlat(const std::uint8_t* buffer, std::size_t size, std::int32_t position) {
    ReadPosition = position;
    std::uint8_t fixed[4];
    auto read1 = [&]() {
        std::uint8_t v = 0;
        ReadItem(buffer, size, &v, 1);
        return v;
    };
    auto read2 = [&]() {
        ReadItem(buffer, size, fixed, 2);
        return LoadLE<std::uint16_t>(fixed);
    };
    auto read4 = [&]() {
        ReadItem(buffer, size, fixed, 4);
        return static_cast<std::int32_t>(LoadLE<std::uint32_t>(fixed));
    };

    Text = ReadTextItem(buffer, size, -1);
    Kind = read1();
    Operator = read1();
    OptimizeLevel = read1();
    ColumnName = ReadTextItem(buffer, size, kMaxNameLength);
    ColumnNumber = read2();
    const std::int32_t valueSize = read4();
    if (valueSize < 0) RaiseBadFlatExpression("negative value size");
    // The size is sent twice, as an item and as the length of the value bytes. Comparing them
    // before SetCapacity means a large buffer is allocated only when that many bytes are really
    // present.
    if (ReadItemLength(buffer, size) != valueSize)
        RaiseBadFlatExpression("value bytes disagree with the value size");
    // A read node keeps a whole value buffer whatever size the data claims:
    // a pooled node may come without one, and the checker and evaluator read
    // and write a node's value at its type's width.
    SetCapacity(std::max<std::int32_t>(valueSize, kMaxFieldStringSize));
    Size = valueSize;
    ReadItem(buffer, size, FValue, valueSize);
    IsNull = read1();
    PartialLength = read4();
    CaseInsensitive = read1();
    Descending = read1();
    DataType = read1();
    Subtype = read1();
    Scale = read1();
    LeftOffset = read4();
    RightOffset = read4();
    const std::int32_t argumentCount = read4();
    ArgumentsOffset = read4();
    if (argumentCount < 0) RaiseBadFlatExpression("negative argument count");
    // Every argument needs a record of its own; more than the remaining bytes
    // could hold is a lie.
    const std::size_t rest = size - static_cast<std::size_t>(ReadPosition);
    // A record takes at least 4 * 19 = 76 bytes, so with 200 bytes left at most 2 arguments are
    // accepted. This bounds the allocation below by the data received.
    if (static_cast<std::size_t>(argumentCount) > rest / (4 * kFlatItemCount))
        RaiseBadFlatExpression("argument count beyond the data");
    // Only the number of arguments is known here; the entries stay null until the caller reads the
    // child records and links them.
    Arguments.assign(static_cast<std::size_t>(argumentCount), nullptr);
    return ReadPosition;
}

// ---- pool -----------------------------------------------------------------

TExpTokenStack::~TExpTokenStack() { FreeAll(); }

// Nodes come back last in, first out. The node is cleared here, so a pooled node holds its old
// contents and any large buffer until it is reused or freed.
TExpToken* TExpTokenStack::Acquire() {
    std::lock_guard<std::mutex> guard(FLock);
    ++FOutstanding;
    if (FFree.empty()) return new TExpToken();
    TExpToken* node = FFree.back();
    node->Clear();
    FFree.pop_back();
    return node;
}

// Returns this one node and nulls the caller's pointer; its operands and arguments are not
// followed and must be released separately. Other copies of the pointer must not be used any more.
void TExpTokenStack::Release(TExpToken*& node) {
    if (!node) return;
    {
        std::lock_guard<std::mutex> guard(FLock);
        --FOutstanding;
        // With 256 nodes already waiting, a further one is deleted, so a burst of large trees does
        // not stay in memory.
        if (FFree.size() < kMaxPooled)
            FFree.push_back(node);
        else
            delete node;
    }
    node = nullptr;
}

// Frees only the waiting nodes; those still handed out remain valid and can be released later.
void TExpTokenStack::FreeAll() {
    std::lock_guard<std::mutex> guard(FLock);
    while (!FFree.empty()) {
        delete FFree.back();
        FFree.pop_back();
    }
}

std::size_t TExpTokenStack::PooledCount() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FFree.size();
}

// Also counts down for nodes that Release deletes. The count is signed because releasing a node
// that did not come from Acquire takes it below what was handed out.
std::ptrdiff_t TExpTokenStack::OutstandingCount() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FOutstanding;
}

TExpTokenStack& ExpTokenPool() {
    // Never destroyed: statements and filters torn down at exit, after the
    // pool's turn among the statics, still give their nodes back.
    static TExpTokenStack* pool = new TExpTokenStack;
    return *pool;
}
