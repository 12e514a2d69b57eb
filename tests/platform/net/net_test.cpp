#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/client_socket.h"
#include "platform/net/dispatcher.h"
#include "platform/net/tcp_server.h"

namespace {

// Reads exactly n bytes within the time-out; what arrived.
std::string ReadExactly(TClientSocket& s, size_t n, uint32_t timeoutMs = 2000) {
    std::string got;
    while (got.size() < n && s.WaitForData(timeoutMs)) {
        char buffer[256];
        int r = s.ReceiveBuf(buffer, int(std::min(sizeof(buffer), n - got.size())));
        if (r <= 0) break;
        got.append(buffer, size_t(r));
    }
    return got;
}

// An echo service: every byte that arrives goes back, until the peer
// closes, the connection is cut or the thread is told to stop.
void Echo(TServerClientThread& thread) {
    TClientSocket& s = *thread.ClientSocket();
    while (!thread.Terminated() && s.Connected()) {
        if (!s.WaitForData(50)) continue;
        char buffer[512];
        int r = s.ReceiveBuf(buffer, sizeof(buffer));
        if (r <= 0) return;
        s.SendBuf(buffer, r);
    }
}

class EchoServer : public ::testing::Test {
protected:
    void SetUp() override {
        MainDispatcher().BindToCurrentThread();
        server.LocalHost = "127.0.0.1";
        server.LocalPort = 0;
        server.ThreadCacheSize = 2;
        server.OnAccept = Echo;
        server.SetActive(true);
        port = server.BoundPort();
    }
    TTcpServer server;
    int port = 0;
};

TEST_F(EchoServer, EchoesAndCachesIdleThreads) {
    for (int round = 0; round < 2; ++round) {
        std::vector<std::unique_ptr<TClientSocket>> clients;
        for (int i = 0; i < 4; ++i) {
            clients.push_back(TClientSocket::Connect("127.0.0.1", port));
            ASSERT_TRUE(clients.back());
        }
        for (int i = 0; i < 4; ++i) {
            std::string text = "hello " + std::to_string(round * 10 + i);
            ASSERT_EQ(clients[i]->SendBuf(text.data(), int(text.size())), int(text.size()));
            EXPECT_EQ(ReadExactly(*clients[i], text.size()), text);
        }
        EXPECT_EQ(server.ActiveConnectionCount(), 4);
        clients.clear();
        // Four threads served; two stay cached, the others end.
        ASSERT_TRUE(MainDispatcher().WaitUntil([&] { return server.ActiveConnectionCount() == 0; }, 3000));
        EXPECT_TRUE(MainDispatcher().WaitUntil([&] { return server.IdleThreadCount() == 2; }, 3000));
    }
}

TEST_F(EchoServer, StopsWhileConnectionsAreBusy) {
    std::vector<std::unique_ptr<TClientSocket>> clients;
    for (int i = 0; i < 6; ++i) clients.push_back(TClientSocket::Connect("127.0.0.1", port));
    for (auto& c : clients) ASSERT_EQ(c->SendBuf("x", 1), 1);
    for (auto& c : clients) EXPECT_EQ(ReadExactly(*c, 1), "x");
    server.SetActive(false);
    EXPECT_FALSE(server.Active());
    EXPECT_EQ(server.ActiveConnectionCount(), 0);
    // Every client sees its connection closed, and nobody listens any more.
    for (auto& c : clients) {
        char b;
        ASSERT_TRUE(c->WaitForData(2000));
        EXPECT_EQ(c->ReceiveBuf(&b, 1), 0);
    }
    EXPECT_EQ(TClientSocket::Connect("127.0.0.1", port, 500), nullptr);
    // It can be opened again.
    server.LocalPort = port;
    server.SetActive(true);
    auto again = TClientSocket::Connect("127.0.0.1", port);
    ASSERT_TRUE(again);
    again->SendBuf("y", 1);
    EXPECT_EQ(ReadExactly(*again, 1), "y");
}

TEST_F(EchoServer, AnotherThreadDisconnectsABlockedReader) {
    auto client = TClientSocket::Connect("127.0.0.1", port);
    ASSERT_TRUE(client);
    std::atomic<bool> woke{false};
    std::thread reader([&] {
        client->WaitForData(10000);  // nothing will arrive
        woke = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    client->Disconnect();
    client->Disconnect();  // twice is harmless
    reader.join();
    EXPECT_TRUE(woke);
    EXPECT_FALSE(client->Connected());
    EXPECT_EQ(client->SendBuf("z", 1), -1);
    char b;
    EXPECT_EQ(client->ReceiveBuf(&b, 1), -1);
}

TEST_F(EchoServer, SecondListenerOnTheSamePortFails) {
    TTcpServer other;
    other.LocalHost = "127.0.0.1";
    other.LocalPort = port;
    EXPECT_THROW(other.SetActive(true), ETcpServerError);
    EXPECT_FALSE(other.Active());
}

// The calling thread's priority and length of turn as the kernel reports
// them (a kernel without turns of a thread's own reports none: 0).
struct TScheduling {
    int Nice = 0;
    uint64_t TurnNs = 0;
};
TScheduling CurrentScheduling() {
    struct {
        uint32_t Size, Policy;
        uint64_t Flags;
        int32_t Nice;
        uint32_t Priority;
        uint64_t Runtime, Deadline, Period;
    } attributes{};
    EXPECT_EQ(syscall(SYS_sched_getattr, 0, &attributes, sizeof attributes, 0), 0) << std::strerror(errno);
    return {attributes.Nice, attributes.Runtime};
}

// A connection thread runs one step below normal and in short turns; asking
// for the turns keeps the lowered priority.
TEST(ThreadScheduling, ShortTurnsKeepTheLoweredPriority) {
    std::thread([] {
        const int normal = CurrentScheduling().Nice;
        LowerCurrentThreadPriority();
        ShortenCurrentThreadTurns();
        const TScheduling now = CurrentScheduling();
        EXPECT_EQ(now.Nice, std::min(normal + 1, 19));
        if (now.TurnNs != 0) EXPECT_EQ(now.TurnNs, uint64_t(ShortTurnMicros) * 1000);
        // Once per thread: a second call lowers nothing more.
        LowerCurrentThreadPriority();
        EXPECT_EQ(CurrentScheduling().Nice, now.Nice);
    }).join();
}

TEST(SocketErrors, HandlerRaisesTheSocketError) {
    ESocketError e(104);
    EXPECT_STREQ(e.what(), "Socket error: 104");
}

TEST(Dispatcher, SynchronizeRunsOnTheOwnerAndStopWaitsPumping) {
    TDispatcher d;
    std::thread::id ranOn;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        d.Synchronize([&] { ranOn = std::this_thread::get_id(); });
        EXPECT_THROW(d.Synchronize([] { throw std::runtime_error("x"); }), std::runtime_error);
        d.Post([&] { done = true; });
    });
    // The owner pumps while it waits for the worker, which waits for it.
    EXPECT_TRUE(d.WaitUntil([&] { return done.load(); }, 5000));
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(Dispatcher, PostedWorkRunsInOrder) {
    TDispatcher d;
    std::vector<int> order;
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i) d.Post([&order, i] { order.push_back(i); });
    });
    worker.join();
    EXPECT_EQ(d.PendingCount(), 5u);
    EXPECT_TRUE(d.ProcessMessages());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(d.ProcessMessages());
}

