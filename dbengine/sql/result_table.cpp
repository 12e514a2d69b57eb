// Where the rows of a query are read from: the first table's own cursor for
// a live result, or a table made for the statement (canned), with its field
// definitions and the indexes that order, group and deduplicate its rows.

#include <algorithm>
#include <iterator>
#include <utility>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/utils.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/type_check.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/data_table.h"
#include "platform/base/string_utils.h"

namespace {

constexpr std::size_t kMaxNameLength = 60;
constexpr std::size_t kSourceTextLength = 100;
// The offsets lie in the raw bytes of a field definition. A text takes 100 characters and a
// closing zero, so the one at 486 fills 101 bytes and ends right before the number at 587.
constexpr int kOriginName = 486, kSourceFieldNumber = 587, kSourceDatabase = 591, kHiddenFlag = 485;
constexpr std::int32_t kResultIndexPageSize = 16384;

// The whole area is cleared first, because the definition is often a copy of a source field and a
// shorter text would leave the tail of the old one behind. At most 100 of the 101 bytes are
// filled, so a zero always ends the text.
void PutText(TFieldDefinition& d, int offset, const std::string& text) {
    const std::size_t n = std::min(text.size(), kSourceTextLength);
    std::fill_n(d.Bytes.begin() + offset, kSourceTextLength + 1, 0);
    std::copy_n(text.begin(), n, d.Bytes.begin() + offset);
}

std::string LastCharacters(const std::string& text, std::size_t n) {
    return text.size() > n ? text.substr(text.size() - n) : text;
}

// The aggregate test is not covered by the first one: TypeResultColumn clears IsExpression for an
// aggregate over a bare column such as SUM(Price).
bool IsPlainColumn(const TResultField& column) {
    return !column.IsExpression && column.AggregateKind == agNone && column.SourceTable;
}

// Appends a field to an index definition; false when the index is full.
bool AddKeyField(TIndexDefinition& index, std::uint16_t field, bool descending) {
    // The old count is also the zero-based position of the new field.
    const int n = index.GetFieldCount();
    if (n >= MaxKeyFields) return false;
    index.SetFieldNumber(n, field);
    index.SetFieldDescending(n, descending);
    index.SetFieldCount(std::uint8_t(n + 1));
    return true;
}

}  // namespace

// Describes the index ORDER BY would need and looks for one like it on the first table. It is
// called without an ORDER BY too; the count then stays 0 and nothing is searched.
void TDataQuery::MatchOrderByIndex() {
    OrderByIndexUsed = false;
    // -1 stands for no matching index. PrepareSelect raises it to 0 for a live result, which
    // selects the primary index.
    OrderByIndex = -1;
    TIndexDefinition wanted;
    int count = 0;
    bool anyString = false;
    for (const auto& item : OrderBy) {
        if (item->ColumnNumber == 0 || item->ColumnNumber > ResultColumns.size()) break;
        const TResultField& column = *ResultColumns[item->ColumnNumber - 1u];
        if (!IsPlainColumn(column)) {
            // No index holds a computed value, so one such item ends the search. The flag also
            // keeps CanBeLive from accepting the query.
            CalculatedOrderBy = true;
            break;
        }
        if (count >= MaxKeyFields) break;
        // The key is given in the table's field numbers, since it is compared with the table's
        // indexes. If City is field 3 of the table and column 1 of the result, 3 goes in here,
        // while CreateResultTable uses 1.
        wanted.SetFieldNumber(count, column.FieldNumber);
        wanted.SetFieldDescending(count, item->Descending != 0);
        if (column.SourceType == dtString) anyString = true;
        ++count;
    }
    wanted.SetFieldCount(std::uint8_t(count));
    wanted.SetCaseInsensitive(OrderByNoCase);
    if (!UnionMembers.empty() || count == 0 || CalculatedOrderBy) return;
    TSourceTable* first = GetFirstSourceTable();
    if (!first || !first->Cursor || !first->Cursor->Table) return;
    TDataTable& table = *first->Cursor->Table;
    for (std::int32_t slot = 0; slot <= table.GetSecondaryIndexCount(); ++slot) {
        const TIndexDefinition* index = table.GetIndexDef(slot);
        if (index && index->GetFieldCount() > 0 &&
            TDataCursor::IndexMatchesFields(wanted, *index, true, true, anyString)) {
            OrderByIndexUsed = true;
            OrderByIndex = slot;
            return;
        }
    }
}

