/*
 * Checks path handling that accepts backslashes and any letter case on a file system where case
 * counts. ResolvePath maps a given name to the spelling on disk, one folder at a time, and the
 * tests for existence, creation and deletion expect the same matching. The name-part functions are
 * checked on plain text and need no files. The last test overrides the program folder, which is
 * shared by the process, and resets it afterwards.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/base/paths.h"
#include "support/temp_folder.h"

namespace {

class PathsTest : public ::testing::Test {
protected:
    TTempFolder Folder;
    // The names mix upper and lower case in folders and files, so that a lookup in one fixed case
    // would miss some of them.
    void SetUp() override {
        Folder.WriteFile("ZAZed.INI", "[System]\n");
        Folder.WriteFile("data/name.DAT", "x");
        Folder.WriteFile("Language/UK.INI", "x");
    }
};

TEST_F(PathsTest, ExistingNamesResolveWhateverTheCase) {
    const std::string root = Folder.Path();
    // Each part is matched inside the folder resolved before it. When the last part is missing,
    // its given spelling is kept under the real folder, so Data\ZADAVIHU.DAT lands in data/. Below
    // a missing folder nothing can be matched: Nowhere\Data keeps its capital D although data
    // exists in the root.
    struct {
        std::string Given, Expected;
    } cases[] = {
        {root + "ZAZed.INI", root + "ZAZed.INI"},
        {root + "ZAZED.INI", root + "ZAZed.INI"},
        {root + "zazed.ini", root + "ZAZed.INI"},
        {root + "Data\\NAME.dat", root + "data/name.DAT"},
        {root + "DATA/Name.Dat", root + "data/name.DAT"},
        {root + "LANGUAGE\\uk.ini", root + "Language/UK.INI"},
        {root + "DATA\\", root + "data/"},
        // missing: the spelling given, inside the resolved folders
        {root + "ROZ2.STD", root + "ROZ2.STD"},
        {root + "Data\\ZADAVIHU.DAT", root + "data/ZADAVIHU.DAT"},
        {root + "Nowhere\\Data\\x.dat", root + "Nowhere/Data/x.dat"},
    };
    for (const auto& c : cases) EXPECT_EQ(ResolvePath(c.Given), c.Expected) << c.Given;
    EXPECT_TRUE(FileExists(root + "zazed.INI"));
    EXPECT_TRUE(FileExists(root + "DATA\\NAME.DAT"));
    // The two checks exclude each other: a folder is no file, and below a file is no folder.
    EXPECT_FALSE(FileExists(root + "data"));
    EXPECT_TRUE(DirectoryExists(root + "Data"));
    EXPECT_FALSE(DirectoryExists(root + "zazed.ini"));
    EXPECT_FALSE(FileExists(""));
}

TEST_F(PathsTest, AnExactMatchWinsOverOtherSpellings) {
    // A second file that differs only in case, so the disk now holds two candidates. Capitals sort
    // before small letters in byte order, which decides for ZAZed.INI when neither spelling is
    // exact.
    Folder.WriteFile("zazed.ini", "other");
    EXPECT_EQ(ResolvePath(Folder.Path("zazed.ini")), Folder.Path("zazed.ini"));
    EXPECT_EQ(ResolvePath(Folder.Path("ZAZed.INI")), Folder.Path("ZAZed.INI"));
    // neither spelled so: the first in byte order
    EXPECT_EQ(ResolvePath(Folder.Path("Zazed.Ini")), Folder.Path("ZAZed.INI"));
}

TEST_F(PathsTest, NonAsciiLettersMatchWithoutRegardToCase) {
    // The names are UTF-8, so folding ASCII letters alone would not find them; folder and file
    // name both differ in case below.
    Folder.WriteFile("Ærø/Ölands.txt", "x");
    EXPECT_EQ(ResolvePath(Folder.Path("ærø/ÖLANDS.TXT")), Folder.Path("Ærø/Ölands.txt"));
}

TEST_F(PathsTest, ForceDirectoriesAndDeleteFile) {
    EXPECT_TRUE(ForceDirectories(Folder.Path("DATA\\Temp\\deep")));
    EXPECT_TRUE(DirectoryExists(Folder.Path("data/Temp/deep")));  // the existing "data" was used
    // A folder that already exists counts as success.
    EXPECT_TRUE(ForceDirectories(Folder.Path("data")));
    EXPECT_FALSE(ForceDirectories(Folder.Path("ZAZed.INI/sub")));  // a file in the way
    EXPECT_TRUE(DeleteFile(Folder.Path("zazed.ini")));
    EXPECT_FALSE(FileExists(Folder.Path("ZAZed.INI")));
    // Nothing is left to delete, which gives false and no exception, as does a folder below.
    EXPECT_FALSE(DeleteFile(Folder.Path("zazed.ini")));
    EXPECT_FALSE(DeleteFile(Folder.Path("data")));
}

TEST(Paths, NameParts) {
    // Both kinds of separator count, and Path and File joined give the name back. The extension is
    // sought in the last part only, so the dot in dir.d/file is not taken for one.
    struct {
        std::string Name, Path, File, Ext;
    } cases[] = {
        {"C:\\Zid\\Data\\NAME.dat", "C:\\Zid\\Data\\", "NAME.dat", ".dat"},
        {"/opt/zid/ZAZED.INI", "/opt/zid/", "ZAZED.INI", ".INI"},
        {"Language\\UK.INI", "Language\\", "UK.INI", ".INI"},
        {"noext", "", "noext", ""},
        {"dir.d/file", "dir.d/", "file", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFilePath(c.Name), c.Path) << c.Name;
        EXPECT_EQ(ExtractFileName(c.Name), c.File) << c.Name;
        EXPECT_EQ(ExtractFileExt(c.Name), c.Ext) << c.Name;
    }
    EXPECT_EQ(ChangeFileExt("Data\\NAME.dat", ".idx"), "Data\\NAME.idx");
    EXPECT_EQ(ChangeFileExt("dir.d/file", ".bak"), "dir.d/file.bak");
    // Only the last extension goes; an empty one removes its dot too.
    EXPECT_EQ(ChangeFileExt("a.b.c", ""), "a.b");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/opt/zid"), "/opt/zid/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("C:\\Zid\\"), "C:\\Zid\\");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/opt/zid//"), "/opt/zid");
    // The root is a single separator and has to stay, or the path would become empty.
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
    EXPECT_EQ(ToNativePath("Sound\\SU-Pos.Wav"), "Sound/SU-Pos.Wav");
}

TEST(Paths, ProgramFolderIsTheExecutablesUnlessSet) {
    // Taken before the override, so the end of the test can compare with it.
    std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(FileExists(folder + "test_platform_base"));
    SetProgramFolder("/tmp/elsewhere");
    // The trailing separator is added when missing, so callers can append a file name directly, as
    // the check above does.
    EXPECT_EQ(ProgramFolder(), "/tmp/elsewhere/");
    // An empty name drops the override and brings back the executable's folder; without it later
    // tests in this process would see the false one.
    SetProgramFolder("");
    EXPECT_EQ(ProgramFolder(), folder);
}

}  // namespace
