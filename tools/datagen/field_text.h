#pragma once

// One field of a record as the generator's text: UTF-8, integers and
// booleans as decimal text, an empty text for null. Strings are stored in
// the table's code page. Memo and graphic fields are not read or written
// here: the record operations do not carry BLOB values yet.

#include <cstdint>
#include <string>

class TDataCursor;

// Puts a field's value from its text into the record buffer; false for a
// BLOB field (left null). A text that does not fit the field (too long, a
// character outside the code page, a number out of range) raises
// EDataGenError and leaves the field as it was.
bool PutFieldText(TDataCursor& cursor, int32_t field, uint8_t* record, const std::string& text, int codePage);

// The text of a field of a record; "(BLOB)" for a BLOB field that holds a value.
std::string FieldText(TDataCursor& cursor, int32_t field, const uint8_t* record, int codePage);
