/*
 * Answers questions about a field type from its position in the enumeration, so both functions
 * depend on the order of TFieldType.
 */
#include "platform/data/db_types.h"

namespace {

// Indexed by enumerator value: ftString is 1 and finds "String". A name left out would shift those
// after it.
const char* const kFieldTypeNames[FieldTypeCount] = {
    "Unknown",    "String",    "SmallInt",  "Integer",    "Word",      "Boolean",     "Float",   "Currency",
    "BCD",        "Date",      "Time",      "DateTime",   "Bytes",     "VarBytes",    "AutoInc", "Blob",
    "Memo",       "Graphic",   "FmtMemo",   "ParadoxOle", "DBaseOle",  "TypedBinary", "Cursor",  "FixedChar",
    "WideString", "Largeint",  "ADT",       "Array",      "Reference", "DataSet",     "OraBlob", "OraClob",
    "Variant",    "Interface", "IDispatch", "Guid",
};

}  // namespace

const char* FieldTypeName(TFieldType type) {
    return unsigned(type) < unsigned(FieldTypeCount) ? kFieldTypeNames[type] : "Unknown";
}

bool IsBlobFieldType(TFieldType type) {
    return (type >= ftBlob && type <= ftTypedBinary) || type == ftOraBlob || type == ftOraClob;
}
