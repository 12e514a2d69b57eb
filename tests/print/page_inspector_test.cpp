// The page inspector: the complete printout of a couple (chart pages, symbol
// explanation, full interpretation, compatibility graph) and a page of each
// chart page kind, printed through the printout dialog with the program's
// shipped layouts, texts, dictionaries and pictures, in every language and on
// A4 and US Letter, and read as a reader sees the pages. The printer keeps
// what each page got (the blocks the layout code placed and every drawn
// primitive), so the checks need no guessing from pixels:
//   - every page has body content besides its header and footer;
//   - no two blocks (wheel, dial, graph, table, picture, heading, band)
//     intersect, no text runs into a block it does not belong to or into
//     another text, and the chart boxes lie inside the page body;
//   - nothing is drawn outside the printable area;
//   - without "Color Printout" no colour at all (also in the rendered PDF),
//     with it colour only inside graphs, wheels, dials, pictures and bands;
//   - no raw interpretation code in the text;
//   - the fixed captions in the report's language;
//   - inside a graph or dial no two texts overlap, no rule or frame edge runs
//     through a text, and each text keeps a margin inside its block; a text
//     of the running text keeps a margin from the frame lines around it;
//   - texts of one role share one size: the name headers of a graph, the
//     row captions and the totals' captions of the compatibility graph;
//   - each row of the compatibility graph shows its caption beside the glyph
//     of the point the caption speaks of, with the bars of that point's area.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "appdata/language_dictionary.h"
#include "appdata/zid_setup.h"
#include "astro/draw/compatibility.h"
#include "astro/draw/glyphs.h"
#include "astro/horoscope.h"
#include "astro/orb_rows.h"
#include "platform/base/code_page.h"
#include "platform/base/string_utils.h"
#include "platform/gui/application.h"
#include "platform/gui/dialog_form.h"
#include "print/page_dlg.h"
#include "print/preview.h"
#include "print/print_progress.h"
#include "print/printout.h"
#include "print_fixture.h"
#include "report_texts.h"
#include "support/shipped_languages.h"

namespace fs = std::filesystem;

namespace {

struct TPaper {
    const char* Name;
    int Width, Height;  // mm
};
constexpr TPaper A4{"A4", 210, 297}, Letter{"Letter", 216, 279};

struct TInspectCase {
    std::string Language;
    TPaper Paper;
    bool Colour;
};

void PrintTo(const TInspectCase& c, std::ostream* out) {
    *out << c.Language << " " << c.Paper.Name << (c.Colour ? " colour" : "");
}

std::string CaseName(const ::testing::TestParamInfo<TInspectCase>& info) {
    return info.param.Language + info.param.Paper.Name + (info.param.Colour ? "Colour" : "");
}

// The codes of an interpretation text file.
std::set<std::string> TextCodes(const fs::path& file) {
    std::set<std::string> codes;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("@@ ", 0) == 0) codes.insert(line.substr(3, line.find('\t') - 3));
    return codes;
}

// The program's source data of a language, the English where it has none;
// interpretation texts as the build takes them: a language's own once they
// hold every English code.
fs::path SourceFile(const std::string& folder, const std::string& code) {
    const fs::path root = fs::path(ZID_SOURCE_DIR) / "data" / folder;
    const fs::path own = root / (code + ".txt");
    if (!fs::exists(own)) return root / "UK.txt";
    if (folder == "interp") {
        const auto english = TextCodes(root / "UK.txt"), written = TextCodes(own);
        for (const auto& c : english)
            if (!written.count(c)) return root / "UK.txt";
    }
    return own;
}

class TSourceTextTable : public TReportTextTable {
public:
    void Load(const fs::path& file) {
        std::ifstream in(file);
        Row* row = nullptr;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("@@ ", 0) == 0) {
                std::vector<std::string> cells{""};
                for (char c : line.substr(3))
                    if (c == '\t')
                        cells.emplace_back();
                    else
                        cells.back() += c;
                cells.resize(3);
                row = &Rows[cells[0]];
                *row = Row{cells[1], cells[2], {}};
            } else if (row) {
                row->TextK.push_back(line);
            }
        }
    }
};

bool Intersect(const TRect& a, const TRect& b, int slack) {
    return a.Left + slack < b.Right && b.Left + slack < a.Right && a.Top + slack < b.Bottom &&
           b.Top + slack < a.Bottom;
}
bool Inside(const TRect& inner, const TRect& outer, int slack) {
    return inner.Left >= outer.Left - slack && inner.Right <= outer.Right + slack &&
           inner.Top >= outer.Top - slack && inner.Bottom <= outer.Bottom + slack;
}
std::string Show(const TRect& r) {
    const auto mm = [](int px) { return std::to_string(int(px * 25.4 / TPrinter::Resolution + 0.5)); };
    return "(" + mm(r.Left) + "," + mm(r.Top) + ")-(" + mm(r.Right) + "," + mm(r.Bottom) + ") mm";
}
bool Grey(TColor c) { return GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c); }

