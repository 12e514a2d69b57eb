// Computed fields of a cursor: their place behind the stored record, their
// values on every row in both directions and after edits, the definitions
// refused with 10000, filters and copies over them, the wire's bound trees
// and the re-entry guard.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/expr/exp_token.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/expression_parser.h"
#include "dbengine/expr/type_check.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/delimited_text.h"
#include "tables_fixture.h"

namespace {

using TValues = std::vector<std::optional<std::string>>;

// A computed field to add: name, type, declared size, expression text.
struct TComputedSpec {
    std::string Name;
    uint8_t Type;
    uint16_t Size;
    std::string Text;
};

// Holds a cursor on table t with three rows chosen for their NULLs: row 1 is complete, row 2 has
// only its Id and row 3 lacks a Price. Tests give the cursor a field list, mostly through
// WithComputed, which numbers computed fields from 5, and compare what Column reads.
class ComputedFields : public TablesFixture {
protected:
    void SetUp() override {
        TablesFixture::SetUp();
        // Id (primary key), Name, Qty, Price; row 2 has only its Id.
        std::vector<TFieldDefinition> fields{MakeField(1, "Id", dtInteger),
                                             MakeField(2, "Name", dtString, 10),
                                             MakeField(3, "Qty", dtInteger), MakeField(4, "Price", dtFloat)};
        std::vector<TIndexDefinition> defs(IndexSlotCount);
        defs[0].SetFieldNumber(0, 1);
        defs[0].SetUnique(true);
        TDataCursor maker(database);
        maker.SetTableName("t");
        maker.Exclusive = true;
        maker.CreateTable(0, 1, defs.data(), 0, fields.data(), int32_t(fields.size()), true, -1, 512, 1024,
                          "", "", false, 0);
        cursor = std::make_unique<TDataCursor>(database);
        cursor->SetTableName("t");
        cursor->Open();
        Append(1, "ann", 2, 1.5);
        Append(2, nullptr, std::nullopt, std::nullopt);
        Append(3, "bob", 5, std::nullopt);
        stored = cursor->GetRecordSize();
    }
    void TearDown() override {
        cursor.reset();
        TablesFixture::TearDown();
    }

    void Append(int32_t id, const char* name, std::optional<int32_t> qty, std::optional<double> price) {
        std::vector<uint8_t> r = cursor->NewRecordBuffer();
        cursor->InitRecord(r.data());
        cursor->PutFieldData(1, r.data(), &id);
        cursor->PutFieldData(2, r.data(), name);
        // A null pointer stores NULL, which sets a missing quantity apart from 0: Qty * 2 must
        // then give NULL and not 0.
        cursor->PutFieldData(3, r.data(), qty ? &*qty : nullptr);
        cursor->PutFieldData(4, r.data(), price ? &*price : nullptr);
        cursor->AppendRecord(r.data());
    }

    // The table's four fields followed by the computed ones.
    std::vector<TCursorFieldDef> WithComputed(const std::vector<TComputedSpec>& specs) {
        std::vector<TCursorFieldDef> defs;
        for (int32_t n = 1; n <= 4; ++n) defs.push_back({*cursor->Table->GetFieldDef(n), nullptr, {}});
        for (const TComputedSpec& s : specs) {
            // Numbers go on from the four stored fields, so the first spec becomes field 5. The
            // tree is left null and the text given instead;
            // ABoundTreeFromTheWireReadsTheTablesFields does it the other way round.
            TCursorFieldDef f{MakeField(int32_t(defs.size() + 1), s.Name, s.Type, s.Size), nullptr, s.Text};
            f.Definition.SetCalculated(true);
            defs.push_back(std::move(f));
        }
        return defs;
    }

