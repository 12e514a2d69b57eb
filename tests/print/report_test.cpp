// The interpretation report of the drawing tests' couple with the program's
// English texts, printed to PDF by the print-job driver without the waits.

#include <gtest/gtest.h>

#include <fstream>

#include "astro/horoscope.h"
#include "print/preview.h"
#include "print_fixture.h"
#include "report_texts.h"

namespace {

class Report : public PrintTest {
protected:
    void SetUp() override {
        PrintTest::SetUp();
        ASSERT_TRUE(table_.LoadProgramTexts());
        std::ifstream in(std::string(ZID_SOURCE_DIR) + "/data/strings/UK.txt");
        for (std::string line; std::getline(in, line);) {
            const size_t eq = line.find('=');
            if (eq == std::string::npos || eq == 0 || !std::isdigit(static_cast<unsigned char>(line[0])))
                continue;
            std::string value = line.substr(eq + 1);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            texts_.Texts[std::stoi(line.substr(0, eq))] = value;
        }
        texts_.Texts[100] = "Page";
        LoadCouple();
        printer_.PageFrom = 0;
        printer_.PageTo = 9999;
        printer_.ReportStyle = "Normal";
        printer_.Sections.fill(0);
        for (TPrintSection s : {psAlways, psRelationship, psCompatibility, psReport})
            printer_.Sections[s] = -1;
        printer_.PrintPageMask = 2 | 32 | 128;
        preview_ = std::make_unique<TPreview>(printer_, table_, texts_);
        preview_->SetClock(&clock_);
        preview_->OrbRows = &orbs_;
        // An introduction long enough for both columns of the title page.
        auto& intro = table_.Rows["Q01"].TextK;
        const std::vector<std::string> once = {intro.back()};
        for (int k = 0; k < 16; ++k) intro.insert(intro.end(), once.begin(), once.end());
        printer_.OnPrintReport = [this](TZidPrinter& p) { preview_->PrintReport(p.Chart1); };
    }
    void Run(const std::string& pdf = "") {
        if (!pdf.empty()) printer_.Printer.FileName = PdfPath(pdf);
        printer_.RunJob(cancelled_);
    }
    // The words of one page of a PDF, as text with rounded positions.
    static std::vector<std::string> PageWords(const std::vector<TPdfWord>& words, int page) {
        std::vector<std::string> out;
        for (const TPdfWord& w : words)
            if (w.Page == page)
                out.push_back(w.Text + "@" + std::to_string(int(w.Left + 0.5)) + "," +
                              std::to_string(int(w.Top + 0.5)));
        return out;
    }
    static std::string PageText(const std::vector<TPdfWord>& words, int page) {
        std::string text;
        for (const TPdfWord& w : words)
            if (w.Page == page) text += w.Text + " ";
        return text;
    }
    static std::string AllText(const std::vector<TPdfWord>& words) {
        std::string text;
        for (const TPdfWord& w : words) text += w.Text + " ";
        return text;
    }

