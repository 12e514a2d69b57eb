/*
 * Arranges the boxes of a printed chart page on a scaled picture of the paper and hands the chosen
 * page to the print driver. Layout data runs from the settings into Records through LoadBoxes, and
 * PlaceShapes turns the millimetres of Records into pixels. Edits and drags change Records, and
 * StoreLayout writes them back to the settings. MeasurePaper has to run before LoadBoxes and
 * PlaceShapes, which use its paper size and scale. PrepareJob stores the page and fills the
 * driver, but in edit mode it stops after storing. RunEditor decides who owns the window.
 */
#include "print/pwhl_dlg.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "astro/draw/display_helpers.h"
#include "astro/draw/glyphs.h"
#include "astro/horoscope.h"
#include "astro/language_texts.h"
#include "astro/orb_rows.h"
#include "astro/text_helpers.h"
#include "platform/base/exceptions.h"
#include "platform/gui/place_control.h"
#include "print/page_dlg.h"
#include "print/print_preview.h"
#include "print/zid_printer.h"

// The constructor points this at the new window and the destructor clears it. RunEditor reads it
// to decide between reusing an open window and creating one.
TPWhlDlg* PWhlDlg = nullptr;

// Takes the hooks by value and moves them into the members. The check in the body therefore has to
// test the members, since the parameters have been moved from by then.
TPWhlDlgContext::TPWhlDlgContext(TLookupHook lookupDictionaryOrDefault,
                                 std::function<void(THoroscope& chart)> applyTransitYears,
                                 std::function<void()> printerSetup, std::function<void()> showHelp,
                                 std::function<TModalResult()> runChartJob,
                                 std::function<void(const std::string& text)> showMessage)
    : LookupDictionaryOrDefault(std::move(lookupDictionaryOrDefault)),
      ApplyTransitYears(std::move(applyTransitYears)), PrinterSetup(std::move(printerSetup)),
      ShowHelp(std::move(showHelp)), RunChartJob(std::move(runChartJob)),
      ShowMessage(std::move(showMessage)) {
    // An empty std::function would throw only when a button finally called it. Testing here makes
    // an incomplete context fail before a window exists.
    if (!LookupDictionaryOrDefault || !ApplyTransitYears || !PrinterSetup || !ShowHelp || !RunChartJob ||
        !ShowMessage)
        throw EInvalidOperation("The chart layout editor lacks a service of the main window");
}

namespace {

constexpr TColor SelectedPen = clBlue;  // $FF0000 in the platform's colour order
constexpr TColor OtherPen = clGray;

// One check box row of a page. A row can govern several boxes: the first key gives the swatch
// colour and the loaded checked state, while the last key names the shape that a click or focus
// selects.
struct TCheckDef {
    TPWhlPage Page;
    const char* Key;  // dictionary key of the caption
    const char* English;
    int Tag;
    std::vector<TPrintBoxKey> Boxes;
    bool Hidden;
};

// The rows must stay grouped by page in the order of the page numbers: double, twin, single,
// graph. BuildPage appends to Checks page by page, and ApplyLanguage pairs Checks[i] with row i,
// so a row out of its group would give captions to the wrong boxes.
const std::vector<TCheckDef>& CheckDefs() {
    static const std::vector<TCheckDef> defs = {
        {pwDouble, "WheelDrawing", "Wheel Drawing", 639, {pbWheelD}, false},
        {pwDouble, "PlanetPositions", "Planet Positions", 638, {pbPlanetsD, pbPlanetsXD}, false},
        {pwDouble, "NameData", "Name Data", 635, {pbInformationD, pbInformationX}, false},
        {pwDouble, "AspectGrid", "&Aspect Grid", 636, {pbAspectsD}, false},
        {pwTwin, "WheelDrawing", "Wheel Drawings", 639, {pbWheelT, pbWheelX}, false},
        {pwTwin, "PlanetPositions1", "Planet Positions 1", 638, {pbPlanetsT}, false},
        {pwTwin, "PlanetPositions2", "Planet Positions 2", 637, {pbPlanetsX}, false},
        {pwTwin, "NameData1", "Name Data 1", 635, {pbInformationT}, true},
        {pwTwin, "NameData2", "Name Data 2", 634, {pbInformationX}, true},
        {pwSingle, "WheelDrawing", "Wheel Drawing", 639, {pbWheel}, false},
        {pwSingle, "PlanetPositions", "Planet Positions", 638, {pbPlanets}, false},
        {pwSingle, "NameData", "Name Data", 635, {pbInformationS}, false},
        {pwSingle, "SymbolList", "Symbol List", 634, {pbSymbol}, false},
        {pwSingle, "HousePositions", "House Positions", 637, {pbHouses}, false},
        {pwSingle, "AspectGrid", "&Aspect Grid", 636, {pbAspects}, false},
        {pwGraph, "ContactDial", "Contact Dial", 638, {pbContact}, false},
        {pwGraph, "HarmonyDial", "Harmony Dial", 635, {pbHarmony}, false},
        {pwGraph, "TensionDial", "Tension Dial", 636, {pbTension}, false},
        {pwGraph, "ModalityGraph", "Modality Graph", 635, {pbMode}, false},
        {pwGraph, "", "Element Graph", 635, {pbElement}, false},  // caption: text 1105
        {pwGraph, "NameData", "Name Data", 635, {pbInformationG, pbInformationXG}, true},
    };
    return defs;
}

// The page kinds' boxes, for storing in print mode.
const std::array<std::vector<TPrintBoxKey>, pwPageCount>& PageBoxes() {
    // Indexed by page number, so the four lists follow the tab order. pbInformationX stands in
    // both the double and the twin list: the two pages share one record for it, which StoreLayout
    // and EditChange take into account.
    static const std::array<std::vector<TPrintBoxKey>, pwPageCount> boxes = {{
        {pbWheelD, pbPlanetsD, pbPlanetsXD, pbInformationD, pbInformationX, pbAspectsD},
        {pbWheelT, pbWheelX, pbPlanetsT, pbPlanetsX, pbInformationT, pbInformationX},
        {pbWheel, pbPlanets, pbInformationS, pbSymbol, pbHouses, pbAspects},
        {pbContact, pbHarmony, pbTension, pbMode, pbElement, pbInformationG, pbInformationXG},
    }};
    return boxes;
}

// Wheel boxes are drawn as circles in the preview and the others as rectangles. A new wheel key
// has to be added here to get both the circle and the wheel colour.
bool IsWheel(TPrintBoxKey k) { return k == pbWheel || k == pbWheelT || k == pbWheelD || k == pbWheelX; }

// Shape and swatch take their colour from the same function, which is how the user matches a check
// box to its box on the sheet. Keys not listed, such as the information boxes, fall to the grey
// default.
TColor KindColour(TPrintBoxKey k) {
    if (IsWheel(k)) return RGB(255, 240, 200);
    switch (k) {
    case pbPlanets:
    case pbPlanetsT:
    case pbPlanetsD:
    case pbPlanetsX:
    case pbPlanetsXD: return RGB(200, 230, 255);
    case pbAspects:
    case pbAspectsD: return RGB(255, 210, 210);
    case pbHouses:
    case pbSymbol: return RGB(220, 255, 220);
    case pbContact:
    case pbHarmony:
    case pbTension: return RGB(235, 220, 255);
    case pbMode:
    case pbElement: return RGB(255, 255, 200);
    default: return RGB(230, 230, 230);
    }
}

// Compares without regard to case, and the lengths are compared first so that std::equal cannot
// run past the end of b. The casts matter because std::tolower is undefined for negative char
// values, which accented letters can have.
bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
           });
}

