/*
 * Checks TIniFile against real files in a temporary folder: lookups, defaults, in-place edits,
 * code pages, limits and refused saves. Writes stay in the object as pending changes until
 * UpdateFile or the destructor puts them into the file, while reads already see them. A save
 * touches only the lines concerned and raises EIniFileException when the file cannot be read or
 * written, whereas a read then gives the caller's default. One test runs in a child process,
 * because it may have to give up root rights for good.
 */
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/exceptions.h"
#include "platform/base/ini_file.h"
#include "platform/base/strings.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

// Mixed case, comments, an unknown section, CR LF breaks, blanks and quotes.
const std::string SettingsFile = "; user settings\r\n"
                                 "[System]\r\n"
                                 "SaveOnExit=1\r\n"
                                 "HouseSystem = 2 \r\n"
                                 "; the orb set\r\n"
                                 "OrbisName=\"  Medium  \"\r\n"
                                 "\r\n"
                                 "[Unknown Things]\r\n"
                                 "Whatever=keep me\r\n"
                                 "a line without equals\r\n"
                                 "\r\n"
                                 "[WINDOWS]\r\n"
                                 "Main=5,6,700,500,2\r\n";

class IniFileTest : public ::testing::Test {
protected:
    TTempFolder Folder;
    // A fixed mixed-case spelling; some tests open the same file under another one.
    std::string Name() const { return Folder.Path("ZAZed.INI"); }
};

TEST_F(IniFileTest, ReadsKeysAndSectionsWithoutRegardToCase) {
    Folder.WriteFile("ZAZed.INI", SettingsFile);
    TIniFile ini(Name());
    EXPECT_EQ(ini.ReadString("system", "SAVEONEXIT", "x"), "1");
    // The line is "HouseSystem = 2 " in the file; the blanks around key and value must go before
    // the number is parsed.
    EXPECT_EQ(ini.ReadInteger("SYSTEM", "housesystem", 0), 2);
    // Quotes protect the blanks inside them and are not part of the value.
    EXPECT_EQ(ini.ReadString("System", "OrbisName", ""), "  Medium  ");
    EXPECT_EQ(ini.ReadString("Windows", "main", ""), "5,6,700,500,2");
    EXPECT_TRUE(ini.ReadBool("System", "SaveOnExit", false));
    EXPECT_TRUE(ini.SectionExists("unknown things"));
    EXPECT_TRUE(ini.ValueExists("Unknown Things", "WHATEVER"));
    // A line without an equals sign is no key, though saving keeps it.
    EXPECT_FALSE(ini.ValueExists("Unknown Things", "a line without equals"));
}

