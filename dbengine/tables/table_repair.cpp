// Verification and repair of a whole table: file headers, record slots,
// BLOB chains, the last RecordID and the indexes.
#include <algorithm>
#include <cstring>
#include <set>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/remote_requests.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/remote_cursor.h"
#include "platform/base/date_time.h"

namespace {

std::string NowText() { return DateTimeToStr(Now()); }

std::string MessageOf(const std::exception& e) { return e.what(); }

// Stepped progress of one pass: reported when it grew by the step, and 100
// at the end.
class TPassProgress {
public:
    // Reports 0 at once, so a listener sees the pass begin even when there is nothing to walk. The
    // step is raised to at least 1, because with a step of 0 Done would report on each call.
    TPassProgress(TDataCursor& cursor, std::string step, int64_t total)
        : cursor_(cursor), step_(std::move(step)), total_(total),
          every_(std::max(1, cursor.GetProgressStepPercent())) {
        cursor_.DoSteppedProgress(step_, 0);
    }
    // Reports when the whole percentage has grown by at least the step since the last report. With
    // a total of 250 and a step of 10, n = 25 gives 10 and is reported, n = 49 gives 19 and is
    // not, n = 50 gives 20 and is. The product is formed in 64 bits, so large tables do not
    // overflow it.
    void Done(int64_t n) {
        if (total_ <= 0) return;
        const int percent = int(n * 100 / total_);
        if (percent >= last_ + every_) {
            cursor_.DoSteppedProgress(step_, percent);
            last_ = percent;
        }
    }
    // Done may stop short of 100 (a step of 30 ends at 90) and reports nothing for a total of 0.
    // This closes the pass with 100 unless Done has already reported it.
    void Finish() {
        if (last_ != 100) cursor_.DoSteppedProgress(step_, 100);
        last_ = 100;
    }

private:
    TDataCursor& cursor_;
    std::string step_;
    int64_t total_;
    int every_;
    int last_ = 0;
};

}  // namespace

void TDataCursor::DoSteppedProgress(const std::string& step, int percent) {
    if (steppedProgressHandler_) steppedProgressHandler_(step, percent);
}

namespace {

// What each entry of blockUse says about the BLOB block of that number. VerifyBlob sets
// blockInValue while it walks the records' values; VerifyBlobFreeChain then sets blockFree, so an
// entry still blockUnused after both belongs to nothing.
enum : uint8_t { blockUnused = 0, blockInValue = 1, blockFree = 2 };

}  // namespace

