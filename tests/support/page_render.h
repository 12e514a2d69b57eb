#pragma once
// Pages as a reader sees them: grey pictures of a PDF's pages rendered by
// poppler's pdftoppm, and comparisons of two pictures of one size.

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/pdf_text.h"

// A grey picture: one byte a pixel, 0 black, 255 white.
struct TGreyPicture {
    int Width = 0, Height = 0;
    std::vector<unsigned char> Pixels;
    int At(int x, int y) const { return Pixels[std::size_t(y) * std::size_t(Width) + std::size_t(x)]; }
    bool Empty() const { return Width <= 0 || Height <= 0; }
};

// Page `page` (1-based) of the PDF rendered by poppler at exactly width x
// height pixels, lines thinner than a pixel drawn a pixel wide (as a
// printer's finest line is seen on the screen).
inline TGreyPicture RenderPdfPage(const std::string& pdf, int page, int width, int height) {
    const std::string pgm =
        RunCommandOutput("pdftoppm -gray -thinlinemode solid -scale-to-x " + std::to_string(width) +
                         " -scale-to-y " + std::to_string(height) + " -f " + std::to_string(page) + " -l " +
                         std::to_string(page) + " '" + pdf + "' 2>/dev/null");
    TGreyPicture grey;
    std::istringstream in(pgm);
    std::string magic;
    int maxValue = 0;
    in >> magic >> grey.Width >> grey.Height >> maxValue;
    in.get();
    if (magic != "P5" || grey.Width != width || grey.Height != height) return TGreyPicture{};
    grey.Pixels.resize(std::size_t(width) * std::size_t(height));
    in.read(reinterpret_cast<char*>(grey.Pixels.data()), std::streamsize(grey.Pixels.size()));
    return in ? grey : TGreyPicture{};
}

// The grey of an RGB colour.
inline unsigned char GreyOf(int red, int green, int blue) {
    return static_cast<unsigned char>((red * 30 + green * 59 + blue * 11) / 100);
}

// The pixels that are ink (darker than mid-grey).
inline long InkOf(const TGreyPicture& g) {
    long ink = 0;
    for (unsigned char p : g.Pixels) ink += p < 128;
    return ink;
}

// Where two pictures of one size differ as a reader sees them: the share of
// the cells (squares of `cell` pixels) that hold ink (a pixel darker than
// `ink`) in one picture while no cell within one of it does in the other.
// Two renderers draw a thin line or a small letter lighter or darker and a
// pixel apart, which this forgives; text, lines or pictures that are
// missing, added or moved by more than a cell count.
inline double CellDifference(const TGreyPicture& a, const TGreyPicture& b, int cell = 4, int ink = 200) {
    if (a.Empty() || a.Width != b.Width || a.Height != b.Height) return 1.0;
    const int rows = a.Height / cell, columns = a.Width / cell;
    auto inked = [&](const TGreyPicture& g) {
        std::vector<bool> cells(std::size_t(rows) * std::size_t(columns));
        for (int y = 0; y < rows * cell; ++y)
            for (int x = 0; x < columns * cell; ++x)
                if (g.At(x, y) < ink)
                    cells[std::size_t(y / cell) * std::size_t(columns) + std::size_t(x / cell)] = true;
        return cells;
    };
    const std::vector<bool> inkA = inked(a), inkB = inked(b);
    auto near = [&](const std::vector<bool>& cells, int row, int column) {
        for (int r = std::max(0, row - 1); r <= std::min(rows - 1, row + 1); ++r)
            for (int c = std::max(0, column - 1); c <= std::min(columns - 1, column + 1); ++c)
                if (cells[std::size_t(r) * std::size_t(columns) + std::size_t(c)]) return true;
        return false;
    };
    long differ = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const std::size_t i = std::size_t(r) * std::size_t(columns) + std::size_t(c);
            differ += (inkA[i] && !near(inkB, r, c)) + (inkB[i] && !near(inkA, r, c));
        }
    return rows * columns ? double(differ) / double(rows * columns) : 1.0;
}

// Writes the picture as a PGM file (to look at a failed comparison).
inline bool SavePgm(const TGreyPicture& g, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P5\n%d %d\n255\n", g.Width, g.Height);
    const bool written = std::fwrite(g.Pixels.data(), 1, g.Pixels.size(), f) == g.Pixels.size();
    return std::fclose(f) == 0 && written;
}