// A frame's outline as four thin rules.
std::vector<TRect> EdgesOf(const TRect& r) {
    return {TRect{r.Left, r.Top, r.Right, r.Top + 1}, TRect{r.Left, r.Bottom - 1, r.Right, r.Bottom},
            TRect{r.Left, r.Top, r.Left + 1, r.Bottom}, TRect{r.Right - 1, r.Top, r.Right, r.Bottom}};
}
bool Thin(const TRect& r) { return r.Width() <= 2 || r.Height() <= 2; }
int MiddleY(const TRect& r) { return (r.Top + r.Bottom) / 2; }

// The compatibility graph's captions by the point they speak of: the
// numbered texts of Sun, Moon, Mercury, Venus, Mars, Ascendant and Midheaven
// (self-expression, feelings, communication, love, desire, partnership,
// shared aims), with the glyph of that point and its area of the graph.
struct TCaptionPoint {
    int Harmony, Tension;
    std::string Glyph;
    int Area;
};
std::vector<TCaptionPoint> CaptionPoints() {
    return {{1110, 1111, GlyphText(PointGlyphCodes[1]), 1}, {1112, 1113, GlyphText(PointGlyphCodes[2]), 2},
            {1114, 1115, GlyphText(PointGlyphCodes[3]), 3}, {1116, 1117, GlyphText(PointGlyphCodes[4]), 4},
            {1118, 1119, GlyphText(PointGlyphCodes[5]), 5}, {1120, 1121, GlyphText(AscendantGlyphCode), 6},
            {1122, 1123, GlyphText(MidheavenGlyphCode), 7}};
}

const std::set<std::string> ColourBlocks = {"wheel", "dial", "graph", "picture", "band", "rule"};
const std::set<std::string> ChartBlocks = {"wheel", "dial", "graph", "table"};

// Pages of a PDF rendered at a low resolution that show a coloured pixel.
std::vector<int> ColouredPages(const std::string& pdf) {
    const std::string ppm = RunCommandOutput("pdftoppm -r 8 '" + pdf + "' 2>/dev/null");
    std::vector<int> pages;
    std::size_t at = 0;
    for (int page = 1; at < ppm.size(); ++page) {
        int width = 0, height = 0, depth = 0, used = 0;
        if (std::sscanf(ppm.c_str() + at, "P6 %d %d %d%n", &width, &height, &depth, &used) != 3) break;
        at += std::size_t(used) + 1;
        bool coloured = false;
        for (int i = 0; i < width * height && at + 3 <= ppm.size(); ++i, at += 3) {
            const auto r = (unsigned char)ppm[at], g = (unsigned char)ppm[at + 1],
                       b = (unsigned char)ppm[at + 2];
            coloured |= std::max({r, g, b}) - std::min({r, g, b}) > 40;
        }
        if (coloured) pages.push_back(page);
    }
    return pages;
}

class PageInspector : public ::testing::TestWithParam<TInspectCase> {
protected:
    void SetUp() override {
        const TInspectCase& c = GetParam();
        // The program folder's settings and pictures, in a folder of the test's own.
        const fs::path program = ZID_PROGRAM_DIR;
        for (const char* file : {"ZAZED.INI", "ROZ2.STD", DoubleWheelPresetFile, TwinWheelPresetFile,
                                 SingleWheelPresetFile, GraphPresetFile})
            fs::copy_file(program / file, dir_.Path(file));
        fs::create_directory_symlink(program / "bmps", dir_.Path("bmps"));
        setup_ = std::make_unique<TZidSetup>(dir_.Path() + "/");
        setup_->LoadSettings(dir_.Path("ZAZED.INI"));

        ReadStrings(SourceFile("strings", "UK"), texts_.Texts);
        const std::string own = c.Language == "US" ? "UK" : c.Language;
        if (own != "UK") ReadStrings(SourceFile("strings", own), texts_.Texts);
        texts_.Code = c.Language;
        // The orb sets under the language's names, in the table and in the settings.
        orbs_.NameSetsBy(texts_);
        setup_->TakeOrbSetNames(texts_);
        table_.Load(SourceFile("interp", own));
        // Texts written in English take their names and pronouns from English, as in the program.
        ReadStrings(SourceFile("strings", "UK"), english_.Texts);
        textLanguage_ = SourceFile("interp", own).stem() == own ? nullptr : &english_;
        dictionary_.Load(TLanguageDictionary::FileNameOf(ZID_PROGRAM_DIR "/", c.Language),
                         CodePageOfLanguage(c.Language));
        std::ifstream symbols(SourceFile("symbols", own));
        for (std::string line; std::getline(symbols, line);)
            if (line.empty() || line[0] != ';') services_.SymbolLines.push_back(line);

        printer_ = std::make_unique<TZidPrinter>(setup_->PrintLayout, services_);
        printer_->Language = &texts_;
        printer_->Printer.SetPaperSize(c.Paper.Width, c.Paper.Height);
        anna_ = MakeChart(kAnna);
        bela_ = MakeChart(kBela);
        LinkCouple(*anna_, *bela_);
        // The couple scored as the compatibility window scores it, from charts of their own.
        scored1_ = MakeChart(kAnna);
        scored2_ = MakeChart(kBela);
        LinkCouple(*scored1_, *scored2_);
        for (THoroscope* chart : {scored1_.get(), scored2_.get()}) {
            chart->SetActive(true);
            LoadChartOrbs(*chart, orbs_, texts_.GetText(1016));
        }
        for (int tier = 1; tier <= 3; ++tier)
            compatibility_.LoadOrbs(orbs_, tier, texts_.GetText(1017 - tier));
        compatibility_.SetHoroscope1(scored1_.get());
        compatibility_.SetHoroscope2(scored2_.get());
        compatibility_.CalculateScores();
    }
    void TearDown() override {
        if (const char* keep = std::getenv("ZID_RENDER_DIR"))
            for (const auto& entry : fs::directory_iterator(dir_.Path()))
                if (entry.path().extension() == ".pdf")
                    fs::copy_file(entry.path(),
                                  fs::path(keep) /
                                      (CaseName({GetParam(), 0}) + "-" + entry.path().filename().string()),
                                  fs::copy_options::overwrite_existing);
    }

