#pragma once

// The requests of a logged-in administrator (codes 850 to 1250): the
// catalogue's users, databases, procedures and their user entries, scheduled
// events and settings; the log; the main listener; the data sessions.
//
// Items are those of the wire format: a text holds at most 255 characters,
// a number its value little-endian in the stated width, a flag one byte, a
// date-time an 8-byte double, a list a 4-byte count followed by that many
// texts (at most MaxListCount). A failing request answers with the engine's
// error reply and leaves the catalogue as the failing operation left it.

#include <cstdint>

class TDataServer;

// The procedure and event errors of the catalogue.
constexpr uint16_t ISAM_REMOTEINVPROC = 11299;
constexpr uint16_t ISAM_REMOTENOPROC = 11300;
constexpr uint16_t ISAM_REMOTEDUPPROC = 11301;
constexpr uint16_t ISAM_REMOTEINVPROCUSER = 11302;
constexpr uint16_t ISAM_REMOTENOPROCUSER = 11303;
constexpr uint16_t ISAM_REMOTEDUPPROCUSER = 11304;
constexpr uint16_t ISAM_REMOTEINVEVENT = 11305;
constexpr uint16_t ISAM_REMOTENOEVENT = 11306;
constexpr uint16_t ISAM_REMOTEDUPEVENT = 11307;

namespace request {
constexpr uint16_t GetUserNames = 850;
constexpr uint16_t AddUser = 860;
constexpr uint16_t ModifyUser = 870;
constexpr uint16_t DeleteUser = 880;
constexpr uint16_t GetUser = 890;
constexpr uint16_t GetDbNames = 900;
constexpr uint16_t GetProcNames = 901;
constexpr uint16_t AddDb = 910;
constexpr uint16_t AddProc = 911;
constexpr uint16_t ModifyDb = 920;
constexpr uint16_t ModifyProc = 921;
constexpr uint16_t DeleteDb = 930;
constexpr uint16_t DeleteProc = 931;
constexpr uint16_t GetDb = 940;
constexpr uint16_t GetProc = 941;
constexpr uint16_t GetDbUserNames = 950;
constexpr uint16_t GetProcUserNames = 951;
constexpr uint16_t AddDbUser = 960;
constexpr uint16_t AddProcUser = 961;
constexpr uint16_t ModifyDbUser = 970;
constexpr uint16_t ModifyProcUser = 971;
constexpr uint16_t DeleteDbUser = 980;
constexpr uint16_t DeleteProcUser = 981;
constexpr uint16_t GetDbUser = 990;
constexpr uint16_t GetProcUser = 991;
constexpr uint16_t GetEventNames = 1000;
constexpr uint16_t AddEvent = 1010;
constexpr uint16_t ModifyEvent = 1020;
constexpr uint16_t DeleteEvent = 1030;
constexpr uint16_t GetEvent = 1040;
constexpr uint16_t ModifyConfig = 1050;
constexpr uint16_t GetConfig = 1060;
constexpr uint16_t GetLogCount = 1070;
constexpr uint16_t GetLogRecord = 1080;
constexpr uint16_t GetServerName = 1090;
constexpr uint16_t GetServerDesc = 1100;
constexpr uint16_t StartServer = 1110;
constexpr uint16_t StopServer = 1120;
constexpr uint16_t GetUptime = 1130;
constexpr uint16_t GetMemoryUsage = 1140;
constexpr uint16_t GetMainPort = 1150;
constexpr uint16_t GetAdminPort = 1160;
constexpr uint16_t GetMainAddress = 1170;
constexpr uint16_t GetAdminAddress = 1180;
constexpr uint16_t GetSessions = 1190;
constexpr uint16_t GetConnectedSessions = 1200;
constexpr uint16_t GetSessionInfo = 1210;
constexpr uint16_t DisconnectSession = 1220;
constexpr uint16_t RemoveSession = 1230;
constexpr uint16_t GetDateTime = 1240;
constexpr uint16_t GetUtcDateTime = 1250;
// This server's own, for the statement time limits of the catalogue:
//   get  user name or "*" -> seconds (4): the user's own limit, else that
//        of "*", else 0
//   set  user name or "*", seconds (4) -> nothing; 0 removes the limit; an
//        unknown user is refused (11291). Statements started afterwards
//        run under the new limit.
constexpr uint16_t GetStatementTimeLimit = 1400;
constexpr uint16_t SetStatementTimeLimit = 1410;
}  // namespace request

// The most texts a list item of a request may announce.
constexpr uint32_t MaxListCount = 4096;
// The lowest connection time-out the settings take, in seconds.
constexpr uint16_t MinConnectionTimeout = 60;

// Fills the server's administration handler table.
void RegisterAdminRequests(TDataServer& server);
