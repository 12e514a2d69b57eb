/*
 * Runs the disk file layer on real files in temporary folders: transfers, sharing between opens,
 * refusals to replace or remove a file in use, byte-range locks, attributes and listings. Rules
 * that hold between processes are tested with a child in the HoldFile role, which opens the same
 * file, tries its own ranges and reports whether they went as expected. The child keeps its hold
 * until its TChildProcess object leaves the block, so checks inside the block meet a held file and
 * those after it a released one. The error code is read right after the call that failed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/os/disk_file.h"
#include "platform/os/system.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

// The stream is a temporary that closes at the end of the statement, so the test itself does not
// hold the file open afterwards. Existing content is replaced.
void Touch(const std::string& path, const std::string& content = "x") { std::ofstream(path) << content; }

// A fresh process opens args[0] (access args[1], sharing args[2]), tries
// the byte ranges that follow as (expected result, offset, length) triples
// and holds what it got until the parent finishes it.
ZID_CHILD_ROLE(HoldFile) {
    // Access and sharing arrive as the numbers behind the enums, so renumbering either enum
    // changes what the strings in the tests below mean.
    auto f = TOsFile::Open(args.at(0), TOsAccess(std::stoi(args.at(1))), TOsShare(std::stoi(args.at(2))));
    bool ok = f != nullptr;
    // A triple starting with "1" must be granted and any other must be refused. The first surprise
    // ends the loop, and an incomplete triple at the end is ignored.
    for (size_t i = 3; ok && i + 2 < args.size(); i += 3)
        ok = f->LockRange(std::stoull(args[i + 1]), std::stoull(args[i + 2])) == (args[i] == "1");
    // The file object is still in scope here, so the file and its ranges are held when the parent
    // gets the answer.
    ReportToParent(ok);
    return 0;
}

}  // namespace

TEST(OsDiskFile, PositionalAndSequentialTransfers) {
    TTempFolder dir;
    auto f = TOsFile::Create(dir / "a.dat");
    ASSERT_TRUE(f);
    // Writing at 10 in an empty file leaves a gap before the text and makes the size 10 + 5 = 15.
    EXPECT_EQ(f->WriteAt("hello", 5, 10), 5);
    EXPECT_EQ(f->Size(), 15);
    char buf[32] = {};
    // From 8 to the end at 15 there are 7 bytes. The first two belong to the gap, so the text
    // starts at buf + 2.
    EXPECT_EQ(f->ReadAt(buf, 32, 8), 7);  // short at the end
    EXPECT_EQ(std::memcmp(buf + 2, "hello", 5), 0);
    // Origin 2 counts from the end: 15 - 5 = 10. Reading 3 bytes then leaves the position at 13,
    // and writing 2 more ends exactly at the old size.
    EXPECT_EQ(f->Seek(-5, 2), 10);
    EXPECT_EQ(f->Read(buf, 3), 3);
    EXPECT_EQ(f->Position(), 13);
    EXPECT_EQ(f->Write("XY", 2), 2);
    EXPECT_TRUE(f->Truncate(12));
    EXPECT_EQ(f->Size(), 12);
    EXPECT_TRUE(f->Flush());
    EXPECT_EQ(f->Seek(-1, 0), -1);
    EXPECT_EQ(f->ReadAt(buf, 1, 1LL << 40), 0);  // far beyond the end
}

TEST(OsDiskFile, MissingFilesAndFolders) {
    TTempFolder dir;
    EXPECT_FALSE(TOsFile::Open(dir / "none.dat", oaRead, osDenyNone));
    EXPECT_EQ(LastOsError(), ENOENT);
    EXPECT_FALSE(TOsFile::Open(dir.Path(), oaRead, osDenyNone));
    EXPECT_FALSE(OsDeleteFile(dir / "none.dat"));
    EXPECT_EQ(LastOsError(), ENOENT);
    // The answer has three values: -1 when there is no such file, 0 for writable and 1 for
    // read-only.
    EXPECT_EQ(OsFileReadOnly(dir / "none.dat"), -1);
    double t;
    EXPECT_FALSE(OsFileModifiedTime(dir.Path(), t));
}

TEST(OsDiskFile, SharingRulesWithinTheProcess) {
    struct Case {
        TOsShare first;
        TOsShare second;
        bool secondOpens;
    };
    // Only osExclusive, on either side, refuses the second open. In the last pair both opens
    // succeed, although the first denies reading and the second asks to read.
    const Case cases[] = {
        {osDenyNone, osDenyNone, true},   {osDenyWrite, osDenyNone, true},   {osDenyNone, osExclusive, false},
        {osExclusive, osDenyNone, false}, {osExclusive, osExclusive, false}, {osDenyRead, osDenyWrite, true},
    };
    TTempFolder dir;
    std::string path = dir / "t.dat";
    Touch(path);
    for (const auto& c : cases) {
        // Both handles close at the end of each round, so every case starts with a file nobody
        // holds.
        auto a = TOsFile::Open(path, oaReadWrite, c.first);
        ASSERT_TRUE(a);
        auto b = TOsFile::Open(path, oaRead, c.second);
        EXPECT_EQ(bool(b), c.secondOpens) << int(c.first) << "/" << int(c.second);
        if (!b) { EXPECT_EQ(LastOsError(), EWOULDBLOCK); }
    }
}

TEST(OsDiskFile, NoTruncateDeleteOrRenameOfAnOpenFile) {
    TTempFolder dir;
    std::string path = dir / "t.dat";
    Touch(path, "keep me");
    {
        auto held = TOsFile::Open(path, oaRead, osDenyNone);
        ASSERT_TRUE(held);
        // Create would empty an existing file, so it has to be refused before it touches the
        // content. The size of 7 checked below shows that the text survived.
        EXPECT_FALSE(TOsFile::Create(path));
        EXPECT_EQ(LastOsError(), EWOULDBLOCK);
        EXPECT_FALSE(OsDeleteFile(path));
        EXPECT_EQ(LastOsError(), EWOULDBLOCK);
        EXPECT_FALSE(OsRenameFile(path, dir / "u.dat"));
        EXPECT_EQ(held->Size(), 7);
    }
    Touch(dir / "u.dat");
    EXPECT_FALSE(OsRenameFile(path, dir / "u.dat"));  // never replaces
    EXPECT_EQ(LastOsError(), EEXIST);
    EXPECT_TRUE(OsRenameFile(path, dir / "v.dat"));
    EXPECT_TRUE(OsDeleteFile(dir / "v.dat"));
    EXPECT_FALSE(OsFileExists(dir / "v.dat"));
    // The returned handle closes at once, so the next call fails because the name exists and not
    // because the file is open. The error code EEXIST, not EWOULDBLOCK, confirms it.
    EXPECT_TRUE(TOsFile::CreateNew(dir / "w.dat"));
    EXPECT_FALSE(TOsFile::CreateNew(dir / "w.dat"));
    EXPECT_EQ(LastOsError(), EEXIST);
}

TEST(OsDiskFile, AnotherProcessIsRefusedWhileAFileIsHeld) {
    TTempFolder dir;
    std::string path = dir / "t.dat";
    Touch(path);
    {
        TChildProcess child("HoldFile", {path, "2", "0"});
        // The checks wait for the child's report. Without it they could run before the child has
        // opened the file.
        ASSERT_TRUE(child.Ready());
        EXPECT_FALSE(TOsFile::Open(path, oaRead, osDenyNone));
        EXPECT_EQ(LastOsError(), EWOULDBLOCK);
    }
    {
        // This child shares the file, so a sharing open succeeds beside it, while an exclusive
        // open, a delete and a new Create are still refused.
        TChildProcess child("HoldFile", {path, "0", "4"});
        ASSERT_TRUE(child.Ready());
        EXPECT_TRUE(TOsFile::Open(path, oaRead, osDenyNone));
        EXPECT_FALSE(TOsFile::Open(path, oaReadWrite, osExclusive));
        EXPECT_FALSE(OsDeleteFile(path));
        EXPECT_FALSE(TOsFile::Create(path));
    }
    EXPECT_TRUE(TOsFile::Open(path, oaReadWrite, osExclusive));  // the child has ended
}

TEST(OsByteRanges, OverlapsAreRefusedOnTheSameHandleAndAcrossHandles) {
    TTempFolder dir;
    std::string path = dir / "isam.lck";
    auto a = TOsFile::Create(path);
    a.reset();
    a = TOsFile::Open(path, oaReadWrite, osDenyNone);
    auto b = TOsFile::Open(path, oaReadWrite, osDenyNone);
    ASSERT_TRUE(a && b);
    // The highest offset, 2^63-1. A range may end exactly there, as top - 65535 plus 65535 does,
    // but not beyond it.
    const uint64_t top = 0x7FFFFFFFFFFFFFFFULL;
    EXPECT_TRUE(a->LockRange(100, 10));
    EXPECT_FALSE(a->LockRange(105, 1));             // same handle
    EXPECT_FALSE(a->LockRange(100, 10));            // same range again
    // Bytes 90 to 100 share just byte 100 with the held range 100 to 109. The next range starts at
    // 110, the first free byte.
    EXPECT_FALSE(b->LockRange(90, 11));             // other handle, overlapping the start
    EXPECT_TRUE(b->LockRange(110, 5));              // adjacent
    EXPECT_TRUE(a->LockRange(top - 65535, 65535));  // far beyond the end of file
    EXPECT_FALSE(b->LockRange(top - 1, 1));
    EXPECT_FALSE(a->LockRange(top, 2));  // past 2^63-1
    EXPECT_FALSE(a->LockRange(5, 0));
    EXPECT_FALSE(a->UnlockRange(100, 5));   // not the exact range
    EXPECT_FALSE(b->UnlockRange(100, 10));  // not this handle's
    EXPECT_TRUE(a->UnlockRange(100, 10));
    EXPECT_FALSE(a->UnlockRange(100, 10));  // already unlocked
    EXPECT_TRUE(b->LockRange(100, 10));
    b.reset();  // closing releases the handle's ranges
    // Covers 100 to 114, both of the ranges the other handle held, so it succeeds only if closing
    // released the two of them.
    EXPECT_TRUE(a->LockRange(100, 15));
}

TEST(OsByteRanges, ThreadsWithTheirOwnHandlesNeverHoldARangeTogether) {
    TTempFolder dir;
    std::string path = dir / "isam.lck";
    TOsFile::Create(path);
    std::atomic<int> holders{0}, overlaps{0}, acquired{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            auto f = TOsFile::Open(path, oaReadWrite, osDenyNone);
            if (!f) return;
            for (int i = 0; i < 2000; ++i) {
                // The offsets 0, 1 and 2 with length 5 all include bytes 2 to 4, so no two of
                // these ranges can rightly be held together.
                uint64_t offset = static_cast<uint64_t>((i + t) % 3);  // overlapping ranges
                // A refused attempt is skipped, not repeated. That is why the end of the test also
                // checks that some attempts succeeded, or a lock that refuses everybody would
                // pass.
                if (!f->LockRange(offset, 5)) continue;
                if (++holders > 1) ++overlaps;
                ++acquired;
                // The count must drop before the unlock. The other way round, the next holder
                // could count itself in first and be reported as an overlap that never was.
                --holders;
                f->UnlockRange(offset, 5);
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_GT(acquired.load(), 0);
}

TEST(OsByteRanges, AnotherProcessConflictsWithHeldRanges) {
    TTempFolder dir;
    std::string path = dir / "isam.lck";
    TOsFile::Create(path);
    auto mine = TOsFile::Open(path, oaReadWrite, osDenyNone);
    ASSERT_TRUE(mine);
    ASSERT_TRUE(mine->LockRange(1000, 100));
    {
        // The child must be refused byte 1050, inside the parent's 1000 to 1099, and must get the
        // 65535 bytes from 4294901760.
        TChildProcess child("HoldFile", {path, "2", "4", "0", "1050", "1", "1", "4294901760", "65535"});
        ASSERT_TRUE(child.Ready());
        EXPECT_FALSE(mine->LockRange(4294901760ULL + 10, 10));
        // Ends at byte 999, just before the parent's own range, so it is granted while the child
        // is alive.
        EXPECT_TRUE(mine->LockRange(0, 1000));
    }
    EXPECT_TRUE(mine->LockRange(4294901760ULL + 10, 10));  // released when the child ended
}

TEST(OsByteRanges, ReadOnlyHandlesStillExcludeEachOtherAcrossProcesses) {
    TTempFolder dir;
    std::string path = dir / "data.dat";
    TOsFile::Create(path);
    auto mine = TOsFile::Open(path, oaRead, osDenyNone);
    ASSERT_TRUE(mine && mine->LockRange(10, 10));
    // Neither side may write, yet byte 15 must be refused to the child because the parent holds 10
    // to 19. Byte 20, next to that range, is free.
    TChildProcess child("HoldFile", {path, "0", "4", "0", "15", "1", "1", "20", "1"});
    EXPECT_TRUE(child.Ready());
    // The child's attempts must not have disturbed the parent's lock, which is still there to be
    // released.
    EXPECT_TRUE(mine->UnlockRange(10, 10));
}

TEST(OsDiskFile, AttributesTimesAndListing) {
    TTempFolder dir;
    Touch(dir / "People.DAT");
    Touch(dir / "people.idx");
    Touch(dir / ".hidden.dat");
    Touch(dir / "other.txt");
    std::filesystem::create_directory(dir / "sub.dat");
    std::vector<std::string> names;
    // Matching ignores case and includes names with a leading dot, but the folder sub.dat is left
    // out although its name fits.
    OsListFiles(dir / "*.dat", names);
    EXPECT_EQ(names, (std::vector<std::string>{".hidden.dat", "People.DAT"}));
    // The list is replaced and not added to, so the names from the first search are gone.
    OsListFiles(dir / "PEOPLE.*", names);
    EXPECT_EQ(names, (std::vector<std::string>{"People.DAT", "people.idx"}));
    // The star has to reach past the first b: stopping there would leave "cab" unmatched.
    EXPECT_TRUE(OsNameMatches("abcab", "a*b"));
    EXPECT_TRUE(OsNameMatches("a.b", "?.?"));
    EXPECT_FALSE(OsNameMatches("ab", "a?b"));
    EXPECT_EQ(OsFileReadOnly(dir / "other.txt"), 0);
    EXPECT_TRUE(OsSetFileReadOnly(dir / "other.txt", true));
    EXPECT_EQ(OsFileReadOnly(dir / "other.txt"), 1);
    double t = 0;
    EXPECT_TRUE(OsFileModifiedTime(dir / "other.txt", t));
    // Times are counted in days, so the tolerance of 1/24/60 is one minute.
    EXPECT_NEAR(t, LocalNow(), 1.0 / 24 / 60);
}
