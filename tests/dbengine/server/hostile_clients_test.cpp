// Clients that attack the server over the wire before or without a valid
// login: frames that announce more than a login needs, a flood of idle
// sockets, a login replayed from a capture, and password guessing against
// the lock-out.

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "dbengine/core/errors.h"
#include "dbengine/core/zlib_codec.h"
#include "dbengine/server/session_requests.h"
#include "server_fixture.h"

namespace {

// The process's resident memory in bytes.
size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

int ThreadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

class HostileClients : public ServerFixture {
protected:
    static constexpr uint16_t kSizes = 602;  // item sizes back, for a logged-in client

    void SetUp() override {
        ServerFixture::SetUp();
        standInHandlers = false;
    }
    void StartWithBob(const std::function<void(TDataServer&)>& more = nullptr) {
        Start([&](TConfiguration& c) {
            c.AddUser("bob", "pw1", "", false);
            server->DataRequests[kSizes] = [](TBaseThread& t) {
                std::vector<uint32_t> sizes;
                static std::vector<uint8_t> room(wire::MaxBodyLength);
                while (!t.Request().AtEnd())
                    sizes.push_back(t.Request().ReadItem(room.data(), uint32_t(room.size())));
                t.BeginReply(0);
                for (uint32_t n : sizes) t.Reply().WriteLong(n);
            };
            if (more) more(*server);
        });
    }
    // The first 20 bytes of a message that announces `total` bytes.
    std::vector<uint8_t> Announce(uint32_t total) {
        std::vector<uint8_t> f(20);
        std::memcpy(f.data(), engine->SignatureDigest().data(), 16);
        std::memcpy(f.data() + 16, &total, 4);
        return f;
    }
};

TEST_F(HostileClients, FramesLargerThanALoginNeedsAreRefusedBeforeLoginWithoutTakingMemory) {
    StartWithBob();
    RunClient([&] {
        const size_t before = ResidentBytes();
        std::vector<std::unique_ptr<TWireTestClient>> clients;
        for (int i = 0; i < 50; ++i) {
            clients.push_back(std::make_unique<TWireTestClient>(*engine, Port()));
            ASSERT_TRUE(clients.back()->SendRaw(Announce(64u << 20)));
        }
        for (auto& c : clients) {
            ASSERT_EQ(c->Receive(), TReceiveResult::Message);
            EXPECT_EQ(c->Reply().Code(), ISAM_UNCOMPRESS);
            EXPECT_TRUE(c->ClosedByServer());
        }
        // 50 x 64 MB announced; the server reserved none of it (with
        // AddressSanitizer the 50 connections' TLS buffers take more).
#if defined(__SANITIZE_ADDRESS__)
        EXPECT_LT(ResidentBytes(), before + (96u << 20));
#else
        EXPECT_LT(ResidentBytes(), before + (32u << 20));
#endif

        // A small frame whose body expands beyond what a login needs.
        TWireTestClient bomb(*engine, Port());
        EXPECT_EQ(bomb.Exchange(
                      request::Connect,
                      [](TMessageWriter& w) {
                          w.WriteInt64(40000);
                          w.WriteItem(std::string(1 << 20, 'x').data(), 1 << 20);
                      },
                      9),
                  ISAM_UNCOMPRESS);
        EXPECT_TRUE(bomb.ClosedByServer());

        // Logged in, a client sends large messages as before.
        TWireTestClient c(*engine, Port());
        ASSERT_EQ(c.Connect(false), 0);
        ASSERT_EQ(c.Login("bob", "pw1"), 0);
        const std::string big(3 << 20, 'y');
        ASSERT_EQ(
            c.Exchange(kSizes, [&](TMessageWriter& w) { w.WriteItem(big.data(), uint32_t(big.size())); }), 0);
        EXPECT_EQ(c.Reply().ReadLong(), uint32_t(big.size()));
    });
}

TEST_F(HostileClients, IdleSocketsNeitherLockOthersOutNorPileUpThreads) {
    StartWithBob([](TDataServer& s) {
        s.PendingLimits.MaxPerAddress = 8;
        s.PendingLimits.MaxConnections = 16;
        s.PendingLimits.GraceMs = 200;
        s.PendingLimits.LoginDeadlineMs = 1500;
    });
    RunClient([&] {
        const int threadsBefore = ThreadCount();
        std::vector<std::unique_ptr<TWireTestClient>> idle;
        for (int i = 0; i < 110; ++i) {
            idle.push_back(std::make_unique<TWireTestClient>(*engine, Port()));
            if (i % 10 == 9) std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_LE(server->PendingConnections(), 8);
        // A client that logs in promptly gets in, and serves on.
        TWireTestClient c(*engine, Port());
        ASSERT_EQ(c.Connect(false), 0);
        ASSERT_EQ(c.Login("bob", "pw1"), 0);
        EXPECT_EQ(c.Exchange(kSizes, [](TMessageWriter& w) { w.WriteText("abc"); }), 0);
        EXPECT_LT(ThreadCount(), threadsBefore + 40);
        // A client that trickles a message a byte at a time is closed at the
        // login deadline.
        TWireTestClient slow(*engine, Port());
        const auto start = std::chrono::steady_clock::now();
        const std::vector<uint8_t> header = Announce(64);
        bool closed = false;
        for (int i = 0; i < 100 && !closed; ++i) {
            if (size_t(i) < header.size()) slow.SendRaw({header[size_t(i)]});
            closed = slow.ClosedByServer(100);
        }
        EXPECT_TRUE(closed);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    });
}

// Every connection the server ends before a login says why in its closing
// log entry: no room among those waiting to log in, no login in time, a
// message of another protocol, the client going away.
TEST_F(HostileClients, EveryRefusedConnectionIsLoggedWithItsReason) {
    StartWithBob([](TDataServer& s) {
        s.PendingLimits.MaxPerAddress = 2;
        s.PendingLimits.GraceMs = 600000;
        s.PendingLimits.LoginDeadlineMs = 3000;
    });
    RunClient([&] {
        TWireTestClient first(*engine, Port()), second(*engine, Port());
        ASSERT_TRUE(WaitFor([&] { return server->PendingConnections() == 2; }));
        TWireTestClient third(*engine, Port());  // closed before its TLS handshake ends
        EXPECT_TRUE(!third.Connected() || third.ClosedByServer());
        EXPECT_TRUE(first.ClosedByServer());  // at the login deadline
        EXPECT_TRUE(second.ClosedByServer());
        TWireTestClient stranger(*engine, Port());
        ASSERT_TRUE(stranger.SendRaw(std::vector<uint8_t>(32, 'G')));
        EXPECT_TRUE(stranger.ClosedByServer());
        {
            TWireTestClient gone(*engine, Port());
            ASSERT_EQ(gone.Connect(false), 0);
        }
    });
    const std::string prefix = "Connection closed, ";
    for (const auto& [reason, count] : std::vector<std::pair<std::string, int>>{
             {"refused, 2 connections are waiting to log in (at most 512, 2 from one address)", 1},
             {"no login within 3000 ms", 2},
             {"not a message of this protocol", 1},
             {"the client closed the connection", 1}})
        EXPECT_TRUE(WaitFor([&] { return CountLogs(prefix + reason) == count; })) << reason;
    for (const TLogEntry& e : Logs()) {
        if (e.Event == leConnectionClosed) { EXPECT_EQ(e.Message.rfind(prefix, 0), 0u) << e.Message; }
    }
}

TEST_F(HostileClients, ACapturedLoginCannotBeReplayed) {
    StartWithBob();
    RunClient([&] {
        TWireTestClient victim(*engine, Port());
        ASSERT_EQ(victim.Connect(false), 0);
        ASSERT_EQ(victim.Login("bob", "pw1"), 0);
        EXPECT_TRUE(victim.ServerVerified);
        // What a listener saw: the client's first message (its nonce opens
        // the server's) and the proof.
        const std::string nonce = victim.ServerFirst.substr(2, victim.ServerFirst.find(',') - 2);
        const std::string clientNonce = nonce.substr(0, 24);
        const scram::TKey captured = victim.Proof;

        TWireTestClient attacker(*engine, Port());
        ASSERT_EQ(attacker.Connect(false, "PC 9"), 0);
        // The proof alone, without a first step: refused.
        EXPECT_EQ(attacker.SendProof("bob", captured), ISAM_REMOTEINVLOGIN);
        // The first step again with the captured nonce: the server answers
        // with a nonce of its own, for which the captured proof is wrong.
        ASSERT_EQ(attacker.LoginStep("bob", clientNonce, loginproof::VerifierStart), 0);
        const std::string serverFirst = attacker.Reply().ReadText();
        EXPECT_NE(serverFirst, victim.ServerFirst);
        EXPECT_EQ(attacker.SendProof("bob", captured), ISAM_REMOTEINVLOGIN);
        // The older form, with the password itself, is refused unless the
        // server is told to accept it.
        EXPECT_EQ(attacker.LoginLegacy("bob", "pw1"), ISAM_REMOTEINVLOGIN);
        // The right password logs in on the attacker's connection as well.
        EXPECT_EQ(attacker.Login("bob", "pw1"), 0);
    });
}

TEST_F(HostileClients, AWrongPasswordOrAnUnknownUserFailsAlike) {
    StartWithBob();
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        ASSERT_EQ(c.Connect(false), 0);
        EXPECT_EQ(c.Login("bob", "pw2"), ISAM_REMOTEINVLOGIN);
        const std::string bobFirst = c.ServerFirst;
        EXPECT_EQ(c.Login("nobody", "pw1"), ISAM_REMOTEINVLOGIN);
        // The unknown user gets a salt and iterations as a known one does.
        auto tail = [](const std::string& first) { return first.substr(first.find(",s=")).size(); };
        EXPECT_EQ(tail(c.ServerFirst), tail(bobFirst));
        EXPECT_EQ(c.Login("bob", "pw1"), 0);
    });
}

