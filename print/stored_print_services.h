#pragma once
// The print-job driver's services over the program's stored data: persons
// from the person table, the symbol explanation from the current language's
// help table, the states' names from the atlas.

#include "print/zid_printer.h"

class TStoredPrintServices : public TPrintServices {
public:
    bool LoadPerson(THoroscope& chart, const std::string& first, const std::string& last) override;
    // Empty when there is no data layer or no record 11001.
    std::vector<std::string> SymbolExplanationLines() override;
    // From the atlas's names of the states in the current language.
    std::string ShownStateName(const std::string& stateName) override;
};
