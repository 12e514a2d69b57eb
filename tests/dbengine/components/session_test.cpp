/*
 * Checks the session component: its names, its settings, which session is current, refused remote
 * connections and the answering of password questions. A question starts in the engine session's
 * DoPassword, goes to the OnPassword handler if one is set and otherwise opens the dialog, except
 * under the server engine, where the answer is simply no. Settings made before opening are carried
 * into the engine session, and some can still be changed afterwards. Further sessions are created
 * next to the fixture's default one and are found by name without regard to case.
 */
#include <cmath>

#include "components_fixture.h"
#include "dbengine/components/password_dialog.h"
#include "dbengine/core/errors.h"
#include "platform/gui/form_scaling.h"
#include "platform/gui/std_controls.h"

namespace {

using SessionComponentTest = ComponentsTest;

TEST_F(SessionComponentTest, TheDefaultSessionIsNamedDefaultAndStartRunsOnce) {
    EXPECT_EQ(session->SessionName(), "Default");
    EXPECT_TRUE(session->IsDefault());
    EXPECT_EQ(GetDefaultSession(), session);
    // Running the start again must keep the same default session, not add another, so the engine
    // still lists one.
    DatabaseComponentsStart();
    EXPECT_EQ(GlobalSession(), session);
    EXPECT_EQ(engine->Sessions().size(), 1u);
}

// The session has no name and is never opened. Timeouts that are too short rise to a minimum (10
// becomes 60, a ping interval of 5 becomes 30), whereas an invalid number of progress steps is
// ignored.
TEST_F(SessionComponentTest, SettingsAreCheckedWhenSet) {
    TIsamSession s(nullptr);
    s.SetRemoteTimeout(10);
    EXPECT_EQ(s.RemoteTimeout(), 60);
    s.SetRemotePingInterval(5);
    EXPECT_EQ(s.RemotePingInterval(), 30);
    s.SetProgressSteps(50);
    // Above the range, so the 50 set before it stays; clamping would have given 100.
    s.SetProgressSteps(101);
    EXPECT_EQ(s.ProgressSteps(), 50);
    EXPECT_EQ(s.RemoteAddress(), "127.0.0.1");
    EXPECT_EQ(s.LockWaitTime(), 100);
    try {
        s.AddPassword("x");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Cannot perform this operation on an inactive session");
    }
    try {
        s.Open();
        FAIL();
    } catch (const EDatabaseError& e) { EXPECT_STREQ(e.what(), "Session name is missing"); }
    EXPECT_FALSE(s.Active());
    EXPECT_THROW(s.SetSessionName("default"), EDatabaseError);  // taken, whatever the case
}

TEST_F(SessionComponentTest, ASecondSessionStartsTheDefaultFirstAndRestoresItAfterwards) {
    TIsamSession other(nullptr);
    other.SetSessionName("Other");
    // Set while there is no engine session yet; opening has to hand the value over, which is
    // checked on the handle below.
    other.SetLockRetryCount(3);
    other.Open();
    EXPECT_TRUE(session->Active());
    EXPECT_NE(other.Handle(), session->Handle());
    EXPECT_EQ(engine->Core()->GetCurrentSession(), other.Handle());
    EXPECT_EQ(other.Handle()->LockRetryCount, 3);
    EXPECT_THROW(other.SetRemoteUser("u"), EDatabaseError);  // only while inactive
    other.SetLockWaitTime(7);                                // passed on at once
    EXPECT_EQ(other.Handle()->LockWaitTime, 7);
    // Closing the current session makes the default one current again, so the engine is not left
    // pointing at a closed session.
    other.Close();
    EXPECT_EQ(engine->Core()->GetCurrentSession(), session->Handle());
    // A closed session stays registered. FindSession ignores case, and GetSession throws for a
    // name it does not know.
    EXPECT_EQ(engine->FindSession("OTHER"), &other);
    EXPECT_THROW(engine->GetSession("nobody"), EDatabaseError);
}

TEST_F(SessionComponentTest, AutomaticNamesTakeTheLowestFreeNumber) {
    // Three owners are needed because one owner may have only one session with an automatic name.
    TComponent form1(nullptr), form2(nullptr), form3(nullptr);
    auto* s1 = new TIsamSession(&form1);
    s1->SetName("Session1");
    s1->SetAutoSessionName(true);
    auto* s2 = new TIsamSession(&form2);
    s2->SetName("Session1");
    s2->SetAutoSessionName(true);
    // An automatic name is the component's name, an underscore and the lowest number not in use,
    // so two components of equal name still get different session names.
    EXPECT_EQ(s1->SessionName(), "Session1_1");
    EXPECT_EQ(s2->SessionName(), "Session1_2");
    EXPECT_THROW(s1->SetSessionName("x"), EDatabaseError);
    EXPECT_THROW(new TIsamSession(&form1), EDatabaseError);  // "This auto-session already exists"
    // Gives up the automatic name and so frees number 1, which the third session then takes in
    // preference to 3.
    s1->SetAutoSessionName(false);
    s1->SetSessionName("Plain");
    auto* s3 = new TIsamSession(&form3);
    s3->SetName("Session1");
    s3->SetAutoSessionName(true);
    EXPECT_EQ(s3->SessionName(), "Session1_1");
    // The automatic name follows the component's name, and the numbering starts again at 1 under
    // the new one.
    s3->SetName("Renamed");
    EXPECT_EQ(s3->SessionName(), "Renamed_1");
}

TEST_F(SessionComponentTest, ARemoteSessionWithoutAServerStaysInactive) {
    TIsamSession remote(nullptr);
    remote.SetSessionName("Remote");
    remote.SetSessionType(stRemote);
    remote.SetRemoteAddress("127.0.0.1");
    remote.SetRemotePort(1);  // nothing listens there
    try {
        remote.Open();
        FAIL();
    } catch (const EIsamEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), ISAM_REMOTECONNECT);
        EXPECT_EQ(e.Context().ServerAddress, "127.0.0.1");
    }
    EXPECT_FALSE(remote.Active());
    // The engine type is changed with the engine inactive, as an active engine refuses settings.
    // The second refusal is a plain database error with its own text, unlike the connection error
    // above.
    engine->SetActive(false);
    engine->SetEngineType(etServer);
    try {
        remote.Open();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Cannot activate a remote session with the server engine");
    }
}

