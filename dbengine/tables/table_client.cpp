/*
 * Records a table fault by clearing Ok, and logs its text if the cursor is a TTableClient.
 */
#include "dbengine/tables/table_client.h"

TRepairLog::TRepairLog(TCacheClient* cursor, bool repair)
    : Repair(repair), client_(dynamic_cast<TTableClient*>(cursor)) {}

void TRepairLog::Fault(const std::string& verifyText, const std::string& repairText) {
    Ok = false;
    if (client_) client_->DoLog(Repair ? repairText : verifyText);
}
