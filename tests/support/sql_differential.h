#pragma once

// Generated SELECTs run by our SQL engine and by SQLite over the same
// generated tables; the rows must be the same multiset (the same sequence
// where ORDER BY fixes it). Written once for every way our engine is reached.
//
// Where the two dialects differ on purpose the generator keeps out of the way:
// - NULL rules: our comparisons are two-valued (NULL = NULL is true, x <> 5 is
//   true for a NULL x, NOT looks at the value bytes, an ordering comparison of
//   strings reads NULL as the empty string), SQLite's are three-valued. An
//   atom is written bare only where both agree: an atom that is false for a
//   NULL operand under an even number of NOTs, one that is true for a NULL
//   operand under an odd number; anywhere else it is guarded as
//   (x IS NOT NULL AND atom). Column-to-column equality between two nullable
//   columns is always guarded; a join compares a key, never NULL, with a
//   reference that may be NULL (on either side: below an outer row without
//   a match the tables stand at their ends and match nothing), or two
//   nullable columns under such a guard.
// - IN and NOT IN compare with our = (a NULL is in a list or a sub-select's
//   result that holds NULL; a value not found is NOT IN even when one does),
//   where SQLite's answer is unknown. A list or sub-select that may hold
//   NULL reads on SQLite's side as IS tests or EXISTS (... IS x), both
//   two-valued like ours; a bare IN (sub-select) reads a column without NULLs.
// - Strings hold lower-case letters only and are never empty (LIKE ignores
//   case in SQLite, and an empty string may read back as NULL here); no string
//   concatenation (NULL concatenates as the empty string here).
// - No '/' (SQLite divides integers as integers, we give a float) and values
//   small enough that 32-bit arithmetic never wraps; floats are multiples of
//   0.25, so sums are exact.
// - AVG over no values is 0 here and NULL in SQLite: SQLite's side reads
//   COALESCE(AVG(x), 0); HAVING never tests an AVG.
// - HAVING takes no COUNT(*) here (no '*' in HAVING), and no BETWEEN, IN or
//   LIKE.
// - A plain column that HAVING tests stands in the list after aggregates of
//   it; SQLite's side keeps the same text (an AVG read through COALESCE).
// - A WHERE comparison of columns of two tables becomes a join condition
//   here, which a join tree with an outer join may refuse ("... is target of
//   multiple join conditions"): with an outer join, WHERE compares columns of
//   one table only.
// - A join written after an outer join hangs under the outer join's table
//   here: a LEFT JOIN b ON .. JOIN c ON b.K = c.Id is a LEFT JOIN (b JOIN c)
//   and SQLite's side says so with parentheses.
// - TOP (SQLite: LIMIT) only with an ORDER BY that is unique on the rows (our
//   TOP drops a row whose ORDER BY values tie with one already kept).
// - UNION compares each member's rows with those already kept, not the
//   first member's rows among themselves: a UNION's first member is DISTINCT.
// - ORDER BY on a nullable column puts NULL first ascending and last
//   descending in both.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/tables_fixture.h"

namespace sql_differential {

// The rows of a result, each one line of its values ("NULL", numbers as
// %.10g, strings quoted).
using TRows = std::vector<std::string>;

inline std::string NumberText(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", v == 0 ? 0.0 : v);
    return text;
}

// One query in both dialects; orderKeys: the result positions (0-based) of
// the ORDER BY columns; totalOrder: the ORDER BY makes the rows' order unique.
struct TQueryPair {
    std::string ours, theirs;
    std::vector<int> orderKeys;
    bool totalOrder = false;
};

// ---- generated data ------------------------------------------------------------

// Three tables a (60 rows), b (30), c (15), each Id (key, never NULL), K (a
// reference: a.K to b.Id, b.K to c.Id, c.K to a.Id, sometimes NULL or
// dangling), N (small integer), S (short lower-case word), F (multiple of 0.25).
struct TRow {
    int id;
    int k, n;
    std::string s;
    double f;
    bool kNull, nNull, sNull, fNull;
};

struct TTableData {
    const char* name;
    int rows, refRows;
    std::vector<TRow> data;
};

inline const char* const kWords[] = {"ab", "abc", "b", "ba", "bca", "c", "cab", "dd", "ada", "bb"};

inline std::vector<TTableData> MakeData() {
    std::vector<TTableData> tables = {{"a", 60, 30, {}}, {"b", 30, 15, {}}, {"c", 15, 60, {}}};
    std::mt19937 random(20261212);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    for (auto& t : tables)
        for (int id = 1; id <= t.rows; ++id) {
            TRow r{};
            r.id = id;
            r.k = 1 + pick(t.refRows + 3);  // a few dangling references
            r.kNull = pick(8) == 0;
            r.n = pick(10);
            r.nNull = pick(6) == 0;
            r.s = kWords[pick(10)];
            r.sNull = pick(6) == 0;
            r.f = pick(40) * 0.25 - 2;
            r.fNull = pick(6) == 0;
            t.data.push_back(r);
        }
    return tables;
}

// ---- the query generator ---------------------------------------------------------

// IS NULL, or COALESCE(x, sentinel) = sentinel (a sentinel no row holds).
constexpr bool kIsNullRuns = true;

struct TColumn {
    std::string name;  // qualified
    char type;         // 'i' integer, 'f' float, 's' string
    bool nullable;
};

class TQueryGenerator {
public:
    explicit TQueryGenerator(unsigned seed) : random_(seed) {}

    TQueryPair Next() {
        Setup();
        TQueryPair q;
        switch (Pick(11)) {
        case 0:
        case 1:
        case 2: q = Grouped(); break;
        case 3: q = AggregateOnly(); break;
        case 4: q = Union(); break;
        case 10: q = PlainHaving(); break;
        default: q = Plain();
        }
        Substitute(q.ours, oursFrom_);
        Substitute(q.theirs, theirsFrom_);
        for (size_t i = 0; i < inTexts_.size(); ++i) {
            Substitute(q.ours, inTexts_[i].first, InMark(i));
            Substitute(q.theirs, inTexts_[i].second, InMark(i));
        }
        return q;
    }

private:
    int Pick(int n) { return int(random_() % unsigned(n)); }
    bool Chance(int percent) { return Pick(100) < percent; }
    template <class T>
    const T& OneOf(const std::vector<T>& items) {
        return items[size_t(Pick(int(items.size())))];
    }

    // The FROM clause stands as a mark in the texts until the end.
    static void Substitute(std::string& text, const std::string& from, const std::string& mark = kFromMark) {
        const size_t at = text.find(mark);
        if (at != std::string::npos) text.replace(at, mark.size(), from);
    }
    static constexpr const char* kFromMark = "@FROM@";
    static std::string InMark(size_t i) { return "@IN" + std::to_string(i) + "@"; }