// Walks one value's chain of blocks from the reference in a record's field and marks each block in
// blockUse. The reference is in and out: repair sets it to 0 when nothing of the value can be
// kept, and the caller stores that in the field. The result is false whenever something was wrong,
// mended or not. A block that cannot be read raises ISAM_MEMOCORRUPT, which the caller logs for
// that record.
bool TDataCursor::VerifyBlob(bool verifyOnly, int32_t& reference, bool adoptBlobIds, int32_t recordNumber,
                             int32_t blobId, std::vector<uint8_t>& blockUse) {
    if (reference == 0) return true;
    bool sound = true;
    const std::string n = std::to_string(recordNumber);
    auto finding = [&](const std::string& text) {
        DoLog(text + n + (verifyOnly ? "" : ", error fixed"));
        sound = false;
    };
    // blockUse has an entry 0 that stands for no block, so that block numbers index it directly;
    // the highest block is one less than its size.
    const int32_t blocks = int32_t(blockUse.size()) - 1;
    // The range tests must come first, since they guard the index into blockUse. The first value
    // to claim a block keeps it: if slots 3 and 8 both point to block 12, slot 8 is the one with
    // the invalid reference.
    if (reference < 1 || reference > blocks || blockUse[size_t(reference)] == blockInValue) {
        // Beyond the file, or the first block of another value.
        finding("Invalid BLOB offset in BLOB file for physical record # ");
        if (!verifyOnly) reference = 0;
        return false;
    }
    TBlock* first = nullptr;
    if (Table->GetBlock(this, reference, first) != 1 || !first) Fail(ISAM_MEMOCORRUPT);
    // Holds a reference to the pointer, not a copy, so it unpins whatever block the variable names
    // when the scope ends, also when Fail throws in the middle of the walk.
    struct TUnpin {
        TBlock*& block;
        ~TUnpin() {
            if (block) block->Unpin();
        }
    } unpinFirst{first};
    // Each block carries the ID of the value it belongs to, and the field holds the same ID. A
    // difference means the reference leads into another value's block, unless adoptBlobIds says
    // that the field's ID is to be taken over by the blocks.
    if (first->GetRevision() != blobId) {
        if (!adoptBlobIds) {
            finding("Invalid BLOB offset in BLOB file for physical record # ");
            if (!verifyOnly) reference = 0;
            return false;
        }
        first->SetRevision(blobId);
    }
    const int32_t total = first->GetTotalSize();
    if (!verifyOnly) first->SetPriorBlock(0);
    // This comes before any block is marked, so the blocks of a dropped value stay blockUnused and
    // the free chain pass of a repair collects them.
    if (total <= 0) {
        finding("BLOB size mismatch in BLOB file for physical record # ");
        if (!verifyOnly) reference = 0;
        return false;
    }
    const int32_t capacity = Table->GetBlobBlockDataSize();
    std::vector<int32_t> chain{reference};  // marked in use while walked
    blockUse[size_t(reference)] = blockInValue;
    int32_t counted = 0;
    TBlock* current = first;
    TBlock* held = nullptr;  // the current block when it is not the first
    TUnpin unpinHeld{held};
    // Ends the chain at the current block, keeping what was read up to there. The size test after
    // the loop then shortens the value's total to match.
    auto cut = [&] {
        if (!verifyOnly) current->SetNextBlock(0);
    };
    while (current->GetNextBlock() != 0) {
        // A block with a successor must be full. With a capacity of 500 and a total of 1200, the
        // first two blocks must each hold 500. The last block has no successor and is not tested
        // here; its 200 bytes are covered by the sum after the loop.
        const int32_t expected = std::min(capacity, total - counted);
        if (current->GetUsedBytes() != expected) {
            finding("Invalid block size in BLOB file for physical record # ");
            cut();
            break;
        }
        const int32_t next = current->GetNextBlock();
        if (next < 1 || next > blocks) {
            finding("Invalid intra-block pointer in BLOB file for physical record # ");
            cut();
            break;
        }
        // The marks catch both a chain that loops back on itself and one that runs into another
        // value. Without this test a loop would never end.
        if (blockUse[size_t(next)] == blockInValue) {
            finding("Recursive intra-block pointer in BLOB file for physical record # ");
            cut();
            break;
        }
        TBlock* following = nullptr;
        if (Table->GetBlock(this, next, following) != 1 || !following) Fail(ISAM_MEMOCORRUPT);
        // Neither guard covers the following block yet, so it has to be unpinned by hand before
        // the loop is left.
        if (following->GetRevision() != blobId) {
            if (!adoptBlobIds) {
                following->Unpin();
                finding("Invalid intra-block pointer in BLOB file for physical record # ");
                cut();
                break;
            }
            following->SetRevision(blobId);
        }
        if (!verifyOnly) following->SetPriorBlock(current->Number);
        blockUse[size_t(next)] = blockInValue;
        chain.push_back(next);
        counted += current->GetUsedBytes();
        // Lets go of the block just left, but not of the first one, which held never names: its
        // total size may still be corrected after the walk. Assigning held hands the new block to
        // its guard.
        if (held) held->Unpin();
        held = current = following;
    }
    // The current block's bytes are not in counted yet, whether the loop ended normally or by a
    // cut. If a value of 1200 is cut at its second full block of 500, this gives 500 + 500 = 1000,
    // and repair stores 1000 as the new total.
    const int32_t stored = counted + current->GetUsedBytes();
    if (stored != total) {
        finding("BLOB size mismatch in BLOB file for physical record # ");
        if (verifyOnly) return false;
        if (stored > 0) {
            first->SetTotalSize(stored);
        } else {
            // Nothing of the value is left: the field becomes null and its
            // blocks go back to the free chain.
            for (int32_t b : chain) blockUse[size_t(b)] = blockUnused;
            reference = 0;
        }
    }
    return sound;
}

