// Filters of a cursor: adding, dropping, switching them on and off, the
// record-by-record evaluation into record bitmaps, and their upkeep as
// records change.
#include <algorithm>
#include <cstring>

#include "dbengine/core/errors.h"
#include "dbengine/expr/evaluator.h"
#include "dbengine/expr/exp_token.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/expr_errors.h"
#include "dbengine/expr/expression_parser.h"
#include "dbengine/expr/filter_prepare.h"
#include "dbengine/expr/type_check.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/filter.h"

namespace {

constexpr size_t MaxFilters = 64;

TDataCursor* CursorOfReader(void* object) {
    return dynamic_cast<TDataCursor*>(static_cast<TSafeObject*>(object));
}

void* ReaderOf(TDataCursor* cursor) { return static_cast<TSafeObject*>(cursor); }

}  // namespace

// ---------------------------------------------------------------------------
// TFilter

TFilter::TFilter(TDataCursor* cursor, TRecordFilterCallback callback, int32_t callbackUserData,
                 bool allowComplementScan, bool estimateCosts, bool last, bool ownsExpression,
                 TExpToken* expression)
    : Cursor(cursor), OwnsExpression(ownsExpression), Expression(expression),
      CallbackUserData(callbackUserData), Callback(std::move(callback)), IsCallback(expression == nullptr),
      Last(last), EstimateCosts(estimateCosts), AllowComplementScan(allowComplementScan) {
    if (Expression) {
        OptimizeLevel =
            cursor->GetOptimizeLevel(Expression, allowComplementScan && cursor->SqlSource, estimateCosts);
        evaluator_ = std::make_unique<TExpressionEvaluator>(Expression, ReaderOf(cursor), cursor->LocaleId,
                                                            TDataCursor::FetchColumnValue);
    }
}

TFilter::~TFilter() { FreeExpression(); }

void TFilter::FreeExpression() {
    evaluator_.reset();
    if (OwnsExpression && Expression) ::FreeExpression(Expression);
    Expression = nullptr;
}

void TFilter::SetExpression(TExpToken* expression) {
    FreeExpression();
    Expression = expression;
    IsCallback = expression == nullptr;
    OptimizeLevel = Expression ? Cursor->GetOptimizeLevel(Expression, false, false) : 0;
    if (Expression)
        evaluator_ = std::make_unique<TExpressionEvaluator>(Expression, ReaderOf(Cursor), Cursor->LocaleId,
                                                            TDataCursor::FetchColumnValue);
}

bool TFilter::Accepts(const uint8_t* record) {
    if (IsCallback) return Callback && Callback(*Cursor, record, CallbackUserData);
    return evaluator_->IsTrue(const_cast<uint8_t*>(record));
}

void TFilter::Rebuild(bool& restart) {
    restart = false;
    if (IsCallback) OptimizeLevel = 0;
    Cursor->EvaluateIntoBitmap(Bitmap, *this);
}

void TFilter::RecordChanged(int32_t recordNumber, const uint8_t* record) {
    if (Bitmap.RecordCount() < recordNumber) Bitmap.SetRecordCount(recordNumber);
    Bitmap.Include(recordNumber);
    if (!Accepts(record)) Bitmap.Exclude(recordNumber);
}

void TFilter::RecordRemoved(int32_t recordNumber) {
    if (recordNumber >= 1 && recordNumber <= Bitmap.RecordCount()) Bitmap.Exclude(recordNumber);
}

int32_t TFilter::WorthIndexScan(int32_t level, int32_t cost, int32_t candidateCount) const {
    if (cost != -1 && int64_t(candidateCount) * Cursor->GetRecordSize() < cost) return 0;
    return level;
}

// ---------------------------------------------------------------------------
// Column access

bool TDataCursor::ResolveFilterColumn(void* object, TExpToken* column) {
    TDataCursor* c = CursorOfReader(object);
    if (!c) return false;
    for (size_t i = 0; i < c->FieldDefs.size(); ++i) {
        const TFieldDefinition& d = c->FieldDefs[i];
        if (!SameTextShort(d.GetName(), column->ColumnName)) continue;
        column->DataType = d.GetDataType();
        column->Subtype = d.GetDataSubtype();
        column->SetDataSize(d.GetDataType() == dtBlob ? 0 : d.GetPhysicalSize());
        column->Scale = d.GetPhysicalDecimals();
        column->ColumnNumber = uint16_t(i + 1);
        return true;
    }
    return false;
}

