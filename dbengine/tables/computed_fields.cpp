// Computed fields of a cursor: installing a field list whose computed fields
// carry expressions, placing them behind the stored record, and evaluating
// them for a record.
//
// A computed field's value lives in the cursor's record buffers only, in an
// area behind the stored record (the record length of the data file); the
// table never sees it. Its compiled expression lives in the cursor; the
// definition's bytes 481-484 hold the 1-based number of that entry. A column
// of a compiled expression names what it reads by its number:
//   1..1024          the table field of that number (its stored bytes)
//   0xFFFF, 0xFFFE   RecordID, RecordHash
//   0x8000 + k       the cursor's k-th field, a computed field before it
// Evaluating in field order, a computed field sees the fresh values of the
// computed fields before it.

#include <algorithm>
#include <cstring>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/utils.h"
#include "dbengine/expr/evaluator.h"
#include "dbengine/expr/exp_token.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/expression_parser.h"
#include "dbengine/expr/field_conversion.h"
#include "dbengine/expr/type_check.h"
#include "dbengine/tables/data_cursor.h"

namespace {

constexpr uint16_t ComputedReferenceBase = 0x8000;
constexpr int ExpressionSlotOffset = 481;
constexpr int SourceNumberOffset = 587;
constexpr int QualifiedNameOffset = 486, SourceDatabaseOffset = 591;
constexpr size_t SourceTextLength = 100;
constexpr int32_t MaxCursorRecordLength = 65535;  // offsets are 16-bit
constexpr size_t ScratchSize = 1024;              // a string field's 513 bytes, with room

int32_t ExpressionSlot(const TFieldDefinition& d) {
    return LoadLE<int32_t>(d.Bytes.data() + ExpressionSlotOffset);
}

void SetExpressionSlot(TFieldDefinition& d, int32_t slot) {
    StoreLE<int32_t>(d.Bytes.data() + ExpressionSlotOffset, slot);
}

// The table field a stored cursor field shows.
int32_t SourceNumber(const TFieldDefinition& d) {
    const int16_t n = LoadLE<int16_t>(d.Bytes.data() + SourceNumberOffset);
    return n != 0 ? n : int16_t(d.GetNumber());
}

bool IsPseudoNumber(int32_t n) { return n == FieldNumberRecordID || n == FieldNumberRecordHash; }

TFieldDefinition PseudoField(int32_t number, uint8_t type, uint16_t size, uint16_t offset) {
    TFieldDefinition d;
    d.SetNumber(number);
    d.SetDataType(type);
    d.SetPhysicalSize(size);
    d.SetOffset(offset);
    return d;
}

// What a column number of a computed expression reads: a table field (of
// the open table, or of a cursor without one the stored field that shows
// it), or one of the first `before` fields of defs when computed.
const TFieldDefinition* BoundColumn(uint16_t number, TDataTable* table,
                                    const std::vector<TFieldDefinition>& defs, size_t before) {
    const int32_t signedNumber = int16_t(number);
    if (IsPseudoNumber(signedNumber)) {
        if (table) return table->GetFieldDef(signedNumber);
        static const TFieldDefinition recordID = PseudoField(FieldNumberRecordID, dtInteger, 4, 5);
        static const TFieldDefinition recordHash = PseudoField(FieldNumberRecordHash, dtBytes, 16, 9);
        return signedNumber == FieldNumberRecordID ? &recordID : &recordHash;
    }
    if (number > ComputedReferenceBase) {
        const size_t k = number - ComputedReferenceBase;
        if (k > before || k > defs.size() || !defs[k - 1].GetCalculated()) return nullptr;
        return &defs[k - 1];
    }
    if (number == 0) return nullptr;
    if (table) return table->GetFieldDef(number);
    for (const TFieldDefinition& d : defs)
        if (!d.GetCalculated() && SourceNumber(d) == number) return &d;
    return nullptr;
}

// The names a computed expression's columns are resolved against: the new
// field list up to the field being compiled, then the table.
struct TColumnScope {
    TDataTable* Table;
    std::vector<TFieldDefinition>& Defs;
    size_t Current;  // 0-based position of the field being compiled
};

uint16_t NumberByName(const TColumnScope& scope, const std::string& name) {
    for (size_t i = 0; i < scope.Defs.size(); ++i) {
        const TFieldDefinition& d = scope.Defs[i];
        if (!SameTextShort(d.GetName(), name)) continue;
        if (d.GetCalculated()) return i < scope.Current ? uint16_t(ComputedReferenceBase + i + 1) : 0;
        return uint16_t(SourceNumber(d));
    }
    if (scope.Table)
        if (const TFieldDefinition* d = scope.Table->FindFieldDefByName(name))
            return uint16_t(d->GetNumber());
    return 0;
}

bool ResolveComputedColumn(void* object, TExpToken* column) {
    auto& scope = *static_cast<TColumnScope*>(object);
    uint16_t number = column->ColumnNumber;
    if (number == 0) number = NumberByName(scope, column->ColumnName);
    const TFieldDefinition* d = BoundColumn(number, scope.Table, scope.Defs, scope.Current);
    if (!d) return false;
    column->ColumnNumber = number;
    column->DataType = d->GetDataType();
    column->Subtype = d->GetDataSubtype();
    column->SetDataSize(d->GetDataType() == dtBlob ? 0 : d->GetPhysicalSize());
    column->Scale = d->GetPhysicalDecimals();
    return true;
}

template <typename F>
void ForEachNode(TExpToken* node, F&& visit) {
    if (!node) return;
    visit(node);
    ForEachNode(node->Left, visit);
    ForEachNode(node->Right, visit);
    for (TExpToken* a : node->Arguments) ForEachNode(a, visit);
}

bool NeedsTypeCheck(TExpToken* tree) {
    bool unbound = tree->DataType == dtUntyped;
    ForEachNode(tree, [&](TExpToken* n) {
        if (n->Kind == etkColumn && n->ColumnNumber == 0) unbound = true;
    });
    return unbound;
}

// Sets a flag for the life of a scope.
struct TFlagGuard {
    explicit TFlagGuard(bool& f) : flag(f) { flag = true; }
    ~TFlagGuard() { flag = false; }
    TFlagGuard(const TFlagGuard&) = delete;
    TFlagGuard& operator=(const TFlagGuard&) = delete;
    bool& flag;
};

}  // namespace