    void Setup() {
        columns_.clear();
        outer_ = false;
        oursFrom_.clear();
        theirsFrom_.clear();
        joinWhere_.clear();
        keys_.clear();
        inTexts_.clear();
        const int tables = 1 + Pick(3);
        AddTable("a", false);
        if (tables == 1) {
            oursFrom_ = theirsFrom_ = "a";
            return;
        }
        const int kind = Pick(5);  // 0 comma, 1-2 inner, 3 left, 4 right
        const char* joins[] = {"INNER JOIN", "INNER JOIN", "INNER JOIN", "LEFT OUTER JOIN",
                               "RIGHT OUTER JOIN"};
        AddTable("b", kind == 3);
        if (kind == 4) MarkNullable("a");
        outer_ = kind >= 3;
        // The join reads a reference on either side: the target's own
        // nullable K meets the key above it, or the key meets K.
        // Now and then on columns no index serves, of one type or two,
        // guarded: both may be NULL.
        std::string on = Chance(30) ? "b.K = a.Id" : "a.K = b.Id";
        if (Chance(25)) {
            const char* pairs[] = {"a.N = b.N AND a.N", "b.F = a.N AND a.N", "a.F = b.N AND a.F"};
            on = std::string(pairs[Pick(3)]) + " IS NOT NULL";
        }
        if (kind >= 3 && Chance(30)) on += " AND " + Atom(false, kind == 3 ? "b" : "a");
        if (kind == 0) {
            oursFrom_ = theirsFrom_ = "a, b";
            joinWhere_ = on;
        } else {
            oursFrom_ = theirsFrom_ = std::string("a ") + joins[kind] + " b ON " + on;
        }
        if (tables == 3) {
            const bool left = Chance(35);
            AddTable("c", left || kind == 3);
            outer_ = outer_ || left;
            std::string cOn = Chance(40) ? "c.K = b.Id" : "b.K = c.Id";
            if (Chance(25))
                cOn = std::string(Chance(50) ? "c.N = b.N" : "b.N = c.F") + " AND b.N IS NOT NULL";
            if (kind == 0) {
                oursFrom_ = theirsFrom_ = "a, b, c";
                joinWhere_ += " AND " + cOn;
            } else {
                const std::string join =
                    std::string(left ? " LEFT OUTER JOIN" : " INNER JOIN") + " c ON " + cOn;
                oursFrom_ += join;
                theirsFrom_ = kind == 3 && !left ? "a LEFT OUTER JOIN (b" + join + ") ON " + on : oursFrom_;
            }
        }
    }

    void AddTable(const std::string& t, bool outer) {
        columns_.push_back({t + ".Id", 'i', outer});
        columns_.push_back({t + ".K", 'i', true});
        columns_.push_back({t + ".N", 'i', true});
        columns_.push_back({t + ".S", 's', true});
        columns_.push_back({t + ".F", 'f', true});
        keys_.push_back(t + ".Id");
    }
    void MarkNullable(const std::string& t) {
        for (auto& c : columns_)
            if (c.name.rfind(t + ".", 0) == 0) c.nullable = true;
    }

    std::vector<TColumn> ColumnsOf(const std::string& table) const {
        std::vector<TColumn> out;
        for (const auto& c : columns_)
            if (table.empty() || c.name.rfind(table + ".", 0) == 0) out.push_back(c);
        return out;
    }

    std::string Constant(char type) {
        if (type == 's') return std::string("'") + kWords[Pick(10)] + "'";
        if (type == 'f') return NumberText(Pick(40) * 0.25 - 2);
        return std::to_string(Pick(12) - 1);
    }

    // A numeric operand: a column, or now and then a small expression; the
    // columns it reads join operands.
    std::string NumericOperand(const TColumn& c, std::vector<TColumn>& operands) {
        operands = {c};
        if (c.type != 's' && Chance(15)) {
            std::vector<TColumn> others = ColumnsOf("");
            const TColumn& d = OneOf(others);
            if (d.type == 'i') {
                operands.push_back(d);
                return c.name + (Chance(50) ? " + " : " - ") + d.name;
            }
            return c.name + " * 2";
        }
        return c.name;
    }

    // One atom; its NULL behaviour decides, with the polarity (odd: under
    // an odd number of NOTs), whether it needs a guard.
    std::string Atom(bool odd, const std::string& table = "") {
        std::vector<TColumn> candidates = ColumnsOf(table);
        const TColumn& c = OneOf(candidates);
        std::vector<TColumn> operands = {c};
        std::string text;
        bool nullTrue = false;  // the atom is true here when an operand is NULL
        bool safe = true;       // false: the value for NULL depends on more than NULL
        switch (Pick(9)) {
        case 0: return NullTest(c, Chance(50));
        case 1:
            if (c.type == 's') {
                const char* patterns[] = {"a%", "%b%", "_a%", "b_", "%c", "c%b", "%", "ab"};
                const bool negated = Chance(30);
                text = c.name + (negated ? " NOT LIKE '" : " LIKE '") + patterns[Pick(8)] + "'";
                nullTrue = negated;
                break;
            }
            [[fallthrough]];
        case 2: {
            if (Chance(25)) return InWithNull(c, false);
            const bool negated = Chance(30);
            std::string list;
            for (int i = 0, n = 1 + Pick(4); i < n; ++i) list += (i ? ", " : "") + Constant(c.type);
            text = c.name + (negated ? " NOT IN (" : " IN (") + list + ")";
            nullTrue = negated;
            break;
        }
        case 3: {
            const bool negated = Chance(30);
            std::string low = Constant(c.type), high = Constant(c.type);
            text = c.name + (negated ? " NOT BETWEEN " : " BETWEEN ") + low + " AND " + high;
            nullTrue = negated;
            safe = c.type != 's';
            break;
        }
        case 4: {
            // a comparison with another column of the same type
            std::vector<TColumn> same;
            const std::string own = outer_ ? c.name.substr(0, 1) : std::string();
            for (const auto& d : ColumnsOf(own))
                if ((d.type == 's') == (c.type == 's') && d.name != c.name) same.push_back(d);
            if (same.empty()) return NullTest(c, true);
            const TColumn& d = OneOf(same);
            const char* ops[] = {"=", "<>", "<", ">", "<=", ">="};
            const std::string op = ops[Pick(6)];
            text = c.name + " " + op + " " + d.name;
            operands.push_back(d);
            // both NULL: = <= >= are true here, <> false
            const bool both = c.nullable && d.nullable;
            nullTrue = op == "<>";
            safe = c.type != 's' && (op == "<" || op == ">" || !both);
            break;
        }
        case 5:
            if (c.type != 's' && table.empty()) {
                if (Chance(50)) return InWithNull(c, true);
                // IN (sub-select) over a column that holds no NULL
                const bool negated = Chance(30);
                const bool byKey = Chance(50);
                std::string where = byKey ? "c.Id > 0" : NullTest({"c.N", 'i', true}, false);
                if (Chance(60))
                    where += " AND c.F " + std::string(Chance(50) ? "<" : ">") + " " + Constant('f');
                text = c.name + (negated ? " NOT IN" : " IN") + " (SELECT " + (byKey ? "c.Id" : "c.N") +
                       " FROM c WHERE " + where + ")";
                nullTrue = negated;
                break;
            }
            [[fallthrough]];
        default: {
            const char* ops[] = {"=", "<>", "<", ">", "<=", ">="};
            const std::string op = ops[Pick(6)];
            text = (c.type == 's' ? c.name : NumericOperand(c, operands)) + " " + op + " " + Constant(c.type);
            nullTrue = op == "<>";
            safe = !(c.type == 's' && op != "=" && op != "<>");
        }
        }
        std::string guard;
        for (const auto& o : operands)
            if (o.nullable) guard += NullTest(o, false) + " AND ";
        if (guard.empty() || (safe && nullTrue == odd)) return text;
        return "(" + guard + text + ")";
    }

