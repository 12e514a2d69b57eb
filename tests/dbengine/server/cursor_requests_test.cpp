/*
 * Drives the engine's remote cursor requests over a real client connection and checks both the
 * result codes and the reply bodies. A test picks the user's rights, then inside RunClient opens a
 * database for a handle, opens a cursor on a table, and sends that handle along with the client's
 * own TPosition in later requests. Many replies carry a new position, which the test feeds into
 * the next request, so the order of the exchanges matters. Reply fields are read strictly in wire
 * order, even when a value is of no interest, because a skipped read would shift the fields after
 * it.
 */
#include "cursor_fixture.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

namespace {

// The rights constants are bit numbers, hence the shifts. The delete and create rights are left
// out on purpose: the first test expects ISAM_REMOTENOTAUTH for requests that need them.
constexpr uint32_t kReadInsert = (1 << drRead) | (1 << drInsert);

// One table of three rows serves the whole test, and the positions collected by the first
// read-ahead (0 is Ada, 1 is Bea, 2 is Cy) are the reference for the later steps. A change to the
// rows or their order therefore affects the checks down to the end.
TEST_F(CursorFixture, AClientAppendsAndBrowsesWithReadAheadAndPositionRestore) {
    StartWithRights(kReadInsert);
    // A failing ASSERT returns from this lambda only, so statements after RunClient in a test
    // still run.
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        uint32_t database = OpenStars(c);
        uint32_t recordSize = 0;
        TPosition p;
        uint32_t cursor = OpenPeople(c, database, recordSize, p);
        // The record buffers below are sized from this value, so going on with zero would make the
        // later reads meaningless.
        ASSERT_GT(recordSize, 0u);
        EXPECT_EQ(readOnlyFlag, 0);  // the insert right makes the table writable
        for (const char* name : {"Ada", "Bea", "Cy"}) {
            ASSERT_EQ(Append(c, cursor, p, Person(recordSize, name, 30)), 0) << name;
            // The next append sends p, so it must be the position from the latest reply.
            p = ReadPosition(c.Reply());
        }
        EXPECT_EQ(p.TableCount, 3u);

        // A second cursor on the table gets no table block.
        uint32_t size2 = 1;
        TPosition p2;
        uint32_t second = OpenPeople(c, database, size2, p2);
        EXPECT_EQ(size2, 0u);

        ASSERT_EQ(c.Exchange(request::SetToBegin, [&](TMessageWriter& w) { w.WriteLong(cursor); }), 0);
        p = ReadPosition(c.Reply());
        EXPECT_TRUE(p.BeforeFirst);
        // Five asked, three there: two more triples repeat the end.
        ASSERT_EQ(ReadAhead(c, request::GetNextRecord, cursor, p, 5), 0);
        std::vector<std::string> names;
        std::vector<TPosition> positions;
        std::vector<uint16_t> results;
        // Each triple is a result word, a position and a record of recordSize bytes. The triples
        // past the end carry a position and a record as well, so all three parts must be consumed
        // in each round to stay aligned.
        for (int i = 0; i < 5; ++i) {
            results.push_back(c.Reply().ReadWord());
            positions.push_back(ReadPosition(c.Reply()));
            std::vector<uint8_t> record(recordSize);
            c.Reply().ReadExact(record.data(), recordSize);
            names.push_back(NameIn(record));
        }
        EXPECT_EQ(results, (std::vector<uint16_t>{0, 0, 0, ISAM_EOF, ISAM_EOF}));
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
                  (std::vector<std::string>{"Ada", "Bea", "Cy"}));
        EXPECT_EQ(names[3], names[4]);
        EXPECT_EQ(positions[3].Key, positions[4].Key);
        EXPECT_TRUE(positions[4].AfterLast);
        // The client stands on Ada: the next record is Bea, not past the end.
        ASSERT_EQ(ReadAhead(c, request::GetNextRecord, cursor, positions[0], 1), 0);
        EXPECT_EQ(c.Reply().ReadWord(), 0);
        // Read only to move past it: the record follows the position in the reply.
        ReadPosition(c.Reply());
        std::vector<uint8_t> record(recordSize);
        c.Reply().ReadExact(record.data(), recordSize);
        EXPECT_EQ(NameIn(record), "Bea");
        // The position sent is Bea's, so the prior record is Ada. The returned position is kept,
        // since the next two requests use it to say where the first cursor stands.
        ASSERT_EQ(ReadAhead(c, request::GetPriorRecord, cursor, positions[1], 1), 0);
        EXPECT_EQ(c.Reply().ReadWord(), 0);
        TPosition onAda = ReadPosition(c.Reply());
        c.Reply().ReadExact(record.data(), recordSize);
        EXPECT_EQ(NameIn(record), "Ada");

