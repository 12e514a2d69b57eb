/*
 * Lets the user choose the pages of an interpretation printout, then previews or prints them
 * through the shared printer driver. The constructor links the driver's two charts to the wheels,
 * dials and graphs that are members of the dialog, and the destructor takes those links back,
 * because the driver outlives the dialog. Before each run PrepareJob writes the current choices
 * into the driver; PrintJob or the preview window then runs the job. The stored settings are
 * loaded into the boxes at each activation, so choices must be stored before another window takes
 * over. The report and the progress window are made on first use and go with the dialog.
 */
#include "print/printout.h"

#include "appdata/zid_setup.h"
#include "astro/horoscope.h"
#include "astro/language_texts.h"
#include "astro/orb_rows.h"
#include "platform/base/exceptions.h"
#include "platform/gui/place_control.h"
#include "print/preview.h"
#include "print/print_preview.h"
#include "print/print_progress.h"
#include "print/zid_printer.h"

TPrintout* Printout = nullptr;
// Set by PrepareJob and cleared with the report itself; it stays null when the dialog has no texts
// or language to make a report from.
TPreview* ReportPreview = nullptr;

namespace {

// A placed control with its caption and tag.
template <class T>
T* Captioned(TWinControl* parent, int left, int top, int width, int height, const std::string& caption,
             int tag = 0) {
    T* control = Place<T>(parent, left, top, width, height, tag);
    control->SetCaption(caption);
    return control;
}

// Charts for a driver that has none. They are made on first use and are not released with the
// dialog, so the pointers given to the driver stay valid after it closes.
std::array<std::unique_ptr<THoroscope>, 2>& OwnCharts() {
    static std::array<std::unique_ptr<THoroscope>, 2> charts;
    return charts;
}

// Unlike the charts, the report and the progress window below are released when the dialog closes
// or is destroyed.
std::unique_ptr<TPreview>& OwnPreview() {
    static std::unique_ptr<TPreview> preview;
    return preview;
}

std::unique_ptr<TPrintProgress>& OwnProgress() {
    static std::unique_ptr<TPrintProgress> progress;
    return progress;
}

// Page choices: mask bit and section entry.
struct TPageChoice {
    // A pointer to a member, so that one constant table serves whichever dialog is open.
    TCheckBox* TPrintout::*Box;
    int Bit;
    TPrintSection Section;
};
// Each bit is a separate power of two and none is the 2 that PrepareJob starts from, so adding the
// bits of the ticked boxes cannot carry into another bit.
const TPageChoice PageChoices[] = {
    {&TPrintout::TwinWheelCB, 4, psTwinWheel},     {&TPrintout::DoubleWheelCB, 8, psDoubleWheel},
    {&TPrintout::DegreeDialCB, 16, psDegreeDial},  {&TPrintout::CheckBox3, 32, psRelationship},
    {&TPrintout::CheckBox5, 64, psSymbols},        {&TPrintout::CheckBox8, 128, psCompatibility},
    {&TPrintout::CheckBox9, 256, psIllustrations},
};

}  // namespace

// Refuses to build a context with an empty callback, so a missing service shows when the dialog is
// set up and not at a click.
TPrintoutContext::TPrintoutContext(
    TLookupHook lookupDictionaryOrDefault, std::function<void(THoroscope& chart)> applyTransitYears,
    std::function<void()> printerSetup, std::function<void()> showHelp, std::function<void()> showPageSetup,
    std::function<void(int pageKind)> editLayout, std::function<void(int item)> checkAspectStrength,
    std::function<void()> showAspectsOnWheels, TOrbDialogHook executeOrbDialog,
    std::function<void(TForm& form)> translateForm, std::function<void(const std::string& text)> showMessage)
    : LookupDictionaryOrDefault(std::move(lookupDictionaryOrDefault)),
      ApplyTransitYears(std::move(applyTransitYears)), PrinterSetup(std::move(printerSetup)),
      ShowHelp(std::move(showHelp)), ShowPageSetup(std::move(showPageSetup)),
      EditLayout(std::move(editLayout)), CheckAspectStrength(std::move(checkAspectStrength)),
      ShowAspectsOnWheels(std::move(showAspectsOnWheels)), ExecuteOrbDialog(std::move(executeOrbDialog)),
      TranslateForm(std::move(translateForm)), ShowMessage(std::move(showMessage)) {
    if (!LookupDictionaryOrDefault || !ApplyTransitYears || !PrinterSetup || !ShowHelp || !ShowPageSetup ||
        !EditLayout || !CheckAspectStrength || !ShowAspectsOnWheels || !ExecuteOrbDialog || !TranslateForm ||
        !ShowMessage)
        throw EInvalidOperation("The printout dialog lacks a service of the main window");
}

