// The tokenizer of delimited import text. The import hands it a block of
// text, the delimiter and its error context, then asks for one token after
// another:
//
//   kind  token                                     text
//   0     end of the text (NUL)                     empty
//   1     plain field up to the next delimiter,     as written, each pair of
//         CR, LF or NUL (trailing blanks kept)      single and of double quotes
//                                                   turned into one
//   3     field in single quotes                    inside, each '' turned into '
//   4     field in double quotes                    inside, each "" turned into "
//   10, 13, delimiter code: that character
//
// Blanks (the space only) before a token are skipped. Characters right after
// a closing quote come back as a plain field of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TDataCursor;

class TImportParser {
public:
    explicit TImportParser(TDataCursor* cursor);
    virtual ~TImportParser();
    TImportParser(const TImportParser&) = delete;
    TImportParser& operator=(const TImportParser&) = delete;

    TDataCursor* Cursor;
    char Delimiter = ',';
    std::int16_t ErrorCode = 0;
    std::string DatabaseName;
    std::string TableName;
    std::string Context;

    // The text is not copied: it must stay alive and NUL-terminated while
    // tokens are read.
    void SetLine(const char* text);
    int NextToken();
    std::string GetTokenText() const;
    bool IsTokenKind(int kind) const { return FKind == kind; }
    int TokenKind() const { return FKind; }

private:
    const char* FText = nullptr;
    std::size_t FScan = 0;
    std::size_t FTokenStart = 0;
    std::size_t FTokenEnd = 0;
    std::size_t FPreviousEnd = 0;
    int FKind = 0;
};
