// The report's mark-up writer and line breaker, measured with a font whose
// every character is 10 pixels wide.

#include "print/report_markup.h"

#include <gtest/gtest.h>

#include "astro/horoscope.h"
#include "print_fixture.h"
#include "report_texts.h"

namespace {

// Keeps one returned line together with copies of BoldStart and BoldEnd. Those flags are members
// of the TReportText, so they are copied straight after each call, before the next call can change
// them.
struct TBreakStep {
    std::string line;
    bool boldStart, boldEnd;
};

class MarkupTest : public ::testing::Test {
protected:
    // Replacing Measure makes widths follow from string lengths alone: "aa bb " has six characters
    // with its closing space and so measures 60.
    MarkupTest() : text_(table_, texts_, dictionary_) {
        text_.Measure = [](const std::string& s) { return int(s.size()) * 10; };
    }
    // Every line of s, with its flags, until an empty line.
    std::vector<TBreakStep> Lines(const std::string& s, int width) {
        // GetNextLine takes pos by reference, so it carries the place reached from one call to the
        // next. The empty line that ends the text is stored as well, which is why the expected
        // lists close with an empty entry.
        std::vector<TBreakStep> out;
        int pos = 0;
        // The limit of 100 calls turns a breaker that stops advancing into a failed comparison
        // instead of an endless loop.
        for (int guard = 0; guard < 100; ++guard) {
            std::string l = text_.GetNextLine(s, pos, 0, width);
            out.push_back({l, text_.BoldStart, text_.BoldEnd});
            if (l.empty()) break;
        }
        return out;
    }
    TReportTextTable table_;
    TFixedTexts texts_;
    TBracketDictionary dictionary_;
    // Members are built in the order of declaration, so this one must stay below the three objects
    // its constructor takes.
    TReportText text_;
};

// In the second case each "a" of "aaa" becomes "aa", giving six letters. Searching the inserted
// text again would find a new "a" each time and not end. The last case shows that an empty
// replacement deletes the match.
TEST(ReportMarkup, ReplaceAllTextIgnoresCaseAndDoesNotRescan) {
    struct Case {
        std::string s, from, to, want;
    } cases[] = {
        {"a %DR b %dr c", "%DR", "X", "a X b X c"},
        {"aaa", "a", "aa", "aaaaaa"},
        {"none here", "%PS", "Y", "none here"},
        {"%Ps", "%ps", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ReplaceAllText(c.s, c.from, c.to), c.want) << c.s;
}

TEST(ReportMarkup, TokensReadTheLastCharacterAndSplitMarks) {
    const std::string s = " word|`x BoldStartHead tailBoldEnd z";
    std::vector<std::string> tokens;
    int pos = 1;
    for (std::string t = GetNextToken(s, pos); !t.empty(); t = GetNextToken(s, pos)) tokens.push_back(t);
    EXPECT_EQ(tokens,
              (std::vector<std::string>{"word", "|", "`", "x", "BoldStart", "Head", "tail", "BoldEnd", "z"}));
    // The string has 36 characters and the position ends at 37, so the single letter at the very
    // end was read as a token and not dropped.
    EXPECT_EQ(pos, int(s.size()) + 1);
}

TEST_F(MarkupTest, BoldMarksBarsAndParagraphs) {
    // A width of 1000 would hold the whole text, so these breaks come from the marks alone: the
    // bar closes "one | " and the backtick stands as a line of its own. The bold run covers two
    // lines, so the first carries only the start flag and the second only the end flag.
    const std::vector<TBreakStep> want = {{"one | ", true, false},       {"two ", false, true},
                                          {"three four ", false, false}, {"`", false, false},
                                          {"five ", false, false},       {"", false, false}};
    for (const std::string& end : {std::string("\r\n"), std::string()}) {
        const auto got = Lines(" BoldStart one|two BoldEnd three four`five" + end, 1000);
        // A fatal check, because the loop below indexes got by the size of want.
        ASSERT_EQ(got.size(), want.size()) << "ending " << end.size();
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].line, want[i].line) << i;
            EXPECT_EQ(got[i].boldStart, want[i].boldStart) << i;
            EXPECT_EQ(got[i].boldEnd, want[i].boldEnd) << i;
        }
    }
}

