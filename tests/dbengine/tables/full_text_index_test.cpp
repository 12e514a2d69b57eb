// The full-text word index: how texts split into words, keys kept in step
// with appends, modifies and deletes of string and memo fields (checked
// against a model of every record's words), and text searches.
#include <map>
#include <memory>
#include <random>
#include <set>

#include "dbengine/expr/exp_token.h"
#include "dbengine/expr/expr_links.h"
#include "dbengine/tables/data_cursor.h"
#include "tables_fixture.h"

namespace {

// Drops the number kept with each word, so a test compares only which words there are, whatever
// their order or how often they occur.
std::set<std::string> Words(const std::map<std::string, int32_t>& m) {
    std::set<std::string> s;
    for (const auto& [w, n] : m) s.insert(w);
    return s;
}

}  // namespace

class FullTextIndexTest : public TablesFixture {
protected:
    // "w": 1 Id integer (primary key), 2 Title string 80, 3 Notes memo;
    // the word index over Title and Notes.
    void SetUp() override {
        TablesFixture::SetUp();
        std::vector<TFieldDefinition> fields{MakeField(1, "Id", dtInteger),
                                             MakeField(2, "Title", dtString, 80),
                                             MakeField(3, "Notes", dtBlob, 0, dstMemo)};
        // Each index has a fixed slot in this array, and only two are filled: the primary key on
        // field 1 and the word index with key fields 2 and 3. The slots between them stay as
        // constructed.
        std::vector<TIndexDefinition> defs(IndexSlotCount);
        defs[0].SetFieldNumber(0, 1);
        defs[0].SetUnique(true);
        defs[TextIndexSlot].SetFieldNumber(0, 2);
        defs[TextIndexSlot].SetFieldNumber(1, 3);
        TDataCursor c(database);
        c.SetTableName("w");
        c.Exclusive = true;
        c.CreateTable(0, 1, defs.data(), 0, fields.data(), int32_t(fields.size()), true, -1, 64, 1024, "", "",
                      false, 0);
        cursor = std::make_unique<TDataCursor>(database);
        cursor->SetTableName("w");
        cursor->Open();
    }
    // The cursor was made on database, so it has to go before the base fixture takes its own
    // things down.
    void TearDown() override {
        cursor.reset();
        TablesFixture::TearDown();
    }
    // Fills only Title and Notes in the buffer and leaves the Id alone, so it serves new and
    // existing records alike. Nothing reaches the table until the caller appends or modifies. The
    // memo is cut to length 0 before writing, because a shorter note would otherwise keep the tail
    // of a longer one.
    void Put(std::vector<uint8_t>& r, const std::string& title, const std::string& notes) {
        cursor->PutFieldData(2, r.data(), title.c_str());
        int32_t size = 0;
        cursor->OpenBlob(3, r.data(), false, size, true, false, 2);
        cursor->TruncateBlob(3, r.data(), false, 0);
        cursor->PutBlob(3, r.data(), false, int32_t(notes.size()), notes.data(), 0);
    }
    void Append(int32_t id, const std::string& title, const std::string& notes) {
        std::vector<uint8_t> r = cursor->NewRecordBuffer();
        cursor->InitRecord(r.data());
        cursor->PutFieldData(1, r.data(), &id);
        Put(r, title, notes);
        cursor->AppendRecord(r.data());
    }
    // Scans from the start and stops on the match, so the cursor is left standing on that record.
    // Modify, Indexed and the deletes depend on this position as much as on the returned buffer. A
    // missing id is reported as a failure, but the test goes on with whatever the last read left
    // in the buffer.
    std::vector<uint8_t> Seek(int32_t id) {
        std::vector<uint8_t> r = cursor->NewRecordBuffer();
        cursor->SetToBegin();
        while (cursor->GetNextRecord(r.data()) == 0) {
            int32_t got = 0;
            cursor->GetFieldData(1, r.data(), &got);
            if (got == id) return r;
        }
        ADD_FAILURE() << "no record " << id;
        return r;
    }
    void Modify(int32_t id, const std::string& title, const std::string& notes) {
        std::vector<uint8_t> r = Seek(id);
        Put(r, title, notes);
        cursor->ModifyRecord(r.data());
    }
    // Whether the key of each word of text is there for the record of id.
    bool Indexed(int32_t id, int32_t field, const std::string& text) {
        // The physical number comes from the cursor's position and the RecordID from the buffer,
        // so both must come from the same Seek. Stop words and empty texts are expected to give
        // true, which the random test relies on.
        std::vector<uint8_t> r = Seek(id);
        return cursor->VerifyWords(field, cursor->GetPhysicalRecNo(), TDataCursor::GetRecordID(r.data()),
                                   text);
    }
    // CheckIndexTree works on the selected index, so the word index is selected for the call and
    // the former one is put back for later scans. Each count also checks the tree for errors.
    int64_t KeyCount() {
        const int32_t saved = cursor->IndexNumber;
        cursor->SetIndexNumber(TextIndexSlot);
        int64_t keys = 0;
        EXPECT_EQ("", cursor->CheckIndexTree(keys));
        cursor->SetIndexNumber(saved);
        return keys;
    }
    std::unique_ptr<TDataCursor> cursor;
};

