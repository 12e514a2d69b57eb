// Reading the ephemeris file: sample gathering across records, unwrapping, the
// retrograde probe, and the file's failures.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "astro/chart_math.h"
#include "astro/ephemeris.h"
#include "astro/horoscope.h"
#include "ephemeris_files.h"
#include "platform/base/paths.h"
#include "support/file_faults.h"

namespace {

// Samples are in arc-minutes, so tests multiply this by 60 to compare with them.
long double Degrees(long double radians) { return radians / Pi * 180; }

class EphemerisReading : public ::testing::Test {
protected:
    TTempFolder Folder;
    TEphemerisWindow Window;
    // d counts days from the start of the ephemeris. The read goes to the shared TEphemerisFile
    // instance, so a test must open its own file first. The angle is in radians and may need
    // NormalizeAngle before it is compared.
    long double At(long double d, int body, bool& retrograde) {
        TEphemerisFile::Instance().ReadWindow(EphemerisStartJD + d, Window);
        return InterpolateBody(Window, body, retrograde);
    }
    long double At(long double d, int body) {
        bool retrograde;
        return At(d, body, retrograde);
    }
};

TEST_F(EphemerisReading, LayoutOfTheRecord) {
    // Entry 0 is unused, as bodies count from 1. A sample takes 2 units: body 7, with one sample
    // per 32-day record, runs from 70 to 72. The gap from 2 to 34 therefore holds 16 samples of
    // body 2.
    const int expected[] = {0, 0, 2, 34, 50, 58, 66, 70, 72, 74, 76, 78};
    for (int p = 1; p <= EphemerisBodyCount; ++p) EXPECT_EQ(EphemerisOffset(p), expected[p]) << p;
}

// Each body moves steadily by a different number of arc-minutes per sample, so a
// sample taken from the wrong place anywhere in the window shows.
TEST_F(EphemerisReading, SteadyMotionIsReproducedEverywhereInTheRecord) {
    const std::string path = Folder.Path("steady.izi");
    WriteEphemeris(path, 40, [](int body, std::int64_t g) {
        return static_cast<int>((body * 7 * g + 100 * body) % 21600);
    });
    TEphemerisFile::Instance().Open(path);
    // Starts at record 1 and stops before record 36, so the four records around each moment exist
    // in the file of 40. The step of 0.37 days lands at changing places between the samples.
    for (long double d = 32; d < 36 * 32; d += 0.37L) {
        for (int p = 1; p <= EphemerisBodyCount; ++p) {
            // The same line as in the file, with d / step in place of the whole sample number.
            // Body 1 on day 48 is 1.5 samples in: 7 * 1.5 + 100 = 110.5 arc-minutes.
            const long double minutes = std::fmod(p * 7 * d / EphemerisStep[p] + 100 * p, 21600.0L);
            ASSERT_NEAR(double(Degrees(NormalizeAngle(At(d, p)))), double(minutes / 60), 1e-9)
                << "body " << p << " day " << double(d);
        }
    }
}

// A window whose moment lies outside its four records, or a body that has no
// samples, is refused rather than read beyond the window.
TEST_F(EphemerisReading, MomentOutsideTheWindowIsRefused) {
    struct Case {
        long double D;
        std::int64_t Record;
        int Body;
    };
    // Day 1280 belongs to record 40, far from record 1, and day 64 to record 2, well before record
    // 9. NaN compares false with any limit, so a check that only looks for values too small or too
    // large would let it pass. Day 40 does lie in record 1, so the last two rows can be refused
    // only for their body number.
    const Case cases[] = {{32 * 40, 1, 1},
                          {32 * 40, 1, 2},
                          {32 * 2, 9, 2},
                          {-5, 1, 3},
                          {std::nanl(""), 1, 1},
                          {40, 1, 0},
                          {40, 1, EphemerisBodyCount + 1}};
    for (const Case& c : cases) {
        // No file is read: the refusal must come from D, Record and the body number alone.
        TEphemerisWindow window;
        window.D = c.D;
        window.Record = c.Record;
        bool retrograde = false;
        EXPECT_THROW(InterpolateBody(window, c.Body, retrograde), EHoroscopeException)
            << double(c.D) << " record " << c.Record << " body " << c.Body;
    }
}

TEST_F(EphemerisReading, RecordStartGivesTheTabulatedValue) {
    const std::string path = Folder.Path("wavy.izi");
    // Squares taken modulo 5000 jump about, so a neighbouring sample leaking into the result would
    // show.
    WriteEphemeris(path, 20,
                   [](int, std::int64_t g) { return static_cast<int>(1000 + (g * g * 37) % 5000); });
    TEphemerisFile::Instance().Open(path);
    // The bodies listed have one sample per record, so sample r falls exactly on day 32 * r. For r
    // = 3 the value is 1000 + 333 = 1333 arc-minutes.
    for (int r = 1; r < 15; ++r)
        for (int p : {1, 7, 8, 9, 10, 11})
            ASSERT_NEAR(double(Degrees(At(32.0L * r, p)) * 60), 1000 + (r * r * 37) % 5000, 1e-9)
                << "record " << r << " body " << p;
}

TEST_F(EphemerisReading, CrossingZeroAriesIsUnwrapped) {
    const std::string path = Folder.Path("cross.izi");
    // Forward through 0 Aries (21590, 10, 30 ...) and, for the node, backward.
    WriteEphemeris(path, 20, [](int body, std::int64_t g) {
        const std::int64_t v = body == 11 ? 200 - 20 * g : 21590 - 20 * 10 + 20 * g;
        // The remainder of a negative number is negative in C++, so a full circle is added before
        // the second one: for the node at g = 11, -20 becomes 21580.
        return static_cast<int>(((v % 21600) + 21600) % 21600);
    });
    TEphemerisFile::Instance().Open(path);
    // Sun: 21390 + 20 g, crossing zero between samples 10 and 11 (days 320 .. 352).
    EXPECT_NEAR(double(Degrees(NormalizeAngle(At(320 + 16, 1))) * 60), 0.0, 1e-6);
    // A quarter of the way from 21590 to 21610 is 21595. Without unwrapping, the second sample
    // would count as 10 and the result would be 16195, far across the zodiac.
    EXPECT_NEAR(double(Degrees(NormalizeAngle(At(320 + 8, 1))) * 60), 21595.0, 1e-6);
    EXPECT_NEAR(double(Degrees(NormalizeAngle(At(320 + 24, 1))) * 60), 5.0, 1e-6);
    // Node: 200 - 20 g, through zero at sample 10; 5 arc-minutes before 0 Aries a quarter later.
    EXPECT_NEAR(double(Degrees(NormalizeAngle(At(320 + 8, 11))) * 60), 21595.0, 1e-6);
}

TEST_F(EphemerisReading, RetrogradeOnlyForMercuryToPluto) {
    const std::string path = Folder.Path("backward.izi");
    // Each body runs backward here, so the bodies that stay unflagged do so by rule and not
    // because of their motion.
    WriteEphemeris(path, 20, [](int, std::int64_t g) { return static_cast<int>(15000 - 3 * g); });
    TEphemerisFile::Instance().Open(path);
    for (int p = 1; p <= EphemerisBodyCount; ++p) {
        bool retrograde = false;
        At(100.5L, p, retrograde);
        // Bodies 1, 2 and 11 must report false although their samples decrease.
        EXPECT_EQ(retrograde, p >= 3 && p <= 10) << "body " << p;
    }
    // Moving forward, nothing is retrograde.
    const std::string forward = Folder.Path("forward.izi");
    WriteEphemeris(forward, 20, [](int, std::int64_t g) { return static_cast<int>(100 + 3 * g); });
    TEphemerisFile::Instance().Open(forward);
    for (int p = 1; p <= EphemerisBodyCount; ++p) {
        // Starts as true, so a flag that is never written fails here.
        bool retrograde = true;
        At(100.5L, p, retrograde);
        EXPECT_FALSE(retrograde) << "body " << p;
    }
}

// Whatever the samples hold, a chart gets angles in [0, 2pi) and an order of them.
TEST_F(EphemerisReading, GarbageSamplesGiveAnglesNotFaults) {
    const std::string path = Folder.Path("garbage.izi");
    // A fixed start gives the same garbage on each run. It must not be zero, since shifts and
    // exclusive-ors would then yield zeros for ever.
    std::uint64_t state = 88172645463325252ull;
    WriteEphemeris(path, RecordsTo2100, [&](int, std::int64_t) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The cast to 16 bits gives negative values and values above 21600, neither of which is a
        // proper angle in arc-minutes.
        return static_cast<int>(static_cast<std::int16_t>(state));
    });
    // Opened by its path before activation, so the chart needs no DOD.IZI in the program folder.
    TEphemerisFile::Instance().Open(path);
    THoroscope chart;
    chart.SetActive(true);
    for (int day = 1; day <= 28; day += 3) {
        // Dates are written as year.month and day: day 7 gives 1950.0107. The loop takes ten
        // dates, from the 1st to the 28th.
        chart.SetBirthDate(1950.0100L + day / 10000.0L);
        for (int p = 1; p <= 12; ++p) {
            ASSERT_GE(chart.PointAngle(p), 0) << p;
            // The upper bound is strict: a full circle has to come back as 0.
            ASSERT_LT(chart.PointAngle(p), TwoPi) << p;
        }
        // Neighbours in the drawing order are compared, which proves the whole order; equal angles
        // are allowed.
        for (int k = 1; k < 12; ++k)
            ASSERT_LE(chart.PointAngle(chart.DrawingOrder(k)), chart.PointAngle(chart.DrawingOrder(k + 1)));
    }
}

