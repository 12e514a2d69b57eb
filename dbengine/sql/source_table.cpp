#include "dbengine/sql/source_table.h"

#include <algorithm>

#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/utils.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_statement.h"

TSourceTable::TSourceTable(TDataQuery* query) : Query(query) {}

namespace {

std::string DataExtension() {
    const TDataEngine* engine = DataEngine();
    return engine ? engine->TableDataExtension : std::string(".dat");
}

TDataDirectory* StatementDatabase(const TDataQuery* query) {
    return query && query->Statement ? query->Statement->Database : nullptr;
}

bool OnServerSession(const TDataDirectory* database) {
    return database && database->Session && database->Session->IsServerSession();
}

}  // namespace

void TSourceTable::SetTableName(const std::string& name) {
    std::string path = name;
    std::replace(path.begin(), path.end(), '/', '\\');
    if (path == givenName_) return;
    givenName_ = path;
    TableName = ExtractBaseFileName(path, DataExtension());
    const TDataDirectory* database = StatementDatabase(Query);
    const bool server = OnServerSession(database);
    if (IsPathName(path)) {
        const std::size_t cut = path.find_last_of("\\:");
        const std::string directory = path.substr(0, cut + 1);
        if (server)
            DatabaseName = TrimBackslashes(directory);
        else if (IsMemoryDatabaseName(directory))
            DatabaseName = "Memory";
        else
            DatabaseName = StripTrailingBackslashes(directory);
    } else if (!database) {
        DatabaseName.clear();
    } else if (server) {
        DatabaseName = database->Name;
    } else {
        DatabaseName = database->IsMemory() ? std::string("Memory") : database->GetNameOrPath();
    }
    if (CorrelationName.empty()) CorrelationName = TableName;
}

void TSourceTable::SetCorrelationName(const std::string& name) { CorrelationName = name; }
