// The engine's process-wide format settings. They start at the fixed values
// of locale 0 ('.' as decimal point, yyyy-mm-dd dates, 24-hour times,
// English names) and are never taken from the user's environment. Code that
// converts old literals under a table's locale switches them for the time of
// the work with TLocaleFormatScope; the canonical routines read only the
// decimal separator, without the lock.
#pragma once

#include <cstdint>

#include "platform/base/format_settings.h"

using TLocaleSettings = TFormatSettings;

// A copy of the current process-wide settings.
TLocaleSettings CurrentFormatSettings();
// The decimal separator of the current settings.
char CurrentDecimalSeparator();

void LockFormatSettings();
void UnlockFormatSettings();
void SaveFormatSettings(TLocaleSettings& out);
void RestoreFormatSettings(const TLocaleSettings& settings);

// Locale 0: the fixed values. Any other locale id: the locale's own data
// (numbers, date and time formats, names), with fixed defaults for anything
// the locale data lacks.
void GetLocaleFormatSettings(std::uint32_t localeId, TLocaleSettings& out);

// Runs conversions under a locale: locks the settings, saves them, installs
// the locale's; the destructor restores the saved settings and unlocks, also
// when the work failed.
class TLocaleFormatScope {
public:
    explicit TLocaleFormatScope(std::uint32_t localeId);
    ~TLocaleFormatScope();
    TLocaleFormatScope(const TLocaleFormatScope&) = delete;
    TLocaleFormatScope& operator=(const TLocaleFormatScope&) = delete;

private:
    TLocaleSettings FSaved;
};
