// What every statement kind's grammar shares: the dispatcher on the first
// words, token tests and error reporting, the end of a statement, table and
// correlation names, IF [NOT] EXISTS, the COMMIT clause, FROM items with
// their JOIN clauses, and the expression slots.
#include <charconv>
#include <cstring>

#include "dbengine/core/data_types.h"
#include "dbengine/expr/evaluator.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/expr_errors.h"
#include "dbengine/expr/type_check.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/expression_slots.h"
#include "dbengine/sql/query_statement.h"
#include "platform/base/string_utils.h"

namespace {

// Given to TypeCheckExpression by ReadEvaluatedString: it answers false for whatever column is
// asked about, because such a string is evaluated with no source table behind it.
bool NoColumns(void*, TExpToken*) { return false; }

// Keeps ON from being read as a correlation name: in "JOIN orders ON ..." the word stays current
// for the ExpectWord in ParseJoins. The closing nullptr is required, as ReadCorrelationName walks
// the list until it meets one.
constexpr const char* kJoinTableStopWords[] = {"ON", nullptr};

}  // namespace

// ---- tokens and errors -------------------------------------------------------

TExpressionParser& TDataQuery::Parser() const { return *Statement->Parser; }

// Callers count on this raising and not coming back: the code after a failed test, such as the
// conversion at the end of ReadInteger, assumes that the test passed.
void TDataQuery::Fail(const std::string& message) const {
    const TExpressionParser& parser = Parser();
    RaiseExpressionError(kSqlErrorCode, parser.DatabaseName, parser.TableName, message);
}

// The stem has to end with an opening quote, which is closed here. The text quoted is that of the
// current token, so call this before Next() moves past the offending word.
void TDataQuery::FailFound(const std::string& stem) const { Fail(stem + TokenText() + "'"); }

// Consumes the word only when it matches; on a mismatch the token stays current so that the
// message can quote it.
void TDataQuery::ExpectWord(const char* word, const char* stem) {
    if (!IsWord(word)) FailFound(stem);
    Next();
}

void TDataQuery::ExpectSymbol(int symbol, const char* stem) {
    if (!IsSymbol(symbol)) FailFound(stem);
    Next();
}

// Passes text through unchanged up to and including 255 bytes; 256 raises. Only the first 64 bytes
// are quoted, which keeps the message short for a runaway string.
std::string TDataQuery::Bounded(const std::string& text, const char* what) const {
    if (text.size() > 255)
        Fail(std::string(what) + " longer than 255 characters: '" + text.substr(0, 64) + "...'");
    return text;
}

// Both bounds are inclusive. They must themselves fit in 32 bits, since the value is narrowed on
// return with no further test.
std::int32_t TDataQuery::ReadInteger(const char* stem, std::int64_t low, std::int64_t high) {
    if (!IsSymbol(elkInteger)) FailFound(stem);
    const std::string text = TokenText();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for 64 bits sets error, and a token that is only partly digits leaves end
    // short of the text's end. Both are reported like a value out of range, with the token still
    // current for the message.
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        FailFound(stem);
    Next();
    return static_cast<std::int32_t>(value);
}

// ---- expression slots ----------------------------------------------------------

TExpToken* TDataQuery::ReadSlot(const TExpressionSlot& slot, std::string* text) {
    TExpressionParser& parser = Parser();
    // Marks where the text returned by GetSpanText below begins, so it has to come before any
    // token of the slot is parsed.
    parser.MarkStart();
    TContextGuard context(parser, slot.Context);
    TExpToken* tree = nullptr;
    // The slot decides at which grammar level the parser is entered, and so how much of the
    // following text the expression may take.
    switch (slot.Level) {
    case TSlotLevel::Expression: tree = parser.ParseExpression(slot.Options); break;
    case TSlotLevel::Additive: tree = parser.ParseAdditive(slot.Options); break;
    case TSlotLevel::Unary: tree = parser.ParseUnary(slot.Options); break;
    case TSlotLevel::Primary: tree = parser.ParsePrimary(slot.Options); break;
    }
    // A null tree means no expression stood here. Because this raises, callers may use the
    // returned tree without a null test.
    if (!tree) Fail(slot.EmptyMessage);
    if (text) *text = parser.GetSpanText();
    // Ownership passes to the caller, which either wraps the tree in a TExpressionHolder or stores
    // it in the statement.
    return tree;
}

