// The strength icons and planet pictures of the program folder's "bmps":
// each one the program looks for is there, reads as a picture of its size,
// shows a glyph (not one colour) and the two tones of a point differ.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/gui/bitmap.h"

namespace {

const std::string Folder = std::string(ZID_PROGRAM_DIR) + "/bmps/";

// The number of colours in the picture's middle half, where the glyph is.
int MiddleColours(TBitmap& picture) {
    std::set<TColor> colours;
    const int w = picture.Width(), h = picture.Height();
    for (int y = h / 4; y < h * 3 / 4; ++y)
        for (int x = w / 4; x < w * 3 / 4; ++x) colours.insert(picture.Pixel(x, y));
    return int(colours.size());
}

TEST(Pictures, StrengthIconsOfEachToneShowThePointsGlyph) {
    for (const char* point : {"SU", "MO", "ME", "MA", "VE", "AS", "MC"}) {
        TBitmap harmonious, tense;
        ASSERT_TRUE(harmonious.LoadFromFile(Folder + point + "-Pos.ico")) << point;
        ASSERT_TRUE(tense.LoadFromFile(Folder + point + "-Neg.ico")) << point;
        for (TBitmap* icon : {&harmonious, &tense}) {
            EXPECT_EQ(icon->Width(), 32) << point;
            EXPECT_EQ(icon->Height(), 32) << point;
            EXPECT_GT(MiddleColours(*icon), 2) << point;
        }
        EXPECT_NE(harmonious.Pixel(16, 2), tense.Pixel(16, 2)) << point << ": the tones look alike";
    }
}

TEST(Pictures, PlanetPicturesOfTheSymbolBlocksDifferFromEachOther) {
    std::set<std::string> looks;
    for (const char* file :
         {"SySun.bmp", "SyMoon.bmp", "SyVenus.bmp", "SyMars.bmp", "SyMerc.bmp", "SyJup.bmp", "SySat.bmp"}) {
        TBitmap picture;
        ASSERT_TRUE(picture.LoadFromFile(Folder + file)) << file;
        EXPECT_EQ(picture.Width(), 128) << file;
        EXPECT_GT(MiddleColours(picture), 2) << file;
        std::string look;
        for (int y = 32; y < 96; y += 4)
            for (int x = 32; x < 96; x += 4) look += picture.Pixel(x, y) == picture.Pixel(64, 24) ? '.' : '#';
        looks.insert(look);
    }
    EXPECT_EQ(looks.size(), 7u);
}

// The report's title picture (5:4, as its box) and the illustrations it
// places in free column space: each a picture with a drawing on it, the
// element colours changing from one to the next.
TEST(Pictures, TitlePictureAndIllustrationsAreThere) {
    TBitmap title;
    ASSERT_TRUE(title.LoadFromFile(Folder + "ZidTitle.bmp"));
    EXPECT_EQ(title.Width() * 4, title.Height() * 5);
    EXPECT_GT(MiddleColours(title), 8);
    std::set<TColor> rims;
    for (int n = 1; n <= 40; ++n) {
        TBitmap picture;
        ASSERT_TRUE(picture.LoadFromFile(Folder + "Vuvoza" + std::to_string(n) + ".bmp")) << n;
        EXPECT_EQ(picture.Width(), picture.Height()) << n;
        EXPECT_GT(MiddleColours(picture), 2) << n;
        rims.insert(picture.Pixel(picture.Width() / 2, picture.Height() / 8));
    }
    EXPECT_GE(rims.size(), 4u) << "the four elements' colours";
}

}  // namespace
