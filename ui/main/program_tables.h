#pragma once
// The program's tables: the database components on the data folder, with
// clear words for what is missing. Connecting checks the folder; opening a
// table whose file ("Data/<name>.dat") is missing raises EProgramDataError
// naming the table and its file. The components are started when the first
// provider is made.

#include <memory>

#include "appdata/zid_table.h"
#include "platform/base/exceptions.h"

class EProgramDataError : public Exception {
public:
    using Exception::Exception;
};

class TProgramDataProvider : public TZidDataProvider {
public:
    TProgramDataProvider();
    ~TProgramDataProvider() override;
    std::unique_ptr<TZidDatabase> CreateDatabase() override;
    std::unique_ptr<TZidTable> CreateTable() override;

private:
    std::unique_ptr<TZidDataProvider> real_;
};
