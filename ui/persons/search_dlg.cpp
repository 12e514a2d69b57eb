/*
 * Runs one modal dialog for several kinds of pick. A pick sets the mode, lets Prepare empty and
 * lay out the dialog and shows it; FillPendingList then loads the rows for that mode, while
 * PickCandidate fills its list itself. Typing moves the selection through one of three searches,
 * and OK turns the selected item into the picked fields and the modal result. Persons are kept as
 * pairs in names_ beside their list texts, and states and towns keep folded names tied to list
 * positions, so both must be rebuilt whenever the list is.
 */
#include "ui/persons/search_dlg.h"

#include <unordered_map>

#include <algorithm>

#include "appdata/data_collection.h"
#include "appdata/zid_table.h"
#include "astro/language_texts.h"
#include "platform/base/conversions.h"
#include "platform/base/string_utils.h"
#include "platform/gui/place_control.h"
#include "platform/gui/screen.h"
#include "platform/os/text_order.h"
#include "ui/persons/person_record.h"

namespace {

// The code points of a UTF-8 text.
std::vector<std::string> CodePoints(const std::string& text) {
    // The lead byte gives the length of each sequence: C3 A9 starts at or above C0 and below E0,
    // so both bytes make one entry. A stray continuation byte counts as one entry, and a sequence
    // cut off at the end is taken as far as it goes.
    std::vector<std::string> points;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = 1;
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0xF0)
            n = 4;
        else if (c >= 0xE0)
            n = 3;
        else if (c >= 0xC0)
            n = 2;
        points.push_back(text.substr(i, n));
        i += n;
    }
    return points;
}

// The first n code points of a text.
std::string Prefix(const std::string& text, std::size_t n) {
    std::string out;
    for (const auto& p : CodePoints(text)) {
        // The count is tested before it drops, so n = 0 gives an empty text, and a text shorter
        // than n comes back whole.
        if (n-- == 0) break;
        out += p;
    }
    return out;
}

std::string FieldText(TZidTable& table, const char* name) { return table.FieldByName(name)->AsString(); }

}  // namespace

TSearchDlg::TSearchDlg(const TPersonsContext& context) : context_(context) {
    HelpContext = 400;
    SetCaption("Search Name");
    Tag = 463;
    SetBounds(0, 0, 276, 362);
    KeyPreview = true;
    Label3 = Place<TLabel>(this, 4, 5, 104, 17);
    Label3->SetCaption("View:");
    Label3->Tag = 215;
    ComboBox1 = Place<TComboBox>(this, 112, 4, 161, 21);
    Label1 = Place<TLabel>(this, 4, 27, 104, 17);
    Label1->SetCaption("Search for:");
    Label1->Tag = 509;
    Edit1 = Place<TEdit>(this, 112, 27, 161, 21);
    ListBox1 = Place<TListBox>(this, 4, 56, 181, 281);
    ListBox1->SetSorted(true);
    Button1 = Place<TButton>(this, 192, 52, 75, 25);
    Button1->SetCaption("&OK");
    Button1->Tag = 506;
    Button1->Default = true;
    Button2 = Place<TButton>(this, 192, 76, 75, 25);
    Button2->SetCaption("&Cancel");
    Button2->Cancel = true;
    Button2->Tag = 507;
    ButtonDelete = Place<TButton>(this, 192, 200, 75, 25);
    ButtonDelete->SetCaption("&Delete");
    ButtonDelete->Tag = 505;
    // Takes the same place as ButtonDelete. Prepare hides both, and a pick shows at most one of
    // them again.
    ButtonAddPlace = Place<TButton>(this, 192, 200, 75, 25);
    ButtonAddPlace->SetCaption("&Add Place");
    ButtonExchange = Place<TButton>(this, 4, 340, 268, 20);
    ButtonExchange->SetCaption("&Swap First And Last Name");
    ButtonExchange->Tag = 503;
    Label2 = Place<TLabel>(this, 188, 324, 86, 17);
    Label2->SetCaption("Names");
    Label2->Tag = 511;

    Edit1->OnChange = [this](TControl*) { Edit1Change(); };
    Button1->OnClick = [this](TControl*) { Button1Click(); };
    Button2->OnClick = [this](TControl*) { SetModalResult(mrCancel); };
    ButtonDelete->OnClick = [this](TControl*) { ButtonDeleteClick(); };
    ButtonAddPlace->OnClick = [this](TControl*) { SetModalResult(mrAddPlace); };
    ButtonExchange->OnClick = [this](TControl*) { ButtonExchangeClick(); };
    ComboBox1->OnChange = [this](TControl*) { ComboBox1Change(); };
    ListBox1->OnDblClick = [this](TControl*) { Button1->Click(); };
    OnActivate = [this](TControl*) {
        Edit1->SetText("");
        Edit1->SetFocus();
    };
    // The close is refused until FillPendingList has run. Escape follows the same flag below, but
    // its key is swallowed in either case.
    OnCloseQuery = [this](TControl*, bool& canClose) { canClose = !pending_; };
    OnKeyDown = [this](TControl*, int& key, TShiftState) {
        if (key == VK_ESCAPE) {
            key = 0;
            if (!pending_) SetModalResult(mrCancel);
        }
    };
    Edit1->OnKeyDown = [this](TControl*, int& key, TShiftState) {
        // The arrow keys move the list's selection while the focus stays in the edit field;
        // zeroing the key keeps the field from handling it as well.
        if (key == VK_UP || key == VK_DOWN) {
            Edit1KeyDown(key);
            key = 0;
        }
    };
    ApplyLanguage();
}