// Walks the free chain from the BLOB header: each block on it must lie in
// the file, appear once and belong to no value; every block must be in a
// value or on the chain. Repair lays a new chain through every block no
// value uses, in block order.
bool TDataCursor::VerifyBlobFreeChain(bool repair, std::vector<uint8_t>& blockUse) {
    // Needs the marks of a finished record pass: a value not walked by VerifyBlob would have its
    // blocks taken for lost ones, and a repair would put them on the free chain.
    const std::string fixed = repair ? ", error fixed" : "";
    const int32_t blocks = int32_t(blockUse.size()) - 1;
    bool chainSound = true;
    for (int32_t n = Table->BlobFile->FreeChainHead(), walked = 0; n != 0; ++walked) {
        // A block met a second time is already marked blockFree, so the test for blockUnused also
        // stops a chain that loops.
        if (n < 1 || n > blocks || blockUse[size_t(n)] != blockUnused || walked > blocks) {
            chainSound = false;
            break;
        }
        blockUse[size_t(n)] = blockFree;
        TBlock* b = nullptr;
        if (Table->GetBlock(this, n, b) != 1 || !b) Fail(ISAM_MEMOCORRUPT);
        n = b->GetNextBlock();
        b->Unpin();
    }
    bool lost = false;
    // After a broken chain, the free blocks behind the break were never reached and count as lost
    // too, so one fault can log both messages.
    for (int32_t n = 1; n <= blocks; ++n) lost = lost || blockUse[size_t(n)] == blockUnused;
    if (!chainSound) DoLog("Invalid free BLOB block chain in BLOB file" + fixed);
    if (lost) DoLog("BLOB blocks neither in use nor free in BLOB file" + fixed);
    if (chainSound && !lost) return true;
    if (repair) {
        // The old chain is dropped whole. Blocks that the walk had marked blockFree are therefore
        // laid again together with the lost ones; just those in a value are passed over.
        Table->BlobFile->SetFreeBlock(0);
        for (int32_t n = blocks; n >= 1; --n) {
            if (blockUse[size_t(n)] == blockInValue) continue;
            TBlock* b = nullptr;
            if (Table->GetBlock(this, n, b) != 1 || !b) Fail(ISAM_MEMOCORRUPT);
            b->Clear(0);
            Table->BlobFile->ReleaseBlock(b);
            b->Unpin();
            blockUse[size_t(n)] = blockFree;
        }
    }
    return false;
}

// Tells whether fields can be read from a record image without leaving it. The 1 added is for the
// flag byte ahead of a field's data: a 4-byte field at offset 20 takes bytes 20 to 24, so the
// record must be at least 25 long. Verification relies on this, while repair reloads the layout
// instead.
bool TDataCursor::FieldLayoutFits() const {
    if (RecordSize != Table->GetRecordSize()) return false;
    for (const TFieldDefinition& d : FieldDefs) {
        TFieldDefinition probe = d;
        probe.ComputePhysical();
        // The size the cursor reads a field by is the one its type and
        // declared size give, and the field lies inside the record.
        if (probe.GetPhysicalSize() == 0 || d.GetPhysicalSize() != probe.GetPhysicalSize() ||
            d.GetOffset() < RecordHeaderSize || d.GetOffset() + probe.GetPhysicalSize() + 1 > RecordSize)
            return false;
    }
    return true;
}

bool TDataCursor::AnyIndexDamaged() const {
    return std::any_of(states_.begin(), states_.end(), [](const TIndexState& s) { return s.Damaged; });
}

// Run after VerifyFiles may have rewritten the headers, since what the cursor took from them at
// opening can be out of date. RecordSize is fetched before the two buffers, which are sized by it.
void TDataCursor::ReloadFieldLayout() {
    InstallLocale();
    FieldCount = Table->GetFieldCount();
    RecordSize = Table->GetRecordSize();
    InstallFieldDefs();
    RecordBuffer.assign(size_t(RecordSize), 0);
    WorkBuffer.assign(size_t(RecordSize), 0);
}

