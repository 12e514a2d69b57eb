#pragma once
// The printer object: documents of pages drawn on a page canvas.
//
// The canvas has a fixed resolution of 600 dots per inch and the paper a size
// in whole millimetres (A4 portrait, 210 x 297 mm, unless set otherwise), so
// that pixel offsets computed from millimetres hold on every machine and on
// every printer. The printer list holds "PDF" first, then the system's
// printers (CUPS queues on Linux). "PDF" writes the file FileName; when that
// is empty, BeginDoc asks for the file in a save dialog (starting in the
// folder used last, at first the user's documents folder) and raises EAbort
// when the user cancels. LastFile says where the last document went.
// PrinterIndex -1 means no printer is selected, and then BeginDoc raises
// EPrinter.
//
// A document is begun, given pages (NewPage ends the current one and starts
// the next) and ended; a document that fails in the middle is still ended by
// EndDoc or Abort, and the file then holds the pages drawn so far.
//
// The printer keeps what was put on the pages of the document begun last:
// every primitive the page canvas drew (its box, colour and text) and the
// blocks the layout code names (a wheel, a table, a text column, a picture),
// so that a page can be checked as its reader sees it. The list is kept
// until the next BeginDoc.
//
// While a page recording is set (RecordTo), documents go to it instead of
// the selected printer, drawn on the same page canvas at the same
// resolution and paper size: the print preview.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/gui/canvas.h"

class TPageRecording;

class EPrinter : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum TPrinterOrientation { poPortrait, poLandscape };

// One mark of a page: a drawn primitive, or a block the layout placed
// (Block holds the block's kind, e.g. "wheel", "table", "text").
struct TPageMark {
    int Page = 0;  // 1-based sheet of the document
    TDrawnItem Item;
    std::string Block;
    bool IsBlock() const { return !Block.empty(); }
};

class TPrinter {
public:
    static constexpr int Resolution = 600;

    TPrinter();
    ~TPrinter();
    TPrinter(const TPrinter&) = delete;
    TPrinter& operator=(const TPrinter&) = delete;

    // Names of the printers; the index of the selected one, -1 for none.
    const std::vector<std::string>& Printers() const { return printers_; }
    int PrinterIndex = 0;

    // The output file of the next document on "PDF" (empty: ask the user).
    std::string FileName;
    // The title and the file-type filter of the dialog that asks for it, in
    // the user's language.
    std::string SaveDialogTitle = "Save the printout as PDF";
    std::string SaveDialogFilter = "PDF files (*.pdf)";
    // The PDF file the last document was written to; empty after a document
    // went to a system printer.
    const std::string& LastFile() const { return lastFile_; }
    // True when the selected printer is "PDF".
    bool PrintsToFile() const { return PrinterIndex == 0; }
    std::string Title;
    // Black and white: the pages draw every colour as grey.
    bool Monochrome = false;

    TPrinterOrientation Orientation() const { return orientation_; }
    void SetOrientation(TPrinterOrientation value);
    // Paper size in whole millimetres, portrait (width below height).
    void SetPaperSize(int widthMm, int heightMm);
    int PaperWidthMm() const { return paperWidthMm_; }
    int PaperHeightMm() const { return paperHeightMm_; }
    // The page as the orientation lays it: HORZSIZE and VERTSIZE of the device.
    int HorzSizeMm() const;
    int VertSizeMm() const;
    // The page in canvas pixels.
    int PageWidth() const;
    int PageHeight() const;

    // Sends the next documents to a recording (null: to the printer again).
    // The recording must outlive the documents drawn on it.
    void RecordTo(TPageRecording* recording);
    TPageRecording* Recording() const { return recording_; }

    bool Printing() const { return printing_; }
    // True when anything has been drawn on a page of the document begun last.
    bool DocumentDrawn() const;
    int PageNumber() const { return pageNumber_; }

    void BeginDoc();
    void NewPage();
    void EndDoc();
    void Abort() { EndDoc(); }
    // The page canvas; only while printing.
    TCanvas& Canvas();

    // Notes a block of the current sheet as the layout placed it.
    void MarkBlock(const std::string& kind, const TRect& r);
    // The marks of the document begun last, in drawing order.
    const std::vector<TPageMark>& Marks() const { return marks_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::vector<std::string> printers_;
    std::string lastFile_;
    std::string AskFileName() const;
    TPrinterOrientation orientation_ = poPortrait;
    int paperWidthMm_ = 210, paperHeightMm_ = 297;
    bool printing_ = false;
    int pageNumber_ = 0;
    std::vector<TPageMark> marks_;
    friend class TPageCanvas;
    TPageRecording* recording_ = nullptr;
    TPageRecording* documentRecording_ = nullptr;  // the recording of the open document
};