        // The second cursor goes to the record the first read last: Ada.
        ASSERT_EQ(c.Exchange(request::GetCurRecord,
                             [&](TMessageWriter& w) {
                                 w.WriteLong(cursor);
                                 WritePosition(w, onAda);
                                 w.WriteItem(record.data(), recordSize);
                                 w.WriteByte(0);
                             }),
                  0);
        EXPECT_EQ(c.Reply().ReadWord(), 0);
        // Both cursors are sent with a position: the one to move with its old p2, the one to
        // follow with onAda. The key that comes back must be the one the first read-ahead gave for
        // Ada.
        ASSERT_EQ(c.Exchange(request::SetToCursor,
                             [&](TMessageWriter& w) {
                                 w.WriteLong(second);
                                 WritePosition(w, p2);
                                 w.WriteLong(cursor);
                                 WritePosition(w, onAda);
                             }),
                  0);
        EXPECT_EQ(ReadPosition(c.Reply()).Key, positions[0].Key);

        // Blocks: more asked than there are gives what there is.
        ASSERT_EQ(c.Exchange(request::ReadFirstRecordBlock,
                             [&](TMessageWriter& w) {
                                 w.WriteLong(cursor);
                                 w.WriteLong(10);
                             }),
                  0);
        // The exchange itself succeeds with 0. That fewer records came than were asked for (3 of
        // 10) is told by this word inside the reply.
        EXPECT_EQ(c.Reply().ReadWord(), ISAM_EOF);
        ReadPosition(c.Reply());
        ASSERT_EQ(c.Reply().ReadLong(), 3u);
        // One byte more than three records need, so a returned length of exactly 3 * recordSize is
        // the item's own length and not the limit of the buffer.
        std::vector<uint8_t> block(3 * recordSize + 1);
        EXPECT_EQ(c.Reply().ReadItem(block.data(), uint32_t(block.size())), 3 * recordSize);
        // Records lie back to back, so the third starts at 2 * recordSize. With a record size of
        // 100 that is byte 200.
        EXPECT_EQ(NameIn(std::vector<uint8_t>(block.begin() + 2 * recordSize, block.end())), "Cy");
        // A second item holds the keys, one for each record and each as long as a position's key.
        // It overwrites the records in the same buffer, so those have to be checked first.
        EXPECT_EQ(c.Reply().ReadItem(block.data(), uint32_t(block.size())), 3 * positions[0].Key.size());
        EXPECT_EQ(c.Exchange(request::ReadNextRecordBlock,
                             [&](TMessageWriter& w) {
                                 w.WriteLong(cursor);
                                 // One above the largest count that is allowed, which must be
                                 // refused outright and not cut down to the limit.
                                 w.WriteLong(MaxReadAheadCount + 1);
                             }),
                  ISAM_REMOTEINVREQUEST);

        // Find by the key of Bea, then a range from Bea to Cy.
        std::vector<uint8_t> bea(MaxKeyBytes, 0), cy(MaxKeyBytes, 0);
        // A position's key may be shorter than MaxKeyBytes, while the requests below send the full
        // length. The key goes to the front and the rest stays zero.
        std::copy(positions[1].Key.begin(), positions[1].Key.end(), bea.begin());
        std::copy(positions[2].Key.begin(), positions[2].Key.end(), cy.begin());
        // The reply has a found byte and a position in both rounds, but a record only when the
        // last request byte asked for one. AtEnd proves that nothing is sent beyond that.
        for (bool returnRecord : {false, true}) {
            ASSERT_EQ(c.Exchange(request::Find,
                                 [&](TMessageWriter& w) {
                                     w.WriteLong(cursor);
                                     // The search starts from Ada's position, so getting Bea's key
                                     // back shows that the cursor really moved.
                                     WritePosition(w, positions[0]);
                                     w.WriteItem(bea.data(), MaxKeyBytes);
                                     w.WriteLong(0);
                                     w.WriteByte(0);
                                     w.WriteWord(0);
                                     w.WriteByte(returnRecord);
                                 }),
                      0);
            EXPECT_EQ(c.Reply().ReadByte(), 1);
            EXPECT_EQ(ReadPosition(c.Reply()).Key, positions[1].Key);
            if (returnRecord) {
                c.Reply().ReadExact(record.data(), recordSize);
                EXPECT_EQ(NameIn(record), "Bea");
            }
            EXPECT_TRUE(c.Reply().AtEnd());
        }
        ASSERT_EQ(c.Exchange(request::SetRange,
                             [&](TMessageWriter& w) {
                                 w.WriteLong(cursor);
                                 WritePosition(w, positions[1]);
                                 w.WriteItem(bea.data(), MaxKeyBytes);
                                 w.WriteLong(1);
                                 w.WriteItem(cy.data(), MaxKeyBytes);
                                 w.WriteLong(1);
                             }),
                  0);
        // RecordCount follows the range: Bea and Cy make 2, and after ResetRange the count is 3
        // again.
        EXPECT_EQ(ReadPosition(c.Reply()).RecordCount, 2u);
        ASSERT_EQ(c.Exchange(request::ResetRange,
                             [&](TMessageWriter& w) {
                                 w.WriteLong(cursor);
                                 WritePosition(w, positions[1]);
                             }),
                  0);
        EXPECT_EQ(ReadPosition(c.Reply()).RecordCount, 3u);

