/*
 * Drives random filter text through two cursors on one table and compares what they deliver.
 * CreateTable builds the table, then RandomFilters takes two open cursors: the filter is activated
 * on one, while the other walks unfiltered and asks its own copy of the filter, through Accepts,
 * about each record. A round generates text, adds it to both cursors, activates it, compares ids
 * and counts, and drops both filters. Both cursors work on the same stored records, so writes made
 * in some rounds carry over into the later ones.
 */
#pragma once

// Random filter expressions checked against record-by-record evaluation,
// written once for every way a cursor reaches table "f": the visible set,
// the filtered count and the order in both directions of a filtered cursor
// match what a reference cursor accepts one by one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/errors.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/tables_fixture.h"

namespace filter_differential {

// An unset or empty variable gives the fallback. Text that does not start with a number becomes 0
// through atoi, which is then used as the seed.
inline int ScopedSeed(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// Position i in the list becomes key part i. The descending list may be shorter than the field
// list, and key parts beyond its end keep the direction a new definition has. {4, 3} with {false,
// true} gives field 4 first and field 3 descending.
inline TIndexDefinition Index(const std::string& name, std::vector<uint16_t> fields,
                              bool caseInsensitive = false, std::vector<bool> descending = {}) {
    TIndexDefinition d;
    d.SetName(name);
    for (size_t i = 0; i < fields.size(); ++i) {
        d.SetFieldNumber(int(i), fields[i]);
        if (i < descending.size()) d.SetFieldDescending(int(i), descending[i]);
    }
    d.SetCaseInsensitive(caseInsensitive);
    return d;
}

// "f": 1 Id integer (primary key), 2 Name string 6, 3 Qty integer, 4 Code
// string 3, 5 Flag boolean, 6 Score float, 7 Notes string 40, 8 Extra
// integer (no index). Indexes: ByName, ByNameCI (case-insensitive), ByQty
// (descending), ByCodeQty (Code, then Qty descending), ByFlag, ByScore; the
// word index over Notes.
inline void CreateTable(TDataDirectory* database, int32_t localeId) {
    std::vector<TFieldDefinition> fields{
        MakeField(1, "Id", dtInteger),       MakeField(2, "Name", dtString, 6),
        MakeField(3, "Qty", dtInteger),      MakeField(4, "Code", dtString, 3),
        MakeField(5, "Flag", dtBoolean),     MakeField(6, "Score", dtFloat),
        MakeField(7, "Notes", dtString, 40), MakeField(8, "Extra", dtInteger)};
    // The vector covers the full slot range because the word index sits at its own fixed slot,
    // TextIndexSlot, and not after ByScore. Slots left untouched stay as default definitions.
    std::vector<TIndexDefinition> defs(IndexSlotCount);
    defs[0].SetFieldNumber(0, 1);
    defs[0].SetUnique(true);
    defs[1] = Index("ByName", {2});
    defs[2] = Index("ByNameCI", {2}, true);
    defs[3] = Index("ByQty", {3}, false, {true});
    defs[4] = Index("ByCodeQty", {4, 3}, false, {false, true});
    defs[5] = Index("ByFlag", {5});
    defs[6] = Index("ByScore", {6});
    defs[TextIndexSlot].SetFieldNumber(0, 7);
    TDataCursor c(database);
    c.SetTableName("f");
    c.Exclusive = true;
    c.CreateTable(localeId, 1, defs.data(), 6, fields.data(), int32_t(fields.size()), true, -1, 512, 1024, "",
                  "", false, 0);
}

// The model of one record. An empty optional stands for NULL, which keeps a NULL Name apart from
// an empty one; Id is the primary key and so has a value in each row.
struct TRow {
    int32_t Id = 0;
    std::optional<std::string> Name, Code, Notes;
    std::optional<int32_t> Qty, Extra;
    std::optional<bool> Flag;
    std::optional<double> Score;
};

// Writes all eight fields, with a null pointer for an absent value. None may be skipped: the
// modify step passes a buffer that still holds the old record, and a skipped field would keep its
// old value there. The field numbers must follow CreateTable.
inline void Fill(TDataCursor& c, const TRow& m, std::vector<uint8_t>& r) {
    c.PutFieldData(1, r.data(), &m.Id);
    c.PutFieldData(2, r.data(), m.Name ? m.Name->c_str() : nullptr);
    c.PutFieldData(3, r.data(), m.Qty ? &*m.Qty : nullptr);
    c.PutFieldData(4, r.data(), m.Code ? m.Code->c_str() : nullptr);
    // The boolean is handed over as a 16-bit value, so the address of the bool itself would not
    // do. For an absent Flag this variable is 0 but its address is not passed.
    uint16_t flag = m.Flag && *m.Flag ? 1 : 0;
    c.PutFieldData(5, r.data(), m.Flag ? &flag : nullptr);
    c.PutFieldData(6, r.data(), m.Score ? &*m.Score : nullptr);
    c.PutFieldData(7, r.data(), m.Notes ? m.Notes->c_str() : nullptr);
    c.PutFieldData(8, r.data(), m.Extra ? &*m.Extra : nullptr);
}

inline void Append(TDataCursor& c, const TRow& m) {
    std::vector<uint8_t> r = c.NewRecordBuffer();
    c.InitRecord(r.data());
    Fill(c, m, r);
    c.AppendRecord(r.data());
}

// Ids start at 1, so the initial 0 cannot be mistaken for a real record if the field delivers
// nothing.
inline int32_t IdOf(TDataCursor& c, const uint8_t* r) {
    int32_t id = 0;
    c.GetFieldData(1, r, &id);
    return id;
}

// Returns the filter that AddFilter creates; hand it to DropFilter of the same cursor. Mind the
// order: AddFilter takes noPartial before caseInsensitive, the reverse of this signature. A
// refused expression leaves as an exception.
inline TFilter* Add(TDataCursor& c, const std::string& text, bool allowComplement, bool estimate,
                    bool caseInsensitive = false, bool noPartial = false) {
    TFilter* f = nullptr;
    c.AddFilter(0, text, f, noPartial, caseInsensitive, allowComplement, estimate, false);
    return f;
}

// Random expressions over a table with NULLs, ascending, descending,
// case-insensitive and compound indexes and a word index: the visible set,
// the filtered count and the order in both directions match the records
// that the reference cursor accepts one by one, with and without the
// complement scan, and again after appends, modifies and deletes made
// through the filtered cursor and through the reference, in each of the
// index orders (NoIndex: physical order). Both cursors are open on "f",
// which starts empty.
inline void RandomFilters(TDataCursor* cursor, TDataCursor* reference, int rounds,
                          const std::vector<int32_t>& orders = {0, 1, 2, 3, 4, NoIndex}) {
    std::mt19937 rng(uint32_t(ScopedSeed("ZID_FILTER_SEED", 14)));
    // Gives 0 to n - 1, so n must be positive. A test such as pick(6) is true five times in six,
    // which leaves about one row in six without that value.
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    // The same name in several cases separates the case-sensitive index from the case-insensitive
    // one: amy, Amy and AMY are three keys in the first and equal in the second.
    const std::vector<std::string> names{"amy", "Amy", "AMY", "bob", "Bo", "b", "", "zed", "Zoe"};
    const std::vector<std::string> codes{"a", "B", "c", "ab"};
    // The picks from this list use the literal 8, so a change in its length must be made there
    // too.
    const std::vector<std::string> words{"cat", "dog", "the", "and", "catalog", "Dogma", "red", "o'neil"};
    int32_t nextId = 1;
    auto randomRow = [&](int32_t id) {
        TRow m;
        m.Id = id;
        if (pick(6)) m.Name = names[size_t(pick(int(names.size())))];
        // Qty runs from -3 to 5 while intValue draws from -4 to 6, so some comparisons lie outside
        // the stored values at either end.
        if (pick(6)) m.Qty = pick(9) - 3;
        if (pick(5)) m.Code = codes[size_t(pick(int(codes.size())))];
        if (pick(5)) m.Flag = pick(2) == 1;
        // Steps of one half from -2.0 to 2.0 are exact in binary, so equality tests on Score do
        // not depend on rounding.
        if (pick(5)) m.Score = (pick(9) - 4) * 0.5;
        if (pick(4)) {
            std::string n;
            // One to four words. The longest text is four times catalog with three separators, 31
            // characters, which fits the 40 of Notes.
            for (int i = pick(4); i >= 0; --i)
                n += (n.empty() ? "" : pick(2) ? " " : "-") + words[size_t(pick(8))];
            m.Notes = n;
        }
        if (pick(4)) m.Extra = pick(5);
        return m;
    };
    // Gives ids 1 to 90 and leaves nextId at 91. The table must be empty before this, since the
    // primary key is unique.
    for (int i = 0; i < 90; ++i) Append(*cursor, randomRow(nextId++));

    // A quote inside the text is doubled, so o'neil becomes 'o''neil' and does not end the literal
    // early.
    auto quoted = [](const std::string& s) {
        std::string q = "'";
        for (char ch : s) q += ch == '\'' ? std::string("''") : std::string(1, ch);
        return q + "'";
    };
    const char* ops[] = {"=", "<>", ">", "<", ">=", "<="};
    auto intValue = [&] { return pick(12) == 0 ? std::string("NULL") : std::to_string(pick(11) - 4); };
    auto nameValue = [&] {
        const int k = pick(14);
        if (k == 0) return std::string("NULL");
        if (k == 1) return quoted("abcdefgh");  // longer than the field
        // A first letter with a star, such as 'Z*' from Zoe; the empty name gives '*' alone. The
        // noPartial flag of the round is passed along with such values.
        if (k == 2) return quoted(names[size_t(pick(int(names.size())))].substr(0, 1) + "*");
        return quoted(names[size_t(pick(int(names.size())))]);
    };
    // A std::function because the generator calls itself. From depth 3 on only the plain
    // conditions 0 to 15 are drawn, which ends the recursion: at most three nested levels of AND
    // or OR, hence at most eight conditions in one expression.
    std::function<std::string(int)> gen = [&](int depth) -> std::string {
        const int kind = depth >= 3 ? pick(16) : pick(21);
        switch (kind) {
        case 0: return "Qty " + std::string(ops[pick(6)]) + " " + intValue();
        // The constant stands on the left here, so 3 < Qty asks the same as Qty > 3 and the
        // operator has to be read mirrored.
        case 1: return std::to_string(pick(11) - 4) + " " + ops[pick(6)] + " Qty";
        case 2: return "Name " + std::string(ops[pick(6)]) + " " + nameValue();
        case 3: return "Code " + std::string(ops[pick(6)]) + " " + quoted(codes[size_t(pick(4))]);
        case 4:
            return std::string(pick(2) ? "UPPER" : "LOWER") + "(Name) " + ops[pick(6)] + " " +
                   (pick(2) ? "UPPER(" + nameValue() + ")" : nameValue());
        case 5: {
            const char* cols[] = {"Qty", "Name", "Code", "Flag", "Score", "Notes", "Extra"};
            return std::string(cols[pick(7)]) + (pick(2) ? " IS NULL" : " IS NOT NULL");
        }
        // One to three values, which may repeat or be NULL.
        case 6: {
            std::string list;
            for (int i = pick(3); i >= 0; --i) list += (list.empty() ? "" : ", ") + intValue();
            return std::string("Qty ") + (pick(3) ? "IN" : "NOT IN") + " (" + list + ")";
        }
        case 7: {
            std::string list;
            for (int i = pick(3); i >= 0; --i) list += (list.empty() ? "" : ", ") + nameValue();
            return std::string(pick(2) ? "UPPER(Name)" : "Name") + (pick(3) ? " IN" : " NOT IN") + " (" +
                   list + ")";
        }
        // The bounds are drawn separately, -3 to 3 and -2 to 4, so the lower one can exceed the
        // upper, as in BETWEEN 3 AND -2.
        case 8:
            return std::string("Qty ") + (pick(3) ? "BETWEEN " : "NOT BETWEEN ") +
                   std::to_string(pick(7) - 3) + " AND " + std::to_string(pick(7) - 2);
        case 9:
            return std::string("Name ") + (pick(3) ? "BETWEEN " : "NOT BETWEEN ") + nameValue() + " AND " +
                   nameValue();
        case 10: {
            const char* patterns[] = {"'b%'", "'A%'", "'%o%'", "'A_y'", "'Bo%%'", "'%'"};
            return std::string("Name ") + (pick(3) ? "LIKE " : "NOT LIKE ") + patterns[pick(6)];
        }
        case 11: {
            const char* texts[] = {"cat",  "cat dog", "ca*",         "the", "the and",
                                   "dog*", "o'neil",  "catalog red", "*"};
            std::string call = "TEXTSEARCH(" + quoted(texts[pick(9)]) + " IN Notes)";
            const int form = pick(3);
            return form == 0 ? call : call + (form == 1 ? " = True" : " <> True");
        }
        case 12: {
            const char* forms[] = {"Flag", "Flag = True", "Flag <> False", "NOT Flag"};
            return forms[pick(4)];
        }
        case 13: return "Score " + std::string(ops[pick(6)]) + " " + std::to_string((pick(9) - 4) * 0.5);
        // Conditions that no index answers directly: Qty + 1 is a computed value and Extra has no
        // index.
        case 14:
            return pick(2) ? "Qty + 1 > " + intValue()
                           : "Extra " + std::string(ops[pick(6)]) + " " + intValue();
        case 15: return pick(2) ? "1 = 1" : "Qty > 2.5";
        // NOT and AND own two of the 21 kinds each and OR one, so OR is drawn half as often as
        // either.
        case 16:
        case 17: return "NOT (" + gen(depth + 1) + ")";
        case 18:
        case 19: return "(" + gen(depth + 1) + ") AND (" + gen(depth + 1) + ")";
        default: return "(" + gen(depth + 1) + ") OR (" + gen(depth + 1) + ")";
        }
    };
    std::vector<uint8_t> r = cursor->NewRecordBuffer();
    // The visible ids in the cursor's order, walked forward and backward.
    auto shown = [&](std::vector<int32_t>& backward) {
        std::vector<int32_t> forward;
        backward.clear();
        cursor->SetToBegin();
        while (cursor->GetNextRecord(r.data()) == 0) forward.push_back(IdOf(*cursor, r.data()));
        cursor->SetToEnd();
        while (cursor->GetPriorRecord(r.data()) == 0) backward.push_back(IdOf(*cursor, r.data()));
        std::reverse(backward.begin(), backward.end());
        return forward;
    };
    // The ids the reference filter accepts, in the same order.
    auto expected = [&](TFilter* check, int32_t order) {
        std::vector<int32_t> ids;
        if (reference->IndexNumber != order) reference->SetIndexNumber(order);
        std::vector<uint8_t> b = reference->NewRecordBuffer();
        reference->SetToBegin();
        while (reference->GetNextRecord(b.data()) == 0)
            if (check->Accepts(b.data())) ids.push_back(IdOf(*cursor, b.data()));
        return ids;
    };
    int indexed = 0, refused = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::string text = gen(0);
        const bool caseInsensitive = pick(5) == 0, noPartial = pick(5) == 0;
        SCOPED_TRACE(text + (caseInsensitive ? " [case-insensitive]" : "") +
                     (noPartial ? " [no partial]" : ""));
        TFilter* check = nullptr;
        // The reference goes first: a refused text leaves the round before anything was added to
        // the other cursor, so there is nothing to drop. The second Add is outside the try, so a
        // text that only one of the cursors refuses ends the test with an exception.
        try {
            check = Add(*reference, text, false, false, caseInsensitive, noPartial);
        } catch (const EIsamEngineError&) {
            ++refused;  // a combination the type check does not accept
            continue;
        }
        const bool complement = round % 2 == 0;
        TFilter* f = Add(*cursor, text, complement, complement, caseInsensitive, noPartial);
        if (f->OptimizeLevel > 0) ++indexed;
        const int32_t order = orders[size_t(round % orders.size())];
        cursor->SetIndexNumber(order);
        // Now and then a key range on the primary index as well.
        const bool ranged = order == 0 && round % 4 == 0;
        if (ranged) {
            std::vector<uint8_t> low = cursor->NewRecordBuffer(), high = cursor->NewRecordBuffer();
            // The upper bound is never below the lower one, but it may pass the last id: with
            // nextId 91, from 80 and a draw of 50 give 80 to 130. Both cursors get the same range,
            // otherwise the expected list would be too long.
            const int32_t from = pick(nextId), to = from + pick(nextId);
            cursor->PutFieldData(1, low.data(), &from);
            cursor->PutFieldData(1, high.data(), &to);
            for (TDataCursor* c : {cursor, reference}) {
                c->SetIndexNumber(0);
                c->SetRange(false, low.data(), 1, high.data(), 1);
            }
        }
        cursor->ActivateFilter(f);
        std::vector<int32_t> backward, want = expected(check, order);
        // The call also fills the backward list, so it has to come before the next comparison. A
        // failed ASSERT returns from RandomFilters at once.
        ASSERT_EQ(want, shown(backward));
        ASSERT_EQ(want, backward);
        ASSERT_EQ(int32_t(want.size()), cursor->GetRecordCount());
        if (round % 10 == 0) {
            // Writes through the filtered cursor: an append, a modify and a
            // delete of visible records; then one by another cursor.
            Append(*cursor, randomRow(nextId++));
            std::vector<int32_t> now = expected(check, order);
            ASSERT_EQ(now, shown(backward));
            if (!now.empty()) {
                cursor->SetToBegin();
                // Takes one step more than the number drawn: with five visible records, 0 to 4
                // gives one to five steps, so it stops on a visible record.
                for (int skip = pick(int(now.size())); skip >= 0; --skip) cursor->GetNextRecord(r.data());
                cursor->GetCurrentRecord(r.data(), true);
                // Only the id is kept. The redrawn values can move the record within the index or
                // take it out of the filter.
                TRow changed = randomRow(IdOf(*cursor, r.data()));
                Fill(*cursor, changed, r);
                cursor->ModifyRecord(r.data());
                now = expected(check, order);
                ASSERT_EQ(now, shown(backward));
                ASSERT_EQ(now, backward);
            }
            // Tested again because the modify may have removed the last visible record from the
            // filter.
            if (!now.empty()) {
                cursor->SetToEnd();
                cursor->GetPriorRecord(r.data());
                cursor->DeleteRecord(r.data());
                now = expected(check, order);
                ASSERT_EQ(now, shown(backward));
                ASSERT_EQ(int32_t(now.size()), cursor->GetRecordCount());
            }
            if (reference->IndexNumber != 0) reference->SetIndexNumber(0);
            std::vector<uint8_t> b = reference->NewRecordBuffer();
            reference->SetToBegin();
            // One to twenty steps in id order, whether or not the filter accepts the record. If
            // the walk runs off the end, b holds no current record and the delete is left out.
            for (int skip = pick(20); skip >= 0 && reference->GetNextRecord(b.data()) == 0; --skip) {}
            if (!reference->AtEnd) reference->DeleteRecord(b.data());
            Append(*reference, randomRow(nextId++));
            // The filtered cursor did not make these two changes itself, yet its set, order and
            // count must include them.
            now = expected(check, order);
            ASSERT_EQ(now, shown(backward));
            ASSERT_EQ(now, backward);
            ASSERT_EQ(int32_t(now.size()), cursor->GetRecordCount());
        }
        // Each filter goes back to the cursor that created it, and the range is lifted so that the
        // next round sees the whole table.
        cursor->DropFilter(f);
        reference->DropFilter(check);
        if (ranged)
            for (TDataCursor* c : {cursor, reference}) c->ResetRange();
    }
    // The optimiser took part in a good share of the expressions.
    EXPECT_GT(indexed, rounds / 3);
    EXPECT_LT(refused, rounds / 10);
}

}  // namespace filter_differential
