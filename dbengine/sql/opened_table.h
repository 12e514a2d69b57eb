// The target table of a definition or maintenance statement, open for the
// length of one statement.
#pragma once

#include "dbengine/tables/data_cursor.h"

// Opens the cursor's table and closes it when the statement leaves early;
// the normal way out closes it with Close, so that a failing close is
// reported.
class TOpenedTable {
public:
    explicit TOpenedTable(TDataCursor& cursor) : cursor_(cursor) { cursor_.Open(); }
    ~TOpenedTable() {
        if (!cursor_.Opened) return;
        try {
            cursor_.Close();
        } catch (...) {
            // the error under way is the one to report
        }
    }
    TOpenedTable(const TOpenedTable&) = delete;
    TOpenedTable& operator=(const TOpenedTable&) = delete;
    void Close() { cursor_.Close(); }

private:
    TDataCursor& cursor_;
};
