#pragma once

// The table maintenance, import, export, stream, backup and restore
// requests of data clients.

class TDataServer;

void RegisterMaintenanceRequests(TDataServer& server);