// Charts the editor creates for the driver when it has none; they live as
// long as the program, like the driver.
std::array<std::unique_ptr<THoroscope>, 2>& OwnCharts() {
    // Being static, the charts outlast the window, so the pointers the constructor puts into the
    // driver stay valid after the window is freed.
    static std::array<std::unique_ptr<THoroscope>, 2> charts;
    return charts;
}

}  // namespace

// Builds the pages, wires the controls, prepares charts and pictures for the driver, and finally
// loads the double wheel layout. The context must bring Printer and Setup, which are used without
// a null test; Language and the orb table may be null.
TPWhlDlg::TPWhlDlg(const TPWhlDlgContext& context) : ctx_(context) {
    HelpContext = 9;
    // The sheet is the paper in millimetres: the layout keeps its own scale.
    Scaled = false;
    PWhlDlg = this;
    SetBounds(0, 0, 558, 356);
    TabSet1 = Place<TTabSet>(this, 0, 335, 558, 21);
    TabSet1->Tabs = {"Double Wheel", "Twin Wheel", "Single Wheel", "Graph"};
    for (int p = 0; p < pwPageCount; ++p) BuildPage(TPWhlPage(p));
    for (std::size_t i = 0; i < Checks.size(); ++i) {
        // The handlers are wired after all pages are built and find their check by index. A
        // reference taken while BuildPage was still appending could dangle, because push_back may
        // move the elements of Checks.
        Checks[i].Box->OnClick = [this, i](TControl*) { CheckBoxClick(Checks[i]); };
        Checks[i].Box->OnEnter = [this, i](TControl*) {
            SelectShape(ShapeOf(Checks[i].Page, Checks[i].Keys.back()));
        };
        Checks[i].Swatch->OnMouseDown = [this, i](TControl*, TMouseButton, TShiftState, int, int) {
            ShapeMouseHit(Checks[i]);
        };
    }
    TabSet1->OnChange = [this](TControl*) { TabSet1Change(); };
    OnActivate = [this](TControl*) { FormActivate(); };
    KeyPreview = true;
    OnKeyDown = [this](TControl*, int& key, TShiftState) { FormKeyDown(key); };
    // caFree is what RunEditor looks for when it decides whether a reused window has to be
    // deleted.
    OnClose = [](TControl*, TCloseAction& action) { action = caFree; };

    // Creation: checks, pictures, charts, wheels, orbs.
    for (TBoxCheck& c : Checks)
        if ((c.Page == pwDouble) || (c.Page == pwSingle && (c.Keys[0] == pbHouses || c.Keys[0] == pbSymbol)))
            c.Box->SetChecked(true);
    // Nothing is selected yet, so there is no record for these edits to change. SelectShape
    // enables them once a box with a ticked check is chosen.
    for (TEdit* e : {Pages[pwDouble].EditX, Pages[pwDouble].EditY, Pages[pwDouble].EditWidth,
                     Pages[pwDouble].EditHeight})
        e->SetEnabled(false);
    TZidPrinter& printer = *ctx_.Printer;
    printer.Language = ctx_.Language;
    // The three dials get the angles 30, 60 and 90 in turn, matching Dial30, Dial60 and Dial90,
    // which PrepareJob assigns from the same three objects.
    int angle = 30;
    for (TDDial* d : {&DDial1, &DDial2, &DDial3}) {
        d->Language = ctx_.Language;
        d->SetHoroscope(ctx_.MainChart1);
        d->SetAngle(angle);
        angle += 30;
    }
    Modality1.SetHoroscope1(ctx_.MainChart1);
    Modality1.SetHoroscope2(ctx_.MainChart2);
    Element1.SetHoroscope1(ctx_.MainChart1);
    Element1.SetHoroscope2(ctx_.MainChart2);
    // If either chart is missing, both are replaced, so the driver holds a matching pair of own
    // charts. PrepareJob leaves Chart2 null after a single wheel job, and the next window built
    // then comes through here.
    if (!printer.Chart1 || !printer.Chart2) {
        for (auto& c : OwnCharts())
            if (!c) c = std::make_unique<THoroscope>();
        printer.Chart1 = OwnCharts()[0].get();
        printer.Chart2 = OwnCharts()[1].get();
    }
    // The driver's charts receive the birth data of the main charts. A pair that is already the
    // same object is skipped, and a copy is activated only when its main chart is active.
    const std::array<THoroscope*, 2> mains = {ctx_.MainChart1, ctx_.MainChart2};
    const std::array<THoroscope*, 2> copies = {printer.Chart1, printer.Chart2};
    for (int i = 0; i < 2; ++i)
        if (mains[i] && mains[i] != copies[i]) {
            copies[i]->AssignBirthData(*mains[i]);
            if (mains[i]->Active() && !copies[i]->Active()) copies[i]->SetActive(true);
        }
    // The partner links go both ways and are set after the copying, when both driver charts are
    // certain to exist.
    printer.Chart1->SetPartner(printer.Chart2);
    printer.Chart2->SetPartner(printer.Chart1);
    Wheel1.SetHoroscope(printer.Chart1);
    Wheel2.SetHoroscope(printer.Chart2);
    for (TWheel* w : {&Wheel1, &Wheel2}) {
        w->SetBW(ctx_.WheelBW);
        w->SetOffScreen(ctx_.UseMemory);
        w->SetShowAspects(!ctx_.HideAspects);
        w->ShowPosition = ctx_.PrintPlanetPos;
    }
    Wheel1.RelationWheel = &Wheel2;
    Wheel2.RelationWheel = &Wheel1;
    Wheel1.SetDualMode(false);
    LoadOrbSet(*printer.Chart1, ctx_.OrbSetName);
    LoadOrbSet(*printer.Chart2, ctx_.OrbSetName);
    printer.Wheel1 = &Wheel1;
    printer.Wheel2 = &Wheel2;
    // Sets the two lowest option bits and leaves the others as they were.
    printer.Chart1->SetOptions(printer.Chart1->Options() | 3);

    TabSet1->SetTabIndex(pwDouble);
    ShowPage(pwDouble);
    // RefreshLayout measures the paper first, which gives the scale and origin. The boxes are then
    // loaded and placed a second time below, because the double wheel preset has meanwhile been
    // put into the settings.
    RefreshLayout();
    ctx_.Setup->LoadDoubleWheelPreset();
    LoadBoxes();
    PlaceShapes();
    ApplyLanguage();
}

