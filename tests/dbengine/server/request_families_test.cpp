// Filters, record block writes, transfers, backups and statements over
// loopback, each with its refusals.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "cursor_fixture.h"
#include "dbengine/core/byte_order.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/file_catalogue.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/server/filter_requests.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/filter.h"

namespace {

// Checks how the server answers requests over loopback by writing them field by field through a
// wire-level client and reading the replies back the same way. A test starts the server with a set
// of rights, then builds its client inside RunClient, opens Stars and sends request bodies written
// by lambdas. Exchange gives back the reply's code, while the body waits in c.Reply() and has to
// be read in wire order before the next exchange reuses it. Tests in which the server asks
// questions use Send and Receive, so that they can act while the server waits for an answer.
constexpr uint32_t kAll = 0x7FF;
// Rights are a mask with one bit per dr constant: kAll sets the low eleven bits, this one just the
// two for reading and inserting.
constexpr uint32_t kReadInsert = (1 << drRead) | (1 << drInsert);

// Adds the request writers that several tests share. FlatFilter works directly on the engine; the
// other helpers send through the client they are given and, apart from FillPeople, return the
// reply's code, leaving the body for the caller to read.
class FamiliesFixture : public CursorFixture {
protected:
    // The flat form of a filter on People, as a client's cursor prepares it.
    std::vector<uint8_t> FlatFilter(const std::string& text) {
        // A session of the engine itself, with no client involved, parses the text against the
        // real People table, so the column numbers in the tree fit the table the server will
        // filter.
        TDataSession* session = engine->NewSession();
        TDataDirectory* database = session->OpenDataDirectory("", stars);
        std::vector<uint8_t> flat;
        {
            // The block ends the cursor's life before its database and session are freed below.
            // The expression is serialised inside it, while the cursor that made the filter still
            // exists.
            TDataCursor cursor(database);
            cursor.SetTableName("People");
            cursor.Open();
            TFilter* filter = nullptr;
            cursor.AddFilter(0, text, filter, false, false, true, true, false);
            SerializeExpression(filter->Expression, flat);
        }
        session->FreeAllDatabases();
        engine->FreeSession(session);
        return flat;
    }

    // Opens Stars and People and appends the people; the cursor handle.
    uint32_t FillPeople(TWireTestClient& c, uint32_t& database, uint32_t& recordSize, TPosition& p,
                        std::initializer_list<std::pair<const char*, int>> people) {
        database = OpenStars(c);
        uint32_t cursor = OpenPeople(c, database, recordSize, p);
        // Each append sends the position that the previous reply returned. After the loop p is the
        // position with the last person added, and callers pass it on in their own requests.
        for (const auto& [name, age] : people) {
            EXPECT_EQ(Append(c, cursor, p, Person(recordSize, name, age)), 0) << name;
            p = ReadPosition(c.Reply());
        }
        return cursor;
    }

    // Activating, deactivating and dropping share this body of cursor, position and filter handle,
    // so the request code is a parameter. After a successful activation or deactivation the reply
    // holds the new position, whose RecordCount shows the effect.
    int Filter(TWireTestClient& c, uint16_t code, uint32_t cursor, const TPosition& p, uint32_t filter) {
        return c.Exchange(code, [&](TMessageWriter& w) {
            w.WriteLong(cursor);
            WritePosition(w, p);
            w.WriteLong(filter);
        });
    }

    // The length goes ahead of the item that carries the bytes. That lets the server refuse a
    // length over its limit without an item following, which the expression filter test checks by
    // sending the length alone.
    int AddExprFilter(TWireTestClient& c, uint32_t cursor, const std::vector<uint8_t>& flat) {
        return c.Exchange(request::AddExprFilter, [&](TMessageWriter& w) {
            w.WriteLong(cursor);
            w.WriteLong(uint32_t(flat.size()));
            w.WriteItem(flat.data(), uint32_t(flat.size()));
            w.WriteByte(1);
            w.WriteByte(1);
            w.WriteByte(1);
            w.WriteByte(0);
        });
    }

    // A canned statement prepared, then run without parameters.
    static int PrepareStatement(TWireTestClient& c, uint32_t statement, const std::string& sql) {
        return c.Exchange(request::PrepareStmt, [&](TMessageWriter& w) {
            // The text travels with its length and without a terminating zero, since size() does
            // not count one.
            w.WriteLong(statement);
            w.WriteLong(uint32_t(sql.size()));
            w.WriteItem(sql.data(), uint32_t(sql.size()));
            // The byte that asks for a live result; 0 asks for a canned one.
            w.WriteByte(0);
            w.WriteLong(uint32_t(-1));
        });
    }
    // The word is the parameter count, so with 0 neither definitions nor values follow. The first
    // of the three bytes asks for progress questions; left at 0, the next message is expected to
    // be the final reply, and a plain Exchange is enough.
    static int ExecuteStatement(TWireTestClient& c, uint32_t statement) {
        return c.Exchange(request::ExecuteStmt, [&](TMessageWriter& w) {
            w.WriteLong(statement);
            w.WriteWord(0);
            for (int i = 0; i < 3; ++i) w.WriteByte(0);
        });
    }
};

// With ages 20, 40 and 50, activating Age > 30 leaves Bea and Cy, so RecordCount drops from 3 to 2
// and returns to 3 on deactivation. The same flat bytes are then damaged in several ways to check
// that the server validates a tree before using it.
TEST_F(FamiliesFixture, ExpressionFiltersAreRebuiltCheckedAndApplied) {
    std::vector<uint8_t> flat = FlatFilter("Age > 30");
    ASSERT_FALSE(flat.empty());
    StartWithRights(kReadInsert);
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        uint32_t database = 0, recordSize = 0;
        TPosition p;
        uint32_t cursor = FillPeople(c, database, recordSize, p, {{"Ada", 20}, {"Bea", 40}, {"Cy", 50}});
        ASSERT_EQ(AddExprFilter(c, cursor, flat), 0);
        uint32_t filter = c.Reply().ReadLong();
        c.Reply().ReadByte();  // the optimisation level comes right after the handle
        EXPECT_TRUE(c.Reply().AtEnd());
        ASSERT_EQ(Filter(c, request::ActivateFilter, cursor, p, filter), 0);
        EXPECT_EQ(ReadPosition(c.Reply()).RecordCount, 2u);
        ASSERT_EQ(Filter(c, request::DeactivateFilter, cursor, p, filter), 0);
        EXPECT_EQ(ReadPosition(c.Reply()).RecordCount, 3u);

        // Broken and hostile flat forms: cut, a column number past the
        // fields, garbage; and handles the cursor never gave.
        std::vector<uint8_t> cut(flat.begin(), flat.end() - 3);
        // As long as the real form, so the stated length is right and the refusal has to come from
        // the content.
        std::vector<uint8_t> garbage(flat.size(), 0xA5);
        std::vector<uint8_t> badColumn = flat;
        {
            // The tree is rebuilt, given one wrong column number and flattened again. It still
            // parses as an expression, so the refusal shows that column numbers are checked
            // against the table too.
            TExpToken* tree = nullptr;
            DeserializeExpression(flat, tree);
            TExpToken* column = FindFirstColumn(tree);
            ASSERT_NE(column, nullptr);
            column->ColumnNumber = 77;
            SerializeExpression(tree, badColumn);
            // The caller owns the tree that DeserializeExpression makes, so it is freed here once
            // it has been flattened.
            FreeExpression(tree);
        }
        for (const auto* bytes : {&cut, &garbage, &badColumn})
            EXPECT_EQ(AddExprFilter(c, cursor, *bytes), ISAM_INVALIDFILTER);
        EXPECT_EQ(c.Exchange(request::AddExprFilter,
                             [&](TMessageWriter& w) {
                                 w.WriteLong(cursor);
                                 // One past the limit, with no bytes after it: the answer has to
                                 // rest on the length alone.
                                 w.WriteLong(MaxFlatExpressionLength + 1);
                             }),
                  ISAM_INVALIDFILTER);
        // Flipping the lowest bit gives a neighbouring number, 6 becoming 7 for example, which
        // tests that handles are looked up and not merely checked for being nonzero.
        EXPECT_EQ(Filter(c, request::ActivateFilter, cursor, p, filter ^ 1), ISAM_NOSUCHFILTER);
        ASSERT_EQ(Filter(c, request::DropFilter, cursor, p, 0), 0);  // 0: every filter
        // The handle that worked above is unknown now, which proves that the drop with 0 removed
        // it.
        EXPECT_EQ(Filter(c, request::ActivateFilter, cursor, p, filter), ISAM_NOSUCHFILTER);
    });
}

