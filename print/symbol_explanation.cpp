// The symbol explanation page: a table kept as help text, one line per row,
// cells separated by tabs, short codes in the first cell standing for
// symbol-font characters.

#include <array>

#include "astro/draw/glyphs.h"
#include "astro/horoscope.h"
#include "print/print_texts.h"
#include "print/zid_printer.h"

namespace {

constexpr int MaxCells = 11;
const std::string SectionSign = "\xC2\xA7";  // the planet code character

// The symbol character of a short code cell, or the cell itself.
std::string CodeCell(const std::string& cell) {
    if (cell.empty()) return cell;
    const auto code = [&](std::size_t at, char base) { return at < cell.size() ? int(cell[at]) - base : -1; };
    if (cell[0] == '$') return printtexts::AspectGlyph(code(1, '0'));
    if (cell[0] == '@') return printtexts::SignGlyph(code(1, '1'));
    if (cell.compare(0, SectionSign.size(), SectionSign) == 0)
        return printtexts::PlanetGlyph(code(SectionSign.size(), '1'));
    return cell;
}

// Cells of a row, at most eleven (the page lays out no more).
std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    while (int(cells.size()) < MaxCells) {
        const std::size_t tab = line.find('\t', start);
        cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return cells;
}

// Length in characters of a UTF-8 text.
std::size_t CharCount(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char ch : text) n += (ch & 0xC0) != 0x80;
    return n;
}

}  // namespace

void TZidPrinter::PrintSymbolExplanation() {
    BreakPage();
    Title = PairTitle();
    const int keptWidth = ColumnWidth, keptColumns = Columns;
    ColumnWidth = RightX - LeftX;
    Columns = 1;
    std::array<int, MaxCells + 1> offset{};
    const std::vector<std::string> lines = services_.SymbolExplanationLines();
    if (!lines.empty()) {
        PrintHeading(lines[0]);
        TCanvas& c = Canvas();
        c.Font.Assign(BodyFont);
        c.Font.Charset = DEFAULT_CHARSET;
        const std::string bodyFace = c.Font.Name.substr(0, 40);
        for (std::size_t i = 3; i < lines.size(); ++i) {
            const std::vector<std::string> cells = Cells(lines[i]);
            for (std::size_t j = 0; j < cells.size(); ++j)
                offset[j + 1] = std::max(offset[j + 1], c.TextWidth(cells[j] + "   "));
        }
        for (int j = 1; j < MaxCells; ++j) offset[j + 1] += offset[j];
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const std::vector<std::string> cells = Cells(lines[i]);
            for (std::size_t j = 0; j < cells.size(); ++j) {
                std::string cell = cells[j];
                if (j > 0 || CharCount(cell) > 2) {
                    c.Font.Name = bodyFace;
                    c.Font.Charset = Charset;
                } else {
                    c.Font.Name = SymbolFontName;
                    c.Font.Charset = DEFAULT_CHARSET;
                    cell = CodeCell(cell);
                }
                PrintText(ColumnLeft[CurrentColumn] + offset[j], CursorY, cell);
            }
            CursorY += LineHeight;
            if (BodyBottom < CursorY + LineHeight) NextColumn();
        }
    }
    ColumnWidth = keptWidth;
    Columns = keptColumns;
}
