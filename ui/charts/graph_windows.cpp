/*
 * Shows the compatibility graph and the element and modality graph, and turns a click on a bar
 * into an interpretation text. A click handler derives text codes from the score, looks them up
 * through the main window, fills in the persons' placeholders and shows the result in a modal
 * TfrmInterp. The compatibility window calculates on its own two charts, filled from person slots
 * 1 and 2, because it loads its own orbs into them; the other window hands the main window's
 * charts straight to its graphs. Both offer introductory memos that a panel's button opens and
 * closes.
 */
#include "ui/charts/graph_windows.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "appdata/language.h"
#include "astro/orb_rows.h"
#include "ui/charts/chart_codes.h"
#include "ui/charts/chart_main_window.h"

namespace {

// The language a text is personalised in: the one the texts are written in.
const TLanguageTexts& PersonalisingLanguage(const TChartMainWindow& main) {
    // Without a separate text language the main window's own language serves.
    const TLanguageTexts* texts = main.TextLanguage();
    return texts ? *texts : main.Language();
}

// Set by the constructors and cleared by the destructors; these pointers don't own the windows.
TCompGraph* compGraphWin = nullptr;
TEMGraph* emGraphWin = nullptr;

constexpr int PanelWidth = 361, PanelHeight = 22;
// The first is shown when no text is found for a click, the second when the clicked bar section
// has no codes.
constexpr int MissingCodeText = 1006, EmptySectionText = 1200;

// Puts a line break between lines but none after the last, so it undoes the splitting in
// TfrmInterp::SetText.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return text;
}

}  // namespace

TCompGraph* CompGraphWin() { return compGraphWin; }

// The memo starts hidden; ToggleIntroMemo gives it its place when it is first opened.
void SetUpIntroMemo(TMemo& memo, TWinControl* parent) {
    memo.SetParent(parent);
    memo.SetReadOnly(true);
    memo.SetWordWrap(true);
    memo.SetColor(clWhite);
    memo.ApplyColor();
    memo.SetVisible(false);
}

// The looked-up title is dropped, and a code without a text gives a fixed sentence instead of an
// empty memo.
void LoadIntroMemo(TMemo& memo, const TChartMainWindow& main, const std::string& code) {
    std::string title, text;
    if (!main.LookupInterpretation(code, title, text)) text = "Text not available";
    memo.SetLines({text});
}

// The place is worked out anew at each toggle, so it follows the window's present size. In a
// client area 600 high the memo is 200 high; above a panel at 570 it starts at 368, which leaves a
// gap of 2.
void ToggleIntroMemo(TMemo& memo, const TControl& panel, bool above) {
    const TWinControl* parent = memo.Parent();
    const int height = std::max((parent ? parent->ClientHeight() : 300) / 3, 40);
    const int top = above ? panel.Top() - 2 - height : panel.Top() + panel.Height() + 2;
    memo.SetBounds(panel.Left(), top, panel.Width(), height);
    memo.SetVisible(!memo.Visible());
}
TEMGraph* EMGraphWin() { return emGraphWin; }

// The toolbar is taken off after scaling: a client area of 1000 by 700 with a toolbar of 30 gives
// 800 by 530.
TSize InterpWindowSize(const TRect& mainClient, int toolbarHeight) {
    return {int(std::trunc(0.8 * mainClient.Width())),
            int(std::trunc(0.8 * mainClient.Height())) - toolbarHeight};
}

// Creates the controls at provisional places. The caller then sets the Show flags, the keyword,
// the text and the meter value, and calls Arrange before showing the window.
TfrmInterp::TfrmInterp(TChartMainWindow& main) {
    const TSize size = InterpWindowSize(main.ClientArea(), main.DockedToolbarHeight());
    SetBounds(0, 0, size.cx, size.cy);
    Label3.SetParent(this);
    Label3.SetBounds(8, 8, 80, 20);
    Label3.SetCaption(main.Language().GetText(1228));
    Label3.Tag = 365;
    Edit3.SetParent(this);
    Edit3.SetBounds(92, 6, std::max(size.cx - 102, 10), 22);
    Memo2.SetParent(this);
    Memo2.SetReadOnly(true);
    AspectMeter1.SetParent(this);
    AspectMeter1.SetKind(mkVerticalBar);
    SpeedButton1.SetParent(this);
    SpeedButton1.SetCaption(">");
    SpeedButton1.OnClick = [&main](TControl*) { main.PlayVideoClip(); };
    Memo2.SetWordWrap(true);
    Memo2.SetColor(RGB(255, 255, 215));
    Memo2.ApplyColor();
    SetCaption(main.Language().GetText(1225));
    main.Language().TranslateForm(*this);
}

