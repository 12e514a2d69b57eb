// Saving a cursor's records into a table stream and loading them back.
#include "dbengine/tables/table_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/remote_requests.h"
#include "dbengine/expr/field_conversion.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/remote_cursor.h"

namespace {

constexpr size_t StagingSize = 65536;

// The width a value of a stored descriptor takes, or -1 when only the
// receiving field can tell (strings and byte fields).
int32_t FixedWidth(uint8_t type) {
    // These four types give -1 because their width belongs to the field and not to the type, so
    // the loader has to compare size bytes for them instead.
    if (type == dtString || type == dtBytes || type == dtVarBytes || type == dtBlob) return -1;
    TFieldShape shape;
    shape.DataType = type;
    ComputeFieldPhysicalSize(shape);
    return shape.Size;
}

struct TDescriptor {
    uint8_t Type = 0, SizeByte = 0, Scale = 0;
    std::string Name;
    // Stays null until the whole descriptor list has been read; the record loop uses it without a
    // test because an unresolved name fails before that loop starts.
    const TFieldDefinition* Field = nullptr;
};

// Reads the stream with every length checked against the bytes left.
class TStreamReader {
public:
    TStreamReader(TDataCursor& cursor, const uint8_t* data, size_t length)
        : cursor_(cursor), data_(data), length_(length) {}
    size_t Left() const { return length_ - at_; }
    size_t At() const { return at_; }
    // The test comes before at_ moves, so at_ cannot pass length_ and the unsigned subtraction in
    // Left cannot wrap. The result points into the caller's buffer and nothing is copied, so it
    // stays usable after later calls. The code relies on FailTransfer not returning.
    const uint8_t* Take(size_t n, const char* failure) {
        if (Left() < n) cursor_.FailTransfer(ISAM_LOADSTREAMERROR, failure);
        const uint8_t* p = data_ + at_;
        at_ += n;
        return p;
    }

private:
    TDataCursor& cursor_;
    const uint8_t* data_;
    size_t length_;
    size_t at_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// BLOB values as whole byte strings

std::vector<uint8_t> TDataCursor::ReadBlobValue(const uint8_t* field) {
    // The nine bytes at field are a presence byte, the first block number (bytes 1 to 4) and the
    // revision (bytes 5 to 8), as WriteBlobValue lays them down. The value is put together by
    // following the next-block links until one is 0. A NULL field, or a table without a BLOB file,
    // gives an empty vector.
    std::vector<uint8_t> bytes;
    if (field[0] == 0 || !Table->HasBlobFile()) return bytes;
    const int32_t blocks = Table->BlockCount();
    std::set<int32_t> seen;
    for (int32_t n = LoadLE<int32_t>(field + 1); n != 0;) {
        // A number outside 1 to blocks or one met before means a damaged chain. Without the seen
        // set, a chain that links back to itself would loop and grow the result without end.
        if (n < 1 || n > blocks || seen.count(n)) Fail(ISAM_MEMOCORRUPT);
        seen.insert(n);
        TBlock* b = nullptr;
        if (Table->GetBlock(this, n, b) != 1 || !b) Fail(ISAM_MEMOCORRUPT);
        const size_t at = bytes.size();
        bytes.resize(at + size_t(b->GetUsedBytes()));
        b->ReadBytes(0, b->GetUsedBytes(), bytes.data() + at);
        // The link is read while the block is still pinned, as b must not be used once it has been
        // unpinned.
        n = b->GetNextBlock();
        b->Unpin();
    }
    return bytes;
}

// Clears the field first and marks it present only after the whole chain is written, so an
// exception on the way leaves a NULL field and not a pointer to half a value.
void TDataCursor::WriteBlobValue(uint8_t* field, const uint8_t* bytes, size_t length) {
    std::memset(field, 0, 9);
    if (length == 0) return;  // an empty BLOB is NULL
    if (!Table->HasBlobFile()) Fail(ISAM_NOTABLOB);
    // One revision number is stamped on each block of the chain and kept in the field as well,
    // which ties the two together.
    const int32_t id = Table->NextBlobRevision();
    int32_t first = 0;
    TBlock* last = nullptr;
    try {
        for (size_t at = 0; at < length;) {
            TBlock* b = Table->BlobFile->AllocateBlock(this);
            // Each block takes what is left, up to its payload. With a payload of 400, a value of
            // 1000 bytes becomes blocks of 400, 400 and 200.
            const int32_t n = int32_t(std::min<size_t>(length - at, size_t(b->PayloadSize())));
            b->WriteBytes(0, n, bytes + at);
            b->SetRevision(id);
            if (!last) {
                first = b->Number;
                // The total length is recorded on the first block alone; the later ones carry just
                // their own links and bytes.
                b->SetTotalSize(int32_t(length));
            } else {
                // The previous block has to stay pinned until here, because its next link can be
                // set only when the following block has been allocated and has a number.
                b->SetPriorBlock(last->Number);
                last->SetNextBlock(b->Number);
                last->Unpin();
            }
            last = b;
            at += size_t(n);
        }
    } catch (...) {
        if (last) last->Unpin();
        throw;
    }
    // The length is above zero here, so the loop ran at least once and last is not null.
    last->Unpin();
    field[0] = 1;
    StoreLE<int32_t>(field + 1, first);
    StoreLE<int32_t>(field + 5, id);
}

// ---------------------------------------------------------------------------
// Save

std::vector<uint8_t> TDataCursor::SaveToStream() {
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteSaveToStream();
    std::vector<uint8_t> stream, staging;
    staging.reserve(StagingSize);
    // Gathers small pieces in staging so that the stream grows in large steps. A piece that does
    // not fit first flushes what is staged: with 65000 bytes waiting, 1000 more would make 66000,
    // over 65536. A piece larger than the whole buffer then goes straight to the stream, and the
    // order holds because the flush has already happened.
    auto put = [&](const void* bytes, size_t n) {
        if (staging.size() + n > StagingSize) {
            stream.insert(stream.end(), staging.begin(), staging.end());
            staging.clear();
        }
        if (n > StagingSize) {
            stream.insert(stream.end(), static_cast<const uint8_t*>(bytes),
                          static_cast<const uint8_t*>(bytes) + n);
            return;
        }
        staging.insert(staging.end(), static_cast<const uint8_t*>(bytes),
                       static_cast<const uint8_t*>(bytes) + n);
    };
    TDataEngine* e = DataEngine();
    put(e->SignatureDigest().data(), 16);
    uint8_t word[8];
    StoreLE<int64_t>(word, StreamEngineVersion);
    put(word, 8);
    StoreLE<uint16_t>(word, uint16_t(FieldCount));
    put(word, 2);
    for (const TFieldDefinition& d : FieldDefs) {
        const std::string name = d.GetName();
        // Just the low byte of the size is kept, so a field of 300 bytes is described by 44. The
        // loader has to compare it in the same reduced form.
        const uint8_t descriptor[4] = {d.GetDataType(), uint8_t(d.GetPhysicalSize() & 0xFF),
                                       d.GetPhysicalDecimals(), uint8_t(name.size())};
        put(descriptor, 4);
        put(name.data(), name.size());
    }
    std::vector<uint8_t> record = NewRecordBuffer();
    const int32_t total = GetRecordCount();
    int32_t written = 0, last = 0;
    const int every = std::max(1, GetProgressStepPercent());
    SetToBegin();
    while (GetNextRecord(record.data()) == 0) {
        for (const TFieldDefinition& d : FieldDefs) {
            const uint8_t* field = record.data() + d.GetOffset();
            if (d.GetDataType() == dtBlob) {
                const std::vector<uint8_t> value = ReadBlobValue(field);
                // A BLOB of no bytes is saved as NULL, which matches WriteBlobValue, where a
                // length of 0 also leaves the field NULL.
                const uint8_t present = value.empty() ? 0 : 1;
                put(&present, 1);
                if (!present) continue;
                StoreLE<int32_t>(word, int32_t(value.size()));
                put(word, 4);
                put(value.data(), value.size());
                continue;
            }
            put(field, 1);
            if (field[0]) put(field + 1, d.GetPhysicalSize());
        }
        ++written;
        // Rounds to the nearest percent. With 200 records and a step of 5, the first report comes
        // at record 9, where 4.5 rounds to 5. A total of 0 is kept out of the division.
        const int percent = total > 0 ? int(std::lround(double(written) * 100 / total)) : 0;
        if (percent >= last + every) {
            DoProgress(percent);
            last = percent;
        }
    }
    // What is still staged has to be added here, or the tail of the stream would be lost.
    stream.insert(stream.end(), staging.begin(), staging.end());
    if (last != 100) DoProgress(100);
    return stream;
}

// ---------------------------------------------------------------------------
// Load

int32_t TDataCursor::LoadFromStream(const uint8_t* data, size_t length) {
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteLoadFromStream(data, length);
    TStreamReader in(*this, data, length);
    const uint8_t* digest = in.Take(16, "Invalid signature in stream data");
    TDataEngine* e = DataEngine();
    if (!e || !e->IsAcceptedSignatureDigest(digest))
        FailTransfer(ISAM_LOADSTREAMERROR, "Invalid signature in stream data");
    in.Take(8, "Invalid engine version number in stream data");
    const uint16_t count = LoadLE<uint16_t>(in.Take(2, "Invalid field count in stream data"));
    if (count > MaxStreamFields) FailTransfer(ISAM_LOADSTREAMERROR, "Invalid field count in stream data");
    std::vector<TDescriptor> descriptors(count);
    for (TDescriptor& d : descriptors) {
        // head stays valid across the next Take, so its length byte can still be used to build the
        // name.
        const uint8_t* head = in.Take(4, "Invalid field definitions in stream data");
        d.Type = head[0];
        d.SizeByte = head[1];
        d.Scale = head[2];
        const uint8_t* name = in.Take(head[3], "Invalid field definitions in stream data");
        d.Name.assign(reinterpret_cast<const char*>(name), head[3]);
    }
    for (TDescriptor& d : descriptors) {
        d.Field = FieldDefByName(d.Name);
        // Names are resolved before the first record is appended, so a stream with an unknown
        // field leaves the table as it was.
        if (!d.Field || d.Field->GetNumber() < 1) Fail(ISAM_OUTOFRANGE, {}, d.Name);
    }
    // A stream of no fields holds no records: bytes after its header would
    // never be consumed.
    if (count == 0 && in.Left() > 0) FailTransfer(ISAM_LOADSTREAMERROR, "Invalid field count in stream data");
    std::vector<uint8_t> record = NewRecordBuffer();
    uint8_t value[ValueBufferSize];
    int32_t appended = 0, last = 0;
    const int every = std::max(1, GetProgressStepPercent());
    while (in.Left() > 0) {
        // Starts each record afresh, so table fields that the stream does not name keep what
        // InitRecord gives them.
        InitRecord(record.data());
        try {
            for (const TDescriptor& d : descriptors) {
                const TFieldDefinition& field = *d.Field;
                uint8_t* at = record.data() + field.GetOffset();
                const uint8_t present = *in.Take(1, "Invalid NULL byte in stream data");
                if (present != 1) {
                    // Two descriptors may name the same field. A chain written for the first is
                    // released here before the second replaces it, as otherwise its blocks would
                    // belong to no record.
                    if (field.GetDataType() == dtBlob) FreeBlobAt(at);
                    WriteFieldValue(field, record.data(), nullptr);
                    continue;
                }
                if (field.GetDataType() == dtBlob) {
                    if (d.Type != dtBlob)
                        FailTransfer(ISAM_LOADSTREAMERROR, "Invalid data value in stream data");
                    const int32_t size =
                        LoadLE<int32_t>(in.Take(4, "Invalid BLOB field size in stream data"));
                    // Must come before the cast to size_t, which would turn -1 into a huge length.
                    if (size < 0)
                        FailTransfer(ISAM_LOADSTREAMERROR, "Invalid BLOB field size in stream data");
                    const uint8_t* bytes = in.Take(size_t(size), "Invalid BLOB data value in stream data");
                    FreeBlobAt(at);
                    WriteBlobValue(at, bytes, size_t(size));
                    continue;
                }
                const int32_t size = field.GetPhysicalSize();
                const uint8_t* bytes = in.Take(size_t(size), "Invalid data value in stream data");
                // The stored value must have the receiving field's width.
                const int32_t stored = FixedWidth(d.Type);
                // Types of fixed width are compared by that width. For strings and byte fields the
                // stream holds just the low byte of the size, so that is what is compared. A
                // stored BLOB is refused, since this branch handles receiving fields of other
                // types.
                if (d.Type == dtBlob || (stored >= 0 ? stored != size : d.SizeByte != uint8_t(size & 0xFF)))
                    FailTransfer(ISAM_LOADSTREAMERROR, "Invalid data value in stream data");
                std::memset(value, 0, sizeof value);
                std::memcpy(value, bytes, size_t(size));
                // Conversion works in place on value and is skipped when type and size byte
                // already agree. Both widths are passed as size because the check above has made
                // sure they match.
                if ((d.Type != field.GetDataType() || d.SizeByte != uint8_t(size & 0xFF)) &&
                    !ConvertFieldValue(d.Type, size, d.Scale, field.GetDataType(), size,
                                       field.GetPhysicalDecimals(), value))
                    FailTransfer(ISAM_LOADSTREAMERROR, "Invalid data value in stream data");
                WriteFieldValue(field, record.data(), value);
            }
            AppendRecord(record.data());
        } catch (...) {
            // BLOBs written for a record that did not go in are given back.
            try {
                // A second failure while giving blocks back is swallowed, so that the caller gets
                // the one that stopped the load.
                for (const TDescriptor& d : descriptors)
                    if (d.Field->GetDataType() == dtBlob) FreeBlobAt(record.data() + d.Field->GetOffset());
            } catch (...) {}
            throw;
        }
        ++appended;
        // Progress is measured in bytes consumed, as the stream does not state how many records it
        // holds. The length cannot be 0 here because the header has been read from it.
        const int percent = int(std::lround(double(in.At()) * 100 / double(length)));
        if (percent >= last + every) {
            DoProgress(percent);
            last = percent;
        }
    }
    if (last != 100) DoProgress(100);
    return appended;
}

// Releases a chain as far as it can be followed. Unlike ReadBlobValue it stops quietly at a bad or
// repeated number, since it also runs during cleanup. The field is zeroed at the end, so a second
// call on it does nothing.
void TDataCursor::FreeBlobAt(uint8_t* field) {
    if (field[0] == 0 || LoadLE<int32_t>(field + 1) <= 0 || !Table->HasBlobFile()) return;
    const int32_t blocks = Table->BlockCount();
    std::set<int32_t> seen;
    for (int32_t n = LoadLE<int32_t>(field + 1); n >= 1 && n <= blocks && !seen.count(n);) {
        seen.insert(n);
        TBlock* b = nullptr;
        if (Table->GetBlock(this, n, b) != 1 || !b) break;
        // Read before the release, after which the block's link can no longer be relied on.
        const int32_t next = b->GetNextBlock();
        Table->BlobFile->ReleaseBlock(b);
        b->Unpin();
        n = next;
    }
    std::memset(field, 0, 9);
}