void TExpressionDeleter::operator()(TExpToken* tree) const { FreeExpression(tree); }

struct TDataCursor::TComputedFields {
    struct TEntry {
        size_t Field = 0;  // 0-based position in FieldDefs
        TExpressionPtr Tree;
        std::unique_ptr<TExpressionEvaluator> Evaluator;
    };
    std::vector<TEntry> Entries;
    std::vector<uint8_t> Scratch = std::vector<uint8_t>(ScratchSize, 0);
};

// ---------------------------------------------------------------------------
// Installing

void TDataCursor::SetFieldDefs(std::vector<TCursorFieldDef> definitions) {
    if (canned_) SettleCannedRows();
    const size_t count = definitions.size();
    if (count == 0 || count > size_t(MaxTableFields)) Fail(ISAM_FLDLIMIT);
    std::vector<TFieldDefinition> defs;
    defs.reserve(count);
    for (const TCursorFieldDef& f : definitions) {
        defs.push_back(f.Definition);
        if (defs.back().GetCalculated()) SetExpressionSlot(defs.back(), 0);
    }
    CheckFieldDefs(defs.data(), int32_t(count), false, true);

    // Stored fields stay where they are and must lie in the stored record;
    // computed ones go behind it.
    const int32_t stored = GetStoredRecordSize();
    int32_t length = stored;
    for (TFieldDefinition& d : defs) {
        const int32_t size = d.GetPhysicalSize() + 1;
        if (d.GetCalculated()) {
            if (d.GetDataType() == dtBlob || length + size > MaxCursorRecordLength)
                Fail(ISAM_INVALIDFLDTYPE, {}, d.GetName());
            d.SetOffset(uint16_t(length));
            length += size;
        } else if (!IsPseudoNumber(int16_t(d.GetNumber())) &&
                   (d.GetOffset() < RecordHeaderSize || d.GetOffset() + size > stored)) {
            Fail(ISAM_INVALIDFLDTYPE, {}, d.GetName());
        }
    }

    auto compiled = std::make_shared<TComputedFields>();
    for (size_t i = 0; i < count; ++i) {
        TFieldDefinition& d = defs[i];
        if (!d.GetCalculated()) continue;
        const std::string databaseName = Database ? Database->GetNameOrPath() : std::string();
        TExpressionPtr tree = std::move(definitions[i].Expression);
        if (!tree && !definitions[i].ExpressionText.empty()) {
            TExpressionParser parser;
            parser.ErrorCode = ISAM_INVALIDFLDTYPE;
            parser.DatabaseName = databaseName;
            parser.TableName = TableName;
            parser.Context = "computed field " + d.GetName();
            parser.SetText(definitions[i].ExpressionText);
            parser.NextToken();
            tree.reset(parser.ParseExpression(epoPredicates));
            if (tree && parser.TokenKind() != elkEnd)
                parser.RaiseFound("Expected the end of the expression but found '");
        }
        if (!tree) Fail(ISAM_INVALIDFLDTYPE, {}, d.GetName());
        TColumnScope scope{Table, defs, i};
        if (NeedsTypeCheck(tree.get())) {
            TExpToken* root = tree.get();
            TypeCheckExpression(ISAM_INVALIDFLDTYPE, databaseName, TableName, "computed field " + d.GetName(),
                                root, nullptr, &scope, ResolveComputedColumn, false, true);
        }
        // Every column must read a field of its type that this cursor has,
        // and takes that field's size (a tree from a peer is not trusted);
        // the cursor runs no sub-selects.
        bool sound = true;
        ForEachNode(tree.get(), [&](TExpToken* n) {
            if (n->Kind == etkSubSelect) sound = false;
            if (n->Kind != etkColumn) return;
            const TFieldDefinition* read = BoundColumn(n->ColumnNumber, Table, defs, i);
            if (!read || read->GetDataType() != n->DataType) {
                sound = false;
                return;
            }
            n->Subtype = read->GetDataSubtype();
            n->Scale = read->GetPhysicalDecimals();
            if (read->GetDataType() != dtBlob) n->SetDataSize(read->GetPhysicalSize());
        });
        if (!sound || tree->DataType != d.GetDataType()) Fail(ISAM_INVALIDFLDTYPE, {}, d.GetName());
        TComputedFields::TEntry entry;
        entry.Field = i;
        entry.Evaluator =
            std::make_unique<TExpressionEvaluator>(tree.get(), this, LocaleId, TDataCursor::ReadTableColumn);
        entry.Tree = std::move(tree);
        compiled->Entries.push_back(std::move(entry));
        SetExpressionSlot(d, int32_t(compiled->Entries.size()));
    }

    FieldDefs = std::move(defs);
    FieldCount = int32_t(count);
    storedSize_ = stored;
    RecordSize = length;
    computed_ = compiled->Entries.empty() ? nullptr : std::move(compiled);
    HasComputedFields = computed_ != nullptr;
    HasAutoInc = HasConstraints = HasDefaults = false;
    for (const TFieldDefinition& d : FieldDefs) {
        if (d.GetCalculated()) continue;
        if (d.GetDataType() == dtInteger && d.GetDataSubtype() == dstAutoInc) HasAutoInc = true;
        if (d.GetRequired() || !d.GetMinimum().empty() || !d.GetMaximum().empty()) HasConstraints = true;
        if (!d.GetDefault().empty()) HasDefaults = true;
    }
    if (!RecordBuffer.empty()) {
        RecordBuffer.resize(size_t(RecordSize), 0);
        WorkBuffer.resize(size_t(RecordSize), 0);
        CalculateFields(RecordBuffer.data());
    }
}