void TSearchDlg::FollowLanguageOrder() {
    const std::string language = context_.Language ? context_.Language->Country() : std::string();
    // The order is tested too because orderLanguage_ starts empty: without a language the names
    // would match at once and the list would never get an order.
    if (language == orderLanguage_ && ListBox1->Order()) return;
    orderLanguage_ = language;
    ListBox1->SetOrder(std::make_shared<const TTextOrder>(CollationLocaleOfLanguage(language)));
}

// Negative when the typed text sorts before the item, 0 when the item begins with it. The item is
// upper-cased before it is cut, since length counts the code points of the upper-cased typed text:
// "SM" with length 2 cuts "SMITH" to "SM" and gives 0.
int TSearchDlg::ComparePrefix(const std::string& upper, const std::string& item, std::size_t length) const {
    const std::string prefix = Prefix(AnsiUpperCase(item), length);
    return ListBox1->Order() ? ListBox1->Order()->CompareLetters(upper, prefix) : CompareText(upper, prefix);
}

void TSearchDlg::ApplyLanguage() {
    FollowLanguageOrder();
    if (!context_.LookupDictionaryOrDefault) return;
    // The form translation comes first, so that the captions looked up below replace what it set
    // on the same controls.
    if (context_.TranslateForm) context_.TranslateForm(*this);
    Label3->SetCaption(context_.Lookup("SearchDlg", "View", "View"));
    Button1->SetCaption(context_.Lookup("SearchDlg", "OK", "&OK"));
    Button2->SetCaption(context_.Lookup("SearchDlg", "Cancel", "&Cancel"));
    ButtonDelete->SetCaption(context_.Lookup("SearchDlg", "Delete", "&Delete"));
    ButtonExchange->SetCaption(
        context_.Lookup("SearchDlg", "SwapFirstAndLastName", "&Swap First and Last Name"));
    ButtonAddPlace->SetCaption(context_.Lookup("SearchDlg", "AddPlace", "&Add Place"));
}

// ---- pick operations

TModalResult TSearchDlg::PickState() { return Pick(smStates, 237); }
TModalResult TSearchDlg::PickTimeZone() { return Pick(smZones, 518); }
TModalResult TSearchDlg::PickSummerTime() { return Pick(smSummers, 519); }
TModalResult TSearchDlg::PickGroup() { return Pick(smGroups, 466); }

// The id found here outlives the call: ListPlacesOfState lists by it, and Button1Click checks the
// chosen town against it. A state name that is not found leaves "0000" as the id.
TModalResult TSearchDlg::PickPlace(const std::string& stateName) {
    std::string id, storedName;
    currentStateId_ = context_.Data->FindState(stateName, id, storedName) ? id : "0000";
    return Pick(smPlaces, 470);
}

TModalResult TSearchDlg::PickPerson(bool firstNameFirst) {
    firstNameFirst_ = firstNameFirst;
    ApplyLanguage();
    mode_ = smPersons;
    Prepare();
    // Prepare has just hidden both buttons, so they can only be shown after it.
    ButtonDelete->SetVisible(true);
    ButtonDelete->SetEnabled(true);
    ButtonExchange->SetVisible(true);
    ButtonExchange->SetEnabled(true);
    SetCaption(context_.Text(463));
    return ShowModal();
}

