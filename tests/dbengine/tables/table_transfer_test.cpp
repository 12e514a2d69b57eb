// Import and export of delimited text and table streams through cursors.
#include <cstring>

#include "dbengine/core/byte_order.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/delimited_text.h"
#include "dbengine/tables/table_stream.h"
#include "tables_fixture.h"

namespace {

// The decimals are set after MakeField has built the definition, so ComputePhysical runs last,
// over the finished declaration.
TFieldDefinition Money() {
    TFieldDefinition d = MakeField(7, "Money", dtBcd);
    d.SetDeclaredDecimals(2);
    d.ComputePhysical();
    return d;
}

// Every field type the text carries, and a BLOB.
std::vector<TFieldDefinition> AllTypes() {
    // The numbers 1 to 10 are a contract with Fill, which puts its values by number. A field moved
    // or renumbered here must be moved there too.
    return {MakeField(1, "Id", dtInteger),
            MakeField(2, "Name", dtString, 40),
            MakeField(3, "Born", dtDate),
            MakeField(4, "At", dtTime),
            MakeField(5, "Stamp", dtTimestamp),
            MakeField(6, "Score", dtFloat),
            Money(),
            MakeField(8, "Flag", dtBoolean),
            MakeField(9, "Big", dtLargeInt),
            MakeField(10, "Notes", dtBlob, 0, dstMemo)};
}

// Runs body and turns an engine error into a code and one string to compare. An error without a
// message gives its field name instead, which is why the cases below expect bare names such as
// "Nope" or "Xd" with ISAM_OUTOFRANGE. Without an error the result is 0 and an empty string;
// exceptions of other types pass through.
std::string Error(const std::function<void()>& body, uint16_t& code) {
    try {
        body();
    } catch (const EIsamEngineError& e) {
        code = e.ErrorCode();
        return e.Context().Message.empty() ? e.Context().FieldName : e.Context().Message;
    }
    code = 0;
    return "";
}

}  // namespace

