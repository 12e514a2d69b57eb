// Nodes, the node pool and the flat record of one node.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "dbengine/core/data_types.h"
#include "dbengine/expr/exp_token.h"
#include "dbengine/expr/exp_tree.h"
#include "support/child_process.h"

namespace {

// An item in the flat record starts with a four-byte length, followed by that many bytes. Position
// must point at the length.
std::uint32_t ItemLength(const std::vector<std::uint8_t>& buffer, std::size_t position) {
    std::uint32_t n;
    std::memcpy(&n, buffer.data() + position, 4);
    return n;
}

// The size counts the terminating zero, so "abc" has size 4.
void SetString(TExpToken& t, const char* text) {
    t.Kind = etkConstant;
    t.DataType = dtString;
    t.SetDataSize(static_cast<std::int32_t>(std::strlen(text)) + 1);
    std::memcpy(t.Value(), text, std::strlen(text) + 1);
}

}  // namespace

// A new node has room for 640 bytes, so 513 changes nothing, while 700 is rounded up to 768 and
// the added bytes read as zero. A smaller request keeps the buffer, except 0, which gives it up
// entirely.
TEST(ExpToken, CapacityGrowsInStepsAndNeverShrinks) {
    TExpToken t;
    EXPECT_EQ(t.Capacity(), 640);
    t.SetDataSize(513);
    EXPECT_EQ(t.Capacity(), 640);
    t.SetDataSize(700);
    EXPECT_EQ(t.Capacity(), 768);
    EXPECT_EQ(t.Size, 700);
    EXPECT_EQ(t.Value()[767], 0);
    t.SetCapacity(10);
    EXPECT_EQ(t.Capacity(), 768);
    t.SetCapacity(0);
    EXPECT_EQ(t.Capacity(), 0);
    EXPECT_EQ(t.Value(), nullptr);
    // A size whose rounding would pass the 32-bit range is refused, not wrapped.
    EXPECT_THROW(t.SetCapacity(INT32_MAX - 5), std::bad_alloc);
    EXPECT_EQ(t.Capacity(), 0);
}

// The linked nodes are locals, so a node must not free its arguments when it is destroyed. Reading
// beyond the list gives null without growing it, while setting entry 3 of a list of two fills
// entry 2 with null.
TEST(ExpToken, ArgumentsGrowWithEmptyEntries) {
    TExpToken t;
    TExpToken a, b, x;
    t.SetArgument(0, &a);
    t.SetArgument(1, &b);
    EXPECT_EQ(t.GetArgument(5), nullptr);
    t.SetArgument(3, &x);
    ASSERT_EQ(t.ArgumentCount(), 4u);
    EXPECT_EQ(t.GetArgument(2), nullptr);
    EXPECT_EQ(t.GetArgument(3), &x);
}

// One node more than the limit is taken, so the last release finds the pool full and the node is
// not kept. Release takes the pointer by reference and sets it to null, so the caller cannot go on
// using the node.
TEST(ExpTokenStack, PoolKeepsAtMost256AndClearsWhatItHandsOut) {
    TExpTokenStack pool;
    std::vector<TExpToken*> nodes;
    for (int i = 0; i < 257; ++i) nodes.push_back(pool.Acquire());
    EXPECT_EQ(nodes[0]->Capacity(), 640);
    EXPECT_EQ(pool.OutstandingCount(), 257);
    for (TExpToken*& n : nodes) pool.Release(n);
    EXPECT_EQ(pool.PooledCount(), 256u);
    EXPECT_EQ(pool.OutstandingCount(), 0);
    EXPECT_EQ(nodes[0], nullptr);

    TExpToken* big = pool.Acquire();
    // A buffer grown past the usual 640 bytes is dropped on release, so the pool does not hoard
    // large values. The node then comes back with capacity 0, and a user has to size it before
    // writing.
    big->SetDataSize(1000);
    big->Text = "used";
    big->EstimatedRows = 7;
    pool.Release(big);
    TExpToken* again = pool.Acquire();  // the same node, last in first out
    EXPECT_EQ(again->Capacity(), 0);
    EXPECT_TRUE(again->Text.empty());
    EXPECT_EQ(again->EstimatedRows, -1);
    pool.Release(again);

    // A new pool is needed, since the first one would hand out the node without a buffer. A node
    // of normal size keeps its 640 bytes, but they are cleared along with its size.
    TExpTokenStack fresh;
    TExpToken* small = fresh.Acquire();
    small->Value()[5] = 9;
    small->Size = 6;
    fresh.Release(small);
    small = fresh.Acquire();
    EXPECT_EQ(small->Capacity(), 640);
    EXPECT_EQ(small->Value()[5], 0);
    EXPECT_EQ(small->Size, 0);
    fresh.Release(small);
}

// The source text may differ, as the quoted and the plain x do here, while the NULL flag and the
// value bytes of a constant count.
TEST(ExpToken, SameAsComparesWhatMatters) {
    TExpToken a, b;
    SetString(a, "x");
    SetString(b, "x");
    a.Text = "'x'";
    b.Text = "x";
    EXPECT_TRUE(a.SameAs(b));
    b.IsNull = 1;
    EXPECT_FALSE(a.SameAs(b));
    b.IsNull = 0;
    b.Value()[0] = 'y';
    EXPECT_FALSE(a.SameAs(b));

    // A size beyond the value buffer is never read past its end.
    TExpToken wide1, wide2;
    wide1.Kind = wide2.Kind = etkConstant;
    wide1.DataType = wide2.DataType = dtBytes;
    wide1.Size = wide2.Size = 100000;
    // Both buffers hold the same zeros, yet the answer is false, because a size of 100000 cannot
    // be checked against 640 bytes.
    EXPECT_FALSE(wide1.SameAs(wide2));

    TExpToken c, d;
    c.Kind = d.Kind = etkColumn;
    c.ColumnName = "a";
    c.TableName = "t";
    d.ColumnName = "A";
    d.TableName = "T";
    d.ColumnNumber = 3;
    c.Value()[0] = 1;  // values of columns are not compared
    // Names match without regard to case, and the column number is ignored: d has 3 and c has
    // none.
    EXPECT_TRUE(c.SameAs(d));
    d.CaseInsensitive = 1;
    EXPECT_FALSE(c.SameAs(d));
}

