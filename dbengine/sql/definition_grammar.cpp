// CREATE TABLE, ALTER TABLE and CREATE INDEX: column definitions with their
// options, primary keys and index column lists, the text index and the
// table options.
#include <cstring>

#include "dbengine/core/data_types.h"
#include "dbengine/core/utils.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/expr_errors.h"
#include "dbengine/expr/type_check.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/expression_slots.h"

namespace {

// Words before which the column list of CREATE TABLE ends.
constexpr const char* kColumnListEnd[] = {"CONSTRAINT",  "PRIMARY", "UNIQUE", "NOCASE",    "TEXT",
                                          "DESCRIPTION", "BLOB",    "LOCALE", "ENCRYPTED", "USER"};

// Words after a REDEFINE column that do not begin a second column name: the
// column options, and the table options that may close the statement.
constexpr const char* kRedefineEnd[] = {"AT",   "DESCRIPTION", "NOT",       "DEFAULT",  "MIN",  "MINIMUM",
                                        "MAX",  "MAXIMUM",     "CHARCASE",  "COMPRESS", "TEXT", "INDEX",
                                        "BLOB", "LOCALE",      "ENCRYPTED", "USER",     "LAST", "NOBACKUP"};

}  // namespace

// ---- columns ---------------------------------------------------------------------

void TDataQuery::ReadColumnType(TExpToken* column, bool typeRequired) {
    TExpressionParser& parser = Parser();
    // The guard renames the context for messages raised while the type is parsed and puts the
    // statement's own name back on leaving, also when ParseDataType throws.
    TContextGuard context(parser, "table column");
    parser.ParseDataType(column, 0, !typeRequired);
    // When the type is optional and left out, the token stays dtUntyped and there is nothing to
    // size.
    if (column->DataType != dtUntyped)
        SizeDataTypeToken(kSqlErrorCode, parser.DatabaseName, TargetTableName, column, "table column");
}

// Appends the field to ColumnDefinitions before anything is read, so the statement owns it from
// the start. The returned pointer leads to the heap object, not to the vector's element, and stays
// valid when later columns make the vector grow. DefinitionText is taken before the caller parses
// the column's options.
TCreateField* TDataQuery::ParseColumnDefinition(bool typeRequired) {
    ColumnDefinitions.push_back(std::make_unique<TCreateField>(this));
    TCreateField& field = *ColumnDefinitions.back();
    std::string text;
    field.Column = ReadSlot(sql_slots::ColumnDefinition, &text);
    CheckPlainColumn(field.Column, text);
    ReadColumnType(field.Column, typeRequired);
    field.DefinitionText = Parser().GetSpanText();
    return &field;
}

// Takes the options in one fixed order, each at most once, and leaves the first word it does not
// expect as the current token. After DEFAULT 1 NOT NULL, for example, the parser still stands on
// NOT, because the test for NOT has already passed, and the caller's next check rejects it. AT is
// recognised only for ALTER TABLE.
void TDataQuery::ParseColumnOptions(TCreateField& field, bool alter) {
    if (alter && IsWord("AT")) {
        Next();
        // The bounds are those of the 16-bit member, so a number within 0 to 65535 passes the cast
        // unchanged.
        field.Position = static_cast<std::uint16_t>(
            ReadInteger("Integer value expected after AT keyword, instead found '", 0, UINT16_MAX));
    }
    if (IsWord("DESCRIPTION")) {
        Next();
        // The text has to be taken while its token is still current, hence the Next after it. The
        // flag is set whatever the text is, so an empty description also counts as given.
        field.Description = Bounded(TokenText(), "Description");
        field.DescriptionGiven = true;
        Next();
    }
    if (IsWord("NOT")) {
        Next();
        ExpectWord("NULL", "NULL keyword expected after NOT keyword, instead found '");
        field.NotNull = true;
        field.NotNullGiven = true;
    }
    if (IsWord("DEFAULT")) {
        Next();
        // The default is kept as text, as are the minimum and maximum below; the Given flags tell
        // a clause that was written from one that was not.
        field.DefaultText =
            ReadConstantText("Default expression expected after DEFAULT keyword, instead found '");
        field.DefaultGiven = true;
    }
    if (IsWord("MIN") || IsWord("MINIMUM")) {
        Next();
        field.MinimumText =
            ReadConstantText("Minimum expression expected after MIN or MINIMUM keyword, instead found '");
        field.MinimumGiven = true;
    }
    if (IsWord("MAX") || IsWord("MAXIMUM")) {
        Next();
        field.MaximumText =
            ReadConstantText("Maximum expression expected after MAX or MAXIMUM keyword, instead found '");
        field.MaximumGiven = true;
    }
    if (IsWord("CHARCASE")) {
        Next();
        // The word stays current through these tests, so that FailFound can quote it; the single
        // Next below then steps over whichever of the three matched.
        if (IsWord("UPPER"))
            field.CharCase = ccUpper;
        else if (IsWord("LOWER"))
            field.CharCase = ccLower;
        else if (IsWord("NOCHANGE"))
            field.CharCase = ccNoChange;
        else
            FailFound("UPPER, LOWER, or NOCHANGE keyword expected after CHARCASE keyword, instead found '");
        Next();
        // Set for NOCHANGE as well, which keeps an explicit NOCHANGE apart from a statement
        // without the clause.
        field.CharCaseGiven = true;
    }
    if (IsWord("COMPRESS")) {
        Next();
        field.Compression = static_cast<std::uint8_t>(ReadInteger(
            "Integer value between 0 and 9 expected after COMPRESS keyword, instead found '", 0, 9));
        field.CompressionGiven = true;
    }
}