TModalResult TSearchDlg::PickCandidate(const std::vector<std::string>& candidates) {
    mode_ = smCandidates;
    Prepare();
    // The rows come from the caller and no table is scanned, so nothing is left for
    // FillPendingList and the dialog can be closed from the start.
    pending_ = false;
    // Closest first: the list keeps the given order while it is shown.
    const bool sorted = ListBox1->Sorted();
    ListBox1->SetSorted(false);
    for (const auto& candidate : candidates) ListBox1->Add(candidate);
    ListBox1->SetItemIndex(candidates.empty() ? -1 : 0);
    SetCount(ListBox1->Count(), 523);
    Button1->SetEnabled(!candidates.empty());
    Button2->SetEnabled(true);
    ButtonAddPlace->SetVisible(true);
    Edit1->SetVisible(false);
    Label1->SetVisible(false);
    SetCaption(context_.Text(470));
    // Only OK sets the index, so after Cancel or Add Place the caller finds -1 and not the index
    // of an earlier pick.
    pickedIndex_ = -1;
    const TModalResult result = ShowModal();
    // The candidates go before sorting is restored, so they are neither reordered nor left behind
    // for the next pick.
    ListBox1->Clear();
    ListBox1->SetSorted(sorted);
    return result;
}

TModalResult TSearchDlg::Pick(TSearchMode mode, int captionText) {
    ApplyLanguage();
    // The mode must be set before Prepare, which chooses the label text, the rows and the length
    // limit of the edit field by it.
    mode_ = mode;
    Prepare();
    SetCaption(context_.Text(captionText));
    return ShowModal();
}

void TSearchDlg::Prepare() {
    ApplyLanguage();
    pending_ = true;
    ListBox1->Clear();
    Label2->SetCaption(context_.Text(516));
    Label1->SetCaption(context_.Text(mode_ == smGroups ? 25 : 509));
    const bool persons = mode_ == smPersons;
    Label3->SetVisible(persons);
    ComboBox1->SetVisible(persons);
    // The rows follow the controls that stay where they are, in the sizes
    // the dialog has (it grows with the desktop's font when first shown).
    const int row0 = ComboBox1->Top(), row1 = row0 + ComboBox1->Height() + 2,
              row2 = row1 + Edit1->Height() + 4, listBottom = ButtonExchange->Top() - 3;
    // With the bounds of the constructor row1 is 4 + 21 + 2 = 27, row2 is 27 + 21 + 4 = 52 and
    // listBottom is 340 - 3 = 337. Persons get the edit field at 27 and a list from 52, 285 high;
    // the other modes have no combo box, so the field moves up to 4 and the list starts at 27, 310
    // high.
    const int editRow = persons ? row1 : row0, listRow = persons ? row2 : row1;
    Label1->SetTop(editRow);
    Edit1->SetTop(editRow);
    ListBox1->SetBounds(ListBox1->Left(), listRow, ListBox1->Width(), listBottom - listRow);
    Button1->SetTop(listRow);
    Button2->SetTop(listRow + Button1->Height());
    Button1->SetEnabled(false);
    Button2->SetEnabled(false);
    ButtonDelete->SetVisible(false);
    ButtonExchange->SetVisible(false);
    ButtonAddPlace->SetVisible(false);
    Edit1->SetVisible(true);
    // A group typed here is stored as typed.
    Edit1->SetMaxLength(mode_ == smGroups ? GroupNameLength : 0);
    Label1->SetVisible(true);
}

void TSearchDlg::FillPendingList() {
    if (!pending_) return;
    // The destructor ends the pending state on every way out, also when a table access throws;
    // otherwise the dialog could not be closed any more. It runs after the fill and so has the
    // last word on OK, which lets a first group be typed while the list is empty.
    struct TFinish {
        TSearchDlg& dlg;
        ~TFinish() {
            dlg.pending_ = false;
            dlg.Button1->SetEnabled(true);
            dlg.Button2->SetEnabled(true);
        }
    } finish{*this};
    switch (mode_) {
    case smStates: ListStates(); break;
    case smPlaces: ListPlacesOfState(); break;
    case smZones:
    case smSummers: ListNamesOf(mode_); break;
    case smGroups: ListGroups(false); break;
    case smPersons: {
        // Must come before LoadNameList: it selects entry 0 of the combo box, and that entry makes
        // LoadNameList read all persons.
        ListGroups(true);
        TCursorSaver busy;
        LoadNameList();
        ShowNameList();
        ButtonDelete->SetEnabled(!names_.empty());
        ButtonExchange->SetEnabled(true);
        // ListGroups has set the help context of the groups, so the one for persons is put back.
        HelpContext = 400;
        break;
    }
    case smCandidates:
    case smNone: break;
    }
}

