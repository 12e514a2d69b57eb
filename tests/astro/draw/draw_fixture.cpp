/*
 * Supplies the drawing tests with a prepared environment, ready-made charts and ways to compare
 * pictures by their pixels. The environment starts the GUI, loads both symbol fonts and opens the
 * ephemeris before the first test runs. Tests then build charts from birth data, render graphics
 * into bitmaps and count pixels in them.
 */
#include "draw_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "astro/draw/glyphs.h"
#include "astro/ephemeris.h"
#include "platform/gui/application.h"

namespace {

class DrawEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        EnsureGuiApplication();
        // A failed assertion leaves SetUp at once, so the steps after it do not run.
        ASSERT_TRUE(LoadFontFile(std::string(ZID_PROGRAM_DIR) + "/" + SymbolFontFile));
        ASSERT_TRUE(LoadFontFile(std::string(ZID_PROGRAM_DIR) + "/" + SymbolSerifFontFile));
        TEphemerisFile::Instance().Open(std::string(ZID_PROGRAM_DIR) + "/" + EphemerisFileName);
    }
};

// Initialising this variable registers the environment before main starts; googletest takes
// ownership of the object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DrawEnvironment);

}  // namespace

std::unique_ptr<THoroscope> MakeChart(const TBirth& b) {
    auto h = std::make_unique<THoroscope>();
    h->SetFirstName(b.FirstName);
    h->SetLastName(b.LastName);
    h->SetSex(b.Sex);
    h->SetBirthDate(b.Date);
    h->SetBirthTime(b.Time);
    h->SetZoneTime(b.Zone);
    h->SetLatitude(b.Latitude);
    h->SetLongitude(b.Longitude);
    // Orbs in whole degrees: wide for the major aspects, narrow for the minor ones.
    const int slots[] = {1, 3, 4, 5, 7, 9, 10, 11, 13};
    const int degrees[] = {8, 2, 2, 6, 7, 7, 2, 3, 8};
    // Slots and degrees pair up by index, so slot 5 gets 6 degrees for each of the 14 points; both
    // arrays must keep nine entries.
    for (int point = 1; point <= 14; ++point)
        for (int i = 0; i < 9; ++i) h->SetOrb(slots[i], point, degrees[i]);
    h->SetOptions(3);
    h->SetActive(true);
    return h;
}

void LinkCouple(THoroscope& a, THoroscope& b) {
    a.SetPartner(&b);
    b.SetPartner(&a);
}

void MaybeSavePng(TBitmap& bmp, const std::string& name) {
    const char* dir = std::getenv("ZID_RENDER_DIR");
    // An empty value counts as unset.
    if (!dir || !*dir) return;
    EXPECT_TRUE(bmp.SaveToFile(std::string(dir) + "/" + name + ".png"));
}

std::unique_ptr<TBitmap> DrawInto(TGraphic& g, int width, int height) {
    auto bmp = std::make_unique<TBitmap>(width, height);
    bmp->Canvas().StretchDraw(Rect(0, 0, width, height), g);
    bmp->Canvas().Release();
    return bmp;
}

int DifferentPixels(TBitmap& a, TBitmap& b) {
    int n = 0;
    // The loops follow the size of a, so b must be at least as large.
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) n += a.Pixel(x, y) != b.Pixel(x, y);
    return n;
}

int CountColour(TBitmap& bmp, const TRect& r, TColor colour) {
    int n = 0;
    // Right and bottom are exclusive: a rectangle from 0,0 to 20,20 covers 400 pixels. It is not
    // clipped, so it must lie within the bitmap.
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x) n += bmp.Pixel(x, y) == colour;
    return n;
}
