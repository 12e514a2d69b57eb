// The data boxes of the chart pages: person boxes, the birth-data grid, the
// symbol key, the house cusp table, the planet tables and the aspect grids.
// Every cell grid is a fixed division of the box and every font height a
// fixed fraction of it, so a box can be any size.

#include <chrono>

#include "astro/chart_math.h"
#include "astro/draw/glyphs.h"
#include "astro/draw/possessive.h"
#include "astro/horoscope.h"
#include "astro/language_texts.h"
#include "astro/text_helpers.h"
#include "astro/zovtypes.h"
#include "print/print_texts.h"
#include "print/zid_printer.h"

using namespace printtexts;

namespace {

// The degree within the sign of a D.MM longitude, as printed.
std::string DegreeInSign(long double longitude, int& sign) {
    std::uint8_t s = 0;
    long double degree = 0;
    SplitSignDegree(longitude, s, degree);
    // The remainder keeps the index in 0..11, so a sign of 12 becomes 0. The blank added to the
    // text holds right-aligned degrees off the column rule.
    sign = s % 12;
    return FormatTwoDecimals(degree) + " ";
}

std::string SafeDateTimeText(const THoroscope& chart) {
    // A date or time that cannot be formatted yields an empty text, so the rest of the box is
    // still drawn.
    try {
        return DateTimeText(chart.BirthDate(), chart.BirthTime());
    } catch (...) { return ""; }
}

// Day of the week 1 (Sunday) .. 7 of a YYYY.MMDD date.
int WeekdayOf(long double date) {
    // The small addition keeps a product that lands just below a whole number from losing a day
    // when cut to long. 2000.0101 becomes 20000101, which splits into year 2000, month 1, day 1.
    const long v = long(date * 10000 + 0.0000001L);
    using namespace std::chrono;
    const year_month_day ymd{year(int(v / 10000)), month(unsigned((v / 100) % 100)), day(unsigned(v % 100))};
    if (!ymd.ok()) return 0;
    // c_encoding counts from Sunday as 0, so Saturday 2000-01-01 gives 6 and the result is 7. A
    // date that does not exist has already returned 0.
    return int(weekday(sys_days(ymd)).c_encoding()) + 1;
}

}  // namespace

// Heights come from integer divisions of the box, which reach 0 in a very small one, hence the
// lower limit of 1. The charset is not touched, so a caller's choice of charset outlasts later
// calls.
void TZidPrinter::SetCanvasFace(const std::string& face, int height, TFontStyles style) {
    TCanvas& c = Canvas();
    c.Font.Name = face;
    c.Font.Height = height > 0 ? height : 1;
    c.Font.Style = style;
    c.Font.Color = clBlack;
}

static std::string CoordinatesText(const TLanguageTexts& language, const THoroscope& chart) {
    std::string text =
        IsJapanese(language)
            ? " " + LatitudeText(language, chart.Latitude()) + LongitudeText(language, chart.Longitude())
            : LatitudeText(language, chart.Latitude()) + " " + LongitudeText(language, chart.Longitude());
    // Caps the text at 64 bytes.
    return text.substr(0, 64);
}

void TZidPrinter::DrawPersonBox(const TPrintBox& box, bool partner) {
    const TRect r = BoxToPixels(box);
    TKeptCanvas kept(Canvas());
    MarkBlock("table", r);
    const int H = r.Height(), W = r.Width();
    TCanvas& c = Canvas();
    c.Pen = TPen{clBlack, 1, psSolid, pmCopy};
    Outline(r);
    SetCanvasFace(BodyFont.Name, W / 18, fsBold);
    // The box has six rows. Multiplying before dividing spreads the rounding, so y(6) falls
    // exactly on the lower edge.
    auto y = [&](int i) { return r.Top + i * H / 6; };
    const int q = H / 12, x = r.Left + q;
    // The heading sits half a row lower than the grid: in a box 600 high it runs from 50 to 150,
    // and the name follows at 200 to 300. It is written before the chart is looked up, so a box
    // without a person still has its heading.
    TextLeftInRect(x, y(0) + q, r.Right, y(1) + q, Text(partner ? 998 : 997));
    // A single-person page has no partner: its box stays empty.
    const THoroscope* chart = partner ? Partner() : Chart1;
    if (!chart || !Language) return;
    const std::string name = IsJapanese(*Language) ? chart->LastName() + " " + chart->FirstName()
                                                   : chart->FirstName() + " " + chart->LastName();
    TextLeftInRect(x, y(2), r.Right, y(3), name);
    TextLeftInRect(x, y(3), r.Right, y(4), SafeDateTimeText(*chart));
    TextLeftInRect(x, y(4), r.Right, y(5), chart->PlaceName() + " " + CoordinatesText(*Language, *chart));
}

