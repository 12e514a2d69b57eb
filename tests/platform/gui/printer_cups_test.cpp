// A page printed through a real CUPS queue whose back-end writes PDF files
// (Debian's cups and printer-driver-cups-pdf). The test sets the queue up
// and starts the scheduler when it runs as root; elsewhere it is skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/gui/printer.h"
#include "platform/gui/printer_setup_dialog.h"
#include "support/pdf_text.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A queue of this process's own, so that two test runs on one machine keep apart.
const std::string Queue = "ZidTestPdf" + std::to_string(getpid());
constexpr const char* Ppd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";

bool SchedulerRuns() { return RunCommandOutput("lpstat -r 2>&1").find("is running") != std::string::npos; }

// The whole PDF files the back-end wrote for jobs titled `title` (its
// files are named after the title), newer than `since`; other runs on the
// machine print to queues of their own, with titles of their own.
std::vector<fs::path> NewPdfs(fs::file_time_type since, const std::string& title) {
    std::vector<fs::path> found;
    for (const char* root : {"/var/spool/cups-pdf", "/root/PDF"}) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it); it.increment(ec))
            if (it->path().extension() == ".pdf" && it->last_write_time(ec) >= since &&
                it->path().filename().string().find(title) != std::string::npos &&
                PdfPageCount(it->path().string()) > 0)
                found.push_back(it->path());
    }
    return found;
}

class CupsQueue : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "setting up a CUPS queue needs root";
        // One test at a time owns the scheduler: another process's TearDown
        // would stop it under this one.
        lock_ = open("/tmp/zid-cups-test.lock", O_CREAT | O_RDWR, 0666);
        if (lock_ >= 0) flock(lock_, LOCK_EX);
        if (!fs::exists("/usr/sbin/cupsd") || !fs::exists("/usr/lib/cups/backend/cups-pdf") ||
            !fs::exists(Ppd))
            GTEST_SKIP() << "cups and printer-driver-cups-pdf are not installed";
        if (!SchedulerRuns()) {
            scheduler_ = fork();
            if (scheduler_ == 0) {
                execl("/usr/sbin/cupsd", "cupsd", "-f", nullptr);
                _exit(127);
            }
            const auto end = Clock::now() + std::chrono::seconds(20);
            while (!SchedulerRuns() && Clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!SchedulerRuns()) GTEST_SKIP() << "the CUPS scheduler did not start";
        }
        RunCommandOutput("lpadmin -p " + Queue + " -E -v cups-pdf:/ -P " + Ppd + " -o PageSize=A4 2>&1");
        if (RunCommandOutput("lpstat -p " + Queue + " 2>&1").find("enabled") == std::string::npos)
            GTEST_SKIP() << "the queue could not be set up: "
                         << RunCommandOutput("lpstat -p " + Queue + " 2>&1");
    }
    void TearDown() override {
        if (geteuid() == 0) RunCommandOutput("lpadmin -x " + Queue + " 2>&1");
        if (scheduler_ > 0) {
            kill(scheduler_, SIGTERM);
            waitpid(scheduler_, nullptr, 0);
        }
        if (lock_ >= 0) close(lock_);  // and the lock goes with it
    }
    pid_t scheduler_ = -1;
    int lock_ = -1;
};