TEST_F(EphemerisReading, MomentsOutsideTheFileAreRefused) {
    const std::string path = Folder.Path("short.izi");
    WriteEphemeris(path, 10, [](int, std::int64_t) { return 0; });
    TEphemerisFile::Instance().Open(path);
    // The window needs one record before and two after the record of the moment.
    const struct {
        long double D;
        bool Readable;
    } cases[] = {{-1, false},     {0, false},     {31.99L, false},       {32, true}, {7 * 32 + 31.9L, true},
                 {8 * 32, false}, {1e12L, false}, {std::nanl(""), false}};
    for (const auto& c : cases) {
        if (c.Readable) {
            EXPECT_NO_THROW(TEphemerisFile::Instance().ReadWindow(EphemerisStartJD + c.D, Window))
                << double(c.D);
        } else {
            EXPECT_THROW(TEphemerisFile::Instance().ReadWindow(EphemerisStartJD + c.D, Window),
                         EHoroscopeException)
                << double(c.D);
        }
    }
}

// The reader under a failing or short file layer: a window comes whole or
// the read raises, and the next read works again.
TEST_F(EphemerisReading, AFailedReadRaisesAndAShortOneIsCompleted) {
    const std::string path = Folder.Path("faults.izi");
    WriteEphemeris(path, 10, [](int body, std::int64_t g) { return static_cast<int>(body * 100 + g); });
    TFaultyFileLayer faults(Folder.Path());  // sees the file opened
    TEphemerisFile::Instance().Open(path);
    TEphemerisWindow expected;
    // Read with no fault armed, as the reference for the rounds below.
    TEphemerisFile::Instance().ReadWindow(EphemerisStartJD + 100, expected);
    ForEveryFault(faults, fcRead, [&](auto arm) {
        // Emptied in each round, so bytes from an earlier good read cannot pass for the result of
        // this one.
        Window = TEphemerisWindow();
        arm();
        bool raised = false;
        try {
            TEphemerisFile::Instance().ReadWindow(EphemerisStartJD + 100, Window);
        } catch (const EHoroscopeException&) { raised = true; }
        // Disarmed before the second read, which must succeed whatever the fault did to the first.
        faults.Disarm();
        // With no exception, the window must be complete even if the layer delivered it in pieces.
        if (!raised) { EXPECT_EQ(expected.Bytes, Window.Bytes); }
        TEphemerisFile::Instance().ReadWindow(EphemerisStartJD + 100, Window);
        EXPECT_EQ(expected.Bytes, Window.Bytes);
    });
}

