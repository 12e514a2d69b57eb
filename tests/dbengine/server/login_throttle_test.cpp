// The brake on password guessing, on a clock of the test's own.

#include <gtest/gtest.h>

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

TEST_F(ThrottleFixture, AnAccountIsLockedWhateverTheAddressAndTheLockDoublesWithEachFailure) {
    for (int i = 0; i < TLoginThrottle::MaxFailures; ++i) Fail("10.0.0." + std::to_string(i), "bob");
    EXPECT_TRUE(throttle.AccountLocked("BOB"));
    EXPECT_FALSE(throttle.Admit("10.9.9.9", "Bob"));
    EXPECT_TRUE(throttle.Admit("10.9.9.9", "ann"));  // another account
    now += TLoginThrottle::LockSeconds;
    Fail("10.9.9.9", "bob");  // the sixth failure: twice as long
    now += TLoginThrottle::LockSeconds * 2 - 1;
    EXPECT_TRUE(throttle.AccountLocked("bob"));
    now += 1;
    EXPECT_FALSE(throttle.AccountLocked("bob"));
    throttle.Succeeded("10.9.9.9", "bob");
    Fail("10.9.9.9", "bob", TLoginThrottle::MaxFailures - 1);
    EXPECT_FALSE(throttle.AccountLocked("bob"));  // counting starts anew after a success
}

TEST_F(ThrottleFixture, AFullTableNeverLiftsALock) {
    Fail("1.1.1.1", "bob", TLoginThrottle::MaxFailures);
    ASSERT_TRUE(throttle.AddressLocked("1.1.1.1"));
    // Guesses from ever new addresses and accounts fill the table; the
    // locked address stays locked.
    for (size_t i = 0; i < TLoginThrottle::MaxEntries; ++i) {
        now += 0.001;
        throttle.Failed("2." + std::to_string(i), "user" + std::to_string(i));
    }
    EXPECT_TRUE(throttle.AddressLocked("1.1.1.1"));
    EXPECT_TRUE(throttle.AccountLocked("bob"));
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
