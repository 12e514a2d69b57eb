// The filter optimiser: rates an expression tree against the table's
// indexes (GetOptimizeLevel) and builds a filter's record bitmap from it,
// answering from index key ranges what an index can answer, combining the
// partial results with AND, OR and NOT on bitmaps, and evaluating only the
// rest record by record on the records still in question.
//
// Every step works within a candidate bitmap C (a subset of the active
// slots) and leaves there exactly the candidates that satisfy its node, so
// NOT, <> and the complement scan invert within active records only, and a
// deleted slot is never visible. A condition is answered from an index only
// where that gives the row-by-row result exactly: its constant must hold the
// column's own type (and, for a string, fit the field), an ordering
// comparison with NULL stays row by row, and an ordering comparison of a
// string column takes the NULL records too when the empty string passes (a
// NULL string compares as the empty one).

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dbengine/core/collation.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/key_encoding.h"
#include "dbengine/expr/evaluation_core.h"
#include "dbengine/expr/evaluator.h"
#include "dbengine/expr/exp_token.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/filter.h"

namespace {

// A pool bitmap given back when the scope ends.
class TPoolBitmap {
public:
    // The bitmap starts empty and takes only its size from the argument; a caller that wants the
    // candidates in it must Assign them.
    explicit TPoolBitmap(const TRecordsBitmap& like) : b_(AcquireRecordsBitmap()) {
        b_->SetRecordCount(like.RecordCount());
        b_->ClearAll();
    }
    ~TPoolBitmap() { ReleaseRecordsBitmap(b_); }
    TPoolBitmap(const TPoolBitmap&) = delete;
    TPoolBitmap& operator=(const TPoolBitmap&) = delete;
    TRecordsBitmap& operator*() { return *b_; }
    TRecordsBitmap* operator->() { return b_; }

private:
    TRecordsBitmap* b_;
};

// Puts the cursor's index back when the scope ends.
class TIndexRestore {
public:
    // Rating and scanning select one index after another on the cursor itself, so whoever starts
    // such work holds one of these.
    explicit TIndexRestore(TDataCursor& c) : c_(c), saved_(c.IndexNumber) {}
    ~TIndexRestore() {
        // The destructor may run while another exception is on its way, and a second one would end
        // the program.
        try {
            c_.SelectIndex(saved_);
        } catch (...) {}
    }
    TIndexRestore(const TIndexRestore&) = delete;
    TIndexRestore& operator=(const TIndexRestore&) = delete;

private:
    TDataCursor& c_;
    int32_t saved_;
};

// within := within minus other.
void Subtract(TRecordsBitmap& within, TRecordsBitmap& other) {
    // The argument is left inverted, so callers must not use it as the old set afterwards.
    // Example: {1,2,3,5} minus {2,3} gives {1,5}; the inverse also has bits for deleted slots,
    // which the AND removes.
    other.Invert();
    within.AndWith(other);
}

bool IsOrderingOperator(uint8_t op) {
    return op == eopGreater || op == eopLess || op == eopGreaterEqual || op == eopLessEqual;
}

bool IsNullConstant(const TExpToken* t) { return t->IsNull || t->DataType == dtUntyped; }

// The operands of a chain of one binary operator along its left side, in
// order (the chain may be longer than any recursion should go).
std::vector<const TExpToken*> ChainOperands(const TExpToken* node, uint8_t op) {
    // For ((a AND b) AND c) the walk down collects c, then b, and stops at a; reading the right
    // operands backwards gives a, b, c. A node that is no such chain comes back as the single
    // operand.
    std::vector<const TExpToken*> rights;
    const TExpToken* n = node;
    while (n && n->Kind == etkBinary && n->Operator % 128 == op) {
        rights.push_back(n->Right);
        n = n->Left;
    }
    std::vector<const TExpToken*> operands{n};
    operands.insert(operands.end(), rights.rbegin(), rights.rend());
    return operands;
}

}  // namespace

// ---------------------------------------------------------------------------
// Recognising what an index can answer