// Gives the first table's cursor one field definition for each result column, so that its rows
// show the query's columns. Stored columns start from the table's definition; calculated ones are
// built from the result type and bring their expression along.
void TDataQuery::SetLiveFieldDefs() {
    TSourceTable* first = GetFirstSourceTable();
    if (!first || !first->Cursor) return;
    TDataCursor& cursor = *first->Cursor;
    std::vector<TCursorFieldDef> defs;
    for (const auto& column : ResultColumns) {
        TCursorFieldDef field;
        TFieldDefinition& d = field.Definition;
        if (column->IsExpression || column->AggregateKind != agNone) {
            d.SetDataType(column->ResultType);
            d.SetDataSubtype(column->ResultSubtype);
            const bool text = column->ResultType == dtString;
            // The result size of a string includes one extra byte, so 31 becomes a declared size
            // of 30. ComputePhysical must come after the type and sizes, which it works from.
            d.SetDeclaredSize(std::uint16_t(text ? column->ResultSize - 1 : column->ResultSize));
            d.SetDeclaredDecimals(column->ResultScale);
            d.ComputePhysical();
            d.SetCalculated(true);
            d.SetNumber(column->ResultColumnNumber);
            // The cursor computes the column from its own copy of the
            // expression (source columns take no parameters).
            field.Expression.reset(CloneExpression(column->Expression));
        } else {
            const TFieldDefinition* source = cursor.GetSourceFieldDef(std::int16_t(column->FieldNumber));
            if (source) d = *source;
            PutText(d, kOriginName, first->TableName + "." + column->ColumnName);
            StoreLE<std::int16_t>(d.Bytes.data() + kSourceFieldNumber, std::int16_t(column->FieldNumber));
            PutText(d, kSourceDatabase, first->DatabaseName);
            // A field number of 65535 reads as -1 when signed. Such a column keeps the number of
            // its source definition instead of taking its place in the result.
            if (std::int16_t(column->FieldNumber) != -1) d.SetNumber(column->ResultColumnNumber);
        }
        d.SetName(LastCharacters(column->ResultColumnName, kMaxNameLength));
        defs.push_back(std::move(field));
    }
    cursor.SetFieldDefs(std::move(defs));
}

