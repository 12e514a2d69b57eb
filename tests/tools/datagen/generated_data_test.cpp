// The "Data" folder the build generated opens through the engine: every
// table holds its source rows, and the look-ups of the program find them by
// their indexes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "dbengine/tables/data_cursor.h"
#include "support/shipped_languages.h"
#include "support/temp_folder.h"
#include "tools/datagen/table_layout.h"
#include "tools/datagen/table_reader.h"

namespace fs = std::filesystem;

namespace {

// Undoes the escapes in one pass from left to right: \t becomes a tab, \n a line break, and any
// other escaped character stands for itself. Two backslashes followed by n thus give a backslash
// and an n, not a line break. A single backslash at the very end is kept.
std::string Unescaped(const std::string& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            ++i;
            out += v[i] == 't' ? '\t' : v[i] == 'n' ? '\n' : v[i];
        } else {
            out += v[i];
        }
    }
    return out;
}

// The rows the generator wrote for a table, in writing order, with the
// values of graphic fields left out (the reader shows them as "(BLOB)").
std::vector<std::vector<std::string>> SourceRows(const TTableLayout& layout) {
    // Binary mode keeps the bytes as written, without line-end translation.
    std::ifstream in(std::string(ZID_DATAGEN_ROWS) + "/" + layout.Name + ".tsv", std::ios::binary);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    if (!std::getline(in, line)) return rows;  // the field names
    while (std::getline(in, line)) {
        std::vector<std::string> row;
        size_t from = 0;
        // The line is split at real tabs before the values are unescaped, so an escaped tab inside
        // a value doesn't split it. Two tabs in a row give an empty value, and the text after the
        // last tab is added below the loop.
        for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
            row.push_back(Unescaped(line.substr(from, tab - from)));
        row.push_back(Unescaped(line.substr(from)));
        for (size_t i = 0; i < row.size() && i < layout.Columns.size(); ++i)
            if (layout.Columns[i].Type == TColumnType::Graphic) row[i].clear();
        rows.push_back(row);
    }
    return rows;
}

// The shared tables come once, the language tables once for each shipped language.
std::vector<TTableLayout> AllLayouts() {
    auto layouts = SharedTableLayouts();
    for (const std::string& code : ShippedLanguages())
        for (const auto& t : LanguageTableLayouts(code)) layouts.push_back(t);
    return layouts;
}

class GeneratedData : public ::testing::Test {
protected:
    void SetUp() override {
        // A copy, so the engine's lock file stays out of the build's folder.
        fs::copy(fs::path(ZID_PROGRAM_DIR) / "Data", folder.Path("Data"), fs::copy_options::recursive);
        reader = std::make_unique<TTableReader>(folder.Path("Data"));
    }
    // Reads from the reader's current position to the end, so it belongs right after Open.
    // "(BLOB)" is blanked to match SourceRows, which clears graphic values.
    std::vector<std::vector<std::string>> ReadAll() {
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> row;
        while (reader->Next(row)) {
            for (auto& v : row)
                if (v == "(BLOB)") v.clear();
            rows.push_back(row);
        }
        return rows;
    }
    // Declared before the reader and so destroyed after it: the reader lets go of the tables
    // before the folder goes.
    TTempFolder folder;
    std::unique_ptr<TTableReader> reader;
};

}  // namespace