// The copy points at the same child nodes but has value bytes of its own. LeftOffset is not
// carried over and stays 0.
TEST(ExpToken, AssignCopiesLinksShallowly) {
    TExpToken source, left, target;
    SetString(source, "abc");
    source.Left = &left;
    source.SetArgument(1, &left);
    source.LeftOffset = 99;
    target.Assign(source);
    EXPECT_EQ(target.Left, &left);
    EXPECT_EQ(target.GetArgument(1), &left);
    EXPECT_STREQ(reinterpret_cast<const char*>(target.Value()), "abc");
    EXPECT_EQ(target.LeftOffset, 0);
}

// A string of 513 bytes, 512 characters and the zero, is the longest that stays a string field.
// One byte more makes the record see it as a memo.
TEST(ExpToken, RecordFieldViewOfLongStrings) {
    TExpToken fits, memo;
    fits.Kind = memo.Kind = etkConstant;
    fits.DataType = memo.DataType = dtString;
    fits.SetDataSize(513);
    memo.SetDataSize(514);
    EXPECT_EQ(fits.GetFieldType(), dtString);
    EXPECT_EQ(fits.GetFieldSize(), 513);
    EXPECT_EQ(memo.GetFieldType(), dtBlob);
    EXPECT_EQ(memo.GetFieldSubtype(), dstMemo);
    EXPECT_EQ(memo.GetFieldSize(), TExpToken::kMemoReferenceSize);
    std::vector<std::uint8_t> field(TExpToken::kMemoReferenceSize);
    // The field receives a four-byte length, 514 less the terminating zero, and then the address
    // of the node's own buffer. It is therefore valid only as long as the node lives and keeps
    // that buffer.
    memo.WriteFieldValue(field.data());
    std::int32_t length;
    std::memcpy(&length, field.data(), 4);
    EXPECT_EQ(length, 513);
    const std::uint8_t* reference;
    std::memcpy(&reference, field.data() + 4, sizeof reference);
    EXPECT_EQ(reference, memo.Value());
}

TEST(ExpToken, FlatRecordOfAColumn) {
    TExpToken column;
    column.Kind = etkColumn;
    column.Text = "Name";
    column.ColumnName = "Name";
    std::vector<std::uint8_t> buffer;
    // WriteFlat returns the position after the record, which FlatSize must predict exactly.
    const std::int32_t end = column.WriteFlat(buffer, 0);
    EXPECT_EQ(end, column.FlatSize());
    EXPECT_EQ(buffer.size(), static_cast<std::size_t>(end));
    EXPECT_EQ(ItemLength(buffer, 0), 4u);  // item 1: the text
    // Items 2-7 follow; item 8 (value bytes) has length 0.
    const std::size_t item8 = (4 + 4) + 3 * (4 + 1) + (4 + 4) + (4 + 2) + (4 + 4);
    // The item starts at 45: 8 bytes for the text, 15 for three one-byte items, 8 for the column
    // name, 6 for a two-byte item and 8 for a four-byte one. Each sum includes the four length
    // bytes.
    EXPECT_EQ(ItemLength(buffer, item8), 0u);

    TExpToken back;
    // Reading must stop exactly where writing ended, so that a following record would be found.
    EXPECT_EQ(back.ReadFlat(buffer.data(), buffer.size(), 0), end);
    EXPECT_TRUE(back.SameAs(column));
    EXPECT_EQ(back.Text, "Name");
}

TEST(ExpTokenStack, ThreadsShareThePool) {
    TExpTokenStack pool;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&pool] {
            std::vector<TExpToken*> held;
            for (int i = 0; i < 3000; ++i) {
                held.push_back(pool.Acquire());
                held.back()->Text = "x";
                // A thread holds up to 41 nodes before it returns them, so eight threads can have
                // 328 out at once, more than the 256 the pool keeps. Releases can thus meet the
                // limit while other threads acquire.
                if (held.size() > 40) {
                    for (TExpToken*& n : held) pool.Release(n);
                    held.clear();
                }
            }
            for (TExpToken*& n : held) pool.Release(n);
        });
    // All threads must be finished before the counts are read and before the local pool is
    // destroyed.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(pool.OutstandingCount(), 0);
    EXPECT_LE(pool.PooledCount(), TExpTokenStack::kMaxPooled);
}

// A program whose first node comes after an exit handler was registered
// gives that node back from the handler, when the statics are gone.
ZID_CHILD_ROLE(ReleaseNodeAtExit) {
    // A plain pointer has no destructor, so the exit handler can still read it.
    static TExpToken* node = nullptr;
    // Exit handlers and destructors of statics run in reverse order of registration. Registering
    // before the first AcquireExpToken means that statics created by that call are destroyed
    // before this handler runs.
    std::atexit([] { ReleaseExpToken(node); });
    node = AcquireExpToken();
    return 0;
}

// Needs a child process, because the case happens while a process exits. A crash in the handler
// would show as an exit code other than 0.
TEST(ExpTokenStack, TheProcessPoolTakesNodesBackDuringExit) {
    TChildProcess child("ReleaseNodeAtExit", {});
    EXPECT_EQ(0, child.Finish());
}
