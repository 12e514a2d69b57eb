/*
 * Checks the images that an engine file writes of itself, to a file of their own or into a stream,
 * and the restoring of them. Level 0 stores the bare bytes; other levels write a 16-byte digest, a
 * level byte and then chunks, each led by its length. The helpers create files with repeatable
 * contents and read them back through the same file class. The tests go from exact layout and
 * progress reports to restoring, skipping within a stream and the errors for damaged or busy
 * files.
 */
#include <cstring>
#include <vector>

#include "core_fixture.h"
#include "dbengine/core/engine_file.h"
#include "dbengine/core/file_image.h"

namespace {

class FileImageTest : public CoreFixture {
protected:
    // Bytes that compress, but not to nothing.
    static std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
        std::vector<uint8_t> bytes(n);
        for (size_t i = 0; i < n; ++i) {
            // Unsigned arithmetic wraps, so a seed yields the same bytes everywhere. Seed 1
            // becomes 1103527590, whose upper half is 16838; the remainder by 7 is 3, so the first
            // byte is 'd'.
            seed = seed * 1103515245u + 12345u;
            bytes[i] = uint8_t((seed >> 16) % 7 + 'a');
        }
        return bytes;
    }
    void MakeFile(TEngineFile& f, const std::string& name, const std::vector<uint8_t>& bytes) {
        f.FileName = folder + name;
        f.CreateFile();
        // Leaves the file open for the test. An empty vector skips the write, since its data
        // pointer may be null and a zero-length write has an effect of its own, used further down
        // to cut a file.
        if (!bytes.empty()) f.WriteAt(0, bytes.data(), int64_t(bytes.size()));
    }
    static std::vector<uint8_t> Contents(TEngineFile& f) {
        std::vector<uint8_t> bytes(size_t(f.GetSize()));
        if (!bytes.empty()) f.ReadAt(0, bytes.data(), int64_t(bytes.size()));
        return bytes;
    }
    std::vector<uint8_t> ContentsOf(const std::string& name) {
        TEngineFile f;
        f.FileName = folder + name;
        f.Open();
        return Contents(f);
    }
};

TEST_F(FileImageTest, EmptyFileImages) {
    TEngineFile f;
    MakeFile(f, "empty.dat", {});
    f.CopyToFile(folder + "plain.img", 0, 10, nullptr, nullptr);
    f.CopyToFile(folder + "packed.img", 5, 10, nullptr, nullptr);
    EXPECT_TRUE(ContentsOf("plain.img").empty());
    std::vector<uint8_t> packed = ContentsOf("packed.img");
    // Just the digest and the level byte: an empty file has no chunk, not even one of length zero.
    ASSERT_EQ(17u, packed.size());
    EXPECT_EQ(0, std::memcmp(packed.data(), CompressedImageDigest(), 16));
    EXPECT_EQ(5, packed[16]);
}

TEST_F(FileImageTest, A64KFileIsOneChunk) {
    TEngineFile f;
    MakeFile(f, "full.dat", Pattern(65536, 1));
    std::vector<std::pair<std::string, int>> reports;
    // The lambda captures nothing and gets its vector back through the untyped pointer, so the
    // pointer passed to CopyToFile must be of exactly this vector type.
    auto progress = [](void* data, const std::string& name, int percent) {
        static_cast<std::vector<std::pair<std::string, int>>*>(data)->push_back({name, percent});
    };
    f.CopyToFile(folder + "full.img", 6, 10, progress, &reports);
    std::vector<uint8_t> image = ContentsOf("full.img");
    ASSERT_GT(image.size(), 21u);
    // The chunk length is stored lowest byte first, right after the 17 bytes of digest and level.
    // If 21 plus that length is the whole image, no second or empty chunk follows.
    int32_t length = int32_t(image[17] | image[18] << 8 | image[19] << 16 | image[20] << 24);
    EXPECT_EQ(image.size(), size_t(21 + length));  // exactly one chunk
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(100, reports.back().second);
    EXPECT_EQ(folder + "full.dat", reports.back().first);
}

TEST_F(FileImageTest, BothLevelsRestoreIdenticalBytesAndEndTheFileThere) {
    std::vector<uint8_t> bytes = Pattern(200000, 7);
    TEngineFile source;
    MakeFile(source, "src.dat", bytes);
    for (int level : {0, 6}) {
        std::string image = folder + "copy" + std::to_string(level) + ".img";
        source.CopyToFile(image, level, 10, nullptr, nullptr);
        TEngineFile target;
        // With 300000 bytes in place and 200000 restored, the old tail has to be cut off, or the
        // comparison of the whole contents fails.
        MakeFile(target, "dst" + std::to_string(level) + ".dat", Pattern(300000, 9));  // longer than the copy
        std::vector<int> percents;
        target.CopyFromFile(image, &percents, 1, [](void* data, const std::string&, int percent) {
            static_cast<std::vector<int>*>(data)->push_back(percent);
        });
        EXPECT_EQ(bytes, Contents(target)) << "level " << level;
        // The last chunk completes the count before the closing report.
        ASSERT_LE(2u, percents.size());
        EXPECT_EQ(100, percents[percents.size() - 2]) << "level " << level;
    }
}