bool TDataCursor::ConstantFitsColumn(const TExpToken* constant, int32_t field) const {
    // Field numbers start at 1, FieldDefs at 0. NULL is refused here because callers treat it as a
    // null test instead of a key.
    if (!constant || constant->Kind != etkConstant || IsNullConstant(constant)) return false;
    const TFieldDefinition& d = FieldDefs[size_t(field - 1)];
    if (constant->DataType != d.GetDataType()) return false;
    switch (d.GetDataType()) {
    case dtString: {
        const char* text = reinterpret_cast<const char*>(constant->Value());
        const size_t capacity = size_t(std::max(constant->Capacity(), 0));
        return text && strnlen(text, capacity) <= d.GetPhysicalSize();
    }
    case dtBcd: return constant->Size >= 34 && constant->Capacity() >= 34;
    case dtBlob:
    case dtBytes:
    case dtVarBytes: return false;
    // The constant must own at least as many bytes as the field, since a key is encoded from it at
    // the field's width.
    default: return constant->Capacity() >= int32_t(d.GetPhysicalSize());
    }
}

bool TDataCursor::ClassifyCondition(const TExpToken* node, TFilterCondition& c) const {
    // A false return can leave this partly filled, so its contents count only after true.
    c = TFilterCondition();
    if (!node) return false;
    // The column, directly or, for a case-insensitive node, inside UPPER or
    // LOWER (LOWER only for equality: its order differs from the index's).
    // A plain column compares case-insensitively only in a partial compare
    // node; UPPER and LOWER compare upper- or lower-cased values exactly.
    auto column = [&](const TExpToken* operand, bool caseInsensitive, bool equality) -> bool {
        if (!operand) return false;
        const bool plain = operand->Kind == etkColumn;
        if (plain) {
            c.Column = operand;
        } else if (caseInsensitive && operand->IsCaseFunctionOfColumn() &&
                   (operand->Operator == eopUpper || equality)) {
            c.Column = operand->GetArgument(0);
        } else {
            return false;
        }
        c.Field = c.Column->ColumnNumber;
        if (c.Field < 1 || c.Field > int32_t(FieldDefs.size())) return false;
        c.String = FieldDefs[size_t(c.Field - 1)].GetDataType() == dtString;
        // UPPER or LOWER of a column that holds no string is left to the evaluator.
        if (!plain && !c.String) return false;
        c.CaseInsensitive = c.String && (!plain || (caseInsensitive && node->Kind == etkPartialCompare));
        return true;
    };
    // Needs c.Field, so the column must be recognised first. A NULL constant becomes a null
    // pointer in Values, which the scans turn into a null test.
    auto value = [&](const TExpToken* constant) -> bool {
        if (!constant || constant->Kind != etkConstant) return false;
        if (IsNullConstant(constant)) {
            c.Values.push_back(nullptr);
            return true;
        }
        if (!ConstantFitsColumn(constant, c.Field)) return false;
        c.Values.push_back(constant);
        return true;
    };
    const uint8_t op = node->Operator % 128;
    switch (node->Kind) {
    case etkUnary:
        if (op != eopIsNull && op != eopIsNotNull) return false;
        if (!node->Left || node->Left->Kind != etkColumn || !column(node->Left, false, true)) return false;
        c.Kind = TFilterCondition::Compare;
        c.Op = op;
        // A null test gives the same answer whatever the letter case, so the index need not match
        // the column's case handling.
        c.AnyCase = true;
        return true;
    case etkBinary:
    case etkPartialCompare: {
        // This range test relies on the comparison operators being numbered in one run from
        // eopEqual to eopLessEqual.
        if (op < eopEqual || op > eopLessEqual) return false;
        if (node->Kind == etkPartialCompare && op != eopEqual && op != eopNotEqual) return false;
        if (node->Left && node->Left->IsTextSearchFunction()) {
            const TExpToken* r = node->Right;
            if (node->Kind != etkBinary || (op != eopEqual && op != eopNotEqual) || !r ||
                r->Kind != etkConstant || IsNullConstant(r) || r->DataType != dtBoolean)
                return false;
            // True when the comparison asks for a match. For = FALSE the two sides are true and
            // false, so the result is negated; for <> FALSE both are false, so it is not.
            const bool wantTrue = (op == eopEqual) == (GetValue<uint16_t>(r) != 0);
            if (!ClassifyTextSearch(node->Left, c)) return false;
            c.Negate = !wantTrue;
            return true;
        }
        const bool equality = op == eopEqual || op == eopNotEqual;
        if (!column(node->Left, node->CaseInsensitive != 0, equality)) return false;
        if (!node->Right || node->Right->Kind != etkConstant) return false;
        c.Kind = TFilterCondition::Compare;
        c.PartialLength = node->Kind == etkPartialCompare ? (node->PartialLength & 0xFFFF) : 0;
        if (IsNullConstant(node->Right)) {
            // = NULL is the null test, <> NULL its opposite; an ordering
            // comparison with NULL follows rules no key range gives.
            if (!equality) return false;
            c.Op = op == eopEqual ? eopIsNull : eopIsNotNull;
            c.AnyCase = true;
            return true;
        }
        if (!value(node->Right)) return false;
        // A prefix longer than the field can hold has no matching key range.
        if (c.PartialLength > int32_t(FieldDefs[size_t(c.Field - 1)].GetPhysicalSize())) return false;
        // Under a collation the strings that share a prefix need not lie
        // together in the index: "b", "Bo", "bob".
        if (c.PartialLength > 0 && LocaleId != 0) return false;
        // An unequal test is looked up as its equal test and turned round at the end. Thus <> 5
        // also passes NULL records, as they are not among the records equal to 5; TRowTest::Passes
        // gives the same answer.
        c.Op = op == eopNotEqual ? uint8_t(eopEqual) : op;
        c.Negate = op == eopNotEqual;
        c.AnyCase = !c.String;
        c.NullsAsEmpty = c.String && IsOrderingOperator(op);
        return true;
    }
    case etkPredicate: {
        if (node->ArgumentCount() < 2) return false;
        const bool list = op == eopInList || op == eopNotInList;
        const bool range = op == eopBetween || op == eopNotBetween;
        if (!list && !range) return false;
        // A list counts as equality, so LOWER is accepted for IN but not for BETWEEN, which needs
        // the index's order.
        if (!column(node->GetArgument(0), node->CaseInsensitive != 0, list)) return false;
        for (size_t i = 1; i < node->ArgumentCount(); ++i)
            if (!value(node->GetArgument(i))) return false;
        // BETWEEN needs exactly two bounds and neither may be NULL; later code reads both without
        // testing them. A list may contain NULL.
        if (range && (node->ArgumentCount() != 3 || !c.Values[0] || !c.Values[1])) return false;
        c.Kind = list ? TFilterCondition::InList : TFilterCondition::Between;
        c.Op = list ? eopEqual : eopBetween;
        c.Negate = op == eopNotInList || op == eopNotBetween;
        c.AnyCase = !c.String;
        c.NullsAsEmpty = c.String && range;
        return true;
    }
    case etkFunction: return node->IsTextSearchFunction() && ClassifyTextSearch(node, c);
    default: return false;
    }
}

