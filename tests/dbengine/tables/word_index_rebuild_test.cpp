// The full-text word index through every operation that rewrites a table
// or its indexes: optimize, copy, repair, alter (each kind, and new word
// settings or fields), index creation and deletion. After each, the index
// holds exactly the keys the records' words need, text searches find what
// they found before, and verification finds the table sound.
#include <functional>
#include <memory>
#include <random>

#include "dbengine/core/key_encoding.h"
#include "support/temp_folder.h"
#include "tables_fixture.h"
#include "word_index_check.h"

namespace {

struct TLoss {
    TDataLossCause cause;
    std::string context;
};

const char* const Vocabulary[] = {"red", "blue",  "the",    "and",   "cat",
                                  "dog", "doggy", "o'neil", "x-ray", "green"};
const char* const Searches[] = {"cat", "dog*", "red blue", "o'neil", "x-ray", "the"};

}  // namespace

// "w": 1 Id integer (primary key), 2 Title string 40, 3 Body memo (64-byte
// blocks, so longer texts take several), 4 Tag string 12 (secondary index
// ByTag, three records a tag); the word index over Title and Body. 30
// records appended, then three deleted so the table has free slots.
class WordIndexRebuildTest : public TablesFixture {
public:  // the cases' operations reach it from their own functions
    void SetUp() override {
        TablesFixture::SetUp();
        session->SetPrivateDirectory(privateFolder.Path());
        std::vector<TFieldDefinition> fields{
            MakeField(1, "Id", dtInteger), MakeField(2, "Title", dtString, 40),
            MakeField(3, "Body", dtBlob, 0, dstMemo), MakeField(4, "Tag", dtString, 12)};
        std::vector<TIndexDefinition> defs(IndexSlotCount);
        defs[0].SetFieldNumber(0, 1);
        defs[0].SetUnique(true);
        defs[1].SetName("ByTag");
        defs[1].SetFieldNumber(0, 4);
        defs[TextIndexSlot] = TextIndexDefinition();
        defs[TextIndexSlot].SetFieldNumber(0, 2);
        defs[TextIndexSlot].SetFieldNumber(1, 3);
        std::unique_ptr<TDataCursor> c = Cursor("w", false);
        c->CreateTable(0, 1, defs.data(), 1, fields.data(), 4, true, -1, 64, 1024, "words", "", false, 0);
        c->Open();
        std::mt19937 rng(206);
        auto text = [&](int words) {
            std::string t;
            for (int n = int(rng() % unsigned(words + 1)); n > 0; --n)
                t += std::string(Vocabulary[rng() % 10]) + " ";
            return t;
        };
        for (int32_t id = 1; id <= 30; ++id) {
            std::vector<uint8_t> r = c->NewRecordBuffer();
            c->InitRecord(r.data());
            c->PutFieldData(1, r.data(), &id);
            if (id % 7 != 0) c->PutFieldData(2, r.data(), text(4).c_str());
            const std::string tag = "t" + std::to_string(id % 10);
            c->PutFieldData(4, r.data(), tag.c_str());
            const std::string body = text(12);
            if (id % 5 != 0)
                c->WriteBlobValue(r.data() + c->FieldDefByNumber(3)->GetOffset(),
                                  reinterpret_cast<const uint8_t*>(body.data()), body.size());
            c->AppendRecord(r.data());
        }
        for (int32_t id : {5, 12, 20}) {
            Seek(*c, id);
            c->DeleteRecord(nullptr);
        }
    }