    TReportTextTable table_;
    TNoWaitClock clock_;
    TReportOrbRows orbs_;
    std::unique_ptr<TPreview> preview_;
    bool cancelled_ = false;
};

TEST_F(Report, CoupleReportHasTitlePageSectionsAndGraph) {
    Run();
    const auto words = Words();
    const int pages = Pages();
    ASSERT_GE(pages, 5);
    // Title page: the headings, the introduction in two columns, no title line.
    const std::string first = PageText(words, 1);
    EXPECT_NE(first.find("Relationship Analysis"), std::string::npos);
    EXPECT_EQ(first.find("Relationship Analysis of"), std::string::npos);
    double leftmost = 1e9, rightmost = 0;
    for (const TPdfWord& w : words)
        if (w.Page == 1 && w.Top > 60 && w.Top < 270) {
            leftmost = std::min(leftmost, w.Left);
            rightmost = std::max(rightmost, w.Left);
        }
    EXPECT_LT(leftmost, 30);
    EXPECT_GT(rightmost, 105) << "the introduction flows into the second column";
    // Later pages carry the title line and their page label.
    EXPECT_NE(PageText(words, 2).find("Relationship Analysis of Anna and Bela"), std::string::npos);
    const std::string all = AllText(words);
    for (const char* heading : {"The Sun and the Moon", "Partnership", "Venus and Mars", "Other Issues"})
        EXPECT_NE(all.find(heading), std::string::npos) << heading;
    EXPECT_EQ(all.find("BoldStart"), std::string::npos);
    EXPECT_EQ(all.find("%X"), std::string::npos);
    // The partner columns side by side: Anna's on the left half, Bela's on the right.
    bool anna = false, bela = false;
    for (const TPdfWord& w : words)
        if (w.Page == 2 && w.Text == "Anna" && w.Left < 100)
            anna = true;
        else if (w.Page == 2 && w.Text == "Bela" && w.Left > 100)
            bela = true;
    EXPECT_TRUE(anna && bela);
    EXPECT_GT(clock_.Seconds, 0) << "the pauses go through the report's clock";
    EXPECT_FALSE(preview_->GoOn);
}

TEST_F(Report, PageRangePrintsTheSamePagesOnly) {
    Run("all");
    printer_.PageFrom = 3;
    printer_.PageTo = 4;
    Run("range");
    const auto all = ReadPdfWords(PdfPath("all")), range = ReadPdfWords(PdfPath("range"));
    ASSERT_EQ(PdfPageCount(PdfPath("range")), 2);
    int sheet = 0;
    for (int page = 1; page <= PdfPageCount(PdfPath("all")); ++page)
        if (PageText(all, page).find("Page 3 ") != std::string::npos) sheet = page;
    ASSERT_GT(sheet, 0);
    EXPECT_EQ(PageWords(range, 1), PageWords(all, sheet));
    EXPECT_EQ(PageWords(range, 2), PageWords(all, sheet + 1));
}

TEST_F(Report, SinglePersonReportLeavesOutThePartner) {
    anna_->SetPartner(nullptr);
    printer_.Chart2 = nullptr;
    Run();
    const auto words = Words();
    const std::string all = AllText(words);
    EXPECT_NE(all.find("Chart of Anna"), std::string::npos);
    EXPECT_EQ(all.find("Bela"), std::string::npos);
    EXPECT_TRUE(preview_->Single);
}

TEST_F(Report, ClearingGoOnStopsTheReport) {
    Run("all");
    const int full = PdfPageCount(PdfPath("all"));
    preview_->OnPrinterLine = [this](const std::string& line) {
        if (line == texts_.Texts[986]) preview_->GoOn = false;
    };
    Run("stopped");
    EXPECT_LT(PdfPageCount(PdfPath("stopped")), full);
    EXPECT_EQ(AllText(ReadPdfWords(PdfPath("stopped"))).find("Venus and Mars"), std::string::npos);
}

}  // namespace

namespace {

TEST(SummaryGrades, ScoresGradeByTheirTables) {
    struct Case {
        double score;
        const char *element, *modality, *area, *partner;
    } cases[] = {
        {-1, "", "", "", ""},       {0, "E", "E", "XE", "01"},    {8, "D", "E", "XE", "01"},
        {20, "C", "C", "XE", "01"}, {26, "B", "C", "XD", "01"},   {33, "A", "B", "XD", "01"},
        {40, "A", "A", "XD", "23"}, {50.5, "A", "A", "XC", "23"}, {51.5, "A", "A", "XB", "23"},
        {67, "A", "A", "XA", "23"}, {68, "A", "A", "XA", "45"},   {69, "", "", "XA", "45"},
        {100, "", "", "XA", "45"},  {100.6, "", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ElementGrade(c.score), c.element) << c.score;
        EXPECT_EQ(ModalityGrade(c.score), c.modality) << c.score;
        EXPECT_EQ(AreaGrade(c.score), c.area) << c.score;
        EXPECT_EQ(PartnerGrade(c.score), c.partner) << c.score;
    }
}

TEST_F(Report, SummaryReplacesTheIntroduction) {
    preview_->Choices.Summary = true;
    preview_->Choices.GeneralBackground = preview_->Choices.SoulMate = false;
    preview_->Choices.LoveAndSex = preview_->Choices.OtherIssues = false;
    // A code the table lacks prints nothing, not the row found before it.
    for (const char* grade : {"A", "B", "C", "D", "E"}) table_.Rows.erase(std::string("XF") + grade);
    Run();
    const auto words = Words();
    const std::string all = AllText(words);
    EXPECT_NE(all.find("Summary"), std::string::npos);
    EXPECT_EQ(all.find("An Astrological Portrait"), std::string::npos);
    EXPECT_NE(all.find("Cardinal:"), std::string::npos);
    EXPECT_NE(all.find("Overall harmony:"), std::string::npos);
    EXPECT_EQ(all.find("%X"), std::string::npos);
    EXPECT_EQ(all.find("Venus and Mars"), std::string::npos);
    int fire = 0;
    for (size_t at = all.find("Fire:"); at != std::string::npos; at = all.find("Fire:", at + 1)) ++fire;
    EXPECT_EQ(fire, 0);
}

}  // namespace