bool TDataCursor::ClassifyTextSearch(const TExpToken* call, TFilterCondition& c) const {
    if (call->ArgumentCount() < 2) return false;
    const TExpToken* search = call->GetArgument(0);
    const TExpToken* col = call->GetArgument(1);
    if (!search || search->Kind != etkConstant || IsNullConstant(search) || search->DataType != dtString)
        return false;
    if (!col || col->Kind != etkColumn || col->ColumnNumber < 1 || col->ColumnNumber > FieldDefs.size())
        return false;
    // Without a valid text index that covers this column, the call stays with the evaluator.
    if (!states_[TextIndexSlot].Valid || !IsTextIndexField(col->ColumnNumber)) return false;
    c.Kind = TFilterCondition::TextSearch;
    c.Column = col;
    c.Field = col->ColumnNumber;
    c.SearchText = TextOf(search);
    return true;
}

// ---------------------------------------------------------------------------
// Optimisation levels

int32_t TDataCursor::EstimateConditionCount(const TFilterCondition& c) {
    // A negative count means that there is no estimate; RateNode then gives a cost of -1, and
    // WorthIndexScan leaves the level alone.
    if (c.Kind == TFilterCondition::TextSearch) return -1;
    // The caller must have selected the index, as the counts come from its keys. BETWEEN is
    // estimated from its two open ranges: with the values 1 to 1000 and BETWEEN 10 AND 20, >= 10
    // counts 991 and <= 20 counts 20, so the estimate is 20 although 11 records pass. A negated
    // condition is estimated by the range it scans, not by the records it passes.
    const uint8_t op = c.Op == eopBetween ? uint8_t(eopGreaterEqual) : c.Op;
    if (c.Kind == TFilterCondition::InList) {
        int32_t smallest = -1;
        for (const TExpToken* v : c.Values) {
            const int32_t n = CountKeysInRange(BuildRangeKeys(v ? eopEqual : eopIsNull, v, nullptr, 0));
            if (smallest < 0 || n < smallest) smallest = n;
        }
        return smallest;
    }
    const TExpToken* v = c.Values.empty() ? nullptr : c.Values[0];
    int32_t n = CountKeysInRange(BuildRangeKeys(op, v, nullptr, c.PartialLength));
    if (c.Kind == TFilterCondition::Between)
        n = std::min(n, CountKeysInRange(BuildRangeKeys(eopLessEqual, c.Values[1], nullptr, 0)));
    return n;
}

