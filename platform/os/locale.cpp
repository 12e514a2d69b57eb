#include "platform/os/locale.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The supported locales. The ICU locale names are fixed here so that the
// collation of an id never follows the environment.
const TOsLocaleInfo kLocales[] = {
    {0x0402, "Bulgarian", "BGR", 1251, "bg_BG"},
    {0x0403, "Catalan", "CAT", 1252, "ca_ES"},
    {0x0405, "Czech", "CSY", 1250, "cs_CZ"},
    {0x0406, "Danish", "DAN", 1252, "da_DK"},
    {0x0407, "German (Standard)", "DEU", 1252, "de_DE"},
    {0x0408, "Greek", "ELL", 1253, "el_GR"},
    {0x0409, "English (United States)", "ENU", 1252, "en_US"},
    {0x040A, "Spanish (Traditional Sort)", "ESP", 1252, "es_ES@collation=traditional"},
    {0x040B, "Finnish", "FIN", 1252, "fi_FI"},
    {0x040C, "French (Standard)", "FRA", 1252, "fr_FR"},
    {0x040E, "Hungarian", "HUN", 1250, "hu_HU"},
    {0x040F, "Icelandic", "ISL", 1252, "is_IS"},
    {0x0410, "Italian (Standard)", "ITA", 1252, "it_IT"},
    {0x0413, "Dutch (Standard)", "NLD", 1252, "nl_NL"},
    {0x0414, "Norwegian (Bokmal)", "NOR", 1252, "nb_NO"},
    {0x0415, "Polish", "PLK", 1250, "pl_PL"},
    {0x0416, "Portuguese (Brazilian)", "PTB", 1252, "pt_BR"},
    {0x0418, "Romanian", "ROM", 1250, "ro_RO"},
    {0x0419, "Russian", "RUS", 1251, "ru_RU"},
    {0x041A, "Croatian", "HRV", 1250, "hr_HR"},
    {0x041B, "Slovak", "SKY", 1250, "sk_SK"},
    {0x041D, "Swedish", "SVE", 1252, "sv_SE"},
    {0x041F, "Turkish", "TRK", 1254, "tr_TR"},
    {0x0422, "Ukrainian", "UKR", 1251, "uk_UA"},
    {0x0424, "Slovenian", "SLV", 1250, "sl_SI"},
    {0x0425, "Estonian", "ETI", 1257, "et_EE"},
    {0x0426, "Latvian", "LVI", 1257, "lv_LV"},
    {0x0427, "Lithuanian", "LTH", 1257, "lt_LT"},
    {0x0807, "German (Swiss)", "DES", 1252, "de_CH"},
    {0x0809, "English (British)", "ENG", 1252, "en_GB"},
    {0x080A, "Spanish (Mexican)", "ESM", 1252, "es_MX"},
    {0x080C, "French (Belgian)", "FRB", 1252, "fr_BE"},
    {0x0810, "Italian (Swiss)", "ITS", 1252, "it_CH"},
    {0x0813, "Dutch (Belgian)", "NLB", 1252, "nl_BE"},
    {0x0814, "Norwegian (Nynorsk)", "NON", 1252, "nn_NO"},
    {0x0816, "Portuguese (Standard)", "PTG", 1252, "pt_PT"},
    {0x0C07, "German (Austrian)", "DEA", 1252, "de_AT"},
    {0x0C09, "English (Australian)", "ENA", 1252, "en_AU"},
    {0x0C0A, "Spanish (Modern Sort)", "ESN", 1252, "es_ES"},
    {0x0C0C, "French (Canadian)", "FRC", 1252, "fr_CA"},
    {0x1009, "English (Canadian)", "ENC", 1252, "en_CA"},
};

// Alternative sorts, known by id but not reported as installed.
const TOsLocaleInfo kAlternativeSorts[] = {
    {0x00010407, "German (German Phone Book)", "DEP", 1252, "de_DE@collation=phonebook"},
    {UnicodeLocaleId, "Unicode", "UNI", Utf8CodePage, "root"},
};

struct TCodePageTables {
    char16_t toUnicode[256];
    uint8_t upper[256];
    uint8_t lower[256];
};

std::mutex gCacheLock;

// The one-character case mapping of u under the locale's rules (Turkish and
// Azeri dotted and dotless i), or the locale-free simple mapping where the
// locale's mapping gives several characters.
UChar32 LocaleCaseOf(char16_t u, const char* icuLocale, bool upper) {
    UChar out[4];
    UErrorCode err = U_ZERO_ERROR;
    const UChar in = u;
    const int32_t n =
        upper ? u_strToUpper(out, 4, &in, 1, icuLocale, &err) : u_strToLower(out, 4, &in, 1, icuLocale, &err);
    if (U_SUCCESS(err) && n == 1) return out[0];
    return upper ? u_toupper(u) : u_tolower(u);
}

