// Delimited import text and the import value formats: delimiter byte, then
// the line; the line also goes through every value format as a field text.
// Only the engine's errors may come out of the tokenizer; the formats never
// raise.
#include <cstring>
#include <string>

#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"
#include "dbengine/expr/import_formats.h"
#include "dbengine/expr/import_parser.h"
#include "fuzz_support.h"
#include "platform/base/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 8192) return 0;
    const char delimiter = static_cast<char>(data[0]);
    const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        TImportParser parser(nullptr);
        parser.Delimiter = delimiter;
        parser.ErrorCode = 11309;
        parser.Context = "import data";
        parser.SetLine(line.c_str());
        for (int i = 0; i <= static_cast<int>(line.size()) + 1; ++i) {
            const int kind = parser.NextToken();
            parser.GetTokenText();
            if (kind == 0) break;
        }
    } catch (const EIsamEngineError&) {}
    // A field text is at most 512 characters; patterns come from the user.
    std::string field, patterns;
    SplitAtNul(data + 1, size - 1, field, patterns);
    field = field.substr(0, 512);
    std::string datePattern, timePattern;
    SplitAtNul(reinterpret_cast<const std::uint8_t*>(patterns.data()), patterns.size(), datePattern,
               timePattern);
    if (datePattern.empty()) datePattern = "yyyy-mm-dd";
    if (timePattern.empty()) timePattern = "hh:nn:ss.zzz";
    for (const std::uint8_t type : {dtDate, dtTime, dtTimestamp, dtFloat, dtBcd}) {
        std::uint8_t buffer[ValueBufferSize] = {};
        std::memcpy(buffer, field.data(), field.size());
        if (type == dtFloat || type == dtBcd) {
            if (ParseNumberWithDecimalChar(buffer, type, 2, delimiter))
                FormatNumberWithDecimalChar(buffer, type, delimiter);
        } else if (ParseDateTimeWithFormat(buffer, type, datePattern.substr(0, 64),
                                           timePattern.substr(0, 64))) {
            FormatDateTimeWithFormat(buffer, type, datePattern.substr(0, 64), timePattern.substr(0, 64));
        }
    }
    return 0;
}
