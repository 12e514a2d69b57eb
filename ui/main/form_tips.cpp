/*
 * Shows random rows of the tips table in a modal window. Both entry functions go through ShowTips,
 * which checks the start-up switch, opens the table if needed and stops before showing anything
 * when the form counts no rows. The form holds references to the data collection, the table and
 * the ini file, so all three must outlive it; closing it writes the switch through that ini file.
 */
#include "ui/main/form_tips.h"

#include <cstdlib>
#include <ctime>

#include "appdata/data_collection.h"
#include "appdata/language.h"
#include "appdata/zid_table.h"
#include "platform/base/ini_file.h"
#include "platform/base/paths.h"
#include "platform/base/strings.h"
#include "platform/gui/check_controls.h"
#include "platform/gui/place_control.h"
#include "platform/gui/screen_area.h"
#include "platform/gui/std_controls.h"
#include "platform/gui/text_controls.h"
#include "ui/main/product_picture.h"

namespace {

// Leaves the table past its last row, which is why ShowTip goes back to the first row before
// stepping.
int CountRows(TZidTable& table) {
    int count = 0;
    for (table.First(); !table.Eof(); table.Next()) ++count;
    return count;
}

void ShowTips(TDataCollection& data, TLanguage* language, bool always) {
    TIniFile switchFile(ResolvePath(ProgramFolder() + "roz2.Ini"));
    if (!always && !switchFile.ReadBool("System", "TipOfDay", true)) return;
    TZidTable& tips = data.Tips();
    if (!tips.Active()) tips.Open();
    TFormTips form(data, tips, switchFile, language);
    if (form.TipCount() == 0) return;
    // The remainder is a row from 0 to TipCount() - 1; the test above rules out a division by
    // zero.
    form.ShowTip(std::rand() % form.TipCount());
    form.ShowModal();
}

}  // namespace

TFormTips::TFormTips(TDataCollection& data, TZidTable& tips, TIniFile& switchFile, TLanguage* language)
    : data_(data), tips_(tips), switchFile_(switchFile) {
    Tag = 1071;
    SetCaption("Tip of the Day");
    // Centred on the screen, so the tip never hides the menu bar.
    const TRect area = ScreenWorkArea();
    // Half of the free space goes on each side: a work area 1920 wide puts the left edge at (1920
    // - 456) / 2 = 732 from its own left.
    SetBounds(area.Left + (area.Right - area.Left - 456) / 2, area.Top + (area.Bottom - area.Top - 235) / 2,
              456, 235);
    Panel1 = Place<TPanel>(this, 8, 8, 440, 180);
    Panel1->SetColor(clWhite);
    Image1 = Place<TImage>(Panel1, 6, 8, 48, 48);
    Image1->Stretch = true;
    ShowProductPicture(*Image1, false);
    Label1 = Place<TLabel>(Panel1, 60, 8, 370, 20);
    Label1->Tag = 1007;
    Label1->SetCaption("Did you know that......");
    Memo1 = Place<TMemo>(Panel1, 60, 32, 370, 140);
    Memo1->SetReadOnly(true);
    Memo1->SetWordWrap(true);
    CheckBox1 = Place<TCheckBox>(this, 8, 200, 220, 20);
    CheckBox1->Tag = 1010;
    CheckBox1->SetCaption(" Do not show this tip next time");
    BitBtn1 = Place<TButton>(this, 260, 198, 90, 25);
    BitBtn1->Tag = 1008;
    BitBtn1->SetCaption("&Next Tip");
    Button1 = Place<TButton>(this, 358, 198, 90, 25);
    Button1->Tag = 1009;
    Button1->SetCaption("&Close");
    BitBtn1->OnClick = [this](TControl*) { BitBtn1Click(); };
    Button1->OnClick = [this](TControl*) { Close(); };
    OnClose = [this](TControl*, TCloseAction&) {
        switchFile_.WriteBool("System", "TipOfDay", !CheckBox1->Checked());
        switchFile_.UpdateFile();
    };
    // Comes after the controls, tags and English captions are set, so the translation finds them
    // in place.
    if (language) language->TranslateForm(*this);
    count_ = CountRows(tips_);
}

void TFormTips::ShowTip(int n) {
    // A row outside the table leaves the shown tip and lastTip_ unchanged.
    if (n < 0 || n >= count_) return;
    lastTip_ = n;
    tips_.First();
    for (int i = 0; i < n; ++i) tips_.Next();
    TStringList lines;
    data_.BlobToStrings(*tips_.FieldByName("Tip"), lines);
    std::vector<std::string> text;
    for (int i = 0; i < lines.Count(); ++i) text.push_back(lines.Strings(i));
    Memo1->SetLines(text);
}

void TFormTips::BitBtn1Click() {
    if (count_ == 0) return;
    // Draws again while the tip is the one just shown. With one or two tips the first draw stands,
    // so a repeat is possible.
    int n = std::rand() % count_;
    while (count_ > 2 && n == lastTip_) n = std::rand() % count_;
    ShowTip(n);
}

void ShowTipOfTheDay(TDataCollection& data, TLanguage* language) {
    // Seeds the generator behind the draws in ShowTips and BitBtn1Click with the time, so the tips
    // differ from run to run.
    std::srand(unsigned(std::time(nullptr)));
    ShowTips(data, language, false);
}

void ShowTipOfTheDayNow(TDataCollection& data, TLanguage* language) { ShowTips(data, language, true); }
