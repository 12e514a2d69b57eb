/*
 * Checks that a safe object's handle finds the object while it lives and finds nothing afterwards.
 * Two unrelated derived types show that a typed lookup refuses a handle of the other kind.
 */
#include <gtest/gtest.h>

#include <memory>

#include "dbengine/core/safe_object.h"

namespace {
struct TCursorDouble : TSafeObject {};
struct TStatementDouble : TSafeObject {};
}  // namespace

TEST(SafeObject, HandlesNameLiveObjectsOnly) {
    auto cursor = std::make_unique<TCursorDouble>();
    auto statement = std::make_unique<TStatementDouble>();
    uint32_t id = cursor->Handle();
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, statement->Handle());
    EXPECT_TRUE(TSafeObject::IsValid(cursor.get()));
    EXPECT_FALSE(TSafeObject::IsValid(nullptr));
    EXPECT_EQ(TSafeObject::FromHandle(id), cursor.get());
    EXPECT_EQ(TSafeObject::FromHandleAs<TCursorDouble>(id), cursor.get());
    EXPECT_EQ(TSafeObject::FromHandleAs<TStatementDouble>(id), nullptr);  // wrong kind of handle
    // The raw pointer is kept past the object's end on purpose: IsValid has to judge it by its
    // address, without reading the freed memory.
    const TSafeObject* dangling = cursor.get();
    cursor.reset();
    EXPECT_FALSE(TSafeObject::IsValid(dangling));
    EXPECT_EQ(TSafeObject::FromHandle(id), nullptr);  // stale
    EXPECT_EQ(TSafeObject::FromHandle(0), nullptr);
    EXPECT_EQ(TSafeObject::FromHandle(0xDEADBEEF), nullptr);
    auto next = std::make_unique<TCursorDouble>();
    EXPECT_NE(next->Handle(), id);  // ids are not handed out again
}
