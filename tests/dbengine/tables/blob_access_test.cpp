// Open BLOBs through a cursor: values stored over chains of blocks, kept
// and reused as they shrink and grow, compressed per field, and the errors
// of handles, ranges and values rewritten by another cursor.
#include <cstring>
#include <memory>
#include <numeric>

#include "dbengine/core/byte_order.h"
#include "dbengine/tables/data_cursor.h"
#include "support/child_process.h"
#include "support/file_faults.h"
#include "tables_fixture.h"

namespace {

// Stores, rewrites, shrinks and damages BLOB values through cursors on one small table "b", then
// checks the bytes read back and the blocks beneath them. Blocks are kept tiny so that even short
// values span a chain. The helpers share one pattern: open the value in a record buffer, read or
// change it, store the record if it changed, and free the value. Opening puts a handle into the
// buffer's BLOB field, so the buffer used for the open must also serve the later calls. In these
// tests the last argument of OpenBlob is 2 where the value is to be changed and 1 where it is only
// read.
constexpr int32_t BlockSize = 64;
// What one block can carry. A value of Payload bytes fills one block exactly, and one byte more
// needs a second.
constexpr int32_t Payload = BlockSize - BlockHeaderSize;

// Byte i is i * 7 + seed modulo 256, so Pattern(3, 1) gives 1, 8, 15. Two seeds below 256 differ
// at every position, so a stale or misplaced block shows when values are compared.
std::vector<uint8_t> Pattern(int32_t size, int seed) {
    std::vector<uint8_t> v(static_cast<size_t>(size));
    for (int32_t i = 0; i < size; ++i) v[size_t(i)] = uint8_t(i * 7 + seed);
    return v;
}

}  // namespace

// args: folder, a character. Through a cursor of a program of its own,
// rewrites the BLOB of the first record of "b" with 100 of that character.
ZID_CHILD_ROLE(RewriteFirstBlob) {
    InstallDataTableFactory();
    // Stays 1 unless a record is found and rewritten, so the parent, which expects 0, notices an
    // empty table.
    int result = 1;
    {
        TChildEngine engine;
        TDataSession* session = engine.engine->NewSession();
        TDataDirectory* database = session->OpenDataDirectory("", args.at(0));
        {
            TDataCursor c(database);
            c.SetTableName("b");
            c.Open();
            std::vector<uint8_t> r = c.NewRecordBuffer(), value(100, uint8_t(args.at(1)[0]));
            c.SetToBegin();
            if (c.GetNextRecord(r.data()) == 0) {
                int32_t size = 0;
                c.OpenBlob(2, r.data(), false, size, false, false, 2);
                // Nothing is truncated first. The parent stored 100 bytes, so 100 new ones from
                // offset 0 replace the whole value.
                c.PutBlob(2, r.data(), false, int32_t(value.size()), value.data(), 0);
                c.ModifyRecord(r.data());
                result = 0;
            }
        }
        // The inner block has destroyed the cursor by now, so no cursor is left on the databases
        // being freed. The engine wrapper likewise ends before FreeEngineObject is called.
        session->FreeAllDatabases();
        engine.engine->FreeSession(session);
    }
    FreeEngineObject();
    return result;
}

