/*
 * Checks string lists as text, sorted sets, name and value tables, owners of objects, and files.
 * Most tests flatten a list through Joined and compare it with one expected string, so order and
 * content are checked together. Several reuse a single list, and later expectations depend on the
 * items and settings the earlier lines left behind.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/base/exceptions.h"
#include "platform/base/streams.h"
#include "platform/base/strings.h"
#include "support/temp_folder.h"

namespace {

// Puts the bar before each item but the first. An empty list and a list holding one empty string
// both give an empty result, which is why the split test compares Count as well.
std::string Joined(const TStrings& list) {
    std::string s;
    for (int i = 0; i < list.Count(); ++i) s += (i ? "|" : "") + list[i];
    return s;
}

TEST(StringList, TextSplitsAtCrLfAndCrLf) {
    // A final break ends the last line and does not open another, so a CR LF gives one item. The
    // nul case passes its length of 8, because a plain literal would stop at the zero byte.
    struct {
        std::string Text, Lines;
        int Count;
    } cases[] = {
        {"a\r\nb\nc\rd", "a|b|c|d", 4},
        {"a\r\n", "a", 1},
        {"a\n\nb", "a||b", 3},
        {"\n\r", "|", 2},  // LF then CR: two breaks
        {"", "", 0},
        {std::string("nul\0byte", 8), std::string("nul\0byte", 8), 1},
    };
    TStringList list;
    for (const auto& c : cases) {
        list.SetText(c.Text);
        EXPECT_EQ(list.Count(), c.Count) << c.Lines;
        EXPECT_EQ(Joined(list), c.Lines);
    }
    // Text ends each line with the break, the last one included, so it does not return the input
    // unchanged.
    list.SetText("x\ny");
    EXPECT_EQ(list.Text(), "x\r\ny\r\n");
    list.SetLineBreak("\n");
    EXPECT_EQ(list.Text(), "x\ny\n");
}

TEST(StringList, SortedListsAndTheirDuplicates) {
    TStringList list;
    list.SetSorted(true);
    for (const char* s : {"Mars", "venus", "Sun", "moon", "VENUS"}) list.Add(s);
    EXPECT_EQ(Joined(list), "Mars|moon|Sun|venus");  // case-insensitive, VENUS ignored
    int index = -1;
    EXPECT_TRUE(list.Find("SUN", index));
    EXPECT_EQ(index, 2);
    // On a miss Find still sets the index to the insertion point: Neptune falls between moon at 1
    // and Sun at 2.
    EXPECT_FALSE(list.Find("Neptune", index));
    EXPECT_EQ(index, 2);  // where it would go
    EXPECT_EQ(list.IndexOf("MOON"), 1);
    // In a sorted list the order decides the place, so writing at a chosen index is refused.
    EXPECT_THROW(list.Insert(0, "x"), EStringListError);
    EXPECT_THROW(list.SetString(0, "x"), EStringListError);

    list.SetDuplicates(dupError);
    EXPECT_THROW(list.Add("mars"), EStringListError);
    EXPECT_EQ(list.Count(), 4);

    list.SetDuplicates(dupAccept);
    list.AddInteger("MARS", 7);
    EXPECT_EQ(list.Count(), 5);
    EXPECT_TRUE(list.Find("mars", index));
    EXPECT_EQ(index, 0);               // the first of the equal items
    EXPECT_EQ(list.GetInteger(1), 7);  // the later one after it

    // Changing the comparison sorts the existing items again: capitals now come before small
    // letters, and MARS no longer equals Mars.
    list.SetCaseSensitive(true);
    EXPECT_EQ(Joined(list), "MARS|Mars|Sun|moon|venus");
    EXPECT_EQ(list.IndexOf("mars"), -1);
}

TEST(StringList, UnsortedListsKeepOrderAndSearchWithoutRegardToCase) {
    TStringList list;
    list.Add("b");
    list.Add("A");
    list.Add("b");
    list.Insert(0, "c");
    EXPECT_EQ(Joined(list), "c|b|A|b");
    EXPECT_EQ(list.IndexOf("B"), 1);
    EXPECT_EQ(list.IndexOf("Ä"), -1);
    list.Add("Ärger");
    EXPECT_EQ(list.IndexOf("äRGER"), 4);
    // Move gives Ärger, c, b, A, b; exchanging 1 and 2 then swaps c and b.
    list.Move(4, 0);
    list.Exchange(1, 2);
    EXPECT_EQ(Joined(list), "Ärger|b|c|A|b");
    list.Sort();
    EXPECT_EQ(Joined(list), "A|b|b|c|Ärger");
    EXPECT_THROW(list.Get(5), EStringListError);
    EXPECT_THROW(list.Delete(-1), EStringListError);
    EXPECT_THROW(list.Insert(7, "x"), EStringListError);
}

TEST(StringList, NamesAndValues) {
    TStringList list;
    list.SetText("Country1=UKEnglish\nCountry2=DKDansk\nplain\n=empty name\nKey=a=b");
    // An item splits at its first equals sign, so Key keeps a=b as its value. An item without the
    // sign has neither name nor value.
    EXPECT_EQ(list.Values("COUNTRY2"), "DKDansk");
    EXPECT_EQ(list.Values("Key"), "a=b");
    EXPECT_EQ(list.Values("plain"), "");
    EXPECT_EQ(list.Names(2), "");
    EXPECT_EQ(list.Names(3), "");
    EXPECT_EQ(list.ValueFromIndex(3), "empty name");
    EXPECT_EQ(list.IndexOfName("country1"), 0);
    // The name is matched without regard to case and keeps its stored spelling; only the value
    // changes.
    list.SetValue("country1", "GEDeutsch");
    EXPECT_EQ(list[0], "Country1=GEDeutsch");
    list.SetValue("New", "1");
    EXPECT_EQ(list[5], "New=1");
    list.SetValue("Country2", "");  // an empty value removes the item
    EXPECT_EQ(list.IndexOfName("Country2"), -1);
    EXPECT_EQ(list.Count(), 5);
}

// Counts its living instances, so a test can see when a list frees an object.
struct TCounted : TObject {
    static int Alive;
    TCounted() { ++Alive; }
    ~TCounted() override { --Alive; }
};
int TCounted::Alive = 0;

TEST(StringList, OwnedObjectsAreFreedWithTheirItems) {
    {
        TStringList list(true);
        list.AddObject("a", new TCounted);
        list.AddObject("b", new TCounted);
        list.AddObject("c", new TCounted);
        EXPECT_EQ(TCounted::Alive, 3);
        // Moving an owned item must neither free nor copy its object. The order is now b, c, a, so
        // the delete below frees the object of b.
        list.Move(0, 2);
        EXPECT_EQ(TCounted::Alive, 3);
        list.Delete(0);
        EXPECT_EQ(TCounted::Alive, 2);
        EXPECT_EQ(list.IndexOfObject(list.GetObject(1)), 1);
    }
    EXPECT_EQ(TCounted::Alive, 0);
    TStringList plain;
    // This object lives on the stack, so a list that does not own its objects must leave it alone
    // when cleared.
    TCounted kept;
    plain.AddObject("k", &kept);
    plain.Clear();
    EXPECT_EQ(TCounted::Alive, 1);
}

TEST(StringList, FilesAndStreams) {
    TTempFolder folder;
    // The last line has no break here; saving adds one, as the expected output shows.
    folder.WriteFile("HU.txt", "1=\xC1rv\xEDzt\xFBr\xF5\r\n2=two");
    TStringList list;
    list.LoadFromFile(folder.Path("hu.TXT"), cpCentralEuropean);
    EXPECT_EQ(list.Values("1"), "Árvíztűrő");
    list.SaveToFile(folder.Path("out.txt"), cpCentralEuropean);
    EXPECT_EQ(folder.ReadFile("out.txt"), "1=\xC1rv\xEDzt\xFBr\xF5\r\n2=two\r\n");

    list.LoadFromFile(folder.Path("HU.txt"));  // bytes as they stand
    EXPECT_EQ(list[0], "1=\xC1rv\xEDzt\xFBr\xF5");

    TMemoryStream stream;
    stream.WriteBuffer("x\ny", 3);
    // Writing left the position at the end, so the stream is rewound before loading.
    stream.SetPosition(0);
    list.LoadFromStream(stream);
    EXPECT_EQ(Joined(list), "x|y");

    EXPECT_THROW(list.LoadFromFile(folder.Path("missing.txt")), EFOpenError);
    folder.WriteFile("huge.txt", "x");
    ASSERT_EQ(truncate(folder.Path("huge.txt").c_str(), 33 * 1024 * 1024), 0);  // sparse
    EXPECT_THROW(list.LoadFromFile(folder.Path("huge.txt")), EReadError);
    EXPECT_EQ(list.Count(), 2);  // a failed load leaves the list alone
}

TEST(StringList, CustomSortAndAssign) {
    TStringList list;
    list.SetText("ccc\na\nbb");
    // The callback gets two indexes and returns a negative, zero or positive number. The sizes are
    // cast first because subtracting unsigned values would wrap around.
    list.CustomSort([](const TStringList& l, int a, int b) {
        return static_cast<int>(l.At(a).size()) - static_cast<int>(l.At(b).size());
    });
    EXPECT_EQ(Joined(list), "a|bb|ccc");
    TStringList copy;
    copy.Add("old");
    copy.Assign(list);
    EXPECT_EQ(Joined(copy), "a|bb|ccc");
    copy.AddStrings(list);
    EXPECT_EQ(copy.Count(), 6);
}

}  // namespace