// Reads the flags, the keyword and MeterValue as they are now, so it must run after they are set.
void TfrmInterp::Arrange() {
    const int w = ClientWidth(), h = ClientHeight();
    // An empty keyword hides its row even when the flag asks for it, and the memo moves up from 36
    // to 6.
    const bool keyword = ShowKeyword && !Edit3.Text().empty();
    Label3.SetVisible(keyword);
    Edit3.SetVisible(keyword);
    Edit3.SetBounds(Label3.Left() + Label3.Width() + 4, 6, std::max(w - Label3.Width() - 22, 10), 22);
    // The video column of 80 has room for the meter too. In a client width of 500 the memo ends at
    // 412, the button spans 424 to 456 and the meter 464 to 492.
    const int column = ShowVideo ? 80 : ShowMeter ? 40 : 0;
    const int top = keyword ? 36 : 6;
    Memo2.SetBounds(8, top, std::max(w - 16 - column, 10), std::max(h - top - 8, 10));
    SpeedButton1.SetVisible(ShowVideo);
    SpeedButton1.SetBounds(w - column + 4, top, 32, 32);
    AspectMeter1.SetVisible(ShowMeter);
    AspectMeter1.SetBounds(w - 36, top + 3, 28, std::max(h - top - 18, 10));
    AspectMeter1.SetProgress(MeterValue);
}

std::string TfrmInterp::Text() const { return Joined(Memo2.Lines()); }

// The part after the last line break is added even when empty, so an empty text becomes one empty
// line and Text gives back what was set.
void TfrmInterp::SetText(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1)
        lines.push_back(text.substr(start, at - start));
    lines.push_back(text.substr(start));
    Memo2.SetLines(lines);
}

// ---- compatibility graph

TCompGraph::TCompGraph(TChartMainWindow& main) : main_(main) {
    HelpContext = 22;
    // Registered at once, so CompGraphWin already answers while the rest of the window is being
    // built.
    compGraphWin = this;
    Compatibility1.SetParent(this);
    Compatibility1.SetOpaque(false);
    Compatibility1.Language = &main_.Language();
    Compatibility1.onBarClick = [this](TControl*, int u, int b, int s, const std::string& p, TPoint pt) {
        BarClick(u, b, s, p, pt);
    };
    Panel1.SetParent(this);
    Panel1.SetBounds(0, 0, PanelWidth, PanelHeight);
    BitBtn1.SetParent(&Panel1);
    BitBtn1.SetBounds(PanelWidth - PanelHeight, 0, PanelHeight, PanelHeight);
    BitBtn1.SetCaption("^");
    BitBtn1.OnClick = [this](TControl*) { BitBtn1Click(); };
    // A click on the panel, the window or the graph closes the introduction; the button alone
    // opens it.
    Panel1.OnClick = [this](TControl*) { Memo1.SetVisible(false); };
    OnClick = [this](TControl*) { Memo1.SetVisible(false); };
    Compatibility1.OnMouseHit = [this](TControl*) { Memo1.SetVisible(false); };
    SetUpIntroMemo(Memo1, this);
    main_.Language().TranslateComponent(*this);
    // Comes last because it lays out and fills the controls that are set up above.
    InitGraph();
}

TCompGraph::~TCompGraph() {
    // The handler and the two charts are taken from the graph first, so it holds no pointer to
    // them while the members are destroyed.
    Compatibility1.onBarClick = nullptr;
    Compatibility1.SetHoroscope1(nullptr);
    Compatibility1.SetHoroscope2(nullptr);
    if (compGraphWin == this) compGraphWin = nullptr;
}

// Replaces a chart's orbs with the named set. An empty name leaves the chart untouched.
void TCompGraph::LoadChartOrbs(THoroscope& chart, TOrbRows* rows, const std::string& setName) {
    if (setName.empty()) return;
    // Inactive while its orbs change, so that activating it at the end works with the complete
    // set.
    chart.SetActive(false);
    // Zeroing the whole table first keeps values of an earlier set from surviving where the new
    // set has no row. Without orb rows the zeros stay.
    for (int point = 1; point <= 14; ++point)
        for (int slot = 1; slot <= 13; ++slot) chart.SetOrb(slot, point, 0);
    // The leading colons choose the free function; the bare name would find this method.
    if (rows) ::LoadChartOrbs(chart, *rows, setName);
    // A slot without a person has no birth date to calculate: it stays
    // inactive and the graph shows no scores for it.
    if (chart.HoldsPerson()) chart.SetActive(true);
}

