// The generator's tables open through the engine with the table password,
// carrying the fields and the named indexes the look-ups select, and the
// rows written into them come back through the engine as they went in.
#include <gtest/gtest.h>

#include <algorithm>

#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/file_catalogue.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/data_table.h"
#include "support/temp_folder.h"
#include "tools/datagen/datagen_error.h"
#include "tools/datagen/engine_table_writer.h"
#include "tools/datagen/table_reader.h"

// Every layout is written with one blank row, then all the tables are opened again through an
// engine set up by hand, so the checks don't depend on the writer or on TTableReader.
TEST(EngineTableWriter, TablesReopenWithTheirFieldsIndexesAndPassword) {
    TTempFolder folder;
    auto layouts = SharedTableLayouts();
    for (const auto& t : LanguageTableLayouts("GR")) layouts.push_back(t);
    {
        // The inner block destroys the writer before the test sets up an engine of its own.
        TEngineTableWriter writer(folder.Path());
        for (const auto& t : layouts) {
            // Only zadaviGR is written in code page 1253. The locale check further down relies on
            // this choice.
            writer.Begin(t, t.Name == "zadaviGR" ? 1253 : 1252);
            // One empty string per column: the number of values has to match the layout, and
            // blanks must be accepted by every column type. This row is the single record counted
            // after reopening.
            writer.Row(std::vector<std::string>(t.Columns.size()));
            writer.End();
        }
        EXPECT_EQ(writer.Tables(), int(layouts.size()));
        EXPECT_EQ(writer.Rows(), long(layouts.size()));
    }
    EngineFiles().FreeAll();
    TDataEngine* engine = CreateEngineObject();
    // The session factory is set before Activate and NewSession, and the table factory is
    // installed before the first OpenTable.
    engine->SetSessionFactory(&DataSessionFactory());
    engine->Activate();
    InstallDataTableFactory();
    TDataSession* session = engine->NewSession();
    TDataDirectory* database = session->OpenDataDirectory("", folder.Path());
    // Without the password the tables stay shut.
    EXPECT_THROW(database->OpenTable("ZONEID", false, false, false, false), EIsamEngineError);
    // The password comes only after the refused open. Added earlier, it would make the expected
    // throw above fail.
    session->AddPassword(TablePassword);
    for (const auto& layout : layouts) {
        // The cast is unchecked and relies on the table factory installed above.
        auto* t = static_cast<TDataTable*>(database->OpenTable(layout.Name, false, false, false, false));
        ASSERT_NE(t, nullptr) << layout.Name;
        EXPECT_TRUE(t->IsEncrypted()) << layout.Name;
        EXPECT_EQ(t->GetFieldCount(), int32_t(layout.Columns.size())) << layout.Name;
        EXPECT_EQ(t->GetRecordCount(), 1) << layout.Name;
        // A layout without primary fields must come back with the engine's default primary index.
        EXPECT_EQ(t->IsPrimaryIndexDefault(), layout.Primary.Fields.empty()) << layout.Name;
        EXPECT_EQ(t->GetSecondaryIndexCount(), int32_t(layout.Secondary.size())) << layout.Name;
        // Index 0 is the primary one, so secondary index i of the layout sits at position i + 1.
        for (size_t i = 0; i < layout.Secondary.size(); ++i)
            EXPECT_EQ(t->GetIndexDef(int32_t(i + 1))->GetName(), layout.Secondary[i].Name) << layout.Name;
        if (!layout.Primary.Fields.empty()) {
            EXPECT_EQ(t->GetIndexDef(0)->GetCaseInsensitive(), layout.Primary.CaseInsensitive) << layout.Name;
            EXPECT_EQ(t->GetIndexDef(0)->GetFieldCount(), layout.Primary.Fields.size()) << layout.Name;
        }
        // 0x0408 is the Windows locale for Greek and 0x0409 the one for US English, matching code
        // pages 1253 and 1252.
        EXPECT_EQ(t->GetLocaleID(), layout.Name == "zadaviGR" ? 0x0408 : 0x0409) << layout.Name;
        TDirectoryTable* d = t;
        database->CloseTable(d, false, false, false);
    }
    // The databases go first, then their session, then the engine.
    session->FreeAllDatabases();
    engine->FreeSession(session);
    EngineFiles().FreeAll();
    FreeEngineObject();
}

namespace {

// Code, Title, a small integer, a flag and a memo.
TTableLayout SampleLayout() {
    // The unnamed primary index on Code refuses equal keys whatever their case. ByTitle ignores
    // case too but has to take equal values: the refusal test writes two good rows that both leave
    // Title empty.
    return {"sample",
            {{"Code", TColumnType::String, 6},
             {"Title", TColumnType::String, 10},
             {"Small", TColumnType::SmallInt, 0},
             {"Flag", TColumnType::Boolean, 0},
             {"Text", TColumnType::Memo, 0}},
            {"", {"Code"}, true, true},
            {{"ByTitle", {"Title"}, true, false}}};
}

}  // namespace

