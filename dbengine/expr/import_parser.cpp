/*
 * Cuts a block of import text into tokens by moving offsets over it. SetLine resets the state,
 * each NextToken call moves FScan past one token and notes its bounds and kind, and GetTokenText
 * builds the text of the token read last from those bounds. Delimiter and the error fields must be
 * set before the first NextToken, which tests the delimiter before it reads.
 */
#include "dbengine/expr/import_parser.h"

#include <cstring>
#include <string>

#include "dbengine/core/utils.h"
#include "dbengine/expr/expr_errors.h"

TImportParser::TImportParser(TDataCursor* cursor) : Cursor(cursor) {}

TImportParser::~TImportParser() { FText = nullptr; }

void TImportParser::SetLine(const char* text) {
    FText = text;
    FScan = FTokenStart = FTokenEnd = FPreviousEnd = 0;
    FKind = 0;
}

namespace {

// Characters that already mean something to the tokenizer (token kinds,
// line breaks, skipped blanks, quotes) cannot delimit fields.
bool IsUsableDelimiter(char c) {
    switch (c) {
    case 0:
    case 1:
    case 3:
    case 4:
    case '\n':
    case '\r':
    case ' ':
    case '\'':
    case '"': return false;
    default: return true;
    }
}

}  // namespace

int TImportParser::NextToken() {
    if (!FText) {
        FKind = 0;
        return FKind;
    }
    if (!IsUsableDelimiter(Delimiter))
        RaiseExpressionError(ErrorCode, DatabaseName, TableName,
                             "Invalid delimiter character (code " +
                                 std::to_string(static_cast<unsigned char>(Delimiter)) + ") in " + Context);
    FPreviousEnd = FScan;
    while (FText[FScan] == ' ') ++FScan;
    FTokenStart = FScan;
    const char c = FText[FScan];
    if (c == '\'' || c == '"') {
        std::size_t i = FScan + 1;
        for (;;) {
            if (FText[i] == 0) {
                const std::string rest(FText + FScan + 1, i - FScan - 1);
                RaiseExpressionError(
                    ErrorCode, DatabaseName, TableName,
                    std::string(c == '\'' ? "Missing single quote after '" : "Missing double quote after '") +
                        rest + "' in " + Context);
            }
            if (FText[i] == c) {
                // A doubled quote belongs to the field, so both characters are stepped over.
                // Looking one character past a quote stays within the text, since the NUL stands
                // there at the latest. The field 'a''b' is one token of six characters.
                if (FText[i + 1] == c) {
                    i += 2;
                    continue;
                }
                break;
            }
            ++i;
        }
        FTokenEnd = i + 1;
        FScan = FTokenEnd;
        FKind = c == '\'' ? 3 : 4;
    } else if (c == 0) {
        FKind = 0;
    } else if (c == Delimiter || c == '\r' || c == '\n') {
        // The character's own code is the kind, so a comma gives 44. A delimiter with code 0, 1, 3
        // or 4 would be mistaken for another kind, hence IsUsableDelimiter.
        FKind = static_cast<unsigned char>(c);
        ++FScan;
        FTokenEnd = FScan;
    } else {
        std::size_t i = FScan;
        while (FText[i] != 0 && FText[i] != Delimiter && FText[i] != '\r' && FText[i] != '\n') ++i;
        // The delimiter stays unread for the next call: a,b gives the kinds 1, 44, 1, 0. An empty
        // field has no token of its own and shows only as two delimiters in a row.
        FTokenEnd = i;
        FScan = i;
        FKind = 1;
    }
    return FKind;
}

std::string TImportParser::GetTokenText() const {
    if (!FText) return std::string();
    switch (FKind) {
    case 0: return std::string();
    case 1: return CollapseDoubledQuotes(' ', std::string_view(FText + FTokenStart, FTokenEnd - FTokenStart));
    case 3:
    case 4:
        if (FTokenEnd < FTokenStart + 2) return std::string();
        return CollapseDoubledQuotes(FKind == 3 ? '\'' : '"',
                                     std::string_view(FText + FTokenStart + 1, FTokenEnd - FTokenStart - 2));
    default: return std::string(1, static_cast<char>(FKind));
    }
}