void TSearchDlg::SetCount(int count, int text, bool blank) {
    Label2->SetCaption(IntToStr(count) + (blank ? " " : "") + context_.Text(text));
}

// ---- list fills

void TSearchDlg::ListStates() {
    TCursorSaver busy;
    ListBox1->Clear();
    ListBox1->BeginUpdate();
    // Each state under its name in the language; its STATES name finds it too.
    std::vector<std::pair<std::string, std::string>> names;
    TZidTable& states = context_.Data->States();
    states.SetIndexFieldNames("StateID");
    for (states.First(); !states.Eof(); states.Next())
        names.emplace_back(FieldText(states, "StateID"), FieldText(states, "StateName"));
    // Pairs of a list item and a name that finds it. A state shown as "Bayern" and stored as
    // "Bavaria" gives two pairs for one item; with equal names one pair is enough.
    std::vector<std::pair<std::string, std::string>> itemNames;
    for (const auto& [id, stored] : names) {
        const std::string shown = context_.Data->ShownStateName(id, stored);
        ListBox1->Add(shown);
        itemNames.emplace_back(shown, shown);
        if (stored != shown) itemNames.emplace_back(shown, stored);
    }
    ListBox1->EndUpdate();
    // Folding waits until all items are in, because it records their positions and a later
    // insertion into the sorted list would shift them.
    FoldNames(itemNames);
    SetCount(ListBox1->Count(), 520);
    Button1->SetEnabled(ListBox1->Count() > 0);
    HelpContext = 420;
}

void TSearchDlg::ListPlacesOfState(bool withNames) {
    TCursorSaver busy;
    ListBox1->Clear();
    // Unsorted, the list keeps the order in which TownsOfState returns the towns.
    if (context_.Japanese()) ListBox1->SetSorted(false);
    ListBox1->BeginUpdate();
    // Each town once, under the name the language shows; any of its names finds it.
    std::vector<std::pair<std::string, std::string>> itemNames;
    for (const auto& town : context_.Data->TownsOfState(currentStateId_, withNames)) {
        ListBox1->Add(town.Shown);
        for (const auto& name : town.Names) itemNames.emplace_back(town.Shown, name);
    }
    ListBox1->EndUpdate();
    FoldNames(itemNames);
    SetCount(ListBox1->Count(), 523);
    Button1->SetEnabled(ListBox1->Count() > 0);
    HelpContext = 420;
}

// Folds no names: Edit1Change uses the folded ones for states and towns only, so definitions are
// searched by their list texts.
void TSearchDlg::ListNamesOf(TSearchMode mode) {
    TCursorSaver busy;
    const bool zones = mode == smZones;
    TZidTable& table = zones ? context_.Data->ZoneDefinitions() : context_.Data->SummerDefinitions();
    ListBox1->Clear();
    ListBox1->BeginUpdate();
    table.SetIndexFieldNames(zones ? "ZoneID" : "SummerID");
    for (table.First(); !table.Eof(); table.Next())
        ListBox1->Add(FieldText(table, zones ? "ZoneName" : "SummerName"));
    ListBox1->EndUpdate();
    SetCount(ListBox1->Count(), zones ? 522 : 521);
    Button1->SetEnabled(ListBox1->Count() > 0);
    HelpContext = 0;
}

void TSearchDlg::ListGroups(bool intoCombo) {
    TCursorSaver busy;
    TZidTable& groups = context_.Data->Groups();
    groups.SetIndexName("");
    if (intoCombo) {
        ComboBox1->ClearItems();
        // This entry stands in front of the groups at index 0, and LoadNameList takes index 0 as
        // no restriction to a group.
        ComboBox1->AddItem(context_.Text(172));
        for (groups.First(); !groups.Eof(); groups.Next()) ComboBox1->AddItem(FieldText(groups, "GroupName"));
        if (ComboBox1->ItemCount() > 0) ComboBox1->SetItemIndex(0);
    } else {
        // Adds to whatever the list holds, so the caller has to empty it first, as Prepare and
        // ButtonDeleteClick do.
        ListBox1->BeginUpdate();
        for (groups.First(); !groups.Eof(); groups.Next()) ListBox1->Add(FieldText(groups, "GroupName"));
        ListBox1->EndUpdate();
        SetCount(ListBox1->Count(), 374, true);
        Button1->SetEnabled(ListBox1->Count() > 0);
        ButtonDelete->SetEnabled(ListBox1->Count() > 0);
        ButtonDelete->SetVisible(true);
    }
    HelpContext = 221;
}

