/*
 * Drives a running server over its administration port with test clients and checks reply codes,
 * reply contents, log messages and the state left behind. A test changes settings or the clock if
 * it needs to, calls Start, whose callback can add users or handlers before clients connect, and
 * then does its client work inside RunClient. Requests are built by small functions that write
 * items in wire order, and replies are read back in that same strict order, so a field skipped or
 * added shifts everything after it. The catalogue test works through tables whose rows depend on
 * the rows before them. Where the server acts on its own threads, the tests poll for the outcome
 * before checking it.
 */
#include <cstring>

#include "dbengine/core/errors.h"
#include "dbengine/server/admin_requests.h"
#include "dbengine/server/session_requests.h"
#include "platform/os/system.h"
#include "server_fixture.h"

namespace {

using TItems = std::function<void(TMessageWriter&)>;

// No test adds the user Admin, yet each login as Admin that should succeed uses this password, so
// it has to match the account the server starts with.
constexpr const char* kAdminPassword = "KVXopur";

// The message a client shows for the error reply just received.
std::string ErrorText(TWireTestClient& c) {
    // Call this straight after the exchange that failed, as it consumes the texts of the current
    // reply. They fill the context from index 1 upwards in the order sent, while the server
    // address is set here and not read from the reply.
    TErrorContext context;
    context.ServerAddress = "127.0.0.1";
    for (int i = 1; i < TErrorContext::Count; ++i) context[i] = c.Reply().ReadText();
    return FormatEngineErrorMessage(c.Reply().Code(), context, 0);
}

// Builds an item writer that sends the texts in order and then whatever the optional second writer
// adds. Both are captured by value because the result is stored in tables and runs long after the
// arguments are gone.
TItems Texts(std::vector<std::string> texts, std::function<void(TMessageWriter&)> more = nullptr) {
    return [texts, more](TMessageWriter& w) {
        for (const auto& t : texts) w.WriteText(t);
        if (more) more(w);
    };
}

// For requests that end in a 32-bit number, such as the rights of a database user: Texts writes
// the strings first, then the number follows.
TItems TextsAndLong(std::vector<std::string> texts, uint32_t value) {
    return Texts(std::move(texts), [value](TMessageWriter& w) { w.WriteLong(value); });
}

// A list travels as a count followed by that many texts. The reader is left just behind the last
// one, so two lists in a row can be read with two calls, as the settings test does.
std::vector<std::string> ReadList(TMessageReader& r) {
    std::vector<std::string> list(r.ReadLong());
    for (auto& s : list) s = r.ReadText();
    return list;
}

// The items of an event after its name.
void EventItems(TMessageWriter& w, uint8_t kind, TDateTime day, double fromHour, double toHour) {
    // The order here is the wire order, and the last event test reads the same fields back by
    // position. With day 46000 and hours 1 and 2 the dates become 45999 and 46001 and the times
    // 1/24 and 2/24 of a day, so the date range surrounds the given day and the hours decide
    // whether the event is due.
    w.WriteText("runs at night");
    w.WriteByte(kind);
    w.WriteDouble(day - 1);
    w.WriteDouble(day + 1);
    w.WriteDouble(fromHour / 24);
    w.WriteDouble(toHour / 24);
    w.WriteWord(1);
    // No weekday and no month is marked; both arrays go out as zeros but still have to be sent at
    // full length, 7 and 12 bytes.
    uint8_t weekdays[7] = {};
    w.WriteItem(weekdays, 7);
    w.WriteByte(1);
    w.WriteByte(1);
    uint8_t months[12] = {};
    w.WriteItem(months, 12);
}

// Adds the two ways of opening a connection that the tests need: one to the administration port
// and one for ordinary data sessions, which the administrator then lists, disconnects or removes.
class AdminFixture : public ServerFixture {
protected:
    // The flag is set after the base SetUp, so nothing done there can override it, and before a
    // test calls Start.
    void SetUp() override {
        ServerFixture::SetUp();
        standInHandlers = false;
    }
    // An administrator's connection: encrypted, logged in.
    void OpenAdmin(TWireTestClient& c, const std::string& user = "Admin",
                   const std::string& password = kAdminPassword) {
        // The ASSERT macros need a function returning void and leave just this function when they
        // fail, so the calling test carries on after a failed login.
        ASSERT_EQ(c.Connect(true, "Console 1"), 0);
        ASSERT_EQ(c.Login(user, password), 0);
    }
    // A data client's connection, logged in as the user (none: no login);
    // its session handle.
    uint32_t OpenData(TWireTestClient& c, const std::string& identity, const std::string& user = "",
                      const std::string& password = "") {
        // Zero stands for a failed connect or login, which is why callers check the handle against
        // 0 before using it. The handle is read before Login, because Login is an exchange with a
        // reply of its own.
        if (c.Connect(false, identity) != 0) return 0;
        uint32_t handle = c.Reply().ReadLong();
        if (!user.empty() && c.Login(user, password) != 0) return 0;
        return handle;
    }
};

TEST_F(AdminFixture, ConnectNeedsEncryptionAndVersionFourAndLoginAnAdministrator) {
    settings.PlainConnections = true;  // the plain case: a client without TLS
    Start([](TConfiguration& c) {
        c.AddUser("clerk", "pw", "", false);
        TConfigSettings s = c.GetSettings();
        s.LoginsDisabled = 1;  // not for administrators
        c.SetSettings(s);
    });
    RunClient([&] {
        // The rows mark the edges of the accepted versions: 39999 and 50000 are refused and 49999
        // is accepted. The first row has a version inside that range, so its refusal can come from
        // the lack of encryption alone.
        struct Case {
            int64_t version;
            bool encrypted;
            int code;
        } cases[] = {
            {40000, false, ISAM_REMOTEENCRYPTREQ},  // even though data connections need none
            {39999, true, ISAM_REMOTEVERSION},
            {50000, true, ISAM_REMOTEVERSION},
            {49999, true, 0},
        };
        for (const Case& k : cases) {
            TWireTestClient c(*engine, server->AdminPort(),
                              k.encrypted ? TWireTestClient::Tls : TWireTestClient::Plain);
            EXPECT_EQ(c.Connect(k.encrypted, "Console 1", 7, k.version), k.code) << k.version;
            if (k.code != 0) {
                // A refusal carries its code and no items, and the server then closes the
                // connection, so nothing further can be tried on this client.
                EXPECT_TRUE(c.Reply().AtEnd());
                EXPECT_TRUE(c.ClosedByServer());
                continue;
            }
            // The accepting reply holds a non-zero session handle, the server's version and 8
            // bytes, in that order. The version is 40000 although the client announced 49999, so
            // the server does not echo the client's number. The 8 bytes are read but not compared.
            EXPECT_NE(c.Reply().ReadLong(), 0u);
            EXPECT_EQ(c.Reply().ReadInt64(), 40000);
            uint8_t id[8];
            c.Reply().ReadExact(id, 8);
            // Before login only the login is served.
            EXPECT_EQ(c.Exchange(request::GetUserNames), ISAM_REMOTEINVREQUEST);
            // Three logins run on one connection: a wrong password, a correct password of a user
            // who is no administrator, then the real one. The first two neither close the
            // connection nor unlock requests, which the repeated GetUserNames shows.
            EXPECT_EQ(c.Login("Admin", "wrong"), ISAM_REMOTEINVLOGIN);
            EXPECT_EQ(c.Login("clerk", "pw"), ISAM_REMOTENOTADMIN);
            EXPECT_EQ(c.Exchange(request::GetUserNames), ISAM_REMOTEINVREQUEST);
            EXPECT_EQ(c.Login("Admin", kAdminPassword), 0);
            EXPECT_EQ(c.Exchange(request::GetUserNames), 0);
            // Codes without a row, the data requests among them.
            for (uint16_t code : {uint16_t(1171), uint16_t(1181), request::ChangePassword, uint16_t(250)})
                EXPECT_EQ(c.Exchange(code), ISAM_REMOTEINVREQUEST) << code;
        }
        // The wrong password and the clerk's login get different codes but leave the same log
        // message, hence two entries. Of the four cases one was unencrypted and one got as far as
        // a successful login, hence one entry each below.
        int refusedLogins = 0;
        for (const auto& e : Logs())
            if (e.Message == "Invalid admin login") {
                ++refusedLogins;
                EXPECT_EQ(e.Category, lcWarning);
            }
        EXPECT_EQ(refusedLogins, 2);
        EXPECT_EQ(CountLogs("Admin connection rejected, encrypted connection required"), 1);
        EXPECT_EQ(CountLogs("Admin login"), 1);

        TConfigSettings s = server->Configuration().GetSettings();
        s.BlockedAddresses = {"127.*"};
        server->Configuration().SetSettings(s);
        TWireTestClient blocked(*engine, server->AdminPort());
        EXPECT_EQ(blocked.Connect(true), ISAM_REMOTEADDRESSBLOCK);
        EXPECT_TRUE(blocked.ClosedByServer());
    });
}

TEST_F(AdminFixture, AnAdministratorsSessionOutlivesADropAndEndsWithLogout) {
    // Even with plain connections permitted in the settings, the unencrypted reconnect below must
    // be refused.
    settings.PlainConnections = true;
    Start();
    RunClient([&] {
        // Handle and secret are declared outside the block because they have to outlive the first
        // client; together with the client's identity they are what a reconnect needs.
        uint32_t handle;
        TWireTestClient::TSessionSecret secret;
        {
            // Leaving this block destroys the client without a Logout, which the server sees as a
            // dropped connection.
            TWireTestClient c(*engine, server->AdminPort());
            ASSERT_EQ(c.Connect(true, "Console 1"), 0);
            handle = c.Reply().ReadLong();
            ASSERT_EQ(c.Login("Admin", kAdminPassword), 0);
            secret = c.SessionSecret();
        }
        // The server notices the drop on its own thread. Without this wait the checks below could
        // run while the old connection still counts as open.
        ASSERT_TRUE(WaitFor(
            [&] { return CountLogs("Admin connection closed, the client closed the connection") == 1; }));
        EXPECT_EQ(server->GetAdminSessionCount(), 1);  // dead, kept for a reconnect
        // Two attempts with the right handle and secret must fail: one without TLS, one with
        // another identity. Neither uses up the session, since the third attempt still gets it.
        TWireTestClient plain(*engine, server->AdminPort(), TWireTestClient::Plain);
        plain.UseSessionSecret(secret);
        EXPECT_EQ(plain.Reconnect(handle, false, "Console 1"), ISAM_REMOTEENCRYPTREQ);
        TWireTestClient other(*engine, server->AdminPort());
        other.UseSessionSecret(secret);
        EXPECT_EQ(other.Reconnect(handle, true, "Console 2"), ISAM_REMOTECONNECT);
        TWireTestClient c(*engine, server->AdminPort());
        c.UseSessionSecret(secret);
        ASSERT_EQ(c.Reconnect(handle, true, "Console 1"), 0);
        EXPECT_EQ(c.Exchange(request::GetServerName), 0);  // still logged in
        // Logout is sent without waiting for a reply, since the server answers it by closing the
        // connection. This time the session goes as well, unlike after the drop above.
        ASSERT_TRUE(c.Send(request::Logout));
        EXPECT_TRUE(c.ClosedByServer());
        ASSERT_TRUE(WaitFor([&] { return server->GetAdminSessionCount() == 0; }));
        // A connection that ends before its login leaves nothing behind.
        {
            TWireTestClient bare(*engine, server->AdminPort());
            ASSERT_EQ(bare.Connect(true, "Console 3"), 0);
            EXPECT_EQ(server->GetAdminSessionCount(), 1);
        }
        EXPECT_TRUE(WaitFor([&] { return server->GetAdminSessionCount() == 0; }));
    });
    // The rejected one is the attempt as Console 2. The unencrypted attempt is refused for a
    // different reason and does not count here.
    EXPECT_EQ(CountLogs("Admin re-connection accepted"), 1);
    EXPECT_EQ(CountLogs("Admin re-connection rejected, session not found"), 1);
}

// Runs a table of additions, reads the catalogue back through requests and from the saved file,
// then runs a table of removals and checks the file again. All rows share one server, so changing
// their order changes the expected results.
TEST_F(AdminFixture, CatalogueRequestsAndTheirErrors) {
    Start();
    const std::string sales = folder + "sales";
    // An empty error text means that the message is not compared, which holds for successes and
    // also for the malformed events, where the code alone is checked.
    struct Case {
        uint16_t code;
        TItems items;
        int result;
        std::string error;  // the message of an error reply
    };
    // Each name is added before the row that expects it to be a duplicate. Names match without
    // regard to case, so BOB collides with bob, while the message repeats the name as the client
    // spelled it.
    const Case adds[] = {
        {request::AddUser, Texts({""}), ISAM_REMOTEINVUSER, "The user name is either invalid or blank"},
        {request::AddUser, Texts({"bob", "pw1", "Bob"}, [](auto& w) { w.WriteByte(0); }), 0, ""},
        {request::AddUser, Texts({"BOB", "x", ""}, [](auto& w) { w.WriteByte(0); }), ISAM_REMOTEDUPUSER,
         "The user 'BOB' already exists on the database server at '127.0.0.1'"},
        {request::ModifyUser, Texts({"nobody", "x", ""}, [](auto& w) { w.WriteByte(0); }), ISAM_REMOTENOUSER,
         "The user 'nobody' does not exist on the database server at '127.0.0.1'"},
        // The reserved and empty names are refused before any other item is read.
        {request::AddDb, Texts({"mEmOrY"}), ISAM_REMOTEINVDB,
         "The database name or directory is either invalid or blank"},
        {request::AddDb, Texts({""}), ISAM_REMOTEINVDB,
         "The database name or directory is either invalid or blank"},
        {request::AddDb, Texts({"REMOTE_QUERY"}), ISAM_REMOTEINVDB,
         "The database name or directory is either invalid or blank"},
        {request::AddDb, Texts({"Sales", "the shop", sales}), 0, ""},
        {request::AddDb, Texts({"SALES", "", sales}), ISAM_REMOTEDUPDB,
         "The database 'SALES' already exists on the database server at '127.0.0.1'"},
        {request::ModifyDb, Texts({"Nope", "", sales}), ISAM_REMOTENODB,
         "The database 'Nope' does not exist on the database server at '127.0.0.1'"},
        {request::AddDbUser, TextsAndLong({"Sales", ""}, 5), ISAM_REMOTEINVDBUSER,
         "The database user name is either invalid or blank"},
        {request::AddDbUser, TextsAndLong({"Nope", "b*"}, 5), ISAM_REMOTENODB,
         "The database 'Nope' does not exist on the database server at '127.0.0.1'"},
        {request::AddDbUser, TextsAndLong({"Sales", "b*"}, 5), 0, ""},
        {request::AddDbUser, TextsAndLong({"Sales", "B*"}, 1), ISAM_REMOTEDUPDBUSER,
         "The database user 'B*' already exists for the database 'Sales' on the database server at "
         "'127.0.0.1'"},
        {request::ModifyDbUser, TextsAndLong({"Sales", "x*"}, 1), ISAM_REMOTENODBUSER,
         "The database user 'x*' does not exist for the database 'Sales' on the database server at "
         "'127.0.0.1'"},
        {request::AddProc, Texts({"", ""}), 11299, "The procedure name is either invalid or blank"},
        {request::AddProc, Texts({"Tally", "counts"}), 0, ""},
        {request::AddProc, Texts({"tally", ""}), 11301,
         "The procedure 'tally' already exists on the database server at '127.0.0.1'"},
        {request::ModifyProc, Texts({"Nope", ""}), 11300,
         "The procedure 'Nope' does not exist on the database server at '127.0.0.1'"},
        {request::AddProcUser, TextsAndLong({"Tally", ""}, 1), 11302,
         "The procedure user name is either invalid or blank"},
        {request::AddProcUser, TextsAndLong({"Tally", "b*"}, 1), 0, ""},
        {request::AddProcUser, TextsAndLong({"Tally", "b*"}, 1), 11304,
         "The procedure user 'b*' already exists for the database 'Tally' on the database server at "
         "'127.0.0.1'"},
        {request::ModifyProcUser, TextsAndLong({"Tally", "z*"}, 1), 11303,
         "The procedure user 'z*' does not exist for the database 'Tally' on the database server at "
         "'127.0.0.1'"},
        {request::AddEvent, Texts({""}), 11305, "The event name is either invalid or blank"},
        {request::AddEvent, Texts({"Nightly"}, [](auto& w) { EventItems(w, rkDaily, 46000, 1, 2); }), 0, ""},
        {request::AddEvent, Texts({"NIGHTLY"}, [](auto& w) { EventItems(w, rkDaily, 46000, 1, 2); }), 11307,
         "The event 'NIGHTLY' already exists on the database server at '127.0.0.1'"},
        {request::ModifyEvent, Texts({"Nope"}, [](auto& w) { EventItems(w, rkDaily, 46000, 1, 2); }), 11306,
         "The event 'Nope' does not exist on the database server at '127.0.0.1'"},
        // Hostile values of an event are refused as malformed.
        {request::ModifyEvent, Texts({"Nightly"}, [](auto& w) { EventItems(w, 9, 46000, 1, 2); }),
         ISAM_UNCOMPRESS, ""},
        {request::ModifyEvent, Texts({"Nightly"}, [](auto& w) { EventItems(w, rkDaily, 1e300, 1, 2); }),
         ISAM_UNCOMPRESS, ""},
    };
    // Undoes the additions, with the users of a procedure or database going before their owner.
    // Each deletion is followed by a request for the same name that must fail, so a deletion that
    // reports success without effect is caught.
    const Case removes[] = {
        {request::DeleteProcUser, Texts({"Tally", "b*"}), 0, ""},
        {request::DeleteProcUser, Texts({"Tally", "b*"}), 11303,
         "The procedure user 'b*' does not exist for the database 'Tally' on the database server at "
         "'127.0.0.1'"},
        {request::DeleteProc, Texts({"Tally"}), 0, ""},
        {request::GetProc, Texts({"Tally"}), 11300,
         "The procedure 'Tally' does not exist on the database server at '127.0.0.1'"},
        {request::DeleteDbUser, Texts({"Sales", "b*"}), 0, ""},
        {request::GetDbUser, Texts({"Sales", "b*"}), ISAM_REMOTENODBUSER,
         "The database user 'b*' does not exist for the database 'Sales' on the database server at "
         "'127.0.0.1'"},
        {request::DeleteDb, Texts({"Sales"}), 0, ""},
        {request::DeleteDb, Texts({"Sales"}), ISAM_REMOTENODB,
         "The database 'Sales' does not exist on the database server at '127.0.0.1'"},
        {request::DeleteUser, Texts({"bob"}), 0, ""},
        {request::GetUser, Texts({"bob"}), ISAM_REMOTENOUSER,
         "The user 'bob' does not exist on the database server at '127.0.0.1'"},
        {request::DeleteEvent, Texts({"Nightly"}), 0, ""},
        {request::GetEvent, Texts({"Nightly"}), 11306,
         "The event 'Nightly' does not exist on the database server at '127.0.0.1'"},
    };
    // The result code is compared first, because the texts of ErrorText are in the reply only when
    // the request failed. A failed ASSERT leaves this lambda, not the loop that calls it.
    auto run = [&](TWireTestClient& c, const Case& k) {
        ASSERT_EQ(c.Exchange(k.code, k.items), k.result) << k.code << " " << k.error;
        if (!k.error.empty()) { EXPECT_EQ(ErrorText(c), k.error); }
    };
    // Loads the server's configuration file into a separate object, so the checks see what was
    // written to disk and not what the server holds in memory.
    auto reload = [&](TConfiguration& copy) {
        copy.SetFileName(server->ConfigFileName());
        copy.Load();
    };
    RunClient([&] {
        TWireTestClient c(*engine, server->AdminPort());
        OpenAdmin(c);
        for (const Case& k : adds) run(c, k);

        // What the catalogue now holds, through the read requests.
        ASSERT_EQ(c.Exchange(request::GetUserNames), 0);
        EXPECT_EQ(ReadList(c.Reply()), (std::vector<std::string>{"Admin", "bob"}));
        ASSERT_EQ(c.Exchange(request::GetUser, Texts({"bob"})), 0);
        EXPECT_EQ(c.Reply().ReadText(), "");  // the stored password never leaves the server
        EXPECT_EQ(c.Reply().ReadText(), "Bob");
        EXPECT_EQ(c.Reply().ReadByte(), 0);
        ASSERT_EQ(c.Exchange(request::GetDbNames), 0);
        EXPECT_EQ(ReadList(c.Reply()), std::vector<std::string>{"Sales"});
        // The database was added as Sales; asking for it in lower case shows that reads ignore
        // case too.
        ASSERT_EQ(c.Exchange(request::GetDb, Texts({"sales"})), 0);
        EXPECT_EQ(c.Reply().ReadText(), "the shop");
        ASSERT_EQ(c.Exchange(request::GetDbUserNames, Texts({"Sales"})), 0);
        EXPECT_EQ(ReadList(c.Reply()), std::vector<std::string>{"b*"});
        ASSERT_EQ(c.Exchange(request::GetDbUser, Texts({"Sales", "b*"})), 0);
        // Still 5: the refused duplicate B* carried 1 and must not have overwritten the first
        // entry.
        EXPECT_EQ(c.Reply().ReadLong(), 5u);
        ASSERT_EQ(c.Exchange(request::GetProcNames), 0);
        EXPECT_EQ(ReadList(c.Reply()), std::vector<std::string>{"Tally"});
        ASSERT_EQ(c.Exchange(request::GetProcUser, Texts({"Tally", "b*"})), 0);
        EXPECT_EQ(c.Reply().ReadLong(), 1u);
        ASSERT_EQ(c.Exchange(request::GetEventNames), 0);
        EXPECT_EQ(ReadList(c.Reply()), std::vector<std::string>{"Nightly"});
        ASSERT_EQ(c.Exchange(request::GetEvent, Texts({"nightly"})), 0);
        EXPECT_EQ(c.Reply().ReadText(), "runs at night");
        // The event is still daily, so the refused ModifyEvent with kind 9 left the stored one
        // untouched.
        EXPECT_EQ(c.Reply().ReadByte(), rkDaily);

        // A user read and written back without a password keeps it.
        ASSERT_EQ(
            c.Exchange(request::ModifyUser, Texts({"bob", "", "Bob B."}, [](auto& w) { w.WriteByte(0); })),
            0);
        EXPECT_TRUE(server->Configuration().CheckLogin("bob", "pw1", "127.0.0.1"));

        // The file follows every change (procedures live in memory only).
        {
            TConfiguration copy(*engine);
            reload(copy);
            std::string password, description, directory;
            // Starts as true, the opposite of what is expected, so the check passes only if
            // GetUser really writes the flag. The rights below start at 0 for the same reason.
            bool administrator = true;
            ASSERT_TRUE(copy.GetUser("bob", password, description, administrator));
            EXPECT_EQ(description, "Bob B.");
            EXPECT_FALSE(administrator);
            uint32_t rights = 0;
            EXPECT_TRUE(copy.GetDatabaseUser("Sales", "b*", rights));
            EXPECT_EQ(rights, 5u);
            TConfigEvent e;
            EXPECT_TRUE(copy.GetEvent("Nightly", e));
        }
        for (const Case& k : removes) run(c, k);
        {
            // A new object is loaded after the removals. Only the administrator's own account is
            // left.
            TConfiguration copy(*engine);
            reload(copy);
            std::vector<std::string> users, databases, events;
            copy.GetUserNames(users);
            copy.GetDatabaseNames("Admin", false, databases);
            copy.GetEventNames(events);
            EXPECT_EQ(users, std::vector<std::string>{"Admin"});
            EXPECT_TRUE(databases.empty());
            EXPECT_TRUE(events.empty());
        }
    });
}

TEST_F(AdminFixture, SettingsStatusAndLog) {
    settings.ServerName = "Zid server";
    settings.ServerDescription = "couples";
    // Noon of day 46000. The server starts at this moment, and the uptime check further down
    // counts from it.
    clock = 46000.5;
    Start();
    RunClient([&] {
        TWireTestClient c(*engine, server->AdminPort());
        OpenAdmin(c);
        // Sends a whole configuration in wire order with three values left open. The last one is
        // the announced length of the blocked list; a text follows only when it is 1, so a huge
        // count announces entries that are not there.
        auto modify = [&](uint16_t timeout, uint16_t sweep, uint32_t blockedCount) {
            return c.Exchange(request::ModifyConfig, [&](TMessageWriter& w) {
                w.WriteByte(1);
                w.WriteWord(20);
                w.WriteWord(timeout);
                w.WriteWord(sweep);
                w.WriteWord(600);
                w.WriteWord(8);
                w.WriteText("tmp");
                w.WriteLong(2);
                w.WriteText("127.*");
                w.WriteText("10.*");
                w.WriteLong(blockedCount);
                if (blockedCount == 1) w.WriteText("10.0.0.9");
            });
        };
        ASSERT_EQ(modify(10, 0, 1), 0);
        ASSERT_EQ(c.Exchange(request::GetConfig), 0);
        TMessageReader& r = c.Reply();
        EXPECT_EQ(r.ReadByte(), 1);
        EXPECT_EQ(r.ReadWord(), 20);
        EXPECT_EQ(r.ReadWord(), MinConnectionTimeout);  // a time-out of 10 becomes 60
        EXPECT_EQ(r.ReadWord(), 1);                     // a sweep needs a second at least
        EXPECT_EQ(r.ReadWord(), 600);
        EXPECT_EQ(r.ReadWord(), 8);
        EXPECT_EQ(r.ReadText(), "tmp");
        EXPECT_EQ(ReadList(r), (std::vector<std::string>{"127.*", "10.*"}));
        EXPECT_EQ(ReadList(r), std::vector<std::string>{"10.0.0.9"});
        // A list that announces more texts than it may hold changes nothing.
        EXPECT_EQ(modify(300, 5, 0xFFFFFFFFu), ISAM_UNCOMPRESS);
        // The refused request carried a time-out of 300 ahead of the bad list. The value is still
        // 60, so no field is applied until the whole request has been read.
        EXPECT_EQ(server->Configuration().GetSettings().ConnectionTimeout, 60);

        // Pairs each request that takes no items with a check of its reply. The checks read the
        // ports and the clock when they run, not when the table is built.
        struct Status {
            uint16_t code;
            std::function<void(TMessageReader&)> check;
        } status[] = {
            {request::GetServerName, [](auto& r) { EXPECT_EQ(r.ReadText(), "Zid server"); }},
            {request::GetServerDesc, [](auto& r) { EXPECT_EQ(r.ReadText(), "couples"); }},
            {request::GetMainPort, [&](auto& r) { EXPECT_EQ(int(r.ReadLong()), server->MainPort()); }},
            {request::GetAdminPort, [&](auto& r) { EXPECT_EQ(int(r.ReadLong()), server->AdminPort()); }},
            {request::GetMainAddress, [](auto& r) { EXPECT_EQ(r.ReadText(), "127.0.0.1"); }},
            {request::GetAdminAddress, [](auto& r) { EXPECT_EQ(r.ReadText(), "127.0.0.1"); }},
            {request::GetDateTime, [&](auto& r) { EXPECT_EQ(r.ReadDouble(), clock.load()); }},
            {request::GetUtcDateTime, [](auto& r) { EXPECT_NEAR(r.ReadDouble(), UtcNow(), 0.001); }},
            {request::GetMemoryUsage, [](auto& r) { EXPECT_GE(r.ReadDouble(), 0.0); }},
            {request::GetUptime, [](auto& r) { EXPECT_EQ(r.ReadInt64(), 3600); }},
            {request::GetLogCount, [](auto& r) { EXPECT_EQ(r.ReadLong(), 0u); }},  // no count handler
            {request::SessionParams, [](auto& r) { EXPECT_TRUE(r.AtEnd()); }},
        };
        // Moves the clock on by one hour, 1/24 of a day, which is where the expected uptime of
        // 3600 seconds comes from.
        clock = 46000.5 + 1.0 / 24;
        for (const auto& s : status) {
            ASSERT_EQ(c.Exchange(s.code), 0) << s.code;
            s.check(c.Reply());
        }
        // Without a record handler a log record is 416 zero bytes.
        ASSERT_EQ(c.Exchange(request::GetLogRecord, [](auto& w) { w.WriteLong(1); }), 0);
        uint8_t record[416], zero[416] = {};
        c.Reply().ReadExact(record, 416);
        EXPECT_EQ(std::memcmp(record, zero, 416), 0);

        // Stopping closes the main port, shown as 0, and makes the uptime -1, but the
        // administration connection keeps working; otherwise nobody could start the server again
        // from here.
        ASSERT_EQ(c.Exchange(request::StopServer), 0);
        EXPECT_EQ(server->MainPort(), 0);
        ASSERT_EQ(c.Exchange(request::GetUptime), 0);
        EXPECT_EQ(c.Reply().ReadInt64(), -1);
        ASSERT_EQ(c.Exchange(request::StartServer), 0);
        EXPECT_GT(server->MainPort(), 0);
        // This client is created after the restart because the port it needs was 0 while the
        // server was stopped.
        TWireTestClient data(*engine, server->MainPort());
        EXPECT_EQ(data.Connect(false), 0);
    });
}

TEST_F(AdminFixture, SessionListAsAnAdministratorSeesIt) {
    Start([](TConfiguration& c) { c.AddUser("bob", "pw1", "", false); });
    RunClient([&] {
        TWireTestClient a(*engine, Port()), b(*engine, Port());
        // The order of these two calls matters: the session opened first is number 1 in the list,
        // and that is the one inspected below.
        const uint32_t logged = OpenData(a, "PC A", "bob", "pw1");
        const uint32_t bare = OpenData(b, "PC B");
        ASSERT_NE(logged, 0u);
        ASSERT_NE(bare, 0u);
        TWireTestClient c(*engine, server->AdminPort());
        OpenAdmin(c);
        auto count = [&](uint16_t code) {
            EXPECT_EQ(c.Exchange(code), 0);
            return c.Reply().ReadLong();
        };
        EXPECT_EQ(count(request::GetSessions), 2u);
        EXPECT_EQ(count(request::GetConnectedSessions), 2u);
        // Sessions are asked for by position, counted from 1, not by handle. A leading byte of 1
        // says that one was found and that its details follow.
        ASSERT_EQ(c.Exchange(request::GetSessionInfo, [](auto& w) { w.WriteLong(1); }), 0);
        TMessageReader& r = c.Reply();
        EXPECT_EQ(r.ReadByte(), 1);
        EXPECT_EQ(r.ReadLong(), logged);
        // The test never moves the clock, so the time stored in the session equals the present
        // one. The second time is read only to get past it.
        EXPECT_EQ(r.ReadDouble(), clock.load());
        r.ReadDouble();
        EXPECT_EQ(r.ReadText(), "bob");
        EXPECT_EQ(r.ReadText(), "127.0.0.1");
        EXPECT_EQ(r.ReadByte(), 1);  // hidden: inside TLS
        EXPECT_EQ(r.ReadText(), "127.0.0.1");
        // With two sessions, 0 and 3 lie just outside the list on either side. The answer is a
        // success whose single byte is 0, not an error code.
        for (uint32_t number : {0u, 3u}) {
            ASSERT_EQ(c.Exchange(request::GetSessionInfo, [&](auto& w) { w.WriteLong(number); }), 0);
            EXPECT_EQ(c.Reply().ReadByte(), 0);
            EXPECT_TRUE(c.Reply().AtEnd());
        }
        // Both actions take a session handle and answer with one byte, non-zero if the session was
        // found; an unknown handle is no error.
        auto act = [&](uint16_t code, uint32_t handle) {
            EXPECT_EQ(c.Exchange(code, [&](auto& w) { w.WriteLong(handle); }), 0);
            return c.Reply().ReadByte() != 0;
        };
        // Disconnected: a logged-in session stays as a dead one, one without
        // a user goes.
        EXPECT_TRUE(act(request::DisconnectSession, logged));
        EXPECT_TRUE(act(request::DisconnectSession, bare));
        EXPECT_TRUE(a.ClosedByServer());
        EXPECT_TRUE(b.ClosedByServer());
        // One session is left in total and none is connected: the one of bob waits for a
        // reconnect, the one without a user is gone.
        EXPECT_EQ(count(request::GetSessions), 1u);
        EXPECT_EQ(count(request::GetConnectedSessions), 0u);
        // The dead session can be taken back, then an administrator removes it.
        TWireTestClient again(*engine, Port());
        // The new client takes over the secret of the disconnected one, without which it could not
        // claim the session.
        again.UseSessionSecret(a.SessionSecret());
        ASSERT_EQ(again.Reconnect(logged, false, "PC A"), 0);
        EXPECT_TRUE(act(request::RemoveSession, logged));
        EXPECT_TRUE(again.ClosedByServer());
        EXPECT_EQ(count(request::GetSessions), 0u);
        // Its client finds no session to return to.
        TWireTestClient late(*engine, Port());
        late.UseSessionSecret(again.SessionSecret());
        EXPECT_EQ(late.Reconnect(logged, false, "PC A"), ISAM_REMOTECONNECT);
        // Unknown handles, and administration sessions, are not found.
        EXPECT_FALSE(act(request::RemoveSession, 12345));
        EXPECT_FALSE(act(request::DisconnectSession, logged));
    });
    // The list holds the events of data sessions alone: the administrator's login leaves no entry,
    // and neither does the late reconnect that was refused.
    EXPECT_EQ(Events(), (std::vector<std::string>{"connect", "login bob", "connect", "disconnect", "logout",
                                                  "reconnect", "logout"}));
}

// A session removed by an administrator while its own connection serves a
// request stays alive until that request is over.
TEST_F(AdminFixture, RemovingASessionWaitsForItsRequestInProgress) {
    // Steps the two sides through the test: 1 means that the handler is running, 2 allows it to
    // finish.
    std::atomic<int> stage{0};
    std::atomic<bool> aliveAfterRemoval{false};
    Start([&](TConfiguration& c) {
        c.AddUser("bob", "pw1", "", false);
        // Registered in the Start callback, so the handler is in place before a client can send
        // request 600.
        server->DataRequests[600] = [&](TBaseThread& t) {
            TBaseSession* mine = t.Session.load();
            stage = 1;
            // Gives up after 500 rounds of 10 ms, about 5 seconds, so a failure elsewhere ends in
            // a failed check and not in a hanging test. The other polling loops here have the same
            // limit.
            for (int i = 0; i < 500 && stage.load() < 2; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // The pointer was taken before the removal, so its validity is checked before it is
            // followed; the order of the two conditions matters.
            aliveAfterRemoval = TSafeObject::IsValid(mine) && mine->Handle() != 0;
            t.BeginReply(0);
        };
    });
    RunClient([&] {
        TWireTestClient a(*engine, Port());
        const uint32_t handle = OpenData(a, "PC A", "bob", "pw1");
        ASSERT_NE(handle, 0u);
        // Send, not Exchange: the reply comes only after stage 2, so waiting for it here would
        // block the thread that has to set that stage.
        ASSERT_TRUE(a.Send(600));
        // The removal must not begin before the handler runs, or it would meet an idle session and
        // prove nothing.
        for (int i = 0; i < 500 && stage.load() < 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Stays -1 until the administrator's request has been answered, which tells "no answer
        // yet" apart from the answers 0 and 1.
        std::atomic<int> removed{-1};
        // Needs a thread of its own, because the RemoveSession request is not answered until the
        // handler has finished, and this thread is the one that releases the handler.
        std::thread admin([&] {
            TWireTestClient c(*engine, server->AdminPort());
            OpenAdmin(c);
            if (c.Exchange(request::RemoveSession, [&](auto& w) { w.WriteLong(handle); }) == 0)
                removed = c.Reply().ReadByte();
        });
        // The session leaves the list at once, but is not freed yet.
        for (int i = 0; i < 500 && server->GetSessionCount() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(server->GetSessionCount(), 0);
        // The session has left the list while the administrator still waits. Both must be checked
        // before stage 2 lets the handler go.
        EXPECT_EQ(removed.load(), -1);
        stage = 2;
        // Once the removal has been answered the handler is over, so its flag is set and can be
        // read below.
        admin.join();
        EXPECT_EQ(removed.load(), 1);
        EXPECT_TRUE(aliveAfterRemoval.load());
        EXPECT_TRUE(a.ClosedByServer());
    });
}

TEST_F(AdminFixture, EventsAddedByAnAdministratorRunInTheirWindow) {
    const TDateTime day = 46000;
    clock = day + 12.0 / 24;
    Start();
    // Stands in for the event's work and reports it as completed, which the log message checked
    // below depends on.
    engine->SetServerScheduledEventHook(this,
                                        [](void*, const std::string&, bool& completed) { completed = true; });
    RunClient([&] {
        TWireTestClient c(*engine, server->AdminPort());
        OpenAdmin(c);
        ASSERT_EQ(c.Exchange(request::AddEvent,
                             Texts({"Nightly"}, [&](auto& w) { EventItems(w, rkOnce, day, 1, 2); })),
                  0);
    });
    // Triggers the check directly and then waits until no event thread is left, so the log counts
    // that follow are final.
    auto check = [&] {
        server->CheckScheduledEvents();
        ASSERT_TRUE(WaitFor([&] { return server->RunningEventThreads() == 0; }));
    };
    check();  // noon: outside the window
    EXPECT_EQ(CountLogs("Scheduled event Nightly started"), 0);
    // Sets the clock back from noon to 01:30, which is 46000.0625 and lies between the hours 1 and
    // 2 given to the event.
    clock = day + 1.5 / 24;
    check();
    EXPECT_EQ(CountLogs("Scheduled event Nightly started"), 1);
    EXPECT_EQ(CountLogs("Scheduled event Nightly completed"), 1);
    RunClient([&] {
        TWireTestClient c(*engine, server->AdminPort());
        OpenAdmin(c);
        ASSERT_EQ(c.Exchange(request::GetEvent, Texts({"Nightly"})), 0);
        TMessageReader& r = c.Reply();
        // Reads past the fields in the order EventItems wrote them: text, kind, four doubles,
        // word, 7 bytes, two single bytes, 12 bytes. The last run comes after them and is added by
        // the server, as the client never sent it.
        r.ReadText();
        r.ReadByte();
        for (int i = 0; i < 4; ++i) r.ReadDouble();
        r.ReadWord();
        uint8_t skip[12];
        r.ReadExact(skip, 7);
        r.ReadByte();
        r.ReadByte();
        r.ReadExact(skip, 12);
        // An exact comparison works because the clock was set with the same expression.
        EXPECT_EQ(r.ReadDouble(), day + 1.5 / 24);  // last run
    });
}

TEST_F(AdminFixture, HostileRequestsGetErrorsAndTheConnectionGoesOn) {
    Start();
    RunClient([&] {
        TWireTestClient c(*engine, server->AdminPort());
        OpenAdmin(c);
        const std::string longText(300, 'x');
        // Four bodies for each request: no items, one item of 300 bytes, one of 3 bytes, and a
        // number with all bits set, which a request expecting a list would take as its count.
        const TItems bodies[] = {
            nullptr,
            [&](TMessageWriter& w) { w.WriteItem(longText.data(), uint32_t(longText.size())); },
            [](TMessageWriter& w) { w.WriteItem("abc", 3); },
            [](TMessageWriter& w) { w.WriteLong(0xFFFFFFFFu); },
        };
        // Goes through the range of codes but sends only those the server has a handler for, all
        // on one connection, so a request that broke it would show in the ones after it.
        for (uint16_t code = 850; code <= 1250; code += 1) {
            if (server->AdminRequests.count(code) == 0) continue;
            for (const auto& body : bodies) {
                int result = c.Exchange(code, body);
                // Success is allowed, since some requests need no items. Any error has to come as
                // a code of 11000 or more.
                EXPECT_GE(result, 0) << code;
                if (result != 0) { EXPECT_GE(result, 11000) << code; }
            }
        }
        EXPECT_EQ(c.Exchange(request::GetServerName), 0);
        // The list of users is unchanged: no malformed request has added one or removed the
        // administrator.
        std::vector<std::string> users;
        server->Configuration().GetUserNames(users);
        EXPECT_EQ(users, std::vector<std::string>{"Admin"});
    });
}

}  // namespace
