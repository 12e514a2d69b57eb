// The interpretation window offscreen on a real couple: subtitles, texts and
// supplements of both partners, mutual texts, navigation, paging, layout,
// media with a recording player, and a picture of the window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "appdata/zid_text_table.h"
#include "astro/astro_fixture.h"
#include "astro/draw/glyphs.h"
#include "astro/draw/wheel.h"
#include "fake_main_window.h"
#include "fakes.h"
#include "platform/base/paths.h"
#include "platform/gui/application.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/dialog_form.h"
#include "support/memory_tables.h"
#include "support/temp_folder.h"
#include "ui/interp/code_helpers.h"
#include "ui/interp/interp_win.h"

namespace {

// Texts 945 to 947 come back as Panel5 captions: a shared natal aspect, a cross contact and the
// same Sun sign. 969 is the ending in "Astrid's", and 1229 to 1232 are the four main titles.
constexpr const char* Texts =
    "945=In general\r\n946=Both ways\r\n947=Both Suns\r\n969='s\r\n1225=Interpretation\r\n1226=Main title\r\n"
    "1227=Subtitle\r\n1228=Keyword\r\n1229=Sun and Moon\r\n1230=Partnership\r\n1231=Venus and Mars\r\n"
    "1232=Other\r\n";

// A bar closes each line, so empty lines remain visible in a comparison: {"", "a"} gives "|a|" and
// no lines at all give an empty string.
std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "|";
    return s;
}

// Sets up a linked couple in chart slots 1 and 2 and a text table with a row for each placement.
// Tests add their special rows first and then create the window as a local, so the window goes
// before the fixture members it refers to.
class InterpWindow : public ::testing::Test {
protected:
    TFakeMainWindow Main;
    TMemoryStore Store;
    // Declared after Store and before TextTable because each builds on the one above it, and
    // members are destroyed in reverse order.
    std::unique_ptr<TZidTable> Table;
    std::unique_ptr<TZidTextTable> TextTable;
    THoroscope &A = *Main.Charts[0], &B = *Main.Charts[1];

    void SetUp() override {
        // Comes before Build, which activates the charts.
        OpenProgramEphemeris();
        Build(A, "Astrid", "F", 1965.0412L, 14.25L, -1, 55.41L, -12.34L);
        Build(B, "Bertil", "M", 1970.1105L, 8.10L, -10, -33.52L, -151.13L);
        A.SetPartner(&B);
        B.SetPartner(&A);
        LoadTexts(Main.Lang, "UK", Texts);
        // Add relies on this column order when it fills a row, and the picture test reaches TextK
        // as row[3].
        Store.AddTable("zadaviUK", {"Code", "Title", "MTitle", "TextK"}, "Code");
        // Sign and house placements of every point, with a title naming the person.
        const char* signs[] = {"AR", "TA", "GE", "CN", "LE", "VI", "LI", "SC", "SG", "CP", "AQ", "PI"};
        for (const char* p : PointCodes) {
            for (const char* s : signs) Add(std::string(p) + s);
            // Houses below ten get a leading zero, giving "SU05" but "SU12", so house codes are
            // four characters long like sign codes.
            for (int h = 1; h <= 12; ++h) Add(std::string(p) + (h < 10 ? "0" : "") + std::to_string(h));
        }
        Table = Store.CreateTable();
        Table->SetTableName("zadaviUK");
        TextTable = std::make_unique<TZidTextTable>(*Table, "UK");
    }
    void Add(const std::string& code, const std::string& text = {}, const std::string& title = "%X title") {
        // Title becomes "Key SULE" and MTitle "%X title SULE", where %X later turns into the
        // person's name. An empty text argument means the default text, so this helper cannot
        // store an empty one.
        Store.AddRow("zadaviUK",
                     {code, "Key " + code, title + " " + code, text.empty() ? "Text " + code : text});
    }
    static void Build(THoroscope& c, const char* name, const char* sex, long double date, long double time,
                      long double zone, long double lat, long double lon) {
        c.SetFirstName(name);
        c.SetSex(sex);
        c.SetBirthDate(date);
        c.SetBirthTime(time);
        c.SetZoneTime(zone);
        c.SetLatitude(lat);
        c.SetLongitude(lon);
        // Slots 2 and 6 get a zero orb for every point and the other eleven slots get 6. All
        // inputs are in place before the chart is made active.
        for (int slot = 1; slot <= 13; ++slot)
            for (int point = 1; point <= 14; ++point) c.SetOrb(slot, point, slot == 2 || slot == 6 ? 0 : 6);
        c.SetActive(true);
    }
    // The first cross contact P X T Q Z of partner 1 whose reverse partner 2 also has.
    bool MutualContact(std::string& p, std::string& q, std::string& t, std::string& t2) {
        // Tries the first ten point codes in both places. If nothing fits, the four strings hold
        // the last pair tried, so callers must assert the result before using them.
        for (int i = 0; i < 10; ++i)
            for (int j = 0; j < 10; ++j) {
                p = PointCodes[std::size_t(i)];
                q = PointCodes[std::size_t(j)];
                t = A.SynastryAspectTone(p, q);
                t2 = B.SynastryAspectTone(p, q);
                // When partner 2's chart gives no tone for this order, partner 1's chart is asked
                // with the points swapped.
                if (t2 == "U") t2 = A.SynastryAspectTone(q, p);
                if (p != q && t != "U" && t2 != "U") return true;
            }
        return false;
    }
};

