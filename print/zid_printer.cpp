/*
 * Runs print jobs: it measures the page, keeps the column cursor and page number, and draws text,
 * headings and page lines for pages within the chosen range. RunJob makes one document for each
 * name in the list, or a single one for the loaded chart, and RunPass prints the chosen sections
 * in a fixed order. Sheets are opened late: NextColumn just marks the new page as empty, and the
 * first text or heading on it asks for the sheet. Geometry is prepared inside an open document and
 * before any drawing, since it also resets the cursor and page state.
 */
#include "print/zid_printer.h"

#include <cmath>

#include "appdata/zid_setup.h"
#include "astro/draw/word_joins.h"
#include "astro/horoscope.h"
#include "astro/language_texts.h"
#include "platform/gui/application.h"
#include "platform/gui/screen.h"
#include "platform/gui/std_controls.h"
#include "print/print_texts.h"
#include "print/stored_print_services.h"

namespace {

// The name of the n-th document of a job: the file itself for the first,
// "-2", "-3", ... before the extension for the next.
std::string DocumentFile(const std::string& file, int pass) {
    // For the second pass "a/b.pdf" becomes "a/b-2.pdf". A dot in a folder name does not count as
    // an extension, so "x.d/out" becomes "x.d/out-2".
    if (pass == 0 || file.empty()) return file;
    std::size_t dot = file.rfind('.');
    std::size_t slash = file.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = file.size();
    return file.substr(0, dot) + "-" + std::to_string(pass + 1) + file.substr(dot);
}

}  // namespace

TZidPrinter& ZidPrinter() {
    // Declared before the printer, which keeps a reference to it, so it is also destroyed after
    // it.
    static TStoredPrintServices services;
    static TZidPrinter printer(ZidSetup().PrintLayout, services);
    // The settings are made anew when the program runs over another folder:
    // the printer follows them rather than keep the settings that went.
    printer.Setup = &ZidSetup().PrintLayout;
    return printer;
}

TZidPrinter::TZidPrinter(TPrintLayoutSettings& setup, TPrintServices& services)
    : Setup(&setup), services_(services) {}

TZidPrinter::~TZidPrinter() = default;

// Compares addresses, so pointers to pictures other than the given ones are kept. It has to be
// called while the caller's pictures still exist, or the printer would hold dangling pointers.
void TZidPrinter::ForgetPictures(const TWheel& wheel1, const TWheel& wheel2, const TDDial& dial30,
                                 const TDDial& dial60, const TDDial& dial90, const TModality& modality,
                                 const TElement& element) {
    if (Wheel1 == &wheel1) Wheel1 = nullptr;
    if (Wheel2 == &wheel2) Wheel2 = nullptr;
    if (Dial30 == &dial30) Dial30 = nullptr;
    if (Dial60 == &dial60) Dial60 = nullptr;
    if (Dial90 == &dial90) Dial90 = nullptr;
    if (ModalityPicture == &modality) ModalityPicture = nullptr;
    if (ElementPicture == &element) ElementPicture = nullptr;
}

std::string TZidPrinter::Text(int id) const { return Language ? Language->GetText(id) : std::string(); }

// Also repairs the page range as a side effect: from 3 to 0 becomes 3 to 9999. Language is known
// to be set for a job that passes this check.
bool TZidPrinter::CanPrint() {
    if (PageFrom < 0) PageFrom = 0;
    if (PageTo < PageFrom) PageTo = 9999;
    return Language != nullptr && Printer.PrinterIndex >= 0 &&
           Printer.PrinterIndex < int(Printer.Printers().size());
}

