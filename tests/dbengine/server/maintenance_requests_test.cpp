// Table maintenance over the wire: the interim replies of alter and repair
// and their answers, and the clone of a record with its BLOBs.
#include <cstring>
#include <functional>

#include "cursor_fixture.h"
#include "dbengine/core/byte_order.h"
#include "dbengine/tables/data_cursor.h"

namespace {

// Drives table maintenance as raw items over a wire client, so that what the server sends between
// a request and its final reply can be checked message by message. Converse carries the alter,
// repair and statement requests: it sends one, then answers interim replies until a reply with
// another code ends the exchange. The tests judge the outcome by the table's header or by the
// items of the final reply. Items have to be written and read in the order the protocol gives
// them, so a read whose value is not needed still has to be made.
constexpr uint32_t kAll = 0x7FF;

// The two helpers work as a pair: AlterToNameOnly only builds the function that writes a request's
// items, and Converse sends them and sees the exchange through.
class MaintenanceFixture : public CursorFixture {
protected:
    // Sends a request and answers its interim replies: `answer` reads each
    // one's items after its kind and gives the answer's bytes (one item
    // each), none for a report. The final reply's code; the kinds met go
    // to `kinds`.
    using TAnswer = std::function<std::vector<uint8_t>(uint16_t kind, TMessageReader& r)>;
    // Returns -1 when the first send fails or a receive gives no message, so a test that expects 0
    // fails in both cases. The final reply is left unread in c.Reply(), and the caller goes on
    // reading its items there.
    int Converse(TWireTestClient& c, uint16_t code, const std::function<void(TMessageWriter&)>& items,
                 std::vector<uint16_t>& kinds, const TAnswer& answer) {
        if (!c.Send(code, items)) return -1;
        for (;;) {
            if (c.Receive() != TReceiveResult::Message) return -1;
            // Any code but ISAM_REMOTECALLBACK ends the exchange, an error code as well as 0.
            if (c.Reply().Code() != ISAM_REMOTECALLBACK) return c.Reply().Code();
            // The kind has to be taken off first: the answer function reads the same reply and
            // expects to start at the item after it.
            uint16_t kind = c.Reply().ReadWord();
            kinds.push_back(kind);
            std::vector<uint8_t> bytes = answer(kind, c.Reply());
            // Empty means that no message goes out at all. A question answered this way would
            // leave this loop receiving while the server still waits for its answer.
            if (bytes.empty()) continue;
            c.Send(wire::RequestCallbackResponse, [&](TMessageWriter& w) {
                for (uint8_t b : bytes) w.WriteByte(b);
            });
        }
    }

