/*
 * Runs the program's GoogleTest tests inside a private sandbox, removes that folder afterwards and
 * returns their result.
 */
#include "testkit/testkit.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    zt::testkit::enterSandbox();

    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(zt::testkit::sandboxRoot(), ec);
    return rc;
}
