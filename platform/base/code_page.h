#pragma once

#include <string>
#include <string_view>

// Single-byte code pages of the files and tables: text inside the program is
// UTF-8; files, tables and ini files hold one byte a character in the code
// page of their language. Conversion happens at that boundary only.
using TCodePage = int;

constexpr TCodePage cpWestern = 1252;          // every western language
constexpr TCodePage cpCentralEuropean = 1250;  // "HU"
constexpr TCodePage cpGreek = 1253;            // "GR"
// Not a single-byte code page: tables of names a user types keep them in
// UTF-8, so any script fits. Conversions to and from it keep the text; a
// field then counts bytes, not characters.
constexpr TCodePage cpUtf8 = 65001;

// Bytes a UTF-8 text field is given for n characters of any script, within
// the 512 a text field of the tables can hold. Characters are counted as the
// edits count them, in UTF-16 units: one takes at most three bytes of UTF-8
// (a character outside the basic plane is two units and four bytes).
constexpr int Utf8FieldSize(int characters) { return characters * 3 < 512 ? characters * 3 : 512; }

// True for the code pages above (UTF-8 included).
bool IsSupportedCodePage(TCodePage codePage);

// The code page of a two-letter language code: 1250 for "HU", 1253 for "GR",
// 1252 for every other code (letters compared without regard to case).
TCodePage CodePageOfLanguage(std::string_view languageCode);

// Bytes of the code page to UTF-8. Every byte converts; a byte the code page
// leaves undefined becomes a character of its own (a C1 control for
// 0x80..0x9F, U+F700 + byte otherwise) that the way back turns into the
// same byte.
// Throws EConvertError for an unsupported code page.
std::string CodePageToUtf8(std::string_view bytes, TCodePage codePage);

// UTF-8 to bytes of the code page. A character the code page cannot hold,
// and each byte of malformed UTF-8, becomes '?'.
// Throws EConvertError for an unsupported code page.
std::string Utf8ToCodePage(std::string_view utf8, TCodePage codePage);

// True when every character of the UTF-8 text has a byte in the code page.
bool Utf8FitsCodePage(std::string_view utf8, TCodePage codePage);
