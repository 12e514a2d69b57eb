#pragma once
// A drop-down list of texts, one of them selected (-1 none).

#include <string>
#include <vector>

#include "platform/gui/controls.h"

class TComboBox : public TWinControl {
public:
    TComboBox();
    std::vector<std::string> Items() const;
    void SetItems(const std::vector<std::string>& items);
    void AddItem(const std::string& item);
    void ClearItems();
    int ItemCount() const;
    int ItemIndex() const;
    // Selects without running OnChange.
    void SetItemIndex(int value);
    std::string Text() const;
    // Runs when the user picks an item (SelectItem).
    TNotifyEvent OnChange;
    // Input as the platform delivers it: the user picks item index.
    void SelectItem(int index);
};