        // Without the delete right nothing is deleted, without the create
        // right no index is added.
        std::vector<uint8_t> definition(IndexDefinitionSize, 0);
        EXPECT_EQ(c.Exchange(request::AddSecondaryIndex,
                             [&](TMessageWriter& w) {
                                 w.WriteLong(cursor);
                                 WritePosition(w, positions[0]);
                                 w.WriteItem(definition.data(), IndexDefinitionSize);
                                 w.WriteByte(0);
                             }),
                  ISAM_REMOTENOTAUTH);
        EXPECT_EQ(c.Exchange(request::DeleteRecord,
                             [&](TMessageWriter& w) {
                                 w.WriteLong(cursor);
                                 WritePosition(w, positions[0]);
                                 w.WriteItem(record.data(), recordSize);
                                 w.WriteByte(1);
                             }),
                  ISAM_REMOTENOTAUTH);
        // A refusal for a missing right still has a body: the login name, then the database name.
        // These reads belong to the DeleteRecord reply, the last one received.
        EXPECT_EQ(c.Reply().ReadText(), "bob");
        EXPECT_EQ(c.Reply().ReadText(), "Stars");
    });
}

// Create, fill, stream out and back, rename and delete a table remotely.
TEST_F(CursorFixture, AClientCreatesStreamsRenamesAndDeletesATable) {
    // 0x7FF sets bits 0 to 10, a far wider set than kReadInsert, because this test creates,
    // empties, renames and deletes tables.
    StartWithRights(0x7FF);
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        uint32_t database = OpenStars(c);
        ASSERT_EQ(c.Exchange(request::CreateCursor, [&](TMessageWriter& w) { w.WriteLong(database); }), 0);
        // This cursor is never opened on a table. It only carries the whole-table requests, which
        // name their table in the body, and so it stays usable after the data cursor is freed.
        uint32_t maker = c.Reply().ReadLong();
        // Writes a complete CreateTable body and returns the result code. The fields have no tags,
        // so their order and widths are the format; an inserted or dropped write would make the
        // server read all later ones wrongly.
        auto create = [&](const std::string& name, bool overwrite) {
            return c.Exchange(request::CreateTable, [&](TMessageWriter& w) {
                w.WriteLong(maker);
                w.WriteText(name);
                w.WriteByte(0);
                w.WriteLong(0);
                w.WriteWord(1);
                w.WriteWord(0);
                w.WriteByte(0);
                w.WriteText("");
                w.WriteText("made remotely");
                w.WriteLong(1024);
                w.WriteLong(512);
                w.WriteLong(uint32_t(-1));
                w.WriteLong(uint32_t(-1));
                w.WriteText("");
                w.WriteText("");
                w.WriteByte(overwrite);
                std::vector<TFieldDefinition> fields = PeopleFields();
                // The field count goes ahead of the definitions, which then follow as one item per
                // field.
                w.WriteWord(uint16_t(fields.size()));
                for (const auto& f : fields) w.WriteItem(f.Bytes.data(), uint32_t(f.Bytes.size()));
                std::vector<TIndexDefinition> indexes = PeopleIndexes();
                w.WriteByte(0);
                w.WriteItem(indexes[0].Bytes.data(), IndexDefinitionSize);
                w.WriteItem(indexes[TextIndexSlot].Bytes.data(), IndexDefinitionSize);
            });
        };
        // The three calls depend on each other: the first creates the table, the second fails
        // because it exists, and the third replaces it because overwrite is set.
        ASSERT_EQ(create("Friends", false), 0);
        EXPECT_NE(create("Friends", false), 0);  // there already
        ASSERT_EQ(create("Friends", true), 0);
        // A name that leads out of the database folder is refused even with overwrite set.
        EXPECT_EQ(create("../Friends", true), ISAM_REMOTEINVREQUEST);

        uint32_t recordSize = 0;
        TPosition p;
        // A separate cursor for the data, so that it can be freed later while maker goes on to
        // rename and delete the table.
        ASSERT_EQ(c.Exchange(request::CreateCursor, [&](TMessageWriter& w) { w.WriteLong(database); }), 0);
        uint32_t cursor = c.Reply().ReadLong();
        ASSERT_EQ(c.Exchange(request::OpenCursor,
                             [&](TMessageWriter& w) {
                                 w.WriteLong(cursor);
                                 w.WriteText("Friends");
                                 w.WriteByte(1);  // exclusive, as emptying needs
                                 w.WriteByte(0);
                             }),
                  0);
        // Two single bytes come before the table header and must be consumed to reach it.
        c.Reply().ReadByte();
        c.Reply().ReadByte();
        uint8_t header[512];
        c.Reply().ReadExact(header, 512);
        // The record size is stored low byte first: bytes 0x2C and 0x01 give 0x2C | 0x01 << 8,
        // which is 300. The casts keep the shift in unsigned arithmetic.
        recordSize = uint32_t(header[DataHeader::RecordSize]) | uint32_t(header[DataHeader::RecordSize + 1])
                                                                    << 8;
        ASSERT_EQ(c.Exchange(request::SetToBegin, [&](TMessageWriter& w) { w.WriteLong(cursor); }), 0);
        // The table is freshly opened, so this supplies the position that the first append has to
        // send.
        p = ReadPosition(c.Reply());
        for (const char* name : {"Ada", "Bea"}) {
            ASSERT_EQ(Append(c, cursor, p, Person(recordSize, name, 1)), 0);
            p = ReadPosition(c.Reply());
        }

        ASSERT_EQ(c.Exchange(request::SaveToStream,
                             [&](TMessageWriter& w) {
                                 w.WriteLong(cursor);
                                 WritePosition(w, p);
                                 w.WriteByte(0);
                             }),
                  0);
        // The length comes first and the raw bytes follow. The same number is later announced to
        // LoadFromStream.
        uint32_t size = c.Reply().ReadLong();
        std::vector<uint8_t> stream(size);
        c.Reply().ReadExact(stream.data(), size);
        // The table is emptied so that the two rows counted after the load can only have come from
        // the stream.
        ASSERT_EQ(c.Exchange(request::EmptyTable, [&](TMessageWriter& w) { w.WriteLong(cursor); }), 0);
        EXPECT_EQ(ReadPosition(c.Reply()).TableCount, 0u);
        // The announced size and the item are separate arguments so that they can disagree. The
        // item still carries its own true length.
        auto load = [&](uint32_t announced, const std::vector<uint8_t>& bytes) {
            return c.Exchange(request::LoadFromStream, [&](TMessageWriter& w) {
                w.WriteLong(cursor);
                WritePosition(w, p);
                w.WriteLong(announced);
                w.WriteItem(bytes.data(), uint32_t(bytes.size()));
                w.WriteByte(0);
            });
        };
        EXPECT_EQ(load(size + 1, stream), ISAM_UNCOMPRESS);  // the size must be the item's
        // A size that is merely off by one gives ISAM_UNCOMPRESS, but an absurd one is refused as
        // an invalid request. Both failures must leave the cursor usable, since the proper load
        // follows on it.
        EXPECT_EQ(load(0xFFFFFFFFu, stream), ISAM_REMOTEINVREQUEST);
        ASSERT_EQ(load(size, stream), 0);
        EXPECT_EQ(ReadPosition(c.Reply()).TableCount, 2u);

        // Copies go to a database of the user's with the create right there.
        auto copy = [&](const std::string& target, const std::string& name) {
            return c.Exchange(request::CopyTable, [&](TMessageWriter& w) {
                w.WriteLong(cursor);
                w.WriteText(target);
                w.WriteText(name);
                w.WriteByte(1);
                w.WriteByte(0);
            });
        };
        // Each row is a target database, a new table name and the expected code. The first copy
        // has to succeed, as OptimizeTable and RepairTable work on Copy1 further down; the others
        // must each fail for their own reason.
        struct {
            const char* target;
            const char* name;
            int code;
        } copies[] = {{"", "Copy1", 0},
                      {"Moons", "Copy2", ISAM_REMOTENOTAUTH},
                      {"Nowhere", "Copy3", ISAM_REMOTENODB},
                      {"Memory", "Copy4", ISAM_REMOTEINVREQUEST},
                      {"", "../Copy5", ISAM_REMOTEINVREQUEST}};
        for (const auto& k : copies) EXPECT_EQ(copy(k.target, k.name), k.code) << k.target << " " << k.name;
        // The refused copy must not leave a file behind either, which the result code alone would
        // not show.
        EXPECT_FALSE(std::filesystem::exists(folder + "moons/Copy2.dat"));

        // Whole-table operations need a closed cursor.
        auto named = [&](uint16_t code, const std::string& name, const std::string& newName = {}) {
            // The second name is written only when given, so the same helper builds the one-name
            // body of DeleteTable and the two-name body of RenameTable.
            return c.Exchange(code, [&](TMessageWriter& w) {
                w.WriteLong(maker);
                w.WriteText(name);
                if (!newName.empty()) w.WriteText(newName);
            });
        };
        ASSERT_EQ(c.Exchange(request::FreeCursor, [&](TMessageWriter& w) { w.WriteLong(cursor); }), 0);
        // The refused rename has to leave Friends in place, because the valid rename below still
        // needs it.
        EXPECT_EQ(named(request::RenameTable, "Friends", "../Pals"), ISAM_REMOTEINVREQUEST);
        ASSERT_EQ(c.Exchange(request::OptimizeTable,
                             [&](TMessageWriter& w) {
                                 w.WriteLong(maker);
                                 w.WriteText("Copy1");
                                 w.WriteText("");
                                 w.WriteByte(1);
                                 w.WriteByte(0);
                             }),
                  0);
        ASSERT_EQ(c.Exchange(request::RepairTable,
                             [&](TMessageWriter& w) {
                                 w.WriteLong(maker);
                                 w.WriteText("Copy1");
                                 // Five option bytes, of which only the first is set: 1, 0, 0, 0,
                                 // 0.
                                 for (int i = 0; i < 5; ++i) w.WriteByte(i == 0);
                             }),
                  0);
        EXPECT_EQ(c.Reply().ReadByte(), 1);  // verified sound
        ASSERT_EQ(named(request::RenameTable, "Friends", "Pals"), 0);
        ASSERT_EQ(named(request::DeleteTable, "Pals"), 0);
        // Asked through the database handle, so the answer does not depend on any cursor.
        ASSERT_EQ(c.Exchange(request::TableExists,
                             [&](TMessageWriter& w) {
                                 w.WriteLong(database);
                                 w.WriteText("Pals");
                             }),
                  0);
        EXPECT_EQ(c.Reply().ReadByte(), 0);
    });
}