    // The printout dialog's job with every page chosen, as its OK runs it.
    void PrintCompleteReport() {
        auto nothing = [] {};
        TPrintoutContext context(
            [this](const std::string& key, const std::string& fallback) {
                return dictionary_.LookupOrDefault(key, fallback);
            },
            [](THoroscope&) {}, nothing, nothing, nothing, [](int) {}, [](int) {}, nothing,
            [](const std::string&, std::string&) { return false; }, [](TForm&) {}, [](const std::string&) {});
        context.Setup = setup_.get();
        context.Printer = printer_.get();
        context.Language = &texts_;
        context.MainChart1 = anna_.get();
        context.MainChart2 = bela_.get();
        context.OrbRows = &orbs_;
        context.Texts = &table_;
        context.TextLanguage = textLanguage_;
        context.Clock = &clock_;
        context.ProgramFolder = dir_.Path() + "/";
        printer_->Printer.FileName = dir_.Path("report.pdf");
        SetIdleHandler([](bool&) {
            if (PrintProgress) PrintProgress->RunPrintJob();
        });
        const bool colour = GetParam().Colour;
        {
            TPrintout dialog(context);
            std::string& orbCaption = orbCaption_;
            PushModalScript([colour, &orbCaption](TDialogForm& form) {
                auto& d = static_cast<TPrintout&>(form);
                d.rbFI->SetChecked(true);
                d.rbFIClick();
                for (TCheckBox* b :
                     {d.TwinWheelCB, d.DoubleWheelCB, d.DegreeDialCB, d.CheckBox3, d.CheckBox5, d.CheckBox8})
                    b->SetChecked(true);
                d.isColorBox->SetChecked(colour);
                d.isColorBoxClick();
                d.CheckBox9->SetChecked(colour);
                orbCaption = d.UserDefined1->Caption();
                d.Button3->Click();
            });
            dialog.ShowModal();
        }
        SetIdleHandler(nullptr);
        ClearModalScripts();
        printer_->Chart1 = anna_.get();
        printer_->Chart2 = bela_.get();
    }

    // One page of a chart page kind: the layout page with only that kind's boxes.
    void PrintLayoutPage(const std::vector<TPrintBoxKey>& keys, const std::string& name, bool couple) {
        TPrintLayoutSettings& layout = setup_->PrintLayout;
        const auto kept = layout.Boxes;
        for (TPrintBox& b : layout.Boxes) b.Shown = false;
        for (TPrintBoxKey k : keys) layout.Box(k).Shown = true;
        pictures_.Attach(*printer_, anna_.get(), bela_.get(), &texts_);
        printer_->Chart1 = anna_.get();
        printer_->Chart2 = couple ? bela_.get() : nullptr;
        printer_->ColourPrintout = GetParam().Colour;
        printer_->PageFrom = 0;
        printer_->PageTo = 9999;
        printer_->Sections.fill(0);
        printer_->Sections[psLayoutPage] = -1;
        printer_->PrintPageMask = 2;
        printer_->Printer.FileName = dir_.Path(name + ".pdf");
        const bool cancelled = false;
        printer_->RunJob(cancelled);
        layout.Boxes = kept;
    }

