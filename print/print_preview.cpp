/*
 * Runs a print job into a page recording and shows the recorded pages in a modal window. The
 * window owns the recording, and the page area draws one page of it from a page index, a zoom and
 * a scroll offset. Showing the window arms a one-shot timer that calls RunJob; each finished page
 * comes back through PageEnded, and UpdateState works out the page and zoom labels and the enabled
 * buttons from the page count, the page index and the job flags. A close during the job is refused
 * and noted, and RunJob carries it out when the job has returned.
 */
#include "print/print_preview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "astro/language_texts.h"
#include "platform/gui/application.h"
#include "platform/gui/place_control.h"
#include "platform/gui/screen_area.h"
#include "print/page_dlg.h"
#include "print/preview.h"
#include "print/zid_printer.h"

namespace {

// Screen units a millimetre at 100 %: the desktop's 96 units an inch.
constexpr double UnitsPerMm = 96.0 / 25.4;
// The zoom steps, in percent.
constexpr std::array<int, 11> ZoomSteps = {25, 33, 50, 67, 75, 100, 125, 150, 200, 300, 400};
// The desk around the paper when the whole page is shown.
constexpr int DeskMargin = 12;

// Replaces the first occurrence only. A text without the mark comes back unchanged, so a
// translation may leave a number out.
std::string Replaced(std::string text, const std::string& mark, const std::string& by) {
    const std::size_t at = text.find(mark);
    if (at != std::string::npos) text.replace(at, mark.size(), by);
    return text;
}

}  // namespace

// ---- the page area

TPreviewPages::TPreviewPages(const TPageRecording& recording) : recording_(recording) {
    SetColor(clGray);
    SetOpaqueStyle(true);
    SetCursor(crHandPoint);
}

// The index is not checked here: ShowPage clamps it, and Paint draws the bare desk for an index
// without a page.
void TPreviewPages::SetPageIndex(int index) {
    if (index == page_) return;
    page_ = index;
    Invalidate();
}

// The drag offset belongs to the old paper size, so a new zoom starts again from the top left
// corner.
void TPreviewPages::SetZoom(double unitsPerMm) {
    zoom_ = unitsPerMm;
    scroll_ = {};
    ClampScroll();
    Invalidate();
}

// A set zoom wins; otherwise the sheet is fitted inside the desk margin and the tighter direction
// decides. A 210 x 297 mm page in an area of 624 x 618 gives 600 / 210 = 2.86 across and 594 / 297
// = 2 down, so 2 units a millimetre. It is worked out at each call, so the whole-page view follows
// the window's size.
double TPreviewPages::ShownZoom() const {
    if (zoom_ > 0) return zoom_;
    if (recording_.PageWidthMm() <= 0) return 1;  // no page yet
    const int widthMm = std::max(1, recording_.PageWidthMm()),
              heightMm = std::max(1, recording_.PageHeightMm());
    const double across = double(ClientWidth() - 2 * DeskMargin) / widthMm;
    const double down = double(ClientHeight() - 2 * DeskMargin) / heightMm;
    // An area smaller than its two margins gives a negative quotient; the floor keeps the zoom
    // above zero.
    return std::max(0.05, std::min(across, down));
}

// The drag offset counts only in a direction where the paper is larger than the area. Sides are at
// least one unit, also before there is a page.
TRect TPreviewPages::PaperRect() const {
    const double z = ShownZoom();
    const int width = std::max(1, int(std::lround(recording_.PageWidthMm() * z)));
    const int height = std::max(1, int(std::lround(recording_.PageHeightMm() * z)));
    // Centred where it fits, else placed by the drag.
    const int left = width <= ClientWidth() ? (ClientWidth() - width) / 2 : scroll_.X;
    const int top = height <= ClientHeight() ? (ClientHeight() - height) / 2 : scroll_.Y;
    return Bounds(left, top, width, height);
}

// An offset runs from 0, the paper's near edge at the area's edge, down to the negative overhang:
// paper 1000 wide in an area of 600 allows -400 to 0. Where the paper fits, both limits are 0 and
// the offset is dropped. The inner min also keeps the lower limit from passing the upper one,
// which std::clamp requires.
void TPreviewPages::ClampScroll() {
    const TRect paper = PaperRect();
    scroll_.X = std::clamp(scroll_.X, std::min(0, ClientWidth() - paper.Width()), 0);
    scroll_.Y = std::clamp(scroll_.Y, std::min(0, ClientHeight() - paper.Height()), 0);
}