void TCompGraph::InitGraph() {
    ApplyLanguage();
    Resize();
    RefreshCharts();
    LoadIntroMemo(Memo1, main_, "Q52");
}

void TCompGraph::BitBtn1Click() { ToggleIntroMemo(Memo1, Panel1, true); }

// Rebuilds both charts from the person slots. The graph is detached first and gets the charts back
// once they are filled, so it doesn't see them half changed.
void TCompGraph::RefreshCharts() {
    Compatibility1.SetHoroscope1(nullptr);
    Compatibility1.SetHoroscope2(nullptr);
    THoroscope* slot1 = main_.Chart(1);
    THoroscope* slot2 = main_.Chart(2);
    Horoscope1.SetActive(false);
    Horoscope2.SetActive(false);
    if (slot1) Horoscope1.AssignBirthData(*slot1);
    if (slot2) Horoscope2.AssignBirthData(*slot2);
    // Each chart must know its partner before LoadChartOrbs activates it.
    Horoscope1.SetPartner(&Horoscope2);
    Horoscope2.SetPartner(&Horoscope1);
    const TLanguage& lang = main_.Language();
    TOrbRows* rows = main_.OrbRows();
    LoadChartOrbs(Horoscope1, rows, lang.GetText(1016));
    LoadChartOrbs(Horoscope2, rows, lang.GetText(1016));
    // The graph has three orb sets of its own; its first is the set the two charts were just
    // given. Without orb rows it keeps those it has.
    if (rows) {
        Compatibility1.LoadOrbs(*rows, 1, lang.GetText(1016));
        Compatibility1.LoadOrbs(*rows, 2, lang.GetText(1015));
        Compatibility1.LoadOrbs(*rows, 3, lang.GetText(1014));
    }
    Compatibility1.SetHoroscope1(&Horoscope1);
    Compatibility1.SetHoroscope2(&Horoscope2);
    Compatibility1.CalculateScores();
    Compatibility1.Invalidate();
}

// With a client height of 400 and a panel of 22, the graph runs from 1 to 370 and the panel from
// 373 to 395.
void TCompGraph::Resize() {
    const int cw = ClientWidth(), ch = ClientHeight();
    Compatibility1.SetBounds(1, 1, std::max(cw - 2, 0), std::max(ch - Panel1.Height() - 9, 0));
    Panel1.SetBounds((cw - Panel1.Width()) / 2, ch - Panel1.Height() - 5, Panel1.Width(), Panel1.Height());
    LoadIntroMemo(Memo1, main_, "Q52");
    // An open memo would keep the place it had in the old size, so it is closed; the next toggle
    // places it anew.
    Memo1.SetVisible(false);
}

void TCompGraph::ApplyLanguage() {
    const TLanguage& lang = main_.Language();
    SetCaption(lang.GetText(1270));
    // Hungarian puts the family name first.
    Compatibility1.SetReverseNames(lang.Country() == "HU");
    Compatibility1.TakeLabels(lang);
    Panel1.SetCaption(lang.GetText(1280));
    LoadIntroMemo(Memo1, main_, "Q52");
    Compatibility1.Invalidate();
}

