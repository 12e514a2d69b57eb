// Names shaped by each language's rules on the printed pages: the chart
// page's possessive title and the report's sentence starts after headings,
// with the program's own strings and texts.

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "astro/draw/group_graph.h"
#include "astro/horoscope.h"
#include "print/report_markup.h"
#include "print_fixture.h"
#include "report_texts.h"

namespace {

// The synastry grid of the chart page is headed by the partner's possessive
// and the language's word for chart (text 999).
class ChartPageTitle : public PrintTest {};

TEST_F(ChartPageTitle, NamesEndingInAHissingSoundTakeTheLanguagesPossessive) {
    const struct {
        const char *Language, *Name, *Title;
    } cases[] = {
        {"DK", "Lars", "Lars' horoskop"},   {"DK", "Felix", "Felix' horoskop"},
        {"DK", "Anna", "Annas horoskop"},   {"GE", "Hans", "Hans' Horoskop"},
        {"GE", "Felix", "Felix' Horoskop"}, {"GE", "Anna", "Annas Horoskop"},
        {"UK", "Lars", "Lars' Chart"},      {"UK", "Felix", "Felix's Chart"},
        {"UK", "Anna", "Anna's Chart"},     {"GR", "Hans", "Ωροσκόπιο: Hans"},
        {"HU", "Lars", "Lars horoszkópja"}, {"HU", "Felix", "Felix horoszkópja"},
    };
    LoadCouple();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Language) + " " + c.Name);
        texts_.LoadLanguage(c.Language);
        bela_->SetFirstName(c.Name);
        printer_.Printer.FileName = PdfPath(std::string("grid-") + c.Language + c.Name);
        BeginDocument();
        printer_.DrawSynastryGrid(TPrintBox{true, 20, 20, 160, 160});
        EndDocument();
        std::string shown;
        for (const TPdfWord& w : ReadPdfWords(printer_.Printer.FileName)) shown += w.Text + " ";
        EXPECT_NE(shown.find(std::string(c.Title) + " "), std::string::npos) << shown;
    }
}

// The graph page heads each chart with its person's name in capitals, by the
// rules of the language: accents stay, Greek capitals go without the tonos.
TEST_F(ChartPageTitle, GraphHeadersKeepTheAccentsOfTheirCapitals) {
    const struct {
        const char *Language, *First, *Last, *Header;
    } cases[] = {
        {"GE", "Sabine", "Jürgens", "SABINE JÜRGENS"},
        {"HU", "Gábor", "Nagy", "NAGY GÁBOR"},  // Hungarian: the family name first
        {"HU", "Eszter", "Kőrösi", "KŐRÖSI ESZTER"},
        {"GR", "Νίκος", "Παπαδόπουλος", "ΝΙΚΟΣ ΠΑΠΑΔΟΠΟΥΛΟΣ"},
    };
    LoadCouple();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Header);
        texts_.LoadLanguage(c.Language);
        anna_->SetFirstName(c.First);
        anna_->SetLastName(c.Last);
        TModality graph;
        graph.Language = &texts_;
        graph.SetHoroscope1(anna_.get());
        graph.SetHoroscope2(bela_.get());
        graph.CalculateScores();
        printer_.ModalityPicture = &graph;
        printer_.Printer.FileName = PdfPath(std::string("graph-") + c.Language + c.First);
        BeginDocument();
        printer_.DrawGraphBox(TPrintBox{true, 20, 20, 160, 120}, 1);
        EndDocument();
        printer_.ModalityPicture = nullptr;
        std::string shown;
        for (const TPdfWord& w : ReadPdfWords(printer_.Printer.FileName)) shown += w.Text + " ";
        EXPECT_NE(shown.find(std::string(c.Header) + " "), std::string::npos) << shown;
    }
}

// The first letter of a text, past blanks and paragraph marks: true when it
// is a capital (or no letter follows).
bool StartsWithCapital(const std::string& s, size_t from) {
    size_t i = from;
    while (i < s.size() && (s[i] == ' ' || s[i] == '`' || s[i] == '\r' || s[i] == '\n')) ++i;
    if (i >= s.size()) return true;
    UChar32 c;
    int32_t at = int32_t(i);
    U8_NEXT(s.data(), at, int32_t(s.size()), c);
    return !u_isalpha(c) || u_isupper(c);
}

class GreekReport : public PrintTest {
protected:
    void SetUp() override {
        PrintTest::SetUp();
        ASSERT_TRUE(table_.LoadProgramTexts("GR"));
        texts_.LoadLanguage("GR");
        LoadCouple();
        text_ = std::make_unique<TReportText>(table_, texts_, dictionary_);
        text_->Chart1 = text_->Slot1 = anna_.get();
        text_->Chart2 = text_->Slot2 = bela_.get();
    }
    TReportTextTable table_;
    TBracketDictionary dictionary_;
    std::unique_ptr<TReportText> text_;
};

// Greek texts open with the article of the name ("%X1 %X": "Ο Νίκος"): after
// the heading it is the sentence's first word, in every column of the report.
TEST_F(GreekReport, EveryParagraphAfterAHeadingStartsWithACapital) {
    int seen = 0;
    for (const auto& [code, row] : table_.Rows) {
        if (row.TextK.empty() || row.TextK.front().rfind("%X1", 0) != 0 ||
            code.find('/') != std::string::npos)
            continue;
        ++seen;
        for (int mode : {0, 1, 2}) {
            text_->AddCodeTexts({code}, mode);
            const TTextHolder& holder = mode == 0 ? text_->Memo1 : mode == 1 ? text_->Memo2 : text_->Memo3;
            const std::string text = holder.Text();
            const size_t heading = text.find("BoldEnd");
            if (mode == 2 && row.Title.empty()) continue;  // full width: a heading only with a title
            ASSERT_NE(heading, std::string::npos) << code << " mode " << mode << ": " << text;
            EXPECT_TRUE(StartsWithCapital(text, heading + 7)) << code << " mode " << mode << ": " << text;
        }
    }
    EXPECT_GT(seen, 100);
}

}  // namespace
