/*
 * Builds a message box, runs it modally and returns the user's choice. MessageOk, MessageOkCancel
 * and MessageYesNo differ only in the tags and results they give ShowBox, while
 * MessageWithWebButton fills its own window. Both paths end in RunBox, which translates the box
 * just before showing it, so the button tags must be set by then. The language pointer and the two
 * pointers to the running box are shared by all calls.
 */
#include "ui/main/show_msg.h"

#include <algorithm>
#include <memory>

#include "appdata/language.h"
#include "platform/base/string_utils.h"
#include "platform/gui/application.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/screen_area.h"

const char* const MakerWebAddress = "https://www.orvanta.example/";
const char* const ManualWebAddress = "https://www.orvanta.example/manual/";

namespace {

const TLanguage* gLanguage = nullptr;
TShowMsg* gShowMsg = nullptr;
TfrmMessage* gFrmMessage = nullptr;

void Translate(TForm& form) {
    if (gLanguage) gLanguage->TranslateForm(form);
}

// An empty language string counts as missing, so the fallback appears rather than a blank caption.
std::string Text(int id, const std::string& fallback) {
    if (!gLanguage) return fallback;
    std::string t = gLanguage->GetText(id);
    return t.empty() ? fallback : t;
}

// "A\r\nB\n" gives "A", "B" and "": CR LF is one break, a lone CR or LF is one each, and a final
// break leaves an empty last line. Empty text still gives one empty line.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (ch == '\r' || ch == '\n') {
            lines.push_back(line);
            line.clear();
            if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += ch;
        }
    }
    lines.push_back(line);
    return lines;
}

void Centre(TForm& form, int clientWidth, int clientHeight) {
    const TRect a = ScreenWorkArea();
    form.SetBounds(a.Left + (a.Right - a.Left - clientWidth) / 2,
                   a.Top + (a.Bottom - a.Top - clientHeight) / 2, clientWidth, clientHeight);
}

TButton* NewButton(TWinControl* parent, const std::string& caption, int left, int top, int width) {
    auto* b = new TButton;
    b->SetCaption(caption);
    b->SetBounds(left, top, width, 25);
    b->SetParent(parent);
    return b;
}

// The information picture: a blue disc with a white "i".
void DrawInformationIcon(TImage& image) {
    TBitmap& p = image.Picture();
    p.SetSize(32, 32);
    TCanvas& c = p.Canvas();
    c.Brush = TBrush{clBtnFace, bsSolid};
    c.FillRect(Rect(0, 0, 32, 32));
    c.Brush = TBrush{RGB(32, 96, 200), bsSolid};
    c.Pen.Color = RGB(16, 64, 160);
    c.Ellipse(1, 1, 31, 31);
    c.Font.Name = "DejaVu Serif";
    c.Font.Height = -20;
    c.Font.Style = fsBold;
    c.Font.Color = clWhite;
    // With a solid brush the text would be drawn on a filled rectangle and cut into the disc.
    c.Brush.Style = bsClear;
    const TSize s = c.TextExtent("i");
    c.TextOut((32 - s.cx) / 2, (32 - s.cy) / 2, "i");
    c.Release();
    image.PictureChanged();
}

// Runs a box modally and frees it; the module variable names it meanwhile.
template <class Form>
int RunBox(std::unique_ptr<Form> box, Form*& current) {
    // Taking the box by value makes this function its owner on the normal and the throwing path
    // alike. The pointer is cleared before the box is destroyed, so ShowMsg and FrmMessage do not
    // hand out a freed box.
    current = box.get();
    TModalResult result = mrCancel;
    try {
        Translate(*box);
        result = box->ShowModal();
    } catch (...) {
        current = nullptr;
        throw;
    }
    current = nullptr;
    return result;
}

struct TButtonSetup {
    int tag1, result1, tag2, result2;
    bool second;
};

