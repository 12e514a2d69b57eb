// The main window's print commands: the chart layout editor in print mode
// and the printout dialog of the interpretation report.
#include "appdata/data_collection.h"
#include "appdata/zid_setup.h"
#include "astro/orb_rows.h"
#include "platform/base/paths.h"
#include "platform/gui/printer_setup_dialog.h"
#include "print/printout.h"
#include "print/pwhl_dlg.h"
#include "print/zid_printer.h"
#include "ui/charts/wheel_view.h"
#include "ui/interp/interp_win.h"
#include "ui/main/main_form.h"
#include "ui/main/show_msg.h"
#include "ui/persons/orbis_dlg.h"

void TMainForm::Print1Click() {
    TZidSetup& setup = ZidSetup();
    TPWhlDlgContext context;
    context.Setup = &setup.PrintLayout;
    context.Printer = &ZidPrinter();
    context.Language = &Language1;
    context.MainChart1 = Chart(1);
    context.MainChart2 = Chart(2);
    context.OrbRows = OrbRows();
    context.OrbSetName = setup.GetOrbSetName();
    context.WheelBW = setup.WheelBW;
    context.UseMemory = setup.UseMemory;
    context.HideAspects = setup.HideAspects;
    context.LookupDictionaryOrDefault = [this](const std::string& key, const std::string& fallback) {
        return LookupDictionaryOrDefault(key, fallback);
    };
    context.ApplyTransitYears = [](THoroscope& chart) { ZidSetup().ApplyTransitYears(chart); };
    context.ShowMessage = [](const std::string& text) { MessageOk(text, "ZID"); };
    context.PrinterSetup = [this] { PrinterSetup1Click(); };
    ExecutePrintCharts(context);
}

void TMainForm::PrinterSetup1Click() { TPrinterSetupDialog().Execute(ZidPrinter().Printer); }

void TMainForm::PrintInterpretation1Click() {
    Step([this] { ShowInterpWin(); });
    TZidSetup& setup = ZidSetup();
    TPrintoutContext context;
    context.Setup = &setup;
    context.Printer = &ZidPrinter();
    context.Language = &Language1;
    context.MainChart1 = Chart(1);
    context.MainChart2 = Chart(2);
    context.OrbRows = OrbRows();
    context.Texts = interpTexts_.get();
    context.TextLanguage = TextLanguage();
    context.ProgramFolder = ProgramFolder();
    context.LookupDictionaryOrDefault = [this](const std::string& key, const std::string& fallback) {
        return LookupDictionaryOrDefault(key, fallback);
    };
    context.ApplyTransitYears = [](THoroscope& chart) { ZidSetup().ApplyTransitYears(chart); };
    context.ExecuteOrbDialog = [this](const std::string& current, std::string& chosen) {
        TOrbisDlg dialog(persons_);
        if (dialog.Execute(current) != mrOk) return false;
        chosen = dialog.SelectedDefinition();
        return true;
    };
    context.TranslateForm = [this](TForm& form) { Language1.TranslateForm(form); };
    context.ShowMessage = [](const std::string& text) { MessageOk(text, "ZID"); };
    context.PrinterSetup = [this] { PrinterSetup1Click(); };
    TPrintout dialog(context);
    dialog.ShowModal();
}
