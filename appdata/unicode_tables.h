#pragma once
// Tables of names a user types (persons, groups, states, towns, time-zone
// and summer-time definitions, and the preferences, which keep the home
// places by name) hold their texts in UTF-8 under the Unicode
// locale, so that a name of any script is kept as typed. A data folder of an
// older version holds them in the western code page: ConvertTableToUnicode
// rewrites such a table through the engine's restructure, which converts
// every text and memo into UTF-8 and gives each text field room for as many
// characters of any script as it held before (Utf8FieldSize). The
// new files are built aside and swapped in only when complete, the old ones
// kept under the engine's backup extensions; a failure leaves the table as
// it was, readable and writable in its old code page.

#include <string>

class TDataDirectory;

// The tables ConvertTableToUnicode is applied to when a data folder opens.
inline constexpr const char* UnicodeNameTables[] = {
    "Preferences", "NAME", "CurrNAME", "GROUPS", "NAMEGRPS", "STATES", "PLACES", "ZONEID", "SUMMERID"};

// Converts the table when it is not UTF-8 yet; true when it converted it.
// The table must not be open elsewhere (the engine's errors pass through).
bool ConvertTableToUnicode(TDataDirectory& directory, const std::string& tableName);
