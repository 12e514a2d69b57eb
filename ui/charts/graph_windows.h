#pragma once
// The compatibility graph and the element and modality graph, the second and
// third pages of the wheel view, and TfrmInterp, the modal window that shows
// the interpretation text of a clicked bar.

#include <memory>
#include <string>
#include <vector>

#include "astro/draw/aspect_meter.h"
#include "astro/draw/compatibility.h"
#include "astro/draw/group_graph.h"
#include "astro/draw/trans_msg.h"
#include "astro/horoscope.h"
#include "platform/gui/dialog_form.h"
#include "platform/gui/menus.h"
#include "platform/gui/std_controls.h"
#include "platform/gui/text_controls.h"
#include "ui/charts/embedded_form.h"

class TChartMainWindow;

// An introduction box: read-only white text box, hidden until asked for.
void SetUpIntroMemo(TMemo& memo, TWinControl* parent);
// The text of an interpretation code into the box ("Text not available" when missing).
void LoadIntroMemo(TMemo& memo, const TChartMainWindow& main, const std::string& code);
// Toggles the box, placed with the panel's left and width above it (above)
// or below it.
void ToggleIntroMemo(TMemo& memo, const TControl& panel, bool above);

// The text window: keyword line (Label3, Edit3), the text (Memo2) and the meter.
class TfrmInterp : public TDialogForm {
public:
    explicit TfrmInterp(TChartMainWindow& main);
    TLabel Label3;
    TEdit Edit3;
    TMemo Memo2;
    TAspectMeter AspectMeter1;  // the strength of the text's aspect
    TSpeedButton SpeedButton1;  // plays the main window's current video clip
    int MeterValue = 0;
    bool ShowKeyword = true, ShowMeter = true, ShowVideo = false;
    // Lays the window out for its switches: the keyword line without a title
    // or switch is hidden, the right column holds the meter and the video
    // button that are shown (40 pixels wide without the video button).
    void Arrange();
    // The text, lines joined by line breaks.
    std::string Text() const;
    void SetText(const std::string& text);
};
// The text window's size in a main window client area: 80 % of it, less the
// first docked toolbar's height.
TSize InterpWindowSize(const TRect& mainClient, int toolbarHeight);

class TCompGraph : public TEmbeddedForm {
public:
    explicit TCompGraph(TChartMainWindow& main);
    ~TCompGraph() override;

    TCompatibility Compatibility1;
    THoroscope Horoscope1, Horoscope2;
    TTransMsg Trans1;
    TPanel Panel1;
    TButton BitBtn1;  // on Panel1: opens and closes the introduction
    TMemo Memo1;      // the introduction (code "Q52")
    void BitBtn1Click();

    void InitGraph();
    void ApplyLanguage();
    // Copies the couple's charts again and recalculates (after the pair changed).
    void RefreshCharts();
    static void LoadChartOrbs(THoroscope& chart, TOrbRows* rows, const std::string& setName);

    // The last click.
    int Partner = 0, Bar = 0, Section = 0;
    std::string Portion, TextCode, ReversedCode, LevelCode, VideoPath;
    bool KeywordShown = true, MeterShown = true;
    // The codes and their titles offered in the popup of a "Graph" click.
    TPopupMenu PopupMenu1;
    std::vector<std::string> PopupCodes, PopupTitles;
    std::vector<int> PopupPositions;

    void BarClick(int userNum, int barNum, int secNum, const std::string& portion, TPoint cPoint);
    // The popup item chosen, by its index in PopupCodes.
    void PopupItemClick(int item);
    void ShowBarText(int listPosition = -1);

protected:
    void Resize() override;

private:
    std::string Expand(const std::string& text, int first, int second);
    TChartMainWindow& main_;
};
TCompGraph* CompGraphWin();

class TEMGraph : public TEmbeddedForm {
public:
    explicit TEMGraph(TChartMainWindow& main);
    ~TEMGraph() override;
    TModality Modality1;
    TElement Element1;
    TPanel Panel1, Panel2;
    TButton BitBtn2, BitBtn1;  // on Panel1 and Panel2
    TMemo Memo1, Memo2;        // the element ("Q54") and modality ("Q53") introductions
    void BitBtn1Click();
    void BitBtn2Click();
    TTransMsg Trans1;

    void ApplyLanguage();
    void Modality1BarClick(int user, int cType, int score);
    void Element1BarClick(int user, int cType, int score);
    // The two codes of the last click.
    std::string FirstCode, SecondCode;

protected:
    void Resize() override;

private:
    void GroupClick(bool element, TGroupGraph& graph, int user, int cType, int score);
    TChartMainWindow& main_;
};
TEMGraph* EMGraphWin();