int ShowBox(const std::string& text, const std::string& caption, const TButtonSetup& s) {
    auto box = std::make_unique<TShowMsg>();
    box->SetCaption(caption);
    box->SetText(text);
    box->Button1->Tag = s.tag1;
    // The raw pointer stays valid after the box is moved into RunBox, because moving a unique_ptr
    // leaves the form where it is.
    box->Button1->OnClick = [f = box.get(), r = s.result1](TControl*) { f->SetModalResult(r); };
    box->Button2->Tag = s.tag2;
    box->Button2->OnClick = [f = box.get(), r = s.result2](TControl*) { f->SetModalResult(r); };
    if (!s.second) {
        box->Button2->SetVisible(false);
        // This has to follow SetText, which sets the left edge of both buttons again. In a panel
        // 361 wide the single button, 85 wide, lands at 361 - 85 - 15 = 261.
        box->Button1->SetLeft(box->Panel2->ClientWidth() - box->Button1->Width() - 15);
    }
    return RunBox(std::move(box), gShowMsg);
}

}  // namespace

// Only the pointer is kept, so the language object must outlive its use here or be replaced by
// another call; null brings back the design captions.
void SetMessageLanguage(const TLanguage* language) { gLanguage = language; }

TShowMsg::TShowMsg() {
    Scaled = false;  // the box sizes itself to its text
    Centre(*this, 361, 103);
    Panel1 = new TPanel;
    Panel1->Align = alLeft;
    Panel1->SetWidth(57);
    Panel1->SetParent(this);
    Image1 = new TImage;
    Image1->SetBounds(12, 12, 32, 32);
    Image1->SetParent(Panel1);
    DrawInformationIcon(*Image1);
    Panel2 = new TPanel;
    Panel2->Align = alBottom;
    Panel2->SetHeight(34);
    Panel2->SetParent(this);
    Button1 = NewButton(Panel2, "&OK", 86 - 57, 4, 85);
    Button1->Tag = 506;
    Button1->Default = true;
    Button2 = NewButton(Panel2, "&Cancel", 190 - 57, 4, 85);
    Button2->Tag = 799;
    Button2->Cancel = true;
    msgText = new TMemo;
    msgText->Align = alClient;
    msgText->SetReadOnly(true);
    msgText->SetColor(ColorToRGB(clBtnFace));
    msgText->Font.Color = ColorToRGB(clWindowText);
    msgText->Font.Height = -12;
    msgText->ApplyFont();
    msgText->ApplyColor();
    msgText->SetVerticalScrollBar(false);
    msgText->SetWordWrap(true);
    msgText->SetParent(this);
    KeyPreview = true;
}

void TShowMsg::SetText(const std::string& text) {
    const std::vector<std::string> lines = LinesOf(text);
    msgText->SetLines(lines);
    // A text longer than the box makes the box wider, then taller, up to
    // the screen, so that nothing is cut off.
    TBitmap measure(1, 1);
    TCanvas& c = measure.Canvas();
    c.Font = msgText->Font;
    int widest = 0;
    for (const std::string& line : lines) widest = std::max(widest, c.TextWidth(line));
    const TRect a = ScreenWorkArea();
    const int frame = Panel1->Width() + 48;  // the memo's frame, margins and scroll bar
    // The box never gets narrower than it is now and grows to at most two thirds of the work area.
    // The inner max keeps the upper limit from falling below the lower one on a small screen,
    // which std::clamp does not allow. With a 57 wide picture panel the frame is 105, so a widest
    // line of 300 asks for 300 + 105 + 8 = 413.
    const int width =
        std::clamp(widest + frame + 8, ClientWidth(), std::max(ClientWidth(), (a.Right - a.Left) * 2 / 3));
    const int textWidth = width - frame;
    int rows = 0;
    for (const std::string& line : lines)
        rows += std::max(1, (c.TextWidth(line) + textWidth - 1) / textWidth);
    const int lineHeight = c.TextHeight("Ag") + 2;
    const int height = std::clamp(rows * lineHeight + Panel2->Height() + 24, ClientHeight(),
                                  std::max(ClientHeight(), (a.Bottom - a.Top) * 3 / 4));
    Centre(*this, width, height);
    // The design positions 29 and 133 belong to a box 361 wide, and half the extra width moves
    // both buttons alike. At a width of 413 the shift is 26, giving 55 and 159.
    Button1->SetLeft(86 - 57 + (width - 361) / 2);
    Button2->SetLeft(190 - 57 + (width - 361) / 2);
}