    // IN or NOT IN over a list or a sub-select of c that may hold NULL; it
    // stands as a mark until the end, SQLite's side written with IS.
    std::string InWithNull(const TColumn& c, bool subSelect) {
        const bool negated = Chance(30);
        std::string ours = c.name + (negated ? " NOT IN (" : " IN ("), theirs = negated ? "NOT " : "";
        if (subSelect) {
            const std::string column = Chance(50) ? "N" : "K";
            std::string where;  // '#' for the table
            switch (Pick(3)) {
            case 0: where = "#.Id > " + std::to_string(Pick(18)); break;  // none above 15
            case 1: where = "#.F " + std::string(Chance(50) ? "< " : "> ") + Constant('f'); break;
            default: where = "#.N IS NULL OR #.Id < " + std::to_string(Pick(8));
            }
            auto named = [&](char table) {
                std::string text = where;
                std::replace(text.begin(), text.end(), '#', table);
                return text;
            };
            ours += "SELECT c." + column + " FROM c WHERE " + named('c') + ")";
            theirs += "EXISTS (SELECT 1 FROM c AS s WHERE (" + named('s') + ") AND s." + column + " IS " +
                      c.name + ")";
        } else {
            const int n = 1 + Pick(4), null = Pick(n);
            theirs += "(";
            for (int i = 0; i < n; ++i) {
                const std::string item = i == null ? "NULL" : Constant(c.type);
                ours += (i ? ", " : "") + item;
                theirs += (i ? " OR " : "") + c.name + " IS " + item;
            }
            ours += ")";
            theirs += ")";
        }
        inTexts_.emplace_back(ours, theirs);
        return InMark(inTexts_.size() - 1);
    }

    // x IS NULL or x IS NOT NULL.
    static std::string NullTest(const TColumn& c, bool isNull) {
        if (kIsNullRuns) return c.name + (isNull ? " IS NULL" : " IS NOT NULL");
        const std::string sentinel = c.type == 's' ? "'zzz'" : "-999";
        return "COALESCE(" + c.name + ", " + sentinel + (isNull ? ") = " : ") <> ") + sentinel;
    }

    std::string Predicate(int depth, bool odd) {
        if (depth == 0 || Chance(35)) return Atom(odd);
        switch (Pick(5)) {
        case 0:
        case 1: return "(" + Predicate(depth - 1, odd) + " AND " + Predicate(depth - 1, odd) + ")";
        case 2:
        case 3: return "(" + Predicate(depth - 1, odd) + " OR " + Predicate(depth - 1, odd) + ")";
        default: return "NOT (" + Predicate(depth - 1, !odd) + ")";
        }
    }

    std::string Where() {
        std::string where = joinWhere_;
        if (Chance(80)) {
            std::string p = Predicate(3, false);
            where = where.empty() ? p : where + " AND " + p;
        }
        return where.empty() ? "" : " WHERE " + where;
    }

    // An aggregate in both dialects.
    std::pair<std::string, std::string> Aggregate() {
        std::vector<TColumn> all = ColumnsOf("");
        const TColumn& c = OneOf(all);
        switch (Pick(c.type == 's' ? 3 : 6)) {
        case 0: return {"COUNT(*)", "COUNT(*)"};
        case 1: return {"MIN(" + c.name + ")", "MIN(" + c.name + ")"};
        case 2: return {"MAX(" + c.name + ")", "MAX(" + c.name + ")"};
        case 3: return {"COUNT(" + c.name + ")", "COUNT(" + c.name + ")"};
        case 4: return {"SUM(" + c.name + ")", "SUM(" + c.name + ")"};
        default: return {"AVG(" + c.name + ")", "COALESCE(AVG(" + c.name + "), 0)"};
        }
    }

    TQueryPair Plain() {
        TQueryPair q;
        const bool distinct = Chance(30);
        std::vector<TColumn> all = ColumnsOf("");
        std::shuffle(all.begin(), all.end(), random_);
        const int count = 1 + Pick(std::min<int>(4, int(all.size())));
        std::string list;
        std::vector<std::string> items;
        for (int i = 0; i < count; ++i) {
            std::string item = all[size_t(i)].name;
            if (all[size_t(i)].type == 'i' && Chance(15)) item += " + 1";
            items.push_back(item);
            list += (i ? ", " : "") + item;
        }
        std::string text = std::string("SELECT ") + (distinct ? "DISTINCT " : "") + list + " FROM " +
                           std::string(kFromMark) + Where();
        q.ours = q.theirs = text;
        if (Chance(50)) {
            // ORDER BY some result columns; with TOP, every column (DISTINCT)
            // or the keys as well, so the order is unique
            const bool top = Chance(50);
            std::vector<int> order;
            for (int i = 0; i < count; ++i)
                if (Chance(60)) order.push_back(i);
            if (order.empty()) order.push_back(0);
            std::string by;
            for (int i : order)
                by += (by.empty() ? "" : ", ") + std::to_string(i + 1) + (Chance(30) ? " DESC" : "");
            if (top) {
                if (distinct) {
                    for (int i = 0; i < count; ++i)
                        if (std::find(order.begin(), order.end(), i) == order.end())
                            by += ", " + std::to_string(i + 1);
                    order.clear();
                    for (int i = 0; i < count; ++i) order.push_back(i);
                } else {
                    // the keys join the result list at its end
                    for (const auto& k : keys_) items.push_back(k);
                    std::string withKeys;
                    for (size_t i = 0; i < items.size(); ++i) withKeys += (i ? ", " : "") + items[i];
                    text = "SELECT " + withKeys + " FROM " + std::string(kFromMark) + Where();
                    for (size_t i = size_t(count); i < items.size(); ++i) by += ", " + std::to_string(i + 1);
                    order.clear();
                    for (size_t i = 0; i < items.size(); ++i) order.push_back(int(i));
                }
                q.totalOrder = true;
            }
            q.orderKeys = order;
            const int n = 1 + Pick(12);
            q.ours = text + " ORDER BY " + by + (top ? " TOP " + std::to_string(n) : "");
            q.theirs = text + " ORDER BY " + by + (top ? " LIMIT " + std::to_string(n) : "");
        }
        return q;
    }

