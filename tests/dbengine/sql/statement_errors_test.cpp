// Bad statement texts and the exact message of the engine error each raises
// (always engine error 11949; the node pool is checked after every one).
#include <gtest/gtest.h>

#include <string>

#include "dbengine/core/errors.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/sql/query_statement.h"
#include "sql_test_util.h"

namespace {

// Both members are plain C strings that later become std::string values, so neither may be null.
// Message holds only the engine's own words; the error number is put in front by ErrorOf when the
// row is compared, so a new row must leave it out.
struct ErrorCase {
    const char* Text;
    const char* Message;
};

// Rows are compared as whole strings, so spacing, case and punctuation in a message all count. The
// text after "instead found" is the token that could not be used: quotes around a string constant
// are dropped, so AS 'x' reports 'x', and running out of text reports ''. Some rows quote more
// than one token, as 'a + 1' does for an expression in the column list of an INSERT. A doubled
// backslash here is a single one in the statement, so "db\\5" is read as db\5.
const ErrorCase kErrors[] = {
    // First words and the end of a statement.
    {"", "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, or DROP keyword expected, instead found ''"},
    {"SHOW TABLES",
     "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, or DROP keyword expected, instead found 'SHOW'"},
    {"( INSERT INTO t VALUES (1)", "SELECT keyword expected, instead found 'INSERT'"},
    {"CREATE VIEW v", "TABLE, INDEX, UNIQUE, or NOCASE keyword expected, instead found 'VIEW'"},
    {"ALTER INDEX i", "TABLE keyword expected, instead found 'INDEX'"},
    {"EMPTY t", "TABLE keyword expected, instead found 't'"},
    {"DROP VIEW v", "TABLE or INDEX keyword expected, instead found 'VIEW'"},
    {"START WORK", "TRANSACTION keyword expected, instead found 'WORK'"},
    {"SELECT a FROM t x y", "End of SELECT statement expected, instead found 'y'"},
    {"COMMIT WORK NOW", "End of COMMIT statement expected, instead found 'NOW'"},
    {"DELETE FROM t WHERE a = 1 ORDER BY a", "End of DELETE statement expected, instead found 'ORDER'"},
    {"SELECT a FROM t ORDER BY a ORDER BY b", "End of SELECT statement expected, instead found 'ORDER'"},
    {"INSERT INTO t VALUES ('x", "Missing single quote after 'x' in SQL statement"},
    // Names.
    {"UPDATE 5 SET a = 1", "Table name expected, instead found '5'"},
    {"UPGRADE TABLE db\\", "Table name expected, instead found ''"},
    {"SELECT * FROM t, T", "Duplicate table correlation name 'T' found in source tables"},
    {"SELECT * FROM t a JOIN u A ON a.x = A.y",
     "Duplicate table correlation name 'A' found in source tables"},
    {"SELECT a AS 'x' FROM t", "Symbol or string expected after AS keyword, instead found 'x'"},
    {"SELECT a x. 'y' FROM t", "Symbol or string expected after table correlation name, instead found 'y'"},
    {"SELECT * FROM t AS 5", "Symbol or string expected after AS keyword, instead found '5'"},
    // SELECT.
    {"SELECT a t", "FROM keyword expected, instead found ''"},
    {"SELECT * FROM t FULL JOIN u ON t.a = u.a",
     "Full outer joins are currently not supported in SQL SELECT statements"},
    {"SELECT * FROM t JOIN u ON t.a = u.a FULL OUTER JOIN v ON 1 = 1",
     "Full outer joins are currently not supported in SQL SELECT statements"},
    {"SELECT * FROM (t JOIN u ON t.a = u.a", "Mismatched join parentheses"},
    {"SELECT * FROM (t", "Mismatched join parentheses"},
    {"SELECT * FROM t INNER u", "JOIN keyword expected after INNER keyword, instead found 'u'"},
    {"SELECT * FROM t LEFT OUTER u", "JOIN keyword expected after LEFT or OUTER keyword, instead found 'u'"},
    {"SELECT * FROM t RIGHT u", "JOIN keyword expected after RIGHT or OUTER keyword, instead found 'u'"},
    {"SELECT * FROM t JOIN u x WHERE", "ON keyword expected in JOIN clause, instead found 'WHERE'"},
    {"SELECT * FROM t JOIN u ON", "JOIN clause is empty"},
    {"SELECT * FROM t JOIN u ON t.a IN (SELECT b FROM v)",
     "Sub-select queries are not allowed in JOIN clause"},
    {"SELECT a FROM t WHERE", "WHERE clause is empty"},
    {"SELECT a FROM t WHERE a =", "Unknown or unexpected symbol '' found in WHERE clause"},
    {"SELECT a FROM t WHERE SUM(a) > 1", "Aggregate functions are not allowed in WHERE clause"},
    {"SELECT ? FROM t", "Parameters are not allowed in source column expression"},
    {"SELECT a FROM t GROUP BY a HAVING a = ?", "Parameters are not allowed in HAVING clause"},
    {"SELECT SUM(MAX(a)) FROM t", "Aggregate functions cannot be nested"},
    {"SELECT SUM(a) + 1 FROM t", "Aggregate functions cannot be used within expressions"},
    {"SELECT a FROM t WHERE a IN (SELECT b INTO c FROM u)",
     "The INTO clause can only be used with the parent query"},
    {"SELECT a FROM t UNION SELECT b INTO c FROM u",
     "The INTO clause can only be used with the parent query"},
    {"SELECT a FROM t ORDER BY a UNION SELECT b FROM u",
     "You cannot use an ORDER BY clause within a query involved in a UNION"},
    {"SELECT a FROM t UNION DELETE FROM t", "SELECT keyword expected, instead found 'DELETE'"},
    {"SELECT a FROM t UNION (SELECT b FROM u ORDER BY b)",
     "Right parentheses expected after SELECT statement, instead found 'ORDER'"},
    {"(SELECT a FROM t", "Right parentheses expected after SELECT statement, instead found ''"},
    {"SELECT a FROM t GROUP a", "BY keyword expected after GROUP keyword, instead found 'a'"},
    {"SELECT a FROM t GROUP BY 'a'",
     "Column name or column number expected in GROUP BY clause, instead found 'a'"},
    {"SELECT a FROM t GROUP BY t.",
     "Column name or column number expected in GROUP BY clause, instead found ''"},
    {"SELECT a FROM t ORDER a", "BY keyword expected after ORDER keyword, instead found 'a'"},
    {"SELECT a FROM t ORDER BY 0",
     "Column name or column number expected in ORDER BY clause, instead found '0'"},
    {"SELECT a FROM t ORDER BY 70000",
     "Column name or column number expected in ORDER BY clause, instead found '70000'"},
    {"SELECT a FROM t TOP x", "Integer value expected after TOP keyword, instead found 'x'"},
    {"SELECT a FROM t TOP 99999999999",
     "Integer value expected after TOP keyword, instead found '99999999999'"},
    {"SELECT a FROM t ENCRYPTED 'x'", "WITH keyword expected after ENCRYPTED keyword, instead found 'x'"},
    {"SELECT a FROM t ENCRYPTED WITH x",
     "String constant expected after ENCRYPTED WITH keywords, instead found 'x'"},
    {"SELECT a FROM t LOCALE 'German (Standard)'",
     "Invalid locale 'German (Standard)' specified after LOCALE keyword"},
    // INSERT, UPDATE, DELETE.
    {"INSERT t VALUES (1)", "INTO keyword expected, instead found 't'"},
    {"INSERT INTO t (t.a) VALUES (1)", "Invalid use of table correlation name 't' column name"},
    {"INSERT INTO t (a + 1) VALUES (1)", "Column name expected, instead found 'a + 1'"},
    {"INSERT INTO t (a VALUES (1)",
     "Right parentheses expected after list of table columns, instead found 'VALUES'"},
    {"INSERT INTO t VALUES 1", "Left parentheses expected after VALUES keyword, instead found '1'"},
    {"INSERT INTO t VALUES (1", "Right parentheses expected after list of values, instead found ''"},
    {"INSERT INTO t VALUES ()", "Unknown or unexpected symbol ')' found in value expression"},
    {"INSERT INTO t VALUES (SUM(a))", "Aggregate functions are not allowed in value expression"},
    {"INSERT INTO t", "VALUES or SELECT  keyword expected, instead found ''"},
    {"INSERT INTO t (SELECT a FROM u", "Right parentheses expected after SELECT statement, instead found ''"},
    {"INSERT INTO t VALUES (1) COMMIT",
     "INTERVAL and/or FLUSH keywords expected after COMMIT keyword, instead found ''"},
    {"INSERT INTO t VALUES (1) COMMIT INTERVAL x",
     "Integer value expected after INTERVAL keyword, instead found 'x'"},
    {"UPDATE t a = 1", "SET keyword expected, instead found '='"},
    {"UPDATE t SET t.a = 1", "Invalid use of table correlation name 't' column name"},
    {"UPDATE t SET a 1", "Assignment (=) operator expected after column name, instead found '1'"},
    {"UPDATE t SET a =", "Value expression is empty"},
    {"UPDATE t SET a = 1 FROM u", "The first source table specified in FROM clause must match the table "
                                  "being updated in the UPDATE statement"},
    {"UPDATE t x SET a = 1 FROM t y", "The first source table specified in FROM clause must match the table "
                                      "being updated in the UPDATE statement"},
    {"DELETE t", "FROM keyword expected, instead found 't'"},
    // CREATE TABLE, CREATE INDEX, ALTER TABLE.
    {"CREATE TABLE t a INTEGER", "Left parentheses expected before list of table columns, instead found 'a'"},
    {"CREATE TABLE t (a)", "SQL data type keyword expected, instead found ')' in table column"},
    {"CREATE TABLE t (a VARCHAR(600))",
     "Length argument must be an integer greater than 0 and less than or equal to 512 in table column"},
    {"CREATE TABLE t (a INTEGER COMPRESS 12)",
     "Integer value between 0 and 9 expected after COMPRESS keyword, instead found '12'"},
    {"CREATE TABLE t (a INTEGER NOT 5)", "NULL keyword expected after NOT keyword, instead found '5'"},
    {"CREATE TABLE t (a INTEGER DEFAULT x)",
     "Default expression expected after DEFAULT keyword, instead found 'x'"},
    {"CREATE TABLE t (a INTEGER MIN (1))",
     "Minimum expression expected after MIN or MINIMUM keyword, instead found '('"},
    {"CREATE TABLE t (a INTEGER MAXIMUM -1)",
     "Maximum expression expected after MAX or MAXIMUM keyword, instead found '-'"},
    {"CREATE TABLE t (a CHAR(2) CHARCASE TITLE)",
     "UPPER, LOWER, or NOCHANGE keyword expected after CHARCASE keyword, instead found 'TITLE'"},
    {"CREATE TABLE t (a INTEGER, PRIMARY (a))",
     "KEY keyword expected after PRIMARY keyword, instead found '('"},
    {"CREATE TABLE t (a INTEGER, UNIQUE KEY (a))", "PRIMARY keyword expected, instead found 'KEY'"},
    {"CREATE TABLE t (a INTEGER, PRIMARY KEY a)", "Left parentheses expected, instead found 'a'"},
    {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a b))", "Right parentheses expected, instead found 'b'"},
    {"CREATE TABLE t (a INTEGER, PRIMARY KEY (t.a))",
     "Invalid use of table correlation name 't' column name"},
    {"CREATE TABLE t (a INTEGER, PRIMARY KEY ())", "Unknown or unexpected symbol ')' found in index column"},
    {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a) COMPRESS ALL)",
     "FULL, DUPBYTE, TRAILBYTE, or NONE keyword expected after COMPRESS keyword, instead found 'ALL'"},
    {"CREATE TABLE t (a INTEGER INDEX SIZE 4)",
     "PAGE keyword expected after INDEX keyword, instead found 'SIZE'"},
    {"CREATE TABLE t (a INTEGER INDEX PAGE 4)",
     "SIZE keyword expected after PAGE keyword, instead found '4'"},
    {"CREATE TABLE t (a INTEGER INDEX PAGE SIZE x)",
     "Integer value expected after SIZE keyword, instead found 'x'"},
    {"CREATE TABLE t (a INTEGER, BLOB SIZE 4)",
     "BLOCK keyword expected after BLOB keyword, instead found 'SIZE'"},
    {"CREATE TABLE t (a INTEGER, BLOB BLOCK 4)",
     "SIZE keyword expected after BLOCK keyword, instead found '4'"},
    {"CREATE TABLE t (a INTEGER, USER VERSION 1)",
     "MAJOR or MINOR keyword expected after USER keyword, instead found 'VERSION'"},
    {"CREATE TABLE t (a INTEGER, USER MAJOR 1)",
     "VERSION keyword expected after MAJOR keyword, instead found '1'"},
    {"CREATE TABLE t (a INTEGER, USER MINOR 1)",
     "VERSION keyword expected after MINOR keyword, instead found '1'"},
    {"CREATE TABLE t (a INTEGER, USER MAJOR VERSION 70000)",
     "Integer value expected after VERSION keyword, instead found '70000'"},
    {"CREATE TABLE t (a INTEGER LAST 5)", "AUTOINC keyword expected after LAST keyword, instead found '5'"},
    {"CREATE TABLE t (a INTEGER LAST AUTOINC 1.5)",
     "Integer constant expected after AUTOINC keyword, instead found '1.5'"},
    {"CREATE TABLE t (a INTEGER, TEXT (a))", "INDEX keyword expected after TEXT keyword, instead found '('"},
    {"CREATE TABLE t (a INTEGER, TEXT INDEX a)",
     "Left parentheses expected after TEXTINDEX keyword, instead found 'a'"},
    {"CREATE TABLE t (a INTEGER, TEXT INDEX (a",
     "Right parentheses expected after TEXT INDEX clause, instead found ''"},
    {"CREATE TABLE t (a INTEGER, TEXT INDEX (a) STOP 'x')",
     "WORDS keyword expected after STOP keyword, instead found 'x'"},
    {"CREATE TABLE t (a INTEGER, TEXT INDEX (a) STOP WORDS b)",
     "Invalid column name 'b' or table correlation name '' specified in stop words"},
    {"CREATE TABLE t (a INTEGER, TEXT INDEX (a) STOP WORDS 5)",
     "String constant expected, instead found '5' in stop words"},
    {"CREATE TABLE t (a INTEGER, TEXT INDEX (a) SPACE 'x')",
     "CHARS keyword expected after SPACE keyword, instead found 'x'"},
    {"CREATE TABLE t (a INTEGER, TEXT INDEX (a) INCLUDE 'x')",
     "CHARS keyword expected after INCLUDE keyword, instead found 'x'"},
    {"CREATE TABLE t (a INTEGER",
     "Right parentheses expected after CREATE TABLE statement, instead found ''"},
    {"CREATE TABLE IF EXISTS t (a INTEGER)", "NOT keyword expected after IF keyword, instead found 'EXISTS'"},
    {"CREATE TABLE IF NOT t (a INTEGER)", "EXISTS keyword expected after NOT keyword, instead found 't'"},
    {"CREATE UNIQUE i ON t (a)", "INDEX keyword expected, instead found 'i'"},
    {"CREATE INDEX 'i' ON t (a)", "Index name expected after INDEX keyword, instead found 'i'"},
    {"CREATE INDEX i t (a)", "ON keyword expected after index name, instead found 't'"},
    {"ALTER TABLE t ADD c", "SQL data type keyword expected, instead found '' in table column"},
    {"ALTER TABLE t ADD c INTEGER AT x", "Integer value expected after AT keyword, instead found 'x'"},
    {"ALTER TABLE t DROP CONSTRAINT pk KEY", "PRIMARY keyword expected, instead found 'KEY'"},
    {"ALTER TABLE t DROP PRIMARY", "KEY keyword expected after PRIMARY keyword, instead found ''"},
    {"ALTER TABLE t ADD c INTEGER DROP d", "End of ALTER TABLE statement expected, instead found 'DROP'"},
    {"ALTER TABLE t REDEFINE e E(B", "Unknown or unexpected function 'E' found in table column"},
    // Maintenance and transfer.
    {"EMPTY TABLE IF t", "EXISTS keyword expected after IF keyword, instead found 't'"},
    {"OPTIMIZE TABLE t ON 'i'", "Index name expected after ON keyword, instead found 'i'"},
    {"RENAME TABLE t u", "TO keyword expected, instead found 'u'"},
    {"RENAME TABLE t TO", "Table name expected, instead found ''"},
    {"EXPORT TABLE t TO 'f.txt' DELIMITER ','", "File name expected after TO keyword, instead found 'f.txt'"},
    {"IMPORT TABLE t TO f", "FROM keyword expected, instead found 'TO'"},
    {"IMPORT TABLE t FROM 'f'", "File name expected after FROM keyword, instead found 'f'"},
    {"EXPORT TABLE t TO f", "DELIMITER keyword expected, instead found ''"},
    {"EXPORT TABLE t TO f DELIMITER x",
     "Delimiter expression expected after DELIMITER keyword, instead found 'x'"},
    {"EXPORT TABLE t TO f DELIMITER #9",
     "Delimiter expression expected after DELIMITER keyword, instead found '#9'"},
    {"EXPORT TABLE t TO f DELIMITER ',;'",
     "Character constant expected after DELIMITER keyword, instead found ',;'"},
    {"EXPORT TABLE t TO f DELIMITER ''",
     "Character constant expected after DELIMITER keyword, instead found ''"},
    {"EXPORT TABLE t TO f DELIMITER ',' WITH",
     "HEADERS keyword expected after the WITH keyword, instead found ''"},
    {"EXPORT TABLE t TO f DELIMITER ',' COLUMNS 'a'", "Column name expected, instead found 'a'"},
    {"EXPORT TABLE t TO f DELIMITER ',' DATE x", "Date format expression expected, instead found 'x'"},
    {"EXPORT TABLE t TO f DELIMITER ',' TIME 5", "Time format expression expected, instead found '5'"},
    {"EXPORT TABLE t TO f DELIMITER ',' DECIMAL ',,'",
     "Character constant expected after DECIMAL keyword, instead found ',,'"},
    {"DROP INDEX 5", "Table name expected, instead found '5'"},
    {"DROP INDEX t", "Table name and index name (table.index) expected, instead found 't'"},
    {"DROP INDEX db\\t", "Table name and index name (table.index) expected, instead found 't'"},
    {"DROP INDEX db\\5", "Table name expected, instead found '5'"},
    {"DROP INDEX a.b\\c.d", "Table name expected, instead found '\\'"},
};

