/*
 * Builds the printer set-up window in code and copies the user's choice into the printer. The form
 * holds the printer by const reference; Execute shows it modally and calls Apply only after mrOk,
 * so cancelling changes nothing. OfferPapers fills papers_ and the entries of PaperBox together,
 * and the rest of the form uses the box's index to look up the size, so the two must keep the same
 * order. Picking another printer runs OfferPapers again.
 */
#include "platform/gui/printer_setup_dialog.h"

#include <QCoreApplication>
#include <QPageSize>
#include <QPrinterInfo>
#include <algorithm>
#include <cmath>

#include "platform/gui/screen_area.h"

namespace {

// The dialog stands for the desktop's own printer dialog, so its words come
// from the toolkit's translations into the chosen language.
std::string Toolkit(const char* context, const char* text) {
    return QCoreApplication::translate(context, text).toStdString();
}

// The program's word where it gives one, else the toolkit's.
std::string Word(const std::string& given, const char* context, const char* text) {
    return given.empty() ? Toolkit(context, text) : given;
}

// Qt's own text is a field label, "Page size:", while a group caption goes without the colon.
// Trailing spaces are stripped too.
std::string WithoutColon(std::string text) {
    while (!text.empty() && (text.back() == ':' || text.back() == ' ')) text.pop_back();
    return text;
}

template <typename T>
T* Place(TWinControl* parent, int left, int top, int width, int height) {
    auto* c = new T;
    c->SetBounds(left, top, width, height);
    c->SetParent(parent);
    return c;
}

TGroupBox* NewGroup(TWinControl* parent, const std::string& caption, int top, int height) {
    auto* g = Place<TGroupBox>(parent, 8, top, 344, height);
    g->SetCaption(caption);
    return g;
}

TButton* NewButton(TWinControl* parent, const std::string& caption, int left, TModalResult result,
                   TDialogForm* form) {
    auto* b = Place<TButton>(parent, left, 186, 80, 25);
    b->SetCaption(caption);
    // The handler keeps a plain pointer to the form, so the form must live as long as the button
    // can be clicked.
    b->OnClick = [form, result](TControl*) { form->SetModalResult(result); };
    return b;
}

}  // namespace

const std::vector<TPaperSize>& PaperSizes() {
    static const std::vector<TPaperSize> sizes = {
        {"A4 (210 x 297 mm)", 210, 297},    {"A5 (148 x 210 mm)", 148, 210},
        {"A3 (297 x 420 mm)", 297, 420},    {"Letter (216 x 279 mm)", 216, 279},
        {"Legal (216 x 356 mm)", 216, 356},
    };
    return sizes;
}

std::vector<TPaperSize> PaperSizesOf(const TPrinter& printer, int index) {
    // Index 0 is "PDF" and -1 means no printer; both get the named sizes, as does an index past
    // the end of the list.
    if (index <= 0 || index >= int(printer.Printers().size())) return PaperSizes();
    const QPrinterInfo info =
        QPrinterInfo::printerInfo(QString::fromStdString(printer.Printers()[std::size_t(index)]));
    std::vector<TPaperSize> sizes;
    for (const QPageSize& page : info.supportedPageSizes()) {
        const QSizeF mm = page.size(QPageSize::Millimeter);
        // Sizes are turned to portrait and rounded to the whole millimetres SetPaperSize takes:
        // Letter, 215.9 x 279.4 mm, becomes 216 x 279.
        const int w = int(std::lround(std::min(mm.width(), mm.height())));
        const int h = int(std::lround(std::max(mm.width(), mm.height())));
        // SetPaperSize raises EPrinter outside 10 to 2000 mm. As w is the shorter side and h the
        // longer, these two tests cover both limits for both sides.
        if (w < 10 || h > 2000) continue;  // beyond what a page may be
        // Turning and rounding can make two of the driver's sizes equal, such as a sheet and its
        // rotated twin; the first one listed gives the name.
        if (std::any_of(sizes.begin(), sizes.end(),
                        [&](const TPaperSize& p) { return p.WidthMm == w && p.HeightMm == h; }))
            continue;
        sizes.push_back(
            {page.name().toStdString() + " (" + std::to_string(w) + " x " + std::to_string(h) + " mm)", w,
             h});
    }
    return sizes.empty() ? PaperSizes() : sizes;
}

void TPrinterSetupForm::OfferPapers(int index, int widthMm, int heightMm, bool keepUnnamed) {
    papers_ = PaperSizesOf(printer_, index);
    auto current = std::find_if(papers_.begin(), papers_.end(), [&](const TPaperSize& p) {
        return p.WidthMm == widthMm && p.HeightMm == heightMm;
    });
    // With keepUnnamed, a size missing from the list, say 100 x 150, is put in front as "100 x 150
    // mm" and selected. Without it the first entry is selected instead.
    if (current == papers_.end() && keepUnnamed) {
        papers_.insert(papers_.begin(), {std::to_string(widthMm) + " x " + std::to_string(heightMm) + " mm",
                                         widthMm, heightMm});
        // The insertion invalidates the iterator, so it is set anew.
        current = papers_.begin();
    }
    PaperBox->ClearItems();
    for (const TPaperSize& p : papers_) PaperBox->AddItem(p.Name);
    // PaperSizesOf falls back to the named sizes, so the list has at least one entry and index 0
    // exists.
    PaperBox->SetItemIndex(current == papers_.end() ? 0 : int(current - papers_.begin()));
}