// The controls and menu items are created first, since the language step and the handlers use
// them; the charts, wheels and graphs are linked after that. The driver and the settings in the
// context are used without a test here and must be set.
TPrintout::TPrintout(const TPrintoutContext& context) : ctx_(context) {
    HelpContext = 55;
    Printout = this;
    SetBounds(0, 0, 394, 304);
    GroupBox1 = Place<TGroupBox>(this, 8, 8, 185, 57);
    // The captions given here are English defaults; ApplyLanguage replaces them where it finds a
    // text.
    rbIS = Captioned<TRadioButton>(GroupBox1, 8, 14, 170, 17, "Interpretation Summary");
    rbFI = Captioned<TRadioButton>(GroupBox1, 8, 34, 170, 17, "Full Interpretation");
    rbIS->SetChecked(true);
    GroupBox2 = Place<TGroupBox>(this, 8, 70, 185, 100);
    isGeneralBackground = Captioned<TCheckBox>(GroupBox2, 8, 14, 170, 17, "General Background");
    isLoveAndSex = Captioned<TCheckBox>(GroupBox2, 8, 34, 170, 17, "Love And Sex");
    isSoulMate = Captioned<TCheckBox>(GroupBox2, 8, 54, 170, 17, "Soul Mate");
    isOtherIssues = Captioned<TCheckBox>(GroupBox2, 8, 74, 170, 17, "Other issues");
    Label4 = Captioned<TLabel>(this, 204, 8, 180, 17, "Include Pages");
    TwinWheelCB = Captioned<TCheckBox>(this, 204, 28, 120, 17, "Twin Wheel");
    DoubleWheelCB = Captioned<TCheckBox>(this, 204, 48, 120, 17, "Double Wheel");
    DegreeDialCB = Captioned<TCheckBox>(this, 204, 68, 120, 17, "Degree Dials");
    // The last argument is the tag, the number of the text that ApplyLanguage prefers for this
    // control. These buttons stand beside the twin wheel, double wheel and degree dial boxes, in
    // this order, and open layouts 1, 2 and 3.
    Button8 = Captioned<TButton>(this, 330, 26, 56, 20, "Layout", 764);
    Button7 = Captioned<TButton>(this, 330, 46, 56, 20, "Layout", 764);
    Button9 = Captioned<TButton>(this, 330, 66, 56, 20, "Layout", 764);
    CheckBox3 = Captioned<TCheckBox>(this, 204, 92, 180, 17, "Relationship Analysis");
    CheckBox5 = Captioned<TCheckBox>(this, 204, 112, 180, 17, "Symbol Explanation");
    CheckBox8 = Captioned<TCheckBox>(this, 204, 132, 180, 30, "Compatibility Element and Modality Graph");
    Button12 = Captioned<TButton>(this, 8, 180, 90, 25, "Aspects", 264);
    isColorBox = Captioned<TCheckBox>(this, 110, 184, 130, 17, "Color Printout", 629);
    CheckBox9 = Captioned<TCheckBox>(this, 250, 184, 130, 17, "Illustrations");
    CheckBox9->SetEnabled(false);
    Button10 = Captioned<TButton>(this, 8, 216, 120, 25, "Page Layout");
    Button11 = Captioned<TButton>(this, 136, 216, 120, 25, "Printer Options", 105);
    ButtonPreview = Captioned<TButton>(this, 264, 216, 120, 25, "Pre&view");
    Button3 = Captioned<TButton>(this, 8, 270, 88, 25, "OK", 506);
    Button4 = Captioned<TButton>(this, 104, 270, 88, 25, "Cancel", 507);
    Button3->Default = true;
    Button4->Cancel = true;
    Button5 = Captioned<TButton>(this, 200, 270, 88, 25, "Save", 230);
    Button6 = Captioned<TButton>(this, 296, 270, 88, 25, "Help", 502);
    // Each entry holds the address of the member that receives the new menu item, so the items can
    // be ticked and translated later.
    struct {
        TMenuItem** item;
        const char *name, *caption;
        int tag;
    } const orbItems[] = {{&Strong1, "Strong1", "&Strong", 265},
                          {&MediumStrong1, "MediumStrong1", "&Medium + strong", 266},
                          {&WeakMediumStrong1, "WeakMediumStrong1", "Weak + medium+ strong", 267},
                          {&UserDefined1, "UserDefined1", "User Define Orbs", 268},
                          {&N1, "N1", "-", 0},
                          {&Synastry1, "Synastry1", "Divuviva", 296}};
    for (const auto& o : orbItems) {
        *o.item = PopupMenu1.Items().Add(o.caption, o.name);
        (*o.item)->Tag = o.tag;
    }
    Strong1->OnClick = [this](TMenuItem*) { OrbStrengthClick(0); };
    MediumStrong1->OnClick = [this](TMenuItem*) { OrbStrengthClick(1); };
    WeakMediumStrong1->OnClick = [this](TMenuItem*) { OrbStrengthClick(2); };
    Synastry1->OnClick = [this](TMenuItem*) { OrbStrengthClick(3); };
    UserDefined1->OnClick = [this](TMenuItem*) { UserDefined1Click(); };

    Button3->OnClick = [this](TControl*) { Button3Click(); };
    ButtonPreview->OnClick = [this](TControl*) { ButtonPreviewClick(); };
    Button4->OnClick = [this](TControl*) { Close(); };
    Button5->OnClick = [this](TControl*) { Button5Click(); };
    Button6->OnClick = [this](TControl*) {
        if (ctx_.ShowHelp) ctx_.ShowHelp();
    };
    Button8->OnClick = [this](TControl*) {
        if (ctx_.EditLayout) ctx_.EditLayout(1);
    };
    Button7->OnClick = [this](TControl*) {
        if (ctx_.EditLayout) ctx_.EditLayout(2);
    };
    Button9->OnClick = [this](TControl*) {
        if (ctx_.EditLayout) ctx_.EditLayout(3);
    };
    Button10->OnClick = [this](TControl*) {
        if (ctx_.ShowPageSetup) ctx_.ShowPageSetup();
    };
    Button11->OnClick = [this](TControl*) {
        if (ctx_.PrinterSetup) ctx_.PrinterSetup();
    };
    Button12->OnClick = [this](TControl*) { Button12Click(); };
    isColorBox->OnClick = [this](TControl*) { isColorBoxClick(); };
    rbIS->OnClick = [this](TControl*) { rbISClick(); };
    rbFI->OnClick = [this](TControl*) { rbFIClick(); };
    OnActivate = [this](TControl*) { FormActivate(); };
    // The report and the progress window are released here, and caFree has the form itself freed
    // after the close. The destructor repeats the release for a dialog destroyed without being
    // closed; resetting an empty pointer does nothing.
    OnClose = [this](TControl*, TCloseAction& action) {
        OwnProgress().reset();
        PrintProgress = nullptr;
        OwnPreview().reset();
        ReportPreview = nullptr;
        action = caFree;
    };

    // Creation.
    ApplyLanguage();
    GroupBox2->SetEnabled(false);
    for (TCheckBox* b : {isGeneralBackground, isLoveAndSex, isSoulMate, isOtherIssues}) {
        b->SetEnabled(false);
        b->SetChecked(false);
    }
    for (TCheckBox* b : {TwinWheelCB, DoubleWheelCB, DegreeDialCB, CheckBox3, CheckBox5}) b->SetChecked(true);
    CheckBox8->SetChecked(false);
    CheckBox9->SetChecked(false);
    TZidPrinter& printer = *ctx_.Printer;
    // One missing chart is enough for both to be replaced, so the driver does not mix a chart of
    // its own with one of the dialog's.
    if (!printer.Chart1 || !printer.Chart2) {
        for (auto& c : OwnCharts())
            if (!c) c = std::make_unique<THoroscope>();
        printer.Chart1 = OwnCharts()[0].get();
        printer.Chart2 = OwnCharts()[1].get();
    }
    const std::array<THoroscope*, 2> mains = {ctx_.MainChart1, ctx_.MainChart2};
    const std::array<THoroscope*, 2> copies = {printer.Chart1, printer.Chart2};
    // Brings in the persons of the main window. The test for equal pointers skips a driver that
    // already works on the main charts, where the copy would be onto itself.
    for (int i = 0; i < 2; ++i)
        if (mains[i] && mains[i] != copies[i]) copies[i]->AssignBirthData(*mains[i]);
    // Each chart knows the other as its partner, and the two wheels are paired in the same way
    // below.
    printer.Chart1->SetPartner(printer.Chart2);
    printer.Chart2->SetPartner(printer.Chart1);
    Wheel1.SetHoroscope(printer.Chart1);
    Wheel2.SetHoroscope(printer.Chart2);
    for (TWheel* w : {&Wheel1, &Wheel2}) {
        w->SetBW(ctx_.Setup->WheelBW);
        w->SetOffScreen(ctx_.Setup->UseMemory);
        w->SetShowAspects(!ctx_.Setup->HideAspects);
        w->ShowPosition = ctx_.Setup->PrintPlanetPos;
    }
    Wheel1.SetDualMode(false);
    Wheel1.RelationWheel = &Wheel2;
    Wheel2.RelationWheel = &Wheel1;
    printer.Language = ctx_.Language;
    LoadOrbSet(*printer.Chart1, ctx_.Setup->GetOrbSetName());
    LoadOrbSet(*printer.Chart2, ctx_.Setup->GetOrbSetName());
    Wheel1.SetDualMode(false);
    Wheel2.SetDualMode(false);
    // The driver now points at members of this dialog, which is why the destructor has to call
    // ForgetPictures.
    printer.Wheel1 = &Wheel1;
    printer.Wheel2 = &Wheel2;
    // Adds the two lowest option bits and leaves the others as they are.
    printer.Chart1->SetOptions(printer.Chart1->Options() | 3);
    // The dials get 30, 60 and 90 degrees in turn; PrepareJob hands them to the driver's Dial30,
    // Dial60 and Dial90 in the same order.
    int angle = 30;
    for (TDDial* d : {&DDial1, &DDial2, &DDial3}) {
        d->Language = ctx_.Language;
        d->SetHoroscope(printer.Chart1);
        d->SetAngle(angle);
        angle += 30;
    }
    Modality1.Language = Element1.Language = ctx_.Language;
    Modality1.SetHoroscope1(printer.Chart1);
    Modality1.SetHoroscope2(printer.Chart2);
    Element1.SetHoroscope1(printer.Chart1);
    Element1.SetHoroscope2(printer.Chart2);
    // The handler is called directly to bring the four topic boxes into line with the chosen kind
    // of report. Each handler returns at once if its own button is not checked, so the buttons are
    // set first.
    const bool complete = ctx_.Setup->InterpretationPrn[ipComplete];
    rbFI->SetChecked(complete);
    rbIS->SetChecked(!complete);
    if (complete)
        rbFIClick();
    else
        rbISClick();
}

