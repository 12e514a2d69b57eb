#pragma once
// Charts and pictures for the drawing tests.

#include <memory>
#include <string>

#include "astro/horoscope.h"
#include "platform/gui/bitmap.h"

struct TBirth {
    const char* FirstName;
    const char* LastName;
    const char* Sex;
    long double Date;       // YYYY.MMDD
    long double Time;       // H.MM
    long double Zone;       // H.MM west positive
    long double Latitude;   // D.MM north positive
    long double Longitude;  // D.MM west positive
};

inline constexpr TBirth kAnna{"Anna", "Kovacs", "F", 1970.0615L, 14.30L, -1.00L, 47.30L, -19.03L};
inline constexpr TBirth kBela{"Bela", "Szabo", "M", 1968.1103L, 8.15L, -1.00L, 46.15L, -20.09L};

// An active chart with the usual orbs and aspect calculation on.
std::unique_ptr<THoroscope> MakeChart(const TBirth& b);
// Links two charts as partners of each other.
void LinkCouple(THoroscope& a, THoroscope& b);

// Writes the bitmap as <name>.png into $ZID_RENDER_DIR when that is set.
void MaybeSavePng(TBitmap& bmp, const std::string& name);
// Draws a graphic into a fresh white bitmap of the given size.
std::unique_ptr<TBitmap> DrawInto(TGraphic& g, int width, int height);
// Number of pixels that differ between two bitmaps of the same size.
int DifferentPixels(TBitmap& a, TBitmap& b);
// Number of pixels of exactly this colour inside r.
int CountColour(TBitmap& bmp, const TRect& r, TColor colour);
