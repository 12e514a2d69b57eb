#pragma once

// The requests that open, resume and end a session, on data and on
// administration connections: connect, reconnect, login, logout, session
// parameters, and the change of a user's own password on data connections.
//
// Refusals of connect, reconnect and login answer with their result code and
// no items; a refused connect or reconnect closes the connection after the
// reply. The login block travels enciphered with the connection's cipher
// whether or not the connection is encrypted:
//
//   offset  width  field
//        0      1  user name length u
//        1      u  user name
//      1+u      1  password length p
//      2+u      p  password
//      2+u+p    -  zero bytes up to a multiple of 8 (at most 512 bytes in all)

#include <cstdint>

#include "dbengine/server/request_codes.h"

class TDataServer;

namespace request {
constexpr uint16_t ChangePassword = 840;
}  // namespace request

constexpr uint32_t MaxLoginBlock = 512;
// Attempts of a reconnect whose session is still held by a dying connection.
constexpr int ReconnectAttempts = 25;
constexpr uint32_t ReconnectRetryMs = 200;

// Fills the server's data and administration handler tables with the
// session requests.
void RegisterSessionRequests(TDataServer& server);
