/*
 * Runs a prepared print job inside a small modal window and returns its outcome as the modal
 * result. A Show method sets the mode and caption and enters the modal loop, activation sets
 * Pending, and RunPrintJob then does the work and ends the loop. Cancel only sets flags; the
 * window stays until the job has returned.
 */
#include "print/print_progress.h"

#include "astro/language_texts.h"
#include "platform/gui/screen.h"
#include "print/page_dlg.h"
#include "print/preview.h"
#include "print/zid_printer.h"

// Does not own the window: the print dialog keeps the owner and clears this pointer along with it.
TPrintProgress* PrintProgress = nullptr;

TPrintProgress::TPrintProgress(TZidPrinter& printer, const TLanguageTexts* language,
                               const TPrintLayoutSettings* setup)
    : printer_(printer), language_(language), setup_(setup) {
    SetBounds(0, 0, 313, 103);
    Font.Name = "MS Sans Serif";
    Font.Height = -11;
    Font.Style = fsBold;
    LabelMessage = new TLabel();
    LabelMessage->SetParent(this);
    LabelMessage->SetBounds(0, 8, 313, 16);
    LabelPrinter = new TLabel();
    LabelPrinter->SetParent(this);
    LabelPrinter->SetBounds(0, 32, 313, 16);
    buttonCancel = new TButton();
    buttonCancel->SetParent(this);
    buttonCancel->SetBounds(119, 64, 75, 25);
    buttonCancel->SetCaption("Cancel");
    buttonCancel->Cancel = true;
    buttonCancel->OnClick = [this](TControl*) { buttonCancelClick(); };
    OnActivate = [this](TControl*) { FormActivate(); };
    OnCloseQuery = [this](TControl*, bool& canClose) { FormCloseQuery(canClose); };
}

std::string TPrintProgress::Text(int id) const { return language_ ? language_->GetText(id) : std::string(); }

TModalResult TPrintProgress::ShowReportJob() {
    Mode = 0;
    CaptionText = Text(102);
    return ShowModal();
}

TModalResult TPrintProgress::ShowChartJob() {
    Mode = 2;
    CaptionText = Text(102);
    return ShowModal();
}

// The state is read before it is overwritten below. A new showing finds Running false, so a Cancel
// from an earlier job is dropped and the button is enabled again.
void TPrintProgress::FormActivate() {
    // A Cancel pressed during the job holds until the job has ended.
    const bool keepCancel = Running && Pending == 1 && Cancelled;
    Pending = 1;
    Cancelled = keepCancel;
    Running = true;
    SetCaption(CaptionText);
    // The button speaks the language of this showing, as the caption does.
    if (!Text(474).empty()) buttonCancel->SetCaption(Text(474));
    buttonCancel->SetEnabled(!keepCancel);
    LabelMessage->SetCaption(keepCancel ? Text(371) : "");
    LabelPrinter->SetCaption(Text(710) + printer_.PrinterName());
}

// Does nothing until an activation has set Pending. A job that throws still closes the window, as
// cancelled, before the exception goes on to the caller.
void TPrintProgress::RunPrintJob() {
    printer_.ReportStyle = "Normal";
    if (Pending != 1) return;
    // A job that failed is no printout: its caller hears "cancelled".
    auto finish = [this](bool failed) {
        // The label goes with this window; the driver outlives it.
        printer_.ProgressControl = nullptr;
        Pending = 0;
        Running = false;
        SetModalResult(Cancelled || failed ? mrCancel : mrOk);
    };
    try {
        if (setup_) TPageDlg::ApplyPageSettings(*setup_, printer_);
        printer_.ProgressControl = LabelMessage;
        printer_.RunJob(Cancelled);
    } catch (...) {
        finish(true);
        throw;
    }
    finish(false);
}

// Cancel stays disabled after the first press, and FormCloseQuery refuses to close while Running
// is set; finish then turns the flag into mrCancel.
void TPrintProgress::buttonCancelClick() {
    LabelMessage->SetCaption(Text(371));
    MessageBeep(0);
    if (Report) Report->GoOn = false;
    buttonCancel->SetEnabled(false);
    Cancelled = true;
}