// Each test makes its tables with Make, holds them through the exclusive cursors of Open, moves
// data between them by text or stream, and compares the two sides with Contents. Fill expects a
// table made from AllTypes, while Contents only needs a field called Id.
class TableTransferTest : public TablesFixture {
protected:
    // The fields come by value because CreateTable gets a writable pointer to them; the caller's
    // list stays as it was. The cursor ends with this method, so Open can then take the table
    // exclusively.
    void Make(const std::string& name, std::vector<TFieldDefinition> fields) {
        std::vector<TIndexDefinition> defs(IndexSlotCount);
        defs[0] = TIndexDefinition::DefaultPrimary();
        defs[TextIndexSlot] = TextIndexDefinition();
        TDataCursor c(database);
        c.SetTableName(name);
        c.Exclusive = true;
        c.CreateTable(0, 1, defs.data(), 0, fields.data(), int32_t(fields.size()), true, -1, 64, 1024, "", "",
                      false, 0);
    }
    std::unique_ptr<TDataCursor> Open(const std::string& name) {
        auto c = std::make_unique<TDataCursor>(database);
        c->SetTableName(name);
        c->Exclusive = true;
        c->Open();
        return c;
    }
    // Rows of awkward values: quotes, delimiters, line ends, NULLs.
    void Fill(TDataCursor& c) {
        // Each name breaks a naive writer in its own way: the double quote, both delimiters used
        // by the tests (';' and ','), a line end inside the value, the single quote, and a NULL
        // for the last row.
        const char* names[] = {"plain", "say \"hi\"", "a;b,c", "two\r\nlines", "it's", nullptr};
        for (int32_t i = 0; i < 6; ++i) {
            std::vector<uint8_t> r = c.NewRecordBuffer();
            c.InitRecord(r.data());
            const int32_t id = i + 1;
            c.PutFieldData(1, r.data(), &id);
            c.PutFieldData(2, r.data(), names[i]);
            // Row 6 gets nothing but its Id, so its other fields keep what InitRecord gave them
            // and the transfers also meet a row of missing values.
            if (i != 5) {
                // 3723000 ms is 01:02:03, and adding i makes the rows differ only in their
                // milliseconds, so a time format that drops them is noticed.
                const int32_t day = 730000 + i * 400, ms = 3723000 + i;
                // The stamp is the day in milliseconds plus 45296789, which is 12:34:56.789. The
                // scores (0.25, -1.25, -2.75 and so on) are exact in binary, so they can be
                // compared byte for byte after a trip through text.
                const double stamp = double(day) * 86400000.0 + 45296789.0, score = 0.25 - 1.5 * i;
                const TBcd money = CurrencyToBcd(2, 123456 * (i + 1));
                const uint16_t flag = i % 2;
                // Far outside 32 bits, so a conversion through a 32-bit integer would change it.
                const int64_t big = -9000000000000LL + i;
                c.PutFieldData(3, r.data(), &day);
                c.PutFieldData(4, r.data(), &ms);
                c.PutFieldData(5, r.data(), &stamp);
                c.PutFieldData(6, r.data(), &score);
                c.PutFieldData(7, r.data(), &money);
                c.PutFieldData(8, r.data(), &flag);
                c.PutFieldData(9, r.data(), &big);
                // 156 bytes. A 64-byte block carries 46 of them, so the value needs a chain of
                // four blocks (3 x 46 = 138, then 18).
                const std::string notes = "note " + std::to_string(i) + std::string(150, 'x');
                // Writes the BLOB first and its reference into the row buffer; this must come
                // before AppendRecord, which stores the buffer.
                c.WriteBlobValue(r.data() + c.FieldDefByNumber(10)->GetOffset(),
                                 reinterpret_cast<const uint8_t*>(notes.data()), notes.size());
            }
            c.AppendRecord(r.data());
        }
    }
    // The field part of every record by Id, BLOB bytes in place of their
    // references, fields matched by name.
    std::map<int32_t, std::map<std::string, std::vector<uint8_t>>> Contents(TDataCursor& c) {
        std::map<int32_t, std::map<std::string, std::vector<uint8_t>>> rows;
        std::vector<uint8_t> r = c.NewRecordBuffer();
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == 0) {
            int32_t id = 0;
            // Id is looked up by name, not as field 1, because the stream test reads a table whose
            // fields are in another order.
            c.ReadFieldValue(*c.FieldDefByName("Id"), r.data(), &id);
            for (const TFieldDefinition& d : c.FieldDefs) {
                const uint8_t* f = r.data() + d.GetOffset();
                // A reference names blocks of its own table's BLOB file and may differ between
                // equal rows, so the BLOB's bytes stand in for it. Other fields are taken whole:
                // the presence byte, then the physical size. A 40-character string gives 42 bytes,
                // including whatever follows a shorter text.
                rows[id][d.GetName()] = d.GetDataType() == dtBlob
                                            ? c.ReadBlobValue(f)
                                            : std::vector<uint8_t>(f, f + d.GetPhysicalSize() + 1);
            }
        }
        return rows;
    }
    // The pointers lead into the cursor's own FieldDefs, so the list is good only while that
    // cursor lives and its definitions stay put.
    std::vector<const TFieldDefinition*> Fields(TDataCursor& c) {
        std::vector<const TFieldDefinition*> list;
        for (const TFieldDefinition& d : c.FieldDefs) list.push_back(&d);
        return list;
    }
    std::string WriteText(const std::string& text) {
        // Binary mode keeps "\r\n", a lone "\r" and a zero byte exactly as the case gives them.
        // The stream is closed on return, before the caller opens the path.
        std::ofstream out(folder + "in.txt", std::ios::binary | std::ios::trunc);
        out << text;
        return folder + "in.txt";
    }
};