    // Answers a field's value as text, so that values of different types fit in one TValues list.
    // NULL becomes nullopt, since ReadFieldValue answers true for it, and stays distinct from an
    // empty string.
    std::optional<std::string> Show(const uint8_t* record, int32_t field) {
        const TFieldDefinition* d = cursor->FieldDefByNumber(field);
        uint8_t value[600] = {};
        if (cursor->ReadFieldValue(*d, record, value)) return std::nullopt;
        switch (d->GetDataType()) {
        case dtInteger: return std::to_string(LoadLE<int32_t>(value));
        case dtBoolean: return LoadLE<uint16_t>(value) ? "true" : "false";
        case dtFloat: {
            double v;
            std::memcpy(&v, value, 8);
            std::ostringstream out;
            // Default stream formatting drops trailing zeros, so 1.5 * 2 shows as 3 and not as
            // 3.0.
            out << v;
            return out.str();
        }
        case dtString: return std::string(reinterpret_cast<const char*>(value));
        default: return "?";
        }
    }

    // The field's value on every row, forward or backward.
    TValues Column(int32_t field, bool forward = true) {
        TValues values;
        std::vector<uint8_t> r = cursor->NewRecordBuffer();
        if (forward)
            cursor->SetToBegin();
        else
            cursor->SetToEnd();
        // A cursor set to the end stands behind the last row, so GetPriorRecord gives that row
        // first, just as GetNextRecord gives the first row from the start. A code other than 0
        // ends the loop.
        while ((forward ? cursor->GetNextRecord(r.data()) : cursor->GetPriorRecord(r.data())) == 0)
            values.push_back(Show(r.data(), field));
        return values;
    }

    std::unique_ptr<TDataCursor> cursor;
    int32_t stored = 0;
};

}  // namespace