TPWhlDlg::~TPWhlDlg() {
    // The driver must not keep pictures that go with the window.
    ctx_.Printer->ForgetPictures(Wheel1, Wheel2, DDial1, DDial2, DDial3, Modality1, Element1);
    // Clears the global pointer only when it refers to this window, so destroying one window
    // cannot drop the reference to another.
    if (PWhlDlg == this) PWhlDlg = nullptr;
}

// Creates the controls of one page and appends its checks and shapes to the shared lists. The
// sheet starts invisible and ShowPage reveals one at a time. Called once for each page in
// ascending order, which keeps Checks aligned with CheckDefs.
void TPWhlDlg::BuildPage(TPWhlPage p) {
    TPage& page = Pages[p];
    page.Sheet = Place<TWinControl>(this, 0, 0, 558, 335);
    page.Sheet->SetVisible(false);
    page.Preview = Place<TWinControl>(page.Sheet, 8, 8, 213, 297);
    page.Preview->SetColor(clWhite);
    // Only visible rows move y on, by 22 pixels each: rows stand at 8, 30, 52 and so on. Hidden
    // rows are created too, since Checks must have an entry for every row of the table, but they
    // leave no gap.
    int y = 8;
    for (const TCheckDef& def : CheckDefs()) {
        if (def.Page != p) continue;
        TBoxCheck check{p, def.Boxes};
        check.Hidden = def.Hidden;
        check.Swatch = Place<TShape>(page.Sheet, 232, y + 2, 14, 14);
        check.Swatch->SetBrush(TBrush{KindColour(def.Boxes[0]), bsSolid});
        check.Box = Place<TCheckBox>(page.Sheet, 252, y, 296, 17, def.Tag);
        check.Box->SetCaption(def.English);
        if (def.Hidden) {
            check.Box->SetVisible(false);
            check.Swatch->SetVisible(false);
        } else {
            y += 22;
        }
        Checks.push_back(check);
    }
    // There is one shape for each key, not for each check. The double page's planet positions
    // check thus governs two shapes, pbPlanetsD and pbPlanetsXD.
    for (TPrintBoxKey key : PageBoxes()[p]) {
        TBoxShape s{p, key};
        // Hidden shapes remain in the list but KeyOfShape does not report them, so they can be
        // neither selected nor edited.
        s.Hidden = (p == pwTwin && (key == pbInformationT || key == pbInformationX)) ||
                   (p == pwGraph && (key == pbInformationG || key == pbInformationXG));
        s.Shape = Place<TShape>(page.Preview, 0, 0, 10, 10);
        s.Shape->SetShape(IsWheel(key) ? stCircle : stRectangle);
        s.Shape->SetBrush(TBrush{KindColour(key), bsSolid});
        s.Shape->SetPen(TPen{OtherPen});
        s.Shape->SetVisible(!s.Hidden);
        // The handlers capture the control's pointer, because s is a local that ends with this
        // pass of the loop and only its copy lives on in Shapes.
        TShape* shape = s.Shape;
        shape->OnMouseDown = [this, shape](TControl*, TMouseButton b, TShiftState, int x, int y) {
            ShapeMouseDown(shape, b, x, y);
        };
        shape->OnMouseMove = [this, shape](TControl*, TShiftState shift, int x, int y) {
            ShapeMouseMove(shape, shift, x, y);
        };
        Shapes.push_back(s);
    }
    // The labels leave room for the longer words of the other languages.
    page.Labels[0] = Place<TLabel>(page.Sheet, 232, 190, 92, 17, 641);
    page.Labels[0]->SetCaption("Offset:");
    page.EditX = Place<TEdit>(page.Sheet, 326, 188, 40, 21);
    page.Labels[1] = Place<TLabel>(page.Sheet, 370, 190, 10, 17, 642);
    page.Labels[1]->SetCaption("x");
    page.EditY = Place<TEdit>(page.Sheet, 382, 188, 40, 21);
    page.Labels[2] = Place<TLabel>(page.Sheet, 232, 214, 92, 17, 643);
    page.Labels[2]->SetCaption("Size");
    page.EditWidth = Place<TEdit>(page.Sheet, 326, 212, 40, 21);
    page.EditHeight = Place<TEdit>(page.Sheet, 382, 212, 40, 21);
    page.Labels[3] = Place<TLabel>(page.Sheet, 426, 214, 40, 17, 644);
    page.Labels[3]->SetCaption("mm.");
    // The position in this array is the field number that EditChange and EditExit switch on: 0 is
    // X, 1 is Y, 2 is width, 3 is height. The three places must keep the same order.
    std::array<TEdit*, 4> edits = {page.EditX, page.EditY, page.EditWidth, page.EditHeight};
    for (int f = 0; f < 4; ++f) {
        edits[f]->OnKeyPress = [this](TControl*, char& key) { WantNumericKey(key); };
        edits[f]->OnChange = [this, p, f](TControl*) { EditChange(p, f); };
        edits[f]->OnExit = [this, p, f](TControl*) { EditExit(p, f); };
    }
    page.RadioBW = Place<TRadioButton>(page.Sheet, 232, 240, 100, 17, 630);
    page.RadioBW->SetCaption("B/W");
    page.RadioColour = Place<TRadioButton>(page.Sheet, 336, 240, 100, 17, 629);
    page.RadioColour->SetCaption("Colour");
    page.ButtonPreview = Place<TButton>(page.Sheet, 442, 238, 106, 25);
    page.ButtonPreview->SetCaption("Pre&view");
    // Invisible until ExecuteForPrint shows it; EditLayout hides it again.
    page.ButtonPreview->SetVisible(false);
    page.ButtonPreview->OnClick = [this, p](TControl*) { ButtonPreviewClick(p); };
    page.ButtonPrinterOptions = Place<TButton>(page.Sheet, 232, 264, 155, 25, 632);
    page.ButtonPrinterOptions->SetCaption("&Printer Options");
    page.ButtonPageLayout = Place<TButton>(page.Sheet, 393, 264, 155, 25, 633);
    page.ButtonPageLayout->SetCaption("&Page Layout");
    page.ButtonSave = Place<TButton>(page.Sheet, 232, 296, 84, 25, 476);
    page.ButtonSave->SetCaption("&Save");
    page.ButtonOK = Place<TButton>(page.Sheet, 320, 296, 72, 25, 506);
    page.ButtonOK->SetCaption("O&K");
    page.ButtonOK->Default = true;
    page.ButtonCancel = Place<TButton>(page.Sheet, 396, 296, 76, 25, 507);
    page.ButtonCancel->SetCaption("&Cancel");
    page.ButtonCancel->Cancel = true;
    page.ButtonHelp = Place<TButton>(page.Sheet, 476, 296, 72, 25, 502);
    page.ButtonHelp->SetCaption("&Help");
    page.ButtonSave->OnClick = [this, p](TControl*) { ButtonSaveClick(p); };
    page.ButtonPrinterOptions->OnClick = [this](TControl*) { ButtonPrinterOptionsClick(); };
    page.ButtonPageLayout->OnClick = [this](TControl*) { ButtonPageLayoutClick(); };
    page.ButtonCancel->OnClick = [this](TControl*) { ButtonCancelClick(); };
    page.ButtonHelp->OnClick = [this](TControl*) { ctx_.ShowHelp(); };
    // Indexed by page number, so the handlers must stay in the order double, twin, single, graph.
    static constexpr void (TPWhlDlg::*ok[])() = {&TPWhlDlg::ButtonOKClick, &TPWhlDlg::Button18Click,
                                                 &TPWhlDlg::Button1Click, &TPWhlDlg::Button23Click};
    page.ButtonOK->OnClick = [this, p](TControl*) { (this->*ok[p])(); };
}

