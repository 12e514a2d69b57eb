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
class TZidSetup;

struct TPersonsContext {
    using TTextHook = std::function<void(const std::string& text)>;
    using TLookupHook = std::function<std::string(const std::string& section, const std::string& key,
                                                  const std::string& fallback)>;
    // The main window's services are required, each of them: a context
    // without one is refused (EInvalidOperation).
    TPersonsContext(std::function<void(TForm& form)> translateForm, TTextHook showMessage,
                    TTextHook showInformation, std::function<bool(const std::string& text)> askYesNo,
                    TLookupHook lookupDictionaryOrDefault, TTextHook openAtlasEditor,
                    std::function<void()> openSavePlace);

    TDataCollection* Data = nullptr;
    const TLanguageTexts* Language = nullptr;
    // Translates a form by the tags of its controls (none: captions stay).
    std::function<void(TForm& form)> TranslateForm;
    // The main window's plain message box and its Yes/No question.
    std::function<void(const std::string& text)> ShowMessage;
    std::function<bool(const std::string& text)> AskYesNo;
    // The main window's dictionary look-up with a default.
    TLookupHook LookupDictionaryOrDefault;
    // The string table's symbols and point names (none: numbers are shown).
    const TLanguage* Symbols = nullptr;
    // The settings object: the correction boxes, the start-up place, the
    // temporary house system and the first language of the country list.
    TZidSetup* Setup = nullptr;
    // The debug key "Database" of the settings.
    bool DebugDatabase = false;
    // The information box (an icon and OK) of the main window.
    std::function<void(const std::string& text)> ShowInformation;
    // The atlas editor with its state preset, and the save-place dialog for
    // the town the person dialog holds.
    std::function<void(const std::string& state)> OpenAtlasEditor;
    std::function<void()> OpenSavePlace;
    bool Japanese() const;
    void Inform(const std::string& text) const;
    std::string Text(int id) const;
    std::string Lookup(const std::string& section, const std::string& key, const std::string& fallback) const;
};
