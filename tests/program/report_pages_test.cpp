// The default report of a couple as the real program prints it to PDF, in
// English, Danish and Greek, read back page by page as its reader sees it.
#include <QApplication>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>

#include "persons_scenario.h"
#include "support/pdf_text.h"
#include "support/shipped_languages.h"

namespace {

// A numbered text of a language from the program's sources.
std::string SourceText(const std::string& language, int id) {
    std::ifstream in(std::string(ZID_SOURCE_DIR) + "/data/strings/" + language + ".txt");
    const std::string key = std::to_string(id) + "=";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return line.substr(key.size());
    return "";
}

// The names of the first and the last row of a language's symbol table.
std::vector<std::string> SymbolRowNames(const std::string& language) {
    std::ifstream in(std::string(ZID_SOURCE_DIR) + "/data/symbols/" + language + ".txt");
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
        const std::size_t tab = line.find('\t');
        if (line.empty() || line[0] == ';' || tab == 0 || tab == std::string::npos) continue;
        const std::string rest = line.substr(tab + 1);
        names.push_back(rest.substr(0, rest.find('\t')));
    }
    if (names.size() > 2) names.erase(names.begin() + 1, names.end() - 1);
    return names;
}

// The printout dialog of the menu item at `place` of the first menu, left as
// it opens, OK (captioned `ok`, or Enter, the dialog's default button),
// saved as `file` through the save dialog of the language (its title and file
// type in the language's words); waits for the message.
void PrintDefaultReport(TUser& user, std::size_t place, const std::string& ok, const std::string& file,
                        const std::string& language, bool byEnter) {
    const std::vector<std::string> bar = user.MenuCaptions({});
    TWindow main = user.ActiveWindow();
    user.Menu({bar.at(0), user.MenuCaptions({bar.at(0)}).at(place)});
    TWindow printout = user.WaitDialog(main);
    ASSERT_TRUE(printout);
    if (byEnter)
        user.Key(Qt::Key_Return);
    else
        user.ClickButton(printout, ok);
    TWindow save = user.WaitWindow(SourceText(language, 1442));
    ASSERT_TRUE(save);
    EXPECT_NE(user.Texts(save).find(SourceText(language, 1443)), std::string::npos) << user.Texts(save);
    user.Key(Qt::Key_A, Qt::ControlModifier);
    user.Type(file);
    user.Key(Qt::Key_Return);
    std::string texts;
    for (int i = 0; i < 300 && texts.find(file) == std::string::npos; ++i) {
        user.Pause(TUser::Seconds(0.05));
        texts = user.Texts(user.ActiveWindow());
    }
    ASSERT_NE(texts.find(file), std::string::npos) << texts;
    user.Key(Qt::Key_Return);
    EXPECT_TRUE(user.WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
}

// Every page has words besides its top line (the header) and its bottom line
// (the page number); no raw interpretation code; the symbol page its table.
void CheckReport(const std::string& pdf, const std::string& language) {
    SCOPED_TRACE(language);
    ASSERT_TRUE(std::filesystem::exists(pdf));
    const std::vector<TPdfWord> words = ReadPdfWords(pdf);
    const int pages = PdfPageCount(pdf);
    EXPECT_GT(pages, 10);
    for (int page = 1; page <= pages; ++page) {
        double top = 1e9, bottom = 0;
        for (const TPdfWord& w : words)
            if (w.Page == page) {
                top = std::min(top, w.Top);
                bottom = std::max(bottom, w.Bottom);
            }
        int body = 0;
        for (const TPdfWord& w : words)
            if (w.Page == page && w.Top > top + 4 && w.Bottom < bottom - 4) ++body;
        EXPECT_GE(body, 3) << "page " << page << " has no body";
    }
    std::string all;
    for (const TPdfWord& w : words) all += w.Text + " ";
    // Hungarian joins a suffix to an abbreviation by a hyphen ("MC-je"): a
    // hyphen followed by a lower-case letter is no code.
    const std::regex raw(
        R"((SU|MO|ME|VE|MA|JU|SA|UR|NE|PL|NN|SN|AS|MC|DS|IC|DR)(IN|[+XZ]|-(?![a-z\xc3\xc5])))");
    std::smatch found;
    EXPECT_FALSE(std::regex_search(all, found, raw)) << "raw code " << found.str(0);
    // The symbol page: its heading and the rows of its table.
    const std::string heading = SourceText(language, 40);
    int symbolPage = 0;
    for (const TPdfWord& w : words)
        if (!symbolPage && heading.rfind(w.Text, 0) == 0) {
            std::string line;
            for (const TPdfWord& v : words)
                if (v.Page == w.Page && std::abs(v.Top - w.Top) < 1)
                    line += (line.empty() ? "" : " ") + v.Text;
            if (line == heading) symbolPage = w.Page;
        }
    ASSERT_GT(symbolPage, 0) << "no page headed " << heading;
    std::string page;
    for (const TPdfWord& w : words)
        if (w.Page == symbolPage) page += w.Text + " ";
    for (const std::string& name : SymbolRowNames(language))
        EXPECT_NE(page.find(name), std::string::npos) << "the symbol table lacks " << name;
}

// The words of a text, lower-cased where they are ASCII letters: runs of
// letters, and of the bytes of UTF-8 characters, between anything else.
std::vector<std::string> WordsOf(const std::string& text) {
    std::vector<std::string> words(1);
    for (unsigned char c : text) {
        if (std::isalpha(c) || c >= 0x80 || c == '\'') {
            words.back() += char(std::tolower(c));
        } else if (!words.back().empty()) {
            words.emplace_back();
        }
    }
    if (words.back().empty()) words.pop_back();
    return words;
}

// No word that only an English sentence has (the language's own words of
// the same spelling left out).
void ExpectNoEnglish(const std::string& text, const std::string& language) {
    std::set<std::string> english = {"the",  "and",   "with",  "is",    "of",   "your", "you",
                                     "that", "this",  "which", "their", "they", "them", "when",
                                     "what", "would", "will",  "his",   "she",  "he",   "her",
                                     "not",  "but",   "from",  "into",  "who",  "it"};
    // The language's own words of the same spelling: Danish "her", German
    // "will", "her" and "not", Hungarian "is" (also), French "but" (aim), Spanish "he", Dutch
    // "is" and "of" (or), Finnish "he" (they) and "into" (zeal).
    const std::map<std::string, std::set<std::string>> own = {{"DK", {"her", "he", "is", "and"}},
                                                              {"GE", {"will", "her", "not"}},
                                                              {"HU", {"is"}},
                                                              {"FR", {"but"}},
                                                              {"SP", {"he"}},
                                                              {"SW", {"is"}},
                                                              {"NR", {"her", "is"}},
                                                              {"DU", {"is", "of"}},
                                                              {"FI", {"he", "into"}}};
    if (const auto it = own.find(language); it != own.end())
        for (const std::string& w : it->second) english.erase(w);
    const std::vector<std::string> words = WordsOf(text);
    std::vector<std::string> found;
    for (std::size_t i = 0; i < words.size(); ++i)
        if (english.count(words[i])) {
            std::string around;
            for (std::size_t j = i < 4 ? 0 : i - 4; j < words.size() && j < i + 5; ++j)
                around += words[j] + " ";
            found.push_back(around);
        }
    std::string shown;
    for (std::size_t i = 0; i < found.size() && i < 8; ++i) shown += "\n  ... " + found[i] + "...";
    EXPECT_TRUE(found.empty()) << found.size() << " English words in " << words.size() << ":" << shown;
}

// The two persons of a report.
struct TCouple {
    const TPersonEntry* first = &Karen;
    const TPersonEntry* second = &Sione;
};

// The report is wholly in the language: its title, the topic headings of its
// sections from the language's own strings, and no word that only an English
// sentence has (the language's own words of the same spelling left out).
void CheckWrittenIn(const std::string& pdf, const std::string& language, const TCouple& couple) {
    SCOPED_TRACE(language);
    std::string text;
    for (const TPdfWord& w : ReadPdfWords(pdf)) text += w.Text + " ";
    const std::string title = SourceText(language, 981) + " " + couple.first->first + " " +
                              SourceText(language, 1011) + " " + couple.second->first;
    EXPECT_NE(text.find(title), std::string::npos) << "no title " << title;
    for (const int heading : {977, 985, 973, 974, 975, 976}) {
        const std::string caption = SourceText(language, heading);
        EXPECT_FALSE(caption.empty()) << heading;
        EXPECT_NE(text.find(caption), std::string::npos) << "no heading " << caption;
    }
    ExpectNoEnglish(text, language);
}

// One printout of a run: the language chosen before it, by its item's caption
// (the language's own name; none: the language the program started in).
struct TReportPrint {
    std::string Language;
    std::string Caption;
    bool ByEnter = false;  // started by Enter in the printout dialog, not by a click on OK
};

// Enters the couple, prints the default report once for each step to
// report-<language>.pdf, and checks each printout: every page right and,
// but for English, wholly in its language. ZID_RENDER_DIR keeps the PDFs.
using TRunner = std::function<void(const std::function<void(TUser&)>&, std::chrono::seconds)>;

void PrintAndCheckReports(const TRunner& run, const std::string& folder,
                          const std::vector<TReportPrint>& prints, const TCouple& couple = {},
                          const std::string& fileSuffix = "") {
    auto pdf = [&](const TReportPrint& p) { return folder + "report-" + p.Language + fileSuffix + ".pdf"; };
    run(
        [&](TUser& user) {
            EnterPerson(user, *couple.first);
            EnterPerson(user, *couple.second);
            const std::vector<std::string> file = user.MenuCaptions({"File"});
            const std::size_t place =
                std::size_t(std::find(file.begin(), file.end(), "Print Interpretation") - file.begin());
            for (const TReportPrint& p : prints) {
                if (!p.Caption.empty()) ChooseLanguage(user, {p.Caption});
                std::string ok = SourceText(p.Language, 506);
                ok.erase(std::remove(ok.begin(), ok.end(), '&'), ok.end());
                PrintDefaultReport(user, place, ok, pdf(p), p.Language, p.ByEnter);
            }
            const std::vector<std::string> bar = user.MenuCaptions({});
            user.Menu({bar.at(0), user.MenuCaptions({bar.at(0)}).back()});
        },
        std::chrono::seconds(170));
    for (const TReportPrint& p : prints) {
        CheckReport(pdf(p), p.Language);
        if (p.Language != "UK") CheckWrittenIn(pdf(p), p.Language, couple);
        if (const char* keep = std::getenv("ZID_RENDER_DIR"))
            std::filesystem::copy_file(pdf(p),
                                       std::filesystem::path(keep) / std::filesystem::path(pdf(p)).filename(),
                                       std::filesystem::copy_options::overwrite_existing);
    }
}

TEST_F(ProgramScenario, TheDefaultReportReadsRightInEnglishDanishAndGreek) {
    PrintAndCheckReports([this](const auto& steps, auto limit) { Run(steps, limit); }, DocumentsFolder(),
                         {{"UK", ""}, {"DK", "Dansk"}, {"GR", SourceText("GR", 835)}});
}

// German and Hungarian, each chosen from the language before it; the German
// report started by Enter.
TEST_F(ProgramScenario, TheDefaultReportReadsRightInGermanAndHungarian) {
    PrintAndCheckReports([this](const auto& steps, auto limit) { Run(steps, limit); }, DocumentsFolder(),
                         {{"GE", "Deutsch", true}, {"HU", SourceText("HU", 844)}});
}

// Greek reports of two men and of two women, named in Greek letters: every
// person takes the article of his or her own sex ("ο Νίκος", "η Άννα") and
// never the other's, as the texts name them with the article of each.
const TPersonEntry Nikos{1,   "Νίκος", "Παππάς", "Denmark", "Copenh", "Copenhagen",
                         "3", "2",     "1980",   "8",       "15"};
const TPersonEntry Giorgos{2, "Γιώργος", "Λάμπρου", "Tonga", "Nuku", "Nuku", "22", "9", "1978", "19", "40"};
const TPersonEntry Anna{1,   "Άννα", "Παππά", "Denmark", "Copenh", "Copenhagen",
                        "3", "2",    "1980",  "8",       "15",     true};
const TPersonEntry Maria{2, "Μαρία", "Λάμπρου", "Tonga", "Nuku", "Nuku", "22", "9", "1978", "19", "40", true};

struct TSameSexReport {
    const char* Name;
    TCouple Couple;
    const char *Own, *OwnCapital;  // the article of the couple's sex
    const char* Wrong;             // the articles of the other sex
    friend void PrintTo(const TSameSexReport& r, std::ostream* out) { *out << r.Name; }
};

class GreekSameSexReport : public ProgramScenario, public ::testing::WithParamInterface<TSameSexReport> {};

// The word before each word of the text on the same line of print (a page
// of two columns reads across them in the text drawn from it).
std::vector<std::pair<std::string, std::string>> WordPairsOnLines(const std::vector<TPdfWord>& words) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const TPdfWord &before = words[i - 1], &word = words[i];
        if (before.Page == word.Page && std::abs(before.Top - word.Top) < 1 && word.Left > before.Right &&
            word.Left - before.Right < 2.5)
            pairs.emplace_back(before.Text, word.Text);
    }
    return pairs;
}

