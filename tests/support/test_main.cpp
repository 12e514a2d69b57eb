// The main of every test program: a child role when started as one
// (child_process.h), else the tests.
#include <gtest/gtest.h>

#include "support/child_process.h"

int main(int argc, char** argv) {
    RunChildRoleIfAsked(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
