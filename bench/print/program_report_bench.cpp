// Speed of Print Interpretation as the program runs it: the printout dialog
// on a couple, its OK, the progress window's modal loop whose idle step runs
// the job, and the whole report written to a PDF file, with the program's
// own objects (the program's data tables and their interpretation texts,
// the user interface's string table, the settings, the print driver and
// the clock the program gives the report) over a copy of the program
// folder. The same path as the menu command but for the person entry and
// the save dialog (the file is named beforehand). Goal: under 1 s.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "appdata/data_collection.h"
#include "appdata/language.h"
#include "appdata/orb_table_rows.h"
#include "appdata/zid_setup.h"
#include "appdata/zid_text_table.h"
#include "astro/draw/glyphs.h"
#include "astro/ephemeris.h"
#include "astro/horoscope.h"
#include "platform/base/paths.h"
#include "platform/gui/application.h"
#include "platform/gui/dialog_form.h"
#include "print/preview.h"
#include "print/print_progress.h"
#include "print/printout.h"
#include "print/zid_printer.h"
#include "support/pdf_text.h"
#include "ui/main/program_tables.h"

namespace fs = std::filesystem;

namespace {

std::unique_ptr<THoroscope> Chart(const char* first, const char* last, const char* sex, long double date,
                                  long double time, long double zone, long double latitude,
                                  long double longitude) {
    auto h = std::make_unique<THoroscope>();
    h->SetFirstName(first);
    h->SetLastName(last);
    h->SetSex(sex);
    h->SetBirthDate(date);
    h->SetBirthTime(time);
    h->SetZoneTime(zone);
    h->SetLatitude(latitude);
    h->SetLongitude(longitude);
    h->SetOptions(3);
    h->SetActive(true);
    return h;
}

// A copy of the program folder (the tables take locks beside their files)
// and a settings folder of its own, so that the printout's choices are the
// program's first ones.
struct TProgramCopy {
    fs::path folder = fs::temp_directory_path() / ("zid-bench-program-" + std::to_string(::getpid()));
    TProgramCopy() {
        fs::remove_all(folder);
        fs::create_directories(folder / ".config");
        setenv("XDG_CONFIG_HOME", (folder / ".config").c_str(), 1);
        for (const auto& entry : fs::directory_iterator(ZID_PROGRAM_DIR))
            if (entry.path().filename() != "zid" && entry.path().filename() != "zid-server")
                fs::copy(entry.path(), folder / entry.path().filename(), fs::copy_options::recursive);
        SetProgramFolder(folder.string() + "/");
    }
    ~TProgramCopy() {
        SetProgramFolder("");
        fs::remove_all(folder);
    }
};

void BM_PrintInterpretationInTheProgram(benchmark::State& state) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TProgramCopy copy;
    EnsureGuiApplication();
    const std::string folder = ProgramFolder();
    LoadFontFile(folder + SymbolFontFile);
    TEphemerisFile::Instance().Open(folder + EphemerisFileName);

    ZidSetup().LoadSettings(folder + "ZAZED.INI");
    TProgramDataProvider provider;
    TDataCollection data(provider, "UK");
    data.EnsureConnected();
    data.SetLanguageTables("UK");
    TLanguage language;
    language.Setup = &ZidSetup();
    language.SetCountry("UK");
    data.SetActiveAll(true);
    language.HelpTable = &data.HelpTexts();
    language.SetActive(true);
    TZidTextTable texts(data.InterpretationTexts(), "UK");
    TOrbTableRows orbs(data.OrbValues());

    // Karen Holm, Copenhagen 1975-07-01 14:30 (+1 h); Sione Tupou,
    // Nuku'alofa 2012-03-15 10:00 (+13 h).
    auto karen = Chart("Karen", "Holm", "F", 1975.0701L, 14.30L, -1, 55.41L, -12.34L);
    auto sione = Chart("Sione", "Tupou", "M", 2012.0315L, 10.00L, -13, -21.08L, 175.12L);
    karen->SetPartner(sione.get());
    sione->SetPartner(karen.get());

    TZidPrinter& printer = ZidPrinter();
    const std::string pdf = (copy.folder / "couple report.pdf").string();
    printer.Printer.FileName = pdf;
    printer.Chart1 = karen.get();
    printer.Chart2 = sione.get();

    // The main window's idle step.
    SetIdleHandler([](bool&) {
        if (PrintProgress) PrintProgress->RunPrintJob();
    });
    TEventsOnlyClock clock;
    auto nothing = [] {};
    TPrintoutContext context(
        [](const std::string&, const std::string& fallback) { return fallback; },
        [](THoroscope& chart) { ZidSetup().ApplyTransitYears(chart); }, nothing, nothing, nothing, [](int) {},
        [](int) {}, nothing, [](const std::string&, std::string&) { return false; },
        [&language](TForm& form) { language.TranslateForm(form); }, [](const std::string&) {});
    context.Setup = &ZidSetup();
    context.Printer = &printer;
    context.Language = &language;
    context.MainChart1 = karen.get();
    context.MainChart2 = sione.get();
    context.OrbRows = &orbs;
    context.Texts = &texts;
    context.Clock = &clock;
    context.ProgramFolder = folder;

    int pages = 0;
    for (auto _ : state) {
        TPrintout dialog(context);
        PushModalScript([](TDialogForm& form) { static_cast<TPrintout&>(form).Button3->Click(); });
        dialog.ShowModal();
        state.PauseTiming();
        pages = PdfPageCount(pdf);
        if (std::getenv("ZID_BENCH_KEEP"))
            fs::copy_file(pdf, std::getenv("ZID_BENCH_KEEP"), fs::copy_options::overwrite_existing);
        fs::remove(pdf);
        state.ResumeTiming();
        if (pages < 2) {
            state.SkipWithError("the report was not written");
            break;
        }
    }
    state.counters["pages"] = pages;
    SetIdleHandler(nullptr);
    ClearModalScripts();
}
BENCHMARK(BM_PrintInterpretationInTheProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