TEST_F(TableTransferTest, ExportedTablesImportToTheSameValues) {
    Make("x", AllTypes());
    Make("y", AllTypes());
    auto x = Open("x");
    Fill(*x);
    TDelimitedFormat formats[2];
    formats[1].Delimiter = ';';
    formats[1].DecimalChar = ',';
    formats[1].DateFormat = "dd.mm.yy";  // two-digit years within the window
    formats[1].TimeFormat = "hh:nn:ss.zzz";
    for (const TDelimitedFormat& format : formats) {
        SCOPED_TRACE(format.Delimiter);
        // y lives for one pass, so its exclusive hold ends before the next pass opens the table
        // again. The rows of the pass before are still there and have to be emptied.
        auto y = Open("y");
        y->EmptyTable();
        std::vector<int> progress;
        // The handler refers to this pass's vector while x outlives it, so it is set anew before
        // each export.
        x->SetProgressHandler([&](int p) { progress.push_back(p); });
        EXPECT_EQ(6, x->ExportTable(folder + "out.txt", format, true, Fields(*x)));
        EXPECT_EQ(100, progress.back());
        // Starts empty: with a header line the import finds the fields by their names and fills
        // the list itself, ten entries here. 1023 is the most it may hold.
        std::vector<const TFieldDefinition*> list;
        // On a failed import the exported text is printed with the error, since the fault may lie
        // in either direction.
        try {
            EXPECT_EQ(6, y->ImportTable(folder + "out.txt", format, true, list, 1023));
        } catch (const EIsamEngineError& e) {
            std::ifstream in(folder + "out.txt");
            FAIL() << e.what() << " " << e.Context().FieldName << "\n"
                   << std::string(std::istreambuf_iterator<char>(in), {});
        }
        EXPECT_EQ(10u, list.size());
        auto expected = Contents(*x);
        auto got = Contents(*y);
        // BLOBs are not carried by text; two-digit years keep their century
        // only inside the window.
        for (auto& [id, fields] : expected) {
            fields["Notes"].clear();
            // Born and Stamp both carry a year and are left out under this format. At is still
            // compared, because hh:nn:ss.zzz keeps the milliseconds.
            if (format.DateFormat == "dd.mm.yy") {
                fields.erase("Born");
                fields.erase("Stamp");
                got[id].erase("Born");
                got[id].erase("Stamp");
            }
        }
        // A row or field missing from got comes out of operator[] as an empty vector, so it fails
        // against any expected value that has bytes.
        for (auto& [id, fields] : expected)
            for (auto& [name, bytes] : fields)
                EXPECT_TRUE(bytes == got[id][name]) << "id " << id << " " << name;
    }
}