    // Every check of a reader on the pages of the document printed last.
    void InspectPages(const std::string& what, int expectedPages = 0) {
        const TZidPrinter& p = *printer_;
        const std::vector<TPageMark>& marks = p.Printer.Marks();
        const int sheets = p.Printer.PageNumber();
        if (expectedPages) EXPECT_EQ(sheets, expectedPages) << what;
        const int mm = TPrinter::Resolution * 10 / 254;  // pixels of a millimetre, about
        const TRect paper{0, 0, p.Printer.PageWidth(), p.Printer.PageHeight()};
        const TRect printable{4 * mm, 4 * mm, paper.Right - 4 * mm, paper.Bottom - 4 * mm};
        const TRect body{p.LeftX, p.BodyTop, p.RightX + 1, p.BodyBottom + 1};
        // A point code joined to what follows by IN, +, -, X or Z ("SU-MO", "SUINCN", "SUX03Z");
        // a suffix after an abbreviation ("MC-je") is not one.
        const std::regex rawCode(
            R"((SU|MO|ME|VE|MA|JU|SA|UR|NE|PL|NN|SN|AS|MC|DS|IC|DR)(IN|[-+XZ])(?=[A-Z0-9]))");
        for (int page = 1; page <= sheets; ++page) {
            const std::string where = what + ", sheet " + std::to_string(page);
            std::vector<const TPageMark*> blocks, texts, drawn;
            for (const TPageMark& m : marks) {
                if (m.Page != page) continue;
                if (m.IsBlock())
                    blocks.push_back(&m);
                else
                    drawn.push_back(&m);
                if (!m.IsBlock() && m.Item.Kind == dkText) texts.push_back(&m);
            }
            auto within = [&](const TPageMark& m, std::initializer_list<const char*> kinds) {
                for (const TPageMark* b : blocks)
                    for (const char* k : kinds)
                        if (b->Block == k && Inside(m.Item.Rect, b->Item.Rect, mm)) return b;
                return static_cast<const TPageMark*>(nullptr);
            };
            // Body content besides the header and the footer.
            bool content = false;
            for (const TPageMark* b : blocks) content |= b->Block != "header" && b->Block != "footer";
            for (const TPageMark* t : texts) content |= !within(*t, {"header", "footer"});
            EXPECT_TRUE(content) << where << ": only a header and a footer";
            // Blocks apart from each other; chart boxes inside the body.
            for (size_t i = 0; i < blocks.size(); ++i) {
                for (size_t j = i + 1; j < blocks.size(); ++j)
                    EXPECT_FALSE(Intersect(blocks[i]->Item.Rect, blocks[j]->Item.Rect, mm / 4))
                        << where << ": " << blocks[i]->Block << " " << Show(blocks[i]->Item.Rect) << " and "
                        << blocks[j]->Block << " " << Show(blocks[j]->Item.Rect);
                if (ChartBlocks.count(blocks[i]->Block))
                    EXPECT_TRUE(Inside(blocks[i]->Item.Rect, body, 0))
                        << where << ": " << blocks[i]->Block << " " << Show(blocks[i]->Item.Rect)
                        << " leaves the body " << Show(body);
            }
            // Texts: inside the block they run into, apart from other free texts.
            std::vector<const TPageMark*> free;
            for (const TPageMark* t : texts) {
                bool owned = false;
                for (const TPageMark* b : blocks)
                    if (Intersect(t->Item.Rect, b->Item.Rect, mm / 4)) {
                        const bool inBlock = Inside(t->Item.Rect, b->Item.Rect, mm);
                        EXPECT_TRUE(inBlock) << where << ": \"" << t->Item.Text << "\" " << Show(t->Item.Rect)
                                             << " runs into the " << b->Block << " " << Show(b->Item.Rect);
                        owned |= inBlock;
                    }
                if (!owned) free.push_back(t);
            }
            for (size_t i = 0; i < free.size(); ++i)
                for (size_t j = i + 1; j < free.size(); ++j) {
                    const TRect &a = free[i]->Item.Rect, &b = free[j]->Item.Rect;
                    const int overlap = std::min(a.Bottom, b.Bottom) - std::max(a.Top, b.Top);
                    EXPECT_FALSE(Intersect(a, b, 0) && overlap > std::min(a.Height(), b.Height()) / 3)
                        << where << ": \"" << free[i]->Item.Text << "\" and \"" << free[j]->Item.Text
                        << "\" overlap at " << Show(a);
                }
            // No rule of a table, graph or dial drawn through a text of it, nor
            // the edge of a graph's frame.
            for (const TPageMark* t : texts) {
                const TPageMark* owner = within(*t, {"table", "graph", "dial"});
                if (!owner) continue;
                const TRect inner = InflateRect(t->Item.Rect, -mm / 3, -mm / 3);
                for (const TPageMark* m : drawn) {
                    if (m->Item.Kind != dkLine) continue;
                    std::vector<TRect> rules{m->Item.Rect};
                    if (!Thin(m->Item.Rect)) {
                        if (owner->Block != "graph") continue;  // a slanted line of a dial, or a frame
                        // A bar outlined in its own colour has no edge to see.
                        const bool bar = std::any_of(drawn.begin(), drawn.end(), [m](const TPageMark* f) {
                            return f->Item.Kind == dkFill && f->Item.Rect == m->Item.Rect &&
                                   f->Item.Color == m->Item.Color;
                        });
                        if (bar) continue;
                        rules = EdgesOf(m->Item.Rect);
                    }
                    for (const TRect& rule : rules)
                        if (Intersect(rule, inner, 0))
                            ADD_FAILURE()
                                << where << ": a rule " << Show(rule) << " through \"" << t->Item.Text
                                << "\" " << Show(t->Item.Rect) << " in the " << owner->Block;
                }
            }
            // A graph's or dial's texts: apart from each other and inside the block with a margin.
            for (const TPageMark* b : blocks) {
                if (b->Block != "graph" && b->Block != "dial") continue;
                std::vector<const TPageMark*> own;
                for (const TPageMark* t : texts)
                    if (Inside(t->Item.Rect, b->Item.Rect, mm)) own.push_back(t);
                // The frames drawn in the block: outlines not filled in their own colour.
                std::vector<TRect> frames;
                for (const TPageMark* m : drawn)
                    if (m->Item.Kind == dkLine && !Thin(m->Item.Rect) &&
                        Inside(m->Item.Rect, b->Item.Rect, 0) &&
                        std::none_of(drawn.begin(), drawn.end(), [m](const TPageMark* f) {
                            return f->Item.Kind == dkFill && f->Item.Rect == m->Item.Rect &&
                                   f->Item.Color == m->Item.Color;
                        }))
                        frames.push_back(m->Item.Rect);
                auto area = [](const TRect& r) { return (long long)r.Width() * r.Height(); };
                for (const TPageMark* t : own) {
                    EXPECT_TRUE(Inside(t->Item.Rect, InflateRect(b->Item.Rect, -mm / 2, -mm / 2), 0))
                        << where << ": \"" << t->Item.Text << "\" " << Show(t->Item.Rect)
                        << " on the edge of the " << b->Block << " " << Show(b->Item.Rect);
                    // Inside the frame around it with a margin: in a graph the
                    // smallest frame holding the text's middle, in a dial the
                    // dial's frame (its other lines are leaders and ticks).
                    const TRect& r = t->Item.Rect;
                    const TPoint middle{(r.Left + r.Right) / 2, MiddleY(r)};
                    const TRect* frame = nullptr;
                    for (const TRect& f : frames) {
                        if (b->Block == "dial") {
                            if (!frame || area(f) > area(*frame)) frame = &f;
                        } else if (PtInRect(f, middle) && f.Width() > r.Width() && f.Height() > r.Height() &&
                                   (!frame || area(f) < area(*frame))) {
                            frame = &f;
                        }
                    }
                    if (frame)
                        EXPECT_TRUE(Inside(r, InflateRect(*frame, -mm / 4, -mm / 4), 0))
                            << where << ": \"" << t->Item.Text << "\" " << Show(r)
                            << " without a margin in its frame " << Show(*frame) << " of the " << b->Block;
                }
                for (size_t i = 0; i < own.size(); ++i)
                    for (size_t j = i + 1; j < own.size(); ++j) {
                        const TRect &x = own[i]->Item.Rect, &y = own[j]->Item.Rect;
                        if (x == y && own[i]->Item.Text == own[j]->Item.Text)
                            continue;  // one text drawn in parts
                        const TRect core = InflateRect(x, -mm / 4, -mm / 4);
                        EXPECT_FALSE(Intersect(core, InflateRect(y, -mm / 4, -mm / 4), 0))
                            << where << ": \"" << own[i]->Item.Text << "\" " << Show(x) << " and \""
                            << own[j]->Item.Text << "\" " << Show(y) << " overlap in the " << b->Block;
                    }
                // The name headers of one graph in one size.
                std::set<int> nameSizes;
                for (const TPageMark* t : own)
                    if (t->Item.Text.find("ANNA") != std::string::npos ||
                        t->Item.Text.find("BELA") != std::string::npos)
                        nameSizes.insert(t->Item.FontHeight);
                EXPECT_LE(nameSizes.size(), 1u)
                    << where << ": name headers of the " << b->Block << " " << Show(b->Item.Rect) << " in "
                    << nameSizes.size() << " sizes";
            }
            // Running text keeps a margin from the frame lines beside it.
            for (const TPageMark* t : free) {
                const TRect near = InflateRect(t->Item.Rect, mm, -mm / 4);
                for (const TPageMark* m : drawn)
                    if (m->Item.Kind == dkLine && m->Item.Rect.Width() <= 2 &&
                        Intersect(m->Item.Rect, near, 0))
                        ADD_FAILURE() << where << ": \"" << t->Item.Text << "\" " << Show(t->Item.Rect)
                                      << " sits on the frame line " << Show(m->Item.Rect);
            }
            InspectCompatibilityRows(where, texts, drawn);
            for (const TPageMark* m : drawn) {
                // Nothing outside the printable area.
                EXPECT_TRUE(Inside(m->Item.Rect, printable, 0))
                    << where << ": " << (m->Item.Text.empty() ? "a drawing" : "\"" + m->Item.Text + "\"")
                    << " (kind " << m->Item.Kind << ", colour " << std::hex << m->Item.Color << std::dec
                    << ") at " << Show(m->Item.Rect) << " outside the printable area";
                // Colour: none without the colour choice, else only inside the graphs.
                if (Grey(m->Item.Color)) continue;
                if (!GetParam().Colour)
                    ADD_FAILURE() << where << ": colour " << std::hex << m->Item.Color << std::dec << " at "
                                  << Show(m->Item.Rect) << " in a black-and-white printout";
                else if (!within(*m, {"wheel", "dial", "graph", "picture", "band", "rule"}))
                    ADD_FAILURE() << where << ": colour " << std::hex << m->Item.Color << std::dec << " at "
                                  << Show(m->Item.Rect) << " outside the graphs ("
                                  << (m->Item.Text.empty() ? "a drawing" : m->Item.Text) << ")";
            }
            for (const TPageMark* t : texts) {
                std::smatch found;
                EXPECT_FALSE(std::regex_search(t->Item.Text, found, rawCode))
                    << where << ": raw code \"" << found.str(0) << "\" in \"" << t->Item.Text << "\"";
            }
        }
    }