// A "*" is also a column token, so its kind alone is not enough and the name is tested too. A
// column qualified by a table is refused with a message of its own; text is only quoted in the
// first message.
void TDataQuery::CheckPlainColumn(const TExpToken* column, const std::string& text) const {
    if (column->Kind != etkColumn || column->ColumnName == "*")
        Fail("Column name expected, instead found '" + text + "'");
    if (!column->TableName.empty())
        Fail("Invalid use of table correlation name '" + column->TableName + "'" + " column name");
}

// Parses the slot, type checks it, evaluates it without any row and demands a string result. A
// NULL result comes back as an empty string, so callers cannot tell the two apart.
std::string TDataQuery::ReadEvaluatedString(const TExpressionSlot& slot) {
    std::string text;
    // The holder owns the tree from here on, so it is released when a later check raises.
    TExpressionHolder tree(ReadSlot(slot, &text));
    const TExpressionParser& parser = Parser();
    TypeCheckExpression(kSqlErrorCode, parser.DatabaseName, parser.TableName, slot.Context, tree.get(),
                        nullptr, nullptr, NoColumns, false, false, this);
    TExpressionHolder value(EvaluateExpression(tree.get(), nullptr, nullptr, 0, nullptr));
    if (value->DataType != dtString)
        Fail("String constant expected, instead found '" + text + "' in " + slot.Context);
    if (value->IsNull || !value->Value()) return std::string();
    const char* characters = reinterpret_cast<const char*>(value->Value());
    // The value ends at its first zero byte or, if it fills its buffer without one, at the
    // capacity; plain strlen could run past the buffer.
    return std::string(characters, strnlen(characters, static_cast<std::size_t>(value->Capacity())));
}

// Accepts a literal constant only; the tree is inspected, not evaluated.
char TDataQuery::ReadCharacterConstant(const TExpressionSlot& slot, const char* stem) {
    TExpressionHolder tree(ReadSlot(slot));
    const TExpToken* constant = tree.get();
    // The order matters: the type and the size of at least 2 are established before bytes 0 and 1
    // are read. 'a' is stored as 'a', 0 and passes; 'ab' fails on its second byte and '' on its
    // first.
    const bool single = constant->Kind == etkConstant && constant->DataType == dtString &&
                        !constant->IsNull && constant->Size >= 2 && constant->Value()[0] != 0 &&
                        constant->Value()[1] == 0;
    if (!single) Fail(stem + constant->Text + "'");
    return static_cast<char>(constant->Value()[0]);
}

// Returns the token's text and evaluates nothing: CURRENT_DATE comes back as that word, not as a
// date.
std::string TDataQuery::ReadConstantText(const char* stem) {
    const bool constant = IsSymbol(elkString) || IsSymbol(elkInteger) || IsSymbol(elkNumber) ||
                          IsWord("CURRENT_DATE") || IsWord("CURRENT_TIME") || IsWord("CURRENT_TIMESTAMP") ||
                          IsWord("CURRENT_GUID");
    if (!constant) FailFound(stem);
    std::string text = Bounded(TokenText(), "Constant");
    Next();
    return text;
}

// ---- the dispatcher ------------------------------------------------------------

