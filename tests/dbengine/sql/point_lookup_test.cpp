// The look-up of one row by its key through a prepared statement, in a
// table many times larger than its record cache: most records then come
// from the file past the full cache, and every look-up still sees what the
// table holds, its own transaction's unwritten changes and another
// session's commits included.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dbengine/core/data_types.h"
#include "sql_fixture.h"

namespace {

class PointLookup : public SqlFixture {
protected:
    static constexpr int kRows = 600;

    static std::string Run(TDataDirectory* where, const std::string& sql) {
        TQueryStatement s(where);
        s.Prepare(sql);
        return Rows(s.Execute());
    }

    // Every key of 1..last in a scattered order (and one past them).
    static std::vector<int> ScatteredKeys(int last) {
        std::vector<int> keys;
        for (int i = 0; i <= last; ++i) keys.push_back(int(std::int64_t(i) * 7919 % (last + 1)) + 1);
        return keys;
    }
};

TEST_F(PointLookup, LookUpsPastAFullRecordCacheSeeEveryChange) {
    // A record cache of a few records: the table is a hundred times larger.
    engine->MaxTableDataBufferSize = 128;
    TDataSession* other = engine->NewSession();
    for (const bool memory : {false, true}) {
        const char* where = memory ? "memory" : "folder";
        TDataDirectory* home = memory ? session->OpenDataDirectory("Memory", "") : database;
        TDataDirectory* elsewhere =
            memory ? other->OpenDataDirectory("Memory", "") : other->OpenDataDirectory("", folder);
        std::swap(database, home);
        std::vector<std::vector<int>> rows;
        for (int id = 1; id <= kRows; ++id) rows.push_back({id, id * 10});
        IntegerTable("p", {"Id", "X"}, rows, true);
        auto byId = Prepare("SELECT * FROM p WHERE Id = ?");
        auto find = [&](std::int32_t id) {
            TExpToken* p = byId->Parameters.at(0);
            p->DataType = dtInteger;
            p->SetDataSize(4);
            p->IsNull = 0;
            std::memcpy(p->Value(), &id, 4);
            return Rows(byId->Execute());
        };
        // What each key should find: X by Id, 0 for no row.
        std::vector<int> x(kRows + 41, 0);
        for (int id = 1; id <= kRows; ++id) x[size_t(id)] = id * 10;
        auto checkAll = [&](const std::string& when) {
            for (int id : ScatteredKeys(kRows + 39)) {
                const std::string expected =
                    x[size_t(id)] == 0 ? "" : std::to_string(id) + "," + std::to_string(x[size_t(id)]);
                ASSERT_EQ(find(id), expected) << where << ", " << when << ", Id " << id;
            }
        };
        checkAll("as filled");
        checkAll("again");

        // Inside a transaction: changed records and new ones the files do
        // not hold yet.
        database->StartTransaction();
        EXPECT_EQ(Run(database, "UPDATE p SET X = 0 - Id WHERE Id BETWEEN 251 AND 350"), "") << where;
        for (int id = kRows + 1; id <= kRows + 20; ++id)
            EXPECT_EQ(Run(database, "INSERT INTO p VALUES (" + std::to_string(id) + ", 7)"), "") << where;
        const std::vector<int> committed = x;
        for (int id = 251; id <= 350; ++id) x[size_t(id)] = -id;
        for (int id = kRows + 1; id <= kRows + 20; ++id) x[size_t(id)] = 7;
        checkAll("inside a transaction");
        database->Rollback();
        x = committed;
        checkAll("after the rollback");

        // Another session's commits.
        Run(elsewhere, "UPDATE p SET X = 1 WHERE Id > 590");
        Run(elsewhere, "DELETE FROM p WHERE Id <= 3");
        Run(elsewhere, "INSERT INTO p VALUES (" + std::to_string(kRows + 30) + ", 30)");
        for (int id = 591; id <= kRows; ++id) x[size_t(id)] = 1;
        for (int id = 1; id <= 3; ++id) x[size_t(id)] = 0;
        x[size_t(kRows + 30)] = 30;
        checkAll("after another session's changes");
        byId.reset();
        std::swap(database, home);
    }
    other->FreeAllDatabases();
    engine->FreeSession(other);
}

}  // namespace
