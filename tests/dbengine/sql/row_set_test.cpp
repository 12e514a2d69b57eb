// The set of distinct result rows: a row is new exactly once, whatever the
// length of the rows and however far the set grew.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>

#include "dbengine/sql/row_set.h"

namespace {

TEST(RowSet, ARowIsNewExactlyOnce) {
    for (const std::size_t length : {std::size_t(0), std::size_t(1), std::size_t(5), std::size_t(37)}) {
        TRowSet set;
        set.Clear(length);
        std::set<std::string> reference;
        std::mt19937 random(7);
        std::string row(length, '\0');
        for (int i = 0; i < 20000; ++i) {
            // few values per byte: many repeats, and rows that differ in one byte only
            for (char& c : row) c = char(random() % 3);
            const bool fresh = reference.insert(row).second;
            ASSERT_EQ(set.Insert(reinterpret_cast<const std::uint8_t*>(row.data())), fresh)
                << "length " << length << ", row " << i;
        }
        EXPECT_EQ(set.Size(), reference.size());
        set.Clear(length);
        EXPECT_TRUE(set.Insert(reinterpret_cast<const std::uint8_t*>(row.data())));
    }
}

}  // namespace
