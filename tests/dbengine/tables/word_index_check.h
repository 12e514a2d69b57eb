#pragma once

// What a table's full-text word index holds, read key by key, and what it
// should hold, worked out from the records' texts; both as
// (field, word, RecordID) -> the record's slot.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/index_page.h"

using TWordKey = std::tuple<int32_t, std::string, int32_t>;
using TWordKeys = std::map<TWordKey, int32_t>;

// The fields the word index lists (table field numbers).
inline std::vector<int32_t> WordIndexFields(TDataCursor& c) {
    std::vector<int32_t> fields;
    const TIndexDefinition* d = c.Table->GetIndexDef(TextIndexSlot);
    for (int i = 0; d && i < d->GetFieldCount(); ++i) fields.push_back(d->GetFieldNumber(i));
    return fields;
}

// Reads the word index of an open cursor leaf by leaf (its tree checked
// first).
inline TWordKeys IndexedWords(TDataCursor& c) {
    const int32_t saved = c.IndexNumber;
    c.SelectIndex(TextIndexSlot);
    int64_t count = 0;
    EXPECT_EQ("", c.CheckIndexTree(count));
    c.SelectIndex(saved);
    TWordKeys keys;
    auto page = [&](int32_t n) {
        TPage* p = nullptr;
        EXPECT_EQ(1, c.Table->GetPage(nullptr, TextIndexSlot, n, p));
        return p;
    };
    int32_t n = c.Table->GetRootPage(TextIndexSlot);
    while (n != 0) {  // down to the first leaf
        TPage* p = page(n);
        if (!p) return keys;
        const bool leaf = p->IsLeaf();
        const int32_t child = p->GetEntryValue(1);
        p->Unpin();
        if (leaf) break;
        n = child;
    }
    for (; n != 0;) {
        TPage* p = page(n);
        if (!p) return keys;
        for (int32_t i = 1; i <= p->GetKeyCount(); ++i) {
            const uint8_t* k = p->GetEntryKey(i);
            const int32_t field = (k[1] << 8) | k[2];
            const char* word = reinterpret_cast<const char*>(k + 3);
            const uint32_t id =
                (uint32_t(k[64]) << 24 | uint32_t(k[65]) << 16 | uint32_t(k[66]) << 8 | k[67]) ^ 0x80000000u;
            keys[{field, std::string(word, strnlen(word, 61)), int32_t(id)}] = p->GetEntryValue(i);
        }
        n = p->GetNextPage();
        p->Unpin();
    }
    EXPECT_EQ(int64_t(keys.size()), count);
    return keys;
}

// A field's text in a record (a memo read whole); empty when null.
inline std::string FieldText(TDataCursor& c, int32_t field, std::vector<uint8_t>& r) {
    const TFieldDefinition* d = c.FieldDefByNumber(field);
    if (d->GetDataType() != dtBlob) {
        std::vector<char> text(size_t(d->GetPhysicalSize()) + 2, 0);
        return c.GetFieldData(field, r.data(), text.data()) ? std::string() : std::string(text.data());
    }
    int32_t size = 0;
    c.OpenBlob(field, r.data(), false, size, true, false, 1);
    std::string text(size_t(size), '\0');
    int32_t got = 0;
    if (size > 0) c.GetBlob(field, r.data(), false, got, size, text.data(), 0);
    c.FreeBlob(field, r.data(), 0, false);
    return text;
}

// The keys every record's words need, by the table's own word settings.
inline TWordKeys ExpectedWords(TDataCursor& c) {
    TWordKeys keys;
    const std::vector<int32_t> fields = WordIndexFields(c);
    const int32_t saved = c.IndexNumber;
    c.SetIndexNumber(NoIndex);
    std::vector<uint8_t> r = c.NewRecordBuffer();
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == 0) {
        for (int32_t field : fields) {
            const std::string name = c.FieldDefByNumber(field)->GetName();
            for (const auto& [word, n] : c.SplitTextWords(name, FieldText(c, field, r), false))
                if (!c.IsStopWord(word))
                    keys[{field, word, TDataCursor::GetRecordID(r.data())}] = c.GetPhysicalRecNo();
        }
    }
    c.SetIndexNumber(saved);
    return keys;
}

// The keys without the slots they point at (which a rewrite may change).
inline std::set<TWordKey> KeysOnly(const TWordKeys& keys) {
    std::set<TWordKey> s;
    for (const auto& [k, slot] : keys) s.insert(k);
    return s;
}
