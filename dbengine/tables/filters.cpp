// Filters of a cursor: adding, dropping, switching them on and off, the
// record-by-record evaluation into record bitmaps, and their upkeep as
// records change.
#include <algorithm>
#include <cstring>

#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/remote_requests.h"
#include "dbengine/expr/evaluator.h"
#include "dbengine/expr/exp_token.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/expr_errors.h"
#include "dbengine/expr/expression_parser.h"
#include "dbengine/expr/filter_prepare.h"
#include "dbengine/expr/type_check.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/filter.h"
#include "dbengine/tables/remote_cursor.h"

namespace {

// Decides which records a cursor shows, by testing records against expressions or callbacks and
// keeping the verdicts as bitmaps indexed by record number. Each active filter has a bitmap of its
// own; CombineFilterBitmaps intersects these with RangeBitmap into FilterBitmap, which stepping
// and searching consult. Changes to the set of filters end in AfterFilterChange, which rebuilds as
// little of the view as it can and then repositions the cursor. Where few records are visible, a
// sorted list of their keys is built on the first step that wants it, so that stepping need not
// walk hidden entries. FilterRecordAdded and FilterRecordDeleted keep bitmaps and list in step
// with single record changes.
constexpr size_t MaxFilters = 64;
// The most bytes of records a filter reads in one block.
constexpr size_t kImagesBytes = 64 << 10;

// The reader object of a filter expression is always its cursor.
TDataCursor* CursorOfReader(void* object) {
    // The pointer must be read back as TSafeObject* before the downcast, because that is the type
    // it had when ReaderOf turned it into void*. Casting straight to TDataCursor* could give a
    // wrong address if the base does not lie at offset 0.
    return static_cast<TDataCursor*>(static_cast<TSafeObject*>(object));
}

// The counterpart of CursorOfReader: the explicit step to TSafeObject* fixes the type behind the
// void*. ResolveFilterColumn depends on it as well.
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
    // Without an expression the filter runs on its callback, and neither an optimize level nor an
    // evaluator is worked out. A complement scan is considered only when the caller allows it and
    // the cursor has SqlSource set.
    if (Expression) {
        OptimizeLevel =
            cursor->GetOptimizeLevel(Expression, allowComplementScan && cursor->SqlSource, estimateCosts);
        evaluator_ = std::make_unique<TExpressionEvaluator>(Expression, ReaderOf(cursor), cursor->LocaleId,
                                                            TDataCursor::FetchColumnValue);
    }
}

TFilter::~TFilter() { FreeExpression(); }

void TFilter::FreeExpression() {
    // The evaluators go before the tree, since evaluator_ was built on Expression and must not
    // outlive it. A tree the filter does not own is merely forgotten. Setting Expression to null
    // makes a second call harmless, which matters because SetExpression and the destructor both
    // come through here.
    rowTests_.clear();
    nodeEvaluators_.clear();
    evaluator_.reset();
    if (OwnsExpression && Expression) ::FreeExpression(Expression);
    Expression = nullptr;
}

// Replaces the tree and everything derived from it. OwnsExpression keeps its value from
// construction, so a filter that owned its first tree will also free this one. A null tree turns
// the filter back into a callback filter. The bitmap is not touched: the caller has to refresh it,
// as SetFilterExpression does through AfterFilterChange.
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
    // A callback filter whose Callback is empty rejects each record instead of failing on the
    // call.
    if (IsCallback) return Callback && Callback(*Cursor, record, CallbackUserData);
    return evaluator_->IsTrue(const_cast<uint8_t*>(record));
}

void TFilter::RecordChanged(int32_t recordNumber, const uint8_t* record) {
    // The bitmap grows first when the record lies past its end, so that the bit exists. The bit is
    // set before the test and cleared on rejection; if Accepts throws, the record therefore stays
    // included.
    if (Bitmap.RecordCount() < recordNumber) Bitmap.SetRecordCount(recordNumber);
    Bitmap.Include(recordNumber);
    if (!Accepts(record)) Bitmap.Exclude(recordNumber);
}