class BlobAccessTest : public TablesFixture {
protected:
    // "b": 1 Id integer, 2 Memo BLOB, 3 Packed BLOB compressed at a level.
    void CreateTable(uint8_t level = 6) {
        std::vector<TFieldDefinition> fields{MakeField(1, "Id", dtInteger), MakeField(2, "Memo", dtBlob),
                                             MakeField(3, "Packed", dtBlob)};
        // Element 2 is field number 3, "Packed". Field numbers count from 1, the vector from 0.
        fields[2].SetCompression(level);
        // The list is sized for every index slot though only the first is filled: a unique key on
        // field 1, the Id.
        std::vector<TIndexDefinition> defs(IndexSlotCount);
        defs[0].SetFieldNumber(0, 1);
        defs[0].SetUnique(true);
        TDataCursor c(database);
        c.SetTableName("b");
        c.Exclusive = true;
        c.CreateTable(0, 1, defs.data(), 0, fields.data(), int32_t(fields.size()), true, -1, BlockSize, 1024,
                      "", "", false, 0);
    }
    // Returned by pointer so that a test decides when the cursor closes, by the scope that holds
    // it.
    std::unique_ptr<TDataCursor> Open(bool exclusive = false) {
        auto c = std::make_unique<TDataCursor>(database);
        c->SetTableName("b");
        c->Exclusive = exclusive;
        c->Open();
        return c;
    }
    // Appends a record whose field holds the value (none when empty).
    static void Append(TDataCursor& c, int32_t id, const std::vector<uint8_t>& value, int32_t field = 2) {
        std::vector<uint8_t> r = c.NewRecordBuffer();
        c.InitRecord(r.data());
        c.PutFieldData(1, r.data(), &id);
        int32_t size = 0;
        c.OpenBlob(field, r.data(), false, size, false, false, 2);
        c.PutBlob(field, r.data(), false, int32_t(value.size()), value.data(), 0);
        std::vector<uint8_t> open = r;  // the stored record gets the block
        c.AppendRecord(r.data());
        // AppendRecord puts the block number into r in place of the handle, so r can no longer
        // name the open value. The copy taken before still holds the handle and is used to free
        // it.
        c.FreeBlob(field, open.data(), 0, false);
    }
    // Positions on the record of that id and returns it.
    static std::vector<uint8_t> Seek(TDataCursor& c, int32_t id) {
        // Scans from the start, comparing ids. On a match the cursor is left on that record, which
        // Rewrite and the delete test rely on. Without a match the test is marked as failed, but
        // it runs on with whatever the buffer holds.
        std::vector<uint8_t> r = c.NewRecordBuffer();
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == 0) {
            int32_t got = 0;
            c.GetFieldData(1, r.data(), &got);
            if (got == id) return r;
        }
        ADD_FAILURE() << "no record " << id;
        return r;
    }
    // The buffer is taken by reference because the open writes a handle into it, and the free puts
    // the block number back. A NULL or empty value has size 0 and gives an empty vector without a
    // call to GetBlob.
    static std::vector<uint8_t> Read(TDataCursor& c, std::vector<uint8_t>& r, int32_t field = 2) {
        int32_t size = 0, got = 0;
        c.OpenBlob(field, r.data(), false, size, false, false, 1);
        std::vector<uint8_t> v(static_cast<size_t>(size));
        if (size > 0) c.GetBlob(field, r.data(), false, got, size, v.data(), 0);
        c.FreeBlob(field, r.data(), 0, false);
        return v;
    }
    static void Rewrite(TDataCursor& c, int32_t id, const std::vector<uint8_t>& value, int32_t field = 2) {
        std::vector<uint8_t> r = Seek(c, id);
        int32_t size = 0;
        c.OpenBlob(field, r.data(), false, size, false, false, 2);
        // A put replaces only the bytes it covers. Writing 10 bytes over a longer value without
        // this would leave the old tail in place.
        c.TruncateBlob(field, r.data(), false, 0);
        c.PutBlob(field, r.data(), false, int32_t(value.size()), value.data(), 0);
        std::vector<uint8_t> open = r;
        c.ModifyRecord(r.data());
        c.FreeBlob(field, open.data(), 0, false);
    }
    // The block number is a little-endian 32-bit integer that starts one byte into the field. It
    // is meaningful only while the value is not open, since an open buffer holds a handle there.
    // Zero means no chain.
    static int32_t FirstBlock(const TDataCursor& c, const std::vector<uint8_t>& r, int32_t field = 2) {
        return LoadLE<int32_t>(r.data() + c.FieldDefs[size_t(field - 1)].GetOffset() + 1);
    }
    // The block comes back pinned, and each caller has to unpin it when done.
    TBlock* Block(TDataCursor& c, int32_t n) {
        TBlock* b = nullptr;
        EXPECT_EQ(1, c.Table->GetBlock(&c, n, b));
        return b;
    }
};

