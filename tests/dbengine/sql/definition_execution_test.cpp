// The definition and maintenance statements through the statement handle:
// what the folder and the table look like after each, their errors and
// codes, the progress and the data-lost question handed to the statement's
// handlers, the transfer to and from text files and the verify and repair
// log.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "dbengine/core/data_session.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"
#include "sql_fixture.h"
#include "support/temp_folder.h"

namespace {

// Feeds SQL text through statement handles and compares the outcome with short strings. Run cuts
// the text into statements and hands them in turn to RunOne, which connects the statement's
// handlers to the fixture's progress, steps, log and question before preparing and executing it.
// Describe then opens the table with a cursor of its own and renders columns, indexes and rows as
// one line, using FieldText, KeyText and ValueText. The three lists keep growing from statement to
// statement, and question stays in force until it is assigned again, so a test has to clear or
// replace them between the runs it wants to tell apart.
class Definition : public SqlFixture {
protected:
    void SetUp() override {
        SqlFixture::SetUp();
        // The trailing true gives t a primary key on its first column, seen as key(Id) in the
        // expected strings; w goes without one. X runs against the order of Id so that a change of
        // key visibly reorders the rows, and G repeats 1 in rows 1 and 3 so that a unique key on
        // it meets exactly one violation.
        IntegerTable("t", {"Id", "X", "G"}, {{1, 30, 1}, {2, 10, 2}, {3, 20, 1}}, true);
        IntegerTable("w", {"A"}, {{7}});
    }

    // Runs statements separated by " ; " on one handle each; the rows
    // affected of the last, or "ERROR <code>" (the message for SQL errors).
    std::string Run(const std::string& statements) {
        std::string result;
        std::size_t from = 0;
        // The last piece ends at size(), which puts from three past it and ends the loop: in "A ;
        // B" the pieces start at 0 and 4, and from then becomes 8 against a size of 5.
        while (from <= statements.size()) {
            std::size_t to = statements.find(" ; ", from);
            // The separator includes its blanks, so a quoted ';' given as a DELIMITER does not
            // split a statement.
            if (to == std::string::npos) to = statements.size();
            result = RunOne(statements.substr(from, to - from));
            // Stopping here keeps a later statement's result from replacing the error, and leaves
            // the table as the failing statement left it for Describe to look at.
            if (result.rfind("ERROR", 0) == 0) break;
            from = to + 3;
        }
        return result;
    }

    // The handle lives only for this call, so it is gone before the test looks at the table. An
    // engine error becomes text; an exception of another type passes through to the test
    // framework.
    std::string RunOne(const std::string& sql) {
        try {
            TQueryStatement statement(database);
            statement.OnProgress = [this](int percent) { progress.push_back(percent); };
            statement.OnSteppedProgress = [this](const std::string& step, int) { steps.push_back(step); };
            statement.OnStatusMessage = [this](const std::string& text) { log.push_back(text); };
            // Whatever the test last stored is used. With nothing stored the statement has no one
            // to ask, and the DROP G case of StatementsLeaveTheirTables expects the alter to go
            // ahead then.
            statement.OnQuestion = question;
            statement.Prepare(sql);
            // The statements run through here yield no cursor, so a SELECT would fail this check.
            // It is an EXPECT, so the rows affected are still returned.
            EXPECT_EQ(statement.Execute(), nullptr) << sql;
            return std::to_string(statement.RowsAffected);
        } catch (const EIsamEngineError& e) {
            // SQL errors share the one code ISAM_SQLPARSE, so the number would not tell them apart
            // and the message is compared instead; for the others the number is enough.
            return "ERROR " +
                   (e.ErrorCode() == ISAM_SQLPARSE ? e.Context().Message : std::to_string(e.ErrorCode()));
        }
    }

    // Only strings carry their declared size, so VARCHAR(20) gives S20. A type without a case of
    // its own shows as T and its number, which keeps an unexpected type visible in a failed
    // comparison.
    static std::string TypeName(const TFieldDefinition& d) {
        switch (d.GetDataType()) {
        case dtString: return "S" + std::to_string(d.GetDeclaredSize());
        case dtInteger: return "I";
        case dtSmallInt: return "SI";
        case dtFloat: return "F";
        case dtBlob: return "B";
        default: return "T" + std::to_string(d.GetDataType());
        }
    }