// Decides which database the result goes to. An empty name gives a temporary table, a path names
// its own folder or database, and a bare name goes to the statement's database. Only the cursor is
// made here; CreateResultTable creates the table.
void TDataQuery::OpenTargetTable(const std::string& givenName) {
    std::string name = givenName;
    // After this only backslashes and colons can separate the path, which is all the search for
    // the folder below looks for.
    std::replace(name.begin(), name.end(), '/', '\\');
    TDataDirectory* statementDatabase = Statement ? Statement->Database : nullptr;
    if (!statementDatabase || !statementDatabase->Session)
        PlanError("Invalid use of a statement without a database");
    TDataSession& session = *statementDatabase->Session;
    const bool server = session.IsServerSession();
    std::string base;
    bool temporary = false;
    if (name.empty()) {
        // A statement's result lives in memory, catalogued under the private
        // folder's name: it is out of the session's own "Memory" database,
        // and a result grown large moves its bytes to that folder (see
        // TMemoryFile). A database inside a transaction can make no table:
        // the next place is taken then.
        const std::string folder = session.GetPrivateDirectory();
        const std::pair<const char*, std::string> places[] = {
            {"Memory", folder}, {"", folder}, {"Memory", ""}};
        // The loop ends only by the break. A place in a transaction is closed again before the
        // next is tried, but the last of the three is kept regardless, so ResultDatabase is set
        // afterwards.
        for (std::size_t i = 0;; ++i) {
            ResultDatabase = session.OpenDataDirectory(places[i].first, places[i].second);
            if (!ResultDatabase->InTransaction || i + 1 == std::size(places)) break;
            session.CloseDataDirectory(ResultDatabase);
        }
        base = ResultDatabase->MakeUniqueTableName();
        temporary = true;
    } else if (IsPathName(name)) {
        // The separator stays with the folder: "C:/data/out", by now written with backslashes,
        // gives the folder "C:\data\".
        const std::size_t cut = name.find_last_of("\\:");
        const std::string folder = name.substr(0, cut + 1);
        base =
            ExtractBaseFileName(name, DataEngine() ? DataEngine()->TableDataExtension : std::string(".dat"));
        if (server) {
            // On a server the part before the table name is a database name and not a disk path;
            // the session looks up its directory. The rights are set before CheckAccess so that it
            // judges by this session's rights to that database.
            const std::string databaseName = TrimBackslashes(folder);
            ResultDatabase =
                session.OpenDataDirectory(databaseName, session.LookupDatabaseDirectory(databaseName));
            ResultDatabase->Rights = session.GetDatabaseRights(databaseName);
            CheckAccess(ResultDatabase);
        } else if (IsMemoryDatabaseName(folder)) {
            ResultDatabase = session.OpenDataDirectory("Memory", "");
        } else {
            ResultDatabase = session.OpenDataDirectory("", StripTrailingBackslashes(folder));
        }
    } else {
        base =
            ExtractBaseFileName(name, DataEngine() ? DataEngine()->TableDataExtension : std::string(".dat"));
        // No database is opened for a bare name: the result shares the statement's own directory
        // object.
        ResultDatabase = statementDatabase;
        if (server) {
            ResultDatabase->Rights = session.GetDatabaseRights(statementDatabase->Name);
            CheckAccess(ResultDatabase);
        }
    }
    ResultTable = std::make_unique<TDataCursor>(ResultDatabase);
    ResultTable->SetTableName(base);
    ResultTable->TemporaryTable = temporary;
}

// Sizes include the extra byte of a string. With 11 in this query and 31 in a member the answer is
// 31, from which CreateResultTable declares 30. Column numbers start at 1, hence the subtraction.
std::uint16_t TDataQuery::WidestUnionColumn(const TResultField& column) const {
    std::uint16_t widest = column.ResultSize;
    const std::size_t i = column.ResultColumnNumber - 1u;
    for (const auto& member : UnionMembers)
        if (i < member->ResultColumns.size()) widest = std::max(widest, member->ResultColumns[i]->ResultSize);
    return widest;
}

