#pragma once
// The data layer's tables over the database components: each database is a
// TIsamDatabase, each table a TIsamTable, all in the components' default
// session. The one rule the components do not keep themselves: FindNearest
// past the last row stays on the last row.

#include <memory>

#include "appdata/zid_table.h"

class TIsamTables : public TZidDataProvider {
public:
    std::unique_ptr<TZidDatabase> CreateDatabase() override;
    std::unique_ptr<TZidTable> CreateTable() override;
};
