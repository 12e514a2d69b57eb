#pragma once
// The system clipboard's pictures.

class TBitmap;

// True while the clipboard offers a picture.
bool ClipboardHasBitmap();
// Copies the clipboard's picture into target; false (target unchanged) when
// there is none.
bool ClipboardGetBitmap(TBitmap& target);
// Puts a copy of the bitmap on the clipboard.
void ClipboardSetBitmap(TBitmap& source);
// Empties the clipboard.
void ClipboardClear();