TEST_F(CursorFixture, HandlesCountsAndTableNamesFromTheClientAreChecked) {
    StartWithRights(kReadInsert);
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        uint32_t database = OpenStars(c);
        // The same database opened again has the same handle.
        ASSERT_EQ(c.Exchange(request::OpenDataDir, [](TMessageWriter& w) { w.WriteText("STARS"); }), 0);
        // The name matches whatever its case: STARS yields the handle that OpenStars got, not a
        // second one.
        EXPECT_EQ(c.Reply().ReadLong(), database);
        EXPECT_EQ(c.Exchange(request::OpenDataDir, [](TMessageWriter& w) { w.WriteText("Nowhere"); }),
                  ISAM_REMOTENODB);
        ASSERT_EQ(c.Exchange(request::GetTableNames, [&](TMessageWriter& w) { w.WriteLong(database); }), 0);
        ASSERT_EQ(c.Reply().ReadLong(), 1u);
        // Compared without regard to case, so the spelling the server reports does not matter.
        EXPECT_TRUE(SameText(c.Reply().ReadText(), "People"));
        for (auto [name, exists] : {std::pair{"people", 1}, std::pair{"Nope", 0}}) {
            ASSERT_EQ(c.Exchange(request::TableExists,
                                 [&](TMessageWriter& w) {
                                     w.WriteLong(database);
                                     w.WriteText(name);
                                 }),
                      0);
            EXPECT_EQ(c.Reply().ReadByte(), exists) << name;
        }
        // Flipping the lowest bit gives a value that surely differs from the real handle but lies
        // right next to it: 6 becomes 7, and 7 becomes 6.
        EXPECT_EQ(c.Exchange(request::CreateCursor, [&](TMessageWriter& w) { w.WriteLong(database ^ 1); }),
                  ISAM_REMOTEINVREQUEST);
        // Names with a parent folder, a subfolder, nothing at all and a drive prefix. Each gets a
        // fresh cursor, and freeing it with 0 shows that a refused open leaves the cursor itself
        // valid.
        for (const char* name : {"../stars/People", "sub/People", "", "C:People"}) {
            ASSERT_EQ(c.Exchange(request::CreateCursor, [&](TMessageWriter& w) { w.WriteLong(database); }),
                      0);
            uint32_t cursor = c.Reply().ReadLong();
            EXPECT_EQ(c.Exchange(request::OpenCursor,
                                 [&](TMessageWriter& w) {
                                     w.WriteLong(cursor);
                                     w.WriteText(name);
                                     w.WriteByte(0);
                                     w.WriteByte(0);
                                 }),
                      ISAM_REMOTEINVREQUEST)
                << name;
            EXPECT_EQ(c.Exchange(request::FreeCursor, [&](TMessageWriter& w) { w.WriteLong(cursor); }), 0);
        }
        uint32_t recordSize = 0;
        TPosition p;
        uint32_t cursor = OpenPeople(c, database, recordSize, p);
        // The two values just outside the allowed counts: zero, and one more than the maximum.
        for (uint32_t count : {0u, MaxReadAheadCount + 1})
            EXPECT_EQ(ReadAhead(c, request::GetNextRecord, cursor, p, count), ISAM_REMOTEINVREQUEST) << count;
        // A record shorter than the table's and a body cut short.
        EXPECT_EQ(Append(c, cursor, p, std::vector<uint8_t>(recordSize - 1, 0)), ISAM_UNCOMPRESS);
        // The body stops after the cursor handle, without the position and count that a full
        // request carries.
        EXPECT_EQ(c.Exchange(request::GetNextRecord, [&](TMessageWriter& w) { w.WriteLong(cursor); }),
                  ISAM_UNCOMPRESS);
        EXPECT_EQ(p.TableCount, 0u);
        // A database with cursors stays open; a freed cursor is gone.
        EXPECT_EQ(c.Exchange(request::CloseDataDir, [&](TMessageWriter& w) { w.WriteLong(database); }),
                  ISAM_REMOTEINVREQUEST);
        // The close has to be tried before this free, because the live cursor is what makes it
        // fail. Afterwards the handle is dead, both for a second free and for an ordinary request.
        EXPECT_EQ(c.Exchange(request::FreeCursor, [&](TMessageWriter& w) { w.WriteLong(cursor); }), 0);
        EXPECT_EQ(c.Exchange(request::FreeCursor, [&](TMessageWriter& w) { w.WriteLong(cursor); }),
                  ISAM_REMOTEINVREQUEST);
        EXPECT_EQ(c.Exchange(request::SetToBegin, [&](TMessageWriter& w) { w.WriteLong(cursor); }),
                  ISAM_REMOTEINVREQUEST);
    });
}

