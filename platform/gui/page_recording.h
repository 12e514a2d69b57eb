#pragma once
// TPageRecording: the pages of one document kept as drawing commands, for a
// print preview.
//
// A printer that records (TPrinter::RecordTo) draws every page through the
// same page canvas as on paper, onto a device that reports the printer's
// 600 dpi and the page's size in pixels: each text is measured, and each line
// broken, exactly as on the printed sheet, so what the recording shows is
// what the printer prints. A page joins the recording when it is ended (by
// the next page or by the end of the document); from then on it is fixed and
// DrawPage replays it at any size onto a canvas. A document that fails or is
// cancelled keeps the pages it ended. A new document on the same recording
// discards the old pages first.

#include <functional>
#include <memory>
#include <vector>

#include "platform/gui/graphics.h"

class TCanvas;
class TPrinter;
class QPaintDevice;

class TPageRecording {
public:
    TPageRecording();
    ~TPageRecording();
    TPageRecording(const TPageRecording&) = delete;
    TPageRecording& operator=(const TPageRecording&) = delete;

    // The pages ended so far.
    int PageCount() const { return int(pages_.size()); }
    // True once the document has ended (also after a failure or a Cancel).
    bool Complete() const { return complete_; }
    // The size of every page, in printer pixels and in millimetres.
    int PageWidth() const { return width_; }
    int PageHeight() const { return height_; }
    int PageWidthMm() const { return widthMm_; }
    int PageHeightMm() const { return heightMm_; }

    // Draws page `index` (0-based, an ended page) on white paper scaled into
    // `dest` of the canvas.
    void DrawPage(int index, TCanvas& canvas, const TRect& dest) const;

    // An observer told after each page that is ended, with the page count.
    std::function<void(int pageCount)> OnPageEnded;

private:
    friend class TPrinter;
    class TPagePicture;
    // For the printer: a new document of pages of the given size; the device
    // of the next page; the end of the page drawn on it; the end of the document.
    void BeginDocument(int width, int height, int widthMm, int heightMm);
    QPaintDevice* StartPage();
    void EndPage();
    void EndDocument();

    std::vector<std::unique_ptr<TPagePicture>> pages_;
    std::unique_ptr<TPagePicture> drawing_;  // the page being drawn
    int width_ = 0, height_ = 0, widthMm_ = 0, heightMm_ = 0;
    bool complete_ = false;
};
