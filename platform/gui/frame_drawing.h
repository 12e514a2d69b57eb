#pragma once
// Frames and caption parts drawn the platform's way: 3-D edges, the caption
// close button, the caption gradient.

#include "platform/gui/canvas.h"

// Edge kinds (DrawEdge): outer and inner rings, raised or sunken.
constexpr unsigned BDR_RAISEDOUTER = 0x1;
constexpr unsigned BDR_SUNKENOUTER = 0x2;
constexpr unsigned BDR_RAISEDINNER = 0x4;
constexpr unsigned BDR_SUNKENINNER = 0x8;
constexpr unsigned EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
// Which sides (DrawEdge).
constexpr unsigned BF_LEFT = 0x1;
constexpr unsigned BF_TOP = 0x2;
constexpr unsigned BF_RIGHT = 0x4;
constexpr unsigned BF_BOTTOM = 0x8;
constexpr unsigned BF_RECT = 0xF;
constexpr unsigned BF_MIDDLE = 0x800;

// Draws the edge rings on the given sides of r (outer ring first); with
// BF_MIDDLE the inside is filled with the button face.
void DrawEdge(TCanvas& canvas, const TRect& r, unsigned edge, unsigned flags);

// The close button of a caption (a button face with a cross), pushed or not.
void DrawCaptionCloseButton(TCanvas& canvas, const TRect& r, bool pushed);

// Fills r with a horizontal gradient from `left` to `right`.
void FillGradient(TCanvas& canvas, const TRect& r, TColor left, TColor right);