TEST_F(FullTextIndexTest, TextsSplitIntoDistinctUpperCasedWordsWithoutStopWords) {
    const std::string long75(75, 'q');
    struct TCase {
        std::string text;
        std::set<std::string> words;
    } cases[] = {
        {"The cat-and-dog", {"CAT", "DOG"}},
        {"O'Neil", {"ONEIL"}},
        {long75, {std::string(60, 'Q')}},
        {"red Red RED blue", {"RED", "BLUE"}},
        {"", {}},
    };
    for (const TCase& c : cases) {
        std::set<std::string> indexed;
        // SplitTextWords returns stop words as well; they have to be filtered out here to get the
        // words that are indexed.
        for (const std::string& w : Words(cursor->SplitTextWords("Title", c.text, false)))
            if (!cursor->IsStopWord(w)) indexed.insert(w);
        EXPECT_EQ(c.words, indexed) << c.text;
    }
    EXPECT_EQ(22, cursor->GetTextIndexStopWords().Count());
    Append(1, "The cat-and-dog", "O'Neil " + long75);
    EXPECT_TRUE(Indexed(1, 2, "cat dog"));
    EXPECT_TRUE(Indexed(1, 3, "oneil " + long75));
    // CAT and DOG from Title, ONEIL and the word of 60 Qs from Notes. A key for THE would make it
    // five.
    EXPECT_EQ(4, KeyCount());
}

// Each field has its own key for a word, so "red blue" in both fields makes four keys. The modify
// takes out RED twice, puts in GREEN twice and leaves BLUE, so the count is four again; leftover
// RED keys would make it six.
TEST_F(FullTextIndexTest, AModifyChangesExactlyTheWordsThatChanged) {
    Append(1, "red blue", "red blue");
    EXPECT_EQ(4, KeyCount());
    Modify(1, "blue green", "blue green");
    EXPECT_TRUE(Indexed(1, 2, "blue green"));
    EXPECT_TRUE(Indexed(1, 3, "blue green"));
    EXPECT_FALSE(Indexed(1, 2, "red"));
    EXPECT_FALSE(Indexed(1, 3, "red"));
    EXPECT_EQ(4, KeyCount());
    // DeleteRecord(nullptr) is given no buffer and acts on the record the cursor stands on, hence
    // the Seek.
    Seek(1);
    cursor->DeleteRecord(nullptr);
    EXPECT_EQ(0, KeyCount());
}

TEST_F(FullTextIndexTest, CustomSpaceAndIncludeSetsDecideTheWords) {
    TCharSet space, include;
    for (int ch = 'a'; ch <= 'z'; ++ch) include.Include(uint8_t(ch));
    space.Include('#');
    TLocaleStringList stop;
    stop.Add("ZAP");
    // The new stop list replaces the default one instead of adding to it, so THE is an ordinary
    // word afterwards. ZAP is given in upper case, the form in which split words come out.
    cursor->SetTextIndexParams(&stop, &space, &include);
    // "-" and " " are in neither set now: dropped, without ending a word.
    EXPECT_EQ((std::set<std::string>{"AB", "CDZAP"}),
              Words(cursor->SplitTextWords("Title", "ab#c-d zap", false)));
    EXPECT_TRUE(cursor->IsStopWord("ZAP"));
    EXPECT_FALSE(cursor->IsStopWord("THE"));
}

