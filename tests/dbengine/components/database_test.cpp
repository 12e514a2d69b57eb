/*
 * Exercises the database component within a session: name checks, opening a folder, transactions,
 * loading from a form, temporary databases and handles shared by two components. The tests drive
 * it through its public calls and compare states, error texts and the order of events. Databases
 * of one session affect each other through its list, their names and their use counts, so the
 * order of opening and closing matters in many tests.
 */
#include "components_fixture.h"
#include "dbengine/components/dataset_link.h"
#include "dbengine/components/isam_database.h"
#include "dbengine/core/utils.h"
#include "support/temp_folder.h"

namespace {

// A dataset as a database sees it.
class TFakeDataSet : public TIsamDataSetLink {
public:
    // Registers with the database at once, so the order of construction is the order in which the
    // database learns of its datasets. The database and the log are borrowed and must stay alive
    // while the object is in use.
    TFakeDataSet(TIsamDatabase* db, std::vector<std::string>* log, std::string name)
        : db_(db), log_(log), name_(std::move(name)) {
        db_->AddDataSet(this);
    }
    std::string SessionName() const override { return session_; }
    void SetSessionName(const std::string& value) override { session_ = value; }
    // Takes itself off the database's list in the middle of Close, so the closing code has to cope
    // with a list that shrinks during its walk.
    void CloseForDatabase() override {
        log_->push_back(name_);
        db_->RemoveDataSet(this);
    }

private:
    TIsamDatabase* db_;
    std::vector<std::string>* log_;
    std::string name_, session_;
};

class DatabaseComponentTest : public ComponentsTest {
protected:
    TTempFolder folder;
};

// Gives the text of an EDatabaseError, or an empty string when nothing is thrown, so a missing
// error shows up as a failed comparison.
std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EDatabaseError& e) { return e.what(); }
    return "";
}

TEST_F(DatabaseComponentTest, NamesAreNormalisedAndChecked) {
    TIsamDatabase db(nullptr);
    EXPECT_EQ(db.Session(), session);
    EXPECT_EQ(db.SessionName(), "Default");
    // An ordinary database refuses a path as its name, while the temporary one at the end of this
    // test accepts it and turns the slash.
    EXPECT_EQ(MessageOf([&] { db.SetDatabaseName("C:\\Data"); }), "Database name 'C:\\Data' is not valid");
    EXPECT_EQ(MessageOf([&] { db.SetDatabaseName("memory"); }), "Database name 'memory' is not valid");
    // The refused names were not stored, so Open still finds no name.
    EXPECT_EQ(MessageOf([&] { db.Open(); }), "Database name is missing");
    db.SetDirectory("/data/folder/");
    EXPECT_EQ(db.Directory(), "\\data\\folder\\");
    // The remote path loses its outer slashes, whereas the directory above keeps them.
    db.SetRemoteDatabase("/remote/db/");
    EXPECT_EQ(db.RemoteDatabase(), "remote\\db");
    TIsamDatabase temporary(nullptr);
    temporary.Temporary = true;
    temporary.SetDatabaseName("C:/Data");
    EXPECT_EQ(temporary.DatabaseName(), "C:\\Data");
}

TEST_F(DatabaseComponentTest, DuplicateNamesInOneSession) {
    TIsamDatabase a(nullptr), b(nullptr);
    a.SetDatabaseName("Main");
    // Names are compared without regard to case, so MAIN collides with Main.
    EXPECT_EQ(MessageOf([&] { b.SetDatabaseName("MAIN"); }), "Database name 'MAIN' already exists");
    // With shared handles on both, the same name is allowed, and each keeps the spelling it was
    // given.
    a.HandleShared = b.HandleShared = true;
    b.SetDatabaseName("MAIN");
    EXPECT_EQ(b.DatabaseName(), "MAIN");
}

TEST_F(DatabaseComponentTest, AFolderOpensAndTransactionsAreChecked) {
    TIsamDatabase db(nullptr);
    db.SetDatabaseName("Main");
    db.SetDirectory(folder.Path());
    // On a closed database the connection is what the error complains about; once it is open, a
    // missing transaction gives a different message.
    EXPECT_EQ(MessageOf([&] { db.Commit(); }), "Cannot perform this operation on a closed database");
    db.SetConnected(true);
    EXPECT_TRUE(db.Connected());
    EXPECT_TRUE(session->Active());
    EXPECT_EQ(MessageOf([&] { db.SetDirectory("elsewhere"); }),
              "Cannot perform this operation on an open database");
    EXPECT_EQ(MessageOf([&] { db.Rollback(); }), "Database 'Main' has no active transaction");
    db.StartTransaction();
    EXPECT_TRUE(db.InTransaction());
    EXPECT_EQ(MessageOf([&] { db.StartTransaction(); }), "Database 'Main' already has an active transaction");
    db.Commit(true);
    EXPECT_FALSE(db.InTransaction());
    db.StartTransaction();
    db.Rollback();
    EXPECT_FALSE(db.InTransaction());
    db.Close();
    EXPECT_FALSE(db.Connected());
}

TEST_F(DatabaseComponentTest, ConnectedReadFromAFormOpensOnlyWhenLoadingEnds) {
    TComponent form(nullptr);
    auto* db = new TIsamDatabase(&form);
    form.BeginLoading();
    db->SetDatabaseName("Main");
    db->SetDirectory(folder.Path());
    // While the owner is loading, the wish to connect is only remembered. EndLoading carries it
    // out, so an error in opening comes from there, as the second form shows.
    db->SetConnected(true);
    EXPECT_FALSE(db->Connected());
    form.EndLoading();
    EXPECT_TRUE(db->Connected());

    TComponent broken(nullptr);
    auto* missing = new TIsamDatabase(&broken);
    broken.BeginLoading();
    missing->SetDatabaseName("Gone");
    missing->SetDirectory(folder.Path("gone"));
    missing->SetConnected(true);
    EXPECT_THROW(broken.EndLoading(), EIsamEngineError);
    EXPECT_FALSE(missing->Connected());
}