void TZidPrinter::DrawBirthDataGrid(const TPrintBox& box) {
    const TRect r = BoxToPixels(box);
    TKeptCanvas kept(Canvas());
    MarkBlock("table", r);
    const int H = r.Height(), W = r.Width();
    auto x = [&](int i) { return r.Left + i * W / 4; };
    auto y = [&](int j) { return r.Top + j * H / 3; };
    const int q = H / 6;
    Canvas().Pen = TPen{clBlack, 1, psSolid, pmCopy};
    Outline(r);
    for (int i = 1; i <= 3; ++i) Line(x(i), r.Top, x(i), r.Bottom);
    // The horizontal rules begin at the second column, leaving the first as one tall cell for the
    // name.
    for (int j = 1; j <= 2; ++j) Line(x(1), y(j), r.Right, y(j));
    // Frame and rules are already drawn, so a page without a chart or language shows an empty
    // grid.
    if (!Chart1 || !Language) return;
    const THoroscope& chart = *Chart1;
    SetCanvasFace(BodyFont.Name, W / 38, fsBold);
    auto cell = [&](int i, int j, const std::string& text) {
        TextCentredInRect(x(i), y(j), x(i + 1), y(j + 1), text);
    };
    cell(1, 0, TrimTrailingBlanks(ListWord(*Language, WeekdayOf(chart.BirthDate()))));
    cell(1, 1, SafeDateTimeText(chart));
    cell(1, 2, chart.PlaceName());
    cell(2, 0,
         chart.HousesFellBack() ? Language->GetText(1414)
                                : HouseSystemName(*Language, chart.HouseSystemInUse()));
    cell(2, 1, Text(711) + ZoneText(*Language, chart.ZoneTime()));
    cell(2, 2, services_.ShownStateName(chart.StateName()));
    cell(3, 0, OrbSetName + Text(212));
    cell(3, 1, Text(712) + HoursMinutesText(chart.SummerTime()));
    cell(3, 2, CoordinatesText(*Language, chart));
    std::string upper = chart.FirstName(), lower = chart.LastName();
    if (IsJapanese(*Language)) {
        std::swap(upper, lower);
        // With no last name the first swap leaves the upper line empty; swapping back puts the
        // first name on top again.
        if (upper.empty()) std::swap(upper, lower);
    }
    // The two name lines are shifted by half a row so that the pair stands in the middle of the
    // column: in a box 300 high they take 50 to 150 and 150 to 250.
    TextCentredInRect(x(0), y(0) + q, x(1), y(1) + q, upper);
    TextCentredInRect(x(0), y(1) + q, x(1), y(2) + q, lower);
}

void TZidPrinter::DrawSymbolKey(const TPrintBox& box) {
    const TRect r = BoxToPixels(box);
    TKeptCanvas kept(Canvas());
    MarkBlock("table", r);
    const int H = r.Height(), W = r.Width();
    // One row for each of the codes 0..37. At a height of 400 the rows start at 0, 10, 21 and so
    // on, and y(38) is exactly 400, so rounding leaves no gap at the bottom.
    auto y = [&](int i) { return r.Top + i * H / 38; };
    const int x1 = r.Left + 7 * W / 22;
    TCanvas& c = Canvas();
    c.Pen = TPen{clBlack, 1, psSolid, pmCopy};
    Outline(r);
    for (int i = 1; i <= 37; ++i) Line(r.Left, y(i), r.Right, y(i));
    Line(x1, r.Top, x1, r.Bottom);
    const TFontCharset saved = c.Font.Charset;
    for (int code = 0; code <= 37; ++code) {
        // Glyph and name use different faces and heights, so the font is set anew twice in each
        // row.
        SetCanvasFace(SymbolFontName, H / 57);
        c.Font.Charset = DEFAULT_CHARSET;
        TextCentredInRect(r.Left, y(code), x1, y(code + 1), SymbolGlyph(code));
        // Without a language the glyphs are still drawn and only the names are left out.
        if (!Language) continue;
        SetCanvasFace(BodyFont.Name, H / 76);
        TextLeftInRect(x1, y(code), r.Right, y(code + 1), " " + SymbolName(*Language, code));
    }
    c.Font.Charset = saved;
}

