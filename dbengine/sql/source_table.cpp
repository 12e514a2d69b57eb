#include "dbengine/sql/source_table.h"

#include <algorithm>
#include <cstring>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/utils.h"
#include "dbengine/expr/compiled_condition.h"
#include "dbengine/expr/evaluator.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/expr_errors.h"
#include "dbengine/expr/filter_prepare.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/join_lookup.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/tables/data_cursor.h"
#include "platform/base/string_utils.h"

namespace {

std::string DataExtension() {
    const TDataEngine* engine = DataEngine();
    return engine ? engine->TableDataExtension : std::string(".dat");
}

TDataDirectory* StatementDatabase(const TDataQuery* query) {
    return query && query->Statement ? query->Statement->Database : nullptr;
}

bool OnServerSession(const TDataDirectory* database) {
    return database && database->Session && database->Session->IsServerSession();
}

bool IsComparison(const TExpToken* node) {
    return node && (node->Kind == etkBinary || node->Kind == etkPartialCompare) &&
           node->Operator >= eopEqual && node->Operator <= eopLessEqual;
}

// x = NULL and x <> NULL, the IS [NOT] NULL tests, read one column and keep
// NULL on the right, the only side where the type check takes it.
bool TestsForNull(const TExpToken* node) {
    const TExpToken* right = node->Right;
    return right && right->Kind == etkConstant && right->IsNull && right->DataType == dtUntyped;
}

// The scan of a SELECT's canned result reads its tables only: a key range
// may narrow it. Data changes, INSERT ... SELECT and the aggregate shortcut
// position the cursors themselves.
bool ScanMayUseKeyRange(const TDataQuery* query) {
    return query && query->Kind == skSelect && !query->LiveResult && !query->UseAggregateShortcut &&
           query->EmbeddedQuery != kInsertSelectQuery;
}

// The aggregate shortcut reads the rows it needs itself: a count all of
// them (TSourceTable::FilteredRecordCount), MIN or MAX along an index up to
// the first that passes.
bool ShortcutReadsRows(const TDataQuery* query) {
    return query && query->UseAggregateShortcut && !query->LiveResult;
}

void CollectAndTerms(const TExpToken* node, std::vector<const TExpToken*>& terms) {
    if (node && node->Kind == etkBinary && node->Operator % 128 == eopAnd) {
        CollectAndTerms(node->Left, terms);
        CollectAndTerms(node->Right, terms);
        return;
    }
    if (node) terms.push_back(node);
}

void SwapComparisons(TExpToken* node) {
    if (!node) return;
    if (IsComparison(node)) {
        if (!TestsForNull(node)) SwapComparisonOperands(node);
        return;
    }
    if (node->Kind == etkUnary || node->Kind == etkBinary) {
        SwapComparisons(node->Left);
        SwapComparisons(node->Right);
    }
}

}  // namespace

void ReadBlobColumn(TDataCursor& cursor, const std::uint8_t* field, TExpToken* result) {
    std::vector<std::uint8_t> value;
    if (field[0] != 0) value = cursor.ReadBlobValue(field);
    result->SetCapacity(std::int32_t(value.size()) + 1);
    if (!value.empty()) std::memcpy(result->Value(), value.data(), value.size());
    result->Value()[value.size()] = 0;
    result->SetDataSize(std::int32_t(value.size()) + 1);
    result->IsNull = field[0] == 0 ? 1 : 0;
}

// Reads a column of any source table from that table's current record
// buffer; a table standing at its end has a zeroed buffer, so its columns
// are NULL.
void ReadSourceColumn(void*, void*, TExpToken* result) {
    TSourceTable* table = result->SourceTable;
    if (!table || !table->Cursor || table->RecordBuffer.empty()) {
        result->IsNull = 1;
        return;
    }
    TFieldDefinition* d =
        table->Cursor->GetSourceFieldDef(result->ColumnNumber == 0xFFFF   ? -1
                                         : result->ColumnNumber == 0xFFFE ? -2
                                                                          : result->ColumnNumber);
    if (!d) {
        result->IsNull = 1;
        return;
    }
    if (d->GetDataType() == dtBlob) {
        ReadBlobColumn(*table->Cursor, table->RecordBuffer.data() + d->GetOffset(), result);
        return;
    }
    const std::int32_t size = std::max<std::int32_t>({result->Size, d->GetPhysicalSize(), 16});
    result->SetCapacity(size);
    std::memset(result->Value(), 0, size_t(size));
    const bool isNull = table->Cursor->ReadFieldValue(*d, table->RecordBuffer.data(), result->Value());
    result->IsNull = isNull ? 1 : 0;
}

bool PlaceSourceField(const TExpToken& column, TCompiledField& field) {
    TSourceTable* table = column.SourceTable;
    if (!table || !table->Cursor || column.ColumnNumber == 0 || column.ColumnNumber >= 0xFFFE) return false;
    const TFieldDefinition* d = table->Cursor->GetSourceFieldDef(column.ColumnNumber);
    if (!d || d->GetDataType() == dtBlob) return false;
    field.Buffer = &table->RecordBuffer;
    field.Offset = d->GetOffset();
    field.Size = d->GetPhysicalSize();
    field.DataType = d->GetDataType();
    return true;
}

// --- TJoin ---

namespace {

// The most rows of a target served by an index that a join reads into its
// lookup rather than filter the target's cursor for each outer row.
constexpr std::int32_t kMaxLookupRowsBesideIndex = 65536;
// Outer rows served by key ranges for each row of the target, past which
// the target is read into a lookup instead.
constexpr std::int64_t kRangesPerLookupRow = 8;

}  // namespace

TJoin::TJoin(TSourceTable* source, std::uint8_t kind, TSourceTable* target)
    : Source(source), Kind(kind), Target(target) {}

TJoin::~TJoin() {
    // The target may be gone already: its cursor's filters went with it.
    evaluator_.reset();
    FreeExpression(filter_);
    FreeExpression(Condition);
}

