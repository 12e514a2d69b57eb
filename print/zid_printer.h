#pragma once
// TZidPrinter: the one print-job driver. It turns page settings in
// millimetres into printer pixels, flows text in columns with lazy page
// breaks (a page is ended only when something is drawn on the next one, so
// a document never ends with a blank sheet, and pages outside
// PageFrom..PageTo are counted but neither drawn nor ejected), draws page
// headers and footers, and runs jobs: chart pages, the symbol explanation
// and the interpretation report, for the charts loaded or for a list of
// stored persons.
//
// Callers fill the job description (section page entries, PrintPageMask,
// charts, pictures, Language) directly before they start a job.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appdata/print_layout.h"
#include "platform/gui/canvas.h"
#include "platform/gui/printer.h"

class THoroscope;
class TWheel;
class TDDial;
class TElement;
class TModality;
class TLabel;
class TLanguageTexts;

// Section page entries (1-based, 0 off, -1 on).
enum TPrintSection {
    psAlways = 1,
    psTwinWheel = 3,
    psDoubleWheel = 4,
    psDegreeDial = 5,
    psRelationship = 6,
    psSymbols = 7,
    psCompatibility = 8,
    psIllustrations = 9,
    psLayoutPage = 10,
    psReport = 11
};

// What the driver takes from the program's data: the stored person of a
// name (a job over a list of persons), the symbol explanation table of
// the current language (help record 11001: a heading line, then one line a
// row, cells separated by tabs) and the states' names in that language.
class TPrintServices {
public:
    virtual ~TPrintServices() = default;
    virtual bool LoadPerson(THoroscope& chart, const std::string& first, const std::string& last) = 0;
    virtual std::vector<std::string> SymbolExplanationLines() = 0;
    // The state's name in the current language (charts and persons' records
    // hold the atlas's STATES name); the name itself when it has none.
    virtual std::string ShownStateName(const std::string& stateName) = 0;
};

class TZidPrinter {
public:
    // The chart page boxes come from the settings given here (the program's
    // settings object keeps them; they and the services must outlive the driver).
    TZidPrinter(TPrintLayoutSettings& setup, TPrintServices& services);
    ~TZidPrinter();
    TZidPrinter(const TZidPrinter&) = delete;
    TZidPrinter& operator=(const TZidPrinter&) = delete;

    // ---- geometry and text flow (PrepareGeometry)
    std::array<int, 6> ColumnLeft{};
    int CurrentColumn = 0;
    int CursorY = 0;
    int HeadingHeight = 0;
    int LineHeight = 0;
    int FooterLineHeight = 0;
    long double PixelsPerMmX = 0, PixelsPerMmY = 0;
    int TickLength = 0;
    int ColumnWidth = 0;
    int LeftX = 0, RightX = 0;
    int HeaderY = 0;
    int BodyTop = 0, BodyBottom = 0;
    int FooterY = 0;

    // ---- texts
    std::string PairName;
    std::string Title;
    std::string PageWord;

    // ---- page settings (copied in from the stored settings before every job)
    int PageFrom = 1, PageTo = 9999;
    int Columns = 1;
    int HeaderMargin = 10, TopMargin = 20, LeftMargin = 15, RgtMargin = 10, BottomMargin = 20,
        FooterMargin = 10;
    int ColumnSpace = 110, LineSpace = 110;
    TFont TitleFont, SubTitleFont, BodyFont, HeaderFont;

    // ---- settings the driver reads (kept by the settings object)
    TPrintLayoutSettings* Setup;             // the chart page boxes; not owned
    TColor TitleBoxColor = clSilver;         // [Goodies] "TitleBoxColor"
    TFontCharset Charset = DEFAULT_CHARSET;  // the user interface's character set
    std::string OrbSetName;                  // [System] "OrbisName"

    // ---- the job (not owned)
    TWheel* Wheel1 = nullptr;
    TDDial* Dial30 = nullptr;
    TDDial* Dial60 = nullptr;
    TDDial* Dial90 = nullptr;
    TWheel* Wheel2 = nullptr;
    TElement* ElementPicture = nullptr;
    TModality* ModalityPicture = nullptr;
    // Clears each picture pointer above that points at the given picture of
    // a window that goes, so that the driver keeps no picture that is gone.
    void ForgetPictures(const TWheel& wheel1, const TWheel& wheel2, const TDDial& dial30,
                        const TDDial& dial60, const TDDial& dial90, const TModality& modality,
                        const TElement& element);
    THoroscope* Chart1 = nullptr;
    THoroscope* Chart2 = nullptr;
    const TLanguageTexts* Language = nullptr;
    // The main window's first two charts; the chart pages take the partner from them.
    THoroscope* MainChart1 = nullptr;
    THoroscope* MainChart2 = nullptr;
    bool PageEmpty = true;
    bool NoPageYet = true;
    int PageNumber = 0;
    TLabel* ProgressControl = nullptr;
    int PrintPageMask = 0;
    std::vector<std::string> NameList;  // "first#last" per person
    std::string ReportStyle;
    std::array<int, 12> Sections{};  // entries 1..11 (entry 0 unused)
    bool Section(TPrintSection s) const { return Sections[s] != 0; }