TPrinterSetupForm::TPrinterSetupForm(const TPrinter& printer, const TPrinterSetupWords& words)
    : printer_(printer) {
    SetCaption("Printer Setup");
    const TRect a = ScreenWorkArea();
    constexpr int width = 360, height = 220;
    // Centres the window: in a work area of 1920 x 1040 at the origin it lands at 780, 410. The
    // lower bound of 0 keeps the top left corner inside an area smaller than the window.
    SetBounds(a.Left + std::max(0, (a.Right - a.Left - width) / 2),
              a.Top + std::max(0, (a.Bottom - a.Top - height) / 2), width, height);

    PrinterGroup = NewGroup(this, Word(words.Printer, "QPrintWidget", "Printer"), 8, 56);
    PrinterBox = Place<TComboBox>(PrinterGroup, 12, 22, 320, 24);
    PrinterBox->SetItems(printer.Printers());
    PrinterBox->SetItemIndex(printer.PrinterIndex);

    PaperGroup =
        NewGroup(this, WithoutColon(Word(words.PaperSize, "QPageSetupWidget", "Page size:")), 70, 56);
    PaperBox = Place<TComboBox>(PaperGroup, 12, 22, 320, 24);
    OfferPapers(printer.PrinterIndex, printer.PaperWidthMm(), printer.PaperHeightMm(), true);
    PrinterBox->OnChange = [this](TControl*) {
        // papers_ still belongs to the previous printer here, so the chosen size is read before
        // OfferPapers replaces the list.
        const int paper = PaperBox->ItemIndex();
        if (paper < 0 || paper >= int(papers_.size())) return;
        const TPaperSize chosen = papers_[std::size_t(paper)];
        OfferPapers(PrinterBox->ItemIndex(), chosen.WidthMm, chosen.HeightMm, false);
    };

    OrientationGroup = NewGroup(this, Word(words.Orientation, "QPageSetupWidget", "Orientation"), 132, 48);
    PortraitButton = Place<TRadioButton>(OrientationGroup, 12, 20, 120, 20);
    PortraitButton->SetCaption(words.Portrait.empty() ? "&" + Toolkit("QPageSetupWidget", "Portrait")
                                                      : words.Portrait);
    LandscapeButton = Place<TRadioButton>(OrientationGroup, 160, 20, 120, 20);
    LandscapeButton->SetCaption(words.Landscape.empty() ? "&" + Toolkit("QPageSetupWidget", "Landscape")
                                                        : words.Landscape);
    (printer.Orientation() == poLandscape ? LandscapeButton : PortraitButton)->SetChecked(true);

    OkButton = NewButton(this, Word(words.Ok, "QPlatformTheme", "OK"), 184, mrOk, this);
    CancelButton = NewButton(this, Word(words.Cancel, "QPlatformTheme", "Cancel"), 272, mrCancel, this);
    OkButton->Default = true;
    CancelButton->Cancel = true;
    CancelButton->Cancel = true;
    KeyPreview = true;
    OnKeyDown = [this](TControl*, int& key, TShiftState) {
        if (key == VK_RETURN) SetModalResult(mrOk);
        if (key == VK_ESCAPE) SetModalResult(mrCancel);
    };
}

// An index outside its list leaves that setting of the printer alone. The setters raise EPrinter
// while a document is open, so this belongs between documents; the paper size and orientation go
// first, so such a failure also leaves PrinterIndex unchanged.
void TPrinterSetupForm::Apply(TPrinter& printer) const {
    const int paper = PaperBox->ItemIndex();
    if (paper >= 0 && paper < int(papers_.size()))
        printer.SetPaperSize(papers_[std::size_t(paper)].WidthMm, papers_[std::size_t(paper)].HeightMm);
    printer.SetOrientation(LandscapeButton->Checked() ? poLandscape : poPortrait);
    const int index = PrinterBox->ItemIndex();
    if (index >= 0 && index < int(printer.Printers().size())) printer.PrinterIndex = index;
}

// The form is built anew for each call, so it starts from the printer's present settings and not
// from an earlier, cancelled choice. Caption replaces the title the constructor set.
bool TPrinterSetupDialog::Execute(TPrinter& printer) {
    TPrinterSetupForm form(printer, Words);
    form.SetCaption(Caption);
    if (form.ShowModal() != mrOk) return false;
    form.Apply(printer);
    return true;
}