void TJoin::AddCondition(std::uint8_t kind, TExpToken* condition) {
    if (!condition) return;
    if (Kind == kSequenceLink || !Condition) {
        if (Kind == kSequenceLink) Kind = kind;
        FreeExpression(Condition);
        Condition = condition;
        Condition->Parent = nullptr;
        return;
    }
    TExpToken* node = AcquireExpToken();
    node->Kind = etkBinary;
    const TExpToken* parent = condition->Parent;
    node->Operator = std::uint8_t(eopAnd);
    if (parent && parent->Kind == etkBinary && parent->Operator == eopOr) node->Operator = eopOr;
    node->Text = node->Operator == eopOr ? "OR" : "AND";
    node->DataType = dtBoolean;
    node->SetDataSize(2);
    node->Left = Condition;
    node->Right = condition;
    Condition->Parent = node;
    condition->Parent = node;
    Condition = node;
    DropFilter();
}

void TJoin::SwapConditionSides() {
    SwapComparisons(Condition);
    DropFilter();
}

void TJoin::DropFilter() {
    noKeyRange_ = false;
    rangedRows_ = 0;
    noLookup_ = false;
    DropLookup();
    evaluator_.reset();
    FreeExpression(filter_);
    DropCursorFilter();
    DropKeyRange();
}

void TJoin::ResetForExecution() {
    std::unique_ptr<TJoinLookup> kept = std::move(lookup_);
    DropFilter();
    lookup_ = std::move(kept);
    lookupChecked_ = false;
}

void TJoin::DropKeyRange() {
    if (ranged_ && Target && Target->keyRange_ == TSourceTable::kJoinKeyRange) Target->DropKeyRange();
    ranged_ = false;
}

void TJoin::DropLookup() {
    outer_ = {};
    StopListing();
    lookup_.reset();
}

void TJoin::StopListing() {
    if (looked_ && Target) Target->ListRows(nullptr, nullptr);
    looked_ = false;
}

void TJoin::DropCursorFilter() {
    if (cursorFilter_ && Target && Target->Cursor && Target->Cursor->Opened &&
        Target->Cursor->HasFilter(cursorFilter_))
        Target->Cursor->DropFilter(cursorFilter_);
    cursorFilter_ = nullptr;
    carried_ = false;
}

namespace {

bool ReferencesTable(const TExpToken* tree, const TSourceTable* table) {
    std::vector<const TExpToken*> pending{tree};
    while (!pending.empty()) {
        const TExpToken* node = pending.back();
        pending.pop_back();
        if (!node) continue;
        if (node->Kind == etkColumn && node->SourceTable == table) return true;
        pending.push_back(node->Left);
        pending.push_back(node->Right);
        for (const TExpToken* a : node->Arguments) pending.push_back(a);
    }
    return false;
}

std::size_t NodeCount(const TExpToken* tree, std::size_t limit) {
    std::size_t n = 0;
    std::vector<const TExpToken*> pending{tree};
    while (!pending.empty() && n <= limit) {
        const TExpToken* node = pending.back();
        pending.pop_back();
        if (!node) continue;
        ++n;
        pending.push_back(node->Left);
        pending.push_back(node->Right);
        for (const TExpToken* a : node->Arguments) pending.push_back(a);
    }
    return n;
}

}  // namespace

// A copy of node in which every part that reads no column of the target
// but columns of the tables above is their value now, a constant.
TExpToken* TJoin::BindOuterValues(const TExpToken* node) const {
    if (!node) return nullptr;
    const std::int32_t locale = Source && Source->Query ? Source->Query->LocaleId : 0;
    if (!ReferencesTable(node, Target)) {
        if (!ExpressionHasColumn(node)) return CloneExpression(node);
        TExpToken* value = EvaluateExpression(node, nullptr, nullptr, locale, &ReadSourceColumn);
        value->Parent = nullptr;
        return value;
    }
    TExpressionHolder copy(AcquireExpToken());
    copy->Assign(*node);
    copy->Left = copy->Right = nullptr;
    copy->Arguments.clear();
    copy->Left = BindOuterValues(node->Left);
    copy->Right = BindOuterValues(node->Right);
    for (std::size_t i = 0; i < node->ArgumentCount(); ++i)
        copy->SetArgument(i, BindOuterValues(node->GetArgument(i)));
    for (TExpToken* child : {copy->Left, copy->Right})
        if (child) child->Parent = copy.get();
    for (TExpToken* a : copy->Arguments)
        if (a) a->Parent = copy.get();
    // The target's column on the left, where an index can serve it.
    if (IsComparison(copy.get()) && copy->Left && copy->Right && !ExpressionHasColumn(copy->Left) &&
        ExpressionHasColumn(copy->Right))
        SwapComparisonOperands(copy.get());
    return copy.release();
}

bool TJoin::ApplyCursorFilter() {
    if (ListRowsOfOuterValue()) return true;
    StopListing();
    if (Kind == kSequenceLink || !Condition || !Target || !Target->Cursor || !Target->Cursor->Opened ||
        NodeCount(Condition, 2000) > 2000) {
        DropCursorFilter();
        return false;
    }
    if (!evaluator_) PrepareFilter();  // the row test, should the cursor not carry the condition
    const std::int32_t locale = Source && Source->Query ? Source->Query->LocaleId : 0;
    TExpressionHolder bound(BindOuterValues(Condition));
    TExpressionHolder prepared(
        PrepareFilterExpression(bound.get(), nullptr, &ReadSourceColumn, false, false, locale));
    if (!Target->CursorCanCarry(prepared.get())) {
        DropCursorFilter();
        return false;
    }
    if (!noLookup_ && LookupBeatsKeyRanges()) {
        DropKeyRange();
        if (ListLookupRows(prepared.get())) return true;
    }
    // A stretch of an index on the target holds the candidate rows: the
    // search is one descent per outer row, and the row test confirms.
    if (Target->keyRange_ != TSourceTable::kWhereKeyRange && Target->cursorFilters_.empty() &&
        ScanMayUseKeyRange(Target->Query) && !noKeyRange_) {
        if (Target->NarrowToKeyRange(prepared.get(), -1)) {
            DropCursorFilter();
            Target->keyRange_ = TSourceTable::kJoinKeyRange;
            ranged_ = true;
            ++rangedRows_;
            return true;
        }
        // No index serves the condition (its shape stays for every outer
        // row): the lookup or the filter from now on.
        DropKeyRange();
        noKeyRange_ = true;
    }
    if (!noLookup_ && (lookup_ || LookupPays(prepared.get())) && ListLookupRows(prepared.get())) return true;
    TDataCursor& cursor = *Target->Cursor;
    if (cursorFilter_ && cursor.HasFilter(cursorFilter_)) {
        // SetFilterExpression frees the tree it replaces.
        cursor.SetFilterExpression(prepared.get(), cursorFilter_);
        prepared.release();
    } else {
        TFilter* filter = nullptr;
        cursor.AddFilter(0, std::string(), filter, false, false, false, false, true, {}, true,
                         prepared.get());
        prepared.release();
        cursorFilter_ = filter;
        cursor.ActivateFilter(filter);
    }
    carried_ = true;
    return true;
}