// A callback filter asks the client about each record (kind 1); while the
// server waits, the client's other requests are served, but none may free
// or close the cursor under test.
TEST_F(FamiliesFixture, CallbackFiltersAskTheClientAndHoldTheirCursor) {
    // Reading and inserting are enough: the filter is the cursor's own, and the nested requests
    // below are refused for the waiting question, not for a lack of rights.
    StartWithRights(kReadInsert);
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        uint32_t database = 0, recordSize = 0;
        TPosition p;
        uint32_t cursor = FillPeople(c, database, recordSize, p, {{"Ada", 20}, {"Bea", 40}, {"Cy", 50}});
        ASSERT_EQ(c.Exchange(request::AddCallbackFilter,
                             [&](TMessageWriter& w) {
                                 w.WriteLong(cursor);
                                 w.WriteByte(1);
                                 w.WriteByte(1);
                                 w.WriteByte(1);
                             }),
                  0);
        uint32_t filter = c.Reply().ReadLong();
        // Sent without waiting for the final reply, because the server's next message is a
        // question about the first record. Exchange could not hand control back in between to
        // answer it.
        ASSERT_TRUE(c.Send(request::ActivateFilter, [&](TMessageWriter& w) {
            w.WriteLong(cursor);
            WritePosition(w, p);
            w.WriteLong(filter);
        }));
        int asked = 0;
        std::vector<int> nested;
        // A message is either a question, marked by ISAM_REMOTECALLBACK, or the final reply. The
        // break leaves that final reply unread in c.Reply() for the checks after the loop.
        for (;;) {
            ASSERT_EQ(c.Receive(), TReceiveResult::Message);
            if (c.Reply().Code() != ISAM_REMOTECALLBACK) break;
            ASSERT_EQ(c.Reply().ReadWord(), uint16_t(InterimReplyKind::FilterRecord));
            // The record is copied out before anything else is sent, since the nested exchanges
            // below replace the contents of c.Reply() and the answer still needs the name.
            std::vector<uint8_t> record(recordSize);
            c.Reply().ReadExact(record.data(), recordSize);
            EXPECT_GT(c.Reply().ReadLong(), 0u);
            // The nested requests are made during the first question only, while asked goes on
            // counting the later ones.
            if (asked++ == 0) {
                for (uint16_t code : {request::FreeCursor, request::CloseCursor, request::CloseDataDir})
                    nested.push_back(c.Exchange(code, [&](TMessageWriter& w) {
                        // CloseDataDir names a database, the other two a cursor. Closing the
                        // database is refused as well, because the cursor being filtered is open
                        // in it.
                        w.WriteLong(code == request::CloseDataDir ? database : cursor);
                    }));
                // Request 30 is the logout. It would end the session in the middle of the
                // question, so it gets the same refusal as the three before it.
                nested.push_back(c.Exchange(30));
                // Other requests are served meanwhile.
                EXPECT_EQ(c.Exchange(request::TableExists,
                                     [&](TMessageWriter& w) {
                                         w.WriteLong(database);
                                         w.WriteText("People");
                                     }),
                          0);
                EXPECT_EQ(c.Reply().ReadByte(), 1);
            }
            // One byte answers the question: 1 keeps the record, 0 rejects it. Bea alone is kept,
            // so three questions end in a RecordCount of 1.
            ASSERT_TRUE(c.Send(wire::RequestCallbackResponse,
                               [&](TMessageWriter& w) { w.WriteByte(NameIn(record) == "Bea"); }));
        }
        ASSERT_EQ(c.Reply().Code(), 0);
        EXPECT_EQ(asked, 3);
        EXPECT_EQ(nested, (std::vector<int>{ISAM_REMOTECALLBACKERR, ISAM_REMOTECALLBACKERR,
                                            ISAM_REMOTECALLBACKERR, ISAM_REMOTECALLBACKERR}));
        EXPECT_EQ(ReadPosition(c.Reply()).RecordCount, 1u);
    });
}

// The user's own view of the configuration and the server's facts.
TEST_F(FamiliesFixture, ADataClientSeesItsDatabasesRightsAndTheServersClock) {
    // Set before the server starts, so that request 1090 below can give the name back.
    settings.ServerName = "Orion";
    StartWithRights(kReadInsert);
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        uint32_t database = OpenStars(c);
        // The reply is a count followed by that many names. Moons is listed although this client
        // has opened just Stars, so the list follows the configuration and not what is open.
        ASSERT_EQ(c.Exchange(900), 0);
        ASSERT_EQ(c.Reply().ReadLong(), 2u);
        EXPECT_EQ(c.Reply().ReadText(), "Moons");
        EXPECT_EQ(c.Reply().ReadText(), "Stars");
        struct {
            const char* database;
            const char* user;
            int code;
        } rights[] = {{"Stars", "BOB", 0},
                      {"Stars", "alice", ISAM_REMOTENODBUSER},
                      {"Nowhere", "bob", ISAM_REMOTENODB}};
        // The user name matches whatever its case, BOB finding bob. A user without an entry for
        // Stars and a database that does not exist are told apart by their codes.
        for (const auto& k : rights) {
            EXPECT_EQ(c.Exchange(990,
                                 [&](TMessageWriter& w) {
                                     w.WriteText(k.database);
                                     w.WriteText(k.user);
                                 }),
                      k.code)
                << k.database << " " << k.user;
            // The mask follows only a successful reply; for the refused cases there is nothing to
            // read.
            if (k.code == 0) { EXPECT_EQ(c.Reply().ReadLong(), kReadInsert); }
        }
        ASSERT_EQ(c.Exchange(1090), 0);
        EXPECT_EQ(c.Reply().ReadText(), "Orion");
        ASSERT_EQ(c.Exchange(1240), 0);
        // Doubles are compared exactly here, which holds because the server is expected to answer
        // with the fixture's own clock value and not with a time of day it measures.
        EXPECT_EQ(c.Reply().ReadDouble(), clock.load());
        for (uint16_t code : {request::AddPassword, request::DelPassword})
            EXPECT_EQ(c.Exchange(code, [](TMessageWriter& w) { w.WriteText("secret"); }), 0) << code;
        EXPECT_EQ(c.Exchange(request::DelAllPasswords), 0);
        uint32_t recordSize = 0;
        TPosition p;
        uint32_t cursor = OpenPeople(c, database, recordSize, p);
        // The buffers are flushed through an open cursor, so the table has to be opened first.
        EXPECT_EQ(c.Exchange(request::FlushOSBuffers, [&](TMessageWriter& w) { w.WriteLong(cursor); }), 0);
    });
}

// A server procedure runs only for users it is given to; its hook gets the
// parameters and gives the results back as a parameter block.
TEST_F(FamiliesFixture, ProceduresRunForTheirUsersWithTheirParameters) {
    // Written by the hook through a pointer, so it is declared outside the client's lambda and
    // must outlive the calls of the procedure.
    std::string seenName;
    // The lambda captures nothing; its state comes in as the first argument, the address
    // registered along with it.
    engine->SetServerProcedureHook(&seenName, [](void* seen, const std::string& sessionName, TDataSession*,
                                                 std::string& out, std::string&, const std::string& in,
                                                 const std::string&) {
        *static_cast<std::string*>(seen) = sessionName;
        out = in;  // an echo
    });
    Start([&](TConfiguration& configuration) {
        configuration.AddUser("bob", "pw1", "", false);
        // Hidden gets no user below, so bob's call of it is refused with 11300 although the
        // procedure exists.
        configuration.AddProcedure("Echo", "");
        configuration.AddProcedureUser("Echo", "bob", 1);
        configuration.AddProcedure("Hidden", "");
    });
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        ASSERT_EQ(c.Connect(false), 0);
        ASSERT_EQ(c.Login("bob", "pw1"), 0);
        // The definition of People's Age column serves as the parameter's definition: a parameter
        // travels as definition bytes followed by its value item.
        TFieldDefinition age = PeopleFields()[1];
        auto call = [&](const std::string& name, uint16_t count) {
            return c.Exchange(request::Procedure, [&](TMessageWriter& w) {
                w.WriteText(name);
                w.WriteWord(count);
                // For a count other than 1 the body ends here. With 1025 the refusal therefore has
                // to come from the count itself, before a parameter is read.
                if (count != 1) return;
                w.WriteItem(age.Bytes.data(), uint32_t(age.Bytes.size()));
                // A leading byte of 1 and then the integer in four bytes, lowest first: 42 travels
                // as 1, 42, 0, 0, 0.
                uint8_t value[5] = {1, 42};
                w.WriteItem(value, 5);
            });
        };
        struct {
            const char* name;
            uint16_t count;
            int code;
        } cases[] = {
            {"echo", 1, 0}, {"Hidden", 1, 11300}, {"", 1, 11299}, {"Echo", 1025, ISAM_REMOTEINVREQUEST}};
        // The first case writes the name in lower case and still reaches Echo, so procedure names
        // are matched without regard to case.
        for (const auto& k : cases) EXPECT_EQ(call(k.name, k.count), k.code) << k.name;
        // The loop ended with a refused call, so Echo runs once more to have its results in
        // c.Reply().
        ASSERT_EQ(call("Echo", 1), 0);
        EXPECT_EQ(c.Reply().ReadWord(), 1);
        TFieldDefinition back;
        // The results come back in the form the parameters were sent in: a count, then definition
        // and value. With the echo they must equal what was sent, integer type and 42 included.
        c.Reply().ReadExact(back.Bytes.data(), uint32_t(back.Bytes.size()));
        EXPECT_EQ(back.GetDataType(), dtInteger);
        uint8_t value[5];
        c.Reply().ReadExact(value, 5);
        EXPECT_EQ(value[1], 42);
        // rfind with position 0 can match just at the start, so this tests for a prefix without
        // fixing the session handle after it.
        EXPECT_EQ(seenName.rfind("bob_", 0), 0u);  // the user and the session handle
    });
}

