// The generator's tables open through the engine with the table password,
// carrying the fields and the named indexes the look-ups select.
#include <gtest/gtest.h>

#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/file_catalogue.h"
#include "dbengine/tables/data_table.h"
#include "support/temp_folder.h"
#include "tools/datagen/engine_table_writer.h"

TEST(EngineTableWriter, TablesReopenWithTheirFieldsIndexesAndPassword) {
    TTempFolder folder;
    auto layouts = SharedTableLayouts();
    for (const auto& t : LanguageTableLayouts("GR")) layouts.push_back(t);
    {
        TEngineTableWriter writer(folder.Path());
        for (const auto& t : layouts) {
            writer.Begin(t, t.Name == "zadaviGR" ? 1253 : 1252);
            writer.Row(std::vector<std::string>(t.Columns.size()));
            writer.End();
        }
        EXPECT_EQ(writer.Tables(), int(layouts.size()));
        EXPECT_EQ(writer.PendingRows(), long(layouts.size()));
    }
    EngineFiles().FreeAll();
    TDataEngine* engine = CreateEngineObject();
    engine->SetSessionFactory(&DataSessionFactory());
    engine->Activate();
    InstallDataTableFactory();
    TDataSession* session = engine->NewSession();
    TDataDirectory* database = session->OpenDataDirectory("", folder.Path());
    // Without the password the tables stay shut.
    EXPECT_THROW(database->OpenTable("ZONEID", false, false, false, false), EIsamEngineError);
    session->AddPassword(TablePassword);
    for (const auto& layout : layouts) {
        auto* t = static_cast<TDataTable*>(database->OpenTable(layout.Name, false, false, false, false));
        ASSERT_NE(t, nullptr) << layout.Name;
        EXPECT_TRUE(t->IsEncrypted()) << layout.Name;
        EXPECT_EQ(t->GetFieldCount(), int32_t(layout.Columns.size())) << layout.Name;
        EXPECT_EQ(t->GetRecordCount(), 0) << layout.Name;
        EXPECT_EQ(t->IsPrimaryIndexDefault(), layout.Primary.Fields.empty()) << layout.Name;
        EXPECT_EQ(t->GetSecondaryIndexCount(), int32_t(layout.Secondary.size())) << layout.Name;
        for (size_t i = 0; i < layout.Secondary.size(); ++i)
            EXPECT_EQ(t->GetIndexDef(int32_t(i + 1))->GetName(), layout.Secondary[i].Name) << layout.Name;
        if (!layout.Primary.Fields.empty()) {
            EXPECT_EQ(t->GetIndexDef(0)->GetCaseInsensitive(), layout.Primary.CaseInsensitive) << layout.Name;
            EXPECT_EQ(t->GetIndexDef(0)->GetFieldCount(), layout.Primary.Fields.size()) << layout.Name;
        }
        EXPECT_EQ(t->GetLocaleID(), layout.Name == "zadaviGR" ? 0x0408 : 0x0409) << layout.Name;
        TDirectoryTable* d = t;
        database->CloseTable(d, false, false, false);
    }
    session->FreeAllDatabases();
    engine->FreeSession(session);
    EngineFiles().FreeAll();
    FreeEngineObject();
}
