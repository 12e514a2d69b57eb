/*
 * Keeps one process-wide set of format settings behind a lock and fills such a set from ICU's data
 * for a locale. GetLocaleFormatSettings starts from fixed defaults, then ReadNumbers and ReadDates
 * overwrite what ICU supplies and the locale's single-byte code page can hold. TLocaleFormatScope
 * takes the lock, saves the shared settings, installs the locale's and puts the old ones back at
 * its end. The decimal separator is mirrored in an atomic, so that it can be read without the
 * lock.
 */
#include "dbengine/expr/locale_settings.h"

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uloc.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "platform/os/locale.h"

namespace {

// The lock is recursive because TLocaleFormatScope holds it while it calls SaveFormatSettings and
// RestoreFormatSettings, which lock again on the same thread. DecimalSeparator repeats the field
// of the same name in Settings, and RestoreFormatSettings is the one place that changes either.
struct TProcessSettings {
    std::recursive_mutex Lock;
    TLocaleSettings Settings;  // starts at the fixed locale-0 values
    std::atomic<char> DecimalSeparator{'.'};
};

TProcessSettings& Process() {
    // A local static is built on first use, in a thread-safe way, so the settings are ready even
    // for code that runs during static initialization.
    static TProcessSettings process;
    return process;
}

// ---- ICU texts into the locale's single-byte code page ----------------------------

class TCodePageWriter {
public:
    explicit TCodePageWriter(std::uint16_t codePage) {
        // Counting down lets the lowest byte win when several bytes stand for the same character,
        // since later assignments overwrite earlier ones. U+FFFD is taken as a byte without a
        // character.
        for (int b = 255; b >= 1; --b) {
            const char16_t u = OsCodePageChar(codePage, static_cast<std::uint8_t>(b));
            if (u != 0xFFFD) FMap[u] = static_cast<char>(b);
        }
    }

    // The text in the code page; false when a character has no byte there.
    bool Convert(const icu::UnicodeString& text, std::string& out) const {
        out.clear();
        for (int32_t i = 0; i < text.length(); ++i) {
            const char16_t u = text.charAt(i);
            const auto found = FMap.find(u);
            // On false, out keeps the characters converted so far, so a caller that needs the
            // whole text must test the result.
            if (found == FMap.end()) return false;
            out += found->second;
        }
        return true;
    }

    // A one-character setting; spaces of any width count as a blank.
    char Character(const icu::UnicodeString& text, char fallback) const {
        // The setting is a single char, so an empty symbol or one of several UTF-16 units gives
        // the fallback.
        if (text.length() != 1) return fallback;
        const char16_t u = text.charAt(0);
        if (u == 0x00A0 || u == 0x202F || u == 0x2009) return ' ';
        const auto found = FMap.find(u);
        return found == FMap.end() ? fallback : found->second;
    }

private:
    std::map<char16_t, char> FMap;
};

// An ICU date pattern in the engine's format letters: y → yyyy, M and d as
// they stand, E → ddd or dddd, quoted text kept, other pattern letters left out.
std::string ConvertDatePattern(const icu::UnicodeString& pattern, const TCodePageWriter& writer) {
    // Walks the pattern run by run: "EEEE, d MMMM y" becomes "dddd, d MMMM yyyy". The length of a
    // year run is ignored, so short patterns get four-digit years too.
    std::string out;
    int32_t i = 0;
    const int32_t n = pattern.length();
    while (i < n) {
        const char16_t c = pattern.charAt(i);
        if (c == '\'') {
            int32_t j = i + 1;
            while (j < n && pattern.charAt(j) != '\'') ++j;
            std::string literal;
            writer.Convert(pattern.tempSubString(i + 1, j - i - 1), literal);
            out += "'" + literal + "'";
            // Without a closing quote j stands at n, so i goes past the end and the loop stops.
            i = j + 1;
            continue;
        }
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            int32_t j = i;
            while (j < n && pattern.charAt(j) == c) ++j;
            // Runs are capped at the longest form written here: five M give MMMM, three d give dd.
            const int32_t run = j - i;
            if (c == 'y' || c == 'Y' || c == 'u')
                out += "yyyy";
            else if (c == 'M' || c == 'L')
                out += std::string(static_cast<std::size_t>(std::min(run, 4)), 'M');
            else if (c == 'd')
                out += std::string(static_cast<std::size_t>(std::min(run, 2)), 'd');
            else if (c == 'E' || c == 'c')
                out += run >= 4 ? "dddd" : "ddd";
            i = j;
            continue;
        }
        std::string literal;
        if (writer.Convert(icu::UnicodeString(c), literal)) out += literal;
        ++i;
    }
    return out;
}

// Finds the first character that is no ASCII letter, quote or blank: "dd.MM.yyyy" gives '.', and a
// format without such a character gives the fallback.
char FirstSeparator(const std::string& format, char fallback) {
    for (char c : format)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\'' || c == '"' || c == ' '))
            return c;
    return fallback;
}