TEST_F(ComputedFields, EachExpressionGivesItsValueOnEveryRow) {
    const auto null = std::nullopt;
    const struct {
        TComputedSpec spec;
        TValues values;  // rows 1, 2, 3
    } cases[] = {
        {{"Twice", dtInteger, 0, "Qty * 2"}, {"4", null, "10"}},
        {{"Cost", dtFloat, 0, "Price * Qty"}, {"3", null, null}},  // NULL on either side gives NULL
        {{"Shout", dtString, 10, "UPPER(Name)"}, {"ANN", null, "BOB"}},
        {{"Tagged", dtString, 12, "Name + '!'"}, {"ann!", "!", "bob!"}},  // a NULL string adds as empty
        {{"NoQty", dtBoolean, 0, "Qty IS NULL"}, {"false", "true", "false"}},
        {{"Fallback", dtInteger, 0, "COALESCE(Qty, Id * 100)"}, {"2", "200", "5"}},
        {{"Row", dtInteger, 0, "RecordID"}, {"1", "2", "3"}},
        {{"Constant", dtString, 5, "'k'"}, {"k", "k", "k"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec.Text);
        // The new list replaces that of the case before, so field 5 is the one under test in each
        // round. Fallback, for example, gives row 1's Qty of 2, then 2 * 100 = 200 where row 2 has
        // no Qty, and 5 in row 3.
        cursor->SetFieldDefs(WithComputed({c.spec}));
        EXPECT_EQ(Column(5), c.values);
        TValues backward(c.values.rbegin(), c.values.rend());
        EXPECT_EQ(Column(5, false), backward);
    }
}

TEST_F(ComputedFields, ComputedFieldsLiveBehindTheStoredRecord) {
    cursor->SetFieldDefs(
        WithComputed({{"Twice", dtInteger, 0, "Qty * 2"}, {"Shout", dtString, 10, "UPPER(Name)"}}));
    EXPECT_TRUE(cursor->HasComputedFields);
    EXPECT_EQ(cursor->GetFieldCount(), 6);
    EXPECT_EQ(cursor->GetStoredRecordSize(), stored);
    const TFieldDefinition* twice = cursor->FieldDefByNumber(5);
    const TFieldDefinition* shout = cursor->FieldDefByNumber(6);
    EXPECT_EQ(twice->GetOffset(), stored);
    // A computed field takes its physical size and one byte more, so with a 4-byte integer Shout
    // starts at stored + 5. The record ends after the extra byte of the last field.
    EXPECT_EQ(shout->GetOffset(), stored + twice->GetPhysicalSize() + 1);
    EXPECT_EQ(cursor->GetRecordSize(), shout->GetOffset() + shout->GetPhysicalSize() + 1);
    // The stored fields keep their places; the table never sees the values.
    EXPECT_EQ(cursor->FieldDefByNumber(3)->GetOffset(), cursor->Table->GetFieldDef(3)->GetOffset());
    EXPECT_EQ(cursor->Table->GetRecordSize(), stored);

    // Back to the stored fields only: the record shrinks again.
    cursor->SetFieldDefs(WithComputed({}));
    EXPECT_FALSE(cursor->HasComputedFields);
    EXPECT_EQ(cursor->GetRecordSize(), stored);
}

TEST_F(ComputedFields, AComputedFieldReadsTheComputedFieldsBeforeIt) {
    cursor->SetFieldDefs(
        WithComputed({{"Twice", dtInteger, 0, "Qty * 2"}, {"More", dtInteger, 0, "Twice + Id"}}));
    // Twice is worked out first, so More sees 4 + 1 = 5 in row 1 and 10 + 3 = 13 in row 3; in row
    // 2 the NULL carries through both. The reverse order is refused, see
    // BadDefinitionsAreRefusedAndChangeNothing.
    EXPECT_EQ(Column(6), (TValues{"5", std::nullopt, "13"}));
}

TEST_F(ComputedFields, WritingAFieldRecomputesAndEditsAreSeen) {
    cursor->SetFieldDefs(WithComputed({{"Twice", dtInteger, 0, "Qty * 2"}}));
    std::vector<uint8_t> r = cursor->NewRecordBuffer();
    cursor->SetToBegin();
    ASSERT_EQ(cursor->GetNextRecord(r.data()), 0);
    ASSERT_EQ(cursor->GetCurrentRecord(r.data(), true), 0);
    const int32_t qty = 7, forced = 99;
    cursor->PutFieldData(3, r.data(), &qty);
    EXPECT_EQ(Show(r.data(), 5), "14");  // at once, in the buffer
    cursor->PutFieldData(5, r.data(), &forced);
    EXPECT_EQ(Show(r.data(), 5), "14");  // a computed field is not written
    // The last argument forces the write past the computed mark. The 99 lasts only in this buffer:
    // after ModifyRecord the row reads as 7 * 2 = 14 again, as the Column check below shows.
    cursor->WriteFieldValue(*cursor->FieldDefByNumber(5), r.data(), &forced, false, true);
    EXPECT_EQ(Show(r.data(), 5), "99");  // unless forced
    cursor->ModifyRecord(r.data());

    // A new record: computed from the start, then after its fields are set.
    cursor->InitRecord(r.data());
    EXPECT_EQ(Show(r.data(), 5), std::nullopt);
    const int32_t id = 4, four = 4;
    cursor->PutFieldData(1, r.data(), &id);
    cursor->PutFieldData(3, r.data(), &four);
    cursor->AppendRecord(r.data());
    EXPECT_EQ(Column(5), (TValues{"14", std::nullopt, "10", "8"}));

    // Another cursor on the table sees the stored values only.
    TDataCursor plain(database);
    plain.SetTableName("t");
    plain.Open();
    // The field list belongs to one cursor, not to the table, so this cursor still has the stored
    // record size. What it does share is the Qty of 7 that the edit stored.
    EXPECT_EQ(plain.GetRecordSize(), stored);
    std::vector<uint8_t> p = plain.NewRecordBuffer();
    plain.SetToBegin();
    ASSERT_EQ(plain.GetNextRecord(p.data()), 0);
    int32_t seen = 0;
    EXPECT_FALSE(plain.GetFieldData(3, p.data(), &seen));
    EXPECT_EQ(seen, 7);
}

TEST_F(ComputedFields, AFilterOverAComputedFieldSeesItsValues) {
    cursor->SetFieldDefs(WithComputed({{"Twice", dtInteger, 0, "Qty * 2"}}));
    TFilter* f = nullptr;
    cursor->AddFilter(0, "Twice > 5", f, false, false, true, true, false);
    cursor->ActivateFilter(f);
    // Twice is 4, NULL and 10 in the three rows. Only 10 is above 5, and a comparison with NULL
    // does not let a row pass.
    EXPECT_EQ(Column(1), (TValues{"3"}));
    // A record changed to pass is seen through its computed value.
    std::vector<uint8_t> r = cursor->NewRecordBuffer();
    cursor->InitRecord(r.data());
    const int32_t id = 4, qty = 9;
    cursor->PutFieldData(1, r.data(), &id);
    cursor->PutFieldData(3, r.data(), &qty);
    cursor->AppendRecord(r.data());
    EXPECT_EQ(Column(1), (TValues{"3", "4"}));
}

TEST_F(ComputedFields, CopiesAndExportsStoreTheComputedValues) {
    cursor->SetFieldDefs(WithComputed({{"Twice", dtInteger, 0, "Qty * 2"}}));
    // The copy takes the cursor's field list rather than the table's, so Twice becomes an ordinary
    // stored field of the new table, with its value in each row and no computed mark.
    cursor->CopyTable("", "copied", false);
    TDataCursor copy(database);
    copy.SetTableName("copied");
    copy.Open();
    ASSERT_EQ(copy.GetFieldCount(), 5);
    const TFieldDefinition* twice = copy.FieldDefByNumber(5);
    EXPECT_FALSE(twice->GetCalculated());
    EXPECT_EQ(twice->GetName(), "Twice");
    std::vector<uint8_t> r = copy.NewRecordBuffer();
    TValues values;
    copy.SetToBegin();
    while (copy.GetNextRecord(r.data()) == 0) {
        int32_t v = 0;
        values.push_back(copy.GetFieldData(5, r.data(), &v) ? std::nullopt
                                                            : std::optional(std::to_string(v)));
    }
    EXPECT_EQ(values, (TValues{"4", std::nullopt, "10"}));

    std::vector<const TFieldDefinition*> fields{cursor->FieldDefByNumber(1), cursor->FieldDefByNumber(5)};
    // Answers the number of rows written. The chosen fields make the columns, and a NULL is
    // written as nothing, so row 2 becomes its Id and a bare comma.
    EXPECT_EQ(cursor->ExportTable(folder + "out.txt", TDelimitedFormat(), false, fields), 3);
    std::ifstream in(folder + "out.txt");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "1,4\r\n2,\r\n3,10\r\n");
}

