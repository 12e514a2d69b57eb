#pragma once

#include <cstddef>
#include <cstdint>

// Locales by their Windows-style numeric id: low 16 bits the language id
// (primary language in the low 10 bits, sublanguage in the next 6), high 16
// bits the sort id. Each supported id maps to a pinned collator and to the
// single-byte code page its texts are stored in. Id 0 is byte order with the
// fixed case table of code page 1252, never the environment's.

struct TOsLocaleInfo {
    uint32_t LocaleId;
    const char* Name;     // English display name, e.g. "Danish"
    const char* Code;     // three-letter abbreviation, e.g. "DAN"
    uint16_t CodePage;    // single-byte code page of the locale's texts
    const char* IcuName;  // collation locale
};

// The locale of tables whose texts are UTF-8 (names a user types, in any
// script): the language-neutral Unicode collation order. Known by id but
// not reported as installed. Its case tables map ASCII letters only; a
// case-insensitive index of it compares its keys ignoring case.
constexpr uint32_t UnicodeLocaleId = 0x007F;
constexpr uint16_t Utf8CodePage = 65001;

// The locales this system offers (what the operating system reports as
// installed), in a fixed order. The phone-book sort of German is not listed
// but is known to OsFindLocale.
const TOsLocaleInfo* OsInstalledLocales(size_t& count);

// The entry of a locale id, or nullptr when the id is not supported.
const TOsLocaleInfo* OsFindLocale(uint32_t localeId);

// True when the id is 0 or a supported locale.
bool OsIsLocaleSupported(uint32_t localeId);

// Code page of a locale's texts (1252 for id 0 and unknown ids).
uint16_t OsLocaleCodePage(uint32_t localeId);

// Collation of a supported locale (id != 0). Always obtained from
// OsGetCollation, cached for the life of the process; safe to share between
// threads.
class TOsCollation {
public:
    // Collates two byte strings of the locale's code page (UTF-8 for the
    // Unicode locale). Without ignoreCase
    // the comparison is primary strength with a case level (accents ignored,
    // case distinguishes); with ignoreCase it is primary strength only.
    // Result -1, 0 or 1.
    int Compare(const char* a, size_t na, const char* b, size_t nb, bool ignoreCase) const;

    uint32_t LocaleId() const { return localeId_; }
    uint16_t CodePage() const { return codePage_; }

private:
    friend const TOsCollation* OsGetCollation(uint32_t);
    TOsCollation() = default;
    uint32_t localeId_ = 0;
    uint16_t codePage_ = 1252;
    void* caseCollator_ = nullptr;         // UCollator*
    void* noCaseCollator_ = nullptr;       // UCollator*
    const char16_t* toUnicode_ = nullptr;  // 256 entries
};

// The collation of a locale id, or nullptr for id 0 and unsupported ids.
const TOsCollation* OsGetCollation(uint32_t localeId);

// One-to-one case mapping per byte of the locale's code page (no
// multi-character results: a byte whose upper case is not a single byte of the
// code page stays as it is). Tables of 256 bytes, valid for the process life.
const uint8_t* OsUpperCaseTable(uint32_t localeId);
const uint8_t* OsLowerCaseTable(uint32_t localeId);

// In-place case mapping of n bytes.
void OsUpperCaseBytes(uint32_t localeId, char* text, size_t n);
void OsLowerCaseBytes(uint32_t localeId, char* text, size_t n);

// Unicode code point of a byte of a single-byte code page (0xFFFD when the
// byte is undefined there).
char16_t OsCodePageChar(uint16_t codePage, uint8_t byte);