    TQueryPair Grouped() {
        TQueryPair q;
        std::vector<TColumn> all = ColumnsOf("");
        std::shuffle(all.begin(), all.end(), random_);
        const int groups = 1 + Pick(2);
        std::string ours = "SELECT ", theirs = "SELECT ", by;
        for (int i = 0; i < groups; ++i) {
            ours += (i ? ", " : "") + all[size_t(i)].name;
            by += (i ? ", " : "") + all[size_t(i)].name;
        }
        theirs = ours;
        const int aggregates = 1 + Pick(3);
        std::vector<std::string> oursAggregates;
        for (int i = 0; i < aggregates; ++i) {
            auto [o, t] = Aggregate();
            ours += ", " + o;
            theirs += ", " + t;
            oursAggregates.push_back(o);
        }
        const std::string where = Where();
        ours += " FROM " + std::string(kFromMark) + where + " GROUP BY " + by;
        theirs += " FROM " + std::string(kFromMark) + where + " GROUP BY " + by;
        if (Chance(30)) {
            // HAVING on one of the listed aggregates
            const std::string& a = OneOf(oursAggregates);
            if (a != "COUNT(*)" && a.rfind("AVG", 0) != 0 && a.find(".S)") == std::string::npos) {
                const std::string having =
                    " HAVING " + a + (Chance(50) ? " > " : " < ") + std::to_string(Pick(6));
                ours += having;
                theirs += having;
            }
        }
        const int width = groups + aggregates;
        if (Chance(50)) {
            const bool top = Chance(50);
            std::string by2;
            std::vector<int> order;
            const int first = Pick(width);
            order.push_back(first);
            by2 = std::to_string(first + 1) + (Chance(40) ? " DESC" : "");
            if (top)  // the group columns make the order unique
                for (int i = 0; i < groups; ++i)
                    if (i != first) {
                        order.push_back(i);
                        by2 += ", " + std::to_string(i + 1);
                    }
            q.totalOrder = top && first < groups ? true : top;
            q.orderKeys = order;
            const int n = 1 + Pick(8);
            ours += " ORDER BY " + by2 + (top ? " TOP " + std::to_string(n) : "");
            theirs += " ORDER BY " + by2 + (top ? " LIMIT " + std::to_string(n) : "");
            if (top) {
                for (int i = 0; i < width; ++i)
                    if (std::find(order.begin(), order.end(), i) == order.end()) q.orderKeys.push_back(i);
            }
        }
        q.ours = ours;
        q.theirs = theirs;
        return q;
    }

    // Two one-table members with the same column types. UNION compares a
    // member's rows with the rows already there, not the first member's rows
    // among themselves: the first member of a UNION is DISTINCT.
    TQueryPair Union() {
        const bool all = Chance(40);
        const int width = 1 + Pick(3);
        std::vector<char> types;
        for (int i = 0; i < width; ++i) types.push_back("iisf"[Pick(4)]);
        const std::string second = Chance(50) ? "b" : "c";
        std::string text =
            Member("a", types, !all) + (all ? " UNION ALL " : " UNION ") + Member(second, types, false);
        TQueryPair q;
        if (Chance(50)) {
            std::string by;
            for (int i = 0; i < width; ++i)
                if (i == 0 || Chance(50)) {
                    by += (by.empty() ? "" : ", ") + std::to_string(i + 1) + (Chance(30) ? " DESC" : "");
                    q.orderKeys.push_back(i);
                }
            text += " ORDER BY " + by;
        }
        q.ours = q.theirs = text;
        return q;
    }

    std::string Member(const std::string& table, const std::vector<char>& types, bool distinct) {
        std::vector<TColumn> saved = columns_;
        columns_.clear();
        AddTable(table, false);
        std::string list;
        for (char type : types) {
            std::vector<TColumn> fitting;
            for (const auto& c : columns_)
                if (c.type == type) fitting.push_back(c);
            list += (list.empty() ? "" : ", ") + OneOf(fitting).name;
        }
        std::string text = std::string("SELECT ") + (distinct ? "DISTINCT " : "") + list + " FROM " + table;
        if (Chance(70)) text += " WHERE " + Predicate(2, false);
        columns_ = saved;
        return text;
    }

    // Aggregates of a numeric column, then the column itself, grouped by it
    // (by name or by position) and tested by HAVING as the plain column.
    TQueryPair PlainHaving() {
        std::vector<TColumn> numeric;
        for (const auto& c : ColumnsOf(""))
            if (c.type != 's') numeric.push_back(c);
        const TColumn g = OneOf(numeric);
        const char* kinds[] = {"AVG", "SUM", "COUNT", "MIN", "MAX"};
        std::string ours = "SELECT ", theirs = "SELECT ";
        const int aggregates = 1 + Pick(2);
        for (int i = 0; i < aggregates; ++i) {
            const std::string kind = kinds[Pick(5)];
            const std::string alias = Chance(50) ? " AS x" + std::to_string(i) : "";
            const std::string call = kind + "(" + g.name + ")";
            ours += call + alias + ", ";
            theirs += (kind == "AVG" ? "COALESCE(" + call + ", 0)" : call) + alias + ", ";
        }
        ours += g.name;
        theirs += g.name;
        std::string having;
        switch (Pick(3)) {
        // no BETWEEN or IN here: HAVING takes comparisons only
        case 0:
            having = g.name + " >= " + Constant(g.type) + " AND " + g.name + " <= " + Constant(g.type);
            break;
        case 1:
            having =
                "(" + g.name + " = " + Constant(g.type) + " OR " + g.name + " = " + Constant(g.type) + ")";
            break;
        default: {
            const char* ops[] = {"=", "<", ">", "<=", ">="};
            having = g.name + " " + ops[Pick(5)] + " " + Constant(g.type);
        }
        }
        const std::string by = Chance(50) ? std::to_string(aggregates + 1) : g.name;
        const std::string rest =
            " FROM " + std::string(kFromMark) + Where() + " GROUP BY " + by + " HAVING " + having;
        TQueryPair q;
        q.ours = ours + rest;
        q.theirs = theirs + rest;
        return q;
    }

    TQueryPair AggregateOnly() {
        TQueryPair q;
        std::string ours = "SELECT ", theirs = "SELECT ";
        const int aggregates = 1 + Pick(3);
        for (int i = 0; i < aggregates; ++i) {
            auto [o, t] = Aggregate();
            ours += (i ? ", " : "") + o;
            theirs += (i ? ", " : "") + t;
        }
        const std::string where = Where();
        q.ours = ours + " FROM " + std::string(kFromMark) + where;
        q.theirs = theirs + " FROM " + std::string(kFromMark) + where;
        return q;
    }

