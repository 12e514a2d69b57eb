#pragma once
// The printer set-up dialog: the printer among those the printer object
// offers, the paper size and the orientation. Execute shows it modally with
// the printer's present settings; when the user confirms, the choice goes
// into the printer and Execute returns true, otherwise the printer is left
// as it was. The paper sizes are those of the chosen printer: the named
// list below for "PDF", the sizes a system printer's driver lists for it.
// A paper size the printer has that is none of them is offered as it is,
// so confirming without a change keeps it; picking another printer keeps
// the size where the new printer offers it, else takes its first.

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

// The named paper sizes the dialog offers for "PDF", in its order.
const std::vector<TPaperSize>& PaperSizes();
// The paper sizes printer `index` of the printer object offers (the named
// list for "PDF" and for a printer whose driver lists none).
std::vector<TPaperSize> PaperSizesOf(const TPrinter& printer, int index);

// The dialog's words the program may give in its own language; an empty
// one comes from the toolkit's translation into the desktop's language.
struct TPrinterSetupWords {
    std::string Printer, PaperSize, Orientation, Portrait, Landscape, Ok, Cancel;
};

class TPrinterSetupForm : public TDialogForm {
public:
    explicit TPrinterSetupForm(const TPrinter& printer, const TPrinterSetupWords& words = {});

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
    const TPrinter& printer_;
    std::vector<TPaperSize> papers_;
    // Offers the sizes of printer `index`, the one of widthMm x heightMm chosen.
    void OfferPapers(int index, int widthMm, int heightMm, bool keepUnnamed);
};

class TPrinterSetupDialog {
public:
    // The window's title; the program gives it in its own language.
    std::string Caption = "Printer Setup";
    TPrinterSetupWords Words;
    bool Execute(TPrinter& printer);
};