// The in-memory database is the session's own and goes with it.
TEST_F(FamiliesFixture, ASessionsMemoryTablesGoWithTheSession) {
    StartWithRights(kReadInsert);
    // Kept outside the client's lambda, because the file is looked for again after the client has
    // gone.
    std::string file;
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        ASSERT_EQ(c.Connect(false), 0);
        // The session handle is in the reply to Connect and has to be read before Login replaces
        // that reply. It is needed for the file name below.
        const uint32_t session = c.Reply().ReadLong();
        ASSERT_EQ(c.Login("bob", "pw1"), 0);
        ASSERT_EQ(c.Exchange(request::OpenDataDir, [](TMessageWriter& w) { w.WriteText("memory"); }), 0);
        const uint32_t database = c.Reply().ReadLong();
        ASSERT_EQ(c.Exchange(request::CreateStmt, [&](TMessageWriter& w) { w.WriteLong(database); }), 0);
        const uint32_t statement = c.Reply().ReadLong();
        const std::string sql = "CREATE TABLE Kept (A INTEGER)";
        ASSERT_EQ(PrepareStatement(c, statement, sql), 0);
        ASSERT_EQ(ExecuteStatement(c, statement), 0);
        // The session's number makes the folder name its own: session 7 would keep the table in
        // memory-7/Kept.dat. The engine's catalogue is asked, not the disk, since the table lives
        // in memory.
        file = "memory-" + std::to_string(session) + "/Kept.dat";
        EXPECT_TRUE(EngineFiles().FileExists(file, true));
        c.Send(30);  // logout
    });
    // The logout was sent without waiting for an answer, and the server clears up the session in
    // its own time, so the check polls instead of looking once.
    EXPECT_TRUE(WaitFor([&] { return !EngineFiles().FileExists(file, true); }));
}

// A statement's result lives in memory: statements prepared, run and freed
// one after another, several held at once, put no file in the session's
// private folder, and nothing of them stays catalogued after the session.
TEST_F(FamiliesFixture, StatementResultsPutNoFileInThePrivateFolder) {
    const std::string temporary = folder + "tmp";
    std::filesystem::create_directories(temporary);
    StartWithRights(kReadInsert);
    // The settings are copied, changed in one member and put back whole, which keeps the others.
    // This happens before the client connects, so that its session makes its private folder under
    // the new directory.
    TConfigSettings configured = server->Configuration().GetSettings();
    configured.TempDirectory = temporary;
    server->Configuration().SetSettings(configured);
    // Lists files at any depth and leaves folders out, so the session's private folder may exist
    // while the list is still expected to be empty.
    auto files = [&] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(temporary))
            if (!entry.is_directory()) found.push_back(entry.path().string());
        return found;
    };
    std::string privateFolder;
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        uint32_t database = 0, recordSize = 0;
        TPosition p;
        FillPeople(c, database, recordSize, p, {{"Ada", 20}, {"Bea", 40}, {"Cyd", 30}});
        std::vector<uint32_t> held;
        for (int round = 0; round < 40; ++round) {
            ASSERT_EQ(c.Exchange(request::CreateStmt, [&](TMessageWriter& w) { w.WriteLong(database); }), 0);
            const uint32_t statement = c.Reply().ReadLong();
            // Even rounds sort the three people and return 3 rows; odd rounds count them and
            // return 1 row. Both need a result of their own, which is what could end up in a file.
            const std::string sql = round % 2 ? "SELECT COUNT(*) FROM People WHERE Age >= 0"
                                              : "SELECT Name, Age FROM People ORDER BY Age DESC";
            ASSERT_EQ(PrepareStatement(c, statement, sql), 0);
            ASSERT_EQ(ExecuteStatement(c, statement), 0);
            // A double comes ahead of the row count and has to be read past.
            c.Reply().ReadDouble();
            EXPECT_EQ(c.Reply().ReadLong(), round % 2 ? 1u : 3u) << sql;
            EXPECT_EQ(files(), std::vector<std::string>{}) << round;
            // Rounds 0, 10, 20 and 30 keep their statements, so up to four results are held while
            // later ones come and go.
            if (round % 10 == 0) {
                held.push_back(statement);  // freed with the session
                continue;
            }
            ASSERT_EQ(c.Exchange(request::FreeStmt, [&](TMessageWriter& w) { w.WriteLong(statement); }), 0);
        }
        // Noted while the client is still connected, because the folder is expected to vanish with
        // the session. The assertion after the client's end makes sure that a folder was found, as
        // otherwise the wait would prove nothing.
        for (const auto& entry : std::filesystem::directory_iterator(temporary))
            privateFolder = entry.path().string();
        c.Send(30);  // logout
    });
    ASSERT_FALSE(privateFolder.empty());
    EXPECT_TRUE(WaitFor([&] {
        std::vector<std::string> names;
        // Checks the engine's catalogue as well as the disk: a result in memory could stay listed
        // there although no file or folder was left behind.
        EngineFiles().GetFileNames(true, privateFolder + "/*", names, true);
        return names.empty() && !std::filesystem::exists(privateFolder);
    }));
}

// Questions nest when the client's requests served during one ask again;
// a few levels deep the innermost request is refused instead.
TEST_F(FamiliesFixture, NestedQuestionsAreBoundedInDepth) {
    StartWithRights(kReadInsert);
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        uint32_t database = 0, recordSize = 0;
        TPosition p;
        // Five cursors on the same table, each with a callback filter of its own, so that an
        // activation can be started on another cursor while earlier ones wait.
        std::vector<uint32_t> cursors{FillPeople(c, database, recordSize, p, {{"Ada", 20}, {"Bea", 40}})};
        while (cursors.size() < 5) {
            TPosition q;
            uint32_t size = 0;
            cursors.push_back(OpenPeople(c, database, size, q));
        }
        std::vector<uint32_t> filters;
        for (uint32_t cursor : cursors) {
            ASSERT_EQ(c.Exchange(request::AddCallbackFilter,
                                 [&](TMessageWriter& w) {
                                     w.WriteLong(cursor);
                                     w.WriteByte(1);
                                     w.WriteByte(1);
                                     w.WriteByte(1);
                                 }),
                      0);
            filters.push_back(c.Reply().ReadLong());
        }
        // opened counts the activations sent so far and is also the index of the next cursor.
        // pending counts the questions left unanswered because a further activation was sent in
        // their place.
        size_t opened = 0, pending = 0;
        auto activateNext = [&] {
            const size_t k = opened++;
            return c.Send(request::ActivateFilter, [&](TMessageWriter& w) {
                w.WriteLong(cursors[k]);
                WritePosition(w, p);
                w.WriteLong(filters[k]);
            });
        };
        auto answer = [&] {
            return c.Send(wire::RequestCallbackResponse, [](TMessageWriter& w) { w.WriteByte(1); });
        };
        ASSERT_TRUE(activateNext());
        std::vector<int> finals;
        // The first four questions are each met with another activation, so pending reaches 4 when
        // the fifth is sent. That one is refused at once, and its final reply releases the
        // question beneath it. From then on questions are answered directly, as no cursor is left
        // to activate.
        while (finals.size() < cursors.size()) {
            ASSERT_EQ(c.Receive(), TReceiveResult::Message);
            if (c.Reply().Code() == ISAM_REMOTECALLBACK) {
                if (opened < cursors.size()) {
                    ++pending;
                    ASSERT_TRUE(activateNext());
                } else {
                    ASSERT_TRUE(answer());
                }
                continue;
            }
            finals.push_back(c.Reply().Code());
            // A finished activation was the innermost one, so the question waiting just outside it
            // is answered now. Answers must go in this order, last question first. The outermost
            // activation finishes with pending at 0 and needs no answer.
            if (pending > 0) {
                --pending;
                ASSERT_TRUE(answer());
            }
        }
        // Final replies arrive from the inside out: the refused fifth activation first, then the
        // four that were waiting around it, which the refusal did not harm.
        EXPECT_EQ(finals, (std::vector<int>{ISAM_REMOTECALLBACKERR, 0, 0, 0, 0}));
    });
}

