#pragma once

// The server's log record: 416 bytes, packed, little-endian, handed to the
// engine's log hook and sent whole to administrators. Texts are a length
// byte followed by room for the stated number of characters (longer texts
// are cut to the room).
//
//   offset  size  field
//        0     8  date and time of the entry (local, date-time double)
//        8     1  category: 0 information, 1 warning, 2 error
//        9     1  event code (TLogEvent)
//       10   256  message (at most 255 characters)
//      266     8  server version, 40000
//      274     8  client version (version times 10000), 0 when none
//      282    61  client address (at most 60)
//      343     1  encrypted-connection flag
//      344    31  user name (at most 30)
//      375     2  request code being served, 0 outside a request
//      377    31  name of that request code (at most 30)
//      408     4  thread id of the connection thread, 0 when none
//      412     4  session handle, 0 when none

#include <cstdint>
#include <string>

#include "dbengine/core/engine_hooks.h"
#include "platform/base/date_time.h"

enum TLogCategory : uint8_t { lcInformation = 0, lcWarning = 1, lcError = 2 };

enum TLogEvent : uint8_t {
    leRequestFailure = 0,
    leListenerStart = 1,
    leListenerStop = 2,
    leConnectionAccepted = 3,
    leReconnectionAccepted = 4,
    leConnectionClosed = 5,
    leLogin = 6,
    leLogout = 7,
    leDeadSessionRemoved = 8,
    leReconnectionNoSession = 9,
    leAddressBlocked = 10,
    leConnectionRefused = 11,
    leInvalidLogin = 12,
    leLoginDenied = 13,
    leConfigurationFile = 14,
    leScheduledEvent = 15,
};

struct TLogEntry {
    TDateTime Time = 0;
    uint8_t Category = 0;
    uint8_t Event = 0;
    std::string Message;
    int64_t ServerVersion = 40000;
    int64_t ClientVersion = 0;
    std::string ClientAddress;
    bool Encrypted = false;
    std::string UserName;
    uint16_t RequestCode = 0;
    std::string RequestName;
    uint32_t ThreadId = 0;
    uint32_t SessionHandle = 0;
};

namespace logrecord {
constexpr uint32_t Size = 416;
constexpr uint32_t TimeOffset = 0;
constexpr uint32_t CategoryOffset = 8;
constexpr uint32_t EventOffset = 9;
constexpr uint32_t MessageOffset = 10;
constexpr uint32_t ServerVersionOffset = 266;
constexpr uint32_t ClientVersionOffset = 274;
constexpr uint32_t ClientAddressOffset = 282;
constexpr uint32_t EncryptedOffset = 343;
constexpr uint32_t UserNameOffset = 344;
constexpr uint32_t RequestCodeOffset = 375;
constexpr uint32_t RequestNameOffset = 377;
constexpr uint32_t ThreadIdOffset = 408;
constexpr uint32_t SessionOffset = 412;
}  // namespace logrecord

void EncodeLogRecord(const TLogEntry& entry, TLogRecord& record);
TLogEntry DecodeLogRecord(const TLogRecord& record);