// Follows the first two entries into their own boxes, then selects an entry for which the table
// has no row.
TEST_F(InterpWindow, ShowsTitlesSubtitlesAndBothPartnersTexts) {
    const std::string sun = "SU" + A.SignCodeOf("SU");
    Add(sun + "/F", "For her");
    TInterpWin win(Main, *TextTable);
    win.SetBounds(0, 0, 800, 560);
    EXPECT_TRUE(Main.ToolbarVisible);
    EXPECT_EQ(win.Caption(), "Interpretation");
    EXPECT_EQ(win.MainTitle->Items(),
              (std::vector<std::string>{"Sun and Moon", "Partnership", "Venus and Mars", "Other"}));
    // The subtitle list runs parallel to the entries, which lets the tests use an entry index as a
    // list index.
    ASSERT_EQ(win.Subtitle->ItemCount(), win.Entries().Count());
    EXPECT_EQ(win.Subtitle->Items()[0], "Astrid: Astrid title " + sun);
    EXPECT_EQ(win.Subtitle->Items()[1], "Bertil: Bertil title SU" + B.SignCodeOf("SU"));
    EXPECT_EQ(win.Label5->Caption(), "Key " + sun);
    EXPECT_EQ(Joined(win.Memo1->Lines()), "Text " + sun + "|For her|");  // joined at a paragraph mark
    EXPECT_EQ(win.ActivePartner(), 1);

    // The second entry belongs to partner 2, so stepping on changes the active partner and writes
    // to Memo2. No "/M" row exists for this code, so the text ends after its own line.
    win.Button3Click(nullptr);  // partner 2's Sun: its own box, the male supplement absent
    EXPECT_EQ(win.ActivePartner(), 2);
    EXPECT_EQ(Joined(win.Memo2->Lines()), "Text SU" + B.SignCodeOf("SU") + "|");

    // A code without a text: the entry stays, its title is empty and the texts stay.
    const int overlay = win.Entries().IndexOf(1, "SUX" + A.PartnerHouseCodeOf("SU") + "Z");
    ASSERT_GE(overlay, 0);
    EXPECT_EQ(win.Subtitle->Items()[std::size_t(overlay)], "Astrid: ");
    const auto before = win.Memo2->Lines();
    win.Subtitle->SelectItem(overlay);
    EXPECT_EQ(win.Memo2->Lines(), before);
    // The active partner follows the selected entry even though neither box was rewritten.
    EXPECT_EQ(win.ActivePartner(), 1);
}