// A search is found only if all its words are in the text, while the count adds up the hits of
// each word by itself: "cat dog" gives 3 + 1 = 4, and "cat bird" still counts 1 though it is not
// found. Stop words in a search are ignored, so a search of nothing else matches even an empty
// text with a count of 0.
TEST_F(FullTextIndexTest, SearchesMatchWordsPrefixesAndCountOccurrences) {
    struct TCase {
        std::string field, search;
        bool found;
        int32_t occurs;
    } cases[] = {
        {"Catalogue of things", "cat*", true, 1},
        {"cat cat CAT dog", "cat", true, 3},
        {"cat cat CAT dog", "cat dog", true, 4},
        {"cat dog", "cat bird", false, 1},
        {"cat dog", "the and", true, 0},
        {"", "the", true, 0},
        {"dog", "ca*", false, 0},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(c.found, cursor->TextSearch("Title", c.field, c.search)) << c.field << " / " << c.search;
        EXPECT_EQ(c.occurs, cursor->TextOccurs("Title", c.field, c.search)) << c.field << " / " << c.search;
    }
}

TEST_F(FullTextIndexTest, ExpressionsSearchThroughTheCursorTheyReadFrom) {
    TExpressionTextSearchLink* link = ExpressionTextSearchLink();
    ASSERT_NE(nullptr, link);
    TExpToken column;
    column.ColumnName = "Title";
    bool found = false;
    int32_t count = 0;
    TSafeObject* reader = cursor.get();
    // Here the search comes before the text, the reverse of the cursor's own TextSearch. The
    // return value tells whether the link could handle the reader; the answer itself comes back in
    // the last argument.
    EXPECT_TRUE(link->TextSearch(reader, column, "dog*", "cat doggy", found));
    EXPECT_TRUE(found);
    EXPECT_TRUE(link->TextOccurs(reader, column, "cat", "cat CAT", count));
    EXPECT_EQ(2, count);
    // An object that is no cursor must be turned down with false, not read as if it were one.
    int notACursor = 0;
    EXPECT_FALSE(link->TextSearch(&notACursor, column, "cat", "cat", found));
}

TEST_F(FullTextIndexTest, AnOptimizedCopyKeepsTheWordsOfStringsAndMemos) {
    Append(1, "red blue", "green cat");
    Append(2, "dog", "o'neil");
    // Six keys: RED, BLUE, GREEN and CAT for record 1, DOG and ONEIL for record 2.
    const int64_t keys = KeyCount();
    // The optimizing cursor asks for exclusive use, so this one is closed first. The inner block
    // ends that cursor before the table is opened again.
    cursor.reset();
    {
        TDataCursor c(database);
        c.SetTableName("w");
        c.Exclusive = true;
        c.OptimizeTable("", true);
    }
    cursor = std::make_unique<TDataCursor>(database);
    cursor->SetTableName("w");
    cursor->Open();
    EXPECT_EQ(keys, KeyCount());
    EXPECT_TRUE(Indexed(1, 3, "green cat"));
    EXPECT_TRUE(Indexed(2, 3, "oneil"));
    EXPECT_TRUE(Indexed(1, 2, "red blue"));
}

TEST_F(FullTextIndexTest, KeysFollowAModelOfEveryRecordsWordsThroughRandomWrites) {
    const std::vector<std::string> vocabulary{"red", "blue", "green",  "the", "and",
                                              "cat", "dog",  "o'neil", "x-y"};
    // The fixed seed makes each run do the same writes, so a failure can be repeated.
    std::mt19937 rng(14);
    auto text = [&] {
        std::string t;
        // Zero to four words, repeats allowed, so empty texts and texts of stop words alone can
        // occur too.
        for (int n = int(rng() % 5); n > 0; --n) t += vocabulary[rng() % vocabulary.size()] + " ";
        return t;
    };
    std::map<int32_t, std::pair<std::string, std::string>> model;
    for (int step = 0; step < 120; ++step) {
        // Only 12 ids for 120 steps, so records are often changed, deleted and appended again. An
        // id not in the model is appended whatever the action; otherwise one action in three
        // deletes and the rest modify.
        const int32_t id = int32_t(rng() % 12);
        const int action = int(rng() % 3);
        if (!model.count(id)) {
            model[id] = {text(), text()};
            Append(id, model[id].first, model[id].second);
        } else if (action == 0) {
            Seek(id);
            cursor->DeleteRecord(nullptr);
            model.erase(id);
        } else {
            model[id] = {text(), text()};
            Modify(id, model[id].first, model[id].second);
        }
    }
    std::vector<std::string> searchable;  // the words that are no stop words
    for (const std::string& w : vocabulary)
        if (!cursor->IsStopWord(*Words(cursor->SplitTextWords("", w, false)).begin()))
            searchable.push_back(w);
    // Nine words less "the" and "and".
    EXPECT_EQ(7u, searchable.size());
    int64_t expected = 0;
    for (const auto& [id, texts] : model) {
        for (const auto& [field, t] : {std::pair{2, texts.first}, std::pair{3, texts.second}}) {
            // One key per distinct word, field and record: "red red the" adds 1.
            for (const std::string& w : Words(cursor->SplitTextWords("", t, false)))
                expected += !cursor->IsStopWord(w);
            EXPECT_TRUE(Indexed(id, field, t)) << id << " " << t;
            // The index and the search on the text agree word by word.
            for (const std::string& w : searchable)
                EXPECT_EQ(cursor->TextSearch("", t, w), Indexed(id, field, w)) << t << " / " << w;
        }
    }
    // The checks above show that no key is missing; the equal total shows that none is left over
    // from deleted or changed records.
    EXPECT_EQ(expected, KeyCount());
}

