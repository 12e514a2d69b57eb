/*
 * Builds the page set-up form in code and moves its values between the controls, the settings in
 * setup_ and the driver in printer_. FormShow and ExchangeFonts bring stored values to the
 * controls, SaveSettings takes them back, and ApplyDialogValues sends the controls to the driver
 * without storing them. ApplyPageSettings goes from settings to driver and is also the way back
 * after a test print. These methods repeat the pairing of fields and controls, so a change to one
 * pairing must be made in all of them.
 */
#include "print/page_dlg.h"

#include "astro/language_texts.h"
#include "astro/text_helpers.h"
#include "platform/gui/place_control.h"
#include "print/zid_printer.h"

TPageDlg* PageDlg = nullptr;

namespace {

void DesignFont(TBitBtn* button, int height, TFontStyles style) {
    button->Font.Name = "Arial";
    button->Font.Height = height;
    button->Font.Style = style;
    button->Font.Color = clBlack;
}

}  // namespace

TPageDlg::TPageDlg(TPrintLayoutSettings& setup, TZidPrinter& printer, const TLanguageTexts* language,
                   TFontCharset charset)
    : setup_(setup), printer_(printer), language_(language), charset_(charset) {
    HelpContext = 88;
    SetBounds(0, 0, 530, 251);
    Label1 = Place<TLabel>(this, 8, 8, 250, 17, 363);
    Label2 = Place<TLabel>(this, 280, 8, 240, 17, 362);
    // The margins laid out like a page: header, then top, left and right, bottom, footer.
    Label4 = Place<TLabel>(this, 60, 32, 100, 17, 354);
    EditHdrMargin = Place<TEdit>(this, 165, 30, 40, 21);
    Label5 = Place<TLabel>(this, 60, 58, 100, 17, 358);
    EditTopMargin = Place<TEdit>(this, 165, 56, 40, 21);
    Label6 = Place<TLabel>(this, 8, 88, 60, 17, 356);
    EditLftMargin = Place<TEdit>(this, 70, 86, 40, 21);
    Label7 = Place<TLabel>(this, 130, 88, 60, 17, 355);
    EditRgtMargin = Place<TEdit>(this, 195, 86, 40, 21);
    Label8 = Place<TLabel>(this, 60, 118, 100, 17, 357);
    // This field carries BottomMargin, and EditBtmMargin below it carries FooterMargin. FormShow,
    // SaveSettings and ApplyDialogValues agree on that crossing; changing it in just one of them
    // would swap the two margins.
    EditFtrMargin = Place<TEdit>(this, 165, 116, 40, 21);
    Label9 = Place<TLabel>(this, 60, 144, 100, 17, 353);
    EditBtmMargin = Place<TEdit>(this, 165, 142, 40, 21);
    Label10 = Place<TLabel>(this, 60, 176, 100, 17, 361);
    EditLineSpace = Place<TEdit>(this, 165, 174, 40, 21);
    Label11 = Place<TLabel>(this, 210, 176, 30, 17, 360);
    for (TEdit* e : {EditHdrMargin, EditTopMargin, EditLftMargin, EditRgtMargin, EditFtrMargin, EditBtmMargin,
                     EditLineSpace})
        e->SetMaxLength(3);
    BitBtn1 = Place<TBitBtn>(this, 280, 30, 240, 36, 352);
    BitBtn2 = Place<TBitBtn>(this, 280, 70, 240, 30, 349);
    BitBtn3 = Place<TBitBtn>(this, 280, 104, 240, 26, 351);
    BitBtn4 = Place<TBitBtn>(this, 280, 134, 240, 26, 687);
    DesignFont(BitBtn1, -21, 0);
    DesignFont(BitBtn2, -16, fsBold);
    DesignFont(BitBtn3, -12, 0);
    DesignFont(BitBtn4, -12, fsItalic);
    ButtonOK = Place<TButton>(this, 8, 215, 95, 27, 506);
    ButtonCancel = Place<TButton>(this, 111, 215, 95, 27, 507);
    ButtonOK->Default = true;
    ButtonCancel->Cancel = true;
    ButtonHelp = Place<TButton>(this, 214, 215, 95, 27, 502);
    ButtonPrint = Place<TButton>(this, 317, 215, 100, 27, 1072);
    ButtonSave = Place<TButton>(this, 425, 215, 95, 27, 476);
    for (TBitBtn* b : {BitBtn1, BitBtn2, BitBtn3, BitBtn4})
        b->OnClick = [this, b](TControl*) { FontButtonClick(b); };
    ButtonOK->OnClick = [this](TControl*) { ButtonOKClick(); };
    ButtonCancel->OnClick = [this](TControl*) { SetModalResult(mrCancel); };
    ButtonSave->OnClick = [this](TControl*) { ButtonSaveClick(); };
    ButtonPrint->OnClick = [this](TControl*) { ButtonPrintClick(); };
    OnShow = [this](TControl*) { FormShow(); };
    // Comes last because it reads the Tag and Font of the controls placed above.
    FormCreate();
}

