#pragma once
// The data layer's table calls over the engine's cursors, read-only: enough
// for the data layer's look-ups to run over a generated "Data" folder until
// the table component stands. Edit, Append and Post raise.

#include <memory>
#include <string>

#include "appdata/zid_table.h"

class TDataSession;
class TDataDirectory;

class TEngineTables : public TZidDataProvider {
public:
    TEngineTables();
    ~TEngineTables() override;
    std::unique_ptr<TZidDatabase> CreateDatabase() override;
    std::unique_ptr<TZidTable> CreateTable() override;

    TDataSession* Session = nullptr;
    TDataDirectory* Directory = nullptr;  // set when the database connects
};