// Words in more records than one leaf page holds, beside words that sort
// just before and after them, found through a filter after appends,
// modifies and deletes: every record that has the word, and no other; and
// a filter that inverts within the view, joining a word search and staying
// after it, shows no deleted record.
TEST_F(FullTextIndexTest, FilterSearchesFindEveryRecordOfWordsSpanningLeafPages) {
    // CAS and CAU sort on either side of CAT, and CATALOG begins with it, so a search that runs
    // past its range gives a wrong count. For example, 30 gives "item cat cas cau" and 9 gives
    // "item cas catalog".
    auto title = [](int32_t id) {
        std::string t = "item";
        if (id % 2 == 0) t += " cat";
        if (id % 3 == 0) t += " cas";
        if (id % 5 == 0) t += " cau";
        if (id % 4 == 1) t += " catalog";
        return t;
    };
    std::map<int32_t, std::string> model;
    for (int32_t id = 1; id <= 600; ++id) Append(id, model[id] = title(id), "");
    // Removes 85 records and leaves 515.
    for (int32_t id = 7; id <= 600; id += 7) {
        Seek(id);
        cursor->DeleteRecord(nullptr);
        model.erase(id);
    }
    // Gives a record the title of the next id, so words go and come: 60 changes from "item cat cas
    // cau" to "item catalog". Ids deleted above, such as 210, are skipped.
    for (int32_t id = 10; id <= 600; id += 50)
        if (model.count(id)) Modify(id, model[id] = title(id + 1), "");
    // Drops its filter before returning, so each search starts from the unfiltered table.
    auto count = [&](const std::string& search) {
        TFilter* f = nullptr;
        cursor->AddFilter(0, "TEXTSEARCH('" + search + "' IN Title)", f, false, false, false, false, false);
        cursor->ActivateFilter(f);
        const int32_t n = cursor->GetRecordCount();
        cursor->DropFilter(f);
        return n;
    };
    for (const std::string search : {"cat", "cas", "cau", "catalog", "cat*", "ca*", "cat cas"}) {
        // The expected number comes from searching the model's titles as plain text, without the
        // index. It must be above 0, or a filter that finds nothing could pass.
        int32_t expected = 0;
        for (const auto& [id, t] : model) expected += cursor->TextSearch("Title", t, search);
        EXPECT_GT(expected, 0) << search;
        EXPECT_EQ(expected, count(search)) << search;
    }
    TFilter *words = nullptr, *other = nullptr;
    cursor->AddFilter(0, "TEXTSEARCH('item' IN Title)", words, false, false, false, false, false);
    cursor->ActivateFilter(words);
    EXPECT_EQ(int32_t(model.size()), cursor->GetRecordCount());
    // Record 3 was not deleted, so this filter hides exactly one live record: 514 remain, also
    // after the word filter is dropped.
    cursor->AddFilter(0, "NOT (Id = 3)", other, false, false, false, false, false);
    cursor->ActivateFilter(other);
    cursor->DropFilter(words);
    EXPECT_EQ(int32_t(model.size()) - 1, cursor->GetRecordCount());
}