// The driver lives on, so it must drop the pictures that are members here and the report callback,
// which captures this dialog.
TPrintout::~TPrintout() {
    TZidPrinter& printer = *ctx_.Printer;
    printer.ForgetPictures(Wheel1, Wheel2, DDial1, DDial2, DDial3, Modality1, Element1);
    printer.OnPrintReport = nullptr;
    printer.ColourPrintout = true;  // the chart print jobs print in colour
    // The progress window and the report go with the dialog.
    OwnProgress().reset();
    PrintProgress = nullptr;
    OwnPreview().reset();
    ReportPreview = nullptr;
    // If another dialog has registered itself in the meantime, its pointer is left alone.
    if (Printout == this) Printout = nullptr;
}

std::string TPrintout::Text(int id) const {
    return ctx_.Language ? ctx_.Language->GetText(id) : std::string();
}

std::string TPrintout::Dict(const std::string& key, const std::string& fallback) const {
    return ctx_.LookupDictionaryOrDefault ? ctx_.LookupDictionaryOrDefault(key, fallback) : fallback;
}

// Captions are set in layers, and the later one wins: the text for the control, then the text of
// its tag, then TranslateForm. An empty text does not blank a control set through the helper
// below, and dictionary captions bring their own fallback.
void TPrintout::ApplyLanguage() {
    auto caption = [](auto* control, const std::string& text) {
        if (!text.empty()) control->SetCaption(text);
    };
    caption(this, Text(20));
    Strong1->SetCaption(Text(1014));
    MediumStrong1->SetCaption(Text(1015));
    WeakMediumStrong1->SetCaption(Text(1016));
    Synastry1->SetCaption(Text(1017));
    UserDefined1->SetCaption(Dict("UserDefinedOrbs", "&User Define Orbs"));
    // Danish takes these four captions from a block of its own, where the topics stand in a
    // different order; the numbers must be matched box by box.
    const bool dk = ctx_.Language && ctx_.Language->Country() == "DK";
    caption(isGeneralBackground, Text(dk ? 1150 : 1229));
    caption(isOtherIssues, Text(dk ? 1151 : 1232));
    caption(isLoveAndSex, Text(dk ? 1152 : 1231));
    caption(isSoulMate, Text(dk ? 1153 : 1230));
    caption(Label4, Text(36));
    TwinWheelCB->SetCaption(Dict("TwinWheel", "Twin Wheel"));
    DoubleWheelCB->SetCaption(Dict("DoubleWheel", "Double Wheel"));
    DegreeDialCB->SetCaption(Dict("DegreeDials", "Degree Dials"));
    CheckBox3->SetCaption(Dict("RelationshipAnalysis", "Relationship Analysis"));
    CheckBox8->SetCaption(Dict("CompatibilityGraph", "Compatibility Graph"));
    Button12->SetCaption(Dict("Aspects", "Aspects"));
    caption(CheckBox5, Text(40));
    CheckBox9->SetCaption(Dict("Illustrations", "Illustrations"));
    caption(Button10, Text(44));
    caption(ButtonPreview, Text(ptPreviewButton));
    caption(Button11, Text(45));
    for (TButton* b : {Button8, Button7, Button9}) caption(b, Text(39));
    caption(Button3, Text(506));
    caption(Button4, Text(507));
    caption(Button5, Text(476));
    caption(Button6, Text(472));
    caption(rbIS, Text(1293));
    caption(rbFI, Text(1294));
    // Tagged controls take their tag's text last.
    for (TControl* c : std::initializer_list<TControl*>{Button8, Button7, Button9, Button12, isColorBox,
                                                        Button11, Button3, Button4, Button5, Button6})
        if (c->Tag && !Text(c->Tag).empty()) {
            // The list mixes buttons and a check box, so the cast finds out which kind each
            // control is before its caption is set.
            if (auto* b = dynamic_cast<TButton*>(c)) b->SetCaption(Text(c->Tag));
            if (auto* b = dynamic_cast<TCheckBox*>(c)) b->SetCaption(Text(c->Tag));
        }
    for (TMenuItem* m : {Strong1, MediumStrong1, WeakMediumStrong1, UserDefined1, Synastry1})
        if (!Text(m->Tag).empty()) m->SetCaption(Text(m->Tag));
    if (ctx_.TranslateForm) ctx_.TranslateForm(*this);
    Element1.TitleText = Text(1251);
    // Group texts count from 1 and follow the title: title 1251 with groups 1252 to 1255, and
    // below it title 1256 with groups 1257 to 1259.
    for (int g = 1; g <= 4; ++g) Element1.GroupTexts[size_t(g)] = Text(1251 + g);
    Modality1.TitleText = Text(1256);
    for (int g = 1; g <= 3; ++g) Modality1.GroupTexts[size_t(g)] = Text(1256 + g);
    for (TDDial* d : {&DDial1, &DDial2, &DDial3}) {
        d->Title30 = Text(1001);
        d->Title60 = Text(1002);
        d->Title90 = Text(1003);
        d->FirstLabel = Text(1004);
        d->SecondLabel = Text(1005);
    }
}

