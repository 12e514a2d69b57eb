/*
 * Exercises the data server over real loopback sockets and checks three things: the replies the
 * client sees, the session events and the log entries. Client work runs on a second thread while
 * the main thread pumps the dispatcher, because the session events are delivered there; a blocking
 * client call on the main thread would starve them. Events and log entries can arrive after the
 * client is done, so the tests wait for them before they compare. A client that leaves its scope
 * drops the connection without a logout, which is how the tests make dead sessions.
 */
#include <atomic>
#include <cstring>
#include <thread>

#include "server_fixture.h"

namespace {

using Names = std::vector<std::string>;

// Builds the server directly instead of through Start, which would also open the admin listener.
TEST_F(ServerFixture, ListenersLogTheirAddressesAndStartOnlyOnce) {
    settings.AdminAddress.clear();  // never opened below: its stop entry names all addresses
    server = std::make_unique<TDataServer>(*engine, settings);
    EXPECT_EQ(server->GetUptime(), -1);
    server->StartServer();
    EXPECT_GT(server->MainPort(), 0);
    // The entry carries the configured port, 0, while MainPort returns the one the system picked.
    // Log texts can therefore be matched exactly although the real port differs from run to run.
    EXPECT_EQ(CountLogs("Starting server on address 127.0.0.1 and port 0"), 1);
    size_t before = Logs().size();
    server->StartServer();  // running: nothing happens
    EXPECT_EQ(Logs().size(), before);
    EXPECT_GE(server->GetUptime(), 0);
    server->StopServer();
    // Stopping twice must be harmless: the count of exactly 1 below fails if this call logs again.
    server->StopServer();
    EXPECT_EQ(CountLogs("Stopping server on address 127.0.0.1 and port 0"), 1);
    EXPECT_EQ(server->GetUptime(), -1);
    EXPECT_EQ(server->MainPort(), 0);
    // Destroying the server is what logs the admin stop entry, so the reset has to come before the
    // count.
    server.reset();
    EXPECT_EQ(CountLogs("Stopping admin server on all addresses and port 0"), 1);
    for (const auto& e : Logs()) {
        EXPECT_EQ(e.ServerVersion, 40000);
        // Listener entries must have category 0. For other events the value is compared with
        // itself, so their category is left open.
        EXPECT_EQ(e.Category, e.Event == leListenerStart || e.Event == leListenerStop ? 0 : e.Category);
    }
}

TEST_F(ServerFixture, ListenerOnABusyPortLogsAndRaises) {
    Start();
    // The number of the port the first server is already listening on. Its own configuration file
    // name keeps the second server apart from the first, so that the port is the one thing they
    // compete for.
    settings.MainPort = Port();
    settings.ConfigFileName = folder + "second";
    TDataServer second(*engine, settings);
    EXPECT_THROW(second.StartServer(), Exception);
    EXPECT_TRUE(second.Stopped());
    bool logged = false;
    // Matches the start of the message, since the text inside the brackets depends on the error
    // that was caught.
    for (const auto& e : Logs())
        logged |= e.Category == lcError && e.Event == leListenerStart &&
                  e.Message.rfind("Internal error starting server [", 0) == 0;
    EXPECT_TRUE(logged);
}

TEST_F(ServerFixture, SessionLivesThroughABrokenConnectionAndEndsWithLogout) {
    Start();
    uint32_t handle = 0;
    // The client goes out of scope at the end of this work, so the connection breaks with no
    // logout sent. That leaves the session in place for the reconnect further down.
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        handle = Open(c, "PC-1 42", "alice");
    });
    ASSERT_NE(handle, 0u);
    // The client went away: a dead session whose disconnect event ran.
    ASSERT_TRUE(WaitFor([&] { return Events().size() == 3; }));
    EXPECT_EQ(server->GetConnectedSessionCount(), 0);
    EXPECT_EQ(server->GetSessionCount(), 1);
    EXPECT_EQ(Events(), (Names{"connect", "login alice", "disconnect"}));
    TSessionInfo info;
    // Positions count from 1: with a single session, 0 and 2 are both refused below.
    ASSERT_TRUE(server->GetSessionInfo(1, info));
    EXPECT_EQ(info.Handle, handle);
    EXPECT_EQ(info.UserName, "alice");
    // A dead session has no current address but keeps the last one it was used from.
    EXPECT_EQ(info.CurrentAddress, "");
    EXPECT_EQ(info.LastAddress, "127.0.0.1");
    EXPECT_FALSE(server->GetSessionInfo(0, info));
    EXPECT_FALSE(server->GetSessionInfo(2, info));

    RunClient([&] {
        TWireTestClient c(*engine, Port());
        // Another client's identity does not fit the session.
        EXPECT_EQ(c.Exchange(10,
                             [&](TMessageWriter& w) {
                                 w.WriteText("PC-2 42");
                                 w.WriteLong(7);
                                 w.WriteLong(handle);
                             }),
                  ISAM_REMOTECONNECT);
        // Sent on the same connection as the refused attempt, which shows that a failed reconnect
        // leaves the connection usable.
        EXPECT_EQ(c.Exchange(10,
                             [&](TMessageWriter& w) {
                                 w.WriteText("pc-1 42");  // letter case does not count
                                 w.WriteLong(7);
                                 w.WriteLong(handle);
                             }),
                  0);
        // Echo is refused before a login, so this answer shows that the login came back with the
        // session and need not be repeated.
        EXPECT_EQ(c.Exchange(kEcho, [](TMessageWriter& w) { w.WriteText("still me"); }), 0);
        EXPECT_EQ(c.Reply().ReadText(), "still me");
        // Logout: no reply, the server closes the connection.
        ASSERT_TRUE(c.Send(30));
        EXPECT_TRUE(c.ClosedByServer());
    });
    // The logout handler removes the session after the request has ended, so the event may lag
    // behind the closed connection. From three events to five: the refused reconnect adds none,
    // the accepted one adds "reconnect", and the logout adds "logout" without a "disconnect".
    EXPECT_TRUE(WaitFor([&] { return Events().size() == 5; }));
    EXPECT_EQ(server->GetSessionCount(), 0);
    EXPECT_EQ(Events(), (Names{"connect", "login alice", "disconnect", "reconnect", "logout"}));
}