// The target's column that an equality term of the condition compares with
// a value of the tables above (0 when none does).
std::int32_t TJoin::LookupField() const {
    std::vector<const TExpToken*> terms;
    CollectAndTerms(Condition, terms);
    for (const TExpToken* term : terms) {
        if (term->Kind != etkBinary || term->Operator != eopEqual) continue;
        for (auto [column, other] : {std::pair(term->Left, term->Right), std::pair(term->Right, term->Left)})
            if (column && other && column->Kind == etkColumn && column->SourceTable == Target &&
                column->ColumnNumber >= 1 && column->ColumnNumber < 0xFFFE && ExpressionHasColumn(other) &&
                !ReferencesTable(other, Target))
                return column->ColumnNumber;
    }
    return 0;
}

// Once key ranges served outer rows as many as an eighth of the target's
// rows, reading the target once into the lookup costs less than a descent
// and a prepared condition for each further outer row; a lookup kept from
// an earlier execution serves from the first one (its use checks that it
// still holds).
bool TJoin::LookupBeatsKeyRanges() const {
    if (lookup_) return true;
    if (rangedRows_ == 0) return false;
    const std::int32_t rows = Target->Cursor->GetRecordCount();
    return rows <= kMaxLookupRowsBesideIndex && std::int64_t(rangedRows_) * kRangesPerLookupRow >= rows;
}

// Reading the target once pays where no index serves the condition (each
// outer row would evaluate every row), and where the target's own filters
// leave few rows (each outer row would rebuild and combine filter bitmaps
// of the whole table); a large target served by an index keeps its filter.
bool TJoin::LookupPays(TExpToken* prepared) {
    TDataCursor& cursor = *Target->Cursor;
    if (noKeyRange_ || cursor.GetOptimizeLevel(prepared, false, false) == 0 ||
        cursor.GetRecordCount() <= kMaxLookupRowsBesideIndex)
        return true;
    noLookup_ = true;
    return false;
}

// Lists the lookup's rows (read on first use) whose column equals the
// value of the outer rows in the prepared condition; every row when the
// condition compares no value with it for these rows (a NULL). The
// condition tests each listed row. False, and no lookup from now on, when
// none serves the condition.
bool TJoin::ListLookupRows(const TExpToken* prepared) {
    if (lookup_ && !lookupChecked_ && !lookup_->StillHolds(*Target)) lookup_.reset();
    lookupChecked_ = true;
    if (!lookup_) {
        const std::int32_t field = LookupField();
        if (!ScanMayUseKeyRange(Target->Query) || (Kind != kInnerJoin && Kind != kLeftOuterJoin) ||
            field == 0 || !TJoinLookup::CanGroupBy(*Target, field)) {
            noLookup_ = true;
            return false;
        }
        DropCursorFilter();
        auto lookup = std::make_unique<TJoinLookup>();
        if (!lookup->Build(*Target, field)) {
            noLookup_ = true;
            return false;
        }
        lookup_ = std::move(lookup);
    }
    const std::vector<std::uint32_t>* rows = &lookup_->AllRows();
    std::vector<const TExpToken*> terms;
    CollectAndTerms(prepared, terms);
    for (const TExpToken* term : terms) {
        TFilterCondition c;
        if (!Target->Cursor->ClassifyCondition(term, c) || c.Kind != TFilterCondition::Compare ||
            c.Op != eopEqual || c.Negate || c.PartialLength != 0 || c.Field != lookup_->Field() ||
            c.Values.size() != 1 || !c.Values[0])
            continue;
        rows = &lookup_->RowsWithValue(c.Values[0]->Value());
        outer_ = OuterColumnOfLookup();
        break;
    }
    DropCursorFilter();
    Target->ListRows(lookup_.get(), rows);
    looked_ = true;
    return true;
}

// The column of a table above that an equality term of the condition
// compares with the lookup's field, where its stored bytes are a value of
// the field's own type and size: their key is the lookup's key as it is.
TJoin::TOuterColumn TJoin::OuterColumnOfLookup() const {
    const TFieldDefinition* field = Target->Cursor->GetSourceFieldDef(lookup_->Field());
    std::vector<const TExpToken*> terms;
    CollectAndTerms(Condition, terms);
    for (const TExpToken* term : terms) {
        if (term->Kind != etkBinary || term->Operator != eopEqual) continue;
        for (auto [column, other] :
             {std::pair(term->Left, term->Right), std::pair(term->Right, term->Left)}) {
            if (!column || !other || column->Kind != etkColumn || column->SourceTable != Target ||
                column->ColumnNumber != lookup_->Field() || other->Kind != etkColumn)
                continue;
            TSourceTable* table = other->SourceTable;
            if (!table || table == Target || !table->Cursor || other->ColumnNumber < 1 ||
                other->ColumnNumber >= 0xFFFE)
                continue;
            const TFieldDefinition* d = table->Cursor->GetSourceFieldDef(other->ColumnNumber);
            if (d && field && d->GetDataType() == field->GetDataType() &&
                d->GetPhysicalSize() == field->GetPhysicalSize())
                return {table, std::size_t(d->GetOffset())};
        }
    }
    return {};
}