    std::mt19937 random_;
    std::vector<TColumn> columns_;
    std::vector<std::string> keys_;
    std::string oursFrom_, theirsFrom_, joinWhere_;
    std::vector<std::pair<std::string, std::string>> inTexts_;  // ours and SQLite's, by mark
    bool outer_ = false;  // an outer join: WHERE compares columns of one table only
};

// Statements that write m's memo and BLOB columns (the same text in both
// dialects), each followed by a query that reads them back. Keys stay unique
// (rows copied from a get keys of their own); no empty strings and no
// concatenation.
class TWriteGenerator {
public:
    explicit TWriteGenerator(unsigned seed) : random_(seed) {}

    // The change and the query that checks it.
    std::pair<std::string, TQueryPair> Next() {
        std::string change;
        switch (Pick(8)) {
        case 0:
        case 1:
            change =
                "INSERT INTO m VALUES (" + std::to_string(nextId_++) + ", " + Text() + ", " + Text() + ")";
            break;
        case 2:
            change = "INSERT INTO m (Id, Note) VALUES (" + std::to_string(nextId_++) + ", " + Text() + ")";
            break;
        case 3: {
            if (Chance(30)) {
                // Note from a joined table (NULL where a LEFT JOIN finds no row).
                change = "INSERT INTO m (Id, Note) SELECT a.Id + " + std::to_string(copyBase_) +
                         ", b.S FROM a " + (Chance(50) ? "LEFT" : "INNER") +
                         " JOIN b ON a.K = b.Id WHERE a.N " + (Chance(50) ? "<" : ">") + " " +
                         std::to_string(Pick(10));
                copyBase_ += 100;
                break;
            }
            // Pic from S, left out, or a bare NULL; now and then a bare NULL Note.
            const int pic = Pick(3);
            const std::string note = Chance(20) ? "NULL" : "S";
            change = std::string("INSERT INTO m") + (pic == 1 ? " (Id, Note)" : "") + " SELECT Id + " +
                     std::to_string(copyBase_) + ", " + note +
                     (pic == 0   ? ", S"
                      : pic == 2 ? ", NULL"
                                 : "") +
                     " FROM a WHERE Id " + (Chance(50) ? "<" : ">") + " " + std::to_string(Pick(60));
        }
            copyBase_ += 100;
            break;
        case 4: change = "UPDATE m SET Note = " + Text() + Where(); break;
        case 5: change = std::string("UPDATE m SET Pic = ") + (Chance(50) ? "Note" : Text()) + Where(); break;
        case 6: change = "UPDATE m SET Note = Pic, Pic = Note" + Where(); break;
        default: change = "DELETE FROM m" + Where();
        }
        TQueryPair check;
        const std::string conditions[] = {"",
                                          " WHERE Note = " + Word(),
                                          " WHERE Note LIKE '%" + Letter() + "%'",
                                          " WHERE Pic IS NULL",
                                          " WHERE Id IN (SELECT Id FROM a WHERE N > 3)",
                                          " WHERE Id NOT IN (SELECT Id FROM b)"};
        check.ours = check.theirs = "SELECT Id, Note, Pic FROM m" + conditions[Pick(6)];
        return {change, check};
    }

private:
    int Pick(int n) { return int(random_() % unsigned(n)); }
    bool Chance(int percent) { return Pick(100) < percent; }
    std::string Letter() { return std::string(1, "abcd"[Pick(4)]); }
    std::string Word() { return std::string("'") + kWords[Pick(10)] + "'"; }
    // Now and then a value longer than a BLOB block.
    std::string Text() {
        if (Chance(15)) return "NULL";
        if (Chance(10)) return "'" + std::string(size_t(400 + Pick(300)), "xyz"[Pick(3)]) + "'";
        return Word();
    }
    std::string Where() {
        switch (Pick(4)) {
        case 0: return " WHERE Id = " + std::to_string(1 + Pick(std::max(nextId_, 2)));
        case 1: return " WHERE Note = " + Word();
        case 2: return " WHERE Note IS NULL";
        default: return " WHERE Id > " + std::to_string(Pick(200));
        }
    }

    std::mt19937 random_;
    int nextId_ = 1, copyBase_ = 1000;
};

// ---- the two engines ---------------------------------------------------------------

class TSqlComparison {
public:
    // SQLite's copy of the tables, in memory.
    TSqlComparison() {
        if (sqlite3_open(":memory:", &lite_) != SQLITE_OK) ADD_FAILURE() << "SQLite did not open";
        for (const auto& t : MakeData()) CreateTheirs(t);
        Lite("CREATE TABLE m(Id INTEGER PRIMARY KEY, Note TEXT, Pic BLOB)");
        Lite("CREATE TABLE k(Id INTEGER PRIMARY KEY, V INTEGER, W INTEGER)");
        Lite("CREATE INDEX kByV ON k(V)");
    }
    ~TSqlComparison() { sqlite3_close(lite_); }
    TSqlComparison(const TSqlComparison&) = delete;
    TSqlComparison& operator=(const TSqlComparison&) = delete;

    // Our copy of the tables, made in database (which reaches them locally).
    static void CreateAll(TDataDirectory* database) {
        for (const auto& t : MakeData()) CreateOurs(database, t);
        CreateWritten(database);
        CreateKeyed(database);
    }

    // k: Id (key), V (an index of its own), W, emptied and filled by the
    // key-change test.
    static void CreateKeyed(TDataDirectory* database) {
        std::vector<TFieldDefinition> defs = {MakeField(1, "Id", dtInteger), MakeField(2, "V", dtInteger),
                                              MakeField(3, "W", dtInteger)};
        std::vector<TIndexDefinition> indexes(IndexSlotCount);
        indexes[0].SetFieldCount(1);
        indexes[0].SetFieldNumber(0, 1);
        indexes[0].SetUnique(true);
        indexes[1].SetName("ByV");
        indexes[1].SetFieldCount(1);
        indexes[1].SetFieldNumber(0, 2);
        TDataCursor c(database);
        c.SetTableName("k");
        c.Exclusive = true;
        c.CreateTable(0, 1, indexes.data(), 1, defs.data(), int32_t(defs.size()), true, -1, 512, 1024, "", "",
                      false, 0);
    }

    // m: Id (key), Note (memo), Pic (binary BLOB), written by the write test.
    static void CreateWritten(TDataDirectory* database) {
        std::vector<TFieldDefinition> defs = {MakeField(1, "Id", dtInteger),
                                              MakeField(2, "Note", dtBlob, 0, dstMemo),
                                              MakeField(3, "Pic", dtBlob)};
        std::vector<TIndexDefinition> indexes(IndexSlotCount);
        indexes[0].SetFieldCount(1);
        indexes[0].SetFieldNumber(0, 1);
        indexes[0].SetUnique(true);
        TDataCursor c(database);
        c.SetTableName("m");
        c.Exclusive = true;
        c.CreateTable(0, 1, indexes.data(), 0, defs.data(), int32_t(defs.size()), true, -1, 512, 1024, "", "",
                      false, 0);
    }

