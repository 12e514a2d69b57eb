// Fuzzes running SQL, not only parsing it: each input is one statement run
// on a local database of three small tables (t, u and m, with integers,
// strings, floats, dates, decimals and memos) and its result read to the
// end. SELECT runs as it is; INSERT, UPDATE and DELETE run too, and the
// tables are made afresh after one of them. Other statements only parse.
// Every failure must be the engine's error; a crash, a hang or a statement
// that leaves expression nodes behind is a finding. The seeds are the files
// of corpus/sql_execution.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/data_table.h"

namespace {

const char* const kTables[] = {
    ("CREATE TABLE t (Id INTEGER, X INTEGER, S CHAR(8), F FLOAT, D DATE, C DECIMAL(12,2), M MEMO, "
     "PRIMARY KEY (Id))"),
    "CREATE INDEX ByX ON t (X)",
    "CREATE TABLE u (Id INTEGER, T INTEGER, Name VARCHAR(20), PRIMARY KEY (Id))",
    "CREATE TABLE m (K INTEGER, V CHAR(4))",
};

const char* const kRows[] = {
    "INSERT INTO t VALUES (1, 30, 'ab', 1.5, '2001-02-03', 12.25, 'first memo')",
    "INSERT INTO t VALUES (2, 10, 'b%c', -2.0, NULL, -0.5, NULL)",
    "INSERT INTO t VALUES (3, NULL, NULL, 0, '1999-12-31', 0, '')",
    "INSERT INTO t VALUES (4, 10, 'zz', 1e300, '2020-02-29', 99999.99, 'x')",
    "INSERT INTO u VALUES (1, 1, 'one')",
    "INSERT INTO u VALUES (2, 4, NULL)",
    "INSERT INTO u VALUES (9, NULL, 'nine')",
    "INSERT INTO m VALUES (1, 'a')",
    "INSERT INTO m VALUES (1, 'b')",
    "INSERT INTO m VALUES (NULL, NULL)",
};

struct TScratchDatabase {
    TDataEngine* Engine = nullptr;
    TDataSession* Session = nullptr;
    TDataDirectory* Database = nullptr;

    TScratchDatabase() {
        Engine = CreateEngineObject();
        Engine->SetSessionFactory(&DataSessionFactory());
        Engine->Activate();
        InstallDataTableFactory();
        const std::string folder =
            (std::filesystem::current_path() / "sql_execution_fuzz.tmp").string() + "/";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        Session = Engine->NewSession();
        Session->SetPrivateDirectory(folder);
        Session->SetLockRetryCount(1);
        Session->SetLockWaitTime(1);
        Database = Session->OpenDataDirectory("", folder);
        for (const char* text : kTables) Run(text);
        FillTables();
    }

    void Run(const std::string& text) {
        TQueryStatement statement(Database);
        statement.Prepare(text);
        statement.Execute();
    }

    void FillTables() {
        for (const char* name : {"t", "u", "m"}) Run(std::string("EMPTY TABLE ") + name);
        for (const char* text : kRows) Run(text);
    }
};

TScratchDatabase& Scratch() {
    static TScratchDatabase* scratch = new TScratchDatabase;
    return *scratch;
}

void ReadToEnd(TDataCursor* cursor) {
    if (!cursor) return;
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    cursor->SetToBegin();
    for (int rows = 0; rows < 10000 && cursor->GetNextRecord(record.data()) == 0; ++rows) {
        std::uint8_t value[4096];
        for (std::int32_t n = 1; n <= cursor->GetFieldCount(); ++n)
            cursor->GetFieldData(n, record.data(), value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 16384) return 0;
    TScratchDatabase& scratch = Scratch();
    const auto before = ExpTokenPool().OutstandingCount();
    bool changed = false;
    {
        TQueryStatement statement(scratch.Database);
        statement.OnQueryProgress = [](int, bool&) {};
        try {
            statement.Prepare(std::string(reinterpret_cast<const char*>(data), size));
            const std::uint8_t kind = statement.Kind;
            if (kind == skSelect || kind == skInsert || kind == skUpdate || kind == skDelete) {
                changed = kind != skSelect;
                statement.SetMaxRowCount(2000);
                ReadToEnd(statement.Execute());
            }
        } catch (const EIsamEngineError&) {}
    }
    if (ExpTokenPool().OutstandingCount() != before) std::abort();
    if (changed) scratch.FillTables();
    return 0;
}
