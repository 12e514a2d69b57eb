// A program that uses nothing of the engine but the text validators gets the
// same answers as one that uses everything: no answer may depend on which
// other parts happen to be linked in.
#include <gtest/gtest.h>

#include "dbengine/expr/canonical_text.h"

TEST(TextValidatorsAlone, AnswerAsInAnyProgram) {
    EXPECT_TRUE(IsValidBooleanText("TRUE"));
    EXPECT_FALSE(IsValidBooleanText("yes"));
    EXPECT_TRUE(IsValidFloatText("1.5"));
    EXPECT_TRUE(IsValidBcdText("12.25"));
    EXPECT_TRUE(IsValidDateText("2003-02-28"));
    EXPECT_FALSE(IsValidDateText("2003-02-29"));
    EXPECT_TRUE(IsValidTimeText("23:59:59.999"));
    EXPECT_TRUE(IsValidTimestampText("2003-02-28 10:00"));
}