// Code page tables with the case mapping of a locale ("" for the root).
const TCodePageTables* BuildCodePage(uint16_t codePage, const char* icuLocale = "") {
    auto t = std::make_unique<TCodePageTables>();
    std::string name = "windows-" + std::to_string(codePage);
    UErrorCode err = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(name.c_str(), &err);
    for (int b = 0; b < 256; ++b) {
        char16_t u = 0xFFFD;
        if (U_SUCCESS(err) && conv) {
            UErrorCode e = U_ZERO_ERROR;
            ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
            char in = static_cast<char>(b);
            UChar out[4];
            e = U_ZERO_ERROR;
            int32_t n = ucnv_toUChars(conv, out, 4, &in, 1, &e);
            if (U_SUCCESS(e) && n == 1) u = out[0];
            ucnv_reset(conv);
        } else if (b < 128) {
            u = static_cast<char16_t>(b);
        }
        t->toUnicode[b] = u;
    }
    if (conv) ucnv_close(conv);
    // Reverse lookup for the case tables: Unicode character back to its byte.
    std::map<char16_t, uint8_t> back;
    for (int b = 255; b >= 0; --b)
        if (t->toUnicode[b] != 0xFFFD) back[t->toUnicode[b]] = static_cast<uint8_t>(b);
    for (int b = 0; b < 256; ++b) {
        t->upper[b] = t->lower[b] = static_cast<uint8_t>(b);
        char16_t u = t->toUnicode[b];
        if (u == 0xFFFD) continue;
        const UChar32 upper = LocaleCaseOf(u, icuLocale, true);
        auto up = back.find(static_cast<char16_t>(upper));
        if (up != back.end() && upper <= 0xFFFF) t->upper[b] = up->second;
        const UChar32 lower = LocaleCaseOf(u, icuLocale, false);
        auto lo = back.find(static_cast<char16_t>(lower));
        if (lo != back.end() && lower <= 0xFFFF) t->lower[b] = lo->second;
    }
    return t.release();
}

// Caller holds gCacheLock.
const TCodePageTables* CodePageTablesLocked(uint16_t codePage) {
    // Kept for the life of the process (never destroyed, so still valid
    // while other objects are destroyed at exit).
    static auto* cache = new std::map<uint16_t, const TCodePageTables*>();
    auto it = cache->find(codePage);
    if (it != cache->end()) return it->second;
    const TCodePageTables* t = BuildCodePage(codePage);
    (*cache)[codePage] = t;
    return t;
}

const TCodePageTables* CodePageTables(uint16_t codePage) {
    std::lock_guard<std::mutex> guard(gCacheLock);
    return CodePageTablesLocked(codePage);
}

// Byte strings to UTF-16 through a code page table, on the stack when short.
class TWideText {
public:
    TWideText(const char16_t* table, const char* s, size_t n) : n_(n) {
        char16_t* p = stack_;
        if (n > sizeof(stack_) / sizeof(stack_[0])) {
            heap_.resize(n);
            p = heap_.data();
        }
        for (size_t i = 0; i < n; ++i) p[i] = table[static_cast<uint8_t>(s[i])];
        data_ = p;
    }
    const UChar* data() const { return reinterpret_cast<const UChar*>(data_); }
    int32_t size() const { return static_cast<int32_t>(n_); }

private:
    char16_t stack_[256];
    std::vector<char16_t> heap_;
    const char16_t* data_ = nullptr;
    size_t n_;
};

UCollator* OpenCollator(const char* icuName, bool caseLevel) {
    UErrorCode err = U_ZERO_ERROR;
    UCollator* c = ucol_open(icuName, &err);
    if (U_FAILURE(err)) return nullptr;
    // Pinned attributes: every one that decides the order is set here.
    ucol_setAttribute(c, UCOL_STRENGTH, UCOL_PRIMARY, &err);
    ucol_setAttribute(c, UCOL_CASE_LEVEL, caseLevel ? UCOL_ON : UCOL_OFF, &err);
    ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &err);
    ucol_setAttribute(c, UCOL_NORMALIZATION_MODE, UCOL_ON, &err);
    if (U_FAILURE(err)) {
        ucol_close(c);
        return nullptr;
    }
    return c;
}

}  // namespace

const TOsLocaleInfo* OsInstalledLocales(size_t& count) {
    count = sizeof(kLocales) / sizeof(kLocales[0]);
    return kLocales;
}

const TOsLocaleInfo* OsFindLocale(uint32_t localeId) {
    for (const auto& l : kLocales)
        if (l.LocaleId == localeId) return &l;
    for (const auto& l : kAlternativeSorts)
        if (l.LocaleId == localeId) return &l;
    return nullptr;
}

bool OsIsLocaleSupported(uint32_t localeId) { return localeId == 0 || OsFindLocale(localeId) != nullptr; }

uint16_t OsLocaleCodePage(uint32_t localeId) {
    const TOsLocaleInfo* info = OsFindLocale(localeId);
    return info ? info->CodePage : 1252;
}

