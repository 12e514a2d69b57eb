/*
 * Runs a document from BeginDoc through NewPage to EndDoc on a PDF writer, a system printer or a
 * page recording. One page canvas wraps the device for the whole document and reports what it
 * draws into marks_ under the current page number. Orientation, paper size and recording cannot be
 * changed while printing_ is set, so the pages of a document share one layout. documentRecording_
 * is the recording of the open document, while recording_ is the choice for the next one.
 */
#include "platform/gui/printer.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>

#include "platform/base/exceptions.h"
#include "platform/base/registry.h"
#include "platform/gui/application.h"
#include "platform/gui/page_recording.h"

// The page canvas notes that something was drawn, and what.
class TPageCanvas : public TCanvas {
public:
    TPageCanvas(QPaintDevice* device, int pixelsPerInch, TPrinter& printer)
        : TCanvas(device, pixelsPerInch), printer_(printer) {
        recordDrawing_ = true;
    }
    bool drawn = false;

protected:
    void Changed() override { drawn = true; }
    // The Block is left empty, which is how IsBlock tells a drawn primitive from an entry of
    // MarkBlock.
    void Drawn(const TDrawnItem& item) override {
        printer_.marks_.push_back(TPageMark{printer_.pageNumber_, item, {}});
    }

private:
    TPrinter& printer_;
};

namespace {

// The folder of the last printout saved, kept across runs.
constexpr const char* FolderKey = "\\SOFTWARE\\Orvanta\\Zid\\Printing";

// A registry error, an empty value or a folder that has since gone falls through to the defaults,
// so none of them stops the printing.
std::string LastPrintFolder() {
    try {
        TRegistry registry;
        if (registry.OpenKey(FolderKey, false)) {
            const std::string folder = registry.ReadString("LastFolder");
            if (!folder.empty() && QDir(QString::fromStdString(folder)).exists()) return folder;
        }
    } catch (const std::exception&) {}
    // The documents folder may be named but not made (a home without
    // "Documents"): then the home folder, never the working folder.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return (documents.isEmpty() || !QDir(documents).exists() ? QDir::homePath() : documents).toStdString();
}

void RememberPrintFolder(const std::string& file) {
    try {
        TRegistry registry;
        if (registry.OpenKey(FolderKey, true))
            registry.WriteString("LastFolder",
                                 QFileInfo(QString::fromStdString(file)).absolutePath().toStdString());
    } catch (const std::exception&) {}  // not remembered: the next dialog starts in the documents
}

}  // namespace

// The canvas draws on the writer, so it is declared after it and thereby destroyed first.
struct TPrinter::Impl {
    std::unique_ptr<QPagedPaintDevice> writer;
    std::unique_ptr<TPageCanvas> canvas;
    bool drawn = false;
};

// EndDoc copies the canvas's flag into impl_->drawn before it destroys the canvas, so the answer
// outlasts the document.
bool TPrinter::DocumentDrawn() const { return impl_->canvas ? impl_->canvas->drawn : impl_->drawn; }

// "PDF" has to stay at index 0, which PrintsToFile tests and PrinterIndex starts with. The
// system's printers are listed once, here; one added later does not appear in this object.
TPrinter::TPrinter() : impl_(std::make_unique<Impl>()), printers_{"PDF"} {
    EnsureGuiApplication();
    for (const QString& name : QPrinterInfo::availablePrinterNames()) printers_.push_back(name.toStdString());
}

std::string TPrinter::AskFileName() const {
    EnsureGuiApplication();
    QString name = QString::fromStdString(Title).simplified();
    // A title's colon before the names ("Analysis: Anna and Bo") reads as a dash.
    name.replace(": ", " - ");
    // Characters that file names cannot hold on common systems become dashes: "Analysis: A/B?" is
    // "Analysis - A/B?" after the step above and "Analysis - A-B-" after this one.
    name.replace(QRegularExpression("[/\\\\:*?\"<>|]"), "-");
    if (name.isEmpty()) name = "Zid";
    const QString start = QDir(QString::fromStdString(LastPrintFolder())).filePath(name + ".pdf");
    QString file = QFileDialog::getSaveFileName(nullptr, QString::fromStdString(SaveDialogTitle), start,
                                                QString::fromStdString(SaveDialogFilter));
    if (file.isEmpty()) throw EAbort();
    // A typed "report" becomes "report.pdf"; a name with a suffix of its own, such as "report.v2",
    // is kept.
    if (QFileInfo(file).suffix().isEmpty()) file += ".pdf";
    return file.toStdString();
}

// Ending an open document also writes to its recording, which must therefore still exist at this
// point.
TPrinter::~TPrinter() {
    if (printing_) EndDoc();
}

void TPrinter::SetOrientation(TPrinterOrientation value) {
    if (printing_) throw EPrinter("Printing in progress");
    orientation_ = value;
}

void TPrinter::SetPaperSize(int widthMm, int heightMm) {
    if (printing_) throw EPrinter("Printing in progress");
    if (widthMm < 10 || heightMm < 10 || widthMm > 2000 || heightMm > 2000)
        throw EPrinter("Paper size out of range");
    // The shorter side is stored as the width whichever way the two come: 297 x 210 is kept as 210
    // x 297, and only the orientation turns it.
    paperWidthMm_ = std::min(widthMm, heightMm);
    paperHeightMm_ = std::max(widthMm, heightMm);
}

int TPrinter::HorzSizeMm() const { return orientation_ == poPortrait ? paperWidthMm_ : paperHeightMm_; }
int TPrinter::VertSizeMm() const { return orientation_ == poPortrait ? paperHeightMm_ : paperWidthMm_; }