// A client that goes away while it is asked about a record: the record is
// rejected, the connection closed, and the server serves others on.
TEST_F(FamiliesFixture, ACallbackFilterWhoseClientLeavesRejectsTheRecord) {
    StartWithRights(kReadInsert);
    RunClient([&] {
        {
            // This client lives in a block of its own, so it is gone entirely before the second
            // one connects.
            TWireTestClient c(*engine, Port());
            uint32_t database = 0, recordSize = 0;
            TPosition p;
            uint32_t cursor = FillPeople(c, database, recordSize, p, {{"Ada", 20}, {"Bea", 40}});
            ASSERT_EQ(c.Exchange(request::AddCallbackFilter,
                                 [&](TMessageWriter& w) {
                                     w.WriteLong(cursor);
                                     w.WriteByte(1);
                                     w.WriteByte(1);
                                     w.WriteByte(1);
                                 }),
                      0);
            uint32_t filter = c.Reply().ReadLong();
            ASSERT_TRUE(c.Send(request::ActivateFilter, [&](TMessageWriter& w) {
                w.WriteLong(cursor);
                WritePosition(w, p);
                w.WriteLong(filter);
            }));
            ASSERT_EQ(c.Receive(), TReceiveResult::Message);
            ASSERT_EQ(c.Reply().Code(), ISAM_REMOTECALLBACK);
            // The connection is cut with the question received but unanswered, which leaves the
            // server waiting for a reply that cannot come.
            c.Socket().Disconnect();
        }
        TWireTestClient other(*engine, Port());
        uint32_t database = 0, recordSize = 0;
        TPosition p;
        FillPeople(other, database, recordSize, p, {{"Cy", 50}});
        // Ada and Bea from the first client plus Cy make three: the earlier records are kept, and
        // the abandoned filter does not stop another client from opening the table and appending.
        EXPECT_EQ(p.TableCount, 3u);
    });
}

// Parameters of an execute bind in textual order; their counts and sizes
// are checked against the items that carry them.
TEST_F(FamiliesFixture, StatementParametersAreBoundAndTheirBlockChecked) {
    StartWithRights(kAll);
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        uint32_t database = 0, recordSize = 0;
        TPosition p;
        FillPeople(c, database, recordSize, p, {{"Ada", 20}, {"Bea", 40}, {"Cy", 50}});
        ASSERT_EQ(c.Exchange(request::CreateStmt, [&](TMessageWriter& w) { w.WriteLong(database); }), 0);
        uint32_t statement = c.Reply().ReadLong();
        const std::string sql = "SELECT Name FROM People WHERE Age > ?";
        ASSERT_EQ(c.Exchange(request::PrepareStmt,
                             [&](TMessageWriter& w) {
                                 w.WriteLong(statement);
                                 w.WriteLong(uint32_t(sql.size()));
                                 w.WriteItem(sql.data(), uint32_t(sql.size()));
                                 w.WriteByte(0);
                                 w.WriteLong(uint32_t(-1));
                             }),
                  0);
        // The parameter is described by the table's own Age definition, so its type is that of the
        // column it is compared with.
        TFieldDefinition age = PeopleFields()[1];
        // The count, the value and the size of the value item can be set apart from each other, so
        // that a call can contradict itself. Definition and value are written for a count of 1
        // only.
        auto execute = [&](uint16_t count, int32_t value, uint32_t valueSize) {
            return c.Exchange(request::ExecuteStmt, [&](TMessageWriter& w) {
                w.WriteLong(statement);
                w.WriteWord(count);
                if (count == 1) {
                    w.WriteItem(age.Bytes.data(), uint32_t(age.Bytes.size()));
                    // A leading byte of 1 and the four bytes of the integer make 5 valid bytes.
                    // The buffer is larger than that, and valueSize decides how much of it is
                    // sent.
                    uint8_t bytes[8] = {1};
                    std::memcpy(bytes + 1, &value, 4);
                    w.WriteItem(bytes, valueSize);
                }
                w.WriteByte(0);
                w.WriteByte(0);
                w.WriteByte(0);
            });
        };
        // Ages 20, 40 and 50 give one row above 45, two above 30 and none above 99. The statement
        // is prepared once and run three times, so each run must use its new value and build its
        // result afresh.
        for (auto [value, rows] : {std::pair{45, 1u}, std::pair{30, 2u}, std::pair{99, 0u}}) {
            ASSERT_EQ(execute(1, value, 5), 0);
            c.Reply().ReadDouble();
            EXPECT_EQ(c.Reply().ReadLong(), rows) << value;
        }
        // Four bytes cut off the last byte of the integer.
        EXPECT_EQ(execute(1, 30, 4), ISAM_UNCOMPRESS);  // a value record of the wrong size
        EXPECT_EQ(execute(1025, 30, 5), ISAM_REMOTEINVREQUEST);
        EXPECT_EQ(execute(2, 30, 5), ISAM_UNCOMPRESS);  // fewer definitions than counted
    });
}

// Block writes: one record from its field values, then a batch deleted;
// each writing request needs its right before anything else is read.
TEST_F(FamiliesFixture, RecordBlocksAreWrittenFromFieldValuesWithTheirRights) {
    StartWithRights(kAll);
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        uint32_t database = 0, recordSize = 0;
        TPosition p;
        uint32_t cursor = FillPeople(c, database, recordSize, p, {{"Ada", 20}});
        const std::vector<uint8_t> key(p.Key.size(), 0);
        // The body is the cursor, a record image, a key and then one item per field in field
        // order. The image is sent filled with zeros, yet the record read back below is named Zed,
        // so the stored content comes from the field items.
        auto add = [&](const char* name, int32_t age, uint32_t nameItem) {
            return c.Exchange(request::AddRecordBlock, [&](TMessageWriter& w) {
                w.WriteLong(cursor);
                std::vector<uint8_t> record(recordSize, 0);
                w.WriteItem(record.data(), recordSize);
                w.WriteItem(key.data(), uint32_t(key.size()));
                // A leading byte of 1, then the name, padded with zeros to the size of the field.
                // The name must be shorter than nameItem, because memcpy copies its full length
                // after the first byte.
                std::vector<uint8_t> nameValue(nameItem, 0);
                nameValue[0] = 1;
                std::memcpy(&nameValue[1], name, std::strlen(name));
                w.WriteItem(nameValue.data(), nameItem);
                uint8_t ageValue[5] = {1};
                std::memcpy(ageValue + 1, &age, 4);
                w.WriteItem(ageValue, 5);
            });
        };
        // The extra byte is the leading one that stands before the value in the item.
        uint32_t nameSize = uint32_t(PeopleFields()[0].GetPhysicalSize()) + 1;
        ASSERT_EQ(add("Zed", 61, nameSize), 0);
        EXPECT_EQ(ReadPosition(c.Reply()).TableCount, 2u);
        // After the position come the number of records added, the record as stored and its key.
        // They are read in that order, and the key is kept to find and delete the record later.
        uint32_t added = c.Reply().ReadLong();
        std::vector<uint8_t> record(recordSize);
        c.Reply().ReadExact(record.data(), recordSize);
        // The first byte and the number after it are printed on failure, to show what the server
        // returned in place of an added record.
        EXPECT_EQ(added, 1u) << int(record[0]) << " " << LoadLE<int32_t>(&record[1]);
        std::vector<uint8_t> zedKey(key.size());
        c.Reply().ReadExact(zedKey.data(), uint32_t(zedKey.size()));
        EXPECT_EQ(add("Yo", 1, nameSize - 1), ISAM_UNCOMPRESS);  // a value of the wrong size

        ASSERT_EQ(c.Exchange(request::ReadBookmarkRecordBlock,
                             [&](TMessageWriter& w) {
                                 w.WriteLong(cursor);
                                 w.WriteLong(0);  // from the bookmark's own record on
                                 // The key from the reply to the write serves as the bookmark.
                                 // Five records are asked for, but Zed is the one record from
                                 // there on, so the block holds one.
                                 w.WriteItem(zedKey.data(), uint32_t(zedKey.size()));
                                 w.WriteByte(1);
                                 w.WriteLong(5);
                             }),
                  0);
        // The word and the position have to be read past to reach the count and the records.
        c.Reply().ReadWord();
        ReadPosition(c.Reply());
        ASSERT_EQ(c.Reply().ReadLong(), 1u);
        c.Reply().ReadExact(record.data(), recordSize);
        EXPECT_EQ(NameIn(record), "Zed");

        ASSERT_EQ(c.Exchange(request::DeleteRecordBlock,
                             [&](TMessageWriter& w) {
                                 // The batch is a count followed by record and key for each entry.
                                 // The record bytes are those just read from the server, not the
                                 // zeros sent when it was added.
                                 w.WriteLong(cursor);
                                 w.WriteLong(1);
                                 w.WriteItem(record.data(), recordSize);
                                 w.WriteItem(zedKey.data(), uint32_t(zedKey.size()));
                             }),
                  0);
        EXPECT_EQ(ReadPosition(c.Reply()).TableCount, 1u);
        EXPECT_EQ(c.Reply().ReadLong(), 1u);
    });
}