// Finds the check that governs a box on a page. The answer is null when the page has no such
// check, and PlaceShapes then treats the box as shown. The pointer refers into Checks and would
// not survive an append.
TPWhlDlg::TBoxCheck* TPWhlDlg::CheckOf(TPWhlPage page, TPrintBoxKey key) {
    for (TBoxCheck& c : Checks)
        if (c.Page == page)
            for (TPrintBoxKey k : c.Keys)
                if (k == key) return &c;
    return nullptr;
}

// The page is part of the search because a key such as pbInformationX has a shape on two pages.
// Hidden shapes are returned as well; SelectShape sorts them out through KeyOfShape.
TShape* TPWhlDlg::ShapeOf(TPWhlPage page, TPrintBoxKey key) {
    for (TBoxShape& s : Shapes)
        if (s.Page == page && s.Key == key) return s.Shape;
    return nullptr;
}

// Answers false for a null, foreign or hidden shape and then leaves key and page untouched, so
// callers may use them only after true.
bool TPWhlDlg::KeyOfShape(const TShape* shape, TPrintBoxKey& key, TPWhlPage& page) const {
    for (const TBoxShape& s : Shapes)
        if (s.Shape == shape && !s.Hidden) {
            key = s.Key;
            page = s.Page;
            return true;
        }
    return false;
}

// An index outside the pages, as when no tab is chosen, counts as the double wheel page, so the
// result can always index Pages.
TPWhlPage TPWhlDlg::CurrentPage() const {
    const int i = TabSet1->TabIndex();
    return i >= 0 && i < pwPageCount ? TPWhlPage(i) : pwDouble;
}

void TPWhlDlg::ShowPage(TPWhlPage page) {
    for (int p = 0; p < pwPageCount; ++p) Pages[p].Sheet->SetVisible(p == page);
}

// Changes the settings only. LoadBoxes and PlaceShapes have to follow before the window shows the
// preset.
void TPWhlDlg::LoadPreset(TPWhlPage page) {
    TPrintLayoutSettings& s = *ctx_.Setup;
    switch (page) {
    case pwDouble: s.LoadDoubleWheelPreset(); break;
    case pwTwin: s.LoadTwinWheelPreset(); break;
    case pwSingle: s.LoadSingleWheelPreset(); break;
    default: s.LoadGraphPreset(); break;
    }
}