TEST_F(SessionComponentTest, PasswordHandlerAnswersTheEngineSession) {
    session->Open();
    // continueOn arrives as false, so a handler that does nothing declines. This one adds the
    // password first and then says to go on, and DoPassword returns that answer.
    session->OnPassword = [this](TComponent* sender, bool& continueOn) {
        EXPECT_EQ(sender, session);
        EXPECT_FALSE(continueOn);
        session->AddPassword("secret");
        continueOn = true;
    };
    EXPECT_TRUE(session->Handle()->DoPassword());
    EXPECT_TRUE(session->Handle()->HasPassword("secret"));
    // A table stores its password as the digest enciphered with it; the
    // session now finds the password for it.
    TDataPassword stored(nullptr);
    stored.SetPassword("secret");
    EXPECT_NE(session->Handle()->FindPasswordForDigest(stored.EncipheredDigest().data()), nullptr);
    session->RemovePassword("secret");
    EXPECT_EQ(session->Handle()->PasswordCount(), 0);
}

// The password dialog, driven offscreen through the modal runner.
TEST_F(SessionComponentTest, PasswordDialogAddsPasswordsAndOkWithAnEmptyEditAddsNone) {
    session->Open();
    // The script waits for the next modal form, so it is pushed before the question that opens the
    // dialog.
    PushModalScript([](TDialogForm& form) {
        auto& d = dynamic_cast<TIsamPasswordDialog&>(form);
        EXPECT_EQ(d.Caption(), "Enter password");
        // The design's 283 x 159, grown with the dialog font.
        EXPECT_EQ(d.Width(), std::lround(283 * DesktopFontScale().X));
        EXPECT_EQ(d.Height(), std::lround(159 * DesktopFontScale().Y));
        EXPECT_EQ(d.Edit->PasswordChar(), '*');
        EXPECT_FALSE(d.AddButton->Enabled());
        EXPECT_FALSE(d.OKButton->Enabled());
        d.AddButton->Click();  // disabled: nothing happens
        d.Edit->SetText("first");
        EXPECT_TRUE(d.AddButton->Enabled());
        // Adding hands the text to the session and empties the edit. That disables the Add button
        // again, while OK becomes available because a password has now been given.
        d.AddButton->Click();
        EXPECT_EQ(d.Edit->Text(), "");
        EXPECT_FALSE(d.AddButton->Enabled());
        EXPECT_TRUE(d.OKButton->Enabled());
        // The edit is empty at this point; the count of 1 checked below shows that OK did not add
        // an empty password as well.
        d.OKButton->Click();
    });
    // No handler: the engine session's question shows the dialog.
    EXPECT_TRUE(session->Handle()->DoPassword());
    EXPECT_EQ(session->Handle()->PasswordCount(), 1);
    EXPECT_TRUE(session->Handle()->HasPassword("first"));
    EXPECT_FALSE(session->Handle()->HasPassword(""));

    PushModalScript([](TDialogForm& form) {
        auto& d = dynamic_cast<TIsamPasswordDialog&>(form);
        // Takes effect at once and is not undone by the cancel below: "first" is gone afterwards,
        // and "second", typed but not confirmed, never arrives, which leaves a count of 0.
        d.RemoveAllButton->Click();
        d.Edit->SetText("second");
        d.KeyDown(VK_ESCAPE);
    });
    EXPECT_FALSE(ShowSessionPasswordDialog(session));
    EXPECT_EQ(session->Handle()->PasswordCount(), 0);
}

TEST_F(SessionComponentTest, TheServerEngineNeverShowsTheDialog) {
    // Comes before Open, since the engine type cannot be changed once the session has activated
    // the engine. No script is pushed because no form may appear.
    engine->SetEngineType(etServer);
    session->Open();
    EXPECT_FALSE(session->Handle()->DoPassword());
}

}  // namespace
