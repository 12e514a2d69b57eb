// A statement's result kept as canned rows (canned_rows.h): appended once in
// arrival order, walked from memory, and written into the table, keys and
// all, only when a call needs the table itself.

#include "dbengine/tables/canned_rows.h"

#include <algorithm>
#include <cstring>

#include "dbengine/core/base_file.h"
#include "dbengine/core/byte_order.h"
#include "dbengine/tables/data_cursor.h"

bool TDataCursor::BeginCannedRows() {
    if (canned_) return true;
    const bool plainCursor = !remote_ && Opened && Table && Exclusive && !ReadOnly && !HasComputedFields &&
                             BatchAppendable() && Table->GetBlobFieldCount() == 0 && !Table->NeedsRepair &&
                             !Table->InTransaction();
    if (!plainCursor) return false;
    const bool plainView = (IndexNumber == 0 || IndexNumber == NoIndex) && filters_.empty() && !RangeActive;
    // Fresh files: the rows take the slots 1, 2, ... in their order.
    if (!plainView || Table->PhysicalRecordCount() != 0 || Table->GetRecordCount() != 0) return false;
    if (spareCanned_ && spareCanned_->RecordSize() == size_t(RecordSize))
        canned_ = std::move(spareCanned_);
    else
        canned_ = std::make_unique<TCannedRows>(size_t(RecordSize));
    canned_->LastRecordIDBefore = Table->GetLastRecordID();
    PlaceOnCanned(-1);
    return true;
}

void TDataCursor::DropCannedRows() {
    if (!canned_) return;
    // The next rows number their RecordIDs as these did.
    Table->SetLastRecordID(canned_->LastRecordIDBefore);
    canned_->Clear();
    spareCanned_ = std::move(canned_);
    SetNoCurrentRecord();
    AtEnd = false;
}

int32_t TDataCursor::GetPhysicalRecordCount() const {
    return canned_ ? canned_->Count() : Table->PhysicalRecordCount();
}

bool TDataCursor::ServesCanned() const {
    return canned_ && !remote_ && (IndexNumber == 0 || IndexNumber == NoIndex) && filters_.empty() &&
           !RangeActive;
}

bool TDataCursor::AppendCanned(uint8_t* records, int32_t count, bool noUniqueCheck) {
    if (!canned_ || canned_->Position >= 0 || count < 1) return false;
    // A unique key that ends with the RecordID cannot repeat one: the
    // records get new RecordIDs.
    if (!noUniqueCheck) {
        for (int32_t n = 0; n <= LastIndexNumber(); ++n) {
            const TIndexState& s = states_[size_t(n)];
            if (!s.Valid || !s.Unique) continue;
            if (KeepRecordIDs || s.Fields.empty() || s.Fields.back().Number != FieldNumberRecordID)
                return false;
        }
    }
    const size_t size = size_t(RecordSize);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* record = records + size * size_t(i);
        AssignRecordID(record, false);
        AssignRecordID(record, true);
        // The hash is made when something asks for it (see ReadFieldValue)
        // or when the rows go into the table.
        std::memset(record + 9, 0, 16);
        record[0] = 0;
        StoreLE<int32_t>(record + 1, canned_->Count() + 1);
        std::memcpy(canned_->Next(), record, size);
        canned_->Add();
    }
    // Rows past what a statement's result holds in memory go into the
    // table, whose file moves them to disk.
    if (int64_t(canned_->Count()) * int64_t(size) > TMemoryFile::SpillBytes) SettleCannedRows();
    return true;
}

