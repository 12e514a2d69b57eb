#pragma once
// TPreview: composes the interpretation report of a couple on the print-job
// driver's canvas: a title page with the introduction (or the summary), up to
// four topic sections of interpretation texts and the compatibility graph.
//
// Every page is laid out, but only pages within the driver's PageFrom..PageTo
// are drawn and begun, so a page range prints exactly the pages it names. A
// sheet is ended only when something was drawn on it. The report's pauses go
// through one clock (TReportClock) that tests and unattended printing replace
// by one that does not wait. The go-on flag ends the report at its next check.

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gui/canvas.h"
#include "print/report_markup.h"

class TZidPrinter;
class THoroscope;
class TCompatibility;
class TElement;
class TModality;
class TOrbRows;

// The pauses of the report. WaitSeconds returns after about n seconds or as
// soon as goOn answers false.
class TReportClock {
public:
    virtual ~TReportClock() = default;
    virtual void WaitSeconds(int n, const std::function<bool()>& goOn);
};

// Summary grades of a score (rounded half to even); empty when the score has none.
std::string ElementGrade(double score);
std::string ModalityGrade(double score);
std::string AreaGrade(double score);     // "XA".."XE"
std::string PartnerGrade(double score);  // "01", "23", "45"

// The program's clock: the pauses once gave a printer's spooler time; the
// print engine now takes whole documents, so a pause only lets the events
// that are waiting (a Cancel) through and goes on at once.
class TEventsOnlyClock : public TReportClock {
public:
    void WaitSeconds(int n, const std::function<bool()>& goOn) override;
};

// A clock that never waits (tests, "--no-wait" printing); it counts the seconds asked for.
class TNoWaitClock : public TReportClock {
public:
    long long Seconds = 0;
    void WaitSeconds(int n, const std::function<bool()>&) override { Seconds += n; }
};

// What the report reads of the printout dialog.
struct TReportChoices {
    bool Summary = false;  // "Interpretation Summary" instead of the introduction
    bool GeneralBackground = true, SoulMate = true, LoveAndSex = true, OtherIssues = true;
    bool Illustrations = false;
};

class TPreview {
public:
    // The program folder holds "bmps" with the title picture (TitlePictureFile),
    // the symbol pictures and the illustrations.
    TPreview(TZidPrinter& printer, TInterpTextTable& texts, const TLanguageTexts& language,
             const TReportDictionary& dictionary, const std::string& programFolder);
    ~TPreview();
    static constexpr const char* TitlePictureFile = "ZidTitle.bmp";

    TReportChoices Choices;
    std::string ProgramFolder;  // where "bmps" lies
    TOrbRows* OrbRows = nullptr;
    // The main window's chart slots 1 and 2 (titles, ruler texts); the report's charts when not given.
    THoroscope* Slot1 = nullptr;
    THoroscope* Slot2 = nullptr;  // the orb table of the language; no orbs are loaded without it
    TReportText Text;             // the holders and the line breaker
    // The progress window's printer line.
    std::function<void(const std::string&)> OnPrinterLine;
    // A message box of the report.
    std::function<void(const std::string&)> OnMessage;
    void SetClock(TReportClock* clock) { clock_ = clock ? clock : &realClock_; }

    // ---- report state
    THoroscope* Chart1 = nullptr;
    THoroscope* Chart2 = nullptr;
    bool Single = false;
    std::string Name1, Name2, TitleLine;
    std::vector<std::string> Col1Codes, Col2Codes, WideCodes;
    int IllustrationNumber = 1;
    bool IllustrationTried = false;
    bool GoOn = false;
    // Working copies of the couple for the graphs and the summary.
    THoroscope* Horoscope1() const { return horoscope1_.get(); }
    THoroscope* Horoscope2() const { return horoscope2_.get(); }
    TCompatibility& Compatibility();

    // ---- page state (printer pixels)
    int Left = 0, Right = 0, Top = 0, Bottom = 0, ColumnWidth = 0, Column2X = 0, Gap = 50;
    int X = 0, Y = 0;
    int Column1Bottom = 0, Column2Bottom = 0;
    TFont BodyFont, TitleFont, SubTitleFont, HeaderFont;
    int LineHeight = 0, TitleLineHeight = 0, HeaderLineHeight = 0;  // full integers: 600 dpi
    bool FirstPage = false, TitleFlag = false;

    void PrintReport(THoroscope* chart);
    void PrintPointBlocks(const std::string& p, TColor shade);
    void PrintNatalAspects(const std::string& p);
    void PrintCrossAspects(const std::string& p);
    void PrintDescendantBlocks();
    void PrintIntroduction();

    // ---- the summary (summary.cpp)
    void PrintSummary();
    void PrintElementSummary(int k);
    void PrintModalitySummary(int k);
    void PrintAreaSummary(int k);
    std::vector<std::string> CollectAreaAspectCodes(const std::string& p);
    void PrintSummaryText();
    void PrintStarredText();
    TElement& Element1();
    TModality& Modality1();

    void SetupPage();
    void SetCanvasFont(const TFont& font);
    bool PageInRange() const;
    void StartPage();
    void PrintPageHeader();
    void PrintHeading(const std::string& text, int size);
    void PrintColumns();
    void PrintShadedBlock(TColor shade);
    void PrintBoxedBlock();
    void PrintSymbolBlock(char symbol, TColor starColour, TColor textColour);
    void DrawPendingIllustrations();
    void PrintCompatibilityGraph();
    void DrawLine(int x1, int y1, int x2, int y2);
    void WaitSeconds(int n);

    // Text width in the canvas's current font, cached per font and token.
    int TextWidth(const std::string& text);
    TCanvas& Canvas();

private:
    void Write1(), Write2(), WriteWide();
    void Columns();
    void Wide(const std::string& code);
    void Check();
    void ClearLists();
    bool BottomCheck() const { return Y > Bottom - 2 * LineHeight; }
    // The room between a band's or a frame's edge and the text in it: 2 mm.
    int InnerMargin() const;
    void TextOut(int x, int y, const std::string& text);
    // Notes a block of the page (a picture, a band, the graph) as laid out.
    void Mark(const std::string& kind, const TRect& r);
    bool DrawPicture(const std::string& file, const TRect& r, bool wait = true);
    void GeneralBackground();
    void SoulMate();
    void LoveAndSex();
    void OtherIssues();
    void ProcessReportMessages();
    void PrintIntroductionSteps(int& step);
    std::string Str(int id) const;

    TZidPrinter& printer_;
    TInterpTextTable& texts_;
    const TLanguageTexts& language_;
    TReportClock realClock_;
    TReportClock* clock_ = &realClock_;
    bool sheetHasContent_ = false;
    // Something was put below the current page's header (also on a page out of the range).
    bool bodyDrawn_ = false;
    bool italic1_ = false, italic2_ = false;
    std::unordered_map<std::string, int> widths_;
    std::unique_ptr<TCompatibility> compatibility_;
    // The pairs of points whose natal ('N') or cross ('X') aspects the report
    // has walked: a pair comes once, under the first of its two points.
    std::set<std::string> walkedPairs_;
    bool FirstWalk(char kind, const std::string& p, const std::string& q);
    std::unique_ptr<THoroscope> horoscope1_, horoscope2_;
    std::unique_ptr<TElement> element_;
    std::unique_ptr<TModality> modality_;
    TTransMsg trans1_;
    std::string Expanded(bool slot1First = true);
    void PrintCodePair(const std::string& c1, const std::string& c2);
    void PrintTextLines(int indent);
    void RefreshWorkingCharts();
};
