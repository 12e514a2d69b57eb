// One table a statement reads or changes, as the statement names it: FROM and
// JOIN tables, the target of INSERT, UPDATE and DELETE, and the tables that
// LASTAUTOINC() and IDENT_CURRENT() name. The grammar fills the names; the
// planner opens the table and links it into the join tree (TJoin); the
// executors walk the combined rows of the tree with the nested-loop scan.
//
// Scan invariants: a table's record buffer holds its current row; at end (at
// beginning) is set when a forward (backward) move ran past the last (first)
// visible row, and the buffer is then zeroed, so that columns of a table
// standing at its end read as NULL. A join restricts its target to the rows
// that satisfy its condition for the current rows of the tables above it:
// the condition is prepared once per statement (the first time the join
// positions its target) and only re-read against the outer rows afterwards.
// Where neither a key range nor a cheap filter serves an equality join, the
// join reads its target into a lookup (join_lookup.h) and the target's scan
// steps through the rows it lists for the outer row. The lookup is kept for
// the next execution and used again while the target's table and its own
// conditions are as they were when it was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TDataQuery;
class TDataDirectory;
class TDataCursor;
class TExpToken;
class TExpressionEvaluator;
class TFilter;
class TJoinLookup;
class TSourceTable;
struct TCompiledField;
struct TFilterCondition;
struct TKeyRange;

// Column reader of expression evaluation over source tables: the value of
// a resolved column token from its table's current record buffer.
void ReadSourceColumn(void* object, void* context, TExpToken* result);
// Where ReadSourceColumn finds a resolved column token's field: in its
// table's record buffer (false for the pseudo fields, BLOBs and unknown
// fields, which a compiled condition leaves to the evaluator).
bool PlaceSourceField(const TExpToken& column, TCompiledField& field);
// A BLOB field of a record read whole into result, with a zero after its
// bytes (NULL when the field is empty).
void ReadBlobColumn(TDataCursor& cursor, const std::uint8_t* field, TExpToken* result);

// Join kinds: 0 is the sequence link between neighbouring tables.
constexpr std::uint8_t kSequenceLink = 0;
constexpr std::uint8_t kInnerJoin = 1;
constexpr std::uint8_t kLeftOuterJoin = 2;
constexpr std::uint8_t kRightOuterJoin = 3;

class TJoin {
public:
    TJoin(TSourceTable* source, std::uint8_t kind, TSourceTable* target);
    ~TJoin();
    TJoin(const TJoin&) = delete;
    TJoin& operator=(const TJoin&) = delete;

    TSourceTable* Source;
    std::uint8_t Kind;
    TSourceTable* Target;
    TExpToken* Condition = nullptr;  // owned

    // Takes condition over; nil does nothing. A join without a kind takes
    // the kind and the condition; otherwise the two conditions are combined
    // under a new boolean node with the operator of the new condition's
    // parent node (AND when it has none).
    void AddCondition(std::uint8_t kind, TExpToken* condition);
    // Mirrors every comparison of the condition (the link was reversed).
    void SwapConditionSides();
    // Forgets the prepared filter of the target.
    void DropFilter();
    // At an execution's start: the same, but a lookup stays until its first
    // use shows whether the target still holds the rows it read.
    void ResetForExecution();
    // Whether the target's current row satisfies the condition for the
    // current rows above it; the filter is prepared on first use.
    bool TargetRowMatches();
    // The prepared filter; it stays the same for every outer row.
    const TExpToken* PreparedFilter() const { return filter_; }
    // For the current rows above the target: the condition with their
    // values bound as constants, set as a filter of the target's cursor
    // (its optimiser then reads matching rows from an index). False, and no
    // cursor filter, when the cursor cannot carry it; the rows are then
    // tested one by one.
    bool ApplyCursorFilter();
    // Whether the target's rows are narrowed for the current outer rows: by
    // a filter of its cursor, by a key range whose rows the condition tests,
    // or by the lookup's rows with the outer rows' key.
    bool CarriedByCursor() const { return carried_ || ranged_ || looked_; }
    // Whether the target's rows come from the lookup.
    bool ServedByLookup() const { return looked_; }
    // The optimisation level of the cursor filter last set for the current
    // outer rows (0 when the rows are tested one by one).
    std::uint8_t FilterLevel() const;

private:
    void PrepareFilter();
    TExpToken* BindOuterValues(const TExpToken* node) const;
    void DropCursorFilter();
    void DropKeyRange();
    void DropLookup();
    void StopListing();
    std::int32_t LookupField() const;
    bool LookupPays(TExpToken* prepared);
    bool LookupBeatsKeyRanges() const;
    bool ListLookupRows(const TExpToken* prepared);
    // A column of a table above, found in its record buffer at Offset.
    struct TOuterColumn {
        TSourceTable* Table = nullptr;
        std::size_t Offset = 0;
    };
    TOuterColumn OuterColumnOfLookup() const;
    bool ListRowsOfOuterValue();
    TOuterColumn outer_;               // whose value keys the lookup's rows for each outer row
    TFilter* cursorFilter_ = nullptr;  // on the target's cursor, which owns it and its tree
    bool carried_ = false;
    bool ranged_ = false;          // a key range of the target's index holds the candidates
    bool noKeyRange_ = false;      // no index served the condition for an earlier outer row
    std::int32_t rangedRows_ = 0;  // outer rows served by key ranges in this execution
    bool looked_ = false;          // the target lists the lookup's rows
    bool noLookup_ = false;        // the condition has no equality a lookup serves
    bool lookupChecked_ = false;   // the kept lookup was checked in this execution
    std::unique_ptr<TJoinLookup> lookup_;
    std::unique_ptr<TExpressionEvaluator> evaluator_;
    TExpToken* filter_ = nullptr;  // the prepared copy the evaluator reads
};

