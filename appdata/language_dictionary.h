#pragma once
// The language dictionary: the file "Language\" + language code + ".INI" in
// the program folder, read as lines of key "=" value and looked up by key.
//
// Lines that are empty, start with "[" or hold no "=" are skipped. The key is
// everything before the first "=" (not trimmed), kept upper-cased; the value
// at most the 100 characters after it, and a value that starts with a double
// quote loses its first and last character. Keys may repeat: the first wins.
// The file is in the code page of its language. A missing or unreadable file
// raises ELanguageDictionaryError naming the file and leaves the entries the
// dictionary held before.

#include <string>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/base/exceptions.h"

class ELanguageDictionaryError : public Exception {
public:
    using Exception::Exception;
};

class TLanguageDictionary {
public:
    // The dictionary file of a language code in a program folder.
    static std::string FileNameOf(const std::string& programDir, const std::string& code);

    // Does nothing for an empty name.
    void Load(const std::string& fileName, TCodePage codePage = cpWestern);
    // The value of the key (compared without regard to case), else the key.
    std::string Lookup(const std::string& key) const;
    // The value of the key (compared without regard to case), else the default.
    std::string LookupOrDefault(const std::string& key, const std::string& defaultValue) const;
    int Count() const { return static_cast<int>(keys_.size()); }

private:
    bool Find(const std::string& key, std::string& value) const;

    std::vector<std::string> keys_, values_;
};
