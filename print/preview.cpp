/*
 * Composes the interpretation report for one chart or a pair and draws it on the printer canvas.
 * PrintReport sets the page metrics and walks the chosen sections; a section collects text codes,
 * Text turns them into Memo1, Memo2 (the columns) and Memo3 (full width), and a Print method wraps
 * that text and draws it at Y. Y also advances on pages outside the print range, where nothing is
 * drawn, so a partial print keeps the same breaks. Clearing GoOn stops the loops early. Widths
 * come from the canvas font, so select the font before wrapping text.
 */
#include "print/preview.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "appdata/text_table.h"
#include "astro/draw/compatibility.h"
#include "astro/draw/group_graph.h"
#include "astro/draw/word_joins.h"
#include "astro/horoscope.h"
#include "astro/language_texts.h"
#include "astro/orb_rows.h"
#include "platform/base/string_utils.h"
#include "platform/gui/application.h"
#include "platform/gui/bitmap.h"
#include "print/zid_printer.h"

namespace {

// The loops read this table by position: the aspect walks take the first 10 entries and the
// seventh-house list in SoulMate the first 12. Reordering it or inserting an entry changes what
// they cover.
const char* const Points[] = {"SU", "MO", "ME", "VE", "MA", "JU", "SA", "UR",
                              "NE", "PL", "NN", "SN", "AS", "MC", "DS", "IC"};

TColor Rgb(int r, int g, int b) { return RGB(r, g, b); }

// An empty line means the end of the text to the print loops, so a paragraph mark becomes a single
// blank, which prints as an empty row and lets the loop go on.
std::string ParagraphToBlank(const std::string& line) { return line == "`" ? " " : line; }

// Points a point's aspect blocks leave out (besides the point itself).
bool Skipped(const std::string& p, const std::string& q, bool cross) {
    if (q == p) return true;
    // A pair left out here is left to another point's block. SU skips VE, for example, and the
    // pair is reached when VE is walked, since VE skips nothing but itself. For the cross aspects
    // JU, SA and IC join ME in leaving out all four points.
    const bool four = p == "ME" || (cross && (p == "JU" || p == "SA" || p == "IC"));
    if (four) return q == "VE" || q == "MA" || q == "SU" || q == "MO";
    if (p == "MO") return q == "VE" || q == "MA" || q == "SU";
    if (p == "SU") return q == "VE" || q == "MA";
    if (p == "MA") return q == "VE";
    return false;
}

}  // namespace

