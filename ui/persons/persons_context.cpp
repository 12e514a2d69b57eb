#include "ui/persons/persons_context.h"

#include "astro/language_texts.h"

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