TEST_F(BlobAccessTest, ValuesReadBackWholeOverOneOrMoreBlocks) {
    CreateTable();
    // The sizes sit on the edges of a block: the least value, one full block, one byte over, three
    // full blocks, and a long chain. Each size doubles as the record's id and its pattern's seed.
    const int32_t sizes[] = {1, Payload, Payload + 1, 3 * Payload, 5000};
    {
        // The writing cursor closes with this block, so the values are read through a cursor that
        // did not write them.
        auto c = Open();
        for (int32_t s : sizes) Append(*c, s, Pattern(s, s));
    }
    auto c = Open();
    for (int32_t s : sizes) {
        std::vector<uint8_t> r = Seek(*c, s);
        EXPECT_EQ(Pattern(s, s), Read(*c, r)) << s;
    }
    // P bytes: one block ending the chain; P + 1: a second block of 1 byte.
    std::vector<uint8_t> r = Seek(*c, Payload);
    TBlock* b = Block(*c, FirstBlock(*c, r));
    EXPECT_EQ(0, b->GetNextBlock());
    EXPECT_EQ(Payload, b->GetTotalSize());
    b->Unpin();
    r = Seek(*c, Payload + 1);
    b = Block(*c, FirstBlock(*c, r));
    TBlock* second = Block(*c, b->GetNextBlock());
    // The second block holds the one byte left over. The total size is kept in the first block
    // alone, so here it is 0, and the prior link leads back to the first.
    EXPECT_EQ(1, second->GetUsedBytes());
    EXPECT_EQ(0, second->GetTotalSize());
    EXPECT_EQ(0, second->GetNextBlock());
    EXPECT_EQ(b->Number, second->GetPriorBlock());
    second->Unpin();
    b->Unpin();
}

TEST_F(BlobAccessTest, ShrinkingKeepsTheFirstBlockAndRegrowingReusesFreedBlocks) {
    CreateTable();
    auto c = Open();
    Append(*c, 1, Pattern(3 * Payload, 1));
    std::vector<uint8_t> r = Seek(*c, 1);
    const int32_t first = FirstBlock(*c, r), blocks = c->GetBlobBlockCount();
    // Three full payloads take three blocks. This count is the yardstick for the rest of the test:
    // as long as it stays at 3, later values were stored in blocks already there.
    EXPECT_EQ(3, blocks);

    Rewrite(*c, 1, Pattern(10, 2));
    r = Seek(*c, 1);
    EXPECT_EQ(first, FirstBlock(*c, r));
    EXPECT_EQ(Pattern(10, 2), Read(*c, r));

    Rewrite(*c, 1, Pattern(3 * Payload, 3));
    r = Seek(*c, 1);
    // The short value gave up blocks that this one needs again. A count still at 3 means they were
    // reused and the file did not grow.
    EXPECT_EQ(blocks, c->GetBlobBlockCount());
    EXPECT_EQ(Pattern(3 * Payload, 3), Read(*c, r));

    // Truncated to nothing: NULL, no chain, every block free for the next.
    r = Seek(*c, 1);
    int32_t size = 0;
    c->OpenBlob(2, r.data(), false, size, false, false, 2);
    // Unlike in Rewrite, no put follows the truncation, so the record is stored with no value at
    // all.
    c->TruncateBlob(2, r.data(), false, 0);
    std::vector<uint8_t> open = r;
    c->ModifyRecord(r.data());
    c->FreeBlob(2, open.data(), 0, false);
    r = Seek(*c, 1);
    EXPECT_EQ(0, FirstBlock(*c, r));
    EXPECT_TRUE(c->GetFieldData(2, r.data(), nullptr));
    Append(*c, 2, Pattern(3 * Payload, 4));
    // Record 2 needs three blocks, and the file has only three. The count can hold only if
    // truncating to nothing released the first block too, which shrinking to 10 bytes had kept.
    EXPECT_EQ(blocks, c->GetBlobBlockCount());

    // A deleted record's blocks serve the next value.
    Seek(*c, 2);
    // Deletes the record that the Seek above stopped on; its returned buffer is not needed.
    c->DeleteRecord(nullptr);
    Append(*c, 3, Pattern(3 * Payload, 5));
    EXPECT_EQ(blocks, c->GetBlobBlockCount());
    r = Seek(*c, 3);
    EXPECT_EQ(Pattern(3 * Payload, 5), Read(*c, r));
}

