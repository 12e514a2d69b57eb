/*
 * Shows modal yes/no questions and information messages through one shared dialog, built on first
 * use and kept until FreeMessageDialog. AskYesNo and ShowInformation set the text, button
 * visibility and click handlers anew on each call, since the previous call may have left the other
 * layout. A click or Escape stores a modal result, which ShowModal hands back as the answer.
 */
#include "ui/interp/message_dialog.h"

#include <memory>

#include "appdata/language.h"
#include "ui/interp/main_window.h"

namespace {

std::unique_ptr<TExtDlg> dialog;

constexpr const char* DialogCaption = "ZID - Lumora";

// Language text n when the main window is there and has it, else the default.
std::string ButtonText(int n, const char* fallback) {
    const TInterpMainWindow* main = MainWindow();
    if (main) {
        std::string s = main->Language().GetText(n);
        if (!s.empty()) return s;
    }
    return fallback;
}

void DrawFormPicture(TBitmap& b) {
    b.SetSize(41, 37);
    TCanvas& c = b.Canvas();
    c.Brush.Color = clBtnFace;
    c.FillRect(Rect(0, 0, 41, 37));
    c.Brush.Color = clYellow;
    c.Pen.Color = clBlack;
    c.Polygon(std::vector<TPoint>{{20, 2}, {39, 34}, {1, 34}});
    // With the yellow brush still solid, the text would fill its own background box.
    c.Brush.Style = bsClear;
    c.Font.Style = fsBold;
    c.TextOut(18, 14, "!");
    c.Release();
}

void DrawInformationIcon(TBitmap& b) {
    b.SetSize(41, 37);
    TCanvas& c = b.Canvas();
    c.Brush.Color = clBtnFace;
    c.FillRect(Rect(0, 0, 41, 37));
    c.Brush.Color = clBlue;
    c.Pen.Color = clNavy;
    c.Ellipse(3, 0, 39, 36);
    c.Brush.Style = bsClear;
    c.Font.Color = clWhite;
    c.Font.Style = fsBold;
    c.Font.Height = -20;
    c.TextOut(17, 6, "i");
    c.Release();
}

TExtDlg& Dialog() {
    if (!dialog) {
        dialog = std::make_unique<TExtDlg>();
        // The form is translated once, when it is built; a main window set later does not
        // translate it. The button captions are looked up again for each message through
        // ButtonText.
        if (const TInterpMainWindow* main = MainWindow()) main->Language().TranslateForm(*dialog);
    }
    return *dialog;
}

}  // namespace

TExtDlg::TExtDlg() {
    Tag = 1099;
    SetBounds(0, 0, 268, 128);
    Font.Name = "Arial";
    Font.SetSize(8);
    Font.Style = fsBold;
    // Lets the form's OnKeyDown see Escape while a button has the focus.
    KeyPreview = true;
    Image1 = new TImage;
    Image1->SetParent(this);
    Image1->SetBounds(8, 8, 41, 37);
    Image1->Stretch = true;
    DrawFormPicture(Image1->Picture());
    Label1 = new TLabel;
    Label1->SetParent(this);
    Label1->SetBounds(56, 8, 209, 81);
    Label1->SetWordWrap(true);
    Button1 = new TButton;
    Button2 = new TButton;
    Button3 = new TButton;
    const int lefts[] = {4, 92, 180};
    const int tags[] = {27, 28, 799};
    const char* captions[] = {"&Yes", "&No", "&Cancel"};
    TButton* buttons[] = {Button1, Button2, Button3};
    const TModalResult results[] = {mrYes, mrNo, mrCancel};
    for (int i = 0; i < 3; ++i) {
        buttons[i]->SetParent(this);
        buttons[i]->SetBounds(lefts[i], 100, 85, 25);
        buttons[i]->Tag = tags[i];
        buttons[i]->SetCaption(captions[i]);
        // The result is copied into the handler, since the results array is gone once the
        // constructor returns.
        buttons[i]->OnClick = [this, r = results[i]](TControl*) { SetModalResult(r); };
    }
    Button1->Default = true;  // Yes, or OK
    OnKeyDown = [this](TControl*, int& key, TShiftState) {
        if (key == VK_ESCAPE) SetModalResult(mrCancel);
    };
}

void TExtDlg::ShowInformationIcon() {
    DrawInformationIcon(Image1->Picture());
    Image1->PictureChanged();
    informationIcon_ = true;
}

bool AskYesNo(const std::string& text) {
    TExtDlg& d = Dialog();
    d.Label1->SetCaption(text);
    d.Button1->SetVisible(true);
    d.Button2->SetVisible(true);
    d.Button3->SetVisible(false);
    d.SetCaption(DialogCaption);
    d.Button1->SetCaption(ButtonText(27, "&Yes"));
    d.Button2->SetCaption(ButtonText(28, "&No"));
    d.Button3->SetCaption(ButtonText(1037, "&Cancel"));
    // After ShowInformation, Button1 still answers mrOk, which would make a Yes count as false
    // here.
    d.Button1->OnClick = [&d](TControl*) { d.SetModalResult(mrYes); };
    d.Button2->OnClick = [&d](TControl*) { d.SetModalResult(mrNo); };
    d.Button1->SetFocus();
    // Clears the answer of the previous run before the dialog opens again. Only mrYes gives true,
    // so Escape counts as No.
    d.SetModalResult(mrNone);
    return d.ShowModal() == mrYes;
}

// Returns mrOk for the button and mrCancel for Escape.
int ShowInformation(const std::string& text, const std::string&) {
    TExtDlg& d = Dialog();
    d.ShowInformationIcon();
    d.Button1->SetVisible(true);
    d.Button1->SetCaption(ButtonText(1038, "&OK"));
    d.Button1->OnClick = [&d](TControl*) { d.SetModalResult(mrOk); };
    d.Button2->SetVisible(false);
    d.Button3->SetVisible(false);
    d.SetCaption(DialogCaption);
    d.Button1->SetFocus();
    d.Label1->SetCaption(text);
    d.SetModalResult(mrNone);
    return d.ShowModal();
}

// Null before the first message and after FreeMessageDialog; the dialog stays owned here, so the
// pointer must not be deleted or kept past that call.
TExtDlg* MessageDialog() { return dialog.get(); }
void FreeMessageDialog() { dialog.reset(); }
