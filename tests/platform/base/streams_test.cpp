/*
 * Exercises the memory and file streams against exact byte contents, positions and sizes. The
 * plain Read and Write calls report short counts, while ReadBuffer and WriteBuffer raise when they
 * cannot move the full amount. Each test carries one stream position from step to step, so the
 * order of the statements is part of what is checked. File tests work in a temporary folder and
 * close a stream before reading its file back.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/exceptions.h"
#include "platform/base/streams.h"
#include "support/temp_folder.h"

namespace {

TEST(MemoryStream, ReadWriteSeekAndSize) {
    TMemoryStream m;
    m.WriteBuffer("hello world", 11);
    EXPECT_EQ(m.Size(), 11);
    EXPECT_EQ(m.Position(), 11);
    // The rows run in order, each from where the last one stopped: -2 from 6 gives 4. The final
    // row leaves the position at 14, past the size of 11, which the gap checks below need.
    struct {
        std::int64_t Offset;
        TSeekOrigin Origin;
        std::int64_t Expected;
    } seeks[] = {{6, soFromBeginning, 6}, {-2, soFromCurrent, 4}, {-5, soFromEnd, 6}, {3, soFromEnd, 14}};
    for (const auto& s : seeks) EXPECT_EQ(m.Seek(s.Offset, s.Origin), s.Expected);
    EXPECT_THROW(m.Seek(-1, soFromBeginning), EStreamError);

    char buf[16] = {};             // room for the 9 bytes of the short read below
    EXPECT_EQ(m.Read(buf, 4), 0);  // past the end: nothing
    m.WriteBuffer("!", 1);         // the gap fills with zeros
    EXPECT_EQ(m.Size(), 15);
    EXPECT_EQ(std::memcmp(m.Memory() + 11, "\0\0\0!", 4), 0);

    m.SetPosition(6);
    EXPECT_EQ(m.Read(buf, 100), 9);  // short read returns what there is
    m.SetPosition(6);
    EXPECT_THROW(m.ReadBuffer(buf, 100), EReadError);
    // Shrinking below the position pulls it back to the new end, so nothing remains to read.
    m.SetSize(5);
    EXPECT_EQ(m.Position(), 5);
    EXPECT_EQ(m.ReadRemaining(), "");
    m.SetPosition(0);
    EXPECT_EQ(m.ReadRemaining(), "hello");
}

TEST(MemoryStream, CopyFromWholeOrPart) {
    TMemoryStream source, target;
    source.WriteBuffer("0123456789", 10);
    source.SetPosition(3);
    EXPECT_EQ(target.CopyFrom(source, 4), 4);
    EXPECT_EQ(source.Position(), 7);
    EXPECT_EQ(target.CopyFrom(source, 0), 10);  // 0: the whole source from its start
    target.SetPosition(0);
    EXPECT_EQ(target.ReadRemaining(), "34560123456789");
    // Two of the ten bytes are left here, so asking for five must raise instead of copying less.
    source.SetPosition(8);
    EXPECT_THROW(target.CopyFrom(source, 5), EReadError);
}

TEST(FileStream, ModesAndErrors) {
    TTempFolder folder;
    {
        TFileStream f(folder.Path("Data.BIN"), fmCreate);
        f.WriteBuffer("abcdef", 6);
        EXPECT_EQ(f.Size(), 6);
        f.SetSize(4);
        EXPECT_EQ(f.Position(), 4);
    }
    EXPECT_EQ(folder.ReadFile("Data.BIN"), "abcd");
    {
        TFileStream f(folder.Path("DATA.bin"), fmOpenReadWrite | fmShareDenyNone);  // resolved
        EXPECT_EQ(f.FileName(), folder.Path("Data.BIN"));
        // Stands on the d at offset 3; XY replaces it and extends the file from 4 to 5 bytes.
        f.Seek(-1, soFromEnd);
        f.WriteBuffer("XY", 2);
        f.SetPosition(0);
        EXPECT_EQ(f.ReadRemaining(), "abcXY");
    }
    {
        TFileStream f(folder.Path("data.bin"), fmOpenRead);
        char c;
        EXPECT_EQ(f.Write("z", 1), 0);
        EXPECT_THROW(f.WriteBuffer("z", 1), EWriteError);
        f.Seek(0, soFromEnd);
        EXPECT_THROW(f.ReadBuffer(&c, 1), EReadError);
    }
    EXPECT_THROW(TFileStream(folder.Path("missing"), fmOpenRead), EFOpenError);
    EXPECT_THROW(TFileStream(folder.Path("no/folder/x"), fmCreate), EFCreateError);
    EXPECT_THROW(TFileStream(folder.Path(""), fmOpenRead), EFOpenError);  // a folder

    TMemoryStream m;
    m.LoadFromFile(folder.Path("DATA.BIN"));
    EXPECT_EQ(m.Size(), 5);
    EXPECT_EQ(m.Position(), 0);
    m.SaveToFile(folder.Path("copy.bin"));
    EXPECT_EQ(folder.ReadFile("copy.bin"), "abcXY");
}

}  // namespace