TPageDlg::~TPageDlg() {
    // The global is cleared only when it points to this dialog, so destroying a second instance
    // leaves the registered one in place.
    if (PageDlg == this) PageDlg = nullptr;
}

void TPageDlg::FormCreate() {
    if (language_) {
        SetCaption(language_->GetText(364));
        for (TLabel* l : {Label1, Label2, Label4, Label5, Label6, Label7, Label8, Label9, Label10, Label11})
            l->SetCaption(language_->GetText(l->Tag));
        // The casts give the braced list a single element type, which the loop needs. An empty
        // text leaves a button's caption as it was, while the labels above take whatever text is
        // found.
        for (TButton* b :
             {static_cast<TButton*>(BitBtn1), static_cast<TButton*>(BitBtn2), static_cast<TButton*>(BitBtn3),
              static_cast<TButton*>(BitBtn4), ButtonOK, ButtonCancel, ButtonHelp, ButtonPrint, ButtonSave})
            if (!language_->GetText(b->Tag).empty()) b->SetCaption(language_->GetText(b->Tag));
    }
    ExchangeFonts();
}

// Buttons 1 to 4 stand for the title, subtitle, body and header font, the same order that
// SaveSettings and ApplyDialogValues use. The fonts are changed in place, so FontChanged has to
// tell the buttons afterwards.
void TPageDlg::ExchangeFonts() {
    ExchangeFontSetting(BitBtn1->Font, setup_.TitleFont, charset_);
    ExchangeFontSetting(BitBtn2->Font, setup_.SubTitleFont, charset_);
    ExchangeFontSetting(BitBtn3->Font, setup_.BodyFont, charset_);
    ExchangeFontSetting(BitBtn4->Font, setup_.HeaderFont, charset_);
    for (TBitBtn* b : {BitBtn1, BitBtn2, BitBtn3, BitBtn4}) b->FontChanged();
}

// Runs through OnShow, so values typed during an earlier showing and never saved give way to the
// stored ones, fonts included.
void TPageDlg::FormShow() {
    EditHdrMargin->SetText(std::to_string(setup_.HeaderMargin));
    EditTopMargin->SetText(std::to_string(setup_.TopMargin));
    EditLftMargin->SetText(std::to_string(setup_.LeftMargin));
    EditRgtMargin->SetText(std::to_string(setup_.RgtMargin));
    EditFtrMargin->SetText(std::to_string(setup_.BottomMargin));
    EditBtmMargin->SetText(std::to_string(setup_.FooterMargin));
    EditLineSpace->SetText(std::to_string(setup_.LineSpace));
    ExchangeFonts();
}

void TPageDlg::ApplyPageSettings(const TPrintLayoutSettings& setup, TZidPrinter& printer) {
    // An unset record (settings never loaded nor edited) leaves the driver's
    // font as it is rather than giving it no name and size 0.
    auto apply = [](TFont& font, const TFontSetting& setting) {
        if (setting.Set) ApplyFontSetting(font, setting);
    };
    apply(printer.TitleFont, setup.TitleFont);
    apply(printer.SubTitleFont, setup.SubTitleFont);
    apply(printer.BodyFont, setup.BodyFont);
    apply(printer.HeaderFont, setup.HeaderFont);
    // Columns and ColumnSpace have no control in the dialog: they reach the driver from the
    // settings here, and SaveSettings leaves them alone.
    printer.Columns = setup.Columns;
    printer.HeaderMargin = setup.HeaderMargin;
    printer.TopMargin = setup.TopMargin;
    printer.LeftMargin = setup.LeftMargin;
    printer.RgtMargin = setup.RgtMargin;
    printer.BottomMargin = setup.BottomMargin;
    printer.FooterMargin = setup.FooterMargin;
    printer.LineSpace = setup.LineSpace;
    printer.ColumnSpace = setup.ColumnSpace;
}