// Replaces the English captions set in BuildPage and fills the texts of the dials and graphs.
// Without a language every numbered text is empty, and most captions then keep their English
// words.
void TPWhlDlg::ApplyLanguage() {
    auto dict = [&](const char* key, const char* fallback) {
        return ctx_.LookupDictionaryOrDefault(key, fallback);
    };
    auto text = [&](int id) { return ctx_.Language ? ctx_.Language->GetText(id) : std::string(); };
    // A caption the language's dictionary lacks comes from the language's
    // numbered text of the same words, and only then stays English.
    auto named = [&](const char* key, const char* english, int id) {
        // The dictionary is asked with an empty fallback so that a missing entry can be told from
        // a found one. Passing the English words here would mean the numbered text was never
        // tried.
        std::string caption = dict(key, "");
        if (caption.empty()) caption = text(id);
        return caption.empty() ? std::string(english) : caption;
    };
    static const std::map<std::string, int> numbered = {{"WheelDrawing", 639}, {"PlanetPositions", 638},
                                                        {"NameData", 635},     {"AspectGrid", 636},
                                                        {"SymbolList", 634},   {"HousePositions", 637}};
    SetCaption(dict("PWhlDlgCaption", "Print Charts"));
    const std::string tabs[] = {text(971), text(970), text(940), text(941)};
    for (int i = 0; i < pwPageCount; ++i)
        if (!tabs[i].empty()) TabSet1->Tabs[i] = tabs[i];
    TabSet1->Invalidate();
    for (TPage& page : Pages) {
        auto caption = [&](TButton* b, const std::string& t) {
            if (!t.empty()) b->SetCaption(t);
        };
        caption(page.ButtonSave, text(379));
        caption(page.ButtonOK, text(475));
        caption(page.ButtonCancel, text(474));
        caption(page.ButtonHelp, text(472));
        caption(page.ButtonPreview, text(ptPreviewButton));
        caption(page.ButtonPrinterOptions, named("PrinterOptions", "&Printer Options", 632));
        caption(page.ButtonPageLayout, named("pageLayOut", "Page Layout", 633));
        if (!text(630).empty()) page.RadioBW->SetCaption(text(630));
        if (!text(629).empty()) page.RadioColour->SetCaption(text(629));
        page.Labels[0]->SetCaption(named("Offset", "Offset", 641));
        page.Labels[2]->SetCaption(named("Size", "Size", 643));
        if (!text(644).empty()) page.Labels[3]->SetCaption(text(644));
    }
    // Row i of CheckDefs describes Checks[i]. A row with an empty key takes numbered text 1105, a
    // key in the numbered map goes through all three sources, and other keys use the dictionary
    // with the English words as fallback.
    for (std::size_t i = 0; i < Checks.size(); ++i) {
        const TCheckDef& def = CheckDefs()[i];
        const auto id = numbered.find(def.Key);
        Checks[i].Box->SetCaption(!*def.Key              ? text(1105)
                                  : id != numbered.end() ? named(def.Key, def.English, id->second)
                                                         : dict(def.Key, def.English));
    }
    // id does not advance between dials: each one gets the same five texts, 1001 to 1003 as titles
    // and 1004 and 1005 as labels.
    int id = 1001;
    for (TDDial* d : {&DDial1, &DDial2, &DDial3}) {
        d->Title30 = text(id);
        d->Title60 = text(id + 1);
        d->Title90 = text(id + 2);
        d->FirstLabel = text(id + 3);
        d->SecondLabel = text(id + 4);
    }
    Element1.TitleText = text(1251);
    // The groups count from 1, so the elements take texts 1252 to 1255 and the modalities, titled
    // by 1256, take 1257 to 1259.
    for (int g = 1; g <= 4; ++g) Element1.GroupTexts[g] = text(1251 + g);
    Modality1.TitleText = text(1256);
    for (int g = 1; g <= 3; ++g) Modality1.GroupTexts[g] = text(1256 + g);
}

// Replaces all orbs of the chart by the named set, with the chart inactive while they change. An
// empty name or a missing orb table leaves the chart entirely alone, but a name that is not found
// leaves every orb at 0.
void TPWhlDlg::LoadOrbSet(THoroscope& chart, const std::string& name) {
    if (name.empty() || !ctx_.OrbRows) return;
    TOrbRows& rows = *ctx_.OrbRows;
    chart.SetActive(false);
    for (int slot = 1; slot <= 13; ++slot)
        for (int point = 1; point <= 14; ++point) chart.SetOrb(slot, point, 0);
    // The set's first row in table order fills point 1, whatever point it names.
    bool found = false;
    // Tries the points from 1 upwards and stops at the first row the set has, so a set that lacks
    // a row for point 1 is still found.
    for (int point = 1; point <= 14 && !found; ++point) found = rows.Locate(name, point);
    TOrbRow row;
    // Reads on from the located row and ends at the first row bearing another name, so the rows of
    // a set have to stand together. The continue below still runs the loop's first = false step.
    for (bool first = true; found && rows.ReadRow(row) && SameText(row.OrbisName, name); first = false) {
        const int point = first ? 1 : row.OrbisPlanetOrCusp;
        if (point < 1 || point > 14) continue;  // a row of no point of the chart
        // OrbColumnSlot counts slots from 0 and SetOrb from 1, hence the + 1. A slot that no
        // column maps to keeps the 0 given above.
        for (int i = 0; i < OrbColumnCount; ++i) chart.SetOrb(OrbColumnSlot[i] + 1, point, row.Degrees[i]);
    }
    // A slot without a person has no birth date to calculate: it stays inactive.
    if (chart.HoldsPerson()) chart.SetActive(true);
}

// Reads the paper size from the printer and derives the pixels per millimetre. When the
// orientation has changed, the window is first rearranged, because the scale depends on the new
// size of the preview.
void TPWhlDlg::MeasurePaper() {
    const TPrinter& printer = ctx_.Printer->Printer;
    PaperWidthMm = printer.HorzSizeMm();
    PaperHeightMm = printer.VertSizeMm();
    if (printer.Orientation() != orientation_) {
        Hide();
        orientation_ = printer.Orientation();
        // The amount by which the preview grows wider and lower. For a preview of 213 by 297
        // pixels it is 84 on turning to landscape, giving 297 by 213, and -84 on turning back.
        const int a =
            orientation_ == poLandscape ? previewHeight0_ - previewWidth0_ : previewWidth0_ - previewHeight0_;
        TWinControl* preview = Pages[pwDouble].Preview;
        for (TPage& page : Pages)
            for (TControl* c : std::initializer_list<TControl*>{page.Preview}) {
                if (c != preview) c->SetLeft(c->Left() + a);
            }
        for (TPage& page : Pages) page.Sheet->SetWidth(page.Sheet->Width() + a);
        for (TBoxCheck& c : Checks) {
            c.Box->SetLeft(c.Box->Left() + a);
            c.Swatch->SetLeft(c.Swatch->Left() + a);
        }
        for (TPage& page : Pages) {
            for (TControl* c : std::initializer_list<TControl*>{
                     page.EditX, page.EditY, page.EditWidth, page.EditHeight, page.RadioBW, page.RadioColour,
                     page.ButtonPrinterOptions, page.ButtonPageLayout, page.ButtonSave, page.ButtonOK,
                     page.ButtonCancel, page.ButtonHelp, page.ButtonPreview, page.Labels[0], page.Labels[1],
                     page.Labels[2], page.Labels[3]})
                c->SetLeft(c->Left() + a);
        }
        TabSet1->SetWidth(TabSet1->Width() + a);
        SetWidth(Width() + a);
        preview->SetBounds(preview->Left(), preview->Top(), preview->Width() + a, preview->Height() - a);
        Show();
    }
    // The double page's preview sets the scale for all pages. Paper of 210 by 297 mm on 213 by 297
    // pixels gives about 1.014 across and 1 down; the cast keeps the division from being done in
    // integers.
    const TWinControl* preview = Pages[pwDouble].Preview;
    ScaleX = (long double)preview->Width() / PaperWidthMm;
    ScaleY = (long double)preview->Height() / PaperHeightMm;
}