TEST_F(HostileClients, AnUnknownUsersSaltOutlastsARestartAsAKnownOnesDoes) {
    // The salts of bob and of nobody, in one run of the server.
    auto salts = [&] {
        std::vector<std::string> found;
        RunClient([&] {
            TWireTestClient c(*engine, Port());
            ASSERT_EQ(c.Connect(false), 0);
            for (const char* user : {"bob", "nobody", "Nobody2"}) {
                EXPECT_EQ(c.Login(user, "wrong"), ISAM_REMOTEINVLOGIN);
                const size_t at = c.ServerFirst.find(",s=") + 3;
                found.push_back(c.ServerFirst.substr(at, c.ServerFirst.find(',', at) - at));
            }
        });
        return found;
    };
    StartWithBob();
    const std::vector<std::string> first = salts();
    server.reset();
    StartWithBob();
    const std::vector<std::string> second = salts();
    EXPECT_EQ(first, second);
    EXPECT_NE(first[1], first[2]);
}

TEST_F(HostileClients, TheOlderLoginFormServesWhereTheServerAcceptsIt) {
    settings.LegacyLogin = true;
    StartWithBob();
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        ASSERT_EQ(c.Connect(false), 0);
        ASSERT_EQ(c.LoginLegacy("bob", "pw1"), 0);
        EXPECT_EQ(c.Exchange(kSizes, [](TMessageWriter& w) { w.WriteText("abc"); }), 0);
    });
}