// Builds the canned result in a fixed order: block size, fields, hidden count fields, indexes,
// then the table itself. The index keys use result column numbers, so BuildResultColumns and the
// ORDER BY and GROUP BY checks must have run.
void TDataQuery::CreateResultTable() {
    // 1. BLOB block size
    std::int32_t blockSize = BlobBlockSize;
    // The largest block size wins: BlobBlockSize is the floor, and any source table with larger
    // blocks raises it.
    for (const auto& column : ResultColumns)
        if (column->SourceTable && column->SourceTable->Cursor && column->SourceTable->Cursor->Table)
            blockSize = std::max(blockSize, column->SourceTable->Cursor->Table->GetBlobBlockSize());
    // 2. field definitions
    std::vector<TFieldDefinition> fields;
    for (const auto& column : ResultColumns) {
        TFieldDefinition d;
        const bool fromTable = IsPlainColumn(*column) && column->SourceTable->Cursor;
        const TFieldDefinition* source =
            fromTable ? column->SourceTable->Cursor->GetSourceFieldDef(std::int16_t(column->FieldNumber))
                      : nullptr;
        if (source) {
            d = *source;
        } else {
            d.SetDataType(column->ResultType);
            d.SetDataSubtype(column->ResultSubtype);
            const bool text = column->ResultType == dtString;
            d.SetDeclaredSize(std::uint16_t(text ? column->ResultSize - 1 : column->ResultSize));
            d.SetDeclaredDecimals(column->ResultScale);
            d.ComputePhysical();
        }
        // A text column is as wide as its widest counterpart among the
        // UNION members, so that no member's values are cut.
        const std::uint16_t widest = WidestUnionColumn(*column);
        // Only strings are widened, and ComputePhysical has to run again because the physical size
        // follows from the declared one.
        if (column->ResultType == dtString && widest > column->ResultSize) {
            d.SetDeclaredSize(std::uint16_t(widest - 1));
            d.ComputePhysical();
        }
        d.SetNumber(column->ResultColumnNumber);
        d.SetName(LastCharacters(column->ResultColumnName, kMaxNameLength));
        // A copied definition brings along the rules of its table. They are cleared because the
        // result must take any value the query yields; a UNION member may, for example, supply
        // NULL for a column that is required in the first query's table.
        d.ClearCalculated();
        d.SetCharCase(0);
        d.SetRequired(false);
        d.SetMinimum("");
        d.SetMaximum("");
        d.SetDefault("");
        d.SetCompression(0);
        if (fromTable) {
            PutText(d, kOriginName, column->SourceTable->TableName + "." + column->ColumnName);
            StoreLE<std::int16_t>(d.Bytes.data() + kSourceFieldNumber, std::int16_t(column->FieldNumber));
            PutText(d, kSourceDatabase, column->SourceTable->DatabaseName);
        }
        fields.push_back(d);
    }
    // 3. hidden count columns of the averages
    for (auto& column : ResultColumns) {
        // An average needs the number of values behind it, kept in a field of its own. These
        // fields go after all the shown ones so that result column numbers still equal field
        // numbers: with three columns and two averages, the counts are fields 4 and 5.
        if (column->AggregateKind != agAvg) continue;
        TFieldDefinition d;
        const auto number = std::uint16_t(fields.size() + 1);
        d.SetNumber(number);
        d.SetName("Sys__Avg__Count" + std::to_string(number));
        d.SetDataType(dtInteger);
        d.ComputePhysical();
        // This flag makes InsertTableColumns leave the field out when "*" is expanded over a table
        // that has it.
        d.Bytes[kHiddenFlag] = 1;
        column->AverageCountColumn = number;
        fields.push_back(d);
    }
    // 4.-7. indexes
    std::vector<TIndexDefinition> indexes(IndexSlotCount);
    // Slot 0 holds the primary index. The counter is raised before each store, so it is at once
    // the last slot in use and the number of secondary indexes passed to CreateTable.
    int secondary = 0;
    const bool grouped = HasGroupBy && !AllAggregate;
    TSourceTable* first = GetFirstSourceTable();
    TIndexDefinition& primary = indexes[0];
    // Without ORDER BY or grouping, the result takes over the primary key of the first table, as
    // far as its fields are shown.
    if (!HasOrderBy && !grouped && first && first->Cursor && first->Cursor->Table) {
        const TIndexDefinition& sourcePrimary = *first->Cursor->Table->GetIndexDef(0);
        bool allShown = true, onlyHash = true;
        int mapped = 0;
        for (int i = 0; i < sourcePrimary.GetFieldCount(); ++i) {
            const std::uint16_t field = sourcePrimary.GetFieldNumber(i);
            bool shown = false;
            for (const auto& column : ResultColumns)
                if (IsPlainColumn(*column) && column->SourceTable == first && column->FieldNumber == field) {
                    // The key has to name the field in the result, not in the source: a primary
                    // key on field 1 that is shown as the third column becomes a key on field 3.
                    AddKeyField(primary, column->ResultColumnNumber, sourcePrimary.SortsDescending(i));
                    shown = true;
                    ++mapped;
                    if (field != KeyFieldRecordHash) onlyHash = false;
                }
            allShown = allShown && shown;
        }
        // RecordID is added where the copied key may repeat: in a join, with part of the key not
        // shown, or with rows from UNION members. If none of the key fields is shown, RecordID
        // alone is the key.
        if (SourceTables.size() > 1 || !allShown || (mapped > 0 && onlyHash) || !UnionMembers.empty())
            AddKeyField(primary, KeyFieldRecordID, false);
    }
    if (HasOrderBy) {
        primary = TIndexDefinition();
        bool allDescending = true;
        for (const auto& item : OrderBy) {
            if (primary.GetFieldCount() >= int(kMaxOrderByColumns)) break;
            AddKeyField(primary, item->ColumnNumber, item->Descending != 0);
            allDescending = allDescending && item->Descending != 0;
        }
        primary.SetCaseInsensitive(OrderByNoCase);
        // The index as a whole is descending only if every item is; for "a DESC, b" the direction
        // stays with the single fields.
        primary.SetDescending(allDescending && !OrderBy.empty());
        // Rows with equal ORDER BY values would collide in a unique index. That is why RecordID is
        // appended further down, except where the same index also serves the grouping.
        primary.SetUnique(true);
        primary.SetCompression(icFull);
    }
    if (grouped) {
        TIndexDefinition group;
        for (const auto& item : GroupBy) {
            if (group.GetFieldCount() >= int(kMaxGroupByColumns)) break;
            AddKeyField(group, item->ColumnNumber, false);
        }
        group.SetUnique(true);
        group.SetCompression(icFull);
        // Rows of the UNION members may repeat a group's key.
        const bool withMembers = !UnionMembers.empty();
        if (!HasOrderBy) {
            // RecordID keeps a group's key unique when several members deliver it. Without members
            // the bare group columns are the key, one row for each group.
            if (withMembers) AddKeyField(group, KeyFieldRecordID, false);
            primary = group;
        } else if (TDataCursor::IndexMatchesFields(group, primary, false, false, false)) {
            // One index serves both clauses. The comparison must be made before RecordID is
            // appended to either definition, since it is about the clauses' own columns.
            GroupByIndexUsed = true;
        } else {
            group.SetName("GroupBy");
            if (withMembers) AddKeyField(group, KeyFieldRecordID, false);
            indexes[size_t(++secondary)] = group;
            // The groups are now kept apart by the secondary index, so the ordering index must
            // accept groups with equal ORDER BY values.
            AddKeyField(primary, KeyFieldRecordID, false);
        }
    } else {
        // DISTINCT drops repeated rows by their bytes while it runs; only
        // where it needs them on an index (see UsesDistinctIndex) does the
        // result keep a "Distinct" index, which every append then fills.
        if (Distinct && UsesDistinctIndex()) {
            TIndexDefinition distinct;
            distinct.SetName("Distinct");
            // One key field stands for the whole row, so the key stays the same length however
            // many columns the query has.
            AddKeyField(distinct, KeyFieldRecordHash, false);
            distinct.SetUnique(true);
            distinct.SetCompression(icFull);
            indexes[size_t(++secondary)] = distinct;
        }
        if (HasOrderBy) AddKeyField(primary, KeyFieldRecordID, false);
    }
    if (primary.GetFieldCount() == 0) primary = TIndexDefinition::DefaultPrimary();
    // IN (sub-select) looks its values up in the first column
    if (EmbeddedQuery == kInSubSelectQuery && !ResultColumns.empty() &&
        ResultColumns.front()->ResultType != dtBlob) {
        const auto column = std::uint16_t(ResultColumns.front()->ResultColumnNumber);
        // The primary index can do the lookup only if it starts with the column and tells upper
        // from lower case; otherwise a separate index is added, provided a slot is free.
        const bool served = primary.GetFieldCount() > 0 && primary.GetFieldNumber(0) == column &&
                            !primary.GetCaseInsensitive();
        if (!served && secondary + 1 < int(IndexSlotCount)) {
            TIndexDefinition values;
            values.SetName("SubSelect");
            AddKeyField(values, column, false);
            indexes[size_t(++secondary)] = values;
        }
    }
    ResultIndexes = indexes;
    LastResultIndex = secondary;
    // 8.-9. create and open
    if (!ResultTable) OpenTargetTable(TargetTableName);
    TDataCursor& cursor = *ResultTable;
    cursor.Exclusive = true;
    cursor.SqlSource = true;
    cursor.TemporaryTable = TargetTableName.empty();
    TDataSession* session = ResultDatabase ? ResultDatabase->Session : nullptr;
    // The password is lent to the session only for the creation of the table. One the session
    // already had is not added, and so not removed either.
    const bool addPassword = Encrypted && !Password.empty() && session && !session->HasPassword(Password);
    if (addPassword) session->AddPassword(Password);
    try {
        cursor.CreateTable(LocaleId, UserMajorVersionGiven ? UserMajorVersion : std::uint16_t(1),
                           indexes.data(), secondary, fields.data(), std::int32_t(fields.size()), false, -1,
                           blockSize, kResultIndexPageSize, Description, Password, Encrypted,
                           UserMinorVersion);
    } catch (...) {
        // The borrowed password must be taken back on failure too, before the error goes on to the
        // caller.
        if (addPassword) session->RemovePassword(Password);
        throw;
    }
    if (addPassword) session->RemovePassword(Password);
    cursor.Open();
    // ResultTable owns the cursor and this is a plain pointer to it. For a live result the same
    // pointer refers to the first source table's cursor.
    ResultCursor = &cursor;
}