TEST_F(EphemerisReading, ClosedFileReportsTheHandle) {
    const std::string path = Folder.Path("closed.izi");
    WriteEphemeris(path, 10, [](int, std::int64_t) { return 0; });
    TEphemerisFile::Instance().Open(path);
    TEphemerisFile::Instance().Close();
    // Close has to reset the handle, so that a later read is refused instead of going to a stale
    // descriptor.
    EXPECT_EQ(TEphemerisFile::Instance().Handle(), -1);
    try {
        TEphemerisFile::Instance().ReadWindow(EphemerisStartJD + 100, Window);
        FAIL() << "read without a file";
    } catch (const EHoroscopeException& e) { EXPECT_STREQ(e.what(), "Invalid file handle. DOS Error 1"); }
}

TEST_F(EphemerisReading, MissingFileIsNotFound) {
    const std::string path = Folder.Path("DOD.IZI");
    // The instance is shared between tests, so a file left open by an earlier one is closed first.
    // IsOpen at the end then speaks for the failed Open alone.
    TEphemerisFile::Instance().Close();
    try {
        TEphemerisFile::Instance().Open(path);
        FAIL() << "opened a missing file";
    } catch (const EHoroscopeException&) {
        FAIL() << "a missing file is reported by the general exception";
    } catch (const Exception& e) { EXPECT_EQ(e.Message(), "File " + path + " not found!"); }
    EXPECT_FALSE(TEphemerisFile::Instance().IsOpen());
}