TEST_F(HostileClients, RefusedTriesDuringAWaitDoNotExtendIt) {
    StartWithBob();
    RunClient([&] {
        TWireTestClient c(*engine, Port());
        ASSERT_EQ(c.Connect(false), 0);
        for (int i = 0; i <= TLoginThrottle::FreeFailures; ++i)
            EXPECT_EQ(c.Login("bob", "wrong"), ISAM_REMOTEINVLOGIN);
        const double start = clock.load();
        auto at = [&](double seconds) { clock = start + seconds / 86400; };
        // Knocking on during the wait: refused unchecked, and the wait stays
        // as it was.
        for (double part : {0.25, 0.5, 0.75}) {
            at(part * TLoginThrottle::FirstDelaySeconds);
            EXPECT_EQ(c.Login("bob", "wrong"), ISAM_REMOTEINVLOGIN) << part;
            EXPECT_EQ(c.Login("bob", "pw1"), ISAM_REMOTEINVLOGIN) << part;
        }
        at(TLoginThrottle::FirstDelaySeconds + 0.5);
        EXPECT_EQ(c.Login("bob", "pw1"), 0);
    });
}

TEST_F(HostileClients, AStrangerGuessingAPasswordLocksTheOwnerOutOfNothing) {
    StartWithBob([](TDataServer& s) { s.Configuration().AddUser("Admin2", "root pw", "", true); });
    RunClient([&] {
        // A stranger on 127.0.0.2 guesses, on and on, every 20 seconds.
        TWireTestClient stranger(*engine, Port(), "127.0.0.2");
        ASSERT_EQ(stranger.Connect(false), 0);
        const double start = clock.load();
        for (int i = 0; i < 12; ++i) {
            clock = start + i * 20.0 / 86400;
            stranger.Login("bob", "guess" + std::to_string(i));
            stranger.Login("Admin2", "guess" + std::to_string(i));
        }
        EXPECT_EQ(stranger.Login("bob", "pw1"), ISAM_REMOTEINVLOGIN);  // the stranger waits
        // The owners, from their own address, log in at once.
        TWireTestClient owner(*engine, Port());
        ASSERT_EQ(owner.Connect(false), 0);
        EXPECT_EQ(owner.Login("bob", "pw1"), 0);
        TWireTestClient admin(*engine, Port());
        ASSERT_EQ(admin.Connect(false), 0);
        EXPECT_EQ(admin.Login("Admin2", "root pw"), 0);
    });
}

}  // namespace