// Every data request gets cut and random bodies, some with
// live handles first: each gets a reply, and the connection still works.
TEST_F(CursorFixture, HostileBodiesGetRepliesAndLeaveTheServerWorking) {
    // Rights are granted widely so that a missing one is less likely to be what answers a request.
    StartWithRights(0x7FF);
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        uint32_t database = OpenStars(c);
        uint32_t recordSize = 0;
        TPosition p;
        uint32_t cursor = OpenPeople(c, database, recordSize, p);
        // Gives the requests that start with the live cursor a row to work on.
        ASSERT_EQ(Append(c, cursor, p, Person(recordSize, "Ada", 3)), 0);
        std::vector<uint16_t> codes;
        // The codes come from the server's own handler table, so a newly registered request is
        // covered without a change here. Codes below GetTableNames are left out.
        for (const auto& [code, handler] : server->DataRequests)
            if (code >= request::GetTableNames) codes.push_back(code);
        // A fixed seed makes the bodies the same in each run as long as the codes come in the same
        // order. Adding a request shifts the bodies of those after it.
        std::mt19937 random(7);
        for (uint16_t code : codes) {
            for (int round = 0; round < 12; ++round) {
                int code2 = c.Exchange(code, [&](TMessageWriter& w) {
                    // Rounds rotate through three kinds: 0 is random items only, 1 starts with the
                    // live cursor and 2 with the live database. Twelve rounds give four of each
                    // kind per code.
                    if (round % 3 == 1) w.WriteLong(cursor);
                    if (round % 3 == 2) w.WriteLong(database);
                    int items = int(random() % 6);
                    for (int i = 0; i < items; ++i) {
                        // Lengths run from 0 to 39, so empty items occur too.
                        std::vector<uint8_t> bytes(random() % 40);
                        for (auto& b : bytes) b = uint8_t(random());
                        w.WriteItem(bytes.data(), uint32_t(bytes.size()));
                    }
                });
                // Any result code will do, errors included. Only -1, taken here as no reply, is a
                // failure.
                ASSERT_NE(code2, -1) << code << " round " << round;
            }
        }
        // Opens by name instead of reusing the old handles, since the requests above were given
        // those and may have changed their state.
        ASSERT_EQ(c.Exchange(request::OpenDataDir, [](TMessageWriter& w) { w.WriteText("Stars"); }), 0);
    });
}

