#pragma once

// The BLOB requests of data clients.

class TDataServer;

void RegisterBlobRequests(TDataServer& server);
