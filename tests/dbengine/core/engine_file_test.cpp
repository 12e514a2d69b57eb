#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <type_traits>
#include <vector>

#include "core_fixture.h"
#include "dbengine/core/base_file.h"
#include "dbengine/core/engine_file.h"
#include "platform/os/system.h"

namespace {

// The shared bookkeeping of file objects moves no bytes: only a memory or
// a disk file can be made.
static_assert(std::is_abstract_v<TBaseFile>);
static_assert(!std::is_abstract_v<TMemoryFile> && !std::is_abstract_v<TPhysicalFile>);

class EngineFileTest : public CoreFixture {
protected:
    void MakeDiskFile(const std::string& name, const std::string& bytes) {
        std::ofstream(folder + name, std::ios::binary) << bytes;
    }
    static void Setup(TEngineFile& f, const std::string& name, bool memory, bool exclusive = false) {
        f.FileName = name;
        f.IsMemory = memory;
        f.Exclusive = exclusive;
    }
};

// The in-process sharing rules of the catalogue, for both kinds of file.
TEST_F(EngineFileTest, SharingRulesWithinTheProcess) {
    struct Case {
        const char* what;
        bool firstExclusive;
        int second;  // 0 shared open, 1 exclusive open, 2 create, 3 delete, 4 rename
        int expected;
    } cases[] = {
        {"shared then shared", false, 0, 0},
        {"shared then exclusive", false, 1, ISAM_OSEACCES},
        {"exclusive then shared", true, 0, ISAM_OSEACCES},
        {"open then create", false, 2, ISAM_OSEACCES},
        {"open then delete", false, 3, ISAM_OSEACCES},
        {"open then rename", false, 4, ISAM_OSEACCES},
    };
    for (bool memory : {false, true}) {
        for (const Case& c : cases) {
            std::string name = folder + "rules.dat";
            TEngineFile maker;
            Setup(maker, name, memory);
            maker.CreateFile();
            maker.Close();
            TEngineFile first, second;
            Setup(first, name, memory, c.firstExclusive);
            first.Open();
            Setup(second, name, memory, c.second == 1);
            int code = CodeOf([&] {
                switch (c.second) {
                case 0:
                case 1: second.Open(); break;
                case 2: second.CreateFile(); break;
                case 3: second.Delete(); break;
                case 4: second.Rename(folder + "other.dat"); break;
                }
            });
            EXPECT_EQ(c.expected, code) << c.what << (memory ? " (memory)" : " (disk)");
            if (c.second <= 1 && code == 0) { EXPECT_EQ(first.FileObject, second.FileObject) << c.what; }
            second.Close();
            first.Close();
            maker.Delete();
        }
    }
}

TEST_F(EngineFileTest, SharedDiskOpensShareOneObjectWithTheirOwnHandles) {
    MakeDiskFile("t.dat", "0123456789");
    TEngineFile a, b;
    Setup(a, folder + "t.dat", false);
    Setup(b, folder + "t.dat", false);
    a.Open();
    b.Open();
    EXPECT_EQ(a.FileObject, b.FileObject);
    EXPECT_NE(a.HandleId, b.HandleId);
    a.Close();
    auto* disk = static_cast<TPhysicalFile*>(b.FileObject);
    EXPECT_TRUE(disk->HasOsHandle());
    char c = 0;
    b.ReadAt(3, &c, 1);
    EXPECT_EQ('3', c);
    b.Close();
    EXPECT_EQ(0, EngineFiles().Count());
}

TEST_F(EngineFileTest, UpperCaseNameFindsALowerCaseFile) {
    MakeDiskFile("name.dat", "abc");
    TEngineFile f;
    Setup(f, folder + "NAME.DAT", false);
    EXPECT_TRUE(f.Exists());
    f.Open();
    EXPECT_EQ(3, f.GetSize());
    TEngineFile g;  // another spelling reaches the same object
    Setup(g, folder + "Name.Dat", false, true);
    EXPECT_EQ(ISAM_OSEACCES, CodeOf([&] { g.Open(); }));
}

TEST_F(EngineFileTest, MemoryFileKeepsItsBytesAfterTheLastClose) {
    TEngineFile f;
    Setup(f, "Mem.dat", true);
    EXPECT_EQ(ISAM_OSENOENT, CodeOf([&] { f.Open(); }));
    f.CreateFile();
    f.WriteAt(0, "hello world", 11);
    f.Close();
    TEngineFile g;
    Setup(g, "MEM.DAT", true);
    g.Open();
    EXPECT_EQ(11, g.GetSize());
    // Reading past the end delivers what is there and stops at the end.
    char buffer[100] = {};
    g.Seek(2, -10);
    EXPECT_EQ(10, g.Read(buffer, 100, true));
    EXPECT_EQ(0, std::memcmp(buffer, "ello world", 10));
    EXPECT_EQ(11, g.Seek(1, 0));
    EXPECT_EQ(ISAM_READERR, CodeOf([&] { g.ReadAt(5, buffer, 100); }));
    // A zero-length write ends the file at the position, for both kinds.
    g.Seek(0, 4);
    g.Write(nullptr, 0);
    EXPECT_EQ(4, g.GetSize());
    g.Seek(0, 20);
    g.Write(nullptr, 0);
    EXPECT_EQ(20, g.GetSize());
}

// Memory files are listed by their whole name: a folder's pattern does not
// reach the files of another folder.
TEST_F(EngineFileTest, MemoryFilesAreListedByFolder) {
    for (const char* name : {"/m1/a.dat", "/m1/b.idx", "\\m2\\c.dat", "d.dat"}) {
        TEngineFile f;
        Setup(f, name, true);
        f.CreateFile();
    }
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"/m1/*.dat", {"a"}},
        {"/M2/*.DAT", {"c"}},
        {"/m3/*.dat", {}},
        {"d*", {"d"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        EngineFiles().GetFileNames(true, c.pattern, names, false);
        EXPECT_EQ(c.names, names) << c.pattern;
    }
    EXPECT_TRUE(EngineFiles().FileExists("/M2/c.dat", true));  // either separator
}

TEST_F(EngineFileTest, ZeroLengthWriteSetsTheSizeOfADiskFile) {
    TEngineFile f;
    Setup(f, folder + "z.dat", false);
    f.CreateFile();
    f.WriteAt(0, "0123456789", 10);
    f.Seek(0, 6);
    f.Write(nullptr, 0);
    EXPECT_EQ(6, f.GetSize());
}

TEST_F(EngineFileTest, TemporaryMemoryFileGoesAtItsLastClose) {
    TEngineFile f;
    Setup(f, "tmp.dat", true);
    f.Temporary = true;
    f.CreateFile();
    f.Close();
    EXPECT_FALSE(EngineFiles().FileExists("tmp.dat", true));
}

// A memory file read back against a plain copy of what was written:
// writes that straddle the places where its storage grows, writes past
// the end (the gap reads as zero), and a cut followed by growth again
// (the bytes cut off do not come back).
TEST_F(EngineFileTest, AMemoryFileReadsBackWhatWasWrittenWhereverItGrows) {
    struct Step {
        int64_t at, count;  // count 0: the file is cut at `at`
    };
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"across the first boundaries", {{8000, 500}, {24000, 9000}, {0, 70000}}},
        {"past the end leaves zeros", {{100, 10}, {3000000, 20}}},
        {"cut and grown again", {{0, 200000}, {5000, 0}, {9000, 10}, {150000, 100}}},
        {"cut to nothing", {{0, 50000}, {0, 0}, {20000, 4}}},
    };
    for (const auto& c : cases) {
        TEngineFile f;
        Setup(f, "grows.dat", true);
        f.CreateFile();
        std::vector<uint8_t> expected;
        uint8_t next = 1;
        for (const Step& s : c.steps) {
            if (s.count == 0) {
                f.Seek(0, s.at);
                f.Write(nullptr, 0);
                expected.resize(size_t(s.at));
                continue;
            }
            std::vector<uint8_t> bytes(size_t(s.count));
            for (auto& b : bytes) b = next = uint8_t(next * 7 + 3) | 1;
            f.WriteAt(s.at, bytes.data(), s.count);
            if (expected.size() < size_t(s.at + s.count)) expected.resize(size_t(s.at + s.count), 0);
            std::copy(bytes.begin(), bytes.end(), expected.begin() + s.at);
        }
        ASSERT_EQ(int64_t(expected.size()), f.GetSize()) << c.what;
        std::vector<uint8_t> read(expected.size());
        f.ReadAt(0, read.data(), int64_t(read.size()));
        EXPECT_TRUE(read == expected) << c.what;
        f.Close();
        f.Delete();
    }
}