    // Alter People to the Name field alone, asking about lost data.
    std::function<void(TMessageWriter&)> AlterToNameOnly(uint32_t maker) {
        // The handle is captured by value, as the function returned here runs after this call has
        // ended.
        return [maker](TMessageWriter& w) {
            w.WriteLong(maker);
            w.WriteText("People");
            w.WriteLong(0);
            w.WriteWord(1);
            w.WriteWord(2);
            w.WriteByte(0);
            w.WriteText("");
            w.WriteText("");
            w.WriteLong(1024);
            w.WriteLong(512);
            w.WriteLong(uint32_t(-1));
            w.WriteLong(0);
            w.WriteText("");
            w.WriteText("");
            w.WriteByte(1);  // no backup copies
            w.WriteByte(0);  // progress
            w.WriteByte(1);  // data-loss question
            std::vector<TFieldDefinition> fields = PeopleFields();
            // The new structure has one field, the first of PeopleFields. Age is left out, and
            // that is the loss the server asks about.
            w.WriteWord(1);
            w.WriteItem(fields[0].Bytes.data(), uint32_t(fields[0].Bytes.size()));
            std::vector<TIndexDefinition> indexes = PeopleIndexes();
            w.WriteByte(0);
            // Just two index definitions go out, slot 0 and TextIndexSlot, each as an item of
            // IndexDefinitionSize bytes.
            w.WriteItem(indexes[0].Bytes.data(), IndexDefinitionSize);
            w.WriteItem(indexes[TextIndexSlot].Bytes.data(), IndexDefinitionSize);
        };
    }
};

// Alter sends the data-loss question (kind 6) before it drops a field's
// values: a "no" leaves the table as it was, a "yes, stop asking" goes on.
TEST_F(MaintenanceFixture, AlterAsksTheClientBeforeDroppingData) {
    StartWithRights(kAll);
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        uint32_t database = OpenStars(c);
        uint32_t recordSize = 0;
        TPosition p;
        uint32_t cursor = OpenPeople(c, database, recordSize, p);
        // The rows give Age values to lose.
        for (const char* name : {"Ada", "Bea"}) {
            ASSERT_EQ(Append(c, cursor, p, Person(recordSize, name, 30)), 0);
            // The next append starts from the position this one returned, so it has to be read
            // before another request replaces the reply.
            p = ReadPosition(c.Reply());
        }
        // Freed so that this session has no cursor open on People when the alter runs.
        ASSERT_EQ(c.Exchange(request::FreeCursor, [&](TMessageWriter& w) { w.WriteLong(cursor); }), 0);
        ASSERT_EQ(c.Exchange(request::CreateCursor, [&](TMessageWriter& w) { w.WriteLong(database); }), 0);
        // This handle is never opened on a table; the alter and the header request name People
        // themselves.
        uint32_t maker = c.Reply().ReadLong();

        // The "no" has to come first: after a "yes" Age is gone, and a second alter would have
        // nothing to ask about.
        for (uint8_t goOn : {0, 1}) {
            std::vector<uint16_t> kinds;
            std::string context;
            int code = Converse(c, request::AlterTable, AlterToNameOnly(maker), kinds,
                                [&](uint16_t kind, TMessageReader& r) -> std::vector<uint8_t> {
                                    // Another kind gets no answer here, but it is still recorded
                                    // in kinds and fails the comparison below.
                                    if (kind != uint16_t(InterimReplyKind::DataLoss)) return {};
                                    EXPECT_EQ(r.ReadByte(), dlFieldDeletion);
                                    context = r.ReadText();
                                    // The first byte says whether to go on, the second stops
                                    // further questions: {0, 1} in the first round, {1, 1} in the
                                    // second.
                                    return {goOn, 1};
                                });
            // A refused alter is no error to this request. The code is 0 in both rounds, and only
            // the field count below tells them apart.
            ASSERT_EQ(code, 0) << int(goOn);
            EXPECT_EQ(kinds, std::vector<uint16_t>{uint16_t(InterimReplyKind::DataLoss)}) << int(goOn);
            EXPECT_EQ(context, "Age");
            ASSERT_EQ(c.Exchange(request::GetDataHeader,
                                 [&](TMessageWriter& w) {
                                     w.WriteLong(maker);
                                     w.WriteText("People");
                                 }),
                      0);
            uint8_t header[512];
            c.Reply().ReadExact(header, 512);
            // Read anew from the server after each round: 2 fields, Name and Age, after the "no",
            // and 1 after the "yes".
            EXPECT_EQ(LoadLE<uint16_t>(header + DataHeader::FieldCount), goOn ? 1 : 2) << int(goOn);
        }
    });
}