TfrmMessage::TfrmMessage() {
    Scaled = false;  // the box sizes itself to its text
    Centre(*this, 349, 99);
    Panel1 = new TPanel;
    Panel1->SetLowered(true);
    Panel1->SetBounds(5, 5, 339, 56);
    Panel1->SetParent(this);
    Memo1 = new TMemo;
    Memo1->SetBounds(2, 2, 335, 52);
    Memo1->SetReadOnly(true);
    Memo1->SetWordWrap(true);
    Memo1->SetParent(Panel1);
    BitBtn1 = NewButton(this, "Connect to Web", 5, 68, 137);
    // A failed attempt opens a MessageOk box on top of this one. The two kinds of box use separate
    // module pointers, so the inner one leaves gFrmMessage alone.
    BitBtn1->OnClick = [](TControl*) { OpenWebPage(MakerWebAddress); };
    BitBtn2 = NewButton(this, "OK", 182, 68, 75);
    BitBtn2->OnClick = [this](TControl*) { SetModalResult(mrOk); };
    BitBtn2->Default = true;
    BitBtn3 = NewButton(this, "Cancel", 264, 68, 80);
    BitBtn3->OnClick = [this](TControl*) { SetModalResult(mrCancel); };
    BitBtn3->Cancel = true;
}

int MessageOk(const std::string& text, const std::string& caption) {
    return ShowBox(text, caption, {506, mrOk, 799, mrCancel, false});
}

int MessageOkCancel(const std::string& text, const std::string& caption) {
    return ShowBox(text, caption, {506, mrOk, 799, mrCancel, true});
}

int MessageYesNo(const std::string& text, const std::string& caption) {
    return ShowBox(text, caption, {27, mrYes, 28, mrNo, true});
}

// Caption comes before text here, the reverse of the other routines; both are strings, so the
// compiler will not notice a swap.
int MessageWithWebButton(const std::string& caption, const std::string& text, bool web) {
    auto box = std::make_unique<TfrmMessage>();
    box->SetCaption(caption);
    box->BitBtn1->SetVisible(web);
    box->Memo1->SetLines(LinesOf(text));
    box->BitBtn1->SetCaption(Text(819, box->BitBtn1->Caption()));
    box->BitBtn3->SetCaption(Text(474, box->BitBtn3->Caption()));
    return RunBox(std::move(box), gFrmMessage);
}

namespace {

// "No web browser was found ... %s" and "No program was found to open the file %s".
constexpr int NoBrowserText = 1370;
constexpr int NoFileViewerText = 1371;

// The text `id` with `what` in place of its "%s" (after it when it has none).
std::string TextNaming(int id, const std::string& fallback, const std::string& what) {
    std::string text = Text(id, fallback);
    const std::size_t at = text.find("%s");
    // A translation that lost its marker still names the address or file, on a line of its own.
    // Otherwise only the first "%s" is replaced.
    if (at == std::string::npos) return text + "\n" + what;
    return text.replace(at, 2, what);
}

}  // namespace

bool OpenWebPage(const std::string& address) {
    if (OpenInBrowser(address)) return true;
    MessageOk(TextNaming(NoBrowserText, "No web browser was found to open the page %s.", address),
              ApplicationTitle());
    return false;
}

bool OpenLocalFile(const std::string& path) {
    if (OpenDocument(path)) return true;
    MessageOk(TextNaming(NoFileViewerText, "No program was found to open the file %s.", path),
              ApplicationTitle());
    return false;
}

TShowMsg* ShowMsg() { return gShowMsg; }
TfrmMessage* FrmMessage() { return gFrmMessage; }