// Turns the settings, in millimetres and percent, into printer pixels and resets the cursor to the
// top of the first column. Out-of-range column and spacing settings are written back as clamped.
bool TZidPrinter::PrepareGeometry() {
    if (Columns < 1) Columns = 1;
    if (Columns > 6) Columns = 6;
    if (ColumnSpace < 100) ColumnSpace = 100;
    // Values above the bounds are taken as the bounds.
    if (ColumnSpace > 200) ColumnSpace = 200;
    if (LineSpace < 100) LineSpace = 100;
    if (LineSpace > 300) LineSpace = 300;

    const int width = Printer.PageWidth();
    const int height = Printer.PageHeight();
    PixelsPerMmX = (long double)width / Printer.HorzSizeMm();
    PixelsPerMmY = (long double)height / Printer.VertSizeMm();

    LeftX = int(LeftMargin * PixelsPerMmX);
    RightX = int(width - (RgtMargin * PixelsPerMmX + 1));
    HeaderY = int(HeaderMargin * PixelsPerMmY);
    BodyTop = int(TopMargin * PixelsPerMmY);
    BodyBottom = int(height - (BottomMargin * PixelsPerMmY + 1));
    FooterY = int(height - (FooterMargin * PixelsPerMmY + 1));
    TickLength = int(PixelsPerMmX * 2);

    // ColumnSpace is the column pitch in percent of the column width. With 1000 pixels, 2 columns
    // and 110 the width is 1000 / 2.1 = 476; the second column starts 523 pixels in and ends at
    // 999, inside the right margin.
    if (Columns == 1)
        ColumnWidth = RightX - LeftX;
    else
        ColumnWidth = int((RightX - LeftX) / (Columns + (Columns - 1) * (ColumnSpace - 100) / 100.0L));
    ColumnLeft.fill(0);
    for (int i = 0; i < Columns; ++i)
        ColumnLeft[i] = LeftX + int((long double)i * ColumnWidth * ColumnSpace / 100);

    TCanvas& c = Canvas();
    const long double s = LineSpace / 100.0L;
    // Each height is measured right after its font is assigned, as TextHeight answers for the
    // current font.
    c.Font.Assign(TitleFont);
    HeadingHeight = int(c.TextHeight("A") * 1.2L * s);
    c.Font.Assign(BodyFont);
    LineHeight = int(c.TextHeight("A") * s);
    c.Font.Assign(HeaderFont);
    FooterLineHeight = int(c.TextHeight("A") * s);
    c.Font.Charset = DEFAULT_CHARSET;

    CurrentColumn = 0;
    CursorY = BodyTop;
    PageEmpty = true;
    // BeginDoc has already opened a sheet, so the first printed page must not ask for another;
    // this flag holds StartPendingPage back until a page has been finished.
    NoPageYet = true;
    footerPage_ = 0;
    return true;
}

// Returns true when a page was pending, even one outside the range that gets no sheet. PageEmpty
// is left set: the caller clears it after drawing.
bool TZidPrinter::StartPendingPage() {
    if (!PageEmpty || NoPageYet) return false;
    if (PageInRange()) Printer.NewPage();
    return true;
}

void TZidPrinter::PrintText(int x, int y, const std::string& text) {
    // A new sheet may not keep the canvas font, so the body font is assigned again.
    if (StartPendingPage()) Canvas().Font.Assign(BodyFont);
    if (PageInRange()) Canvas().TextOut(x, y, text);
    // Runs for pages outside the range too: their text is not drawn, but they count as filled, so
    // page numbers do not depend on the range.
    if (PageEmpty) {
        SetPageNumber(PageNumber);
        PageEmpty = false;
    }
}

void TZidPrinter::PrintHeading(const std::string& text) {
    StartPendingPage();
    if (PageInRange()) {
        TCanvas& c = Canvas();
        const TFontCharset saved = c.Font.Charset;
        c.Font.Assign(TitleFont);
        c.Font.Charset = Charset;
        const int left = ColumnLeft[CurrentColumn];
        c.Pen.Color = clBlack;
        c.Pen.Width = 1;
        c.Pen.Style = psSolid;
        c.Brush.Style = bsSolid;
        c.Brush.Color = TitleBoxColor;
        MarkBlock("heading", TRect{left, CursorY, left + ColumnWidth, CursorY + HeadingHeight});
        c.Rectangle(left, CursorY, left + ColumnWidth, CursorY + HeadingHeight);
        c.Brush.Style = bsClear;
        TextCentredInRect(left, CursorY, left + ColumnWidth, CursorY + HeadingHeight, text);
        c.Brush.Style = bsClear;
        c.Brush.Color = clWhite;
        c.Font.Charset = saved;
    }
    if (PageEmpty) {
        SetPageNumber(PageNumber);
        PageEmpty = false;
    }
    // The cursor moves on even when the heading was not drawn, which keeps the layout the same for
    // any page range.
    CursorY += HeadingHeight + LineHeight;
}

