// Every n-th call of the file layer fails (once, or from then on as a full
// disk does) or moves only part of its bytes, over small workloads of the
// engine's own files. Each run either raises the engine's error or leaves
// the data as it should be, never reports success over lost data; once the
// fault clears, the same objects work again.
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "core_fixture.h"
#include "dbengine/core/buffered_file.h"
#include "dbengine/core/data_directory.h"
#include "dbengine/core/engine_file.h"
#include "dbengine/core/lock_file.h"
#include "dbengine/core/table_link.h"
#include "support/file_faults.h"

namespace {

// The test file is a 64-byte head followed by eight buffers of 16 bytes, 192 bytes in all. Buffers
// count from 1, and buffer n starts at 64 + (n - 1) * 16, so buffer 3 covers bytes 96 to 111.
constexpr int32_t Size = 16;
constexpr int64_t Start = 64;
constexpr int32_t Count = 8;

// Gives the cache fixed answers, so that a run depends on the injected fault alone. The changed
// flag is the only state, and the owner must outlive the file that is built on its address.
struct TOwner : TTableFileOwner {
    bool InTransaction() const override { return false; }
    bool ChangedSinceOpen() const override { return changed; }
    void SetChangedSinceOpen() override { changed = true; }
    bool StrictChangeDetection() const override { return true; }
    bool ForceBufferFlush() const override { return true; }
    std::string GetTableName() const override { return "t"; }
    std::string GetTableDisplayName() const override { return "t"; }
    bool changed = false;
};

// A buffered file with its limits set very low: at most four cached buffers for a file of eight,
// so even this tiny file exceeds the cache. The counts and sizes must agree with the constants
// above, because the tests compute the expected file bytes from them.
class TCacheFile : public TBufferedFile {
public:
    using TBufferedFile::TBufferedFile;
    TBuffer* NewBuffer() override { return new TBuffer(this); }
    // Promises not to return, which holds because Fail raises the engine error.
    [[noreturn]] void RaiseCorrupt() override { Fail(ISAM_FILECORRUPT); }
    void CheckCapacity() override {}
    void BufferAppended() override {}
    int32_t MaxCachedBuffers() override { return 4; }
    int32_t MaxReadAhead() override { return 4; }
    int32_t BufferSize() override { return Size; }
    int32_t AllocStep() override { return 64; }
    int64_t DataStart() override { return Start; }
    int32_t BufferCount() override { return Count; }
    int32_t ChangeCounter() override { return 0; }
    int32_t PoolSize() override { return 4; }
    int32_t RecentProbe() override { return 2; }
    int32_t ListGrowth() override { return 2; }
    int32_t ReadAheadCount(TCacheClient*, int) override { return 4; }
    void MarkHeaderChanged() override {}
    bool HeaderChanged() override { return false; }
};

class FaultInjectionTest : public CoreFixture {
protected:
    // Reads with a plain stream, past the engine's own file objects, so that it shows what reached
    // the file and not what a cache holds. A missing file reads as an empty vector.
    std::vector<uint8_t> FileBytes(const std::string& name) {
        std::ifstream in(folder + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The stream is a temporary and closes at the end of the statement, so the bytes are in the
    // file before the next line opens it.
    void PutFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(folder + name, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    template <typename Body>
    void EveryFault(unsigned calls, Body body) {
        // The body receives a callable that arms the fault. It calls this after its own
        // preparation and disarms before checking, so that failures hit only the step under test.
        ForEveryFault(faults, calls, body);
    }
    // The engine error the body raised; other exceptions fail the test.
    static bool Raised(const std::function<void()>& body) {
        try {
            body();
        } catch (const EIsamEngineError&) { return true; }
        return false;
    }

    // The base set-up must run first, because the folder to be watched comes from it.
    void SetUp() override {
        CoreFixture::SetUp();
        faults.Watch(folder);
    }

    TFaultyFileLayer faults;
};

// Builds the expected file: the head is filled with 0xEE, buffer k with the byte k, and the listed
// buffers with dirtyValue. Every buffer is recognizable by its content, so a write at a wrong
// offset, or into the head, shows in a comparison of the whole file.
std::vector<uint8_t> Table(uint8_t dirtyValue, std::initializer_list<int32_t> dirty) {
    std::vector<uint8_t> bytes(size_t(Start + Count * Size), 0xEE);
    for (int32_t k = 1; k <= Count; ++k) std::memset(bytes.data() + Start + (k - 1) * Size, k, Size);
    for (int32_t k : dirty) std::memset(bytes.data() + Start + (k - 1) * Size, dirtyValue, Size);
    return bytes;
}

TEST_F(FaultInjectionTest, CacheWriteBackRaisesOrWritesAndTheRetryWritesWhatIsLeft) {
    EveryFault(fcWrite | fcSync, [&](auto arm) {
        // Written anew for each run, because the run before has left its changed buffers in the
        // file.
        PutFile("t.dat", Table(0, {}));
        TOwner owner;
        TCacheFile file(&owner);
        file.FileName = folder + "t.dat";
        file.Open();
        file.ResetCache();
        // Buffers 2, 3 and 4 lie side by side at bytes 80 to 127, while 7 stands alone at 160 to
        // 175. The write-back thus has both neighbours and a gap to deal with, and a fault can
        // strike between them.
        for (int32_t n : {2, 3, 4, 7}) {
            TBuffer* b = nullptr;
            ASSERT_EQ(1, file.GetBuffer(nullptr, 0, b, 0, false, n));
            std::vector<uint8_t> image(Size, 0xA5);
            b->SetImage(image.data());
            // Gives back the buffer that GetBuffer handed out; each successful GetBuffer in these
            // tests is paired with one such call.
            UnpinBuffer(b);
        }
        arm();
        bool raised = Raised([&] {
            file.FlushDirty();
            file.Flush();
        });
        faults.Disarm();
        // A flush that reported success must have written all four buffers already, so this is
        // checked before the retry could repair anything.
        if (!raised) { EXPECT_EQ(Table(0xA5, {2, 3, 4, 7}), FileBytes("t.dat")); }
        // The same file object flushes again with the fault gone. Buffers whose write failed must
        // still count as changed, or their old bytes would remain in the file.
        file.FlushDirty();
        file.Flush();
        EXPECT_EQ(Table(0xA5, {2, 3, 4, 7}), FileBytes("t.dat"));
    });
}

TEST_F(FaultInjectionTest, CacheReadsRaiseOrDeliverTheFileBytes) {
    PutFile("t.dat", Table(0, {}));
    EveryFault(fcRead, [&](auto arm) {
        TOwner owner;
        TCacheFile file(&owner);
        file.FileName = folder + "t.dat";
        file.Open();
        file.ResetCache();
        // Compares each buffer as soon as it is delivered, so that buffers read before a fault
        // strikes are checked too. Buffer n must hold sixteen bytes of value n.
        auto readAll = [&] {
            for (int32_t n = 1; n <= Count; ++n) {
                TBuffer* b = nullptr;
                ASSERT_EQ(1, file.GetBuffer(nullptr, 0, b, TBufferedFile::dirForward, true, n));
                EXPECT_EQ(std::vector<uint8_t>(Size, uint8_t(n)),
                          std::vector<uint8_t>(b->Image(), b->Image() + Size));
                UnpinBuffer(b);
            }
        };
        arm();
        // Whether it raised does not matter here, since readAll itself rejects wrong bytes. A
        // short read that passed as complete would fail there.
        Raised(readAll);
        faults.Disarm();
        // Reads through the same cache once more: a buffer left half filled by the failed read
        // must not be served as valid.
        readAll();
    });
}

TEST_F(FaultInjectionTest, LockFileRewriteRaisesOrRecordsTheNewSlot) {
    for (const char* t : {"b", "a", "c"}) std::ofstream(folder + t + ".dat") << "x";
    // The list of names starts after an 8-byte head. The size check comes first because the
    // subtraction is unsigned and would wrap to a huge length for a shorter file.
    auto listed = [&] {
        std::vector<uint8_t> bytes = FileBytes(LockFileName);
        return bytes.size() < 8 ? std::vector<std::string>{}
                                : TLockFileImage::DecodeNames(bytes.data() + 8, bytes.size() - 8);
    };
    EveryFault(fcWrite | fcSync | fcTruncate, [&](auto arm) {
        // Without the old lock file, opening the database builds a new one from the three tables
        // in the folder, so each run starts from the slots a, b, c.
        std::remove((folder + LockFileName).c_str());
        TDataSession* session = engine->NewSession();
        TDataDirectory* db = session->OpenDataDirectory("", folder);
        ASSERT_EQ(std::vector<std::string>({"a", "b", "c"}), listed());
        arm();
        bool raised = Raised([&] { db->Locks->GetTableLocks("new"); });
        faults.Disarm();
        if (!raised) { EXPECT_EQ(std::vector<std::string>({"a", "b", "c", "new"}), listed()); }
        // Asked again after the fault, the table must get slot 4 and not 5: a failed attempt may
        // neither use up a slot nor leave the name in memory only. The next line checks that the
        // file has it as well.
        EXPECT_EQ(4, db->Locks->GetTableLocks("new")->SlotNumber);
        EXPECT_EQ(std::vector<std::string>({"a", "b", "c", "new"}), listed());
        engine->FreeSession(session);
    });
}

TEST_F(FaultInjectionTest, ALockFileIsCreatedWholeOrNotAtAll) {
    for (const char* t : {"b", "a"}) std::ofstream(folder + t + ".dat") << "x";
    EveryFault(fcWrite | fcSync | fcTruncate | fcRename | fcRemove, [&](auto arm) {
        std::remove((folder + LockFileName).c_str());
        TDataSession* session = engine->NewSession();
        // Armed before the database is opened, because creating the lock file is itself the step
        // under test.
        arm();
        Raised([&] { session->OpenDataDirectory("", folder); });
        faults.Disarm();
        std::vector<uint8_t> bytes = FileBytes(LockFileName);
        // An absent or empty file counts as not created and is accepted. Anything else must have
        // the full head and both names, since a shorter list would give other users different
        // slots.
        if (!bytes.empty()) {
            ASSERT_GE(bytes.size(), 8u);
            EXPECT_EQ(std::vector<std::string>({"a", "b"}),
                      TLockFileImage::DecodeNames(bytes.data() + 8, bytes.size() - 8));
        }
        engine->FreeSession(session);
    });
}

class FaultInjectionCopyTest : public FaultInjectionTest, public ::testing::WithParamInterface<int> {};

TEST_P(FaultInjectionCopyTest, ImagesAndCopiesRaiseOrHoldTheWholeFile) {
    const int level = GetParam();
    std::vector<uint8_t> source(150000);
    // Letters from a to m in a pattern that repeats every 251 bytes, so the data compresses well.
    // For i = 1, 7919 % 251 is 138 and 138 % 13 is 8, which gives 'i'.
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t((i * 7919) % 251 % 13 + 'a');
    PutFile("source.dat", source);
    TEngineFile file, target;
    file.FileName = folder + "source.dat";
    file.Open();
    target.FileName = folder + "target.dat";
    target.CreateFile();
    // Judges an image by expanding it into another file without faults. The file is closed before
    // its bytes are read back by name.
    auto restored = [&](const std::string& image) {
        TEngineFile check;
        check.FileName = folder + "check.dat";
        check.CreateFile();
        check.CopyFromFile(folder + image, nullptr, 0, nullptr);
        check.Close();
        return FileBytes("check.dat");
    };
    EveryFault(fcAll, [&](auto arm) {
        arm();
        bool raised = Raised([&] { file.CopyToFile(folder + "copy.img", level, 0, nullptr, nullptr); });
        faults.Disarm();
        if (!raised) { EXPECT_EQ(source, restored("copy.img")); }
        // Writes over whatever the failed attempt left under the same name, with the same source
        // object, and must succeed.
        file.CopyToFile(folder + "copy.img", level, 0, nullptr, nullptr);
        EXPECT_EQ(source, restored("copy.img"));
    });
    // Reads the image that the last retry of the loop above left whole, so the two loops must keep
    // this order. The target object stays open through all runs, and a partly restored target must
    // be fully replaced by the retry.
    EveryFault(fcAll, [&](auto arm) {
        arm();
        bool raised = Raised([&] { target.CopyFromFile(folder + "copy.img", nullptr, 0, nullptr); });
        faults.Disarm();
        if (!raised) { EXPECT_EQ(source, FileBytes("target.dat")); }
        target.CopyFromFile(folder + "copy.img", nullptr, 0, nullptr);
        EXPECT_EQ(source, FileBytes("target.dat"));
    });
}

// An image inside a stream (as a backup holds it), written after a head of
// its own and read back from there.
TEST_P(FaultInjectionCopyTest, StreamImagesRaiseOrHoldTheWholeFile) {
    const int level = GetParam();
    std::vector<uint8_t> source(150000);
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t((i * 7919) % 251 % 11 + 'a');
    PutFile("source.dat", source);
    TEngineFile file, stream, target;
    file.FileName = folder + "source.dat";
    file.Open();
    stream.FileName = folder + "backup.img";
    stream.CreateFile();
    target.FileName = folder + "target.dat";
    target.CreateFile();
    auto write = [&] {
        // Back to byte 4 on every attempt, so that a retry overwrites the torn image instead of
        // appending behind it.
        stream.Seek(0, 4);
        file.CopyToStream(stream, level, 0, nullptr, nullptr);
    };
    auto restore = [&] {
        stream.Seek(0, 4);
        // The length has to be passed in, because inside a stream the end of the image is not the
        // end of the file.
        target.CopyFromStream(stream, nullptr, 0, nullptr, int64_t(source.size()));
    };
    auto restored = [&] {
        restore();
        return FileBytes("target.dat");
    };
    EveryFault(fcAll, [&](auto arm) {
        arm();
        bool raised = Raised(write);
        faults.Disarm();
        if (!raised) { EXPECT_EQ(source, restored()); }
        write();
        EXPECT_EQ(source, restored());
    });
    // Restores from the image that the final write of the previous loop left in the stream.
    EveryFault(fcAll, [&](auto arm) {
        arm();
        bool raised = Raised(restore);
        faults.Disarm();
        if (!raised) { EXPECT_EQ(source, FileBytes("target.dat")); }
        EXPECT_EQ(source, restored());
    });
}

// Runs both copy tests once with level 0, which stores the bytes plainly, and once with level 6,
// which compresses them.
INSTANTIATE_TEST_SUITE_P(Levels, FaultInjectionCopyTest, ::testing::Values(0, 6));

}  // namespace