void TFilter::RecordRemoved(int32_t recordNumber) {
    // A number outside the bitmap has no bit to clear, for example when the filter's bitmap has
    // not been built yet and holds 0 records.
    if (recordNumber >= 1 && recordNumber <= Bitmap.RecordCount()) Bitmap.Exclude(recordNumber);
}

// ---------------------------------------------------------------------------
// Column access

bool TDataCursor::ResolveFilterColumn(void* object, TExpToken* column) {
    // Called by the type check for each column name. It copies type, size and scale from the first
    // field definition with a matching name into the token; a false return means the reader is no
    // cursor or has no such field.
    TDataCursor* c = dynamic_cast<TDataCursor*>(static_cast<TSafeObject*>(object));
    if (!c) return false;
    for (size_t i = 0; i < c->FieldDefs.size(); ++i) {
        const TFieldDefinition& d = c->FieldDefs[i];
        if (!SameTextShort(d.GetName(), column->ColumnName)) continue;
        column->DataType = d.GetDataType();
        column->Subtype = d.GetDataSubtype();
        // A blob has no fixed size in the record, so its size stays 0 here and FetchColumnValue
        // sets the real one per record.
        column->SetDataSize(d.GetDataType() == dtBlob ? 0 : d.GetPhysicalSize());
        column->Scale = d.GetPhysicalDecimals();
        // Column numbers count from 1, so the field at index 0 becomes column 1. FetchColumnValue
        // subtracts the 1 again.
        column->ColumnNumber = uint16_t(i + 1);
        return true;
    }
    return false;
}

// Loads one column of the record image passed as context into the token. In the image a field
// begins with a flag byte, 0 for null, and its value follows from the next byte. The token's
// ColumnNumber must already have been set by ResolveFilterColumn, since it is used as an index
// without a check.
void TDataCursor::FetchColumnValue(void* object, void* context, TExpToken* result) {
    TDataCursor* c = CursorOfReader(object);
    const auto* record = static_cast<const uint8_t*>(context);
    const TFieldDefinition& d = c->FieldDefs[size_t(result->ColumnNumber - 1)];
    const uint8_t* at = record + d.GetOffset();
    result->IsNull = at[0] == 0 ? 1 : 0;
    if (d.GetDataType() == dtBlob) {
        std::vector<uint8_t> value;
        if (!result->IsNull) value = c->ReadBlobValue(const_cast<uint8_t*>(at));
        // One byte more than the value is reserved for a closing zero, and the data size counts
        // it: a blob of 5 bytes gives size 6, a null or empty one gives size 1.
        result->SetCapacity(int32_t(value.size()) + 1);
        if (!value.empty()) std::memcpy(result->Value(), value.data(), value.size());
        result->Value()[value.size()] = 0;
        result->SetDataSize(int32_t(value.size()) + 1);
        return;
    }
    const size_t size = d.GetPhysicalSize();
    result->SetCapacity(int32_t(size) + 1);
    // Clearing the whole buffer first ends the value with a zero byte and leaves nothing of the
    // previous record's value behind when this one is null.
    std::memset(result->Value(), 0, size + 1);
    if (!result->IsNull) std::memcpy(result->Value(), at + 1, size);
}

// ---------------------------------------------------------------------------
// Adding, dropping, switching