// Takes the settings over into the window. Records is overwritten completely, so changes that
// StoreLayout has not yet written are lost here.
void TPWhlDlg::LoadBoxes() {
    const TPrintLayoutSettings& s = *ctx_.Setup;
    for (TPWhlPage p : {pwDouble, pwTwin, pwSingle}) {
        Pages[p].RadioBW->SetChecked(s.BW);
        Pages[p].RadioColour->SetChecked(!s.BW);
    }
    Pages[pwGraph].RadioBW->SetChecked(s.GPHBW);
    Pages[pwGraph].RadioColour->SetChecked(!s.GPHBW);
    const TWinControl* preview = Pages[pwDouble].Preview;
    // The margins shift every box, since positions are kept relative to them. A left margin of 10
    // on paper 210 wide with a preview of 213 pixels gives 10.14, cut to 10. MeasurePaper must
    // have set the paper size before this divides by it.
    Origin.X = int((long double)s.LeftMargin / PaperWidthMm * preview->Width());
    Origin.Y = int((long double)s.TopMargin / PaperHeightMm * preview->Height());
    for (int k = 0; k < pbCount; ++k) Records[k] = s.Boxes[k];
    for (TBoxCheck& c : Checks)
        if (!c.Hidden) c.Box->SetChecked(s.Box(c.Keys[0]).Shown);
}

// Converts a record in millimetres to pixels, cutting off fractions. With a scale of 213/210 and
// an origin of 10, X = 100 becomes 101.43, then 101, and lands at 111.
void TPWhlDlg::PlaceShape(TShape* shape, const TPrintBox& r) {
    shape->SetBounds(int(r.X * ScaleX) + Origin.X, int(r.Y * ScaleY) + Origin.Y, int(r.Width * ScaleX),
                     int(r.Height * ScaleY));
}

// Moves each shape to its record and shows it if it is not hidden and its check is ticked. The
// twin page's pbInformationT is passed over and keeps its starting bounds; its shape is hidden
// anyway.
void TPWhlDlg::PlaceShapes() {
    for (TBoxShape& s : Shapes)
        if (!(s.Page == pwTwin && s.Key == pbInformationT)) {
            PlaceShape(s.Shape, Records[s.Key]);
            s.Shape->SetVisible(!s.Hidden &&
                                (!CheckOf(s.Page, s.Key) || CheckOf(s.Page, s.Key)->Box->Checked()));
        }
}

void TPWhlDlg::RefreshLayout() {
    MeasurePaper();
    LoadBoxes();
    PlaceShapes();
    Pages[pwDouble].RadioBW->SetChecked(ctx_.Setup->BW);
    Pages[pwDouble].RadioColour->SetChecked(!ctx_.Setup->BW);
}

// Makes a shape the current one, marks it and its check's swatch, and shows its record in the
// page's edits. A null or hidden shape just removes the marks, and EditChange then finds no box to
// change.
void TPWhlDlg::SelectShape(TShape* shape) {
    current_ = shape;
    TPrintBoxKey key = pbWheel;
    TPWhlPage page = pwDouble;
    const bool known = shape && KeyOfShape(shape, key, page);
    for (TBoxShape& s : Shapes) {
        const bool selected = known && s.Page == page && s.Key == key;
        s.Shape->SetPen(TPen{selected ? SelectedPen : OtherPen});
    }
    for (TBoxCheck& c : Checks) {
        bool selected = false;
        for (TPrintBoxKey k : c.Keys) selected = selected || (known && c.Page == page && k == key);
        c.Swatch->SetPen(TPen{selected ? SelectedPen : OtherPen});
    }
    if (!known) return;
    TPage& p = Pages[page];
    const TPrintBox& r = Records[key];
    // Setting the texts fires the edits' change handlers. The flag keeps EditChange from writing
    // back what is only being displayed; a stored width of 5, for instance, would otherwise become
    // 10 merely by selecting the box.
    showing_ = true;
    p.EditX->SetText(std::to_string(r.X));
    p.EditY->SetText(std::to_string(r.Y));
    p.EditWidth->SetText(std::to_string(r.Width));
    p.EditHeight->SetText(std::to_string(r.Height));
    showing_ = false;
    // The numbers of an unticked box can be read but not changed.
    const TBoxCheck* check = CheckOf(page, key);
    const bool enabled = check && check->Box->Checked();
    for (TEdit* e : {p.EditX, p.EditY, p.EditWidth, p.EditHeight}) e->SetEnabled(enabled);
}

// Writes one page from Records into the settings, and saves it as that page's layout when save is
// set. Without save the settings hold the choice for the job only.
void TPWhlDlg::StoreLayout(TPWhlPage page, bool save) {
    TPrintLayoutSettings& s = *ctx_.Setup;
    for (TBoxCheck& c : Checks) {
        if (c.Page != page) continue;
        for (TPrintBoxKey k : c.Keys) {
            // Shown is set after the whole record is copied, because the copy brings along the
            // state from the last load, while the check box has the current one.
            s.Box(k) = Records[k];
            s.Box(k).Shown = c.Box->Checked();
        }
    }
    if (page == pwGraph)
        s.GPHBW = Pages[pwGraph].RadioBW->Checked();
    else
        s.BW = Pages[pwDouble].RadioBW->Checked();
    // When printing, boxes of the other pages are switched off so that they do not appear on this
    // one. A box this page also lists is spared: for the twin page pbWheelD is switched off, but
    // the shared pbInformationX stays as stored above.
    if (PrintMode)
        for (int other = 0; other < pwPageCount; ++other)
            if (other != page)
                for (TPrintBoxKey k : PageBoxes()[other])
                    if (std::find(PageBoxes()[page].begin(), PageBoxes()[page].end(), k) ==
                        PageBoxes()[page].end()) {
                        s.Box(k) = Records[k];
                        s.Box(k).Shown = false;
                    }
    if (!save) return;
    switch (page) {
    case pwDouble: s.SaveDoubleWheelLayout(); break;
    case pwTwin: s.SaveTwinWheelLayout(); break;
    case pwSingle: s.SaveSingleWheelLayout(); break;
    default: s.SaveGraphLayout(); break;
    }
}

// Lets digits through, and also characters below 'A' other than the space, so that Backspace and
// the minus sign still reach the edit. Anything else is swallowed by setting the key to 0.
void TPWhlDlg::WantNumericKey(char& key) {
    const bool digit = key >= '0' && key <= '9';
    if (digit || (key < 'A' && key != ' ')) return;
    key = 0;
    MessageBeep(0);
}