    // The parts come in a fixed order whatever the order of the clauses in the SQL: a required b
    // VARCHAR(20) with default x and description B gives b:S20!=x'B'. An empty default or
    // description looks the same as none.
    static std::string FieldText(const TFieldDefinition& d) {
        std::string out = d.GetName() + ":" + TypeName(d);
        if (d.GetRequired()) out += "!";
        if (!d.GetDefault().empty()) out += "=" + d.GetDefault();
        if (!d.GetDescription().empty()) out += "'" + d.GetDescription() + "'";
        return out;
    }

    static std::string KeyText(TDataCursor& c, const TIndexDefinition& d) {
        std::string out = "(";
        for (int i = 0; i < d.GetFieldCount(); ++i) {
            // Key fields may be the record ID or record hash, which are not columns of the table.
            // Their numbers are compared as signed 16-bit values and must be sorted out before
            // FieldDefByNumber, which is asked for real columns only.
            const auto number = std::int16_t(d.GetFieldNumber(i));
            if (i > 0) out += ",";
            out += number == FieldNumberRecordID     ? "RecordID"
                   : number == FieldNumberRecordHash ? "RecordHash"
                                                     : c.FieldDefByNumber(number)->GetName();
            // The mark follows the name it belongs to: PRIMARY KEY (a DESC, b) gives (a-,b).
            if (d.GetFieldDescending(i)) out += "-";
        }
        return out + ")";
    }

    static std::string ValueText(TDataCursor& c, const TFieldDefinition& d, const std::uint8_t* record) {
        // Has to be large enough for the longest string read plus its terminator, since the bytes
        // are taken as a C string below. The zero fill leaves a defined value in bytes the read
        // does not write.
        std::uint8_t value[600] = {};
        // A true result means NULL, and the buffer is then not looked at.
        if (c.ReadFieldValue(d, record, value)) return "-";
        if (d.GetDataType() == dtString) return reinterpret_cast<const char*>(value);
        std::int32_t v = 0;
        // Whatever is not a string is read as a 32-bit integer, which fits the INTEGER columns of
        // the tables described with rows in them. Rows with a column of another type need a branch
        // of their own before they can be compared.
        std::memcpy(&v, value, 4);
        return std::to_string(v);
    }

    // "fields | indexes | rows": fields as name:type (! required, =default,
    // 'description'), the primary key as key(...) unless it is RecordID,
    // secondary indexes as name(...) with u unique and n no case, a
    // descending key field with "-", the text index as text(...), the rows
    // in primary-index order with NULL as "-"; "none" when there is no such
    // table.
    std::string Describe(const std::string& name) {
        if (!database->TableExists(name)) return "none";
        TDataCursor c(database);
        c.SetTableName(name);
        c.Open();
        std::string out;
        for (const TFieldDefinition& d : c.FieldDefs) out += (out.empty() ? "" : ",") + FieldText(d);
        out += " |";
        // Slot 0 is the primary index. Secondary indexes follow from slot 1 up to and including
        // their count, and the text index has a slot of its own that the loop does not reach.
        if (!c.IsPrimaryIndexDefault()) out += " key" + KeyText(c, *c.Table->GetIndexDef(0));
        for (std::int32_t n = 1; n <= c.GetSecondaryIndexCount(); ++n) {
            const TIndexDefinition& d = *c.Table->GetIndexDef(n);
            out += " " + d.GetName() + (d.GetUnique() ? "u" : "") + (d.GetCaseInsensitive() ? "n" : "") +
                   KeyText(c, d);
        }
        // The slot's definition can be read whether or not the table has a text index; a field
        // count of zero means there is none.
        if (c.Table->GetIndexDef(TextIndexSlot)->GetFieldCount() > 0)
            out += " text" + KeyText(c, *c.Table->GetIndexDef(TextIndexSlot));
        out += " |";
        std::vector<std::uint8_t> record = c.NewRecordBuffer();
        c.SetToBegin();
        std::string rows;
        while (c.GetNextRecord(record.data()) == 0) {
            // The blank after the last bar comes with the first row, so the text for an empty
            // table ends in the bar itself. Expected strings must follow this exactly.
            rows += rows.empty() ? " " : ";";
            for (std::size_t i = 0; i < c.FieldDefs.size(); ++i)
                rows += (i ? "," : "") + ValueText(c, c.FieldDefs[i], record.data());
        }
        c.Close();
        return out + rows;
    }

