// The main window's print commands: the chart layout editor in print mode
// and the printout dialog of the interpretation report.
#include <memory>

#include "appdata/data_collection.h"
#include "appdata/zid_setup.h"
#include "astro/orb_rows.h"
#include "platform/base/paths.h"
#include "platform/gui/printer_setup_dialog.h"
#include "platform/gui/std_controls.h"
#include "print/page_dlg.h"
#include "print/preview.h"
#include "print/print_progress.h"
#include "print/printout.h"
#include "print/pwhl_dlg.h"
#include "print/zid_printer.h"
#include "ui/charts/wheel_view.h"
#include "ui/interp/interp_win.h"
#include "ui/main/main_form.h"
#include "ui/main/show_msg.h"
#include "ui/persons/orbis_dlg.h"

namespace {

// The help topic of the printout dialog.
constexpr int PrintoutHelpTopic = 55;
constexpr int LayoutEditorHelpTopic = 9;

// The chart job under the progress window: made for the job when no
// printout dialog holds one, and gone with it.
TModalResult RunChartJob(TMainForm& main) {
    // Stays null when PrintProgress is already set; the job then borrows that window and leaves it
    // in place afterwards.
    std::unique_ptr<TPrintProgress> own;
    if (!PrintProgress) {
        own = std::make_unique<TPrintProgress>(ZidPrinter(), &main.Language1, &ZidSetup().PrintLayout);
        PrintProgress = own.get();
    }
    // Declared after own, so it is destroyed first: the global pointer is cleared before the
    // window it points to is deleted, on a normal return and on an exception alike. A borrowed
    // window keeps its pointer.
    struct TForget {
        bool owned;
        ~TForget() {
            if (owned) PrintProgress = nullptr;
        }
    } forget{own != nullptr};
    // A borrowed window may still carry a report from its dialog; this job runs with none.
    PrintProgress->Report = nullptr;
    return PrintProgress->ShowChartJob();
}

// The callbacks hold main by reference, and the charts, language, settings and printer are passed
// as plain pointers. The context must therefore not be used after the main window is gone. Its
// print callback leads back to RunChartJob.
TPWhlDlgContext ChartPrintContext(TMainForm& main) {
    TZidSetup& setup = ZidSetup();
    TPWhlDlgContext context(
        [&main](const std::string& key, const std::string& fallback) {
            return main.LookupDictionaryOrDefault(key, fallback);
        },
        [](THoroscope& chart) { ZidSetup().ApplyTransitYears(chart); },
        [&main] { main.PrinterSetup1Click(); }, [&main] { main.ShowHelpTopic(LayoutEditorHelpTopic); },
        [&main] { return RunChartJob(main); }, [](const std::string& text) { MessageOk(text, "ZID"); });
    context.Setup = &setup.PrintLayout;
    context.Printer = &ZidPrinter();
    context.Language = &main.Language1;
    context.MainChart1 = main.Chart(1);
    context.MainChart2 = main.Chart(2);
    context.OrbRows = main.OrbRows();
    context.OrbSetName = setup.GetOrbSetName();
    context.WheelBW = setup.WheelBW;
    context.UseMemory = setup.UseMemory;
    context.HideAspects = setup.HideAspects;
    return context;
}

}  // namespace

void TMainForm::Print1Click() { ExecutePrintCharts(ChartPrintContext(*this)); }

