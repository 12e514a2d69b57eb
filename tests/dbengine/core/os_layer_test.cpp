/*
 * Exercises the file, range-lock, buffer, critical-section and startup calls on real files in
 * temporary folders, with a child process for conflicts between processes. A refused open shows as
 * nullptr, and the engine code is then read with the argument-less MapOsErrorToEngineError, so
 * that check has to come directly after the failing call. Closing or freeing through a variable
 * also sets it to nullptr.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "dbengine/core/errors.h"
#include "dbengine/core/os_layer.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {}  // namespace

TEST(EngineOsLayer, OsErrorsMapToEngineCodes) {
    struct Case {
        int error;
        uint16_t code;
    };
    // EWOULDBLOCK shares 11013 with the permission errors, so the code can't tell a lock conflict
    // from missing rights. Zero, which is no errno at all, gets the same 11047 as ENOSPC.
    const Case cases[] = {{ENOENT, 11010}, {ENOTDIR, 11010}, {EMFILE, 11012}, {EACCES, 11013},
                          {EPERM, 11013},  {EROFS, 11013},   {EBUSY, 11013},  {EWOULDBLOCK, 11013},
                          {EBADF, 11014},  {ENOMEM, 11016},  {EXDEV, 11025},  {ENOSPC, 11047},
                          {0, 11047}};
    for (const auto& c : cases) EXPECT_EQ(MapOsErrorToEngineError(c.error), c.code) << c.error;
}

TEST(EngineOsLayer, ModesAndHandles) {
    TTempFolder dir;
    TDiskHandle h = CreateDiskFile(dir / "t.dat");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WriteDiskFile(h, "abcdef", 6), 6);
    // Truncation cuts at the current position: six bytes written, seek to 3, and "abc" is left,
    // which the 8-byte read further down confirms by returning 3.
    EXPECT_EQ(SeekDiskFile(h, 0, 3), 3);
    EXPECT_TRUE(TruncateDiskFile(h));
    EXPECT_TRUE(FlushDiskFile(h));
    EXPECT_TRUE(CloseDiskFile(h));
    EXPECT_EQ(h, nullptr);
    TDiskHandle shared = OpenDiskFile(dir / "t.dat", 0x42);  // read-write, shared for reading and writing
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->Writable());
    TDiskHandle second = OpenDiskFile(dir / "t.dat", 0x40);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(OpenDiskFile(dir / "t.dat", 0x10), nullptr);  // reading, exclusive: refused while shared
    EXPECT_EQ(MapOsErrorToEngineError(), ISAM_OSEACCES);
    char buf[8] = {};
    EXPECT_EQ(ReadDiskFile(second, buf, 8), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_TRUE(LockDiskRange(shared, 10, 100));
    // Read as length then offset, the first call holds bytes 100 to 109 and this one asks for byte
    // 105. Traditional POSIX record locks don't conflict within one process, so the refusal
    // depends on locks being owned per handle.
    EXPECT_FALSE(LockDiskRange(second, 1, 105));
    EXPECT_TRUE(UnlockDiskRange(shared, 10, 100));
    EXPECT_TRUE(CloseDiskFile(shared));
    EXPECT_TRUE(CloseDiskFile(second));
    EXPECT_FALSE(CloseDiskFile(second));
    EXPECT_EQ(ReadDiskFile(nullptr, buf, 1), -1);
    EXPECT_EQ(MapOsErrorToEngineError(), ISAM_OSEBADF);
    EXPECT_EQ(OpenDiskFile(dir / "missing.dat", 0x40), nullptr);
    EXPECT_EQ(MapOsErrorToEngineError(), ISAM_OSENOENT);
}

TEST(EngineOsLayer, FileFacts) {
    TTempFolder dir;
    std::ofstream(dir / "People.dat") << "x";
    std::ofstream(dir / "Places.dat") << "x";
    EXPECT_TRUE(DiskFileExists(dir / "People.dat"));
    EXPECT_FALSE(DiskFileExists(dir.Path()));
    EXPECT_EQ(DiskFileAge(dir / "none"), -1);
    // The age is a packed local date: years since 1980 from bit 25 up, the month in the four bits
    // from 21. March 2024 has 44 and 3 there.
    int32_t age = DiskFileAge(dir / "People.dat");
    time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    EXPECT_EQ((age >> 25) + 1980, local.tm_year + 1900);
    EXPECT_EQ((age >> 21) & 15, local.tm_mon + 1);
    EXPECT_EQ(DiskFileReadOnly(dir / "none"), -1);
    EXPECT_EQ(MapOsErrorToEngineError(), ISAM_OSENOENT);
    std::vector<std::string> names;
    // Matching ignores case, since p*.DAT finds both files, and false drops the extension. The
    // next call shows that the list is replaced, not appended to.
    ListDiskFiles(names, dir / "p*.DAT", false);
    EXPECT_EQ(names, (std::vector<std::string>{"People", "Places"}));
    ListDiskFiles(names, dir / "pe*", true);
    EXPECT_EQ(names, (std::vector<std::string>{"People.dat"}));
    EXPECT_TRUE(RenameDiskFile(dir / "People.dat", dir / "Persons.dat"));
    EXPECT_TRUE(DeleteDiskFile(dir / "Persons.dat"));
}

TEST(EngineOsLayer, BlockBuffersAndSections) {
    void* buffer = nullptr;
    int64_t size = 0;
    GrowBlockBuffer(1, 512, buffer, size);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, 512);
    const char zeros[512] = {};
    EXPECT_EQ(std::memcmp(buffer, zeros, 512), 0);
    static_cast<char*>(buffer)[0] = 'k';
    void* before = buffer;
    // 100 bytes fit in the 512 already held, so neither pointer nor size changes. Then 513 rounds
    // up to 1024, keeping the old bytes and zeroing the new half.
    GrowBlockBuffer(100, 512, buffer, size);
    EXPECT_EQ(buffer, before);
    EXPECT_EQ(size, 512);
    GrowBlockBuffer(513, 512, buffer, size);
    EXPECT_EQ(size, 1024);
    EXPECT_EQ(static_cast<char*>(buffer)[0], 'k');
    EXPECT_EQ(std::memcmp(static_cast<char*>(buffer) + 512, zeros, 512), 0);
    GrowBlockBuffer(0, 512, buffer, size);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(RoundUpToMultiple(512, 256), 512);
    EXPECT_EQ(RoundUpToMultiple(513, 256), 768);
    TOsCriticalSection* s = NewCriticalSection();
    InitSection(s);
    EnterSection(s);
    // The section is re-entrant: the thread that holds it gets in again, and so owes two leaves.
    EXPECT_TRUE(TryEnterSection(s));
    LeaveSection(s);
    LeaveSection(s);
    DoneSection(s);
    FreeSection(s);
    EXPECT_EQ(s, nullptr);
    EXPECT_GT(OsVersionNumber(), 0);
}

namespace {
int gStarts = 0, gStops = 0;
}

TEST(EngineOsLayer, UtilityLayerStartsOnceAndStopsLast) {
    RegisterUtilityLayerService([] { ++gStarts; }, [] { ++gStops; });
    StartupUtilityLayer();
    StartupUtilityLayer();
    EXPECT_EQ(gStarts, 1);
    // Startups are counted: two went in, so the first shutdown only lowers the count and the
    // second runs the stop callback.
    ShutdownUtilityLayer();
    EXPECT_EQ(gStops, 0);
    ShutdownUtilityLayer();
    EXPECT_EQ(gStops, 1);
    ShutdownUtilityLayer();  // unbalanced: nothing
    EXPECT_EQ(gStops, 1);
}

// Opens people.dat exclusively and locks a range of isam.lck in the folder
// args[0], and holds both until the parent finishes it.
ZID_CHILD_ROLE(HoldTableAndLockRange) {
    TDiskHandle table = OpenDiskFile(args.at(0) + "people.dat", 0x02);  // read-write, exclusive
    TDiskHandle locks = OpenDiskFile(args.at(0) + "isam.lck", 0x42);
    // A failed open short-circuits to false before the lock call gets a null handle. Taken as
    // length and offset, the numbers cover bytes 4294901760 to 4294967294.
    ReportToParent(table && locks && LockDiskRange(locks, 65535, 4294901760LL));
    return 0;
}

// A table held exclusively by another process is refused with the sharing
// violation's engine code, and so are its byte ranges.
TEST(EngineOsLayer, AnotherProcessHoldingAFileGivesAccessDenied) {
    TTempFolder dir;
    TDiskHandle h = CreateDiskFile(dir / "people.dat");
    ASSERT_TRUE(CloseDiskFile(h));
    std::ofstream(dir / "isam.lck") << "";
    TChildProcess child("HoldTableAndLockRange", {dir.Path()});
    ASSERT_TRUE(child.Ready());
    EXPECT_EQ(OpenDiskFile(dir / "people.dat", 0x40), nullptr);
    EXPECT_EQ(MapOsErrorToEngineError(), ISAM_OSEACCES);
    // POSIX would unlink a file that others have open, so this refusal has to come from the
    // layer's own check.
    EXPECT_FALSE(DeleteDiskFile(dir / "people.dat"));
    EXPECT_EQ(MapOsErrorToEngineError(), ISAM_OSEACCES);
    TDiskHandle locks = OpenDiskFile(dir / "isam.lck", 0x42);
    ASSERT_NE(locks, nullptr);
    // Byte 4294901860 lies inside the child's range, while 100 bytes from offset 0 don't touch it.
    // Once the child has finished, the same request succeeds on the same handle.
    EXPECT_FALSE(LockDiskRange(locks, 1, 4294901760LL + 100));
    EXPECT_TRUE(LockDiskRange(locks, 100, 0));
    child.Finish();
    EXPECT_TRUE(LockDiskRange(locks, 1, 4294901760LL + 100));
    CloseDiskFile(locks);
}
