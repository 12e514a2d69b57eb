/*
 * Releases the expression trees that the clause records hold by raw pointer, and turns parsed
 * column nodes into the plain names, types and sizes that executors read. The derived values are
 * copies, so they must be filled again if the nodes change.
 */
#include "dbengine/sql/query_clauses.h"

#include "dbengine/core/data_types.h"
#include "dbengine/expr/exp_tree.h"

TResultField::~TResultField() { FreeExpression(Expression); }

void TResultField::SetColumnName(const std::string& name) {
    if (name == ColumnName) return;
    ColumnName = name;
    if (ResultColumnName.empty() && name != "*") ResultColumnName = name;
}

TUpdateField::~TUpdateField() { FreeExpression(Column); }

TUpdateValue::~TUpdateValue() { FreeExpression(Value); }

TCreateField::~TCreateField() {
    FreeExpression(Column);
    FreeExpression(PreviousColumn);
}

void TCreateField::FillDefinition(std::uint16_t fieldNumber) {
    if (!Column) return;
    FieldNumber = fieldNumber;
    if (PreviousColumn) {
        Name = PreviousColumn->ColumnName;
        NewName = Column->ColumnName;
    } else {
        Name = Column->ColumnName;
    }
    DataType = Column->DataType;
    Subtype = Column->Subtype;
    switch (Column->DataType) {
    // A node size of 21 gives a column size of 20; a size of 0 stays 0 instead of wrapping round
    // to 65535.
    case dtString: Size = static_cast<std::uint16_t>(Column->Size > 0 ? Column->Size - 1 : 0); break;
    case dtBcd: Scale = Column->Scale; break;
    case dtBytes:
    case dtVarBytes: Size = static_cast<std::uint16_t>(Column->Size); break;
    default: break;
    }
}

TCreateIndex::~TCreateIndex() {
    for (TExpToken*& column : Columns) FreeExpression(column);
}

void TCreateIndex::BuildColumnList() {
    // Clearing first makes a repeated call harmless to the order and count; null nodes are left
    // out.
    ColumnNames.clear();
    for (const TExpToken* column : Columns)
        if (column) ColumnNames.push_back({column->ColumnName, column->Descending != 0});
}

TJoinExpression::~TJoinExpression() { FreeExpression(Condition); }
