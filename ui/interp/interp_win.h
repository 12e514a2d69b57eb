#pragma once
// TInterpWin: the window in which a couple's interpretation is read. The
// header holds the topic and entry lists, the keyword line, the partners'
// names, the symbol page book and the media; the body partner 1's text on
// the left, partner 2's on the right and the mutual texts above them.
//
// The window stands on the main window's services (main_window.h) and on the
// interpretation text table of the current language (appdata/text_table.h). Only
// one exists at a time (Instance).

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "astro/draw/aspect_meter.h"
#include "platform/gui/forms.h"
#include "platform/gui/menus.h"
#include "platform/gui/text_controls.h"
#include "platform/gui/timer.h"
#include "ui/interp/interp_chart.h"
#include "ui/interp/interp_codes.h"
#include "ui/interp/main_window.h"

class TInterpTextTable;

// The strength 0..100 of an aspect of deviation (arc-minutes) in slot 0..12;
// slots without a maximum orb give 0.
int AspectStrength(long double deviation, int slot);

// The first %PS and %DR markers of a text replaced by keyword texts:
// psKey/drKey are the keyword keys (empty: the marker is left). A marker at
// the very start, or whose key the table lacks, stays.
std::vector<std::string> ExpandKeywordMarkers(const std::vector<std::string>& lines, TInterpTextTable& texts,
                                              const std::string& psKey, const std::string& drKey);

class TInterpWin : public TForm {
public:
    TInterpWin(TInterpMainWindow& main, TInterpTextTable& texts);
    ~TInterpWin() override;
    static TInterpWin* Instance();

    // ---- entries
    void RebuildEntries();
    const TInterpEntries& Entries() const { return entries_; }

    // ---- display
    void SelectCode(const std::string& code);
    void SetActivePartner(int partner) { activePartner_ = partner == 2 ? 2 : 1; }
    int ActivePartner() const { return activePartner_; }
    void ApplyLanguage();
    void ShowEntry(const std::string& code);
    void ExpandPartnerText(int n);
    std::string SubtitleText(int i);

    // ---- mutual texts
    void ShowMutualTexts(const std::string& code);
    void ExpandMutualText(int n);
    bool MutualShown() const { return mutualShown_; }
    // Wheel marks of the shown entry: A is the active partner's side, O the other's.
    void HighlightPointInSign(const std::string& p, int sign);
    void HighlightCrossAspect(const std::string& p, const std::string& q);
    void HighlightNatalAspect(const std::string& p, const std::string& q);
    void HighlightPointAndHouse(const std::string& p, int house, bool otherSide);
    const std::string& MutualCode() const { return mutualCode_; }

    // ---- media
    void ShowEntryMedia(const std::string& code);
    void ShowPointMedia(const std::string& p, const std::string& tone, int strength, const std::string& q);
    void ShowAspectSymbol(int k);
    void ShowAspectGlyphs(int k);
    std::string CodeGlyph(const std::string& code) const;
    void PlaySoundX(TControl* sender);
    void SoundZClick(TControl* sender);

    // ---- symbol setters of the main window's selection
    void ShowPlanetSymbol(int n);
    void ShowSignSymbol(int n);
    void ShowHouseSymbol(int n);
    void ShowCuspSymbol(int n);
    void ShowPlanetInSign(int p, int s);

    // ---- handlers
    void FormResize();
    void FormActivate();
    void FormClose();
    // Leaving the window (or the mutual memo) hides the mutual memo.
    void FormDeactivate();
    void MainTitleChange(TControl* sender);
    void SubTitleChange(TControl* sender);
    void Button1Click(TControl* sender);
    void Button2Click(TControl* sender);
    void Button3Click(TControl* sender);
    void Button4Click(TControl* sender);
    void Panel5Click(TControl* sender);
    // A press on a partner's text box makes that partner active; the right
    // button alone opens PopupMenu2 there.
    void MemoMouseDown(int partner, TMouseButton button, TShiftState shift, int x, int y);
    void Font1Click();
    void BackgroundColor1Click();
    // Page buttons: mode 1 Memo1 down, 2 Memo1 up, 3 Memo2 down, 4 Memo2 up.
    void PageButtonDown(int mode);
    void PageButtonUp();
    void Timer1Timer();
    int ScrollMode() const { return scrollMode_; }
    TTimer& Timer1() { return timer_; }

    // ---- components
    TPanel *Panel2, *PanelKW, *Label6, *Label13, *Panel1, *MutePanel, *Mutual, *Panel5, *InterpPanel, *Panel4,
        *Panel6;
    TLabel *Label1, *Label2, *Label3, *Label5;
    TComboBox *MainTitle, *Subtitle;
    TSpeedButton *Button1, *Button2, *Button3, *Button4, *SoundX, *SoundZ, *SpeedButton1;
    TSpeedButton *Up1, *Down1, *Up2, *Down2;
    TAspectMeter* AspectMeter1;
    TImage *Image1, *Image1M, *Image1R, *Image2, *Image2M, *Image2L;
    TNotebook* Notebook;
    // The symbol displays, drawn in the symbol face.
    TPanel *Label10, *Label12, *Label11, *Label8, *Label4, *Label9;
    TMemo *Memo1, *Memo2, *Memo3;
    // The text boxes' pop-up menu (a right press on Memo1 or Memo2).
    TPopupMenu PopupMenu2;
    TMenuItem *Font1, *BackgroundColor1;

protected:
    void Resize() override;

private:
    TInterpMainWindow& main_;
    TInterpTextTable& texts_;
    TInterpEntries entries_;
    std::unique_ptr<THoroscopeChart> chart1_;
    int activePartner_ = 1;
    cResult decoded_;
    std::string mutualCode_;
    bool mutualShown_ = false;
    int mutualExpanded_ = 0;  // lines of the mutual memo already expanded
    int scrollMode_ = 0;
    TTimer timer_;
    bool resizing_ = true;       // until the components exist
    std::string waveX_, waveZ_;  // the sound of each button

    void CreateComponents();
    void ClearMutual();
    // Marks one element on a partner's wheel or ring; false without a wheel to mark.
    bool Mark(int partner, int hitType, int ref, bool clearFirst);
    bool MarkPoint(int partner, const std::string& code, bool clearFirst);
    void ClearWheel(int n);
    void ArrangeControls();
    // The partner buttons and the glyphs between them share one row: the
    // glyphs centred between the buttons, the buttons narrower (never over
    // the glyphs) when the window is.
    void ArrangePartnerRow();
    int partnerWidth_ = 0;  // the buttons' width as designed (scaled)
    // The entry's keywords in Label5, cut with "..." where the line is
    // longer than the label; the whole line pops up as its hint.
    void ShowKeywords();
    std::string keywords_;
    TMemo* Box(int partner) const { return partner == 2 ? Memo2 : Memo1; }
    THoroscope* ChartOf(int partner) const { return main_.Chart(partner == 2 ? 2 : 1); }
    // The language a text is personalised in: the one the texts are written in.
    const TLanguageTexts& PersonalisingLanguage() const;
    std::vector<std::string> FindText(const std::string& key);
    void AppendText(TMemo& box, const std::string& key);
    std::string ExpandFirstLine(const std::string& text, const TFont& font, int first);
    void ShowSelected();
    void PlayTimes(const std::string& wave, int times);
    void SelectTopicStart(int topic);
    std::string SidePoint(const std::string& side) const;
};