    // Prints the interpretation report of the main window's first chart
    // (set by the printout dialog for its job).
    std::function<void(TZidPrinter& printer)> OnPrintReport;
    // Colour printout; false prints every colour as grey.
    bool ColourPrintout = true;

    // The printer the jobs go to.
    TPrinter Printer;
    TCanvas& Canvas() { return Printer.Canvas(); }

    // ---- driver operations
    // Notes a block of the current page as laid out (a wheel, a table, a
    // text column ...), for the checks that read a page as a reader does.
    void MarkBlock(const std::string& kind, const TRect& r) {
        if (PageInRange()) Printer.MarkBlock(kind, r);
    }
    bool CanPrint();
    bool PrepareGeometry();
    bool PageInRange() const { return PageFrom <= PageNumber && PageNumber <= PageTo; }
    bool StartPendingPage();
    void PrintText(int x, int y, const std::string& text);
    void PrintHeading(const std::string& text);
    void NextColumn();
    void BreakPage();
    void DrawHeaderFooter();
    void SetPageNumber(int n);
    void ShowProgressText(const std::string& text);
    std::string PrinterName() const;
    TRect BoxToPixels(int x, int y, int width, int height) const;
    TRect BoxToPixels(const TPrintBox& box) const { return BoxToPixels(box.X, box.Y, box.Width, box.Height); }
    void TextCentredInRect(int left, int top, int right, int bottom, const std::string& text);
    void TextLeftInRect(int left, int top, int right, int bottom, const std::string& text);
    void TextRightInRect(int left, int top, int right, int bottom, const std::string& text);
    bool TestPrint();
    // Prints the job; raises EPrinter when a document came out without a mark
    // on it (and the job was not cancelled).
    void RunJob(const bool& cancelled);

    // ---- chart pages
    void DrawTwinWheelPage();
    void DrawDoubleWheelPage();
    void DrawDegreeDialPage();
    void DrawLayoutPage();
    void DrawWheelBox(const TPrintBox& box, int wheel);
    void DrawDialBox(const TPrintBox& box, int dial);
    void DrawGraphBox(const TPrintBox& box, int graph);

    // ---- chart page tables (partner: false the first chart, true the partner)
    void DrawPersonBox(const TPrintBox& box, bool partner);
    void DrawBirthDataGrid(const TPrintBox& box);
    void DrawSymbolKey(const TPrintBox& box);
    void DrawHouseTable(const TPrintBox& box);
    void DrawPlanetTable(const TPrintBox& box, bool partner);
    void DrawSinglePlanetTable(const TPrintBox& box);
    void DrawSynastryGrid(const TPrintBox& box);
    void DrawAspectGrid(const TPrintBox& box);

    // ---- symbol explanation
    void PrintSymbolExplanation();

private:
    // The PDF save dialog's title and filter in the user's language.
    void NameSaveDialog();

    // Keeps the canvas's pen, brush and font over one block, so that no
    // colour or font outlives the block that set it.
    class TKeptCanvas {
    public:
        explicit TKeptCanvas(TCanvas& canvas)
            : canvas_(canvas), pen_(canvas.Pen), brush_(canvas.Brush), font_(canvas.Font) {}
        ~TKeptCanvas() {
            canvas_.Pen = pen_;
            canvas_.Brush = brush_;
            canvas_.Font = font_;
        }
        TKeptCanvas(const TKeptCanvas&) = delete;
        TKeptCanvas& operator=(const TKeptCanvas&) = delete;

    private:
        TCanvas& canvas_;
        TPen pen_;
        TBrush brush_;
        TFont font_;
    };
    std::string Text(int id) const;
    std::string PairTitle() const;
    bool CheckCancel(const bool& cancelled);
    bool SheetFollows() const;
    void RunPass(const bool& cancelled);
    void DrawTestFrame();
    void StartChartPage();
    const TPrintBox& LayoutBox(TPrintBoxKey key) const;
    THoroscope* Partner() const;
    void DrawAspectCell(int left, int top, int right, int bottom, int slot, long double deviation);
    void Line(int x1, int y1, int x2, int y2);
    void Outline(const TRect& r);
    void SetCanvasFace(const std::string& face, int height, TFontStyles style = 0);
    int footerPage_ = 0;  // page whose header and footer are drawn
    TPrintServices& services_;
};

// The program's one driver, bound to the program's settings (ZidSetup).
TZidPrinter& ZidPrinter();

// Tab-separated cells.
int CountTabs(const std::string& text);
std::string TabField(const std::string& text, int n);