// Checks in an order where each step leans on the one before: headers, then records with their
// BLOBs, then the free BLOB chain, the last RecordID and the index trees; a repair rebuilds the
// indexes last, from mended records. The result says whether the table was found sound, so a
// repair that mended something returns false as well.
bool TDataCursor::RepairTable(bool verifyOnly, bool adoptBlobIds, bool forceIndexRebuild) {
    RequireClosed();
    RequireExclusive();
    RequireNoTransaction();
    if (!verifyOnly) RequireWritable();
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteRepairTable(verifyOnly, adoptBlobIds, forceIndexRebuild);
    const bool repair = !verifyOnly;
    // Set before Open, which has to run in repair mode. If Open throws, the guard below does not
    // exist yet, so the flag is taken back by hand.
    OpenForRepair = true;
    // Closes the table on each way out, errors included. Exceptions from Close are swallowed,
    // because one leaving a destructor would end the program.
    struct TEnd {
        TDataCursor& cursor;
        ~TEnd() {
            cursor.OpenForRepair = false;
            try {
                cursor.Close(true);
            } catch (...) {}
        }
    };
    try {
        Open();
    } catch (...) {
        OpenForRepair = false;
        throw;
    }
    TEnd end{*this};
    const std::string name = TableName;
    DoLog((repair ? "Repair of table " : "Verification of table ") + name + " started at " + NowText());

    // Headers.
    const std::string headers = repair ? "Repairing headers" : "Verifying headers";
    DoSteppedProgress(headers, 0);
    bool blobOk = true, indexOk = true, dataOk = true;
    Table->VerifyFiles(this, repair, blobOk, indexOk, dataOk);
    bool sound = blobOk && indexOk && dataOk;
    // Records are read by the field layout of the header: a damaged one is
    // mended first (repair), or the fields of the records are not looked
    // into (verify).
    if (repair) ReloadFieldLayout();
    // When the layout does not fit, a verification still checks slots, status and RecordIDs, but
    // touches no field, key or BLOB.
    const bool layoutSound = repair || FieldLayoutFits();
    bool indexesSound = indexOk;
    // An index whose definition the header contradicts is rebuilt.
    if (repair) LoadIndexStates();
    if (AnyIndexDamaged()) indexesSound = false;
    try {
        LoadTextIndexParams();
    } catch (const std::exception&) {
        DoLog(std::string("Invalid or corrupt text indexing parameters in index") +
              (repair ? ", error fixed" : ""));
        // Repair goes on with the engine's default word settings and marks them as loaded. Since
        // words may be split differently under them, the indexes count as unsound and are rebuilt.
        if (repair) {
            if (TDataEngine* e = DataEngine()) e->GetTextIndexDefaults(StopWords, SpaceChars, IncludeChars);
            TextParamsLoaded = true;
        }
        indexesSound = false;
    }
    DoSteppedProgress(headers, 100);

    // Records and BLOBs: as many as the header counts and the files hold.
    const int32_t slots = std::clamp(Table->PhysicalRecordCount(), 0, Table->DataFile->BuffersOnDisk());
    const bool withBlobs = Table->HasBlobFile() && Table->BlobFile->IsOpen;
    const int32_t blocks =
        withBlobs ? std::clamp(Table->BlockCount(), 0, Table->BlobFile->BuffersOnDisk()) : 0;
    std::vector<uint8_t> blockUse(size_t(blocks) + 1, blockUnused);
    int32_t largestId = 0, active = 0;
    int64_t wordKeys = 0;  // the keys the records' words need
    // Stays empty when the layout is not sound. The free chain check is skipped in that case too,
    // as no value would have marked its blocks.
    std::vector<const TFieldDefinition*> blobFields;
    for (const TFieldDefinition& d : FieldDefs)
        if (layoutSound && d.GetDataType() == dtBlob) blobFields.push_back(&d);
    std::vector<uint8_t> key(size_t(MaxKeyBytes) + 8);
    {
        TPassProgress progress(
            *this, repair ? "Repairing record and BLOB data" : "Verifying record and BLOB data", slots);
        for (int32_t slot = 1; slot <= slots; ++slot) {
            const std::string n = std::to_string(slot);
            TRecord* r = nullptr;
            // One try for each slot: a record that cannot be read or checked is logged and makes
            // the result false, and the pass goes on with the next slot.
            try {
                for (int attempt = 0; attempt < 2 && !r; ++attempt)
                    Table->GetRecord(this, slot, r, TBufferedFile::dirForward, true);
                if (!r) Fail(ISAM_FILECORRUPT);
                if (r->GetRecordID() == 0 && r->GetStatus() == 0) {
                    DoLog("Logical record ID for physical record # " + n + " is " +
                          (repair ? "invalid, error fixed" : "invalid"));
                    if (repair) r->SetRecordID(Table->NextRecordID());
                    sound = false;
                }
                // A slot whose status is not 0 holds no live record, so a BLOB reference left in
                // it points to nothing the table owns.
                if (r->GetStatus() != 0) {
                    for (const TFieldDefinition* d : blobFields) {
                        uint8_t* field = r->Image() + d->GetOffset();
                        if (LoadLE<int32_t>(field + 1) == 0) continue;
                        DoLog("Invalid BLOB offset into BLOB file for physical record # " + n +
                              (repair ? ", error fixed" : ""));
                        if (repair) {
                            r->MarkChanged();
                            // The 9 bytes are the flag byte, the 4-byte reference and the 4-byte
                            // BLOB ID; all zero is a null field.
                            std::memset(field, 0, 9);
                        }
                        sound = false;
                    }
                    if (repair) {
                        r->SetStatus(0);
                        Table->DataFile->FreeSlot(r);
                    }
                } else {
                    largestId = std::max(largestId, r->GetRecordID());
                    ++active;
                    const uint8_t* image = r->Image();
                    // One missing key settles that the indexes must be rebuilt, so the look-ups
                    // stop for the remaining records. An exception while searching counts as
                    // damage to the index, not to the record.
                    if (indexesSound && !forceIndexRebuild && layoutSound) {
                        try {
                            for (int32_t index = 0; index <= LastIndexNumber() && indexesSound; ++index) {
                                if (!states_[size_t(index)].Valid) continue;
                                SelectIndex(index);
                                BuildKey(image, key.data());
                                if (!KeyExistsForRecord(key.data(), slot)) indexesSound = false;
                            }
                        } catch (const std::exception&) { indexesSound = false; }
                    }
                    for (const TFieldDefinition* d : blobFields) {
                        uint8_t* field = r->Image() + d->GetOffset();
                        int32_t reference = LoadLE<int32_t>(field + 1);
                        if (reference == 0) continue;
                        // A null field that still carries a reference: the flag decides, and the
                        // chain is not walked, so its blocks remain unclaimed.
                        if (field[0] == 0) {
                            DoLog("Invalid BLOB offset into BLOB file for physical record # " + n +
                                  (repair ? ", error fixed" : ""));
                            if (repair) {
                                r->MarkChanged();
                                std::memset(field, 0, 9);
                            }
                            sound = false;
                            continue;
                        }
                        // Without an open BLOB file blocks is 0, so any reference left in a field
                        // ends here and VerifyBlob is not called.
                        if (reference < 0 || reference > blocks) {
                            DoLog("Invalid BLOB offset into BLOB file for physical record # " + n +
                                  (repair ? ", error fixed" : ""));
                            reference = 0;
                            sound = false;
                        } else if (!VerifyBlob(verifyOnly, reference, adoptBlobIds, slot,
                                               LoadLE<int32_t>(field + 5), blockUse)) {
                            sound = false;
                        }
                        // VerifyBlob changes a reference to 0 or not at all, so a difference means
                        // the field becomes null. A record whose reference stands is not marked as
                        // changed.
                        if (repair && reference != LoadLE<int32_t>(field + 1)) {
                            r->MarkChanged();
                            StoreLE<int32_t>(field + 1, reference);
                            if (reference == 0) std::memset(field, 0, 9);
                        }
                    }
                    // Then every word of the record must be in the word index.
                    if (indexesSound && !forceIndexRebuild && layoutSound && states_[TextIndexSlot].Valid) {
                        try {
                            if (!VerifyRecordWords(image, slot, &wordKeys)) indexesSound = false;
                        } catch (const std::exception&) { indexesSound = false; }
                    }
                }
                r->Unpin();
                // Cleared so that the handler below does not unpin the same record twice.
                r = nullptr;
            } catch (const std::exception& e) {
                if (r) r->Unpin();
                DoLog("Unexpected error '" + MessageOf(e) + "'" +
                      (repair ? " during repair for physical record # " + n + ", continuing with repair"
                              : " during verification for physical record # " + n +
                                    ", continuing with verification"));
                sound = false;
            }
            progress.Done(slot);
        }
        progress.Finish();
    }

    if (withBlobs && layoutSound && !VerifyBlobFreeChain(repair, blockUse)) sound = false;
    // New IDs follow the header's last one. With 80 there and a record numbered 95, later records
    // would sooner or later repeat an ID in use, so repair raises it to 95.
    if (Table->GetLastRecordID() < largestId) {
        DoLog(std::string("Invalid next available record ID") + (repair ? ", error fixed" : ""));
        if (repair) Table->SetLastRecordID(largestId);
        sound = false;
    }
    // A wrong record count is treated as an index fault because the rebuild is what sets the count
    // anew.
    if (Table->GetRecordCount() != active) indexesSound = false;
    // Every key found is not enough: a write cut short can leave a tree whose
    // pages no longer agree with each other. Each tree is walked as well.
    if (indexesSound && !forceIndexRebuild) {
        try {
            for (int32_t index = 0; index <= LastIndexNumber() && indexesSound; ++index) {
                if (!states_[size_t(index)].Valid) continue;
                SelectIndex(index);
                int64_t keys = 0;
                // The record pass proved that no key is missing; the count proves that none is
                // left over. With 200 live records, a tree of 201 keys has one that belongs to no
                // record.
                if (!CheckIndexTree(keys).empty() || keys != active) indexesSound = false;
            }
            // The word index holds no key that no record's word needs.
            if (indexesSound && states_[TextIndexSlot].Valid) {
                SelectIndex(TextIndexSlot);
                int64_t keys = 0;
                if (!CheckIndexTree(keys).empty() || keys != wordKeys) indexesSound = false;
            }
        } catch (const std::exception&) { indexesSound = false; }
    }

    if (forceIndexRebuild || !indexesSound) {
        if (repair) {
            TextParamsChanged = true;
            if (!forceIndexRebuild)
                DoLog("Indexes do not match record data and are invalid, starting to fix indexes");
            RebuildAllIndexes(forceIndexRebuild, sound);
            if (!forceIndexRebuild) DoLog("Invalid indexes fixed");
        } else if (!forceIndexRebuild) {
            DoLog("Indexes do not match record data and are invalid");
        }
        // A forced rebuild of indexes that showed no fault does not by itself make the table
        // unsound.
        if (!indexesSound) sound = false;
    }
    if (repair) {
        Table->WriteChanges(false, true, true, true, true);
        // A header the repair could not mend fails here rather than as a
        // success that the next open refuses.
        Table->CheckHeaders();
    }
    DoLog((repair ? "Repair of table " : "Verification of table ") + name + " completed at " + NowText());
    return sound;
}

