#pragma once
// The product picture of the splash, about and tip windows: the program
// folder's "bmps\ZidLogo.bmp", or "bmps\ZidLogo2.bmp" in the windows of the
// start-up language "GR". Without its file the picture stays hidden and the
// window shows its texts alone.

class TImage;

// Loads the picture into `image`; false (the image hidden) when it is missing.
bool ShowProductPicture(TImage& image, bool greek);
