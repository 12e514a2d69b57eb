/*
 * Runs client sessions of the engine against a real server in the same process and checks what
 * both ends see of connecting, login, refusals, encryption, certificates, reconnects, questions
 * during a request and pings. A test first starts the server with StartWithBob, and only then
 * calls NewClient, which needs the port of the running server. The session comes back unconnected,
 * so a test can still change its settings or hooks before Connect and Login. Work that may be
 * refused goes through CodeOf, which turns an engine exception into its code, so that success and
 * refusal are compared in the same way.
 */
#include <cctype>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/data_directory.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/remote_client.h"
#include "dbengine/server/configuration.h"
#include "dbengine/tables/data_cursor.h"
#include "platform/net/tls_context.h"
#include "server_fixture.h"
#include "support/people_table.h"

namespace {

// A real server with the user bob (password pw1) and the database Stars
// holding People, and client sessions of the engine's remote branch.
class RemoteClientFixture : public ServerFixture {
protected:
    // The base part has to run first, as folder and engine are used right after it. The table is
    // made through the engine on disk, before a server is started on it.
    void SetUp() override {
        ServerFixture::SetUp();
        standInHandlers = false;
        stars = folder + "stars/";
        std::filesystem::create_directories(stars);
        CreatePeopleTable(*engine, stars);
    }
    // The rights are a bit mask, all bits set by default. The change function runs last and works
    // on a copy of the settings, which counts only once SetSettings has put it back.
    void StartWithBob(uint32_t rights = 0xFFFFFFFFu,
                      const std::function<void(TConfigSettings&)>& change = {}) {
        Start([&](TConfiguration& c) {
            c.AddUser("bob", "pw1", "", false);
            bool failed;
            c.AddDatabase("Stars", "", stars, failed);
            c.AddDatabaseUser("Stars", "bob", rights);
            if (change) {
                TConfigSettings s = c.GetSettings();
                change(s);
                c.SetSettings(s);
            }
        });
    }
    // A remote engine session aimed at the server, with bob's credentials
    // unless told otherwise.
    std::unique_ptr<TDataSession> NewClient(const std::string& user = "bob",
                                            const std::string& password = "pw1") {
        // The client's settings exist only after MakeRemote, so that call comes before they are
        // filled.
        auto session = std::make_unique<TDataSession>(engine);
        TRemoteClient& client = session->MakeRemote();
        client.Settings.RemotePort = Port();
        client.Settings.RemoteUser = user;
        client.Settings.RemotePassword = password;
        client.Settings.RemoteTimeout = 5;
        return session;
    }
    // A 0 means that the work ran to its end. Only EIsamEngineError is turned into a code; an
    // exception of an unrelated type passes through to the caller.
    static uint16_t CodeOf(const std::function<void()>& work) {
        try {
            work();
        } catch (const EIsamEngineError& e) { return e.ErrorCode(); }
        return 0;
    }