// The bodies hold the cursor and nothing more. If the server read the block before looking at the
// rights, it would report a malformed request, so getting ISAM_REMOTENOTAUTH proves the order of
// the checks. Opening and reading the table is still allowed.
TEST_F(FamiliesFixture, AReaderGetsTheRightsErrorBeforeAnyBlockIsRead) {
    StartWithRights(1 << drRead);
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        uint32_t database = OpenStars(c);
        uint32_t recordSize = 0;
        TPosition p;
        uint32_t cursor = OpenPeople(c, database, recordSize, p);
        for (uint16_t code :
             {request::AddRecordBlock, request::UpdateRecordBlock, request::DeleteRecordBlock})
            EXPECT_EQ(c.Exchange(code, [&](TMessageWriter& w) { w.WriteLong(cursor); }), ISAM_REMOTENOTAUTH)
                << code;
    });
}

// Export, import and backups name files inside the database's folder only.
TEST_F(FamiliesFixture, TransfersAndBackupsStayInTheDatabaseFolder) {
    StartWithRights(kAll);
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        uint32_t database = 0, recordSize = 0;
        TPosition p;
        uint32_t cursor = FillPeople(c, database, recordSize, p, {{"Ada", 20}, {"Bea", 40}});
        // Export and import take the same body: cursor, position, file name, delimiter, the field
        // definitions and the formats for dates and times. The code is the one difference, so a
        // file can be written and read back with matching settings.
        auto transfer = [&](uint16_t code, const std::string& file) {
            return c.Exchange(code, [&](TMessageWriter& w) {
                w.WriteLong(cursor);
                WritePosition(w, p);
                w.WriteText(file);
                w.WriteByte(',');
                std::vector<TFieldDefinition> fields = PeopleFields();
                w.WriteWord(uint16_t(fields.size()));
                for (const auto& f : fields) w.WriteItem(f.Bytes.data(), uint32_t(f.Bytes.size()));
                w.WriteText("yyyy-mm-dd");
                w.WriteText("hh:mm:ss");
                w.WriteByte('.');
                w.WriteByte(1);
                w.WriteByte(0);
            });
        };
        // Links inside the folder that lead out of it, as a file or as a
        // folder on the way, are refused, and nothing is written outside.
        std::filesystem::create_directories(folder + "elsewhere");
        // The target comes first and the link second. Neither outside.bak nor a file behind the
        // folder links exists yet, so a write that followed a link would create one, and the
        // checks below would find it.
        std::filesystem::create_symlink(folder + "outside.bak", stars + "link.bak");
        std::filesystem::create_directory_symlink(folder + "elsewhere", stars + "linked");
        // A genuine folder that holds a link one level down. Backups into real itself succeed
        // later, while real/deeper is refused, so each step of a path has to be examined and not
        // just its first or last part.
        std::filesystem::create_directories(stars + "real");
        std::filesystem::create_directory_symlink(folder + "elsewhere", stars + "real/deeper");
        const std::string outside = folder + "outside.txt";
        // Besides paths and links that lead outside, the list has the database's own table and
        // lock files, a drive prefix and a name with a zero byte inside. That last one is built
        // with its length, 10 + 1 + 4 = 15, since a plain C string would stop at People.dat and
        // lose the rest.
        for (const std::string& bad :
             {std::string("../outside.txt"), outside, std::string("sub/../../outside.txt"),
              std::string("link.bak"), std::string("linked/people.txt"), std::string("People.dat"),
              std::string("isam.lck"), std::string("C:out.txt"), std::string(""),
              std::string("People.dat\0.txt", 15)})
            EXPECT_EQ(transfer(request::ExportTable, bad), ISAM_REMOTEINVREQUEST) << bad;
        // The refusals have to come before a file is opened for writing, so nothing may have
        // appeared outside.
        EXPECT_FALSE(std::filesystem::exists(outside));
        ASSERT_EQ(transfer(request::ExportTable, "people.txt"), 0);
        EXPECT_TRUE(std::filesystem::exists(stars + "people.txt"));
        ASSERT_EQ(transfer(request::ImportTable, "people.txt"), 0);
        // The export wrote Ada and Bea, and the import appends them to the same table: 2 + 2
        // records.
        EXPECT_EQ(ReadPosition(c.Reply()).TableCount, 4u);

        // The cursor is given back first, so that this client does not hold People open while it
        // is backed up.
        ASSERT_EQ(c.Exchange(request::FreeCursor, [&](TMessageWriter& w) { w.WriteLong(cursor); }), 0);
        // The text after the file name is the description, which BackupInfo returns below. The
        // long is the number of tables, followed by that many names.
        auto backup = [&](const std::string& file) {
            return c.Exchange(request::Backup, [&](TMessageWriter& w) {
                w.WriteLong(database);
                w.WriteText(file);
                w.WriteText("nightly");
                w.WriteByte(1);
                w.WriteLong(1);
                w.WriteText("People");
                w.WriteByte(0);
                w.WriteByte(0);
            });
        };
        EXPECT_EQ(backup("../stars.bak"), ISAM_REMOTEINVREQUEST);
        // The upper-case spelling is refused like the link itself, even where the file system
        // would take it for a different name, so links are matched without regard to case.
        for (const std::string& bad : {"link.bak", "LINK.BAK", "linked/stars.bak", "real/deeper/stars.bak"})
            EXPECT_EQ(backup(bad), ISAM_REMOTEINVREQUEST) << bad;
        EXPECT_FALSE(std::filesystem::exists(folder + "outside.bak"));
        // Nothing came through the two folder links, neither from the exports nor from the
        // backups.
        EXPECT_TRUE(std::filesystem::is_empty(folder + "elsewhere"));
        // An ordinary subfolder is allowed: the rule is to stay within the database's folder, not
        // to avoid folders in the name.
        ASSERT_EQ(backup("real/stars.bak"), 0);
        ASSERT_EQ(backup("stars.bak"), 0);
        EXPECT_EQ(c.Reply().ReadByte(), 1);
        ASSERT_EQ(c.Exchange(request::BackupInfo,
                             [&](TMessageWriter& w) {
                                 w.WriteLong(database);
                                 w.WriteText("stars.bak");
                             }),
                  0);
        EXPECT_EQ(c.Reply().ReadByte(), 1);
        EXPECT_EQ(c.Reply().ReadText(), "nightly");  // description and date before the tables
        c.Reply().ReadDouble();
        ASSERT_EQ(c.Reply().ReadLong(), 1u);
        // Compared without regard to case, so the test does not depend on how the backup spells
        // the table's name.
        EXPECT_TRUE(SameText(c.Reply().ReadText(), "People"));
    });
}