// While the lookup lists the target's rows for the outer rows, the next
// outer row's rows are the group of its column's value, read from its
// record as it stands: no condition is bound or prepared. A NULL value (the
// rows are then all tested) goes the whole way.
bool TJoin::ListRowsOfOuterValue() {
    if (!looked_ || !outer_.Table) return false;
    const std::vector<std::uint8_t>& record = outer_.Table->RecordBuffer;
    if (record.size() <= outer_.Offset || record[outer_.Offset] == 0) return false;
    Target->ListRows(lookup_.get(), &lookup_->RowsWithValue(record.data() + outer_.Offset + 1));
    return true;
}

void TJoin::PrepareFilter() {
    filter_ = CloneExpression(Condition);
    const std::int32_t locale = Source && Source->Query ? Source->Query->LocaleId : 0;
    evaluator_ = std::make_unique<TExpressionEvaluator>(filter_, nullptr, locale, &ReadSourceColumn);
}

bool TJoin::TargetRowMatches() {
    if (Kind == kSequenceLink || !Condition || carried_) return true;
    if (!evaluator_) PrepareFilter();
    return evaluator_->IsTrue(nullptr);
}

// --- TSourceTable ---

std::uint8_t TJoin::FilterLevel() const { return cursorFilter_ ? cursorFilter_->OptimizeLevel : 0; }

struct TSourceTable::TTableFilter {
    TTableFilter(TExpToken* tree, std::int32_t locale, bool ranged)
        : Tree(tree), Condition(tree, &PlaceSourceField, nullptr, locale, &ReadSourceColumn), Ranged(ranged) {
    }
    ~TTableFilter() { FreeExpression(Tree); }
    TTableFilter(const TTableFilter&) = delete;
    TTableFilter& operator=(const TTableFilter&) = delete;
    TExpToken* Tree;
    TCompiledCondition Condition;
    bool Ranged;  // its key range narrows the cursor's view; the test confirms each row
};

std::vector<std::uint8_t> TSourceTable::ConditionLevels() const {
    std::vector<std::uint8_t> levels;
    for (const TFilter* f : cursorFilters_) levels.push_back(f->OptimizeLevel);
    // A condition that set the key range counts as the optimiser rates it.
    for (const auto& f : tableFilters_)
        levels.push_back(f->Ranged ? Cursor->GetOptimizeLevel(f->Tree, false, false) : 0);
    return levels;
}

TSourceTable::TSourceTable(TDataQuery* query) : Query(query) {}

TSourceTable::~TSourceTable() {
    tableFilters_.clear();
    cursorFilters_.clear();  // the cursor's close frees them
    ClearJoins();
    if (Cursor) {
        try {
            Cursor->Close();
        } catch (...) {
            // a table that fails to close leaves nothing of ours behind
        }
        Cursor.reset();
    }
}

void TSourceTable::SetTableName(const std::string& name) {
    if (IsOpen()) return;
    std::string path = name;
    std::replace(path.begin(), path.end(), '/', '\\');
    if (path == givenName_) return;
    givenName_ = path;
    TableName = ExtractBaseFileName(path, DataExtension());
    const TDataDirectory* database = StatementDatabase(Query);
    const bool server = OnServerSession(database);
    if (IsPathName(path)) {
        const std::size_t cut = path.find_last_of("\\:");
        const std::string directory = path.substr(0, cut + 1);
        if (server)
            DatabaseName = TrimBackslashes(directory);
        else if (IsMemoryDatabaseName(directory))
            DatabaseName = "Memory";
        else
            DatabaseName = StripTrailingBackslashes(directory);
    } else if (!database) {
        DatabaseName.clear();
    } else if (server) {
        DatabaseName = database->Name;
    } else {
        DatabaseName = database->IsMemory() ? std::string("Memory") : database->GetNameOrPath();
    }
    if (CorrelationName.empty()) CorrelationName = TableName;
}

void TSourceTable::SetCorrelationName(const std::string& name) {
    if (!IsOpen()) CorrelationName = name;
}

bool TSourceTable::IsOpen() const { return Cursor && Cursor->Table; }

void TSourceTable::Open(bool requestLive) {
    TDataDirectory* statementDatabase = StatementDatabase(Query);
    if (!statementDatabase || !statementDatabase->Session)
        RaiseExpressionError(ISAM_SQLPARSE, DatabaseName, TableName,
                             "Table " + TableName + " has no database");
    TDataSession* session = statementDatabase->Session;
    if (session->IsServerSession()) {
        const std::string directory = session->LookupDatabaseDirectory(DatabaseName);
        Database = session->OpenDataDirectory(DatabaseName, directory);
        Database->Rights = session->GetDatabaseRights(DatabaseName);
        session->CheckAccess(Database, 0);
    } else if (IsMemoryDatabaseName(DatabaseName)) {
        Database = session->OpenDataDirectory("Memory", "");
    } else {
        Database = session->OpenDataDirectory("", DatabaseName);
    }
    auto cursor = std::make_unique<TDataCursor>(Database);
    cursor->SetTableName(TableName);
    cursor->Exclusive = false;
    cursor->ReadOnly = !requestLive;
    cursor->Open();
    Cursor = std::move(cursor);
    RecordBuffer.clear();
}

void TSourceTable::AllocRecordBuffer() {
    RecordBuffer.assign(Cursor ? size_t(Cursor->GetRecordSize()) : 0, 0);
}

std::int32_t TSourceTable::GetFieldNumber(const std::string& column) const {
    if (!Cursor) return 0;
    if (SameText(column, "RecordID")) return -1;
    if (SameText(column, "RecordHash")) return -2;
    for (std::int32_t n = 1; n <= Cursor->GetFieldCount(); ++n) {
        const TFieldDefinition* d = Cursor->FieldDefByNumber(n);
        if (d && SameText(d->GetName(), column)) return d->GetNumber();
    }
    return 0;
}