void TPreviewPages::Paint() {
    TCanvas& c = Canvas();
    c.Brush = TBrush{Color(), bsSolid};
    c.FillRect(ClientRect());
    // Before the first page is finished there is only the desk to show.
    if (page_ < 0 || page_ >= recording_.PageCount()) return;
    const TRect paper = PaperRect();
    // A shadow under the sheet.
    c.Brush = TBrush{TColor(0x505050), bsSolid};
    c.FillRect(Rect(paper.Left + 4, paper.Top + 4, paper.Right + 4, paper.Bottom + 4));
    recording_.DrawPage(page_, c, paper);
}

// A larger area can leave the old offset out of range, which would show desk beside paper that
// could fill it.
void TPreviewPages::Resize() {
    ClampScroll();
    Invalidate();
}

void TPreviewPages::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    TCustomControl::MouseDown(button, shift, x, y);
    dragFrom_ = {x, y};
}

void TPreviewPages::MouseMove(TShiftState shift, int x, int y) {
    TCustomControl::MouseMove(shift, x, y);
    if (!(shift & ssLeft)) return;
    // The offset moves by the step since the last event, and the start point moves along with the
    // pointer. Travel beyond the edge is therefore not saved up: when the pointer turns back, the
    // paper follows at once.
    scroll_.X += x - dragFrom_.X;
    scroll_.Y += y - dragFrom_.Y;
    dragFrom_ = {x, y};
    ClampScroll();
    Invalidate();
}

// ---- the window

TPrintPreview::TPrintPreview(TZidPrinter& printer, const TLanguageTexts* language,
                             const TPrintLayoutSettings* setup, TPreview* report)
    : printer_(printer), language_(language), setup_(setup), report_(report) {
    Scaled = false;
    const TRect area = ScreenWorkArea();
    // Nine tenths of the work area, at most 1000 high, and no wider than five sixths of the
    // height; an area of 200 or less counts as unusable and gets 760. A work area of 1024 x 728
    // gives 655 high and 545 wide, before the tool bar is taken into account.
    const int height = area.Height() > 200 ? std::min(area.Height() * 9 / 10, 1000) : 760;
    int width = std::min(area.Width() > 200 ? area.Width() * 9 / 10 : 760, height * 5 / 6);

    // The tool bar: Print, the page turned by "<" and ">" with its number,
    // the zoom with "-" and "+", the whole page, Close; in groups that go on
    // a second row when the window is narrower than one row of them.
    ToolBar = new TPanel();
    ToolBar->SetParent(this);
    ToolBar->Align = alTop;
    struct TItem {
        TControl* Control;
        int Width;
    };
    auto button = [](int w) { return TItem{new TButton(), w}; };
    auto label = [](int w) { return TItem{new TLabel(), w}; };
    const std::vector<std::vector<TItem>> groups = {{button(84)},
                                                    {button(28), label(140), button(28)},
                                                    {button(28), label(44), button(28), button(112)},
                                                    {button(84)}};
    // The left edge, then each control with a gap of 4 and each group with a further 8: the widths
    // above add up to 650. In the 1024 x 728 example this raises the width from 545 to 650.
    int rowWidth = 6;
    for (const auto& group : groups) {
        for (const TItem& item : group) rowWidth += item.Width + 4;
        rowWidth += 8;
    }
    // The window is as wide as one row of the tool bar, where the screen allows.
    if (area.Width() > 200) width = std::max(width, std::min(rowWidth, area.Width()));
    // A window larger than the work area keeps its top left corner inside it.
    SetBounds(area.Left + std::max(0, (area.Width() - width) / 2),
              area.Top + std::max(0, (area.Height() - height) / 2), width, height);
    int x = 6, y = 5;
    for (const auto& group : groups) {
        int groupWidth = 0;
        for (const TItem& item : group) groupWidth += item.Width + 4;
        // A group moves to the next row as a whole. The test for x keeps a group wider than the
        // window from leaving an empty row before it. At a width of 650 the last group starts at
        // 554 and ends at 642, within the limit of 644, so one row is enough.
        if (x > 6 && x + groupWidth > width - 6) {
            x = 6;
            y += 30;
        }
        for (const TItem& item : group) {
            item.Control->SetParent(ToolBar);
            const bool isLabel = dynamic_cast<TLabel*>(item.Control) != nullptr;
            item.Control->SetBounds(x, isLabel ? y + 5 : y, item.Width, isLabel ? 18 : 26);
            x += item.Width + 4;
        }
        x += 8;
    }
    const int toolBarHeight = y + 31;
    ToolBar->SetBounds(0, 0, width, toolBarHeight);
    // These positions repeat the order of the groups above, and the casts are unchecked, so a
    // change in the table must be made here too.
    ButtonPrint = static_cast<TButton*>(groups[0][0].Control);
    ButtonPrevious = static_cast<TButton*>(groups[1][0].Control);
    LabelPage = static_cast<TLabel*>(groups[1][1].Control);
    ButtonNext = static_cast<TButton*>(groups[1][2].Control);
    ButtonZoomOut = static_cast<TButton*>(groups[2][0].Control);
    LabelZoom = static_cast<TLabel*>(groups[2][1].Control);
    ButtonZoomIn = static_cast<TButton*>(groups[2][2].Control);
    ButtonWholePage = static_cast<TButton*>(groups[2][3].Control);
    ButtonClose = static_cast<TButton*>(groups[3][0].Control);
    ButtonClose->Cancel = true;
    ButtonPrevious->SetCaption("<");
    ButtonNext->SetCaption(">");
    ButtonZoomOut->SetCaption("-");
    ButtonZoomIn->SetCaption("+");

    Pages = new TPreviewPages(recording_);
    Pages->SetParent(this);
    Pages->SetBounds(0, toolBarHeight, width, std::max(1, height - toolBarHeight));
    Pages->Align = alClient;

    ButtonPrint->OnClick = [this](TControl*) { ButtonPrintClick(); };
    ButtonPrevious->OnClick = [this](TControl*) { ShowPage(PageIndex() - 1); };
    ButtonNext->OnClick = [this](TControl*) { ShowPage(PageIndex() + 1); };
    ButtonZoomOut->OnClick = [this](TControl*) { ZoomOut(); };
    ButtonZoomIn->OnClick = [this](TControl*) { ZoomIn(); };
    ButtonWholePage->OnClick = [this](TControl*) { WholePage(); };
    ButtonClose->OnClick = [this](TControl*) { Close(); };
    KeyPreview = true;
    OnKeyDown = [this](TControl*, int& key, TShiftState) { FormKeyDown(key); };
    OnCloseQuery = [this](TControl*, bool& canClose) { FormCloseQuery(canClose); };
    // The job runs once the window is on the screen, from its own modal loop.
    start_.SetEnabled(false);
    start_.SetInterval(1);
    // The timer goes off before the job starts, since the job lets messages through and a further
    // tick could arrive while it runs.
    start_.SetOnTimer([this] {
        start_.SetEnabled(false);
        RunJob();
    });
    OnShow = [this](TControl*) {
        if (!started_) start_.SetEnabled(true);
    };
    recording_.OnPageEnded = [this](int count) { PageEnded(count); };
    ApplyLanguage();
    UpdateState();
}