// SQL IMPORT and EXPORT of a remote client: their files lie in the
// database's folder, under the rules of the cursors' transfers.
TEST_F(FamiliesFixture, SqlImportAndExportKeepTheirFilesInTheDatabaseFolder) {
    StartWithRights(kAll);
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        uint32_t database = 0, recordSize = 0;
        TPosition p;
        uint32_t cursor = FillPeople(c, database, recordSize, p, {{"Ada", 20}, {"Bea", 40}});
        // People must not be held open by this client while statements export and import it.
        ASSERT_EQ(c.Exchange(request::FreeCursor, [&](TMessageWriter& w) { w.WriteLong(cursor); }), 0);
        std::filesystem::create_symlink(folder + "outside.txt", stars + "link.txt");
        // Takes one statement through its whole life and returns the first code that is not 0. A
        // file name may be refused while preparing or while executing, and callers do not need to
        // know which. The statement is freed in either case, so refused ones do not pile up.
        auto run = [&](const std::string& sql) {
            EXPECT_EQ(c.Exchange(request::CreateStmt, [&](TMessageWriter& w) { w.WriteLong(database); }), 0);
            const uint32_t statement = c.Reply().ReadLong();
            int code = c.Exchange(request::PrepareStmt, [&](TMessageWriter& w) {
                w.WriteLong(statement);
                w.WriteLong(uint32_t(sql.size()));
                w.WriteItem(sql.data(), uint32_t(sql.size()));
                w.WriteByte(0);
                w.WriteLong(uint32_t(-1));
            });
            // Executing makes sense only after a successful prepare; otherwise the code from
            // preparing is the result.
            if (code == 0)
                code = c.Exchange(request::ExecuteStmt, [&](TMessageWriter& w) {
                    w.WriteLong(statement);
                    w.WriteWord(0);
                    for (int i = 0; i < 3; ++i) w.WriteByte(0);
                });
            EXPECT_EQ(c.Exchange(request::FreeStmt, [&](TMessageWriter& w) { w.WriteLong(statement); }), 0);
            return code;
        };
        for (const std::string& bad :
             {std::string("../outside.txt"), std::string("link.txt"), folder + "outside.txt"})
            EXPECT_EQ(run("EXPORT TABLE People TO \"" + bad + "\" DELIMITER ','"), ISAM_REMOTEINVREQUEST)
                << bad;
        // link.txt points at this same file, so one check covers the relative path, the absolute
        // path and the link.
        EXPECT_FALSE(std::filesystem::exists(folder + "outside.txt"));
        ASSERT_EQ(run("EXPORT TABLE People TO \"people.txt\" DELIMITER ','"), 0);
        EXPECT_TRUE(std::filesystem::exists(stars + "people.txt"));
        ASSERT_EQ(run("IMPORT TABLE People FROM \"people.txt\" DELIMITER ','"), 0);
        // The earlier cursor was freed above, so the table is opened anew. The position from
        // opening counts the two people and their two imported copies.
        cursor = OpenPeople(c, database, recordSize, p);
        EXPECT_EQ(p.TableCount, 4u);
    });
}

// The statement requests: a live SELECT read through its result cursor, a
// canned one whose kind-3 question the client answers with a stop.
TEST_F(FamiliesFixture, StatementsServeLiveAndCannedResultsAndStopWhenAsked) {
    StartWithRights(kAll);
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        uint32_t database = 0, recordSize = 0;
        TPosition p;
        uint32_t cursor = FillPeople(c, database, recordSize, p, {{"Ada", 20}, {"Bea", 40}, {"Cy", 50}});
        ASSERT_EQ(c.Exchange(request::FreeCursor, [&](TMessageWriter& w) { w.WriteLong(cursor); }), 0);
        auto create = [&] {
            EXPECT_EQ(c.Exchange(request::CreateStmt, [&](TMessageWriter& w) { w.WriteLong(database); }), 0);
            return c.Reply().ReadLong();
        };
        // The byte after the text chooses between a live result, which reads the table itself, and
        // a canned one, which is a table of the statement's own.
        auto prepare = [&](uint32_t statement, const std::string& sql, bool live) {
            return c.Exchange(request::PrepareStmt, [&](TMessageWriter& w) {
                w.WriteLong(statement);
                w.WriteLong(uint32_t(sql.size()));
                w.WriteItem(sql.data(), uint32_t(sql.size()));
                w.WriteByte(live);
                w.WriteLong(uint32_t(-1));
            });
        };
        // Sends without receiving, so that the caller can deal with questions. Each successful
        // call must be followed by Receive until the final reply has come.
        auto execute = [&](uint32_t statement, bool askProgress) {
            return c.Send(request::ExecuteStmt, [&](TMessageWriter& w) {
                w.WriteLong(statement);
                w.WriteWord(0);
                w.WriteByte(askProgress);
                w.WriteByte(0);
                w.WriteByte(0);
            });
        };

        uint32_t live = create();
        ASSERT_EQ(prepare(live, "SELECT * FROM People", true), 0);
        EXPECT_EQ(c.Reply().ReadByte(), 1);  // SELECT
        EXPECT_EQ(c.Reply().ReadByte(), 1);  // live
        c.Reply().ReadByte();
        EXPECT_EQ(c.Reply().ReadByte(), 1);  // select all
        EXPECT_EQ(c.Reply().ReadText(), "Stars");
        // A live result is read through this cursor. It belongs to the statement, which the checks
        // near the end of the test rely on.
        uint32_t result = c.Reply().ReadLong();
        ASSERT_TRUE(execute(live, false));
        ASSERT_EQ(c.Receive(), TReceiveResult::Message);
        ASSERT_EQ(c.Reply().Code(), 0);
        c.Reply().ReadDouble();
        EXPECT_EQ(c.Reply().ReadLong(), 3u);
        TPosition start = ReadPosition(c.Reply());
        // The position from the execute reply is replaced by one at the beginning of the result,
        // and one record is then read ahead from there.
        ASSERT_EQ(c.Exchange(request::SetToBegin, [&](TMessageWriter& w) { w.WriteLong(result); }), 0);
        start = ReadPosition(c.Reply());
        ASSERT_EQ(ReadAhead(c, request::GetNextRecord, result, start, 1), 0);
        EXPECT_EQ(c.Reply().ReadWord(), 0);

        uint32_t canned = create();
        ASSERT_EQ(prepare(canned, "SELECT Name FROM People WHERE Age > 0", false), 0);
        EXPECT_EQ(c.Reply().ReadByte(), 1);
        EXPECT_EQ(c.Reply().ReadByte(), 0);  // a result table of the statement's own
        // Asking for progress makes the server put a question to the client while it runs the
        // statement.
        ASSERT_TRUE(execute(canned, true));
        int questions = 0;
        for (;;) {
            ASSERT_EQ(c.Receive(), TReceiveResult::Message);
            if (c.Reply().Code() != ISAM_REMOTECALLBACK) break;
            // A progress question carries its kind and is answered with one byte. Here 1 means
            // stop, unlike a filter question, where 1 keeps the record.
            ASSERT_EQ(c.Reply().ReadWord(), uint16_t(InterimReplyKind::AbortProgress));
            ++questions;
            // While the question waits, the statement cannot be freed, nor
            // a transaction of its database begun or ended.
            EXPECT_EQ(c.Exchange(request::FreeStmt, [&](TMessageWriter& w) { w.WriteLong(canned); }),
                      ISAM_REMOTECALLBACKERR);
            for (uint16_t code : {request::StartTrans, request::RollbackTrans})
                EXPECT_EQ(c.Exchange(code, [&](TMessageWriter& w) { w.WriteLong(database); }),
                          ISAM_REMOTECALLBACKERR)
                    << code;
            ASSERT_TRUE(c.Send(wire::RequestCallbackResponse, [](TMessageWriter& w) { w.WriteByte(1); }));
        }
        // The stop takes effect at once, so there is no second question. It does not count as an
        // error: the code is 0, and the result simply holds fewer than the three people.
        EXPECT_EQ(questions, 1);
        ASSERT_EQ(c.Reply().Code(), 0);
        c.Reply().ReadDouble();
        EXPECT_LT(c.Reply().ReadLong(), 3u);

        // A live result of chosen columns describes them.
        ASSERT_EQ(prepare(create(), "SELECT Age, Name FROM People", true), 0);
        // The reply starts as above, but the select-all byte is 0, which is why column definitions
        // come at its end. The fields in between must be read past, in order, to reach them.
        EXPECT_EQ(c.Reply().ReadByte(), 1);
        ASSERT_EQ(c.Reply().ReadByte(), 1);
        c.Reply().ReadByte();
        EXPECT_EQ(c.Reply().ReadByte(), 0);
        c.Reply().ReadText();
        c.Reply().ReadLong();
        c.Reply().ReadText();
        for (int i = 0; i < 4; ++i) c.Reply().ReadByte();
        ReadPosition(c.Reply());  // the live table has a cursor of the session already: no table block
        c.Reply().ReadByte();
        ASSERT_EQ(c.Reply().ReadWord(), 2);
        for (const char* name : {"Age", "Name"}) {
            TFieldDefinition d;
            c.Reply().ReadExact(d.Bytes.data(), uint32_t(d.Bytes.size()));
            EXPECT_EQ(d.GetName(), name);
            // Plain columns bring no expression, so the reply must end right after the second
            // definition.
            EXPECT_FALSE(d.GetCalculated());
        }
        EXPECT_TRUE(c.Reply().AtEnd());

        // A computed column of a live result travels with its expression,
        // which a client's cursor can compute from again.
        ASSERT_EQ(prepare(create(), "SELECT Name, Age + 1 AS Next FROM People", true), 0);
        EXPECT_EQ(c.Reply().ReadByte(), 1);
        ASSERT_EQ(c.Reply().ReadByte(), 1);
        c.Reply().ReadByte();
        EXPECT_EQ(c.Reply().ReadByte(), 0);
        c.Reply().ReadText();
        c.Reply().ReadLong();
        c.Reply().ReadText();
        for (int i = 0; i < 4; ++i) c.Reply().ReadByte();
        ReadPosition(c.Reply());
        c.Reply().ReadByte();
        ASSERT_EQ(c.Reply().ReadWord(), 2);
        TFieldDefinition name, next;
        // Both definitions come first. The expression of the calculated column follows them as a
        // length and its bytes, not directly after its own definition.
        c.Reply().ReadExact(name.Bytes.data(), uint32_t(name.Bytes.size()));
        c.Reply().ReadExact(next.Bytes.data(), uint32_t(next.Bytes.size()));
        EXPECT_FALSE(name.GetCalculated());
        ASSERT_TRUE(next.GetCalculated());
        // The vector takes its size from the length just read, so the read after it fills exactly
        // that much.
        std::vector<uint8_t> flat(c.Reply().ReadLong());
        ASSERT_FALSE(flat.empty());
        c.Reply().ReadExact(flat.data(), uint32_t(flat.size()));
        EXPECT_TRUE(c.Reply().AtEnd());
        TExpToken* tree = nullptr;
        // The return value is the number of bytes used. Being equal to the size, it shows that
        // nothing is left over behind the tree.
        ASSERT_EQ(DeserializeExpression(flat, tree), int32_t(flat.size()));
        // Takes over the tree, so it is freed even if a later check ends the test early.
        TExpressionPtr received(tree);
        EXPECT_EQ(received->DataType, next.GetDataType());
        // The root is the addition, and its left side is the column. A number other than 0 shows
        // that the column was already resolved, so the client does not have to look it up by name.
        EXPECT_EQ(received->Left->ColumnName, "Age");
        EXPECT_NE(received->Left->ColumnNumber, 0);

        // Text that cannot be parsed gets the parser's own code, not a general request error.
        EXPECT_EQ(prepare(create(), "SELECT FROM", false), ISAM_SQLPARSE);
        // A file name of a statement is anywhere on the server: refused.
        EXPECT_EQ(prepare(create(), "EXPORT TABLE People TO \"" + folder + "out.txt\" DELIMITER ','", false),
                  ISAM_REMOTEINVREQUEST);
        EXPECT_EQ(c.Exchange(request::PrepareStmt,
                             [&](TMessageWriter& w) {
                                 w.WriteLong(canned);
                                 // Claims 100 bytes while the item holds 6: the length and the
                                 // item must agree before the text is used.
                                 w.WriteLong(100);
                                 w.WriteItem("SELECT", 6);
                             }),
                  ISAM_UNCOMPRESS);
        // The result cursor is the statement's: the client cannot close it.
        EXPECT_EQ(c.Exchange(request::CloseCursor, [&](TMessageWriter& w) { w.WriteLong(result); }),
                  ISAM_REMOTEINVREQUEST);
        // Freeing the statement takes its result cursor along, so both old handles are refused
        // from here on, and a second free is an error, not a silent success.
        ASSERT_EQ(c.Exchange(request::FreeStmt, [&](TMessageWriter& w) { w.WriteLong(live); }), 0);
        EXPECT_EQ(c.Exchange(request::SetToBegin, [&](TMessageWriter& w) { w.WriteLong(result); }),
                  ISAM_REMOTEINVREQUEST);
        EXPECT_EQ(c.Exchange(request::FreeStmt, [&](TMessageWriter& w) { w.WriteLong(live); }),
                  ISAM_REMOTEINVREQUEST);
    });
}