// Source rows are in writing order while the reader may follow an index, so both sides are sorted
// and compared as collections. Order matters only in the CurrNAME test below.
TEST_F(GeneratedData, EveryTableHoldsItsSourceRows) {
    size_t total = 0, memos = 0;
    for (const auto& layout : AllLayouts()) {
        auto expected = SourceRows(layout);
        total += expected.size();
        // Counts the filled memos on the source side; the row comparison below then shows that the
        // tables hold the same ones.
        for (const auto& row : expected)
            for (size_t i = 0; i < row.size() && i < layout.Columns.size(); ++i)
                if (layout.Columns[i].Type == TColumnType::Memo && !row[i].empty()) ++memos;
        reader->Open(layout.Name);
        EXPECT_EQ(reader->Cursor().GetTableRecordCount(), int32_t(expected.size())) << layout.Name;
        auto rows = ReadAll();
        std::sort(rows.begin(), rows.end());
        std::sort(expected.begin(), expected.end());
        // Comparing inside EXPECT_TRUE keeps a failure message to the table's name instead of
        // printing thousands of rows.
        EXPECT_TRUE(rows == expected) << layout.Name;
    }
    // These minimums keep the test from passing on empty sources, where an empty table would equal
    // an empty row list.
    EXPECT_GT(total, 150000u);    // the atlas alone
    EXPECT_GT(memos, 6 * 2800u);  // texts, tips, strings and notes come back from their memo fields
}

// Follows a place as a look-up would: the state's name gives its id, id and place name give the
// place, and columns 4 and 5 of the place must equal the ids found by name in ZONEID and SUMMERID.
// The keys are written in odd case on purpose, as these indexes have to ignore it.
TEST_F(GeneratedData, ThePlacesChainFindsZoneAndSummerTimeByTheirIndexes) {
    std::vector<std::string> state, place, zone, summer;
    reader->Open("STATES");
    ASSERT_TRUE(reader->Find({"norway"}, state));
    reader->Open("PLACES");
    ASSERT_TRUE(reader->Find({state[0], "oSLO"}, place));
    EXPECT_EQ(place[1], "Oslo");
    reader->Open("ZONEID");
    // The zone is looked up by name here, not by the primary key, so the named index has to be
    // selected after Open and before Find.
    reader->SelectIndex("Zone");
    ASSERT_TRUE(reader->Find({"EUROPE/OSLO"}, zone));
    EXPECT_EQ(zone[0], place[4]);
    reader->Open("SUMMERID");
    reader->SelectIndex("Summer");
    ASSERT_TRUE(reader->Find({"europe/oslo"}, summer));
    EXPECT_EQ(summer[0], place[5]);
    // Summer-time changes of that id: the first key field of the primary index.
    reader->Open("SUMMER");
    std::vector<std::string> change;
    // A single value is given, so any change with that id satisfies the search; only its id is
    // checked.
    ASSERT_TRUE(reader->Find({summer[0]}, change));
    EXPECT_EQ(change[0], summer[0]);
}

TEST_F(GeneratedData, CurrentPersonsComeInSlotOrder) {
    const auto layouts = SharedTableLayouts();
    const auto& current = *std::find_if(layouts.begin(), layouts.end(),
                                        [](const TTableLayout& t) { return t.Name == "CurrNAME"; });
    const auto expected = SourceRows(current);
    // With fewer than two rows there would be no order to test.
    ASSERT_GE(expected.size(), 2u);
    reader->Open("CurrNAME");
    EXPECT_TRUE(reader->Cursor().IsPrimaryIndexDefault());
    // Compared unsorted on purpose: the default primary index must give the rows back as they were
    // written.
    EXPECT_EQ(ReadAll(), expected);
}

// Takes the first layout of each language and looks up every source row by its first column. The
// whole row is compared, so a code that occurred twice with different texts would fail.
TEST_F(GeneratedData, InterpretationTextsAreFoundByCode) {
    for (const char* code : {"UK", "GR"}) {
        const auto layout = LanguageTableLayouts(code)[0];
        const auto expected = SourceRows(layout);
        ASSERT_GT(expected.size(), 2000u) << code;
        reader->Open(layout.Name);
        std::vector<std::string> row;
        for (const auto& e : expected) {
            ASSERT_TRUE(reader->Find({e[0]}, row)) << code << " " << e[0];
            EXPECT_EQ(row, e);
        }
        EXPECT_FALSE(reader->Find({"NO-SUCH-CODE"}, row));
    }
}