TEST_F(ServerFixture, AReconnectTakesTheSessionOverFromAStaleConnection) {
    Start();
    RunClient([&] {
        TWireTestClient first(*engine, Port());
        uint32_t handle = Open(first, "K 9", "kim");
        ASSERT_NE(handle, 0u);
        TWireTestClient second(*engine, Port());
        // The first connection still holds the session: it is closed and the
        // reconnect retries until the session is free.
        EXPECT_EQ(second.Exchange(10,
                                  [&](TMessageWriter& w) {
                                      w.WriteText("K 9");
                                      w.WriteLong(7);
                                      w.WriteLong(handle);
                                  }),
                  0);
        EXPECT_TRUE(first.ClosedByServer());
        EXPECT_EQ(second.Exchange(kEcho, [](TMessageWriter& w) { w.WriteText("mine"); }), 0);
    });
    EXPECT_TRUE(WaitFor([&] { return Events().size() == 5; }));
    // The first "disconnect" belongs to the connection that was pushed out and must come before
    // "reconnect"; the second comes from `second` leaving its scope. The session itself outlives
    // both.
    EXPECT_EQ(Events(), (Names{"connect", "login kim", "disconnect", "reconnect", "disconnect"}));
    EXPECT_EQ(server->GetSessionCount(), 1);
}

