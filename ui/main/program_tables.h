#pragma once
// The program's tables until the table component arrives: a database on the
// data folder and tables that know their file ("Data/<name>.dat") and say
// clearly why they cannot be opened. Connecting checks the folder; opening a
// table raises EProgramDataError naming the table and its file: missing, or
// present but not readable by this build. Nothing is ever written.

#include "appdata/zid_table.h"
#include "platform/base/exceptions.h"

class EProgramDataError : public Exception {
public:
    using Exception::Exception;
};

class TProgramDataProvider : public TZidDataProvider {
public:
    std::unique_ptr<TZidDatabase> CreateDatabase() override;
    std::unique_ptr<TZidTable> CreateTable() override;
};