void TPageDlg::SaveSettings() {
    setup_.HeaderMargin = StrToIntOrZero(EditHdrMargin->Text());
    setup_.TopMargin = StrToIntOrZero(EditTopMargin->Text());
    setup_.LeftMargin = StrToIntOrZero(EditLftMargin->Text());
    setup_.RgtMargin = StrToIntOrZero(EditRgtMargin->Text());
    setup_.BottomMargin = StrToIntOrZero(EditFtrMargin->Text());
    setup_.FooterMargin = StrToIntOrZero(EditBtmMargin->Text());
    setup_.LineSpace = StrToIntOrZero(EditLineSpace->Text());
    setup_.TitleFont = CaptureFontSetting(BitBtn1->Font);
    setup_.SubTitleFont = CaptureFontSetting(BitBtn2->Font);
    setup_.BodyFont = CaptureFontSetting(BitBtn3->Font);
    setup_.HeaderFont = CaptureFontSetting(BitBtn4->Font);
}

// Sends unsaved values to the driver for a test print. setup_ stays untouched, which is what lets
// ApplyPageSettings bring the stored values back.
void TPageDlg::ApplyDialogValues() {
    printer_.TitleFont.Assign(BitBtn1->Font);
    printer_.SubTitleFont.Assign(BitBtn2->Font);
    printer_.BodyFont.Assign(BitBtn3->Font);
    printer_.HeaderFont.Assign(BitBtn4->Font);
    printer_.HeaderMargin = StrToIntOrZero(EditHdrMargin->Text());
    printer_.TopMargin = StrToIntOrZero(EditTopMargin->Text());
    printer_.LeftMargin = StrToIntOrZero(EditLftMargin->Text());
    printer_.RgtMargin = StrToIntOrZero(EditRgtMargin->Text());
    printer_.BottomMargin = StrToIntOrZero(EditFtrMargin->Text());
    printer_.FooterMargin = StrToIntOrZero(EditBtmMargin->Text());
    printer_.LineSpace = StrToIntOrZero(EditLineSpace->Text());
    printer_.Language = language_;
    printer_.ProgressControl = nullptr;
}

void TPageDlg::FontButtonClick(TBitBtn* button) {
    TFontDialog dialog;
    // The font dialog works on a copy, so a cancelled choice returns before the button's font is
    // touched.
    dialog.Font = button->Font;
    if (!dialog.Execute()) return;
    button->Font = dialog.Font;
    button->FontChanged();
}

void TPageDlg::ButtonOKClick() {
    SaveSettings();
    SetModalResult(mrOk);
}

// No modal result is set, so the dialog stays open. Cancel afterwards closes it without undoing
// the save, because setup_ already has the new values.
void TPageDlg::ButtonSaveClick() {
    SaveSettings();
    setup_.SavePrintLayout();
}

void TPageDlg::ButtonPrintClick() {
    ButtonPrint->SetEnabled(false);
    // Repainted at once so that the button shows as disabled before the print starts.
    ButtonPrint->Repaint();
    try {
        ApplyDialogValues();
        printer_.TestPrint();
    } catch (...) {
        // A failed print also gives the driver its stored values and enables the button again
        // before the exception goes on to the caller.
        ApplyPageSettings(setup_, printer_);
        ButtonPrint->SetEnabled(true);
        throw;
    }
    ApplyPageSettings(setup_, printer_);
    ButtonPrint->SetEnabled(true);
}

TModalResult ShowPageDlg(TPrintLayoutSettings& setup, TZidPrinter& printer, const TLanguageTexts* language) {
    std::unique_ptr<TPageDlg> dialog;
    // A dialog that already exists is shown with the references it was built with; setup, printer
    // and language count only when one is created here. In the first case the unique_ptr stays
    // empty, so the function destroys only a dialog it made itself.
    if (!PageDlg) {
        dialog = std::make_unique<TPageDlg>(setup, printer, language);
        PageDlg = dialog.get();
    }
    return PageDlg->ShowModal();  // frees itself on closing: the reference is cleared with it
}
