/*
 * Builds one shared constant settings object on the first call and returns it each time.
 */
#include "platform/base/format_settings.h"

const TFormatSettings& DefaultFormatSettings() {
    static const TFormatSettings settings;
    return settings;
}