void TDataQuery::ParseStatement(TDataQuery* parent) {
    // A statement that has already been executed keeps its parsed state; parsing it again would
    // add its source tables a second time.
    if (Executed) return;
    ParentQuery = parent;
    // AddSourceTable increments before use, so the first table of the statement gets position 1.
    nextFromPosition_ = 0;
    // An opening parenthesis may only precede a SELECT. The closing one is not consumed in this
    // function; Parenthesised records that it is due.
    if (IsSymbol('(')) {
        Next();
        Parenthesised = true;
        if (!IsWord("SELECT")) FailFound("SELECT keyword expected, instead found '");
    }
    if (IsWord("SELECT")) {
        Kind = skSelect;
        ParseSelect();
        return;
    }
    // A query inside another statement is always a SELECT.
    if (parent) FailFound("SELECT keyword expected, instead found '");

    // For these forms the first word is not consumed: the parse method starts with INSERT, UPDATE
    // or DELETE as the current token.
    struct DataChange {
        const char* Word;
        std::uint8_t Kind;
        void (TDataQuery::*Parse)();
    };
    static constexpr DataChange kDataChanges[] = {
        {"INSERT", skInsert, &TDataQuery::ParseInsert},
        {"UPDATE", skUpdate, &TDataQuery::ParseUpdate},
        {"DELETE", skDelete, &TDataQuery::ParseDelete},
    };
    for (const DataChange& form : kDataChanges) {
        if (!IsWord(form.Word)) continue;
        // Set before the parse method runs, because ParseEndOfStatement names the statement by its
        // Kind.
        Kind = form.Kind;
        (this->*form.Parse)();
        return;
    }

    // CREATE is consumed but the word after it is not, so ParseCreateIndex can still see whether
    // it starts with UNIQUE, NOCASE or INDEX.
    if (IsWord("CREATE")) {
        Next();
        if (IsWord("TABLE")) {
            Kind = skCreateTable;
            ParseCreateTable();
        } else if (IsWord("INDEX") || IsWord("UNIQUE") || IsWord("NOCASE")) {
            Kind = skCreateIndex;
            ParseCreateIndex();
        } else {
            FailFound("TABLE, INDEX, UNIQUE, or NOCASE keyword expected, instead found '");
        }
        return;
    }

    // The parse method of such a form starts with the first word consumed and Second as the
    // current token.
    struct TwoWords {
        const char* First;
        const char* Second;
        std::uint8_t Kind;
        void (TDataQuery::*Parse)();
        const char* Stem;
    };
    static constexpr const char* kTableStem = "TABLE keyword expected, instead found '";
    static constexpr const char* kDropStem = "TABLE or INDEX keyword expected, instead found '";
    // Rows with the same First must be adjacent, and the first of them supplies the error stem,
    // which should therefore name every allowed second word, as kDropStem does.
    static constexpr TwoWords kTwoWords[] = {
        {"ALTER", "TABLE", skAlterTable, &TDataQuery::ParseAlterTable, kTableStem},
        {"EMPTY", "TABLE", skEmptyTable, &TDataQuery::ParseEmptyTable, kTableStem},
        {"OPTIMIZE", "TABLE", skOptimizeTable, &TDataQuery::ParseOptimizeTable, kTableStem},
        {"EXPORT", "TABLE", skExportTable, &TDataQuery::ParseExportTable, kTableStem},
        {"IMPORT", "TABLE", skImportTable, &TDataQuery::ParseImportTable, kTableStem},
        {"VERIFY", "TABLE", skVerifyTable, &TDataQuery::ParseVerifyTable, kTableStem},
        {"REPAIR", "TABLE", skRepairTable, &TDataQuery::ParseRepairTable, kTableStem},
        {"UPGRADE", "TABLE", skUpgradeTable, &TDataQuery::ParseUpgradeTable, kTableStem},
        {"DROP", "TABLE", skDropTable, &TDataQuery::ParseDropTable, kDropStem},
        {"DROP", "INDEX", skDropIndex, &TDataQuery::ParseDropIndex, kDropStem},
        {"RENAME", "TABLE", skRenameTable, &TDataQuery::ParseRenameTable, kTableStem},
        {"START", "TRANSACTION", skStartTransaction, &TDataQuery::ParseStartTransaction,
         "TRANSACTION keyword expected, instead found '"},
    };
    // For DROP INDEX, i stops at the DROP TABLE row and DROP is consumed; j tries TABLE there,
    // then matches INDEX on the next row. For DROP followed by another word, j stops at the RENAME
    // row and the stem of row i is raised.
    for (std::size_t i = 0; i < std::size(kTwoWords); ++i) {
        if (!IsWord(kTwoWords[i].First)) continue;
        Next();
        // Forms that share their first word follow each other in the table.
        for (std::size_t j = i;
             j < std::size(kTwoWords) && !std::strcmp(kTwoWords[j].First, kTwoWords[i].First); ++j) {
            if (!IsWord(kTwoWords[j].Second)) continue;
            Kind = kTwoWords[j].Kind;
            (this->*kTwoWords[j].Parse)();
            return;
        }
        FailFound(kTwoWords[i].Stem);
    }

    if (IsWord("ROLLBACK")) {
        Kind = skRollback;
        ParseRollback();
    } else if (IsWord("COMMIT")) {
        Kind = skCommit;
        ParseCommit();
    } else {
        FailFound("SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, or DROP keyword expected, instead found '");
    }
}