void TSourceTable::GetFirstField(std::int32_t& number, std::string& name) const {
    number = 0;
    name.clear();
    if (!Cursor || Cursor->GetFieldCount() < 1) return;
    const TFieldDefinition* d = Cursor->FieldDefByNumber(1);
    number = d->GetNumber();
    name = d->GetName();
}

void TSourceTable::ClearJoins() { Joins.clear(); }

TJoin* TSourceTable::AddJoin(std::uint8_t kind, TExpToken* condition, TSourceTable* target) {
    for (auto& join : Joins)
        if (join->Target == target && (join->Kind == kind || join->Kind == kSequenceLink)) {
            if (condition)
                join->AddCondition(kind, condition);
            else if (join->Kind == kSequenceLink)
                join->Kind = kind;
            return join.get();
        }
    Joins.push_back(std::make_unique<TJoin>(this, kind, target));
    TJoin* join = Joins.back().get();
    if (condition) {
        join->Condition = condition;
        condition->Parent = nullptr;
    }
    return join;
}

void TSourceTable::RaiseLevels() {
    for (auto& join : Joins)
        if (join->Kind != kSequenceLink) {
            join->Target->Level = std::uint16_t(Level + 1);
            join->Target->RaiseLevels();
        }
}

bool TSourceTable::HasJoin(std::uint8_t kind, const TSourceTable* target) const {
    return FindJoin(kind, target) != nullptr;
}

TJoin* TSourceTable::FindJoin(std::uint8_t kind, const TSourceTable* target) const {
    for (const auto& join : Joins)
        if (join->Kind == kind && join->Target == target) return join.get();
    return nullptr;
}

// --- the scan ---

bool TSourceTable::SatisfiesLeadingJoin() const { return !leadingJoin_ || leadingJoin_->TargetRowMatches(); }

void TSourceTable::CheckStop() const {
    if (!Database || !Database->Session) return;
    TWorkStop& stop = Database->Session->WorkStop;
    const TStopReason reason = stop.Poll();
    if (reason == TStopReason::None) return;
    std::string text = StopReasonText(reason);
    if (reason == TStopReason::TimeLimit) {
        const uint32_t ms = stop.TimeLimitMs();
        text += ms % 1000 == 0 ? " of " + std::to_string(ms / 1000) + " seconds"
                               : " of " + std::to_string(ms) + " milliseconds";
    }
    RaiseExpressionError(ISAM_SQLPARSE, "", "", text);
}

bool TSourceTable::Move(bool forward) {
    if (RecordBuffer.size() != size_t(Cursor->GetRecordSize())) AllocRecordBuffer();
    if (listed_) return MoveInList(forward);
    if (inBlocks_ && forward) return MoveInBlock();
    for (;;) {
        CheckStop();
        const int code = forward ? Cursor->GetNextRecord(RecordBuffer.data())
                                 : Cursor->GetPriorRecord(RecordBuffer.data());
        if (code == ISAM_EOF || code == ISAM_BOF) {
            std::fill(RecordBuffer.begin(), RecordBuffer.end(), 0);
            (forward ? AtEnd : AtBeginning) = true;
            return false;
        }
        if (RecordBuffer[0] != 0) continue;  // a deleted slot
        if (!PassesTableFilters() || !SatisfiesLeadingJoin()) continue;
        AtBeginning = AtEnd = false;
        return true;
    }
}

bool TSourceTable::MoveInList(bool forward) {
    const auto size = std::int64_t(listed_->size());
    const std::size_t bytes = std::min(RecordBuffer.size(), lookup_->RecordSize());
    for (;;) {
        CheckStop();
        listedAt_ = forward ? std::min(listedAt_ + 1, size) : std::max<std::int64_t>(listedAt_ - 1, -1);
        if (listedAt_ < 0 || listedAt_ >= size) {
            std::fill(RecordBuffer.begin(), RecordBuffer.end(), 0);
            (forward ? AtEnd : AtBeginning) = true;
            return false;
        }
        std::memcpy(RecordBuffer.data(), lookup_->Image((*listed_)[size_t(listedAt_)]), bytes);
        if (!PassesTableFilters() || !SatisfiesLeadingJoin()) continue;
        AtBeginning = AtEnd = false;
        return true;
    }
}

namespace {

constexpr std::int32_t kFirstBlockRows = 16;
// A block holds up to this many rows, or as many as a read-ahead's bytes
// hold where that is more (short records).
constexpr std::int32_t kMaxBlockRows = 256;

}  // namespace

bool TSourceTable::ReadInBlocks(bool on) {
    inBlocks_ = false;
    if (on && Cursor && Cursor->Opened && !listed_) {
        inBlocks_ = true;
        for (std::int32_t n = 1; n <= Cursor->GetFieldCount(); ++n) {
            const TFieldDefinition* d = Cursor->FieldDefByNumber(n);
            if (d && d->GetDataType() == dtBlob) inBlocks_ = false;
        }
    }
    RestartBlocks();
    return inBlocks_;
}

std::int32_t TSourceTable::RowSlot() const {
    if (!inBlocks_) return Cursor->GetPhysicalRecNo();
    return RecordBuffer.size() > 4 ? LoadLE<std::int32_t>(RecordBuffer.data() + 1) : 0;
}

void TSourceTable::RestartBlocks() {
    blockRows_ = blockAt_ = 0;
    blockSize_ = kFirstBlockRows / 2;
    blockEnded_ = false;
}

