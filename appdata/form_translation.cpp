// Translation of a form by class and Tag: each control shows the text of its
// Tag and takes the installation's screen font, as its class says.
//
//   class            font            text of Tag
//   label, edit,     applied         Tag > 0: caption or text, even when empty
//   check box, radio
//   button, group box
//   button (bitmap   applied         Tag > 0 and the text not empty: caption
//   buttons too)
//   tab set          applied         -
//   form             when Tag >= 0,  Tag > 0: caption
//                    bold as the
//                    screen says
//   anything else    -               -

#include "appdata/language.h"
#include "appdata/zid_setup.h"
#include "platform/gui/check_controls.h"
#include "platform/gui/forms.h"
#include "platform/gui/shape.h"
#include "platform/gui/std_controls.h"

TFontCharset TLanguage::ControlCharset() const { return Setup ? Setup->CharSet : screenCharset_; }

void TLanguage::ApplyFont(TFont& font) const {
    if (screenFontName_.empty()) return;
    font.Name = screenFontName_;
    font.Charset = ControlCharset();
    if (screenFontSize_ > 0) font.SetSize(screenFontSize_);
}

void TLanguage::ApplyScreenFont(TLabel& label) const {
    label.Font.Charset = screenCharset_;
    if (screenFontName_.empty()) return;
    label.Font.Name = screenFontName_;
    if (screenFontSize_ > 0) label.Font.SetSize(screenFontSize_);
}

void TLanguage::TranslateForm(TForm& form) const { TranslateComponent(form); }

void TLanguage::TranslateComponent(TControl& control) const {
    const int tag = control.Tag;
    if (auto* label = dynamic_cast<TLabel*>(&control)) {
        ApplyFont(label->Font);
        if (tag > 0) label->SetCaption(GetText(tag));
    } else if (auto* edit = dynamic_cast<TEdit*>(&control)) {
        ApplyFont(edit->Font);
        if (tag > 0) edit->SetText(GetText(tag));
    } else if (auto* check = dynamic_cast<TCheckBox*>(&control)) {
        ApplyFont(check->Font);
        if (tag > 0) check->SetCaption(GetText(tag));
    } else if (auto* radio = dynamic_cast<TRadioButton*>(&control)) {
        ApplyFont(radio->Font);
        if (tag > 0) radio->SetCaption(GetText(tag));
    } else if (auto* group = dynamic_cast<TGroupBox*>(&control)) {
        ApplyFont(group->Font);
        if (tag > 0) group->SetCaption(GetText(tag));
    } else if (auto* tabs = dynamic_cast<TTabSet*>(&control)) {
        ApplyFont(tabs->Font);
    } else if (auto* button = dynamic_cast<TButton*>(&control)) {
        ApplyFont(button->Font);
        if (tag > 0 && !GetText(tag).empty()) button->SetCaption(GetText(tag));
    } else if (auto* form = dynamic_cast<TForm*>(&control)) {
        if (tag >= 0) {
            ApplyFont(form->Font);
            form->Font.Style = screenBold_ ? (form->Font.Style | fsBold) : (form->Font.Style & ~fsBold);
        }
        if (tag > 0) form->SetCaption(GetText(tag));
    }
    if (auto* holder = dynamic_cast<TWinControl*>(&control))
        for (int i = 0; i < holder->ControlCount(); ++i) TranslateComponent(*holder->Controls(i));
}