void TDataCursor::AddFilter(int32_t callbackUserData, const std::string& text, TFilter*& filter,
                            bool noPartialCompare, bool caseInsensitive, bool threshold, bool estimate,
                            bool chained, TRecordFilterCallback callback, bool ownsTree, TExpToken* tree) {
    // Cleared at once, so a caller sees null whenever anything below throws. The sources are taken
    // in the order text, tree, callback, and the first one present wins. The cursor's view is not
    // recalculated here; ActivateFilter brings the filter into it.
    filter = nullptr;
    // Checked before the insertion, so 64 filters fit and the attempt to add a 65th fails.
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
        // Reads the first token, which ParseExpression then starts from.
        parser.NextToken();
        TExpressionHolder parsed(parser.ParseExpression(epoPredicates));
        if (!parsed.get()) invalid("invalid filter specified");
        // Text after a complete expression is an error, not a shorter filter.
        if (parser.TokenKind() != elkEnd) parser.RaiseFound("Expected the end of the expression but found '");
        // Resolves the column names through ResolveFilterColumn and settles the types, so it has
        // to run before the DataType test below and before the preparation, which fetches columns
        // by number.
        TypeCheckExpression(ISAM_INVALIDFILTER, parser.DatabaseName, TableName, "filter expression",
                            parsed.get(), nullptr, ReaderOf(this), ResolveFilterColumn, true, true);
        if (parsed.get()->DataType != dtBoolean) invalid("filter expression must be a boolean expression");
        NormalizeComparison(parsed.get());
        TExpressionHolder prepared(PrepareFilterExpression(parsed.get(), ReaderOf(this), FetchColumnValue,
                                                           noPartialCompare, caseInsensitive, LocaleId));
        made = std::make_unique<TFilter>(this, TRecordFilterCallback{}, callbackUserData, threshold, estimate,
                                         chained, true, prepared.get());
        // The holder lets go only after the filter exists and owns the tree. Released earlier, the
        // tree would leak if creating the filter threw.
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
    if (canned_) SettleCannedRows();
    // The server is told before the filter joins filters_. If that call throws, made destroys the
    // filter and the cursor's own list is unchanged.
    if (remote_) RemoteAddFilter(*made);
    filter = made.get();
    // Filters with Last set form the tail of the list: another filter goes in front of the first
    // of them, a Last filter goes to the end. FilterCandidates relies on this order when it
    // narrows a Last filter by the filters before it.
    auto at = filters_.end();
    if (!made->Last)
        at = std::find_if(filters_.begin(), filters_.end(), [](const auto& f) { return f->Last != 0; });
    filters_.insert(at, std::move(made));
}

// Turns a comparison with its column on the right into one with the column on the left, also when
// it stands directly under a NOT. For example, 5 < Qty becomes Qty > 5. Comparisons with columns
// on both sides, or on the left already, stay as they are.
void TDataCursor::NormalizeComparison(TExpToken* tree) {
    // Operator codes are compared modulo 128, because a code may carry an added 128; the remainder
    // names the operator.
    TExpToken* node = tree && tree->Kind == etkUnary && tree->Operator % 128 == eopNot ? tree->Left : tree;
    if (!node || node->Kind != etkBinary || node->Operator % 128 < eopEqual ||
        node->Operator % 128 > eopLessEqual)
        return;
    if (ExpressionHasColumn(node->Left) || !ExpressionHasColumn(node->Right)) return;
    // Indexed by the operator's distance from eopEqual. Equality and inequality map to themselves,
    // the others swap direction. Both tables depend on the order of the eop constants: for <, at
    // distance 3, mirrored gives eopGreater, at distance 2, whose text is >.
    static const uint8_t mirrored[] = {eopEqual,   eopNotEqual,  eopLess,
                                       eopGreater, eopLessEqual, eopGreaterEqual};
    static const char* const texts[] = {"=", "<>", ">", "<", ">=", "<="};
    const uint8_t op = mirrored[node->Operator % 128 - eopEqual];
    // Replaces the remainder and keeps the added 128 if there was one.
    node->Operator = uint8_t(node->Operator - node->Operator % 128 + op);
    node->Text = texts[op - eopEqual];
    std::swap(node->Left, node->Right);
}

namespace {
template <typename List>
auto FindFilter(List& filters, const TFilter* filter) {
    // Matches by address and dereferences nothing behind the wanted pointer, so a stale pointer
    // simply yields end(). Null matches no entry either.
    return std::find_if(filters.begin(), filters.end(), [&](const auto& f) { return f.get() == filter; });
}
}  // namespace

// Null drops all filters. Erasing destroys the TFilter, so the caller's pointer is dead
// afterwards. The view is then combined again without it.
void TDataCursor::DropFilter(TFilter* filter) {
    if (canned_) SettleCannedRows();
    if (remote_) RemoteFilterChange(remote_code::DropFilter, filter);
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
    // The pointer is checked before the server is told or any state changes. Null is allowed and
    // stands for all filters; in that case AfterFilterChange is asked for a full recalculation
    // instead of a refresh of one filter.
    if (filter && FindFilter(filters_, filter) == filters_.end()) Fail(ISAM_NOSUCHFILTER);
    if (canned_) SettleCannedRows();
    if (remote_) RemoteFilterChange(remote_code::ActivateFilter, filter);
    for (auto& f : filters_)
        if (!filter || f.get() == filter) f->Activate();
    AfterFilterChange(filter, filter == nullptr);
}