    static void CreateOurs(TDataDirectory* database, const TTableData& t) {
        std::vector<TFieldDefinition> defs = {MakeField(1, "Id", dtInteger), MakeField(2, "K", dtInteger),
                                              MakeField(3, "N", dtInteger), MakeField(4, "S", dtString, 8),
                                              MakeField(5, "F", dtFloat)};
        std::vector<TIndexDefinition> indexes(IndexSlotCount);
        indexes[0].SetFieldCount(1);
        indexes[0].SetFieldNumber(0, 1);
        indexes[0].SetUnique(true);
        indexes[1].SetName("ByK");  // an index on the reference
        indexes[1].SetFieldCount(1);
        indexes[1].SetFieldNumber(0, 2);
        TDataCursor c(database);
        c.SetTableName(t.name);
        c.Exclusive = true;
        c.CreateTable(0, 1, indexes.data(), 1, defs.data(), int32_t(defs.size()), true, -1, 512, 1024, "", "",
                      false, 0);
        c.Open();
        std::vector<uint8_t> r = c.NewRecordBuffer();
        for (const auto& row : t.data) {
            c.InitRecord(r.data());
            c.PutFieldData(1, r.data(), &row.id);
            if (!row.kNull) c.PutFieldData(2, r.data(), &row.k);
            if (!row.nNull) c.PutFieldData(3, r.data(), &row.n);
            if (!row.sNull) c.PutFieldData(4, r.data(), row.s.c_str());
            if (!row.fNull) c.PutFieldData(5, r.data(), &row.f);
            c.AppendRecord(r.data());
        }
        c.Close();
    }

    void CreateTheirs(const TTableData& t) {
        Lite(std::string("CREATE TABLE ") + t.name +
             "(Id INTEGER PRIMARY KEY, K INTEGER, N INTEGER, S TEXT, F REAL)");
        Lite(std::string("CREATE INDEX ") + t.name + "ByK ON " + t.name + "(K)");
        for (const auto& r : t.data) {
            auto value = [](bool null, const std::string& v) { return null ? std::string("NULL") : v; };
            Lite(std::string("INSERT INTO ") + t.name + " VALUES(" + std::to_string(r.id) + ", " +
                 value(r.kNull, std::to_string(r.k)) + ", " + value(r.nNull, std::to_string(r.n)) + ", " +
                 value(r.sNull, "'" + r.s + "'") + ", " + value(r.fNull, NumberText(r.f)) + ")");
        }
    }

