#pragma once
// TSearchDlg: the one dialog through which the user picks a stored person, a
// state, a town of a state, a time-zone or summer-time definition or a group;
// it also deletes persons and groups. A pick operation shows the dialog with
// an empty list marked pending; the main window's idle handler then calls
// FillPendingList, which scans the table under a busy cursor. While pending
// the dialog cannot be closed. The person list keeps each person's first and
// last name as a pair, so names of any length and with any character are
// picked exactly.

#include <string>
#include <utility>
#include <vector>

#include "appdata/place_names.h"
#include "platform/gui/dialog_form.h"
#include "platform/gui/list_controls.h"
#include "platform/gui/std_controls.h"
#include "platform/gui/text_controls.h"
#include "ui/persons/persons_context.h"

enum TSearchMode { smNone, smStates, smPlaces, smZones, smSummers, smGroups, smPersons, smCandidates };

// The answer of PickCandidate when the user adds a new place instead.
constexpr TModalResult mrAddPlace = mrYes;

class TSearchDlg : public TDialogForm {
public:
    explicit TSearchDlg(const TPersonsContext& context);

    TLabel *Label1, *Label2, *Label3;
    TComboBox* ComboBox1;
    TEdit* Edit1;
    TListBox* ListBox1;
    TButton *Button1, *Button2, *ButtonDelete, *ButtonExchange, *ButtonAddPlace;

    // Pick operations: prepare, show modally, answer the modal result.
    TModalResult PickState();
    TModalResult PickPlace(const std::string& stateName);
    TModalResult PickTimeZone();
    TModalResult PickSummerTime();
    TModalResult PickGroup();
    TModalResult PickPerson(bool firstNameFirst);
    // The towns closest to a typed name that names none, as shown (name,
    // state, coordinates): mrOk with PickedIndex, mrAddPlace or mrCancel.
    TModalResult PickCandidate(const std::vector<std::string>& candidates);

    // Fills the list of the current mode when one is pending (the idle work).
    void FillPendingList();
    bool Pending() const { return pending_; }
    TSearchMode Mode() const { return mode_; }

    // Lists used without showing the dialog.
    void ListStates();
    // withNames: every name of each town found by the search text too (the
    // person dialog's completion needs the shown names alone, at once).
    void ListPlacesOfState(bool withNames = true);

    // Results.
    const std::string& PickedText() const { return pickedText_; }
    int PickedIndex() const { return pickedIndex_; }
    const std::string& PickedFirstName() const { return pickedFirstName_; }
    const std::string& PickedLastName() const { return pickedLastName_; }
    const std::string& CurrentStateId() const { return currentStateId_; }
    void SetCurrentStateId(const std::string& id) { currentStateId_ = id; }
    bool NameOrder() const { return firstNameFirst_; }

    void ApplyLanguage();

    // Handlers.
    void Edit1Change();
    void Edit1KeyDown(int key);
    void Button1Click();
    void ButtonDeleteClick();
    void ButtonExchangeClick();
    void ComboBox1Change();

private:
    using TPersonName = std::pair<std::string, std::string>;
    TPersonsContext context_;
    TSearchMode mode_ = smNone;
    bool pending_ = false;
    bool firstNameFirst_ = true;
    std::vector<TPersonName> names_;
    std::string pickedText_, pickedFirstName_, pickedLastName_;
    std::string currentStateId_;
    int pickedIndex_ = -1;
    // Every name of the listed states or towns folded, with the list item it
    // names: a typed name finds a town by any of its names, with or without
    // accents, and selects none when it begins no name (never the nearest
    // other one).
    TPlaceNameFolder fold_;
    std::vector<std::pair<std::string, int>> foldedNames_;
    int foldedCount_ = -1;       // the list's count when its names were folded
    std::string orderLanguage_;  // the language whose order the list keeps

    // Sorts the list by the order of the current language.
    void FollowLanguageOrder();
    // The typed (upper-cased) text against an item's first length characters
    // upper-cased, by the letters of the list's order.
    int ComparePrefix(const std::string& upper, const std::string& item, std::size_t length) const;

    TModalResult Pick(TSearchMode mode, int captionText);
    void Prepare();
    void SetCount(int count, int text, bool blank = false);
    void ListNamesOf(TSearchMode mode);
    void ListGroups(bool intoCombo);
    void LoadNameList();
    void ShowNameList();
    std::string ItemText(const TPersonName& name) const;
    int SelectedEntry() const;
    void SearchSorted(const std::string& upper, std::size_t length);
    // The first listed person whose name shown second (the last name when
    // first names come first) begins with the typed text; -1 when none.
    int FindBySecondName(const std::string& upper, std::size_t length) const;
    void SearchUnsorted(const std::string& upper, std::size_t length);
    // Folds the names of the items (item, one of its names).
    void FoldNames(const std::vector<std::pair<std::string, std::string>>& names);
    void SearchFolded();
};
