#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/core/engine_file.h"
#include "dbengine/core/errors.h"

struct TFieldDefinition;

// Delimited text, as tables export and import it.
//
// A line holds the values of the listed fields in list order, separated by
// the delimiter (any character but NUL, LF and CR), and ends with CR LF; the
// last line may lack its end. Export writes a string value in double
// quotes, each double quote in it doubled; any other value bare, unless its
// text holds the delimiter, a quote, CR or LF or starts with a blank: then
// it is quoted the same way. NULL values and BLOB fields are empty text.
// So every exported file imports again to the same values.
//
// Reading takes the text in blocks of 64 KB; a line (quoted values may hold
// line ends) must lie whole in the buffer before it is split, so the
// buffer grows for a longer line, up to MaxDelimitedLine bytes. Failures
// raise 11309 with the table name and one of the texts:
//   "Embedded NULL (0x00) found in import data"      a zero byte in the text
//   "Missing line feed after carriage return in import data"
//   "Line too long in import data"                   beyond MaxDelimitedLine
//   "Missing single quote after '...' in import data" (or double quote)
//   "Invalid delimiter in import data"               NUL, CR, LF or a quote
// A bare LF ends a line too. Writing keeps 64 KB before each write to the
// file; a writer that is not finished deletes its file.

constexpr int32_t DelimitedBlockSize = 65536;
constexpr int32_t MaxDelimitedLine = 4 * 1024 * 1024;
constexpr int32_t MaxImportValueLength = 512;

// The settings of an import or export.
struct TDelimitedFormat {
    char Delimiter = ',';
    char DecimalChar = '.';
    std::string DateFormat = "yyyy-mm-dd";
    std::string TimeFormat = "hh:mm:ss.zzz ampm";
};

// One line read: whether it had any content (a value or a delimiter), and
// its values by column from 0, in the order met (a later value of the same
// column replaces an earlier one).
struct TDelimitedLine {
    bool HasContent = false;
    std::vector<std::pair<int32_t, std::string>> Values;
};

class TDelimitedTextReader {
public:
    // Opens the file (11010 when missing); the context names the table in
    // its errors.
    TDelimitedTextReader(const std::string& fileName, bool isMemory, char delimiter, TErrorContext context);
    ~TDelimitedTextReader();
    TDelimitedTextReader(const TDelimitedTextReader&) = delete;
    TDelimitedTextReader& operator=(const TDelimitedTextReader&) = delete;

    // The next line; false at the end of the text.
    bool ReadLine(TDelimitedLine& line);
    int64_t BytesRead() const { return bytesRead_; }
    int64_t FileSize() const { return fileSize_; }
    // Blocks read so far (the import reports progress after each).
    int32_t BlocksRead() const { return blocksRead_; }
    [[noreturn]] void Fail(const std::string& message) const;

private:
    // The end of the line that starts at start_ (just after its CR LF), or
    // -1 when the buffer holds no complete line yet.
    int64_t FindLineEnd() const;
    // Moves the rest of the buffer to its start and reads on; false when
    // the file has no more.
    bool ReadMore();

    TEngineFile file_;
    char delimiter_;
    TErrorContext context_;
    std::vector<char> buffer_;  // data_ bytes of text, then a NUL
    int64_t data_ = 0;
    int64_t start_ = 0;
    int64_t fileSize_ = 0;
    int64_t bytesRead_ = 0;
    int32_t blocksRead_ = 0;
    bool finished_ = false;
};

class TDelimitedTextWriter {
public:
    // Creates the file.
    TDelimitedTextWriter(const std::string& fileName, bool isMemory, char delimiter);
    ~TDelimitedTextWriter();  // deletes the file unless finished
    TDelimitedTextWriter(const TDelimitedTextWriter&) = delete;
    TDelimitedTextWriter& operator=(const TDelimitedTextWriter&) = delete;

    // A value of the current line; quoted for string fields (and for any
    // text that would not read back bare).
    void AddValue(const std::string& text, bool quoted);
    void EndLine();
    void Finish();

private:
    void Put(const std::string& bytes);
    void WriteOut();

    TEngineFile file_;
    char delimiter_;
    std::string pending_;
    bool lineStarted_ = false;
    bool finished_ = false;
};

// The text of a field's value for export (value: the field's bytes after
// its null flag); false when the value does not convert.
bool ExportValueText(const TFieldDefinition& field, const uint8_t* value, const TDelimitedFormat& format,
                     std::string& text);
// A field's value from imported text, into a buffer of ValueBufferSize
// bytes (the field's physical size is used); false when the text does not
// convert or is longer than the field can hold.
bool ImportValueBytes(const TFieldDefinition& field, const std::string& text, const TDelimitedFormat& format,
                      uint8_t* buffer);
// The quoted form of a text: in double quotes, each double quote doubled.
std::string QuoteDelimitedText(const std::string& text);