// Many clients append and read at once: every append lands, none fails.
// ZID_SERVER_LOAD_SECONDS makes each client go on for that long.
TEST_F(CursorFixture, ManyClientsAppendAndReadAtOnceAndNoRowIsLost) {
    StartWithRights(kReadInsert);
    const char* seconds = std::getenv("ZID_SERVER_LOAD_SECONDS");
    // Without the variable this is the present moment, so only the 20 rounds count. With 30, each
    // client does at least 20 rounds and goes on until 30 seconds have passed. atoi turns text
    // that is no number into 0.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::seconds(seconds ? std::atoi(seconds) : 0);
    constexpr int kClients = 16;
    // Shared by all client threads, hence atomic. Threads count their failures here and the test
    // checks the sum once they are done.
    std::atomic<int> appended{0}, failures{0};
    RunClient(
        [&] {
            std::vector<std::thread> clients;
            for (int k = 0; k < kClients; ++k)
                clients.emplace_back([&, k] {
                    TWireTestClient c(*engine, Port());
                    uint32_t database = OpenStars(c);
                    uint32_t recordSize = 0;
                    TPosition p;
                    uint32_t cursor = OpenPeople(c, database, recordSize, p);
                    if (recordSize == 0) {  // each session's first cursor gets the table block
                        ++failures;
                        return;
                    }
                    for (int round = 0; round < 20 || std::chrono::steady_clock::now() < until; ++round) {
                        // A failed append ends this client, as there is no new position to
                        // continue from. A failed read further down is only counted, because it
                        // does not touch p.
                        if (Append(c, cursor, p, Person(recordSize, "c" + std::to_string(k), round)) != 0) {
                            ++failures;
                            break;
                        }
                        p = ReadPosition(c.Reply());
                        // Counted only after the server confirmed the append, so the total is
                        // exactly the number of rows that must be in the table.
                        ++appended;
                        if (ReadAhead(c, request::GetPriorRecord, cursor, p, 3) != 0) ++failures;
                    }
                });
            // Without the joins the vector would destroy running threads, which ends the program.
            for (auto& t : clients) t.join();
        },
        60000 + (seconds ? std::atoi(seconds) * 1000 : 0));
    EXPECT_EQ(failures.load(), 0);
    // A new client opens the table after the load, so the count comes from the server and not from
    // anything a worker remembered.
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        uint32_t database = OpenStars(c);
        uint32_t recordSize = 0;
        TPosition p;
        OpenPeople(c, database, recordSize, p);
        // In a plain run without failures this is 16 clients times 20 rounds, 320 rows.
        EXPECT_EQ(p.TableCount, uint32_t(appended.load()));
    });
}

