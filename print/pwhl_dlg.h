#pragma once
// TPWhlDlg: the chart layout editor ("Print Charts"). One page per chart page
// kind (tabs in this order: double wheel, twin wheel, single wheel, graph),
// each with a small picture of the paper on which every layout box is a
// shape. Boxes are dragged with the mouse or placed by typing millimetres and
// switched on and off with check boxes; Save writes the kind's preset, O&K
// keeps the arrangement in the settings and, in print mode, prints the page
// kind for the pair of the main window.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appdata/print_layout.h"
#include "astro/draw/degree_dial.h"
#include "astro/draw/group_graph.h"
#include "astro/draw/wheel.h"
#include "platform/gui/check_controls.h"
#include "platform/gui/dialog_form.h"
#include "platform/gui/printer.h"
#include "platform/gui/shape.h"
#include "platform/gui/std_controls.h"

class THoroscope;
class TLanguageTexts;
class TOrbRows;
class TZidPrinter;

// What the editor takes from the main window and the settings. The main
// window's services are required, each of them: a context without one is
// refused (EInvalidOperation).
struct TPWhlDlgContext {
    using TLookupHook = std::function<std::string(const std::string& key, const std::string& fallback)>;
    TPWhlDlgContext(TLookupHook lookupDictionaryOrDefault,
                    std::function<void(THoroscope& chart)> applyTransitYears,
                    std::function<void()> printerSetup, std::function<void()> showHelp,
                    std::function<TModalResult()> runChartJob,
                    std::function<void(const std::string& text)> showMessage);

    TPrintLayoutSettings* Setup = nullptr;
    TZidPrinter* Printer = nullptr;
    const TLanguageTexts* Language = nullptr;
    THoroscope* MainChart1 = nullptr;
    THoroscope* MainChart2 = nullptr;
    TOrbRows* OrbRows = nullptr;  // the per-language orb table
    std::string OrbSetName;
    bool WheelBW = false, UseMemory = false, HideAspects = false, PrintPlanetPos = false;
    // The main window's dictionary look-up with an English default.
    TLookupHook LookupDictionaryOrDefault;
    std::function<void(THoroscope& chart)> ApplyTransitYears;
    std::function<void()> PrinterSetup;  // the main window's printer set-up dialog
    std::function<void()> ShowHelp;      // the main window's help
    // Runs the chart job the editor has set up on the driver under the
    // progress window, whose Cancel stops it: mrOk printed, mrCancel not.
    std::function<TModalResult()> RunChartJob;
    std::function<void(const std::string& text)> ShowMessage;
};

// Page indexes of the notebook, in tab order.
enum TPWhlPage { pwDouble, pwTwin, pwSingle, pwGraph, pwPageCount };

class TPWhlDlg : public TDialogForm {
public:
    explicit TPWhlDlg(const TPWhlDlgContext& context);
    ~TPWhlDlg() override;

    // One page of the notebook.
    struct TPage {
        TWinControl* Sheet = nullptr;
        TWinControl* Preview = nullptr;
        TEdit *EditX = nullptr, *EditY = nullptr, *EditWidth = nullptr, *EditHeight = nullptr;
        TRadioButton *RadioBW = nullptr, *RadioColour = nullptr;
        TButton *ButtonPrinterOptions = nullptr, *ButtonPageLayout = nullptr, *ButtonSave = nullptr;
        TButton *ButtonOK = nullptr, *ButtonCancel = nullptr, *ButtonHelp = nullptr;
        TButton* ButtonPreview = nullptr;  // print mode only
        std::array<TLabel*, 4> Labels{};   // "Offset:", "x", "Size", "mm."
    };
    // A check box with its boxes (the second of two is the one it selects).
    struct TBoxCheck {
        TPWhlPage Page;
        std::vector<TPrintBoxKey> Keys;
        TCheckBox* Box = nullptr;
        TShape* Swatch = nullptr;
        bool Hidden = false;
    };
    struct TBoxShape {
        TPWhlPage Page;
        TPrintBoxKey Key;
        TShape* Shape = nullptr;
        bool Hidden = false;
    };

    TTabSet* TabSet1 = nullptr;
    std::array<TPage, pwPageCount> Pages;
    std::vector<TBoxCheck> Checks;
    std::vector<TBoxShape> Shapes;
    // Off-screen pictures of the prints.
    TWheel Wheel1, Wheel2;
    TDDial DDial1, DDial2, DDial3;
    TElement Element1;
    TModality Modality1;

    // The layout records (X, Y, Width, Height in mm; Shown lives in the check boxes).
    std::array<TPrintBox, pbCount> Records{};
    int PaperWidthMm = 210, PaperHeightMm = 297;
    long double ScaleX = 1.0L, ScaleY = 1.0L;
    TPoint Origin;
    bool PrintMode = false;
    TShape* CurrentShape() const { return current_; }

    TModalResult ExecuteForPrint();
    // Kind 0 single wheel, 1 twin wheel, 2 double wheel, 3 graph.
    TModalResult EditLayout(int kind);
    void ApplyLanguage();
    void LoadOrbSet(THoroscope& chart, const std::string& name);

    void MeasurePaper();
    void LoadBoxes();
    void PlaceShapes();
    void SelectShape(TShape* shape);
    void RefreshLayout();
    void StoreLayout(TPWhlPage page, bool save);

    // Event handlers.
    void WantNumericKey(char& key);
    void EditChange(TPWhlPage page, int field);
    void EditExit(TPWhlPage page, int field);
    void ShapeMouseDown(TShape* shape, TMouseButton button, int x, int y);
    void ShapeMouseMove(TShape* shape, TShiftState shift, int x, int y);
    void ShapeMouseHit(TBoxCheck& check);
    void CheckBoxClick(TBoxCheck& check);
    void TabSet1Change();
    void FormActivate();
    void FormKeyDown(int& key);
    void ButtonSaveClick(TPWhlPage page);
    void ButtonPrinterOptionsClick();
    void ButtonPageLayoutClick();
    void ButtonCancelClick();
    void ButtonOKClick();  // double wheel
    void Button18Click();  // twin wheel
    void Button1Click();   // single wheel
    void Button23Click();  // graph
    // The page kind's printout on the screen; its Print prints as O&K does.
    void ButtonPreviewClick(TPWhlPage page);

    // The shapes and check box of a box on a page.
    TBoxCheck* CheckOf(TPWhlPage page, TPrintBoxKey key);
    TShape* ShapeOf(TPWhlPage page, TPrintBoxKey key);

private:
    TPWhlDlgContext ctx_;
    TShape* current_ = nullptr;
    TPoint dragPoint_;
    TPrinterOrientation orientation_ = poPortrait;
    int previewWidth0_ = 213, previewHeight0_ = 297;
    bool showing_ = false;  // the edits are being filled from a record

    void BuildPage(TPWhlPage page);
    TPWhlPage CurrentPage() const;
    bool KeyOfShape(const TShape* shape, TPrintBoxKey& key, TPWhlPage& page) const;
    void PlaceShape(TShape* shape, const TPrintBox& r);
    void LoadPreset(TPWhlPage page);
    void ShowPage(TPWhlPage page);
    void PrintPage(TPWhlPage page);
    bool PrepareJob(TPWhlPage page);
    void RunJob();
};

// The editor reference: set while the window exists.
extern TPWhlDlg* PWhlDlg;

// The main window's "Print Chart(s)": the editor in print mode.
TModalResult ExecutePrintCharts(const TPWhlDlgContext& context);
// The printout dialog's layout buttons: the editor in layout mode on one page kind.
TModalResult EditChartLayout(const TPWhlDlgContext& context, int kind);