TEST_F(ServerFixture, IdleConnectionsTimeOut) {
    Start([](TConfiguration& c) {
        TConfigSettings s = c.GetSettings();
        // One second, the unit the log message further down shows, keeps the wait short.
        s.ConnectionTimeout = 1;
        c.SetSettings(s);
    });
    RunClient([&] {
        // One connection for each state a time-out can meet: logged in, with a session but no
        // login, and without any message sent.
        TWireTestClient loggedIn(*engine, Port()), anonymous(*engine, Port()), silent(*engine, Port());
        ASSERT_NE(Open(loggedIn, "A 1", "bob"), 0u);
        ASSERT_NE(Open(anonymous, "B 1", ""), 0u);
        // All three are dropped after the time-out; the one that never sent a
        // message has no session at all.
        EXPECT_TRUE(loggedIn.ClosedByServer(4000));
        EXPECT_TRUE(anonymous.ClosedByServer(4000));
        EXPECT_TRUE(silent.ClosedByServer(4000));
    });
    // The session of the logged-in client is kept for a reconnect and reports "disconnect". The
    // one that never logged in is removed at once and reports "logout". The silent connection has
    // no session and adds no event.
    ASSERT_TRUE(WaitFor([&] {
        auto e = Events();
        return std::count(e.begin(), e.end(), "logout") == 1 &&
               std::count(e.begin(), e.end(), "disconnect") == 1;
    }));
    EXPECT_EQ(server->GetSessionCount(), 1);
    TSessionInfo info;
    ASSERT_TRUE(server->GetSessionInfo(1, info));
    EXPECT_EQ(info.UserName, "bob");
    // Three entries, one more than there were sessions: the silent connection is logged as well.
    EXPECT_TRUE(WaitFor([&] {
        return CountLogs("Connection closed, nothing received within the connection time-out of 1 s") == 3;
    }));
}

TEST_F(ServerFixture, PingKeepsTheFirstExchangePlain) {
    Start();
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        // A ping ahead of the connect must not count as the first exchange, or the plain connect
        // that follows would be read as enciphered.
        ASSERT_TRUE(c.Send(wire::RequestPing));
        EXPECT_EQ(c.Receive(200), TReceiveResult::Nothing);  // no reply, no error
        // The connect asks for encryption; it and its reply still travel plain.
        ASSERT_NE(Open(c, "C 1", "carol", true), 0u);  // enciphers from the login on
        EXPECT_EQ(c.Exchange(kEcho, [](TMessageWriter& w) { w.WriteText("sealed"); }), 0);
        EXPECT_EQ(c.Reply().ReadText(), "sealed");
        // The same check once the connection is enciphered: a ping still gets no reply.
        ASSERT_TRUE(c.Send(wire::RequestPing));
        EXPECT_EQ(c.Receive(200), TReceiveResult::Nothing);
    });
}

TEST_F(ServerFixture, RequestsOutOfTurnGetTheInvalidRequestReply) {
    Start();
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        // An invalid request is answered with its error code and eight empty texts, and nothing
        // after them. The checks share one connection, so each refusal must also leave it open for
        // the next.
        auto invalid = [&](uint16_t code) {
            if (c.Exchange(code) != ISAM_REMOTEINVREQUEST) return false;
            for (int i = 0; i < 8; ++i)
                if (!c.Reply().ReadText().empty()) return false;
            return c.Reply().AtEnd();
        };
        EXPECT_TRUE(invalid(770));    // served nowhere
        EXPECT_TRUE(invalid(20));     // login before a session
        EXPECT_TRUE(invalid(kEcho));  // anything before a session
        // An empty user name makes Open skip the login, which leaves a session that exists but may
        // not yet send ordinary requests.
        ASSERT_NE(Open(c, "D 1", ""), 0u);
        EXPECT_TRUE(invalid(kEcho));  // before the login
        EXPECT_TRUE(invalid(4242));
    });
}

TEST_F(ServerFixture, CompressedRequestsGetCompressedRepliesAndErrorsHidePaths) {
    Start();
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        ASSERT_NE(Open(c, "E 1", "erin"), 0u);
        // Two hundred equal characters, a body that compresses well.
        std::string text(200, 'q');
        EXPECT_EQ(c.Exchange(
                      kEcho, [&](TMessageWriter& w) { w.WriteText(text); }, 6),
                  0);
        // The reply comes back at the level the request was sent with; the error reply below
        // follows the same rule with level 3.
        EXPECT_EQ(c.Reply().Level(), 6);
        EXPECT_EQ(c.Reply().ReadText(), text);
        // The handler raises the error with the table name "/srv/secret/path/Orders.dat". The
        // client must see "Orders" as the third text, with folder and extension cut off.
        EXPECT_EQ(c.Exchange(kFail, nullptr, 3), ISAM_KEYVIOL);
        EXPECT_EQ(c.Reply().Level(), 3);
        for (const char* expected : {"", "", "Orders"}) EXPECT_EQ(c.Reply().ReadText(), expected);
        // The connection serves on after an error reply.
        EXPECT_EQ(c.Exchange(kEcho, [](TMessageWriter& w) { w.WriteText("ok"); }), 0);
    });
    bool logged = false;
    // The log entry also has to name the request code and the user, so that a failure can be
    // traced to its session.
    for (const auto& e : Logs())
        logged |= e.Event == leRequestFailure &&
                  e.Message.rfind("Engine error [ISAM Engine Error # 9729", 0) == 0 &&
                  e.RequestCode == kFail && e.UserName == "erin";
    EXPECT_TRUE(logged);
}