// Checks that the two lists follow each other: choosing a topic moves the subtitle, and choosing a
// subtitle moves the topic.
TEST_F(InterpWindow, NavigatesTopicsAndEntries) {
    TInterpWin win(Main, *TextTable);
    const auto& counts = win.Entries().TopicCounts();
    win.Button2Click(nullptr);
    EXPECT_EQ(win.MainTitle->ItemIndex(), 1);
    EXPECT_EQ(win.Subtitle->ItemIndex(), counts[0]);
    for (int partner : {1, 2}) {
        win.SetActivePartner(partner);
        win.MainTitle->SelectItem(2);
        // A topic begins after the entries of all earlier topics: with counts of 5 and 3, the
        // topic at index 2 would begin at entry 8. The result is the same whichever partner is
        // active.
        EXPECT_EQ(win.Subtitle->ItemIndex(), counts[0] + counts[1]);
    }
    win.Subtitle->SelectItem(win.Subtitle->ItemCount() - 1);
    EXPECT_EQ(win.MainTitle->ItemIndex(), 3);
    win.Button3Click(nullptr);  // past the last: starts again at the first
    EXPECT_EQ(win.Subtitle->ItemIndex(), 0);
    EXPECT_EQ(win.MainTitle->ItemIndex(), 0);
    // Going back from the first entry stays there, unlike going forward from the last, which wraps
    // round.
    win.Button4Click(nullptr);
    EXPECT_EQ(win.Subtitle->ItemIndex(), 0);

    // A code listed only for partner 2 makes partner 2 active.
    const std::string code = "SU" + B.SignCodeOf("SU");
    // If both Suns stood in the same sign, partner 1 would have the code too, and the switch to
    // partner 2 could not be shown.
    if (code != "SU" + A.SignCodeOf("SU")) {
        Main.Active = 1;
        win.SelectCode(code);
        EXPECT_EQ(win.ActivePartner(), 2);
        EXPECT_EQ(win.Subtitle->ItemIndex(), win.Entries().IndexOf(2, code));
    }
    std::string asps = "SU+MO";  // the main window's question, with the reversed form
    // The fake only borrows the list, so these questions must be asked while win is alive.
    Main.Entries = &win.Entries();
    EXPECT_FALSE(Main.HasInterpretation(asps));
    std::string placement = code;
    EXPECT_TRUE(Main.HasInterpretation(placement));
}

// Builds a contact that both partners share and gives it every kind of supplement, so the expected
// strings show which are taken and in what order.
TEST_F(InterpWindow, MutualTextsOfACrossContactSeenFromBothSides) {
    std::string p, q, t, t2;
    ASSERT_TRUE(MutualContact(p, q, t, t2));
    // With SU, MO and "+" the code is "SUX+MOZ" and its mirror "MOX+SUZ". The mirror keeps partner
    // 1's tone t even if t2 differs.
    const std::string code = p + "X" + t + q + "Z", mutual = q + "X" + t + p + "Z";
    Add(code);
    Add(mutual, "Seen by %X");
    Add(mutual + "/M", "He");
    for (const char* k : {"Q13", "Q14", "Q15", "Q16"}) Add(k, std::string("Mutual ") + k);
    Add(q + "/" + p, "Pair of %X and %Z");
    Add(code + "/F", "For her");
    Add(code + "/" + p, "On the side of " + p);
    Add(code + "/" + q, "On the side of " + q);
    TInterpWin win(Main, *TextTable);
    win.SelectCode(code);
    // Rows exist for both sides, but just the one named by CrossAspectSide may appear: "X" picks
    // the first point's text, anything else the second's.
    const std::string side = A.CrossAspectSide(p, q) == "X" ? p : q;
    EXPECT_EQ(Joined(win.Memo1->Lines()), "Text " + code + "|For her|On the side of " + side + "|");
    ASSERT_EQ(win.Subtitle->ItemIndex(), win.Entries().IndexOf(1, code));
    EXPECT_EQ(win.Panel5->Caption(), "Both ways");
    // Two "+" tones call for Q14, two "-" tones for Q16, and a mixture for Q15. Q13 comes before
    // it in each case.
    const std::string tone = t == "+" && t2 == "+" ? "Q14" : t == "-" && t2 == "-" ? "Q16" : "Q15";
    // Q/P is expanded with partner 2 first.
    EXPECT_EQ(Joined(win.Memo3->Lines()), "|Mutual Q13|Mutual " + tone + "||Pair of Bertil and Astrid|");
    EXPECT_TRUE(win.MutePanel->Visible());
    EXPECT_EQ(win.MutualCode(), mutual);
    // The other partner's box shows the mirrored code with %X as Bertil, and the "/M" supplement
    // because he is male.
    EXPECT_EQ(Joined(win.Memo2->Lines()), "Seen by Bertil|He|");
    // Memo3 is already filled at this point but stays hidden; clicking Panel5 shows it and a
    // second click hides it.
    EXPECT_FALSE(win.Memo3->Visible());
    win.Panel5Click(nullptr);
    EXPECT_TRUE(win.Memo3->Visible());
    win.Panel5Click(nullptr);
    EXPECT_FALSE(win.Memo3->Visible());

    // The other partner inactive: the memo is only cleared, the other box keeps its text.
    B.SetActive(false);
    win.ShowMutualTexts(code);
    EXPECT_TRUE(win.Memo3->Empty());
    EXPECT_EQ(Joined(win.Memo2->Lines()), "Seen by Bertil|He|");
}