    std::string stars;
};

// One session from connect to logout. The trace hook is set before Connect, so that its first
// records are the connection itself and the handshake.
TEST_F(RemoteClientFixture, ASessionConnectsLogsInAndOpensADatabase) {
    StartWithBob();
    RunGuarded([&] {
        auto session = NewClient();
        std::vector<TRemoteTraceRecord> trace;
        session->Client()->Settings.RemoteTrace = true;
        session->Client()->OnRemoteTrace = [&](const TRemoteTraceRecord& r) { trace.push_back(r); };
        session->Connect();
        session->Login();
        EXPECT_TRUE(session->Client()->LoggedIn());
        EXPECT_NE(session->Client()->SessionId(), 0u);
        EXPECT_EQ(session->Client()->ServerVersion(), 40000);
        TDataDirectory* stars = session->OpenDataDirectory("Stars", "");
        EXPECT_NE(stars->RemoteHandle, 0);
        std::vector<std::string> names;
        stars->GetTableNames(names);
        EXPECT_EQ(names, std::vector<std::string>{"People"});
        EXPECT_TRUE(stars->TableExists("People"));
        EXPECT_FALSE(stars->TableExists("Planets"));
        stars->StartTransaction();
        EXPECT_TRUE(stars->InTransaction);
        stars->Rollback();
        EXPECT_FALSE(stars->InTransaction);
        session->CloseDataDirectory(stars);
        // An ASSERT, because the checks below index into the trace and must not run on a shorter
        // one.
        ASSERT_GE(trace.size(), 4u);
        EXPECT_EQ(trace[0].Event, rtConnect);
        EXPECT_EQ(trace[1].Event, rtRequest);
        // The connection parameters are the first request sent, ahead of the login, and their
        // reply is the third record.
        EXPECT_EQ(trace[1].RequestName, "REQUEST_CONNECTPARAMS");
        EXPECT_EQ(trace[2].Event, rtReply);
        EXPECT_EQ(trace[2].ReplyCode, 0);
        session->Logout();
        EXPECT_FALSE(session->Client()->IsConnected());
        EXPECT_EQ(trace.back().Event, rtDisconnect);
    });
    // Waited for rather than checked once, since the server may drop its session a little after
    // the client has gone.
    EXPECT_TRUE(WaitFor([&] { return server->GetSessionCount() == 0; }));
}

// Refusals of the handshake, the login and the rights carry their codes and
// the server's address.
TEST_F(RemoteClientFixture, RefusalsCarryTheirCodes) {
    StartWithBob(1u << drRead);  // no insert right on Stars
    // One refusal each: a change to the server's settings or to the client's, and the code it has
    // to give. opensCursor marks the case that gets past the login and is refused only when it
    // adds a record.
    struct Case {
        const char* what;
        std::function<void(TConfigSettings&)> settings;
        std::function<void(TRemoteSettings&)> client;
        bool opensCursor;
        uint16_t code;
    } cases[] = {
        {"connection limit", [](TConfigSettings& s) { s.MaxConnections = 0; }, [](TRemoteSettings&) {}, false,
         ISAM_REMOTEMAXCONNECT},
        {"address blocked", [](TConfigSettings& s) { s.BlockedAddresses = {"127.0.0.*"}; },
         [](TRemoteSettings&) {}, false, ISAM_REMOTEADDRESSBLOCK},
        {"logins disabled", [](TConfigSettings& s) { s.LoginsDisabled = 1; }, [](TRemoteSettings&) {}, false,
         ISAM_REMOTENOLOGIN},
        {"no server there", [](TConfigSettings&) {}, [](TRemoteSettings& r) { r.RemotePort = 1; }, false,
         ISAM_REMOTECONNECT},
        {"no insert right", [](TConfigSettings&) {}, [](TRemoteSettings&) {}, true, ISAM_REMOTENOTAUTH},
    };
    RunGuarded([&] {
        // Each case changes a fresh copy of these, and they are put back after it, so that one
        // case's refusal cannot carry over into the next.
        const TConfigSettings original = server->Configuration().GetSettings();
        for (const Case& k : cases) {
            TConfigSettings s = original;
            k.settings(s);
            server->Configuration().SetSettings(s);
            auto session = NewClient();
            k.client(session->Client()->Settings);
            // Connect and Login run in one piece of work, so the code counts whichever of the two
            // is refused.
            const uint16_t code = CodeOf([&] {
                session->Connect();
                session->Login();
                if (k.opensCursor) {
                    TDataDirectory* stars = session->OpenDataDirectory("Stars", "");
                    TDataCursor cursor(stars);
                    cursor.SetTableName("People");
                    cursor.Open();
                    std::vector<uint8_t> record = cursor.NewRecordBuffer();
                    cursor.AppendRecord(record.data());
                }
            });
            EXPECT_EQ(code, k.code) << k.what;
            // The missing insert right refuses a request, not the login, so nothing is claimed
            // about the connection in that case.
            if (!k.opensCursor) { EXPECT_FALSE(session->Client()->IsConnected()) << k.what; }
            server->Configuration().SetSettings(original);
        }
    });
}

// A server that also serves clients without TLS (the engine's own scheme)
// and requires its cipher of them; a client in TLS satisfies it as it is.
TEST_F(RemoteClientFixture, EncryptionRequiredIsRefusedUntilTheClientEnciphers) {
    // The server's settings, filled in before StartWithBob starts it.
    settings.EncryptedOnly = true;
    settings.EncryptionPassword = "s3cret";
    settings.PlainConnections = true;
    StartWithBob();
    RunGuarded([&] {
        {
            // This client sets neither the password nor the cipher; TLS alone meets the
            // requirement.
            auto tls = NewClient();
            tls->Connect();
            tls->Login();
            EXPECT_TRUE(tls->OpenDataDirectory("Stars", "")->TableExists("People"));
        }
        auto session = NewClient();
        session->Client()->Settings.RemoteTls = false;
        // The password alone does not encipher: RemoteEncryption is still off, and the server has
        // to refuse the connection.
        session->Client()->Settings.RemoteEncryptionPassword = "s3cret";
        try {
            session->Connect();
            FAIL();
        } catch (const EIsamEngineError& e) {
            EXPECT_EQ(e.ErrorCode(), ISAM_REMOTEENCRYPTREQ);
            EXPECT_EQ(e.Context().ServerAddress, "127.0.0.1");
            EXPECT_NE(std::string(e.what()).find("at '127.0.0.1' requires an encrypted connection"),
                      std::string::npos)
                << e.what();
        }
        // The same session connects again, which shows that a refused Connect leaves it fit for
        // use. Compression is switched on as well, so the requests below run with both.
        session->Client()->Settings.RemoteEncryption = true;
        session->Client()->Settings.RemoteCompression = 6;
        session->Connect();
        session->Login();
        TDataDirectory* stars = session->OpenDataDirectory("Stars", "");
        EXPECT_TRUE(stars->TableExists("People"));
    });
}

// The server's certificate as a client checks it: by a fingerprint, a CA
// file (the self-signed certificate names no host), or the known-hosts file,
// which takes the first certificate seen and refuses any other after it.
TEST_F(RemoteClientFixture, AClientChecksTheServersCertificate) {
    StartWithBob();
    const std::string knownHosts = folder + "known_servers";
    const std::string otherHosts = folder + "other_servers";
    // An entry for this very address and port with another fingerprint, so it is found and does
    // not match. The unnamed stream closes at the end of the statement, and the file is complete
    // before a client reads it.
    std::ofstream(otherHosts) << "127.0.0.1:" << Port() << " " << std::string(95, '0') << "\n";
    const std::string lowerCase = [&] {
        std::string f = NormalFingerprint(server->TlsFingerprint());
        // Lower case, so that a match cannot depend on the case of the letters. The cast is needed
        // because tolower is undefined for negative char values.
        for (char& ch : f) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        return f;
    }();
    // The order counts: "first use" writes the known-hosts file that "known since" then reads. A
    // Code of 0 stands for a login that succeeds.
    const struct {
        const char* What;
        std::function<void(TRemoteSettings&)> Set;
        uint16_t Code;
    } cases[] = {
        {"its fingerprint", [&](TRemoteSettings& r) { r.RemoteCertificateFingerprint = lowerCase; }, 0},
        {"another fingerprint",
         [&](TRemoteSettings& r) { r.RemoteCertificateFingerprint = std::string(64, 'A'); },
         ISAM_REMOTECONNECT},
        {"a CA file that does not name the host",
         [&](TRemoteSettings& r) { r.RemoteCaFile = folder + "zid-server.crt"; }, ISAM_REMOTECONNECT},
        {"first use", [&](TRemoteSettings& r) { r.RemoteKnownHostsFile = knownHosts; }, 0},
        {"known since", [&](TRemoteSettings& r) { r.RemoteKnownHostsFile = knownHosts; }, 0},
        {"another one known", [&](TRemoteSettings& r) { r.RemoteKnownHostsFile = otherHosts; },
         ISAM_REMOTECONNECT},
    };
    RunGuarded([&] {
        for (const auto& c : cases) {
            // A new session for each case, so that no check set by an earlier one stays in force.
            auto session = NewClient();
            c.Set(session->Client()->Settings);
            EXPECT_EQ(CodeOf([&] {
                          session->Connect();
                          session->Login();
                      }),
                      c.Code)
                << c.What;
        }
    });
    std::ifstream in(knownHosts);
    std::string line;
    std::getline(in, line);
    // The entry is the address and port, a space, and the fingerprint as the server itself writes
    // it, not the lower-case form used above.
    EXPECT_EQ(line, "127.0.0.1:" + std::to_string(Port()) + " " + server->TlsFingerprint());
}

// Covers the three ways out of the login hook: a right answer in time, wrong answers until the
// client gives up, and a cancel.
TEST_F(RemoteClientFixture, LoginAsksAgainTwiceThenGivesUp) {
    StartWithBob();
    RunGuarded([&] {
        // Two wrong answers, then the right one.
        auto session = NewClient("", "");
        int asked = 0;
        session->Client()->OnRemoteLogin = [&](std::string& user, std::string& password) {
            ++asked;
            user = "bob";
            // Calls 1 and 2 give "wrong" and call 3 gives "pw1", so the login succeeds on the last
            // try allowed.
            password = asked < 3 ? "wrong" : "pw1";
            return true;
        };
        session->Connect();
        session->Login();
        EXPECT_EQ(asked, 3);
        EXPECT_TRUE(session->Client()->LoggedIn());

        // Three wrong ones: 11287 and no connection.
        auto refused = NewClient("bob", "wrong");
        // This hook never gives up by itself, so the end of the login has to come from the client.
        refused->Client()->OnRemoteLogin = [&](std::string& user, std::string& password) {
            user = "bob";
            password = "wrong";
            return true;
        };
        refused->Connect();
        EXPECT_EQ(CodeOf([&] { refused->Login(); }), ISAM_REMOTEINVLOGIN);
        EXPECT_FALSE(refused->Client()->IsConnected());

        // A cancelled login ends silently.
        auto cancelled = NewClient("", "");
        cancelled->Client()->OnRemoteLogin = [](std::string&, std::string&) { return false; };
        cancelled->Connect();
        // A cancel is an exception of its own type and carries no code to compare, hence no CodeOf
        // here.
        EXPECT_THROW(cancelled->Login(), ERemoteAbort);
        EXPECT_FALSE(cancelled->Client()->IsConnected());
    });
}

// A connection cut by the server is found before the next request, which
// goes out once more after a reconnect; a session the sweep removed cannot
// be resumed.
TEST_F(RemoteClientFixture, ACutConnectionIsResumedUntilTheSessionIsSwept) {
    StartWithBob(0xFFFFFFFFu, [](TConfigSettings& s) { s.DeadSessionExpiry = 60; });
    RunGuarded([&] {
        auto session = NewClient();
        session->Connect();
        session->Login();
        TDataDirectory* stars = session->OpenDataDirectory("Stars", "");
        const uint32_t id = session->Client()->SessionId();
        // Cuts the connection from the server's side while the session itself stays there to be
        // resumed.
        ASSERT_TRUE(server->DetachSession(id));
        std::vector<std::string> names;
        stars->GetTableNames(names);  // reconnects, then the request runs
        EXPECT_EQ(names.size(), 1u);
        // The same id shows that the old session was resumed and no new login took place.
        EXPECT_EQ(session->Client()->SessionId(), id);

        ASSERT_TRUE(server->DetachSession(id));
        // The clock counts in days, so 120.0 / 86400 moves it on by 120 seconds, past the expiry
        // of 60.
        clock = clock.load() + 120.0 / 86400;
        // Called by hand, so the test does not depend on when a sweep would run by itself.
        server->SweepDeadSessions();
        EXPECT_EQ(CodeOf([&] { stars->GetTableNames(names); }), ISAM_REMOTECONNECT);
        EXPECT_FALSE(session->Client()->IsConnected());
    });
    std::vector<std::string> seen = Events();
    // Without this event the first listing would prove nothing, as it could have run over a
    // connection that was never cut.
    EXPECT_NE(std::find(seen.begin(), seen.end(), "reconnect"), seen.end());
}

// The server's questions while it works: a password question is answered
// from the session's password hook, the others by the caller's handler or
// with their defaults; the request then ends with its own reply.
TEST_F(RemoteClientFixture, InterimQuestionsAreAnsweredWhileTheRequestRuns) {
    // Request codes of the test's own. Their handlers below run on the server's thread, so the
    // test decides which questions are asked and sees which answers arrive.
    constexpr uint16_t kQuestions = 900, kSettings = 901;
    StartWithBob();
    server->DataRequests[kQuestions] = [](TBaseThread& t) {
        // Paired with RestoreReply below: the questions go out in between, and the final reply is
        // begun only after it.
        t.SaveReply();
        std::vector<uint8_t> answers;
        // The last argument is how many answer bytes to wait for; 0 marks a report, which gets no
        // response. If sending or waiting fails, nothing is added, and the list compared at the
        // end comes out too short.
        auto ask = [&](InterimReplyKind kind, const std::function<void(TMessageWriter&)>& items, int bytes) {
            if (!t.SendInterimReply(kind, items) || bytes == 0) return;
            if (t.WaitForCallbackResponse() != TReceiveResult::Message) return;
            for (int i = 0; i < bytes; ++i) answers.push_back(t.Request().ReadByte());
        };
        ask(
            InterimReplyKind::Password, [](TMessageWriter&) {}, 1);
        ask(
            InterimReplyKind::StepProgress,
            [](TMessageWriter& w) {
                w.WriteText("Copying");
                w.WriteWord(50);
            },
            0);
        ask(
            InterimReplyKind::AbortProgress,
            [](TMessageWriter& w) {
                w.WriteWord(40);
                w.WriteByte(0);
            },
            1);
        ask(
            InterimReplyKind::DataLoss,
            [](TMessageWriter& w) {
                w.WriteByte(3);
                w.WriteText("Age");
                // The last two bytes are the answers the server proposes. The client's handler
                // leaves this question alone, so they come back as they are, 1 and 0.
                w.WriteByte(1);
                w.WriteByte(0);
            },
            2);
        t.RestoreReply();
        t.BeginReply(0);
        // The answers go back as one item, so that the client's side of the test can check what
        // the server received.
        t.Reply().WriteItem(answers.data(), uint32_t(answers.size()));
    };
    // Reads the value from the engine session on the server, so the check at the end cannot be met
    // by the client's own copy.
    server->DataRequests[kSettings] = [](TBaseThread& t) {
        t.BeginReply(0);
        t.Reply().WriteWord(
            uint16_t(static_cast<TServerSession*>(t.Session.load())->EngineSession->LockWaitTime));
    };
    RunGuarded([&] {
        auto session = NewClient();
        int asked = 0;
        // The count goes through the data pointer because this lambda captures nothing. Returning
        // true asks for another try, which is the 1 in the first answer.
        session->SetPasswordHook(&asked, [](void* data, TDataSession*) {
            ++*static_cast<int*>(data);
            return true;
        });
        session->Connect();
        session->Login();
        TRemoteClient& client = *session->Client();
        std::vector<std::string> steps;
        // Lock, BeginRequest, SendAndReceive, reading the reply and Unlock belong together in this
        // order. The reply is read before Unlock, as another thread could start a request of its
        // own after it.
        client.Lock();
        client.BeginRequest(kQuestions);
        client.SendAndReceive([&](uint16_t kind, TMessageReader& reply, TMessageWriter&) {
            if (kind == uint16_t(InterimReplyKind::StepProgress)) {
                steps.push_back(reply.ReadText());
                EXPECT_EQ(reply.ReadWord(), 50);
            }
            return false;  // the defaults for the rest
        });
        uint8_t answers[8] = {};
        // Four bytes are expected: one for the password, one for the abort question and two for
        // the data loss. The step report adds none.
        const uint32_t n = client.Reply().ReadItem(answers, sizeof answers);
        client.Unlock();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(steps, std::vector<std::string>{"Copying"});
        // Retry with the passwords now known; no abort; the server's own
        // data-loss answers.
        EXPECT_EQ(std::vector<uint8_t>(answers, answers + n), (std::vector<uint8_t>{1, 0, 1, 0}));

        // A changed setting of a logged-in session reaches the server.
        session->SetLockWaitTime(321);
        client.Lock();
        client.BeginRequest(kSettings);
        client.SendAndReceive();
        EXPECT_EQ(client.Reply().ReadWord(), 321);
        client.Unlock();
    });
}

// The ping must give way at once, not wait: the lock is released only after OnPingTimer has
// returned, so a ping that waited for it would hang the test.
TEST_F(RemoteClientFixture, APingIsSkippedWhileARequestHoldsTheLock) {
    StartWithBob();
    RunGuarded([&] {
        auto session = NewClient();
        session->Connect();
        session->Login();
        TRemoteClient& client = *session->Client();
        EXPECT_TRUE(client.OnPingTimer());
        // held tells this thread that the lock is really taken, and release lets the other one
        // give it up. Without the wait for held the ping could come before the lock.
        std::atomic<bool> held{false}, release{false};
        std::thread other([&] {
            client.Lock();
            held = true;
            while (!release) std::this_thread::yield();
            client.Unlock();
        });
        while (!held) std::this_thread::yield();
        EXPECT_FALSE(client.OnPingTimer());
        release = true;
        // Joined before the next ping, so that the lock is certain to be free by then.
        other.join();
        EXPECT_TRUE(client.OnPingTimer());
        // The session still answers after the pings.
        EXPECT_TRUE(session->OpenDataDirectory("Stars", "")->TableExists("People"));
    });
}

}  // namespace