TEST_F(ServerFixture, RequestsDuringAnInterimExchangeAreServed) {
    Start();
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        ASSERT_NE(Open(c, "I 1", "ida"), 0u);
        // Level 4 is chosen so that the final reply can be recognised as belonging to this
        // request, even though an echo is served in between.
        ASSERT_TRUE(c.Send(kAsk, nullptr, 4));
        ASSERT_EQ(c.Receive(), TReceiveResult::Message);
        EXPECT_EQ(c.Reply().Code(), wire::ResultInterim);
        // The interim body is the kind, then the percentage as a word and the abort flag as a
        // byte, in the order the ask handler writes them.
        EXPECT_EQ(c.Reply().ReadWord(), uint16_t(InterimReplyKind::AbortProgress));
        EXPECT_EQ(c.Reply().ReadWord(), 40);
        EXPECT_EQ(c.Reply().ReadByte(), 0);
        // Another request while the server waits: served and answered.
        EXPECT_EQ(c.Exchange(kEcho, [](TMessageWriter& w) { w.WriteText("meanwhile"); }), 0);
        EXPECT_EQ(c.Reply().ReadText(), "meanwhile");
        // Neither the echo nor this ping may end the server's wait; only the callback response
        // sent next supplies the answer.
        ASSERT_TRUE(c.Send(wire::RequestPing));
        ASSERT_TRUE(c.Send(wire::RequestCallbackResponse, [](TMessageWriter& w) { w.WriteByte(1); }));
        ASSERT_EQ(c.Receive(), TReceiveResult::Message);
        EXPECT_EQ(c.Reply().Code(), 0);
        EXPECT_EQ(c.Reply().Level(), 4);  // the level of the request it answers
        // The byte sent in the callback response. The handler starts from 255, so that value here
        // would mean its wait ended without an answer.
        EXPECT_EQ(c.Reply().ReadByte(), 1);
    });
}

TEST_F(ServerFixture, EngineSessionHooksReachTheConnectionAndTheCatalogue) {
    Start([&](TConfiguration& c) {
        bool failed;
        c.AddDatabase("Main", "", folder + "main", failed);
        // The pattern "j*" covers the user "jo" who logs in below. The two rights bits together
        // make the value 5 that the client reads at the end, 1 + 4.
        c.AddDatabaseUser("Main", "j*", (1 << drRead) | (1 << drUpdate));
    });
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        ASSERT_NE(Open(c, "J 1", "jo"), 0u);
        // Asks for "main" although the database was added as "Main", so the lookup must ignore
        // letter case. The handler calls the password hook first and stays blocked in it until the
        // client answers, hence the interim reply before the final one.
        ASSERT_TRUE(c.Send(kHooks, [](TMessageWriter& w) { w.WriteText("main"); }));
        // The password hook asks the client with an interim reply of kind 0.
        ASSERT_EQ(c.Receive(), TReceiveResult::Message);
        EXPECT_EQ(c.Reply().Code(), wire::ResultInterim);
        EXPECT_EQ(c.Reply().ReadWord(), uint16_t(InterimReplyKind::Password));
        EXPECT_TRUE(c.Reply().AtEnd());
        ASSERT_TRUE(c.Send(wire::RequestCallbackResponse, [](TMessageWriter& w) { w.WriteByte(1); }));
        ASSERT_EQ(c.Receive(), TReceiveResult::Message);
        ASSERT_EQ(c.Reply().Code(), 0);
        // The answer byte given to the password hook comes back as its result, followed by the
        // folder and the rights from the catalogue.
        EXPECT_EQ(c.Reply().ReadByte(), 1);
        EXPECT_EQ(c.Reply().ReadText(), folder + "main");
        EXPECT_EQ(c.Reply().ReadLong(), 5u);
    });
}

