/*
 * Checks when scheduled events fall due, how a running server carries them out, how a log entry is
 * laid out as bytes, and how log queries reach the engine's hooks. The due rules are tested as a
 * plain function of an event and a time, with each case altering the same basic event. The server
 * tests go through ServerFixture, whose clock supplies the time and whose captured log shows what
 * happened. Events run on threads of their own, so a test must wait for these to end before it
 * reads the log or the configuration.
 */
#include <cstring>

#include "dbengine/core/byte_order.h"
#include "server_fixture.h"

namespace {

// Tuesday, 10 March 2026, noon: the second Tuesday of its month.
const TDateTime kNow = EncodeDate(2026, 3, 10) + EncodeTime(12, 0, 0, 0);
// A TDateTime counts in days, so an hour is a 24th: kNow + 6 * kHour is 18:00.
constexpr double kHour = 1.0 / 24;

// Sets only the kind and a window of 8:00 to 18:00 through 2026; the rest keeps its defaults,
// among them LastRun 0 (never completed) and Interval 0.
TConfigEvent WindowEvent(uint8_t kind) {
    TConfigEvent e;
    e.RunKind = kind;
    e.StartDate = EncodeDate(2026, 1, 1);
    e.EndDate = EncodeDate(2026, 12, 31) + 0.9;    // the time of the end date does not count
    e.StartTime = 40000 + EncodeTime(8, 0, 0, 0);  // the date of a time does not count
    e.EndTime = EncodeTime(18, 0, 0, 0);
    return e;
}

// The indexes start at different numbers: for Tuesday WeekdayFlags uses 2 (Sunday is 0) but
// Weekday uses 3 (Sunday is 1), and March is MonthFlags[2]. The window's end is inclusive: noon
// plus 6 hours is due, plus 7 is not. With Interval 2 an hourly event waits until two full hours
// have passed since LastRun. 10 March is the second Tuesday but not the last, which is the 31st,
// so '!' is due and '$' is not.
TEST(ScheduledEvents, WhenEachRunKindIsDue) {
    struct Case {
        const char* what;
        std::function<void(TConfigEvent&)> change;
        uint8_t kind;
        TDateTime now;
        bool due;
    } cases[] = {
        {"once, never completed", nullptr, rkOnce, kNow, true},
        {"once, completed", [](auto& e) { e.LastRun = kNow - 30; }, rkOnce, kNow, false},
        {"once, after the time window", nullptr, rkOnce, kNow + 7 * kHour, false},
        {"once, at the window's end", nullptr, rkOnce, kNow + 6 * kHour, true},
        {"once, window ending before it starts", [](auto& e) { std::swap(e.StartTime, e.EndTime); }, rkOnce,
         kNow, false},
        {"once, after the date window", [](auto& e) { e.EndDate = kNow - 1; }, rkOnce, kNow, false},
        {"hourly, one of two hours", [](auto& e) { e.Interval = 2, e.LastRun = kNow - kHour; }, rkHourly,
         kNow, false},
        {"hourly, two of two hours", [](auto& e) { e.Interval = 2, e.LastRun = kNow - 2 * kHour; }, rkHourly,
         kNow, true},
        {"hourly, interval 0", [](auto& e) { e.LastRun = kNow - 0.001; }, rkHourly, kNow, true},
        {"hourly, last run ahead", [](auto& e) { e.LastRun = kNow + 1; }, rkHourly, kNow, false},
        {"daily, 23 hours", [](auto& e) { e.Interval = 1, e.LastRun = kNow - 23 * kHour; }, rkDaily, kNow,
         false},
        {"daily, a day", [](auto& e) { e.Interval = 1, e.LastRun = kNow - 1; }, rkDaily, kNow, true},
        {"weekly, on its weekday",
         [](auto& e) { e.Interval = 1, e.LastRun = kNow - 7, e.WeekdayFlags[2] = 1; }, rkWeekly, kNow, true},
        {"weekly, not its weekday",
         [](auto& e) { e.Interval = 1, e.LastRun = kNow - 7, e.WeekdayFlags[3] = 1; }, rkWeekly, kNow, false},
        {"monthly, its day", [](auto& e) { e.DayByte = 10, e.MonthFlags[2] = 1; }, rkMonthly, kNow, true},
        {"monthly, another day", [](auto& e) { e.DayByte = 11, e.MonthFlags[2] = 1; }, rkMonthly, kNow,
         false},
        {"monthly, not its month", [](auto& e) { e.DayByte = 10, e.MonthFlags[3] = 1; }, rkMonthly, kNow,
         false},
        {"monthly, second Tuesday", [](auto& e) { e.DayByte = '!', e.Weekday = 3, e.MonthFlags[2] = 1; },
         rkMonthly, kNow, true},
        {"monthly, last Tuesday", [](auto& e) { e.DayByte = '$', e.Weekday = 3, e.MonthFlags[2] = 1; },
         rkMonthly, kNow, false},
        {"monthly, day byte 0", [](auto& e) { e.DayByte = 0, e.MonthFlags.fill(1); }, rkMonthly, kNow, false},
        {"monthly, day byte 40", [](auto& e) { e.DayByte = 40, e.MonthFlags.fill(1); }, rkMonthly, kNow,
         false},
        {"unknown kind", nullptr, 9, kNow, false},
    };
    for (const Case& c : cases) {
        // A fresh event for each case, so that no change carries over into the next.
        TConfigEvent e = WindowEvent(c.kind);
        // Calling an empty std::function throws, and several cases have no change to make.
        if (c.change) c.change(e);
        EXPECT_EQ(IsScheduledEventDue(e, c.now), c.due) << c.what;
    }
}

TEST_F(ServerFixture, ScheduledEventsRunUntilTheyComplete) {
    // Noon lies inside the event's window, and a clock that stands still lets LastRun be compared
    // exactly.
    clock = kNow;
    Start([](TConfiguration& c) { c.AddEvent("Backup", WindowEvent(rkOnce)); });
    // The check leaves its work to event threads, so their results can be read only once none is
    // running. A failed ASSERT in here leaves the lambda, not the test.
    auto checkAndWait = [&] {
        server->CheckScheduledEvents();
        ASSERT_TRUE(WaitFor([&] { return server->RunningEventThreads() == 0; }));
    };
    // Without a handler it never completes and stays due.
    checkAndWait();
    checkAndWait();
    EXPECT_EQ(CountLogs("Scheduled event Backup started"), 2);
    EXPECT_EQ(CountLogs("Scheduled event Backup did not complete"), 2);
    TConfigEvent e;
    ASSERT_TRUE(server->Configuration().GetEvent("Backup", e));
    EXPECT_EQ(e.LastRun, 0);
    EXPECT_EQ(e.Running, 0);

    // The handler reports success through the reference; only then is LastRun written and the
    // event finished.
    engine->SetServerScheduledEventHook(
        this, [](void*, const std::string& name, bool& completed) { completed = name == "Backup"; });
    checkAndWait();
    EXPECT_EQ(CountLogs("Scheduled event Backup completed"), 1);
    ASSERT_TRUE(server->Configuration().GetEvent("Backup", e));
    EXPECT_EQ(e.LastRun, kNow);
    checkAndWait();  // once completed, never again
    // Two starts without a handler and one with it; the fourth check added none.
    EXPECT_EQ(CountLogs("Scheduled event Backup started"), 3);

    engine->SetServerScheduledEventHook(
        this, [](void*, const std::string&, bool&) { throw Exception("tape missing"); });
    // With Interval 0 and no last run it is due at once, while the completed Backup stays out of
    // this round.
    TConfigEvent hourly = WindowEvent(rkHourly);
    server->Configuration().AddEvent("Hourly", hourly);
    checkAndWait();
    EXPECT_EQ(CountLogs("Scheduled event Hourly error [tape missing]"), 1);
    for (const auto& entry : Logs())
        if (entry.Event == leScheduledEvent && entry.Message.find("error") != std::string::npos) {
            EXPECT_EQ(entry.Category, lcError);
        }
}

// Each text is a length byte followed by a fixed space, which gives the next offset: the message
// has its length at 10 and 255 bytes from 11, so the next field starts at 266. Likewise 282 + 1 +
// 60 is 343, and 344 + 1 + 30 is 375. Moving or resizing one field shifts all that follow.
TEST(LogRecords, FieldsSitAtTheirOffsetsAndTextsAreCut) {
    TLogEntry e;
    e.Time = 46000.25;
    e.Category = lcWarning;
    e.Event = leLogin;
    // This text and the two below are longer than their fields, 300 against 255, 70 against 60 and
    // 40 against 30, to force the cut.
    e.Message = std::string(300, 'm');
    e.ClientVersion = 40100;
    e.ClientAddress = std::string(70, 'a');
    e.Encrypted = true;
    e.UserName = std::string(40, 'u');
    e.RequestCode = 20;
    e.RequestName = "REQUEST_LOGIN";
    // Four different bytes, so a wrong byte order would show.
    e.ThreadId = 0x01020304;
    e.SessionHandle = 0x0A0B0C0D;
    TLogRecord r;
    EncodeLogRecord(e, r);
    double time;
    std::memcpy(&time, r.data(), 8);
    EXPECT_EQ(time, 46000.25);
    EXPECT_EQ(r[8], 1);
    EXPECT_EQ(r[9], 6);
    EXPECT_EQ(r[10], 255);
    EXPECT_EQ(LoadLE<int64_t>(r.data() + 266), 40000);
    EXPECT_EQ(LoadLE<int64_t>(r.data() + 274), 40100);
    EXPECT_EQ(r[282], 60);
    EXPECT_EQ(r[343], 1);
    EXPECT_EQ(r[344], 30);
    EXPECT_EQ(LoadLE<uint16_t>(r.data() + 375), 20);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data()) + 378, r[377]), "REQUEST_LOGIN");
    EXPECT_EQ(LoadLE<uint32_t>(r.data() + 408), 0x01020304u);
    EXPECT_EQ(LoadLE<uint32_t>(r.data() + 412), 0x0A0B0C0Du);
    // Decoding returns the shortened texts; what was cut is lost.
    TLogEntry back = DecodeLogRecord(r);
    EXPECT_EQ(back.Message, std::string(255, 'm'));
    EXPECT_EQ(back.ClientAddress, std::string(60, 'a'));
    EXPECT_EQ(back.UserName, std::string(30, 'u'));
}

TEST_F(ServerFixture, LogQueriesGoThroughTheHooks) {
    Start();
    EXPECT_EQ(server->GetLogCount(), 0);  // no hook answers
    engine->SetServerLogCountHook(this, [](void*, int32_t& count) { count = 12; });
    // Writes the number it was asked for into the record, which shows that the 5 below arrives
    // unchanged.
    engine->SetServerLogRecordHook(this, [](void*, int32_t n, TLogRecord& r) { r[9] = uint8_t(n); });
    EXPECT_EQ(server->GetLogCount(), 12);
    TLogRecord r;
    // Filled with something other than zero, so that a zero at byte 100 proves the record was
    // cleared.
    r.fill(0xEE);
    server->GetLogRecord(5, r);
    EXPECT_EQ(r[9], 5);
    EXPECT_EQ(r[100], 0);  // zero-filled before the hook
    // Only the request code 20 is passed; the entry's RequestName is looked up from it.
    server->Log(lcInformation, leLogin, 3, 4, 20, "ann", true, "127.0.0.1", 40000, "Login");
    TLogEntry last = Logs().back();
    EXPECT_EQ(last.RequestName, "REQUEST_LOGIN");
    EXPECT_EQ(last.Time, clock.load());
}

}  // namespace
