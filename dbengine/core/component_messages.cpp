/*
 * Builds a message by taking the template at the enumerator's position and replacing each "%s",
 * from left to right, with the next argument. The table and the enumeration are tied by position
 * alone, so they have to be changed together.
 */
#include "dbengine/core/component_messages.h"

#include <iterator>

namespace {

const char* const kTexts[] = {
    "No fields specified for locate",
    "Blob field '%s' not allowed in locate or lookup",
    "Too many fields for locate",
    "Only one primary index allowed per table",
    "No function result type for function '%s'",
    "Function '%s' not found",
    "Function parameter data type missing for function '%s'",
    "Cannot perform this operation on the active auto-session",
    "The active auto-session can be the only active session",
    "This auto-session already exists",
    "Error creating table handle",
    "No SQL statement available",
    "No parameter type for parameter '%s'",
    "Table is not in edit or insert mode",
    "Field '%s' cannot be modified",
    "Field '%s' is not in the current index",
    "Circular data links are not allowed",
    "Field index out of range",
    "No fields defined for the current index",
    "Cannot access index field '%s'",
    "Database '%s' already has an active transaction",
    "Database '%s' has no active transaction",
    "Missing table name",
    "An error occurred during the saving of the table '%s' to a stream - '%s'",
    "The table '%s' is involved in a transaction",
    "The backup file is invalid",
    "An engine component already exists",
    "Cannot perform this operation when the engine is active",
    "Cannot activate a remote session with the server engine",
    "Database name '%s' already exists",
    "Session name '%s' already exists",
    "Session name '%s' is not valid",
    "Database name is missing",
    "Database name '%s' is not valid",
    "Session name is missing",
    "Cannot perform this operation on an open database",
    "Cannot perform this operation on a closed database",
    "Cannot perform this operation on an active session",
    "Cannot perform this operation on an inactive session",
};
// This catches a missing or extra text but not two in the wrong order: a new text has to stand at
// the same position as its enumerator.
static_assert(std::size(kTexts) == cmSessionInactive + 1);

}  // namespace

std::string ComponentMessage(TComponentMessage message, std::string_view arg1, std::string_view arg2) {
    std::string out;
    std::string_view args[] = {arg1, arg2};
    int next = 0;
    for (const char* p = kTexts[message]; *p; ++p) {
        // Reading p[1] stays within the text, because a '%' in last place is followed by the
        // terminating zero.
        if (p[0] == '%' && p[1] == 's') {
            // Placeholders beyond the second vanish, and an argument left out is empty: "Function
            // '%s' not found" without one becomes "Function '' not found".
            if (next < 2) out += args[next];
            ++next;
            // Passes the '%'; the loop's own step then passes the 's'.
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}