TEST_F(ServerFixture, HostileInputGetsTheEngineErrorAndAClosedConnection) {
    Start();
    // Builds a message by hand so that single fields can be falsified. The total length covers
    // header, body and zero padding, while the body length is the unpadded size. The digest is the
    // engine's own, so the message gets past the signature check and fails at the field under
    // test.
    auto frame = [&](uint16_t code, uint8_t level, const std::string& body) {
        std::vector<uint8_t> f(wire::PaddedLength(wire::HeaderSize + uint32_t(body.size())), 0);
        TMessageHeader h;
        std::memcpy(h.Digest.data(), engine->SignatureDigest().data(), 16);
        h.TotalLength = uint32_t(f.size());
        h.Level = level;
        h.Code = code;
        h.BodyLength = uint32_t(body.size());
        EncodeMessageHeader(h, f.data());
        std::memcpy(f.data() + wire::HeaderSize, body.data(), body.size());
        return f;
    };
    auto withTotal = [&](uint32_t total) {
        auto f = frame(kEcho, 0, "");
        // Overwrites the length after encoding, so the header is otherwise correct. One case
        // claims 12 bytes, fewer than the 20 that are sent; the other claims nearly 2 GB, which
        // the server must refuse without waiting for the rest.
        std::memcpy(f.data() + wire::TotalLengthOffset, &total, 4);
        f.resize(20);  // the header's first part is all the server reads
        return f;
    };
    // With -1 the connection must close without a reply: a message with a foreign digest gets no
    // answer.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int reply;  // the error code before the close, -1 for none
    } cases[] = {
        {"short message", withTotal(12), ISAM_UNCOMPRESS},
        {"oversized message", withTotal(0x7FFFFFF8u), ISAM_UNCOMPRESS},
        {"garbled compressed body", frame(kEcho, 9, "not a zlib stream at all"), ISAM_UNCOMPRESS},
        {"body beyond the message",
         [&] {
             auto f = frame(kEcho, 0, "abcd");
             // Far more than the message holds: the total length still describes a four-byte body,
             // so the two lengths contradict each other.
             uint32_t body = 5000;
             std::memcpy(f.data() + wire::BodyLengthOffset, &body, 4);
             return f;
         }(),
         ISAM_UNCOMPRESS},
        {"foreign digest", std::vector<uint8_t>(40, 0x55), -1},
    };
    RunClient([&] {
        for (const Case& c : cases) {
            // A new connection for each case, because each one ends with the server closing it.
            TWireTestClient client(*engine, Port());
            ASSERT_NE(Open(client, "F 1", "frank"), 0u) << c.what;
            ASSERT_TRUE(client.SendRaw(c.bytes)) << c.what;
            if (c.reply >= 0) {
                ASSERT_EQ(client.Receive(), TReceiveResult::Message) << c.what;
                EXPECT_EQ(client.Reply().Code(), c.reply) << c.what;
            }
            EXPECT_TRUE(client.ClosedByServer()) << c.what;
        }
        // An item that passes the end of the body is answered, and the
        // connection serves on.
        TWireTestClient client(*engine, Port());
        ASSERT_NE(Open(client, "G 1", "gina"), 0u);
        // A length of 0x7FFFFFFF, lowest byte first, with three bytes behind it. The literal is
        // split because a, b and c are hex digits and would otherwise be taken into the \x7f
        // escape.
        std::string item = "\xff\xff\xff\x7f"
                           "abc";
        // The frame itself is consistent here, so the error arises when the echo handler reads the
        // text. That is why the connection survives, unlike in the cases above.
        ASSERT_TRUE(client.SendRaw(frame(kEcho, 0, item)));
        ASSERT_EQ(client.Receive(), TReceiveResult::Message);
        EXPECT_EQ(client.Reply().Code(), ISAM_UNCOMPRESS);
        EXPECT_EQ(client.Exchange(kEcho, [](TMessageWriter& w) { w.WriteText("alive"); }), 0);
    });
    EXPECT_TRUE(WaitFor([&] { return server->GetConnectedSessionCount() == 0; }));
}

