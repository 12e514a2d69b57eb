#pragma once
// TWinNames: the names list, a child window of the main window listing every
// stored person under a first top-level node, from which the user drags a
// person onto the wheel window. Each person's node holds the text "first
// last" and, as its data, the length of the first name in characters, so
// that the two names come back apart even when the first name has blanks.
// The list is built once, when the window is made.

#include <functional>
#include <string>

#include "platform/gui/forms.h"
#include "platform/gui/list_controls.h"
#include "platform/gui/menus.h"
#include "ui/persons/persons_context.h"

struct TWindowPlacement;

class TWinNames : public TForm {
public:
    // placement: the settings' placement of the names list (kept up to date).
    TWinNames(const TPersonsContext& context, TWindowPlacement* placement);

    TOutline* Outline;
    // Opened by a right press on the outline.
    TPopupMenu PopupMenu;
    TMenuItem* BackgroundColor;

    std::string SelectedFirstName() const;
    std::string SelectedLastName() const;
    // Whether the selected node is a person that can be dragged.
    bool SelectedIsPerson() const;

    // The main window's colour dialog: true with the chosen colour.
    std::function<bool(TColor& color)> ChooseColor;

    // Handlers.
    void OutlineDblClick();
    void OutlineDragOver(TControl* source, bool& accept) const;
    void OutlineMouseDown(TMouseButton button, TShiftState shift, int x, int y);
    void BackgroundColorClick();
    void FormResize();
    void FormClose();
    // Lists the names again under the headings of the current language.
    void ApplyLanguage() { FillNames(); }

protected:
    void Resize() override;

private:
    TPersonsContext context_;
    bool built_ = false;
    TWindowPlacement* placement_;
    void FillNames();
};
