/*
 * Reads and writes table rows as delimited text and converts single values between field bytes and
 * text. On import, ReadLine asks FindLineEnd for a complete line in the buffer, calls ReadMore
 * until there is one, and splits the line with TImportParser; ImportValueBytes turns such a piece
 * of text into field bytes. On export, ExportValueText makes the text, AddValue and EndLine gather
 * it in a pending block, and Finish must come last, or the destructor deletes the file.
 * NeedsQuotes and FindLineEnd depend on the same special characters, so a change to one has to be
 * matched in the other.
 */
#include "dbengine/tables/delimited_text.h"

#include <algorithm>
#include <cstring>

#include "dbengine/core/data_types.h"
#include "dbengine/core/engine.h"
#include "dbengine/expr/field_conversion.h"
#include "dbengine/expr/import_formats.h"
#include "dbengine/expr/import_parser.h"
#include "dbengine/tables/data_file.h"

namespace {

constexpr const char* ImportContext = "import data";

// The characters searched for are those at which FindLineEnd changes its course; a leading blank
// counts because the reader skips blanks before a value. A blank further in, as in New York, stays
// bare.
bool NeedsQuotes(const std::string& text, char delimiter) {
    if (!text.empty() && text.front() == ' ') return true;
    return text.find_first_of(std::string{delimiter, '"', '\'', '\r', '\n'}) != std::string::npos;
}

std::string BufferText(const uint8_t* buffer) {
    const char* text = reinterpret_cast<const char*>(buffer);
    // A value that fills the buffer may have no NUL, so the search for one stops a byte short of
    // the buffer's end.
    return std::string(text, strnlen(text, ValueBufferSize - 1));
}

void PutText(uint8_t* buffer, const std::string& text) {
    // Longer text is cut at ValueBufferSize - 1 bytes, so the zero fill always leaves a closing
    // NUL.
    std::memset(buffer, 0, ValueBufferSize);
    std::memcpy(buffer, text.data(), std::min(text.size(), ValueBufferSize - 1));
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading

TDelimitedTextReader::TDelimitedTextReader(const std::string& fileName, bool isMemory, char delimiter,
                                           TErrorContext context)
    : delimiter_(delimiter), context_(std::move(context)) {
    // Checked before the file is opened: FindLineEnd already gives these characters a meaning, so
    // as delimiters they would be ambiguous.
    if (delimiter == 0 || delimiter == '\n' || delimiter == '\r' || delimiter == '"' || delimiter == '\'')
        Fail("Invalid delimiter in import data");
    file_.FileName = fileName;
    file_.IsMemory = isMemory;
    file_.ReadOnly = true;
    file_.Open();
    fileSize_ = file_.GetSize();
    buffer_.assign(size_t(DelimitedBlockSize) + 1, 0);
}

TDelimitedTextReader::~TDelimitedTextReader() {
    // An exception leaving a destructor would end the program, so a failed close is dropped.
    try {
        if (file_.IsOpen) file_.Close();
    } catch (...) {}
}

void TDelimitedTextReader::Fail(const std::string& message) const {
    TErrorContext context = context_;
    context.Message = message;
    RaiseEngineError(ISAM_IMPORTERROR, context);
}

bool TDelimitedTextReader::ReadMore() {
    if (finished_) return false;
    // The bytes before start_ belong to lines already returned. Dropping them first means the
    // buffer grows only when one unfinished line fills it.
    if (start_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + start_, size_t(data_ - start_));
        data_ -= start_;
        start_ = 0;
    }
    int64_t capacity = int64_t(buffer_.size()) - 1;
    // The size doubles from 64 KB, so six steps reach the 4 MB limit; a line that fills even that
    // without an end raises the error.
    if (data_ == capacity) {
        if (capacity >= MaxDelimitedLine) Fail("Line too long in import data");
        capacity = std::min<int64_t>(capacity * 2, MaxDelimitedLine);
        buffer_.resize(size_t(capacity) + 1, 0);
    }
    const int64_t want = capacity - data_;
    const int64_t got = file_.Read(buffer_.data() + data_, want, true);
    data_ += got;
    bytesRead_ += got;
    ++blocksRead_;
    buffer_[size_t(data_)] = 0;
    // A short read is taken as the end of the file. If the file ends exactly where the request
    // does, the next call reads 0 bytes and finds it finished.
    if (got < want) finished_ = true;
    return got > 0;
}

int64_t TDelimitedTextReader::FindLineEnd() const {
    const char* b = buffer_.data();
    int64_t p = start_;
    // Each turn passes one piece of the line. A quote opens a quoted value only where a piece
    // starts: in it's,x the apostrophe is passed over as bare text, while in 'a,b',x the first
    // comma separates nothing.
    for (;;) {
        while (p < data_ && b[p] == ' ') ++p;
        if (p >= data_) return -1;
        const char c = b[p];
        if (c == 0) Fail("Embedded NULL (0x00) found in import data");
        if (c == '\'' || c == '"') {
            int64_t i = p + 1;
            for (;; ++i) {
                if (i >= data_) return -1;  // at the end of the file the split reports the quote
                if (b[i] == 0) Fail("Embedded NULL (0x00) found in import data");
                if (b[i] != c) continue;
                if (i + 1 >= data_ && !finished_) return -1;  // a doubled quote may follow
                // In "a""b" the second and third quotes are one doubled quote and the value goes
                // on; the quote after b ends it.
                if (i + 1 < data_ && b[i + 1] == c) {
                    ++i;
                    continue;
                }
                break;
            }
            p = i + 1;
        } else if (c == delimiter_) {
            ++p;
        } else if (c == '\r') {
            // A CR in the last byte of the buffer may have its LF in the next block.
            if (p + 1 >= data_ && !finished_) return -1;
            if (p + 1 >= data_ || b[p + 1] != '\n')
                Fail("Missing line feed after carriage return in import data");
            return p + 2;
        } else if (c == '\n') {
            return p + 1;
        } else {
            while (p < data_ && b[p] != 0 && b[p] != delimiter_ && b[p] != '\r' && b[p] != '\n') ++p;
        }
    }
}

bool TDelimitedTextReader::ReadLine(TDelimitedLine& line) {
    line.HasContent = false;
    line.Values.clear();
    int64_t end = FindLineEnd();
    while (end < 0) {
        if (!ReadMore() && finished_) {
            // With finished_ set, FindLineEnd no longer waits for a character that might follow,
            // so a closing quote or a CR at the very end is now decided.
            end = FindLineEnd();
            if (end < 0) end = data_;  // the last line, without its end
            break;
        }
        end = FindLineEnd();
    }
    // A blank line still holds its line end, so it returns true with HasContent false.
    if (end <= start_) return false;
    const std::string text(buffer_.data() + start_, size_t(end - start_));
    start_ = end;
    TImportParser parser(nullptr);
    parser.Delimiter = delimiter_;
    parser.ErrorCode = int16_t(ISAM_IMPORTERROR);
    parser.DatabaseName = context_.DatabaseName;
    parser.TableName = context_.TableName;
    parser.Context = ImportContext;
    parser.SetLine(text.c_str());
    int32_t column = 0;
    for (;;) {
        const int kind = parser.NextToken();
        if (kind == 0 || kind == '\r' || kind == '\n') break;
        line.HasContent = true;
        // The cast keeps a delimiter above 127 from comparing as negative where char is signed. An
        // empty column adds no entry: a,,c gives values for columns 0 and 2.
        if (kind == static_cast<unsigned char>(delimiter_))
            ++column;
        else
            line.Values.emplace_back(column, parser.GetTokenText());
    }
    return true;
}

// ---------------------------------------------------------------------------
// Writing

TDelimitedTextWriter::TDelimitedTextWriter(const std::string& fileName, bool isMemory, char delimiter)
    : delimiter_(delimiter) {
    file_.FileName = fileName;
    file_.IsMemory = isMemory;
    file_.CreateFile();
}

TDelimitedTextWriter::~TDelimitedTextWriter() {
    if (finished_) return;
    try {
        if (file_.IsOpen) file_.Close();
        file_.Delete();
    } catch (...) {}
}

void TDelimitedTextWriter::Put(const std::string& bytes) {
    // A piece is never split: if it would overflow the block, the pending text goes out first, and
    // a piece larger than a block is held whole until the next write.
    if (pending_.size() + bytes.size() > size_t(DelimitedBlockSize)) WriteOut();
    pending_ += bytes;
}

void TDelimitedTextWriter::WriteOut() {
    if (pending_.empty()) return;
    file_.Write(pending_.data(), int64_t(pending_.size()));
    pending_.clear();
}

void TDelimitedTextWriter::AddValue(const std::string& text, bool quoted) {
    if (lineStarted_) Put(std::string(1, delimiter_));
    lineStarted_ = true;
    Put(quoted || NeedsQuotes(text, delimiter_) ? QuoteDelimitedText(text) : text);
}

void TDelimitedTextWriter::EndLine() {
    Put("\r\n");
    lineStarted_ = false;
}

void TDelimitedTextWriter::Finish() {
    // The flag is set last, so a write or close that throws leaves it false and the destructor
    // deletes the file.
    WriteOut();
    file_.Close();
    finished_ = true;
}

std::string QuoteDelimitedText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        out += c;
        if (c == '"') out += c;
    }
    return out + "\"";
}