// Whole pixels of a millimetre length at the fixed resolution.
static int MmToPixels(int mm) { return int(mm * double(TPrinter::Resolution) / 25.4); }

// The fraction is cut off, not rounded: A4 portrait is 210 * 600 / 25.4 = 4960.6, so 4960 pixels
// wide, and 7015 high from 7015.7.
int TPrinter::PageWidth() const { return MmToPixels(HorzSizeMm()); }
int TPrinter::PageHeight() const { return MmToPixels(VertSizeMm()); }

void TPrinter::RecordTo(TPageRecording* recording) {
    if (printing_) throw EPrinter("Printing in progress");
    recording_ = recording;
}

// printing_ is set only once the canvas exists, so a cancelled dialog or an unavailable printer
// raises with no document open, and BeginDoc can be called again.
void TPrinter::BeginDoc() {
    if (printing_) throw EPrinter("Printing in progress");
    // A recording goes before the selected printer: PrinterIndex is not checked, no file is asked
    // for, and lastFile_ keeps the file of the last real printout.
    if (recording_) {
        recording_->BeginDocument(PageWidth(), PageHeight(), HorzSizeMm(), VertSizeMm());
        impl_->canvas = std::make_unique<TPageCanvas>(recording_->StartPage(), Resolution, *this);
        impl_->canvas->SetScalable(true);
        impl_->canvas->Monochrome = Monochrome;
        marks_.clear();
        documentRecording_ = recording_;
        printing_ = true;
        pageNumber_ = 1;
        return;
    }
    if (PrinterIndex < 0 || PrinterIndex >= int(printers_.size()))
        throw EPrinter("There is no default printer currently selected");
    EnsureGuiApplication();
    // The paper goes in as portrait, with the orientation beside it, because QPageLayout swaps the
    // sides itself; passing HorzSizeMm and VertSizeMm would turn the page twice. ExactMatch keeps
    // a size from being taken for a similar standard one.
    const QPageLayout layout(QPageSize(QSizeF(paperWidthMm_, paperHeightMm_), QPageSize::Millimeter,
                                       QString(), QPageSize::ExactMatch),
                             orientation_ == poPortrait ? QPageLayout::Portrait : QPageLayout::Landscape,
                             QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    if (PrintsToFile()) {
        const std::string file = FileName.empty() ? AskFileName() : FileName;
        auto writer = std::make_unique<QPdfWriter>(QString::fromStdString(file));
        writer->setResolution(Resolution);
        writer->setTitle(QString::fromStdString(Title));
        writer->setCreator("Zid");
        writer->setPageLayout(layout);
        impl_->writer = std::move(writer);
        lastFile_ = file;
        // Only a folder the user picked in the dialog is remembered, not one the program set
        // through FileName.
        if (FileName.empty()) RememberPrintFolder(file);
    } else {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setPrinterName(QString::fromStdString(printers_[std::size_t(PrinterIndex)]));
        // The list dates from the constructor, so a printer in it may have gone since.
        if (!printer->isValid())
            throw EPrinter("The printer \"" + printers_[std::size_t(PrinterIndex)] + "\" is not available");
        printer->setOutputFormat(QPrinter::NativeFormat);
        printer->setResolution(Resolution);
        printer->setDocName(QString::fromStdString(Title));
        printer->setCreator("Zid");
        // Puts the origin at the corner of the sheet instead of the printable area, so offsets
        // from the page edge match those in the PDF.
        printer->setFullPage(true);
        printer->setPageLayout(layout);
        impl_->writer = std::move(printer);
        lastFile_.clear();
    }
    impl_->canvas = std::make_unique<TPageCanvas>(impl_->writer.get(), Resolution, *this);
    impl_->canvas->Monochrome = Monochrome;
    marks_.clear();
    printing_ = true;
    pageNumber_ = 1;
}

void TPrinter::NewPage() {
    if (!printing_) throw EPrinter("Printer is not currently printing");
    impl_->canvas->Painter();  // a page that was never drawn on still counts
    if (documentRecording_) {
        // The canvas lets go of the picture before EndPage stores it, and is then pointed at the
        // next one. The canvas object itself stays, so a reference got from Canvas() holds across
        // pages and its drawn flag covers the whole document.
        impl_->canvas->Release();
        documentRecording_->EndPage();
        impl_->canvas->SetDevice(documentRecording_->StartPage());
    } else {
        impl_->writer->newPage();
    }
    ++pageNumber_;
}

void TPrinter::EndDoc() {
    if (!printing_) throw EPrinter("Printer is not currently printing");
    impl_->canvas->Painter();  // an empty document still gets its one page
    impl_->canvas->Release();
    impl_->drawn = impl_->canvas->drawn;
    // The canvas goes before the writer it draws on. printing_ is cleared last, so an OnPageEnded
    // observer called for the final page still finds Printing() true.
    impl_->canvas.reset();
    impl_->writer.reset();
    if (documentRecording_) {
        documentRecording_->EndPage();
        documentRecording_->EndDocument();
        documentRecording_ = nullptr;
    }
    printing_ = false;
}

// Paints nothing: the fill kind and the white only complete the item, and the rectangle and the
// kind carry the meaning. Outside a document the call is ignored, where Canvas() raises.
void TPrinter::MarkBlock(const std::string& kind, const TRect& r) {
    if (printing_) marks_.push_back(TPageMark{pageNumber_, TDrawnItem{dkFill, r, clWhite, {}}, kind});
}

TCanvas& TPrinter::Canvas() {
    if (!printing_) throw EPrinter("Printer is not currently printing");
    return *impl_->canvas;
}
