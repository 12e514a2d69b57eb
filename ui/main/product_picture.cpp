/*
 * Loads the logo bitmap only if its file exists, and shows the image exactly when that load
 * succeeded.
 */
#include "ui/main/product_picture.h"

#include <string>

#include "platform/base/paths.h"
#include "platform/gui/text_controls.h"

bool ShowProductPicture(TImage& image, bool greek) {
    const std::string file = ProgramFolder() + (greek ? "bmps\\ZidLogo2.bmp" : "bmps\\ZidLogo.bmp");
    const bool loaded = FileExists(file) && image.LoadFromFile(ResolvePath(file));
    image.SetVisible(loaded);
    return loaded;
}
