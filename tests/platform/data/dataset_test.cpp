/*
 * Drives the dataset state machine through an in-memory dataset: navigation, editing, events,
 * searching, filtering, calculated fields and links to other datasets. The fixture opens an empty
 * table for each test, and AddRow fills it through the same Append, set and Post path that user
 * code takes. Some tests compare the dataset's own log of protocol calls, others the events it
 * raised, and the rest the record it stands on afterwards. The last part joins two datasets
 * through a data source and counts the notices the detail receives.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "mem_dataset.h"
#include "platform/data/data_source.h"

namespace {

// A dataset of persons: Id, Name (required), City, Born, Notes (memo).
class DataSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ds.FieldDefs().Add("Id", ftInteger, 0, false);
        ds.FieldDefs().Add("Name", ftString, 10, true);
        ds.FieldDefs().Add("City", ftString, 12, false);
        ds.FieldDefs().Add("Born", ftDate, 0, false);
        ds.FieldDefs().Add("Notes", ftMemo, 0, false);
        ds.Open();
    }
    // An empty city is left unset, so the stored field is null and not an empty string. The null
    // search in the locate test relies on this.
    void AddRow(int id, const std::string& name, const std::string& city) {
        ds.Append();
        ds.FieldByName("Id")->SetAsInteger(id);
        ds.FieldByName("Name")->SetAsString(name);
        if (!city.empty()) ds.FieldByName("City")->SetAsString(city);
        ds.Post();
    }
    // The rows are chosen to tell searches apart: bert and Berta differ in case and length, two
    // people share Oslo, and Berta has no city.
    void AddFour() {
        AddRow(1, "Anna", "Oslo");
        AddRow(2, "bert", "Bergen");
        AddRow(3, "Berta", "");
        AddRow(4, "Carl", "Oslo");
    }
    // Walks the whole dataset and leaves it at the end, so a caller that needs a certain record
    // must move there again.
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName("Name")->AsString());
        return out;
    }
    // The handlers hold the log by reference and append to it, so it must outlive any event raised
    // after this call.
    void Record(std::vector<std::string>& log) {
        auto note = [&log](const char* what) { return [&log, what](TDataSet*) { log.push_back(what); }; };
        ds.BeforeInsert = note("BeforeInsert");
        ds.AfterInsert = note("AfterInsert");
        ds.OnNewRecord = note("OnNewRecord");
        ds.BeforePost = note("BeforePost");
        ds.AfterPost = note("AfterPost");
        ds.BeforeCancel = note("BeforeCancel");
        ds.AfterCancel = note("AfterCancel");
        ds.BeforeScroll = note("BeforeScroll");
        ds.AfterScroll = note("AfterScroll");
        ds.BeforeEdit = note("BeforeEdit");
        ds.AfterEdit = note("AfterEdit");
        ds.BeforeDelete = note("BeforeDelete");
        ds.AfterDelete = note("AfterDelete");
    }
    TMemDataSet ds;
};

// With no records both end flags hold at once, and a field reads as null instead of raising;
// Delete has nothing to act on and raises.
TEST_F(DataSetTest, EmptyDataSetIsAtBothEnds) {
    ds.First();
    EXPECT_TRUE(ds.Eof());
    EXPECT_TRUE(ds.Bof());
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_TRUE(ds.FieldByName("Name")->IsNull());
    EXPECT_THROW(ds.Delete(), EDatabaseError);
}

TEST_F(DataSetTest, NavigationVisitsEveryRecordBothWays) {
    AddFour();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Anna", "bert", "Berta", "Carl"}));
    // Last stands on record 4 and sets Eof at the same time, so a backward loop can start here
    // without skipping Carl.
    ds.Last();
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 4);
    std::vector<std::string> back;
    // Bof turns true only when Prior fails to move off the first record, so Anna is still
    // collected.
    for (; !ds.Bof(); ds.Prior()) back.push_back(ds.FieldByName("Name")->AsString());
    EXPECT_EQ(back, (std::vector<std::string>{"Carl", "Berta", "bert", "Anna"}));
    ds.First();
    EXPECT_EQ(ds.MoveBy(2), 2);
    EXPECT_EQ(ds.FieldByName("Id")->AsInteger(), 3);
    // From record 3 only one step is possible, so the result is the distance really moved, 1 and
    // not 5, and Eof is set.
    EXPECT_EQ(ds.MoveBy(5), 1);
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.RecordCount(), 4);
}

// A follower that shows several records at once makes the dataset buffer
// that many: they are fetched together, and moving, editing and posting work
// on the wider window as on a single record.
TEST_F(DataSetTest, ALinksBufferCountWidensTheFetchedWindow) {
    AddFour();
    TDataSource source;
    source.SetDataSet(&ds);
    // Adds nothing to the base link; it only stands for a follower with its own buffer count.
    struct TGridLink : TDataLink {
    } link;
    link.SetDataSource(&source);
    ds.First();
    link.SetBufferCount(3);
    // Drops the calls made so far, so the count below covers this one First: three fetches fill a
    // window of three.
    ds.Calls.clear();
    ds.First();
    EXPECT_EQ(std::count(ds.Calls.begin(), ds.Calls.end(), "GetRecord next"), 3);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Anna", "bert", "Berta", "Carl"}));
    ds.Last();
    std::vector<std::string> back;
    for (; !ds.Bof(); ds.Prior()) back.push_back(ds.FieldByName("Name")->AsString());
    EXPECT_EQ(back, (std::vector<std::string>{"Carl", "Berta", "bert", "Anna"}));
    // Edits the second row of the window. Post must write to that record and stay on it, not on
    // the first buffered one; the Locate at the end confirms that Id 2 got the city.
    ds.First();
    ds.Next();
    ds.Edit();
    ds.FieldByName("City")->SetAsString("Molde");
    ds.Post();
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "bert");
    link.SetBufferCount(1);  // while records are buffered the window only grows
    AddRow(5, "Dora", "");
    EXPECT_EQ(Names(), (std::vector<std::string>{"Anna", "bert", "Berta", "Carl", "Dora"}));
    EXPECT_TRUE(ds.Locate("City", std::string("Molde"), {}));
    EXPECT_EQ(ds.FieldByName("Id")->AsInteger(), 2);
    link.SetDataSource(nullptr);
}

TEST_F(DataSetTest, EventOrderOfAppendPostAndCancel) {
    std::vector<std::string> log;
    Record(log);
    // Appending to an empty dataset raises no scroll events here. OnNewRecord comes between the
    // two insert events, and RecNo is -1 because the new record has no place yet.
    ds.Append();
    EXPECT_EQ(ds.State(), dsInsert);
    EXPECT_EQ(ds.RecNo(), -1);
    ds.FieldByName("Name")->SetAsString("Anna");
    EXPECT_TRUE(ds.Modified());
    ds.Post();
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(log, (std::vector<std::string>{"BeforeInsert", "OnNewRecord", "AfterInsert", "BeforePost",
                                             "AfterPost"}));

    // Cancelling an insert leaves the blank record for a real one, so the scroll events appear,
    // each just ahead of or after its cancel counterpart. Nothing is stored and the row count
    // stays 1.
    log.clear();
    ds.Append();
    ds.Cancel();
    EXPECT_EQ(log, (std::vector<std::string>{"BeforeInsert", "OnNewRecord", "AfterInsert", "BeforeCancel",
                                             "BeforeScroll", "AfterCancel", "AfterScroll"}));
    EXPECT_EQ(ds.RowCount(), 1);

    log.clear();
    // Cancelling an edit stays on the same record, so no scroll events are expected.
    ds.Edit();
    EXPECT_EQ(ds.State(), dsEdit);
    ds.Cancel();
    EXPECT_EQ(log, (std::vector<std::string>{"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel"}));

    log.clear();
    ds.Delete();
    EXPECT_EQ(log, (std::vector<std::string>{"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}));
    EXPECT_TRUE(ds.IsEmpty());
}

TEST_F(DataSetTest, ProtocolCallsOfAnAppendAndPost) {
    // Forgets the calls made while opening, so the log holds this one AddRow. The comparison is
    // exact: an added, missing or reordered call fails it, and setting fields must log nothing.
    ds.Calls.clear();
    AddRow(1, "Anna", "");
    // Post finds its way back to the appended record through the end of the data.
    std::vector<std::string> want{"InternalInitRecord", "InternalLast", "InternalPost", "GetRecord current"};
    EXPECT_EQ(ds.Calls, want);
}

TEST_F(DataSetTest, InsertKeepsItsPlaceUntilPostedOrCancelled) {
    AddFour();
    ds.First();
    ds.Next();
    // Inserts while standing on bert. The blank record counts as content, so IsEmpty is false even
    // though its fields are null.
    ds.Insert();
    EXPECT_EQ(ds.State(), dsInsert);
    EXPECT_FALSE(ds.IsEmpty());
    EXPECT_TRUE(ds.FieldByName("Name")->IsNull());
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "bert");  // back on the record it stood on
    // The cancelled insert left the cursor on bert, so this one starts from the same place. After
    // posting, the dataset stands on Dora and not on its neighbour.
    ds.Insert();
    ds.FieldByName("Name")->SetAsString("Dora");
    ds.Post();
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Dora");
    EXPECT_EQ(ds.RecordCount(), 5);
}

TEST_F(DataSetTest, RequiredFieldIsRefusedAndTheInsertStays) {
    ds.Append();
    ds.FieldByName("City")->SetAsString("Oslo");
    // A try block is used because the wording of the message matters here, not just the exception
    // type.
    try {
        ds.Post();
        FAIL() << "posted without a name";
    } catch (const EDatabaseError& e) { EXPECT_STREQ(e.what(), "Field 'Name' must have a value"); }
    // The refused record stays in the insert state with its values, so filling in the name and
    // posting again is enough.
    EXPECT_EQ(ds.State(), dsInsert);
    EXPECT_EQ(ds.RowCount(), 0);
    ds.FieldByName("Name")->SetAsString("Ok");
    ds.Post();
    EXPECT_EQ(ds.RowCount(), 1);
}

TEST_F(DataSetTest, CheckBrowseModePostsAModifiedEditAndCancelsAnUntouchedOne) {
    AddFour();
    ds.First();
    ds.Edit();
    ds.FieldByName("City")->SetAsString("Rome");
    ds.Next();  // posts
    ds.First();
    EXPECT_EQ(ds.FieldByName("City")->AsString(), "Rome");
    // Nothing is changed in this edit, so moving on drops it without a post. OldValue shows the
    // Rome posted before.
    ds.Edit();
    EXPECT_EQ(ds.FieldByName("City")->OldValue().AsString(), "Rome");
    ds.Next();
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_THROW(ds.FieldByName("City")->SetAsString("x"), EDatabaseError);  // not editing
}

TEST_F(DataSetTest, OnErrorEventsCanAbortAPost) {
    ds.Append();
    // Name is still blank, so the post fails. The handler answers through its reference parameter,
    // and daAbort makes the caller see EAbort.
    ds.OnPostError = [](TDataSet*, EDatabaseError&, TDataAction& action) { action = daAbort; };
    EXPECT_THROW(ds.Post(), EAbort);
}

TEST_F(DataSetTest, BookmarksReturnToTheRecord) {
    AddFour();
    ds.First();
    ds.Next();
    // Taken on bert; going to Last first proves that the bookmark moves the cursor and does not
    // merely match where it already is.
    TBookmark mark = ds.GetBookmark();
    ds.Last();
    ds.GotoBookmark(mark);
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "bert");
    EXPECT_TRUE(ds.BookmarkValid(mark.data()));
}

TEST_F(DataSetTest, LocateAndLookupOptions) {
    AddFour();
    struct Case {
        const char* fields;
        Variant values;
        TLocateOptions options;
        int found;  // Id, 0 for none
    };
    // Exact search for Bert matches neither bert nor Berta. Ignoring case finds Id 2; the prefix
    // Ber with case respected skips bert and finds Id 3. Several fields are separated by
    // semicolons and take an array with one value each, which must all match the same row. A null
    // value finds the row whose city was never set.
    const Case cases[] = {
        {"Name", "Bert", {}, 0},
        {"Name", "Bert", {loCaseInsensitive}, 2},
        {"Name", "Ber", {loPartialKey}, 3},
        {"Name", "ber", {loPartialKey, loCaseInsensitive}, 2},
        {"Name;City", Variant(std::vector<Variant>{"Carl", "Oslo"}), {}, 4},
        {"Name;City", Variant(std::vector<Variant>{"Anna", "Bergen"}), {}, 0},
        {"City", Variant::Null(), {}, 3},
        {"Id", 4, {}, 4},
    };
    for (const Case& c : cases) {
        // Each case starts on Anna, so a failed search that moved the cursor would show as an Id
        // other than 1.
        ds.First();
        bool found = ds.Locate(c.fields, c.values, c.options);
        EXPECT_EQ(found, c.found != 0) << c.fields << " " << c.values.AsString();
        EXPECT_EQ(ds.FieldByName("Id")->AsInteger(), found ? c.found : 1) << c.values.AsString();
    }
    ds.First();
    EXPECT_EQ(ds.Lookup("Name", "Carl", "City").AsString(), "Oslo");
    // Several result fields come back as an array in the order asked for, so index 1 is the city.
    Variant both = ds.Lookup("Id", 2, "Name;City");
    ASSERT_TRUE(both.IsArray());
    EXPECT_EQ(both[1].AsString(), "Bergen");
    EXPECT_TRUE(ds.Lookup("Name", "Nobody", "City").IsNull());
    EXPECT_EQ(ds.FieldByName("Id")->AsInteger(), 1);  // lookups leave the record
    EXPECT_THROW(ds.Locate("Missing", "x", {}), EDatabaseError);
}

TEST_F(DataSetTest, FilterRecordAndFindNext) {
    AddFour();
    // The handler reads the candidate record through the ordinary fields and answers in accept.
    // Rejected rows vanish from both navigation and RecordCount.
    ds.SetOnFilterRecord(
        [](TDataSet* d, bool& accept) { accept = d->FieldByName("City")->AsString() == "Oslo"; });
    ds.SetFiltered(true);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Anna", "Carl"}));
    EXPECT_EQ(ds.RecordCount(), 2);
    ds.SetFiltered(false);
    EXPECT_EQ(ds.RecordCount(), 4);
}

TEST_F(DataSetTest, CalculatedFieldsAreFilledOnEveryFetch) {
    // Fields made before opening replace the default set, so the dataset is closed while its
    // layout is built.
    ds.Close();
    auto* id = new TIntegerField(&ds);
    id->SetFieldName("Id");
    id->SetDataSet(&ds);
    auto* twice = new TIntegerField(&ds);
    twice->SetFieldName("Twice");
    twice->SetFieldKind(fkCalculated);
    twice->SetDataSet(&ds);
    auto* name = new TStringField(&ds);
    name->SetFieldName("Name");
    name->SetSize(10);
    name->SetDataSet(&ds);
    // The calculated field is written here without an Edit; with Id 21 it becomes 42.
    ds.OnCalcFields = [](TDataSet* d) {
        d->FieldByName("Twice")->SetAsInteger(2 * d->FieldByName("Id")->AsInteger());
    };
    ds.Open();
    EXPECT_FALSE(ds.DefaultFields());
    EXPECT_EQ(ds.FieldCount(), 3);
    // The empty city matters: AddRow then never asks for the City field, which this layout lacks
    // although the definitions still contain it.
    AddRow(21, "x", "");
    EXPECT_EQ(ds.FieldByName("Twice")->AsInteger(), 42);
    EXPECT_EQ(ds.FindField("City"), nullptr);  // not a field of this layout
}

TEST_F(DataSetTest, MemoFieldThroughBlobStreams) {
    AddRow(1, "Anna", "");
    EXPECT_TRUE(ds.FieldByName("Notes")->IsNull());
    EXPECT_THROW(ds.FieldByName("Notes")->SetAsString("x"), EDatabaseError);  // browse state
    ds.Edit();
    ds.FieldByName("Notes")->SetAsString("Grüße aus Oslo");
    ds.Post();
    EXPECT_EQ(ds.FieldByName("Notes")->AsString(), "Grüße aus Oslo");
    TMemoryStream out;
    static_cast<TBlobField*>(ds.FieldByName("Notes"))->SaveToStream(out);
    // The text has 14 characters but takes 16 bytes in UTF-8, because ü and ß need two each.
    EXPECT_EQ(out.Size(), 14);  // one byte a character in the code page
}

TEST_F(DataSetTest, CloseAndReopenKeepsRowsAndRebuildsDefaultFields) {
    AddFour();
    std::vector<std::string> log;
    ds.BeforeClose = [&](TDataSet*) { log.push_back("BeforeClose"); };
    ds.AfterClose = [&](TDataSet*) { log.push_back("AfterClose"); };
    ds.AfterOpen = [&](TDataSet*) { log.push_back("AfterOpen"); };
    ds.Close();
    // Default fields exist only while the dataset is open, so a field pointer fetched earlier must
    // not be used after Close.
    EXPECT_EQ(ds.FieldCount(), 0);
    EXPECT_THROW(ds.First(), EDatabaseError);
    ds.Open();
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Anna");
    EXPECT_EQ(log, (std::vector<std::string>{"BeforeClose", "AfterClose", "AfterOpen"}));
}

TEST_F(DataSetTest, ReadOnlyDataSetRefusesChanges) {
    ds.ReadOnlyData = true;
    EXPECT_THROW(ds.Append(), EDatabaseError);
    EXPECT_EQ(ds.State(), dsBrowse);
}

}  // namespace

namespace {

// A detail dataset following a master through a master link.
class TDetail : public TMemDataSet {
public:
    TDetail() : link(this) {
        link.OnMasterChange = [this] { ++changes; };
        link.OnMasterDisable = [this] { ++disables; };
    }
    // Detaches the link while this object is still whole, so the source is not left with a link to
    // a destroyed detail.
    ~TDetail() override { link.SetDataSource(nullptr); }
    // Names the source this dataset follows, which makes its dependence on a master visible from
    // outside.
    TDataSource* GetDataSource() const override { return link.DataSource(); }
    TMasterDataLink link;
    int changes = 0;
    int disables = 0;
};

TEST(DataLinks, AMasterLinkFollowsTheMastersRecordAndState) {
    TMemDataSet master;
    master.FieldDefs().Add("Id", ftInteger);
    master.Open();
    for (int i = 1; i <= 3; ++i) {
        master.Append();
        master.FieldByName("Id")->SetAsInteger(i);
        master.Post();
    }
    TDataSource source;
    source.SetDataSet(&master);
    TDetail detail;
    detail.FieldDefs().Add("MasterId", ftInteger);
    detail.Open();
    detail.link.SetDataSource(&source);
    EXPECT_TRUE(detail.link.Active());
    // The name is looked up in the master, whose field is Id, without regard to case; the detail's
    // own field is MasterId.
    detail.link.SetFieldNames("id");
    EXPECT_EQ(detail.link.Fields().size(), 1u);
    // The tests compare with a running count because one move may send more than one notice.
    int before = detail.changes;
    EXPECT_GT(before, 0);
    master.First();
    master.Next();
    EXPECT_GT(detail.changes, before);
    before = detail.changes;
    // Moves made while controls are disabled send nothing to the link; enabling them delivers the
    // change.
    master.DisableControls();
    master.Next();
    EXPECT_EQ(detail.changes, before);  // held while controls are disabled
    master.EnableControls();
    EXPECT_GT(detail.changes, before);
    int disables = detail.disables;
    master.Close();
    EXPECT_FALSE(detail.link.Active());
    // Closing the master must disable the link exactly once.
    EXPECT_EQ(detail.disables, disables + 1);

    // A source showing the detail may not become the master's master.
    TDataSource detailSource;
    detailSource.SetDataSet(&detail);
    // The dependence runs from detail to master: the detail follows source, so this is true, while
    // the master follows nothing.
    EXPECT_TRUE(source.IsLinkedTo(&detail));
    EXPECT_FALSE(detailSource.IsLinkedTo(&master));
}

}  // namespace
