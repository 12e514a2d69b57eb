/*
 * Drives a running server over loopback with a test client that speaks the wire protocol, and
 * checks how it answers connect, login, reconnect, password change and session parameters. A test
 * starts the server with the user bob, runs its client steps inside RunClient, and may then
 * compare totals from the log or the event list. The steps of a test share one server, one
 * configuration and one client address, so their order decides later answers and the expected
 * counts. A probe request added to the server's handler table shows what the engine session's
 * database hooks return for the logged-in user.
 */
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "dbengine/core/errors.h"
#include "dbengine/server/session_requests.h"
#include "server_fixture.h"

namespace {

// Data connections served by the server's own session requests.
class SessionFixture : public ServerFixture {
protected:
    static constexpr uint16_t kHookProbe = 601;

    void SetUp() override {
        ServerFixture::SetUp();
        standInHandlers = false;
    }
    // Starts with user bob (password pw1) and a handler that asks the
    // engine session's lookup and rights hooks about a database.
    void StartWithBob(const std::function<void(TConfiguration&)>& more = nullptr) {
        // The callback runs when server already exists, since it registers the probe on it. Bob is
        // added before more runs, so more may grant him rights or replace settings.
        Start([&](TConfiguration& c) {
            c.AddUser("bob", "pw1", "", false);
            if (more) more(c);
            server->DataRequests[kHookProbe] = [](TBaseThread& t) {
                const std::string name = t.Request().ReadText();
                TDataSession* s = static_cast<TServerSession*>(t.Session.load())->EngineSession;
                // Both hooks run before the reply is begun, so an error from either reaches the
                // client as an error reply and not behind a code 0. The catalogue test gets
                // ISAM_REMOTENODB for the database Hidden this way.
                std::string directory = s->LookupDatabaseDirectory(name);
                uint32_t rights = s->GetDatabaseRights(name);
                t.BeginReply(0);
                t.Reply().WriteText(directory);
                t.Reply().WriteLong(rights);
            };
        });
    }
    // Copies the settings, lets the caller change some fields and writes the whole set back, so
    // the other fields keep their values. The tests call it on a running server and expect the
    // next connect or login to follow the change.
    void SetSettings(const std::function<void(TConfigSettings&)>& change) {
        TConfigSettings s = server->Configuration().GetSettings();
        change(s);
        server->Configuration().SetSettings(s);
    }
};

// The engine's own scheme, for clients that open without TLS.
TEST_F(SessionFixture, ConnectChecksInTheirOrder) {
    settings.EncryptedOnly = true;
    settings.EncryptionPassword = "s3cret";
    settings.PlainConnections = true;
    StartWithBob();
    RunClient([&] {
        // The rows for encryption and for the limit also break the rules checked later, so the
        // code returned shows which check came first: a plain client at limit 0 from a blocked
        // address gets ISAM_REMOTEENCRYPTREQ. The version rows are acceptable otherwise; they show
        // the accepted range, 40000 to 49999, but not its place among the checks.
        struct Case {
            const char* what;
            int64_t version;
            bool encrypted;
            uint16_t maxConnections;
            bool blocked;
            int code;
        } cases[] = {
            {"version too old", 39999, true, 100, false, ISAM_REMOTEVERSION},
            {"version too new", 50000, true, 100, false, ISAM_REMOTEVERSION},
            {"plain, before the limit", 49999, false, 0, true, ISAM_REMOTEENCRYPTREQ},
            {"limit, before the address", 40000, true, 0, true, ISAM_REMOTEMAXCONNECT},
            {"blocked address", 40000, true, 100, true, ISAM_REMOTEADDRESSBLOCK},
            {"accepted", 49999, true, 100, false, 0},
        };
        for (const Case& k : cases) {
            SetSettings([&](TConfigSettings& s) {
                s.MaxConnections = k.maxConnections;
                // Each row starts from an empty list. Without this the pattern of the blocked row
                // would still be there for the accepted row after it.
                s.BlockedAddresses.clear();
                if (k.blocked) s.BlockedAddresses.push_back("127.0.0.*");
            });
            TWireTestClient c(*engine, Port(), TWireTestClient::Plain);
            // The same text as EncryptionPassword above, because the engine's cipher needs one key
            // at both ends.
            c.KeyPassword = "s3cret";
            ASSERT_EQ(c.Connect(k.encrypted, "PC 1", 7, k.version), k.code) << k.what;
            if (k.code != 0) {
                // A refusal carries its code and no further data, and the server then ends the
                // connection.
                EXPECT_TRUE(c.Reply().AtEnd()) << k.what;
                EXPECT_TRUE(c.ClosedByServer()) << k.what;
                continue;
            }
            // An accepted connect returns a session handle other than 0, then 40000 even though
            // this client sent 49999, then eight bytes that are read but not compared. They have
            // to be read in this order.
            EXPECT_NE(c.Reply().ReadLong(), 0u);
            EXPECT_EQ(c.Reply().ReadInt64(), 40000);
            uint8_t id[8];
            c.Reply().ReadExact(id, 8);
            EXPECT_EQ(c.Login("bob", "pw1"), 0);  // enciphered from here on
        }
    });
    // Two rows fail on the version and each other refusal has one row. Each refused connect is
    // logged under its first failing check only, although some rows break several rules.
    EXPECT_EQ(CountLogs("Connection rejected, incorrect client version"), 2);
    EXPECT_EQ(CountLogs("Connection rejected, encrypted connection required"), 1);
    EXPECT_EQ(CountLogs("Connection rejected, max connections reached"), 1);
    EXPECT_EQ(CountLogs("Connection rejected, address is blocked"), 1);
    EXPECT_EQ(CountLogs("Connection accepted"), 1);
}

TEST_F(SessionFixture, RequiredEncryptionOnTheDefaultKeyIsRefused) {
    // EncryptionPassword is not set here, unlike in the test before. That is the only reason for
    // the refusal below, as the client does ask for encryption.
    settings.EncryptedOnly = true;
    settings.PlainConnections = true;
    StartWithBob();
    RunClient([&] {
        TWireTestClient c(*engine, Port(), TWireTestClient::Plain);
        EXPECT_EQ(c.Connect(true), ISAM_REMOTEENCRYPTREQ);
        EXPECT_TRUE(c.ClosedByServer());
        // Inside TLS the same server serves.
        TWireTestClient tls(*engine, Port());
        // The client does not ask for the engine's cipher, yet EncryptedOnly is met because the
        // connection itself runs inside TLS.
        EXPECT_EQ(tls.Connect(false), 0);
        EXPECT_EQ(tls.Login("bob", "pw1"), 0);
    });
}

TEST_F(SessionFixture, LoginRefusalsKeepTheConnectionAndRepeatedFailuresLockTheAddressOut) {
    StartWithBob();
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        ASSERT_EQ(c.Connect(false), 0);
        EXPECT_EQ(c.Exchange(request::SessionParams), ISAM_REMOTEINVREQUEST);  // not logged in
        // Sends a login with a block and a stated length that can be chosen apart from each other,
        // which the client's own Login does not allow.
        auto raw = [&](std::vector<uint8_t> block, uint32_t length) {
            return c.Exchange(request::Login, [&](TMessageWriter& w) {
                w.WriteLong(length);
                w.WriteItem(block.data(), uint32_t(block.size()));
            });
        };
        // Malformed blocks: a length that differs from the block's, a user
        // name longer than the block.
        EXPECT_EQ(raw(TWireTestClient::LoginBlock(*engine, "bob", "pw1"), 9), ISAM_UNCOMPRESS);
        // (Inside TLS a login block travels as it is.)
        std::vector<uint8_t> overlong = {200, 'b', 'o', 'b', 3, 'p', 'w', '1'};
        // The stated length 8 is right, so only the inner length is wrong: the first byte claims a
        // name of 200 bytes where 7 bytes follow.
        EXPECT_EQ(raw(overlong, 8), ISAM_UNCOMPRESS);
        // Two texts with one-byte lengths fill at most 512 bytes, so a block of 600 cannot be just
        // a name and a password, even though its stated length is right.
        EXPECT_EQ(raw(std::vector<uint8_t>(600, 1), 600), ISAM_UNCOMPRESS);

        // The password is right here, so the refusal comes from the setting alone. It has its own
        // code and its own log line, and the connection stays open for the next attempt.
        SetSettings([](TConfigSettings& s) { s.LoginsDisabled = 1; });
        EXPECT_EQ(c.Login("bob", "pw1"), ISAM_REMOTENOLOGIN);
        SetSettings([](TConfigSettings& s) { s.LoginsDisabled = 0; });
        // Runs FreeFailures + 1 times: the free failures and the one more that starts the wait.
        for (int i = 0; i <= TLoginThrottle::FreeFailures; ++i)
            EXPECT_EQ(c.Login("bob", "wrong"), ISAM_REMOTEINVLOGIN);
        // This address waits: even the right password is refused for a while.
        EXPECT_EQ(c.Login("bob", "pw1"), ISAM_REMOTEINVLOGIN);
        // The clock counts in days, hence the division by 86400. It is moved to one second past
        // the first delay, so the test need not sleep.
        clock = clock.load() + (TLoginThrottle::FirstDelaySeconds + 1) / 86400;
        // User names match without regard to case, but the session keeps the spelling the client
        // sent: the session info and the login event below both say BOB.
        EXPECT_EQ(c.Login("BOB", "pw1"), 0);
        // The values are chosen to be recognised when they are read back from the engine session
        // below: 3 lock retries, a lock wait of 250, the optimistic protocol and 4 progress steps.
        EXPECT_EQ(c.Exchange(request::SessionParams,
                             [](TMessageWriter& w) {
                                 w.WriteByte(1);
                                 w.WriteByte(1);
                                 w.WriteByte(3);
                                 w.WriteWord(250);
                                 w.WriteByte(lpOptimistic);
                                 w.WriteWord(4);
                             }),
                  0);
        // The fields before the bad protocol differ from those just set, so the checks below also
        // show that a refused body changes nothing: the lock wait is still 250, not 1.
        EXPECT_EQ(c.Exchange(request::SessionParams,
                             [](TMessageWriter& w) {
                                 for (int i = 0; i < 3; ++i) w.WriteByte(0);
                                 w.WriteWord(1);
                                 w.WriteByte(7);  // no such lock protocol
                                 w.WriteWord(1);
                             }),
                  ISAM_UNCOMPRESS);
        TSessionInfo info;
        ASSERT_TRUE(server->GetSessionInfo(1, info));
        EXPECT_EQ(info.UserName, "BOB");
        TServerSession* session = server->FindDataSession(info.Handle);
        ASSERT_NE(session, nullptr);
        EXPECT_TRUE(session->EngineSession->ForceBufferFlush);
        EXPECT_EQ(session->EngineSession->LockRetryCount, 3);
        EXPECT_EQ(session->EngineSession->LockWaitTime, 250);
        EXPECT_EQ(session->EngineSession->LockProtocol, lpOptimistic);
        EXPECT_EQ(session->EngineSession->ProgressSteps, 4);
    });
    EXPECT_EQ(CountLogs("Login denied"), 1);
    // FreeFailures + 1 wrong passwords and the right one sent during the wait. The malformed
    // blocks and the login while logins were disabled are not counted here.
    EXPECT_EQ(CountLogs("Invalid login"), TLoginThrottle::FreeFailures + 2);
    const auto events = Events();
    // Only the first two events are compared. No refused login leaves an event between the connect
    // and the login that succeeds.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "connect");
    EXPECT_EQ(events[1], "login BOB");
}