void TZidPrinter::NextColumn() {
    CursorY = BodyTop;
    ++CurrentColumn;
    if (CurrentColumn >= Columns) {
        // The page lines must come before the number goes up and PageEmpty is set: they show the
        // finished page's number, and on a page marked empty they would open a new sheet.
        if (!PageEmpty) DrawHeaderFooter();
        CurrentColumn = 0;
        ++PageNumber;
        PageEmpty = true;
    }
}

void TZidPrinter::BreakPage() {
    // Makes the current column count as past the last, so NextColumn ends the page whatever column
    // was being filled.
    CurrentColumn = Columns;
    NextColumn();
}

void TZidPrinter::DrawHeaderFooter() {
    if (PrintPageMask == 8 || PrintPageMask == 16 || !PageInRange()) return;
    // Pages outside the range have returned above, so the sheet opened by BeginDoc is kept for the
    // first page that is really printed.
    NoPageYet = false;
    // The job may ask twice for the last page; it gets its lines once.
    if (footerPage_ == PageNumber) return;
    footerPage_ = PageNumber;
    StartPendingPage();
    TCanvas& c = Canvas();
    TKeptCanvas kept(c);
    c.Pen.Color = clBlack;
    c.Brush.Style = bsClear;
    c.Font.Assign(HeaderFont);
    c.Font.Charset = Charset;
    // Measured after the header font is set, because centring depends on the width in that font.
    const TSize title = c.TextExtent(Title);
    MarkBlock("header", Bounds((LeftX + RightX - title.cx) / 2, HeaderY, title.cx, title.cy));
    PrintText((LeftX + RightX - title.cx) / 2, HeaderY, Title);
    const std::string footer = PageWord + std::to_string(PageNumber);
    const TSize number = c.TextExtent(footer);
    MarkBlock("footer", Bounds(RightX - number.cx, FooterY - FooterLineHeight, number.cx, number.cy));
    PrintText(RightX - number.cx, FooterY - FooterLineHeight, footer);
}

void TZidPrinter::SetPageNumber(int n) {
    PageNumber = n;
    ShowProgressText(Text(101) + Text(100) + std::to_string(n));
}

void TZidPrinter::ShowProgressText(const std::string& text) {
    // An unchanged caption is not repainted, and a job without a progress control runs silently.
    if (ProgressControl && ProgressControl->Caption() != text) {
        ProgressControl->SetCaption(text);
        ProgressControl->Repaint();
    }
}

std::string TZidPrinter::PrinterName() const {
    const int i = Printer.PrinterIndex;
    return i >= 0 && i < int(Printer.Printers().size()) ? Printer.Printers()[i] : "<missing printer>";
}

// Takes millimetres from the body's top left corner, not from the sheet's. At 10 pixels per
// millimetre and LeftX 100, x = 5 and width = 20 give 150 to 350.
TRect TZidPrinter::BoxToPixels(int x, int y, int width, int height) const {
    TRect r;
    r.Left = LeftX + int(x * PixelsPerMmX);
    r.Right = r.Left + int(width * PixelsPerMmX);
    r.Top = BodyTop + int(y * PixelsPerMmY);
    r.Bottom = r.Top + int(height * PixelsPerMmY);
    return r;
}

void TZidPrinter::TextCentredInRect(int left, int top, int right, int bottom, const std::string& text) {
    TCanvas& c = Canvas();
    const TSize size = c.TextExtent(text);
    // Between 100 and 300 a text 50 wide starts at 175. A text wider than the box sticks out
    // equally on both sides.
    c.TextOut((left + right - size.cx) / 2, (top + bottom - size.cy) / 2, text);
}

void TZidPrinter::TextLeftInRect(int left, int top, int right, int bottom, const std::string& text) {
    TCanvas& c = Canvas();
    c.TextOut(left, (top + bottom - c.TextHeight(text)) / 2, text);
}

void TZidPrinter::TextRightInRect(int left, int top, int right, int bottom, const std::string& text) {
    TCanvas& c = Canvas();
    const TSize size = c.TextExtent(text);
    // One pixel is left free between the text and the right edge.
    c.TextOut(right - size.cx - 1, (top + bottom - size.cy) / 2, text);
}

