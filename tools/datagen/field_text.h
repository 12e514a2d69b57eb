#pragma once

// One field of a record as the generator's text: UTF-8, integers and
// booleans as decimal text, an empty text for null. Strings are stored in
// the table's code page, and so are memo values; graphic values are bytes.
// BLOB values are put into a record by the cursor's BLOB calls (the writer
// does so with BlobFieldBytes).

#include <cstdint>
#include <string>

class TDataCursor;

// Puts a field's value from its text into the record buffer; false for a
// BLOB field (left null). A text that does not fit the field (too long, a
// character outside the code page, a number out of range) raises
// EDataGenError and leaves the field as it was.
bool PutFieldText(TDataCursor& cursor, int32_t field, uint8_t* record, const std::string& text, int codePage);

// The bytes a BLOB field stores for a text: a memo's text in the code page
// (a character outside it raises EDataGenError), a graphic's bytes as given.
std::string BlobFieldBytes(TDataCursor& cursor, int32_t field, const std::string& text, int codePage);

// The text of a field of a record; a memo's text; "(BLOB)" for a graphic
// field that holds a value.
std::string FieldText(TDataCursor& cursor, int32_t field, const uint8_t* record, int codePage);