TEST_F(ComputedFields, BadDefinitionsAreRefusedAndChangeNothing) {
    const struct {
        const char* what;
        std::vector<TComputedSpec> specs;
        uint16_t code;
    } cases[] = {
        {"a BLOB", {{"Memo", dtBlob, 0, "Name"}}, ISAM_INVALIDFLDTYPE},
        {"another type", {{"Twice", dtString, 10, "Qty * 2"}}, ISAM_INVALIDFLDTYPE},
        {"an unknown column", {{"Twice", dtInteger, 0, "Nope * 2"}}, ISAM_INVALIDFLDTYPE},
        {"a later computed field",
         {{"A", dtInteger, 0, "B + 1"}, {"B", dtInteger, 0, "Qty"}},
         ISAM_INVALIDFLDTYPE},
        {"itself", {{"A", dtInteger, 0, "A + 1"}}, ISAM_INVALIDFLDTYPE},
        {"no expression", {{"A", dtInteger, 0, ""}}, ISAM_INVALIDFLDTYPE},
        {"a bad expression", {{"A", dtInteger, 0, "Qty +"}}, ISAM_INVALIDFLDTYPE},
        {"more after it", {{"A", dtInteger, 0, "Qty Qty"}}, ISAM_INVALIDFLDTYPE},
        {"a repeated name", {{"Qty", dtInteger, 0, "Id"}}, ISAM_INVALIDFIELDNAME},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // SetFieldDefs must be all or nothing: a refused list may not leave the cursor with a
        // changed field count or record size. The state checked here is also the one the next case
        // starts from.
        EXPECT_EQ(CodeOf([&] { cursor->SetFieldDefs(WithComputed(c.specs)); }), c.code);
        EXPECT_FALSE(cursor->HasComputedFields);
        EXPECT_EQ(cursor->GetRecordSize(), stored);
        EXPECT_EQ(cursor->GetFieldCount(), 4);
    }
    // A stored field must lie within the stored record.
    std::vector<TCursorFieldDef> outside = WithComputed({});
    // Price is an 8-byte float, so from stored - 2 it would run 6 bytes past the end of the stored
    // record.
    outside[3].Definition.SetOffset(uint16_t(stored - 2));
    EXPECT_EQ(CodeOf([&] { cursor->SetFieldDefs(std::move(outside)); }), ISAM_INVALIDFLDTYPE);
    EXPECT_EQ(CodeOf([&] { cursor->SetFieldDefs({}); }), ISAM_FLDLIMIT);

    // A table never has computed fields.
    std::vector<TFieldDefinition> fields{MakeField(1, "A", dtInteger), MakeField(2, "B", dtInteger)};
    fields[1].SetCalculated(true);
    std::vector<TIndexDefinition> defs(IndexSlotCount);
    TDataCursor maker(database);
    maker.SetTableName("never");
    maker.Exclusive = true;
    EXPECT_EQ(CodeOf([&] {
                  maker.CreateTable(0, 1, defs.data(), 0, fields.data(), 2, true, -1, 512, 1024, "", "",
                                    false, 0);
              }),
              ISAM_INVALIDFLDTYPE);
    EXPECT_FALSE(database->TableExists("never"));
}