    void Lite(const std::string& sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(lite_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << sql << ": " << error;
    }

    TRows Theirs(const std::string& sql, std::string& error) {
        TRows rows;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(lite_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            error = sqlite3_errmsg(lite_);
            return rows;
        }
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::string line;
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                if (i) line += " | ";
                switch (sqlite3_column_type(s, i)) {
                case SQLITE_NULL: line += "NULL"; break;
                case SQLITE_TEXT:
                    line += "'" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i))) + "'";
                    break;
                default: line += NumberText(sqlite3_column_double(s, i));
                }
            }
            rows.push_back(line);
        }
        sqlite3_finalize(s);
        return rows;
    }

    static TRows Ours(TDataDirectory* database, const std::string& sql, std::string& error) {
        TRows rows;
        try {
            auto statement = std::make_unique<TQueryStatement>(database);
            statement->Prepare(sql);
            TDataCursor* cursor = statement->Execute();
            if (!cursor) return rows;
            std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
            cursor->SetToBegin();
            while (cursor->GetNextRecord(record.data()) == 0) {
                std::string line;
                for (std::int32_t n = 1; n <= cursor->GetFieldCount(); ++n) {
                    const TFieldDefinition* d = cursor->FieldDefByNumber(n);
                    if (d->Bytes[485]) continue;  // hidden
                    if (!line.empty() || n > 1) line += " | ";
                    line += ValueText(*cursor, n, record.data());
                }
                rows.push_back(line);
            }
        } catch (const EIsamEngineError& e) {
            error = e.Context().Message.empty() ? e.what() : e.Context().Message;
        }
        return rows;
    }

    static std::string ValueText(TDataCursor& cursor, std::int32_t n, const std::uint8_t* record) {
        alignas(8) std::uint8_t value[1024] = {};
        if (cursor.GetFieldData(n, record, value)) return "NULL";
        if (cursor.FieldDefByNumber(n)->GetDataType() == dtBlob)
            return "'" + BlobText(cursor, n, record) + "'";
        switch (cursor.FieldDefByNumber(n)->GetDataType()) {
        case dtString: return "'" + std::string(reinterpret_cast<const char*>(value)) + "'";
        case dtSmallInt: return NumberText(*reinterpret_cast<std::int16_t*>(value));
        case dtWord: return NumberText(*reinterpret_cast<std::uint16_t*>(value));
        case dtInteger: return NumberText(*reinterpret_cast<std::int32_t*>(value));
        case dtLargeInt: return NumberText(double(*reinterpret_cast<std::int64_t*>(value)));
        case dtFloat: return NumberText(*reinterpret_cast<double*>(value));
        default: return "?type" + std::to_string(cursor.FieldDefByNumber(n)->GetDataType());
        }
    }

    // A BLOB's bytes, read through the cursor's BLOB calls (as a remote
    // client reads them).
    static std::string BlobText(TDataCursor& cursor, std::int32_t n, const std::uint8_t* record) {
        std::vector<std::uint8_t> copy(record, record + cursor.GetRecordSize());
        std::int32_t size = 0, got = 0;
        cursor.OpenBlob(n, copy.data(), false, size, false, false, 1);
        std::string text(std::size_t(std::max(size, 0)), '\0');
        if (size > 0) cursor.GetBlob(n, copy.data(), false, got, size, text.data(), 0);
        cursor.FreeBlob(n, copy.data(), 0, false);
        return text;
    }

    // Runs a statement that changes rows in both; empty when both took it.
    std::string Change(TDataDirectory* database, const std::string& sql) {
        return Change(database, sql, sql);
    }
    // The same with the statement in each dialect's words.
    std::string Change(TDataDirectory* database, const std::string& ours, const std::string& theirs) {
        std::string oursError, theirsError;
        try {
            auto statement = std::make_unique<TQueryStatement>(database);
            statement->Prepare(ours);
            statement->Execute();
        } catch (const EIsamEngineError& e) {
            oursError = e.Context().Message.empty() ? e.what() : e.Context().Message;
        }
        char* error = nullptr;
        if (sqlite3_exec(lite_, theirs.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            theirsError = error ? error : "?";
            sqlite3_free(error);
        }
        if (oursError.empty() && theirsError.empty()) return "";
        return "ours: " + (oursError.empty() ? std::string("done") : oursError) +
               ", SQLite: " + (theirsError.empty() ? std::string("done") : theirsError);
    }

    // Runs a change in both (ours inside a transaction of the database's
    // own when inTransaction); empty when both took it and changed as many
    // rows, else what differs.
    std::string CountedChange(TDataDirectory* database, const std::string& ours, const std::string& theirs,
                              bool inTransaction) {
        std::string oursError, theirsError;
        std::int32_t oursCount = -1;
        try {
            if (inTransaction) database->StartTransaction();
            auto statement = std::make_unique<TQueryStatement>(database);
            statement->Prepare(ours);
            statement->Execute();
            oursCount = statement->RowsAffected;
            if (inTransaction) database->Commit(false, true);
        } catch (const EIsamEngineError& e) {
            oursError = e.Context().Message.empty() ? e.what() : e.Context().Message;
            if (inTransaction && database->InTransaction) database->Rollback();
        }
        char* error = nullptr;
        if (sqlite3_exec(lite_, theirs.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            theirsError = error ? error : "?";
            sqlite3_free(error);
        }
        const int theirsCount = sqlite3_changes(lite_);
        if (oursError.empty() && theirsError.empty())
            return oursCount == theirsCount ? ""
                                            : "rows changed: ours " + std::to_string(oursCount) +
                                                  ", SQLite " + std::to_string(theirsCount);
        return "ours: " + (oursError.empty() ? std::string("done") : oursError) +
               ", SQLite: " + (theirsError.empty() ? std::string("done") : theirsError);
    }

    // The integers of SQLite's first result column.
    std::vector<int> TheirIntegers(const std::string& sql) {
        std::vector<int> values;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(lite_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(lite_);
            return values;
        }
        while (sqlite3_step(s) == SQLITE_ROW) values.push_back(sqlite3_column_int(s, 0));
        sqlite3_finalize(s);
        return values;
    }

    // Empty when both engines agree (ours read through database), else what differs.
    std::string Compare(TDataDirectory* database, const TQueryPair& q) {
        std::string oursError, theirsError;
        TRows ours = Ours(database, q.ours, oursError), theirs = Theirs(q.theirs, theirsError);
        if (!theirsError.empty()) return "SQLite refused: " + theirsError;
        if (!oursError.empty()) return "we refused: " + oursError;
        bool same;
        if (q.totalOrder) {
            same = ours == theirs;
        } else {
            TRows a = ours, b = theirs;
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            same = a == b && OrderKeys(ours, q.orderKeys) == OrderKeys(theirs, q.orderKeys);
        }
        if (same) return "";
        std::string out = "rows differ\n  ours (" + std::to_string(ours.size()) + "):";
        for (size_t i = 0; i < ours.size() && i < 40; ++i) out += "\n    " + ours[i];
        out += "\n  SQLite (" + std::to_string(theirs.size()) + "):";
        for (size_t i = 0; i < theirs.size() && i < 40; ++i) out += "\n    " + theirs[i];
        return out;
    }

    // The rows cut down to the ORDER BY columns, in result order.
    static TRows OrderKeys(const TRows& rows, const std::vector<int>& keys) {
        if (keys.empty()) return {};
        TRows out;
        for (const auto& row : rows) {
            std::vector<std::string> values;
            size_t from = 0;
            for (;;) {
                size_t at = row.find(" | ", from);
                values.push_back(row.substr(from, at == std::string::npos ? std::string::npos : at - from));
                if (at == std::string::npos) break;
                from = at + 3;
            }
            std::string line;
            for (int k : keys) line += (size_t(k) < values.size() ? values[size_t(k)] : "?") + " | ";
            out.push_back(line);
        }
        return out;
    }

private:
    sqlite3* lite_ = nullptr;
};

// Runs count generated changes of m, each checked by its query, after
// emptying m in both; what differed (at most 10 statements).
inline std::vector<std::string> RunWrites(TSqlComparison& lite, TDataDirectory* database, unsigned seed,
                                          int count) {
    std::vector<std::string> found;
    const std::string emptied = lite.Change(database, "DELETE FROM m");
    if (!emptied.empty()) return {"DELETE FROM m: " + emptied};
    TWriteGenerator generator(seed);
    for (int i = 0; i < count && found.size() < 10; ++i) {
        auto [change, check] = generator.Next();
        std::string difference = lite.Change(database, change);
        if (difference.empty()) difference = lite.Compare(database, check);
        if (!difference.empty())
            found.push_back("statement " + std::to_string(i) + " (seed " + std::to_string(seed) +
                            "): " + change + "\n  then: " + check.ours + "\n" + difference);
    }
    return found;
}

// Runs count transactions of one to four generated changes of m through the
// SQL statements (START TRANSACTION, then COMMIT or now and then ROLLBACK;
// SQLite's BEGIN, COMMIT, ROLLBACK), after emptying m in both; m is compared
// whole inside each transaction and after its end. What differed (at most
// 10 transactions).
inline std::vector<std::string> RunTransactions(TSqlComparison& lite, TDataDirectory* database, unsigned seed,
                                                int count) {
    std::vector<std::string> found;
    const std::string emptied = lite.Change(database, "DELETE FROM m");
    if (!emptied.empty()) return {"DELETE FROM m: " + emptied};
    TWriteGenerator generator(seed);
    std::mt19937 random(seed);
    TQueryPair whole;
    whole.ours = whole.theirs = "SELECT Id, Note, Pic FROM m";
    for (int i = 0; i < count && found.size() < 10; ++i) {
        std::string done = "START TRANSACTION";
        std::string difference = lite.Change(database, "START TRANSACTION", "BEGIN");
        for (unsigned n = 1 + random() % 4; n > 0 && difference.empty(); --n) {
            const std::string change = generator.Next().first;
            done += "; " + change;
            difference = lite.Change(database, change);
        }
        if (difference.empty()) difference = lite.Compare(database, whole);
        const std::string end = random() % 3 == 0 ? "ROLLBACK" : "COMMIT";
        done += "; " + end;
        const std::string ended = lite.Change(database, end, end);
        if (difference.empty()) difference = ended;
        if (difference.empty()) difference = lite.Compare(database, whole);
        if (!difference.empty())
            found.push_back("transaction " + std::to_string(i) + " (seed " + std::to_string(seed) +
                            "): " + done + "\n" + difference);
    }
    return found;
}

// ---- changes of key columns ---------------------------------------------------------

// UPDATE and DELETE of k whose WHERE narrows on the column they change (the
// primary key Id or the indexed V: <, >, <=, >=, =, BETWEEN, IN), now and
// then with a condition on the unindexed W, an OR, a sub-select or a join
// (SQLite's side: W IN (SELECT ...)). Ids stay unique whatever order rows
// change in: a shift of Id never lands on an Id the table holds. V is now
// and then NULL, only ever compared bare (<, >, =, BETWEEN, IN are false for
// NULL in both dialects).
class TKeyChangeGenerator {
public:
    // The Ids of k that a WHERE of k selects (SQLite's answer; "" for all).
    using TIdQuery = std::function<std::vector<int>(const std::string& where)>;

    explicit TKeyChangeGenerator(unsigned seed) : random_(seed) {}

    // The rows k starts with.
    std::vector<std::string> Fill() {
        std::vector<std::string> inserts;
        for (int i = 1; i <= 40; ++i) inserts.push_back(Insert(i * 10));
        return inserts;
    }

    // Ours and SQLite's text of the next change.
    std::pair<std::string, std::string> Next(const TIdQuery& ids) {
        const std::vector<int> all = ids("");
        if (all.size() < 15 || Chance(8)) {
            int id = Pick(2000) - 500;
            while (std::find(all.begin(), all.end(), id) != all.end()) ++id;
            const std::string insert = Insert(id);
            return {insert, insert};
        }
        const bool joined = Chance(15);
        const bool changesId = Chance(50);
        // mostly narrowed on the column that changes
        const bool onId = changesId ? Chance(75) : Chance(25);
        std::string ours, theirs;
        std::string where = Condition(onId ? "Id" : "V", all, joined ? "k." : "");
        std::string theirsWhere = where;
        if (Chance(30)) {
            const std::string w = "W " + std::string(Chance(50) ? "< " : "> ") + std::to_string(Pick(12));
            const std::string other = Condition(onId ? "V" : "Id", all, joined ? "k." : "");
            const std::string more = Chance(70) ? " AND " + w : " OR " + other;
            where += more;
            theirsWhere = where;
        }
        if (joined) {
            // the joined table's rows narrow k: each row of k changes once
            const std::string n = std::to_string(Pick(10));
            where = "(" + where + ") AND a.N < " + n;
            theirsWhere =
                "(" + ReplaceAll(theirsWhere, "k.", "") + ") AND W IN (SELECT Id FROM a WHERE N < " + n + ")";
        } else if (Chance(10)) {
            where = "(" + where + ") AND W IN (SELECT N FROM a WHERE N IS NOT NULL AND Id < 20)";
            theirsWhere = where;
        }
        const std::string join = joined ? " INNER JOIN a ON k.W = a.Id" : "";
        if (Chance(12))
            return {"DELETE FROM k" + join + " WHERE " + where, "DELETE FROM k WHERE " + theirsWhere};
        std::string set;
        if (changesId) {
            set = "Id = Id " + Shift(ids(theirsWhere), all);
            if (Chance(30)) set += ", V = " + NewV();
        } else {
            set = "V = " + NewV();
        }
        ours = "UPDATE k SET " + set + (joined ? " FROM k" + join : "") + " WHERE " + where;
        theirs = "UPDATE k SET " + set + " WHERE " + theirsWhere;
        return {ours, theirs};
    }

private:
    int Pick(int n) { return int(random_() % unsigned(n)); }
    bool Chance(int percent) { return Pick(100) < percent; }

    static std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + with.size()))
            text.replace(at, what.size(), with);
        return text;
    }

    std::string Insert(int id) {
        const std::string v = Chance(10) ? "NULL" : std::to_string(Pick(100));
        return "INSERT INTO k VALUES (" + std::to_string(id) + ", " + v + ", " + std::to_string(Pick(12)) +
               ")";
    }

    // A value near those the column holds: an Id of the table, or a V.
    std::string Value(const std::string& column, const std::vector<int>& all) {
        if (column == "Id" && !all.empty())
            return std::to_string(all[std::size_t(Pick(int(all.size())))] + Pick(3) - 1);
        return std::to_string(Pick(110) - 5);
    }

    std::string Condition(const std::string& column, const std::vector<int>& all, const std::string& prefix) {
        const std::string c = prefix + column;
        switch (Pick(7)) {
        case 0: return c + " < " + Value(column, all);
        case 1: return c + " > " + Value(column, all);
        case 2: return c + " <= " + Value(column, all);
        case 3: return c + " >= " + Value(column, all);
        case 4: return c + " = " + Value(column, all);
        case 5: {
            std::string low = Value(column, all), high = Value(column, all);
            if (std::stoi(low) > std::stoi(high) && Chance(80)) std::swap(low, high);
            return c + " BETWEEN " + low + " AND " + high;
        }
        default: {
            std::string list;
            for (int i = 0, n = 1 + Pick(5); i < n; ++i) list += (i ? ", " : "") + Value(column, all);
            return c + " IN (" + list + ")";
        }
        }
    }

    // "+ d" or "- d": no changed Id lands on an Id the table holds.
    std::string Shift(const std::vector<int>& changed, const std::vector<int>& all) {
        std::vector<int> candidates = {1, -1, 2, -3, 5, -7, 10, -10, 20, -40, 100, -100, 1000, -1000};
        std::shuffle(candidates.begin(), candidates.end(), random_);
        const auto lands = [&](int d) {
            for (int id : changed)
                if (std::find(all.begin(), all.end(), id + d) != all.end()) return true;
            return false;
        };
        for (int d : candidates)
            if (!lands(d)) return (d < 0 ? "- " : "+ ") + std::to_string(std::abs(d));
        const auto [low, high] = std::minmax_element(all.begin(), all.end());
        const int span = *high - *low + 1;
        return *high > 100000 ? "- " + std::to_string(span) : "+ " + std::to_string(span);
    }

    std::string NewV() {
        switch (Pick(6)) {
        case 0: return "V + " + std::to_string(1 + Pick(60));
        case 1: return "V - " + std::to_string(1 + Pick(60));
        case 2: return std::to_string(Pick(100));
        case 3: return "W * 10";
        case 4: return "V * 2";
        default: return Chance(30) ? "NULL" : "Id";
        }
    }

    std::mt19937 random_;
};