void TMainForm::PrinterSetup1Click() {
    TPrinterSetupDialog dialog;
    // The title is the menu command's own text without its key mark and dots.
    std::string caption = ShownCaption(Language1.GetText(852));
    while (!caption.empty() && (caption.back() == '.' || caption.back() == ' ')) caption.pop_back();
    // A text ending in " ..." has lost its dots and the space before them. If nothing is left, the
    // dialog keeps the caption it was built with.
    if (!caption.empty()) dialog.Caption = caption;
    // Words the language's dictionary lacks are the desktop's own.
    TPrinterSetupWords& words = dialog.Words;
    words.Printer = LookupDictionaryOrDefault("SetupPrinter", "");
    words.PaperSize = LookupDictionaryOrDefault("SetupPaperSize", "");
    words.Orientation = LookupDictionaryOrDefault("SetupOrientation", "");
    words.Portrait = LookupDictionaryOrDefault("SetupPortrait", "");
    words.Landscape = LookupDictionaryOrDefault("SetupLandscape", "");
    words.Ok = Language1.GetText(475);
    words.Cancel = Language1.GetText(474);
    // Works on the Printer member of the shared ZidPrinter(), the same object the chart and report
    // contexts point to.
    dialog.Execute(ZidPrinter().Printer);
}

// Makes the four items exclusive: 2 checks WeekMediumStrong1 and clears the other three, while -1
// clears all four and leaves UserDefineOrbis1 as it was. The five names must exist in the menu,
// since Item gives null for an unknown name.
void TMainForm::CheckAspectStrengthItem(int item) {
    static constexpr const char* Items[] = {"Strong1", "MediumStrong1", "WeekMediumStrong1", "Synastry1"};
    for (int k = 0; k < 4; ++k) Item(Items[k])->SetChecked(k == item);
    if (item >= 0) Item("UserDefineOrbis1")->SetChecked(false);
}

// Runs the printout dialog's work with a dialog over the main window's charts and services.
void TMainForm::WithPrintout(const std::function<void(TPrintout& dialog)>& work) {
    TZidSetup& setup = ZidSetup();
    TPrintoutContext context(
        [this](const std::string& key, const std::string& fallback) {
            return LookupDictionaryOrDefault(key, fallback);
        },
        [](THoroscope& chart) { ZidSetup().ApplyTransitYears(chart); }, [this] { PrinterSetup1Click(); },
        [this] { ShowHelpTopic(PrintoutHelpTopic); },
        [this] {
            TPageDlg dialog(ZidSetup().PrintLayout, ZidPrinter(), &Language1);
            dialog.ShowModal();
        },
        [this](int kind) { EditChartLayout(ChartPrintContext(*this), kind); },
        [this](int item) { CheckAspectStrengthItem(item); }, [this] { ShowAspectsOnWheels(); },
        [this](const std::string& current, std::string& chosen) {
            TOrbisDlg dialog(persons_);
            // On cancel, chosen is left untouched and the caller learns of it through false.
            if (dialog.Execute(current) != mrOk) return false;
            chosen = dialog.SelectedDefinition();
            return true;
        },
        [this](TForm& form) { Language1.TranslateForm(form); },
        [](const std::string& text) { MessageOk(text, "ZID"); });
    context.Setup = &setup;
    context.Printer = &ZidPrinter();
    context.Language = &Language1;
    context.MainChart1 = Chart(1);
    context.MainChart2 = Chart(2);
    context.OrbRows = OrbRows();
    // Null when there is no data layer.
    context.Texts = InterpTexts();
    context.TextLanguage = TextLanguage();
    context.ProgramFolder = ProgramFolder();
    // Declared before the dialog, so it outlives it; the context carries only its address.
    TEventsOnlyClock clock;
    context.Clock = &clock;
    // The dialog lives only for the duration of work, which must not keep a reference to it.
    TPrintout dialog(context);
    work(dialog);
}

void TMainForm::PrintInterpretation1Click() {
    // Step keeps a failure as a start-up problem instead of letting it out, so the printout dialog
    // opens even if the interpretation window could not.
    Step([this] { ShowInterpWin(); });
    WithPrintout([](TPrintout& dialog) { dialog.ShowModal(); });
}

void TMainForm::PrintPreview1Click() {
    Step([this] { ShowInterpWin(); });
    // The report as the printout dialog would print it now, with its stored choices.
    WithPrintout([](TPrintout& dialog) {
        // ShowModal is not used here, so the activation handler is called by hand, and before the
        // preview is built.
        dialog.FormActivate();
        dialog.ShowPreview();
    });
}