void TZidPrinter::DrawHouseTable(const TPrintBox& box) {
    const TRect r = BoxToPixels(box);
    TKeptCanvas kept(Canvas());
    MarkBlock("table", r);
    const int H = r.Height(), W = r.Width();
    auto y = [&](int i) { return r.Top + i * H / 12; };
    // The width is divided 7 : 9 : 7 for axis, degree and sign; a box 230 wide has its rules at 70
    // and 160.
    auto x = [&](int parts) { return r.Left + parts * W / 23; };
    Canvas().Pen = TPen{clBlack, 1, psSolid, pmCopy};
    Outline(r);
    for (int i = 1; i <= 11; ++i) Line(r.Left, y(i), r.Right, y(i));
    Line(x(7), r.Top, x(7), r.Bottom);
    Line(x(16), r.Top, x(16), r.Bottom);
    if (!Chart1) return;
    for (int n = 1; n <= 12; ++n) {
        int sign = 0;
        const std::string degree = DegreeInSign(Chart1->CuspLongitude(n), sign);
        // The glyphs are set larger than the degrees, so the height changes twice in each row.
        // House n stands in the row from y(n - 1) to y(n).
        SetCanvasFace(SymbolFontName, H / 18);
        TextCentredInRect(x(0), y(n - 1), x(7), y(n), AxisGlyph(n));
        TextCentredInRect(x(16), y(n - 1), x(23), y(n), SignGlyph(sign));
        SetCanvasFace(SymbolFontName, H / 24);
        TextRightInRect(x(7), y(n - 1), x(16), y(n), degree);
    }
}

// Symbol, degree, sign, retrograde mark and house of point n (1..12) in one row.
static void PlanetRow(TZidPrinter& p, const THoroscope& chart, int n, const std::array<int, 6>& col, int top,
                      int bottom) {
    int sign = 0;
    const std::string degree = DegreeInSign(chart.PointLongitude(n), sign);
    // Glyph and house are looked up by a number from 0, longitude and retrograde state by a number
    // from 1; hence n - 1 here and in the house column but plain n elsewhere.
    p.TextCentredInRect(col[0], top, col[1], bottom, PlanetGlyph(n - 1));
    p.TextRightInRect(col[1], top, col[2], bottom, degree);
    p.TextCentredInRect(col[2], top, col[3], bottom, SignGlyph(sign));
    // The column stays blank for a point that is not retrograde.
    if (chart.IsRetrograde(n)) p.TextCentredInRect(col[3], top, col[4], bottom, GlyphText(182));
    p.TextCentredInRect(col[4], top, col[5], bottom, std::to_string(chart.HouseOfPlanet(n - 1)));
}