namespace {

// Binds a column to the table field of its name, as the SQL engine does.
bool BindToTable(void* object, TExpToken* column) {
    TDataTable* table = static_cast<TDataTable*>(object);
    const TFieldDefinition* d = table->FindFieldDefByName(column->ColumnName);
    if (!d) return false;
    column->ColumnNumber = uint16_t(d->GetNumber());
    column->DataType = d->GetDataType();
    column->SetDataSize(d->GetPhysicalSize());
    return true;
}

}  // namespace

// The form a peer sends: a typed tree whose columns carry table field
// numbers, here of a field the cursor's list does not show.
TEST_F(ComputedFields, ABoundTreeFromTheWireReadsTheTablesFields) {
    TExpressionParser parser;
    parser.SetText("Qty * 3 + Id");
    parser.NextToken();
    TExpressionHolder parsed(parser.ParseExpression(epoPredicates));
    TypeCheckExpression(ISAM_INVALIDFLDTYPE, "", "t", "test", parsed.get(), nullptr, cursor->Table,
                        BindToTable, false, false);
    std::vector<uint8_t> flat;
    SerializeExpression(parsed.get(), flat);
    TExpToken* received = nullptr;
    DeserializeExpression(flat, received);

    std::vector<TCursorFieldDef> defs;
    defs.push_back({*cursor->Table->GetFieldDef(1), nullptr, {}});
    // The tree is given and the text left empty, the reverse of WithComputed. The TExpressionPtr
    // takes over the received tree, so it must not be freed separately.
    TCursorFieldDef computed{MakeField(2, "Total", dtInteger), TExpressionPtr(received), {}};
    computed.Definition.SetCalculated(true);
    defs.push_back(std::move(computed));
    cursor->SetFieldDefs(std::move(defs));
    // Qty is found as table field 3 although the cursor lists only Id and Total: 2 * 3 + 1 = 7 and
    // 5 * 3 + 3 = 18, while the NULL Qty of row 2 gives NULL.
    EXPECT_EQ(Column(2), (TValues{"7", std::nullopt, "18"}));

    // A column whose type is not its field's, or a field the table lacks,
    // is refused.
    for (const auto& spoil :
         std::vector<std::function<void(TExpToken*)>>{[](TExpToken* column) { column->DataType = dtString; },
                                                      [](TExpToken* column) { column->ColumnNumber = 77; }}) {
        // Each round rebuilds the tree from the same bytes, because the round before changed its
        // own tree and handed it over to a definition.
        TExpToken* copy = nullptr;
        DeserializeExpression(flat, copy);
        // Both columns of the tree are integer fields, so dtString contradicts the table whichever
        // is found first, and 77 lies beyond its four fields.
        spoil(FindFirstColumn(copy));
        std::vector<TCursorFieldDef> bad;
        bad.push_back({*cursor->Table->GetFieldDef(1), nullptr, {}});
        bad.push_back({MakeField(2, "Total", dtInteger), TExpressionPtr(copy), {}});
        bad.back().Definition.SetCalculated(true);
        EXPECT_EQ(CodeOf([&] { cursor->SetFieldDefs(std::move(bad)); }), ISAM_INVALIDFLDTYPE);
    }
}

