/*
 * Passes the expression layer's requests on to the engine's core, where custom functions and the
 * table-data extension come from the current engine.
 */
#include "dbengine/expr/engine_bridge.h"

#include "dbengine/core/data_types.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/utils.h"
#include "platform/os/system.h"

std::string CollapseQuotePairs(char quote, const std::string& text) { return CollapseDoubledQuotes(quote, text); }

std::string TableBaseName(const std::string& path) {
  const TDataEngine* engine = DataEngine();
  // With no engine the extension falls back to .dat, so orders.dat still gives orders.
  return ExtractBaseFileName(path, engine ? engine->TableDataExtension : std::string(".dat"));
}

std::string NewGuidText() { return NewGuidString(); }

bool LookupCustomFunction(const std::string& name, TCustomFunctionInfo& info) {
  const TDataEngine* engine = DataEngine();
  // Without an engine or a declaration info is left untouched, so callers must test the answer
  // before reading it.
  if (!engine) return false;
  const TCustomFunctionDecl* declaration = engine->FindCustomFunction(name);
  if (!declaration) return false;
  info.ResultType = declaration->ResultType;
  info.ResultSubtype = declaration->ResultSubtype;
  info.ArgumentCount = declaration->ArgumentCount;
  return true;
}

std::int32_t ValueSizeOf(std::uint8_t type, std::uint8_t subtype) { return DataTypeValueSize(type, subtype); }