// Rates a node and stores the rating in it, where Optimise reads it later. Level 2 means wholly
// served without reading records one by one, 1 that part of an AND is served, and 0 that records
// must be evaluated.
TDataCursor::TLevelRating TDataCursor::RateNode(TExpToken* node, bool thresholds, bool estimate) {
    TLevelRating r;
    if (!node) return r;
    // A node without a column has one value for the whole table, so Optimise evaluates it once and
    // keeps or clears all candidates.
    if (!ExpressionHasColumn(node)) {
        r.Level = 2;
    } else if (node->Kind == etkBinary && (node->Operator % 128 == eopAnd || node->Operator % 128 == eopOr)) {
        return RateChain(node, thresholds, estimate);
    } else if (node->Kind == etkUnary &&
               (node->Operator % 128 == eopNot || node->Operator % 128 == eopNegate ||
                node->Operator % 128 == eopPlusSign)) {
        // NOT is served as well as its operand, because the operand's bitmap only has to be
        // subtracted from the candidates.
        r = RateNode(node->Left, thresholds, estimate);
    } else {
        TFilterCondition c;
        if (ClassifyCondition(node, c)) {
            if (c.Kind == TFilterCondition::TextSearch) {
                r.Level = 2;
            } else if (SelectIndexForField(c.Field, c.CaseInsensitive, c.AnyCase)) {
                r.Level = 2;
                if (estimate) {
                    // The selection just above must stay ahead of this, since both the count and
                    // KeySize belong to the selected index. The cost is the key bytes to read:
                    // 1000 keys of 20 bytes cost 20000.
                    r.Count = EstimateConditionCount(c);
                    r.Cost =
                        r.Count < 0 ? -1 : int32_t(std::min<int64_t>(int64_t(r.Count) * KeySize, INT32_MAX));
                    TDataEngine* e = DataEngine();
                    // The setting is a percentage of the table's records. At 90 and 1000 records
                    // the limit is 900: a count of 900 keeps level 2, while 901 drops to 0 and is
                    // marked deferred, so that RateChain can still take it back.
                    const int32_t threshold = int32_t(std::lround(
                        double(GetTableRecordCount()) * (e ? e->TableFilterScanThreshhold : 90) / 100.0));
                    if (thresholds && r.Count > threshold) {
                        r.Level = 0;
                        r.Deferred = true;
                    }
                }
            }
        }
    }
    node->OptimizeLevel = r.Level;
    node->EstimatedRows = r.Count;
    node->EstimatedCost = r.Cost;
    node->Deferred = r.Deferred ? 1 : 0;
    return r;
}

TDataCursor::TLevelRating TDataCursor::RateChain(TExpToken* node, bool thresholds, bool estimate) {
    const uint8_t op = node->Operator % 128;
    // The links of the chain from the bottom up, each rated from the one
    // below it and its right operand.
    std::vector<TExpToken*> links;
    // The last link collected is the deepest one, and its left operand is where the chain starts.
    // Walking in a loop keeps a very long chain from using up the stack.
    for (TExpToken* n = node; n && n->Kind == etkBinary && n->Operator % 128 == op; n = n->Left)
        links.push_back(n);
    TLevelRating below = RateNode(links.back()->Left, thresholds, estimate);
    for (auto it = links.rbegin(); it != links.rend(); ++it) {
        TExpToken* link = *it;
        // The running rating covers everything to the left of this link's right operand.
        TLevelRating a = below, b = RateNode(link->Right, thresholds, estimate);
        // An operand refused only for its scan size is served after all
        // when the other side is fully indexed.
        if (thresholds) {
            const bool rescueA = a.Deferred && a.Level == 0 && b.Level == 2;
            const bool rescueB = b.Deferred && b.Level == 0 && a.Level == 2;
            if (rescueA) a.Level = link->Left->OptimizeLevel = 2;
            if (rescueB) b.Level = link->Right->OptimizeLevel = 2;
        }
        TLevelRating r;
        // An unknown cost adds nothing when the other is known: 300 and -1 make 300. The sum is
        // formed in 64 bits and capped.
        if (a.Cost >= 0 || b.Cost >= 0)
            r.Cost =
                int32_t(std::min<int64_t>(int64_t(std::max(a.Cost, 0)) + std::max(b.Cost, 0), INT32_MAX));
        if (op == eopAnd) {
            // No more records can pass an AND than pass its smaller side, so 50 and 20 give 20; an
            // unknown side is ignored, so 50 and -1 give 50.
            r.Count = a.Count < 0 ? b.Count : (b.Count < 0 ? a.Count : std::min(a.Count, b.Count));
            if (a.Level == 2 && b.Level == 2)
                r.Level = 2;
            else if (a.Level >= 1 || b.Level >= 1)
                r.Level = 1;
        } else {
            r.Count = std::max(a.Count, b.Count);
            // One unserved operand spoils an OR: every candidate would have to be evaluated for it
            // anyway, so index scans for the others would save nothing. An AND still gains from
            // one served side.
            r.Level = a.Level == 2 && b.Level == 2 ? 2 : 0;
        }
        link->OptimizeLevel = r.Level;
        link->EstimatedRows = r.Count;
        link->EstimatedCost = r.Cost;
        link->Deferred = 0;
        below = r;
    }
    return below;
}