// One client's open transaction keeps its changes to itself: another
// client reads the committed rows meanwhile (no wait for the commit), and
// the changes once committed.
TEST_F(CursorFixture, AnOpenTransactionKeepsItsChangesFromOtherClientsUntilItCommits) {
    StartWithRights(kReadInsert);
    RunClient([&] {
        // Both clients run on this one thread and take turns. The reads before the commit
        // therefore surely fall inside the open transaction, and a reader that had to wait for the
        // commit would never get an answer.
        TWireTestClient writer(*engine, Port()), reader(*engine, Port());
        const uint32_t database = OpenStars(writer);
        uint32_t recordSize = 0, readerSize = 0;
        TPosition p, r;
        const uint32_t cursor = OpenPeople(writer, database, recordSize, p);
        for (const char* name : {"Ada", "Bea"}) {
            ASSERT_EQ(Append(writer, cursor, p, Person(recordSize, name, 30)), 0) << name;
            p = ReadPosition(writer.Reply());
        }
        // The reader checks for changes at every read (its cache would
        // otherwise keep what it read until a miss).
        const uint32_t readerDatabase = OpenStars(reader);
        ASSERT_EQ(reader.Exchange(request::SessionParams,
                                  [](TMessageWriter& w) {
                                      w.WriteByte(0);
                                      w.WriteByte(1);
                                      w.WriteByte(2);
                                      w.WriteWord(10);
                                      w.WriteByte(0);
                                      w.WriteWord(20);
                                  }),
                  0);
        const uint32_t readerCursor = OpenPeople(reader, readerDatabase, readerSize, r);
        // readAll sizes the reader's records with the writer's recordSize, so the two must agree.
        ASSERT_EQ(readerSize, recordSize);
        // The names the reader finds from the front, and the table's count.
        auto readAll = [&] {
            // An EXPECT, because this lambda returns a value and a failing ASSERT can only return
            // void.
            EXPECT_EQ(
                reader.Exchange(request::SetToBegin, [&](TMessageWriter& w) { w.WriteLong(readerCursor); }),
                0);
            r = ReadPosition(reader.Reply());
            std::vector<std::string> names;
            // The exchange code says whether the request worked, and only then is there a result
            // word to read. At the end of the table the code is still 0 but the word is not, which
            // ends the loop. r moves on with each record, otherwise the same one would come again.
            while (ReadAhead(reader, request::GetNextRecord, readerCursor, r, 1) == 0 &&
                   reader.Reply().ReadWord() == 0) {
                r = ReadPosition(reader.Reply());
                std::vector<uint8_t> record(recordSize);
                reader.Reply().ReadExact(record.data(), recordSize);
                names.push_back(NameIn(record));
            }
            // Tells a normal end of the table from a request that failed, since either one stops
            // the loop.
            EXPECT_EQ(reader.Reply().Code(), 0);
            // r is the position of the last record found, or that of SetToBegin if there was none,
            // so its count is the one the reader was told most recently.
            return std::make_pair(names, r.TableCount);
        };
        using TSeen = std::pair<std::vector<std::string>, uint32_t>;
        // The transaction belongs to the database handle and so covers the append made through the
        // writer's cursor.
        ASSERT_EQ(writer.Exchange(request::StartTrans, [&](TMessageWriter& w) { w.WriteLong(database); }), 0);
        ASSERT_EQ(Append(writer, cursor, p, Person(recordSize, "Cy", 40)), 0);
        p = ReadPosition(writer.Reply());
        EXPECT_EQ(p.TableCount, 3u);  // the writer sees its own change
        EXPECT_EQ(readAll(), (TSeen{{"Ada", "Bea"}, 2u}));
        ASSERT_EQ(writer.Exchange(request::CommitTrans,
                                  [&](TMessageWriter& w) {
                                      w.WriteLong(database);
                                      w.WriteByte(1);
                                      w.WriteByte(0);
                                  }),
                  0);
        EXPECT_EQ(readAll(), (TSeen{{"Ada", "Bea", "Cy"}, 3u}));
    });
}

