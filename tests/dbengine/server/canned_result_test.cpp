// A statement's result behaves the same whether its rows are still kept in
// memory or already written into its table: walked, numbered, hashed,
// bookmarked, located, switched to record order, executed again after a
// half read and saved with INTO, locally and through the server's remote
// cursor.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dbengine/core/data_types.h"
#include "dbengine/sql/query_statement.h"
#include "transports_fixture.h"

namespace {

class CannedResult : public CursorTransports {
protected:
    void FillPeople(TDataDirectory& database) {
        const char* names[] = {"Ada", "Bea", "Cy",  "Dee", "Eve", "Fay",
                               "Gus", "Hal", "Ida", "Jo",  "Kay", "Lu"};
        const int32_t ages[] = {41, 25, 30, 25, 52, 30, 19, 41, 30, 67, 25, 44};
        for (int i = 0; i < 12; ++i) {
            TQueryStatement insert(&database);
            insert.Prepare(std::string("INSERT INTO People (Name, Age) VALUES ('") + names[i] + "', " +
                           std::to_string(ages[i]) + ")");
            insert.Execute();
        }
    }
    // A row as text: every column, its RecordHash, RecordID and record number.
    static std::string RowText(TDataCursor& c, const uint8_t* record) {
        std::string text;
        for (int32_t n = 1; n <= c.GetFieldCount(); ++n) {
            const TFieldDefinition* d = c.FieldDefByNumber(n);
            alignas(8) char value[600] = {};
            const bool isNull = c.GetFieldData(n, record, value);
            if (isNull) {
                text += "null";
            } else if (d->GetDataType() == dtString) {
                text += value;
            } else {
                int32_t v = 0;
                std::memcpy(&v, value, 4);
                text += std::to_string(v);
            }
            text += ",";
        }
        uint8_t hash[16] = {};
        c.ReadFieldValue(*c.GetSourceFieldDef(FieldNumberRecordHash), record, hash);
        for (uint8_t b : hash) text += "0123456789abcdef"[b >> 4];
        return text + "#" + std::to_string(TDataCursor::GetRecordID(record)) + "@" +
               std::to_string(c.GetRecNo());
    }
    // The rows from the current position on, forward or backward; each
    // row's RecordHash is that of its bytes.
    static std::vector<std::string> Rows(TDataCursor& c, bool forward = true) {
        std::vector<std::string> rows;
        std::vector<uint8_t> r = c.NewRecordBuffer();
        while ((forward ? c.GetNextRecord(r.data()) : c.GetPriorRecord(r.data())) == 0) {
            rows.push_back(RowText(c, r.data()));
            uint8_t stored[16] = {};
            c.ReadFieldValue(*c.GetSourceFieldDef(FieldNumberRecordHash), r.data(), stored);
            std::vector<uint8_t> copy = r;
            c.ComputeRecordHash(copy.data());
            EXPECT_EQ(0, std::memcmp(stored, copy.data() + 9, 16)) << rows.back();
        }
        return rows;
    }
    // Another execution may number its rows' RecordIDs on.
    static std::vector<std::string> WithoutRecordIDs(std::vector<std::string> rows) {
        for (std::string& row : rows) row.erase(row.find('#'), row.find('@') - row.find('#'));
        return rows;
    }
    static std::vector<std::string> WholeWalk(TDataCursor& c) {
        c.SetToBegin();
        return Rows(c);
    }
};

TEST_P(CannedResult, AResultBehavesAlikeInMemoryAndInItsTable) {
    const char* statements[] = {
        "SELECT Name, Age FROM People",
        "SELECT Name, Age FROM People WHERE Age > 26 ORDER BY Age DESC",
        "SELECT DISTINCT Age FROM People",
        "SELECT Age, COUNT(*) FROM People GROUP BY Age",
        "SELECT a.Name, b.Name FROM People a, People b WHERE a.Age = b.Age AND a.Name < b.Name",
        "SELECT Name FROM People WHERE Age < 30 UNION SELECT Name FROM People WHERE Age > 40",
        "SELECT Name, Age FROM People ORDER BY Age, Name TOP 3",
        "SELECT Name FROM People WHERE Age > 100",
    };
    Run([&](TDataDirectory& database) {
        FillPeople(database);
        for (const char* sql : statements) {
            SCOPED_TRACE(sql);
            TQueryStatement statement(&database);
            statement.Prepare(sql);
            TDataCursor* result = statement.Execute();
            ASSERT_NE(result, nullptr);
            // As the execution left it, before the table is asked for anything.
            const std::vector<std::string> rows = WholeWalk(*result);
            const auto count = int32_t(rows.size());
            EXPECT_EQ(result->GetRecordCount(), count);
            EXPECT_EQ(statement.RowsAffected, count);
            result->SetToEnd();
            std::vector<std::string> backward = Rows(*result, false);
            EXPECT_EQ(std::vector<std::string>(backward.rbegin(), backward.rend()), rows);

            // Again, walked half way; a bookmark, a locate and a record
            // number need the table: the walk goes on where it was.
            result = statement.Execute();
            const std::vector<std::string> again = WholeWalk(*result);
            EXPECT_EQ(WithoutRecordIDs(again), WithoutRecordIDs(rows));
            result->SetToBegin();
            std::vector<uint8_t> r = result->NewRecordBuffer();
            std::vector<std::string> resumed;
            for (int32_t i = 0; i < count / 2 && result->GetNextRecord(r.data()) == 0; ++i)
                resumed.push_back(RowText(*result, r.data()));
            if (!resumed.empty()) {
                const int32_t recNo = result->GetRecNo();
                const std::vector<uint8_t> values = r;
                const std::vector<uint8_t> mark = result->GetBookmark();
                ASSERT_TRUE(result->SetToBookmark(mark.data()));
                EXPECT_EQ(result->GetRecNo(), recNo);
                const int16_t field = 1;
                if (!result->GetFieldData(1, values.data(), nullptr)) {
                    ASSERT_TRUE(result->Locate(1, &field, nullptr, 0, false, values.data()));
                }
                ASSERT_TRUE(result->SetToRecNo(recNo));
                ASSERT_EQ(result->GetCurrentRecord(r.data()), 0);
                EXPECT_EQ(RowText(*result, r.data()), resumed.back());
            }
            for (const std::string& row : Rows(*result)) resumed.push_back(row);
            EXPECT_EQ(resumed, again);
            // Now from the table.
            EXPECT_TRUE(result->SetToRecNo(1) || count == 0);
            EXPECT_EQ(WholeWalk(*result), again);
            EXPECT_EQ(result->GetRecordCount(), count);

            // Executed again after a half read: the rows of a new execution.
            result = statement.Execute();
            result->SetToBegin();
            for (int32_t i = 0; i < count / 2; ++i) result->GetNextRecord(r.data());
            result = statement.Execute();
            EXPECT_EQ(WithoutRecordIDs(WholeWalk(*result)), WithoutRecordIDs(rows));
            EXPECT_EQ(statement.RowsAffected, count);

            // Record order holds the same rows (a remote cursor has no
            // record order to choose: the server selects indexes by name).
            if (!Remote()) {
                result->SetIndexNumber(NoIndex);
                result->SetToBegin();
                std::vector<std::string> inOrder = Rows(*result);
                result->SetIndexNumber(0);
                EXPECT_EQ(inOrder.size(), rows.size());
            }
        }
    });
}

// A result saved with INTO is an ordinary table holding the rows the same
// statement gives without INTO.
TEST_P(CannedResult, IntoTableHoldsTheRowsOfTheResult) {
    Run([&](TDataDirectory& database) {
        FillPeople(database);
        TQueryStatement plain(&database);
        plain.Prepare("SELECT Name, Age FROM People WHERE Age < 45 ORDER BY Name");
        TDataCursor* result = plain.Execute();
        std::vector<std::string> names;
        std::vector<uint8_t> r = result->NewRecordBuffer();
        result->SetToBegin();
        while (result->GetNextRecord(r.data()) == 0) names.push_back(NameOf(*result, r.data()));
        {
            TQueryStatement into(&database);
            into.Prepare("SELECT Name, Age INTO Young FROM People WHERE Age < 45 ORDER BY Name");
            into.Execute();
        }
        TDataCursor table(&database);
        table.SetTableName("Young");
        table.Open();
        table.SetToBegin();
        EXPECT_EQ(Walk(table, true), names);
        EXPECT_EQ(table.GetRecordCount(), int32_t(names.size()));
        table.Close();
    });
}

INSTANTIATE_TEST_SUITE_P(BothWays, CannedResult, ::testing::Values(TTransport::Local, TTransport::Remote),
                         TransportName);

}  // namespace
