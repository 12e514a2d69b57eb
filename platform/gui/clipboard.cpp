/*
 * Moves pictures between the system clipboard and TBitmap through Qt.
 */
#include "platform/gui/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "platform/gui/application.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"

namespace {
QClipboard& Clipboard() {
    // Qt's clipboard needs the application object to exist first.
    EnsureGuiApplication();
    return *QGuiApplication::clipboard();
}
}  // namespace

bool ClipboardHasBitmap() {
    const QMimeData* data = Clipboard().mimeData();
    return data && data->hasImage();
}

bool ClipboardGetBitmap(TBitmap& target) {
    if (!ClipboardHasBitmap()) return false;
    const QImage image = Clipboard().image();
    // An offered picture can still fail to decode; target is untouched up to here.
    if (image.isNull()) return false;
    target.SetSize(image.width(), image.height());
    // The picture takes on the pixel format target already has.
    target.Image() = image.convertToFormat(target.Image().format());
    return true;
}

void ClipboardSetBitmap(TBitmap& source) { Clipboard().setImage(source.Image()); }

void ClipboardClear() { Clipboard().clear(); }
