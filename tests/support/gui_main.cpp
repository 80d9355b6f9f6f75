// The main of every GUI test binary: the tests run on a screen of the
// process's own (own_screen.h), whichever screen the process was started on.
#include <gtest/gtest.h>

#include "tests/support/own_screen.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests draws nothing.
    if (!testing::GTEST_FLAG(list_tests)) pm::test::own_screen();
    return RUN_ALL_TESTS();
}