TEST_F(IniFileTest, MissingFileSectionOrKeyGivesTheDefault) {
    Folder.WriteFile("ZAZed.INI", SettingsFile);
    TIniFile ini(Name());
    // Opening a file that does not exist is no error; the object simply reads as empty.
    TIniFile missing(Folder.Path("nothing.ini"));
    EXPECT_EQ(missing.ReadString("System", "SaveOnExit", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadString("NoSuchSection", "SaveOnExit", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadString("System", "NoSuchKey", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadInteger("System", "NoSuchKey", -7), -7);
    EXPECT_TRUE(ini.ReadBool("System", "NoSuchKey", true));
    // a key of one section is not found in another
    EXPECT_EQ(ini.ReadString("Windows", "SaveOnExit", "dflt"), "dflt");
    EXPECT_FALSE(missing.SectionExists("System"));
}

TEST_F(IniFileTest, MalformedNumbersAndBooleansGiveTheDefault) {
    Folder.WriteFile("x.ini", "[N]\nText=12abc\nEmpty=\nHex=0x1F\nDollar=$10\nBig=99999999999\nNeg=-3\n"
                              "Yes=1\nNo=0\nTwo=2\nWord=true\n");
    TIniFile ini(Folder.Path("x.ini"));
    // 42 is the default passed in, so it marks the refused texts: trailing letters, an empty value
    // and a number beyond 32 bits. The prefixes 0x and $ both mean hex, giving 31 for 0x1F and 16
    // for $10.
    struct {
        const char* Key;
        int Expected;
    } ints[] = {{"Text", 42}, {"Empty", 42}, {"Hex", 31}, {"Dollar", 16}, {"Big", 42}, {"Neg", -3}};
    for (const auto& c : ints) EXPECT_EQ(ini.ReadInteger("N", c.Key, 42), c.Expected) << c.Key;
    EXPECT_TRUE(ini.ReadBool("N", "Yes", false));
    EXPECT_FALSE(ini.ReadBool("N", "No", true));
    EXPECT_TRUE(ini.ReadBool("N", "Two", false));    // any non-zero number
    EXPECT_FALSE(ini.ReadBool("N", "Word", false));  // not a number: the default
    EXPECT_TRUE(ini.ReadBool("N", "Word", true));
    // an empty value is a value, not a missing key
    EXPECT_EQ(ini.ReadString("N", "Empty", "dflt"), "");
}

TEST_F(IniFileTest, WritingKeepsEveryOtherLineByteForByte) {
    Folder.WriteFile("ZAZed.INI", SettingsFile);
    // The mode is set before the object opens the file, so that a save which replaces the file and
    // forgets its mode is caught at the end.
    chmod(Name().c_str(), 0640);
    {
        // This block never calls UpdateFile: the save happens in the destructor at its closing
        // brace, after the check that the file is still unchanged.
        TIniFile ini(Name());
        ini.WriteInteger("system", "HOUSESYSTEM", 1);           // in place, spelling of the file kept
        ini.WriteBool("System", "ChkStrong", true);             // new key at the end of its section
        ini.WriteString("Startup", "Place", "Denmark|Aarhus");  // new section at the end
        EXPECT_EQ(Folder.ReadFile("ZAZed.INI"), SettingsFile);  // nothing written yet
    }
    // The changed line keeps everything up to its equals sign, including the blank before it, and
    // only the text after it is replaced. The new key goes in front of the blank line that ends
    // its section, so the spacing between sections survives.
    const std::string expected = "; user settings\r\n"
                                 "[System]\r\n"
                                 "SaveOnExit=1\r\n"
                                 "HouseSystem =1\r\n"
                                 "; the orb set\r\n"
                                 "OrbisName=\"  Medium  \"\r\n"
                                 "ChkStrong=1\r\n"
                                 "\r\n"
                                 "[Unknown Things]\r\n"
                                 "Whatever=keep me\r\n"
                                 "a line without equals\r\n"
                                 "\r\n"
                                 "[WINDOWS]\r\n"
                                 "Main=5,6,700,500,2\r\n"
                                 "[Startup]\r\n"
                                 "Place=Denmark|Aarhus\r\n";
    EXPECT_EQ(Folder.ReadFile("ZAZed.INI"), expected);
    struct stat st {};
    stat(Name().c_str(), &st);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the file keeps its permissions
}

TEST_F(IniFileTest, WriteCreatesTheFileAndValuesReadBackAsWritten) {
    // Several of these would be changed by the reader's trimming and quote removal, such as blanks
    // at the ends or a value in quotes, so the writer has to store them in a form that reads back
    // unchanged. The lone opening quote must not be taken for a quoted value.
    const std::string values[] = {
        "plain", "  blanks around  ", "\"quoted\"", "'single'", "a=b;c", "", "Ærø ÉÜ", "\"half"};
    {
        TIniFile ini(Folder.Path("new.ini"));
        for (size_t i = 0; i < std::size(values); ++i)
            ini.WriteString("S", "K" + std::to_string(i), values[i]);
        ini.UpdateFile();
        // A successful save leaves nothing pending.
        EXPECT_FALSE(ini.Modified());
    }
    TIniFile again(Folder.Path("NEW.INI"));
    for (size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(again.ReadString("S", "K" + std::to_string(i), "dflt"), values[i]) << i;
    // the file holds the code page's bytes
    EXPECT_NE(Folder.ReadFile("new.ini").find("K6=\xC6r\xF8 \xC9\xDC"), std::string::npos);
}

TEST_F(IniFileTest, ConvertsWithTheCodePageItIsGiven) {
    Folder.WriteFile("GR.INI", "[\xCC\xE5\xED\xFD]\n\xD4\xDF\xF4\xEB\xEF\xF2=\xC1\xE8\xDE\xED\xE1\n");
    // The page converts names and values both ways: callers pass and receive UTF-8, while the file
    // holds one byte for each Greek letter.
    TIniFile ini(Folder.Path("GR.INI"), cpGreek);
    EXPECT_EQ(ini.ReadString("ΜΕΝΎ", "τίτλος", ""), "Αθήνα");  // Greek letters match without regard to case
    // The name differs in case from the section in the file, so this must edit the existing line
    // and not add a section. The bare LF breaks of the file are kept as well.
    ini.WriteString("Μενύ", "Τίτλος", "Ρόδος");
    ini.UpdateFile();
    EXPECT_EQ(Folder.ReadFile("GR.INI"),
              "[\xCC\xE5\xED\xFD]\n\xD4\xDF\xF4\xEB\xEF\xF2=\xD1\xFC\xE4\xEF\xF2\n");
}

TEST_F(IniFileTest, SectionListsAndDeletions) {
    // A second section of the same name, differing in case, is added at the end to test
    // duplicates.
    Folder.WriteFile("ZAZed.INI", SettingsFile + "[system]\r\nLater=1\r\n");
    TIniFile ini(Name());
    TStringList list;
    ini.ReadSections(list);
    // The repeated section is listed once, in the spelling of its first appearance.
    EXPECT_EQ(list.Text(), "System\r\nUnknown Things\r\nWINDOWS\r\n");
    ini.ReadSection("SYSTEM", list);  // the first of equal sections counts
    // The list holds keys only: no comment lines, and not Later, which stands in the second
    // [system].
    EXPECT_EQ(list.Text(), "SaveOnExit\r\nHouseSystem\r\nOrbisName\r\n");
    ini.ReadSectionValues("System", list);
    EXPECT_EQ(list.Values("housesystem"), "2");
    // The list is reused between calls, so a count of 3 also shows that each call replaces the old
    // contents.
    EXPECT_EQ(list.Count(), 3);

    ini.DeleteKey("System", "HOUSESYSTEM");
    ini.EraseSection("unknown things");
    // Deletions are visible to reads before anything is saved.
    EXPECT_FALSE(ini.ValueExists("System", "HouseSystem"));
    EXPECT_FALSE(ini.SectionExists("Unknown Things"));
    ini.UpdateFile();
    std::string text = Folder.ReadFile("ZAZed.INI");
    EXPECT_EQ(text.find("HouseSystem"), std::string::npos);
    EXPECT_EQ(text.find("keep me"), std::string::npos);
    // The section after the erased one must survive whole, header included.
    EXPECT_NE(text.find("[WINDOWS]\r\nMain=5,6,700,500,2\r\n"), std::string::npos);
}

TEST_F(IniFileTest, TwoObjectsOnOneFileKeepEachOthersChanges) {
    TIniFile first(Name());
    // The file does not exist yet, so the two spellings can meet only once the first save has
    // created it.
    TIniFile second(Folder.Path("zazed.ini"));
    first.WriteString("A", "One", "1");
    second.WriteString("B", "Two", "2");
    first.UpdateFile();
    // The object was made before that save and holds a pending change of its own, so it must look
    // at the file again instead of trusting an earlier copy.
    EXPECT_EQ(second.ReadString("a", "one", ""), "1");  // sees the other's write
    // This save has to apply its change to the file as it now is; writing out an older copy would
    // lose section A.
    second.UpdateFile();
    TIniFile third(Name());
    EXPECT_EQ(third.ReadString("A", "One", ""), "1");
    EXPECT_EQ(third.ReadString("B", "Two", ""), "2");
}

TEST_F(IniFileTest, RefusesNamesAndValuesThatCannotBeStored) {
    TIniFile ini(Name());
    // Each refused name or value would read back as something else: ] ends the section name early,
    // = splits the key, a leading ; makes a comment and a line break starts a new line.
    EXPECT_THROW(ini.WriteString("", "K", "v"), EIniFileException);
    EXPECT_THROW(ini.WriteString("S]", "K", "v"), EIniFileException);
    EXPECT_THROW(ini.WriteString("S", "K=1", "v"), EIniFileException);
    EXPECT_THROW(ini.WriteString("S", ";K", "v"), EIniFileException);
    EXPECT_THROW(ini.WriteString("S", "K", "two\r\nlines"), EIniFileException);
    // A refused write leaves no pending change, so the destructor has nothing to save.
    EXPECT_FALSE(ini.Modified());
}

TEST_F(IniFileTest, GarbageReadsAsDefaultsAndNeverCrashes) {
    std::string garbage;
    // 7919 is odd, so the sequence runs through all 256 byte values, including zero, CR, LF and
    // the bracket and equals characters.
    for (int i = 0; i < 5000; ++i) garbage.push_back(static_cast<char>((i * 7919) % 256));
    // Broken headers and empty keys follow; the last two lines form the one section that is looked
    // up below.
    garbage += "\n[\n]\n=\n[]x\n==\n[S\nK=v\n";
    Folder.WriteFile("bad.ini", garbage);
    TIniFile ini(Folder.Path("bad.ini"));
    EXPECT_EQ(ini.ReadString("Nope", "K", "d"), "d");
    EXPECT_EQ(ini.ReadString("S", "K", "d"), "v");  // "[S" without "]" still opens a section
    ini.WriteString("New", "K", "1");
    ini.UpdateFile();
    // what the reader did not understand is still there
    EXPECT_EQ(Folder.ReadFile("bad.ini").substr(0, garbage.size()), garbage);
}

TEST_F(IniFileTest, AFolderOrOversizedFileGivesDefaultsAndIsNotOverwritten) {
    mkdir(Folder.Path("folder.ini").c_str(), 0755);
    TIniFile folder(Folder.Path("folder.ini"));
    EXPECT_EQ(folder.ReadString("S", "K", "d"), "d");
    folder.WriteString("S", "K", "v");
    // The failed change is still pending when the object is destroyed, so an error in the
    // destructor's own save must not escape it; an exception leaving a destructor normally ends
    // the program.
    EXPECT_THROW(folder.UpdateFile(), EIniFileException);

    Folder.WriteFile("huge.ini", "[S]\nK=v\n");
    // Growing the file fills it with zero bytes, so the valid section at its start remains, yet
    // the oversized file is treated as unreadable.
    ASSERT_EQ(truncate(Folder.Path("huge.ini").c_str(), 17 * 1024 * 1024), 0);  // sparse
    TIniFile huge(Folder.Path("huge.ini"));
    EXPECT_EQ(huge.ReadString("S", "K", "d"), "d");
    huge.WriteString("S", "Other", "v");
    // Saving has to fail: writing only what the object knows would throw away the contents it
    // declined to read.
    EXPECT_THROW(huge.UpdateFile(), EIniFileException);
    struct stat st {};
    stat(Folder.Path("huge.ini").c_str(), &st);
    // The unchanged size shows that the refused save did not cut the file short.
    EXPECT_EQ(st.st_size, 17 * 1024 * 1024);

    // About 300 KB is small in bytes, so this reaches the limit on the number of lines and not the
    // one on size.
    Folder.WriteFile("lines.ini", "[S]\nK=v\n" + std::string(300000, '\n'));
    TIniFile lines(Folder.Path("lines.ini"));
    EXPECT_EQ(lines.ReadString("S", "K", "d"), "d");
}

// Reads and saves the ini file args[0] as an unprivileged user (root drops
// to nobody first, as permissions do not bind root): 1 for the default read,
// 2 for the refused save.
ZID_CHILD_ROLE(UseAnUnreadableIni) {
    // The order matters: groups and group id go first, since after setuid the process no longer
    // has the right to change them. 90 cannot be confused with the results below, which run from 0
    // to 3.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) return 90;
    TIniFile locked(args.at(0));
    // A default read counts 1 and a refused save adds 2, so the exit code tells which half failed.
    int result = locked.ReadString("S", "K", "d") == "d";
    locked.WriteString("S", "Other", "v");
    try {
        locked.UpdateFile();
    } catch (const EIniFileException&) { result += 2; }
    return result;
}

TEST_F(IniFileTest, AnUnreadableFileGivesDefaultsAndIsNotOverwritten) {
    Folder.WriteFile("locked.ini", "[S]\nK=secret\n");
    // In an open folder the file could be replaced even though it cannot be read, so the refusal
    // has to come from the ini code and not from the folder's permissions.
    chmod(Folder.Path().c_str(), 0777);  // the folder open to the unprivileged user
    chmod(Folder.Path("locked.ini").c_str(), 0);
    TChildProcess child("UseAnUnreadableIni", {Folder.Path("locked.ini")});
    // 3 is 1 + 2: the default was read and the save was refused.
    EXPECT_EQ(3, child.Finish());
    EXPECT_EQ("[S]\nK=secret\n", Folder.ReadFile("locked.ini"));
}

TEST_F(IniFileTest, AWriteIntoAMissingFolderIsReported) {
    TIniFile ini(Folder.Path("no/such/folder/x.ini"));
    ini.WriteString("S", "K", "v");
    // Saving creates a missing file but not the folders above it.
    EXPECT_THROW(ini.UpdateFile(), EIniFileException);
}

}  // namespace