const TOsCollation* OsGetCollation(uint32_t localeId) {
    if (localeId == 0) return nullptr;
    // Collations live as long as the process: the thread keeps the last one.
    thread_local uint32_t lastId = 0;
    thread_local const TOsCollation* last = nullptr;
    if (localeId == lastId) return last;
    std::lock_guard<std::mutex> guard(gCacheLock);
    static auto* cache = new std::map<uint32_t, const TOsCollation*>();  // for the life of the process
    auto it = cache->find(localeId);
    if (it != cache->end()) {
        lastId = localeId;
        return last = it->second;
    }
    const TOsLocaleInfo* info = OsFindLocale(localeId);
    TOsCollation* c = nullptr;
    if (info) {
        UCollator* withCase = OpenCollator(info->IcuName, true);
        UCollator* noCase = OpenCollator(info->IcuName, false);
        if (withCase && noCase) {
            c = new TOsCollation();
            c->localeId_ = localeId;
            c->codePage_ = info->CodePage;
            c->caseCollator_ = withCase;
            c->noCaseCollator_ = noCase;
            c->toUnicode_ = CodePageTablesLocked(info->CodePage)->toUnicode;
        } else {
            if (withCase) ucol_close(withCase);
            if (noCase) ucol_close(noCase);
        }
    }
    (*cache)[localeId] = c;
    lastId = localeId;
    return last = c;
}

int TOsCollation::Compare(const char* a, size_t na, const char* b, size_t nb, bool ignoreCase) const {
    auto* coll = static_cast<const UCollator*>(ignoreCase ? noCaseCollator_ : caseCollator_);
    if (codePage_ == Utf8CodePage) {
        // Malformed bytes compare as replacement characters.
        UErrorCode err = U_ZERO_ERROR;
        const UCollationResult r = ucol_strcollUTF8(coll, a, int32_t(na), b, int32_t(nb), &err);
        return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
    }
    TWideText wa(toUnicode_, a, na);
    TWideText wb(toUnicode_, b, nb);
    UCollationResult r = ucol_strcoll(coll, wa.data(), wa.size(), wb.data(), wb.size());
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

namespace {

// The locale's code page with the locale's own case mapping: Turkish and
// Azeri pair i with dotted I and dotless i with I. A mapping the locale's
// comparison ignoring case does not hold equal is dropped (the byte keeps
// its case), so texts whose upper-case copies are equal compare equal
// ignoring case, and so do their lower-case copies.
const TCodePageTables* BuildLocaleTables(const TOsLocaleInfo& info) {
    const std::string language = std::string(info.IcuName).substr(0, 3);
    const bool turkic = language == "tr_" || language == "az_" || language == "tr" || language == "az";
    std::unique_ptr<TCodePageTables> t(
        const_cast<TCodePageTables*>(BuildCodePage(info.CodePage, turkic ? info.IcuName : "")));
    if (const TOsCollation* c = OsGetCollation(info.LocaleId)) {
        for (int b = 0; b < 256; ++b) {
            const char x = static_cast<char>(b);
            for (uint8_t* table : {t->upper, t->lower}) {
                const char y = static_cast<char>(table[b]);
                if (x != y && c->Compare(&x, 1, &y, 1, true) != 0) table[b] = static_cast<uint8_t>(b);
            }
        }
    }
    return t.release();
}

const TCodePageTables* LocaleTables(uint32_t localeId) {
    thread_local uint32_t lastId = 0xFFFFFFFFu;
    thread_local const TCodePageTables* last = nullptr;
    if (localeId == lastId) return last;
    const TOsLocaleInfo* info = OsFindLocale(localeId);
    if (!info) {
        last = CodePageTables(OsLocaleCodePage(localeId));
    } else {
        static auto* cache = new std::map<uint32_t, const TCodePageTables*>();  // for the life of the process
        const TCodePageTables* found = nullptr;
        {
            std::lock_guard<std::mutex> guard(gCacheLock);
            auto it = cache->find(localeId);
            if (it != cache->end()) found = it->second;
        }
        if (!found) {
            // Built outside the lock: the collation it consults takes it too.
            std::unique_ptr<const TCodePageTables> built(BuildLocaleTables(*info));
            std::lock_guard<std::mutex> guard(gCacheLock);
            auto [it, inserted] = cache->emplace(localeId, built.get());
            if (inserted) built.release();
            found = it->second;
        }
        last = found;
    }
    lastId = localeId;
    return last;
}

}  // namespace

const uint8_t* OsUpperCaseTable(uint32_t localeId) { return LocaleTables(localeId)->upper; }

const uint8_t* OsLowerCaseTable(uint32_t localeId) { return LocaleTables(localeId)->lower; }

void OsUpperCaseBytes(uint32_t localeId, char* text, size_t n) {
    const uint8_t* t = OsUpperCaseTable(localeId);
    for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>(t[static_cast<uint8_t>(text[i])]);
}

void OsLowerCaseBytes(uint32_t localeId, char* text, size_t n) {
    const uint8_t* t = OsLowerCaseTable(localeId);
    for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>(t[static_cast<uint8_t>(text[i])]);
}

char16_t OsCodePageChar(uint16_t codePage, uint8_t byte) { return CodePageTables(codePage)->toUnicode[byte]; }