TEST_P(GreekSameSexReport, EachPersonKeepsTheArticleOfTheirSex) {
    const TSameSexReport& r = GetParam();
    const std::string suffix = std::string("-") + r.Name;
    PrintAndCheckReports([this](const auto& steps, auto limit) { Run(steps, limit); }, DocumentsFolder(),
                         {{"GR", SourceText("GR", 835)}}, r.Couple, suffix);
    const auto pairs = WordPairsOnLines(ReadPdfWords(DocumentsFolder() + "report-GR" + suffix + ".pdf"));
    const std::regex wrong(std::string("(") + r.Wrong + ")");
    for (const TPersonEntry* person : {r.Couple.first, r.Couple.second}) {
        const std::string name = person->first;
        std::size_t own = 0;
        for (const auto& [article, word] : pairs) {
            if (word.rfind(name, 0) != 0 || word.find_first_of(" ,.;:!?") != std::string::npos &&
                                                word.find_first_of(" ,.;:!?") != name.size())
                continue;
            own += article == r.Own || article == r.OwnCapital;
            EXPECT_FALSE(std::regex_match(article, wrong)) << article << " " << word;
        }
        EXPECT_GT(own, 20u) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Couples, GreekSameSexReport,
    ::testing::Values(TSameSexReport{"men", {&Nikos, &Giorgos}, "ο", "Ο", "η|Η|τη|την|Τη|Την"},
                      TSameSexReport{"women", {&Anna, &Maria}, "η", "Η", "ο|Ο|τον|Τον"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Every language that joined after those prints the default report wholly in
// its own words, chosen by its own name.
std::vector<std::string> LaterLanguages() {
    std::vector<std::string> later;
    for (const std::string& code : ShippedOtherLanguages())
        if (code != "DK" && code != "GE" && code != "GR" && code != "HU") later.push_back(code);
    return later;
}

class ReportInLanguage : public ProgramScenario, public ::testing::WithParamInterface<std::string> {};

TEST_P(ReportInLanguage, TheDefaultReportReadsRight) {
    const std::string code = GetParam();
    PrintAndCheckReports([this](const auto& steps, auto limit) { Run(steps, limit); }, DocumentsFolder(),
                         {{code, SourceText(code, 830 + LanguageMenuNumber(code))}});
}

INSTANTIATE_TEST_SUITE_P(Languages, ReportInLanguage, ::testing::ValuesIn(LaterLanguages()),
                         [](const auto& info) { return info.param; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ReportInLanguage);

// The interpretation window open while the language changes shows each
// language's own texts: its title, and no English sentence in what it shows.
TEST_F(ProgramScenario, TheInterpretationWindowSpeaksEachLanguage) {
    Run(
        [&](TUser& user) {
            EnterCouple(user);
            user.Menu({"View", "Interpretation Window"});
            ASSERT_TRUE(user.WaitWindow("Interpretation"));
            for (const std::string& language : ShippedOtherLanguages()) {
                SCOPED_TRACE(language);
                ChooseLanguage(user, {SourceText(language, 830 + LanguageMenuNumber(language))});
                TWindow interp = user.WaitWindow(SourceText(language, 1225));
                ASSERT_TRUE(interp);
                const std::string shown = user.Texts(interp);
                EXPECT_GT(WordsOf(shown).size(), 40u) << shown;
                ExpectNoEnglish(shown, language);
            }
            const std::vector<std::string> bar = user.MenuCaptions({});
            user.Menu({bar.at(0), user.MenuCaptions({bar.at(0)}).back()});
        },
        std::chrono::seconds(120));
}

}  // namespace