// ---- indexes ---------------------------------------------------------------------

void TDataQuery::ParseIndexOptions(TCreateIndex& index) {
    // UNIQUE has to come before NOCASE. In the other order UNIQUE is left as the current token and
    // the keyword check of the caller fails on it.
    if (IsWord("UNIQUE")) {
        Next();
        index.Unique = true;
    }
    if (IsWord("NOCASE")) {
        Next();
        index.NoCase = true;
    }
}

// Reads at least one column: the loop tests for a comma only after a column, so an empty pair of
// parentheses, or a comma right before the closing one, ends in the slot's message for an empty
// name.
void TDataQuery::ParseIndexColumns(TCreateIndex& index) {
    ExpectSymbol('(', "Left parentheses expected, instead found '");
    for (;;) {
        std::string text;
        // The list element exists before the token is read, so the new token goes straight into
        // the index and cannot be lost to a failing push_back. The reference holds until the next
        // push_back, which comes only in the next round.
        index.Columns.push_back(nullptr);
        TExpToken*& column = index.Columns.back();
        column = ReadSlot(sql_slots::IndexColumn, &text);
        CheckPlainColumn(column, text);
        // Ascending is the default, so ASC is just stepped over; only DESC changes the token.
        if (IsWord("ASC") || IsWord("ASCENDING")) {
            Next();
        } else if (IsWord("DESC") || IsWord("DESCENDING")) {
            Next();
            column->Descending = 1;
        }
        if (!index.ColumnsText.empty()) index.ColumnsText += ",";
        index.ColumnsText += Parser().GetSpanText();
        if (!IsSymbol(',')) break;
        Next();
    }
    ExpectSymbol(')', "Right parentheses expected, instead found '");
    // The column list is derived from Columns, so this has to wait until the last column is in.
    index.BuildColumnList();
}

void TDataQuery::ParseIndexCompression(TCreateIndex& index) {
    // Without the clause the index keeps the compression it was created with.
    if (!IsWord("COMPRESS")) return;
    Next();
    if (IsWord("FULL"))
        index.Compression = icFull;
    else if (IsWord("DUPBYTE"))
        index.Compression = icDuplicateByte;
    else if (IsWord("TRAILBYTE"))
        index.Compression = icTrailingByte;
    else if (IsWord("NONE"))
        index.Compression = icNone;
    else
        FailFound(
            "FULL, DUPBYTE, TRAILBYTE, or NONE keyword expected after COMPRESS keyword, instead found '");
    Next();
}

// UNIQUE and NOCASE stand before PRIMARY KEY here, not after it. A leading CONSTRAINT and its name
// must already have been stepped over by the caller.
void TDataQuery::ParsePrimaryKey(TCreateIndex& index) {
    ParseIndexOptions(index);
    ExpectWord("PRIMARY", "PRIMARY keyword expected, instead found '");
    ExpectWord("KEY", "KEY keyword expected after PRIMARY keyword, instead found '");
    ParseIndexColumns(index);
    ParseIndexCompression(index);
}

