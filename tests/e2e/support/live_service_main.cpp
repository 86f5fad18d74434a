// The main of a test program on the live service: where the fixture cannot run (see
// LiveService::SkipReason) it says why and ends with 77, which CTest counts as skipped.
#include <iostream>

#include <gtest/gtest.h>

#include "tests/e2e/support/live_service.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (const std::string why = e2e::LiveService::SkipReason(); !why.empty()) {
        std::cout << "SKIPPED: " << why << "\n";
        return 77;
    }
    return RUN_ALL_TESTS();
}