const std::vector<int32_t>& TDataCursor::CannedOrder() {
    if (!state_) return canned_->ArrivalOrder();
    std::vector<int32_t>& order = canned_->KeyOrder();
    const int32_t count = canned_->Count();
    if (int32_t(order.size()) == count) return order;
    const size_t width = size_t(KeySize);
    std::vector<uint8_t> keys(width * size_t(count));
    for (int32_t i = 0; i < count; ++i) BuildKey(canned_->Row(i), keys.data() + width * size_t(i));
    // Keys of one byte order compare by their first eight bytes first; the
    // arrival number keeps equal keys in their order.
    const bool bytewise = state_->Bytewise;
    struct TEntry {
        uint64_t Head;
        int32_t Row;
    };
    std::vector<TEntry> entries(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        uint64_t head = 0;
        if (bytewise)
            for (size_t b = 0; b < 8; ++b)
                head = head << 8 | (b < width ? keys[width * size_t(i) + b] : uint8_t(0));
        entries[size_t(i)] = {head, i};
    }
    auto less = [&](const TEntry& a, const TEntry& b) {
        if (a.Head != b.Head) return a.Head < b.Head;
        const int c =
            CompareKeys(keys.data() + width * size_t(a.Row), keys.data() + width * size_t(b.Row), KeySize);
        return c != 0 ? c < 0 : a.Row < b.Row;
    };
    if (!std::is_sorted(entries.begin(), entries.end(), less))
        std::sort(entries.begin(), entries.end(), less);
    order.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) order[size_t(i)] = entries[size_t(i)].Row;
    return order;
}

void TDataCursor::PlaceOnCanned(int32_t position) {
    const int32_t count = canned_->Count();
    position = std::clamp(position, -1, count);
    canned_->Position = position;
    CurrentPage = PagePosition = 0;
    if (count == 0) {
        SetNoCurrentRecord();
        std::fill(RecordBuffer.begin(), RecordBuffer.end(), 0);
        return;
    }
    // Before the first row and after the last the cursor stands at that
    // row with its flag set, as a walk of the table leaves it.
    const int32_t at = std::clamp(position, 0, count - 1);
    const int32_t row = CannedOrder()[size_t(at)];
    std::memcpy(RecordBuffer.data(), canned_->Row(row), size_t(RecordSize));
    AtBeginning = position < 0;
    AtEnd = position >= count;
    PhysicalRecNo = row + 1;
    RecNo = state_ ? at + 1 : 0;
}

int TDataCursor::StepCanned(uint8_t* buffer, bool forward) {
    const int32_t count = canned_->Count();
    const int32_t at = canned_->Position;
    const int32_t to = forward ? (at < 0 ? 0 : at + 1) : (at >= count ? count - 1 : at - 1);
    PlaceOnCanned(to);
    if (canned_->Position < 0 || canned_->Position >= count) {
        if (buffer) std::memset(buffer, 0, size_t(RecordSize));
        return forward ? ISAM_EOF : ISAM_BOF;
    }
    if (buffer) std::memcpy(buffer, RecordBuffer.data(), size_t(RecordSize));
    return 0;
}

void TDataCursor::SettleCannedRows() {
    std::unique_ptr<TCannedRows> rows = std::move(canned_);
    if (!rows) return;
    const int32_t count = rows->Count();
    const int32_t position = rows->Position;
    // The row the cursor is on, by its arrival number.
    int32_t current = -1;
    if (position >= 0 && position < count) {
        canned_ = std::move(rows);
        current = CannedOrder()[size_t(position)];
        rows = std::move(canned_);
    }
    struct TRestore {
        TDataCursor& Cursor;
        bool Keep;
        ~TRestore() { Cursor.KeepRecordIDs = Keep; }
    } restore{*this, KeepRecordIDs};
    KeepRecordIDs = true;
    // In batches the size a statement's appends take.
    constexpr int32_t kSettledBatch = 1 << 16;
    const size_t size = size_t(RecordSize);
    for (int32_t from = 0; from < count; from += kSettledBatch) {
        const int32_t n = std::min(kSettledBatch, count - from);
        uint8_t* records = rows->Row(from);
        if (n > 1 && AppendRecords(records, n, true)) continue;
        for (int32_t i = 0; i < n; ++i) AppendRecord(records + size * size_t(i), false, false, true);
    }
    RecalcView();
    if (current >= 0) {
        std::memcpy(RecordBuffer.data(), rows->Row(current), size);
        PhysicalRecNo = LoadLE<int32_t>(RecordBuffer.data() + 1);
        AtBeginning = AtEnd = false;
        RepositionOnCurrentRecord();
    } else if (position >= count && count > 0) {
        SetToEnd();
    } else {
        SetToBegin();
    }
}
