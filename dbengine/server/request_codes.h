#pragma once

// The codes of the requests the server serves: the protocol's one list
// (shared with the remote client), plus the server's own in
// session_requests.h and admin_requests.h.

#include "dbengine/core/remote_requests.h"

namespace request {
using namespace remote_code;
}  // namespace request