// Builds the same form that PrepareOnly returns for a caught error, for example "ERROR 11949:
// WHERE clause is empty". Because the number is fixed here, an error with the right words but
// another code still fails the comparison. The prefix is added after any shortening a test does,
// so it never counts towards a message's length limit.
std::string ErrorOf(const std::string& message) { return "ERROR 11949: " + message; }

// Prepares without dumping the tree: the dump recurses down a chain.
std::string PrepareOnly(const std::string& text) {
    // No database is bound, so parsing is tested without a session or any table. The statement is
    // declared outside the try block and therefore still exists while the handler builds its text;
    // it is destroyed on return along both paths.
    TQueryStatement statement(nullptr);
    try {
        statement.Prepare(text);
        // Reached only if Prepare did not throw. The word cannot be mistaken for a failure, since
        // those results start with "ERROR ".
        return "prepared";
    } catch (const EIsamEngineError& e) {
        // Takes the bare message from the error's context. ErrorText() would not do, as it wraps
        // the message in "SQL error - '...'" and would never equal what ErrorOf builds. An
        // exception of another type is not caught here and fails the calling test.
        return "ERROR " + std::to_string(e.ErrorCode()) + ": " + e.Context().Message;
    }
}

}  // namespace

TEST(StatementErrors, EachBadTextGivesItsMessage) {
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each row that differs.
    // The statement text is added to the failure output because the line number is the same for
    // all rows.
    for (const ErrorCase& c : kErrors)
        EXPECT_EQ(PrepareToDump(c.Text), ErrorOf(c.Message)) << "text: " << c.Text;
}

