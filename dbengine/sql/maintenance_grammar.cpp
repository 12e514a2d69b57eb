// The statements that name one table (or an index, or a table and a file)
// with a few options: EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR,
// UPGRADE, DROP and RENAME TABLE, DROP INDEX, and the transaction
// statements.
#include "dbengine/expr/exp_tree.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/expression_slots.h"

// Common head of the table statements below. On entry the current token is TABLE itself, which is
// stepped over unchecked, so the caller must already have recognised it. On return the token after
// the table name is current, and the caller reads its own options and then the end of the
// statement.
void TDataQuery::ParseNamedTableStatement(bool allowIfExists) {
    Next();  // TABLE
    if (allowIfExists) ParseIfExists(false);
    TargetTableName = ParseTableName();
}

void TDataQuery::ParseEmptyTable() {
    ParseNamedTableStatement(true);
    ParseEndOfStatement();
}

void TDataQuery::ParseVerifyTable() {
    ParseNamedTableStatement(true);
    ParseEndOfStatement();
}

void TDataQuery::ParseUpgradeTable() {
    ParseNamedTableStatement(true);
    ParseEndOfStatement();
}

void TDataQuery::ParseDropTable() {
    ParseNamedTableStatement(true);
    ParseEndOfStatement();
}

void TDataQuery::ParseRepairTable() {
    ParseNamedTableStatement(true);
    // The word is optional. Without it ForceIndexRebuild keeps the value it had before.
    if (IsWord("FORCEINDEXREBUILD")) {
        Next();
        ForceIndexRebuild = true;
    }
    ParseEndOfStatement();
}

void TDataQuery::ParseOptimizeTable() {
    ParseNamedTableStatement(true);
    if (IsWord("ON")) {
        Next();
        if (!Parser().IsNameToken()) FailFound("Index name expected after ON keyword, instead found '");
        // The text belongs to the current token, so it has to be taken before Next moves on.
        IndexName = Bounded(TokenText(), "Index name");
        Next();
    }
    ParseNoBackup();
    ParseEndOfStatement();
}

void TDataQuery::ParseRenameTable() {
    ParseNamedTableStatement(true);
    ExpectWord("TO", "TO keyword expected, instead found '");
    NewTableName = ParseTableName();
    ParseEndOfStatement();
}

void TDataQuery::ParseExportTable() {
    ParseNamedTableStatement(true);
    ExpectWord("TO", "TO keyword expected, instead found '");
    if (!Parser().IsNameToken()) FailFound("File name expected after TO keyword, instead found '");
    FileName = Bounded(TokenText(), "File name");
    Next();
    ParseTransferOptions();
    ParseEndOfStatement();
}

// Mirrors the export statement with FROM in place of TO. The file name must come before the
// transfer options, as ParseTransferOptions starts with the required DELIMITER.
void TDataQuery::ParseImportTable() {
    ParseNamedTableStatement(true);
    ExpectWord("FROM", "FROM keyword expected, instead found '");
    if (!Parser().IsNameToken()) FailFound("File name expected after FROM keyword, instead found '");
    FileName = Bounded(TokenText(), "File name");
    Next();
    ParseTransferOptions();
    ParseEndOfStatement();
}

// Reads table.index through the expression reader, which delivers it as a column: TableName is the
// table and ColumnName the index. The index goes into IndexName as a side effect and the table is
// returned. With allowDirectory, data\orders.ix first reads as the lone name data; the rest is
// read by a second call, giving IndexName ix and the result data\orders.
std::string TDataQuery::ParseIndexName(bool allowDirectory) {
    if (!Parser().IsNameToken()) FailFound("Table name expected, instead found '");
    std::string text;
    TExpressionHolder name(ReadSlot(sql_slots::IndexName, &text));
    if (name->Kind != etkColumn || name->ColumnName == "*")
        Fail("Table name and index name (table.index) expected, instead found '" + text + "'");
    // The inner call passes false and so ends here, which limits the name to one directory; a
    // further backslash is left unread.
    if (!allowDirectory || !IsSymbol('\\')) {
        if (name->TableName.empty())
            Fail("Table name and index name (table.index) expected, instead found '" + text + "'");
        IndexName = Bounded(name->ColumnName, "Index name");
        return name->TableName;
    }
    // The first name was a database directory.
    if (!name->TableName.empty()) FailFound("Table name expected, instead found '");
    const std::string directory = name->ColumnName;
    Next();
    const std::string table = ParseIndexName(false);
    return directory + "\\" + table;
}