// The null entry must stand at ipComplete. LoadOptions and StoreOptions use the radio buttons for
// that index and do not touch the entry.
std::array<TCheckBox*, 12> TPrintout::OptionBoxes() const {
    // In the order of the settings' keys; rbFI stands for "IComplete".
    return {isGeneralBackground, isLoveAndSex, isSoulMate, isOtherIssues, TwinWheelCB, DoubleWheelCB,
            DegreeDialCB,        CheckBox3,    CheckBox5,  CheckBox8,     CheckBox9,   nullptr};
}

// Overwrites whatever is ticked with the settings held in memory. It runs at each activation, so a
// choice that was not stored is lost when the dialog comes back to the front.
void TPrintout::LoadOptions() {
    TZidSetup& s = *ctx_.Setup;
    const auto boxes = OptionBoxes();
    for (int i = 0; i < 12; ++i) {
        if (i == ipComplete) {
            rbFI->SetChecked(s.InterpretationPrn[ipComplete]);
            rbIS->SetChecked(!s.InterpretationPrn[ipComplete]);
            continue;
        }
        boxes[size_t(i)]->SetChecked(s.InterpretationPrn[size_t(i)]);
    }
    // The page layouts are loaded again as well, beside the choices.
    s.PrintLayout.LoadTwinWheelPreset();
    s.PrintLayout.LoadDoubleWheelPreset();
    s.PrintLayout.LoadGraphPreset();
}

