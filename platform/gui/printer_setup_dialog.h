#pragma once
// The printer set-up dialog: the printer among those the printer object
// offers, the paper size and the orientation. Execute shows it modally with
// the printer's present settings; when the user confirms, the choice goes
// into the printer and Execute returns true, otherwise the printer is left
// as it was. A paper size that is none of the named ones is offered as it
// is, so confirming without a change keeps it.

#include <string>
#include <vector>

#include "platform/gui/check_controls.h"
#include "platform/gui/dialog_form.h"
#include "platform/gui/printer.h"
#include "platform/gui/std_controls.h"
#include "platform/gui/text_controls.h"

struct TPaperSize {
    std::string Name;
    int WidthMm, HeightMm;  // portrait
};

// The named paper sizes the dialog offers, in its order.
const std::vector<TPaperSize>& PaperSizes();

class TPrinterSetupForm : public TDialogForm {
public:
    explicit TPrinterSetupForm(const TPrinter& printer);

    TGroupBox *PrinterGroup, *PaperGroup, *OrientationGroup;
    TComboBox* PrinterBox;
    TComboBox* PaperBox;
    TRadioButton *PortraitButton, *LandscapeButton;
    TButton *OkButton, *CancelButton;

    // The sizes of PaperBox's entries, in its order.
    const std::vector<TPaperSize>& Papers() const { return papers_; }
    // Puts the choice into the printer.
    void Apply(TPrinter& printer) const;

private:
    std::vector<TPaperSize> papers_;
};

class TPrinterSetupDialog {
public:
    bool Execute(TPrinter& printer);
};