// Returns the ICU pattern unconverted, in UTF-8. A null format or one of another class fails the
// cast and gives an empty text, which ReadDates takes as no data.
std::string Pattern(icu::DateFormat* format) {
    auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format);
    if (!simple) return std::string();
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    std::string out;
    pattern.toUTF8String(out);
    return out;
}

void ReadNumbers(const icu::Locale& locale, const TCodePageWriter& writer, TLocaleSettings& s) {
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(locale, status);
    if (U_FAILURE(status)) return;
    s.DecimalSeparator =
        writer.Character(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol), '.');
    s.ThousandSeparator =
        writer.Character(symbols.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol), ',');
    std::string currency;
    // A currency symbol that has no byte in the code page is dropped as a whole, and the default
    // sign stays.
    if (writer.Convert(symbols.getSymbol(icu::DecimalFormatSymbols::kCurrencySymbol), currency) &&
        !currency.empty())
        s.CurrencyString = currency;

    // Reset because the first call may have left a warning in the status.
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> money(icu::NumberFormat::createCurrencyInstance(locale, status));
    if (U_FAILURE(status) || !money) return;
    s.CurrencyDecimals = money->getMaximumFractionDigits();
    if (auto* decimal = dynamic_cast<icu::DecimalFormat*>(money.get())) {
        icu::UnicodeString pattern;
        decimal->toPattern(pattern);
        const int32_t sign = pattern.indexOf(static_cast<char16_t>(0x00A4));
        const int32_t digit = pattern.indexOf(static_cast<char16_t>('#')) >= 0
                                  ? pattern.indexOf(static_cast<char16_t>('#'))
                                  : pattern.indexOf(static_cast<char16_t>('0'));
        // The sign's side and the character between it and the digits select the codes.
        // "¤#,##0.00" has the sign first and no blank, giving 0 and 1; "#,##0.00 ¤" gives 3 and 8.
        // As sign and digit differ and neither is negative, sign + 1 or sign - 1 is always inside
        // the pattern.
        if (sign >= 0 && digit >= 0) {
            const bool prefix = sign < digit;
            const char16_t between = prefix ? pattern.charAt(sign + 1) : pattern.charAt(sign - 1);
            const bool spaced = between == 0x00A0 || between == ' ';
            s.CurrencyFormat = prefix ? (spaced ? 2 : 0) : (spaced ? 3 : 1);
            s.NegCurrFormat = prefix ? (spaced ? 9 : 1) : (spaced ? 8 : 5);
        }
    }
}

void ReadDates(const icu::Locale& locale, const TCodePageWriter& writer, TLocaleSettings& s) {
    std::unique_ptr<icu::DateFormat> shortDate(
        icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
    if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(shortDate.get())) {
        icu::UnicodeString pattern;
        simple->toPattern(pattern);
        const std::string format = ConvertDatePattern(pattern, writer);
        if (!format.empty()) {
            s.ShortDateFormat = format;
            // Taken from the converted format, so that separator and format agree.
            s.DateSeparator = FirstSeparator(format, '/');
        }
    }
    std::unique_ptr<icu::DateFormat> longDate(
        icu::DateFormat::createDateInstance(icu::DateFormat::kFull, locale));
    if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(longDate.get())) {
        icu::UnicodeString pattern;
        simple->toPattern(pattern);
        const std::string format = ConvertDatePattern(pattern, writer);
        if (!format.empty()) s.LongDateFormat = format;
    }

    std::unique_ptr<icu::DateFormat> shortTime(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    const std::string time = Pattern(shortTime.get());
    if (!time.empty()) {
        // In ICU patterns h and K count twelve hours, H and k twenty-four. "h:mm a" leads to "h:mm
        // AMPM" and "h:mm:ss AMPM", "HH:mm" to "hh:mm" and "hh:mm:ss".
        const bool twelveHour = time.find('h') != std::string::npos || time.find('K') != std::string::npos;
        const bool leadingZero = time.find("hh") != std::string::npos || time.find("HH") != std::string::npos;
        const auto hour = time.find_first_of("hHkK");
        if (hour != std::string::npos) {
            // The character after the hour run is the separator, '.' in "HH.mm". A blank or a byte
            // of a multi-byte UTF-8 character is not taken, and the default ':' stays.
            const auto after = time.find_first_not_of("hHkK", hour);
            if (after != std::string::npos && time[after] != ' ' &&
                static_cast<unsigned char>(time[after]) < 128)
                s.TimeSeparator = time[after];
        }
        const std::string hourPart = leadingZero ? "hh" : "h";
        const std::string ampm = twelveHour ? " AMPM" : "";
        s.ShortTimeFormat = hourPart + ":mm" + ampm;
        s.LongTimeFormat = hourPart + ":mm:ss" + ampm;
    }

    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(locale, status);
    if (U_FAILURE(status)) return;
    int32_t count = 0;
    const icu::UnicodeString* ampmStrings = symbols.getAmPmStrings(count);
    std::string text;
    if (count >= 2) {
        if (writer.Convert(ampmStrings[0], text) && !text.empty()) s.TimeAMString = text;
        if (writer.Convert(ampmStrings[1], text) && !text.empty()) s.TimePMString = text;
    }
    // Copies names one by one, so a single name that is missing, empty or not convertible leaves
    // just its own default. For weekdays first is 1, which puts Sunday into target[0].
    auto names = [&](const icu::UnicodeString* list, int32_t have, int32_t first, auto& target) {
        for (std::size_t i = 0; i < target.size(); ++i) {
            const int32_t at = first + static_cast<int32_t>(i);
            if (at < have && writer.Convert(list[at], text) && !text.empty()) target[i] = text;
        }
    };
    const icu::UnicodeString* list = symbols.getShortMonths(count);
    names(list, count, 0, s.ShortMonthNames);
    list = symbols.getMonths(count);
    names(list, count, 0, s.LongMonthNames);
    list = symbols.getShortWeekdays(count);  // index 1 is Sunday
    names(list, count, 1, s.ShortDayNames);
    list = symbols.getWeekdays(count);
    names(list, count, 1, s.LongDayNames);
}