class TSourceTable {
public:
    explicit TSourceTable(TDataQuery* query);
    virtual ~TSourceTable();
    TSourceTable(const TSourceTable&) = delete;
    TSourceTable& operator=(const TSourceTable&) = delete;

    TDataQuery* Query;
    TDataDirectory* Database = nullptr;  // the session's; opened by Open
    std::unique_ptr<TDataCursor> Cursor;
    std::uint16_t Level = 0;
    std::uint16_t FromPosition = 0;  // 1, 2, ... in order of appearance
    std::string DatabaseName;        // a directory, a server database name, or "Memory"
    std::string TableName;           // without directory and data file extension
    std::string CorrelationName;     // defaults to the table name
    std::vector<std::uint8_t> RecordBuffer;
    std::vector<std::unique_ptr<TJoin>> Joins;
    bool AtBeginning = false;
    bool AtEnd = false;

    // Every "/" becomes "\"; the last component without the data file
    // extension is the table name, the directory part (or the statement's
    // database) the database name; an empty correlation name becomes the
    // table name. Ignored once the cursor is open.
    void SetTableName(const std::string& name);
    void SetCorrelationName(const std::string& name);

    // Opens the database and a shared cursor on the table, writable only
    // when requestLive is set.
    void Open(bool requestLive);
    bool IsOpen() const;
    void AllocRecordBuffer();
    // 1-based field number, -1 RecordID, -2 RecordHash, 0 for no such column.
    std::int32_t GetFieldNumber(const std::string& column) const;
    void GetFirstField(std::int32_t& number, std::string& name) const;

    void ClearJoins();
    // Adds condition (owned from then on) to the join to target of the same
    // kind or of kind 0, or appends a new join.
    TJoin* AddJoin(std::uint8_t kind, TExpToken* condition, TSourceTable* target);
    // The target of every real join gets this level + 1, recursively.
    void RaiseLevels();
    bool HasJoin(std::uint8_t kind, const TSourceTable* target) const;
    TJoin* FindJoin(std::uint8_t kind, const TSourceTable* target) const;

    // --- the scan ---
    bool First();
    bool Last();
    bool Next();
    bool Prior();
    // kind: the kind of the join that leads here (0 for the driving table).
    bool FirstWithJoins(std::uint8_t kind);
    bool LastWithJoins(std::uint8_t kind);
    bool NextWithJoins();
    bool NextMatching();
    // Positions the table on the row whose key of the cursor's current
    // index, a unique one, the probe record holds; false, the table at its
    // end, when there is none.
    bool SeekUniqueKey(const std::uint8_t* probe);
    // Positions the join's target for this table's current row.
    bool PositionJoin(TJoin& join);
    void PutJoinedTablesAtEnd();
    // Forgets every join's filter, the table's filters and the scan state.
    void ResetScan();
    // Whether a forward scan reads its rows in blocks, each under one look
    // at the table, instead of one cursor step per row. Only for a driving
    // table whose rows the scan only reads (its joins read their targets'
    // cursors): the cursor then stands ahead of the row in RecordBuffer.
    // Off for a table with BLOB columns. True when the blocks are on.
    bool ReadInBlocks(bool on);
    // The record number of the row in RecordBuffer: in blocks the slot's
    // own number the record carries (the cursor stands ahead of it).
    std::int32_t RowSlot() const;