// The same question comes from an ALTER TABLE statement when the client's
// second flag asks for it.
TEST_F(MaintenanceFixture, AnAlterStatementAsksTheClientToo) {
    StartWithRights(kAll);
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        uint32_t database = OpenStars(c);
        uint32_t recordSize = 0;
        TPosition p;
        uint32_t cursor = OpenPeople(c, database, recordSize, p);
        ASSERT_EQ(Append(c, cursor, p, Person(recordSize, "Ada", 30)), 0);
        ASSERT_EQ(c.Exchange(request::FreeCursor, [&](TMessageWriter& w) { w.WriteLong(cursor); }), 0);
        for (uint8_t goOn : {0, 1}) {
            ASSERT_EQ(c.Exchange(request::CreateStmt, [&](TMessageWriter& w) { w.WriteLong(database); }), 0);
            uint32_t statement = c.Reply().ReadLong();
            const std::string sql = "ALTER TABLE People DROP Age";
            ASSERT_EQ(c.Exchange(request::PrepareStmt,
                                 [&](TMessageWriter& w) {
                                     w.WriteLong(statement);
                                     // The text goes as its length, 27 here, and then its bytes
                                     // without a closing zero.
                                     w.WriteLong(uint32_t(sql.size()));
                                     w.WriteItem(sql.data(), uint32_t(sql.size()));
                                     w.WriteByte(0);
                                     w.WriteLong(uint32_t(-1));
                                 }),
                      0);
            std::vector<uint16_t> kinds;
            int code = Converse(
                c, request::ExecuteStmt,
                [&](TMessageWriter& w) {
                    w.WriteLong(statement);
                    w.WriteWord(0);
                    w.WriteByte(0);
                    w.WriteByte(1);  // the question
                    w.WriteByte(0);
                },
                kinds,
                [&](uint16_t kind, TMessageReader&) -> std::vector<uint8_t> {
                    // The question's own items stay unread here; the alter test above checks them.
                    if (kind != uint16_t(InterimReplyKind::DataLoss)) return {};
                    return {goOn, 1};
                });
            EXPECT_EQ(kinds, std::vector<uint16_t>{uint16_t(InterimReplyKind::DataLoss)}) << int(goOn);
            // The code is checked for the "yes" alone; for the "no" the field count below is the
            // test.
            if (goOn) { EXPECT_EQ(code, 0); }
            ASSERT_EQ(c.Exchange(request::FreeStmt, [&](TMessageWriter& w) { w.WriteLong(statement); }), 0);
            ASSERT_EQ(c.Exchange(request::CreateCursor, [&](TMessageWriter& w) { w.WriteLong(database); }),
                      0);
            uint32_t reader = c.Reply().ReadLong();
            ASSERT_EQ(c.Exchange(request::GetDataHeader,
                                 [&](TMessageWriter& w) {
                                     w.WriteLong(reader);
                                     w.WriteText("People");
                                 }),
                      0);
            uint8_t header[512];
            c.Reply().ReadExact(header, 512);
            EXPECT_EQ(LoadLE<uint16_t>(header + DataHeader::FieldCount), goOn ? 1 : 2) << int(goOn);
            // Freed in each round, so that the next ALTER TABLE does not meet a cursor left by
            // this one.
            ASSERT_EQ(c.Exchange(request::FreeCursor, [&](TMessageWriter& w) { w.WriteLong(reader); }), 0);
        }
    });
}

// Repair with the stepped-progress and log flags reports as it runs and
// replies its result at the end; with them clear it says nothing between.
TEST_F(MaintenanceFixture, RepairReportsItsStepsOnlyWhenAsked) {
    StartWithRights(kAll);
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        uint32_t database = OpenStars(c);
        ASSERT_EQ(c.Exchange(request::CreateCursor, [&](TMessageWriter& w) { w.WriteLong(database); }), 0);
        uint32_t maker = c.Reply().ReadLong();
        for (bool reports : {true, false}) {
            std::vector<uint16_t> kinds;
            int code = Converse(
                c, request::RepairTable,
                [&](TMessageWriter& w) {
                    w.WriteLong(maker);
                    w.WriteText("People");
                    w.WriteByte(1);  // verify only
                    w.WriteByte(0);
                    w.WriteByte(reports);
                    w.WriteByte(reports);
                    w.WriteByte(0);
                },
                kinds, [](uint16_t, TMessageReader&) { return std::vector<uint8_t>{}; });
            ASSERT_EQ(code, 0);
            // The result byte is 1 in both rounds: the flags change what is told on the way, not
            // the outcome.
            EXPECT_EQ(c.Reply().ReadByte(), 1);
            // With the flags set at least one report has to come, and the loop below then limits
            // the kinds but not their number or order. With them clear the list is empty and the
            // loop does nothing.
            EXPECT_EQ(kinds.empty(), !reports);
            for (uint16_t kind : kinds)
                EXPECT_TRUE(kind == uint16_t(InterimReplyKind::StepProgress) ||
                            kind == uint16_t(InterimReplyKind::LogMessage));
        }
    });
}

