#pragma once
// The splash windows shown during the start: the product picture, a title
// and the progress bar eBar (0 to 100). TSplashForm2 is the Greek one, with
// its own picture and subtitle.

#include <string>

#include "platform/gui/forms.h"
#include "platform/gui/status_bar.h"
#include "platform/gui/std_controls.h"
#include "platform/gui/text_controls.h"

class TSplashForm : public TForm {
public:
    TSplashForm();
    TImage* Image1;  // the product picture
    TLabel* Label1;  // the product
    TLabel* Label2;  // the subtitle
    TProgressBar* eBar;
    // The bar at Trunc(x), or 1 when x is 0; painted at once, pending
    // messages handled so that the window stays alive.
    void SetProgress(long double x);

protected:
    void Paint() override;
};

class TSplashForm2 : public TSplashForm {
public:
    TSplashForm2();
};