TEST_F(SessionFixture, ABurstOfLoginsNeverPassesTheMaximumConnections) {
    constexpr int kClients = 240, kThreads = 8, kMost = 20;
    StartWithBob([](TConfiguration& c) {
        TConfigSettings s = c.GetSettings();
        s.MaxConnections = kMost;
        c.SetSettings(s);
    });
    // All 240 clients come from one address and stay connected without a login, so both limits on
    // such connections are raised to let them in. This has to happen before the first client
    // connects.
    server->PendingLimits.MaxConnections = kClients;
    server->PendingLimits.MaxPerAddress = kClients;
    // A slow machine may take longer than the usual deadline to connect them all.
    server->PendingLimits.LoginDeadlineMs = 300000;
    RunClient([&] {
        // Every client connects while none has logged in, so each passes the
        // check of the connect; then they all log in at once.
        std::vector<std::unique_ptr<TWireTestClient>> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(std::make_unique<TWireTestClient>(*engine, Port()));
            ASSERT_EQ(clients.back()->Connect(false, "PC " + std::to_string(i)), 0) << i;
        }
        // Counted by eight threads at once, hence atomic.
        std::atomic<int> accepted{0}, refused{0};
        std::vector<std::thread> threads;
        for (int k = 0; k < kThreads; ++k)
            threads.emplace_back([&, k] {
                // Thread k takes the clients k, k + 8, k + 16 and so on; thread 3 takes 3, 11, 19
                // up to 235. Each client thus belongs to one thread and needs no lock, and each
                // thread makes 30 logins.
                for (int i = k; i < kClients; i += kThreads) {
                    const int code = clients[size_t(i)]->Login("bob", "pw1");
                    (code == 0 ? accepted : refused) += 1;
                    EXPECT_TRUE(code == 0 || code == ISAM_REMOTEMAXCONNECT) << code;
                }
            });
        for (auto& t : threads) t.join();
        // Exactly 20 must get in: more would mean that two logins passed the check on the same
        // free place, fewer that a place was lost. The other 220 are refused.
        EXPECT_EQ(accepted.load(), kMost);
        EXPECT_EQ(refused.load(), kClients - kMost);
        int loggedIn = 0;
        TSessionInfo info;
        // Sessions are numbered from 1 and the call returns false past the last one. Refused
        // clients may still be listed, but without a user name, so only named sessions count.
        for (int n = 1; server->GetSessionInfo(n, info); ++n) loggedIn += !info.UserName.empty();
        EXPECT_EQ(loggedIn, kMost);
    });
}

