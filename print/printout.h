#pragma once
// TPrintout: the "Print Interpretation" dialog. The user chooses summary or
// full interpretation with its topics, the chart pages, graphs, symbol
// explanation and illustrations, and the orb strength of the printed charts.
// Twelve choices persist in the settings' [InterpretationPrn] section and are
// reloaded on every activation. OK hands the job to the print-job driver
// (section page entries and the page mask) and runs it under the progress
// window; Preview runs the same job into the print preview. The report reads
// the dialog's controls while it runs.

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "astro/draw/degree_dial.h"
#include "astro/draw/group_graph.h"
#include "astro/draw/wheel.h"
#include "platform/gui/check_controls.h"
#include "platform/gui/dialog_form.h"
#include "platform/gui/menus.h"
#include "platform/gui/std_controls.h"
#include "print/report_markup.h"

class THoroscope;
class TLanguageTexts;
class TOrbRows;
class TZidPrinter;
class TZidSetup;
class TInterpTextTable;
class TPreview;
class TReportClock;

// What the dialog takes from the main window. The main window's services
// are required, each of them: a context without one is refused
// (EInvalidOperation).
struct TPrintoutContext {
    using TLookupHook = std::function<std::string(const std::string& key, const std::string& fallback)>;
    using TOrbDialogHook = std::function<bool(const std::string& current, std::string& chosen)>;
    TPrintoutContext(TLookupHook lookupDictionaryOrDefault,
                     std::function<void(THoroscope& chart)> applyTransitYears,
                     std::function<void()> printerSetup, std::function<void()> showHelp,
                     std::function<void()> showPageSetup, std::function<void(int pageKind)> editLayout,
                     std::function<void(int item)> checkAspectStrength,
                     std::function<void()> showAspectsOnWheels, TOrbDialogHook executeOrbDialog,
                     std::function<void(TForm& form)> translateForm,
                     std::function<void(const std::string& text)> showMessage);

    TZidSetup* Setup = nullptr;
    TZidPrinter* Printer = nullptr;
    const TLanguageTexts* Language = nullptr;
    // The language of the interpretation texts when not the user's (null: the user's).
    const TLanguageTexts* TextLanguage = nullptr;
    THoroscope* MainChart1 = nullptr;
    THoroscope* MainChart2 = nullptr;
    TOrbRows* OrbRows = nullptr;        // the per-language orb table
    TInterpTextTable* Texts = nullptr;  // the interpretation texts of the language
    TReportClock* Clock = nullptr;      // the report's pauses; null: real waits
    std::string ProgramFolder;          // where "bmps" lies: the report's pictures
    TLookupHook LookupDictionaryOrDefault;
    std::function<void(THoroscope& chart)> ApplyTransitYears;
    std::function<void()> PrinterSetup, ShowHelp, ShowPageSetup;
    // The chart layout editor on a page kind: 1 twin wheel, 2 double wheel, 3 graph page.
    std::function<void(int pageKind)> EditLayout;
    // The main window's aspect-strength menu: 0 strong .. 3 synastry checked, -1 none.
    std::function<void(int item)> CheckAspectStrength;
    std::function<void()> ShowAspectsOnWheels;
    // The orb definition dialog started with a set name: true and the chosen set when confirmed.
    TOrbDialogHook ExecuteOrbDialog;
    std::function<void(TForm& form)> TranslateForm;
    std::function<void(const std::string& text)> ShowMessage;  // a message box
};

class TPrintout : public TDialogForm {
public:
    explicit TPrintout(const TPrintoutContext& context);
    ~TPrintout() override;

    TGroupBox *GroupBox1, *GroupBox2;
    TRadioButton *rbIS, *rbFI;
    TCheckBox *isGeneralBackground, *isLoveAndSex, *isSoulMate, *isOtherIssues;
    TLabel* Label4;
    TCheckBox *TwinWheelCB, *DoubleWheelCB, *DegreeDialCB;
    TButton *Button8, *Button7, *Button9;
    TCheckBox *CheckBox3, *CheckBox5, *CheckBox8;
    TButton* Button12;
    TCheckBox *isColorBox, *CheckBox9;
    TButton *Button10, *Button11, *Button3, *Button4, *Button5, *Button6;
    TButton* ButtonPreview;
    // The orb-strength menu that Button12 drops down.
    TPopupMenu PopupMenu1;
    TMenuItem *Strong1, *MediumStrong1, *WeakMediumStrong1, *UserDefined1, *N1, *Synastry1;
    TWheel Wheel1, Wheel2;
    TDDial DDial1, DDial2, DDial3;
    TModality Modality1;
    TElement Element1;

    void ApplyLanguage();
    void LoadOptions();
    void StoreOptions(bool save);
    void LoadOrbSet(THoroscope& chart, const std::string& name);
    void FormActivate();
    void Button3Click();
    // The report as chosen on the screen (the choices are kept in the
    // settings first, as the preview's Print prints them); Print there prints it.
    void ButtonPreviewClick();
    // The report with the dialog's current choices in the print preview;
    // when the user prints from there, prints it and answers mrOk.
    TModalResult ShowPreview();
    void Button5Click();
    void Button12Click();
    void isColorBoxClick();
    void rbISClick();
    void rbFIClick();
    void OrbStrengthClick(int item);
    void UserDefined1Click();

private:
    std::string Text(int id) const;
    std::string Dict(const std::string& key, const std::string& fallback) const;
    bool HoldsPersons() const;
    std::array<TCheckBox*, 12> OptionBoxes() const;
    void CheckOrbItems();
    // Gives the driver the report's job as chosen; PrintJob prints it under
    // the progress window and ends the dialog.
    void PrepareJob();
    void PrintJob();
    TPrintoutContext ctx_;
    // The report's dictionary: the main window's.
    class TMainDictionary : public TReportDictionary {
    public:
        explicit TMainDictionary(const TPrintoutContext& context) : context_(context) {}
        std::string LookupDictionary(const std::string& key) const override {
            return context_.LookupDictionaryOrDefault(key, key);
        }

    private:
        const TPrintoutContext& context_;
    } dictionary_{ctx_};
};

// The printout dialog reference and the report it composes (both null while there is none).
extern TPrintout* Printout;
extern TPreview* ReportPreview;