// A client whose connection is gone leaves a dead session that keeps what a
// reconnect needs and no more: its cursor and table go at once (another
// client then opens People exclusively), and a reconnect is refused since
// the cursor is gone. A session that held only its database takes it up
// again. What each dead session keeps counts in the request memory until it
// is taken back.
TEST_F(CursorFixture, ADeadSessionKeepsOnlyWhatAReconnectNeeds) {
    StartWithRights(kReadInsert);
    RunClient([&] {
        // Kept outside the inner block because the clients are destroyed at its end, while a
        // reconnect still needs their secrets and session handles.
        TWireTestClient::TSessionSecret cursorSecret, databaseSecret;
        uint32_t cursorSession = 0, databaseSession = 0, database = 0;
        {
            TWireTestClient a(*engine, Port()), b(*engine, Port());
            uint32_t recordSize = 0;
            TPosition p;
            // The first client holds a cursor as well as a database, the second only a database.
            // That difference decides which of them can reconnect.
            OpenPeople(a, OpenStars(a), recordSize, p);
            cursorSecret = a.SessionSecret();
            cursorSession = a.Handle;
            database = OpenStars(b);
            databaseSecret = b.SessionSecret();
            databaseSession = b.Handle;
        }
        const uint64_t kept = server->MemoryLimits.DeadSessionBytes;
        // The server notices the lost connections in its own time, so the test polls. Both
        // sessions cost the same amount, whatever they held: with 4096 bytes each, the wait is for
        // 8192.
        ASSERT_TRUE(WaitFor([&] { return server->MemoryInUse() == 2 * kept; }));
        TWireTestClient again(*engine, Port());
        // The secret has to be in place before Reconnect, as this client is new and never logged
        // in itself.
        again.UseSessionSecret(cursorSecret);
        EXPECT_EQ(again.Reconnect(cursorSession, false), ISAM_REMOTECONNECT);

        TWireTestClient other(*engine, Port());
        const uint32_t otherDatabase = OpenStars(other);
        ASSERT_EQ(
            other.Exchange(request::CreateCursor, [&](TMessageWriter& w) { w.WriteLong(otherDatabase); }), 0);
        const uint32_t exclusive = other.Reply().ReadLong();
        EXPECT_EQ(other.Exchange(request::OpenCursor,
                                 [&](TMessageWriter& w) {
                                     w.WriteLong(exclusive);
                                     w.WriteText("People");
                                     // Asks for exclusive use, which can succeed only if the dead
                                     // session no longer holds the table.
                                     w.WriteByte(1);
                                     w.WriteByte(0);
                                 }),
                  0);

        TWireTestClient resumed(*engine, Port());
        resumed.UseSessionSecret(databaseSecret);
        ASSERT_EQ(resumed.Reconnect(databaseSession, false), 0);
        // The handle is the one the lost client was given. It still works without opening the
        // database again, so the session was really taken up and not replaced.
        EXPECT_EQ(resumed.Exchange(request::GetTableNames, [&](TMessageWriter& w) { w.WriteLong(database); }),
                  0);
        // The resumed session has given back its share. The one whose reconnect was refused still
        // counts, which leaves one share of the two.
        EXPECT_EQ(server->MemoryInUse(), kept);
    });
}

// The refusal is the same code that an unknown database name gets, so the user cannot tell from it
// that the database exists.
TEST_F(CursorFixture, WithoutTheReadRightTheDatabaseIsNotThere) {
    StartWithRights(1 << drInsert);
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        // Connects and logs in step by step because both must succeed here, and only the opening
        // of the database may fail.
        ASSERT_EQ(c.Connect(false), 0);
        ASSERT_EQ(c.Login("bob", "pw1"), 0);
        EXPECT_EQ(c.Exchange(request::OpenDataDir, [](TMessageWriter& w) { w.WriteText("Stars"); }),
                  ISAM_REMOTENODB);
    });
}

}  // namespace
