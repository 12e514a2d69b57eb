/*
 * Reads a code-page text file of key=value lines into memory and answers look-ups by a linear
 * search. Load fills keys_ and values_ in step, so an index into one is valid for the other.
 * Lookup and LookupOrDefault both go through Find and differ only in what they give back on a
 * miss.
 */
#include "appdata/language_dictionary.h"

#include "platform/base/paths.h"
#include "platform/base/string_utils.h"
#include "platform/base/strings.h"

namespace {
constexpr size_t ValueLength = 100;

// The first count characters of a UTF-8 text.
std::string FirstCharacters(const std::string& text, size_t count) {
    size_t i = 0;
    for (size_t seen = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut cannot
        // fall inside one.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (seen++ == count) break;
    }
    return text.substr(0, i);
}
}  // namespace

std::string TLanguageDictionary::FileNameOf(const std::string& programDir, const std::string& code) {
    return IncludeTrailingPathDelimiter(programDir) + "Language\\" + code + ".INI";
}

void TLanguageDictionary::Load(const std::string& fileName, TCodePage codePage) {
    if (fileName.empty()) return;
    TStringList lines;
    try {
        if (!FileExists(fileName)) throw EFOpenError("file not found");
        lines.LoadFromFile(fileName, codePage);
    } catch (const EStreamError& e) {
        throw ELanguageDictionaryError("The language dictionary \"" + fileName +
                                       "\" cannot be read: " + e.Message());
    }
    // Cleared only once the read has succeeded; clearing earlier would lose the old entries when
    // the read throws.
    keys_.clear();
    values_.clear();
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string& line = lines.At(i);
        if (line.empty() || line[0] == '[') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // The limit counts an opening quote too, since the cut comes before the quotes are taken
        // off.
        std::string value = FirstCharacters(line.substr(eq + 1), ValueLength);
        // A lone quote has no second character to lose and gives an empty value.
        if (!value.empty() && value[0] == '"')
            value = value.size() >= 2 ? value.substr(1, value.size() - 2) : "";
        keys_.push_back(AnsiUpperCase(line.substr(0, eq)));
        values_.push_back(value);
    }
}

bool TLanguageDictionary::Find(const std::string& key, std::string& value) const {
    const std::string upper = AnsiUpperCase(key);
    // The scan starts at the front and stops at the first match, so the earliest of repeated keys
    // wins.
    for (size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i] == upper) {
            value = values_[i];
            return true;
        }
    return false;
}

std::string TLanguageDictionary::Lookup(const std::string& key) const {
    std::string value;
    return Find(key, value) ? value : key;
}

std::string TLanguageDictionary::LookupOrDefault(const std::string& key,
                                                 const std::string& defaultValue) const {
    std::string value;
    return Find(key, value) ? value : defaultValue;
}
