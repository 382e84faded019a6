#include <gtest/gtest.h>

#include "zentrova/log.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Log lines are asserted where they matter; elsewhere they would only bury the test output.
    zentrova::setLogSink([](std::string_view) {});
    return RUN_ALL_TESTS();
}