void TZidPrinter::DrawPlanetTable(const TPrintBox& box, bool partner) {
    const TRect r = BoxToPixels(box);
    TKeptCanvas kept(Canvas());
    MarkBlock("table", r);
    const int H = r.Height(), W = r.Width();
    const int T = W / 3;
    std::array<int, 6> col{};
    constexpr std::array<int, 6> parts = {0, 6, 17, 23, 30, 37};
    // The main table takes two thirds of the width, shared out in 37 parts. For a width of 555, T
    // is 185 and the column edges lie at 0, 60, 170, 230, 300 and 370.
    for (int i = 0; i < 6; ++i) col[i] = r.Left + parts[i] * 2 * T / 37;
    // Fifteen rows: one header, two for the axes and twelve for the points.
    auto y = [&](int i) { return r.Top + i * H / 15; };
    TCanvas& c = Canvas();
    c.Pen = TPen{clBlack, 1, psSolid, pmCopy};
    SetCanvasFace(SymbolFontName, H / 24);
    // Later SetCanvasFace calls leave the charset alone, so this one also serves the names in the
    // header.
    c.Font.Charset = Charset;
    // The side column of the other person's houses fills the rest of the box,
    // so that its two-digit numbers stand clear of its rules.
    const int K = r.Right - T + T / 5;
    const int sideRight = r.Right;
    Outline(Rect(r.Left, r.Top, r.Right - T, r.Bottom));
    Outline(Rect(K, r.Top, sideRight, r.Bottom));
    for (int i = 1; i <= 14; ++i) {
        Line(r.Left, y(i), r.Right - T, y(i));
        Line(K, y(i), sideRight, y(i));
    }
    // The rules start below the header row, which holds the first name across the full table
    // width.
    for (int i = 1; i <= 4; ++i) Line(col[i], y(1), col[i], r.Bottom);
    const THoroscope* chart = partner ? Partner() : Chart1;
    // A single-person page has no partner: its table stays empty.
    if (!chart) return;
    TextLeftInRect(col[0] + 5, y(0), r.Right - T, y(1), chart->FirstName());
    // The side header: whose houses (the other person's first name) over the
    // word for houses (text 17), each made small enough to fit the column.
    const THoroscope* other = partner ? Chart1 : Partner();
    const std::string whose = other ? other->FirstName() : std::string();
    // In these two languages the word for houses comes before the owner's name, so the two header
    // lines change places.
    const bool swapped = Language && (Language->Country() == "BR" || Language->Country() == "SP");
    const int middle = (y(0) + y(1)) / 2;
    const int room = sideRight - K - 10;
    // Two lines share one header row, so a line may use nine tenths of half its height. In a box
    // 1500 high the row is 100, the half 50, and the height drops from 62 to 45.
    c.Font.Height = std::max(1, std::min(c.Font.Height, (middle - y(0)) * 9 / 10));
    for (const std::string& text : {whose, Text(17)}) {
        while (c.Font.Height > 4 && c.TextWidth(text) > room) c.Font.Height = c.Font.Height * 9 / 10;
    }
    TextLeftInRect(K + 5, y(0), sideRight, middle, swapped ? Text(17) : whose);
    TextLeftInRect(K + 5, middle, sideRight, y(1), swapped ? whose : Text(17));
    // Brings back the table's height after the header may have reduced it.
    SetCanvasFace(SymbolFontName, H / 24);
    for (int row = 1; row <= 2; ++row) {
        // The first two rows below the header hold the cusps of houses 1 and 10, matched by the
        // codes AS and MC in the side column.
        const int house = row == 1 ? 1 : 10;
        int sign = 0;
        const std::string degree = DegreeInSign(chart->CuspLongitude(house), sign);
        TextCentredInRect(col[0], y(row), col[1], y(row + 1), AxisGlyph(house));
        TextRightInRect(col[1], y(row), col[2], y(row + 1), degree);
        TextCentredInRect(col[2], y(row), col[3], y(row + 1), SignGlyph(sign));
        TextCentredInRect(K, y(row), sideRight, y(row + 1),
                          chart->PartnerHouseCodeOf(row == 1 ? "AS" : "MC"));
    }
    for (int n = 1; n <= 12; ++n) {
        // Points 1..12 follow the header and the two axis rows, so point 1 lies between y(3) and
        // y(4) and point 12 ends at y(15), the lower edge.
        PlanetRow(*this, *chart, n, col, y(n + 2), y(n + 3));
        TextCentredInRect(K, y(n + 2), sideRight, y(n + 3), chart->PartnerHouseCodeOf(PointCode[n - 1]));
    }
}

void TZidPrinter::DrawSinglePlanetTable(const TPrintBox& box) {
    const TRect r = BoxToPixels(box);
    TKeptCanvas kept(Canvas());
    MarkBlock("table", r);
    const int H = r.Height(), W = r.Width();
    std::array<int, 6> col{};
    constexpr std::array<int, 6> parts = {0, 6, 17, 23, 30, 37};
    // The same 37-part division as in DrawPlanetTable, but over the full width, as there is no
    // side column here.
    for (int i = 0; i < 6; ++i) col[i] = r.Left + parts[i] * W / 37;
    auto y = [&](int i) { return r.Top + i * H / 12; };
    Canvas().Pen = TPen{clBlack, 1, psSolid, pmCopy};
    Outline(r);
    for (int i = 1; i <= 11; ++i) Line(r.Left, y(i), r.Right, y(i));
    for (int i = 1; i <= 4; ++i) Line(col[i], r.Top, col[i], r.Bottom);
    if (!Chart1) return;
    SetCanvasFace(SymbolFontName, H / 24);
    for (int n = 1; n <= 12; ++n) PlanetRow(*this, *Chart1, n, col, y(n - 1), y(n));
}

void TZidPrinter::DrawAspectCell(int left, int top, int right, int bottom, int slot, long double deviation) {
    // The glyph gets two thirds of the cell and the number whatever is left, so rounding loses
    // nothing: a cell 100 high splits into 66 and 34.
    const int g = (bottom - top) * 2 / 3, h = (bottom - top) - g;
    SetCanvasFace(SymbolFontName, g);
    TextCentredInRect(left, top, right, top + g, AspectGlyph(slot));
    SetCanvasFace(SymbolFontName, h);
    // The division by 60 turns minutes of arc into degrees, so a deviation of 90 is handed on as
    // 1.5.
    TextCentredInRect(left, top + g, right, bottom, FormatTwoDecimals(DecimalToDegMin(deviation / 60)));
}

