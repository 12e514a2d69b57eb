/*
 * Gives the data-access classes one way to report failure: a message template is filled with up to
 * two arguments and thrown as a database error. Callers name a text from DbText and pass the
 * arguments in the order of its placeholders. A conversion failure of a variant has its own type,
 * which does not derive from the database error, so a handler for one does not catch the other.
 */
#pragma once

#include <string>
#include <string_view>

#include "platform/base/exceptions.h"

// The database error of the data-access classes; the engine's own
// exception derives from it.
class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

// A variant that cannot be converted to the type asked for.
class EVariantError : public Exception {
public:
    using Exception::Exception;
};

// Fills the "%s" placeholders of a text in order.
std::string FormatText(std::string_view text, std::string_view arg1 = {}, std::string_view arg2 = {});

// Being noreturn, these helpers let a caller go on after a failed check without a return of its
// own, as the Find methods of the definition lists do.
[[noreturn]] void DatabaseError(const std::string& message);
[[noreturn]] void DatabaseErrorFmt(std::string_view text, std::string_view arg1 = {},
                                   std::string_view arg2 = {});
// Throws EAbort, which is given no message here.
[[noreturn]] void Abort();

// The texts the data-access classes raise.
namespace DbText {
constexpr const char* FieldNotFound = "Field '%s' not found";
constexpr const char* FieldRequired = "Field '%s' must have a value";
constexpr const char* DataSetClosed = "Cannot perform this operation on a closed dataset";
constexpr const char* DataSetOpen = "Cannot perform this operation on an open dataset";
constexpr const char* DataSetEmpty = "Cannot perform this operation on an empty dataset";
constexpr const char* DataSetReadOnly = "Cannot modify a read-only dataset";
constexpr const char* NotEditing = "Dataset not in edit or insert mode";
constexpr const char* RecordNotFound = "Record not found";
constexpr const char* FieldReadOnly = "Field '%s' cannot be modified";
// The field name comes first, then the type: "ID" and "Integer" give "Cannot access field 'ID' as
// type Integer".
constexpr const char* FieldAccessError = "Cannot access field '%s' as type %s";
constexpr const char* FieldTypeMismatch = "Type mismatch for field '%s', expecting: %s";
constexpr const char* FieldValueError = "Invalid value for field '%s'";
constexpr const char* FieldTooLong = "Value too long for field '%s'";
constexpr const char* UnknownFieldType = "Field '%s' is of an unknown type";
constexpr const char* DuplicateName = "Duplicate name '%s' in %s";
constexpr const char* AssignError = "Cannot assign a %s to a %s";
constexpr const char* NoDataSet = "Field '%s' has no dataset";
constexpr const char* DataSetMissing = "Field '%s' has no dataset";
// The arguments are texts, so a caller must turn the index into a string first.
constexpr const char* ListIndexError = "List index out of bounds (%s)";
constexpr const char* IndexNotFound = "Index '%s' not found";
constexpr const char* DuplicateFieldName = "Duplicate field name '%s'";
}  // namespace DbText