TEST_F(ServerFixture, ConnectionLimitCountsLoggedInSessionsOnly) {
    Start([](TConfiguration& c) {
        TConfigSettings s = c.GetSettings();
        // Filled by `a` and `b`, which makes `late` the first client over the limit.
        s.MaxConnections = 2;
        c.SetSettings(s);
    });
    RunClient([&] {
        TWireTestClient a(*engine, Port()), idle(*engine, Port()), b(*engine, Port());
        ASSERT_NE(Open(a, "H 1", "hal"), 0u);
        // A connection that has not logged in is held by the pending caps,
        // not by the limit of sessions: `b` gets in beside it.
        ASSERT_TRUE(idle.Send(wire::RequestPing));
        ASSERT_NE(Open(b, "H 2", "hil"), 0u);
        TWireTestClient late(*engine, Port());
        EXPECT_EQ(late.Exchange(0,
                                [](TMessageWriter& w) {
                                    w.WriteByte(0);
                                    w.WriteText("H 3");
                                    w.WriteLong(7);
                                }),
                  ISAM_REMOTEMAXCONNECT);
        // The connect handler asks for the close after its error reply, so the client first learns
        // the reason and then loses the connection.
        EXPECT_TRUE(late.ClosedByServer());
    });
    // Dead sessions do not count.
    ASSERT_TRUE(WaitFor([&] { return server->GetConnectedSessionCount() == 0; }));
    EXPECT_TRUE(WaitFor([&] { return server->PendingConnections() == 0; }));
    // The sessions of `a` and `b` remain as dead ones. The refused client left none, since the
    // handler raises before it adds a session.
    EXPECT_EQ(server->GetSessionCount(), 2);
    EXPECT_TRUE(server->CanAcceptConnection());
    EXPECT_EQ(CountLogs("Connection rejected, max connections reached"), 1);
}

TEST_F(ServerFixture, SweepKeepsTheOldestDeadSessionsWithinLimitAndExpiry) {
    Start([](TConfiguration& c) {
        TConfigSettings s = c.GetSettings();
        // Room for one dead session, so two of the three made below have to go even before they
        // expire.
        s.DeadSessionLimit = 1;
        s.DeadSessionExpiry = 600;
        c.SetSettings(s);
    });
    std::vector<uint32_t> handles;
    for (const char* user : {"u1", "u2", "u3"}) {
        // Each client finishes before the next one starts, which fixes the age order of the
        // sessions as u1, u2, u3.
        RunClient([&] {
            TWireTestClient c(*engine, Port());
            handles.push_back(Open(c, std::string(user) + " 1", user));
        });
    }
    // Dead once their disconnect events have run.
    ASSERT_TRUE(WaitFor([&] {
        auto e = Events();
        return std::count(e.begin(), e.end(), "disconnect") == 3;
    }));
    ASSERT_EQ(server->GetSessionCount(), 3);
    // A session is swept once its last event has ended, a moment after its
    // disconnect is told; the oldest one stays whichever order that comes in.
    ASSERT_TRUE(WaitFor([&] {
        // The condition sweeps on every poll, because a single sweep could come before the last
        // event of a session has ended.
        server->SweepDeadSessions();
        return server->GetSessionCount() == 1;
    }));
    TSessionInfo info;
    ASSERT_TRUE(server->GetSessionInfo(1, info));
    EXPECT_EQ(info.UserName, "u1");
    EXPECT_EQ(CountLogs("Dead session removed"), 2);
    // The clock counts in days, so 601 seconds are 601/86400, one second more than the expiry of
    // 600. The server reads this value through the Clock function set in Start, so no real time
    // has to pass.
    clock = clock + 601.0 / 86400;  // past the expiry
    server->SweepDeadSessions();
    EXPECT_EQ(server->GetSessionCount(), 0);
    auto events = Events();
    // Removing a dead session reports "logout": two from the limit and one from the expiry.
    EXPECT_EQ(std::count(events.begin(), events.end(), "logout"), 3);
    for (const auto& e : Logs())
        if (e.Event == leDeadSessionRemoved) { EXPECT_EQ(e.Category, lcWarning); }
}