// The timer and the recording both hold callbacks into this window; they are cut before the
// members they use are destroyed.
TPrintPreview::~TPrintPreview() {
    start_.SetEnabled(false);
    recording_.OnPageEnded = nullptr;
}

// The fallback serves both a missing language and a text that the language leaves empty.
std::string TPrintPreview::Text(int id, const std::string& fallback) const {
    const std::string text = language_ ? language_->GetText(id) : std::string();
    return text.empty() ? fallback : text;
}

void TPrintPreview::ApplyLanguage() {
    SetCaption(Text(ptCaption, "Print Preview"));
    ButtonPrint->SetCaption(Text(ptPrint, "&Print"));
    ButtonClose->SetCaption(Text(ptClose, "&Close"));
    ButtonWholePage->SetCaption(Text(ptWholePage, "&Whole Page"));
    ButtonPrevious->SetHint(Text(ptPreviousPage, "Previous page"));
    ButtonNext->SetHint(Text(ptNextPage, "Next page"));
    ButtonZoomIn->SetHint(Text(ptZoomIn, "Zoom in"));
    ButtonZoomOut->SetHint(Text(ptZoomOut, "Zoom out"));
}

void TPrintPreview::UpdateState() {
    const int count = recording_.PageCount();
    const int page = PageIndex();
    // Index 2 of five pages reads "Page 3 of 5", followed by " ..." while the job may still add
    // pages.
    std::string shown =
        count == 0 ? std::string()
                   : Replaced(Replaced(Text(ptPageOf, "Page %1 of %2"), "%1", std::to_string(page + 1)), "%2",
                              std::to_string(count));
    if (running_) shown = count == 0 ? Text(ptPreparing, "Preparing pages...") : shown + " ...";
    LabelPage->SetCaption(shown);
    // The zoom is known once there is a page.
    LabelZoom->SetCaption(count == 0 ? std::string() : std::to_string(ZoomPercent()) + " %");
    // With no pages the index is 0 and the count is 0, so both page buttons are off without a case
    // of their own.
    ButtonPrevious->SetEnabled(page > 0);
    ButtonNext->SetEnabled(page + 1 < count);
    // The whole-page zoom can lie outside the steps; below 25 % there is no smaller step to go to.
    ButtonZoomOut->SetEnabled(count > 0 && ZoomPercent() > ZoomSteps.front());
    ButtonZoomIn->SetEnabled(count > 0 && ZoomPercent() < ZoomSteps.back());
    ButtonWholePage->SetEnabled(count > 0);
    // Printing waits for the pages: the job it runs is the one being shown.
    ButtonPrint->SetEnabled(started_ && !running_ && !failed_ && count > 0);
}

