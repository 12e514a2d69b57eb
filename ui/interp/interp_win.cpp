#include "ui/interp/interp_win.h"

#include <algorithm>

#include "appdata/font_setting.h"
#include "appdata/language.h"
#include "appdata/text_table.h"
#include "appdata/window_placement.h"
#include "appdata/zid_setup.h"
#include "astro/draw/glyphs.h"
#include "astro/draw/possessive.h"
#include "astro/draw/trans_msg.h"
#include "astro/horoscope.h"
#include "platform/gui/dialog_form.h"
#include "platform/gui/form_scaling.h"
#include "platform/gui/place_control.h"

namespace {

TInterpWin* instance = nullptr;

constexpr TColor PaleYellow = RGB(255, 255, 224);

std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace

std::vector<std::string> ExpandKeywordMarkers(const std::vector<std::string>& lines, TInterpTextTable& texts,
                                              const std::string& psKey, const std::string& drKey) {
    std::string text = Join(lines);
    std::size_t pos = text.find("%PS");
    if (pos != std::string::npos && pos > 0 && !psKey.empty() && texts.FindCode(psKey))
        text = text.substr(0, pos - 1) + ParagraphMark + Join(texts.TextK()) + ParagraphMark +
               text.substr(pos + 3);
    pos = text.find("%DR");
    if (pos != std::string::npos && pos > 0 && !drKey.empty() && texts.FindCode(drKey))
        text = text.substr(0, pos - 1) + ParagraphMark + Join(texts.TextK()) + text.substr(pos + 3);
    return Split(text);
}

TInterpWin* TInterpWin::Instance() { return instance; }

TInterpWin::TInterpWin(TInterpMainWindow& main, TInterpTextTable& texts)
    : main_(main), texts_(texts), entries_(texts) {
    HelpContext = 30;
    instance = this;
    Tag = 1225;
    SetBounds(0, 0, 640, 480);
    CreateComponents();
    resizing_ = false;
    timer_.SetInterval(150);
    timer_.SetOnTimer([this] { Timer1Timer(); });
    timer_.SetEnabled(true);
    AspectMeter1->SetForeColor(main_.Setup().GraphColor);
    ArrangeControls();
    ApplyLanguage();
    Mutual->SetColor(PaleYellow);
    Memo3->SetColor(PaleYellow);
    Memo3->ApplyColor();
    main_.SetTopicToolbarVisible(true);
    InterpPanel->SetColor(main_.Setup().InterpretationBackgroundColor);
    THoroscope* chart1 = main_.Chart(1);
    if (chart1 && chart1->Active()) {
        RebuildEntries();
        MainTitle->SetItemIndex(0);
        Subtitle->SetItemIndex(0);
    }
}

TInterpWin::~TInterpWin() {
    if (instance == this) instance = nullptr;
}

void TInterpWin::CreateComponents() {
    Panel2 = Place<TPanel>(this, 4, 0, 632, 136);
    Label1 = Place<TLabel>(Panel2, 8, 10, 94, 17);
    Label1->Tag = 1226;
    Label1->SetCaption("&Main Title:");
    Label2 = Place<TLabel>(Panel2, 8, 38, 94, 17);
    Label2->Tag = 1227;
    Label2->SetCaption("Subtitle:");
    Label3 = Place<TLabel>(Panel2, 8, 66, 94, 17);
    Label3->Tag = 1228;
    Label3->SetCaption("KeyWord:");
    MainTitle = Place<TComboBox>(Panel2, 106, 6, 276, 23);
    MainTitle->OnChange = [this](TControl* s) { MainTitleChange(s); };
    Subtitle = Place<TComboBox>(Panel2, 106, 34, 276, 23);
    Subtitle->OnChange = [this](TControl* s) { SubTitleChange(s); };
    PanelKW = Place<TPanel>(Panel2, 106, 62, 276, 23);
    PanelKW->SetLowered(true);
    Label5 = Place<TLabel>(PanelKW, 4, 3, 290, 17);
    Label5->Font.Color = clNavy;
    Button1 = Place<TSpeedButton>(Panel2, 386, 6, 23, 23);
    Button1->SetCaption("<");
    Button1->OnClick = [this](TControl* s) { Button1Click(s); };
    Button2 = Place<TSpeedButton>(Panel2, 408, 6, 23, 23);
    Button2->SetCaption(">");
    Button2->OnClick = [this](TControl* s) { Button2Click(s); };
    Button4 = Place<TSpeedButton>(Panel2, 386, 34, 23, 23);
    Button4->SetCaption("<");
    Button4->OnClick = [this](TControl* s) { Button4Click(s); };
    Button3 = Place<TSpeedButton>(Panel2, 408, 34, 23, 23);
    Button3->SetCaption(">");
    Button3->OnClick = [this](TControl* s) { Button3Click(s); };
    SoundX = Place<TSpeedButton>(Panel2, 386, 62, 23, 23);
    SoundX->SetCaption("\u266A");
    SoundX->SetVisible(false);
    SoundX->OnClick = [this](TControl* s) { PlaySoundX(s); };
    SoundZ = Place<TSpeedButton>(Panel2, 408, 62, 23, 23);
    SoundZ->SetCaption("\u266A");
    SoundZ->SetVisible(false);
    SoundZ->OnClick = [this](TControl* s) { SoundZClick(s); };
    AspectMeter1 = Place<TAspectMeter>(Panel2, 600, 6, 23, 101);
    AspectMeter1->SetVisible(false);
    Image1 = Place<TImage>(Panel2, 8, 96, 32, 32);
    Image1M = Place<TImage>(Panel2, 40, 96, 32, 32);
    Image1R = Place<TImage>(Panel2, 72, 96, 32, 32);
    Image2 = Place<TImage>(Panel2, 560, 96, 32, 32);
    Image2M = Place<TImage>(Panel2, 528, 96, 32, 32);
    Image2L = Place<TImage>(Panel2, 496, 96, 32, 32);
    for (TImage* i : {Image1, Image1M, Image1R, Image2, Image2M, Image2L}) {
        i->Stretch = true;
        i->SetVisible(false);
    }
    Notebook = new TNotebook({"Aspect", "Symbol", "Relation"});
    Notebook->SetParent(Panel2);
    Notebook->SetBounds(260, 90, 120, 42);
    auto glyphLabel = [](TPanel* page, int left) {
        auto* l = Place<TPanel>(page, left, 2, 36, 36);
        l->ParentColor = true;
        l->Font.Name = SymbolFontName;
        l->Font.Height = -28;
        return l;
    };
    Label10 = glyphLabel(Notebook->Page(0), 4);
    Label12 = glyphLabel(Notebook->Page(0), 42);
    Label11 = glyphLabel(Notebook->Page(0), 80);
    Label8 = glyphLabel(Notebook->Page(1), 42);
    Label4 = glyphLabel(Notebook->Page(2), 20);
    Label9 = glyphLabel(Notebook->Page(2), 62);
    Label6 = Place<TPanel>(Panel2, 120, 96, 130, 22);
    Label6->SetColor(clBlue);
    Label6->OnClick = [this](TControl*) { SetActivePartner(1); };
    Label13 = Place<TPanel>(Panel2, 390, 96, 130, 22);
    Label13->SetColor(clGray);
    Label13->OnClick = [this](TControl*) { SetActivePartner(2); };
    for (TPanel* p : {Label6, Label13}) {
        p->Font.Color = clWhite;
        p->Font.Style = fsBold;
    }

    Panel1 = Place<TPanel>(this, 4, 140, 632, 336);
    Panel1->SetLowered(true);
    MutePanel = Place<TPanel>(Panel1, 2, 2, 628, 24);
    MutePanel->Align = alTop;
    MutePanel->SetVisible(false);
    Mutual = Place<TPanel>(MutePanel, 6, 2, 400, 20);
    Panel5 = Place<TPanel>(Mutual, 2, 2, 360, 16);
    Panel5->ParentColor = true;
    SpeedButton1 = Place<TSpeedButton>(Mutual, 378, 1, 20, 18);
    SpeedButton1->SetCaption("v");
    for (TControl* c : std::initializer_list<TControl*>{Mutual, Panel5, SpeedButton1})
        c->OnClick = [this](TControl* s) { Panel5Click(s); };
    Panel6 = Place<TPanel>(Panel1, 2, 300, 628, 30);
    Panel6->Align = alBottom;
    InterpPanel = Place<TPanel>(Panel1, 2, 26, 628, 270);
    InterpPanel->Align = alClient;
    Memo2 = Place<TMemo>(InterpPanel, 320, 0, 308, 270);
    Memo2->Align = alRight;
    Panel4 = Place<TPanel>(InterpPanel, 311, 0, 9, 270);
    Panel4->Align = alRight;
    Panel4->ParentColor = true;
    Memo1 = Place<TMemo>(InterpPanel, 6, 0, 305, 270);
    Memo1->Align = alClient;
    for (TMemo* m : {Memo1, Memo2}) {
        m->SetReadOnly(true);
        m->SetWordWrap(true);
    }
    Memo1->OnMouseDown = [this](TControl*, TMouseButton b, TShiftState s, int x, int y) {
        MemoMouseDown(1, b, s, x, y);
    };
    Memo2->OnMouseDown = [this](TControl*, TMouseButton b, TShiftState s, int x, int y) {
        MemoMouseDown(2, b, s, x, y);
    };
    Font1 = PopupMenu2.Items().Add("&Font", "Font1");
    Font1->Tag = 262;
    Font1->OnClick = [this](TMenuItem*) { Font1Click(); };
    BackgroundColor1 = PopupMenu2.Items().Add("&Background Color...", "BackgroundColor1");
    BackgroundColor1->Tag = 263;
    BackgroundColor1->OnClick = [this](TMenuItem*) { BackgroundColor1Click(); };
    const char* pageCaptions[] = {"\u25B2", "\u25BC", "\u25B2", "\u25BC"};
    TSpeedButton** pageButtons[] = {&Up1, &Down1, &Up2, &Down2};
    const int modes[] = {2, 1, 4, 3};
    for (int i = 0; i < 4; ++i) {
        *pageButtons[i] = Place<TSpeedButton>(Panel6, 10 + 30 * i, 4, 25, 22);
        (*pageButtons[i])->SetCaption(pageCaptions[i]);
        (*pageButtons[i])->OnMouseDown = [this, m = modes[i]](TControl*, TMouseButton, TShiftState, int,
                                                              int) { PageButtonDown(m); };
        (*pageButtons[i])->OnMouseUp = [this](TControl*, TMouseButton, TShiftState, int, int) {
            PageButtonUp();
        };
    }
    Memo3 = Place<TMemo>(this, 9, 166, 622, 150);
    Memo3->SetReadOnly(true);
    Memo3->SetWordWrap(true);
    Memo3->SetVerticalScrollBar(true);
    Memo3->SetVisible(false);
}

// ---- entries and subtitles

void TInterpWin::RebuildEntries() {
    texts_.UseCodeIndex();
    chart1_ = std::make_unique<THoroscopeChart>(main_.Chart(1));
    entries_.RebuildEntries(chart1_.get());
    Subtitle->ClearItems();
    for (int i = 0; i < entries_.Count(); ++i) Subtitle->AddItem(SubtitleText(i));
    activePartner_ = 1;
    Subtitle->SetItemIndex(0);
    SubTitleChange(Subtitle);
}

std::string TInterpWin::ExpandFirstLine(const std::string& text, const TFont& font, int first) {
    TTransMsg t;
    t.TransLines = {text};
    t.SetMessageFont(font);
    t.Tag = 1024;
    t.ExpandPlaceholders(ChartOf(first), ChartOf(3 - first), first, PersonalisingLanguage());
    return t.TransLines.empty() ? std::string() : t.TransLines.front();
}

void TInterpWin::ShowKeywords() {
    Label5->SetCaption(keywords_);
    Label5->SetHint(keywords_);
    if (CaptionExtent(*Label5).cx <= Label5->Width()) return;
    // The longest start of the line (whole characters) that fits with "...".
    std::size_t fits = 0, tooLong = keywords_.size();
    auto start = [this](std::size_t n) {
        while (n > 0 && (static_cast<unsigned char>(keywords_[n]) & 0xC0) == 0x80) --n;
        return keywords_.substr(0, n) + "...";
    };
    while (tooLong - fits > 1) {
        const std::size_t middle = (fits + tooLong) / 2;
        Label5->SetCaption(start(middle));
        (CaptionExtent(*Label5).cx <= Label5->Width() ? fits : tooLong) = middle;
    }
    Label5->SetCaption(start(fits));
}

const TLanguageTexts& TInterpWin::PersonalisingLanguage() const {
    const TLanguageTexts* texts = main_.TextLanguage();
    return texts ? *texts : main_.Language();
}

std::string TInterpWin::SubtitleText(int i) {
    if (i < 0 || i >= entries_.Count()) return {};
    const TInterpEntry& e = entries_.Entry(i);
    const std::string own = entries_.FirstName(e.Partner);
    if (main_.Language().Country() != "DK") {
        // A code without a text gets an empty title, never another record's.
        const std::string line = texts_.FindCode(e.Code)
                                     ? ExpandFirstLine(texts_.MTitle(), Subtitle->Font, e.Partner)
                                     : std::string();
        return own + ": " + line;
    }
    const std::string& c = e.Code;
    const TDictionaryLookup dict = [this](const std::string& key) { return main_.LookupDictionary(key); };
    // A cross code names both persons in the caption itself.
    if (c.find('X') == std::string::npos || c.size() > 7)
        return own + ": " + CodeToCaption(c, own, own, main_.Language(), dict);
    return CodeToCaption(c, own, entries_.FirstName(3 - e.Partner), main_.Language(), dict);
}

void TInterpWin::ApplyLanguage() {
    TLanguage& lang = main_.Language();
    const int index = MainTitle->ItemIndex();
    MainTitle->SetItems({lang.GetText(1229), lang.GetText(1230), lang.GetText(1231), lang.GetText(1232)});
    MainTitle->SetItemIndex(index < 0 ? 0 : index);
    Subtitle->ClearItems();
    texts_.UseCodeIndex();
    for (int i = 0; i < entries_.Count(); ++i) Subtitle->AddItem(SubtitleText(i));
    MainTitle->SetItemIndex(0);
    Subtitle->SetItemIndex(0);
    SubTitleChange(Subtitle);
    lang.TranslateForm(*this);
    for (TMenuItem* item : {Font1, BackgroundColor1})
        if (!lang.GetText(item->Tag).empty()) item->SetCaption(lang.GetText(item->Tag));
    for (TPanel* l : {Label10, Label11, Label12, Label4, Label8, Label9}) l->Font.Name = SymbolFontName;
}

// ---- showing an entry

void TInterpWin::SubTitleChange(TControl*) { ShowSelected(); }

void TInterpWin::ShowSelected() {
    if (entries_.Count() == 0) return;
    texts_.UseCodeIndex();
    if (Subtitle->ItemIndex() < 0) Subtitle->SetItemIndex(0);
    const int i = Subtitle->ItemIndex();
    const TInterpEntry& e = entries_.Entry(i);
    activePartner_ = e.Partner;
    if (texts_.FindCode(e.Code)) ShowEntry(e.Code);
    MainTitle->SetItemIndex(entries_.TopicOf(i));
    mutualShown_ = false;
    Memo1->CaretToStart();
    Memo2->CaretToStart();
    Memo3->SetVisible(false);
}

std::vector<std::string> TInterpWin::FindText(const std::string& key) {
    if (!texts_.FindCode(key)) return {};
    return texts_.TextK();
}

void TInterpWin::AppendText(TMemo& box, const std::string& key) {
    const std::vector<std::string> add = FindText(key);
    if (add.empty()) return;
    std::vector<std::string> lines = box.Lines();
    lines.push_back(ParagraphMark);
    lines.insert(lines.end(), add.begin(), add.end());
    box.SetLines(lines);
}

namespace {
std::string SexLetter(const THoroscope* chart) { return chart && chart->Sex() == "M" ? "M" : "F"; }
}  // namespace

std::string TInterpWin::SidePoint(const std::string& side) const {
    if (side == "X") return decoded_.Point1;
    if (side == "Z") return decoded_.Point2;
    return side;
}

void TInterpWin::ShowEntry(const std::string& code) {
    decoded_ = main_.DecodeInterpretationCode(code, activePartner_);
    Memo3->SetVisible(false);
    const std::string title = texts_.Title();
    std::vector<std::string> text;
    bool read = true;
    try {
        text = texts_.TextK();
    } catch (const std::exception&) { read = false; }
    keywords_ = title.empty() ? std::string() : ExpandFirstLine(title, Label5->Font, 1);
    ShowKeywords();
    TMemo* box = Box(activePartner_);
    if (read) {
        box->SetLines(text);
    } else {
        Memo1->Clear();
        Memo2->Clear();
    }
    THoroscope* h = ChartOf(activePartner_);
    AppendText(*box, code + "/" + SexLetter(h));
    if (decoded_.Kind == "Cross" && h) {
        std::string side = h->CrossAspectSide(decoded_.Point1, decoded_.Point2);
        const std::string letter = side;
        side = SidePoint(side);
        if (decoded_.Point1 == decoded_.Point2) side += letter;
        AppendText(*box, code + "/" + side);
    }
    if (h && h->Partner()) ExpandPartnerText(activePartner_);
    if (Memo1->Empty()) Memo2->SetFocus();
    if (Memo2->Empty()) Memo1->SetFocus();
    ShowEntryMedia(code);
    if (h && h->Partner()) ShowMutualTexts(code);
    MutePanel->SetVisible(!Memo3->Empty());
}

void TInterpWin::ExpandPartnerText(int n) {
    TMemo* box = Box(n);
    THoroscope* h = ChartOf(n);
    std::vector<std::string> lines = box->Lines();
    if (lines.empty() || !h) return;
    const std::string joined = Join(lines);
    std::string psKey, drKey;
    const int sel = Subtitle->ItemIndex();
    if (joined.find("%PS") != std::string::npos && sel >= 0 && sel < entries_.Count()) {
        const std::string p = entries_.Entry(sel).Code.substr(0, 2);
        psKey = p + h->SignCodeOf(p) + "/K";
    }
    if (joined.find("%DR") != std::string::npos)
        drKey = "DR" + h->SignCodeOf(h->DescendantRulerCode()) + "/K";
    TTransMsg t;
    t.TransLines = ExpandKeywordMarkers(lines, texts_, psKey, drKey);
    t.SetMessageFont(box->Font);
    t.Tag = box->Width() - 12;
    t.ExpandPlaceholders(h, ChartOf(3 - n), n, PersonalisingLanguage());
    box->SetLines(t.TransLines);
}

// ---- navigation

void TInterpWin::SelectTopicStart(int topic) {
    Subtitle->SetItemIndex(entries_.FirstEntryOfTopic(topic));
    ShowSelected();
}

void TInterpWin::MainTitleChange(TControl*) { SelectTopicStart(std::max(0, MainTitle->ItemIndex())); }

void TInterpWin::Button1Click(TControl*) {
    if (MainTitle->ItemIndex() > 0) MainTitle->SetItemIndex(MainTitle->ItemIndex() - 1);
    SelectTopicStart(std::max(0, MainTitle->ItemIndex()));
}

void TInterpWin::Button2Click(TControl*) {
    if (MainTitle->ItemIndex() < MainTitle->ItemCount() - 1)
        MainTitle->SetItemIndex(MainTitle->ItemIndex() + 1);
    SelectTopicStart(std::max(0, MainTitle->ItemIndex()));
}

void TInterpWin::Button4Click(TControl*) {
    if (Subtitle->ItemIndex() > 0) Subtitle->SetItemIndex(Subtitle->ItemIndex() - 1);
    ShowSelected();
}

void TInterpWin::Button3Click(TControl*) {
    if (Subtitle->ItemIndex() < Subtitle->ItemCount()) Subtitle->SetItemIndex(Subtitle->ItemIndex() + 1);
    ShowSelected();
}

void TInterpWin::SelectCode(const std::string& code) {
    activePartner_ = main_.ActivePartner() == 2 ? 2 : 1;
    Memo3->SetVisible(false);
    mutualShown_ = false;
    int i = entries_.IndexOf(activePartner_, code);
    if (i < 0) i = entries_.IndexOf(3 - activePartner_, code);
    if (i < 0) return;
    Subtitle->SetItemIndex(i);
    ShowSelected();
}

// ---- page buttons

void TInterpWin::PageButtonDown(int mode) {
    scrollMode_ = mode;
    timer_.SetEnabled(true);
    mutualShown_ = false;
    Memo3->SetVisible(false);
    Timer1Timer();
}

void TInterpWin::PageButtonUp() {
    scrollMode_ = 0;
    timer_.SetEnabled(false);
}

void TInterpWin::Timer1Timer() {
    if (scrollMode_ == 0) return;
    Memo3->SetVisible(false);
    TMemo* box = scrollMode_ <= 2 ? Memo1 : Memo2;
    box->PressKey(scrollMode_ % 2 == 1 ? VK_NEXT : VK_PRIOR);
}

// ---- layout, fonts and colours

void TInterpWin::Resize() { FormResize(); }

void TInterpWin::FormResize() {
    if (resizing_) return;
    resizing_ = true;
    if (Width() < 320 || Height() < 200)
        SetBounds(Left(), Top(), std::max(Width(), 320), std::max(Height(), 200));
    const int cw = ClientWidth();
    Mutual->SetLeft(6);
    AspectMeter1->SetLeft(cw - AspectMeter1->Width() - 8);
    ArrangeControls();
    ArrangePartnerRow();
    if (Subtitle->ItemCount() > 0) ShowSelected();
    TWindowPlacement& placement = main_.Setup().Windows[wkInterpretation];
    placement = CaptureWindowPlacement(this, placement);
    resizing_ = false;
}

void TInterpWin::ArrangeControls() {
    Panel2->SetWidth(ClientWidth() - 8);
    Panel1->SetWidth(Panel2->Width());
    const int w = Panel1->Width() - Label1->Left() - Label1->Width() - Button1->Width() - Button2->Width() -
                  AspectMeter1->Width() - 12;
    MainTitle->SetWidth(w);
    Subtitle->SetWidth(w);
    PanelKW->SetWidth(w);
    Label5->SetWidth(w - 8);
    ShowKeywords();
    for (TControl* c : std::initializer_list<TControl*>{Button1, SoundX, Button4})
        c->SetLeft(MainTitle->Left() + MainTitle->Width() + 4);
    for (TControl* c : std::initializer_list<TControl*>{Button2, SoundZ, Button3})
        c->SetLeft(Button1->Left() + Button2->Width() - 1);
    Memo2->SetWidth((Panel1->Width() - Panel4->Width()) / 2);
    Memo3->SetWidth(Panel2->Width() - 10);
    Down2->SetLeft(Panel6->Width() - Down2->Width() - 10);
    Up2->SetLeft(Down2->Left() - Up2->Width() - 2);
    Down1->SetLeft(Panel4->Left() - Down1->Width() - 10);
    Up1->SetLeft(Down1->Left() - Up1->Width() - 2);
    Panel1->SetHeight(ClientHeight() - Panel2->Height() - 4);
    Mutual->SetWidth(Panel2->Width() - 20);
    Panel5->SetWidth(Mutual->Width() - 30);
    SpeedButton1->SetLeft(Mutual->Width() - 22);
}

void TInterpWin::ArrangePartnerRow() {
    constexpr int Margin = 8, Gap = 4;
    partnerWidth_ = std::max({partnerWidth_, Label6->Width(), Label13->Width()});
    const int width = Panel2->Width();
    const int room = (width - 2 * Margin - 2 * Gap - Notebook->Width()) / 2;
    const int button = std::max(0, std::min(partnerWidth_, room));
    for (TPanel* p : {Label6, Label13}) p->SetWidth(button);
    // The first partner keeps its place right of its pictures while there is room.
    const int designLeft = Image1R->Left() + Image1R->Width() + 2 * Margin;
    const bool roomy = designLeft + 2 * button + 2 * Gap + Notebook->Width() + Margin <= width;
    Label6->SetLeft(roomy ? designLeft : Margin);
    Label13->SetLeft(width - button - Margin);
    const int between = Label6->Left() + Label6->Width(), end = Label13->Left();
    Notebook->SetLeft((between + end - Notebook->Width()) / 2);
    Image2->SetLeft(Label13->Left() + Label13->Width() - Image2->Width());
    Image2M->SetLeft(Image2->Left() - Image2->Width());
    Image2L->SetLeft(Image2->Left() - 2 * Image2->Width());
}

void TInterpWin::FormActivate() {
    TZidSetup& setup = main_.Setup();
    ExchangeFontSetting(Memo1->Font, setup.InterpretationFont, setup.CharSet);
    for (TMemo* m : {Memo1, Memo2, Memo3}) {
        m->Font = Memo1->Font;
        m->ApplyFont();
    }
    InterpPanel->SetColor(setup.InterpretationBackgroundColor);
}

void TInterpWin::MemoMouseDown(int partner, TMouseButton button, TShiftState shift, int x, int y) {
    SetActivePartner(partner);
    Memo3->SetVisible(false);
    mutualShown_ = false;
    if (button != mbRight || shift != ssRight) return;
    const TPoint screen = Box(partner)->ClientToScreen(TPoint{x, y});
    PopupMenu2.Popup(screen.X, screen.Y);
}

void TInterpWin::Font1Click() {
    TFontDialog dialog;
    dialog.Font = Memo1->Font;
    if (!dialog.Execute()) return;
    for (TMemo* m : {Memo1, Memo2, Memo3}) {
        m->Font = dialog.Font;
        m->ApplyFont();
    }
    main_.Setup().InterpretationFont = CaptureFontSetting(dialog.Font);
}

void TInterpWin::BackgroundColor1Click() {
    TColor color = Memo1->Color();
    if (!main_.ExecuteColorDialog(color)) return;
    InterpPanel->SetColor(color);
    for (TMemo* m : {Memo1, Memo2}) {
        m->SetColor(color);
        m->ApplyColor();
    }
    main_.Setup().InterpretationBackgroundColor = color;
}

void TInterpWin::FormDeactivate() { Memo3->SetVisible(false); }

void TInterpWin::FormClose() {
    TWindowPlacement& placement = main_.Setup().Windows[wkInterpretation];
    placement = CaptureWindowPlacement(this, placement);
    main_.Setup().InterpretationFont = CaptureFontSetting(Memo1->Font);
    main_.SetTopicToolbarVisible(false);
}