void TSearchDlg::LoadNameList() {
    names_.clear();
    if (ComboBox1->ItemIndex() > 0) {
        const std::string group = ComboBox1->Text();
        TZidTable& members = context_.Data->PersonGroups();
        members.SetIndexFieldNames("Groupname");
        // Goes to the first row at or after the group's name. The index keeps the rows of a group
        // together, so the loop can stop at the first row with another name; a group without
        // members stops at once or at the end of the table.
        members.FindNearest({group});
        for (; !members.Eof(); members.Next()) {
            if (FieldText(members, "GroupName") != group) break;
            names_.emplace_back(FieldText(members, "FirstName"), FieldText(members, "LastName"));
        }
    } else {
        TZidTable& persons = context_.Data->Persons();
        persons.SetIndexFieldNames("FIRSTNAME;LASTNAME");
        for (persons.First(); !persons.Eof(); persons.Next())
            names_.emplace_back(FieldText(persons, "FirstName"), FieldText(persons, "LastName"));
    }
    SetCount(int(names_.size()), 511);
    Button1->SetEnabled(!names_.empty());
    ButtonDelete->SetEnabled(!names_.empty());
}

// ("Oliver", "Smith") gives "Oliver Smith" or "Smith Oliver". SelectedEntry and FindBySecondName
// find persons by comparing this text with the list items, so the list must be filled with exactly
// this form.
std::string TSearchDlg::ItemText(const TPersonName& name) const {
    return firstNameFirst_ ? name.first + " " + name.second : name.second + " " + name.first;
}

void TSearchDlg::ShowNameList() {
    ListBox1->Clear();
    ListBox1->SetSorted(!context_.Japanese());
    ListBox1->BeginUpdate();
    for (const auto& name : names_) ListBox1->Add(ItemText(name));
    ListBox1->EndUpdate();
    ListBox1->SetItemIndex(names_.empty() ? -1 : 0);
}

// A sorted list has other positions than names_, so the selected item is traced back to its pair
// by its text. The answer is an index into names_, or -1 without a selection or a matching pair.
int TSearchDlg::SelectedEntry() const {
    const int index = ListBox1->ItemIndex();
    if (index < 0) return -1;
    const std::string& item = ListBox1->Items(index);
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (ItemText(names_[i]) == item) return int(i);
    return -1;
}

// ---- incremental search