// A temporary memory file named in a folder on disk (a statement's result)
// moves its bytes to an unlinked file of that folder once it outgrows its
// bound; other memory files stay in memory. Either way every byte reads
// back, a zero-length write still ends the file, and the folder shows no file.
TEST_F(EngineFileTest, ALargeTemporaryMemoryFileInAFolderMovesItsBytesToDisk) {
    const struct {
        const char* what;
        bool temporary, inFolder, spilled;
    } cases[] = {
        {"temporary in a folder", true, true, true},
        {"kept in a folder", false, true, false},
        {"temporary without a folder", true, false, false},
    };
    const int64_t chunk = 1 << 20, chunks = TMemoryFile::SpillBytes / chunk + 2;
    for (const auto& c : cases) {
        TEngineFile f;
        Setup(f, c.inFolder ? folder + "big.dat" : std::string("big.dat"), true);
        f.Temporary = c.temporary;
        f.CreateFile();
        std::vector<uint8_t> bytes(static_cast<size_t>(chunk));
        for (int64_t n = 0; n < chunks; ++n) {
            std::fill(bytes.begin(), bytes.end(), uint8_t(n + 1));
            f.WriteAt(n * chunk + 5, bytes.data(), chunk);
        }
        f.WriteAt(0, "head!", 5);
        auto* object = dynamic_cast<TMemoryFile*>(f.FileObject);
        ASSERT_NE(object, nullptr) << c.what;
        EXPECT_EQ(c.spilled, object->Spilled()) << c.what;
        EXPECT_EQ(c.spilled, object->Block.empty()) << c.what;
        EXPECT_EQ(chunks * chunk + 5, f.GetSize()) << c.what;
        char head[6] = {};
        f.ReadAt(0, head, 5);
        EXPECT_STREQ("head!", head) << c.what;
        for (int64_t n = 0; n < chunks; ++n) {
            f.ReadAt(n * chunk + 5, bytes.data(), chunk);
            EXPECT_EQ(std::count(bytes.begin(), bytes.end(), uint8_t(n + 1)), chunk) << c.what << " " << n;
        }
        f.Seek(0, chunk);
        f.Write(nullptr, 0);
        EXPECT_EQ(chunk, f.GetSize()) << c.what;
        EXPECT_EQ(ISAM_READERR, CodeOf([&] { f.ReadAt(chunk - 2, bytes.data(), 4); })) << c.what;
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << c.what;
        f.Close();
        if (!c.temporary) f.Delete();
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << c.what;
    }
}

