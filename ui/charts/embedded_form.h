#pragma once
// TEmbeddedForm: a borderless window that lives on a page of another window
// (the wheel view's pages): a windowed control with a form's caption and
// window state, which its owner sets.

#include <string>

#include "platform/gui/controls.h"
#include "platform/gui/forms.h"

class TEmbeddedForm : public TCustomControl {
public:
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& value) { caption_ = value; }
    void Show() { SetVisible(true); }
    TWindowState WindowState() const { return state_; }
    void SetWindowState(TWindowState value) {
        state_ = value;
        Resize();
    }

private:
    std::string caption_;
    TWindowState state_ = wsNormal;
};