    // Filled by the handlers set in RunOne and not emptied by SetUp. A check on front(), back() or
    // emptiness needs a clear() before the statement it is about.
    std::vector<int> progress;
    std::vector<std::string> steps;
    std::vector<std::string> log;
    TDataLostHandler question;
};

TEST_F(Definition, StatementsLeaveTheirTables) {
    // The untouched table, expected wherever a statement is refused, has nothing to do or undoes
    // its own work. It is also what a renamed t must look like under its new name.
    const std::string t = "Id:I,X:I,G:I | key(Id) | 1,30,1;2,10,2;3,20,1";
    const struct {
        const char* sql;
        const char* result;
        // The table described afterwards, not necessarily the one the SQL names first: RENAME
        // TABLE t TO u appears twice, once to see u hold the rows and once to see t gone.
        const char* table;
        // A std::string, unlike its neighbours, so that a case can take its value from t above.
        std::string after;
    } cases[] = {
        // CREATE TABLE
        {"CREATE TABLE n (a INTEGER, b VARCHAR(20) NOT NULL DEFAULT 'x' DESCRIPTION 'Table')", "0", "n",
         "a:I,b:S20!=x | |"},
        {"CREATE TABLE n (a INTEGER, b VARCHAR(20) DESCRIPTION 'B' NOT NULL DEFAULT 'x')", "0", "n",
         "a:I,b:S20!=x'B' | |"},
        {"CREATE TABLE n (a INTEGER, b CHAR(5), PRIMARY KEY (a DESC, b))", "0", "n",
         "a:I,b:S5 | key(a-,b) |"},
        {"CREATE TABLE n (a INTEGER, b VARCHAR(9), TEXT INDEX (b))", "0", "n", "a:I,b:S9 | text(b) |"},
        {"CREATE TABLE n (a INTEGER, PRIMARY KEY (a, recordhash DESC))", "0", "n",
         "a:I | key(a,RecordHash-) |"},
        {"CREATE TABLE IF NOT EXISTS t (a INTEGER)", "0", "t", t},
        {"CREATE TABLE t (a INTEGER)", "ERROR 13060", "t", t},
        {"CREATE TABLE n (a INTEGER, PRIMARY KEY (z))", "ERROR Invalid field name 'z' specified for index ''",
         "n", "none"},
        {"CREATE TABLE n (a VARCHAR(5), TEXT INDEX (a, q))",
         "ERROR Invalid field name 'q' specified for text index", "n", "none"},
        {"CREATE TABLE n (a INTEGER, a SMALLINT)", "ERROR 10038", "n", "none"},
        // names and texts that do not fit their definitions are refused, not cut
        {"CREATE TABLE n (a123456789b123456789c123456789d123456789e123456789f123456789g INTEGER)",
         "ERROR Column name longer than 60 characters: "
         "'a123456789b123456789c123456789d123456789e123456789f123456789g'",
         "n", "none"},
        {"CREATE INDEX a123456789b123456789c123456789d123456789e123456789f123456789g ON t (X)",
         "ERROR Index name longer than 60 characters: "
         "'a123456789b123456789c123456789d123456789e123456789f123456789g'",
         "t", t},
        // ALTER TABLE
        {"ALTER TABLE t ADD c INTEGER AT 1", "0", "t",
         "c:I,Id:I,X:I,G:I | key(Id) | -,1,30,1;-,2,10,2;-,3,20,1"},
        {"ALTER TABLE t ADD c VARCHAR(4) DEFAULT 'q'", "0", "t",
         "Id:I,X:I,G:I,c:S4=q | key(Id) | 1,30,1,q;2,10,2,q;3,20,1,q"},
        {"ALTER TABLE t REDEFINE X DESCRIPTION 'Ex' NOT NULL ; ALTER TABLE t REDEFINE X VARCHAR(40)", "0",
         "t", "Id:I,X:S40!'Ex',G:I | key(Id) | 1,30,1;2,10,2;3,20,1"},
        {"ALTER TABLE t REDEFINE X Y", "0", "t", "Id:I,Y:I,G:I | key(Id) | 1,30,1;2,10,2;3,20,1"},
        {"ALTER TABLE t REDEFINE G AT 1", "0", "t", "G:I,Id:I,X:I | key(Id) | 1,1,30;2,2,10;1,3,20"},
        {"ALTER TABLE t DROP G", "0", "t", "Id:I,X:I | key(Id) | 1,30;2,10;3,20"},
        {"ALTER TABLE t DROP Nope", "ERROR Column Nope not found", "t", t},
        {"ALTER TABLE t REDEFINE Nope INTEGER", "ERROR Column Nope not found", "t", t},
        {"ALTER TABLE t ADD PRIMARY KEY (X)", "ERROR Cannot REDEFINE the primary key using the ADD keyword",
         "t", t},
        {"ALTER TABLE t DROP PRIMARY KEY, ADD PRIMARY KEY (X)", "0", "t",
         "Id:I,X:I,G:I | key(X) | 2,10,2;3,20,1;1,30,1"},
        {"ALTER TABLE t REDEFINE PRIMARY KEY (G DESC, Id)", "0", "t",
         "Id:I,X:I,G:I | key(G-,Id) | 2,10,2;1,30,1;3,20,1"},
        {"ALTER TABLE t DROP PRIMARY KEY", "0", "t", "Id:I,X:I,G:I | | 1,30,1;2,10,2;3,20,1"},
        {"ALTER TABLE w ADD PRIMARY KEY (A)", "0", "w", "A:I | key(A) | 7"},
        {"ALTER TABLE w ADD PRIMARY KEY (B)", "ERROR Invalid field name 'B' specified for index ''", "w",
         "A:I | | 7"},
        {"ALTER TABLE nope ADD c INTEGER", "ERROR 11010", "nope", "none"},
        // indexes
        {"CREATE INDEX i ON t (X DESC)", "0", "t", "Id:I,X:I,G:I | key(Id) i(X-) | 1,30,1;2,10,2;3,20,1"},
        {"CREATE UNIQUE NOCASE INDEX i ON t (X, G)", "0", "t",
         "Id:I,X:I,G:I | key(Id) iun(X,G) | 1,30,1;2,10,2;3,20,1"},
        {"CREATE INDEX i ON t (X) ; CREATE INDEX IF NOT EXISTS i ON t (G)", "0", "t",
         "Id:I,X:I,G:I | key(Id) i(X) | 1,30,1;2,10,2;3,20,1"},
        {"CREATE INDEX i ON t (X) ; CREATE INDEX i ON t (G)", "ERROR 10027", "t",
         "Id:I,X:I,G:I | key(Id) i(X) | 1,30,1;2,10,2;3,20,1"},
        {"CREATE INDEX i ON t (Nope)", "ERROR Invalid field name 'Nope' specified for index 'i'", "t", t},
        {"CREATE INDEX i ON nope (X)", "ERROR 11010", "nope", "none"},
        {"CREATE INDEX i ON t (X) ; DROP INDEX t.i", "0", "t", t},
        {"DROP INDEX t.PRIMARY", "0", "t", "Id:I,X:I,G:I | | 1,30,1;2,10,2;3,20,1"},
        {"DROP INDEX t.primary", "0", "t", "Id:I,X:I,G:I | | 1,30,1;2,10,2;3,20,1"},
        {"DROP INDEX IF EXISTS w.PRIMARY", "0", "w", "A:I | | 7"},
        {"DROP INDEX t.nope", "ERROR 10022", "t", t},
        {"DROP INDEX IF EXISTS t.nope", "0", "t", t},
        // DROP and RENAME
        {"DROP TABLE t", "0", "t", "none"},
        {"DROP TABLE nope", "ERROR 11010", "nope", "none"},
        {"DROP TABLE IF EXISTS nope", "0", "nope", "none"},
        {"RENAME TABLE t TO u", "0", "u", t},
        {"RENAME TABLE t TO u", "0", "t", "none"},
        // the rename is refused before anything moves and leaves both tables alone
        {"RENAME TABLE t TO w", "ERROR 13060", "t", t},
        {"RENAME TABLE t TO w", "ERROR 13060", "w", "A:I | | 7"},
        {"RENAME TABLE IF EXISTS nope TO u", "0", "u", "none"},
        // maintenance
        {"EMPTY TABLE t", "3", "t", "Id:I,X:I,G:I | key(Id) |"},
        {"EMPTY TABLE IF EXISTS nope", "0", "nope", "none"},
        {"EMPTY TABLE nope", "ERROR 11010", "nope", "none"},
        {"OPTIMIZE TABLE t", "3", "t", t},
        {"CREATE INDEX i ON t (X) ; OPTIMIZE TABLE t ON i NOBACKUP", "3", "t",
         "Id:I,X:I,G:I | key(Id) i(X) | 1,30,1;2,10,2;3,20,1"},
        {"OPTIMIZE TABLE t ON nope", "ERROR 10022", "t", t},
        {"VERIFY TABLE t", "0", "t", t},
        {"REPAIR TABLE t FORCEINDEXREBUILD", "0", "t", t},
        {"UPGRADE TABLE t", "0", "t", t},
        {"VERIFY TABLE IF EXISTS nope", "0", "nope", "none"},
        // a table statement inside a transaction
        {"START TRANSACTION ; CREATE TABLE n (a INTEGER)", "ERROR 11314", "n", "none"},
    };
    for (const auto& c : cases) {
        // The first pass takes down what the framework set up, and the last SetUp is matched by
        // the framework's own TearDown. Each case so starts from fresh tables, and the transaction
        // left open by the last case ends up in a TearDown too.
        TearDown();
        SetUp();
        EXPECT_EQ(Run(c.sql), c.result) << c.sql;
        EXPECT_EQ(Describe(c.table), c.after) << c.sql;
    }
}

// One prepared statement is executed three times while other handles change the table in between,
// so each run has to find the table as it is at that moment: three rows, then one, then no table
// at all.
TEST_F(Definition, StatementsRunAgainOnNewExecutions) {
    TQueryStatement statement(database);
    statement.Prepare("EMPTY TABLE IF EXISTS t");
    statement.Execute();
    EXPECT_EQ(statement.RowsAffected, 3);
    EXPECT_EQ(Run("INSERT INTO t VALUES (9, 9, 9)"), "1");
    statement.Execute();
    EXPECT_EQ(statement.RowsAffected, 1);
    EXPECT_EQ(Describe("t"), "Id:I,X:I,G:I | key(Id) |");
    // a run that has nothing to do affects no rows
    EXPECT_EQ(Run("DROP TABLE t"), "0");
    // The count of the previous run was 1, so this fails if RowsAffected is not reset when IF
    // EXISTS finds no table.
    statement.Execute();
    EXPECT_EQ(statement.RowsAffected, 0);
}

TEST_F(Definition, TablesInAnotherFolderAndBadFolders) {
    TTempFolder other;
    const std::string path = other.Path();
    // In the C++ literal, \\n is a backslash followed by the table name n, not a line break. The
    // SQL names the folder in quotes, then a backslash, then the table.
    EXPECT_EQ(Run("CREATE TABLE \"" + path + "\"\\n (a INTEGER)"), "0");
    // Path() ends in a separator, as the names appended to it below show; the last character is
    // cut off to open the folder without it.
    TDataDirectory* there = session->OpenDataDirectory("", path.substr(0, path.size() - 1));
    EXPECT_TRUE(there->TableExists("n"));
    EXPECT_FALSE(database->TableExists("n"));
    EXPECT_EQ(Run("DROP TABLE \"" + path + "\"\\n"), "0");
    EXPECT_FALSE(there->TableExists("n"));

    // A missing folder gives the same code as a missing table, and so does a missing folder or
    // file for the two text transfers.
    EXPECT_EQ(Run("CREATE TABLE \"" + path + "no/such\"\\n (a INTEGER)"), "ERROR 11010");
    EXPECT_EQ(Run("EXPORT TABLE t TO \"" + path + "no/such/t.txt\" DELIMITER ','"), "ERROR 11010");
    EXPECT_EQ(Run("IMPORT TABLE t FROM \"" + path + "missing.txt\" DELIMITER ','"), "ERROR 11010");
}

TEST_F(Definition, ExportAndImportThroughTextFiles) {
    TTempFolder files;
    const std::string all = files / "all.txt", some = files / "some.txt";
    EXPECT_EQ(Run("EXPORT TABLE t TO \"" + all + "\" DELIMITER ';' WITH HEADERS"), "3");
    EXPECT_EQ(files.ReadFile("all.txt"), "Id;X;G\r\n1;30;1\r\n2;10;2\r\n3;20;1\r\n");
    EXPECT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    // The COLUMNS list sets the order in the file, not the table: G comes first, so row 3 (Id 3, G
    // 1) is written as 1,3.
    EXPECT_EQ(Run("EXPORT TABLE t TO \"" + some + "\" DELIMITER ',' COLUMNS G, Id"), "3");
    EXPECT_EQ(files.ReadFile("some.txt"), "1,1\r\n2,2\r\n1,3\r\n");
    // Aimed at the file just written. The imports below still read its three lines, so the refused
    // export must leave its content alone.
    EXPECT_EQ(Run("EXPORT TABLE t TO \"" + some + "\" DELIMITER ',' COLUMNS G, Nope"), "ERROR 9985");

    EXPECT_EQ(Run("CREATE TABLE n (Id INTEGER, X INTEGER, G INTEGER, PRIMARY KEY (Id))"), "0");
    // Without this the 100 left by the exports could satisfy the check after the import.
    progress.clear();
    EXPECT_EQ(Run("IMPORT TABLE n FROM \"" + all + "\" DELIMITER ';' WITH HEADERS"), "3");
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(Describe("n"), "Id:I,X:I,G:I | key(Id) | 1,30,1;2,10,2;3,20,1");
    EXPECT_EQ(Run("EMPTY TABLE n ; IMPORT TABLE n FROM \"" + some + "\" DELIMITER ',' COLUMNS X, Id"), "3");
    EXPECT_EQ(Describe("n"), "Id:I,X:I,G:I | key(Id) | 1,1,-;2,2,-;3,1,-");
    // a duplicate key stops the import with the table's error
    EXPECT_EQ(Run("IMPORT TABLE n FROM \"" + some + "\" DELIMITER ',' COLUMNS X, Id"), "ERROR 9729");
}

TEST_F(Definition, ProgressOfLongOperationsReachesTheStatement) {
    // The statements work on the same t one after another, so the index and the column added first
    // are there when the table is optimized.
    for (const char* sql : {"CREATE INDEX i ON t (X)", "ALTER TABLE t ADD c INTEGER", "OPTIMIZE TABLE t"}) {
        progress.clear();
        // OPTIMIZE reports the three rows of the table as affected, the other two report none.
        EXPECT_EQ(Run(sql), sql[0] == 'O' ? "3" : "0") << sql;
        ASSERT_FALSE(progress.empty()) << sql;
        EXPECT_EQ(progress.back(), 100) << sql;
    }
    // statements without a long operation report nothing
    progress.clear();
    EXPECT_EQ(Run("DROP TABLE w"), "0");
    EXPECT_TRUE(progress.empty());
}

TEST_F(Definition, DataLostQuestionDecidesWhetherTheAlterGoesOn) {
    std::vector<std::string> asked;
    // Builds a handler with fixed answers. The list is captured by reference and so must outlive
    // the handler, while the two flags are copied because they are gone once this outer call
    // returns.
    const auto answer = [&](bool goOn, bool stopAsking) {
        return [&asked, goOn, stopAsking](TDataLossCause cause, const std::string& context, bool& go,
                                          bool& stop) {
            // Kept as the cause's number and the context, here the name of the column: "3 G".
            asked.push_back(std::to_string(int(cause)) + " " + context);
            go = goOn;
            stop = stopAsking;
        };
    };
    // answered no: the alter stops and the table stays as it was
    question = answer(false, false);
    // A refusal is not an error: the result is still 0. The single entry in asked shows that the
    // alter ended at the first row instead of going on to ask about the others.
    EXPECT_EQ(Run("ALTER TABLE t DROP G"), "0");
    EXPECT_EQ(asked, std::vector<std::string>{"3 G"});
    EXPECT_EQ(Describe("t"), "Id:I,X:I,G:I | key(Id) | 1,30,1;2,10,2;3,20,1");
    // answered yes for every row
    asked.clear();
    question = answer(true, false);
    EXPECT_EQ(Run("ALTER TABLE t DROP G"), "0");
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_EQ(Describe("t"), "Id:I,X:I | key(Id) | 1,30;2,10;3,20");
    // answered yes once and never asked again
    asked.clear();
    question = answer(true, true);
    // G went in the step before, so X is the column left to lose. All three rows lose a value, yet
    // the stop flag set with the first answer keeps it at one question.
    EXPECT_EQ(Run("ALTER TABLE t DROP X"), "0");
    EXPECT_EQ(asked, std::vector<std::string>{"3 X"});
    EXPECT_EQ(Describe("t"), "Id:I | key(Id) | 1;2;3");
}

TEST_F(Definition, KeyViolationsOfANewIndexAreAsked) {
    std::vector<TDataLossCause> asked;
    question = [&](TDataLossCause cause, const std::string&, bool& goOn, bool&) {
        asked.push_back(cause);
        goOn = false;
    };
    // Rows 1 and 3 both have G = 1, so there is one violation. Answered no, the statement ends
    // without an error and the index is not there afterwards.
    EXPECT_EQ(Run("CREATE UNIQUE INDEX g ON t (G)"), "0");
    EXPECT_EQ(asked, std::vector<TDataLossCause>{dlKeyViolation});
    EXPECT_EQ(Describe("t"), "Id:I,X:I,G:I | key(Id) | 1,30,1;2,10,2;3,20,1");

    question = [&](TDataLossCause cause, const std::string&, bool& goOn, bool&) {
        asked.push_back(cause);
        goOn = true;
    };
    EXPECT_EQ(Run("ALTER TABLE t DROP PRIMARY KEY, ADD PRIMARY KEY (G)"), "0");
    // The list was not cleared, so this is the one question from the refused index plus one from
    // the new primary key.
    EXPECT_EQ(asked.size(), 2u);
    // Going on costs the row that breaks the key: row 3 repeats the G of row 1 and is dropped, and
    // the other two stand in the order of G.
    EXPECT_EQ(Describe("t"), "Id:I,X:I,G:I | key(G) | 1,30,1;2,10,2");
}

TEST_F(Definition, VerifyAndRepairReportTheirStepsAndLog) {
    EXPECT_EQ(Run("VERIFY TABLE t"), "0");
    // An ASSERT, because front() and back() on an empty vector are undefined and the test must not
    // reach them.
    ASSERT_GE(log.size(), 2u);
    // A time follows the prefix and differs from run to run, so only the start of the line is
    // compared.
    EXPECT_EQ(log.front().rfind("Verification of table t started at ", 0), 0u) << log.front();
    EXPECT_EQ(log.back().rfind("Verification of table t completed at ", 0), 0u) << log.back();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), "Verifying headers");
    log.clear();
    steps.clear();
    EXPECT_EQ(Run("REPAIR TABLE t"), "0");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().rfind("Repair of table t started at ", 0), 0u) << log.front();
    EXPECT_EQ(steps.front(), "Repairing headers");
    log.clear();
    // An upgrade that is given up still counts as a successful statement with 0 rows; the single
    // log line is the only sign of it.
    EXPECT_EQ(Run("UPGRADE TABLE t"), "0");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log.front().find("upgrade aborted"), std::string::npos) << log.front();
}

