/*
 * Checks the server's catalogue of users, databases, procedures, events and settings, in memory
 * and through its password-protected file. Each test starts with a fresh engine, a temporary
 * folder and one empty TConfiguration on a file there. Adding, changing or deleting an entry saves
 * by itself, so a test usually makes a second object on the same path and loads it to see what was
 * stored. Such an object also plays the part of a restarted server or of another program at work
 * on the file. Messages from all of these objects end up in one shared log.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dbengine/core/engine.h"
#include "dbengine/core/scram.h"
#include "dbengine/server/config_file.h"
#include "dbengine/server/configuration.h"
#include "platform/os/system.h"
#include "support/temp_folder.h"

namespace {

class Catalogue : public ::testing::Test {
protected:
    // The file name has to be set before Make, which passes it on. Path() is joined to names
    // without a separator, so it must end in one.
    void SetUp() override {
        engine = CreateEngineObject();
        folder = temp.Path();
        file = folder + "isamsrv.scf";
        config = Make();
    }
    // The catalogue goes first: it was built on the engine, and its log handler writes to a member
    // of this fixture. Objects that a test makes locally are already gone by now.
    void TearDown() override {
        config.reset();
        FreeEngineObject();
    }
    // The object is bound to whatever file holds at the time of the call, so a test can reassign
    // file to open another path. Nothing is loaded here: until Load is called the object is empty,
    // without even the default administrator. The handler drops its first argument and keeps
    // "event message" as one text.
    std::unique_ptr<TConfiguration> Make(const std::string& password = "quorbinthal") {
        auto c = std::make_unique<TConfiguration>(*engine);
        c->SetFileName(file);
        c->SetPassword(password);
        c->OnLog = [this](uint8_t, uint8_t event, const std::string& m) {
            log.push_back(std::to_string(event) + " " + m);
        };
        return c;
    }
    // Binary mode keeps the bytes exact for comparison. A missing file reads as an empty string,
    // so a test that cares about existence has to check it separately.
    static std::string Read(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Turns the getters that fill a list into an expression, so that a result can be compared
    // inside one EXPECT.
    static std::vector<std::string> Names(const std::function<void(std::vector<std::string>&)>& get) {
        std::vector<std::string> list;
        get(list);
        return list;
    }

    TDataEngine* engine = nullptr;
    TTempFolder temp;
    std::string folder, file;
    std::unique_ptr<TConfiguration> config;
    // Holds the messages of every object from Make in order of arrival, so a test that expects an
    // exact log clears it first or has caused no earlier message.
    std::vector<std::string> log;
};

TEST_F(Catalogue, AddressPatterns) {
    TConfigSettings s = config->GetSettings();
    struct Case {
        std::vector<std::string> allowed, blocked;
        const char* address;
        bool expected;
    } cases[] = {
        {{"*"}, {"10.0.*"}, "10.0.1.2", false},
        {{"*"}, {"10.0.*"}, "192.168.1.1", true},
        {{"192.168.*", "127.0.0.1"}, {}, "127.0.0.1", true},
        {{"192.168.*"}, {}, "192.169.0.1", false},
        {{"HOST.*"}, {}, "host.example", true},  // letter case does not count
        {{"1?2"}, {}, "1x2", false},             // no one-character wildcard
        {{}, {}, "127.0.0.1", false},            // nothing allowed
        {{"*1"}, {"*"}, "1", false},
    };
    // One settings object serves all cases. Both lists are replaced each time, so no pattern of an
    // earlier case stays in force.
    for (const Case& c : cases) {
        s.AllowedAddresses = c.allowed;
        s.BlockedAddresses = c.blocked;
        config->SetSettings(s);
        EXPECT_EQ(config->IsAddressAllowed(c.address), c.expected) << c.address;
    }
}

TEST_F(Catalogue, NamesAreUniqueIgnoringLetterCase) {
    EXPECT_TRUE(config->AddUser("Bob", "Pw", "first", false));
    EXPECT_FALSE(config->AddUser("BOB", "x", "", true));
    bool failed = false;
    EXPECT_TRUE(config->AddDatabase("Sales", "", "", failed));
    EXPECT_FALSE(config->AddDatabase("sales", "", "", failed));
    EXPECT_TRUE(config->AddProcedure("Run", ""));
    EXPECT_FALSE(config->AddProcedure("RUN", ""));
    EXPECT_TRUE(config->AddEvent("Nightly", TConfigEvent()));
    EXPECT_FALSE(config->AddEvent("NIGHTLY", TConfigEvent()));
    // Entries for database users are patterns, and the pattern itself is the key within its
    // database. "b*" and "B*" are therefore the same entry, and the second call is refused even
    // though its rights differ.
    EXPECT_TRUE(config->AddDatabaseUser("SALES", "b*", 1));
    EXPECT_FALSE(config->AddDatabaseUser("Sales", "B*", 3));
    // Found in any case; the password counts every letter.
    EXPECT_TRUE(config->CheckLogin("bob", "Pw", "10.1.1.1"));
    EXPECT_FALSE(config->CheckLogin("bob", "pw", "10.1.1.1"));
    // Blanks count too: nothing is trimmed from the password before it is compared.
    EXPECT_FALSE(config->CheckLogin("bob", "Pw ", "10.1.1.1"));
    // Sorted ignoring case.
    config->AddUser("alice", "", "", false);
    config->AddUser("Carl", "", "", false);
    // Plain byte order would put "Bob" and "Carl" before "alice", since ASCII capitals come before
    // small letters.
    EXPECT_EQ(Names([&](auto& l) { config->GetUserNames(l); }),
              (std::vector<std::string>{"alice", "Bob", "Carl"}));
}

TEST_F(Catalogue, DefaultAdministratorOnlyFromLoopbackUntilItsPasswordChanges) {
    config->Load();  // no file: the defaults
    EXPECT_TRUE(config->IsAdministrator("admin"));
    EXPECT_TRUE(config->CheckLogin("Admin", "KVXopur", "127.0.0.1"));
    EXPECT_FALSE(config->CheckLogin("Admin", "kvxopur", "127.0.0.1"));
    // Name and password are right here, so only the address can refuse the login.
    EXPECT_FALSE(config->CheckLogin("Admin", "KVXopur", "192.168.4.4"));
    ASSERT_TRUE(config->SetUserPassword("ADMIN", "n3w"));
    // The address refused above gets in once the password is a new one.
    EXPECT_TRUE(config->CheckLogin("Admin", "n3w", "192.168.4.4"));
    // The allowed list admits every address, so the limit to loopback does not come from the
    // address patterns.
    EXPECT_EQ(config->GetSettings().AllowedAddresses, (std::vector<std::string>{"*"}));
}

// Rights are those of one entry; they are not added up over all entries that match. For ann on
// Team both "a*" and "ann" match, and "a*" comes first because '*' sorts before 'n'. She gets 1,
// the read bit alone, without the insert bit of her own entry, although that entry was added
// earlier.
TEST_F(Catalogue, RightsComeFromTheFirstMatchingEntryInSortedOrder) {
    bool failed = false;
    ASSERT_TRUE(config->AddDatabase("Open", "", "", failed));
    ASSERT_TRUE(config->AddDatabase("Team", "", "", failed));
    ASSERT_TRUE(config->AddDatabase("Closed", "", "", failed));
    config->AddDatabaseUser("Open", "*", 1 << drRead);
    config->AddDatabaseUser("Team", "ann", (1 << drRead) | (1 << drInsert));
    config->AddDatabaseUser("Team", "a*", 1 << drRead);  // sorts before "ann"
    // An administrator needs no entry: root gets 2047, which is 0x7FF or eleven set bits, on a
    // database that lists nobody.
    config->AddUser("root", "", "", true);
    struct Case {
        const char* user;
        const char* database;
        uint32_t rights;
    } cases[] = {
        {"zed", "Open", 1},   {"ann", "Team", 1},       {"bob", "Team", 0},
        {"zed", "Closed", 0}, {"root", "Closed", 2047}, {"zed", "Missing", 0},
    };
    // A user without a matching entry and a database that does not exist both give 0, not an
    // error.
    for (const Case& c : cases) EXPECT_EQ(config->GetDatabaseRights(c.user, c.database), c.rights) << c.user;
    // With true the list is cut down to what the user has rights to, which for root is everything.
    // With false all three databases are listed, whoever asks.
    EXPECT_EQ(Names([&](auto& l) { config->GetDatabaseNames("zed", true, l); }),
              (std::vector<std::string>{"Open"}));
    EXPECT_EQ(Names([&](auto& l) { config->GetDatabaseNames("root", true, l); }).size(), 3u);
    EXPECT_EQ(Names([&](auto& l) { config->GetDatabaseNames("zed", false, l); }).size(), 3u);
    std::string directory;
    // The directory is handed out only to a user with rights: bob matches no entry of Team, ann
    // does. The database name is found in any letter case.
    EXPECT_FALSE(config->GetDatabaseDirectory("bob", "Team", directory));
    EXPECT_TRUE(config->GetDatabaseDirectory("ann", "team", directory));
    config->AddProcedure("Report", "");
    config->AddProcedureUser("Report", "a*", 1);
    // Procedures have user patterns of their own, and the filter works on them in the same way:
    // "a*" covers ann and not zed.
    EXPECT_EQ(Names([&](auto& l) { config->GetProcedureNames("zed", true, l); }).size(), 0u);
    EXPECT_EQ(Names([&](auto& l) { config->GetProcedureNames("ann", true, l); }).size(), 1u);
}

TEST_F(Catalogue, DatabaseDirectories) {
    bool failed = true;
    // failed starts as true so that the check below proves the call itself sets it to false.
    ASSERT_TRUE(config->AddDatabase("Rel", "d", "zid-rel-test/sub", failed));
    EXPECT_FALSE(failed);
    std::string description, stored, full;
    ASSERT_TRUE(config->GetDatabase("rel", description, stored));
    // The path is kept with backslashes, although it was given with a forward slash.
    EXPECT_EQ(stored, "zid-rel-test\\sub");
    // Without this entry the lookup of the directory below would be refused for user x.
    ASSERT_TRUE(config->AddDatabaseUser("Rel", "*", 1));
    ASSERT_TRUE(config->GetDatabaseDirectory("x", "Rel", full));
    // A relative directory is resolved against the current directory, and the separators are
    // turned back into forward slashes.
    EXPECT_EQ(full, GetCurrentDirectoryShort() + "/zid-rel-test/sub");
    EXPECT_TRUE(std::filesystem::is_directory(full));
    // The relative path lies in the working directory and not in the temporary folder, so the test
    // has to remove it itself.
    std::filesystem::remove_all(GetCurrentDirectoryShort() + "/zid-rel-test");
    // A folder that cannot be made: nothing is added.
    std::ofstream(folder + "plain") << "x";
    EXPECT_FALSE(config->AddDatabase("Bad", "", folder + "plain/below", failed));
    EXPECT_TRUE(failed);
    EXPECT_FALSE(config->GetDatabase("Bad", description, stored));
    // The return value and failed say different things. An unknown database returns false with
    // failed cleared, while a folder that could not be made returns false with failed set.
    EXPECT_FALSE(config->ModifyDatabase("Missing", "", "", failed));
    EXPECT_FALSE(failed);
}

TEST_F(Catalogue, PasswordsAreKeptAsVerifiersAndOlderRecordsAreConverted) {
    config->AddUser("Ann", "pw1", "", false);
    std::string stored, description;
    bool admin = false;
    ASSERT_TRUE(config->GetUser("Ann", stored, description, admin));
    EXPECT_TRUE(scram::IsVerifier(stored));
    // WriteBody gives the bytes in readable form, so a password kept as text would be found by a
    // plain search.
    std::vector<uint8_t> body = TConfigFileCodec::WriteBody(*config);
    const std::string plain(body.begin(), body.end());
    EXPECT_EQ(plain.find("pw1"), std::string::npos);
    // An older configuration kept the password itself in the record.
    const size_t at = plain.find(stored);
    ASSERT_NE(at, std::string::npos);
    // Each text in the body follows a four-byte length, lowest byte first. The cut at - 4 drops
    // the verifier's length as well, and 3, 0, 0, 0 and "pw1" take its place. The explicit size of
    // 7 is needed because the literal contains zero bytes, at which a plain C string would end.
    std::string older =
        plain.substr(0, at - 4) + std::string("\x03\0\0\0pw1", 7) + plain.substr(at + stored.size());
    auto old = Make();
    TConfigFileCodec::ReadBody(*old, reinterpret_cast<const uint8_t*>(older.data()), older.size());
    ASSERT_TRUE(old->GetUser("Ann", stored, description, admin));
    ASSERT_EQ(stored, "pw1");
    // The result is the number of records converted. The second call returns 0 because a verifier
    // is recognised and not converted again.
    EXPECT_EQ(old->ConvertOldPasswords(), 1);
    EXPECT_EQ(old->ConvertOldPasswords(), 0);
    ASSERT_TRUE(old->GetUser("Ann", stored, description, admin));
    EXPECT_TRUE(scram::IsVerifier(stored));
    EXPECT_TRUE(old->CheckLogin("Ann", "pw1", "10.0.0.1"));
    EXPECT_FALSE(old->CheckLogin("Ann", "pw2", "10.0.0.1"));
    // The converted record was saved, and a verifier given back (as an
    // administrator's tool does with a user it changes) is kept as it is.
    auto loaded = Make();
    loaded->Load();
    std::string reloaded;
    ASSERT_TRUE(loaded->GetUser("Ann", reloaded, description, admin));
    EXPECT_EQ(reloaded, stored);
    ASSERT_TRUE(loaded->ModifyUser("Ann", stored, "changed", false));
    ASSERT_TRUE(loaded->GetUser("Ann", reloaded, description, admin));
    EXPECT_EQ(reloaded, stored);
}

TEST_F(Catalogue, SavedFileLoadsBackEverythingItCarries) {
    TConfigSettings s = config->GetSettings();
    s.AllowedAddresses = {"10.*", "127.0.0.1"};
    s.BlockedAddresses = {"10.9.*"};
    s.LoginsDisabled = 1;
    s.MaxConnections = 7;
    s.ConnectionTimeout = 90;
    s.SweepInterval = 11;
    s.DeadSessionExpiry = 12;
    s.DeadSessionLimit = 13;
    s.TempDirectory = folder + "tmp";
    config->SetSettings(s);
    config->AddUser("Ann", "pw1", "the first", true);
    config->AddUser("Ben", "pw2", "", false);
    EXPECT_TRUE(config->SetStatementTimeLimit("ann", 30));
    EXPECT_TRUE(config->SetStatementTimeLimit("*", 300));
    // A limit can be set for an existing user or for "*", but not for an unknown name.
    EXPECT_FALSE(config->SetStatementTimeLimit("nobody", 5));
    bool failed;
    config->AddDatabase("Main", "not kept", "", failed);
    config->AddDatabaseUser("Main", "a*", 0x7FF);
    config->AddDatabaseUser("Main", "*", 1);
    config->AddProcedure("Proc", "not kept either");
    TConfigEvent e;
    e.Description = "weekly clean";
    e.RunKind = rkMonthly;
    e.StartDate = 45000;
    // The dates and times are floating-point values with fractions such as .75 and .25, which
    // binary holds exactly, so the comparison after loading can be exact.
    e.EndDate = 46000.75;
    e.StartTime = 0.25;
    e.EndTime = 0.5;
    e.Interval = 3;
    // The flags are uneven on purpose of the check: a list read back shifted by one place would
    // not compare equal.
    e.WeekdayFlags = {1, 0, 1, 0, 1, 0, 1};
    e.DayByte = '!';
    e.Weekday = 3;
    e.MonthFlags = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    config->AddEvent("Clean", e);
    config->SetEventLastRun("Clean", 45555.5);
    config->SetEventRunning("Clean", true);

    auto loaded = Make();
    loaded->Load();
    EXPECT_TRUE(log.empty());
    TConfigSettings t = loaded->GetSettings();
    EXPECT_EQ(t.AllowedAddresses, s.AllowedAddresses);
    EXPECT_EQ(t.BlockedAddresses, s.BlockedAddresses);
    EXPECT_EQ(std::tie(t.LoginsDisabled, t.MaxConnections, t.ConnectionTimeout, t.SweepInterval,
                       t.DeadSessionExpiry, t.DeadSessionLimit, t.TempDirectory),
              std::tie(s.LoginsDisabled, s.MaxConnections, s.ConnectionTimeout, s.SweepInterval,
                       s.DeadSessionExpiry, s.DeadSessionLimit, s.TempDirectory));
    std::string password, description, directory;
    bool admin = false;
    ASSERT_TRUE(loaded->GetUser("ann", password, description, admin));
    EXPECT_EQ(std::tie(description, admin), std::make_tuple(std::string("the first"), true));
    // What comes back is a verifier and not the password, so the two cannot be compared as plain
    // texts.
    EXPECT_TRUE(TConfiguration::SamePassword(password, "pw1"));
    ASSERT_TRUE(loaded->GetDatabase("Main", description, directory));
    EXPECT_EQ(description, "");
    uint32_t rights = 0;
    EXPECT_TRUE(loaded->GetDatabaseUser("Main", "A*", rights));
    EXPECT_EQ(rights, 0x7FFu);
    EXPECT_EQ(Names([&](auto& l) { loaded->GetDatabaseUserNames("Main", l); }),
              (std::vector<std::string>{"*", "a*"}));
    // Procedures exist only in memory, and so do database descriptions, which is why the
    // description above came back empty.
    EXPECT_FALSE(loaded->GetProcedure("Proc", description));
    TConfigEvent back;
    ASSERT_TRUE(loaded->GetEvent("clean", back));
    EXPECT_EQ(back.Description, e.Description);
    EXPECT_EQ(std::tie(back.RunKind, back.StartDate, back.EndDate, back.StartTime, back.EndTime,
                       back.Interval, back.WeekdayFlags, back.DayByte, back.Weekday, back.MonthFlags),
              std::tie(e.RunKind, e.StartDate, e.EndDate, e.StartTime, e.EndTime, e.Interval, e.WeekdayFlags,
                       e.DayByte, e.Weekday, e.MonthFlags));
    EXPECT_EQ(back.LastRun, 45555.5);
    // Time limits: the user's own, else that of every user.
    EXPECT_EQ(loaded->GetStatementTimeLimit("ANN"), 30u);
    EXPECT_EQ(loaded->GetStatementTimeLimit("Ben"), 300u);
    // Running was set to true before, but it describes the moment and does not come back from the
    // file.
    EXPECT_EQ(back.Running, 0);
    // Loading does not count as a change, so it leads to no save of its own.
    EXPECT_FALSE(loaded->Modified());
    // The backup holds the file as it was before the latest save.
    ASSERT_TRUE(std::filesystem::exists(folder + "isamsrv.scb"));
    // Make takes its path from file, so this opens the backup as if it were the catalogue.
    file = folder + "isamsrv.scb";
    auto previous = Make();
    previous->Load();
    TConfigEvent old;
    ASSERT_TRUE(previous->GetEvent("Clean", old));
    // The latest save was the one that stored LastRun, so the backup has the event from before it,
    // with 0. Had SetEventRunning saved as well, 45555.5 would have moved into the backup.
    EXPECT_EQ(old.LastRun, 0);
}

TEST_F(Catalogue, UnreadableFilesRefuseToLoadAndStayAsTheyAre) {
    config->AddUser("Ann", "pw", "", false);
    const std::string good = Read(file);
    struct Case {
        const char* what;
        std::string bytes;
        // Only the first case changes the password. Its bytes are intact, so it fails on the key
        // alone, while the others fail on their contents.
        std::string password;
    } cases[] = {
        {"another password", good, "other"},
        {"cut short", good.substr(0, good.size() / 2), "quorbinthal"},
        {"only a version", good.substr(0, 8), "quorbinthal"},
        {"older layout", std::string("\x10\x27\0\0\0\0\0\0", 8) + "junk", "quorbinthal"},
        {"garbage", std::string(5000, '\x5a'), "quorbinthal"},
    };
    for (const Case& c : cases) {
        // The stream is a temporary that closes at the end of the statement, so the bytes are on
        // disk before Load opens the file.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        log.clear();
        auto loaded = Make(c.password);
        EXPECT_THROW(loaded->Load(), EConfigurationUnreadable) << c.what;
        // One refusal gives exactly one message, and the log was cleared above so that earlier
        // cases do not count.
        ASSERT_EQ(log.size(), 1u) << c.what;
        EXPECT_EQ(log[0], "14 Configuration file " + file + " cannot be read, the server does not start");
        // No defaults: the well-known administrator does not log in.
        EXPECT_FALSE(loaded->IsAdministrator("Admin")) << c.what;
        EXPECT_EQ(Read(file), c.bytes) << c.what;
        EXPECT_FALSE(std::filesystem::exists(file + ".bad")) << c.what;
        EXPECT_FALSE(loaded->Modified());
        // Freeing it writes nothing either.
        loaded.reset();
        EXPECT_EQ(Read(file), c.bytes) << c.what;
    }
}

TEST_F(Catalogue, PasswordInOtherLetterCaseKeepsTheKey) {
    auto a = Make("Secret");
    a->AddUser("u", "", "", false);
    auto b = Make("Secret");
    b->SetPassword("SECRET");  // the same, ignoring case: nothing changes
    // Load would throw EConfigurationUnreadable if the key no longer fitted the file that was
    // written under the first spelling.
    b->Load();
    std::vector<std::string> users;
    b->GetUserNames(users);
    EXPECT_EQ(users, (std::vector<std::string>{"u"}));
}

TEST_F(Catalogue, FailedSaveLeavesTheFileAndItsBackup) {
    config->AddUser("Ann", "", "", false);
    // The second save is what creates a backup, so there is one to compare afterwards.
    config->AddUser("Ben", "", "", false);
    const std::string before = Read(file), backup = Read(folder + "isamsrv.scb");
    std::filesystem::create_directory(file + ".tmp");  // the temporary file cannot be made
    config->AddUser("Cy", "", "", false);
    // A failed save is logged and does not throw out of AddUser; the new user stays in memory.
    EXPECT_EQ(log, (std::vector<std::string>{"14 Server could not save configuration file to disk"}));
    EXPECT_EQ(Read(file), before);
    EXPECT_EQ(Read(folder + "isamsrv.scb"), backup);
    // The change stays marked as unsaved, and that is what makes the later Save write.
    EXPECT_TRUE(config->Modified());
    std::filesystem::remove(file + ".tmp");
    config->Save();  // tries again
    auto loaded = Make();
    loaded->Load();
    std::vector<std::string> users;
    loaded->GetUserNames(users);
    // Ann, Ben and Cy: the user whose save failed has reached the file after all.
    EXPECT_EQ(users.size(), 3u);
}

TEST_F(Catalogue, FilesAreForTheOwnerOnly) {
    config->AddUser("Ann", "", "", false);
    config->AddUser("Ben", "", "", false);  // the second save leaves a backup
    for (const std::string& name : {file, folder + "isamsrv.scb"}) {
        ASSERT_TRUE(std::filesystem::exists(name)) << name;
        // The mask leaves the nine permission bits for owner, group and others, and just owner
        // read and write may be set.
        EXPECT_EQ(std::filesystem::status(name).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << name;
    }
}

TEST_F(Catalogue, ReloadTakesUpTheFileOrKeepsWhatItHolds) {
    config->AddUser("Ann", "", "", false);
    auto other = Make();
    // This object starts from the stored file, so it knows Ann and can delete her.
    other->Load();
    other->AddUser("Ben", "", "", false);
    other->DeleteUser("Ann");
    // Reload replaces the users and does not merge them: Ben appears and Ann is gone.
    ASSERT_TRUE(config->Reload());
    EXPECT_EQ(Names([&](auto& l) { config->GetUserNames(l); }), (std::vector<std::string>{"Ben"}));
    // A file that does not read leaves everything as it was, and in place.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "not a catalogue";
    // Unlike Load, which throws on an unreadable file, Reload returns false, so a running server
    // can go on with what it has.
    EXPECT_FALSE(config->Reload());
    EXPECT_EQ(Names([&](auto& l) { config->GetUserNames(l); }), (std::vector<std::string>{"Ben"}));
    EXPECT_EQ(Read(file), "not a catalogue");
}

// The server's catalogue and the server program's offline commands share
// the file: neither writes over what the other added.
TEST_F(Catalogue, ChangesOfAnotherProgramAreTakenInNotWrittenOver) {
    // There is no file yet, so this brings in the default administrator, who is saved with the
    // first change and appears as "Admin" in the lists below.
    config->Load();
    config->AddUser("Ann", "pw", "", false);
    config->AddProcedure("Tidy", "memory only");
    bool failed = false;
    ASSERT_TRUE(config->AddDatabase("Stars", "memory only", folder + "stars", failed));
    auto offline = Make();
    offline->Load();
    // This save makes the file newer than what config holds in memory.
    ASSERT_TRUE(offline->AddUser("Erin", "pw", "", false));

    // The running catalogue changes a setting: Erin is taken in, not lost.
    TConfigSettings settings = config->GetSettings();
    settings.MaxConnections = 120;
    config->SetSettings(settings);
    const std::vector<std::string> both{"Admin", "Ann", "Erin"};
    EXPECT_EQ(Names([&](auto& l) { config->GetUserNames(l); }), both);
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("changed by another program"), std::string::npos) << log.back();
    // What the file does not carry stays as it was.
    std::string description, directory;
    EXPECT_TRUE(config->GetProcedure("Tidy", description));
    ASSERT_TRUE(config->GetDatabase("Stars", description, directory));
    EXPECT_EQ(description, "memory only");

    // Another offline change, then the running catalogue's last save (when
    // the server is freed): it takes the file in instead of writing.
    ASSERT_TRUE(offline->AddUser("Finn", "pw", "", false));
    config->Save();
    auto reader = Make();
    reader->Load();
    EXPECT_EQ(Names([&](auto& l) { reader->GetUserNames(l); }),
              (std::vector<std::string>{"Admin", "Ann", "Erin", "Finn"}));
    // Finn was added by an object loaded before 120 was set. Finding both shows that neither
    // program undid the other's change.
    EXPECT_EQ(reader->GetSettings().MaxConnections, 120);

    // A reload keeps the procedures and descriptions as well.
    ASSERT_TRUE(offline->DeleteUser("Ann"));
    ASSERT_TRUE(config->Reload());
    EXPECT_EQ(Names([&](auto& l) { config->GetUserNames(l); }),
              (std::vector<std::string>{"Admin", "Erin", "Finn"}));
    EXPECT_TRUE(config->GetProcedure("Tidy", description));
    ASSERT_TRUE(config->GetDatabase("Stars", description, directory));
    EXPECT_EQ(description, "memory only");
}

TEST_F(Catalogue, MissingFileGivesDefaultsAndWritesNothingUntilAChange) {
    config->Load();
    EXPECT_TRUE(log.empty());
    // Nothing has changed since loading, so there is nothing to write and no file appears.
    config->Save();
    EXPECT_FALSE(std::filesystem::exists(file));
    // An empty catalogue is counts of zero and padding to 4096 bytes.
    auto empty = Make();
    std::vector<uint8_t> body = TConfigFileCodec::WriteBody(*empty);
    ASSERT_EQ(body.size(), 4096u);
    EXPECT_EQ(body[0] | body[1] | body[2] | body[3], 0);
    // A text longer than 255 bytes makes the body unreadable.
    body[0] = 1;
    body[4] = 0x2C;
    body[5] = 0x01;  // 300
    EXPECT_ANY_THROW(TConfigFileCodec::ReadBody(*empty, body.data(), body.size()));
}

}  // namespace