bool TSourceTable::MoveInBlock() {
    const auto size = std::size_t(Cursor->GetRecordSize());
    for (;;) {
        CheckStop();
        if (blockAt_ >= blockRows_) {
            blockAt_ = blockRows_ = 0;
            if (!blockEnded_) {
                const auto most = std::max(kMaxBlockRows, TDataEngine::ReadAheadBytes /
                                                              std::max<std::int32_t>(1, std::int32_t(size)));
                blockSize_ = std::min(blockSize_ * 2, most);
                block_.resize(size * std::size_t(blockSize_));
                std::int32_t count = blockSize_;
                const int code = Cursor->ReadNextRecordBlock(count, block_.data(), nullptr);
                blockEnded_ = code == ISAM_EOF || count < blockSize_;
                blockRows_ = count;
            }
            if (blockRows_ == 0) {
                std::fill(RecordBuffer.begin(), RecordBuffer.end(), 0);
                AtEnd = true;
                return false;
            }
        }
        const std::uint8_t* record = block_.data() + std::size_t(blockAt_++) * size;
        if (record[0] != 0) continue;  // a deleted slot
        std::memcpy(RecordBuffer.data(), record, std::min(size, RecordBuffer.size()));
        if (!PassesTableFilters() || !SatisfiesLeadingJoin()) continue;
        AtBeginning = AtEnd = false;
        return true;
    }
}

void TSourceTable::ListRows(const TJoinLookup* lookup, const std::vector<std::uint32_t>* rows) {
    lookup_ = rows ? lookup : nullptr;
    listed_ = lookup_ ? rows : nullptr;
    listedAt_ = -1;
}

bool TSourceTable::Next() { return Move(true); }
bool TSourceTable::Prior() { return Move(false); }

bool TSourceTable::First() {
    RestartBlocks();
    if (listed_)
        listedAt_ = -1;
    else
        Cursor->SetBeforeFirst();
    AtBeginning = AtEnd = false;
    return Next();
}

bool TSourceTable::Last() {
    if (listed_)
        listedAt_ = std::int64_t(listed_->size());
    else
        Cursor->SetToEnd();
    AtBeginning = AtEnd = false;
    return Prior();
}

bool TSourceTable::PositionJoin(TJoin& join) {
    TSourceTable* target = join.Target;
    target->leadingJoin_ = join.Kind == kSequenceLink ? nullptr : &join;
    join.ApplyCursorFilter();
    const bool found = target->FirstWithJoins(join.Kind);
    return found || join.Kind == kLeftOuterJoin;
}

bool TSourceTable::PositionAllJoins() {
    for (auto& join : Joins)
        if (!PositionJoin(*join)) return false;
    return true;
}

// The tables joined below a table without a row stand at their ends too:
// their columns read NULL and a further move finds no row.
void TSourceTable::PutJoinedTablesAtEnd() {
    for (auto& join : Joins) {
        TSourceTable& target = *join->Target;
        target.Cursor->SetToEnd();
        if (target.listed_) target.listedAt_ = std::int64_t(target.listed_->size());
        std::fill(target.RecordBuffer.begin(), target.RecordBuffer.end(), 0);
        target.AtBeginning = false;
        target.AtEnd = true;
        target.PutJoinedTablesAtEnd();
    }
}

bool TSourceTable::FirstWithJoins(std::uint8_t kind) {
    First();
    if (AtEnd) {
        if (kind == kLeftOuterJoin) PutJoinedTablesAtEnd();
        return false;
    }
    if (Joins.empty()) return true;
    while (!AtEnd) {
        if (PositionAllJoins()) return true;
        Next();
    }
    return false;
}

bool TSourceTable::LastWithJoins(std::uint8_t kind) {
    Last();
    if (AtBeginning) {
        if (kind == kLeftOuterJoin) PutJoinedTablesAtEnd();
        return false;
    }
    if (Joins.empty()) return true;
    while (!AtBeginning) {
        if (PositionAllJoins()) return true;
        Prior();
    }
    return false;
}

bool TSourceTable::AdvanceJoin(int i) {
    if (i < 0) return false;
    TJoin& join = *Joins[size_t(i)];
    if (join.Target->NextWithJoins()) return true;
    if (!AdvanceJoin(i - 1)) return false;
    join.ApplyCursorFilter();  // the rows above moved
    if (join.Target->FirstWithJoins(join.Kind)) return true;
    return join.Kind == kLeftOuterJoin;
}

bool TSourceTable::NextWithJoins() {
    if (AtEnd) return false;
    if (Joins.empty()) return Next();
    if (AdvanceJoin(int(Joins.size()) - 1)) return true;
    for (;;) {
        if (!Next()) return false;
        if (PositionAllJoins()) return true;
    }
}

bool TSourceTable::NextMatching() {
    if (!Next()) {
        PutJoinedTablesAtEnd();
        return false;
    }
    if (Joins.empty()) return true;
    while (!AtEnd) {
        if (PositionAllJoins()) return true;
        Next();
    }
    return false;
}

bool TSourceTable::SeekUniqueKey(const std::uint8_t* probe) {
    if (RecordBuffer.size() != size_t(Cursor->GetRecordSize())) AllocRecordBuffer();
    CheckStop();
    const bool found = Cursor->Find(false, probe, RecordBuffer.data(), 0, false, 0) && RecordBuffer[0] == 0;
    if (!found) std::fill(RecordBuffer.begin(), RecordBuffer.end(), 0);
    AtBeginning = false;
    AtEnd = !found;
    return found;
}

bool TSourceTable::CursorCanCarry(const TExpToken* prepared) const {
    if (!prepared || !Cursor || !Cursor->Opened) return false;
    std::vector<const TExpToken*> pending{prepared};
    while (!pending.empty()) {
        const TExpToken* node = pending.back();
        pending.pop_back();
        if (node->Kind == etkSubSelect || node->SubQuery) return false;
        if (node->Kind == etkPredicate &&
            (node->Operator % 128 == eopInSelect || node->Operator % 128 == eopNotInSelect))
            return false;
        if (node->Kind == etkFunction && (node->Operator == eopLastAutoInc ||
                                          node->Operator == eopIdentCurrent || node->Operator == eopRand))
            return false;
        if (node->Kind == etkColumn && (node->SourceTable != this || node->ColumnNumber < 1 ||
                                        node->ColumnNumber > Cursor->GetFieldCount()))
            return false;
        for (const TExpToken* child : {node->Left, node->Right})
            if (child) pending.push_back(child);
        for (const TExpToken* a : node->Arguments)
            if (a) pending.push_back(a);
    }
    return true;
}