TEST_F(SessionFixture, ReconnectNeedsTheSameClientAndEncryptionAndLogoutEndsTheSession) {
    StartWithBob();
    RunClient([&] {
        uint32_t handle;
        TWireTestClient::TSessionSecret secret;
        {
            // Leaving this block closes the connection without a logout. The session stays on the
            // server, which the reconnects below depend on.
            TWireTestClient first(*engine, Port());
            ASSERT_EQ(first.Connect(false, "PC 1", 7), 0);
            // Read before the login, whose reply takes the place of this one.
            handle = first.Reply().ReadLong();
            ASSERT_EQ(first.Login("bob", "pw1"), 0);
            secret = first.SessionSecret();
            ASSERT_TRUE(secret.Has);
        }
        // The server notices the closed connection in its own time. Waiting for it makes the
        // refusals below apply to an idle session and not to one still in use.
        ASSERT_TRUE(WaitFor([&] { return server->GetConnectedSessionCount() == 0; }));
        // One secret differs from the right one in a single bit, the other is left empty.
        TWireTestClient::TSessionSecret wrong = secret, none;
        wrong.Secret[0] ^= 1;
        // Each row differs from the owner's connection in one item, so each item is shown to be
        // checked by itself. The rows hold references to the secrets, which must outlive the
        // table.
        struct Case {
            const char* what;
            uint32_t handle;
            bool encrypted;
            std::string identity;
            uint32_t threadId;
            const TWireTestClient::TSessionSecret& secret;
        } refused[] = {
            {"another process", handle, false, "PC 2", 7, secret},
            {"another thread", handle, false, "PC 1", 8, secret},
            {"another encryption", handle, true, "PC 1", 7, secret},
            {"an unknown handle", handle + 1000, false, "PC 1", 7, secret},
            {"no proof of the secret", handle, false, "PC 1", 7, none},
            {"another secret", handle, false, "PC 1", 7, wrong},
        };
        for (const Case& k : refused) {
            TWireTestClient c(*engine, Port());
            c.UseSessionSecret(k.secret);
            // The code is the same whichever item is wrong, so the answer does not tell the client
            // what failed. The session survives all six refusals and is taken up again below.
            EXPECT_EQ(c.Reconnect(k.handle, k.encrypted, k.identity, k.threadId), ISAM_REMOTECONNECT)
                << k.what;
            EXPECT_TRUE(c.ClosedByServer()) << k.what;
        }
        {
            TWireTestClient c(*engine, Port());
            c.UseSessionSecret(secret);
            ASSERT_EQ(c.Reconnect(handle, false, "PC 1", 7, 5), 0);
        }
        ASSERT_TRUE(WaitFor([&] { return server->GetConnectedSessionCount() == 0; }));
        // The same reconnect again, as a capture would send it: refused.
        TWireTestClient replay(*engine, Port());
        replay.UseSessionSecret(secret);
        EXPECT_EQ(replay.Reconnect(handle, false, "PC 1", 7, 5), ISAM_REMOTECONNECT);
        TWireTestClient c(*engine, Port());
        c.UseSessionSecret(secret);
        // Only the last argument differs from the refused replay, 6 in place of 5. The secret
        // itself may be used again.
        ASSERT_EQ(c.Reconnect(handle, false, "PC 1", 7, 6), 0);
        EXPECT_EQ(c.Exchange(kHookProbe, [](TMessageWriter& w) { w.WriteText("Memory"); }),
                  0);  // still logged in
        ASSERT_TRUE(c.Send(request::Logout));
        EXPECT_TRUE(c.ClosedByServer());  // no reply, the connection ends
        // A logout removes the session itself, whereas a closed connection only lowered the count
        // of connected sessions.
        ASSERT_TRUE(WaitFor([&] { return server->GetSessionCount() == 0; }));
    });
    // Six rows of the table and the replay. All are logged alike, and none of them leaves an event
    // in the list below.
    EXPECT_EQ(CountLogs("Re-connection rejected, session not found"), 7);
    EXPECT_EQ(Events(), (std::vector<std::string>{"connect", "login bob", "disconnect", "reconnect",
                                                  "disconnect", "reconnect", "logout"}));
}

