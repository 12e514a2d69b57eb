#pragma once
// TPageDlg: the page set-up dialog. It edits the stored page settings of
// printed reports (six margins, the line spacing, four fonts); OK and Save
// copy the dialog into the settings, Save also writes them into the
// double-wheel preset, and a test print prints one page with the values
// currently in the dialog and then gives the driver its stored values back.

#include <memory>

#include "appdata/print_layout.h"
#include "platform/gui/check_controls.h"
#include "platform/gui/dialog_form.h"
#include "platform/gui/std_controls.h"

class TZidPrinter;
class TLanguageTexts;

class TPageDlg : public TDialogForm {
public:
    TPageDlg(TPrintLayoutSettings& setup, TZidPrinter& printer, const TLanguageTexts* language,
             TFontCharset charset = DEFAULT_CHARSET);
    ~TPageDlg() override;

    TLabel *Label1, *Label2, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9, *Label10, *Label11;
    TEdit *EditHdrMargin, *EditTopMargin, *EditLftMargin, *EditRgtMargin, *EditFtrMargin, *EditBtmMargin;
    TEdit* EditLineSpace;
    TBitBtn *BitBtn1, *BitBtn2, *BitBtn3, *BitBtn4;
    TButton *ButtonOK, *ButtonCancel, *ButtonHelp, *ButtonPrint, *ButtonSave;

    // Copies the stored settings into the driver; needs no dialog.
    static void ApplyPageSettings(const TPrintLayoutSettings& setup, TZidPrinter& printer);
    void SaveSettings();
    void ApplyDialogValues();

    void FormCreate();
    void FormShow();
    void FontButtonClick(TBitBtn* button);
    void ButtonOKClick();
    void ButtonSaveClick();
    void ButtonPrintClick();

private:
    TPrintLayoutSettings& setup_;
    TZidPrinter& printer_;
    const TLanguageTexts* language_;
    TFontCharset charset_;
    void ExchangeFonts();
};

// The page dialog reference: set while the dialog is open.
extern TPageDlg* PageDlg;
// Creates the dialog into PageDlg, shows it modally and frees it.
TModalResult ShowPageDlg(TPrintLayoutSettings& setup, TZidPrinter& printer, const TLanguageTexts* language);
