#pragma once

// The database of the remote client tests: a folder with the table People
// (Name, Age) and its secondary index ByName.

#include <filesystem>
#include <string>

#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/tables/data_cursor.h"
#include "support/people_table.h"

// Adds the index ByName (on Name) to the folder's table People.
inline void AddNameIndex(TDataEngine& engine, const std::string& stars) {
    TDataSession* local = engine.NewSession();
    {
        TDataCursor c(local->OpenDataDirectory("", stars));
        c.SetTableName("People");
        c.Exclusive = true;
        c.Open();
        TIndexDefinition d;
        d.SetName("ByName");
        d.SetFieldNumber(0, 1);
        c.AddSecondaryIndex(d);
    }
    local->FreeAllDatabases();
    engine.FreeSession(local);
}

inline void CreateStarsDatabase(TDataEngine& engine, const std::string& stars) {
    std::filesystem::create_directories(stars);
    CreatePeopleTable(engine, stars);
    AddNameIndex(engine, stars);
}