    // Restricts the scan to the rows for which the prepared condition
    // (owned from then on) is true: a filter on the cursor (built from its
    // indexes where they serve) when the condition reads only this table's
    // fields, else a test of each row the scan reaches.
    void AddTableFilter(TExpToken* prepared);
    // The prepared condition (owned from then on) as an active filter of the cursor.
    void AddCursorFilter(TExpToken* prepared);
    // Restricts a live result, read straight from the cursor, to the rows
    // for which the prepared condition (owned from then on) is true: a
    // filter of the cursor that reads the table's fields by their numbers,
    // whatever fields the result shows.
    void AddLiveFilter(TExpToken* prepared);
    // Renumbers the columns of tree (this table's fields) to the cursor's
    // fields that show them; false when one is not shown.
    bool NumberByShownFields(TExpToken* tree) const;
    // Whether the cursor can carry the condition as a filter of its own:
    // every column one of this table's fields, no sub-select.
    bool CursorCanCarry(const TExpToken* prepared) const;
    // Narrows the scan to the keys of an index that one part of the
    // prepared condition (the condition itself or a term of its AND) names:
    // a comparison, BETWEEN or null test of an index's first field with
    // constants, the part whose stretch holds the fewest keys. Rows of the
    // stretch still need the condition's test. False, and the view as it
    // was, when no index serves or the stretch holds more than limit keys
    // (-1: any number).
    bool NarrowToKeyRange(const TExpToken* prepared, std::int32_t limit);
    // Gives the whole index back to the scan.
    void DropKeyRange();
    // Whether a key range narrows the scan: set from the WHERE, or by the
    // join that positions the table.
    bool HasKeyRange() const { return keyRange_ != kNoKeyRange; }
    std::size_t TableFilterCount() const { return tableFilters_.size() + cursorFilters_.size(); }
    // Whether the cursor carries conditions of its own (its optimiser may
    // walk an index for them).
    bool HasCursorFilters() const { return !cursorFilters_.empty(); }
    // The optimisation level of each of the table's conditions: those its
    // cursor carries as filters, then 0 for each tested row by row.
    std::vector<std::uint8_t> ConditionLevels() const;
    // Rows of the table under its filters.
    std::int32_t FilteredRecordCount();
    // The conditions that narrow the rows the cursor reads: its filters and
    // the one that set the key range.
    std::vector<const TExpToken*> NarrowingConditions() const;

private:
    bool PositionAllJoins();
    bool AdvanceJoin(int i);
    bool SatisfiesLeadingJoin() const;
    bool Move(bool forward);
    // Raises the SQL error of a stop when the session's work is to stop
    // (its client went, the server stops, the time limit passed); every row
    // step of the scan asks.
    void CheckStop() const;
    bool PassesTableFilters();
    bool MoveInList(bool forward);
    bool MoveInBlock();
    void RestartBlocks();
    // The scan reads the rows of the list (of the lookup) instead of the
    // cursor's; nil lists for the cursor again.
    void ListRows(const TJoinLookup* lookup, const std::vector<std::uint32_t>* rows);
    struct TTableFilter;
    void AddRowTest(TExpToken* prepared, bool ranged);
    bool KeyRangeOf(const TFilterCondition& c, TKeyRange& range) const;
    std::vector<std::unique_ptr<TTableFilter>> tableFilters_;
    std::vector<TFilter*> cursorFilters_;  // the cursor's filters from AddTableFilter
    enum TKeyRangeOwner : std::uint8_t { kNoKeyRange, kWhereKeyRange, kJoinKeyRange };
    TKeyRangeOwner keyRange_ = kNoKeyRange;
    friend class TJoin;
    std::string givenName_;         // the name as last given, after "/" became "\"
    TJoin* leadingJoin_ = nullptr;  // the join that positions this table, while it does
    const TJoinLookup* lookup_ = nullptr;
    const std::vector<std::uint32_t>* listed_ = nullptr;  // rows of lookup_, in scan order
    std::int64_t listedAt_ = -1;  // the current one; -1 before the first, size after the last
    // Rows read ahead in a block: blockRows_ of them, the next at blockAt_;
    // the block grows from a few rows (a TOP stops early) to its limit.
    bool inBlocks_ = false;
    bool blockEnded_ = false;  // the cursor reached the end
    std::vector<std::uint8_t> block_;
    std::int32_t blockRows_ = 0, blockAt_ = 0, blockSize_ = 0;
};