void TDataCursor::FetchColumnValue(void* object, void* context, TExpToken* result) {
    TDataCursor* c = CursorOfReader(object);
    const auto* record = static_cast<const uint8_t*>(context);
    const TFieldDefinition& d = c->FieldDefs[size_t(result->ColumnNumber - 1)];
    const uint8_t* at = record + d.GetOffset();
    result->IsNull = at[0] == 0 ? 1 : 0;
    if (d.GetDataType() == dtBlob) {
        std::vector<uint8_t> value;
        if (!result->IsNull) value = c->ReadBlobValue(const_cast<uint8_t*>(at));
        result->SetCapacity(int32_t(value.size()) + 1);
        if (!value.empty()) std::memcpy(result->Value(), value.data(), value.size());
        result->Value()[value.size()] = 0;
        result->SetDataSize(int32_t(value.size()) + 1);
        return;
    }
    const size_t size = d.GetPhysicalSize();
    result->SetCapacity(int32_t(size) + 1);
    std::memset(result->Value(), 0, size + 1);
    if (!result->IsNull) std::memcpy(result->Value(), at + 1, size);
}

// ---------------------------------------------------------------------------
// Adding, dropping, switching

void TDataCursor::AddFilter(int32_t callbackUserData, const std::string& text, TFilter*& filter,
                            bool noPartialCompare, bool caseInsensitive, bool threshold, bool estimate,
                            bool chained, TRecordFilterCallback callback, bool ownsTree, TExpToken* tree) {
    filter = nullptr;
    if (filters_.size() >= MaxFilters) Fail(ISAM_INTERNALLIMIT);
    auto invalid = [&](const std::string& message) {
        RaiseExpressionError(ISAM_INVALIDFILTER, Database ? Database->GetNameOrPath() : std::string(),
                             TableName, message);
    };
    std::unique_ptr<TFilter> made;
    if (!text.empty()) {
        TExpressionParser parser;
        parser.ErrorCode = ISAM_INVALIDFILTER;
        parser.DatabaseName = Database ? Database->GetNameOrPath() : std::string();
        parser.TableName = TableName;
        parser.Context = "filter expression";
        parser.SetText(text);
        parser.NextToken();
        TExpressionHolder parsed(parser.ParseExpression(epoPredicates));
        if (!parsed.get()) invalid("invalid filter specified");
        // Text after a complete expression is an error, not a shorter filter.
        if (parser.TokenKind() != elkEnd) parser.RaiseFound("Expected the end of the expression but found '");
        TypeCheckExpression(ISAM_INVALIDFILTER, parser.DatabaseName, TableName, "filter expression",
                            parsed.get(), nullptr, ReaderOf(this), ResolveFilterColumn, true, true);
        if (parsed.get()->DataType != dtBoolean) invalid("filter expression must be a boolean expression");
        TExpressionHolder prepared(PrepareFilterExpression(parsed.get(), ReaderOf(this), FetchColumnValue,
                                                           noPartialCompare, caseInsensitive, LocaleId));
        made = std::make_unique<TFilter>(this, TRecordFilterCallback{}, callbackUserData, threshold, estimate,
                                         chained, true, prepared.get());
        prepared.release();
    } else if (tree) {
        made = std::make_unique<TFilter>(this, TRecordFilterCallback{}, callbackUserData, threshold, estimate,
                                         chained, ownsTree, tree);
    } else if (callback) {
        made = std::make_unique<TFilter>(this, std::move(callback), callbackUserData, threshold, estimate,
                                         chained, false, nullptr);
    } else {
        invalid("invalid filter specified");
    }
    filter = made.get();
    auto at = filters_.end();
    if (!made->Last)
        at = std::find_if(filters_.begin(), filters_.end(), [](const auto& f) { return f->Last != 0; });
    filters_.insert(at, std::move(made));
}

namespace {
template <typename List>
auto FindFilter(List& filters, const TFilter* filter) {
    return std::find_if(filters.begin(), filters.end(), [&](const auto& f) { return f.get() == filter; });
}
}  // namespace

void TDataCursor::DropFilter(TFilter* filter) {
    if (!filter) {
        filters_.clear();
    } else {
        auto it = FindFilter(filters_, filter);
        if (it == filters_.end()) Fail(ISAM_NOSUCHFILTER);
        filters_.erase(it);
    }
    AfterFilterChange(nullptr, false);
}

void TDataCursor::DropAllFilters() { DropFilter(nullptr); }

void TDataCursor::ActivateFilter(TFilter* filter) {
    if (filter && FindFilter(filters_, filter) == filters_.end()) Fail(ISAM_NOSUCHFILTER);
    for (auto& f : filters_)
        if (!filter || f.get() == filter) f->Activate();
    AfterFilterChange(filter, filter == nullptr);
}