    // The compatibility graph of a sheet, when it has one: each row's caption
    // beside the glyph of its point, with the bars of that point's area; the
    // row captions in one size, the totals' captions in one size.
    void InspectCompatibilityRows(const std::string& where, const std::vector<const TPageMark*>& texts,
                                  const std::vector<const TPageMark*>& drawn) {
        const int mm = TPrinter::Resolution * 10 / 254;
        std::set<std::string> pointGlyphs;
        for (const TCaptionPoint& point : CaptionPoints()) pointGlyphs.insert(point.Glyph);
        std::vector<const TPageMark*> glyphs;
        for (const TPageMark* t : texts)
            if (pointGlyphs.count(t->Item.Text)) glyphs.push_back(t);
        std::set<int> captionSizes;
        int rows = 0;
        for (const TCaptionPoint& point : CaptionPoints()) {
            const std::string harmony = Trim(texts_.GetText(point.Harmony));
            const std::string tension = Trim(texts_.GetText(point.Tension));
            // A caption stands on one line, or on two broken after its colon.
            const auto firstLine = [](const std::string& c) { return c.substr(0, c.find(": ") + 1); };
            const auto lastLine = [](const std::string& c) {
                return c.find(": ") == std::string::npos ? c : c.substr(c.find(": ") + 2);
            };
            const TPageMark* top = nullptr;
            for (const TPageMark* t : texts)
                if ((t->Item.Text == harmony || t->Item.Text == firstLine(harmony)) &&
                    (!top || t->Item.Rect.Top < top->Item.Rect.Top))
                    top = t;
            for (const TPageMark* t : {top}) {
                if (!t) continue;
                ++rows;
                captionSizes.insert(t->Item.FontHeight);
                // Its tension caption below it: the row from the one to the other.
                const TPageMark* u = nullptr;
                for (const TPageMark* v : texts)
                    if ((v->Item.Text == tension || v->Item.Text == lastLine(tension)) &&
                        v->Item.Rect.Top >= t->Item.Rect.Bottom - mm / 4 &&
                        (!u || v->Item.Rect.Top < u->Item.Rect.Top))
                        u = v;
                ASSERT_TRUE(u) << where << ": \"" << tension << "\" not below \"" << harmony << "\"";
                captionSizes.insert(u->Item.FontHeight);
                const int rowTop = t->Item.Rect.Top, rowBottom = u->Item.Rect.Bottom;
                // The glyphs on the row: the point's glyph for both persons.
                std::vector<const TPageMark*> beside;
                for (const TPageMark* g : glyphs)
                    if (rowTop <= MiddleY(g->Item.Rect) && MiddleY(g->Item.Rect) < rowBottom)
                        beside.push_back(g);
                ASSERT_EQ(beside.size(), 2u)
                    << where << ": \"" << harmony << "\" has " << beside.size() << " glyphs beside it";
                EXPECT_LT(u->Item.Rect.Top - t->Item.Rect.Top, beside[0]->Item.Rect.Height() * 2)
                    << where << ": \"" << tension << "\" apart from \"" << harmony << "\"";
                for (const TPageMark* g : beside) {
                    EXPECT_EQ(g->Item.Text, point.Glyph)
                        << where << ": \"" << harmony << "\" beside another glyph";
                    for (const TPageMark* c : {t, u})
                        EXPECT_FALSE(Intersect(g->Item.Rect, c->Item.Rect, 0))
                            << where << ": \"" << c->Item.Text << "\" " << Show(c->Item.Rect)
                            << " over its glyph " << Show(g->Item.Rect);
                }
                // The value bars on the glyphs' line: as long as the point's area scores.
                const bool firstLeft = beside[0]->Item.Rect.Left < beside[1]->Item.Rect.Left;
                const TRect& left = beside[firstLeft ? 0 : 1]->Item.Rect;
                const TRect& right = beside[firstLeft ? 1 : 0]->Item.Rect;
                for (int person = 1; person <= 2; ++person) {
                    const TRect *full = nullptr, *bar = nullptr;
                    for (const TPageMark* m : drawn) {
                        const TRect& r = m->Item.Rect;
                        if (m->Item.Kind != dkFill || r.Bottom <= left.Top || r.Top >= left.Bottom) continue;
                        if (person == 1 ? r.Right > left.Left : r.Left < right.Right) continue;
                        if (m->Item.Color == clWhite && r.Height() < 3 * left.Height() &&
                            r.Top <= MiddleY(left) && MiddleY(left) < r.Bottom)
                            full = &r;
                        else if (m->Item.Color != clWhite && full && r.Left == full->Left &&
                                 r.Top == full->Top)
                            bar = &r;
                    }
                    ASSERT_TRUE(full)
                        << where << ": no bar of person " << person << " beside \"" << harmony << "\"";
                    const double shown = bar ? 100.0 * bar->Width() / full->Width() : 0;
                    EXPECT_NEAR(shown, compatibility_.HarmonyPercent(person, point.Area), 2)
                        << where << ": the harmony bar of person " << person << " beside \"" << harmony
                        << "\"";
                }
            }
        }
        if (!rows) return;
        EXPECT_EQ(rows, 7) << where << ": rows of the compatibility graph";
        EXPECT_EQ(captionSizes.size(), 1u)
            << where << ": the row captions in " << captionSizes.size() << " sizes";
        std::set<int> totalSizes;
        for (int id : {OverallHarmonyText, OverallTensionText})
            for (const TPageMark* t : texts)
                if (t->Item.Text == Trim(texts_.GetText(id))) totalSizes.insert(t->Item.FontHeight);
        EXPECT_EQ(totalSizes.size(), 1u)
            << where << ": the totals' captions in " << totalSizes.size() << " sizes";
    }

