#include "platform/gui/printer.h"

#include <QDir>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <algorithm>

#include "platform/gui/application.h"

struct TPrinter::Impl {
    std::unique_ptr<QPdfWriter> writer;
    std::unique_ptr<TCanvas> canvas;
};

TPrinter::TPrinter() : impl_(std::make_unique<Impl>()), printers_{"PDF"} {}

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
    paperWidthMm_ = std::min(widthMm, heightMm);
    paperHeightMm_ = std::max(widthMm, heightMm);
}

int TPrinter::HorzSizeMm() const { return orientation_ == poPortrait ? paperWidthMm_ : paperHeightMm_; }
int TPrinter::VertSizeMm() const { return orientation_ == poPortrait ? paperHeightMm_ : paperWidthMm_; }

// Whole pixels of a millimetre length at the fixed resolution.
static int MmToPixels(int mm) { return int(mm * double(TPrinter::Resolution) / 25.4); }

int TPrinter::PageWidth() const { return MmToPixels(HorzSizeMm()); }
int TPrinter::PageHeight() const { return MmToPixels(VertSizeMm()); }

void TPrinter::BeginDoc() {
    if (printing_) throw EPrinter("Printing in progress");
    if (PrinterIndex < 0 || PrinterIndex >= int(printers_.size()))
        throw EPrinter("There is no default printer currently selected");
    EnsureGuiApplication();
    std::string file = FileName.empty() ? (QDir::tempPath() + "/zid-print.pdf").toStdString() : FileName;
    auto writer = std::make_unique<QPdfWriter>(QString::fromStdString(file));
    writer->setResolution(Resolution);
    writer->setTitle(QString::fromStdString(Title));
    writer->setCreator("Zid");
    QPageSize size(QSizeF(paperWidthMm_, paperHeightMm_), QPageSize::Millimeter, QString(),
                   QPageSize::ExactMatch);
    writer->setPageLayout(
        QPageLayout(size, orientation_ == poPortrait ? QPageLayout::Portrait : QPageLayout::Landscape,
                    QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    impl_->writer = std::move(writer);
    impl_->canvas = std::make_unique<TCanvas>(impl_->writer.get(), Resolution);
    printing_ = true;
    pageNumber_ = 1;
}

void TPrinter::NewPage() {
    if (!printing_) throw EPrinter("Printer is not currently printing");
    impl_->canvas->Painter();  // a page that was never drawn on still counts
    impl_->writer->newPage();
    ++pageNumber_;
}

void TPrinter::EndDoc() {
    if (!printing_) throw EPrinter("Printer is not currently printing");
    impl_->canvas->Painter();  // an empty document still gets its one page
    impl_->canvas->Release();
    impl_->canvas.reset();
    impl_->writer.reset();
    printing_ = false;
}

TCanvas& TPrinter::Canvas() {
    if (!printing_) throw EPrinter("Printer is not currently printing");
    return *impl_->canvas;
}
