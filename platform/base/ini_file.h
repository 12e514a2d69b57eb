#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/code_page.h"
#include "platform/base/object.h"

class TStrings;

// An ini file read and written as the Windows profile functions do:
//  - section and key names match without regard to case; the first of
//    several equal sections or keys counts;
//  - a missing file, section or key gives the default;
//  - names and values are trimmed, a value in matching quotes loses them;
//  - lines starting with ";" are comments; lines the reader does not
//    understand are kept;
//  - a write changes the value in place (the key keeps the file's spelling),
//    or adds the key after the last key of its section, or the section at
//    the end of the file; every other line (comments, unknown sections, key
//    order, line breaks) stays byte for byte;
//  - booleans are written "1" and "0" and read as "not zero".
// Texts are UTF-8 here and in `codePage` in the file; a character the code
// page lacks is written as "?". The file name is resolved without regard to
// case (paths.h), so "ZAZed.INI" and "ZAZED.INI" are one file.
//
// Changes are kept in memory and written in one go by UpdateFile, and by the
// destructor when changes are pending. Before reading and before writing the
// object looks whether the file changed on disk meanwhile and, if so, reads
// it again and applies its pending changes on top, so that two objects on
// one file do not undo each other's changes.
//
// A file that cannot be read (missing, no permission, a folder, more than
// 16 MB or 250000 lines) reads as empty. UpdateFile raises EIniFileException
// when the file cannot be written, and never replaces a file that exists but
// could not be read. An existing file is replaced whole: the new contents go
// to a temporary file beside it, which is synced and renamed over it; so a
// failed save leaves the old file, and the changes stay pending for the next
// UpdateFile. Only when the folder takes no new file is the file rewritten
// in place.
class TIniFile : public TObject {
public:
    explicit TIniFile(const std::string& fileName, TCodePage codePage = cpWestern);
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;
    ~TIniFile() override;  // writes pending changes; a failure there is dropped

    // The name as given and the name used on disk (resolved without regard to case).
    const std::string& FileName() const { return fileName_; }
    std::string DiskFileName() const;
    TCodePage CodePage() const { return codePage_; }

    std::string ReadString(const std::string& section, const std::string& ident,
                           const std::string& defaultValue);
    // A 32-bit integer, decimal or hexadecimal after "0x" or "$"; a malformed
    // or out-of-range value gives the default.
    int ReadInteger(const std::string& section, const std::string& ident, int defaultValue);
    bool ReadBool(const std::string& section, const std::string& ident, bool defaultValue);

    // A name that cannot be stored (empty, or with a line break; a key with
    // "=" or starting with ";" or "["; a section with "]") raises
    // EIniFileException; so does a value with a line break. A value that would
    // not read back as written (blanks at an end, matching quotes) is written
    // in double quotes.
    void WriteString(const std::string& section, const std::string& ident, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& ident, std::int64_t value);
    void WriteBool(const std::string& section, const std::string& ident, bool value);

    // Fill the list (cleared first): the key names of a section; the section
    // names; the "name=value" lines of a section.
    void ReadSection(const std::string& section, TStrings& strings);
    void ReadSections(TStrings& strings);
    void ReadSectionValues(const std::string& section, TStrings& strings);

    void EraseSection(const std::string& section);
    void DeleteKey(const std::string& section, const std::string& ident);
    bool SectionExists(const std::string& section);
    bool ValueExists(const std::string& section, const std::string& ident);

    // Writes the pending changes; nothing when there are none.
    void UpdateFile();
    bool Modified() const;

private:
    class TIniDocument;

    std::string fileName_;
    TCodePage codePage_;
    std::unique_ptr<TIniDocument> document_;
};
