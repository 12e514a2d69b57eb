// Ini saves and file streams under a failing or short file layer: the save
// raises or the file holds the new contents, never reports success over a
// lost or half-written file; the same object saves again once the fault
// clears.
#include <gtest/gtest.h>

#include "platform/base/exceptions.h"
#include "platform/base/ini_file.h"
#include "platform/base/streams.h"
#include "support/file_faults.h"
#include "support/temp_folder.h"

namespace {

// Both texts have the same length and differ in one digit, so only a comparison of contents tells
// the old file from the new one.
const std::string OldIni = "[System]\r\nSaveOnExit=1\r\nOrbis=Medium\r\n";
const std::string NewIni = "[System]\r\nSaveOnExit=0\r\nOrbis=Medium\r\n";

class BaseFaultTest : public ::testing::Test {
protected:
    // The folder must be declared before the fault layer, which is built from its path; members
    // are constructed in this order.
    TTempFolder folder;
    TFaultyFileLayer faults{folder.Path()};
};

TEST_F(BaseFaultTest, AnIniSaveRaisesAndKeepsTheOldFileOrWritesTheNewOne) {
    ForEveryFault(faults, fcAll, [&](auto arm) {
        folder.WriteFile("zazed.ini", OldIni);
        TIniFile ini(folder.Path("zazed.ini"));
        ini.WriteBool("System", "SaveOnExit", false);
        // Arming comes after the file is set up and the change is made, so the fault can strike
        // only the save.
        arm();
        bool raised = false;
        try {
            ini.UpdateFile();
        } catch (const EIniFileException&) { raised = true; }
        faults.Disarm();
        if (raised)
            EXPECT_EQ(OldIni, folder.ReadFile("zazed.ini"));
        else
            EXPECT_EQ(NewIni, folder.ReadFile("zazed.ini"));
        // A failed save must keep the change pending, or this second save would leave the old
        // contents in place.
        ini.UpdateFile();
        EXPECT_EQ(NewIni, folder.ReadFile("zazed.ini"));
    });
}

TEST_F(BaseFaultTest, AStreamSaveOrLoadRaisesOrMovesEveryByte) {
    std::string bytes(200000, '\0');
    // The pattern repeats every 253 bytes, which does not line up with power-of-two blocks, so a
    // lost or shifted block changes the contents.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 31 % 253);
    TMemoryStream data;
    data.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    ForEveryFault(faults, fcAll, [&](auto arm) {
        arm();
        bool raised = false;
        try {
            data.SaveToFile(folder.Path("data.bin"));
        } catch (const EStreamError&) { raised = true; }
        faults.Disarm();
        // After a raise the file's contents are left open, unlike for the ini save above, which
        // must keep the old file.
        if (!raised) { EXPECT_EQ(bytes, folder.ReadFile("data.bin")); }
    });
    ForEveryFault(faults, fcAll, [&](auto arm) {
        // A fresh stream for each run keeps bytes of an earlier load from passing for this one.
        TMemoryStream loaded;
        arm();
        bool raised = false;
        try {
            loaded.LoadFromFile(folder.Path("data.bin"));
        } catch (const EStreamError&) { raised = true; }
        faults.Disarm();
        if (!raised) {
            EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(loaded.Memory()), bytes.size()));
        }
        // The same stream loads again after a possible failure, so it must replace whatever a
        // broken load left, not append to it.
        loaded.LoadFromFile(folder.Path("data.bin"));
        EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(loaded.Memory()), bytes.size()));
    });
}

}  // namespace