// Empties the index file and enters the keys and words of each live record again, in slot order.
// Of two records with the same unique key the one in the lower slot stays: if slots 3 and 7 clash,
// 7 is deleted. The caller's sound is set to false on any deletion or error and is otherwise left
// alone.
void TDataCursor::RebuildAllIndexes(bool forced, bool& sound) {
    Table->ResetIndexFile();
    // The states loaded earlier describe the index file before the reset, so they are read again
    // before any key goes in.
    LoadIndexStates();
    // The mended headers agree with each other, or no index can be built.
    if (AnyIndexDamaged()) Fail(ISAM_INDEXCORRUPT);
    const int32_t slots = Table->PhysicalRecordCount();
    std::vector<uint8_t> record(static_cast<size_t>(RecordSize));
    int32_t active = 0;
    TPassProgress progress(*this, forced ? "Rebuilding indexes" : "Repairing indexes", slots);
    for (int32_t slot = 1; slot <= slots; ++slot) {
        const std::string n = std::to_string(slot);
        try {
            TRecord* r = nullptr;
            for (int attempt = 0; attempt < 2 && !r; ++attempt)
                Table->GetRecord(this, slot, r, TBufferedFile::dirForward, true);
            if (!r) Fail(ISAM_FILECORRUPT);
            // The copy below takes RecordSize bytes, so an image of another size must be refused
            // first.
            if (r->ImageSize != RecordSize) {
                r->Unpin();
                Fail(ISAM_FILECORRUPT);
            }
            const bool live = r->GetStatus() == 0;
            // Working on a copy allows the record to be unpinned before the index, BLOB and slot
            // changes that follow.
            std::memcpy(record.data(), r->Image(), size_t(RecordSize));
            r->Unpin();
            if (!live) continue;
            try {
                RebuildRecordKeys(record.data(), slot);
                ++active;
            } catch (const EIsamEngineError& e) {
                // Only a clash of unique keys costs the record its place. Other errors go to the
                // outer handler, which logs them and leaves the record stored.
                if (e.ErrorCode() != ISAM_KEYVIOL) throw;
                DoLog("Error rebuilding index keys for physical record # " + n +
                      ", error fixed but physical record deleted");
                // Its keys and words never went in; its BLOBs and slot go.
                ReleaseStoredBlobs(record.data());
                FreeRecordSlot(slot);
                sound = false;
            }
        } catch (const std::exception& e) {
            DoLog("Unexpected error '" + MessageOf(e) +
                  "' during rebuild of index keys for physical record # " + n + ", continuing with repair");
            sound = false;
        }
        progress.Done(slot);
    }
    progress.Finish();
    // Counts just the records whose keys went in, so that the header agrees with the rebuilt
    // indexes.
    Table->SetRecordCount(active);
}