    std::unique_ptr<TDataCursor> Cursor(const std::string& name, bool open = true) {
        auto c = std::make_unique<TDataCursor>(database);
        c->SetTableName(name);
        c->Exclusive = true;
        if (open) c->Open();
        return c;
    }
    static std::vector<uint8_t> Seek(TDataCursor& c, int32_t id) {
        std::vector<uint8_t> r = c.NewRecordBuffer();
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == 0)
            if (TDataCursor::GetRecordID(r.data()) == id) return r;
        ADD_FAILURE() << "no record " << id;
        return r;
    }

    // The RecordIDs a filter TEXTSEARCH(search IN field) lets through.
    static std::set<int32_t> Found(TDataCursor& c, const std::string& field, const std::string& search) {
        TFilter* f = nullptr;
        c.AddFilter(0, "TEXTSEARCH('" + Quoted(search) + "' IN " + field + ")", f, false, false, true, true,
                    false);
        c.ActivateFilter(f);
        std::set<int32_t> ids;
        std::vector<uint8_t> r = c.NewRecordBuffer();
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == 0) ids.insert(TDataCursor::GetRecordID(r.data()));
        c.DropFilter(f);
        return ids;
    }
    static std::string Quoted(const std::string& s) {
        std::string q;
        for (char ch : s) q += ch == '\'' ? std::string("''") : std::string(1, ch);
        return q;
    }
    // The RecordIDs the word index gives for a search text: every search
    // word that is no stop word is a key of the record (a prefix word: a key
    // beginning with it).
    static std::set<int32_t> IndexFound(TDataCursor& c, const TWordKeys& keys, int32_t field,
                                        const std::string& search, const std::set<int32_t>& all) {
        std::set<int32_t> ids = all;
        for (const auto& [word, n] : c.SplitTextWords("", search, true)) {
            const bool prefix = word.back() == '*';
            const std::string stem = prefix ? word.substr(0, word.size() - 1) : word;
            if (!prefix && c.IsStopWord(word)) continue;
            std::set<int32_t> with;
            for (const auto& [key, slot] : keys)
                if (std::get<0>(key) == field && std::get<1>(key).compare(0, stem.size(), stem) == 0 &&
                    (prefix || std::get<1>(key) == stem))
                    with.insert(std::get<2>(key));
            std::set<int32_t> both;
            for (int32_t id : ids)
                if (with.count(id)) both.insert(id);
            ids = both;
        }
        return ids;
    }

    // What the index holds and what searches find, checked against the
    // records: the index holds exactly the keys their words need, and each
    // search by the index finds what the search row by row finds.
    struct TState {
        std::set<TWordKey> keys;
        std::map<std::string, std::set<int32_t>> found;
        bool operator==(const TState&) const = default;
    };
    TState Check(const std::string& name = "w") {
        std::unique_ptr<TDataCursor> c = Cursor(name);
        TState s;
        const TWordKeys indexed = IndexedWords(*c);
        EXPECT_EQ(ExpectedWords(*c), indexed) << name;
        s.keys = KeysOnly(indexed);
        std::set<int32_t> all;
        std::vector<uint8_t> r = c->NewRecordBuffer();
        c->SetToBegin();
        while (c->GetNextRecord(r.data()) == 0) all.insert(TDataCursor::GetRecordID(r.data()));
        for (int32_t field : WordIndexFields(*c)) {
            const std::string fieldName = c->FieldDefByNumber(field)->GetName();
            for (const char* search : Searches) {
                s.found[fieldName + ": " + search] = Found(*c, fieldName, search);
                EXPECT_EQ(s.found[fieldName + ": " + search], IndexFound(*c, indexed, field, search, all))
                    << fieldName << ": " << search;
            }
        }
        c.reset();
        EXPECT_TRUE(Verify(name)) << log;
        return s;
    }
    bool Verify(const std::string& name = "w") { return Maintain(name, true, false); }
    bool Maintain(const std::string& name, bool verifyOnly, bool force) {
        std::unique_ptr<TDataCursor> c = Cursor(name, false);
        log.clear();
        c->SetLogHandler([&](const std::string& line) { log += line + "\n"; });
        return c->RepairTable(verifyOnly, false, force);
    }

    TTableStructure Current() {
        std::unique_ptr<TDataCursor> c = Cursor("w");
        TTableStructure s;
        s.Fields = c->FieldDefs;
        s.Indexes.resize(IndexSlotCount);
        s.SecondaryCount = c->GetSecondaryIndexCount();
        for (int32_t n = 0; n <= s.SecondaryCount; ++n) s.Indexes[size_t(n)] = *c->Table->GetIndexDef(n);
        s.Indexes[TextIndexSlot] = *c->Table->GetIndexDef(TextIndexSlot);
        s.Description = c->Table->GetDescription();
        s.BlobBlockSize = c->Table->GetBlobBlockSize();
        s.IndexPageSize = c->Table->GetIndexPageSize();
        return s;
    }
    // Alters "w"; the handler goes on until it has been asked stopAt times.
    void Alter(TTableStructure s, int stopAt = 0) {
        std::unique_ptr<TDataCursor> c = Cursor("w", false);
        c->SetDataLostHandler(Handler(stopAt, c.get()));
        c->AlterTable(std::move(s));
    }
    // Each call is recorded; the cursor's table is written back meanwhile,
    // as a cache short of room would, so that a stop cannot undo what went
    // to disk by dropping its buffers.
    TDataLostHandler Handler(int stopAt, TDataCursor* writer) {
        losses.clear();
        return [this, stopAt, writer](TDataLossCause cause, const std::string& context, bool& goOn, bool&) {
            losses.push_back({cause, context});
            goOn = int(losses.size()) != stopAt;
            writer->FlushBuffers(true, false, true, true, true);
        };
    }
    int32_t RecordCount() { return Cursor("w")->GetTableRecordCount(); }
    static TIndexDefinition UniqueTag() {
        TIndexDefinition d;
        d.SetName("TagOnce");
        d.SetFieldNumber(0, 4);
        d.SetUnique(true);
        return d;
    }

    TTempFolder privateFolder;
    std::string log;
    std::vector<TLoss> losses;
};

