/*
 * Checks how a password-protected table opens through the session: silently when the session
 * already holds the password, and by way of the modal password dialog when it does not. SetUp
 * creates the table under a database component, closes it and empties the session's password list,
 * so each test starts with a locked table and decides itself how the password arrives. A cancelled
 * dialog must surface as an engine exception from the open.
 */
#include "components_fixture.h"
#include "dbengine/components/isam_database.h"
#include "dbengine/components/password_dialog.h"
#include "dbengine/tables/tables_fixture.h"
#include "support/temp_folder.h"

namespace {

// An encrypted table in a folder opened through the components.
class EncryptedTableTest : public ComponentsTest {
protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        InstallDataTableFactory();
        db = new TIsamDatabase(nullptr);
        db->SetDatabaseName("Main");
        db->SetDirectory(folder.Path());
        db->Open();
        session->AddPassword("quorbin");
        TTableShape shape;
        // One definition per index slot; only the primary and the text slot are filled, the rest
        // stay default-constructed.
        std::vector<TIndexDefinition> defs(IndexSlotCount);
        defs[0] = shape.primary;
        defs[TextIndexSlot] = TextIndexDefinition();
        LayOutFields(shape.fields);
        TDirectoryTable* t = db->Handle()->CreateTable("secret", false, [&](TDirectoryTable& table) {
            static_cast<TDataTable&>(table).CreateFiles(0, 1, defs.data(), 0, shape.fields.data(),
                                                        int32_t(shape.fields.size()), -1, 512, 1024, "",
                                                        "quorbin", true, 0);
        });
        db->Handle()->CloseTable(t, false, false, false);
        session->RemoveAllPasswords();
    }
    void TearDown() override {
        delete db;
        ComponentsTest::TearDown();
    }
    TDirectoryTable* OpenSecret() { return db->Handle()->OpenTable("secret", false, false, false, false); }

    TTempFolder folder;
    TIsamDatabase* db = nullptr;
};

TEST_F(EncryptedTableTest, OpensAfterAddPasswordWithoutAsking) {
    // With a handler set, the question comes here instead of to the dialog, so an unneeded
    // question fails the test.
    session->OnPassword = [](TComponent*, bool& continueOn) {
        ADD_FAILURE() << "asked for a password it has";
        continueOn = false;
    };
    session->AddPassword("quorbin");
    TDirectoryTable* t = OpenSecret();
    EXPECT_EQ(static_cast<TDataTable*>(t)->GetPasswordText(), "quorbin");
    db->Handle()->CloseTable(t, false, false, false);
}

TEST_F(EncryptedTableTest, WithoutThePasswordTheDialogAsks) {
    int shown = 0;
    // Pushed before the open, because the script runs while OpenSecret is still waiting for the
    // modal form to close.
    PushModalScript([&](TDialogForm& form) {
        ++shown;
        auto& d = dynamic_cast<TIsamPasswordDialog&>(form);
        d.Edit->SetText("quorbin");
        d.KeyDown(VK_RETURN);
    });
    TDirectoryTable* t = OpenSecret();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(session->Handle()->HasPassword("quorbin"));
    db->Handle()->CloseTable(t, false, false, false);

    // Cancelled, the open fails with the engine's refusal.
    session->RemoveAllPasswords();
    // The password accepted by the first dialog had to be removed first; otherwise the session
    // would still hold it and nothing would ask.
    PushModalScript([](TDialogForm& form) { form.KeyDown(VK_ESCAPE); });
    try {
        OpenSecret();
        FAIL() << "opened without its password";
    } catch (const EIsamEngineError& e) { EXPECT_EQ(e.ErrorCode(), ISAM_NOTSUFFTABLERIGHTS); }
}

}  // namespace