TEST_F(CupsQueue, APagePrintedToTheQueueComesOutOnA4WithItsText) {
    TPrinter printer;
    const auto& names = printer.Printers();
    const auto it = std::find(names.begin(), names.end(), Queue);
    ASSERT_NE(it, names.end()) << "the printer list does not offer the queue; lpstat says: "
                               << RunCommandOutput("lpstat -a 2>&1");
    printer.PrinterIndex = int(it - names.begin());
    EXPECT_FALSE(printer.PrintsToFile());
    const auto since = fs::file_time_type::clock::now() - std::chrono::seconds(1);
    printer.Title = Queue;
    printer.BeginDoc();
    EXPECT_EQ(printer.PageWidth(), 4960);  // the 600-dpi page of A4
    printer.Canvas().Font.Name = "DejaVu Sans";
    printer.Canvas().Font.SetSize(24);
    printer.Canvas().TextOut(600, 600, "Printed through CUPS");  // 1 inch from the corner
    printer.EndDoc();
    EXPECT_TRUE(printer.DocumentDrawn());
    EXPECT_TRUE(printer.LastFile().empty());
    std::vector<fs::path> pdfs;
    const auto end = Clock::now() + std::chrono::seconds(60);
    // The back-end creates its file before it writes it: wait for the job to end.
    const auto jobDone = [] { return RunCommandOutput("lpstat -o " + Queue + " 2>&1").empty(); };
    while (((pdfs = NewPdfs(since, Queue)).empty() || !jobDone()) && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_FALSE(pdfs.empty()) << "the queue wrote no PDF file; jobs: "
                               << RunCommandOutput("lpstat -W all -o 2>&1")
                               << "log: " << RunCommandOutput("tail -20 /var/log/cups/error_log 2>&1")
                               << RunCommandOutput("tail -20 /var/log/cups/cups-pdf*_log 2>&1");
    const std::string pdf = pdfs.front().string();
    // The back-end's PostScript round trip keeps the glyphs as pictures, so
    // the page is looked at rather than read.
    const std::string info = RunCommandOutput("pdfinfo '" + pdf + "'");
    EXPECT_NE(info.find("Page size:       595 x 842 pts (A4)"), std::string::npos) << info;
    EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
    const std::string pixels = RunCommandOutput("pdftoppm -r 50 -gray '" + pdf + "'");
    const long ink =
        std::count_if(pixels.begin(), pixels.end(), [](char c) { return (unsigned char)c < 128; });
    EXPECT_GT(ink, 100) << "the page came out blank";
    if (!HasFailure())
        for (const fs::path& p : pdfs) fs::remove(p);
}

// The set-up dialog offers the paper sizes of the printer chosen in it: the
// queue's driver's sizes (A2 is not among "PDF"'s), the chosen size kept
// across the change, and "PDF"'s own list again when it is chosen back.
TEST_F(CupsQueue, TheSetupDialogOffersThePaperSizesOfTheChosenPrinter) {
    TPrinter printer;
    const auto& names = printer.Printers();
    const int queue = int(std::find(names.begin(), names.end(), Queue) - names.begin());
    ASSERT_LT(queue, int(names.size()));
    auto sizes = [](const std::vector<TPaperSize>& papers) {
        std::vector<std::pair<int, int>> out;
        for (const TPaperSize& p : papers) out.emplace_back(p.WidthMm, p.HeightMm);
        return out;
    };
    auto chosen = [](const TPrinterSetupForm& form) {
        const TPaperSize& p = form.Papers().at(std::size_t(form.PaperBox->ItemIndex()));
        return std::make_pair(p.WidthMm, p.HeightMm);
    };
    printer.SetPaperSize(148, 210);
    TPrinterSetupForm form(printer);
    EXPECT_EQ(sizes(form.Papers()), sizes(PaperSizes()));
    EXPECT_EQ(form.PaperBox->Items().size(), PaperSizes().size());

    form.PrinterBox->SelectItem(queue);
    const auto offered = sizes(form.Papers());
    EXPECT_NE(std::find(offered.begin(), offered.end(), std::make_pair(420, 594)), offered.end())
        << "no A2 among the queue's sizes";
    EXPECT_GT(offered.size(), PaperSizes().size());
    EXPECT_EQ(chosen(form), std::make_pair(148, 210)) << "A5 was not kept";
    EXPECT_EQ(form.PaperBox->Items().size(), offered.size());

    form.PaperBox->SelectItem(
        int(std::find(offered.begin(), offered.end(), std::make_pair(420, 594)) - offered.begin()));
    form.Apply(printer);
    EXPECT_EQ(printer.PrinterIndex, queue);
    EXPECT_EQ(printer.PaperWidthMm(), 420);
    EXPECT_EQ(printer.PaperHeightMm(), 594);

    form.PrinterBox->SelectItem(0);
    EXPECT_EQ(sizes(form.Papers()), sizes(PaperSizes()));
    EXPECT_EQ(chosen(form), sizes(PaperSizes()).front()) << "A2 is no size of \"PDF\": its first is taken";
}

}  // namespace