// Holding a page button scrolls once at the press and again at each timer tick until it is
// released.
TEST_F(InterpWindow, PagesRepeatAndTheWindowKeepsItsMinimumSize) {
    std::string longText;
    // The lone backquote is a paragraph mark, which keeps the 200 lines apart and the text longer
    // than the window.
    for (int i = 0; i < 200; ++i) longText += "line " + std::to_string(i) + "\r\n`\r\n";
    // SetUp has already stored a short text under this same code, so the rows are cleared before
    // the long one is added.
    Store.Table("zadaviUK").Rows.clear();
    Add("SU" + A.SignCodeOf("SU"), longText);
    TInterpWin win(Main, *TextTable);
    win.SetBounds(0, 0, 640, 480);
    win.Show();
    EXPECT_EQ(win.Timer1().Interval(), 150);
    win.PageButtonDown(1);
    EXPECT_EQ(win.ScrollMode(), 1);
    EXPECT_TRUE(win.Timer1().Enabled());
    const int first = win.Memo1->TopLine();
    // The press itself has scrolled, as no tick has been fired yet.
    EXPECT_GT(first, 0);
    // Fire runs a tick by hand, so the test does not wait for the 150 ms interval.
    win.Timer1().Fire();
    EXPECT_GT(win.Memo1->TopLine(), first);
    win.PageButtonUp();
    EXPECT_FALSE(win.Timer1().Enabled());
    const int held = win.Memo1->TopLine();
    // A tick after the release must not move the text.
    win.Timer1().Fire();
    EXPECT_EQ(win.Memo1->TopLine(), held);
    // Mode 2 scrolls back towards the start, where mode 1 went forward.
    win.PageButtonDown(2);
    EXPECT_LT(win.Memo1->TopLine(), held);
    win.PageButtonUp();

    // A size below the minimum is raised, not refused: 100 by 100 becomes 320 by 200.
    win.SetBounds(0, 0, 100, 100);
    EXPECT_EQ(win.Width(), 320);
    EXPECT_EQ(win.Height(), 200);
}

// The partner buttons and the glyphs between them stay apart and inside
// the window at every width down to the least, as after Window > Tile.
TEST_F(InterpWindow, PartnerButtonsNeverCoverTheGlyphs) {
    TInterpWin win(Main, *TextTable);
    // The list starts at 320, the least width the window accepts.
    for (int width : {320, 400, 520, 640, 1000}) {
        SCOPED_TRACE(width);
        win.SetBounds(0, 0, width, 400);
        const TControl* row[] = {win.Label6, win.Notebook, win.Label13};
        for (const TControl* c : row) {
            EXPECT_GE(c->Left(), 0);
            EXPECT_LE(c->Left() + c->Width(), win.Panel2->Width());
            EXPECT_GT(c->Width(), 0);
        }
        // The three controls stand in a row, so comparing neighbours is enough to show that none
        // overlaps another.
        EXPECT_LE(win.Label6->Left() + win.Label6->Width(), win.Notebook->Left())
            << "the first partner's button";
        EXPECT_LE(win.Notebook->Left() + win.Notebook->Width(), win.Label13->Left()) << "the second's";
    }
}

// With country "DK" the subtitles are put together from dictionary words, where the "UK" tests
// take them from the MTitle column.
TEST_F(InterpWindow, SubtitlesComposedFromDictionaryWords) {
    LoadTexts(Main.Lang, "DK", Texts);
    Main.Dictionary = {{"SU", "Sol"}, {"IN", " i "}, {"+", " harmonisk "}, {"MO", "Maane"}};
    TInterpWin win(Main, *TextTable);
    const std::string sign = A.SignCodeOf("SU");
    // The spaces come from the dictionary entry " i ". The sign has no entry, so its code appears
    // unchanged, for instance "Sol i AR".
    EXPECT_EQ(win.Subtitle->Items()[0], "Astrid: Sol i " + sign);
    int crosses = 0;
    for (int i = 0; i < win.Entries().Count(); ++i) {
        const auto& e = win.Entries().Entry(i);
        // Picks contacts such as "SUX+MOZ", seven characters with X in third place. A house
        // overlay like "SUX05Z" has six and is passed over.
        if (e.Code.size() != 7 || e.Code[2] != 'X') continue;
        ++crosses;  // a cross entry names both persons inside the line
        const std::string own = e.Partner == 1 ? "Astrid's " : "Bertil's ";
        const std::string other = e.Partner == 1 ? "Bertil's " : "Astrid's ";
        const std::string item = win.Subtitle->Items()[std::size_t(i)];
        // For an entry of partner 1 about the Sun the line must begin "Astrid's Sol". The other
        // name may stand anywhere after that.
        const std::string start = own + Main.LookupDictionary(e.Code.substr(0, 2));
        EXPECT_EQ(item.substr(0, start.size()), start) << item;
        EXPECT_NE(item.find(other), std::string::npos) << item;
    }
    // Without this the test would pass even if the loop had skipped every entry.
    EXPECT_GT(crosses, 0);
}