TEST_F(BlobAccessTest, BytesPutInsideTheCurrentSizeAreStored) {
    CreateTable();
    auto c = Open();
    Append(*c, 1, Pattern(20, 1));
    std::vector<uint8_t> r = Seek(*c, 1);
    int32_t size = 0;
    c->OpenBlob(2, r.data(), false, size, false, false, 2);
    const uint8_t patch[3] = {'a', 'b', 'c'};
    // Replaces bytes 5 to 7 of a 20-byte value without truncating. The size must stay 20 and the
    // bytes on both sides must keep their pattern.
    c->PutBlob(2, r.data(), false, 3, patch, 5);
    std::vector<uint8_t> open = r;
    c->ModifyRecord(r.data());
    c->FreeBlob(2, open.data(), 0, false);
    r = Seek(*c, 1);
    std::vector<uint8_t> want = Pattern(20, 1);
    std::memcpy(&want[5], patch, 3);
    EXPECT_EQ(want, Read(*c, r));
}

TEST_F(BlobAccessTest, CompressedFieldsStoreEveryValueCompressedAtTheirLevel) {
    for (uint8_t level = 1; level <= 9; ++level) {
        // Each pass builds the table anew at the next level. The cursor lives inside the loop, so
        // it is closed before the next exclusive create.
        CreateTable(level);
        auto c = Open();
        std::vector<uint8_t> big(4000, 'x');
        // One byte cannot get shorter by compression. A stored size other than 1 shows that the
        // field's values are compressed even when that does not pay.
        Append(*c, 1, {'z'}, 3);
        Append(*c, 2, big, 3);
        std::vector<uint8_t> r = Seek(*c, 1);
        TBlock* b = Block(*c, FirstBlock(*c, r, 3));
        EXPECT_NE(1, b->GetTotalSize()) << int(level);  // the compressed form, longer here
        b->Unpin();
        EXPECT_EQ(std::vector<uint8_t>{'z'}, Read(*c, r, 3));
        r = Seek(*c, 2);
        b = Block(*c, FirstBlock(*c, r, 3));
        EXPECT_LT(b->GetTotalSize(), 200) << int(level);
        b->Unpin();
        EXPECT_EQ(big, Read(*c, r, 3));
    }
}