// ---- table options ---------------------------------------------------------------

void TDataQuery::ParseTextIndex() {
    if (!IsWord("TEXT")) return;
    Next();
    ExpectWord("INDEX", "INDEX keyword expected after TEXT keyword, instead found '");
    ExpectSymbol('(', "Left parentheses expected after TEXTINDEX keyword, instead found '");
    // A fresh definition replaces any earlier one. Its columns are read like those of an ordinary
    // index, but without ASC or DESC, so such a word fails at the closing parenthesis.
    TextIndexDefinition = std::make_unique<TCreateIndex>(this);
    for (;;) {
        std::string text;
        TextIndexDefinition->Columns.push_back(nullptr);
        TExpToken*& column = TextIndexDefinition->Columns.back();
        column = ReadSlot(sql_slots::IndexColumn, &text);
        CheckPlainColumn(column, text);
        if (!IsSymbol(',')) break;
        Next();
    }
    ExpectSymbol(')', "Right parentheses expected after TEXT INDEX clause, instead found '");
    TextIndexDefinition->BuildColumnList();
    // The three clauses that follow are optional but ordered: STOP WORDS, SPACE CHARS, INCLUDE
    // CHARS.
    if (IsWord("STOP")) {
        Next();
        ExpectWord("WORDS", "WORDS keyword expected after STOP keyword, instead found '");
        std::vector<std::string> words;
        SplitOnBlanks(ReadEvaluatedString(sql_slots::StopWords), words);
        // The given list replaces the present one instead of adding to it. Empty pieces are
        // dropped, and StopWordsGiven is set even when no word remains, so an empty list can be
        // asked for.
        StopWords.clear();
        for (std::string& word : words)
            if (!word.empty()) StopWords.push_back(std::move(word));
        StopWordsGiven = true;
    }
    if (IsWord("SPACE")) {
        Next();
        ExpectWord("CHARS", "CHARS keyword expected after SPACE keyword, instead found '");
        SpaceChars = StringToCharSet(ReadEvaluatedString(sql_slots::CharacterSet));
    }
    if (IsWord("INCLUDE")) {
        Next();
        ExpectWord("CHARS", "CHARS keyword expected after INCLUDE keyword, instead found '");
        IncludeChars = StringToCharSet(ReadEvaluatedString(sql_slots::CharacterSet));
    }
}

void TDataQuery::ParseDescription() {
    if (!IsWord("DESCRIPTION")) return;
    Next();
    Description = Bounded(TokenText(), "Description");
    DescriptionGiven = true;
    Next();
}

void TDataQuery::ParseIndexPageSize() {
    // The INDEX of a TEXT INDEX clause has already been consumed by ParseTextIndex, so an INDEX
    // met here can only begin the page size.
    if (!IsWord("INDEX")) return;
    Next();
    ExpectWord("PAGE", "PAGE keyword expected after INDEX keyword, instead found '");
    ExpectWord("SIZE", "SIZE keyword expected after PAGE keyword, instead found '");
    IndexPageSize = ReadInteger("Integer value expected after SIZE keyword, instead found '", 0, INT32_MAX);
    IndexPageSizeGiven = true;
}

void TDataQuery::ParseBlobBlockSize() {
    if (!IsWord("BLOB")) return;
    Next();
    ExpectWord("BLOCK", "BLOCK keyword expected after BLOB keyword, instead found '");
    ExpectWord("SIZE", "SIZE keyword expected after BLOCK keyword, instead found '");
    BlobBlockSize = ReadInteger("Integer value expected after SIZE keyword, instead found '", 0, INT32_MAX);
    BlobBlockSizeGiven = true;
}

