/*
 * Runs the clock, id, random, error, lock and thread calls against the real system, so time bounds
 * leave room for scheduling. State tied to a thread is checked from a second one, joined before
 * its result is read. A TOsThread body has to poll Terminated itself, and destroying the object
 * asks it to stop and waits for it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <set>
#include <thread>

#include "platform/os/sync.h"
#include "platform/os/system.h"
#include "platform/os/thread.h"

TEST(OsSystem, TicksWrapAndSpans) {
    // The counter wraps at 32 bits: 0x10 steps up to the wrap and 0x10 after it make 0x20.
    EXPECT_EQ(TickSpan(0xFFFFFFF0u, 0x10u), 0x20u);
    uint32_t a = TickCount();
    SleepMilliseconds(20);
    uint32_t span = TickSpan(a, TickCount());
    // 19 instead of 20 allows for the ticks being cut to whole milliseconds.
    EXPECT_GE(span, 19u);
    EXPECT_LT(span, 5000u);
}

TEST(OsSystem, ClockAsDayCounts) {
    double utc = UtcNow();
    EXPECT_GT(utc, 45000.0);  // after 2023
    // Time zones reach 14 hours from UTC; 15 leaves slack for the two separate clock reads.
    EXPECT_LT(std::abs(LocalNow() - utc), 15.0 / 24);
}

TEST(OsSystem, GuidsHaveTheRegistryForm) {
    // The fixed 4 and the [89AB] digit are the version and variant of a random UUID.
    std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string g = NewGuidString();
        EXPECT_TRUE(std::regex_match(g, form)) << g;
        seen.insert(g);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(OsSystem, RandomNumbersRepeatAfterASeedAndStayInRange) {
    RandomSeed(42);
    std::vector<uint32_t> first;
    for (int i = 0; i < 10; ++i) first.push_back(RandomNumber(65535));
    RandomSeed(42);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(RandomNumber(65535), first[i]);
    EXPECT_EQ(RandomNumber(0), 0u);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            // ASSERT leaves just this lambda, ending the one thread's loop.
            for (int i = 0; i < 10000; ++i) ASSERT_LT(RandomNumber(7), 7u);
        });
    for (auto& th : threads) th.join();
}

TEST(OsSystem, IdsAndNames) {
    EXPECT_EQ(CurrentProcessId(), static_cast<uint32_t>(getpid()));
    uint32_t other = 0;
    std::thread([&] { other = CurrentThreadId(); }).join();
    EXPECT_NE(other, CurrentThreadId());
    EXPECT_FALSE(GetComputerNameShort().empty());
    EXPECT_EQ(GetTempDirectory().back(), '/');
    EXPECT_FALSE(GetCurrentDirectoryShort().empty());
    SetLastOsError(5);
    std::thread([] { EXPECT_EQ(LastOsError(), 0); }).join();  // per thread
    EXPECT_EQ(LastOsError(), 5);
}

TEST(OsSync, CriticalSectionIsRecursiveAndTryLocks) {
    TOsCriticalSection cs;
    cs.Enter();
    EXPECT_TRUE(cs.TryEnter());  // same thread enters again
    bool otherGot = true;
    std::thread([&] { otherGot = cs.TryEnter(); }).join();
    EXPECT_FALSE(otherGot);
    // Two entries need two Leave calls before another thread can get in.
    cs.Leave();
    cs.Leave();
    std::thread([&] {
        otherGot = cs.TryEnter();
        // The thread that entered must leave, as ownership is per thread.
        if (otherGot) cs.Leave();
    }).join();
    EXPECT_TRUE(otherGot);
}

TEST(OsThread, RunsUntilAskedToStop) {
    std::atomic<int> rounds{0};
    {
        // The inner scope ends the thread while rounds, which its body uses by reference, is still
        // alive.
        TOsThread t;
        EXPECT_TRUE(t.Start([&](TOsThread& self) {
            while (!self.Terminated()) {
                ++rounds;
                SleepMilliseconds(1);
            }
        }));
        EXPECT_FALSE(t.Start([](TOsThread&) {}));  // one body at a time
        while (rounds.load() < 3) SleepMilliseconds(1);
    }  // destruction stops and joins
    int after = rounds.load();
    SleepMilliseconds(10);
    EXPECT_EQ(rounds.load(), after);
    TOsThread once;
    // A plain int is enough, because WaitFor joins the thread before the value is read.
    int ran = 0;
    once.Start([&](TOsThread&) { ++ran; });
    once.WaitFor();
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(once.Start([&](TOsThread&) { ++ran; }));  // a finished and joined thread starts again
    once.WaitFor();
    EXPECT_EQ(ran, 2);
}
