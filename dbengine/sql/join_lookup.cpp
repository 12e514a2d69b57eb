/*
 * Reads the records of a join's target into one block of memory and maps each key value of a
 * chosen column to the numbers of its rows. CanGroupBy has to accept the column before Build is
 * called, since Build uses the cursor and the field definition untested. Build also records a
 * stamp of the table and clones of the narrowing conditions, which StillHolds later compares with
 * the target's present state. RowsWithValue encodes its argument with the shape and key size that
 * Build stored, so both sides yield the same key.
 */
#include "dbengine/sql/join_lookup.h"

#include <algorithm>
#include <cstring>

#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/key_encoding.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/sql/source_table.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/data_table.h"

namespace {

// The images one join may keep.
constexpr std::size_t kMaxImageBytes = std::size_t(16) << 20;

TFieldShape ShapeOf(const TFieldDefinition& d) {
    TFieldShape shape;
    shape.DataType = d.GetDataType();
    shape.Size = std::uint16_t(d.GetPhysicalSize());
    return shape;
}

// RowsWithValue returns a reference, so its empty answer needs an object that outlives the call.
const std::vector<std::uint32_t> kNoRows;

// Whether the tree calls a function of no column (its value may change
// between executions: the clock, a random number).
bool CallsFreeFunction(const TExpToken* tree) {
    std::vector<const TExpToken*> pending{tree};
    while (!pending.empty()) {
        const TExpToken* node = pending.back();
        pending.pop_back();
        if (!node) continue;
        // A sub-select counts as changeable too, since its result can rest on tables the stamp
        // does not cover.
        if (node->Kind == etkSubSelect || node->SubQuery) return true;
        if (node->Kind == etkFunction && !ExpressionHasColumn(node)) return true;
        pending.push_back(node->Left);
        pending.push_back(node->Right);
        for (const TExpToken* a : node->Arguments) pending.push_back(a);
    }
    return false;
}

}  // namespace

void TJoinLookup::TFreeTree::operator()(TExpToken* tree) const { FreeExpression(tree); }

TJoinLookup::TStamp TJoinLookup::StampOf(const TSourceTable& target) {
    TStamp stamp;
    const TDataCursor* cursor = target.Cursor.get();
    // The empty stamp has a null Table, by which KeepConditions sees that the rows cannot be kept.
    if (!cursor || !cursor->Opened || !cursor->Table) return stamp;
    const TDataTable& table = *cursor->Table;
    stamp.Table = &table;
    stamp.DataCounter = table.DataChangeCounter();
    stamp.IndexCounter = table.IndexChangeCounter();
    stamp.RecordEdits = table.RecordEdits();
    stamp.Records = table.GetRecordCount();
    stamp.Slots = table.PhysicalRecordCount();
    stamp.Index = cursor->IndexNumber;
    stamp.Ranged = target.HasKeyRange();
    return stamp;
}

void TJoinLookup::KeepConditions(const TSourceTable& target) {
    conditions_.clear();
    keepable_ = false;
    for (const TExpToken* condition : target.NarrowingConditions()) {
        if (!condition || CallsFreeFunction(condition)) {
            conditions_.clear();
            return;
        }
        // Cloned, so the later comparison does not depend on the target's own trees staying alive
        // or unchanged.
        conditions_.emplace_back(CloneExpression(condition));
    }
    stamp_ = StampOf(target);
    keepable_ = stamp_.Table != nullptr;
}

bool TJoinLookup::StillHolds(const TSourceTable& target) const {
    // keepable_ is tested first because two empty stamps would compare equal.
    if (!keepable_ || !(StampOf(target) == stamp_)) return false;
    const std::vector<const TExpToken*> now = target.NarrowingConditions();
    if (now.size() != conditions_.size()) return false;
    // Compared position by position: the same conditions in another order count as different,
    // which costs only a new read.
    for (std::size_t i = 0; i < now.size(); ++i)
        if (!now[i] || !ExpressionsEqual(now[i], conditions_[i].get())) return false;
    return true;
}