// Reads one of the two version clauses per call. USER MAJOR VERSION 2 USER MINOR VERSION 5
// therefore takes two calls, the first setting 2 and the second 5, and the clauses may come in
// either order.
void TDataQuery::ParseUserVersion() {
    if (!IsWord("USER")) return;
    Next();
    const char* const versionStem = "Integer value expected after VERSION keyword, instead found '";
    if (IsWord("MAJOR")) {
        Next();
        ExpectWord("VERSION", "VERSION keyword expected after MAJOR keyword, instead found '");
        UserMajorVersion = static_cast<std::uint16_t>(ReadInteger(versionStem, 0, UINT16_MAX));
        UserMajorVersionGiven = true;
    } else if (IsWord("MINOR")) {
        Next();
        ExpectWord("VERSION", "VERSION keyword expected after MINOR keyword, instead found '");
        UserMinorVersion = static_cast<std::uint16_t>(ReadInteger(versionStem, 0, UINT16_MAX));
        UserMinorVersionGiven = true;
    } else {
        FailFound("MAJOR or MINOR keyword expected after USER keyword, instead found '");
    }
}

void TDataQuery::ParseLastAutoInc() {
    if (!IsWord("LAST")) return;
    Next();
    ExpectWord("AUTOINC", "AUTOINC keyword expected after LAST keyword, instead found '");
    std::string text;
    // The holder owns the tree, which is needed only inside this method, and frees it on return as
    // well as when Fail throws.
    TExpressionHolder number(ReadSlot(sql_slots::AutoIncNumber, &text));
    const TExpToken* constant = number.get();
    std::int32_t sign = 1;
    // A signed number may arrive as a unary node above its constant: for -5 the sign becomes -1,
    // the node below holds 5, and the result is -1 * 5 = -5. Only one sign is peeled off.
    if (constant->Kind == etkUnary &&
        (constant->Operator == eopNegate || constant->Operator == eopPlusSign)) {
        sign = constant->Operator == eopNegate ? -1 : 1;
        constant = constant->Left;
    }
    // Every test must pass before the bytes are copied: the copy below reads four bytes as an
    // integer, which only a non-NULL constant of type dtInteger holds.
    if (!constant || constant->Kind != etkConstant || constant->DataType != dtInteger || constant->IsNull)
        Fail("Integer constant expected after AUTOINC keyword, instead found '" + text + "'");
    std::int32_t value = 0;
    std::memcpy(&value, constant->Value(), sizeof value);
    LastAutoInc = sign * value;
}

void TDataQuery::ParseNoBackup() {
    if (!IsWord("NOBACKUP")) return;
    Next();
    NoBackup = true;
}

// Each parser returns at once unless its own first word is current, so every option may be left
// out, but those present must follow this order. A misplaced option stays unread and fails the
// caller's next check.
void TDataQuery::ParseTableOptionList(bool alter) {
    ParseTextIndex();
    ParseDescription();
    ParseIndexPageSize();
    ParseBlobBlockSize();
    ParseLocale();
    ParseEncryption();
    // Called twice to take both the major and the minor version.
    ParseUserVersion();
    ParseUserVersion();
    ParseLastAutoInc();
    if (alter) ParseNoBackup();
}

void TDataQuery::ParseTableOptions() { ParseTableOptionList(false); }

void TDataQuery::ParseAlterTableOptions() { ParseTableOptionList(true); }

// ---- statements ------------------------------------------------------------------

void TDataQuery::ParseCreateTable() {
    Next();  // TABLE
    ParseIfExists(true);
    TargetTableName = ParseTableName();
    ExpectSymbol('(', "Left parentheses expected before list of table columns, instead found '");
    for (;;) {
        // The end is tested before each column, so the comma in front of a key or table option is
        // accepted, and so is its absence, which leaves through the break below. One of these
        // words at the start of an entry is never read as a column name.
        bool listEnds = IsSymbol(')');
        for (const char* word : kColumnListEnd) listEnds = listEnds || IsWord(word);
        if (listEnds) break;
        ParseColumnOptions(*ParseColumnDefinition(true), false);
        if (!IsSymbol(',')) break;
        Next();
    }
    if (IsWord("CONSTRAINT") || IsWord("PRIMARY") || IsWord("UNIQUE") || IsWord("NOCASE")) {
        if (IsWord("CONSTRAINT")) {
            Next();
            Next();  // the constraint's name is not kept
        }
        IndexDefinitions.push_back(std::make_unique<TCreateIndex>(this));
        ParsePrimaryKey(*IndexDefinitions.back());
    }
    // The table options stand inside the parentheses of CREATE TABLE, after the columns and the
    // key, which is why the closing one is expected only afterwards.
    ParseTableOptions();
    ExpectSymbol(')', "Right parentheses expected after CREATE TABLE statement, instead found '");
    ParseEndOfStatement();
}