// A socket in place of the file: it exists, but no file can be opened on it.
TEST_F(EphemerisReading, FileThatCannotBeOpenedIsReported) {
    const std::string path = Folder.Path("DOD.IZI");
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a small fixed array. The strict comparison also leaves room for the closing zero
    // that the empty initialiser provides.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    // Binding is what creates the entry DOD.IZI in the folder.
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Activation looks for the ephemeris in the program folder, so this must come before
    // SetActive.
    SetProgramFolder(Folder.Path());
    THoroscope chart;
    try {
        chart.SetActive(true);
        // Does not return as FAIL would, so the program folder is still reset and the socket
        // closed below.
        ADD_FAILURE() << "opened a socket";
    } catch (const EHoroscopeException& e) {
        // ENXIO is what the system gives for opening a socket as a file; the message must carry
        // that number on.
        EXPECT_EQ(e.Message(), "Invalid file handle. DOS Error " + std::to_string(ENXIO));
    }
    EXPECT_FALSE(chart.Active());
    EXPECT_EQ(TEphemerisFile::Instance().Handle(), -1);
    SetProgramFolder("");
    close(s);
}

TEST_F(EphemerisReading, FolderInPlaceOfTheFileIsReported) {
    const std::string path = Folder.Path("DOD.IZI");
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    // A system may open a folder for reading and fail only at the first read, so both calls stand
    // in the try block and either may raise.
    try {
        TEphemerisFile::Instance().Open(path);
        TEphemerisFile::Instance().ReadWindow(EphemerisStartJD + 100, Window);
        FAIL() << "read a folder";
    } catch (const EHoroscopeException& e) {
        // rfind with position 0 tests for a prefix; the error number after it is left open.
        EXPECT_EQ(std::string(e.what()).rfind("Invalid file handle. DOS Error ", 0), 0u) << e.what();
    }
}

TEST_F(EphemerisReading, ActivationFindsTheFileInTheProgramFolder) {
    // With no file open, activation has to search for one.
    TEphemerisFile::Instance().Close();
    SetProgramFolder(Folder.Path());
    THoroscope chart;
    chart.SetBirthDate(1980.0601L);
    try {
        chart.SetActive(true);
        FAIL() << "activated without an ephemeris";
    } catch (const EHoroscopeException&) {
        FAIL() << "a missing file is reported by the general exception";
    } catch (const Exception& e) { EXPECT_EQ(e.Message(), "File " + Folder.Path("DOD.IZI") + " not found!"); }
    EXPECT_FALSE(chart.Active());
    // The program spells the name in capitals; any spelling on the disk will do.
    WriteEphemeris(Folder.Path("dod.izi"), RecordsTo2100, [](int, std::int64_t) { return 600; });
    // The same chart is activated again, so the failed attempt must not have left it unusable.
    chart.SetActive(true);
    EXPECT_TRUE(chart.Active());
    // The path reported is the spelling found on the disk, not the one asked for.
    EXPECT_EQ(TEphemerisFile::Instance().Path(), Folder.Path("dod.izi"));
    // 600 arc-minutes / 60 = 10 degrees, the same on any date because the samples stand still.
    EXPECT_NEAR(double(chart.PointLongitude(1)), 10.0, 1e-7);
    // The program folder is global, so it is put back for the tests that follow.
    SetProgramFolder("");
}

}  // namespace