void TSearchDlg::FoldNames(const std::vector<std::pair<std::string, std::string>>& names) {
    std::unordered_map<std::string, int> itemIndex;
    // Runs from the last item to the first, so that among items with the same text the lowest
    // position is the one kept.
    for (int i = ListBox1->Count(); i-- > 0;) itemIndex[ListBox1->Items(i)] = i;
    foldedNames_.clear();
    foldedNames_.reserve(names.size());
    for (const auto& [item, name] : names) {
        const auto it = itemIndex.find(item);
        if (it != itemIndex.end()) foldedNames_.emplace_back(fold_(name), it->second);
    }
    // In the list's order, so that the first name a typed text begins is the
    // first such item.
    std::stable_sort(foldedNames_.begin(), foldedNames_.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    // Edit1Change compares this with the current count and leaves the folded names alone when they
    // differ, as their positions then belong to another filling of the list.
    foldedCount_ = ListBox1->Count();
}

// Suppose item 3 has the folded name "bergen" and item 7 the name "berg". For "berg" the loop
// first notes 3, then meets the full match, takes 7 and stops. An empty text begins every name and
// so selects the first item that has one; a text that begins no name clears the selection.
void TSearchDlg::SearchFolded() {
    const std::string typed = fold_(Edit1->Text());
    // A name itself before names that begin with it (Malmö before Malmoe).
    int found = -1;
    for (const auto& [name, item] : foldedNames_)
        if (name.compare(0, typed.size(), typed) == 0) {
            if (found < 0) found = item;
            if (name.size() == typed.size()) {
                found = item;
                break;
            }
        }
    ListBox1->SetItemIndex(found);
}

void TSearchDlg::Edit1Change() {
    if ((mode_ == smPlaces || mode_ == smStates) && foldedCount_ == ListBox1->Count()) {
        SearchFolded();
        return;
    }
    const std::string upper = AnsiUpperCase(Edit1->Text());
    const std::size_t length = CodePoints(upper).size();
    if (ListBox1->Sorted())
        SearchSorted(upper, length);
    else
        SearchUnsorted(upper, length);
}

// Looks for the first item that begins with the typed text, then for persons by the second name,
// and last settles for a neighbour. An empty text selects the first item.
void TSearchDlg::SearchSorted(const std::string& upper, std::size_t length) {
    if (length == 0) {
        ListBox1->SetItemIndex(ListBox1->Count() > 0 ? 0 : -1);
        return;
    }
    int before = -1;  // the item the typed text would sort in front of
    for (int i = 0; i < ListBox1->Count(); ++i) {
        const int c = ComparePrefix(upper, ListBox1->Items(i), length);
        if (c == 0) {
            ListBox1->SetItemIndex(i);
            return;
        }
        // The list is in order, so once the typed text sorts before an item no later item can
        // begin with it.
        if (c < 0) {
            before = i;
            break;
        }
    }
    // A person is found by either name: "Sm" finds Oliver Smith, when no
    // first name begins so, before the neighbour in the list's order.
    if (mode_ == smPersons) {
        const int found = FindBySecondName(upper, length);
        if (found >= 0) {
            ListBox1->SetItemIndex(found);
            return;
        }
    }
    // With "Adam" and "Carl" listed, "B" stops at Carl, so before is 1 and Adam is selected. A
    // text that sorts before the first item selects that item, and one that sorts behind all items
    // leaves the selection as it was.
    if (before >= 0) ListBox1->SetItemIndex(before > 0 ? before - 1 : before);
}

int TSearchDlg::FindBySecondName(const std::string& upper, std::size_t length) const {
    int found = -1;
    for (const TPersonName& name : names_) {
        const std::string& second = firstNameFirst_ ? name.second : name.first;
        if (ComparePrefix(upper, second, length) != 0) continue;
        const std::vector<std::string>& items = ListBox1->ItemList();
        const auto at = std::find(items.begin(), items.end(), ItemText(name));
        const int index = at == items.end() ? -1 : int(at - items.begin());
        // names_ is not in list order, so the search goes on after a match and keeps the lowest
        // position: matches at items 5 and 2 give 2.
        if (index >= 0 && (found < 0 || index < found)) found = index;
    }
    return found;
}

// Without an order no item can end the search early, so the whole list is scanned for the longest
// common beginning. For "MAR" the item "MAX" shares 2 characters and "MARK" 3, so "MARK" is
// selected.
void TSearchDlg::SearchUnsorted(const std::string& upper, std::size_t length) {
    const std::vector<std::string> typed = CodePoints(upper);
    int best = -1;
    std::size_t bestLength = 0;
    for (int i = 0; i < ListBox1->Count(); ++i) {
        const std::vector<std::string> item = CodePoints(Prefix(AnsiUpperCase(ListBox1->Items(i)), length));
        std::size_t common = 0;
        while (common < typed.size() && common < item.size() && typed[common] == item[common]) ++common;
        // Only a longer match replaces the best one, so the first of equal matches stays. When
        // nothing matches, the first item is selected below; an empty list is left alone.
        if (best < 0 || common > bestLength) {
            best = i;
            bestLength = common;
        }
    }
    if (best >= 0) ListBox1->SetItemIndex(bestLength > 0 ? best : 0);
}

void TSearchDlg::Edit1KeyDown(int key) {
    const int index = ListBox1->ItemIndex();
    if (key == VK_UP) {
        if (index <= 0)
            MessageBeep(0);
        else
            ListBox1->SetItemIndex(index - 1);
    } else if (key == VK_DOWN) {
        // Without a selection the index is -1, so Down goes to the first item if there is one and
        // beeps on an empty list.
        if (index >= ListBox1->Count() - 1)
            MessageBeep(0);
        else
            ListBox1->SetItemIndex(index + 1);
    }
}

// ---- buttons

void TSearchDlg::Button1Click() {
    const int index = ListBox1->ItemIndex();
    // A new group is typed, so it needs no selected item (an empty group
    // table could get no first group otherwise).
    const bool typedGroup = mode_ == smGroups && !Edit1->Text().empty();
    if (index < 0 && !typedGroup) return;
    // The text is copied because the list is cleared at the end, after which the item can no
    // longer be read.
    pickedText_ = index < 0 ? std::string() : ListBox1->Items(index);
    TModalResult result = mrNone;
    switch (mode_) {
    case smPersons: {
        const int entry = SelectedEntry();
        if (entry >= 0) {
            pickedFirstName_ = names_[std::size_t(entry)].first;
            pickedLastName_ = names_[std::size_t(entry)].second;
            result = mrOk;
        } else {
            pickedFirstName_.clear();
            pickedLastName_.clear();
        }
        names_.clear();
        pickedText_ = pickedFirstName_ + " " + pickedLastName_;
        break;
    }
    case smStates: {
        std::string id, storedName;
        if (context_.Data->FindState(pickedText_, id, storedName)) {
            currentStateId_ = id;
            result = mrOk;
        }
        break;
    }
    case smPlaces: {
        // The item must name a town of the state whose id PickPlace stored; the result itself is
        // the text already copied.
        if (context_.Data->FindTown(currentStateId_, pickedText_)) result = mrOk;
        break;
    }
    case smZones:
    case smSummers: result = mrOk; break;
    case smCandidates:
        pickedIndex_ = index;
        result = mrOk;
        break;
    case smGroups: {
        const std::string typed = Edit1->Text();
        // A typed name takes precedence over the selected item; with an empty field the selected
        // group stands.
        if (!typed.empty()) {
            pickedText_ = typed;
            TZidTable& groups = context_.Data->Groups();
            groups.SetIndexName("");
            // A group that exists is returned as the table spells it. Otherwise the row is
            // appended and posted here, so the new group is stored before the caller sees the
            // result.
            if (groups.FindKey({typed})) {
                pickedText_ = FieldText(groups, "GroupName");
            } else {
                groups.Append();
                groups.FieldByName("GroupName")->SetAsString(typed);
                groups.Post();
            }
        }
        result = mrOk;
        break;
    }
    case smNone: break;
    }
    SetModalResult(result);
    ListBox1->Clear();
}

void TSearchDlg::ButtonDeleteClick() {
    if (mode_ == smPersons) {
        const int entry = SelectedEntry();
        if (entry < 0) return;
        // A copy, since names_ is loaded anew after the deletion.
        const TPersonName name = names_[std::size_t(entry)];
        const std::string shown = name.first + " " + name.second;
        std::string question = context_.Text(1000);
        if (!question.empty()) {
            // With "Delete %s?" as the text and Oliver Smith selected the question becomes "Delete
            // Oliver Smith?". A text without the mark is asked unchanged, and an empty one is
            // replaced by a question put together from three other texts.
            const std::size_t at = question.find("%s");
            if (at != std::string::npos) question.replace(at, 2, shown);
        } else {
            question =
                context_.Text(432) + " " + context_.Text(14) + " '" + shown + "'. " + context_.Text(486);
        }
        MessageBeep(0);
        // Without a question to ask nothing is deleted, the same as after a No.
        if (!context_.AskYesNo || !context_.AskYesNo(question)) return;
        {
            TCursorSaver busy;
            DeletePerson(context_.Data->Persons(), context_.Data->PersonGroups(), name.first, name.second);
        }
        // Reads the table again under the group still chosen in the combo box, then rebuilds the
        // list from the pairs.
        LoadNameList();
        ShowNameList();
    } else if (mode_ == smGroups) {
        const int index = ListBox1->ItemIndex();
        if (index < 0) return;
        const std::string group = ListBox1->Items(index);
        {
            TCursorSaver busy;
            DeleteGroup(context_.Data->Groups(), context_.Data->PersonGroups(), group);
        }
        // ListGroups only adds, so without this the remaining groups would be listed twice.
        ListBox1->Clear();
        ListGroups(false);
    }
}

// The pairs do not depend on the order shown, so turning the flag and rebuilding the item texts is
// enough; for Japanese the pairs are read again first.
void TSearchDlg::ButtonExchangeClick() {
    firstNameFirst_ = !firstNameFirst_;
    if (context_.Japanese()) LoadNameList();
    ShowNameList();
}

void TSearchDlg::ComboBox1Change() {
    // Loading comes first, since ShowNameList reads no table and only shows what names_ holds.
    LoadNameList();
    ShowNameList();
}