    // All text of the document printed last.
    std::string AllText() const {
        std::string all;
        for (const TPageMark& m : printer_->Printer.Marks())
            if (!m.IsBlock() && m.Item.Kind == dkText) all += m.Item.Text + "\n";
        return all;
    }

    TTempFolder dir_;
    std::string orbCaption_;
    std::unique_ptr<TZidSetup> setup_;
    TFixedTexts texts_, english_;
    const TLanguageTexts* textLanguage_ = nullptr;
    TSourceTextTable table_;
    TLanguageDictionary dictionary_;
    TFixedServices services_;
    TReportOrbRows orbs_;
    TNoWaitClock clock_;
    std::unique_ptr<TZidPrinter> printer_;
    std::unique_ptr<THoroscope> anna_, bela_;
    std::unique_ptr<THoroscope> scored1_, scored2_;
    TCompatibility compatibility_;
    struct {
        TWheel wheel1, wheel2;
        TDDial dial30, dial60, dial90;
        TModality modality;
        TElement element;
        void Attach(TZidPrinter& p, THoroscope* a, THoroscope* b, const TLanguageTexts* texts) {
            wheel1.SetHoroscope(a);
            wheel2.SetHoroscope(b);
            wheel1.RelationWheel = &wheel2;
            wheel2.RelationWheel = &wheel1;
            int angle = 30;
            for (TDDial* d : {&dial30, &dial60, &dial90}) {
                d->Language = texts;
                d->SetHoroscope(a);
                d->SetAngle(angle);
                angle += 30;
            }
            for (TGroupGraph* g :
                 {static_cast<TGroupGraph*>(&modality), static_cast<TGroupGraph*>(&element)}) {
                g->SetHoroscope1(a);
                g->SetHoroscope2(b);
            }
            p.Wheel1 = &wheel1;
            p.Wheel2 = &wheel2;
            p.Dial30 = &dial30;
            p.Dial60 = &dial60;
            p.Dial90 = &dial90;
            p.ModalityPicture = &modality;
            p.ElementPicture = &element;
        }
    } pictures_;
};

