/*
 * Converts between the generator's UTF-8 text and the stored form of a field. PutFieldText checks
 * and stores plain values and hands BLOB fields back to the caller, which gets their bytes from
 * BlobFieldBytes; FieldText goes the other way and reads a memo through the cursor's BLOB calls
 * itself. The type in the cursor's field definition picks the conversion.
 */
#include "tools/datagen/field_text.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/data_types.h"
#include "dbengine/tables/data_cursor.h"
#include "platform/base/code_page.h"
#include "tools/datagen/datagen_error.h"

namespace {

// Parses as long long first, so a value too big for the field is seen before it is narrowed:
// "40000" parses, but exceeds the 32767 of an int16_t and raises. The whole text must be the
// number: "12a" stops at the "a" and raises, as does a leading space or plus sign.
template <typename T>
T NumberOf(const std::string& text, const std::string& where) {
    long long n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n < std::numeric_limits<T>::min() ||
        n > std::numeric_limits<T>::max())
        throw EDataGenError(where + ": \"" + text + "\" is not a number the field holds");
    return T(n);
}

}  // namespace

bool PutFieldText(TDataCursor& cursor, int32_t field, uint8_t* record, const std::string& text,
                  int codePage) {
    const TFieldDefinition& d = *cursor.FieldDefByNumber(field);
    const std::string where = cursor.TableName + "." + d.GetName();
    if (d.GetDataType() == dtBlob) return false;
    // An empty text means null for every non-BLOB type, so NumberOf is not called with one.
    if (text.empty()) {
        cursor.PutFieldData(field, record, nullptr);
        return true;
    }
    uint8_t value[8] = {};
    switch (d.GetDataType()) {
    case dtString: {
        if (!Utf8FitsCodePage(text, codePage))
            throw EDataGenError(where + ": \"" + text + "\" holds characters outside code page " +
                                std::to_string(codePage));
        const std::string bytes = Utf8ToCodePage(text, codePage);
        // The length is counted in bytes after conversion: "é" takes two in a UTF-8 table and one
        // in a western one. A NUL is refused because the value is passed on as a C string, which
        // would end there.
        if (bytes.size() > d.GetDeclaredSize() || bytes.find('\0') != std::string::npos)
            throw EDataGenError(where + ": \"" + text + "\" does not fit " +
                                std::to_string(d.GetDeclaredSize()) + " characters");
        cursor.PutFieldData(field, record, bytes.c_str());
        return true;
    }
    case dtInteger: StoreLE<int32_t>(value, NumberOf<int32_t>(text, where)); break;
    case dtSmallInt: StoreLE<int16_t>(value, NumberOf<int16_t>(text, where)); break;
    case dtBoolean: {
        const int32_t b = NumberOf<int32_t>(text, where);
        if (b != 0 && b != 1) throw EDataGenError(where + ": \"" + text + "\" is not 0 or 1");
        // A boolean is stored as 16 bits, so "1" becomes the bytes 01 00.
        StoreLE<uint16_t>(value, uint16_t(b));
        break;
    }
    default: throw EDataGenError(where + ": a field type the generator does not write");
    }
    cursor.PutFieldData(field, record, value);
    return true;
}

std::string BlobFieldBytes(TDataCursor& cursor, int32_t field, const std::string& text, int codePage) {
    const TFieldDefinition& d = *cursor.FieldDefByNumber(field);
    if (d.GetDataSubtype() != dstMemo) return text;
    if (!Utf8FitsCodePage(text, codePage))
        throw EDataGenError(cursor.TableName + "." + d.GetName() + ": \"" + text.substr(0, 80) +
                            "\" holds characters outside code page " + std::to_string(codePage));
    return Utf8ToCodePage(text, codePage);
}

std::string FieldText(TDataCursor& cursor, int32_t field, const uint8_t* record, int codePage) {
    const TFieldDefinition& d = *cursor.FieldDefByNumber(field);
    if (d.GetDataType() == dtBlob && d.GetDataSubtype() == dstMemo) {
        uint8_t reference[520] = {};
        if (cursor.GetFieldData(field, record, reference)) return "";
        // OpenBlob needs a record it may write to, so the memo is opened on a copy and the
        // caller's record stays unchanged.
        std::vector<uint8_t> copy = cursor.NewRecordBuffer();
        std::copy(record, record + copy.size(), copy.begin());
        int32_t size = 0, got = 0;
        cursor.OpenBlob(field, copy.data(), false, size, false, false, 1);
        std::string bytes(size_t(size), '\0');
        try {
            if (size > 0) cursor.GetBlob(field, copy.data(), false, got, size, bytes.data(), 0);
        } catch (...) {
            // The opened BLOB is freed on the failing path too, before the error goes on to the
            // caller.
            cursor.FreeBlob(field, copy.data(), 0, false);
            throw;
        }
        cursor.FreeBlob(field, copy.data(), 0, false);
        return CodePageToUtf8(bytes, codePage);
    }
    uint8_t value[520] = {};
    // GetFieldData returning true means the field is null, which reads back as the empty text
    // PutFieldText takes for null.
    if (cursor.GetFieldData(field, record, value)) return "";
    switch (d.GetDataType()) {
    case dtString: return CodePageToUtf8(reinterpret_cast<const char*>(value), codePage);
    case dtInteger: return std::to_string(LoadLE<int32_t>(value));
    case dtSmallInt: return std::to_string(LoadLE<int16_t>(value));
    case dtBoolean: return LoadLE<uint16_t>(value) ? "1" : "0";
    case dtBlob: return "(BLOB)";
    default: return "(type " + std::to_string(int(d.GetDataType())) + ")";
    }
}