void TDataCursor::DeactivateFilter(TFilter* filter) {
    if (filter && FindFilter(filters_, filter) == filters_.end()) Fail(ISAM_NOSUCHFILTER);
    if (canned_) SettleCannedRows();
    if (remote_) RemoteFilterChange(remote_code::DeactivateFilter, filter);
    for (auto& f : filters_)
        if (!filter || f.get() == filter) f->Deactivate();
    AfterFilterChange(nullptr, false);
}

void TDataCursor::SetFilterExpression(TExpToken* tree, TFilter* filter) {
    if (canned_) SettleCannedRows();
    auto it = FindFilter(filters_, filter);
    if (!filter || it == filters_.end()) Fail(ISAM_NOSUCHFILTER);
    filter->SetExpression(tree);
    // An active filter needs its bitmap rebuilt from the new tree. An inactive one has no part in
    // the view, so no filter is named for rebuilding.
    AfterFilterChange(filter->Active ? filter : nullptr, false);
}

void TDataCursor::UpdateFilteredState() {
    filtered_ = std::any_of(filters_.begin(), filters_.end(), [](const auto& f) { return f->Active != 0; });
    // Without an index the cursor moves by record number through FilterBitmap, so the bitmap stays
    // in use there even when no filter is active.
    BitmapActive = filtered_ || IndexNumber == NoIndex;
    if (!filtered_) {
        // A record count of 0 marks RangeBitmap as not built; AfterFilterChange, RefreshFilter and
        // FilterRecordAdded test for that.
        RangeBitmap.SetRecordCount(0);
        visibleKeys_.clear();
        visibleKeysBuilt_ = visibleKeysDeferred_ = false;
    }
    if (!BitmapActive) {
        FilterBitmap.SetRecordCount(0);
        FilteredCount = 0;
    }
}

void TDataCursor::AfterFilterChange(TFilter* rebuilt, bool all) {
    if (remote_) return;  // the server keeps the view
    // Has to be read before UpdateFilteredState, which empties RangeBitmap when the last active
    // filter has gone and would hide that a view existed.
    const bool built = filtered_ && RangeBitmap.RecordCount() > 0;
    UpdateFilteredState();
    if (!Opened) return;
    Reading<int>([&] {
        // While the view stays built, only the changed filter is rebuilt and
        // the bitmaps combined again; otherwise the whole view is.
        // A base of every slot, made for word searches only, is made again
        // of the active slots when another filter joins them.
        if (!built || !filtered_ || all || RangeBitmap.RecordCount() != Table->PhysicalRecordCount() ||
            (!rangeBaseExact_ && FiltersNeedActiveSlots())) {
            RecalcView();
        } else {
            if (rebuilt) RefreshFilter(rebuilt);
            // A chained filter built only on the survivors of the filters
            // before it must see the records a removed filter had hidden.
            if (!rebuilt)
                for (auto& f : filters_)
                    if (f->Active && f->Last && f->OptimizeLevel != 2) RefreshFilter(f.get());
            CombineFilterBitmaps();
        }
        RepositionOnCurrentRecord();
        return 0;
    });
}

// ---------------------------------------------------------------------------
// Bitmaps

bool TDataCursor::EvaluateRecordFilter(TFilter& filter, const uint8_t* record) {
    return filter.Accepts(record);
}