TEST_P(PageInspector, TheCompleteReportReadsRight) {
    PrintCompleteReport();
    ASSERT_GT(printer_->Printer.PageNumber(), 10);
    InspectPages("the complete report");
    // Without colour no page shows a coloured pixel, pictures included.
    if (!GetParam().Colour)
        EXPECT_EQ(ColouredPages(printer_->Printer.LastFile()), std::vector<int>{}) << "coloured pages";
    // The title picture always; with colour the illustrations and the planet pictures too.
    int pictures = 0;
    for (const TPageMark& m : printer_->Printer.Marks()) pictures += m.Block == "picture";
    EXPECT_GE(pictures, GetParam().Colour ? 1 + 7 + 2 : 1) << "pictures of the report";
    if (GetParam().Language != "UK" && GetParam().Language != "US")
        EXPECT_EQ(orbCaption_, texts_.GetText(268)) << "the Aspects pop-up's user-defined orbs";
    const std::string all = AllText();
    // The symbol explanation prints its table: a row of every group.
    std::map<int, std::string> own;
    ReadStrings(SourceFile("strings", GetParam().Language == "US" ? "UK" : GetParam().Language), own);
    for (const std::string& row : {services_.SymbolLines[4], services_.SymbolLines.back()}) {
        const std::string name = TabField(row, 1);
        EXPECT_NE(all.find(name), std::string::npos) << "symbol table row \"" << name << "\"";
    }
    // Fixed captions in the report's language, not in English.
    std::map<int, std::string> english;
    ReadStrings(SourceFile("strings", "UK"), english);
    for (int id : {977, 973, 974, 975, 976, 40}) {
        EXPECT_NE(all.find(texts_.GetText(id)), std::string::npos) << "heading " << id << " missing";
        if (texts_.GetText(id) != english[id])
            EXPECT_EQ(all.find(english[id] + "\n"), std::string::npos) << "English heading " << english[id];
    }
    // The chart pages' captions: person boxes, dials, graphs, the page word.
    for (int id : {997, 998, 1001, 1002, 1003, 1251, 1256, 100})
        EXPECT_NE(all.find(Trim(texts_.GetText(id))), std::string::npos) << "caption " << id << " missing";
    // The compatibility graph scores the couple's contacts with the language's orb sets.
    EXPECT_EQ(all.find("\n0%\n"), std::string::npos) << "a total of the compatibility graph is 0%";
}