void TDataCursor::PrepareFieldDefs() {
    int32_t length = storedSize_ = GetStoredRecordSize();
    bool computed = false;
    const std::string database =
        Database ? Database->GetNameOrPath().substr(0, SourceTextLength) : std::string();
    for (TFieldDefinition& d : FieldDefs) {
        if (d.GetCalculated()) {
            d.SetOffset(uint16_t(length));
            length += d.GetPhysicalSize() + 1;
            computed = computed || ExpressionSlot(d) != 0;
        }
        SetShortString(d.Bytes.data() + QualifiedNameOffset, SourceTextLength,
                       (TableName + "." + d.GetName()).substr(0, SourceTextLength));
        StoreLE<int16_t>(d.Bytes.data() + SourceNumberOffset, int16_t(d.GetNumber()));
        SetShortString(d.Bytes.data() + SourceDatabaseOffset, SourceTextLength, database);
    }
    RecordSize = length;
    HasComputedFields = computed && computed_ != nullptr;
}

void TDataCursor::ReleaseComputedFields() {
    computed_.reset();
    HasComputedFields = false;
    storedSize_ = 0;
}

// ---------------------------------------------------------------------------
// Evaluating

void TDataCursor::LoadStoredImage(const TRecord* r, uint8_t* record) const {
    std::memcpy(record, r->Image(), size_t(Table->GetRecordSize()));
}