// Takes a bitmap of candidates and clears the bits of those that are unused, lie past the table's
// end or fail the test. It never sets a bit, so the caller decides beforehand which records come
// into question.
void TDataCursor::EvaluateCandidates(TRecordsBitmap& bitmap,
                                     const std::function<bool(const uint8_t*)>& test) {
    const int32_t slots = std::min(bitmap.RecordCount(), Table->PhysicalRecordCount());
    // Slots are read at the data file's record size; a cursor with computed
    // fields tests a record of its own length with them filled in.
    const size_t stored = static_cast<size_t>(Table->GetRecordSize());
    // A block of slots, no more than the table holds and small enough to
    // come from the heap: a buffer mapped afresh for every filter costs a
    // page fault per page, more than reading the records into it.
    const int32_t block =
        std::max(1, std::min({Table->DataFile->ScanBlockRecords(), slots, int32_t(kImagesBytes / stored)}));
    std::vector<uint8_t> images(stored * size_t(block), 0);
    std::vector<uint8_t> record(HasComputedFields ? static_cast<size_t>(RecordSize) : 0, 0);
    auto passes = [&](const uint8_t* image) {
        // Without computed fields the stored image is tested in place. With them it is first
        // copied into the longer record buffer, which CalculateFields completes.
        if (!HasComputedFields) return test(image);
        std::memcpy(record.data(), image, stored);
        CalculateFields(record.data());
        return test(record.data());
    };
    // Slots the bitmap covers but the table does not hold cannot match, and the loop below stops
    // at slots, so their bits are cleared here.
    for (int32_t n = slots + 1; n <= bitmap.RecordCount(); ++n) bitmap.Exclude(n);
    for (int32_t n = 0; bitmap.FindNext(n) && n <= slots;) {
        // Where the candidates lie close together, a block of slots is read
        // in one go past the cache; a lone candidate through the cache.
        const int32_t last = std::min(n + block - 1, slots);
        int32_t dense = 0;
        for (int32_t k = n; k <= last; ++k) dense += bitmap.IsIncluded(k) ? 1 : 0;
        // A block is read when it has at least two candidates and they fill at least an eighth of
        // it. In a stretch of 64 slots that means 8 candidates; with 7, the records are fetched
        // one at a time. A result of 0 from the copy also falls through to the single fetch.
        const int32_t copied = dense > 1 && dense * 8 >= last - n + 1
                                   ? Table->DataFile->CopyBufferImages(this, 0, n, last, images.data())
                                   : 0;
        if (copied < 0) throw TTableChanged();
        if (copied > 0) {
            for (int32_t k = n; k <= last; ++k) {
                if (!bitmap.IsIncluded(k)) continue;
                const uint8_t* image = images.data() + size_t(k - n) * stored;
                // A nonzero first byte marks a slot that holds no live record; its image must not
                // reach the test.
                if (image[0] != 0 || !passes(image)) bitmap.Exclude(k);
            }
            // The whole block is settled, so FindNext goes on behind its last slot.
            n = last;
            continue;
        }
        TRecord* r = nullptr;
        if (Table->GetRecord(this, n, r, TBufferedFile::dirForward, true) != 1 || !r) throw TTableChanged();
        const bool used = r->GetStatus() == 0;
        // The image is copied out so that the record can be unpinned before the test runs; a test
        // that throws then leaves no pin behind. The first place in the block buffer serves as
        // room for it.
        if (used) LoadStoredImage(r, images.data());
        r->Unpin();
        if (!used || !passes(images.data())) bitmap.Exclude(n);
    }
}

// Counts the live records that pass the test, whatever filters or range the cursor has, since it
// starts from the active slots and not from the view. The borrowed bitmap is handed back on both
// ways out.
int32_t TDataCursor::CountStoredRecords(const std::function<bool(const uint8_t*)>& test) {
    return Reading<int32_t>([&] {
        TRecordsBitmap* slots = AcquireRecordsBitmap();
        try {
            CollectActiveSlots(*slots);
            EvaluateCandidates(*slots, test);
        } catch (...) {
            ReleaseRecordsBitmap(slots);
            throw;
        }
        const int32_t count = slots->Count();
        ReleaseRecordsBitmap(slots);
        return count;
    });
}

void TDataCursor::EvaluateIntoBitmap(TRecordsBitmap& bitmap, TFilter& filter) {
    CollectActiveSlots(bitmap);
    EvaluateCandidates(bitmap, [&](const uint8_t* record) { return EvaluateRecordFilter(filter, record); });
}