// BLOBs: a client opens the value of a new record, writes it, sends the
// record and reads the stored value back in one exchange; every length it
// names is checked.
TEST_F(FamiliesFixture, BlobsAreWrittenAndReadWithTheirLengthsChecked) {
    // The table is made directly through the engine before the server starts. Fields are numbered
    // from 1 in the requests, which makes Name 1 and Note 2.
    std::vector<TFieldDefinition> fields = LaidOutFields({{"Name", dtString}, {"Note", dtBlob}});
    CreatePeopleTable(*engine, stars, "Notes", fields);
    const uint16_t noteAt = fields[1].GetOffset();
    StartWithRights(kAll);
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        uint32_t database = OpenStars(c);
        ASSERT_EQ(c.Exchange(request::CreateCursor, [&](TMessageWriter& w) { w.WriteLong(database); }), 0);
        uint32_t cursor = c.Reply().ReadLong();
        ASSERT_EQ(c.Exchange(request::OpenCursor,
                             [&](TMessageWriter& w) {
                                 w.WriteLong(cursor);
                                 w.WriteText("Notes");
                                 w.WriteByte(0);
                                 w.WriteByte(0);
                             }),
                  0);
        c.Reply().ReadByte();
        c.Reply().ReadByte();
        uint8_t header[512];
        c.Reply().ReadExact(header, 512);
        // The size of a record is taken from the table header sent on opening, because the record
        // buffers here and in later requests must match it exactly.
        const uint32_t recordSize = LoadLE<uint16_t>(header + DataHeader::RecordSize);
        std::vector<uint8_t> record(recordSize, 0);
        // The BLOB requests share this start: cursor, field 2 and the whole record. The record is
        // captured by reference, so a call sends the bytes as the last reply left them. Opening
        // and writing return a changed record, which has to be read back before the next call.
        auto blobCall = [&](uint16_t code, const std::function<void(TMessageWriter&)>& more) {
            return c.Exchange(code, [&](TMessageWriter& w) {
                w.WriteLong(cursor);
                w.WriteWord(2);
                w.WriteItem(record.data(), recordSize);
                more(w);
            });
        };
        ASSERT_EQ(blobCall(request::OpenBlob,
                           [](TMessageWriter& w) {
                               // The open that comes before the writes sends 2 here; the stored
                               // value is opened with 1 at the end and only read.
                               w.WriteByte(2);
                               w.WriteByte(0);
                           }),
                  0);
        c.Reply().ReadExact(record.data(), recordSize);
        EXPECT_EQ(c.Reply().ReadLong(), 0u);  // an empty value: size 0 and an empty item
        // One byte, as an array of size 0 is not allowed; ReadItem returns the real size, 0.
        uint8_t none[1];
        EXPECT_EQ(c.Reply().ReadItem(none, 1), 0u);
        const std::string text = "twelve bytes";
        // The stated length and the bytes are separate parameters, so the two can be made to
        // disagree.
        auto put = [&](uint32_t length, const std::string& bytes) {
            return blobCall(request::PutBlob, [&](TMessageWriter& w) {
                w.WriteLong(0);
                w.WriteLong(length);
                w.WriteItem(bytes.data(), uint32_t(bytes.size()));
                w.WriteByte(0);
            });
        };
        EXPECT_EQ(put(uint32_t(text.size()) + 1, text), ISAM_UNCOMPRESS);  // the length must be the item's
        // This length would be -16 as a signed number. It gets a code of its own although the item
        // disagrees as well, so the range is checked before the two are compared.
        EXPECT_EQ(put(0xFFFFFFF0u, text), ISAM_INVALIDBLOBLEN);
        ASSERT_EQ(put(uint32_t(text.size()), text), 0);
        c.Reply().ReadExact(record.data(), recordSize);
        auto get = [&](uint32_t offset, uint32_t length) {
            return blobCall(request::GetBlob, [&](TMessageWriter& w) {
                w.WriteLong(offset);
                w.WriteLong(length);
                w.WriteByte(0);
            });
        };
        // The value has 12 bytes and "twelve " takes the first 7, so 12 - 7 = 5 bytes are left of
        // the 100 asked for.
        ASSERT_EQ(get(7, 100), 0);  // past the end: the bytes there are
        EXPECT_EQ(c.Reply().ReadLong(), 5u);
        EXPECT_EQ(c.Reply().ReadText(), "bytes");
        EXPECT_EQ(get(0, 0xFFFFFFF0u), ISAM_INVALIDBLOBLEN);
        EXPECT_EQ(blobCall(request::TruncateBlob,
                           [](TMessageWriter& w) {
                               // Far beyond the 12 bytes stored, so it is refused rather than
                               // filled up.
                               w.WriteLong(1u << 30);  // truncation never grows a value
                               w.WriteByte(0);
                           }),
                  ISAM_INVALIDBLOBLEN);
        EXPECT_EQ(c.Exchange(request::GetBlobSize,
                             [&](TMessageWriter& w) {
                                 w.WriteLong(cursor);
                                 w.WriteWord(1);  // not a BLOB field
                                 w.WriteItem(record.data(), recordSize);
                                 w.WriteByte(0);
                             }),
                  ISAM_NOTABLOB);

        // The record write stores the open value; its modified-value list
        // replaces the content once more.
        int32_t handle = -LoadLE<int32_t>(&record[noteAt + 1]);
        const std::string final = "stored";
        TPosition p;
        ASSERT_EQ(c.Exchange(request::SetToBegin, [&](TMessageWriter& w) { w.WriteLong(cursor); }), 0);
        p = ReadPosition(c.Reply());
        // After the record comes a list of changed values, here one entry of handle, offset,
        // length and bytes. The handle is the negated number found in the record's Note field
        // behind its leading byte.
        auto append = [&](int32_t blobHandle) {
            return c.Exchange(request::AppendRecord, [&](TMessageWriter& w) {
                w.WriteLong(cursor);
                WritePosition(w, p);
                w.WriteItem(record.data(), recordSize);
                w.WriteByte(1);
                w.WriteLong(1);
                w.WriteLong(uint32_t(blobHandle));
                w.WriteLong(0);
                w.WriteLong(uint32_t(final.size()));
                w.WriteItem(final.data(), uint32_t(final.size()));
            });
        };
        // A handle that was not given out is refused. The value that is open must survive this,
        // because the same record is sent again with the right handle just after.
        EXPECT_EQ(append(handle + 1000), ISAM_INVALIDBLOBHANDLE);
        ASSERT_EQ(append(handle), 0);
        p = ReadPosition(c.Reply());
        ASSERT_EQ(c.Exchange(request::ReadFirstRecordBlock,
                             [&](TMessageWriter& w) {
                                 // The stored record is read back because the buffer still holds
                                 // the open value's handle, while the table's copy refers to the
                                 // value as stored.
                                 w.WriteLong(cursor);
                                 w.WriteLong(1);
                             }),
                  0);
        c.Reply().ReadWord();
        ReadPosition(c.Reply());
        ASSERT_EQ(c.Reply().ReadLong(), 1u);
        c.Reply().ReadExact(record.data(), recordSize);
        // A new record may not refer to the stored record's value.
        EXPECT_EQ(c.Exchange(request::AppendRecord,
                             [&](TMessageWriter& w) {
                                 w.WriteLong(cursor);
                                 WritePosition(w, p);
                                 w.WriteItem(record.data(), recordSize);
                                 w.WriteByte(1);
                                 w.WriteLong(0);
                             }),
                  ISAM_INVALIDBLOBHANDLE);
        ASSERT_EQ(blobCall(request::OpenBlob,
                           [](TMessageWriter& w) {
                               w.WriteByte(1);
                               w.WriteByte(0);
                           }),
                  0);
        c.Reply().ReadExact(record.data(), recordSize);
        EXPECT_EQ(c.Reply().ReadLong(), final.size());
        // The six bytes of "stored" are all there is: the list replaced "twelve bytes" as a whole
        // and left no remainder of the longer text.
        EXPECT_EQ(c.Reply().ReadText(), final);
    });
}