// Records the click in members, because a popup item chosen later reads them again. An overall
// score, a centre button or a planet symbol leads straight to its text; a click on a bar section
// offers a menu of the texts behind it.
void TCompGraph::BarClick(int userNum, int barNum, int secNum, const std::string& portion, TPoint cPoint) {
    Partner = userNum;
    Bar = barNum;
    Section = secNum;
    Portion = portion;
    KeywordShown = MeterShown = true;
    VideoPath.clear();
    // A click whose score gives no code must not show the previous click's text.
    TextCode.clear();
    ReversedCode.clear();
    LevelCode.clear();
    PopupCodes.clear();
    PopupTitles.clear();
    PopupPositions.clear();
    const std::string point = CompatibilityBarPoint(barNum);
    const int row = CompatibilityBarRow(barNum);
    if (portion == "Planet Symbol" && (barNum == 1 || barNum == 2)) {
        const THoroscope* chart = main_.Chart(userNum);
        // The file name joins the point's code and its sign's code from the person's chart;
        // without a chart the sign is left out.
        VideoPath = std::string(1, main_.CdDriveLetter()) + ":\\rur-3\\ravo-dur\\" +
                    (barNum == 1 ? "Venus\\" : "Mars\\") + point + (chart ? chart->SignCodeOf(point) : "") +
                    ".AVI";
    }
    if (portion == "Harmony" || portion == "Tension") {
        KeywordShown = MeterShown = false;
        TextCode = portion == "Harmony" ? OverallScoreCode('P', Compatibility1.OverallHarmonyPercent())
                                        : OverallScoreCode('N', Compatibility1.OverallTensionPercent());
    } else if (portion == "Center Button") {
        KeywordShown = MeterShown = false;
        // Yields one code for the two persons' signs and one for the reversed order, which
        // ShowBarText tries when the first has no text.
        const TCentreCodes codes =
            CentreButtonCodes(point, Horoscope1.SignCodeOf(point), Horoscope2.SignCodeOf(point));
        TextCode = codes.Text;
        ReversedCode = codes.Reversed;
    } else if (portion == "Planet Symbol") {
        KeywordShown = MeterShown = false;
        // The percentages are those of the clicked person's row. The level code names a second
        // text that is added below the main one.
        const TSymbolCodes codes = PlanetSymbolCodes(row, Compatibility1.HarmonyPercent(userNum, row),
                                                     Compatibility1.TensionPercent(userNum, row));
        TextCode = codes.Text;
        LevelCode = codes.Level;
    }
    if (portion != "Graph") {
        // Set before the text window opens, because its button asks the main window to play the
        // clip.
        if (!VideoPath.empty()) main_.SetVideoClip(VideoPath);
        ShowBarText();
        return;
    }
    const std::vector<std::string>& list =
        secNum == 1 ? Compatibility1.HarmonyCodes(userNum, row) : Compatibility1.TensionCodes(userNum, row);
    if (list.empty()) {
        main_.ShowMessage(main_.Language().GetText(EmptySectionText));
        return;
    }
    PopupMenu1.Items().Clear();
    for (size_t i = 0; i < list.size(); ++i) {
        std::string title, text;
        // Codes without a text or a title get no menu item, so item numbers and list positions can
        // differ. If the second of three codes is skipped, items 0 and 1 stand for positions 0 and
        // 2.
        if (main_.LookupInterpretation(list[i], title, text) && !title.empty()) {
            const int item = int(PopupCodes.size());
            PopupCodes.push_back(list[i]);
            PopupTitles.push_back(title);
            PopupPositions.push_back(int(i));
            PopupMenu1.Items().Add(title)->OnClick = [this, item](TMenuItem*) { PopupItemClick(item); };
        }
    }
    // The click point is relative to the graph, while the menu opens at screen coordinates.
    const TPoint screen = Compatibility1.ClientToScreen(cPoint);
    PopupMenu1.Popup(screen.X, screen.Y);
}

// Translates the item number into the position in the full code list, which ShowBarText uses for
// both the code and its score.
void TCompGraph::PopupItemClick(int item) {
    if (item < 0 || item >= int(PopupCodes.size())) return;
    ShowBarText(PopupPositions[size_t(item)]);
}

// The arguments are person slots, and the first is the one the text is about. Trans1 is shared
// working space, so the result is copied out before the next call overwrites it.
std::string TCompGraph::Expand(const std::string& text, int first, int second) {
    Trans1.TransLines = {text};
    Trans1.ExpandPlaceholders(main_.Chart(first), main_.Chart(second), first, PersonalisingLanguage(main_));
    return Joined(Trans1.TransLines);
}