// Copies the choices into the settings in memory; with save they also go to the file. The preview
// needs only the first, so that LoadOptions finds the same ticks afterwards.
void TPrintout::StoreOptions(bool save) {
    TZidSetup& s = *ctx_.Setup;
    const auto boxes = OptionBoxes();
    for (int i = 0; i < 12; ++i)
        s.InterpretationPrn[size_t(i)] = i == ipComplete ? rbFI->Checked() : boxes[size_t(i)]->Checked();
    if (save) s.SaveInterpretationPrintFile();
}

// An empty name leaves the chart as it is. A name the table does not know switches the chart off
// and clears 13 slots for each of 14 points, so orbs of the set before do not stay in force. A
// chart that holds a person is switched on at the end in either case.
void TPrintout::LoadOrbSet(THoroscope& chart, const std::string& name) {
    if (name.empty()) return;
    if (ctx_.OrbRows && !LoadChartOrbs(chart, *ctx_.OrbRows, name)) {
        // A set the table lacks leaves every orb at 0.
        chart.SetActive(false);
        for (int p = 1; p <= 14; ++p)
            for (int slot = 1; slot <= 13; ++slot) chart.SetOrb(slot, p, 0);
    }
    // A slot without a person has no birth date to calculate: it stays inactive.
    if (chart.HoldsPerson()) chart.SetActive(true);
}