void TZidPrinter::DrawSynastryGrid(const TPrintBox& box) {
    const TRect r = BoxToPixels(box);
    TKeptCanvas kept(Canvas());
    MarkBlock("table", r);
    const int H = r.Height(), W = r.Width();
    // The index is shifted by one to leave a title row above the grid. At a height of 1600, y(0)
    // is 100 and y(15) is the lower edge, 1600; index 0 is the row or column of point glyphs.
    auto y = [&](int i) { return r.Top + (i + 1) * H / 16; };
    auto x = [&](int i) { return r.Left + (i + 1) * W / 16; };
    TCanvas& c = Canvas();
    c.Pen = TPen{clBlack, 1, psSolid, pmCopy};
    Outline(r);
    for (int i = 0; i <= 14; ++i) {
        Line(x(0), y(i), r.Right, y(i));
        Line(x(i), y(0), x(i), r.Bottom);
    }
    SetCanvasFace(SymbolFontName, H / 24);
    for (int i = 1; i <= 14; ++i) {
        TextCentredInRect(x(0), y(i), x(1), y(i + 1), PointGlyph(i));
        TextCentredInRect(x(i), y(0), x(i + 1), y(1), PointGlyph(i));
    }
    THoroscope* partner = Partner();
    // A missing chart leaves the ruled grid with its point glyphs, but no title and no aspects.
    if (!Chart1 || !partner) return;
    c.Font.Charset = Charset;
    const std::string title =
        Language ? NameWithOwnedText(Language->Country(), partner->FirstName(), Text(999), *Language)
                 : partner->FirstName();
    TextCentredInRect(r.Left, r.Top, r.Right, y(0), title);
    const int g = y(1) - y(0);
    auto cell = [&](int row, int column, int slot, long double d) {
        // Only points 1..14 have a row and a column; an aspect with a point outside that range is
        // skipped.
        if (row < 1 || row > 14 || column < 1 || column > 14) return;
        DrawAspectCell(x(column), y(row), x(column + 1), y(row) + g, slot, d);
    };
    int p = 0, q = 0;
    AspectSlot a = 0;
    long double d = 0;
    // The lists are read from index 1 until the call returns false. The partner's list is used
    // only if that chart is linked back to Chart1, since its aspects would otherwise concern
    // someone else.
    for (int k = 1; Chart1->GetSynastryAspect(k, p, q, a, d); ++k) cell(p, q, a, d);
    // The partner's own list: its first point is the partner's, the second the first chart's.
    if (partner->Partner() == Chart1)
        for (int k = 1; partner->GetSynastryAspect(k, p, q, a, d); ++k) cell(q, p, a, d);
}

void TZidPrinter::DrawAspectGrid(const TPrintBox& box) {
    const TRect r = BoxToPixels(box);
    TKeptCanvas kept(Canvas());
    MarkBlock("table", r);
    const int H = r.Height(), W = r.Width();
    // Fifteen parts for fourteen points, with part 0 holding the glyphs; there is no title row, so
    // the index is not shifted as in DrawSynastryGrid.
    auto y = [&](int i) { return r.Top + i * H / 15; };
    auto x = [&](int i) { return r.Left + i * W / 15; };
    Canvas().Pen = TPen{clBlack, 1, psSolid, pmCopy};
    Outline(r);
    for (int i = 1; i <= 14; ++i) {
        Line(r.Left, y(i), r.Right, y(i));
        Line(x(i), r.Top, x(i), r.Bottom);
    }
    SetCanvasFace(SymbolFontName, H / 24);
    for (int i = 1; i <= 14; ++i) {
        TextCentredInRect(x(0), y(i), x(1), y(i + 1), PointGlyph(i));
        TextCentredInRect(x(i), y(0), x(i + 1), y(1), PointGlyph(i));
    }
    if (!Chart1) return;
    int p = 0, q = 0;
    AspectSlot a = 0;
    long double d = 0;
    // Each listed aspect is drawn once, in row p and column q, and is not mirrored to the other
    // side of the diagonal. Pairs with a point outside 1..14 are passed over without ending the
    // loop.
    for (int k = 1; Chart1->GetAspect(k, p, q, a, d); ++k)
        if (p >= 1 && p <= 14 && q >= 1 && q <= 14) DrawAspectCell(x(q), y(p), x(q + 1), y(p + 1), a, d);
}