TEST(Dispatcher, TimersFireWhileEnabledAndNeverReenter) {
    TDispatcher d;
    TDispatchTimer timer(d);
    int fired = 0;
    bool inside = false, reentered = false;
    timer.SetInterval(10);
    timer.OnTimer = [&] {
        if (inside) reentered = true;
        inside = true;
        ++fired;
        d.ProcessMessages();  // a handler that pumps does not fire itself again
        inside = false;
    };
    d.RunFor(60);
    EXPECT_EQ(fired, 0);  // not enabled
    timer.SetEnabled(true);
    EXPECT_TRUE(d.WaitUntil([&] { return fired >= 3; }, 3000));
    EXPECT_FALSE(reentered);
    timer.SetEnabled(false);
    int seen = fired;
    d.RunFor(50);
    EXPECT_EQ(fired, seen);
}

// A wait for a condition that every change announces looks at it only when
// woken (a post or a wake) or when a timer is due, not in short slices.
TEST(Dispatcher, AWaitForAWakeLooksOnlyWhenWokenOrATimerIsDue) {
    TDispatcher d;
    std::atomic<bool> flag{false};
    int looks = 0;
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        flag = true;
        d.Wake();
    });
    EXPECT_TRUE(d.WaitForWake(
        [&] {
            ++looks;
            return flag.load();
        },
        60000));
    waker.join();
    EXPECT_LE(looks, 3);

    TDispatchTimer timer(d);
    int fired = 0;
    timer.OnTimer = [&] { ++fired; };
    timer.SetInterval(100);
    timer.SetEnabled(true);
    looks = 0;
    EXPECT_TRUE(d.WaitForWake(
        [&] {
            ++looks;
            return fired >= 2;
        },
        60000));
    EXPECT_LE(looks, 10);  // short slices would look some forty times
}

}  // namespace