TEST_F(ComputedFields, PrepareFieldDefsNamesWhereEachFieldComesFrom) {
    // The lengths are chosen to pass a limit: 60 + 1 + 50 = 111 characters joined by the dot,
    // which have to be cut to 100, leaving the 60 t's, the dot and 39 f's.
    const std::string table(60, 't'), field(50, 'f');
    std::vector<TFieldDefinition> fields{MakeField(1, field, dtInteger)};
    std::vector<TIndexDefinition> defs(IndexSlotCount);
    TDataCursor c(database);
    c.SetTableName(table);
    c.Exclusive = true;
    c.CreateTable(0, 1, defs.data(), 0, fields.data(), 1, true, -1, 512, 1024, "", "", false, 0);
    c.Open();
    const TFieldDefinition* d = c.FieldDefByNumber(1);
    // Reads a string from the raw definition bytes: the byte at the offset holds the length and
    // the characters follow it.
    auto text = [&](int offset) {
        return std::string(reinterpret_cast<const char*>(d->Bytes.data() + offset + 1), d->Bytes[offset]);
    };
    EXPECT_EQ(text(486), (table + "." + field).substr(0, 100));
    EXPECT_EQ(LoadLE<int16_t>(d->Bytes.data() + 587), 1);
    EXPECT_EQ(text(591), database->GetNameOrPath());
}

namespace {

// Globals carry the cursor and the record to CallNest, because its hook is registered with a null
// object. While either is null, CallNest gives its 7 without computing again.
TDataCursor* gNested = nullptr;
std::vector<uint8_t>* gNestedRecord = nullptr;

void DeclareNest(void*, std::vector<std::unique_ptr<TCustomFunctionDecl>>& functions, int) {
    auto f = std::make_unique<TCustomFunctionDecl>();
    f->Name = "Nest";
    f->ResultType = dtInteger;
    functions.push_back(std::move(f));
}

// Tries to compute the fields again from within their evaluation.
void CallNest(void*, const std::string&, uint16_t, const void*, const void*, uint8_t, uint32_t& size,
              void*& buffer) {
    // Reached while CalculateFields is already evaluating Nest(). The inner call must return
    // without evaluating, otherwise each evaluation would start another without end.
    if (gNested && gNestedRecord) gNested->CalculateFields(gNestedRecord->data());
    // The result goes back in a malloc'ed buffer that is neither kept nor freed here, so it passes
    // to the caller along with its size.
    buffer = std::malloc(4);
    const int32_t seven = 7;
    std::memcpy(buffer, &seven, 4);
    size = 4;
}

}  // namespace

TEST_F(ComputedFields, AnEvaluationNeverReentersItself) {
    engine->SetFunctionListHook(nullptr, DeclareNest);
    engine->SetCustomFunctionHook(nullptr, CallNest);
    // The hooks come first, because loading asks them for the function list, and loading comes
    // before SetFieldDefs, which has to know Nest to accept the expression.
    engine->LoadCustomFunctions();
    cursor->SetFieldDefs(WithComputed({{"Nested", dtInteger, 0, "Nest() + Id"}}));
    std::vector<uint8_t> r = cursor->NewRecordBuffer();
    gNested = cursor.get();
    gNestedRecord = &r;
    cursor->SetToBegin();
    ASSERT_EQ(cursor->GetNextRecord(r.data()), 0);
    cursor->CalculateFields(r.data());
    // Cleared before the record and the cursor go away, so that a later call of the hook cannot
    // reach them through the globals.
    gNested = nullptr;
    gNestedRecord = nullptr;
    // The nested attempt leaves the outer evaluation intact: 7 from Nest() plus Id 1 gives 8.
    EXPECT_EQ(Show(r.data(), 5), "8");
}