TEST(StatementErrors, MessagesAreCutTo255Characters) {
    // Longer than the 255 limit by itself, so the cut is sure to fall inside the token whatever
    // words stand before it.
    const std::string token(300, 'y');
    // The words before the token take 49 characters, so the full message would have 49 + 300 + 1 =
    // 350. Cut to 255 it keeps 206 of the y characters and loses the closing quote. The expected
    // text is cut before ErrorOf adds its prefix, so the limit applies to the message alone.
    const std::string expected =
        ("End of SELECT statement expected, instead found '" + token + "'").substr(0, 255);
    // The x is accepted as the correlation name of t, which makes the long token the first one
    // that has no place in the statement.
    EXPECT_EQ(PrepareToDump("SELECT a FROM t x " + token), ErrorOf(expected));
}

TEST(StatementErrors, NamesLongerThanTheirFieldsAreRefused) {
    // One character over the limit of 255, so that this name and the same name less one character
    // test both sides of the boundary.
    const std::string name(256, 'n');
    // The message quotes only the first 64 characters of the name followed by three dots, so the
    // name is shortened by this check itself and not by the general 255 character cut. The
    // brackets delimit the name and are not part of its length.
    EXPECT_EQ(PrepareToDump("DROP TABLE [" + name + "]"),
              ErrorOf("Table name longer than 255 characters: '" + name.substr(0, 64) + "...'"));
    // Dropping the first character leaves 255, which is accepted. The dump must show the name in
    // full, which proves that it was stored without being cut.
    EXPECT_EQ(PrepareToDump("DROP TABLE [" + name.substr(1) + "]"), "DROP TABLE table " + name.substr(1));
}