// At width 60 a line holds six characters, counting the space added after each word. Ten b's are
// therefore cut into two pieces of five, each measuring 60 with its space. In the third case the
// second BoldStart begins a new line although both words would fit into 100.
TEST_F(MarkupTest, BreaksAtTheWidthAndSetsLongWordsAlone) {
    struct Case {
        std::string s;
        int width;
        std::vector<std::string> lines;
    } cases[] = {
        {"aa bb cc dd\r\n", 60, {"aa bb ", "cc dd ", ""}},
        // A word wider than the column stands alone on its line, cut when wider than the line.
        {"aa bbbbbbbbbb cc\r\n", 60, {"aa ", "bbbbb ", "bbbbb ", "cc ", ""}},
        {"BoldStart aa BoldStart bb\r\n", 100, {"aa ", "bb ", ""}},
        {"  \r\n \r\n", 100, {""}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const TBreakStep& step : Lines(c.s, c.width)) got.push_back(step.line);
        EXPECT_EQ(got, c.lines) << c.s;
    }
    // Starting on the last blank leaves nothing to print: the result is empty and the position
    // stays where it was.
    int pos = 3;
    EXPECT_EQ(text_.GetNextLine(" \r\n ", pos, 0, 100), "");
    EXPECT_EQ(pos, 3);
}

