#pragma once
// TPrintProgress: the small modal window shown while a printout is made. Its
// activation arms a job; the job runs at the next idle step (RunPrintJob,
// called by the main window's idle handler) inside the window's modal loop,
// shows what it prints in the two labels and polls Cancelled. The window
// closes itself when the job ends: modal result 1 done, 2 cancelled. A Cancel
// stays in force until the job ends, also when the window is activated again
// in between.

#include <string>

#include "platform/gui/dialog_form.h"
#include "platform/gui/std_controls.h"

class TZidPrinter;
class TLanguageTexts;
class TPreview;
class TPrintLayoutSettings;

class TPrintProgress : public TDialogForm {
public:
    TPrintProgress(TZidPrinter& printer, const TLanguageTexts* language, const TPrintLayoutSettings* setup);

    TLabel* LabelMessage;
    TLabel* LabelPrinter;
    TButton* buttonCancel;

    int Mode = 0;  // 0 the report job, 2 a chart print
    std::string CaptionText;
    bool Running = false;
    int Pending = 0;
    bool Cancelled = false;
    // The report being composed (its go-on flag is cleared by Cancel); not owned.
    TPreview* Report = nullptr;

    TModalResult ShowReportJob();
    TModalResult ShowChartJob();
    void RunPrintJob();
    void FormActivate();
    void FormCloseQuery(bool& canClose) const { canClose = !Running; }
    void buttonCancelClick();

private:
    std::string Text(int id) const;
    TZidPrinter& printer_;
    const TLanguageTexts* language_;
    const TPrintLayoutSettings* setup_;
};

// The progress window reference: null while there is none.
extern TPrintProgress* PrintProgress;