TEST(StatementErrors, OrderAndGroupListsStayWithinOneIndex) {
    // Makes a list of distinct names, so list(3) gives "c1, c2, c3". The leading letter matters: a
    // bare number in these clauses would be read as a column number instead of a name.
    auto list = [](int n) {
        std::string text;
        for (int i = 1; i <= n; ++i) text += (i > 1 ? ", c" : "c") + std::to_string(i);
        return text;
    };
    // Only the start of the dump is compared, as the point is that the text parses. Six characters
    // are enough to tell the results apart, because a failure would begin with "ERROR " at the
    // same length.
    EXPECT_EQ(PrepareToDump("SELECT a FROM t ORDER BY " + list(127)).substr(0, 6), "SELECT");
    // One column more than the accepted list, which fixes the ORDER BY limit at exactly 127.
    EXPECT_EQ(PrepareToDump("SELECT a FROM t ORDER BY " + list(128)),
              ErrorOf("Too many columns in ORDER BY clause, at most 127 are allowed"));
    // GROUP BY takes one column more than ORDER BY: 128 parse here, while the same count was
    // refused above. The two limits must not be merged into one number.
    EXPECT_EQ(PrepareToDump("SELECT a FROM t GROUP BY " + list(128)).substr(0, 6), "SELECT");
    EXPECT_EQ(PrepareToDump("SELECT a FROM t GROUP BY " + list(129)),
              ErrorOf("Too many columns in GROUP BY clause, at most 128 are allowed"));
}

