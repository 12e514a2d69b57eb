#pragma once
// The numbered texts of the current language, as the chart pictures and helpers
// read them. The language component of the settings layer implements it.

#include <string>

class TLanguageTexts {
public:
    virtual ~TLanguageTexts() = default;
    // Text number id (0..1600) of the current language; empty when there is none.
    virtual std::string GetText(int id) const = 0;
    // Two-letter code of the current language ("UK", "SW", "BR", ...).
    virtual std::string Country() const = 0;
};