// Waits while messages are still handled, and looks at goOn about every 20 ms so that a stopped
// report does not sit out the pause. The elapsed time is cut to whole seconds and must exceed n:
// with n = 2 the loop ends when the count reaches 3. The steady clock keeps a change of the system
// time from stretching the wait.
void TReportClock::WaitSeconds(int n, const std::function<bool()>& goOn) {
    const auto start = std::chrono::steady_clock::now();
    while (goOn()) {
        const auto whole =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        if (whole.count() > n) break;
        ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Handles pending messages once and returns without a pause; the number of seconds is ignored.
void TEventsOnlyClock::WaitSeconds(int, const std::function<bool()>& goOn) {
    if (goOn()) ProcessMessages();
}

TPreview::TPreview(TZidPrinter& printer, TInterpTextTable& texts, const TLanguageTexts& language,
                   const TReportDictionary& dictionary, const std::string& programFolder)
    : ProgramFolder(programFolder), Text(texts, language, dictionary), printer_(printer), texts_(texts),
      language_(language) {
    // Text measures through this object, in whatever font the canvas has at that moment. The
    // lambda holds this, so the preview must stay at its address while Text is in use.
    Text.Measure = [this](const std::string& s) { return TextWidth(s); };
}

TPreview::~TPreview() = default;

TCanvas& TPreview::Canvas() { return printer_.Canvas(); }

std::string TPreview::Str(int id) const { return language_.GetText(id); }

// Caches widths, since wrapping measures the same words again and again. The key holds the font
// properties as well as the text, and the separator keeps neighbouring numbers apart: height 1
// with style 23 and height 12 with style 3 would otherwise both read 123.
int TPreview::TextWidth(const std::string& text) {
    const TFont& f = Canvas().Font;
    std::string key = f.Name + '\x1f' + std::to_string(f.Height) + '\x1f' + std::to_string(f.Style) + '\x1f' +
                      std::to_string(f.PixelsPerInch) + '\x1f' + text;
    auto it = widths_.find(key);
    if (it != widths_.end()) return it->second;
    const int w = Canvas().TextWidth(text);
    widths_.emplace(std::move(key), w);
    return w;
}

void TPreview::ProcessReportMessages() { ProcessMessages(); }

void TPreview::WaitSeconds(int n) {
    clock_->WaitSeconds(n, [this] { return GoOn; });
}

bool TPreview::PageInRange() const { return printer_.PageInRange(); }

void TPreview::Mark(const std::string& kind, const TRect& r) { printer_.MarkBlock(kind, r); }

// Two flags are kept. bodyDrawn_ says that the current page has body content, whether or not the
// page is printed; sheetHasContent_ says that something really reached the paper. The first is
// therefore set before the range test and the second after it.
void TPreview::TextOut(int x, int y, const std::string& text) {
    bodyDrawn_ = true;
    if (!PageInRange()) return;
    Canvas().TextOut(x, y, text);
    sheetHasContent_ = true;
}

void TPreview::DrawLine(int x1, int y1, int x2, int y2) {
    bodyDrawn_ = true;
    if (!PageInRange()) return;
    Canvas().MoveTo(x1, y1);
    Canvas().LineTo(x2, y2);
    sheetHasContent_ = true;
}

void TPreview::SetCanvasFont(const TFont& font) {
    TFont& f = Canvas().Font;
    // Assign copies the whole font, so the printer's character set has to be put back after it.
    f.Assign(font);
    f.Charset = printer_.Charset;
}

void TPreview::SetupPage() {
    TPrinter& p = printer_.Printer;
    // Pixels per millimetre, worked out for each direction because the two resolutions can differ.
    // With a page 4960 pixels and 210 mm wide, hx is about 23.62; margins of 10 mm then give Left
    // 236 and Right 4723.
    const long double hx = (long double)p.PageWidth() / p.HorzSizeMm();
    const long double vy = (long double)p.PageHeight() / p.VertSizeMm();
    Left = int(printer_.LeftMargin * hx);
    Right = int(p.PageWidth() - printer_.RgtMargin * hx);
    Top = int(printer_.TopMargin * vy);
    Bottom = int(p.PageHeight() - printer_.BottomMargin * vy);
    Gap = 50;
    // Half the page less the left margin and a gap of 50 pixels. In the example above that is 2480
    // - 236 - 50 = 2194, with the second column starting at 2480.
    ColumnWidth = p.PageWidth() / 2 - Left - 50;
    Column2X = p.PageWidth() / 2;
    // The report starts from a plain canvas: whatever a chart page left set
    // (a graph's fill colour, a pen) stays behind.
    TCanvas& c = Canvas();
    c.Pen = TPen{clBlack, 1, psSolid, pmCopy};
    c.Brush = TBrush{clWhite, bsClear};
    BodyFont = printer_.BodyFont;
    TitleFont = printer_.TitleFont;
    SubTitleFont = printer_.SubTitleFont;
    HeaderFont = printer_.HeaderFont;
    auto height = [&](const TFont& f) {
        SetCanvasFont(f);
        // LineSpace is a percentage of the text height: a height of 40 with LineSpace 120 gives
        // 48.
        return int((long double)Canvas().TextHeight("A") * printer_.LineSpace / 100);
    };
    TitleLineHeight = height(TitleFont);
    HeaderLineHeight = height(HeaderFont);
    // At least 1, because the print loops advance Y by LineHeight and would never reach the bottom
    // with 0. Measuring the body font last also leaves it selected on the canvas.
    LineHeight = std::max(1, height(BodyFont));
}

// The page number goes up first, so the range test below is about the new page. Ending the sheet
// is put off until another printed page begins: with only pages 3 and 4 in range and nothing drawn
// before, page 3 uses the sheet at hand and page 4 calls NewPage. This way skipped pages leave no
// blank sheets, and no empty one follows the last page.
void TPreview::PrintPageHeader() {
    printer_.SetPageNumber(printer_.PageNumber + 1);
    // A sheet is ended only when something was drawn on it.
    if (PageInRange() && sheetHasContent_) {
        printer_.Printer.NewPage();
        sheetHasContent_ = false;
    }
    SetCanvasFont(HeaderFont);
    if (TitleFlag) {
        const int w = TextWidth(TitleLine);
        Mark("header", Bounds(int((Right - w) / 2), Top, w, HeaderLineHeight));
        TextOut(int((Right - w) / 2), Top, TitleLine);
    }
    X = Left;
    const std::string label = Trim(Str(100)) + " " + std::to_string(printer_.PageNumber);
    Mark("footer", Bounds(Right - TextWidth(label), Bottom, TextWidth(label), HeaderLineHeight));
    TextOut(Right - TextWidth(label), Bottom, label);
    Y = TitleFlag ? Top + 2 * TitleLineHeight : Top;
    // Reset after the title and page number are drawn, since those go through TextOut too and must
    // not count as body content.
    bodyDrawn_ = false;
    SetCanvasFont(BodyFont);
}

// FirstPage is false until the first page has been opened, and that page gets no title line. On
// later calls the illustrations come before the header, because they need Y and the column bottoms
// of the page being left.
void TPreview::StartPage() {
    if (!FirstPage) {
        FirstPage = true;
        TitleFlag = false;
        if (GoOn) PrintPageHeader();
    } else {
        DrawPendingIllustrations();
        if (GoOn) {
            TitleFlag = true;
            PrintPageHeader();
        }
    }
}

// Pictures waiting beside the text above are drawn first, while Y still marks the end of that
// text. The font is saved and restored as a whole, so the caller goes on in its own size and
// style.
void TPreview::PrintHeading(const std::string& text, int size) {
    DrawPendingIllustrations();
    TFont& f = Canvas().Font;
    const TFont saved = f;
    f.SetSize(size);
    f.Style |= fsBold;
    const int h = int(Canvas().TextHeight("A") * 1.2);
    const int w = TextWidth(text);
    TextOut(int((Right - w) / 2), Y, text);
    Y += h;
    f = saved;
}

void TPreview::PrintColumns() {
    const std::string t1 = Text.Memo1.Text(), t2 = Text.Memo2.Text();
    int p1 = 0, p2 = 0;
    if (BottomCheck()) {
        DrawPendingIllustrations();
        StartPage();
    }
    // Zero means that no bottom is recorded. A value left by an earlier call is kept, so that a
    // column's blank space is counted from its last printed line.
    if (Column1Bottom == 0) Column1Bottom = Y;
    if (Column2Bottom == 0) Column2Bottom = Y;
    auto column = [&](const std::string& t, int& p, bool& italic, int x, int& bottom) {
        // Takes one line from a column's text and moves that column's own offset p. An empty
        // result means the column is used up; the other may go on alone, and its rows still
        // advance the shared Y.
        std::string l = ParagraphToBlank(Text.GetNextLine(t, p, 0, ColumnWidth));
        if (l.empty()) return l;
        TFont& f = Canvas().Font;
        if (Text.Bold()) {
            f.Style = italic ? fsItalic : fsBold;
            italic = false;
        } else {
            italic = false;
        }
        // Text from the bar onwards is not printed, and the bar sets a flag for the line after it:
        // if that line is bold it is printed in italics instead. The flag lasts one line, but as a
        // member it survives from one PrintColumns call to the next.
        const size_t bar = l.find('|');
        if (bar != std::string::npos) {
            l = l.substr(0, bar);
            italic = true;
        }
        TextOut(x, Y, l);
        f.Style = 0;
        bottom = Y;
        // A line that became empty by cutting at the bar returns a blank, so the loop does not
        // take it for the end of the column.
        return l.empty() ? std::string(" ") : l;
    };
    while (GoOn && (p1 < int(t1.size()) || p2 < int(t2.size()))) {
        const std::string l1 = column(t1, p1, italic1_, X, Column1Bottom);
        const std::string l2 = column(t2, p2, italic2_, Column2X, Column2Bottom);
        if (l1.empty() && l2.empty()) break;
        Y += LineHeight;
        if (BottomCheck()) {
            DrawPendingIllustrations();
            StartPage();
            // On a new page blank space is counted from the top, also for a column whose text
            // ended on the page before.
            Column1Bottom = Column2Bottom = Y;
        }
    }
    Y += LineHeight;
}

// Returns true when the picture could be loaded, even if the page is out of range and nothing is
// drawn. No program folder, no such file or a failed load gives false, and the report goes on
// without the picture.
bool TPreview::DrawPicture(const std::string& file, const TRect& r, bool wait) {
    const std::filesystem::path path = std::filesystem::path(ProgramFolder) / "bmps" / file;
    if (ProgramFolder.empty() || !std::filesystem::exists(path)) return false;
    try {
        if (wait) WaitSeconds(2);
        TBitmap bitmap;
        if (!bitmap.LoadFromFile(path.string())) return false;
        bodyDrawn_ = true;
        if (PageInRange()) {
            // The picture keeps its proportions, centred in the space it is given.
            TRect fit = r;
            const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
            if (w > 0 && h > 0 && r.Width() > 0 && r.Height() > 0) {
                // Cross-multiplying compares the two proportions without division, in 64 bits so
                // that the products do not overflow. A space of 400 by 300 and a bitmap of 100 by
                // 150 compare as 60000 > 30000, so the height decides: the width becomes 300 * 100
                // / 150 = 200, moved in by 100 on the left.
                if ((long long)r.Width() * h > (long long)r.Height() * w) {
                    const int width = int((long long)r.Height() * w / h);
                    fit = Bounds(r.Left + (r.Width() - width) / 2, r.Top, width, r.Height());
                } else {
                    const int height = int((long long)r.Width() * h / w);
                    fit = Bounds(r.Left, r.Top + (r.Height() - height) / 2, r.Width(), height);
                }
            }
            Mark("picture", fit);
            Canvas().StretchDraw(fit, bitmap);
            sheetHasContent_ = true;
        }
    } catch (const std::exception&) {
        return false;  // picture errors are ignored
    }
    return true;
}

// Fills the blank space beside the longer column. A column needs more than nine rows between its
// last line and Y: with LineHeight 40 and a bottom of 1000, Y must be above 1360. Both columns use
// the same file, as the number moves on only in Check. The bottoms are zeroed at the end, so a
// second call straight after this one draws nothing.
void TPreview::DrawPendingIllustrations() {
    if (!Choices.Illustrations || !PageInRange()) return;
    const int e = 8 * LineHeight;
    const std::string file = "Vuvoza" + std::to_string(IllustrationNumber) + ".bmp";
    if (Column2Bottom > 0 && Y - Column2Bottom - LineHeight > e) {
        IllustrationTried = true;
        DrawPicture(file, TRect{Column2X, Column2Bottom + LineHeight, Column2X + ColumnWidth, Y});
    }
    if (Column1Bottom > 0 && Y - Column1Bottom - LineHeight > e) {
        IllustrationTried = true;
        DrawPicture(file, TRect{X, Column1Bottom + LineHeight, X + ColumnWidth, Y});
    }
    Column1Bottom = Column2Bottom = 0;
}

// Two millimetres in pixels; 4960 pixels over 210 mm give 47.
int TPreview::InnerMargin() const { return 2 * printer_.Printer.PageWidth() / printer_.Printer.HorzSizeMm(); }

void TPreview::PrintShadedBlock(TColor shade) {
    DrawPendingIllustrations();
    Column1Bottom = Column2Bottom = 0;
    if (Text.Memo3.Empty()) return;
    const std::string t = Text.Memo3.Text();
    Y += LineHeight;
    // A block starts with at least five rows of room, otherwise on a new page.
    if (Y > Bottom - 5 * LineHeight) {
        DrawPendingIllustrations();
        StartPage();
    }
    TCanvas& c = Canvas();
    const int inset = InnerMargin();
    int p = 0;
    while (GoOn && p < int(t.size())) {
        if (BottomCheck()) StartPage();
        std::string l = Text.GetNextLine(t, p, 2, Right - Left - 2 * inset);
        if (l.empty()) break;
        l = ParagraphToBlank(l);
        if (PageInRange()) {
            c.Brush.Style = bsSolid;
            c.Brush.Color = shade;
            Mark("band", TRect{Left, Y, Right, Y + LineHeight});
            // The band reaches two pixels below its row, so that it runs into the band of the next
            // row without a gap. The brush is cleared before the text, which would otherwise paint
            // its own background.
            c.FillRect(TRect{Left, Y, Right, Y + LineHeight + 2});
        }
        c.Brush.Style = bsClear;
        if (Text.Bold()) c.Font.Style = fsBold;
        TextOut(Left + inset, Y, l);
        c.Font.Style = 0;
        c.Brush.Color = clWhite;
        Y += LineHeight;
        // Breaking right after the last row can leave a fresh page with no body content;
        // PrintReport looks at bodyDrawn_ to avoid opening another one.
        if (BottomCheck()) StartPage();
        ProcessReportMessages();
    }
}

void TPreview::PrintBoxedBlock() {
    if (Text.Memo3.Empty()) return;
    DrawPendingIllustrations();
    Column1Bottom = Column2Bottom = 0;
    const std::string t = Text.Memo3.Text();
    Y += LineHeight;
    if (BottomCheck()) {
        DrawPendingIllustrations();
        StartPage();
    }
    // The frame is drawn row by row, because neither the number of rows nor the page breaks are
    // known beforehand. A box that crosses a page has no edge at the break; its side lines go on
    // with the next row.
    auto bars = [&] {
        DrawLine(Left - 5, Y, Left - 5, Y + LineHeight);
        DrawLine(Right + 5, Y, Right + 5, Y + LineHeight);
    };
    DrawLine(Left - 5, Y, Right + 5, Y);
    bars();
    Y += LineHeight;
    if (BottomCheck()) StartPage();
    TCanvas& c = Canvas();
    c.Brush.Style = bsClear;
    const int inset = InnerMargin();
    // The text keeps the inset on both sides of a frame that stands 5 pixels outside the margins,
    // hence the extra 10 in the width.
    const int textLeft = Left - 5 + inset, textWidth = Right - Left + 10 - 2 * inset;
    int p = 0;
    while (GoOn && p < int(t.size())) {
        std::string l = Text.GetNextLine(t, p, 2, textWidth);
        if (l.empty()) break;
        bars();
        if (Text.Bold()) c.Font.Style = fsBold;
        TextOut(textLeft, Y, ParagraphToBlank(l));
        c.Font.Style = 0;
        Y += LineHeight;
        if (BottomCheck()) {
            DrawPendingIllustrations();
            StartPage();
        }
        ProcessReportMessages();
    }
    c.Brush.Style = bsClear;
    bars();
    Y += LineHeight;
    DrawLine(Left - 5, Y, Right + 5, Y);
    Y += 2 * LineHeight;
}

// Prints Memo3 between two lines of stars, with the picture belonging to symbol at the left. A
// symbol outside the table gets no picture, and its text starts at the left edge.
void TPreview::PrintSymbolBlock(char symbol, TColor starColour, TColor textColour) {
    static const std::pair<char, const char*> pictures[] = {
        {'H', "SySun.bmp"},  {'I', "SyMoon.bmp"}, {'J', "SyVenus.bmp"}, {'K', "SyMars.bmp"},
        {'L', "SyMerc.bmp"}, {'M', "SyJup.bmp"},  {'N', "SySat.bmp"}};
    const char* picture = nullptr;
    for (const auto& [letter, file] : pictures)
        if (letter == symbol) picture = file;
    DrawPendingIllustrations();
    WaitSeconds(2);
    if (Text.Memo3.Empty()) return;
    DrawPendingIllustrations();
    Column1Bottom = Column2Bottom = 0;
    const std::string t = Text.Memo3.Text();
    int indent = 0, reserved = 0;
    // The star line and the planet picture under it go on one page.
    if (BottomCheck() || (picture && Y + 6 * LineHeight > Bottom)) {
        DrawPendingIllustrations();
        StartPage();
    }
    TCanvas& c = Canvas();
    std::string stars;
    while (TextWidth(stars + "*") < Right - Left) stars += "*";
    int p = 0, blockTop = Y;
    c.Brush.Style = bsClear;
    c.Font.Color = starColour;
    Mark("rule", Bounds(Left, Y, TextWidth(stars), LineHeight));
    TextOut(Left, Y, stars);
    Y += LineHeight;
    if (picture) {
        const int side = 4 * LineHeight;
        indent = side + 20;
        reserved = side + 10;
        if (PageInRange() && DrawPicture(picture, TRect{X + 10, Y, X + side, Y + side - 5})) WaitSeconds(2);
    }
    while (GoOn && p < int(t.size())) {
        std::string l = Text.GetNextLine(t, p, 2, Right - Left - indent - 20);
        if (l.empty()) break;
        c.Font.Color = textColour;
        if (Text.Bold()) c.Font.Style = fsBold;
        TextOut(X + indent, Y, ParagraphToBlank(l));
        Y += LineHeight;
        c.Font.Style = 0;
        // Once the text has passed the reserved height, the lines use the full width. With
        // LineHeight 40, reserved is 170 and the text starts 40 below blockTop; after the fourth
        // line Y is 200 below it, so the fifth line is no longer indented.
        if (picture && Y - blockTop > reserved) indent = 0;
        if (BottomCheck()) {
            StartPage();
            // The picture stayed on the page before, so no height is kept for it here.
            reserved = 0;
            blockTop = Y;
        }
    }
    // Text shorter than the reserved height still moves Y down that far before the closing stars.
    if (Y < blockTop + reserved) Y = blockTop + reserved;
    c.Font.Color = starColour;
    Mark("rule", Bounds(Left, Y, TextWidth(stars), LineHeight));
    TextOut(Left, Y, stars);
    c.Font.Color = textColour;
    c.Brush.Style = bsClear;
    Y += 2 * LineHeight;
    ProcessReportMessages();
}

void TPreview::PrintCompatibilityGraph() {
    if (!Chart2) return;
    int b = int(Y + Right * 0.75);
    // The graph starts a page of its own when it does not fit under the text
    // (on every page, printed or not, so that a page range keeps the breaks).
    if (b > Bottom) {
        StartPage();
        // StartPage has moved Y, so the lower edge is worked out again. The height is three
        // quarters of Right: 4723 gives about 3542 pixels.
        b = int(Y + Right * 0.75);
    }
    if (!PageInRange()) return;
    TCanvas& c = Canvas();
    c.Pen.Color = clBlack;
    c.Pen.Width = 1;
    c.Brush.Style = bsClear;
    c.Font.Name = "ZID Sans Serif";
    c.Font.Style = 0;
    c.Font.Color = clBlack;
    TCompatibility& g = Compatibility();
    g.SetReverseNames(language_.Country() == "HU");
    Mark("graph", TRect{X, Y, Right, b});
    c.Rectangle(X, Y, Right, b);
    g.Layout(TRect{X + 5, Y + 5, Right - 10, b - 10});
    g.DrawGraph(c);
    // The graph draws on the canvas directly, not through TextOut or DrawLine, so the sheet is
    // marked as used here. Otherwise the next page could be drawn over it.
    sheetHasContent_ = true;
}

// Created at first use and then kept, so RefreshWorkingCharts and PrintCompatibilityGraph work on
// the same object and the scores set by one are there for the other.
TCompatibility& TPreview::Compatibility() {
    if (!compatibility_) {
        compatibility_ = std::make_unique<TCompatibility>();
        compatibility_->Language = &language_;
        compatibility_->SetforPrinting(true);
        compatibility_->TakeLabels(language_);
    }
    return *compatibility_;
}

// Gives the compatibility graph working charts of its own, filled from the birth data of the
// slots, so that loading orbs into them leaves the slot charts alone. Orbs go in before
// CalculateScores, which would otherwise run with the earlier ones. The element and modality
// graphs take the slots themselves.
void TPreview::RefreshWorkingCharts() {
    if (!horoscope1_) horoscope1_ = std::make_unique<THoroscope>();
    if (!horoscope2_) horoscope2_ = std::make_unique<THoroscope>();
    THoroscope* slot1 = Text.Slot1;
    THoroscope* slot2 = Text.Slot2;
    if (slot1) horoscope1_->AssignBirthData(*slot1);
    if (slot2) horoscope2_->AssignBirthData(*slot2);
    horoscope1_->SetPartner(horoscope2_.get());
    horoscope2_->SetPartner(horoscope1_.get());
    horoscope1_->SetActive(true);
    horoscope2_->SetActive(slot2 != nullptr);
    TCompatibility& g = Compatibility();
    if (OrbRows) {
        LoadChartOrbs(*horoscope1_, *OrbRows, Str(1016));
        LoadChartOrbs(*horoscope2_, *OrbRows, Str(1016));
        g.LoadOrbs(*OrbRows, 1, Str(1016));
        g.LoadOrbs(*OrbRows, 2, Str(1015));
        g.LoadOrbs(*OrbRows, 3, Str(1014));
    }
    g.SetHoroscope1(horoscope1_.get());
    g.SetHoroscope2(slot2 ? horoscope2_.get() : nullptr);
    g.CalculateScores();
    for (TGroupGraph* graph :
         {static_cast<TGroupGraph*>(&Element1()), static_cast<TGroupGraph*>(&Modality1())}) {
        graph->SetHoroscope1(slot1);
        graph->SetHoroscope2(slot2);
        graph->CalculateScores();
    }
}

// ---- the composer

void TPreview::Write1() { Text.AddCodeTexts(Col1Codes, 0); }
// Without a second chart the right column gets an empty list. Callers rely on this: in that case
// they fill Col2Codes from Chart1 and leave it to this method to drop the result.
void TPreview::Write2() { Text.AddCodeTexts(Chart2 ? Col2Codes : std::vector<std::string>{}, 1); }
void TPreview::WriteWide() { Text.AddCodeTexts(WideCodes, 2); }

void TPreview::Columns() {
    Write1();
    Write2();
    PrintColumns();
    DrawPendingIllustrations();
}

// Prepares Memo3 but prints nothing; the caller follows with the boxed, shaded or symbol block.
void TPreview::Wide(const std::string& code) {
    WideCodes = {code};
    WriteWide();
}

// Moves to the next picture once one has been tried, found or not. Called between blocks, it keeps
// the number steady while both columns of one block are filled.
void TPreview::Check() {
    if (IllustrationTried) {
        ++IllustrationNumber;
        IllustrationTried = false;
    }
}

void TPreview::ClearLists() {
    Col1Codes.clear();
    Col2Codes.clear();
    WideCodes.clear();
}

void TPreview::PrintReport(THoroscope* chart) {
    if (!chart) return;
    Chart1 = chart;
    Chart2 = chart->Partner();
    Text.Chart1 = Chart1;
    Text.Chart2 = Chart2;
    Text.Slot1 = Slot1 ? Slot1 : Chart1;
    // Slot1 decides for both slots, so a given pair is never mixed with the report's charts.
    // RefreshWorkingCharts reads the slots from Text and therefore comes after these lines.
    Text.Slot2 = Slot1 ? Slot2 : Chart2;
    RefreshWorkingCharts();
    // Pairs are remembered for one report only; without this a second report would leave out the
    // aspects printed in the first.
    walkedPairs_.clear();
    Text.BeginReport();
    Text.BoldStart = Text.BoldEnd = false;
    Name1 = Chart1->FirstName();
    if (Chart2) {
        Single = false;
        Name2 = Chart2->FirstName();
        for (THoroscope* c : {Chart1, Chart2})
            if (OrbRows && !printer_.OrbSetName.empty()) LoadChartOrbs(*c, *OrbRows, printer_.OrbSetName);
        TitleLine = "Orvanta - " + Str(981) + " " + Name1 + " " + Str(1011) + " " + Name2;
        ApplyWordJoins(language_.Country(), TitleLine, {Name1, Name2});
    } else {
        Single = true;
        Name2.clear();
        TitleLine = Str(982) + " " + Name1;
        ApplyWordJoins(language_.Country(), TitleLine, {Name1});
    }
    GoOn = true;
    FirstPage = false;
    // If the print job already has a page, it counts as used and the report begins with NewPage.
    // The last line of this method hands the state back to the printer in the same way.
    sheetHasContent_ = !printer_.NoPageYet;
    try {
        SetupPage();
        WideCodes.clear();
        X = 10;
        Y = 10;
        const bool report = printer_.Section(psReport);
        if (!report) {
            // Without the text section nothing has opened a page yet, so the header is printed
            // directly.
            PrintPageHeader();
        } else {
            StartPage();
            if (Choices.Summary) {
                PrintSummary();
            } else {
                PrintHeading(Str(977), 28);
                PrintHeading(Str(985), 20);
                PrintIntroduction();
            }
            StartPage();
            if (GoOn && Choices.GeneralBackground) GeneralBackground();
            if (GoOn && Choices.SoulMate) SoulMate();
            if (GoOn && Choices.LoveAndSex) LoveAndSex();
            if (GoOn && Choices.OtherIssues) OtherIssues();
        }
        if (GoOn && printer_.Section(psCompatibility)) {
            // The graph's section opens a page, unless the text ended with a full one.
            if (report && bodyDrawn_) StartPage();
            Wide("Q52");
            PrintBoxedBlock();
            WideCodes.clear();
            PrintCompatibilityGraph();
        }
    } catch (const std::exception&) {
        if (OnMessage) OnMessage("Error Printing Interpretation");
    }
    // Reached after an exception as well, so GoOn is false whenever no report is running.
    GoOn = false;
    if (sheetHasContent_) printer_.NoPageYet = false;
}

// The step is passed by reference, so the handler can tell how far the introduction came. The
// exception ends here and the report goes on with its sections.
void TPreview::PrintIntroduction() {
    int step = 1;
    try {
        PrintIntroductionSteps(step);
    } catch (const std::exception&) {
        if (OnMessage) OnMessage(Str(994) + " " + std::to_string(step));
    }
}

void TPreview::PrintIntroductionSteps(int& step) {
    if (OnPrinterLine) OnPrinterLine(Str(992));
    printer_.ShowProgressText(Str(993) + " 1");
    WaitSeconds(2);
    const int boxWidth = int(printer_.Printer.PageWidth() * 0.45);
    const int boxHeight = int(boxWidth * 0.8);
    step = 2;
    if (PageInRange())
        DrawPicture(TitlePictureFile,
                    TRect{Right / 2 - boxWidth / 2, Y, Right / 2 + boxWidth / 2, Y + boxHeight}, false);
    // Moves on whether or not the picture was drawn, which keeps the text below it in the same
    // place in either case.
    Y += boxHeight + 10;
    step = 3;
    Wide(Single ? "Q02" : "Q01");
    step = 4;
    SetCanvasFont(BodyFont);
    Canvas().Font.Color = clBlack;
    const std::string t = Text.Memo3.Text();
    int p = 0, column = 0, columnTop = Y;
    // One text runs through both columns: down the left one, back up to columnTop for the right
    // one, then to a new page, where columnTop is taken again because there is no picture above
    // the text.
    while (GoOn && p < int(t.size())) {
        std::string l = Text.GetNextLine(t, p, 2, ColumnWidth);
        if (l.empty()) break;
        l = ParagraphToBlank(l);
        // A line starting with @ is not printed but keeps its row.
        if (!l.empty() && l[0] == '@') l.clear();
        TextOut(column == 0 ? X : Column2X, Y, l);
        Y += LineHeight;
        if (BottomCheck()) {
            if (column == 0) {
                Y = columnTop;
                column = 1;
            } else {
                StartPage();
                column = 0;
                columnTop = Y;
            }
        }
    }
}

// Prints up to four blocks for a point: its sign, its house, its house in the partner's chart, and
// a shaded block about both charts. The last two are left out for a single chart. DR has no sign
// block, and its houses are looked up for the ruler each chart names.
void TPreview::PrintPointBlocks(const std::string& p, TColor shade) {
    THoroscope* c1 = Chart1;
    // With no partner the first chart is used twice, so the lookups below need no null test;
    // Write2 keeps the doubled codes off the page.
    THoroscope* c2 = Chart2 ? Chart2 : Chart1;
    const std::string sex1 = c1->Sex(), sex2 = c2->Sex();
    auto mutual = [&] {
        if (!GoOn || Single) return;
        WideCodes = {p + c1->SignCodeOf(p) + "/" + p + c2->SignCodeOf(p),
                     p + "X" + c1->SynastryAspectTone(p, p) + p + "Z"};
        WriteWide();
        PrintShadedBlock(shade);
    };
    if (p != "DR") {
        const std::string s1 = c1->SignCodeOf(p), s2 = c2->SignCodeOf(p);
        if (GoOn) {
            ClearLists();
            Col1Codes = {p + s1, p + s1 + "/" + sex1};
            Col2Codes = {p + s2, p + s2 + "/" + sex2};
            Columns();
        }
        if (GoOn) {
            ClearLists();
            Col1Codes = {p + c1->HouseCodeOf(p)};
            Col2Codes = {p + c2->HouseCodeOf(p)};
            Columns();
        }
        if (GoOn) {
            ClearLists();
            if (!Single) {
                Col1Codes = {p + "X" + c1->PartnerHouseCodeOf(p) + "Z"};
                Col2Codes = {p + "X" + c2->PartnerHouseCodeOf(p) + "Z"};
                Columns();
            }
            ClearLists();
        }
        mutual();
    } else {
        const std::string r1 = c1->DescendantRulerCode(), r2 = c2->DescendantRulerCode();
        if (GoOn) {
            ClearLists();
            Col1Codes = {"DR" + c1->HouseCodeOf(r1)};
            Col2Codes = {"DR" + c2->HouseCodeOf(r2)};
            Columns();
        }
        if (GoOn) {
            ClearLists();
            if (!Single) {
                Col1Codes = {"|" + r1 + "X" + c1->PartnerHouseCodeOf(r1) + "Z"};
                Col2Codes = {"|" + r2 + "X" + c2->PartnerHouseCodeOf(r2) + "Z"};
                Columns();
            }
            ClearLists();
        }
        mutual();
    }
    ProcessReportMessages();
}

// Sorting the two names makes the order irrelevant: natal VE with SU and SU with VE both become
// NSU-VE. The kind in front keeps natal and cross aspects apart. The result is true only the first
// time.
bool TPreview::FirstWalk(char kind, const std::string& p, const std::string& q) {
    return walkedPairs_.insert(kind + std::min(p, q) + "-" + std::max(p, q)).second;
}

void TPreview::PrintNatalAspects(const std::string& p) {
    THoroscope* c1 = Chart1;
    THoroscope* c2 = Chart2 ? Chart2 : Chart1;
    for (int k = 0; k < 10 && GoOn; ++k) {
        const std::string q = Points[k];
        // Skipped is tested first, so a pair it leaves out is not recorded and can still be
        // printed in the other point's block.
        if (Skipped(p, q, false) || !FirstWalk('N', p, q)) continue;
        std::string t1, t2;
        try {
            t1 = c1->NatalAspectTone(p, q);
            t2 = c2->NatalAspectTone(p, q);
        } catch (const std::exception&) { continue; }
        // Only a pair whose tone is not U in both charts gets a box of its own. The codes of other
        // pairs collect in the lists and are printed before the next such pair, or after the loop.
        const bool both = t1 != "U" && t2 != "U";
        if (both) {
            Columns();
            ClearLists();
        }
        auto add = [&](const std::string& tone, THoroscope* chart, std::vector<std::string>& codes) {
            // The ruler is what DR stands for in that chart, so it is not paired with itself.
            if (p == "DR" && q == chart->DescendantRulerCode()) return;
            std::string key = p + tone + q;
            // The text table holds a pair in one order or the other; when p first is not found,
            // the reversed key is taken.
            if (!texts_.FindCode(key)) key = q + tone + p;
            codes.push_back(key);
            codes.push_back(key + "/" + chart->Sex());
        };
        add(t1, c1, Col1Codes);
        add(t2, c2, Col2Codes);
        if (p != "DR" && both) {
            // Two plus tones choose Q08, two minus tones Q10 and other combinations Q09.
            const std::string g = t1 == "+" && t2 == "+" ? "Q08" : t1 == "-" && t2 == "-" ? "Q10" : "Q09";
            WideCodes = {"Q07", g, p + "/" + q};
            Write1();
            Write2();
            WriteWide();
            PrintColumns();
            DrawPendingIllustrations();
            PrintBoxedBlock();
            ClearLists();
        }
        ProcessReportMessages();
    }
    if (GoOn && (!Col1Codes.empty() || !Col2Codes.empty())) Columns();
}

// Walks a pair in both directions: p of the first chart with q of the second, then p of the second
// with q of the first. The chart that owns p has its text in its own column, the first left and
// the second right, and the other column gets the key with the points exchanged.
void TPreview::PrintCrossAspects(const std::string& p) {
    if (Single || !Chart2 || !printer_.Section(psRelationship)) return;
    THoroscope* c1 = Chart1;
    THoroscope* c2 = Chart2;
    const std::string sex1 = c1->Sex(), sex2 = c2->Sex();
    for (int k = 0; k < 10 && GoOn; ++k) {
        const std::string q = Points[k];
        if (Skipped(p, q, true) || !FirstWalk('X', p, q)) continue;
        std::string t1, t2;
        try {
            t1 = c1->SynastryAspectTone(p, q);
            // On U the other chart is asked about the same pair from its side, with the points
            // exchanged.
            if (t1 == "U") t1 = c2->SynastryAspectTone(q, p);
            if (t1 != "U") {
                const std::string v = c1->CrossAspectSide(p, q) == "X" ? p : q;
                const std::string key = p + "X" + t1 + q + "Z", other = q + "X" + t1 + p + "Z";
                Col1Codes = {key, key + "/" + sex1, key + "/" + v};
                Col2Codes = {other, other + "/" + sex2, other + "/" + v};
                Write1();
                Write2();
                PrintColumns();
            }
            // Cleared even when nothing was printed, so the second direction starts with empty
            // lists.
            ClearLists();
            t2 = c2->SynastryAspectTone(p, q);
            if (t2 == "U") t2 = c1->SynastryAspectTone(q, p);
            if (t2 != "U") {
                const std::string v = c2->CrossAspectSide(p, q) == "X" ? p : q;
                const std::string key = p + "X" + t2 + q + "Z", other = q + "X" + t2 + p + "Z";
                Col2Codes = {key, key + "/" + sex2, key + "/" + v};
                Col1Codes = {other, other + "/" + sex1, other + "/" + v};
                Write1();
                Write2();
                PrintColumns();
            }
        } catch (const std::exception&) {
            ClearLists();
            continue;
        }
        if (p != "DR" && t1 != "U" && t2 != "U") {
            WideCodes.clear();
            Col1Codes.clear();
            const std::string g = t1 == "+" && t2 == "+" ? "Q14" : t1 == "-" && t2 == "-" ? "Q16" : "Q15";
            const std::string r = texts_.FindCode(p + "/" + q) ? p + "/" + q : q + "/" + p;
            WideCodes = {"Q13", g, r};
            WriteWide();
            DrawPendingIllustrations();
            PrintBoxedBlock();
        }
        ClearLists();
        ProcessReportMessages();
    }
}

void TPreview::PrintDescendantBlocks() {
    THoroscope* c1 = Chart1;
    THoroscope* c2 = Chart2 ? Chart2 : Chart1;
    const TColor shade = Rgb(207, 254, 220);
    try {
        ClearLists();
        Wide("Q26");
        PrintShadedBlock(shade);
        Col1Codes = {"DS" + c1->SignCodeOf("DS"), "ASX" + c1->PartnerHouseCodeOf("AS") + "Z"};
        Col2Codes = {"DS" + c2->SignCodeOf("DS"), "ASX" + c2->PartnerHouseCodeOf("AS") + "Z"};
        Write1();
        Write2();
        PrintColumns();
        WideCodes = {"DS" + c1->SignCodeOf("DS") + "/DS" + c2->SignCodeOf("DS")};
        WriteWide();
        PrintBoxedBlock();
        Wide("Q30");
        PrintShadedBlock(shade);
    } catch (const std::exception&) {
        // the opening blocks are optional
    }
}

void TPreview::GeneralBackground() {
    const bool ra = printer_.Section(psRelationship) && !Single;
    IllustrationTried = false;
    // Picture numbers start again here and run on through the later sections.
    IllustrationNumber = 1;
    ClearLists();
    if (OnPrinterLine) OnPrinterLine(Str(980));
    PrintHeading(Str(973), 24);
    TFont& f = Canvas().Font;
    f.SetSize(BodyFont.Size() + 4);
    TextOut(X, Y, Name1);
    if (!Single) TextOut(Column2X, Y, Name2);
    Y += int(Canvas().TextHeight("A") * 1.2);
    // Back to the body size before any text is wrapped, because line widths are measured in the
    // current canvas font.
    f.SetSize(BodyFont.Size());
    Wide("Q03");
    PrintSymbolBlock('H', Rgb(255, 0, 0), clBlack);
    Check();
    PrintPointBlocks("SU", Rgb(200, 200, 0));
    Check();
    Wide("Q05");
    PrintBoxedBlock();
    Check();
    PrintNatalAspects("SU");
    if (ra) {
        Wide("Q11");
        PrintBoxedBlock();
        PrintCrossAspects("SU");
    }
    Check();
    if (!GoOn) return;
    Wide("Q20");
    PrintSymbolBlock('I', Rgb(128, 255, 255), clBlack);
    Check();
    PrintPointBlocks("MO", Rgb(128, 255, 255));
    Check();
    Wide("Q22");
    PrintBoxedBlock();
    Check();
    PrintNatalAspects("MO");
    Check();
    if (ra) {
        Wide("Q24");
        PrintBoxedBlock();
        PrintCrossAspects("MO");
    }
    Check();
}

void TPreview::SoulMate() {
    const bool ra = printer_.Section(psRelationship) && !Single;
    Y += 2 * LineHeight;
    // A section needs eight rows of room, which keeps its heading from standing alone at the foot
    // of a page.
    if (Y > Bottom - 8 * LineHeight) {
        DrawPendingIllustrations();
        StartPage();
    }
    ClearLists();
    if (OnPrinterLine) OnPrinterLine(Str(986));
    PrintHeading(Str(974), 24);
    Check();
    PrintDescendantBlocks();
    DrawPendingIllustrations();
    Check();
    PrintNatalAspects("AS");
    Check();
    if (ra) {
        Wide("Q27");
        PrintBoxedBlock();
        PrintCrossAspects("AS");
    }
    if (!GoOn) return;
    Wide("Q29");
    PrintBoxedBlock();
    Check();
    PrintPointBlocks("DR", Rgb(207, 254, 220));
    Check();
    PrintNatalAspects("DR");
    Check();
    if (ra) PrintCrossAspects("DR");
    DrawPendingIllustrations();
    Check();
    Wide("Q31");
    PrintBoxedBlock();
    Check();
    if (!GoOn) return;
    ClearLists();
    for (int k = 0; k < 12; ++k)
        if (Chart1->HouseCodeOf(Points[k]) == "07") Col1Codes.push_back(std::string(Points[k]) + "07/D");
    if (Chart2)
        for (int k = 0; k < 12; ++k)
            if (Chart2->HouseCodeOf(Points[k]) == "07") Col2Codes.push_back(std::string(Points[k]) + "07/D");
    // When neither chart has a point in house 07, a general text takes the place of the list.
    if (Col1Codes.empty() && Col2Codes.empty()) Col2Codes.push_back("Q32");
    Write1();
    // Calls Text directly because Write2 would drop Q32 in a report for a single chart.
    Text.AddCodeTexts(Col2Codes, 1);
    PrintColumns();
    DrawPendingIllustrations();
    Y += 2 * LineHeight;
}

void TPreview::LoveAndSex() {
    const bool ra = printer_.Section(psRelationship) && !Single;
    WaitSeconds(2);
    if (Y > Bottom - 8 * LineHeight) {
        DrawPendingIllustrations();
        StartPage();
    }
    if (OnPrinterLine) OnPrinterLine(Str(987));
    ClearLists();
    Check();
    PrintHeading(Str(975), 24);
    Wide("Q33");
    Check();
    PrintSymbolBlock('J', Rgb(255, 26, 255), clBlack);
    Check();
    PrintPointBlocks("VE", Rgb(250, 84, 241));
    Wide("Q34");
    Check();
    PrintBoxedBlock();
    Check();
    PrintNatalAspects("VE");
    if (ra) {
        Wide("Q36");
        PrintBoxedBlock();
        PrintCrossAspects("VE");
    }
    if (!GoOn) return;
    Wide("Q38");
    Check();
    PrintSymbolBlock('K', Rgb(255, 0, 0), clBlack);
    Check();
    WaitSeconds(2);
    PrintPointBlocks("MA", Rgb(255, 128, 64));
    Check();
    Wide("Q39");
    PrintBoxedBlock();
    Check();
    PrintNatalAspects("MA");
    Check();
    if (ra) {
        Wide("Q41");
        PrintBoxedBlock();
        PrintCrossAspects("MA");
    }
    Check();
}

void TPreview::OtherIssues() {
    const bool ra = printer_.Section(psRelationship) && !Single;
    WaitSeconds(2);
    if (Y > Bottom - 8 * LineHeight) {
        DrawPendingIllustrations();
        StartPage();
    }
    // The blank rows come after the room test here, so they also move the heading down on a new
    // page.
    Y += 2 * LineHeight;
    if (OnPrinterLine) OnPrinterLine(Str(988));
    ClearLists();
    PrintHeading(Str(976), 24);
    Wide("Q43");
    PrintSymbolBlock('L', Rgb(255, 255, 0), clBlack);
    PrintPointBlocks("ME", Rgb(255, 255, 202));
    Check();
    Wide("Q44");
    PrintBoxedBlock();
    PrintNatalAspects("ME");
    Check();
    if (ra) {
        Wide("Q46");
        PrintBoxedBlock();
        PrintCrossAspects("ME");
    }
    Check();
    if (!GoOn) return;
    Wide("Q48");
    PrintSymbolBlock('M', Rgb(145, 47, 137), clBlack);
    PrintPointBlocks("JU", Rgb(168, 2, 155));
    Check();
    PrintNatalAspects("JU");
    Check();
    if (ra) PrintCrossAspects("JU");
    Wide("Q49");
    PrintSymbolBlock('N', Rgb(168, 2, 155), clBlack);
    PrintPointBlocks("SA", Rgb(168, 2, 155));
    if (ra) PrintCrossAspects("SA");
    Check();
    Wide("Q50");
    PrintBoxedBlock();
    // MC and IC have no blocks of their own and appear only as cross aspects, so a report without
    // the relationship section leaves them out.
    if (ra) PrintCrossAspects("MC");
    Check();
    if (ra) PrintCrossAspects("IC");
    Check();
}
