// The engine services the expression layer calls on, in one place.
#pragma once

#include <cstdint>
#include <string>

// Each doubled quote character becomes one; quote '\'' or '"' handles that
// character only, any other value handles both.
std::string CollapseQuotePairs(char quote, const std::string& text);

// The file part of a table path without the table-data extension.
std::string TableBaseName(const std::string& path);

// A new GUID text of 38 characters.
std::string NewGuidText();

// A custom function declared to the engine; false when none has that name.
struct TCustomFunctionInfo {
  std::uint8_t ResultType = 0;
  std::uint8_t ResultSubtype = 0;
  int ArgumentCount = 0;
};
bool LookupCustomFunction(const std::string& name, TCustomFunctionInfo& info);

// Value size of a type and subtype in a value buffer.
std::int32_t ValueSizeOf(std::uint8_t type, std::uint8_t subtype);