void TDataCursor::ReadTableColumn(void* cursor, void* record, TExpToken* token) {
    static_cast<TDataCursor*>(cursor)->ReadFieldForExpression(static_cast<const uint8_t*>(record), token);
}

int32_t TDataCursor::TableFieldOf(int32_t field) const {
    if (field < 1 || size_t(field) > FieldDefs.size()) return 0;
    const TFieldDefinition& d = FieldDefs[size_t(field - 1)];
    return d.GetCalculated() ? 0 : SourceNumber(d);
}

int32_t TDataCursor::CursorFieldOf(int32_t tableField) const {
    for (size_t i = 0; i < FieldDefs.size(); ++i)
        if (!FieldDefs[i].GetCalculated() && SourceNumber(FieldDefs[i]) == tableField) return int32_t(i + 1);
    return 0;
}

const TFieldDefinition* TDataCursor::ComputedColumnDef(uint16_t number) {
    return BoundColumn(number, Table, FieldDefs, FieldDefs.size());
}

void TDataCursor::CalculateFields(uint8_t* record) {
    if (!HasComputedFields || !computed_ || calculating_) return;
    TFlagGuard guard(calculating_);
    // The list may be replaced by a callback of an evaluation: keep it.
    const std::shared_ptr<TComputedFields> fields = computed_;
    std::vector<uint8_t>& scratch = fields->Scratch;
    for (const TComputedFields::TEntry& entry : fields->Entries) {
        const TFieldDefinition& d = FieldDefs[entry.Field];
        const TExpToken& value = entry.Evaluator->Evaluate(record);
        if (value.IsNull) {
            WriteFieldValue(d, record, nullptr, false, true);
            continue;
        }
        std::fill(scratch.begin(), scratch.end(), 0);
        const size_t n =
            size_t(std::clamp<int32_t>(std::min(value.Size, value.Capacity()), 0, ScratchSize - 1));
        if (n > 0) std::memcpy(scratch.data(), value.Value(), n);
        if (d.GetDataType() == dtBcd && value.Scale != d.GetPhysicalDecimals() &&
            !ConvertFieldValue(dtBcd, value.Size, value.Scale, dtBcd, d.GetPhysicalSize(),
                               d.GetPhysicalDecimals(), scratch.data())) {
            WriteFieldValue(d, record, nullptr, false, true);
            continue;
        }
        WriteFieldValue(d, record, scratch.data(), false, true);
    }
}

void TDataCursor::ReadFieldForExpression(const uint8_t* record, TExpToken* token) {
    if (readingColumn_) return;
    TFlagGuard guard(readingColumn_);
    const TFieldDefinition* d = ComputedColumnDef(token->ColumnNumber);
    if (!d) {
        token->IsNull = 1;
        return;
    }
    const uint8_t* at = record + d->GetOffset();
    if (d->GetDataType() == dtBlob) {
        // Read whole through a BLOB opened for the read; a memo value gets
        // its terminator.
        token->IsNull = at[0] == 0 ? 1 : 0;
        std::vector<uint8_t> value;
        if (!token->IsNull) value = ReadBlobValue(const_cast<uint8_t*>(at));
        token->SetCapacity(int32_t(value.size()) + 1);
        if (!value.empty()) std::memcpy(token->Value(), value.data(), value.size());
        token->Value()[value.size()] = 0;
        token->SetDataSize(int32_t(value.size()) + 1);
        return;
    }
    const size_t size = d->GetPhysicalSize();
    token->SetCapacity(int32_t(size) + 1);
    std::memset(token->Value(), 0, size + 1);
    token->IsNull = ReadFieldValue(*d, record, token->Value()) ? 1 : 0;
}