// Applies a typed number to the selected box at once. Ignored while SelectShape is filling the
// edits, when nothing is selected, or when the selected shape is on another page.
void TPWhlDlg::EditChange(TPWhlPage page, int field) {
    TPrintBoxKey key;
    TPWhlPage shapePage;
    if (showing_ || !KeyOfShape(current_, key, shapePage) || shapePage != page) return;
    TPage& p = Pages[page];
    const std::array<TEdit*, 4> edits = {p.EditX, p.EditY, p.EditWidth, p.EditHeight};
    int value = StrToIntOrZero(edits[field]->Text());
    // The minimum of 10 applies to the record, not to the text, so typing is not disturbed:
    // entering 25 passes through 2, which counts as 10, and then becomes 25.
    if (field >= 2 && value < 10) value = 10;
    TPrintBox& r = Records[key];
    (field == 0 ? r.X : field == 1 ? r.Y : field == 2 ? r.Width : r.Height) = value;
    // The page is not compared, because a key with shapes on two pages has one record and both
    // shapes must follow it.
    for (TBoxShape& s : Shapes)
        if (s.Key == key && !(s.Page == pwTwin && s.Key == pbInformationT)) PlaceShape(s.Shape, r);
}

// Limits are applied on leaving the field, when the number is complete. Positions run from 0 to
// the paper size, and sizes start at 10, the same minimum EditChange uses.
void TPWhlDlg::EditExit(TPWhlPage page, int field) {
    TPage& p = Pages[page];
    switch (field) {
    case 0: ClampEditValue(*p.EditX, 0, PaperWidthMm); break;
    case 1: ClampEditValue(*p.EditY, 0, PaperHeightMm); break;
    case 2: ClampEditValue(*p.EditWidth, 10, PaperWidthMm); break;
    default: ClampEditValue(*p.EditHeight, 10, PaperHeightMm); break;
    }
}

// Remembers where inside the shape it was grabbed. ShapeMouseMove subtracts this point so that the
// shape keeps its place under the pointer instead of jumping to it.
void TPWhlDlg::ShapeMouseDown(TShape* shape, TMouseButton button, int x, int y) {
    if (button != mbLeft) return;
    SelectShape(shape);
    dragPoint_ = Point(x, y);
}

// Drags the selected shape. The coordinates are relative to the shape, so a grab at x = 5 and a
// move to x = 12 shifts it right by 7 pixels. Nothing happens without the left button or for a
// shape that was not selected by the press.
void TPWhlDlg::ShapeMouseMove(TShape* shape, TShiftState shift, int x, int y) {
    TPrintBoxKey key;
    TPWhlPage page;
    if (!(shift & ssLeft) || shape != current_ || !KeyOfShape(shape, key, page)) return;
    const int left = shape->Left() + x - dragPoint_.X;
    const int top = shape->Top() + y - dragPoint_.Y;
    shape->SetBounds(left, top, shape->Width(), shape->Height());
    // The drag reaches Records through the edits: setting the text runs EditChange, which stores
    // the value and places the shape again in whole millimetres. With a scale of 213/210 and an
    // origin of 10, a left edge of 112 gives X = 100 and settles at 111. top was computed
    // beforehand because this first step puts the shape back at its old Y.
    Pages[page].EditX->SetText(std::to_string(int((left - Origin.X) / ScaleX)));
    Pages[page].EditY->SetText(std::to_string(int((top - Origin.Y) / ScaleY)));
}

void TPWhlDlg::ShapeMouseHit(TBoxCheck& check) { SelectShape(ShapeOf(check.Page, check.Keys.back())); }

// Shows or hides every shape of the check, then selects the last one again so that the edits are
// enabled or disabled to match the new state.
void TPWhlDlg::CheckBoxClick(TBoxCheck& check) {
    for (TPrintBoxKey k : check.Keys)
        if (TShape* s = ShapeOf(check.Page, k)) s->SetVisible(check.Box->Checked());
    SelectShape(ShapeOf(check.Page, check.Keys.back()));
}

// The settings must hold the new page's preset before LoadBoxes copies them. Since Records is
// refilled, changes on the page being left survive only if they were stored.
void TPWhlDlg::TabSet1Change() {
    const TPWhlPage page = CurrentPage();
    LoadPreset(page);
    LoadBoxes();
    PlaceShapes();
    ShowPage(page);
}

void TPWhlDlg::FormKeyDown(int& key) {
    if (key == VK_ESCAPE) ButtonCancelClick();
}

// Refreshes the settings alone. Records and the shapes keep what LoadBoxes last took, and
// StoreLayout writes the chosen page over the settings again.
void TPWhlDlg::FormActivate() { ctx_.Setup->LoadDoubleWheelPreset(); }

// The button is disabled while saving, which takes the focus from it, so the focus is given back
// once it is enabled.
void TPWhlDlg::ButtonSaveClick(TPWhlPage page) {
    Pages[page].ButtonSave->SetEnabled(false);
    StoreLayout(page, true);
    Pages[page].ButtonSave->SetEnabled(true);
    Pages[page].ButtonSave->SetFocus();
}

// The paper size or orientation may have changed, so the scale is measured before the shapes are
// placed. Records is not reloaded, and changes not yet stored are kept.
void TPWhlDlg::ButtonPrinterOptionsClick() {
    ctx_.PrinterSetup();
    MeasurePaper();
    PlaceShapes();
}

// LoadBoxes is needed to turn the margins held by the settings after the dialog into a new origin.
// It refills Records from the settings at the same time.
void TPWhlDlg::ButtonPageLayoutClick() {
    ShowPageDlg(*ctx_.Setup, *ctx_.Printer, ctx_.Language);
    LoadBoxes();
    PlaceShapes();
}

// Withdraws the layout page from the driver's sections, so an entry left by an earlier PrepareJob
// does not print. Escape comes here too.
void TPWhlDlg::ButtonCancelClick() {
    ctx_.Printer->Sections[psLayoutPage] = 0;
    SetModalResult(mrCancel);
}

// PrintMode must be set before the window runs: with it PrepareJob goes on to fill the job, and
// StoreLayout switches off the boxes of the other pages.
TModalResult TPWhlDlg::ExecuteForPrint() {
    PrintMode = true;
    for (TPage& page : Pages) page.ButtonPreview->SetVisible(true);
    return ShowModal();
}