// Besides returning the level, this fills in the ratings of the tree's nodes, which Optimise
// depends on. A closed cursor or an empty tree gives 0 and leaves the nodes untouched.
uint8_t TDataCursor::GetOptimizeLevel(TExpToken* tree, bool threshold, bool estimate) {
    if (!tree || !Opened) return 0;
    TIndexRestore restore(*this);
    return RateNode(tree, threshold, estimate).Level;
}

// ---------------------------------------------------------------------------
// Index scans within the candidates

void TDataCursor::IndexScanWithin(TRecordsBitmap& candidates, uint8_t op, const TExpToken* value,
                                  const TExpToken* upper, int32_t partialLength, bool allowComplement,
                                  TRecordsBitmap& result) {
    result.SetRecordCount(candidates.RecordCount());
    const TKeyRange range = BuildRangeKeys(op, value, upper, partialLength);
    if (allowComplement && LocaleId == 0 && !state_->Uncounted) {
        const int32_t count = CountKeysInRange(range);
        // With 1000 records and 700 keys in the range, 300 lie outside and 300 < 700, so the
        // outside is read. At 500 each the range itself is read.
        if (GetTableRecordCount() - count < count) {
            // More than half the records: the keys outside, inverted within
            // the candidates.
            ScanComplementIntoBitmap(range, result);
            // Inverting also sets the bits of deleted slots; the AND with the candidates takes
            // them out again.
            result.Invert();
            result.AndWith(candidates);
            return;
        }
    }
    ScanRangeIntoBitmap(range, result);
    result.AndWith(candidates);
}

void TDataCursor::ScanTextWithin(TRecordsBitmap& candidates, int32_t field, const std::string& searchText,
                                 TRecordsBitmap& result) {
    // Starts with all candidates and narrows them word by word, so a record must contain each word
    // looked up. A text made up solely of stop words leaves all candidates in place.
    result.Assign(candidates);
    const TFieldDefinition& d = FieldDefs[size_t(field - 1)];
    const std::map<std::string, int32_t> words = SplitTextWords(d.GetName(), searchText, true);
    // The old index is not put back here; that is left to the TIndexRestore in
    // ScanConditionWithin.
    SelectIndex(TextIndexSlot);
    TPoolBitmap found(candidates);
    for (const auto& [word, count] : words) {
        std::string w = word;
        const bool prefix = !w.empty() && w.back() == '*';
        if (prefix) {
            // Strips all trailing stars, so inter** becomes inter. A lone star leaves an empty
            // word: the search finds no other character, and npos + 1 wraps to 0.
            w.erase(w.find_last_not_of('*') + 1);
        } else if (IsStopWord(w)) {
            // Stop words are skipped, since requiring them would empty the result if the index
            // does not hold them. A prefix such as the* is looked up all the same.
            continue;
        }
        TKeyRange range;
        range.Low.assign(size_t(KeySize), 0);
        BuildTextKey(field, w, 0, range.Low.data());
        range.High = range.Low;
        // Both ends hold the same key, and the compared length makes it a prefix or a whole word:
        // inter* compares 3 + 5 = 8 bytes, while a word without a star compares 64.
        range.LowLength = range.HighLength = prefix ? 3 + int32_t(std::min<size_t>(w.size(), 60)) : 64;
        ScanRangeIntoBitmap(range, *found);
        result.AndWith(*found);
    }
}

