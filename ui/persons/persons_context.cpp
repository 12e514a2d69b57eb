/*
 * Gathers the main window's services for the dialogs of persons and wraps some of them in small
 * helpers. Without a language the helpers answer empty texts and not Japanese, and a look-up falls
 * back to the caller's default, so a dialog can call them without testing first.
 */
#include "ui/persons/persons_context.h"

#include "astro/language_texts.h"
#include "platform/base/exceptions.h"

TPersonsContext::TPersonsContext(std::function<void(TForm& form)> translateForm, TTextHook showMessage,
                                 TTextHook showInformation,
                                 std::function<bool(const std::string& text)> askYesNo,
                                 TLookupHook lookupDictionaryOrDefault, TTextHook openAtlasEditor,
                                 std::function<void()> openSavePlace)
    : TranslateForm(std::move(translateForm)), ShowMessage(std::move(showMessage)),
      AskYesNo(std::move(askYesNo)), LookupDictionaryOrDefault(std::move(lookupDictionaryOrDefault)),
      ShowInformation(std::move(showInformation)), OpenAtlasEditor(std::move(openAtlasEditor)),
      OpenSavePlace(std::move(openSavePlace)) {
    // The test reads the members, since the parameters have been moved from by now. One empty
    // function among the seven is enough to throw. The members stay assignable, so Lookup and
    // Inform test their hooks again.
    if (!TranslateForm || !ShowMessage || !AskYesNo || !LookupDictionaryOrDefault || !ShowInformation ||
        !OpenAtlasEditor || !OpenSavePlace)
        throw EInvalidOperation("The dialogs of persons lack a service of the main window");
}

bool TPersonsContext::Japanese() const { return Language && Language->Country() == "JP"; }

std::string TPersonsContext::Text(int id) const { return Language ? Language->GetText(id) : std::string(); }

std::string TPersonsContext::Lookup(const std::string& section, const std::string& key,
                                    const std::string& fallback) const {
    return LookupDictionaryOrDefault ? LookupDictionaryOrDefault(section, key, fallback) : fallback;
}

void TPersonsContext::Inform(const std::string& text) const {
    if (ShowInformation)
        ShowInformation(text);
    else if (ShowMessage)
        ShowMessage(text);
}
