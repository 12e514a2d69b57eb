/*
 * Builds on the table fixture to give a test a path from plain integers to comparable text:
 * IntegerTable makes and fills a table, Prepare turns SQL into a statement, and Rows reads a
 * cursor back as one string. IntegerTable and Prepare both work on the inherited database member,
 * so a statement can name the tables made just before it. SetUp and TearDown wrap the base
 * fixture's own, and TearDown ends by putting an active engine back for whichever test runs next.
 */
#pragma once
// An engine with one session on a scratch folder holding small tables for
// the planner's and the join scan's tests, a statement prepared on it and
// the rows of a result as text.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/core/data_types.h"
#include "dbengine/core/utils.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/tables_fixture.h"

class SqlFixture : public TablesFixture {
protected:
    // The fixture's engine goes with it; the program's tests share one, so a
    // new one stands in its place afterwards.
    void TearDown() override {
        TablesFixture::TearDown();
        TDataEngine* next = CreateEngineObject();
        // The factory is set before Activate, the same order as in the program-wide environment
        // that makes the first engine.
        next->SetSessionFactory(&DataSessionFactory());
        next->Activate();
    }

    void SetUp() override {
        TablesFixture::SetUp();
        // Uses the inherited session and folder, so the base SetUp has to run first.
        session->SetPrivateDirectory(folder);
    }

    // Creates table name with integer fields (the first one the primary key
    // when keyed) and appends the rows (a missing value stays NULL).
    void IntegerTable(const std::string& name, const std::vector<std::string>& fields,
                      const std::vector<std::vector<int>>& rows, bool keyed = false) {
        // Field numbers start at 1, so fields[0] becomes field 1; the PutFieldData call below
        // counts the same way.
        std::vector<TFieldDefinition> defs;
        for (std::size_t i = 0; i < fields.size(); ++i)
            defs.push_back(MakeField(int32_t(i + 1), fields[i], dtInteger));
        std::vector<TIndexDefinition> indexes(IndexSlotCount);
        if (keyed) {
            // The key has one part: position 0 in the key points at field number 1, which is
            // fields[0]. It is unique, so rows for a keyed table need distinct first values.
            indexes[0].SetFieldCount(1);
            indexes[0].SetFieldNumber(0, 1);
            indexes[0].SetUnique(true);
        }
        TDataCursor c(database);
        c.SetTableName(name);
        c.Exclusive = true;
        c.CreateTable(0, 1, indexes.data(), 0, defs.data(), int32_t(defs.size()), true, -1, 512, 1024, "", "",
                      false, 0);
        c.Open();
        // One buffer serves all rows, so InitRecord has to run for each row or values of the
        // previous one would carry over.
        std::vector<uint8_t> r = c.NewRecordBuffer();
        for (const auto& row : rows) {
            c.InitRecord(r.data());
            // Runs to the row's own length, so only trailing values can be left out: {7} in a
            // table of three fields gives 7, NULL, NULL.
            for (std::size_t i = 0; i < row.size(); ++i) {
                int32_t v = row[i];
                c.PutFieldData(int32_t(i + 1), r.data(), &v);
            }
            c.AppendRecord(r.data());
        }
        c.Close();
    }

    // The rows as "a,b;c,d" with NULL as "-", or "ERROR <message>".
    static std::string Rows(TDataCursor* cursor) {
        std::string out;
        // A null cursor and an empty result both give "", so a test that must tell them apart has
        // to check the cursor itself.
        if (!cursor) return out;
        std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
        cursor->SetToBegin();
        // Any non-zero result ends the loop, and the text then holds the rows read so far.
        while (cursor->GetNextRecord(record.data()) == 0) {
            if (!out.empty()) out += ";";
            for (std::int32_t n = 1; n <= cursor->GetFieldCount(); ++n) {
                const TFieldDefinition* d = cursor->FieldDefByNumber(n);
                if (d->Bytes[485]) continue;  // hidden
                if (n > 1) out += ",";
                // Zeroed for each field, so that a string shorter than the buffer is sure to end
                // at a zero byte when it is read as a C string below.
                std::uint8_t value[600] = {};
                // True means the field is NULL, not that the read succeeded.
                if (cursor->GetFieldData(n, record.data(), value)) {
                    out += "-";
                    continue;
                }
                switch (d->GetDataType()) {
                case dtInteger: {
                    std::int32_t v;
                    // Copied out rather than read through a cast pointer, because the byte buffer
                    // need not be aligned for the wider type.
                    std::memcpy(&v, value, 4);
                    out += std::to_string(v);
                    break;
                }
                case dtLargeInt: {
                    std::int64_t v;
                    std::memcpy(&v, value, 8);
                    out += std::to_string(v);
                    break;
                }
                case dtFloat: {
                    double v;
                    std::memcpy(&v, value, 8);
                    char text[32];
                    // %g keeps six significant digits, so 0.5 prints as 0.5 but 1234567 as
                    // 1.23457e+06; expected texts have to allow for that.
                    std::snprintf(text, sizeof text, "%g", v);
                    out += text;
                    break;
                }
                case dtString: out += "'" + std::string(reinterpret_cast<const char*>(value)) + "'"; break;
                case dtBcd: {
                    TBcd bcd;
                    std::memcpy(&bcd, value, sizeof bcd);
                    char text[40];
                    // The currency value is an integer count of ten-thousandths: 12.5 arrives as
                    // 125000 and prints as 12.5000.
                    std::snprintf(text, sizeof text, "%.4f",
                                  static_cast<double>(BcdToCurrency(bcd)) / 10000.0);
                    out += text;
                    break;
                }
                case dtBlob: {
                    // Takes the field's place inside the record, not the copy in value, which
                    // serves here only for the NULL test above.
                    const auto bytes = cursor->ReadBlobValue(record.data() + d->GetOffset());
                    out += "'" + std::string(bytes.begin(), bytes.end()) + "'";
                    break;
                }
                // Types without a case, such as dates and booleans, show as a question mark
                // instead of failing.
                default: out += "?";
                }
            }
        }
        return out;
    }

    // The caller owns the statement; held in a local variable of the test body it is gone before
    // TearDown runs. If Prepare throws, the statement is freed and the exception reaches the test.
    std::unique_ptr<TQueryStatement> Prepare(const std::string& text) {
        auto statement = std::make_unique<TQueryStatement>(database);
        statement->Prepare(text);
        return statement;
    }
};
