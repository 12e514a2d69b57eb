// Every statement kind of the grammar, from its text to its tree.
#include <gtest/gtest.h>

#include "sql_test_util.h"

namespace {

// One row pairs a statement with its outcome. Expected is the complete line from PrepareToDump,
// compared character for character, so spacing and the order of the parts matter; for a statement
// that must be refused it is the ERROR line with code and message.
struct DumpCase {
    const char* Text;
    const char* Expected;
};

// Some rules the rows fix: * gives both "cols[*]" and "all"; more than one source gives "several",
// whether by comma or by JOIN. An ORDER BY or TOP after the last union member belongs to the first
// query, hence "order[#1] top 5 UNION {...}". Parameters are numbered through nested selects, so
// the sub-select's ? is ?1 and the outer one ?2. Brackets or double quotes let keywords serve as
// names. Nothing after the semicolon is read: the last row has an unclosed quote there and still
// parses.
const DumpCase kSelects[] = {
    {"SELECT * FROM t", "SELECT cols[*] all from[1:t]"},
    {"select Distinct a, t.b, c AS x, d y, e AS q.r FROM t",
     "SELECT DISTINCT cols[a, t.b, c AS x, d AS y, e AS r] from[1:t]"},
    {"SELECT ALL COUNT(*), SUM(a), AVG(t.b) total, RUNSUM(a + 1), MAX(c) FROM t",
     "SELECT cols[COUNT(*), SUM(a), AVG(t.b) AS total, RUNSUM 'RUNSUM(a + 1)', MAX(c)] from[1:t] calc avg "
     "runsum"},
    {"SELECT a + 1, UPPER(b) FROM t", "SELECT cols['a + 1', 'UPPER(b)'] from[1:t] calc"},
    {"SELECT a INTO \"out\" FROM db\\t AS x, u y WHERE x.a = y.a",
     "SELECT table out cols[a] from[1:db\\t x, 2:u y] several where (= x.a y.a)"},
    {"SELECT * FROM t JOIN u ON t.a = u.a INNER JOIN v ON v.b = u.b LEFT OUTER JOIN w ON w.c = t.c RIGHT "
     "JOIN z ON z.d = t.d",
     "SELECT cols[*] all from[1:t, 2:u, 3:v, 4:w, 5:z] joins[JOIN 2 (= t.a u.a), JOIN 3 (= v.b u.b), LEFT 4 "
     "(= w.c t.c), RIGHT 5 (= z.d t.d)] several"},
    {"SELECT * FROM ((t LEFT JOIN u ON t.a = u.a) JOIN v ON v.b = t.b) WHERE t.a > 1",
     "SELECT cols[*] all from[1:t, 2:u, 3:v] joins[LEFT 2 (= t.a u.a), JOIN 3 (= v.b t.b)] several where (> "
     "t.a 1)"},
    {"SELECT a, COUNT(*) FROM t GROUP BY a, t.b, 2 HAVING SUM(c) > 1 ORDER BY 2 DESC, a ASC, t.c DESCENDING "
     "NOCASE TOP 10 LOCALE \"German (Standard)\" ENCRYPTED WITH 'secret' NOJOINOPTIMIZE",
     "SELECT cols[a, COUNT(*)] from[1:t] group[a, t.b, #2] having (> (SUM c) 1) order[#2 DESC, a, t.c DESC] "
     "NOCASE top 10 locale 1031 encrypted 'secret' nojoinoptimize"},
    {"SELECT a FROM t ENCRYPTED WITH ''", "SELECT cols[a] from[1:t] unencrypted"},
    {"SELECT a FROM t UNION SELECT b FROM u UNION ALL (SELECT c FROM v) ORDER BY 1 TOP 5",
     "SELECT cols[a] from[1:t] order[#1] top 5 UNION {SELECT cols[b] from[1:u]} UNION ALL {SELECT paren "
     "cols[c] from[1:v]}"},
    {"(SELECT a FROM t) ORDER BY a", "SELECT paren cols[a] from[1:t] order[a]"},
    {"SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE u.c = ?) AND d = ?",
     "SELECT cols[a] from[1:t] where (AND (IN a {SELECT cols[b] from[1:u] where (= u.c ?1)}) (= d ?2))"},
    {"SELECT a FROM t WHERE a NOT IN (SELECT b FROM u WHERE b IN (SELECT c FROM v))",
     "SELECT cols[a] from[1:t] where (NOT IN a {SELECT cols[b] from[1:u] where (IN b {SELECT cols[c] "
     "from[1:v]})})"},
    {"SELECT a FROM t TOP 3 LOCALE x", "ERROR 11949: Invalid locale 'x' specified after LOCALE keyword"},
    {"SELECT a FROM t ORDER top",
     "ERROR 11949: BY keyword expected after ORDER keyword, instead found 'top'"},
    {"SELECT a FROM t RANGE", "ERROR 11949: End of SELECT statement expected, instead found 'RANGE'"},
    {"SELECT a FROM [select], \"from\" WHERE [select].a = 1; garbage 'never read",
     "SELECT cols[a] from[1:select, 2:from] several where (= select.a 1)"},
};

// An INSERT without a column list shows "targets[*]". In INSERT ... SELECT the COMMIT clause
// belongs to the insert although it follows the select, so "interval 100 flush" stands before
// "query{...}". The target of an UPDATE is source 1, and naming it again in FROM adds no second
// entry, even in another case: UPDATE t ... FROM T JOIN u gives "from[1:t, 2:u]". Parameters count
// in text order, so the one in SET is ?1 and the one in WHERE ?2.
const DumpCase kDataChanges[] = {
    {"INSERT INTO t VALUES (1, 'a', ?, NULL)", "INSERT from[1:t] targets[*] values[1, 'a', ?1, NULL]"},
    {"INSERT INTO t x (a, b) SELECT c, d FROM u WHERE c > ? COMMIT INTERVAL 100 FLUSH",
     "INSERT from[1:t x] targets[a, b] interval 100 flush query{SELECT cols[c, d] from[1:u] where (> c ?1)}"},
    {"INSERT INTO t (SELECT c FROM u UNION SELECT d FROM v) COMMIT FLUSH",
     "INSERT from[1:t] targets[*] flush query{SELECT cols[c] from[1:u] UNION {SELECT cols[d] from[1:v]}}"},
    {"INSERT INTO t SELECT c FROM u COMMIT INTERVAL 5",
     "INSERT from[1:t] targets[*] interval 5 query{SELECT cols[c] from[1:u]}"},
    {"UPDATE t SET a = 1, b = b + ? WHERE c = ? COMMIT FLUSH NOJOINOPTIMIZE",
     "UPDATE from[1:t] set[a=1, b=(+ b ?1)] where (= c ?2) flush nojoinoptimize"},
    {"UPDATE t AS x SET a = y.b FROM t x, u y WHERE x.c = y.c",
     "UPDATE from[1:t x, 2:u y] several set[a=y.b] where (= x.c y.c)"},
    {"UPDATE t SET a = 1 FROM T JOIN u ON t.c = u.c",
     "UPDATE from[1:t, 2:u] joins[JOIN 2 (= t.c u.c)] several set[a=1]"},
    {"UPDATE t SET a = 1 FROM t, u", "UPDATE from[1:t, 2:u] several set[a=1]"},
    {"DELETE FROM t WHERE a = 1", "DELETE from[1:t] where (= a 1)"},
    {"DELETE FROM t x LEFT JOIN u y ON x.a = y.a, v WHERE y.a IS NULL COMMIT INTERVAL 10 NOJOINOPTIMIZE",
     "DELETE from[1:t x, 2:u y, 3:v] joins[LEFT 2 (= x.a y.a)] several where (IS NULL y.a NULL) interval 10 "
     "nojoinoptimize"},
};

// Sizes are those of the tree, not of the text: VARCHAR(20) becomes STRING:21 and CHAR(10) has
// size 11. Compression words turn into numbers, DUPBYTE 1, TRAILBYTE 2 and FULL 3. The constraint
// name pk does not appear in the dump. A DESCRIPTION straight after a column belongs to that
// column, while one after the index clauses describes the table. Stop words are split after the
// strings are joined: 'and or' + ' the' gives and,or,the. The comma between the last column and
// PRIMARY KEY may be left out, as the second row shows.
const DumpCase kDefinitions[] = {
    {"CREATE TABLE t (a INTEGER, b VARCHAR(20) NOT NULL DEFAULT 'x', PRIMARY KEY (a))",
     "CREATE TABLE table t fields[a INTEGER:4; b STRING:21 notnull default 'x'] keys[(a)]"},
    {"CREATE TABLE t (a INTEGER DESCRIPTION 'Key' PRIMARY KEY (a) INDEX PAGE SIZE 8192)",
     "CREATE TABLE table t fields[a INTEGER:4 desc 'Key'] keys[(a)] pagesize 8192"},
    {"CREATE TABLE IF NOT EXISTS db\\t (a AUTOINC, b CHAR(10) DESCRIPTION 'B' NOT NULL DEFAULT 'x' MIN 'a' "
     "MAXIMUM 'z' CHARCASE UPPER COMPRESS 9, c DECIMAL(20,2) DEFAULT 1.5, d TIMESTAMP DEFAULT "
     "CURRENT_TIMESTAMP, e MEMO, f BYTES(16), CONSTRAINT pk UNIQUE NOCASE PRIMARY KEY (a, b DESC) COMPRESS "
     "FULL TEXT INDEX (e, b) STOP WORDS 'and or' + ' the' SPACE CHARS ' -' INCLUDE CHARS '_' DESCRIPTION "
     "'Table' INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 LOCALE [English (United States)] ENCRYPTED WITH 'pw' "
     "USER "
     "MAJOR VERSION 2 USER MINOR VERSION 3 LAST AUTOINC -5)",
     "CREATE TABLE ifnotexists table db\\t fields[a INTEGER/29:4; b STRING/31:11 desc 'B' notnull default "
     "'x' min 'a' max 'z' charcase 2 compress 9; c BCD:34,2 default '1.5'; d TIMESTAMP:8 default "
     "'CURRENT_TIMESTAMP'; e BLOB/22:0; f BYTES:16] keys[UNIQUE NOCASE (a, b DESC) compress 3] text(e, b) "
     "stopwords[and,or,the] space ' -' include '_' description 'Table' pagesize 8192 blocksize 1024 locale "
     "1033 "
     "encrypted 'pw' major 2 minor 3 lastautoinc -5"},
    {"CREATE TABLE t (a INTEGER, TEXT INDEX (a))", "CREATE TABLE table t fields[a INTEGER:4] text(a)"},
    {"CREATE TABLE t (a INTEGER LAST AUTOINC +7)", "CREATE TABLE table t fields[a INTEGER:4] lastautoinc 7"},
    {"CREATE UNIQUE NOCASE INDEX i ON t (a)", "CREATE INDEX table t keys[UNIQUE NOCASE i(a)]"},
    {"CREATE INDEX IF NOT EXISTS i ON db\\t (a ASC, b DESC) COMPRESS DUPBYTE",
     "CREATE INDEX ifnotexists table db\\t keys[i(a, b DESC) compress 1]"},
    {"ALTER TABLE t ADD c INTEGER AT 2, DROP d, REDEFINE e f VARCHAR(30)",
     "ALTER TABLE table t fields[ADD c INTEGER:4 at 2; DROP d; REDEFINE e>f STRING:31]"},
    {"ALTER TABLE t", "ALTER TABLE table t"},
    {"ALTER TABLE t ADD COLUMN c DATE NOT NULL, REDEFINE e INTEGER DESCRIPTION 'E' NOBACKUP",
     "ALTER TABLE table t fields[ADD c DATE:4 notnull; REDEFINE e INTEGER:4 desc 'E'] nobackup"},
    {"ALTER TABLE t DROP CONSTRAINT pk PRIMARY KEY, ADD PRIMARY KEY (a) COMPRESS TRAILBYTE, REDEFINE UNIQUE "
     "PRIMARY KEY (b)",
     "ALTER TABLE table t keys[DROP PRIMARY KEY; ADD (a) compress 2; REDEFINE UNIQUE (b)]"},
    {"ALTER TABLE t DROP COLUMN d, ADD x SMALLINT DESCRIPTION 'X' INDEX PAGE SIZE 1024 NOBACKUP",
     "ALTER TABLE table t fields[DROP d; ADD x SMALLINT:2 desc 'X'] pagesize 1024 nobackup"},
};

const DumpCase kMaintenance[] = {
    {"EMPTY TABLE t", "EMPTY TABLE table t"},
    {"VERIFY TABLE IF EXISTS t", "VERIFY TABLE ifexists table t"},
    {"UPGRADE TABLE db\\t", "UPGRADE TABLE table db\\t"},
    {"DROP TABLE IF EXISTS \"my table\";", "DROP TABLE ifexists table my table"},
    {"REPAIR TABLE t FORCEINDEXREBUILD", "REPAIR TABLE table t force"},
    {"OPTIMIZE TABLE t ON i NOBACKUP", "OPTIMIZE TABLE table t index i nobackup"},
    {"OPTIMIZE TABLE t NOBACKUP", "OPTIMIZE TABLE table t nobackup"},
    {"RENAME TABLE IF EXISTS t TO db\\u", "RENAME TABLE ifexists table t to db\\u"},
    {"DROP INDEX t.i", "DROP INDEX table t index i"},
    {"DROP INDEX IF EXISTS db\\t.i", "DROP INDEX ifexists table db\\t index i"},
    {"EXPORT TABLE t TO \"out.txt\" DELIMITER ','", "EXPORT TABLE table t file out.txt delimiter ','"},
    {"IMPORT TABLE t FROM [in.csv] DELIMITER '\t' WITH HEADERS COLUMNS a, \"b\" DATE 'dd/mm/yyyy' TIME "
     "'hh:mm' DECIMAL ','",
     "IMPORT TABLE table t file in.csv delimiter '\t' headers columns[a, b] date 'dd/mm/yyyy' time 'hh:mm' "
     "decimal ','"},
    {"IMPORT TABLE IF EXISTS t FROM f DELIMITER ';' COLUMNS a, b DATE 'yyyymmdd'",
     "IMPORT TABLE ifexists table t file f delimiter ';' columns[a, b] date 'yyyymmdd'"},
    {"START TRANSACTION", "START TRANSACTION"},
    {"ROLLBACK WORK", "ROLLBACK"},
    {"rollback", "ROLLBACK"},
    {"COMMIT WORK FLUSH", "COMMIT flush"},
    {"COMMIT FLUSH", "COMMIT flush"},
    {"COMMIT", "COMMIT"},
};

// Takes a pointer and a count because the tables differ in length. EXPECT_EQ lets the remaining
// rows run after a mismatch, and the statement text is added to the message since the failing line
// number is the same for all rows. Each row also goes through the node check in PrepareToDump.
void ExpectDumps(const DumpCase* cases, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ(PrepareToDump(cases[i].Text), cases[i].Expected) << "text: " << cases[i].Text;
}

}  // namespace

// std::size is taken here, where the array's type is still known; inside ExpectDumps only a
// pointer is left. A row added to the table is therefore run without further changes.
TEST(StatementDump, Select) { ExpectDumps(kSelects, std::size(kSelects)); }
TEST(StatementDump, InsertUpdateDelete) { ExpectDumps(kDataChanges, std::size(kDataChanges)); }
TEST(StatementDump, TableAndIndexDefinitions) { ExpectDumps(kDefinitions, std::size(kDefinitions)); }
// Covers the statements that carry no column definitions or expressions, so their dumps are mostly
// the kind, the names and a few options.
TEST(StatementDump, MaintenanceTransferAndTransactions) {
    ExpectDumps(kMaintenance, std::size(kMaintenance));
}