void TDataQuery::PrepareSelect() {
    // Sub-selects and UNION members are planned before the query that holds them.
    for (auto& sub : SubQueries)
        if (sub->EmbeddedQuery == kInSubSelectQuery) sub->PrepareSelect();
    for (auto& member : UnionMembers) member->PrepareSelect();
    // Cleared before any decision is made, so that CanBeLive and CreateResultTable already see a
    // grouped query as one without DISTINCT.
    if (HasGroupBy) Distinct = false;
    // The tables must be open before the columns are built, because "*" is expanded from the field
    // definitions of their cursors.
    OpenSourceTables();
    BuildResultColumns();
    if (!HasGroupBy) {
        if (HasHaving || HavingGiven)
            PlanError("A GROUP BY clause must exist in order to use the HAVING clause");
        // Has to be settled before CanBeLive, which refuses an all-aggregate query.
        AllAggregate = IsAllAggregate();
        CanUseAggregateShortcut();
    }
    if (HasOrderBy) CheckOrderBy();
    MatchOrderByIndex();
    TSourceTable* first = GetFirstSourceTable();
    if (CanBeLive()) {
        LiveResult = SourceOwnedResult = true;
        if (HasWhere) CheckConditions();
        // Queries that feed an INSERT and members of a UNION are read in record order, so further
        // down they get NoIndex. The others use the ORDER BY index, or the primary one if none was
        // chosen.
        const bool fedOrMember = EmbeddedQuery == kInsertSelectQuery || UnionMemberKind != 0;
        if (!fedOrMember) first->Cursor->SqlSource = true;
        SetLiveFieldDefs();
        ResultCursor = first->Cursor.get();
        ResultCursor->SetIndexNumber(fedOrMember ? NoIndex : std::max<std::int32_t>(OrderByIndex, 0));
    } else {
        LiveResult = SourceOwnedResult = false;
        BuildJoinTree();
        // HAVING is resolved against the result columns, not the source columns, so it can be
        // checked only after they are built. Its aggregates are bound once the expression has
        // proved to be boolean.
        if (HavingExpression) {
            TypeCheckExpression(ISAM_SQLPARSE, "", "", "HAVING clause", HavingExpression, nullptr, this,
                                &ResolveResultColumn, true, true, this);
            if (HavingExpression->DataType != dtBoolean)
                PlanError("HAVING clause must be a boolean expression");
            BindHavingAggregates();
        }
        RemoveRedundantLinks();
        // CheckGroupBy fills in the column numbers from which CreateResultTable builds the group
        // key, so it must come first.
        if (HasGroupBy && !AllAggregate)
            CheckGroupBy();
        else if (Distinct)
            CheckDistinct();
        CheckConditions();
        OpenTargetTable(TargetTableName);
        CreateResultTable();
    }
    OpenIdentTables();
}