TEST_P(PageInspector, EachChartPageKindReadsRight) {
    struct Kind {
        const char* name;
        std::vector<TPrintBoxKey> keys;
    } const kinds[] = {
        {"single", {pbWheel, pbInformationS, pbSymbol, pbHouses, pbAspects, pbPlanets}},
        {"twin", {pbWheelT, pbWheelX, pbInformationT, pbInformationX, pbPlanetsT, pbPlanetsX}},
        {"double", {pbWheelD, pbInformationD, pbInformationX, pbAspectsD, pbPlanetsD, pbPlanetsXD}},
        {"dials", {pbInformationG, pbInformationXG, pbContact, pbHarmony, pbTension, pbMode, pbElement}},
    };
    TPrintLayoutSettings& layout = setup_->PrintLayout;
    for (const Kind& k : kinds) {
        if (std::string(k.name) == "single") layout.LoadSingleWheelPreset();
        if (std::string(k.name) == "twin") layout.LoadTwinWheelPreset();
        if (std::string(k.name) == "double") layout.LoadDoubleWheelPreset();
        if (std::string(k.name) == "dials") layout.LoadGraphPreset();
        TPageDlg::ApplyPageSettings(layout, *printer_);
        // The single-wheel page is one person's; the others are the couple's.
        const bool single = std::string(k.name) == "single";
        PrintLayoutPage(k.keys, k.name, !single);
        InspectPages(std::string("the ") + k.name + " page", 1);
        // Anna was born on a Monday.
        if (single && (GetParam().Language == "UK" || GetParam().Language == "US"))
            EXPECT_NE(AllText().find("Monday"), std::string::npos) << "the weekday of the birth";
        // French elides "de" before the vowel of the name.
        const std::string title =
            GetParam().Language == "FR" ? "Thème d'Anna Kovacs" : texts_.GetText(982) + " Anna Kovacs";
        if (single) EXPECT_NE(AllText().find(title), std::string::npos) << "the one person's title";
    }
}

std::vector<TInspectCase> Cases() {
    std::vector<TInspectCase> cases;
    for (const std::string& language : ShippedLanguages())
        for (const TPaper& paper : {A4, Letter}) cases.push_back({language, paper, false});
    cases.push_back({"UK", A4, true});
    cases.push_back({"DK", Letter, true});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Languages, PageInspector, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