TEST_F(BlobAccessTest, HandlesRangesAndLimitsRaiseTheirErrors) {
    CreateTable();
    auto c = Open();
    Append(*c, 1, Pattern(9, 1));
    std::vector<uint8_t> r = Seek(*c, 1);
    const std::vector<uint8_t> stored = r;
    uint8_t buf[8];
    int32_t size = 0, got = -1;
    // Nothing has been opened yet, so the field holds a block number and not a handle, and both
    // calls must refuse it.
    EXPECT_EQ(ISAM_INVALIDBLOBHANDLE, CodeOf([&] { c->GetBlobSize(2, r.data(), false, size); }));
    EXPECT_EQ(ISAM_INVALIDBLOBHANDLE, CodeOf([&] { c->FreeBlob(2, r.data(), 0, false); }));
    EXPECT_EQ(ISAM_NOTABLOB, CodeOf([&] { c->OpenBlob(1, r.data(), false, size, false, false, 1); }));

    // Opened twice: one value, counted; a get past the end copies what is there.
    c->OpenBlob(2, r.data(), false, size, false, false, 1);
    c->OpenBlob(2, r.data(), false, size, false, false, 1);
    EXPECT_EQ(1, c->OpenBlobCount());
    // Asks for 8 bytes at offset 8 of a 9-byte value. Just one byte is left, so it is copied,
    // `got` becomes 1, and the error is raised all the same.
    EXPECT_EQ(ISAM_ENDOFBLOB, CodeOf([&] { c->GetBlob(2, r.data(), false, got, 8, buf, 8); }));
    EXPECT_EQ(1, got);
    EXPECT_EQ(Pattern(9, 1)[8], buf[0]);
    EXPECT_EQ(ISAM_INVALIDBLOBOFFSET, CodeOf([&] { c->GetBlob(2, r.data(), false, got, 1, buf, -1); }));
    // The value was opened twice, so the first free only lowers its count and it must still be
    // open afterwards. The second free ends it.
    c->FreeBlob(2, r.data(), 0, false);
    EXPECT_TRUE(c->IsOpenBlob(r.data() + c->FieldDefs[1].GetOffset() + 1));
    // Taken while the handle is still in the field. After the last free this copy names a value no
    // longer open, and opening through it must fail instead of taking the handle for a block
    // number.
    std::vector<uint8_t> stale = r;
    c->FreeBlob(2, r.data(), 0, false);
    EXPECT_EQ(0, c->OpenBlobCount());
    EXPECT_EQ(stored, r);  // the chain's block is back in the field
    EXPECT_EQ(ISAM_INVALIDBLOBOFFSET,
              CodeOf([&] { c->OpenBlob(2, stale.data(), false, size, false, false, 1); }));

    // 128 open values at most.
    std::vector<std::vector<uint8_t>> copies(129, stored);
    for (int i = 0; i < 128; ++i) c->OpenBlob(2, copies[size_t(i)].data(), false, size, false, false, 1);
    EXPECT_EQ(ISAM_OPENBLOBLIMIT,
              CodeOf([&] { c->OpenBlob(2, copies[128].data(), false, size, false, false, 1); }));
    c->FreeAllBlobs(true, false);
    EXPECT_EQ(0, c->OpenBlobCount());
}

TEST_F(BlobAccessTest, DamagedChainsRaiseTheBlobCorruptionError) {
    CreateTable();
    auto c = Open();
    struct TDamage {
        const char* what;
        std::function<void(TBlock* head, TBlock* second)> apply;
        uint16_t code;
    } damages[] = {
        {"a size beyond the file", [](TBlock* h, TBlock*) { h->SetTotalSize(1 << 30); }, ISAM_MEMOCORRUPT},
        {"a next block beyond the file", [](TBlock*, TBlock* s) { s->SetNextBlock(999); }, ISAM_MEMOCORRUPT},
        {"a chain that loops", [](TBlock* h, TBlock* s) { s->SetNextBlock(h->Number); }, ISAM_MEMOCORRUPT},
        {"a chain that ends early", [](TBlock*, TBlock* s) { s->SetNextBlock(0); }, ISAM_ENDOFBLOB},
        {"a block of another value", [](TBlock*, TBlock* s) { s->SetRevision(777); }, ISAM_KEYORRECDELETED},
    };
    // Every damage gets a new record with its own chain, so the chains spoiled earlier play no
    // part in the check at hand.
    int32_t id = 0;
    for (const TDamage& d : damages) {
        ++id;
        // Three blocks put `second` in the middle of the chain, so its next link can be cut, bent
        // back to the head or sent elsewhere. Five such values take about 15 blocks, far below the
        // 999 used as a block beyond the file.
        Append(*c, id, Pattern(3 * Payload, id));
        std::vector<uint8_t> r = Seek(*c, id);
        TBlock* head = Block(*c, FirstBlock(*c, r));
        TBlock* second = Block(*c, head->GetNextBlock());
        // Changes the blocks while both are pinned, through the same cursor that then opens the
        // value.
        d.apply(head, second);
        second->Unpin();
        head->Unpin();
        int32_t size = 0;
        EXPECT_EQ(d.code, CodeOf([&] { c->OpenBlob(2, r.data(), false, size, false, false, 1); })) << d.what;
        // A failed open must not leave an entry behind, or it would count against the limit of
        // open values.
        EXPECT_EQ(0, c->OpenBlobCount()) << d.what;
    }
}

