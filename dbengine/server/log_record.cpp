/*
 * Converts log entries to and from the fixed 416-byte record. EncodeLogRecord and DecodeLogRecord
 * mirror each other field by field, using the offsets in the header, so a change to one needs the
 * same change in the other. Texts longer than their room do not survive the round trip whole.
 */
#include "dbengine/server/log_record.h"

#include <algorithm>
#include <cstring>

#include "dbengine/core/byte_order.h"

namespace {

void PutText(TLogRecord& r, uint32_t offset, uint32_t room, const std::string& text) {
    // Cutting to the room protects the next field: a 40-character user name stores 30 in byte 344
    // and fills bytes 345 to 374, just short of the request code at 375.
    uint32_t n = uint32_t(std::min<size_t>(text.size(), room));
    r[offset] = uint8_t(n);
    std::memcpy(r.data() + offset + 1, text.data(), n);
}

std::string GetText(const TLogRecord& r, uint32_t offset, uint32_t room) {
    // A length byte above the room is cut too, so a damaged record cannot pull neighbouring fields
    // into the text.
    uint32_t n = std::min<uint32_t>(r[offset], room);
    return std::string(reinterpret_cast<const char*>(r.data()) + offset + 1, n);
}

}  // namespace

void EncodeLogRecord(const TLogEntry& e, TLogRecord& r) {
    using namespace logrecord;
    // Clears what an earlier entry left behind, as PutText writes only the characters present.
    r.fill(0);
    uint64_t bits;
    std::memcpy(&bits, &e.Time, 8);
    StoreLE<uint64_t>(r.data() + TimeOffset, bits);
    r[CategoryOffset] = e.Category;
    r[EventOffset] = e.Event;
    PutText(r, MessageOffset, 255, e.Message);
    StoreLE<int64_t>(r.data() + ServerVersionOffset, e.ServerVersion);
    StoreLE<int64_t>(r.data() + ClientVersionOffset, e.ClientVersion);
    PutText(r, ClientAddressOffset, 60, e.ClientAddress);
    r[EncryptedOffset] = e.Encrypted ? 1 : 0;
    PutText(r, UserNameOffset, 30, e.UserName);
    StoreLE<uint16_t>(r.data() + RequestCodeOffset, e.RequestCode);
    PutText(r, RequestNameOffset, 30, e.RequestName);
    StoreLE<uint32_t>(r.data() + ThreadIdOffset, e.ThreadId);
    StoreLE<uint32_t>(r.data() + SessionOffset, e.SessionHandle);
}

TLogEntry DecodeLogRecord(const TLogRecord& r) {
    using namespace logrecord;
    TLogEntry e;
    uint64_t bits = LoadLE<uint64_t>(r.data() + TimeOffset);
    std::memcpy(&e.Time, &bits, 8);
    e.Category = r[CategoryOffset];
    e.Event = r[EventOffset];
    e.Message = GetText(r, MessageOffset, 255);
    e.ServerVersion = LoadLE<int64_t>(r.data() + ServerVersionOffset);
    e.ClientVersion = LoadLE<int64_t>(r.data() + ClientVersionOffset);
    e.ClientAddress = GetText(r, ClientAddressOffset, 60);
    e.Encrypted = r[EncryptedOffset] != 0;
    e.UserName = GetText(r, UserNameOffset, 30);
    e.RequestCode = LoadLE<uint16_t>(r.data() + RequestCodeOffset);
    e.RequestName = GetText(r, RequestNameOffset, 30);
    e.ThreadId = LoadLE<uint32_t>(r.data() + ThreadIdOffset);
    e.SessionHandle = LoadLE<uint32_t>(r.data() + SessionOffset);
    return e;
}
