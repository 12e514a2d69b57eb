/*
 * Converts text between UTF-8 and three single-byte code pages by table lookup, and treats UTF-8
 * itself as a further page whose text is only checked and repaired. The first use of a single-byte
 * page asks ICU what each of the 256 bytes means and keeps both directions in a static table,
 * which later calls only read. Going to UTF-8 indexes that table by byte; going back decodes one
 * character at a time and looks it up. An unsupported page number is refused before a table is
 * chosen.
 */
#include "platform/base/code_page.h"

#include <unicode/ucnv.h>
#include <unicode/utf8.h>

#include <array>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/base/exceptions.h"

namespace {

// One code page as two tables built once from ICU's converter data.
struct TCodePageTable {
    std::array<UChar32, 256> ToUnicode{};
    std::unordered_map<UChar32, unsigned char> FromUnicode;
};

// A null result doubles as the test for an unsupported page. A page added here also needs a slot
// of its own in TableOf, or it would share the Greek one.
const char* IcuName(TCodePage codePage) {
    switch (codePage) {
    case cpWestern: return "windows-1252";
    case cpCentralEuropean: return "windows-1250";
    case cpGreek: return "windows-1253";
    default: return nullptr;
    }
}

// A throw from here passes through call_once and leaves its flag unset, so the next use of the
// page tries again.
std::unique_ptr<TCodePageTable> BuildTable(TCodePage codePage) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(IcuName(codePage), &status);
    if (U_FAILURE(status))
        throw EConvertError("Code page " + std::to_string(codePage) +
                            " is not available: " + u_errorName(status));
    // ICU's default is to substitute U+FFFD and report success. Undefined bytes would then share
    // one character and could not be told apart on the way back.
    ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    auto table = std::make_unique<TCodePageTable>();
    for (int b = 0; b < 256; ++b) {
        char byte = static_cast<char>(b);
        UChar out[4];
        // ICU calls do nothing when the status passed in already holds a failure, so one undefined
        // byte would otherwise spoil those after it.
        status = U_ZERO_ERROR;
        ucnv_resetToUnicode(conv);
        int32_t n = ucnv_toUChars(conv, out, 4, &byte, 1, &status);
        // An undefined byte keeps its number: as a C1 control character in
        // 0x80..0x9F, elsewhere in a private-use block, so that no real
        // character of another script is taken for it.
        UChar32 c = (b >= 0x80 && b <= 0x9F) ? b : 0xF700 + b;
        // A refused byte 0xAA, for instance, keeps the U+F7AA set above.
        if (U_SUCCESS(status) && n == 1 && !U16_IS_SURROGATE(out[0])) c = out[0];
        table->ToUnicode[b] = c;
    }
    ucnv_close(conv);
    // Runs downwards so that, should two bytes share a character, the lower byte is written last
    // and wins.
    for (int b = 255; b >= 0; --b) table->FromUnicode[table->ToUnicode[b]] = static_cast<unsigned char>(b);
    return table;
}

// The reference stays good after the call, because a filled slot is not replaced. Threads may ask
// at once: call_once lets one build while the others wait.
const TCodePageTable& TableOf(TCodePage codePage) {
    if (IcuName(codePage) == nullptr)
        throw EConvertError("Unsupported code page " + std::to_string(codePage));
    static std::once_flag once[3];
    static std::unique_ptr<TCodePageTable> tables[3];
    // The last branch takes whatever is left, which is right only because the check above lets no
    // fourth page through.
    int slot = codePage == cpWestern ? 0 : codePage == cpCentralEuropean ? 1 : 2;
    std::call_once(once[slot], [&] { tables[slot] = BuildTable(codePage); });
    return *tables[slot];
}

}  // namespace

bool IsSupportedCodePage(TCodePage codePage) { return codePage == cpUtf8 || IcuName(codePage) != nullptr; }

namespace {

// UTF-8 kept as it is; each byte of a malformed sequence becomes the
// replacement character (reading) or '?' (writing), as for a code page.
std::string CheckedUtf8(std::string_view text, UChar32 malformed) {
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    // ICU's macros index with int32_t; a length that changes in the cast cannot be walked.
    if (static_cast<size_t>(length) != text.size()) throw EConvertError("Text too long to convert");
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        // Moves i past the whole sequence, at least one byte, and makes c negative when it is
        // malformed.
        U8_NEXT(s, i, length, c);
        if (c >= 0) {
            out.append(text.substr(size_t(start), size_t(i - start)));
            continue;
        }
        // A cut-off sequence can span several bytes: E2 82 before a letter gives two replacements.
        for (int32_t k = start; k < i; ++k) {
            char buf[4];
            int32_t n = 0;
            U8_APPEND_UNSAFE(buf, n, malformed);
            out.append(buf, static_cast<size_t>(n));
        }
    }
    return out;
}

}  // namespace

TCodePage CodePageOfLanguage(std::string_view languageCode) {
    auto is = [&](char a, char b) {
        // Clearing bit 0x20 turns 'h' (0x68) into 'H' (0x48). The size test comes first, so short
        // codes are not indexed.
        return languageCode.size() == 2 && (languageCode[0] & ~0x20) == a && (languageCode[1] & ~0x20) == b;
    };
    if (is('H', 'U')) return cpCentralEuropean;
    if (is('G', 'R')) return cpGreek;
    return cpWestern;
}

std::string CodePageToUtf8(std::string_view bytes, TCodePage codePage) {
    if (codePage == cpUtf8) return CheckedUtf8(bytes, 0xFFFD);
    const TCodePageTable& table = TableOf(codePage);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (unsigned char b : bytes) {
        if (b < 0x80 && table.ToUnicode[b] == b) {
            out.push_back(static_cast<char>(b));
            continue;
        }
        char buf[4];
        int32_t n = 0;
        // The unchecked macro is enough: table entries are single UTF-16 units and no surrogates,
        // so they take at most three bytes.
        U8_APPEND_UNSAFE(buf, n, table.ToUnicode[b]);
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

std::string Utf8ToCodePage(std::string_view utf8, TCodePage codePage) {
    if (codePage == cpUtf8) return CheckedUtf8(utf8, '?');
    const TCodePageTable& table = TableOf(codePage);
    std::string out;
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    int32_t length = static_cast<int32_t>(utf8.size());
    if (static_cast<size_t>(length) != utf8.size()) throw EConvertError("Text too long to convert");
    int32_t i = 0;
    while (i < length) {
        if (s[i] < 0x80 && table.ToUnicode[s[i]] == s[i]) {
            out.push_back(static_cast<char>(s[i++]));
            continue;
        }
        UChar32 c;
        int32_t start = i;
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            // every byte of a malformed sequence stands for one character
            for (int32_t k = start; k < i; ++k) out.push_back('?');
            continue;
        }
        auto it = table.FromUnicode.find(c);
        out.push_back(it == table.FromUnicode.end() ? '?' : static_cast<char>(it->second));
    }
    return out;
}

bool Utf8FitsCodePage(std::string_view utf8, TCodePage codePage) {
    // The text fits if the repair changes nothing. A well-formed U+FFFD already in the text is
    // copied as it is and passes.
    if (codePage == cpUtf8) return CheckedUtf8(utf8, 0xFFFD) == utf8;
    const TCodePageTable& table = TableOf(codePage);
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    int32_t length = static_cast<int32_t>(utf8.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // Malformed input counts as not fitting, since Utf8ToCodePage would write '?' for it.
        if (c < 0 || table.FromUnicode.find(c) == table.FromUnicode.end()) return false;
    }
    return true;
}