// Uses the memory table because its reads can be made to fail on demand. A failed read empties
// both boxes, whereas a code without a row leaves them as they were.
TEST_F(InterpWindow, AFailedTextReadClearsBothBoxes) {
    TMemoryTextTable texts;
    texts.Add("SU" + A.SignCodeOf("SU"));
    texts.Add("SU" + B.SignCodeOf("SU"));
    TInterpWin win(Main, texts);
    // Fills Memo2 first, so that finding it empty later proves it was cleared.
    win.Button3Click(nullptr);
    ASSERT_FALSE(win.Memo2->Empty());
    texts.FailTextK = true;
    win.Subtitle->SelectItem(0);
    EXPECT_TRUE(win.Memo1->Empty());
    EXPECT_TRUE(win.Memo2->Empty());
}

TEST_F(InterpWindow, PictureOfTheWindow) {
    ASSERT_TRUE(LoadFontFile(std::string(ZID_PROGRAM_DIR) + "/" + SymbolFontFile));
    // Changes the row SetUp made instead of adding a second one under the same code.
    for (auto& row : Store.Table("zadaviUK").Rows)
        if (row[0] == "SU" + A.SignCodeOf("SU"))
            row[3] =
                "The Sun of %X stands in a sign that colours everything %Z meets.\r\n`\r\n%X shines here.";
    TInterpWin win(Main, *TextTable);
    win.SetBounds(0, 0, 800, 520);
    win.Show();
    win.Subtitle->SelectItem(0);
    TBitmap shot;
    win.GrabImage(shot);
    EXPECT_EQ(shot.Width(), 800);
    // The image goes to the current folder for viewing. The test checks its width and that it was
    // saved, not its pixels.
    EXPECT_TRUE(shot.SaveToFile("interp_window.png"));
}

// ---- media

struct TStrengthCase {
    long double Deviation;
    int Slot, Strength;
};

// In slot 8 the values fit a straight fall over 600: 180 costs 180/600, or 30 of 100, leaving 70,
// and 600 leaves nothing. Other slots have their own scale, as 45 costs 25 in slot 3 but 30 costs
// 8 in slot 4.
TEST(InterpMedia, StrengthFromTheMaximumOrb) {
    const TStrengthCase cases[] = {{180, 8, 70}, {600, 8, 0}, {0, 0, 100},
                                   {30, 4, 92},  {45, 3, 75}, {100, 12, 87}};
    for (const auto& c : cases) EXPECT_EQ(AspectStrength(c.Deviation, c.Slot), c.Strength) << c.Slot;
}

// Adds a temporary program folder holding "Pos" sounds for SU and MO and an icon for SU, so tests
// know exactly which media can be found.
class InterpMediaFiles : public InterpWindow {
protected:
    TTempFolder Folder;
    void SetUp() override {
        InterpWindow::SetUp();
        SetProgramFolder(Folder.Path());
        // The names are joined on without a separator, so Folder.Path() has to end with one.
        std::filesystem::create_directories(Folder.Path() + "Sound");
        std::filesystem::create_directories(Folder.Path() + "bmps");
        // Four bytes are enough, since the recording player notes the name and does not read the
        // content.
        std::ofstream(Folder.Path() + "Sound/SU-Pos.Wav") << "RIFF";
        std::ofstream(Folder.Path() + "Sound/MO-Pos.Wav") << "RIFF";
        TBitmap icon(32, 32);
        icon.SaveToFile(Folder.Path() + "bmps/su-pos.bmp");
        // The icon is bitmap data renamed to .ico, as TBitmap did the writing.
        std::filesystem::rename(Folder.Path() + "bmps/su-pos.bmp", Folder.Path() + "bmps/SU-Pos.ico");
    }
    // The program folder is shared state that outlives the test, so it is reset before the
    // temporary folder goes away with the fixture.
    void TearDown() override { SetProgramFolder(""); }
};

