// Lists one table of a "Data" folder: its fields and indexes as the engine
// reads them, its record count, and the rows the generator wrote for it.
//   dump_table <Data folder> <table> [<rows folder>]
#include <filesystem>
#include <fstream>
#include <iostream>

#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/tables/data_table.h"
#include "tools/datagen/table_layout.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::cerr << "usage: dump_table <Data folder> <table> [<rows folder>]\n";
        return 2;
    }
    const std::string table = argv[2];
    TDataEngine* engine = CreateEngineObject();
    engine->SetSessionFactory(&DataSessionFactory());
    engine->Activate();
    InstallDataTableFactory();
    TDataSession* session = engine->NewSession();
    int rc = 0;
    try {
        session->AddPassword(TablePassword);
        TDataDirectory* database = session->OpenDataDirectory("", argv[1]);
        auto* t = static_cast<TDataTable*>(database->OpenTable(table, false, false, false, false));
        std::cout << table << ": " << t->GetRecordCount() << " records, locale " << t->GetLocaleID() << "\n";
        for (int32_t i = 1; i <= t->GetFieldCount(); ++i) {
            const TFieldDefinition* f = t->GetFieldDef(i);
            std::cout << "  field " << i << " " << f->GetName() << " type " << int(f->GetDataType())
                      << " size " << f->GetDeclaredSize() << "\n";
        }
        for (int32_t slot = 0; slot <= t->GetSecondaryIndexCount(); ++slot) {
            const TIndexDefinition* d = t->GetIndexDef(slot);
            std::cout << "  index " << (slot == 0 ? "(primary)" : d->GetName()) << ":";
            for (int k = 0; k < d->GetFieldCount(); ++k) std::cout << " " << d->GetFieldNumber(k);
            std::cout << (d->GetCaseInsensitive() ? " case-insensitive" : "")
                      << (d->GetUnique() ? " unique" : "") << "\n";
        }
        TDirectoryTable* d = t;
        database->CloseTable(d, false, false, false);
        if (argc == 4) {
            std::ifstream rows(std::filesystem::path(argv[3]) / (table + ".tsv"));
            std::string line;
            while (std::getline(rows, line)) std::cout << line << "\n";
        }
    } catch (const EIsamEngineError& e) {
        std::cerr << "dump_table: " << e.what() << "\n";
        rc = 1;
    }
    session->FreeAllDatabases();
    engine->FreeSession(session);
    FreeEngineObject();
    return rc;
}