// ---------------------------------------------------------------------------
// Values

bool ExportValueText(const TFieldDefinition& field, const uint8_t* value, const TDelimitedFormat& format,
                     std::string& text) {
    const uint8_t type = field.GetDataType();
    const int32_t size = field.GetPhysicalSize();
    uint8_t buffer[ValueBufferSize] = {};
    // The conversions work in place, so they get a copy and the record stays as it was.
    std::memcpy(buffer, value, size_t(std::clamp<int32_t>(size, 0, int32_t(ValueBufferSize))));
    bool ok = true;
    switch (type) {
    case dtBlob: text.clear(); return true;
    case dtString: text = BufferText(buffer); return true;
    case dtFloat:
    case dtBcd: ok = FormatNumberWithDecimalChar(buffer, type, format.DecimalChar); break;
    case dtDate:
    case dtTime:
    case dtTimestamp:
        ok = FormatDateTimeWithFormat(buffer, type, format.DateFormat, format.TimeFormat);
        break;
    default:
        ok = ConvertFieldValue(type, size, field.GetPhysicalDecimals(), dtString, int32_t(ValueBufferSize), 0,
                               buffer);
    }
    text = ok ? BufferText(buffer) : std::string();
    return ok;
}

bool ImportValueBytes(const TFieldDefinition& field, const std::string& text, const TDelimitedFormat& format,
                      uint8_t* buffer) {
    const uint8_t type = field.GetDataType();
    const int32_t size = field.GetPhysicalSize();
    std::memset(buffer, 0, ValueBufferSize);
    if (text.size() > size_t(MaxImportValueLength)) return false;
    switch (type) {
    case dtBlob: return true;
    case dtString:
        // One byte is kept for the closing NUL: a field of physical size 21 takes 20 bytes of
        // text. A NUL inside is refused because BufferText would end the value there on export.
        if (text.size() + 1 > size_t(size) || text.find('\0') != std::string::npos) return false;
        std::memcpy(buffer, text.data(), text.size());
        return true;
    case dtBytes:
    case dtVarBytes:
        if (text.size() > size_t(size)) return false;
        break;
    default: break;
    }
    PutText(buffer, text);
    switch (type) {
    case dtFloat:
    case dtBcd:
        return ParseNumberWithDecimalChar(buffer, type, field.GetPhysicalDecimals(), format.DecimalChar);
    case dtDate:
    case dtTime:
    case dtTimestamp: return ParseDateTimeWithFormat(buffer, type, format.DateFormat, format.TimeFormat);
    default:
        return ConvertFieldValue(dtString, int32_t(text.size()), 0, type, size, field.GetPhysicalDecimals(),
                                 buffer);
    }
}