void TDataCursor::FilterCandidates(const TFilter& filter, TRecordsBitmap& candidates) const {
    // Starts from the records in range. For a Last filter whose OptimizeLevel is not 2, the
    // bitmaps of the active filters before it are applied too, so it tests fewer records. With
    // 1000 records in range and 20 left by an earlier filter, at most 20 are tested.
    candidates.Assign(RangeBitmap);
    if (!filter.Last || filter.OptimizeLevel == 2) return;
    for (const auto& f : filters_) {
        if (f.get() == &filter) break;
        if (!f->Active) continue;
        // A bitmap of another length has not been built for this view and would wrongly remove
        // candidates, so it is passed over.
        if (f->Bitmap.RecordCount() == candidates.RecordCount()) candidates.AndWith(f->Bitmap);
    }
}

void TDataCursor::RefreshFilter(TFilter* filter) {
    if (!filter || !filter->Active || RangeBitmap.RecordCount() == 0) return;
    TRecordsBitmap* candidates = AcquireRecordsBitmap();
    try {
        FilterCandidates(*filter, *candidates);
        bool restart = false;
        filter->Rebuild(*candidates, restart);
    } catch (...) {
        ReleaseRecordsBitmap(candidates);
        throw;
    }
    ReleaseRecordsBitmap(candidates);
}

void TDataCursor::RebuildFilters() {
    // The order of filters_ matters: a chained filter draws its candidates from the bitmaps of
    // those before it, which must be fresh by then.
    for (auto& f : filters_)
        if (f->Active) RefreshFilter(f.get());
}

void TDataCursor::CombineFilterBitmaps() {
    // Needs RangeBitmap and the active filters' bitmaps to be up to date. With range {1,2,3,5} and
    // filters {1,3,5} and {3,4,5}, the result is {3,5} and FilteredCount is 2.
    FilterBitmap.Assign(RangeBitmap);
    for (auto& f : filters_) {
        if (!f->Active) continue;
        if (f->Bitmap.RecordCount() != FilterBitmap.RecordCount())
            f->Bitmap.SetRecordCount(FilterBitmap.RecordCount());
        FilterBitmap.AndWith(f->Bitmap);
    }
    FilteredCount = FilterBitmap.Count();
    DeferVisibleKeyList();
}

void TDataCursor::DeferVisibleKeyList() {
    visibleKeys_.clear();
    visibleKeysBuilt_ = false;
    visibleKeysDeferred_ = true;
}

void TDataCursor::BuildVisibleKeyList() {
    visibleKeys_.clear();
    // Clearing the deferred flag before the early returns means the decision is made once per
    // view. If the list does not pay, later steps do not weigh it again until DeferVisibleKeyList
    // is called.
    visibleKeysBuilt_ = visibleKeysDeferred_ = false;
    if (!filtered_ || !state_ || RangeActive || FilteredCount == 0) return;
    const TDataEngine* e = DataEngine();
    const int64_t percent = e ? e->TableFilterIndexThreshhold : 1;
    // Too many visible records make the list not worth building. At 1 percent and 10000 slots, up
    // to 100 visible records qualify. The 64-bit products cannot overflow.
    if (int64_t(FilteredCount) * 100 > int64_t(FilterBitmap.RecordCount()) * percent) return;
    const TVisibleKeySource source = ChooseVisibleKeySource();
    if (source == TVisibleKeySource::None) return;
    visibleKeys_.reserve(size_t(FilteredCount));
    if (source == TVisibleKeySource::Index)
        CollectVisibleKeysFromIndex();
    else
        CollectVisibleKeysFromRecords();
    visibleKeysBuilt_ = true;
    visibleKeysIndex_ = IndexNumber;
}

