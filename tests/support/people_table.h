#pragma once

// A small table for server tests, fuzzing and benchmarks: People with the
// fields Name (string 10) and Age (integer), the default primary index and
// an empty full-text index, created in a folder through a local session.

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/engine.h"
#include "dbengine/tables/data_table.h"
#include "dbengine/tables/index_file.h"

inline std::vector<TFieldDefinition> PeopleFields() {
    std::vector<TFieldDefinition> fields(2);
    const char* names[] = {"Name", "Age"};
    uint8_t types[] = {dtString, dtInteger};
    uint16_t offset = RecordHeaderSize;
    for (int i = 0; i < 2; ++i) {
        fields[i].SetNumber(i + 1);
        fields[i].SetName(names[i]);
        fields[i].SetDataType(types[i]);
        fields[i].SetDeclaredSize(i == 0 ? 10 : 0);
        fields[i].ComputePhysical();
        fields[i].SetOffset(offset);
        offset = uint16_t(offset + fields[i].GetPhysicalSize() + 1);
    }
    return fields;
}

inline std::vector<TIndexDefinition> PeopleIndexes() {
    std::vector<TIndexDefinition> defs(IndexSlotCount);
    defs[0] = TIndexDefinition::DefaultPrimary();
    defs[TextIndexSlot].SetName(TextIndexName);
    defs[TextIndexSlot].SetKeySize(68);
    defs[TextIndexSlot].SetCompression(icFull);
    defs[TextIndexSlot].SetUncounted(true);
    return defs;
}

// Fields of the given names and types laid out one after another (strings
// of 10 characters).
inline std::vector<TFieldDefinition>
LaidOutFields(const std::vector<std::pair<const char*, uint8_t>>& given) {
    std::vector<TFieldDefinition> fields(given.size());
    uint16_t offset = RecordHeaderSize;
    for (size_t i = 0; i < given.size(); ++i) {
        fields[i].SetNumber(int32_t(i + 1));
        fields[i].SetName(given[i].first);
        fields[i].SetDataType(given[i].second);
        fields[i].SetDeclaredSize(given[i].second == dtString ? 10 : 0);
        fields[i].ComputePhysical();
        fields[i].SetOffset(offset);
        offset = uint16_t(offset + fields[i].GetPhysicalSize() + 1);
    }
    return fields;
}

// Creates People in the folder (which must exist) and closes it again;
// another name and fields make another table of the same indexes.
inline void CreatePeopleTable(TDataEngine& engine, const std::string& folder,
                              const std::string& name = "People",
                              std::vector<TFieldDefinition> fields = PeopleFields()) {
    InstallDataTableFactory();
    std::vector<TIndexDefinition> defs = PeopleIndexes();
    TDataSession* session = engine.NewSession();
    TDataDirectory* database = session->OpenDataDirectory("", folder);
    TDirectoryTable* table = database->CreateTable(name, false, [&](TDirectoryTable& t) {
        static_cast<TDataTable&>(t).CreateFiles(0, 1, defs.data(), 0, fields.data(), int32_t(fields.size()),
                                                -1, 512, 1024, "", "", false, 2);
    });
    database->CloseTable(table, false, false, false);
    session->FreeAllDatabases();
    engine.FreeSession(session);
}