TEST_F(FileImageTest, StreamImagesRestoreAndSkipExactly) {
    // Three images end up back to back: the empty one in bytes 0 to 16, the plain one in 17 to
    // 100016 and the packed one from 100017 on. Nothing marks the borders, so each restore or skip
    // must stop exactly where the next image begins.
    TEngineFile empty, plain, packed, stream;
    std::vector<uint8_t> a = Pattern(100000, 3), b = Pattern(70000, 4);
    MakeFile(empty, "e.dat", {});
    MakeFile(plain, "p.dat", a);
    MakeFile(packed, "c.dat", b);
    MakeFile(stream, "backup.img", {});
    stream.Seek(0, 0);
    empty.CopyToStream(stream, 6, 10, nullptr, nullptr);
    plain.CopyToStream(stream, 0, 10, nullptr, nullptr);
    // Moving by zero from the current position changes nothing and returns the position.
    int64_t afterPlain = stream.Seek(1, 0);
    packed.CopyToStream(stream, 6, 10, nullptr, nullptr);
    int64_t end = stream.Seek(1, 0);

    // Restore the empty one: its image has no chunks and must not eat the next.
    stream.Seek(0, 0);
    TEngineFile r1, r2, r3;
    MakeFile(r1, "r1.dat", Pattern(10, 1));
    r1.CopyFromStream(stream, nullptr, 10, nullptr, 0);
    EXPECT_EQ(17, stream.Seek(1, 0));
    EXPECT_EQ(0, r1.GetSize());
    // Skip the plain one exactly.
    plain.SkipInStream(stream, 100000);
    EXPECT_EQ(afterPlain, stream.Seek(1, 0));
    // A plain image has no head at all: it is as long as its data, and only the first image's 17
    // bytes lie before it.
    EXPECT_EQ(afterPlain - 17, 100000);
    MakeFile(r3, "r3.dat", {});
    r3.CopyFromStream(stream, nullptr, 10, nullptr, int64_t(b.size()));
    EXPECT_EQ(end, stream.Seek(1, 0));
    EXPECT_EQ(b, Contents(r3));
    // And the plain one from its place.
    stream.Seek(0, 17);
    MakeFile(r2, "r2.dat", {});
    r2.CopyFromStream(stream, nullptr, 10, nullptr, int64_t(a.size()));
    EXPECT_EQ(a, Contents(r2));
}

TEST_F(FileImageTest, DamagedImagesGiveErrorsNotGarbage) {
    TEngineFile source;
    MakeFile(source, "s.dat", Pattern(150000, 5));
    source.CopyToFile(folder + "cut.img", 6, 10, nullptr, nullptr);
    {
        TEngineFile img;
        img.FileName = folder + "cut.img";
        img.Open();
        img.Seek(0, img.GetSize() - 10);
        // The test relies on a write of no bytes ending the file at the current position, ten
        // bytes before its old end.
        img.Write(nullptr, 0);  // the last chunk is cut short
    }
    TEngineFile target;
    MakeFile(target, "t.dat", {});
    EXPECT_EQ(ISAM_READERR, CodeOf([&] { target.CopyFromFile(folder + "cut.img", nullptr, 10, nullptr); }));
    // A stream image shorter than its stated length.
    TEngineFile stream;
    MakeFile(stream, "short.img", Pattern(1000, 2));
    stream.Seek(0, 0);
    // The stream holds 1000 bytes but 5000 are announced, so running out of data must be an error
    // and not a short file.
    EXPECT_EQ(ISAM_READERR, CodeOf([&] { target.CopyFromStream(stream, nullptr, 10, nullptr, 5000); }));
    // Chunks that do not expand.
    std::vector<uint8_t> bad(17 + 4 + 8, 0x5A);
    std::memcpy(bad.data(), CompressedImageDigest(), 16);
    bad[16] = 6;
    // The head is valid and the length says 8, which matches the bytes that follow. Only the
    // expanding can fail, so the error must be the one for uncompressing and not the read error.
    bad[17] = 8, bad[18] = bad[19] = bad[20] = 0;
    TEngineFile junk;
    MakeFile(junk, "junk.img", bad);
    junk.Close();
    EXPECT_EQ(ISAM_UNCOMPRESS,
              CodeOf([&] { target.CopyFromFile(folder + "junk.img", nullptr, 10, nullptr); }));
    // The failed copy left no handle behind.
    EXPECT_EQ(0, CodeOf([&] {
                  // An exclusive open fails while another handle to the file exists, which makes
                  // it a probe for one leaked on the error path.
                  junk.Exclusive = true;
                  junk.Open();
              }));
}

TEST_F(FileImageTest, CopyingOntoAnOpenFileIsRefused) {
    TEngineFile source, busy;
    MakeFile(source, "s.dat", Pattern(10, 1));
    MakeFile(busy, "busy.dat", {});
    EXPECT_EQ(ISAM_OSEACCES,
              CodeOf([&] { source.CopyToFile(folder + "busy.dat", 0, 10, nullptr, nullptr); }));
    EXPECT_EQ(ISAM_OSENOENT, CodeOf([&] { source.CopyFromFile(folder + "none.img", nullptr, 10, nullptr); }));
}

}  // namespace