TDataCursor::TVisibleKeySource TDataCursor::ChooseVisibleKeySource() {
    // The list pays where it is cheaper than the walk along the leaves
    // that stepping under the filter does without it. From the records,
    // when the cache holds them (a sample spread over the visible records
    // tells); else from a walk of the leaves, when the whole index stays
    // in the cache for the steps that follow; else not at all (a walk
    // through a larger index would wash out of the cache the leaves the
    // steps then read again).
    constexpr int32_t Samples = 32;
    const int32_t slots = FilterBitmap.RecordCount();
    int32_t sampled = 0, cached = 0;
    for (int32_t i = 0; i < Samples; ++i) {
        // Sample points are spread evenly over the slots: with 3200 slots they start at 0, 100,
        // 200 and so on, each moved on to the next visible record. When visible records are
        // sparse, one record may be sampled repeatedly.
        int32_t n = int32_t(int64_t(slots) * i / Samples);
        if (!FilterBitmap.FindNext(n)) break;
        ++sampled;
        if (Table->DataFile->FindCached(n)) ++cached;
    }
    // Seven eighths of the samples must be in the cache, that is 28 of 32.
    if (cached * 8 >= sampled * 7) return TVisibleKeySource::Records;
    if (Table->PageCount() <= Table->IndexFile->CacheCapacity()) return TVisibleKeySource::Index;
    return TVisibleKeySource::None;
}

void TDataCursor::CollectVisibleKeysFromIndex() {
    // Along the leaves from the first: the keys come out sorted, and no
    // record is read.
    int32_t pg = FirstLeafPage();
    for (int32_t pages = 0; pg != 0;) {
        // More pages than the table has means the leaf chain runs in a circle; without this count
        // the walk would not end.
        if (++pages > Table->PageCount()) Fail(ISAM_INDEXCORRUPT);
        TPage* p = FetchPage(pg);
        if (!p->IsLeaf()) {
            p->Unpin();
            Fail(ISAM_INDEXCORRUPT);
        }
        for (int32_t i = 1; i <= p->GetKeyCount(); ++i) {
            const int32_t record = p->GetEntryValue(i);
            if (!RecordVisible(record)) continue;
            const uint8_t* key = p->GetEntryKey(i);
            visibleKeys_.push_back({std::vector<uint8_t>(key, key + KeySize), record});
        }
        pg = p->GetNextPage();
        p->Unpin();
    }
}

void TDataCursor::CollectVisibleKeysFromRecords() {
    for (int32_t n = 0; FilterBitmap.FindNext(n);) {
        TRecord* r = nullptr;
        if (Table->GetRecord(this, n, r) != 1 || !r) throw TTableChanged();
        TVisibleKey entry;
        entry.Key.assign(size_t(KeySize), 0);
        entry.Record = n;
        const bool used = r->GetStatus() == 0;
        if (used) BuildKey(r->Image(), entry.Key.data());
        r->Unpin();
        if (used) visibleKeys_.push_back(std::move(entry));
    }
    // The records were read in slot order, while StepThroughVisibleKeys searches the list by key.
    std::sort(visibleKeys_.begin(), visibleKeys_.end(), [&](const TVisibleKey& a, const TVisibleKey& b) {
        return CompareKeys(a.Key.data(), b.Key.data(), KeySize) < 0;
    });
}

void TDataCursor::RemoveVisibleKey(int32_t recordNumber) {
    // Searched by record number from the front, since the key under which the record was listed
    // may no longer be its current one.
    auto it = std::find_if(visibleKeys_.begin(), visibleKeys_.end(),
                           [&](const TVisibleKey& k) { return k.Record == recordNumber; });
    if (it != visibleKeys_.end()) visibleKeys_.erase(it);
}

// Returns true when the list has answered the step; moved then tells whether there was a neighbour
// to go to. False means the list cannot be used and the caller has to walk the index.
bool TDataCursor::StepThroughVisibleKeys(bool forward, bool& moved) {
    moved = false;
    if (visibleKeysDeferred_) BuildVisibleKeyList();
    if (!visibleKeysBuilt_ || visibleKeysIndex_ != IndexNumber || !state_) return false;
    auto less = [&](const TVisibleKey& a, const uint8_t* key) {
        return CompareKeys(a.Key.data(), key, KeySize) < 0;
    };
    // Finds the first listed key not below the current one. With keys 10, 20, 30 and the cursor on
    // 20, forward passes over 20 to 30 and backward goes to 10. From 15, which is not listed,
    // forward takes 20 without skipping and backward takes 10.
    auto it = std::lower_bound(visibleKeys_.begin(), visibleKeys_.end(), CurrentKey.data(), less);
    if (forward) {
        if (it != visibleKeys_.end() && CompareKeys(it->Key.data(), CurrentKey.data(), KeySize) == 0) ++it;
        if (it == visibleKeys_.end()) return true;
    } else {
        if (it == visibleKeys_.begin()) return true;
        --it;
    }
    const std::vector<uint8_t> key = it->Key;
    if (!FindKeyInIndex(key.data(), false)) {
        // The list went out of step: walk the index instead.
        visibleKeys_.clear();
        visibleKeysBuilt_ = false;
        return false;
    }
    moved = true;
    return true;
}