TEST_F(EngineFileTest, ByteRangeLocksRefuseOverlapsEvenOnOneHandle) {
    for (bool memory : {false, true}) {
        TEngineFile f;
        Setup(f, folder + "locks.dat", memory);
        f.CreateFile();
        const int64_t top = 0x7FFFFFFFFFFFFFFFLL;
        EXPECT_TRUE(f.ChangeLock(true, 100, top - 100));
        EXPECT_FALSE(f.ChangeLock(true, 1, top - 1));
        EXPECT_TRUE(f.ChangeLock(true, 1, top - 101));
        EXPECT_FALSE(f.ChangeLock(false, 50, top - 100));  // not the exact range
        EXPECT_TRUE(f.ChangeLock(false, 100, top - 100));
        EXPECT_TRUE(f.ChangeLock(true, 1, top - 1));
        f.Close();
    }
}

// Tries what another process may not do with the file args[0]; the count
// of refusals as expected.
ZID_CHILD_ROLE(TryAFileHeldOpen) {
    TChildEngine child;
    const std::string& name = args.at(0);
    int failures = 0;
    TEngineFile g;
    g.FileName = name;
    g.Exclusive = true;
    failures += EngineCodeOf([&] { g.Open(); }) == ISAM_OSEACCES;
    g.Exclusive = false;
    failures += EngineCodeOf([&] { g.CreateFile(); }) == ISAM_OSEACCES;
    failures += EngineCodeOf([&] { g.Delete(); }) == ISAM_OSEACCES;
    failures += EngineCodeOf([&] { g.Rename(name + ".x"); }) == ISAM_OSEACCES;
    g.Open();                                  // a shared open is allowed
    failures += !g.ChangeLock(true, 1, 1005);  // the parent holds it
    failures += g.ChangeLock(true, 1, 2000);
    return failures;
}

TEST_F(EngineFileTest, AnotherProcessIsRefusedAFileHeldOpen) {
    MakeDiskFile("held.dat", "data");
    TEngineFile f;
    Setup(f, folder + "held.dat", false);
    f.Open();
    EXPECT_TRUE(f.ChangeLock(true, 10, 1000));
    std::string name = folder + "held.dat";
    int result = InChild("TryAFileHeldOpen", {folder + "held.dat"});
    EXPECT_EQ(6, result);
    char c = 0;
    f.ReadAt(0, &c, 1);
    EXPECT_EQ('d', c);
}

