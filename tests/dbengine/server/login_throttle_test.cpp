// The brake on password guessing, on a clock of the test's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "dbengine/server/login_throttle.h"

namespace {

struct ThrottleFixture : ::testing::Test {
    double now = 1000;
    TLoginThrottle throttle{[this] { return now; }};

    void Fail(const std::string& address, const std::string& user, int times = 1) {
        for (int i = 0; i < times; ++i) {
            ASSERT_TRUE(throttle.Admit(address, user));
            throttle.Failed(address, user);
        }
    }
};

TEST_F(ThrottleFixture, AGuesserSlowsOnlyItsOwnTriesWithGrowingDelays) {
    Fail("10.0.0.1", "bob", TLoginThrottle::FreeFailures);
    EXPECT_EQ(throttle.WaitSeconds("10.0.0.1", "bob"), 0);
    Fail("10.0.0.1", "Bob");  // one more: the first delay
    EXPECT_EQ(throttle.WaitSeconds("10.0.0.1", "BOB"), TLoginThrottle::FirstDelaySeconds);
    EXPECT_FALSE(throttle.Admit("10.0.0.1", "bob"));
    // The owner, from another address, and another account from the
    // guesser's address, go at once.
    EXPECT_TRUE(throttle.Admit("10.9.9.9", "bob"));
    EXPECT_TRUE(throttle.Admit("10.0.0.1", "ann"));
    // Each further failure doubles the delay, up to the most.
    double delay = TLoginThrottle::FirstDelaySeconds;
    for (int i = 0; i < 12; ++i) {
        now += delay;
        Fail("10.0.0.1", "bob");
        delay = std::min(delay * 2, TLoginThrottle::MaxDelaySeconds);
        EXPECT_EQ(throttle.WaitSeconds("10.0.0.1", "bob"), delay) << i;
    }
    // Knocking during a delay neither is checked nor extends it.
    now += delay - 1;
    EXPECT_FALSE(throttle.Admit("10.0.0.1", "bob"));
    now += 1;
    EXPECT_TRUE(throttle.Admit("10.0.0.1", "bob"));
    // A success forgets the pair.
    throttle.Succeeded("10.0.0.1", "bob");
    Fail("10.0.0.1", "bob", TLoginThrottle::FreeFailures);
    EXPECT_EQ(throttle.WaitSeconds("10.0.0.1", "bob"), 0);
}

TEST_F(ThrottleFixture, AnAddressGuessingManyAccountsWaitsForEveryAccount) {
    for (int i = 0; i <= TLoginThrottle::FreeAddressFailures; ++i)
        Fail("10.0.0.2", "user" + std::to_string(i));
    EXPECT_EQ(throttle.WaitSeconds("10.0.0.2", "anyone"), TLoginThrottle::FirstDelaySeconds);
    EXPECT_FALSE(throttle.Admit("10.0.0.2", "anyone"));
    EXPECT_TRUE(throttle.Admit("10.0.0.3", "user1"));
    // A success of an account of its own buys the address no fresh tries.
    now += TLoginThrottle::FirstDelaySeconds;
    throttle.Succeeded("10.0.0.2", "mine");
    Fail("10.0.0.2", "user99");
    EXPECT_EQ(throttle.WaitSeconds("10.0.0.2", "anyone"), 2 * TLoginThrottle::FirstDelaySeconds);
}

TEST_F(ThrottleFixture, AFullTableNeverLiftsAWait) {
    Fail("1.1.1.1", "bob", TLoginThrottle::FreeFailures + 1);
    ASSERT_GT(throttle.WaitSeconds("1.1.1.1", "bob"), 0);
    // Guesses from ever new addresses and accounts fill the table; the
    // waiting pair still waits.
    for (size_t i = 0; i < TLoginThrottle::MaxEntries; ++i) {
        now += 0.0001;
        throttle.Failed("2." + std::to_string(i), "user" + std::to_string(i));
    }
    EXPECT_GT(throttle.WaitSeconds("1.1.1.1", "bob"), 0);
}

TEST_F(ThrottleFixture, PasswordChecksAreRationedOverall) {
    int admitted = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < int(TLoginThrottle::CheckBurst) + 50; ++i)
        admitted += throttle.Admit("3." + std::to_string(i), "u" + std::to_string(i));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The burst goes at once; the rest waits for the bucket to refill.
    EXPECT_EQ(admitted, int(TLoginThrottle::CheckBurst) + 50);
    EXPECT_GE(seconds, 49 / TLoginThrottle::ChecksPerSecond);
}

}  // namespace