TEST_F(TableTransferTest, ImportFaultsGiveTheirTextsAndKeepWhatWasAppended) {
    Make("x", {MakeField(1, "Id", dtInteger), MakeField(2, "Name", dtString, 5)});
    auto x = Open("x");
    TDelimitedFormat format;
    struct TCase {
        std::string text;
        bool header;
        uint16_t code;
        std::string message;
    };
    // Most texts start with a good line "1,a" so that the fault lies in the second. The text with
    // the zero byte needs its length given, 5 + 6 = 11, as a plain literal would end at that byte.
    // In the last case the open quote swallows the line end, which is legal inside quotes, and so
    // runs to the end of the file.
    const TCase cases[] = {
        {"1,a\r\n", false, 0, ""},  // (the list below stays empty: no fields)
        {"\r\n1,a\r\n", true, ISAM_IMPORTERROR, "No fields specified for import data"},
        {"Id,Nope\r\n", true, ISAM_OUTOFRANGE, "Nope"},
        {"1,a\r\n2,b,c\r\n", false, ISAM_IMPORTERROR, "Invalid number of fields in import data"},
        {"1,a\r\nx,b\r\n", false, ISAM_IMPORTERROR, "Invalid data value in import data"},
        {"1,toolong\r\n", false, ISAM_IMPORTERROR, "Invalid data value in import data"},
        {"1,a\rb\r\n", false, ISAM_IMPORTERROR, "Missing line feed after carriage return in import data"},
        {std::string("1,a\r\n2,\0b\r\n", 11), false, ISAM_IMPORTERROR,
         "Embedded NULL (0x00) found in import data"},
        {"1,'abc\r\n", false, ISAM_IMPORTERROR, "Missing single quote after 'abc\r\n' in import data"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TCase& c = cases[i];
        SCOPED_TRACE(c.message);
        x->EmptyTable();
        std::vector<const TFieldDefinition*> list;
        // Without a header the caller names the fields. Case 0 leaves the list empty to provoke
        // the error, and header cases leave it empty for the import to fill.
        if (i > 0 && !c.header) list = Fields(*x);
        uint16_t code = 0;
        const std::string message =
            Error([&] { x->ImportTable(WriteText(c.text), format, c.header, list, 1023); }, code);
        // The code and message in case 0 are not used; the expected values are these.
        if (i == 0) {
            EXPECT_EQ(ISAM_IMPORTERROR, code);
            EXPECT_EQ("No fields specified for import data", message);
            continue;
        }
        // The count checked below relies on the table being emptied for each case. rfind from
        // position 0 is a prefix test: "1,a\rb\r\n" does not begin with the whole line "1,a\r\n",
        // so it expects no record.
        EXPECT_EQ(c.code, code);
        EXPECT_EQ(c.message, message);
        // The line before the faulty one went in (none before a bad header).
        EXPECT_EQ(c.text.rfind("1,a\r\n", 0) == 0 ? 1 : 0, x->GetTableRecordCount());
    }
    // A wrong value names its field.
    std::vector<const TFieldDefinition*> list = Fields(*x);
    // Caught by hand because Error returns the message when there is one and would hide the field
    // name.
    try {
        x->ImportTable(WriteText("1,a\r\nx,b\r\n"), format, false, list, 1023);
        ADD_FAILURE();
    } catch (const EIsamEngineError& e) { EXPECT_EQ("Id", e.Context().FieldName); }
    // Header names beyond the capacity of the list.
    list.clear();
    // Two header names against a capacity of 1.
    uint16_t code = 0;
    EXPECT_EQ("Invalid number of fields in import data",
              Error([&] { x->ImportTable(WriteText("Id,Name\r\n"), format, true, list, 1); }, code));
    // An import with a header can fill the list, so it is emptied again for the export that must
    // find no fields.
    list.clear();
    EXPECT_EQ("No fields specified for export data",
              Error([&] { x->ExportTable(folder + "out.txt", format, false, list); }, code));
    EXPECT_EQ(ISAM_EXPORTERROR, code);
}

TEST_F(TableTransferTest, AValueWithoutATextFailsTheExportAndLeavesNoFile) {
    Make("x", AllTypes());
    auto x = Open("x");
    std::vector<uint8_t> r = x->NewRecordBuffer();
    x->InitRecord(r.data());
    // The record takes the negative day without complaint, so the failure appears only when the
    // export has to write it as text.
    const int32_t id = 1, day = -5;  // before the first day
    x->PutFieldData(1, r.data(), &id);
    x->PutFieldData(3, r.data(), &day);
    x->AppendRecord(r.data());
    try {
        x->ExportTable(folder + "out.txt", TDelimitedFormat(), false, Fields(*x));
        ADD_FAILURE() << "exported";
    } catch (const EIsamEngineError& e) {
        EXPECT_EQ(ISAM_EXPORTERROR, e.ErrorCode());
        EXPECT_EQ("Error exporting data value", e.Context().Message);
        EXPECT_EQ("Born", e.Context().FieldName);
    }
    // A failed export must not leave a partial file that could be taken for a whole one.
    EXPECT_FALSE(std::filesystem::exists(folder + "out.txt"));
}

TEST_F(TableTransferTest, StreamsCarryRecordsByFieldName) {
    Make("x", AllTypes());
    // Another field order, an extra field with a default.
    std::vector<TFieldDefinition> other = AllTypes();
    std::reverse(other.begin(), other.end());
    other.push_back(MakeField(11, "Extra", dtString, 5));
    other.back().SetDefault("dflt");
    // Renumbers after the reversal: Notes becomes field 1, Id field 10 and Extra field 11.
    // Matching by number or position would then mix up the values, so only matching by name can
    // pass.
    for (size_t i = 0; i < other.size(); ++i) other[i].SetNumber(int32_t(i + 1));
    Make("y", other);
    auto x = Open("x");
    Fill(*x);
    const std::vector<uint8_t> stream = x->SaveToStream();
    auto y = Open("y");
    EXPECT_EQ(6, y->LoadFromStream(stream.data(), stream.size()));
    auto expected = Contents(*x);
    auto got = Contents(*y);
    for (auto& [id, fields] : got) {
        // Byte 0 is the presence byte, so byte 1 is the first letter of "dflt": a field the stream
        // lacks takes its default.
        EXPECT_EQ('d', fields["Extra"][1]);
        fields.erase("Extra");
    }
    // Unlike text, a stream carries the BLOBs, so Notes is compared here with the rest.
    EXPECT_TRUE(expected == got);

    // An empty table: the header and its descriptors only.
    x->EmptyTable();
    const std::vector<uint8_t> empty = x->SaveToStream();
    size_t descriptors = 0;
    // A descriptor is four bytes and the name without a terminator. The ten names have 39 letters,
    // which makes 40 + 39 = 79 bytes after the stream header.
    for (const TFieldDefinition& d : x->FieldDefs) descriptors += 4 + d.GetName().size();
    EXPECT_EQ(StreamHeaderSize + descriptors, empty.size());
    EXPECT_EQ(0, y->LoadFromStream(empty.data(), empty.size()));
}

TEST_F(TableTransferTest, DamagedStreamsAreRefused) {
    Make("x", {MakeField(1, "Id", dtInteger), MakeField(2, "Name", dtString, 5),
               MakeField(3, "Notes", dtBlob, 0, dstMemo)});
    auto x = Open("x");
    std::vector<uint8_t> r = x->NewRecordBuffer();
    x->InitRecord(r.data());
    const int32_t id = 1;
    x->PutFieldData(1, r.data(), &id);
    x->PutFieldData(2, r.data(), "ab");
    x->WriteBlobValue(r.data() + x->FieldDefByNumber(3)->GetOffset(),
                      reinterpret_cast<const uint8_t*>("blob"), 4);
    x->AppendRecord(r.data());
    const std::vector<uint8_t> good = x->SaveToStream();
    // Where the first record starts: three descriptors of 6, 8 and 9 bytes follow the stream
    // header.
    const size_t header = StreamHeaderSize + (4 + 2) + (4 + 4) + (4 + 5);
    // Pins the layout that the offsets below count on. Each value has a presence byte first: Id
    // takes 5 bytes, Name 7 (its full width of five characters and terminator, though "ab" is
    // shorter), and Notes 9, with a four-byte length before its four bytes.
    ASSERT_EQ(header + (1 + 4) + (1 + 6) + (1 + 4 + 4), good.size());
    struct TCase {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        uint16_t code;
        std::string message;
    };
    // The damage goes through the stream from front to back. In a descriptor, byte 0 is the type,
    // byte 1 the width, and the name starts at byte 4. In the record, header + 5 is Name's
    // presence byte and header + 5 + 7 that of Notes, with the BLOB length one byte later; cutting
    // at + 3 leaves two of its four bytes.
    const TCase cases[] = {
        {"15 bytes", [](auto& s) { s.resize(15); }, ISAM_LOADSTREAMERROR, "Invalid signature in stream data"},
        {"another signature", [](auto& s) { s[0] ^= 1; }, ISAM_LOADSTREAMERROR,
         "Invalid signature in stream data"},
        {"no version", [](auto& s) { s.resize(20); }, ISAM_LOADSTREAMERROR,
         "Invalid engine version number in stream data"},
        {"no field count", [](auto& s) { s.resize(25); }, ISAM_LOADSTREAMERROR,
         "Invalid field count in stream data"},
        {"too many fields", [](auto& s) { StoreLE<uint16_t>(&s[24], 1025); }, ISAM_LOADSTREAMERROR,
         "Invalid field count in stream data"},
        {"no fields but bytes",
         [](auto& s) {
             // The count is the two bytes at 24. With none declared, the bytes left up to 30
             // belong to nothing.
             StoreLE<uint16_t>(&s[24], 0);
             s.resize(30);
         },
         ISAM_LOADSTREAMERROR, "Invalid field count in stream data"},
        {"a cut descriptor", [](auto& s) { s.resize(StreamHeaderSize + 5); }, ISAM_LOADSTREAMERROR,
         "Invalid field definitions in stream data"},
        {"an unknown field", [](auto& s) { s[StreamHeaderSize + 4] = 'X'; }, ISAM_OUTOFRANGE, "Xd"},
        {"a string of another width", [](auto& s) { s[StreamHeaderSize + 6 + 1] = 9; }, ISAM_LOADSTREAMERROR,
         "Invalid data value in stream data"},
        {"a largeint for an integer",
         [](auto& s) {
             // Type and width change together, so the descriptor agrees with itself and is refused
             // only for not matching the table's field.
             s[StreamHeaderSize] = dtLargeInt;
             s[StreamHeaderSize + 1] = 8;
         },
         ISAM_LOADSTREAMERROR, "Invalid data value in stream data"},
        {"a smallint for an integer",
         [](auto& s) {
             // A narrower integer would fit the field, but it is refused as well: the types must
             // match and are not converted.
             s[StreamHeaderSize] = dtSmallInt;
             s[StreamHeaderSize + 1] = 2;
         },
         ISAM_LOADSTREAMERROR, "Invalid data value in stream data"},
        {"a cut value", [&](auto& s) { s.resize(header + 3); }, ISAM_LOADSTREAMERROR,
         "Invalid data value in stream data"},
        {"no presence byte", [&](auto& s) { s.resize(header + 5); }, ISAM_LOADSTREAMERROR,
         "Invalid NULL byte in stream data"},
        {"a cut BLOB length", [&](auto& s) { s.resize(header + 5 + 7 + 3); }, ISAM_LOADSTREAMERROR,
         "Invalid BLOB field size in stream data"},
        {"a BLOB beyond the stream", [&](auto& s) { StoreLE<int32_t>(&s[header + 5 + 7 + 1], 99); },
         ISAM_LOADSTREAMERROR, "Invalid BLOB data value in stream data"},
        {"a negative BLOB length", [&](auto& s) { StoreLE<int32_t>(&s[header + 5 + 7 + 1], -1); },
         ISAM_LOADSTREAMERROR, "Invalid BLOB field size in stream data"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        x->EmptyTable();
        // Each case damages a fresh copy, so one case's damage never reaches the next.
        std::vector<uint8_t> s = good;
        c.damage(s);
        uint16_t code = 0;
        const std::string message = Error([&] { x->LoadFromStream(s.data(), s.size()); }, code);
        EXPECT_EQ(c.code, code);
        EXPECT_EQ(c.message, message);
        // Even a stream cut in the middle of its record must not leave part of that record in the
        // table.
        EXPECT_EQ(0, x->GetTableRecordCount());
    }
    // RepairTable refuses a table that is open or not held exclusively, so the cursor is closed
    // and exclusive access asked for first.
    x->Close();
    x->Exclusive = true;
    // The first argument asks for verification only. It would report BLOB blocks that a failed
    // load had taken but that no record uses.
    EXPECT_TRUE(x->RepairTable(true, false, false)) << "the table is sound after the failed loads";
}
