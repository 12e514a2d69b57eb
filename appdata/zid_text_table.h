#pragma once
// The interpretation text table over the data layer's table of the current
// language: exact searches on the "Code" index, the fields "Title",
// "MTitle" and the memo "TextK" read in the language's code page.

#include <string>

#include "appdata/text_table.h"

class TZidTable;

class TZidTextTable : public TInterpTextTable {
public:
    // languageCode gives the code page of the stored texts.
    TZidTextTable(TZidTable& table, const std::string& languageCode)
        : table_(table), language_(languageCode) {}
    void UseCodeIndex() override;
    bool FindCode(const std::string& code) override;
    std::string Title() const override;
    std::string MTitle() const override;
    std::vector<std::string> TextK() const override;

private:
    TZidTable& table_;
    std::string language_;
};