// Parses a query nested in this one. Passing this as the parent makes ParseStatement refuse
// everything but a SELECT.
void TDataQuery::ParseSubStatement(TDataQuery* query) {
    TExpressionParser& parser = Parser();
    TDataQuery* enclosing = parser.CurrentQuery;
    // The parser is shared by the outer and inner query, so its CurrentQuery must point to the
    // inner one for the parse and go back to the enclosing one on both ways out, the normal end
    // and an exception.
    parser.CurrentQuery = query;
    try {
        query->ParseStatement(this);
    } catch (...) {
        parser.CurrentQuery = enclosing;
        throw;
    }
    parser.CurrentQuery = enclosing;
}

// ---- shared pieces -------------------------------------------------------------

void TDataQuery::ParseEndOfStatement() {
    // A ";" ends the statement; whatever follows it is not read.
    if (IsSymbol(';') || AtEnd()) return;
    Fail("End of " + GetKindName(Kind) + " statement expected, " + "instead found " + "'" + TokenText() +
         "'");
}

// Reads a name, or two names joined by one backslash: sales\orders is returned whole, and
// SetTableName later splits it. The 255 limit applies to the joined text, backslash included.
std::string TDataQuery::ParseTableName() {
    if (!Parser().IsNameToken()) FailFound("Table name expected, instead found '");
    std::string name = TokenText();
    Next();
    if (IsSymbol('\\')) {
        Next();
        if (!Parser().IsNameToken()) FailFound("Table name expected, instead found '");
        name += "\\" + TokenText();
        Next();
    }
    return Bounded(name, "Table name");
}

// The caller's flag selects the one form its statement allows. Without IF nothing is consumed and
// both flags stay as they were; after IF the remaining words are mandatory.
void TDataQuery::ParseIfExists(bool notExists) {
    if (!IsWord("IF")) return;
    Next();
    if (notExists) {
        ExpectWord("NOT", "NOT keyword expected after IF keyword, instead found '");
        ExpectWord("EXISTS", "EXISTS keyword expected after NOT keyword, instead found '");
        IfNotExists = true;
    } else {
        ExpectWord("EXISTS", "EXISTS keyword expected after IF keyword, instead found '");
        IfExists = true;
    }
}

// Accepts INTERVAL n, INTERVAL n FLUSH, or FLUSH alone; a bare COMMIT raises.
void TDataQuery::ParseCommitClause() {
    if (!IsWord("COMMIT")) return;
    Next();
    if (IsWord("INTERVAL")) {
        Next();
        CommitInterval =
            ReadInteger("Integer value expected after INTERVAL keyword, instead found '", 0, INT32_MAX);
        // Zero is a valid interval, so this flag, not the value, tells whether one was written.
        CommitIntervalGiven = true;
        if (IsWord("FLUSH")) {
            Next();
            Flush = 1;
        }
    } else if (IsWord("FLUSH")) {
        Next();
        Flush = 1;
    } else {
        FailFound("INTERVAL and/or FLUSH keywords expected after COMMIT keyword, instead found '");
    }
}

void TDataQuery::ParseNoJoinOptimize() {
    if (!IsWord("NOJOINOPTIMIZE")) return;
    Next();
    NoJoinOptimize = true;
}

// ---- source tables -------------------------------------------------------------

TSourceTable* TDataQuery::AddSourceTable(const std::string& name) {
    // The list owns the table through a unique_ptr, so the raw pointer returned stays valid when
    // the vector grows.
    auto table = std::make_unique<TSourceTable>(this);
    table->FromPosition = ++nextFromPosition_;
    // Also makes the table name the correlation name, so the duplicate check works for tables
    // given no other name.
    table->SetTableName(name);
    SourceTables.push_back(std::move(table));
    return SourceTables.back().get();
}

// Returns false with nothing consumed when no correlation name follows. The stop words are tested
// only without AS; after AS, whatever counts as a name token is taken, even one of those words.
bool TDataQuery::ReadCorrelationName(std::string& name, const char* const* stopWords) {
    if (IsWord("AS")) {
        Next();
        if (!Parser().IsNameToken()) FailFound("Symbol or string expected after AS keyword, instead found '");
    } else {
        if (!Parser().IsNameToken()) return false;
        for (const char* const* word = stopWords; *word; ++word)
            if (IsWord(*word)) return false;
    }
    name = Bounded(TokenText(), "Table correlation name");
    Next();
    return true;
}

