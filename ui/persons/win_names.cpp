/*
 * Shows the stored persons in an outline, sorted for the user's language, and splits the selected
 * node's text back into first and last name. FillNames stores a character count with each person's
 * node, and the two name getters turn it into a byte offset in the UTF-8 text, so the node format
 * and the getters must change together. Once the constructor has finished, resizing and closing
 * both write the window's placement back through FormResize.
 */
#include "ui/persons/win_names.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "appdata/data_collection.h"
#include "appdata/window_placement.h"
#include "appdata/zid_table.h"
#include "astro/language_texts.h"
#include "platform/os/text_order.h"

namespace {

// The byte length of the first n characters of a UTF-8 text.
std::size_t BytesOfCharacters(const std::string& text, std::size_t n) {
    // Each round takes one lead byte and then its continuation bytes (10xxxxxx). For "Zoë" and n =
    // 3, i goes 1, 2, 4. A text with fewer than n characters gives its full size, so the result is
    // always a valid substr position.
    std::size_t i = 0;
    while (i < text.size() && n > 0) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        --n;
    }
    return i;
}

std::size_t CharacterCount(const std::string& text) {
    std::size_t n = 0;
    // Counts every byte that is not a continuation byte, the same notion of a character that
    // BytesOfCharacters steps by.
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

}  // namespace

TWinNames::TWinNames(const TPersonsContext& context, TWindowPlacement* placement)
    : context_(context), placement_(placement) {
    HelpContext = 80;
    Tag = 901;
    SetBounds(40, 40, 220, 320);
    Outline = new TOutline();
    Outline->SetParent(this);
    Outline->Align = alClient;
    Realign();
    Outline->OnDblClick = [this](TControl*) { OutlineDblClick(); };
    Outline->OnDragOver = [this](TControl*, TControl* source, int, int, bool& accept) {
        OutlineDragOver(source, accept);
    };
    Outline->OnMouseDown = [this](TControl*, TMouseButton b, TShiftState s, int x, int y) {
        OutlineMouseDown(b, s, x, y);
    };
    BackgroundColor = PopupMenu.Items().Add("Background Color...", "BackgroundColor");
    BackgroundColor->OnClick = [this](TMenuItem*) { BackgroundColorClick(); };
    if (placement_ && placement_->Set) *placement_ = RestoreWindowPlacement(*this, *placement_);
    FillNames();
    SetCaption("Name List");
    if (context_.TranslateForm) context_.TranslateForm(*this);
    // Set last, so that a resize during construction cannot overwrite the stored placement.
    built_ = true;
}

void TWinNames::Resize() {
    TForm::Resize();
    if (built_) FormResize();
}

void TWinNames::FillNames() {
    // Clearing first lets ApplyLanguage run this again without doubling the nodes.
    Outline->Clear();
    const int persons = Outline->Add(context_.Text(23));
    if (context_.Data) {
        // The persons in the order of the user's language, whatever script
        // their names are in.
        std::vector<std::pair<std::string, std::string>> shown;  // text, first name
        TZidTable& names = context_.Data->Persons();
        for (names.First(); !names.Eof(); names.Next()) {
            const std::string first = names.FieldByName("FirstName")->AsString();
            shown.emplace_back(first + " " + names.FieldByName("LastName")->AsString(), first);
        }
        const TTextOrder order(
            CollationLocaleOfLanguage(context_.Language ? context_.Language->Country() : std::string()));
        // Compares the whole text, so first names decide before last names; persons that compare
        // equal keep their table order.
        std::stable_sort(shown.begin(), shown.end(),
                         [&order](const auto& a, const auto& b) { return order(a.first, b.first); });
        for (const auto& [text, first] : shown) Outline->AddChild(persons, text, int(CharacterCount(first)));
    }
    Outline->Add(context_.Text(374));
}

bool TWinNames::SelectedIsPerson() const {
    const int index = Outline->SelectedItem();
    // Index 0 means no selection; headings are at level 1 and persons below them.
    return index > 0 && Outline->Level(index) > 1;
}

std::string TWinNames::SelectedFirstName() const {
    const int index = Outline->SelectedItem();
    if (index == 0) return {};
    const std::string text = Outline->Text(index);
    return text.substr(0, BytesOfCharacters(text, std::size_t(Outline->Data(index))));
}

std::string TWinNames::SelectedLastName() const {
    const int index = Outline->SelectedItem();
    if (index == 0) return {};
    const std::string text = Outline->Text(index);
    // The extra character is the separating blank: "Anna Maria Berg" with data 10 skips 11
    // characters and leaves "Berg". An empty last name gives an empty string.
    return text.substr(BytesOfCharacters(text, std::size_t(Outline->Data(index)) + 1));
}

void TWinNames::OutlineDblClick() {
    // Only a person is dragged: a group heading carries no names.
    if (SelectedIsPerson()) Outline->BeginDrag();
}

void TWinNames::OutlineDragOver(TControl* source, bool& accept) const {
    accept = dynamic_cast<TOutline*>(source) != nullptr;
}

void TWinNames::OutlineMouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (button != mbRight || shift != ssRight) return;
    // The mouse position is relative to the outline, while the menu opens at screen coordinates.
    const TPoint screen = Outline->ClientToScreen(TPoint{x, y});
    PopupMenu.Popup(screen.X, screen.Y);
}

void TWinNames::BackgroundColorClick() {
    TColor color = Outline->Color();
    // The colour changes only if a dialog is attached and it returns true.
    if (ChooseColor && ChooseColor(color)) Outline->SetColor(color);
}

void TWinNames::FormResize() {
    if (placement_) *placement_ = CaptureWindowPlacement(this, *placement_);
}

// Captures the placement once more, since otherwise only a resize does so.
void TWinNames::FormClose() { FormResize(); }