TEST_F(DatabaseComponentTest, AMissingFolderLeavesTheDatabaseClosed) {
    TIsamDatabase db(nullptr);
    db.SetDatabaseName("Main");
    db.SetDirectory(folder.Path("missing"));
    EXPECT_THROW(db.Open(), EIsamEngineError);
    EXPECT_FALSE(db.Connected());
}

TEST_F(DatabaseComponentTest, ClosingClosesTheDataSetsLastFirst) {
    TIsamDatabase db(nullptr);
    db.SetDatabaseName("Main");
    db.SetDirectory(folder.Path());
    db.Open();
    std::vector<std::string> log;
    // Declared after the database and the log, so both datasets are destroyed before the things
    // they point to.
    TFakeDataSet first(&db, &log, "first"), second(&db, &log, "second");
    db.Close();
    EXPECT_EQ(log, (std::vector<std::string>{"second", "first"}));
}

TEST_F(DatabaseComponentTest, SessionsMakeTemporaryDatabasesOnDemand) {
    // With this off, the last CloseDatabase frees a temporary database; with it on, as in the next
    // test, the database stays open with a RefCount of 0.
    session->KeepConnections = false;
    std::vector<int> kinds;
    session->DatabaseNotifyHook = [&](int kind, TIsamDatabase*) { kinds.push_back(kind); };
    std::string path = folder.Path();
    TIsamDatabase* db = session->OpenDatabase(path, nullptr);
    EXPECT_TRUE(db->Temporary);
    EXPECT_TRUE(db->Connected());
    EXPECT_EQ(db->Directory(), ForwardToBackslashes(path));
    EXPECT_EQ(db->RefCount, 1);
    // Opening the same path again returns the same object and counts another use, so it takes two
    // closes to free it.
    EXPECT_EQ(session->OpenDatabase(path, nullptr), db);
    session->CloseDatabase(db);
    EXPECT_EQ(session->Databases().size(), 1u);
    session->CloseDatabase(db);  // the last use frees it
    EXPECT_TRUE(session->Databases().empty());
    EXPECT_EQ(kinds, (std::vector<int>{2, 0, 1, 3}));
    // The hook writes to a local vector, so it must be removed before the test returns. Clearing
    // it here also keeps the next open out of the record.
    session->DatabaseNotifyHook = nullptr;

    TIsamDatabase* memory = session->OpenDatabase("Memory", nullptr);
    EXPECT_TRUE(memory->Handle()->IsMemory());
    EXPECT_EQ(memory->Directory(), "");
}

TEST_F(DatabaseComponentTest, APermanentDatabaseReplacesAnUnusedTemporaryNamesake) {
    session->KeepConnections = true;
    TIsamDatabase* temporary = session->OpenDatabase("Other", nullptr);
    EXPECT_TRUE(temporary->Connected());
    TIsamDatabase db(nullptr);
    // The temporary database still has a user, so its name is taken. After the use is given back,
    // the same call succeeds.
    EXPECT_EQ(MessageOf([&] { db.SetDatabaseName("Other"); }), "Database name 'Other' already exists");
    session->CloseDatabase(temporary);
    EXPECT_EQ(temporary->RefCount, 0);  // kept open, but unused
    // This removes the temporary database from the session, so the pointer to it must not be used
    // from here on.
    db.SetDatabaseName("Other");
    EXPECT_EQ(session->FindDatabase("OTHER"), &db);
    EXPECT_EQ(session->Databases().size(), 1u);
}

TEST_F(DatabaseComponentTest, SharedHandlesAreReleasedByEachHolder) {
    TIsamDatabase a(nullptr), b(nullptr);
    a.HandleShared = b.HandleShared = true;
    a.SetDatabaseName("Main");
    b.SetDatabaseName("Main");
    // Only the first database gets a directory. The second opens by borrowing the handle of its
    // open namesake, which brings UseCount to 2.
    a.SetDirectory(folder.Path());
    a.Open();
    b.Open();
    EXPECT_EQ(a.Handle(), b.Handle());
    EXPECT_EQ(a.Handle()->UseCount, 2);
    a.Close();  // the borrower's handle stays valid
    ASSERT_TRUE(b.Connected());
    EXPECT_EQ(b.Handle()->UseCount, 1);
    b.Close();
    // The second close was the last use, so the session's handle holds no database any more.
    EXPECT_EQ(session->Handle()->DatabaseCount(), 0);
}

TEST_F(DatabaseComponentTest, RemovingASessionMovesItsDatabasesToTheDefault) {
    auto* other = new TIsamSession(nullptr);
    other->SetSessionName("Other");
    TIsamDatabase loose(nullptr);
    loose.SetSessionName("Other");
    EXPECT_EQ(loose.Session(), other);
    loose.SetDatabaseName("Loose");
    loose.SetDirectory(folder.Path());
    loose.Open();
    // Deleting the session closes its database first and then hands it to the default session, so
    // the component itself outlives the session it was opened in.
    delete other;
    EXPECT_FALSE(loose.Connected());
    EXPECT_EQ(loose.Session(), session);
    EXPECT_EQ(loose.SessionName(), "Default");
}

}  // namespace