// Enters one record's keys and words, or raises. The unique keys are tested before anything is
// inserted, so a record refused for a clash has left nothing in any index and can simply be
// deleted.
void TDataCursor::RebuildRecordKeys(const uint8_t* record, int32_t slot) {
    CheckUniqueKeys(record);
    // The texts are read first: a BLOB that cannot be read leaves nothing in.
    const TFieldTexts texts = StoredRecordTexts(record);
    InsertAllKeys(record, slot);
    try {
        AddTextWords(texts, slot, GetRecordID(record));
    } catch (...) {
        // The words failed after the keys were in. Both are taken out again, words first, in the
        // reverse of the order they were added.
        RethrowAfterTakeBack(TakeBack([&] {
            DeleteTextWords(texts, GetRecordID(record));
            DeleteAllKeys(record, slot);
        }));
    }
}

// Frees the block chain of each BLOB field of a record about to be deleted. A reference outside
// the file, a block already seen or one that cannot be read ends that field's chain quietly, so
// damage here does not stop the rebuild.
void TDataCursor::ReleaseStoredBlobs(const uint8_t* record) {
    if (!Table->HasBlobFile()) return;
    const int32_t blocks = Table->BlockCount();
    for (const TFieldDefinition& d : FieldDefs) {
        if (d.GetDataType() != dtBlob) continue;
        std::set<int32_t> seen;
        for (int32_t n = LoadLE<int32_t>(record + d.GetOffset() + 1);
             n >= 1 && n <= blocks && !seen.count(n);) {
            seen.insert(n);
            TBlock* b = nullptr;
            if (Table->GetBlock(this, n, b) != 1 || !b) break;
            // Read before the release, because the free chain uses the same next pointer and the
            // block's own link may be overwritten.
            const int32_t next = b->GetNextBlock();
            Table->BlobFile->ReleaseBlock(b);
            b->Unpin();
            n = next;
        }
    }
}