// The fixed values used for anything a locale's data lacks.
TLocaleSettings LocaleDefaults() {
    TLocaleSettings s;
    s.CurrencyString = "$";
    s.CurrencyFormat = 0;
    s.NegCurrFormat = 0;
    s.ThousandSeparator = ',';
    s.DecimalSeparator = '.';
    s.CurrencyDecimals = 0;
    s.DateSeparator = '/';
    s.ShortDateFormat = "M/d/yyyy";
    s.LongDateFormat = "dddd, MMMM dd, yyyy";
    s.TimeSeparator = ':';
    s.TimeAMString = "AM";
    s.TimePMString = "PM";
    return s;
}

}  // namespace

TLocaleSettings CurrentFormatSettings() {
    std::lock_guard<std::recursive_mutex> guard(Process().Lock);
    return Process().Settings;
}

// Relaxed order is enough, as no other data is read on the strength of this one character.
char CurrentDecimalSeparator() { return Process().DecimalSeparator.load(std::memory_order_relaxed); }

// Must be paired with UnlockFormatSettings on the same thread. The holder can still call the
// functions here that lock by themselves.
void LockFormatSettings() { Process().Lock.lock(); }

void UnlockFormatSettings() { Process().Lock.unlock(); }

void SaveFormatSettings(TLocaleSettings& out) {
    std::lock_guard<std::recursive_mutex> guard(Process().Lock);
    out = Process().Settings;
}

void RestoreFormatSettings(const TLocaleSettings& settings) {
    std::lock_guard<std::recursive_mutex> guard(Process().Lock);
    Process().Settings = settings;
    // Stored while the lock is held, so that two writers cannot leave the mirror and Settings with
    // different separators.
    Process().DecimalSeparator.store(settings.DecimalSeparator, std::memory_order_relaxed);
}

void GetLocaleFormatSettings(std::uint32_t localeId, TLocaleSettings& out) {
    if (localeId == 0) {
        out = TLocaleSettings();
        return;
    }
    // Set first, so that the early return below and a failed ICU call still leave a complete set.
    out = LocaleDefaults();
    std::string icuName;
    if (const TOsLocaleInfo* info = OsFindLocale(localeId)) {
        icuName = info->IcuName;
    } else {
        char name[ULOC_FULLNAME_CAPACITY] = {};
        UErrorCode status = U_ZERO_ERROR;
        uloc_getLocaleForLCID(localeId, name, sizeof name, &status);
        if (U_FAILURE(status) || name[0] == 0) return;
        icuName = name;
    }
    // '@' starts the ICU keywords; "de_DE@collation=phonebook" is cut to "de_DE".
    const auto at = icuName.find('@');
    if (at != std::string::npos) icuName.erase(at);
    const icu::Locale locale(icuName.c_str());
    const TCodePageWriter writer(OsLocaleCodePage(localeId));
    ReadNumbers(locale, writer, out);
    ReadDates(locale, writer, out);
}

TLocaleFormatScope::TLocaleFormatScope(std::uint32_t localeId) {
    LockFormatSettings();
    try {
        SaveFormatSettings(FSaved);
        // Filled apart from the shared settings, so a failure while reading the locale has not
        // changed them.
        TLocaleSettings local;
        GetLocaleFormatSettings(localeId, local);
        RestoreFormatSettings(local);
    } catch (...) {
        RestoreFormatSettings(FSaved);
        // No destructor runs for a constructor that throws, so the lock must be given back here.
        UnlockFormatSettings();
        throw;
    }
}

TLocaleFormatScope::~TLocaleFormatScope() {
    // Restored before unlocking, so that the next holder of the lock does not find this locale's
    // settings. Scopes may nest on one thread: the inner one brings back the outer one's locale.
    RestoreFormatSettings(FSaved);
    UnlockFormatSettings();
}