// Opens the window for arranging only, so OK stores the layout in the settings and prints nothing.
// kind 0 is single, 1 twin, 2 double and 3 graph; any other value leaves the current tab.
TModalResult TPWhlDlg::EditLayout(int kind) {
    PrintMode = false;
    for (TPage& page : Pages) page.ButtonPreview->SetVisible(false);
    static constexpr TPWhlPage tabs[] = {pwSingle, pwTwin, pwDouble, pwGraph};
    RefreshLayout();
    if (kind >= 0 && kind <= 3) {
        const TPWhlPage page = tabs[kind];
        TabSet1->SetTabIndex(page);  // loads the preset, the boxes and the shapes
        // Loading again here makes the page right whether or not the tab set reported a change.
        LoadPreset(page);
        LoadBoxes();
        if (page == pwSingle) Pages[pwSingle].Preview->Repaint();
        PlaceShapes();
        ShowPage(page);
    }
    return ShowModal();
}

// The window closes with mrOk even when no job is ready, as in edit mode or when a needed chart is
// inactive.
void TPWhlDlg::PrintPage(TPWhlPage page) {
    const bool ready = PrepareJob(page);
    SetModalResult(mrOk);
    if (ready) RunJob();
}

// Shows the job in the preview and prints it only if the preview ends with mrOk. Otherwise this
// window stays open for further changes.
void TPWhlDlg::ButtonPreviewClick(TPWhlPage page) {
    if (!PrintMode || !PrepareJob(page)) return;
    TPrintPreview preview(*ctx_.Printer, ctx_.Language, ctx_.Setup, nullptr);
    if (preview.ShowModal() != mrOk) return;
    // The job prints as it was shown: set up afresh, as before the preview.
    PrintPage(page);
}

// Points the driver at this window's pictures, stores the layout without saving it, and in print
// mode sets charts and page range. True means RunJob may follow; false means edit mode or a
// missing or inactive chart.
bool TPWhlDlg::PrepareJob(TPWhlPage page) {
    TZidPrinter& printer = *ctx_.Printer;
    printer.NameList.clear();
    if (page == pwDouble || page == pwTwin) {
        printer.Wheel1 = &Wheel1;
        printer.Wheel2 = &Wheel2;
        printer.Language = ctx_.Language;
        ctx_.ApplyTransitYears(*printer.Chart1);
        LoadOrbSet(*printer.Chart1, ctx_.OrbSetName);
    } else if (page == pwSingle) {
        printer.Wheel1 = &Wheel1;
    } else {
        printer.Dial30 = &DDial1;
        printer.Dial60 = &DDial2;
        printer.Dial90 = &DDial3;
        printer.ModalityPicture = &Modality1;
        printer.ElementPicture = &Element1;
    }
    // The double wheel has a section of its own and clears all others first. The other three pages
    // share psLayoutPage, and the stored Shown flags decide which boxes it contains.
    if (page == pwDouble) {
        printer.Sections.fill(0);
        printer.Sections[psDoubleWheel] = -1;
        if (Wheel1.RelationWheel) Wheel1.SetDualMode(true);
        Wheel1.Font.Name = SymbolFontName;
    } else {
        printer.Sections[psLayoutPage] = -1;
        Wheel1.SetDualMode(false);
        if (page == pwTwin) Wheel2.SetDualMode(false);
    }
    StoreLayout(page, false);
    // In edit mode the stored layout is the whole result, so there is no job to run.
    if (!PrintMode) return false;
    THoroscope* main1 = ctx_.MainChart1;
    THoroscope* main2 = ctx_.MainChart2;
    // Twin wheel and graph pages show two charts and need both active. Single and double are
    // accepted with the first main chart alone.
    const bool pair = page == pwTwin || page == pwGraph;
    if (!main1 || !main1->Active() || (pair && (!main2 || !main2->Active()))) {
        MessageBeep(0);
        return false;
    }
    printer.PageFrom = 0;
    printer.PageTo = 9999;
    ctx_.ApplyTransitYears(*main1);
    LoadOrbSet(*main1, ctx_.OrbSetName);
    if (page == pwTwin || page == pwSingle) {
        Wheel1.SetShowAspects(!ctx_.HideAspects);
        Wheel1.SetBW(Pages[pwDouble].RadioBW->Checked());
    }
    printer.PrintPageMask = 8;
    printer.NameList.clear();
    // Twin and graph print the main charts themselves, and single prints the first with no second.
    // The double wheel page keeps the charts the driver already has.
    if (pair) {
        printer.Chart1 = main1;
        printer.Chart2 = main2;
    } else if (page == pwSingle) {
        printer.Chart1 = main1;
        printer.Chart2 = nullptr;
    }
    return true;
}

// Reports success only when the job ended with mrOk and a language is there to supply the text.
// When printing to a file, its name is added on a second line.
void TPWhlDlg::RunJob() {
    const TZidPrinter& printer = *ctx_.Printer;
    if (ctx_.RunChartJob() == mrOk && ctx_.Language)
        ctx_.ShowMessage(ctx_.Language->GetText(694) + (printer.Printer.PrintsToFile()
                                                            ? "\n" + printer.Printer.LastFile()
                                                            : std::string()));
}

void TPWhlDlg::ButtonOKClick() { PrintPage(pwDouble); }
void TPWhlDlg::Button18Click() { PrintPage(pwTwin); }
void TPWhlDlg::Button1Click() { PrintPage(pwSingle); }
void TPWhlDlg::Button23Click() { PrintPage(pwGraph); }

// The window is created on demand and freed whenever it closes.
static TModalResult RunEditor(const TPWhlDlgContext& context,
                              const std::function<TModalResult(TPWhlDlg&)>& run) {
    // Owns the window only if this call created it, and then frees it on return, also when run
    // throws. If a window already exists it is reused with the context it was built with, and the
    // one passed here is not used.
    std::unique_ptr<TPWhlDlg> created;
    if (!PWhlDlg) created = std::make_unique<TPWhlDlg>(context);
    TPWhlDlg* dialog = PWhlDlg;
    const TModalResult result = run(*dialog);
    // A reused window that closed with caFree has no owner here and is deleted by hand. Testing
    // created prevents a second deletion of one the unique_ptr will free.
    if (dialog->LastCloseAction() == caFree && !created) delete dialog;
    return result;
}

TModalResult ExecutePrintCharts(const TPWhlDlgContext& context) {
    return RunEditor(context, [](TPWhlDlg& d) { return d.ExecuteForPrint(); });
}

TModalResult EditChartLayout(const TPWhlDlgContext& context, int kind) {
    return RunEditor(context, [kind](TPWhlDlg& d) { return d.EditLayout(kind); });
}