// Shows the text for the click that BarClick recorded. The list position matters for a bar section
// alone; the other portions already have their code in TextCode.
void TCompGraph::ShowBarText(int listPosition) {
    const int row = CompatibilityBarRow(Bar);
    if (Portion == "Graph") {
        const std::vector<std::string>& list = Section == 1 ? Compatibility1.HarmonyCodes(Partner, row)
                                                            : Compatibility1.TensionCodes(Partner, row);
        if (listPosition < 0 || listPosition >= int(list.size())) return;
        TextCode = list[size_t(listPosition)];
    }
    // The clicked person comes first: Partner 2 gives slots 2 and 1, any other value 1 and 2.
    int first = Partner == 2 ? 2 : 1;
    int second = first == 1 ? 2 : 1;
    std::string title, text;
    bool found = !TextCode.empty() && main_.LookupInterpretation(TextCode, title, text);
    if (!found && Portion == "Center Button" && !ReversedCode.empty()) {
        found = main_.LookupInterpretation(ReversedCode, title, text);
        // The reversed text describes the pair the other way round, so the persons must change
        // places too or the names would land in the wrong roles.
        if (found) first = 2, second = 1;
    }
    if (!found) {
        main_.ShowInformation(main_.Language().GetText(MissingCodeText));
        return;
    }
    TfrmInterp win(main_);
    win.ShowKeyword = KeywordShown;
    win.ShowMeter = MeterShown;
    win.ShowVideo = Portion == "Planet Symbol" && (Bar == 1 || Bar == 2);
    if (Portion == "Graph") {
        // The scores run parallel to the codes, so the same position serves both. If the score
        // list is shorter, the meter keeps its starting value.
        const std::vector<std::string>& scores = Section == 1 ? Compatibility1.HarmonyScores(Partner, row)
                                                              : Compatibility1.TensionScores(Partner, row);
        if (listPosition < int(scores.size()))
            win.MeterValue = std::atoi(scores[size_t(listPosition)].c_str());
    }
    win.Edit3.SetText(title);
    std::string shown = Expand(text, first, second);
    std::string levelTitle, levelText;
    // The level text is optional: when it isn't found the main text stands alone, and its title
    // isn't shown.
    if (Portion == "Planet Symbol" && !LevelCode.empty() &&
        main_.LookupInterpretation(LevelCode, levelTitle, levelText))
        shown += "\n" + Expand(levelText, first, second);
    win.SetText(shown);
    Compatibility1.Invalidate();
    win.Arrange();
    win.ShowModal();
}

// ---- element and modality graph

TEMGraph::TEMGraph(TChartMainWindow& main) : main_(main) {
    HelpContext = 52;
    emGraphWin = this;
    Tag = 1250;
    Modality1.SetParent(this);
    Element1.SetParent(this);
    Modality1.SetOpaque(false);
    Element1.SetOpaque(false);
    Modality1.onBarClick = [this](TControl*, int u, int t, int s) { Modality1BarClick(u, t, s); };
    Element1.onBarClick = [this](TControl*, int u, int t, int s) { Element1BarClick(u, t, s); };
    for (TPanel* p : {&Panel1, &Panel2}) {
        p->SetParent(this);
        p->SetBounds(0, 0, PanelWidth, PanelHeight);
    }
    // The numbers cross over: BitBtn2 sits on Panel1 and opens Memo2, the modality introduction,
    // while BitBtn1 sits on Panel2 and opens Memo1 for the elements.
    BitBtn2.SetParent(&Panel1);
    BitBtn1.SetParent(&Panel2);
    for (TButton* b : {&BitBtn2, &BitBtn1}) {
        b->SetBounds(PanelWidth - PanelHeight, 0, PanelHeight, PanelHeight);
        b->SetCaption("^");
    }
    BitBtn1.OnClick = [this](TControl*) { BitBtn1Click(); };
    BitBtn2.OnClick = [this](TControl*) { BitBtn2Click(); };
    Panel1.OnClick = [this](TControl*) { Memo2.SetVisible(false); };
    Panel2.OnClick = [this](TControl*) { Memo1.SetVisible(false); };
    auto hideBoth = [this](TControl*) {
        Memo1.SetVisible(false);
        Memo2.SetVisible(false);
    };
    OnClick = hideBoth;
    Modality1.OnMouseHit = hideBoth;
    Element1.OnMouseHit = hideBoth;
    SetUpIntroMemo(Memo1, this);
    SetUpIntroMemo(Memo2, this);
    main_.Language().TranslateComponent(*this);
    // Both graphs work directly on the main window's charts of slots 1 and 2 and calculate their
    // scores here, before ApplyLanguage gives them their titles.
    for (TGroupGraph* g : {static_cast<TGroupGraph*>(&Modality1), static_cast<TGroupGraph*>(&Element1)}) {
        g->Language = &main_.Language();
        g->SetHoroscope1(main_.Chart(1));
        g->SetHoroscope2(main_.Chart(2));
        g->CalculateScores();
    }
    Resize();
    ApplyLanguage();
}

TEMGraph::~TEMGraph() {
    Modality1.onBarClick = nullptr;
    Element1.onBarClick = nullptr;
    // The charts come from the main window, so the graphs let go of them before they are
    // destroyed.
    for (TGroupGraph* g : {static_cast<TGroupGraph*>(&Modality1), static_cast<TGroupGraph*>(&Element1)}) {
        g->SetHoroscope1(nullptr);
        g->SetHoroscope2(nullptr);
    }
    if (emGraphWin == this) emGraphWin = nullptr;
}

