#pragma once

// The session and database requests of data clients.

class TDataServer;

void RegisterDatabaseRequests(TDataServer& server);