TEST_F(InterpMediaFiles, IconsAndSoundsFollowTheStrength) {
    TInterpWin win(Main, *TextTable);
    win.ShowPointMedia("SU", "+", 70, "MO");
    EXPECT_TRUE(win.Image1->Visible());
    EXPECT_TRUE(win.Image1M->Visible());
    EXPECT_FALSE(win.Image1R->Visible());
    EXPECT_TRUE(win.SoundX->Visible());
    EXPECT_TRUE(win.SoundZ->Visible());
    EXPECT_TRUE(win.Image2->Visible());
    EXPECT_FALSE(win.AspectMeter1->Visible());
    win.PlaySoundX(nullptr);
    win.SoundZClick(nullptr);  // each button plays its own point's sound
    // Two clicks leave four records. The first and third are checked, SU's from SoundX and MO's
    // from SoundZ.
    ASSERT_EQ(Main.Wave.Played.size(), 4u);
    EXPECT_EQ(std::filesystem::path(Main.Wave.Played[0]).filename(), "SU-Pos.Wav");
    EXPECT_EQ(std::filesystem::path(Main.Wave.Played[2]).filename(), "MO-Pos.Wav");

    win.ShowPointMedia("SU", "-", 90, "JU");  // no negative files, no media for Jupiter
    EXPECT_FALSE(win.Image1->Visible());
    EXPECT_FALSE(win.Image2->Visible());
    EXPECT_FALSE(win.SoundX->Visible());
    win.PlaySoundX(nullptr);
    // The count is still four, so the hidden button's handler played nothing left over from the
    // earlier call.
    EXPECT_EQ(Main.Wave.Played.size(), 4u);

    // The same points and tone as in the first call, so the files exist; strength 0 alone keeps
    // the media hidden.
    win.ShowPointMedia("SU", "+", 0, "MO");
    EXPECT_FALSE(win.Image1->Visible());
    EXPECT_FALSE(win.SoundZ->Visible());
}

TEST_F(InterpMediaFiles, PagesGlyphsAndVideo) {
    TInterpWin win(Main, *TextTable);
    win.ShowEntryMedia("SU05");
    EXPECT_EQ(win.Notebook->ActivePage(), "Relation");
    // The house is shown as a plain number, so "05" becomes "5", while CodeGlyph further down
    // returns "07" with its zero.
    EXPECT_EQ(win.Label9->Caption(), "5");
    EXPECT_EQ(win.Label4->Caption(), win.CodeGlyph("SU"));
    EXPECT_FALSE(Main.VideoVisible);
    win.ShowEntryMedia("VELE");
    EXPECT_TRUE(Main.VideoVisible);
    // The drive letter comes from the fake's Drive field and the file name from the code.
    EXPECT_EQ(Main.VideoClip, "D:\\rur-3\\ravo-dur\\Venus\\VELE.avi");
    EXPECT_EQ(win.Label9->Caption(), win.CodeGlyph("LE"));
    // The same planet in a house has no clip, so the button shown for VELE must disappear again.
    win.ShowEntryMedia("VE05");
    EXPECT_FALSE(Main.VideoVisible);
    EXPECT_EQ(win.CodeGlyph("07"), "07");
    EXPECT_NE(win.CodeGlyph("AS"), win.CodeGlyph("MC"));
    // Aspect 1 can be asked for only if the chart has an aspect at all.
    if (A.AspectCount() > 0) {
        win.ShowAspectSymbol(1);
        EXPECT_TRUE(win.AspectMeter1->Visible());
        EXPECT_EQ(win.Notebook->ActivePage(), "Aspect");
        EXPECT_GT(win.AspectMeter1->Progress(), 0);
    }
}

// ---- keyword markers

struct TMarkerCase {
    const char* Name;
    std::vector<std::string> Lines;
    std::vector<std::string> Expected;
};

