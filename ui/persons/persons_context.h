#pragma once
// What the dialogs of persons, places and orbs take from the program: the
// data layer, the numbered texts, the form translation and the main window's
// message boxes.

#include <functional>
#include <string>

class TDataCollection;
class TLanguageTexts;
class TForm;
class TLanguage;

struct TPersonsContext {
    TDataCollection* Data = nullptr;
    const TLanguageTexts* Language = nullptr;
    // Translates a form by the tags of its controls (none: captions stay).
    std::function<void(TForm& form)> TranslateForm;
    // The main window's plain message box and its Yes/No question.
    std::function<void(const std::string& text)> ShowMessage;
    std::function<bool(const std::string& text)> AskYesNo;
    // The main window's dictionary look-up with a default.
    std::function<std::string(const std::string& section, const std::string& key,
                              const std::string& fallback)>
        LookupDictionaryOrDefault;
    // The string table's symbols and point names (none: numbers are shown).
    const TLanguage* Symbols = nullptr;
    // The debug key "Database" of the settings.
    bool DebugDatabase = false;
    bool Japanese() const;
    std::string Text(int id) const;
    std::string Lookup(const std::string& section, const std::string& key, const std::string& fallback) const;
};
