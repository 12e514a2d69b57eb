#pragma once

// The record block requests of data clients (reads, refreshes, adds,
// updates and deletes of records in blocks).

class TDataServer;

void RegisterRecordBlockRequests(TDataServer& server);