// Stacks modality graph, Panel1, element graph and Panel2. With a client height of 600 and panels
// of 22, they span 1 to 259, 264 to 286, 288 to 558 and 573 to 595.
void TEMGraph::Resize() {
    const int cw = ClientWidth(), ch = ClientHeight();
    const int ph = Panel1.Height(), pw = Panel1.Width();
    Modality1.SetBounds(1, 1, std::max(cw - 2, 0), std::max(ch / 2 - ph - 20, 0));
    Panel1.SetBounds((cw - pw) / 2, Modality1.Top() + Modality1.Height() + 5, pw, ph);
    Panel2.SetBounds((cw - pw) / 2, ch - Panel2.Height() - 5, pw, Panel2.Height());
    const int elementTop = Panel1.Top() + ph + 2;
    Element1.SetBounds(1, elementTop, std::max(cw - 2, 0), std::max(Panel2.Top() - 15 - elementTop, 0));
}

void TEMGraph::ApplyLanguage() {
    const TLanguage& lang = main_.Language();
    SetCaption(lang.GetText(1250));
    const bool reverse = lang.Country() == "HU";
    Modality1.SetReverseNames(reverse);
    Element1.SetReverseNames(reverse);
    Element1.TitleText = lang.GetText(1251);
    // GroupTexts counts from 1: the elements take texts 1252 to 1255, and the modalities below
    // take 1257 to 1259.
    for (int k = 1; k <= 4; ++k) Element1.GroupTexts[size_t(k)] = lang.GetText(1251 + k);
    Modality1.TitleText = lang.GetText(1256);
    for (int k = 1; k <= 3; ++k) Modality1.GroupTexts[size_t(k)] = lang.GetText(1256 + k);
    Panel1.SetCaption(lang.GetText(1260));
    Panel2.SetCaption(lang.GetText(1261));
    LoadIntroMemo(Memo2, main_, "Q53");
    LoadIntroMemo(Memo1, main_, "Q54");
    Modality1.SetEnabled(true);
    Element1.SetEnabled(true);
    Modality1.Invalidate();
    Element1.Invalidate();
}

// Closes the other memo first so that one introduction is open at a time; this one drops down over
// the element graph.
void TEMGraph::BitBtn2Click() {
    Memo1.SetVisible(false);
    ToggleIntroMemo(Memo2, Panel1, false);
}

// Panel2 lies at the window's lower edge, so its memo opens upwards.
void TEMGraph::BitBtn1Click() {
    Memo2.SetVisible(false);
    ToggleIntroMemo(Memo1, Panel2, true);
}

void TEMGraph::Modality1BarClick(int user, int cType, int score) {
    GroupClick(false, Modality1, user, cType, score);
}
void TEMGraph::Element1BarClick(int user, int cType, int score) {
    GroupClick(true, Element1, user, cType, score);
}

// Shows the text for a clicked group bar. The codes depend on the clicked score and on the other
// person's percentage for the same group, so a click for user 1 also reads user 2.
void TEMGraph::GroupClick(bool element, TGroupGraph& graph, int user, int cType, int score) {
    const int other = user == 1 ? 2 : 1;
    const TGroupCodes codes = GroupBarCodes(element, cType, score, graph.Percent(other, cType));
    FirstCode = codes.First;
    SecondCode = codes.Second;
    TfrmInterp win(main_);
    win.ShowMeter = win.ShowVideo = false;
    THoroscope* chart = main_.Chart(user);
    auto expand = [&](const std::string& text) {
        Trans1.TransLines = {text};
        // The clicked person's chart stands in both places, so the placeholders of either role are
        // filled from that chart.
        Trans1.ExpandPlaceholders(chart, chart, user, PersonalisingLanguage(main_));
        return Joined(Trans1.TransLines);
    };
    std::string title, text, shown;
    // The first code supplies the title and the opening text, the second is added on a new line. A
    // code that isn't found is skipped, and with neither found the window opens with an empty
    // text.
    if (main_.LookupInterpretation(FirstCode, title, text)) {
        win.Edit3.SetText(title);
        shown = expand(text);
    }
    std::string title2, text2;
    if (main_.LookupInterpretation(SecondCode, title2, text2))
        shown += (shown.empty() ? "" : "\n") + expand(text2);
    win.SetText(shown);
    win.Arrange();
    win.ShowModal();
}