// A clone of a record with two BLOB fields carries both values after the
// record, as private copies the clone's record refers to.
TEST_F(MaintenanceFixture, ACloneCarriesPrivateCopiesOfItsBlobs) {
    // Kept for the whole test, since the sizes and offsets of these definitions place the values
    // in the request and in the clone.
    std::vector<TFieldDefinition> fields =
        LaidOutFields({{"Name", dtString}, {"A", dtBlob}, {"B", dtBlob}, {"N", dtInteger}});
    // Made directly through the engine, not over the wire, before the client connects.
    CreatePeopleTable(*engine, stars, "Pairs", fields);
    StartWithRights(kAll);
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        uint32_t database = OpenStars(c);
        ASSERT_EQ(c.Exchange(request::CreateCursor, [&](TMessageWriter& w) { w.WriteLong(database); }), 0);
        uint32_t cursor = c.Reply().ReadLong();
        ASSERT_EQ(c.Exchange(request::OpenCursor,
                             [&](TMessageWriter& w) {
                                 w.WriteLong(cursor);
                                 w.WriteText("Pairs");
                                 w.WriteByte(0);
                                 w.WriteByte(0);
                             }),
                  0);
        // Two bytes stand before the header in this reply and have to be taken off for ReadExact
        // to begin at the header.
        c.Reply().ReadByte();
        c.Reply().ReadByte();
        uint8_t header[512];
        c.Reply().ReadExact(header, 512);
        const uint32_t recordSize = LoadLE<uint16_t>(header + DataHeader::RecordSize);
        ASSERT_EQ(c.Exchange(request::SetToBegin, [&](TMessageWriter& w) { w.WriteLong(cursor); }), 0);
        TPosition p = ReadPosition(c.Reply());
        // One record added from field values with its two BLOBs.
        const std::string a = "first value", b = "second";
        ASSERT_EQ(c.Exchange(request::AddRecordBlock,
                             [&](TMessageWriter& w) {
                                 w.WriteLong(cursor);
                                 std::vector<uint8_t> record(recordSize, 0);
                                 w.WriteItem(record.data(), recordSize);
                                 // The key is zeros too, but as long as the one the server gave in
                                 // the position.
                                 std::vector<uint8_t> key(p.Key.size(), 0);
                                 w.WriteItem(key.data(), uint32_t(key.size()));
                                 // A field's value is a byte of 1 and then its data, hence the one
                                 // byte more than the physical size: 1, 'X', then zeros.
                                 std::vector<uint8_t> name(fields[0].GetPhysicalSize() + 1u, 0);
                                 name[0] = 1;
                                 name[1] = 'X';
                                 w.WriteItem(name.data(), uint32_t(name.size()));
                                 for (const std::string* v : {&a, &b}) {
                                     // A BLOB takes two items: nine bytes that hold a 1 and the
                                     // length in little-endian order, then the content. For "first
                                     // value" the nine bytes are 1, 11 and seven zeros.
                                     uint8_t value[9] = {1};
                                     StoreLE<uint32_t>(value + 1, uint32_t(v->size()));
                                     w.WriteItem(value, 9);
                                     w.WriteItem(v->data(), uint32_t(v->size()));
                                 }
                                 // The same form for the integer: a 1, then 7 as four
                                 // little-endian bytes.
                                 uint8_t n[5] = {1, 7};
                                 w.WriteItem(n, 5);
                             }),
                  0);
        p = ReadPosition(c.Reply());
        ASSERT_EQ(c.Reply().ReadLong(), 1u);
        ASSERT_EQ(c.Exchange(request::CloneCurRecord,
                             [&](TMessageWriter& w) {
                                 w.WriteLong(cursor);
                                 WritePosition(w, p);
                             }),
                  0);
        // The clone's own result is this word, inside a reply whose code is 0 either way.
        EXPECT_EQ(c.Reply().ReadWord(), 0);
        // The position is not used, but it has to be read to reach the record behind it.
        ReadPosition(c.Reply());
        std::vector<uint8_t> clone(recordSize);
        c.Reply().ReadExact(clone.data(), recordSize);
        // The + 1 steps over the byte that stands before each field's data in the record, here and
        // in the next check.
        EXPECT_EQ(clone[fields[0].GetOffset() + 1], 'X');
        EXPECT_EQ(LoadLE<int32_t>(&clone[fields[1].GetOffset() + 1]) < 0, true);  // an open private copy
        // The values follow in field order, A and then B, each as a length and its text.
        for (const std::string* v : {&a, &b}) {
            EXPECT_EQ(c.Reply().ReadLong(), v->size());
            EXPECT_EQ(c.Reply().ReadText(), *v);
        }
        // Nothing may follow the second value, so Name and N add no items of their own.
        EXPECT_TRUE(c.Reply().AtEnd());
        // Past the end there is no record to clone.
        ASSERT_EQ(c.Exchange(request::SetToEnd, [&](TMessageWriter& w) { w.WriteLong(cursor); }), 0);
        p = ReadPosition(c.Reply());
        ASSERT_EQ(c.Exchange(request::CloneCurRecord,
                             [&](TMessageWriter& w) {
                                 w.WriteLong(cursor);
                                 WritePosition(w, p);
                             }),
                  0);
        // The exchange still gives 0; the refusal shows in this word alone.
        EXPECT_NE(c.Reply().ReadWord(), 0);
    });
}

}  // namespace