// Saving a result and SELECT ... INTO write tables: they need the create
// right on the database written to, whatever the reading user may do.
TEST_F(FamiliesFixture, SavingAResultNeedsTheCreateRightOnItsTarget) {
    // Returns the handle together with the code from preparing, so a caller can use the statement
    // after checking that the code is 0.
    auto statementIn = [&](TWireTestClient& c, uint32_t database, const std::string& sql) {
        EXPECT_EQ(c.Exchange(request::CreateStmt, [&](TMessageWriter& w) { w.WriteLong(database); }), 0);
        uint32_t statement = c.Reply().ReadLong();
        int code = c.Exchange(request::PrepareStmt, [&](TMessageWriter& w) {
            w.WriteLong(statement);
            w.WriteLong(uint32_t(sql.size()));
            w.WriteItem(sql.data(), uint32_t(sql.size()));
            w.WriteByte(0);
            w.WriteLong(uint32_t(-1));
        });
        return std::pair{statement, code};
    };
    // Target database and table name are passed as given, so the server has to judge both. Only
    // the statement must be valid already.
    auto save = [&](TWireTestClient& c, uint32_t statement, const std::string& target,
                    const std::string& name) {
        return c.Exchange(request::SaveResult, [&](TMessageWriter& w) {
            w.WriteLong(statement);
            w.WriteText(target);
            w.WriteText(name);
            w.WriteByte(0);
        });
    };
    // Creating is allowed here but emptying a table is not, which the last check of the test
    // depends on.
    StartWithRights((1 << drRead) | (1 << drCreate) | (1 << drInsert));
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        uint32_t database = 0, recordSize = 0;
        TPosition p;
        FillPeople(c, database, recordSize, p, {{"Ada", 20}, {"Bea", 40}});
        auto [statement, code] = statementIn(c, database, "SELECT Name FROM People WHERE Age > 30");
        ASSERT_EQ(code, 0);
        // Saving copies a result, so the statement is run before the cases below. They all save
        // this same result.
        ASSERT_EQ(c.Exchange(request::ExecuteStmt,
                             [&](TMessageWriter& w) {
                                 w.WriteLong(statement);
                                 w.WriteWord(0);
                                 w.WriteByte(0);
                                 w.WriteByte(0);
                                 w.WriteByte(0);
                             }),
                  0);
        struct {
            const char* target;
            const char* name;
            int code;
        } cases[] = {{"Moons", "Kept", ISAM_REMOTENOTAUTH},    // bob may only read there
                     {"Nowhere", "Kept", ISAM_REMOTENODB},     // not a database of bob's
                     {"", "../Kept", ISAM_REMOTEINVREQUEST},   // a table name, not a path
                     {"/tmp", "Kept", ISAM_REMOTEINVREQUEST},  // a database name, not a path
                     {"", "Kept", 0}};
        // The one permitted save comes last, so the refusals before it cannot be due to a table
        // that already exists.
        for (const auto& k : cases)
            EXPECT_EQ(save(c, statement, k.target, k.name), k.code) << k.target << k.name;
        EXPECT_TRUE(std::filesystem::exists(stars + "Kept.dat"));
        // Moons refused the save, and no file may be left there from the attempt.
        EXPECT_FALSE(std::filesystem::exists(folder + "moons/Kept.dat"));

        // A result written into Stars gives its user no further right there.
        auto [into, intoCode] = statementIn(c, database, "SELECT Name INTO Copied FROM People");
        // The create right is already needed for preparing an INTO statement; this user has it,
        // while the reader in the next test is stopped at this point.
        ASSERT_EQ(intoCode, 0);
        ASSERT_EQ(c.Exchange(request::ExecuteStmt,
                             [&](TMessageWriter& w) {
                                 w.WriteLong(into);
                                 w.WriteWord(0);
                                 for (int i = 0; i < 3; ++i) w.WriteByte(0);
                             }),
                  0);
        uint32_t size = 0;
        TPosition q;
        uint32_t cursor = OpenPeople(c, database, size, q);
        // The user created a table in Stars a moment ago, yet still may not empty People: creating
        // by statement must not widen the rights that were configured.
        EXPECT_EQ(c.Exchange(request::EmptyTable, [&](TMessageWriter& w) { w.WriteLong(cursor); }),
                  ISAM_REMOTENOTAUTH);
    });
}

// Covers both ways to turn a result into a table without the create right. The INTO statement
// fails while being prepared; the plain SELECT is allowed, and the save after it is what fails.
TEST_F(FamiliesFixture, AReaderCannotSaveOrSelectIntoATable) {
    StartWithRights(1 << drRead);
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        uint32_t database = OpenStars(c);
        for (const char* sql :
             {"SELECT Name INTO Kept FROM People", "SELECT Name FROM People WHERE Age > 1"}) {
            ASSERT_EQ(c.Exchange(request::CreateStmt, [&](TMessageWriter& w) { w.WriteLong(database); }), 0);
            uint32_t statement = c.Reply().ReadLong();
            int code = c.Exchange(request::PrepareStmt, [&](TMessageWriter& w) {
                w.WriteLong(statement);
                w.WriteLong(uint32_t(std::strlen(sql)));
                w.WriteItem(sql, uint32_t(std::strlen(sql)));
                w.WriteByte(0);
                w.WriteLong(uint32_t(-1));
            });
            // Tells the two statements apart; the refused one has nothing to save, so the loop
            // goes on to the next.
            if (std::strstr(sql, "INTO")) {
                EXPECT_EQ(code, ISAM_REMOTENOTAUTH);
                continue;
            }
            ASSERT_EQ(code, 0);
            // The statement was prepared but not run, and the answer is still the rights error, so
            // the right is checked before the server looks for a result.
            EXPECT_EQ(c.Exchange(request::SaveResult,
                                 [&](TMessageWriter& w) {
                                     w.WriteLong(statement);
                                     w.WriteText("");
                                     w.WriteText("Kept");
                                     w.WriteByte(0);
                                 }),
                      ISAM_REMOTENOTAUTH);
        }
        EXPECT_FALSE(std::filesystem::exists(stars + "Kept.dat"));
    });
}

}  // namespace
