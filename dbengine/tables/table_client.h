#pragma once

#include <cstdint>
#include <string>

#include "dbengine/core/table_link.h"

// What the table files ask of the cursor they read for, beyond the cache's
// change check: how far to read ahead in its current order, and where the
// lines of a verification go. The cursor of the table layer derives from it.
class TTableClient : public TCacheClient {
public:
    bool CheckForChanges() override { return false; }
    // How many of the following records in the current order to read with
    // the next one, at most limit.
    virtual int32_t GetReadAheadCount(int32_t limit) { return 1; }
    // How many blocks of the BLOB value being read to read with the next.
    virtual int32_t GetBlobReadAheadCount() { return 1; }
    // One line of a verify or repair log.
    virtual void DoLog(const std::string& text) {}
};

// One verify or repair pass of a table file: each fault found is logged to
// the cursor, in the verify text or, when repairing, the repair text.
class TRepairLog {
public:
    TRepairLog(TCacheClient* cursor, bool repair);
    void Fault(const std::string& verifyText, const std::string& repairText);
    // The common pair: the repair text is the verify text + suffix.
    void Fault(const std::string& verifyText) { Fault(verifyText, verifyText + ", error fixed"); }

    const bool Repair;
    bool Ok = true;

private:
    TTableClient* client_;
};