void TDataCursor::DeactivateFilter(TFilter* filter) {
    if (filter && FindFilter(filters_, filter) == filters_.end()) Fail(ISAM_NOSUCHFILTER);
    for (auto& f : filters_)
        if (!filter || f.get() == filter) f->Deactivate();
    AfterFilterChange(nullptr, false);
}

void TDataCursor::SetFilterExpression(TExpToken* tree, TFilter* filter) {
    auto it = FindFilter(filters_, filter);
    if (!filter || it == filters_.end()) Fail(ISAM_NOSUCHFILTER);
    filter->SetExpression(tree);
    AfterFilterChange(filter->Active ? filter : nullptr, false);
}

void TDataCursor::UpdateFilteredState() {
    filtered_ = std::any_of(filters_.begin(), filters_.end(), [](const auto& f) { return f->Active != 0; });
    BitmapActive = filtered_ || IndexNumber == NoIndex;
    if (!BitmapActive) {
        FilterBitmap.SetRecordCount(0);
        FilteredCount = 0;
    }
}

void TDataCursor::AfterFilterChange(TFilter* rebuilt, bool all) {
    (void)rebuilt;
    (void)all;
    UpdateFilteredState();
    if (!Opened) return;
    Reading<int>([&] {
        RecalcView();
        RepositionOnCurrentRecord();
        return 0;
    });
}

// ---------------------------------------------------------------------------
// Bitmaps

bool TDataCursor::EvaluateRecordFilter(TFilter& filter, const uint8_t* record) {
    return filter.Accepts(record);
}

void TDataCursor::EvaluateIntoBitmap(TRecordsBitmap& bitmap, TFilter& filter) {
    const int32_t slots = Table->PhysicalRecordCount();
    bitmap.SetRecordCount(std::max(slots, 1));
    bitmap.ClearAll();
    std::vector<uint8_t> image(static_cast<size_t>(RecordSize), 0);
    for (int32_t n = 1; n <= slots; ++n) {
        TRecord* r = nullptr;
        if (Table->GetRecord(this, n, r, TBufferedFile::dirForward, true) != 1 || !r) throw TTableChanged();
        const bool used = r->GetStatus() == 0;
        if (used) LoadStoredImage(r, image.data());
        r->Unpin();
        if (used) CalculateFields(image.data());
        if (used && EvaluateRecordFilter(filter, image.data())) bitmap.Include(n);
    }
}

void TDataCursor::RebuildFilters() {
    for (auto& f : filters_) {
        if (!f->Active) continue;
        bool restart = false;
        f->Rebuild(restart);
    }
}

void TDataCursor::CombineFilterBitmaps() {
    for (auto& f : filters_) {
        if (!f->Active) continue;
        if (f->Bitmap.RecordCount() != FilterBitmap.RecordCount())
            f->Bitmap.SetRecordCount(FilterBitmap.RecordCount());
        FilterBitmap.AndWith(f->Bitmap);
    }
    FilteredCount = FilterBitmap.Count();
}

bool TDataCursor::Visible() const {
    if (!filtered_ || !state_) return true;
    return PhysicalRecNo >= 1 && PhysicalRecNo <= FilterBitmap.RecordCount() &&
           FilterBitmap.IsIncluded(PhysicalRecNo);
}

// ---------------------------------------------------------------------------
// Upkeep

void TDataCursor::FilterRecordAdded(int32_t recordNumber, const uint8_t* record) {
    if (!filtered_) return;
    bool visible = FilterBitmap.IsIncluded(recordNumber);
    if (visible && RangeActive && state_) {
        std::vector<uint8_t> key(size_t(KeySize), 0);
        BuildKey(record, key.data());
        visible = CompareKeys(key.data(), RangeStartKey.data(), KeySize) >= 0 &&
                  CompareKeys(key.data(), RangeEndKey.data(), KeySize) <= 0;
    }
    for (auto& f : filters_) {
        if (!f->Active) continue;
        f->RecordChanged(recordNumber, record);
        if (!f->Bitmap.IsIncluded(recordNumber)) visible = false;
    }
    if (!visible) FilterBitmap.Exclude(recordNumber);
}

void TDataCursor::FilterRecordDeleted(int32_t recordNumber) {
    for (auto& f : filters_)
        if (f->Active) f->RecordRemoved(recordNumber);
}

uint8_t TDataCursor::GetOptimizeLevel(TExpToken* tree, bool threshold, bool estimate) {
    (void)tree;
    (void)threshold;
    (void)estimate;
    return 0;
}
