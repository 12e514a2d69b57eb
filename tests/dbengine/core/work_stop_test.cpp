// Stopping a session's work from outside: the client's probe, the time
// limit, and the server's stop, which no new piece of work may lose.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dbengine/core/work_stop.h"

namespace {

struct TFlagProbe : TWorkProbe {
    bool Wanted = true;
    int Asked = 0;
    bool WorkWanted() override {
        ++Asked;
        return Wanted;
    }
};

// Polls as a row loop does until the work is to stop or the time is up.
TStopReason PollFor(TWorkStop& stop, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end)
        if (TStopReason r = stop.Poll(); r != TStopReason::None) return r;
    return TStopReason::None;
}

TEST(WorkStop, TheProbeAndTheTimeLimitEndAPieceOfWork) {
    TWorkStop stop;
    TFlagProbe probe;
    ASSERT_TRUE(stop.Begin(0, &probe));
    EXPECT_EQ(PollFor(stop, std::chrono::milliseconds(300)), TStopReason::None);
    EXPECT_GT(probe.Asked, 0);
    EXPECT_LT(probe.Asked, 10);  // asked now and then, not at every row
    probe.Wanted = false;
    EXPECT_EQ(PollFor(stop, std::chrono::seconds(2)), TStopReason::ClientGone);
    stop.End();

    // The next piece of work starts afresh, under its own limit.
    ASSERT_TRUE(stop.Begin(150, nullptr));
    EXPECT_EQ(stop.Poll(), TStopReason::None);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PollFor(stop, std::chrono::seconds(2)), TStopReason::TimeLimit);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(stop.TimeLimitMs(), 150u);
    stop.End();
}

TEST(WorkStop, NestedWorkRunsUnderTheOuterLimits) {
    TWorkStop stop;
    ASSERT_TRUE(stop.Begin(100, nullptr));
    EXPECT_FALSE(stop.Begin(0, nullptr));  // nested: changes nothing, is not ended
    EXPECT_EQ(PollFor(stop, std::chrono::seconds(2)), TStopReason::TimeLimit);
    stop.End();
    EXPECT_EQ(stop.Poll(), TStopReason::None);
}

TEST(WorkStop, TheServersStopOutlastsEveryNewPieceOfWorkUntilItResumes) {
    TWorkStop stop;
    std::thread server([&] { stop.Stop(TStopReason::ServerStopping); });
    server.join();
    ASSERT_TRUE(stop.Begin(0, nullptr));  // begun after the stop: stops at once
    EXPECT_EQ(stop.Poll(), TStopReason::ServerStopping);
    stop.End();
    EXPECT_EQ(stop.Poll(), TStopReason::ServerStopping);
    stop.Resume();
    ASSERT_TRUE(stop.Begin(0, nullptr));
    EXPECT_EQ(PollFor(stop, std::chrono::milliseconds(50)), TStopReason::None);
    stop.End();
}

}  // namespace