TEST(EngineTableWriter, RowsComeBackThroughTheEngineInTheTablesCodePage) {
    TTempFolder folder;
    // The small integers are the two ends of the 16-bit range. The third row leaves number and
    // flag empty, and they must come back empty, not as "0". The line break checks that a memo
    // keeps more than one line.
    const std::vector<std::vector<std::string>> rows{{"alpha", "Αθήνα", "-32768", "1", "first\nsecond"},
                                                     {"beta", "", "32767", "0", ""},
                                                     {"gamma", "σοφία", "", "", "memo"}};
    {
        TEngineTableWriter writer(folder.Path());
        writer.Begin(SampleLayout(), 1253);
        for (const auto& r : rows) writer.Row(r);
        writer.End();
    }
    TTableReader reader(folder.Path());
    reader.Open("sample");
    // The reader was given no code page, so 1253 can only come from the table itself.
    EXPECT_EQ(reader.CodePage(), 1253);
    std::vector<std::string> row;
    for (const auto& expected : rows) {
        ASSERT_TRUE(reader.Next(row));
        EXPECT_EQ(row, expected);  // memo values too
    }
    EXPECT_FALSE(reader.Next(row));
    // The secondary index finds a Greek title whatever its case.
    reader.SelectIndex("ByTitle");
    // The stored title is "σοφία", accent included. Find fills the whole row, so the code in the
    // first column shows which record was hit.
    ASSERT_TRUE(reader.Find({"ΣΟΦΊΑ"}, row));
    EXPECT_EQ(row[0], "gamma");
    EXPECT_FALSE(reader.Find({"delta"}, row));
}

TEST(EngineTableWriter, RefusesRowsThatDoNotFitAndKeepsTheOthers) {
    TTempFolder folder;
    // Each row breaks one rule of SampleLayout, in the order Code, Title, Small, Flag, Text.
    // "elevenchars" is 11 letters for a Title of 10, 32768 is one above the largest 16-bit value,
    // and "12a" starts with digits, so reading only the leading number would wrongly accept it.
    // One row has four values for five columns.
    struct TCase {
        const char* what;
        std::vector<std::string> row;
    } cases[] = {
        {"too long", {"x", "elevenchars", "", "", ""}},
        {"outside the code page", {"x", "Ελλάδα", "", "", ""}},
        {"small integer out of range", {"x", "", "32768", "", ""}},
        {"not a number", {"x", "", "12a", "", ""}},
        {"flag neither 0 nor 1", {"x", "", "", "2", ""}},
        {"too few values", {"x", "", "", ""}},
        {"duplicate key, case ignored", {"ONE", "", "", "", ""}},
    };
    {
        TEngineTableWriter writer(folder.Path());
        writer.Begin(SampleLayout(), 1252);
        // This row must go in before the cases, because "ONE" is refused only when "one" is
        // already there.
        writer.Row({"one", "", "", "", ""});
        for (const auto& c : cases) EXPECT_THROW(writer.Row(c.row), EDataGenError) << c.what;
        // The writer has to stay usable after a refusal, so a good row follows the seven bad ones.
        writer.Row({"two", "", "", "", ""});
        writer.End();
        // Only accepted rows count: "one" and "two".
        EXPECT_EQ(writer.Rows(), 2);
    }
    TTableReader reader(folder.Path());
    reader.Open("sample");
    // The count is taken again from the table, to show that no refused row left a record behind.
    EXPECT_EQ(reader.Cursor().GetTableRecordCount(), 2);
}

TEST(EngineTableWriter, CurrentPersonsKeepTheOrderTheyWereWrittenIn) {
    TTempFolder folder;
    const auto layouts = SharedTableLayouts();
    // The reference points into layouts, which therefore has to stay a named variable for the
    // whole test. The search relies on a CurrNAME layout being there.
    const auto& current = *std::find_if(layouts.begin(), layouts.end(),
                                        [](const TTableLayout& t) { return t.Name == "CurrNAME"; });
    // The rows are neither sorted nor distinct: ordering by name would put Adam first, and a
    // unique key would refuse the second Zoe Young.
    const std::vector<std::vector<std::string>> rows{{"Zoe", "Young"}, {"Adam", "Ames"}, {"Zoe", "Young"}};
    {
        TEngineTableWriter writer(folder.Path());
        writer.Begin(current, 1252);
        for (const auto& r : rows) writer.Row(r);
        writer.End();
    }
    TTableReader reader(folder.Path());
    reader.Open("CurrNAME");
    std::vector<std::string> row;
    for (const auto& expected : rows) {
        ASSERT_TRUE(reader.Next(row));
        EXPECT_EQ(row, expected);
    }
    EXPECT_FALSE(reader.Next(row));
}
