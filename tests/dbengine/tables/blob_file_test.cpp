/*
 * Tests how a table's BLOB file stores values as chains of fixed-size blocks, gives freed blocks
 * out again and refuses bad ranges and headers. The helpers write a value block by block, linking
 * each to the one before it, and read it back by following the next numbers until 0. Allocation
 * and lookup hand out pinned blocks, so whoever takes one unpins it when done.
 */
#include <cstring>
#include <numeric>

#include "tables_fixture.h"

// A table with one BLOB field and 64-byte blocks (46 payload bytes).
class BlobFileTest : public TablesFixture {
protected:
    void SetUp() override {
        TablesFixture::SetUp();
        TTableShape shape;
        shape.fields.push_back(MakeField(3, "Notes", dtBlob, 0, dstMemo));
        shape.blobBlockSize = 64;
        table = Create("notes", shape);
        blobs = table->BlobFile.get();
    }
    void TearDown() override {
        // The table is still null when SetUp stopped before Create. blobs points into the table
        // and is not freed here.
        if (table) CloseTable(table);
        TablesFixture::TearDown();
    }
    // Writes a value as a chain of blocks; answers its first block.
    int32_t WriteChain(const std::vector<uint8_t>& value, int32_t revision) {
        int32_t first = 0, prior = 0;
        TBlock* last = nullptr;
        // The second condition gives an empty value one block too: first stays 0 until a block is
        // taken, since block numbers start at 1.
        for (size_t at = 0; at < value.size() || first == 0;) {
            TBlock* block = blobs->AllocateBlock(nullptr);
            int32_t n = int32_t(std::min(value.size() - at, size_t(block->PayloadSize())));
            block->WriteBytes(0, n, value.data() + at);
            block->SetRevision(revision);
            block->SetPriorBlock(prior);
            if (!first) {
                first = block->Number;
                block->SetTotalSize(int32_t(value.size()));
            }
            // A block stays pinned until its successor is known, because only then can its next
            // number be set. The last one has no successor and is unpinned after the loop.
            if (last) {
                last->SetNextBlock(block->Number);
                last->Unpin();
            }
            last = block;
            prior = block->Number;
            at += size_t(n);
        }
        last->Unpin();
        return first;
    }
    std::vector<uint8_t> ReadChain(int32_t first, std::vector<int32_t>* numbers = nullptr) {
        std::vector<uint8_t> value;
        for (int32_t n = first; n != 0;) {
            TBlock* b = nullptr;
            EXPECT_EQ(1, table->GetBlock(nullptr, n, b));
            std::vector<uint8_t> part(size_t(b->GetUsedBytes()));
            b->ReadBytes(0, b->GetUsedBytes(), part.data());
            value.insert(value.end(), part.begin(), part.end());
            if (numbers) numbers->push_back(n);
            n = b->GetNextBlock();
            b->Unpin();
        }
        return value;
    }
    TDataTable* table = nullptr;
    TBlobFile* blobs = nullptr;
};

TEST_F(BlobFileTest, ValuesOfOneBlockPayloadAndOneByteMoreTakeOneAndTwoBlocks) {
    EXPECT_EQ(512u, FileBytes("notes.blb").size());
    const int32_t payload = 64 - BlockHeaderSize;
    for (int32_t size : {payload, payload + 1}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> value(static_cast<size_t>(size));
        std::iota(value.begin(), value.end(), uint8_t(size));
        int32_t first = WriteChain(value, size);
        table->WriteChanges(false, false, false, false, false);
        table->DropBuffers(false, true, false);  // read back from disk
        std::vector<int32_t> numbers;
        EXPECT_EQ(value, ReadChain(first, &numbers));
        EXPECT_EQ(size == payload ? 1u : 2u, numbers.size());
    }
    // Three blocks in all behind the 512 header bytes: one for the 46 bytes, two for the 47 (46 +
    // 1).
    EXPECT_EQ(512u + 3 * 64, FileBytes("notes.blb").size());
    EXPECT_EQ(4, blobs->GetNextBlock());
}

TEST_F(BlobFileTest, ReleasedBlocksAreReusedBeforeTheFileGrows) {
    int32_t first = WriteChain(std::vector<uint8_t>(100, 7), 1);  // blocks 1..3
    std::vector<int32_t> numbers;
    ReadChain(first, &numbers);
    for (int32_t n : numbers) {
        TBlock* b = nullptr;
        table->GetBlock(nullptr, n, b);
        blobs->ReleaseBlock(b);
        b->Unpin();
    }
    // Released in the order 1, 2, 3, the blocks form a stack with 3 on top, so the next chain of
    // 46 + 46 + 8 bytes gets 3, 2, 1.
    EXPECT_EQ(3, blobs->GetNextFreeBlock());
    std::vector<int32_t> again;
    int32_t second = WriteChain(std::vector<uint8_t>(100, 9), 2);
    EXPECT_EQ(std::vector<uint8_t>(100, 9), ReadChain(second, &again));
    EXPECT_EQ((std::vector<int32_t>{3, 2, 1}), again);
    EXPECT_EQ(4, blobs->GetNextBlock());
    EXPECT_EQ(4, blobs->GetNextFreeBlock());  // empty chain: the next block appends
}

TEST_F(BlobFileTest, PayloadRangesBeyondTheBlockAndBadFreeHeadsAreRefused) {
    TBlock* b = blobs->AllocateBlock(nullptr);
    uint8_t bytes[64] = {};
    EXPECT_EQ(ISAM_INVALIDBLOBLEN, CodeOf([&] { b->WriteBytes(0, 47, bytes); }));
    // The length alone would fit, but 40 + 7 = 47 passes the 46 payload bytes.
    EXPECT_EQ(ISAM_INVALIDBLOBLEN, CodeOf([&] { b->WriteBytes(40, 7, bytes); }));
    EXPECT_EQ(ISAM_INVALIDBLOBLEN, CodeOf([&] { b->ReadBytes(0, 47, bytes); }));
    b->WriteBytes(0, 5, "abcde");
    // A read within the payload is cut to the bytes in use, here 5 of 46.
    EXPECT_EQ(5, b->ReadBytes(0, 46, bytes));
    b->Unpin();
    // Only one block has been allocated, so a free chain that starts at block 5 points past the
    // end.
    blobs->SetFreeBlock(5);
    EXPECT_EQ(ISAM_HEADERCORRUPT, CodeOf([&] { blobs->CheckHeader(); }));
    blobs->SetFreeBlock(0);
}