// With a partner both first names are used; otherwise PairName, which must be set beforehand. The
// limit of 80 bytes applies to the fixed words before that name, not to the name.
std::string TZidPrinter::PairTitle() const {
    if (Chart2) {
        const std::string first = Chart1 ? Chart1->FirstName() : std::string();
        std::string title =
            "Orvanta - " + Text(981) + " " + first + " " + Text(1011) + " " + Chart2->FirstName();
        if (Language) ApplyWordJoins(Language->Country(), title, {first, Chart2->FirstName()});
        return title;
    }
    // One person's pages: "Chart of" (text 982) and the name.
    std::string title = ("Orvanta - " + Text(982) + " ").substr(0, 80) + PairName;
    if (Language && Chart1) ApplyWordJoins(Language->Country(), title, {Chart1->FirstName()});
    return title;
}

bool TZidPrinter::SheetFollows() const {
    // Only a printed page is ejected, and only when the next page is printed too.
    return PageInRange() && PageNumber + 1 <= PageTo;
}

// The flag is taken by reference because handlers run by ProcessMessages may set it; a copy would
// still report the old state.
bool TZidPrinter::CheckCancel(const bool& cancelled) {
    if (!cancelled) ProcessMessages();
    return cancelled;
}

void TZidPrinter::DrawTestFrame() {
    TCanvas& c = Canvas();
    const TPen savedPen = c.Pen;
    const TBrush savedBrush = c.Brush;
    const TFont savedFont = c.Font;
    const int width = Printer.PageWidth();
    const int height = Printer.PageHeight();
    c.Brush.Style = bsClear;
    c.Pen = TPen{clBlue, 1, psSolid, pmCopy};
    c.Rectangle(0, 0, width - 1, height - 2);
    c.Pen = TPen{clBlack, 3, psSolid, pmCopy};
    // Short ticks at both side edges mark the header, body and footer heights; the next loop does
    // the same for the side margins at top and bottom.
    for (int y : {HeaderY, BodyTop, BodyBottom, FooterY}) {
        c.MoveTo(0, y);
        c.LineTo(TickLength, y);
        c.MoveTo(width - 1, y);
        c.LineTo(width - 1 - TickLength, y);
    }
    for (int x : {LeftX, RightX}) {
        c.MoveTo(x, 0);
        c.LineTo(x, TickLength);
        c.MoveTo(x, height - 1);
        c.LineTo(x, height - 1 - TickLength);
    }
    c.Pen = TPen{clBlue, 1, psSolid, pmCopy};
    for (int i = 0; i < Columns; ++i)
        c.Rectangle(ColumnLeft[i], BodyTop, ColumnLeft[i] + ColumnWidth, BodyBottom);
    c.Pen = savedPen;
    c.Brush = savedBrush;
    c.Font = savedFont;
}

void TZidPrinter::NameSaveDialog() {
    // Where the language has no text the printer keeps the dialog wording it has.
    if (!Text(1442).empty()) Printer.SaveDialogTitle = Text(1442);
    if (!Text(1443).empty()) Printer.SaveDialogFilter = Text(1443);
}

bool TZidPrinter::TestPrint() {
    if (!CanPrint()) return false;
    PageFrom = PageTo = 1;
    PageWord = Text(100);
    Title = "Orvanta - " + Text(996);
    Printer.Title = Title;
    NameSaveDialog();
    Printer.BeginDoc();
    try {
        PrepareGeometry();
        SetPageNumber(1);
        DrawTestFrame();
        // The frame is drawn straight on the canvas, which does not mark the page as used. Left
        // empty, the page would make DrawHeaderFooter open a second sheet for its lines.
        PageEmpty = false;
        DrawHeaderFooter();
    } catch (...) {
        // The document is closed before the error goes on, so a failed test does not leave the
        // printer inside an open job.
        ShowProgressText(Text(516));
        Printer.EndDoc();
        throw;
    }
    ShowProgressText(Text(516));
    Printer.EndDoc();
    return true;
}