TEST_F(BlobAccessTest, AValueRewrittenByAnotherCursorIsNotReadUnderTheOldRevision) {
    CreateTable();
    auto reader = Open();
    auto writer = Open();
    Append(*writer, 1, Pattern(100, 1));
    // Read before the rewrite, so this buffer keeps the revision of the first value. Opening
    // through it later must fail rather than return the new bytes or a mixture of the two.
    std::vector<uint8_t> old = Seek(*reader, 1);
    Rewrite(*writer, 1, Pattern(100, 2));
    int32_t size = 0;
    EXPECT_EQ(ISAM_KEYORRECDELETED,
              CodeOf([&] { reader->OpenBlob(2, old.data(), false, size, false, false, 1); }));
    EXPECT_EQ(0, reader->OpenBlobCount());
    // Reading the record again picks up the current revision, after which the same cursor can open
    // the value.
    std::vector<uint8_t> fresh = Seek(*reader, 1);
    EXPECT_EQ(Pattern(100, 2), Read(*reader, fresh));
}

TEST_F(BlobAccessTest, AValueRewrittenByAnotherProcessIsNotReadUnderTheOldRevision) {
    CreateTable();
    session->SetStrictChangeDetection(true);  // every read looks at the headers on disk
    auto c = Open();
    Append(*c, 1, Pattern(100, 1));
    std::vector<uint8_t> old = Seek(*c, 1);
    // The child runs to its end before the next line, so the rewrite is finished when the old
    // buffer is tried. The 0 also confirms that it found the record.
    ASSERT_EQ(0, InChild("RewriteFirstBlob", {folder, "q"}));
    int32_t size = 0;
    EXPECT_EQ(ISAM_KEYORRECDELETED,
              CodeOf([&] { c->OpenBlob(2, old.data(), false, size, false, false, 1); }));
    std::vector<uint8_t> fresh = Seek(*c, 1);
    EXPECT_EQ(std::vector<uint8_t>(100, 'q'), Read(*c, fresh));
}

TEST_F(BlobAccessTest, WritesThatFailPartWayLeaveEveryStoredValueReadable) {
    // The n-th write of the table's files fails, once or from then on; the
    // writes raise or succeed, the next write after the disk recovers
    // stores everything, and every record reads back a whole value. (A
    // shared cursor meets the same faults in fault_injection_test.cpp.)
    for (bool sticky : {false, true})
        for (int64_t n = 1; n <= 6; ++n) {
            CreateTable();
            {
                // Declared before the cursor and so destroyed after it: the cursor still closes
                // through the fault layer.
                TFaultyFileLayer faults(folder);
                auto c = Open(true);
                // Stored before the fault is armed, so record 1 is certain to have a whole old
                // value to fall back on.
                Append(*c, 1, Pattern(200, 1));
                faults.Arm(fcWrite | fcSync, n, fkFail, sticky);
                // If the append raises, the rewrite is skipped. An error at either step is
                // allowed; what counts is what can be read afterwards.
                try {
                    Append(*c, 2, Pattern(300, 2));
                    Rewrite(*c, 1, Pattern(150, 3));
                } catch (const EIsamEngineError&) {}
                faults.Disarm();
                // A call that raised never reached its FreeBlob, so values may still be open. They
                // are dropped before the cursor is used again.
                c->FreeAllBlobs(true, true);
                Append(*c, 3, Pattern(120, 4));
            }
            SCOPED_TRACE(testing::Message() << "write " << n << (sticky ? " and on" : ""));
            auto c = Open();
            std::vector<uint8_t> r = c->NewRecordBuffer();
            c->SetToBegin();
            while (c->GetNextRecord(r.data()) == 0) {
                int32_t id = 0;
                c->GetFieldData(1, r.data(), &id);
                const std::vector<uint8_t> v = Read(*c, r);
                // Record 1 may hold the old 200 bytes or the new 150, depending on where the fault
                // struck, but no mixture. Record 2 may be absent; if present it must have all its
                // 300 bytes.
                if (id == 1)
                    EXPECT_TRUE(v == Pattern(200, 1) || v == Pattern(150, 3));
                else
                    EXPECT_EQ(Pattern(id == 2 ? 300 : 120, id == 2 ? 2 : 4), v);
            }
        }
}