// A reconnect without the session's secret cannot take over a session
// that its owner is using: the owner's connection serves on.
TEST_F(SessionFixture, AReconnectWithoutTheSecretDoesNotTakeOverALiveSession) {
    StartWithBob();
    RunClient([&] {
        TWireTestClient owner(*engine, Port());
        ASSERT_EQ(owner.Connect(false, "PC 1", 7), 0);
        const uint32_t handle = owner.Reply().ReadLong();
        ASSERT_EQ(owner.Login("bob", "pw1"), 0);
        // The attacker saw the plain connect exchange: handle, identity and
        // thread id, but not the secret.
        TWireTestClient attacker(*engine, Port());
        // Handle, identity and thread id are right and only the secret is left out. Unlike in the
        // test before, the session is still connected at this moment.
        EXPECT_EQ(attacker.Reconnect(handle, false, "PC 1", 7), ISAM_REMOTECONNECT);
        EXPECT_TRUE(attacker.ClosedByServer());
        EXPECT_EQ(owner.Exchange(kHookProbe, [](TMessageWriter& w) { w.WriteText("Memory"); }), 0);
    });
    EXPECT_EQ(CountLogs("Re-connection accepted"), 0);
}

TEST_F(SessionFixture, ThePasswordChangeNeedsEncryptionAndTheOldPassword) {
    settings.PlainConnections = true;
    StartWithBob();
    RunClient([&] {
        auto change = [](TWireTestClient& c, std::string user, std::string oldPassword,
                         std::string newPassword) {
            // The body is the user, the old password and the new one, in this order.
            return c.Exchange(request::ChangePassword, [&](TMessageWriter& w) {
                w.WriteText(user);
                w.WriteText(oldPassword);
                w.WriteText(newPassword);
            });
        };
        TWireTestClient plain(*engine, Port(), TWireTestClient::Plain);
        ASSERT_EQ(plain.Connect(false), 0);
        ASSERT_EQ(plain.Login("bob", "pw1"), 0);
        // The old password is right, so only the lack of encryption can be the reason.
        EXPECT_EQ(change(plain, "bob", "pw1", "new"), ISAM_REMOTEENCRYPTREQ);

        TWireTestClient ciphered(*engine, Port(), TWireTestClient::Plain);
        ASSERT_EQ(ciphered.Connect(true, "PC 3"), 0);
        ASSERT_EQ(ciphered.Login("bob", "pw1"), 0);
        // ISAM_REMOTEINVLOGIN shows that the request got as far as the password check: the
        // engine's cipher is enough here, and TLS is not required.
        EXPECT_EQ(change(ciphered, "bob", "wrong", "new"), ISAM_REMOTEINVLOGIN);

        TWireTestClient c(*engine, Port());  // TLS
        ASSERT_EQ(c.Connect(false, "PC 2"), 0);
        ASSERT_EQ(c.Login("bob", "pw1"), 0);
        // The reply to a user that is not found carries the name that was asked for.
        EXPECT_EQ(change(c, "Admin", "KVXopur", "x"), ISAM_REMOTENOUSER);
        EXPECT_EQ(c.Reply().ReadText(), "Admin");
        EXPECT_EQ(change(c, "bob", "guess", "new"), ISAM_REMOTEINVLOGIN);
        EXPECT_EQ(change(c, "BOB", "pw1", "new"), 0);
        // Checked both ways, since a change that merely added the new password would pass the
        // first line alone.
        EXPECT_TRUE(server->Configuration().CheckLogin("bob", "new", "127.0.0.1"));
        EXPECT_FALSE(server->Configuration().CheckLogin("bob", "pw1", "127.0.0.1"));
    });
}