// Prints the chosen sections into the open document, checking for a cancel between them. The
// layout page excludes all other sections.
void TZidPrinter::RunPass(const bool& cancelled) {
    PrepareGeometry();
    // The layout and twin-wheel pages are drawn under the current number; every
    // other first page adds 1 before it draws, so it starts from 0 and is page 1.
    PageNumber = Section(psLayoutPage) || Section(psTwinWheel) ? 1 : 0;
    if (CheckCancel(cancelled)) return;
    if (Section(psLayoutPage)) {
        DrawLayoutPage();
        return;
    }
    if (Section(psTwinWheel)) {
        DrawTwinWheelPage();
        if (CheckCancel(cancelled)) return;
        DrawHeaderFooter();
        // A new sheet is asked for here just when another picture page follows; the symbol page
        // opens its own through BreakPage.
        if ((Section(psDoubleWheel) || Section(psDegreeDial)) && SheetFollows()) Printer.NewPage();
    }
    if (Section(psDoubleWheel)) {
        DrawDoubleWheelPage();
        if (CheckCancel(cancelled)) return;
        DrawHeaderFooter();
        if (Section(psDegreeDial) && SheetFollows()) Printer.NewPage();
    }
    if (Section(psDegreeDial)) DrawDegreeDialPage();
    if (CheckCancel(cancelled)) return;
    Title = PairTitle();
    if (CheckCancel(cancelled)) return;
    if (Section(psSymbols)) {
        PrintSymbolExplanation();
        DrawHeaderFooter();
    }
    if (CheckCancel(cancelled)) return;
    if (Section(psReport) || Section(psCompatibility)) {
        if (Section(psReport)) Title = PairTitle();
        // The report itself comes from the handler; with another style or no handler this section
        // prints nothing.
        if (ReportStyle == "Normal" && OnPrintReport) OnPrintReport(*this);
    }
}

void TZidPrinter::RunJob(const bool& cancelled) {
    if (!CanPrint() || !Chart1) return;
    PageWord = Text(100);
    const std::string file = Printer.FileName;
    const int passes = NameList.empty() ? 1 : int(NameList.size());
    // A cancel is tested here from the second document on; the first one relies on the checks
    // inside RunPass.
    for (int pass = 0; pass < passes && !(pass > 0 && cancelled); ++pass) {
        std::string first = Chart1->FirstName(), last = Chart1->LastName();
        const bool wasActive = Chart1->Active();
        // The chart is inactive while another person is loaded into it and is switched on again
        // before anything is drawn.
        Chart1->SetActive(false);
        if (!NameList.empty()) {
            const std::string& entry = NameList[pass];
            // "Anna#Berg" gives the first name "Anna" and the last name "Berg"; without a "#" the
            // whole entry is the first name.
            const std::size_t hash = entry.find('#');
            first = entry.substr(0, hash);
            last = hash == std::string::npos ? std::string() : entry.substr(hash + 1);
            // A person who cannot be loaded ends the whole job; documents finished before stay
            // printed.
            if (!services_.LoadPerson(*Chart1, first, last)) {
                MessageBeep(0);
                Chart1->SetActive(wasActive);
                break;
            }
        }
        Chart1->SetActive(true);
        // Must be set before PairTitle, which reads it for a chart without a partner.
        PairName = printtexts::IsJapanese(*Language) ? last + " " + first : first + " " + last;
        Title = PairTitle();
        Printer.Title = Title;
        // Derived from the job's own file name, which is put back after each document; otherwise
        // the suffixes would pile up.
        Printer.FileName = DocumentFile(file, pass);
        Printer.Monochrome = !ColourPrintout;
        NameSaveDialog();
        Printer.BeginDoc();
        try {
            RunPass(cancelled);
            // Gives the last page its header and footer, since no further column break will do it.
            // Jobs with a report section are left out.
            if (!PageEmpty && !Section(psReport)) DrawHeaderFooter();
        } catch (...) {
            ShowProgressText(Text(516));
            Printer.EndDoc();
            // Both the open document and the changed file name are put right before the error goes
            // on to the caller.
            Printer.FileName = file;
            throw;
        }
        ShowProgressText(Text(516));
        Printer.EndDoc();
        Printer.FileName = file;
        // A document without a mark on it is a failure, never a printout.
        if (!Printer.DocumentDrawn() && !cancelled)
            throw EPrinter("Nothing was printed: the page layout shows nothing for \"" + PairName + "\".");
    }
}

int CountTabs(const std::string& text) {
    int n = 0;
    for (char ch : text) n += ch == '\t';
    return n;
}

// Fields count from 0: in "a", "b", "c" joined by tabs, 1 gives "b" and 3 gives "?". The tab count
// is checked first, so the search in the loop cannot fail, and an existing but empty field gives
// an empty string.
std::string TabField(const std::string& text, int n) {
    if (n < 0 || CountTabs(text) < n) return "?";
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) start = text.find('\t', start) + 1;
    const std::size_t end = text.find('\t', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}