// A set is recognised by its name in the current language. A name that equals none of the four
// counts as user defined, so exactly that item is ticked when no preset matches.
void TPrintout::CheckOrbItems() {
    const std::string& name = ctx_.Setup->GetOrbSetName();
    Strong1->SetChecked(name == Text(1014));
    MediumStrong1->SetChecked(name == Text(1015));
    WeakMediumStrong1->SetChecked(name == Text(1016));
    Synastry1->SetChecked(name == Text(1017));
    UserDefined1->SetChecked(!Strong1->Checked() && !MediumStrong1->Checked() &&
                             !WeakMediumStrong1->Checked() && !Synastry1->Checked());
}

void TPrintout::FormActivate() {
    LoadOptions();
    CheckOrbItems();
}

// Illustrations are offered only with a colour printout; without colour the tick goes as well,
// since PrepareJob reads it even from a disabled box.
void TPrintout::isColorBoxClick() {
    CheckBox9->SetEnabled(isColorBox->Checked());
    if (!isColorBox->Checked()) CheckBox9->SetChecked(false);
}

// The four topics belong to the full interpretation, so the summary clears and disables them. The
// test at the top ignores a call that comes while this button is not the chosen one.
void TPrintout::rbISClick() {
    if (!rbIS->Checked()) return;
    GroupBox2->SetEnabled(false);
    for (TCheckBox* b : {isGeneralBackground, isLoveAndSex, isSoulMate, isOtherIssues}) {
        b->SetEnabled(false);
        b->SetChecked(false);
    }
}

// The counterpart of rbISClick: choosing the full interpretation starts with the four topics
// ticked, and the user may then take some out.
void TPrintout::rbFIClick() {
    if (!rbFI->Checked()) return;
    GroupBox2->SetEnabled(true);
    for (TCheckBox* b : {isGeneralBackground, isLoveAndSex, isSoulMate, isOtherIssues}) {
        b->SetChecked(true);
        b->SetEnabled(true);
    }
}