TEST_F(SessionFixture, DatabasesAndRightsComeFromTheCatalogueAndMemoryIsPerClient) {
    StartWithBob([&](TConfiguration& c) {
        bool failed;
        c.AddDatabase("Main", "", folder + "main", failed);
        c.AddDatabase("Hidden", "", folder + "hidden", failed);
        // The pattern b* covers bob. Hidden gets no such entry, so it is in the catalogue but out
        // of his reach.
        c.AddDatabaseUser("Main", "b*", (1 << drRead) | (1 << drInsert));
    });
    RunClient([&] {
        // Both clients log in as bob, so a difference between their memory folders cannot come
        // from the user.
        TWireTestClient a(*engine, Port()), b(*engine, Port());
        ASSERT_EQ(a.Connect(false, "PC A 100"), 0);
        ASSERT_EQ(a.Login("bob", "pw1"), 0);
        ASSERT_EQ(b.Connect(false, "PC B 200"), 0);
        ASSERT_EQ(b.Login("bob", "pw1"), 0);
        auto probe = [](TWireTestClient& c, const std::string& name) {
            return c.Exchange(kHookProbe, [&](TMessageWriter& w) { w.WriteText(name); });
        };
        ASSERT_EQ(probe(a, "memory"), 0);
        // A folder of the session's own, whatever the client calls itself.
        const std::string memoryA = a.Reply().ReadText();
        EXPECT_EQ(memoryA.rfind("memory-", 0), 0u);
        // The memory database is not in the catalogue and still gives its session every right.
        EXPECT_EQ(a.Reply().ReadLong(), TConfiguration::AllDatabaseRights());
        ASSERT_EQ(probe(b, "Memory"), 0);
        const std::string memoryB = b.Reply().ReadText();
        EXPECT_EQ(memoryB.rfind("memory-", 0), 0u);
        EXPECT_NE(memoryA, memoryB);
        ASSERT_EQ(probe(a, "main"), 0);
        EXPECT_EQ(a.Reply().ReadText(), folder + "main");
        // The two rights granted above are bits 0 and 1, together 3.
        EXPECT_EQ(a.Reply().ReadLong(), 3u);
        // A database without rights for the user is refused as if it were not there. The reply
        // holds an empty text and then the name.
        EXPECT_EQ(probe(a, "Hidden"), ISAM_REMOTENODB);
        EXPECT_EQ(a.Reply().ReadText(), "");
        EXPECT_EQ(a.Reply().ReadText(), "Hidden");
    });
}

}  // namespace

