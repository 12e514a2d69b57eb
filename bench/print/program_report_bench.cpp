// Speed of Print Interpretation as the program runs it: the printout dialog
// on a couple, its OK, the progress window's modal loop whose idle step runs
// the job, and the whole report written to a PDF file, with the program's
// own objects (the program's data tables and their interpretation texts,
// the user interface's string table, the settings, the print driver and
// the clock the program gives the report) over a copy of the program
// folder. The same path as the menu command but for the person entry and
// the save dialog (the file is named beforehand). Goal: under 1 s.
//
// The print preview of the same report as File > Print Preview opens it:
// from the command to the first page painted on the screen (goal: 300 ms),
// and a page turn with its painting (goal: 50 ms).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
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
#include "platform/gui/timer.h"
#include "print/preview.h"
#include "print/print_preview.h"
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

// The program's objects over a copy of its folder, with the couple loaded:
// what the printout dialog needs from the main window.
struct TProgramReport {
    TProgramCopy copy;
    std::string folder;
    TProgramDataProvider provider;
    std::unique_ptr<TDataCollection> data;
    TLanguage language;
    std::unique_ptr<TZidTextTable> texts;
    std::unique_ptr<TOrbTableRows> orbs;
    std::unique_ptr<THoroscope> karen, sione;
    TEventsOnlyClock clock;
    std::string pdf;

    TProgramReport() {
        EnsureGuiApplication();
        folder = ProgramFolder();
        LoadFontFile(folder + SymbolFontFile);
        TEphemerisFile::Instance().Open(folder + EphemerisFileName);
        ZidSetup().LoadSettings(folder + "ZAZED.INI");
        data = std::make_unique<TDataCollection>(provider, "UK");
        data->EnsureConnected();
        data->SetLanguageTables("UK");
        language.Setup = &ZidSetup();
        language.SetCountry("UK");
        data->SetActiveAll(true);
        language.HelpTable = &data->HelpTexts();
        language.SetActive(true);
        texts = std::make_unique<TZidTextTable>(data->InterpretationTexts(), "UK");
        orbs = std::make_unique<TOrbTableRows>(data->OrbValues());
        // Karen Holm, Copenhagen 1975-07-01 14:30 (+1 h); Sione Tupou,
        // Nuku'alofa 2012-03-15 10:00 (+13 h).
        karen = Chart("Karen", "Holm", "F", 1975.0701L, 14.30L, -1, 55.41L, -12.34L);
        sione = Chart("Sione", "Tupou", "M", 2012.0315L, 10.00L, -13, -21.08L, 175.12L);
        karen->SetPartner(sione.get());
        sione->SetPartner(karen.get());
        TZidPrinter& printer = ZidPrinter();
        pdf = (copy.folder / "couple report.pdf").string();
        printer.Printer.FileName = pdf;
        printer.Chart1 = karen.get();
        printer.Chart2 = sione.get();
        // The main window's idle step.
        SetIdleHandler([](bool&) {
            if (PrintProgress) PrintProgress->RunPrintJob();
        });
    }
    ~TProgramReport() {
        SetIdleHandler(nullptr);
        ClearModalScripts();
    }

    TPrintoutContext Context() {
        auto nothing = [] {};
        TPrintoutContext context(
            [](const std::string&, const std::string& fallback) { return fallback; },
            [](THoroscope& chart) { ZidSetup().ApplyTransitYears(chart); }, nothing, nothing, nothing,
            [](int) {}, [](int) {}, nothing, [](const std::string&, std::string&) { return false; },
            [this](TForm& form) { language.TranslateForm(form); }, [](const std::string&) {});
        context.Setup = &ZidSetup();
        context.Printer = &ZidPrinter();
        context.Language = &language;
        context.MainChart1 = karen.get();
        context.MainChart2 = sione.get();
        context.OrbRows = orbs.get();
        context.Texts = texts.get();
        context.Clock = &clock;
        context.ProgramFolder = folder;
        return context;
    }
};

void UseOffscreenScreen() {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

void BM_PrintInterpretationInTheProgram(benchmark::State& state) {
    UseOffscreenScreen();
    TProgramReport program;
    const TPrintoutContext context = program.Context();
    const std::string& pdf = program.pdf;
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
}
BENCHMARK(BM_PrintInterpretationInTheProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

using TClock = std::chrono::steady_clock;

// File > Print Preview: from the command to the report's first page painted
// in the preview (a timer of the preview's loop notes when it is there, as
// the job lets the window's events through between its steps); the whole
// report's pages as a counter.
void BM_PreviewShowsTheFirstPage(benchmark::State& state) {
    UseOffscreenScreen();
    TProgramReport program;
    const TPrintoutContext context = program.Context();
    int pages = 0;
    double allPages = 0;
    for (auto _ : state) {
        TPrintout dialog(context);
        dialog.FormActivate();
        TClock::time_point firstPage{};
        TTimer watch;
        watch.SetInterval(1);
        const TClock::time_point start = TClock::now();
        PushModalScript([&](TDialogForm& form) {
            auto& preview = static_cast<TPrintPreview&>(form);
            watch.SetOnTimer([&] {
                if (preview.Recording().PageCount() > 0 && firstPage == TClock::time_point{})
                    firstPage = TClock::now();
            });
            while (!preview.Recording().Complete() && TClock::now() - start < std::chrono::seconds(20))
                ProcessMessages();
            allPages = std::chrono::duration<double>(TClock::now() - start).count();
            pages = preview.Recording().PageCount();
            preview.Close();
        });
        dialog.ShowPreview();
        watch.SetEnabled(false);
        if (pages < 2 || firstPage == TClock::time_point{}) {
            state.SkipWithError("the preview showed no report");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(firstPage - start).count());
    }
    state.counters["pages"] = pages;
    state.counters["all_pages_ms"] = allPages * 1000;
}
BENCHMARK(BM_PreviewShowsTheFirstPage)->Unit(benchmark::kMillisecond)->UseManualTime();

// A page turn in the preview (Page Down, and Home after the last page) with
// the page painted on the screen.
void BM_PreviewTurnsAPage(benchmark::State& state) {
    UseOffscreenScreen();
    TProgramReport program;
    const TPrintoutContext context = program.Context();
    TPrintout dialog(context);
    dialog.FormActivate();
    int pages = 0;
    PushModalScript([&](TDialogForm& form) {
        auto& preview = static_cast<TPrintPreview&>(form);
        preview.RunJob();
        pages = preview.Recording().PageCount();
        for (auto _ : state) {
            preview.KeyDown(preview.PageIndex() + 1 < pages ? VK_NEXT : VK_HOME);
            preview.Pages->Repaint();
        }
        preview.Close();
    });
    dialog.ShowPreview();
    if (pages < 2) state.SkipWithError("the preview showed no report");
    state.counters["pages"] = pages;
}
BENCHMARK(BM_PreviewTurnsAPage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
