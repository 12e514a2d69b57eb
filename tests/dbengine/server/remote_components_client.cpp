// The client half of the remote component tests: the components of a
// client program (kept apart from the server's headers, whose names clash
// with the components' own).

#include "remote_components_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/components/isam_database.h"
#include "dbengine/components/isam_session.h"
#include "dbengine/components/isam_table.h"
#include "dbengine/components/login_dialog.h"
#include "platform/base/exceptions.h"
#include "platform/data/data_source.h"

namespace {

std::unique_ptr<TIsamSession> RemoteSession(int port, const std::string& password) {
    auto s = std::make_unique<TIsamSession>(nullptr);
    s->SetSessionName("Remote");
    s->SetSessionType(stRemote);
    s->SetRemoteAddress("127.0.0.1");
    s->SetRemotePort(port);
    s->SetRemoteUser("bob");
    s->SetRemotePassword(password);
    return s;
}

// Walks the table from the first record in the current index order and range, and leaves it at
// Eof. Callers that need a certain record must position again afterwards.
std::string Names(TIsamTable& t) {
    std::string out;
    for (t.First(); !t.Eof(); t.Next()) out += t.FieldByName("Name")->AsString() + " ";
    return out;
}

}  // namespace

void BrowseAndEditRemotely(int port) {
    auto session = RemoteSession(port, "pw1");
    session->Open();
    ASSERT_TRUE(session->Active());
    TIsamDatabase database(nullptr);
    database.SetSessionName("Remote");
    database.SetDatabaseName("StarsDb");
    database.SetRemoteDatabase("Stars");
    database.Open();
    TIsamTable table(nullptr);
    table.SetSessionName("Remote");
    table.SetDatabaseName("StarsDb");
    table.SetTableName("People");
    table.Open();
    // The names are out of alphabetical order, so the reads without and with ByName give different
    // strings.
    for (auto [name, age] : std::vector<std::pair<const char*, int>>{{"Cy", 30}, {"Ada", 41}, {"Bea", 25}}) {
        table.Append();
        table.FieldByName("Name")->SetAsString(name);
        table.FieldByName("Age")->SetAsInteger(age);
        table.Post();
    }
    EXPECT_EQ(Names(table), "Cy Ada Bea ");
    EXPECT_EQ(table.RecordCount(), 3);

    table.SetIndexName("ByName");
    EXPECT_EQ(Names(table), "Ada Bea Cy ");
    table.First();
    table.Next();
    EXPECT_EQ(table.RecNo(), 2);
    table.Edit();
    table.FieldByName("Age")->SetAsInteger(26);
    table.Post();
    // The bookmark is taken on Bea after her edit is posted. Last moves to Cy, so landing on Bea
    // with age 26 proves both the jump and the stored edit.
    const TBookmark mark = table.GetBookmark();
    table.Last();
    table.GotoBookmark(mark);
    EXPECT_EQ(table.FieldByName("Name")->AsString(), "Bea");
    EXPECT_EQ(table.FieldByName("Age")->AsInteger(), 26);

    EXPECT_TRUE(table.FindKey({Variant("Cy")}));
    EXPECT_EQ(table.FieldByName("Age")->AsInteger(), 30);
    EXPECT_FALSE(table.FindKey({Variant("Dan")}));
    // Both ends belong to the range: Ada and Bea are in, Cy is out.
    table.SetRange({Variant("Ada")}, {Variant("Bea")});
    EXPECT_EQ(Names(table), "Ada Bea ");
    // Must precede Last: inside the range the last record is Bea, and she would be deleted instead
    // of Cy.
    table.CancelRange();
    table.Last();
    table.Delete();
    EXPECT_EQ(Names(table), "Ada Bea ");

    // A second table component of the session sees the changes.
    TIsamTable other(nullptr);
    other.SetSessionName("Remote");
    other.SetDatabaseName("StarsDb");
    other.SetTableName("People");
    // A follower showing four records at once: the component buffers four
    // and its remote cursor reads ahead as many per request; browsing both
    // ways over the wider window gives the same rows.
    TDataSource source(nullptr);
    source.SetDataSet(&other);
    struct TGridLink : TDataLink {
    } grid;
    grid.SetDataSource(&source);
    // Seven rows are browsed through a window of four, so both walks have to move it.
    grid.SetBufferCount(4);
    other.Open();
    EXPECT_EQ(Names(other), "Ada Bea ");
    for (const char* name : {"Eve", "Fay", "Gus", "Hal", "Ivy"}) {
        other.Append();
        other.FieldByName("Name")->SetAsString(name);
        other.Post();
    }
    EXPECT_EQ(Names(other), "Ada Bea Eve Fay Gus Hal Ivy ");
    std::string back;
    // Bof turns true when Prior fails to move before the first record, so Ada is still collected.
    for (other.Last(); !other.Bof(); other.Prior()) back += other.FieldByName("Name")->AsString() + " ";
    EXPECT_EQ(back, "Ivy Hal Gus Fay Eve Bea Ada ");
    grid.SetDataSource(nullptr);
    other.Close();
    table.Close();
    database.Close();
    session->Close();
}

void RefuseRemoteLogin(int port) {
    auto session = RemoteSession(port, "wrong");
    int asked = 0;
    // The hook leaves name and password untouched. Its first call sets continueOn to 1 < 2, so the
    // login is tried again; the second sets 2 < 2, which ends Open with EAbort.
    session->OnRemoteLogin = [&](TComponent*, std::string&, std::string&, bool& continueOn) {
        ++asked;
        continueOn = asked < 2;  // once more with nothing, then cancel
    };
    EXPECT_THROW(session->Open(), EAbort);
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(session->Active());
}

void LogInThroughTheDialogWithTrace(int port) {
    auto session = RemoteSession(port, "");
    session->RemoteTrace = true;
    std::vector<TRemoteTraceEvent> events;
    session->OnRemoteTrace = [&](TComponent* sender, const TRemoteTraceRecord& r) {
        EXPECT_EQ(sender, session.get());
        events.push_back(r.Event);
    };
    std::string shownUser;
    // Queued before Open, which blocks in the modal dialog until the script has clicked a button.
    PushModalScript([&](TDialogForm& form) {
        auto& dialog = dynamic_cast<TRemoteLoginDialog&>(form);
        shownUser = dialog.UserEdit->Text();
        dialog.PasswordEdit->SetText("pw1");
        dialog.OKButton->Click();
    });
    session->Open();
    EXPECT_TRUE(session->Active());
    EXPECT_EQ(shownUser, "bob");
    for (TRemoteTraceEvent e : {rtConnect, rtRequest, rtReply})
        EXPECT_NE(std::find(events.begin(), events.end(), e), events.end()) << int(e);
    // The first session goes before another with the same name is made.
    session.reset();

    auto refused = RemoteSession(port, "");
    PushModalScript([](TDialogForm& form) { dynamic_cast<TRemoteLoginDialog&>(form).CancelButton->Click(); });
    EXPECT_THROW(refused->Open(), EAbort);
    EXPECT_FALSE(refused->Active());
}