void TSourceTable::AddCursorFilter(TExpToken* prepared) {
    TExpressionHolder owned(prepared);
    TFilter* filter = nullptr;
    Cursor->AddFilter(0, std::string(), filter, false, false, false, false, true, {}, true, owned.get());
    owned.release();
    cursorFilters_.push_back(filter);
    Cursor->ActivateFilter(filter);
}

void TSourceTable::AddRowTest(TExpToken* prepared, bool ranged) {
    TExpressionHolder owned(prepared);
    tableFilters_.push_back(std::make_unique<TTableFilter>(prepared, Query ? Query->LocaleId : 0, ranged));
    owned.release();
}

namespace {

// A stretch of an index reads its records in key order, one by one through
// the cache and tests each: up to this many keys that beats a bitmap of the
// table, which the optimiser fills from the index and tests in blocks of
// records read past the cache.
constexpr std::int32_t kMaxRangedKeys = 4096;

}  // namespace

void TSourceTable::AddTableFilter(TExpToken* prepared) {
    if (!prepared) return;
    if (!CursorCanCarry(prepared)) {
        // The terms of an AND that the cursor can carry narrow the rows
        // that the others then test.
        std::vector<const TExpToken*> terms;
        CollectAndTerms(prepared, terms);
        if (terms.size() > 1 &&
            std::any_of(terms.begin(), terms.end(), [&](const TExpToken* t) { return CursorCanCarry(t); })) {
            TExpressionHolder whole(prepared);
            std::vector<TExpToken*> copies;
            for (const TExpToken* term : terms) copies.push_back(CloneExpression(term));
            for (std::size_t i = 0; i < copies.size(); ++i) {
                TExpToken* copy = copies[i];
                copies[i] = nullptr;
                try {
                    copy->Parent = nullptr;
                    AddTableFilter(copy);
                } catch (...) {
                    for (TExpToken*& rest : copies) FreeExpression(rest);
                    throw;
                }
            }
            return;
        }
        AddRowTest(prepared, false);
        return;
    }
    // A condition no index serves would have the cursor read and test every
    // row for its filter, then count or walk them: the shortcut's own read
    // tests them instead. (A remote cursor's filter runs where the table is.)
    if (ShortcutReadsRows(Query) && !Cursor->IsRemote() &&
        Cursor->GetOptimizeLevel(prepared, false, false) == 0) {
        AddRowTest(prepared, false);
        return;
    }
    if (ScanMayUseKeyRange(Query) && cursorFilters_.empty()) {
        // Under a key range further conditions test the stretch's rows.
        if (keyRange_ == kWhereKeyRange) {
            AddRowTest(prepared, false);
            return;
        }
        if (keyRange_ == kNoKeyRange && NarrowToKeyRange(prepared, kMaxRangedKeys)) {
            keyRange_ = kWhereKeyRange;
            AddRowTest(prepared, true);
            return;
        }
    }
    AddCursorFilter(prepared);
}

namespace {

// An equality with a value on the one field of a unique index: its stretch
// holds one key at most, no count can find a narrower one.
bool HoldsAtMostOneKey(const TIndexState& index, const TFilterCondition& c) {
    return index.Unique && index.Fields.size() == 1 && c.Kind == TFilterCondition::Compare &&
           c.Op == eopEqual && c.PartialLength == 0 && !c.Values.empty() && c.Values[0];
}

}  // namespace

bool TSourceTable::NarrowToKeyRange(const TExpToken* prepared, std::int32_t limit) {
    if (!prepared || !Cursor || !Cursor->Opened || Cursor->IsRemote()) return false;
    TDataCursor& cursor = *Cursor;
    std::vector<const TExpToken*> terms;
    CollectAndTerms(prepared, terms);
    const std::int32_t saved = cursor.IndexNumber;
    // The stretches of the terms an index serves; the keys are counted only
    // when the choice or the limit needs them (two descents of the index on
    // every execution).
    struct TCandidate {
        std::int32_t Index;
        TKeyRange Range;
    };
    std::vector<TCandidate> candidates;
    std::int32_t single = -1;
    for (const TExpToken* term : terms) {
        TFilterCondition c;
        if (!cursor.ClassifyCondition(term, c) || c.Negate || c.NullsAsEmpty) continue;
        if (c.Kind == TFilterCondition::TextSearch || c.Kind == TFilterCondition::None) continue;
        if (!cursor.SelectIndexForField(c.Field, c.CaseInsensitive, c.AnyCase)) continue;
        // An index without counts serves no stretch.
        const TIndexState* index = cursor.CurrentIndexState();
        if (!index || index->Uncounted) continue;
        TKeyRange range;
        if (!KeyRangeOf(c, range)) continue;
        candidates.push_back({cursor.IndexNumber, std::move(range)});
        if (HoldsAtMostOneKey(*index, c)) {
            single = std::int32_t(candidates.size()) - 1;
            break;
        }
    }
    if (single < 0 && candidates.size() == 1 && limit < 0) single = 0;
    if (single < 0) {
        std::int32_t bestCount = 0;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            cursor.SelectIndex(candidates[i].Index);
            const std::int32_t count = cursor.CountKeysInRange(candidates[i].Range);
            if (count < 0 || (limit >= 0 && count > limit)) continue;
            if (single < 0 || count < bestCount) {
                single = std::int32_t(i);
                bestCount = count;
            }
        }
    }
    cursor.SelectIndex(saved);
    if (single < 0) return false;
    TCandidate& best = candidates[std::size_t(single)];
    cursor.SetKeyRange(best.Index, best.Range);
    return true;
}