// %PS takes the text of the first code and %DR that of the second. The character before the
// marker, a space or a line break, gives way to a backquote: "one" followed by "%PS two" becomes
// "one`K" and "` two". After %PS a second backquote closes the keyword; after %DR the rest just
// starts a new line.
TEST(KeywordMarkers, ReplacedOnceUnlessAtTheStart) {
    TMemoryTextTable texts;
    texts.Add("SULE/K", {"K"});
    texts.Add("DRAQ/K", {"R1", "R2"});
    const TMarkerCase cases[] = {
        {"point", {"A %PS B"}, {"A`K", "` B"}},
        {"ruler, no closing mark", {"A %DR B"}, {"A`R1", "R2", " B"}},
        {"at the start", {"%PS B", "x %DR"}, {"%PS B", "x`R1", "R2", ""}},
        {"only the first", {"A %PS B %PS"}, {"A`K", "` B %PS"}},
        {"over lines", {"one", "%PS two"}, {"one`K", "` two"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandKeywordMarkers(c.Lines, texts, "SULE/K", "DRAQ/K"), c.Expected) << c.Name;
    // SUAR/K is not in the table, so the marker is left standing in the text.
    EXPECT_EQ(ExpandKeywordMarkers({"A %PS B"}, texts, "SUAR/K", ""), (std::vector<std::string>{"A %PS B"}));
}

}  // namespace

namespace {

// Two persons born at the same moment and place: every aspect is shared.
class TwinWindow : public InterpWindow {
protected:
    void SetUp() override {
        InterpWindow::SetUp();
        // Gives partner 2 the same birth data as partner 1 but keeps his name and sex. The partner
        // links made by the base SetUp are not touched.
        Build(B, "Bertil", "M", 1965.0412L, 14.25L, -1, 55.41L, -12.34L);
        for (const char* k : {"Q07", "Q08", "Q09", "Q10"}) Add(k, std::string("Mutual ") + k);
    }
    // The first natal aspect of the pair, as the entry list stores it.
    std::string NatalCode(std::string& tone) {
        for (int i = 0; i < 10; ++i)
            for (int j = i + 1; j < 10; ++j) {
                const std::string p = PointCodes[std::size_t(i)], q = PointCodes[std::size_t(j)];
                tone = A.NatalAspectTone(p, q);
                if (tone != "U") return p + tone + q;
            }
        return {};
    }
};

TEST_F(TwinWindow, SharedNatalAspectAndPlacementsGiveMutualTexts) {
    std::string tone;
    const std::string code = NatalCode(tone);
    ASSERT_FALSE(code.empty());
    Add(code);
    // From "SU+MO" this makes the key "SU/MO", leaving out the tone in the middle.
    Add(code.substr(0, 2) + "/" + code.substr(3), "About both");
    const std::string sun = "SU" + A.SignCodeOf("SU");
    Add(sun + "/" + sun, "Same Sun for %X");
    TInterpWin win(Main, *TextTable);
    win.SelectCode(code);
    ASSERT_EQ(win.Entries().Entry(win.Subtitle->ItemIndex()).Code, code);
    EXPECT_EQ(win.Panel5->Caption(), "In general");
    EXPECT_EQ(Joined(win.Memo3->Lines()),
              "|Mutual Q07|Mutual " + std::string(tone == "+" ? "Q08" : "Q10") + "|About both|");
    EXPECT_TRUE(win.Memo2->Empty());
    // Navy marks the active partner's button and gray the other one.
    EXPECT_EQ(win.Label6->Color(), clNavy);
    EXPECT_EQ(win.Label13->Color(), clGray);

    win.SelectCode(sun);  // a sign placement: its own caption and the combination text
    EXPECT_EQ(win.Panel5->Caption(), "Both Suns");
    // With both Suns in one sign the mutual code is the placement's own code.
    EXPECT_EQ(win.MutualCode(), sun);
    // Compares just the 19 characters of the combination text, whatever lines follow it.
    EXPECT_EQ(Joined(win.Memo3->Lines()).substr(0, 19), "Same Sun for Astrid");

    const std::string house = "SU" + A.HouseCodeOf("SU");
    win.SelectCode(house);  // a house placement: no mutual text, the other box empty
    EXPECT_TRUE(win.Memo3->Empty());
    EXPECT_FALSE(win.MutePanel->Visible());
    EXPECT_TRUE(win.Memo2->Empty());
}

// Changes made through the text boxes' menu must reach both the controls and the settings, and
// closing the window stores its size.
TEST_F(InterpWindow, FontAndBackgroundColourAreStored) {
    TInterpWin win(Main, *TextTable);
    // Queued before the menu click, which opens the font dialog. Returning true accepts the
    // changed font.
    PushFontDialogScript([](TFont& font) {
        font.Name = "DejaVu Serif";
        font.SetSize(14);
        return true;
    });
    // A left press picks the partner only; a right press alone opens the text boxes' menu.
    win.Memo2->MousePress(mbLeft, ssLeft, 5, 5);
    EXPECT_FALSE(win.PopupMenu2.Showing());
    win.Memo2->MousePress(mbRight, ssRight, 5, 5);
    EXPECT_EQ(win.ActivePartner(), 2);
    ASSERT_TRUE(win.PopupMenu2.Showing());
    ASSERT_EQ(win.PopupMenu2.Items().Count(), 2);
    win.PopupMenu2.Items().Find("Font1")->Click();
    EXPECT_EQ(win.Memo2->Font.Name, "DejaVu Serif");
    EXPECT_TRUE(Main.Settings.InterpretationFont.Set);
    EXPECT_EQ(Main.Settings.InterpretationFont.Size, 14);
    // The fake's colour dialog counts as cancelled until this is set.
    Main.PickColor = true;
    Main.PickedColor = RGB(250, 240, 200);
    win.Memo1->MousePress(mbRight, ssRight, 5, 5);
    EXPECT_EQ(win.ActivePartner(), 1);
    win.PopupMenu2.Items().Find("BackgroundColor1")->Click();
    EXPECT_EQ(win.InterpPanel->Color(), RGB(250, 240, 200));
    EXPECT_EQ(Main.Settings.InterpretationBackgroundColor, RGB(250, 240, 200));
    win.SetBounds(10, 20, 700, 500);
    win.FormClose();
    // The toolbar was shown when the window was created, and FormClose takes it away again.
    EXPECT_FALSE(Main.ToolbarVisible);
    EXPECT_TRUE(Main.Settings.Windows[wkInterpretation].Set);
    EXPECT_EQ(Main.Settings.Windows[wkInterpretation].Width, 700);
}

}  // namespace

namespace {

bool Holds(const TWheelSelection& s, int point) {
    // Reads just the first Count places, as anything beyond them is not part of the selection.
    for (int i = 0; i < s.Count; ++i)
        if (s.Points[std::size_t(i)] == point) return true;
    return false;
}

TEST_F(InterpWindow, MarksTheEntryOnTheWheels) {
    std::string p, q, t, t2;
    ASSERT_TRUE(MutualContact(p, q, t, t2));
    const std::string cross = p + "X" + t + q + "Z";
    Add(cross);
    // The wheels are declared before win because the window marks them through the fake, so they
    // must still exist while it lives.
    TWheel first, second;
    first.SetHoroscope(&A);
    second.SetHoroscope(&B);
    Main.Wheels[0] = &first;
    Main.Wheels[1] = &second;
    Main.Type = 2;  // side by side: partner 1's point on its wheel, the contact on the other
    TInterpWin win(Main, *TextTable);
    win.SelectCode(cross);
    // Points in a selection are numbered one above PointNumberOf, so the Sun is 1.
    EXPECT_TRUE(Holds(first.OuterSelection(), A.PointNumberOf(p) + 1));
    EXPECT_TRUE(Holds(second.OuterSelection(), B.PointNumberOf(q) + 1));
    EXPECT_EQ(first.OuterSelection().Count, 1);

    const std::string sign = "SU" + A.SignCodeOf("SU");
    win.SelectCode(sign);  // a sign placement: only partner 1's wheel, the other cleared
    EXPECT_EQ(first.OuterSelection().Count, 1);
    EXPECT_EQ(first.OuterSelection().Points[0], 1);
    EXPECT_EQ(first.OuterSelection().Sign, SignCodeToNumber(A.SignCodeOf("SU")));
    // Empty although the cross contact had marked this wheel before, so each selection first
    // clears old marks on both.
    EXPECT_EQ(second.OuterSelection().Count, 0);

    first.RelationWheel = &second;  // the bi-wheel: partner 1 outside, partner 2 inside
    first.SetDualMode(true);
    Main.Type = 7;
    win.SelectCode(cross);
    EXPECT_TRUE(Holds(first.OuterSelection(), A.PointNumberOf(p) + 1));
    // In this mode partner 2's point is marked on the first wheel's inner ring, not on the second
    // wheel.
    EXPECT_TRUE(Holds(first.InnerSelection(), B.PointNumberOf(q) + 1));
    // The value -1 means that no sign is marked.
    EXPECT_EQ(first.OuterSelection().Sign, -1);  // the earlier marks went

    win.ShowSignSymbol(5);  // symbols of the main window's selection, signs in the wheel's colours
    EXPECT_EQ(win.Notebook->ActivePage(), "Symbol");
    EXPECT_EQ(win.Label8->Font.Color, first.SignColor(5));
    EXPECT_EQ(win.Label8->Caption(), win.CodeGlyph("LE"));
    win.ShowHouseSymbol(3);
    EXPECT_EQ(win.Label8->Caption(), "3");
    // House numbers have a fixed green, while signs take their colour from the wheel.
    EXPECT_EQ(win.Label8->Font.Color, clGreen);
    // Both numbers count from 1: point 2 is MO, and 12 is the last sign.
    win.ShowPlanetInSign(2, 12);
    EXPECT_EQ(win.Notebook->ActivePage(), "Relation");
    EXPECT_EQ(win.Label4->Caption(), win.CodeGlyph("MO"));
    EXPECT_EQ(win.Label9->Font.Color, first.SignColor(12));
}

}  // namespace