TEST_F(WordIndexRebuildTest, EveryRewriteKeepsTheWords) {
    struct TCase {
        const char* name;
        std::function<void(WordIndexRebuildTest&)> run;
        const char* checked = "w";
    } cases[] = {
        {"optimize", [](auto& t) { t.Cursor("w", false)->OptimizeTable("ByTag", false); }},
        {"optimize without backup", [](auto& t) { t.Cursor("w", false)->OptimizeTable("", true); }},
        {"copy with indexes", [](auto& t) { t.Cursor("w")->CopyTable("", "w2", true); }, "w2"},
        {"repair rebuilding every index",
         [](auto& t) { EXPECT_TRUE(t.Maintain("w", false, true)) << t.log; }},
        {"alter: full rebuild",
         [](auto& t) {
             TTableStructure s = t.Current();
             s.Fields[3].SetDeclaredSize(16);
             s.BlobBlockSize = 128;
             t.Alter(s);
         }},
        {"alter: index rebuild",
         [](auto& t) {
             TTableStructure s = t.Current();
             s.Indexes[1].SetDescending(true);
             t.Alter(s);
         }},
        {"alter: headers only",
         [](auto& t) {
             TTableStructure s = t.Current();
             s.Description = "renamed";
             t.Alter(s);
         }},
        {"a secondary index added",
         [](auto& t) {
             TIndexDefinition d;
             d.SetName("ByTitle");
             d.SetFieldNumber(0, 2);
             t.Cursor("w")->AddSecondaryIndex(d);
         }},
        {"a primary index added after deleting all",
         [](auto& t) {
             auto c = t.Cursor("w");
             c->DeleteAllIndexes();
             TIndexDefinition d;
             d.SetFieldNumber(0, 1);
             c->AddPrimaryIndex(d);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TState before = Check();
        c.run(*this);
        EXPECT_TRUE(before == Check(c.checked));
        TearDown();
        SetUp();
    }
}

// Each step changes the word settings or the indexed fields through an
// alter and keeps what the steps before it set.
TEST_F(WordIndexRebuildTest, NewWordSettingsAndFieldsRebuildTheWordIndex) {
    // The words the index holds for a field (0: any field).
    auto words = [&](int32_t field) {
        std::set<std::string> w;
        for (const auto& [key, slot] : IndexedWords(*Cursor("w")))
            if (field == 0 || std::get<0>(key) == field) w.insert(std::get<1>(key));
        return w;
    };
    TCharSet space, include;
    TLocaleStringList defaultStop;
    engine->GetTextIndexDefaults(defaultStop, space, include);
    ASSERT_TRUE(words(0).count("X") && words(0).count("RAY") && !words(0).count("THE"));

    TTableStructure s = Current();
    space.Exclude('-');  // now in neither set: dropped without ending a word
    s.SpaceChars = space;
    Alter(s);
    Check();
    EXPECT_TRUE(words(0).count("XRAY"));
    EXPECT_FALSE(words(0).count("RAY"));

    s = Current();
    s.StopWords.Add("CAT");
    Alter(s);
    Check();
    EXPECT_FALSE(words(0).count("CAT"));
    EXPECT_TRUE(words(0).count("THE"));
    EXPECT_TRUE(words(0).count("XRAY")) << "the space set of the step before is kept";
    EXPECT_EQ(1, Cursor("w")->GetTextIndexStopWords().Count());

    s = Current();
    include.Include('\'');
    s.IncludeChars = include;
    Alter(s);
    Check();
    EXPECT_TRUE(words(0).count("O'NEIL"));
    EXPECT_FALSE(words(0).count("CAT"));

    s = Current();  // a full rebuild with new stop words
    s.BlobBlockSize = 128;
    s.StopWords.Add("CAT");
    s.StopWords.Add("GREEN");
    Alter(s);
    Check();
    EXPECT_FALSE(words(0).count("GREEN"));
    EXPECT_TRUE(words(0).count("XRAY") && words(0).count("O'NEIL"));

    s = Current();
    s.Indexes[TextIndexSlot].SetFieldNumber(2, 4);
    Alter(s);
    Check();
    EXPECT_EQ((std::set<std::string>{"T0", "T1", "T2", "T3", "T4", "T5", "T6", "T7", "T8", "T9"}), words(4));

    s = Current();
    s.Indexes[TextIndexSlot].SetFieldNumber(1, 0);
    s.Indexes[TextIndexSlot].SetFieldNumber(2, 0);
    Alter(s);
    Check();
    EXPECT_TRUE(words(3).empty());
    EXPECT_FALSE(words(2).empty());
    // Rebuilds without new settings keep those of the steps before.
    Cursor("w", false)->OptimizeTable("", true);
    Check();
    const std::set<std::string> titles = words(2);
    EXPECT_TRUE(titles.count("XRAY") && titles.count("O'NEIL") && titles.count("THE"));
    EXPECT_FALSE(titles.count("CAT") || titles.count("GREEN"));
}

// Damage of several kinds to the word index: verification reports it,
// repair rebuilds the index from the records, and verification is then
// clean with every word back.
TEST_F(WordIndexRebuildTest, RepairRestoresADamagedWordIndex) {
    // The key of a word of the record with a RecordID, in field 3.
    auto key = [](const std::string& word, int32_t id) {
        std::vector<uint8_t> k(68, 0);
        k[0] = 1;
        EncodeWordKey(3, &k[1]);
        std::memcpy(&k[3], word.data(), word.size());
        EncodeIntegerKey(id, &k[64]);
        return k;
    };
    struct TCase {
        const char* name;
        std::function<void(TDataCursor&, const TWordKeys&)> damage;
        const char* line;
    } cases[] = {
        {"a word's key is missing",
         [&](TDataCursor& c, const TWordKeys& keys) {
             auto k = key(std::get<1>(keys.rbegin()->first), std::get<2>(keys.rbegin()->first));
             c.SelectIndex(TextIndexSlot);
             c.DeleteKey(k.data());
         },
         "Indexes do not match record data and are invalid"},
        {"a key no word needs",
         [&](TDataCursor& c, const TWordKeys&) {
             c.SelectIndex(TextIndexSlot);
             c.InsertKey(key("ZEBRA", 1).data(), 1);
         },
         "Indexes do not match record data and are invalid"},
        {"a key points at another record",
         [&](TDataCursor& c, const TWordKeys& keys) {
             const auto& [word, slot] = *keys.begin();
             auto k = key(std::get<1>(word), std::get<2>(word));
             k[1] = 0, k[2] = uint8_t(std::get<0>(word));
             c.SelectIndex(TextIndexSlot);
             c.DeleteKey(k.data());
             c.InsertKey(k.data(), slot + 1);
         },
         "Indexes do not match record data and are invalid"},
        {"the word index is gone",
         [&](TDataCursor& c, const TWordKeys&) { c.Table->SetRootPage(TextIndexSlot, 0); },
         "Indexes do not match record data and are invalid"},
        {"the word settings are unreadable",
         [&](TDataCursor& c, const TWordKeys&) {
             c.Table->SetDataRootPage(TextIndexSlot, c.Table->GetRootPage(0));
         },
         "Invalid or corrupt text indexing parameters in index"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TState before = Check();
        {
            std::unique_ptr<TDataCursor> cursor = Cursor("w");
            c.damage(*cursor, IndexedWords(*cursor));
            cursor->FlushBuffers(true, false, true, true, true);
        }
        EXPECT_FALSE(Verify());
        EXPECT_NE(std::string::npos, log.find(c.line)) << log;
        EXPECT_FALSE(Maintain("w", false, false)) << log;
        EXPECT_TRUE(before == Check());
        TearDown();
        SetUp();
    }
}

// A unique index over Tag meets two more records of each tag. Given up,
// they leave the table with their words and BLOBs; when the handler stops
// the build part-way, the table stays as it was, records and words alike.
TEST_F(WordIndexRebuildTest, DuplicatesGivenUpByAnIndexBuildTakeTheirWords) {
    struct TCase {
        const char* name;
        bool alter;
        int stopAt;
    } cases[] = {
        {"added index, all given up", false, 0},
        {"added index, stopped at the third", false, 3},
        {"alter, all given up", true, 0},
        {"alter, stopped at the third", true, 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TState before = Check();
        if (c.alter) {
            TTableStructure s = Current();
            s.SecondaryCount = 2;
            s.Indexes[2] = UniqueTag();
            Alter(s, c.stopAt);
        } else {
            std::unique_ptr<TDataCursor> cursor = Cursor("w");
            cursor->SetDataLostHandler(Handler(c.stopAt, cursor.get()));
            cursor->AddSecondaryIndex(UniqueTag());
        }
        const TState after = Check();
        for (const TLoss& loss : losses) EXPECT_EQ(dlKeyViolation, loss.cause) << loss.context;
        if (c.stopAt) {
            EXPECT_EQ(size_t(c.stopAt), losses.size());
            EXPECT_EQ(27, RecordCount());
            EXPECT_TRUE(before == after);
        } else {
            EXPECT_EQ(17u, losses.size());
            EXPECT_EQ(10, RecordCount());
            EXPECT_LT(after.keys.size(), before.keys.size());
        }
        TearDown();
        SetUp();
    }
}

// Two records with one primary key: the repair keeps the first and deletes
// the other, whose words leave the index and whose BLOB blocks go back to
// the free chain (a new value of that size takes them again).
TEST_F(WordIndexRebuildTest, ARepairDeletingADuplicateGivesBackItsWordsAndBlobBlocks) {
    int32_t slot = 0;
    std::string body;
    {
        std::unique_ptr<TDataCursor> c = Cursor("w");
        c->SetIndexNumber(NoIndex);
        std::vector<uint8_t> r = c->NewRecordBuffer();
        c->SetToBegin();
        while (slot == 0 && c->GetNextRecord(r.data()) == 0) {
            body = FieldText(*c, 3, r);
            if (TDataCursor::GetRecordID(r.data()) > 1 && body.size() > 46) slot = c->GetPhysicalRecNo();
        }
    }
    ASSERT_NE(0, slot);
    TDataTable* t = OpenShared("w");
    TRecord* r = nullptr;
    ASSERT_EQ(1, t->GetRecord(nullptr, slot, r));
    const int32_t one = 1;
    r->MarkChanged();
    std::memcpy(r->Image() + t->GetFieldDef(1)->GetOffset() + 1, &one, 4);
    r->Unpin();
    t->WriteChanges(false, true, true, true, true);
    CloseTable(t);

    EXPECT_FALSE(Maintain("w", false, false));
    EXPECT_NE(std::string::npos, log.find("Error rebuilding index keys for physical record # " +
                                          std::to_string(slot) + ", error fixed but physical record deleted"))
        << log;
    Check();
    std::unique_ptr<TDataCursor> c = Cursor("w");
    EXPECT_EQ(26, c->GetTableRecordCount());
    const int32_t blocks = c->GetBlobBlockCount();
    std::vector<uint8_t> row = c->NewRecordBuffer();
    c->InitRecord(row.data());
    const int32_t id = 99;
    c->PutFieldData(1, row.data(), &id);
    c->WriteBlobValue(row.data() + c->FieldDefByNumber(3)->GetOffset(),
                      reinterpret_cast<const uint8_t*>(body.data()), body.size());
    c->AppendRecord(row.data());
    EXPECT_EQ(blocks, c->GetBlobBlockCount());
}
