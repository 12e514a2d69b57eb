// SQL statements written once and run twice: on a local database and on the
// same database through a server on loopback, with the same rows expected.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"
#include "dbengine/sql/query_statement.h"
#include "transports_fixture.h"

namespace {

// Turns results into short strings, so that one table of expected texts serves both the local and
// the remote run.
class StatementTransports : public CursorTransports {
protected:
    // The rows of a result as "Name:Age;...", from its first row on.
    static std::string Rows(TDataCursor* c) {
        // A statement that is not a SELECT has no cursor, and the tables expect "none" for it.
        if (!c) return "none";
        std::string rows;
        std::vector<uint8_t> record = c->NewRecordBuffer();
        // Starts from the first row wherever Execute left the cursor. The walk ends at the first
        // code other than 0.
        c->SetToBegin();
        while (c->GetNextRecord(record.data()) == 0) {
            if (!rows.empty()) rows += ';';
            rows += NameOf(*c, record.data());
            // A result of one column gives only names, as in "Ada;Bea;Cy". The second column is
            // read as a 32-bit integer whatever it is called, so Age * 2 is shown too.
            if (c->GetFieldCount() >= 2) rows += ":" + std::to_string(AgeOf(*c, record.data()));
        }
        return rows;
    }
    static TStatementParameter Integer(int32_t value) {
        TStatementParameter p;
        p.Definition.SetDataType(dtInteger);
        p.Definition.ComputePhysical();
        // Five bytes: the first stays 1 and the value is copied over the other four.
        p.Value.assign(5, 1);
        std::memcpy(p.Value.data() + 1, &value, 4);
        return p;
    }
};

// One statement with its expected outcome. When Error is set the statement has to throw, so Rows
// and Affected are not compared.
struct TSqlCase {
    const char* Sql;
    bool Live;
    std::vector<int32_t> Parameters;
    const char* Rows;  // "none": not a SELECT
    int32_t Affected;
    uint16_t Error;  // 0: none
};

TEST_P(StatementTransports, StatementsGiveTheSameRowsBothWays) {
    // The order matters, as each statement works on the rows the earlier ones left. The inserts
    // give Ada 41, Bea 25 and Cy 30; the update makes Cy 31 and the delete removes Ada, which
    // leaves "Bea:25;Cy:31".
    const TSqlCase cases[] = {
        {"INSERT INTO People (Name, Age) VALUES ('Ada', 41)", false, {}, "none", 1, 0},
        {"INSERT INTO People (Name, Age) VALUES ('Bea', ?)", false, {25}, "none", 1, 0},
        {"INSERT INTO People (Name, Age) VALUES ('Cy', 30)", false, {}, "none", 1, 0},
        {"SELECT Name, Age FROM People ORDER BY Name", false, {}, "Ada:41;Bea:25;Cy:30", 3, 0},
        {"SELECT * FROM People WHERE Age > 26", false, {}, "Ada:41;Cy:30", 2, 0},
        {"SELECT * FROM People", true, {}, "Ada:41;Bea:25;Cy:30", 3, 0},
        {"SELECT Name FROM People", true, {}, "Ada;Bea;Cy", 3, 0},
        // a computed column of a live result is the server's, on either side
        {"SELECT Name, Age * 2 AS Twice FROM People WHERE Age > 26", true, {}, "Ada:82;Cy:60", 2, 0},
        {"SELECT Name, Age FROM People WHERE Age IN (SELECT Age FROM People WHERE Age < 35)",
         true,
         {},
         "Bea:25;Cy:30",
         2,
         0},
        {"SELECT Name, Age FROM People WHERE Age = ?", false, {30}, "Cy:30", 1, 0},
        {"UPDATE People SET Age = Age + 1 WHERE Name = 'Cy'", false, {}, "none", 1, 0},
        {"DELETE FROM People WHERE Age > 40", false, {}, "none", 1, 0},
        {"SELECT * FROM People", false, {}, "Bea:25;Cy:31", 2, 0},
        {"SELECT Nothing FROM People", false, {}, "", 0, ISAM_SQLPARSE},
        {"SELECT * FROM Nowhere", false, {}, "", 0, ISAM_OSENOENT},
    };
    Run([&](TDataDirectory& database) {
        for (const TSqlCase& c : cases) {
            SCOPED_TRACE(c.Sql);
            TQueryStatement statement(&database);
            // Set before Prepare, so that it holds for the whole life of the statement.
            statement.RequestLive = c.Live;
            try {
                statement.Prepare(c.Sql);
                std::vector<TStatementParameter> parameters;
                for (int32_t value : c.Parameters) parameters.push_back(Integer(value));
                TDataCursor* result = statement.Execute(parameters);
                // Reached only when nothing was thrown, so a row that expects an error fails here
                // if the error does not come.
                EXPECT_EQ(c.Error, 0);
                EXPECT_EQ(result, statement.GetResultCursor());
                EXPECT_EQ(Rows(result), c.Rows);
                EXPECT_EQ(statement.RowsAffected, c.Affected);
                EXPECT_GE(statement.ExecutionTime, 0);
                if (c.Live) { EXPECT_TRUE(statement.LiveResult); }
            } catch (const EIsamEngineError& e) { EXPECT_EQ(e.ErrorCode(), c.Error) << e.what(); }
        }
    });
}

// The query progress handler stops a running SELECT; remotely it answers
// the server's abort question.
TEST_P(StatementTransports, ProgressHandlerAbortsTheQuery) {
    Run([&](TDataDirectory& database) {
        {
            TQueryStatement insert(&database);
            insert.Prepare("INSERT INTO People (Name, Age) VALUES ('X', 1)");
            // Prepared once and executed 40 times, which gives 40 equal rows that all match the
            // query below.
            for (int32_t i = 0; i < 40; ++i) insert.Execute();
        }
        TQueryStatement statement(&database);
        statement.Prepare("SELECT Name FROM People WHERE Age > 0");
        std::vector<int> seen;
        statement.OnQueryProgress = [&](int percent, bool& stop) {
            seen.push_back(percent);
            stop = percent >= 40;
        };
        TDataCursor* result = statement.Execute();
        ASSERT_FALSE(seen.empty());
        // The call that asked to stop is the last one; the handler is not called again after it.
        EXPECT_EQ(seen.back(), 40);
        // The query stopped partway, with some of the 40 rows but not all. Its cursor stays usable
        // and holds just the rows found so far.
        EXPECT_GT(statement.RowsAffected, 0);
        EXPECT_LT(statement.RowsAffected, 40);
        EXPECT_EQ(result->GetRecordCount(), statement.RowsAffected);
    });
}

// The result of an executed SELECT is saved as a table of the database.
TEST_P(StatementTransports, SaveResultWritesATable) {
    Run([&](TDataDirectory& database) {
        TQueryStatement insert(&database);
        insert.Prepare("INSERT INTO People (Name, Age) VALUES ('Ada', 41)");
        insert.Execute();
        TQueryStatement statement(&database);
        statement.Prepare("SELECT Name, Age FROM People");
        statement.Execute();
        // Saves the result that the statement itself holds, so Execute has to come first.
        statement.SaveResult("", "Saved", false);
        // A second statement reads the saved table by name, so the rows come from the database and
        // not from the first result.
        TQueryStatement check(&database);
        check.Prepare("SELECT * FROM Saved");
        EXPECT_EQ(Rows(check.Execute()), "Ada:41");
    });
}

// Runs each test above once per transport, with the transport in the test's name.
INSTANTIATE_TEST_SUITE_P(Transports, StatementTransports,
                         ::testing::Values(TTransport::Local, TTransport::Remote), TransportName);

}  // namespace
