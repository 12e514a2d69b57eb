// Goal: 10,000 filter texts parsed per second (items_per_second). SQLite's
// sqlite3_prepare_v2 on the same conditions as WHERE clauses runs beside it
// for comparison.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/expression_parser.h"

namespace {

// Built on the first call and then shared, so both benchmarks time the same sixteen conditions. A
// column named here must also exist in the table made for SQLite below, or that statement fails to
// prepare.
const std::vector<std::string>& FilterTexts() {
    static const std::vector<std::string> texts = {
        "Name = 'Smith'",
        "Age > 30 AND Age <= 65",
        "Name = 'x' AND Age > 30 OR NOT Active",
        "City IN ('Paris', 'London', 'Rome', 'Madrid')",
        "Name LIKE 'Sm%' AND City <> 'Oslo'",
        "Born BETWEEN 1950 AND 1980",
        "UPPER(Name) = 'SMITH' OR LOWER(City) = 'paris'",
        "(Age + 5) * 2 - Score / 3 >= 100",
        "Notes IS NULL OR Notes = ''",
        "SUBSTRING(Name FROM 1 FOR 3) = 'Smi' AND LENGTH(City) > 4",
        "Score > 12.75 AND Score < 99.5 AND Age <> 40",
        "ABS(Score - 50) < 10 OR ROUND(Score, 1) = 42.5",
        "Name = 'a' OR Name = 'b' OR Name = 'c' OR Name = 'd' OR Name = 'e'",
        "COALESCE(City, 'none') = 'none' AND Active = TRUE",
        "City NOT IN ('Oslo', 'Bergen') AND Name NOT LIKE '%son'",
        "Age * Age + Score * Score > 1000 AND (Age > 18 OR Active = FALSE)",
    };
    return texts;
}

// One parser object serves all the texts, so its construction stays outside the timing. Error code
// and context are likewise set once, before the loop.
void BM_ParseFilterExpressions(benchmark::State& state) {
    TExpressionParser parser;
    parser.ErrorCode = 10051;
    parser.Context = "filter expression";
    const auto& texts = FilterTexts();
    for (auto _ : state) {
        for (const std::string& text : texts) {
            parser.SetText(text);
            // Steps onto the first token of the new text. The order for each text is set, step,
            // parse.
            parser.NextToken();
            // The holder goes out of scope after each text, so the cost of destroying it is part
            // of the measured time.
            TExpressionHolder tree(parser.ParseExpression(epoPredicates));
            // Without this the compiler would be free to drop work whose result is unused.
            benchmark::DoNotOptimize(tree.get());
        }
    }
    // Counts texts and not passes: 1,000 iterations over 16 texts give 16,000 items, which makes
    // items_per_second comparable with the goal.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
}
BENCHMARK(BM_ParseFilterExpressions);

// SQLite's own LIKE, IN and functions are close enough for the comparison;
// SUBSTRING ... FROM ... FOR and a few others are written in its dialect.
std::string ForSqlite(std::string text) {
    // Matched by exact, case-sensitive text. The SUBSTRING entry covers one particular call, so a
    // filter text with other arguments needs an entry of its own.
    const std::pair<const char*, const char*> rewrites[] = {
        {"SUBSTRING(Name FROM 1 FOR 3)", "substr(Name, 1, 3)"},
        {"TRUE", "1"},
        {"FALSE", "0"},
    };
    for (const auto& [from, to] : rewrites) {
        // Replaces the first occurrence only, which is enough while no text holds the same pattern
        // twice. "Active = TRUE" becomes "Active = 1". The text is a by-value copy, so the shared
        // list stays unchanged.
        const auto at = text.find(from);
        if (at != std::string::npos) text.replace(at, std::string(from).size(), to);
    }
    return "SELECT * FROM t WHERE " + text;
}

// SQLite resolves column names while preparing, so the table has to exist first, though it can
// stay empty because no statement is ever stepped.
void BM_SqlitePrepareWhereClauses(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db,
                 "CREATE TABLE t (Name TEXT, Age INTEGER, Active INTEGER, City TEXT, Born INTEGER, "
                 "Score REAL, Notes TEXT)",
                 nullptr, nullptr, nullptr);
    std::vector<std::string> statements;
    // The rewriting is done before the loop to keep string work out of the timing.
    for (const std::string& text : FilterTexts()) statements.push_back(ForSqlite(text));
    for (auto _ : state) {
        for (const std::string& sql : statements) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) !=
                SQLITE_OK) {
                state.SkipWithError(sqlite3_errmsg(db));
                break;
            }
            // Freed inside the loop, as the expression tree is above. An unfinalized statement
            // would also make sqlite3_close refuse to close the database.
            sqlite3_finalize(statement);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * statements.size()));
    sqlite3_close(db);
}
BENCHMARK(BM_SqlitePrepareWhereClauses);

}  // namespace
