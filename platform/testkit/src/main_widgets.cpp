#include "testkit/testkit.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <QApplication>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    zt::testkit::enterSandbox();
    // Tests draw into images; they never need (or may reach) a real display.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(zt::testkit::sandboxRoot(), ec);
    return rc;
}