TEST_F(ServerFixture, ShutdownUnderLoadDoesNotDeadlock) {
    Start();
    // Taken before the threads start, because they go on connecting while the server is being
    // destroyed and must not reach it through Port().
    const int port = Port();
    std::atomic<bool> stop{false};
    std::atomic<int> exchanges{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 6; ++i) {
        clients.emplace_back([&, i] {
            for (int round = 0; round < 50 && !stop; ++round) {
                TWireTestClient c(*engine, port);
                // Once the listener is gone, connects fail or return no handle. That is expected
                // here, so the round is skipped and not counted as a failure.
                if (!c.Connected() || Open(c, "L " + std::to_string(i), "load") == 0) continue;
                for (int k = 0; k < 20 && !stop; ++k)
                    if (c.Exchange(kEcho, [](TMessageWriter& w) { w.WriteText("x"); }) == 0) ++exchanges;
            }
        });
    }
    ASSERT_TRUE(WaitFor([&] { return exchanges.load() > 50; }));
    // A watchdog ends the process should the shutdown hang.
    std::atomic<bool> down{false};
    std::thread watchdog([&] {
        // 200 steps of 50 ms give the shutdown about ten seconds.
        for (int i = 0; i < 200 && !down; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Ends the process without any cleanup, which could itself block on the threads that hang.
        if (!down) std::_Exit(3);
    });
    // Called on the main thread, the same one the session events need. A shutdown that merely
    // waited for its workers could block for good on an event still due here. The clients are told
    // to stop afterwards, so the load lasts through the whole shutdown.
    server.reset();
    down = true;
    stop = true;
    watchdog.join();
    for (auto& t : clients) t.join();
    auto events = Events();
    // The fixture adds this suffix to an event raised on another thread, so the check covers
    // events during the shutdown too.
    for (const auto& e : events) EXPECT_EQ(e.find("off the main thread"), std::string::npos) << e;
}

TEST_F(ServerFixture, AdminListenerServesItsOwnConnections) {
    Start();
    ASSERT_GT(server->AdminPort(), 0);
    RunClient([&] {
        TWireTestClient c(*engine, server->AdminPort());
        ASSERT_TRUE(c.Send(wire::RequestPing));
        EXPECT_EQ(c.Receive(200), TReceiveResult::Nothing);
        EXPECT_EQ(c.Exchange(850), ISAM_REMOTEINVREQUEST);
    });
    // The client leaves its scope without a farewell, and the admin side must log that as the
    // client closing the connection.
    EXPECT_TRUE(
        WaitFor([&] { return CountLogs("Admin connection closed, the client closed the connection") == 1; }));
}

TEST_F(ServerFixture, EngineActivationMakesTheServerAndDeactivationFreesIt) {
    engine->SetServerFactory(&CreateDataServer);
    engine->Activate(settings);
    auto* made = dynamic_cast<TDataServer*>(engine->Server());
    ASSERT_NE(made, nullptr);
    engine->StartAdminServer();
    engine->StartMainServer();
    ASSERT_GT(made->MainPort(), 0);
    EXPECT_GT(made->AdminPort(), 0);
    const int port = made->MainPort();
    RunClient([&] {
        TWireTestClient c(*engine, port);
        // The server made by the engine serves connects: one without its
        // items is malformed.
        EXPECT_EQ(c.Exchange(0), ISAM_UNCOMPRESS);
    });
    // Frees the server, so `made` must not be used from here on; the remaining checks go through
    // the engine and the recorded log.
    engine->Deactivate();
    EXPECT_EQ(engine->Server(), nullptr);
    EXPECT_EQ(CountLogs("Stopping server on address 127.0.0.1 and port 0"), 1);
}

}  // namespace