// Point codes ending in X belong to the person of the given side and those ending in Z to the
// other. With side 0 "VEX+MAZ" names Anna first and Bela second; with side 1 "VEX07Z" names Bela
// first. The bracketed output shows which dictionary keys were looked up.
TEST_F(MarkupTest, DecodedTitlesInDanish) {
    texts_.Code = "DK";
    texts_.Texts[969] = "s";
    THoroscope a, b;
    a.SetFirstName("Anna");
    b.SetFirstName("Bela");
    text_.Slot1 = &a;
    text_.Slot2 = &b;
    struct Case {
        std::string code;
        int side;
        std::string want;
    } cases[] = {
        {"SU+MO", 0, "<SU><+><MO>"},
        // A dictionary holding the sign's own phrase after "in" ("INAR") gives it whole.
        {"SUAR", 0, "<SU><INAR>"},
        // After the possessive a point's or house's own form ("Karens Sol", not "Karens Solen").
        {"VEX+MAZ", 0, "Annas <VEG><+>Belas <MAG>"},
        {"VEX07Z", 1, "Belas <VEG><IN>Annas <07G>"},
        {"VEX+MAZ/F", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(text_.CodeTitle(c.code, c.side), c.want) << c.code;
}

class MarkupReportTest : public PrintTest {
protected:
    void SetUp() override {
        PrintTest::SetUp();
        LoadCouple();
        text_ = std::make_unique<TReportText>(table_, texts_, dictionary_);
        // The chart and slot pointers are plain pointers to horoscopes held by the base fixture,
        // which is destroyed after the members of this class.
        text_->Chart1 = text_->Slot1 = anna_.get();
        text_->Chart2 = text_->Slot2 = bela_.get();
    }
    TReportTextTable table_;
    TBracketDictionary dictionary_;
    std::unique_ptr<TReportText> text_;
};

TEST_F(MarkupReportTest, ThreeModesHeadAndExpandTheTexts) {
    table_.Rows["SUAR"] = {"Fire", "%X's Sun", {"`First %X.", "`Second."}};
    table_.Rows["SUAR/F"] = {"", "", {"Woman|as a woman.", "More."}};
    table_.Rows["Q52"] = {"", "", {"One.", "`Two."}};
    table_.Rows["Q05"] = {"Aspects", "", {"One.", "`Two."}};

    // The second argument picks the memo: 0 fills Memo1, 1 fills Memo2 and 2 fills Memo3. Here the
    // heading joins the row's second and first fields with a bar, %X becomes Anna, and the code
    // without a row adds nothing.
    text_->AddCodeTexts({"|SUAR", "SUAR/F", "MISSING"}, 0);
    EXPECT_EQ(text_->Memo1.Lines,
              (std::vector<std::string>{"", " BoldStart Anna's Sun|Fire BoldEnd ", "First Anna.", "Second.",
                                        " BoldStart Woman BoldEnd as a woman.More."}));
    text_->AddCodeTexts({"SUAR"}, 1);
    EXPECT_EQ(text_->Memo2.Lines, (std::vector<std::string>{"", " BoldStart Bela's Sun|Fire BoldEnd ",
                                                            "First Bela.", "Second."}));
    // Q52 keeps its paragraph marks for the line breaker; other codes get line breaks.
    text_->AddCodeTexts({"Q52"}, 2);
    EXPECT_EQ(text_->Memo3.Lines, (std::vector<std::string>{"One.``Two."}));
    text_->AddCodeTexts({"Q05"}, 2);
    EXPECT_EQ(text_->Memo3.Lines, (std::vector<std::string>{" BoldStart Aspects BoldEnd One.", "Two."}));
    // Each call replaces what its memo held, so an empty list leaves Memo3 empty after the two
    // lines of Q05.
    text_->AddCodeTexts({}, 2);
    EXPECT_TRUE(text_->Memo3.Empty());
}

// An entry marked for its own column ("|") is headed by the caption of its
// code in every language; the mark is not part of the code.
TEST_F(MarkupReportTest, AMarkedEntryIsHeadedByItsCode) {
    texts_.Code = "DK";
    texts_.Texts[969] = "s";
    table_.Rows["MAX12Z"] = {"", "", {"Text."}};
    text_->AddCodeTexts({"|MAX12Z"}, 0);
    ASSERT_GE(text_->Memo1.Lines.size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the entry's text may follow on the same line.
    EXPECT_EQ(text_->Memo1.Lines[1].rfind(" BoldStart Annas <MAG><IN>Belas <12G> BoldEnd ", 0), 0u)
        << text_->Memo1.Lines[1];
}

TEST_F(MarkupReportTest, RulerPlaceholdersTakeTheSignTexts) {
    // The keys are built from the chart's own signs, so the test holds whichever signs Anna's
    // planets stand in.
    const std::string ruler = anna_->DescendantRulerCode();
    table_.Rows["DR" + anna_->SignCodeOf(ruler) + "/K"] = {"", "", {"RULER"}};
    table_.Rows["VE" + anna_->SignCodeOf("VE") + "/K"] = {"", "", {"VENUS"}};
    text_->Memo1.SetText("a %DR b %dr c %PS\r\n");
    // %DR is matched without regard to case and %PS takes the point that opens the code, VE of
    // "VEAR". Each inserted text brings its own line break, hence the extra one at the end.
    text_->ReplaceRulerPlaceholders(0, "VEAR");
    EXPECT_EQ(text_->Memo1.Text(), "a RULER\r\n b RULER\r\n c VENUS\r\n\r\n");
    text_->Memo3.SetText("%DR\r\n");
    // Column 2 is left alone, so the placeholder is still there afterwards.
    text_->ReplaceRulerPlaceholders(2, "VEAR");
    EXPECT_EQ(text_->Memo3.Text(), "%DR\r\n");
}

TEST_F(MarkupReportTest, EachEntryEndsWithTheKeywordLineOfItsOwnPoint) {
    table_.Rows["SU-MO"] = {"", "", {"Sun text %PS"}};
    table_.Rows["ME+VE"] = {"", "", {"Mercury text %PS"}};
    table_.Rows["SU" + anna_->SignCodeOf("SU") + "/K"] = {"", "", {"SUNKEY"}};
    table_.Rows["ME" + anna_->SignCodeOf("ME") + "/K"] = {"", "", {"MERCURYKEY"}};
    text_->AddCodeTexts({"SU-MO", "ME+VE"}, 0);
    const std::string text = text_->Memo1.Text();
    const size_t sun = text.find("Sun text"), mercury = text.find("Mercury text");
    // Both positions must be valid before they are used, since substr throws when it starts at
    // npos.
    ASSERT_NE(sun, std::string::npos);
    ASSERT_NE(mercury, std::string::npos);
    EXPECT_NE(text.substr(sun, mercury - sun).find("SUNKEY"), std::string::npos) << text;
    EXPECT_NE(text.substr(mercury).find("MERCURYKEY"), std::string::npos) << text;
    EXPECT_EQ(text.find("%PS"), std::string::npos);
}

// A point with many contacts prints its keyword line with the first of
// them only, in every column; the next report prints it again.
TEST_F(MarkupReportTest, AReportPrintsEachKeywordLineOnce) {
    table_.Rows["SU-MO"] = {"", "", {"Sun and Moon %PS"}};
    table_.Rows["SU+VE"] = {"", "", {"Sun and Venus %PS"}};
    table_.Rows["SU-MA"] = {"", "", {"Sun and Mars %PS"}};
    table_.Rows["SU" + anna_->SignCodeOf("SU") + "/K"] = {"", "", {"SUNKEY"}};
    auto count = [](const std::string& text) {
        int n = 0;
        for (size_t at = text.find("SUNKEY"); at != std::string::npos; at = text.find("SUNKEY", at + 1)) ++n;
        return n;
    };
    text_->BeginReport();
    text_->AddCodeTexts({"SU-MO", "SU+VE"}, 0);
    std::string printed = text_->Memo1.Text();
    // This call replaces the contents of Memo1, so the earlier text was saved in printed. The
    // record of printed keyword lines outlasts the call and is cleared by BeginReport.
    text_->AddCodeTexts({"SU-MA"}, 0);
    printed += text_->Memo1.Text();
    EXPECT_EQ(count(printed), 1) << printed;
    EXPECT_LT(printed.find("SUNKEY"), printed.find("Sun and Venus")) << printed;
    // Entries whose keyword line is left out must still lose their placeholder.
    EXPECT_EQ(printed.find("%PS"), std::string::npos);
    text_->BeginReport();
    text_->AddCodeTexts({"SU+VE"}, 0);
    EXPECT_EQ(count(text_->Memo1.Text()), 1) << text_->Memo1.Text();
}

}  // namespace