TEST_F(Definition, EncryptedTableIsCreatedWithItsPasswordAndAltered) {
    EXPECT_EQ(Run("CREATE TABLE n (a VARCHAR(10), TEXT INDEX (a) STOP WORDS 'the an' ENCRYPTED WITH 'pw')"),
              "0");
    // the statement lent the password to the session only while it ran
    EXPECT_FALSE(session->HasPassword("pw"));
    // From here on the session itself holds the password, which the cursor and the ALTER below
    // rely on.
    session->AddPassword("pw");
    TDataCursor c(database);
    c.SetTableName("n");
    EXPECT_TRUE(c.GetEncrypted());
    EXPECT_EQ(Run("ALTER TABLE n ADD b INTEGER"), "0");
    EXPECT_EQ(Describe("n"), "a:S10,b:I | text(a) |");
    c.Open();
    // The two stop words given at CREATE must still be there after the ALTER that added b.
    EXPECT_EQ(c.GetTextIndexStopWords().Count(), 2);
    c.Close();
    EXPECT_EQ(Run("ALTER TABLE n ENCRYPTED WITH ''"), "0");
    // Describe has to open the table without the password in the session, which shows that the
    // last ALTER left n readable without it.
    session->RemovePassword("pw");
    EXPECT_EQ(Describe("n"), "a:S10,b:I | text(a) |");
}

}  // namespace