void TDataQuery::ParseCreateIndex() {
    // The index is created first because UNIQUE and NOCASE come before the word INDEX and need
    // somewhere to go. Unlike ParseCreateTable, this method expects to start on the first word
    // after CREATE.
    IndexDefinitions.push_back(std::make_unique<TCreateIndex>(this));
    TCreateIndex& index = *IndexDefinitions.back();
    ParseIndexOptions(index);
    ExpectWord("INDEX", "INDEX keyword expected, instead found '");
    ParseIfExists(true);
    if (!Parser().IsNameToken()) FailFound("Index name expected after INDEX keyword, instead found '");
    index.Name = Bounded(TokenText(), "Index name");
    Next();
    ExpectWord("ON", "ON keyword expected after index name, instead found '");
    TargetTableName = ParseTableName();
    ParseIndexColumns(index);
    ParseIndexCompression(index);
    ParseEndOfStatement();
}

void TDataQuery::ParseAlterTable() {
    Next();  // TABLE
    TargetTableName = ParseTableName();
    // Clauses are separated by commas. A comma may also lead to the table options: after ADD A
    // INTEGER, DESCRIPTION 'x' the text describes the table, while without that comma it goes to
    // column A.
    while (IsWord("ADD") || IsWord("REDEFINE") || IsWord("DROP")) {
        const bool add = IsWord("ADD");
        const bool drop = IsWord("DROP");
        Next();
        // DROP does not count UNIQUE or NOCASE as the start of a key, so after DROP these words go
        // to the column branch.
        const bool key =
            drop ? IsWord("CONSTRAINT") || IsWord("PRIMARY")
                 : IsWord("CONSTRAINT") || IsWord("PRIMARY") || IsWord("UNIQUE") || IsWord("NOCASE");
        if (key) {
            if (IsWord("CONSTRAINT")) {
                Next();
                Next();  // the constraint's name is not kept
            }
            IndexDefinitions.push_back(std::make_unique<TCreateIndex>(this));
            TCreateIndex& index = *IndexDefinitions.back();
            // Exactly one of Add, Redefine and Drop is true; the same holds for the field flags
            // below.
            index.Add = add;
            index.Redefine = !add && !drop;
            index.Drop = drop;
            if (drop) {
                ExpectWord("PRIMARY", "PRIMARY keyword expected, instead found '");
                ExpectWord("KEY", "KEY keyword expected after PRIMARY keyword, instead found '");
            } else {
                ParsePrimaryKey(index);
            }
        } else {
            if (IsWord("COLUMN")) Next();
            // Only ADD demands a type; REDEFINE and DROP may name the column alone.
            TCreateField& field = *ParseColumnDefinition(add);
            field.Add = add;
            field.Redefine = !add && !drop;
            field.Drop = drop;
            if (field.Redefine) {
                // Whatever follows the first name and its optional type is a second name unless it
                // ends the clause or begins an option. REDEFINE A B INTEGER renames A to B,
                // whereas in REDEFINE A INTEGER NOT NULL the word NOT rules a second name out.
                bool secondName = !AtEnd() && !IsSymbol(';') && !IsSymbol(',');
                for (const char* word : kRedefineEnd) secondName = secondName && !IsWord(word);
                if (secondName) {
                    // REDEFINE old new [type]: the new definition is chained to the existing column.
                    const std::string first = field.DefinitionText;
                    std::string text;
                    field.PreviousColumn = field.Column;
                    // Cleared first, so that PreviousColumn and Column do not point to the same
                    // token if ReadSlot throws.
                    field.Column = nullptr;
                    field.Column = ReadSlot(sql_slots::ColumnDefinition, &text);
                    CheckPlainColumn(field.Column, text);
                    ReadColumnType(field.Column, false);
                    field.DefinitionText = first + " " + Parser().GetSpanText();
                }
            }
            if (!drop && !IsSymbol(',')) ParseColumnOptions(field, true);
        }
        if (!IsSymbol(',')) break;
        Next();
    }
    ParseAlterTableOptions();
    ParseEndOfStatement();
}