bool TDataCursor::ScanConditionWithin(TRecordsBitmap& candidates, const TFilterCondition& c,
                                      bool allowComplement, TRecordsBitmap& result) {
    TIndexRestore restore(*this);
    if (c.Kind == TFilterCondition::TextSearch) {
        ScanTextWithin(candidates, c.Field, c.SearchText, result);
    } else {
        // False means that no index serves the column and nothing was put into the result, so the
        // caller must evaluate the records.
        if (!SelectIndexForField(c.Field, c.CaseInsensitive, c.AnyCase)) return false;
        result.SetRecordCount(candidates.RecordCount());
        result.ClearAll();
        TPoolBitmap part(candidates);
        auto add = [&](uint8_t op, const TExpToken* v, const TExpToken* u, int32_t partial) {
            IndexScanWithin(candidates, op, v, u, partial, allowComplement, *part);
            result.OrWith(*part);
        };
        switch (c.Kind) {
        case TFilterCondition::InList:
            // Each list value is a scan of its own, joined by OR, so a repeated value costs a scan
            // but does not change the result.
            for (const TExpToken* v : c.Values) add(v ? eopEqual : eopIsNull, v, nullptr, 0);
            break;
        case TFilterCondition::Between: add(eopBetween, c.Values[0], c.Values[1], 0); break;
        default: add(c.Op, c.Values.empty() ? nullptr : c.Values[0], nullptr, c.PartialLength); break;
        }
        // A NULL string orders as the empty string.
        if (c.NullsAsEmpty) {
            bool empty = false;
            auto compare = [&](const TExpToken* v) {
                return CompareLocaleStrings(LocaleId, "", TextOf(v), false, 0);
            };
            if (c.Kind == TFilterCondition::Between) {
                // The empty string reaches the lower bound only if that bound orders no higher
                // than it. BETWEEN '' AND 'm' therefore takes the NULL records, BETWEEN 'a' AND
                // 'm' does not.
                empty = compare(c.Values[0]) >= 0 && compare(c.Values[1]) <= 0;
            } else {
                // For < 'b' the empty string orders before b, so the NULL records are added; for >
                // 'b' they are not.
                const int cmp = compare(c.Values[0]);
                switch (c.Op) {
                case eopGreater: empty = cmp > 0; break;
                case eopLess: empty = cmp < 0; break;
                case eopGreaterEqual: empty = cmp >= 0; break;
                default: empty = cmp <= 0; break;
                }
            }
            if (empty) add(eopIsNull, nullptr, nullptr, 0);
        }
    }
    // Must follow the NULL step: NULL records that satisfy BETWEEN have to be in the result by
    // now, or NOT BETWEEN would let them through.
    if (c.Negate) {
        TPoolBitmap inverse(candidates);
        inverse->Assign(candidates);
        // Subtract leaves the result inverted, which is harmless because the next line overwrites
        // it.
        Subtract(*inverse, result);
        result.Assign(*inverse);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Building a filter's bitmap

int32_t TFilter::WorthIndexScan(int32_t level, int32_t cost, int32_t candidateCount) const {
    // Compares the key bytes of the scan with the record bytes of the remaining candidates. With a
    // cost of 5000 and records of 200 bytes, 10 candidates make 2000 and are read directly, while
    // 100 make 20000 and keep the index.
    if (cost != -1 && int64_t(candidateCount) * Cursor->GetRecordSize() < cost) return 0;
    return level;
}

TExpressionEvaluator& TFilter::EvaluatorFor(const TExpToken* node) {
    // The cache is keyed by node address, so its entries are good only while the tree they were
    // made from exists. The evaluators lie on the heap, so a TRowTest can keep a pointer while the
    // map grows.
    auto it = nodeEvaluators_.find(node);
    if (it != nodeEvaluators_.end()) return *it->second;
    auto made = std::make_unique<TExpressionEvaluator>(node, static_cast<TSafeObject*>(Cursor),
                                                       Cursor->LocaleId, TDataCursor::FetchColumnValue);
    return *nodeEvaluators_.emplace(node, std::move(made)).first->second;
}

bool TFilter::TRowTest::Passes(const uint8_t* record) const {
    switch (Kind) {
    case Evaluate: return Evaluator->IsTrue(const_cast<uint8_t*>(record));
    case And:
        for (const TRowTest& t : Operands)
            if (!t.Passes(record)) return false;
        return true;
    case Or:
        for (const TRowTest& t : Operands)
            if (t.Passes(record)) return true;
        return false;
    case Not: return !Operands[0].Passes(record);
    default: break;
    }
    // A field against constants, by the NULL rules of non-string values.
    const uint8_t* at = record + Offset;
    // The field's first byte is its null flag, zero for NULL; the value starts one byte later.
    const bool isNull = at[0] == 0;
    if (Op == eopIsNull || Op == eopIsNotNull) return isNull == (Op == eopIsNull);
    uint8_t key[8];
    const size_t size = FieldKeySize(Shape);
    // Encoded keys compare correctly byte by byte, so one memcmp serves the different field types.
    if (!isNull) EncodeFieldKey(Shape, at + 1, key, 0, false);
    bool holds = false;
    if (Op == eopInList) {
        // A NULL field matches a list only through a NULL in that list; against other constants it
        // does not hold.
        holds = isNull && ListHasNull;
        for (size_t i = 0; !holds && !isNull && i < Keys.size(); ++i)
            holds = std::memcmp(key, Keys[i].data(), size) == 0;
    } else if (!isNull) {
        const int c = std::memcmp(key, Keys[0].data(), size);
        switch (Op) {
        case eopEqual: holds = c == 0; break;
        case eopGreater: holds = c > 0; break;
        case eopLess: holds = c < 0; break;
        case eopGreaterEqual: holds = c >= 0; break;
        case eopLessEqual: holds = c <= 0; break;
        default: holds = c >= 0 && std::memcmp(key, Keys[1].data(), size) <= 0; break;  // BETWEEN
        }
    }
    // The negation also covers NULL fields: against <> 5 a NULL leaves holds false and Negate
    // true, so the record passes.
    return holds != Negate;
}

TFilter::TRowTest TFilter::MakeRowTest(const TExpToken* node) {
    TRowTest t;
    const uint8_t op = node->Operator % 128;
    if (node->Kind == etkBinary && (op == eopAnd || op == eopOr)) {
        t.Kind = op == eopAnd ? TRowTest::And : TRowTest::Or;
        // The chain becomes one flat list, so neither this method nor Passes recurses along its
        // length.
        for (const TExpToken* operand : ChainOperands(node, op)) t.Operands.push_back(MakeRowTest(operand));
        return t;
    }
    if (node->Kind == etkUnary && op == eopNot && node->Left) {
        t.Kind = TRowTest::Not;
        t.Operands.push_back(MakeRowTest(node->Left));
        return t;
    }
    TFilterCondition c;
    // Text searches and prefix comparisons have no direct test here and go to the evaluator.
    if (ExpressionHasColumn(node) && Cursor->ClassifyCondition(node, c) &&
        c.Kind != TFilterCondition::TextSearch && c.PartialLength == 0) {
        const TFieldDefinition& d = Cursor->FieldDefs[size_t(c.Field - 1)];
        // The width limit matches the 8-byte arrays that hold the constants' keys and the key
        // buffer in Passes.
        if (KeyComparable(d.GetDataType()) && d.GetPhysicalSize() <= 8) {
            t.Kind = TRowTest::Field;
            t.Offset = d.GetOffset();
            t.Shape.DataType = d.GetDataType();
            t.Shape.Size = uint16_t(d.GetPhysicalSize());
            // ClassifyCondition stores equality as the operator of a list; the list operator is
            // put back so that Passes tries all keys and not just the first.
            t.Op = c.Kind == TFilterCondition::InList ? uint8_t(eopInList) : c.Op;
            t.Negate = c.Negate;
            for (const TExpToken* v : c.Values) {
                if (!v) {
                    t.ListHasNull = true;
                    continue;
                }
                std::array<uint8_t, 8> key{};
                EncodeFieldKey(t.Shape, v->Value(), key.data(), 0, false);
                t.Keys.push_back(key);
            }
            return t;
        }
    }
    t.Evaluator = &EvaluatorFor(node);
    return t;
}

const TFilter::TRowTest& TFilter::RowTestFor(const TExpToken* node) {
    auto it = rowTests_.find(node);
    if (it != rowTests_.end()) return it->second;
    // References into an unordered_map survive its growth, so RowByRow can use the returned test
    // during the whole pass.
    return rowTests_.emplace(node, MakeRowTest(node)).first->second;
}

void TFilter::RowByRow(TRecordsBitmap& bitmap, const TExpToken* node) {
    if (!node) {
        Cursor->EvaluateCandidates(bitmap, [&](const uint8_t* record) {
            // With neither a node nor a callback, each record is rejected.
            return Callback && Callback(*Cursor, record, CallbackUserData);
        });
        return;
    }
    const TRowTest& test = RowTestFor(node);
    Cursor->EvaluateCandidates(bitmap, [&](const uint8_t* record) { return test.Passes(record); });
}

void TFilter::Optimise(TRecordsBitmap& bitmap, const TExpToken* node) {
    // An empty tree filters nothing, so the candidates stay as they are.
    if (bitmap.RecordCount() == 0 || !node) return;
    if (!ExpressionHasColumn(node)) {
        TExpressionHolder value(EvaluateExpression(node, nullptr, static_cast<TSafeObject*>(Cursor),
                                                   Cursor->LocaleId, TDataCursor::FetchColumnValue));
        if (GetValue<uint16_t>(value.get()) == 0) bitmap.ClearAll();
        return;
    }
    const int32_t candidates = bitmap.Count();
    if (candidates == 0) return;
    // Decided anew at each node with the candidates left at that moment, so a condition rated for
    // an index may still be evaluated by record once earlier ones have left few.
    if (WorthIndexScan(node->OptimizeLevel, node->EstimatedCost, candidates) == 0) {
        RowByRow(bitmap, node);
        return;
    }
    const uint8_t op = node->Operator % 128;
    if (node->Kind == etkUnary && op == eopNot) {
        // The operand works on its own copy, because the untouched candidates are needed to
        // subtract from.
        TPoolBitmap operand(bitmap);
        operand->Assign(bitmap);
        Optimise(*operand, node->Left);
        Subtract(bitmap, *operand);
        return;
    }
    if (node->Kind == etkUnary && (op == eopNegate || op == eopPlusSign)) {
        Optimise(bitmap, node->Left);
        return;
    }
    if (node->Kind == etkBinary && op == eopAnd) {
        // The better-served operands first; each works on what the ones
        // before it left.
        std::vector<const TExpToken*> operands = ChainOperands(node, eopAnd);
        // Sorts by level 2, then 1, then the rest, and within a level by cost, with unknown costs
        // last. If A has level 0, B level 2 at 5000 and C level 2 at 300, the order is C, B, A, so
        // A is evaluated only on what the scans left. The stable sort keeps equal ranks in written
        // order.
        auto rank = [](const TExpToken* n) {
            const int32_t level = n->OptimizeLevel == 2 ? 0 : (n->OptimizeLevel == 1 ? 1 : 2);
            return std::make_pair(level, n->EstimatedCost < 0 ? INT32_MAX : n->EstimatedCost);
        };
        std::stable_sort(operands.begin(), operands.end(),
                         [&](const TExpToken* a, const TExpToken* b) { return rank(a) < rank(b); });
        for (const TExpToken* operand : operands) Optimise(bitmap, operand);
        return;
    }
    if (node->Kind == etkBinary && op == eopOr) {
        if (node->OptimizeLevel != 2) {
            RowByRow(bitmap, node);
            return;
        }
        TPoolBitmap result(bitmap), part(bitmap);
        for (const TExpToken* operand : ChainOperands(node, eopOr)) {
            // Each operand starts from the full candidates, since a record that failed one may
            // pass the next.
            part->Assign(bitmap);
            Optimise(*part, operand);
            result->OrWith(*part);
        }
        bitmap.Assign(*result);
        return;
    }
    TFilterCondition c;
    TPoolBitmap result(bitmap);
    // The scan writes to a separate bitmap, so after a refusal the original candidates are still
    // there for the evaluation.
    if (!Cursor->ClassifyCondition(node, c) ||
        !Cursor->ScanConditionWithin(bitmap, c, AllowComplementScan, *result)) {
        RowByRow(bitmap, node);
        return;
    }
    bitmap.Assign(*result);
}

void TFilter::Rebuild(const TRecordsBitmap& candidates, bool& restart) {
    restart = false;
    // Optimise and RowByRow only ever narrow a bitmap, so it starts out as the full candidate set.
    Bitmap.Assign(candidates);
    if (IsCallback) {
        OptimizeLevel = 0;
        RowByRow(Bitmap, nullptr);
        return;
    }
    Optimise(Bitmap, Expression);
}