// Runs count generated changes of k after filling it afresh in both; after
// each the rows changed and the whole table must be SQLite's. Every fifth
// change or so runs inside a transaction of the database's own. What
// differed: the first statement after which the two part.
inline std::vector<std::string> RunKeyChanges(TSqlComparison& lite, TDataDirectory* database, unsigned seed,
                                              int count) {
    const std::string emptied = lite.Change(database, "DELETE FROM k");
    if (!emptied.empty()) return {"DELETE FROM k: " + emptied};
    TKeyChangeGenerator generator(seed);
    for (const std::string& insert : generator.Fill()) {
        const std::string difference = lite.Change(database, insert);
        if (!difference.empty()) return {insert + ": " + difference};
    }
    const TQueryPair table{"SELECT Id, V, W FROM k", "SELECT Id, V, W FROM k", {}, false};
    std::mt19937 transactions(seed);
    const auto ids = [&](const std::string& where) {
        return lite.TheirIntegers("SELECT Id FROM k" + (where.empty() ? "" : " WHERE " + where));
    };
    for (int i = 0; i < count; ++i) {
        const auto [ours, theirs] = generator.Next(ids);
        const bool inTransaction = transactions() % 5 == 0;
        std::string difference = lite.CountedChange(database, ours, theirs, inTransaction);
        if (difference.empty()) difference = lite.Compare(database, table);
        if (difference.empty()) continue;
        // the tables part here: what follows would differ anyway
        return {"statement " + std::to_string(i) + " (seed " + std::to_string(seed) + ")" +
                (inTransaction ? " in a transaction" : "") + ": " + ours +
                (ours == theirs ? "" : "\n  SQLite: " + theirs) + "\n" + difference};
    }
    return {};
}

}  // namespace sql_differential