bool TJoinLookup::CanGroupBy(const TSourceTable& target, std::int32_t field) {
    TDataCursor* cursor = target.Cursor.get();
    if (!cursor || !cursor->Opened || cursor->IsRemote() || field < 1) return false;
    const TFieldDefinition* d = cursor->GetSourceFieldDef(field);
    // The key must fit the eight bytes that KeyOf packs into one integer.
    if (!d || !KeyComparable(d->GetDataType()) || d->GetPhysicalSize() > 8) return false;
    if (FieldKeySize(ShapeOf(*d)) > 8) return false;
    for (std::int32_t n = 1; n <= cursor->GetFieldCount(); ++n) {
        const TFieldDefinition* f = cursor->FieldDefByNumber(n);
        if (f && f->GetDataType() == dtBlob) return false;
    }
    return true;
}

// The size must not exceed 8. Bytes beyond it stay zero, so keys of one size give equal numbers
// exactly when their bytes are equal; the numeric order means nothing.
std::uint64_t TJoinLookup::KeyOf(const std::uint8_t* key, std::size_t size) {
    std::uint64_t value = 0;
    std::memcpy(&value, key, size);
    return value;
}

bool TJoinLookup::Build(TSourceTable& target, std::int32_t field) {
    TDataCursor& cursor = *target.Cursor;
    const TFieldDefinition& d = *cursor.GetSourceFieldDef(field);
    const TFieldShape shape = ShapeOf(d);
    field_ = field;
    shape_ = shape;
    keySize_ = FieldKeySize(shape);
    recordSize_ = std::size_t(cursor.GetRecordSize());
    images_.clear();
    all_.clear();
    groups_.clear();
    // The stamp is taken before the first record is read, so a change counted during the read
    // makes StillHolds fail later.
    KeepConditions(target);
    // In blocks of records, each read under one look at the table.
    constexpr std::int32_t kBlock = 256;
    std::vector<std::uint8_t> block(recordSize_ * kBlock, 0);
    const std::size_t offset = std::size_t(d.GetOffset());
    const auto visible = std::size_t(std::max(cursor.GetRecordCount(), 0));
    // Both reservations are capped. With records of 64 bytes, 1,000 rows reserve 64,000 bytes,
    // while a million would need 64,000,000 and get 16,777,216, with room for 262,144 row numbers.
    images_.reserve(std::min(visible * recordSize_, kMaxImageBytes));
    all_.reserve(std::min(visible, kMaxImageBytes / std::max<std::size_t>(recordSize_, 1)));
    cursor.SetToBegin();
    for (bool more = true; more;) {
        std::int32_t count = kBlock;
        const int code = cursor.ReadNextRecordBlock(count, block.data(), nullptr);
        // The count comes back as the number of records read. A short block or the end of file
        // stops the loop, but only after its records have been handled below.
        more = code != ISAM_EOF && count == kBlock;
        for (std::int32_t i = 0; i < count; ++i) {
            const std::uint8_t* record = block.data() + std::size_t(i) * recordSize_;
            if (record[0] != 0) continue;  // a deleted slot
            if (images_.size() + recordSize_ > kMaxImageBytes) {
                images_ = {};
                all_ = {};
                groups_.clear();
                keepable_ = false;
                return false;
            }
            // A row's number is its position among the kept images, which is how Image finds its
            // bytes.
            const auto row = std::uint32_t(all_.size());
            images_.insert(images_.end(), record, record + recordSize_);
            all_.push_back(row);
            const std::uint8_t* at = record + offset;
            // The first byte is the NULL flag and the value starts at the next one. A NULL row is
            // already in the images and in all_, and only the groups leave it out.
            if (at[0] == 0) continue;  // NULL equals nothing
            std::uint8_t key[8] = {};
            EncodeFieldKey(shape, at + 1, key, 0, false);
            groups_[KeyOf(key, keySize_)].push_back(row);
        }
    }
    return true;
}

// The value is passed without the NULL flag byte, and Build must have run before.
const std::vector<std::uint32_t>& TJoinLookup::RowsWithValue(const void* value) const {
    std::uint8_t key[8] = {};
    EncodeFieldKey(shape_, value, key, 0, false);
    auto it = groups_.find(KeyOf(key, keySize_));
    return it == groups_.end() ? kNoRows : it->second;
}