TEST(StatementErrors, SubSelectsNestedTooDeeplyAreRefused) {
    // Each level opens one IN sub-select and the innermost query closes the nesting. With depth 2
    // the text is "SELECT a FROM t WHERE a IN (SELECT a FROM t WHERE a IN (SELECT b FROM u))";
    // with depth 0 it is just the inner query. The closing parentheses must match the depth, or
    // the parser would report a missing parenthesis instead of the nesting.
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += "SELECT a FROM t WHERE a IN (";
        return text + "SELECT b FROM u" + std::string(depth, ')');
    };
    // A depth that has to keep working. Together with the refused 5000 it only brackets the limit,
    // so the exact value may move between the two without breaking this test.
    EXPECT_EQ(PrepareToDump(nested(100)).substr(0, 6), "SELECT");
    // The message names the source column expression although the nesting sits in WHERE clauses.
    // Each sub-select reads its own column list first, and the limit is met while one of those
    // columns is being parsed.
    EXPECT_EQ(PrepareToDump(nested(5000)),
              ErrorOf("Expression nested too deeply in source column expression"));
}

// The planner recurses along a OR b OR c ...: a statement's chains of binary
// operators are bounded, also where parentheses or a comparison continue them.
TEST(StatementErrors, OperatorChainsTooLongAreRefused) {
    // Joins the given number of operands with one operator, so chain(3, " OR ") gives "a OR a OR
    // a": three operands but two operators. The loop starts at 1 because the first operand is
    // already in place. The operator must bring its own spaces.
    auto chain = [](int operands, const std::string& op) {
        std::string text = "a";
        for (int i = 1; i < operands; ++i) text += op + "a";
        return text;
    };
    // A link is one operator, and a chain has one operand more than it has operators. If the limit
    // were 4 links, the longest chain would be a OR a OR a OR a OR a, with 5 operands.
    const int most = kMaxStatementChainLinks + 1;  // operands of the longest chain alone
    // The cases below hold references to these strings, so both are named variables that live as
    // long as the array does.
    const std::string where = "WHERE clause", columns = "source column expression";
    const struct {
        std::string head, op, tail;
        // The last two rows allow one operand less because something outside the chain uses up a
        // link. In the subtraction row the = continues the chain; in the parenthesised row the
        // outer OR does, since the parentheses do not start a new count. With a limit of 4 links,
        // 4 operands give 3 operators and the outer one makes 4. The = in the right operand of
        // that OR is a branch of its own and does not add to it.
        int fits;  // operands of the chain that still parse
        const std::string& context;
    } cases[] = {
        {"SELECT a FROM t WHERE ", " OR ", "", most, where},
        {"SELECT a FROM t WHERE ", " AND ", "", most, where},
        {"SELECT ", " + ", " FROM t", most, columns},
        {"SELECT ", " * ", " FROM t", most, columns},
        {"SELECT ", " || ", " FROM t", most, columns},
        {"SELECT a FROM t WHERE ", " - ", " = 1", most - 1, where},
        {"SELECT a FROM t WHERE (", " OR ", ") OR a = 1", most - 1, where},
    };
    for (const auto& c : cases) {
        // The longest accepted chain is tested as well as the refused one, so a limit that became
        // stricter would be noticed too.
        EXPECT_EQ(PrepareOnly(c.head + chain(c.fits, c.op) + c.tail), "prepared") << c.op << c.tail;
        // A single operand more adds one link and must be refused, which pins the limit exactly
        // for each operator. The message ends with the clause being parsed, so a condition and a
        // result column report different contexts.
        EXPECT_EQ(PrepareOnly(c.head + chain(c.fits + 1, c.op) + c.tail),
                  ErrorOf("Expression too long in " + c.context))
            << c.op << c.tail;
    }
}
