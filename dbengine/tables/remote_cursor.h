#pragma once

// What a remote cursor keeps of its server cursor: the position the server
// last reported and the entries of a read-ahead still to be served.
//
// Position block (most cursor replies end with it):
//   item                   width
//   record number          4   in the view, 1-based, 0 for none
//   physical record no.    4
//   record count           4   of the view
//   physical record count  4
//   last autoincrement     4
//   last updated           8
//   table record count     4
//   current key            the server cursor's bookmark size
//   before first           1
//   after last             1
// A request that depends on the position starts with the cursor's handle,
// that key and the two flags, so the server can go back to where this
// client stands when it read ahead.
//
// Invariants: a read-ahead entry is only served to the next read in the
// same direction; every other request of the cursor drops the entries
// first, so nothing stale outlives a change made through this cursor.

#include <cstdint>
#include <deque>
#include <vector>

#include "dbengine/tables/data_cursor.h"

class TRemoteClient;

struct TDataCursor::TRemoteState {
    struct TPosition {
        int32_t RecNo = 0;
        int32_t PhysicalRecNo = 0;
        int32_t RecordCount = 0;
        int32_t PhysicalCount = 0;
        int32_t LastAutoInc = 0;
        double LastUpdated = 0;
        int32_t TableCount = 0;
        std::vector<uint8_t> Key;
        bool AtBeginning = true;
        bool AtEnd = true;
    };
    struct TEntry {
        uint16_t Result = 0;
        TPosition Position;
        std::vector<uint8_t> Record;
    };

    // A BLOB field's bytes while its value is open on the server, and the
    // stored reference they replaced (given back when the value is freed).
    struct TOpenBlobField {
        std::vector<uint8_t> Opened, Stored;
        int32_t Count = 1;
    };

    TRemoteClient* Client = nullptr;
    std::vector<TOpenBlobField> OpenBlobs;
    TPosition Position;
    std::deque<TEntry> ReadAhead;
    bool ReadAheadForward = true;
    uint32_t Requests = 0;
};