void TDataQuery::ParseDropIndex() {
    Next();  // INDEX
    ParseIfExists(false);
    // The limit is applied to the joined directory and table text, since ParseIndexName bounds
    // only the index name.
    TargetTableName = Bounded(ParseIndexName(true), "Table name");
    ParseEndOfStatement();
}

// The clauses are accepted in this order only, and DELIMITER alone is required. A clause out of
// place stays unread, so the end-of-statement check meets it.
void TDataQuery::ParseTransferOptions() {
    ParseDelimiterClause();
    ParseHeadersClause();
    ParseColumnsClause();
    ParseFormatClauses();
}

void TDataQuery::ParseDelimiterClause() {
    ExpectWord("DELIMITER", "DELIMITER keyword expected, instead found '");
    if (!Parser().IsStringToken())
        FailFound("Delimiter expression expected after DELIMITER keyword, instead found '");
    Delimiter = ReadCharacterConstant(sql_slots::Delimiter,
                                      "Character constant expected after DELIMITER keyword, instead found '");
}

void TDataQuery::ParseHeadersClause() {
    if (!IsWord("WITH")) return;
    Next();
    ExpectWord("HEADERS", "HEADERS keyword expected after the WITH keyword, instead found '");
    WithHeaders = true;
}

void TDataQuery::ParseColumnsClause() {
    if (!IsWord("COLUMNS")) return;
    Next();
    for (;;) {
        if (!Parser().IsNameToken()) FailFound("Column name expected, instead found '");
        // The list is made with the first name, so a statement without COLUMNS creates none. After
        // a comma the loop demands another name, so a trailing comma is an error.
        if (!ColumnNames) ColumnNames = std::make_unique<std::vector<std::string>>();
        ColumnNames->push_back(Bounded(TokenText(), "Column name"));
        Next();
        if (!IsSymbol(',')) break;
        Next();
    }
}

// Each clause may be left out, but the order is DATE, TIME, DECIMAL. With TIME written before
// DATE, the DATE test has already passed and that word stays unread.
void TDataQuery::ParseFormatClauses() {
    if (IsWord("DATE")) {
        Next();
        if (!Parser().IsStringToken()) FailFound("Date format expression expected, instead found '");
        DateFormat = Bounded(TokenText(), "Date format");
        Next();
    }
    if (IsWord("TIME")) {
        Next();
        if (!Parser().IsStringToken()) FailFound("Time format expression expected, instead found '");
        TimeFormat = Bounded(TokenText(), "Time format");
        Next();
    }
    if (IsWord("DECIMAL")) {
        Next();
        DecimalSeparator =
            ReadCharacterConstant(sql_slots::DecimalSeparator,
                                  "Character constant expected after DECIMAL keyword, instead found '");
    }
}

void TDataQuery::ParseStartTransaction() {
    Next();  // TRANSACTION
    ParseEndOfStatement();
}

void TDataQuery::ParseRollback() {
    Next();  // ROLLBACK
    if (IsWord("WORK")) Next();
    ParseEndOfStatement();
}

// WORK is optional and has to stand before FLUSH. Flush is set only when the word is given.
void TDataQuery::ParseCommit() {
    Next();  // COMMIT
    if (IsWord("WORK")) Next();
    if (IsWord("FLUSH")) {
        Next();
        Flush = 1;
    }
    ParseEndOfStatement();
}