namespace {

TEST_F(SessionFixture, HostileSessionRequestsGetErrorsAndAConnectionKeepsOneSession) {
    StartWithBob();
    RunClient([&] {
        const std::string longText(300, 'x');
        // No body at all, an item of 300 bytes, an item of 3 bytes, and a body that begins like a
        // connect with the accepted version 40000 but goes wrong after it.
        const std::function<void(TMessageWriter&)> bodies[] = {
            nullptr,
            [&](TMessageWriter& w) { w.WriteItem(longText.data(), uint32_t(longText.size())); },
            [](TMessageWriter& w) { w.WriteItem("abc", 3); },
            [](TMessageWriter& w) {
                w.WriteInt64(40000);
                w.WriteLong(0xFFFFFFFFu);
            },
        };
        TWireTestClient c(*engine, Port());
        ASSERT_EQ(c.Connect(true), 0);
        ASSERT_EQ(c.Login("bob", "pw1"), 0);
        // Twelve bad requests on one logged-in connection. Each gets an error reply and the
        // connection stays open for the next one.
        for (uint16_t code : {request::Login, request::SessionParams, request::ChangePassword})
            for (const auto& body : bodies) EXPECT_EQ(c.Exchange(code, body), ISAM_UNCOMPRESS) << code;
        for (uint16_t code : {request::Connect, request::Reconnect}) {
            // A new connection, because c already holds a session and would be refused for that.
            // It outlasts all four bodies: a bad body does not end it, unlike a refused connect.
            TWireTestClient fresh(*engine, Port());
            for (const auto& body : bodies) EXPECT_EQ(fresh.Exchange(code, body), ISAM_UNCOMPRESS) << code;
        }
        EXPECT_EQ(c.Exchange(kHookProbe, [](TMessageWriter& w) { w.WriteText("Memory"); }), 0);
        EXPECT_TRUE(server->Configuration().CheckLogin("bob", "pw1", "127.0.0.1"));
        // A connection holds one session: a second connect or reconnect is refused.
        TSessionInfo info;
        ASSERT_TRUE(server->GetSessionInfo(1, info));
        // The body is well formed, so the refusal can only come from the session the connection
        // already holds.
        EXPECT_EQ(c.Exchange(request::Connect,
                             [](TMessageWriter& w) {
                                 w.WriteInt64(40000);
                                 w.WriteByte(1);
                                 w.WriteText("PC 1");
                                 w.WriteLong(7);
                             }),
                  ISAM_REMOTEINVREQUEST);
        EXPECT_EQ(c.Exchange(request::Reconnect,
                             [&](TMessageWriter& w) {
                                 w.WriteInt64(40000);
                                 w.WriteLong(info.Handle);
                                 w.WriteByte(1);
                                 w.WriteText("PC 1");
                                 w.WriteLong(7);
                             }),
                  ISAM_REMOTEINVREQUEST);
        // Neither the bad connects on the fresh connections nor the two refused requests left a
        // session behind.
        EXPECT_EQ(server->GetSessionCount(), 1);
    });
}

}  // namespace