// The items 0 to 3 stand for the texts 1014 to 1017, and the text itself becomes the name of the
// set: item 2 stores text 1016. CheckOrbItems compares with the same texts, so the tick is found
// again at the next activation.
void TPrintout::OrbStrengthClick(int item) {
    TZidSetup& s = *ctx_.Setup;
    s.SetOrbSetName(Text(1014 + item));
    LoadOrbSet(*ctx_.Printer->Chart1, s.GetOrbSetName());
    TMenuItem* items[] = {Strong1, MediumStrong1, WeakMediumStrong1, Synastry1};
    for (int i = 0; i < 4; ++i) items[i]->SetChecked(i == item);
    UserDefined1->SetChecked(false);
    if (ctx_.CheckAspectStrength) ctx_.CheckAspectStrength(item);
    if (ctx_.ShowAspectsOnWheels) ctx_.ShowAspectsOnWheels();
    // This set takes in the weak aspects too, so wheels that hide their aspects are made to show
    // them, and the setting is changed along with them.
    if (item == 2)
        for (TWheel* w : {&Wheel1, &Wheel2})
            if (!w->ShowAspects()) {
                s.HideAspects = false;
                w->SetShowAspects(true);
            }
}

// The settings and orbs change only when the orb dialog is confirmed. The -1 passed on tells the
// main window that none of the presets 0 to 3 is in force.
void TPrintout::UserDefined1Click() {
    std::string chosen;
    if (ctx_.ExecuteOrbDialog && ctx_.ExecuteOrbDialog(ctx_.Setup->GetOrbSetName(), chosen)) {
        ctx_.Setup->SetOrbSetName(chosen);
        LoadOrbSet(*ctx_.Printer->Chart1, chosen);
        for (TMenuItem* m : {Strong1, MediumStrong1, WeakMediumStrong1, Synastry1}) m->SetChecked(false);
        UserDefined1->SetChecked(true);
        if (ctx_.CheckAspectStrength) ctx_.CheckAspectStrength(-1);
        if (ctx_.ShowAspectsOnWheels) ctx_.ShowAspectsOnWheels();
    }
}

// The menu opens at the left edge of the button's last pixel row, given in screen coordinates.
void TPrintout::Button12Click() {
    const TPoint screen = Button12->ClientToScreen(TPoint{0, Button12->Height() - 1});
    PopupMenu1.Popup(screen.X, screen.Y);
}

// The button is disabled while the file is written and comes back when that is done.
void TPrintout::Button5Click() {
    Button5->SetEnabled(false);
    StoreOptions(true);
    Button5->SetEnabled(true);
}

// Printing takes the choices from the boxes as they stand; nothing is written to the settings.
void TPrintout::Button3Click() {
    if (!HoldsPersons()) return;
    PrepareJob();
    PrintJob();
}

void TPrintout::ButtonPreviewClick() {
    // The dialog reloads the stored choices whenever it is activated again.
    StoreOptions(false);
    ShowPreview();
}

// The report is of the persons entered: without one there is nothing to
// print, and the user is told so instead of an empty chart's failure.
bool TPrintout::HoldsPersons() const {
    // Only the first chart is asked, as it is the one passed to the report.
    const THoroscope* chart = ctx_.Printer->Chart1;
    if (chart && chart->HoldsPerson()) return true;
    if (ctx_.ShowMessage)
        ctx_.ShowMessage(
            Dict("NoPersonToPrint", "Enter a person's birth data before printing the interpretation."));
    return false;
}

// The job runs twice: once into the preview's recording and, after mrOk, on the printer. Any other
// result returns without printing and leaves the dialog open. The preview has detached the driver
// from its recording by then, so the second run is a real printout.
TModalResult TPrintout::ShowPreview() {
    if (!HoldsPersons()) return mrCancel;
    PrepareJob();
    TPrintPreview preview(*ctx_.Printer, ctx_.Language, &ctx_.Setup->PrintLayout, ReportPreview);
    if (preview.ShowModal() != mrOk) return mrCancel;
    // The job prints as it was shown: set up afresh, as before the preview.
    PrepareJob();
    PrintJob();
    return mrOk;
}

