#pragma once
// TPrintPreview: the pages of a printout on the screen before they are
// printed. A print dialog sets up its job on the print-job driver as for
// printing and shows this window instead of the progress window; the window
// runs that same job with the printer recording its pages (TPageRecording)
// rather than printing them: the same driver, page canvas, fonts and paper,
// so the pages shown are the pages that print, and there is no layout code
// of the preview's own.
//
// The job starts as soon as the window is shown, and each page appears as it
// is finished; Close (or Escape) stops a job that still runs. The user turns
// pages (buttons, Page Up/Down, Home/End), zooms (+ and -, whole page) and
// drags a page larger than the window. Print ends the window with mrOk, on
// which the dialog prints its job; Close ends it with mrCancel.

#include <string>

#include "platform/gui/dialog_form.h"
#include "platform/gui/page_recording.h"
#include "platform/gui/std_controls.h"
#include "platform/gui/text_controls.h"
#include "platform/gui/timer.h"

class TZidPrinter;
class TLanguageTexts;
class TPrintLayoutSettings;
class TPreview;

// Numbered texts of the preview.
enum TPreviewText {
    ptMenuItem = 1430,  // "Print Pre&view..."
    ptCaption = 1431,
    ptPreviewButton = 1432,
    ptPrint = 1433,
    ptClose = 1434,
    ptPageOf = 1435,  // "Page %1 of %2"
    ptPreparing = 1436,
    ptPreviousPage = 1437,
    ptNextPage = 1438,
    ptZoomIn = 1439,
    ptZoomOut = 1440,
    ptWholePage = 1441
};

// The page area: one page of the recording at the zoom, centred on a grey
// desk, or dragged about when it is larger than the area.
class TPreviewPages : public TCustomControl {
public:
    explicit TPreviewPages(const TPageRecording& recording);

    int PageIndex() const { return page_; }
    void SetPageIndex(int index);
    // Screen units a page millimetre; 0 shows the whole page.
    double Zoom() const { return zoom_; }
    void SetZoom(double unitsPerMm);
    // The zoom in use: the whole page's when Zoom is 0.
    double ShownZoom() const;
    // The paper's rectangle in the area.
    TRect PaperRect() const;

protected:
    void Paint() override;
    void Resize() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;

private:
    const TPageRecording& recording_;
    int page_ = 0;
    double zoom_ = 0;
    TPoint scroll_;  // the page's top-left corner's offset when it is dragged
    TPoint dragFrom_;
    void ClampScroll();
};

class TPrintPreview : public TDialogForm {
public:
    // The driver holds the job the dialog set up; the page settings are
    // applied to it before the job as before a printout. `report` is the
    // interpretation report of the job (stopped by Close), null for charts.
    TPrintPreview(TZidPrinter& printer, const TLanguageTexts* language, const TPrintLayoutSettings* setup,
                  TPreview* report);
    ~TPrintPreview() override;

    TPanel* ToolBar;
    TButton *ButtonPrint, *ButtonPrevious, *ButtonNext;
    TButton *ButtonZoomOut, *ButtonZoomIn, *ButtonWholePage, *ButtonClose;
    TLabel *LabelPage, *LabelZoom;
    TPreviewPages* Pages;

    const TPageRecording& Recording() const { return recording_; }
    bool Running() const { return running_; }
    int PageIndex() const { return Pages->PageIndex(); }

    // Runs the job into the recording (the window's first activation calls it).
    void RunJob();
    void ShowPage(int index);
    void ZoomIn();
    void ZoomOut();
    void WholePage();
    // The zoom shown, in percent of the paper's real size on the screen.
    int ZoomPercent() const;
    void FormKeyDown(int& key);
    void ButtonPrintClick();
    void FormCloseQuery(bool& canClose);

private:
    std::string Text(int id, const std::string& fallback) const;
    void ApplyLanguage();
    void UpdateState();
    void PageEnded(int count);

    TZidPrinter& printer_;
    const TLanguageTexts* language_;
    const TPrintLayoutSettings* setup_;
    TPreview* report_;
    TPageRecording recording_;
    TTimer start_;
    bool started_ = false, running_ = false, cancelled_ = false, closeAsked_ = false;
    bool failed_ = false;  // the job raised: there is nothing to print
};