// Call it after the correlation name is settled. The table is already in SourceTables and so skips
// itself. "orders, orders" raises, while "orders, orders o" passes.
void TDataQuery::CheckDuplicateCorrelation(const TSourceTable* table) const {
    for (const auto& other : SourceTables)
        if (other.get() != table && SameText(other->CorrelationName, table->CorrelationName))
            Fail("Duplicate table correlation name '" + table->CorrelationName + "'" +
                 " found in source tables");
}

// Opening parentheses are only counted here; ParseJoins takes them off again after each ON
// condition. The count is the caller's, so it carries over from one item of the list to the next.
void TDataQuery::ParseFromItem(int& parentheses, const char* const* stopWords) {
    while (IsSymbol('(')) {
        ++parentheses;
        Next();
    }
    TSourceTable* table = AddSourceTable(ParseTableName());
    std::string correlation;
    if (ReadCorrelationName(correlation, stopWords)) table->SetCorrelationName(correlation);
    CheckDuplicateCorrelation(table);
    ParseJoins(parentheses);
}

void TDataQuery::ParseFromList(const char* const* stopWords) {
    int parentheses = 0;
    for (;;) {
        ParseFromItem(parentheses, stopWords);
        if (!IsSymbol(',')) break;
        SeveralTables = true;
        Next();
    }
    // A "(" that no JOIN clause closed.
    if (parentheses > 0) Fail("Mismatched join parentheses");
}

// For "((a JOIN b ON x) JOIN c ON y)" the count arrives as 2, falls to 1 after x and to 0 after y.
void TDataQuery::ParseJoins(int& parentheses) {
    bool joined = false;
    while (IsWord("JOIN") || IsWord("INNER") || IsWord("LEFT") || IsWord("RIGHT")) {
        joined = true;
        std::uint8_t kind = jkInner;
        if (IsWord("JOIN")) {
            Next();
        } else if (IsWord("INNER")) {
            Next();
            ExpectWord("JOIN", "JOIN keyword expected after INNER keyword, instead found '");
        } else {
            // Remembered before Next() moves on, since the error message below still has to name
            // the right keyword.
            const bool left = IsWord("LEFT");
            kind = left ? jkLeftOuter : jkRightOuter;
            Next();
            if (IsWord("OUTER")) Next();
            ExpectWord("JOIN", left ? "JOIN keyword expected after LEFT or OUTER keyword, instead found '"
                                    : "JOIN keyword expected after RIGHT or OUTER keyword, instead found '");
        }
        SeveralTables = true;
        TSourceTable* table = AddSourceTable(ParseTableName());
        std::string correlation;
        if (ReadCorrelationName(correlation, kJoinTableStopWords)) table->SetCorrelationName(correlation);
        CheckDuplicateCorrelation(table);
        ExpectWord("ON", "ON keyword expected in JOIN clause, instead found '");
        auto join = std::make_unique<TJoinExpression>();
        join->Kind = kind;
        join->Table = table;
        Joins.push_back(std::move(join));
        Joins.back()->Condition = ReadSlot(sql_slots::JoinCondition);
        // Closes only parentheses that this FROM clause opened. With the count at 0 a ")" is left
        // alone, as it may end a parenthesised sub-select around this query.
        while (IsSymbol(')') && parentheses > 0) {
            --parentheses;
            Next();
        }
    }
    // FULL is not among the words that continue the loop, so it arrives here and gets a message of
    // its own.
    if (IsWord("FULL")) Fail("Full outer joins are currently not supported in SQL SELECT statements");
    // An item that has joins must have closed its parentheses by now. One without joins leaves the
    // count to the check in ParseFromList.
    if (joined && parentheses > 0) Fail("Mismatched join parentheses");
}

void TDataQuery::ParseWhere() {
    if (!IsWord("WHERE")) return;
    Next();
    // ReadSlot raises when nothing follows WHERE, so HasWhere is set only together with a parsed
    // expression.
    WhereExpression = ReadSlot(sql_slots::Where);
    HasWhere = true;
}