bool TDataCursor::Visible() const {
    // In record order there is no check here, because positions are then taken from FilterBitmap
    // in the first place.
    if (!filtered_ || !state_) return true;
    return PhysicalRecNo >= 1 && PhysicalRecNo <= FilterBitmap.RecordCount() &&
           FilterBitmap.IsIncluded(PhysicalRecNo);
}

// ---------------------------------------------------------------------------
// Upkeep

void TDataCursor::FilterRecordAdded(int32_t recordNumber, const uint8_t* record) {
    if (!filtered_) return;
    // The record's bit in FilterBitmap must be set before the call: this method clears it if range
    // or filters reject the record, but never sets it.
    bool visible = FilterBitmap.IsIncluded(recordNumber);
    if (visible && RangeActive && state_) {
        std::vector<uint8_t> key(size_t(KeySize), 0);
        BuildKey(record, key.data());
        visible = CompareKeys(key.data(), RangeStartKey.data(), KeySize) >= 0 &&
                  CompareKeys(key.data(), RangeEndKey.data(), KeySize) <= 0;
    }
    // Updated before the filters are asked, so RangeBitmap records membership in the range alone.
    // Filters rebuilt later take their candidates from it.
    if (RangeBitmap.RecordCount() > 0) {
        if (RangeBitmap.RecordCount() < recordNumber) RangeBitmap.SetRecordCount(FilterBitmap.RecordCount());
        if (visible)
            RangeBitmap.Include(recordNumber);
        else
            RangeBitmap.Exclude(recordNumber);
    }
    // The loop goes on after a rejection, because every active filter has to bring its own bitmap
    // up to date.
    for (auto& f : filters_) {
        if (!f->Active) continue;
        f->RecordChanged(recordNumber, record);
        if (!f->Bitmap.IsIncluded(recordNumber)) visible = false;
    }
    if (!visible) FilterBitmap.Exclude(recordNumber);
    // The record's entry follows its new key, or leaves.
    if (visibleKeysBuilt_) {
        // The old entry is removed before the new one is inserted; a changed key would otherwise
        // leave the record listed twice.
        RemoveVisibleKey(recordNumber);
        if (visibleKeysIndex_ != IndexNumber || !state_) {
            visibleKeys_.clear();
            visibleKeysBuilt_ = false;
        } else if (visible) {
            TVisibleKey entry;
            entry.Key.assign(size_t(KeySize), 0);
            entry.Record = recordNumber;
            BuildKey(record, entry.Key.data());
            auto at = std::lower_bound(visibleKeys_.begin(), visibleKeys_.end(), entry,
                                       [&](const TVisibleKey& a, const TVisibleKey& b) {
                                           return CompareKeys(a.Key.data(), b.Key.data(), KeySize) < 0;
                                       });
            visibleKeys_.insert(at, std::move(entry));
        }
    }
}

// Takes the record out of the key list, the range and the active filters' bitmaps. FilterBitmap
// and FilteredCount are not changed here.
void TDataCursor::FilterRecordDeleted(int32_t recordNumber) {
    if (visibleKeysBuilt_) RemoveVisibleKey(recordNumber);
    if (recordNumber >= 1 && recordNumber <= RangeBitmap.RecordCount()) RangeBitmap.Exclude(recordNumber);
    for (auto& f : filters_)
        if (f->Active) f->RecordRemoved(recordNumber);
}