// The count is that of the pages finished so far. ShowPage keeps the index below the count, so the
// match below comes with the first page: count 1, index 0. Handling messages there lets the page
// appear and a click on Close arrive during the job.
void TPrintPreview::PageEnded(int count) {
    UpdateState();
    // The page in view comes on the screen as soon as it is there.
    if (count == PageIndex() + 1) {
        Pages->Repaint();
        ProcessMessages();
    }
}

// Runs once in the life of the window, because started_ is not reset. The page settings are
// applied before the printer is turned to the recording and the job starts.
void TPrintPreview::RunJob() {
    if (started_) return;
    started_ = true;
    running_ = true;
    UpdateState();
    // Both ways out pass through here. The printer outlives this window, so it must let go of the
    // recording; otherwise the printout that follows the preview would still be recorded. The
    // running flag falls before UpdateState, which would otherwise keep Print disabled.
    auto finish = [this] {
        printer_.Printer.RecordTo(nullptr);
        printer_.ProgressControl = nullptr;
        running_ = false;
        UpdateState();
        Pages->Invalidate();
    };
    try {
        printer_.ReportStyle = "Normal";
        if (setup_) TPageDlg::ApplyPageSettings(*setup_, printer_);
        printer_.ProgressControl = nullptr;
        printer_.Printer.RecordTo(&recording_);
        printer_.RunJob(cancelled_);
    } catch (...) {
        // Set before finish, whose UpdateState then leaves Print disabled even if some pages were
        // recorded.
        failed_ = true;
        finish();
        throw;
    }
    finish();
    // The close refused during the job passes now, since running_ is false.
    if (closeAsked_) Close();
}

// The buttons and keys ask for the neighbouring page without checking; the clamp turns index 5 of
// five pages into 4. With no pages the upper limit would be -1, below the lower one, so that case
// leaves first.
void TPrintPreview::ShowPage(int index) {
    const int count = recording_.PageCount();
    if (count == 0) return;
    Pages->SetPageIndex(std::clamp(index, 0, count - 1));
    UpdateState();
}

int TPrintPreview::ZoomPercent() const { return int(std::lround(Pages->ShownZoom() / UnitsPerMm * 100)); }

// Goes to the first step above the rounded zoom in use, so it also works from a whole-page zoom
// between steps: 2 units a millimetre is 53 %, and the next step is 67. At or above 400 % nothing
// changes.
void TPrintPreview::ZoomIn() {
    if (recording_.PageCount() == 0) return;
    const int now = ZoomPercent();
    for (int step : ZoomSteps)
        if (step > now) {
            Pages->SetZoom(step * UnitsPerMm / 100);
            break;
        }
    UpdateState();
}

// Walks the steps from the top down, so the first smaller one is the nearest: from 53 % it is 50.
void TPrintPreview::ZoomOut() {
    if (recording_.PageCount() == 0) return;
    const int now = ZoomPercent();
    for (auto step = ZoomSteps.rbegin(); step != ZoomSteps.rend(); ++step)
        if (*step < now) {
            Pages->SetZoom(*step * UnitsPerMm / 100);
            break;
        }
    UpdateState();
}

void TPrintPreview::WholePage() {
    Pages->SetZoom(0);
    UpdateState();
}

void TPrintPreview::FormKeyDown(int& key) {
    switch (key) {
    case VK_NEXT: ShowPage(PageIndex() + 1); break;
    case VK_PRIOR: ShowPage(PageIndex() - 1); break;
    case VK_HOME: ShowPage(0); break;
    case VK_END: ShowPage(recording_.PageCount() - 1); break;
    case VK_ADD:
    case VK_OEM_PLUS: ZoomIn(); break;
    case VK_SUBTRACT:
    case VK_OEM_MINUS: ZoomOut(); break;
    default: return;  // Escape closes by the Close button
    }
    // A key handled here is used up; other keys leave through the default case with their value
    // kept for the controls.
    key = 0;
}

// Being public, this can be called without a click, so it tests the button's state itself. The
// result mrOk is what makes the print dialog run the job again, on the printer.
void TPrintPreview::ButtonPrintClick() {
    if (!ButtonPrint->Enabled()) return;
    SetModalResult(mrOk);
}

// Closing from inside the running job would destroy the recording and the callbacks the job still
// uses. The request is noted instead, and the job is told to stop by the cancel flag and, where
// there is a report, by the report's own flag.
void TPrintPreview::FormCloseQuery(bool& canClose) {
    if (!running_) return;
    // A job still running stops at its next step; the window closes after it.
    canClose = false;
    closeAsked_ = true;
    cancelled_ = true;
    if (report_) report_->GoOn = false;
}