TEST_F(EngineFileTest, UniqueNamesAreTakenByExclusiveCreation) {
    TFileCatalogue& files = EngineFiles();
    std::string first = files.MakeUniqueFileName(folder, ".tmp", false);
    std::string taken;
    TBaseFile* object = nullptr;
    int32_t h = files.CreateUniqueFile(folder, ".tmp", false, false, false, taken, object);
    ASSERT_GT(h, 0);
    EXPECT_EQ(first, taken);
    EXPECT_EQ(first.size(),
              folder.size() + std::min<size_t>(5, std::to_string(CurrentThreadId()).size()) + 5);
    std::string second;
    TBaseFile* other = nullptr;
    int32_t h2 = files.CreateUniqueFile(folder, ".tmp", false, false, false, second, other);
    ASSERT_GT(h2, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ('1', second[second.size() - 5]);
    files.CloseFile(object, false, h);
    files.CloseFile(other, false, h2);
}

}  // namespace

namespace {

TEST_F(EngineFileTest, EmptyingTheCatalogueLeavesOpenFilesUsable) {
    TEngineFile kept, idle;
    Setup(kept, "kept.dat", true);
    Setup(idle, "idle.dat", true);
    kept.CreateFile();
    kept.WriteAt(0, "abc", 3);
    idle.CreateFile();
    idle.Close();
    EngineFiles().FreeAll();
    EXPECT_FALSE(EngineFiles().FileExists("idle.dat", true));
    EXPECT_FALSE(EngineFiles().FileExists("kept.dat", true));
    char c[3] = {};
    kept.ReadAt(0, c, 3);
    EXPECT_EQ('c', c[2]);
    kept.Close();  // frees the detached object
    EXPECT_FALSE(kept.IsOpen);
}

// Disk names are trimmed, take either separator and resolve to the file on
// disk whatever their case: every spelling reaches one catalogued object.
TEST_F(EngineFileTest, EverySpellingOfADiskNameReachesOneFile) {
    std::filesystem::create_directory(folder + "Data");
    MakeDiskFile("Data/People.dat", "rows");
    std::string odd = "  " + folder + "dATA\\PEOPLE.DAT ";
    TEngineFile exact, spelled;
    Setup(exact, folder + "Data/People.dat", false);
    Setup(spelled, odd, false);
    exact.Open();
    spelled.Open();
    EXPECT_EQ(exact.FileObject, spelled.FileObject);
    EXPECT_EQ(1, EngineFiles().Count());
    EXPECT_TRUE(EngineFiles().FileExists(odd, false));
    EXPECT_FALSE(EngineFiles().FileExists(folder + "data", false));  // a folder is no file
    std::vector<std::string> names;
    EngineFiles().GetFileNames(false, " " + folder + "DATA/*.DAT", names, false);
    EXPECT_EQ(std::vector<std::string>{"People"}, names);
    spelled.Close();
    exact.Close();
    EXPECT_EQ(0, EngineFiles().Count());
}

// Deactivating the engine empties the catalogue: a restarted engine knows no
// memory file of the previous run, while a file still open stays usable.
TEST_F(EngineFileTest, RestartingTheEngineForgetsItsMemoryFiles) {
    TEngineFile kept, idle, again;
    Setup(kept, "kept.dat", true);
    Setup(idle, "idle.dat", true);
    kept.CreateFile();
    kept.WriteAt(0, "abc", 3);
    idle.CreateFile();
    idle.WriteAt(0, "xyz", 3);
    idle.Close();
    engine->Deactivate();
    engine->Activate();
    EXPECT_EQ(0, EngineFiles().Count());
    Setup(again, "idle.dat", true);
    EXPECT_EQ(ISAM_OSENOENT, CodeOf([&] { again.Open(); }));
    char c[3] = {};
    kept.ReadAt(0, c, 3);
    EXPECT_EQ('c', c[2]);
    kept.WriteAt(3, "d", 1);
    kept.Close();
    EXPECT_EQ(0, EngineFiles().Count());
}

}  // namespace

namespace {

TEST_F(EngineFileTest, AReadOnlyFileOpensReadOnlyAndRefusesWrites) {
    MakeDiskFile("ro.dat", "fixed");
    ASSERT_EQ(0, chmod((folder + "ro.dat").c_str(), 0444));
    TEngineFile f;
    Setup(f, folder + "ro.dat", false);
    f.Open();  // asked for writing, granted for reading
    EXPECT_TRUE(f.ReadOnly);
    EXPECT_TRUE(f.ReadOnlyAttribute);
    EXPECT_EQ(ISAM_WRITEERR, CodeOf([&] { f.WriteAt(0, "x", 1); }));
    char c = 0;
    f.ReadAt(0, &c, 1);
    EXPECT_EQ('f', c);
}

}  // namespace