// The stretch of the current index (chosen for the condition's column) that
// holds every row the condition can accept: an IN list spans its smallest
// to its largest value.
bool TSourceTable::KeyRangeOf(const TFilterCondition& c, TKeyRange& range) const {
    TDataCursor& cursor = *Cursor;
    const TExpToken* value = c.Values.empty() ? nullptr : c.Values[0];
    switch (c.Kind) {
    case TFilterCondition::Between:
        if (c.Values.size() != 2 || !value || !c.Values[1]) return false;
        range = cursor.BuildRangeKeys(eopBetween, value, c.Values[1], 0);
        return true;
    case TFilterCondition::Compare:
        if (c.Op != eopIsNull && c.Op != eopIsNotNull && !value) return false;
        range = cursor.BuildRangeKeys(c.Op, value, nullptr, c.PartialLength);
        return true;
    case TFilterCondition::InList: {
        if (c.Values.empty()) return false;
        for (std::size_t i = 0; i < c.Values.size(); ++i) {
            if (!c.Values[i]) return false;
            TKeyRange one = cursor.BuildRangeKeys(eopEqual, c.Values[i], nullptr, 0);
            if (i == 0) {
                range = std::move(one);
                continue;
            }
            if (cursor.CompareKeys(one.Low.data(), range.Low.data(), one.LowLength) < 0) range.Low = one.Low;
            if (cursor.CompareKeys(one.High.data(), range.High.data(), one.HighLength) > 0)
                range.High = one.High;
        }
        return true;
    }
    default: return false;
    }
}

void TSourceTable::DropKeyRange() {
    if (keyRange_ == kNoKeyRange) return;
    keyRange_ = kNoKeyRange;
    // Every scan starts at its first row: the old position is not sought.
    if (Cursor && Cursor->Opened) Cursor->DropKeyRange();
}

void TSourceTable::AddLiveFilter(TExpToken* prepared) {
    if (!prepared) return;
    TExpressionHolder owned(prepared);
    // Where every column is a field the result shows, the cursor carries the
    // condition itself, from its indexes where they serve.
    TExpressionHolder shown(CloneExpression(prepared));
    if (NumberByShownFields(shown.get()) && CursorCanCarry(shown.get())) {
        AddCursorFilter(shown.release());
        return;
    }
    struct TLiveCondition {
        TLiveCondition(TExpToken* tree, TDataCursor* cursor, std::int32_t locale)
            : Tree(tree), Evaluator(tree, cursor, locale, &TDataCursor::ReadTableColumn) {}
        TExpressionPtr Tree;
        TExpressionEvaluator Evaluator;
    };
    auto condition =
        std::make_shared<TLiveCondition>(owned.release(), Cursor.get(), Query ? Query->LocaleId : 0);
    TFilter* filter = nullptr;
    Cursor->AddFilter(0, std::string(), filter, false, false, false, false, true,
                      [condition](TDataCursor&, const std::uint8_t* record, std::int32_t) {
                          return condition->Evaluator.IsTrue(const_cast<std::uint8_t*>(record));
                      });
    cursorFilters_.push_back(filter);
    Cursor->ActivateFilter(filter);
}

bool TSourceTable::NumberByShownFields(TExpToken* tree) const {
    std::vector<TExpToken*> pending{tree};
    while (!pending.empty()) {
        TExpToken* node = pending.back();
        pending.pop_back();
        if (!node) continue;
        if (node->Kind == etkColumn) {
            if (node->SourceTable != this || std::int16_t(node->ColumnNumber) < 1) return false;
            const std::int32_t shown = Cursor->CursorFieldOf(node->ColumnNumber);
            if (shown == 0) return false;
            node->ColumnNumber = std::uint16_t(shown);
        }
        pending.push_back(node->Left);
        pending.push_back(node->Right);
        for (TExpToken* a : node->Arguments) pending.push_back(a);
    }
    return true;
}

bool TSourceTable::PassesTableFilters() {
    for (auto& filter : tableFilters_)
        if (!filter->Condition.IsTrue()) return false;
    return true;
}

std::int32_t TSourceTable::FilteredRecordCount() {
    if (tableFilters_.empty()) return Cursor->GetRecordCount();
    if (RecordBuffer.size() != size_t(Cursor->GetRecordSize())) AllocRecordBuffer();
    std::vector<std::uint8_t> saved = RecordBuffer;
    // A cursor that shows the whole table: its records in slot order, each
    // tested in the row buffer, with no step along the cursor's view.
    if (!Cursor->IsRemote() && !Cursor->HasComputedFields && !Cursor->IsFiltered() && !Cursor->RangeActive &&
        cursorFilters_.empty() && !HasKeyRange() && !listed_) {
        const std::int32_t count = Cursor->CountStoredRecords([&](const std::uint8_t* record) {
            std::memcpy(RecordBuffer.data(), record, RecordBuffer.size());
            return PassesTableFilters();
        });
        RecordBuffer = std::move(saved);
        return count;
    }
    TJoin* leading = leadingJoin_;
    leadingJoin_ = nullptr;
    std::int32_t count = 0;
    for (bool ok = First(); ok; ok = Next()) ++count;
    leadingJoin_ = leading;
    RecordBuffer = std::move(saved);
    AtBeginning = AtEnd = false;
    return count;
}

std::vector<const TExpToken*> TSourceTable::NarrowingConditions() const {
    std::vector<const TExpToken*> conditions;
    for (const TFilter* f : cursorFilters_) conditions.push_back(f->Expression);
    for (const auto& f : tableFilters_)
        if (f->Ranged) conditions.push_back(f->Tree);
    return conditions;
}

void TSourceTable::ResetScan() {
    tableFilters_.clear();
    DropKeyRange();
    if (Cursor && Cursor->Opened)
        for (TFilter* filter : cursorFilters_)
            if (Cursor->HasFilter(filter)) Cursor->DropFilter(filter);
    cursorFilters_.clear();
    for (auto& join : Joins) join->ResetForExecution();
    ListRows(nullptr, nullptr);
    ReadInBlocks(false);
    leadingJoin_ = nullptr;
    AtBeginning = AtEnd = false;
}
