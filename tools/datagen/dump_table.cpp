// Lists one table of a "Data" folder read through the engine: its fields,
// indexes and record count, then its rows in the order of an index (the
// primary one by default), values separated by tabs as in the row files.
//   dump_table <Data folder> <table> [<index name>]
#include <iostream>

#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"
#include "dbengine/tables/data_cursor.h"
#include "tools/datagen/datagen_error.h"
#include "tools/datagen/row_file_writer.h"
#include "tools/datagen/table_reader.h"

namespace {

void DumpTable(TTableReader& reader, const std::string& table, const std::string& index) {
    reader.Open(table);
    TDataCursor& c = reader.Cursor();
    std::cout << table << ": " << c.GetTableRecordCount() << " records, locale " << c.LocaleId << "\n";
    for (int32_t i = 1; i <= c.GetFieldCount(); ++i) {
        const TFieldDefinition* f = c.FieldDefByNumber(i);
        std::cout << "  field " << i << " " << f->GetName() << " type " << int(f->GetDataType()) << " size "
                  << f->GetDeclaredSize() << "\n";
    }
    for (int32_t slot = 0; slot <= c.GetSecondaryIndexCount(); ++slot) {
        const TIndexDefinition* d = c.Table->GetIndexDef(slot);
        std::cout << "  index " << (slot == 0 ? "(primary)" : d->GetName()) << ":";
        for (int k = 0; k < d->GetFieldCount(); ++k) std::cout << " " << d->GetFieldNumber(k);
        std::cout << (d->GetCaseInsensitive() ? " case-insensitive" : "") << (d->GetUnique() ? " unique" : "")
                  << "\n";
    }
    reader.SelectIndex(index);
    for (int32_t i = 1; i <= c.GetFieldCount(); ++i)
        std::cout << (i > 1 ? "\t" : "") << c.FieldDefByNumber(i)->GetName();
    std::cout << "\n";
    std::vector<std::string> row;
    while (reader.Next(row)) {
        for (size_t i = 0; i < row.size(); ++i) std::cout << (i ? "\t" : "") << Escaped(row[i]);
        std::cout << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::cerr << "usage: dump_table <Data folder> <table> [<index name>]\n";
        return 2;
    }
    try {
        TTableReader reader(argv[1]);
        DumpTable(reader, argv[2], argc == 4 ? argv[3] : "");
    } catch (const EIsamEngineError& e) {
        std::cerr << "dump_table: " << e.what() << "\n";
        return 1;
    } catch (const EDataGenError& e) {
        std::cerr << "dump_table: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