// Fills the driver anew for one run. It must come before each preview and each printout, because
// the driver keeps what an earlier job left in it, such as sections, page range and wheels.
void TPrintout::PrepareJob() {
    TZidPrinter& printer = *ctx_.Printer;
    // Every job of the dialog starts from the wheels as the dialog made them:
    // the double-wheel page of a job before (a preview) leaves Wheel1 in
    // dual mode, which would put both charts into the twin page's first wheel.
    Wheel1.SetDualMode(false);
    Wheel2.SetDualMode(false);
    // Made once and used again by later jobs of the same dialog. What may differ from job to job,
    // such as the chart slots and the choices, is set outside this block.
    if (!OwnPreview() && ctx_.Texts && ctx_.Language) {
        OwnPreview() =
            std::make_unique<TPreview>(printer, *ctx_.Texts, *ctx_.Language, dictionary_, ctx_.ProgramFolder);
        OwnPreview()->Text.TextLanguage = ctx_.TextLanguage;
        OwnPreview()->OrbRows = ctx_.OrbRows;
        OwnPreview()->SetClock(ctx_.Clock);
    }
    ReportPreview = OwnPreview().get();
    if (ReportPreview) {
        ReportPreview->Slot1 = ctx_.MainChart1;
        ReportPreview->Slot2 = ctx_.MainChart2;
        // The boxes are read when the driver calls for the report, not when the job is prepared.
        // The callback needs both this dialog and ReportPreview alive, so the destructor takes it
        // away from the driver.
        printer.OnPrintReport = [this](TZidPrinter& p) {
            TPreview& r = *ReportPreview;
            // The values go in by position, and soul mate comes before love and sex here, unlike
            // the order in OptionBoxes.
            r.Choices = {rbIS->Checked(),         isGeneralBackground->Checked(), isSoulMate->Checked(),
                         isLoveAndSex->Checked(), isOtherIssues->Checked(),       CheckBox9->Checked()};
            r.OnMessage = ctx_.ShowMessage;
            r.OnPrinterLine = [](const std::string& line) {
                // In a preview there may be no progress window yet; the line is then dropped.
                if (PrintProgress) PrintProgress->LabelPrinter->SetCaption(line);
            };
            r.PrintReport(p.Chart1);
        };
    }
    printer.Wheel1 = &Wheel1;
    printer.Wheel2 = &Wheel2;
    printer.Language = ctx_.Language;
    printer.Dial30 = &DDial1;
    printer.Dial60 = &DDial2;
    printer.Dial90 = &DDial3;
    printer.ModalityPicture = &Modality1;
    printer.ElementPicture = &Element1;
    // A range wide enough to leave no page out; which pages come is decided by the sections and
    // the mask below.
    printer.PageFrom = 0;
    printer.PageTo = 9999;
    printer.ColourPrintout = isColorBox->Checked();
    if (ctx_.ApplyTransitYears) ctx_.ApplyTransitYears(*printer.Chart1);
    LoadOrbSet(*printer.Chart1, ctx_.Setup->GetOrbSetName());
    // An entry of -1 switches a section on and 0 leaves it out. The report and the psAlways
    // section are on in each job; the others follow the boxes.
    printer.Sections.fill(0);
    printer.Sections[psReport] = -1;
    printer.Sections[psAlways] = -1;
    // The mask starts at 2 without any box ticked. The twin wheel and the symbols add 4 and 64,
    // which makes 70, and the same loop switches on their two sections.
    printer.PrintPageMask = 2;
    for (const TPageChoice& c : PageChoices)
        if ((this->*c.Box)->Checked()) {
            printer.PrintPageMask += c.Bit;
            printer.Sections[c.Section] = -1;
        }
    printer.NameList.clear();
}

// Expects PrepareJob to have run. ShowReportJob does not return until the progress window closes,
// so what follows it sees the finished or cancelled job.
void TPrintout::PrintJob() {
    TZidPrinter& printer = *ctx_.Printer;
    if (!OwnProgress())
        OwnProgress() = std::make_unique<TPrintProgress>(printer, ctx_.Language, &ctx_.Setup->PrintLayout);
    PrintProgress = OwnProgress().get();
    // Set before the window is shown, so that Cancel can stop the report as well as the driver;
    // the pointer may be null, which the progress window tests.
    PrintProgress->Report = ReportPreview;
    // The file is named only after a completed job that went to a file. A cancelled or failed one
    // gives mrCancel and no message.
    if (PrintProgress->ShowReportJob() == mrOk && printer.Printer.PrintsToFile() && ctx_.ShowMessage)
        ctx_.ShowMessage(Dict("PrintoutWritten", "The printout was written to ") +
                         printer.Printer.LastFile());
    // Ends the dialog whether the job was completed or cancelled.
    SetModalResult(mrOk);
}
