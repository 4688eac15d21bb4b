/*
 * Judges a rendered picture against a stored PNG and answers as a GoogleTest assertion result.
 * Both pictures are brought to one pixel format, compared by size and then pixel by pixel, and the
 * share of differing pixels decides. In update mode a missing or differing reference is rewritten;
 * otherwise a mismatch saves the grab for a look.
 */
#include "testkit/reference_image.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace zt::testkit {

namespace {

bool updating()
{
    // Unset, empty and "0" all mean off; any other value turns updating on.
    const char* v = std::getenv("ZT_UPDATE_REFERENCES");
    return v && *v && std::string(v) != "0";
}

int channelDistance(QRgb a, QRgb b)
{
    // The largest single difference counts, not the sum: at a tolerance of 40, a pixel off by 40
    // in all four channels still passes, one off by 41 in one channel does not.
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
}

} // namespace

::testing::AssertionResult matchesReference(const QImage& grab, const std::string& referenceDir,
                                            const std::string& name, ImageTolerance tolerance)
{
    namespace fs = std::filesystem;
    const fs::path reference = fs::path(referenceDir) / (name + ".png");
    const QImage actual = grab.convertToFormat(QImage::Format_ARGB32);
    if (actual.isNull())
        return ::testing::AssertionFailure() << "the grab for " << name << " is empty";

    const auto write = [&](const fs::path& to) {
        fs::create_directories(to.parent_path());
        return actual.save(QString::fromStdString(to.string()), "PNG");
    };
    QImage expected(QString::fromStdString(reference.string()));
    if (expected.isNull()) {
        if (updating() && write(reference))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "no reference picture " << reference << " (run with ZT_UPDATE_REFERENCES=1 to make it)";
    }
    // The loop below reads scan lines as QRgb, so both sides need 32-bit pixels.
    expected = expected.convertToFormat(QImage::Format_ARGB32);

    std::ostringstream why;
    if (expected.size() != actual.size()) {
        why << "size " << actual.width() << "x" << actual.height() << " instead of " << expected.width() << "x"
            << expected.height();
    } else {
        long differing = 0;
        int firstX = -1, firstY = -1;
        for (int y = 0; y < actual.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
            const auto* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
            for (int x = 0; x < actual.width(); ++x) {
                if (channelDistance(a[x], e[x]) > tolerance.perChannel) {
                    if (differing++ == 0) {
                        firstX = x;
                        firstY = y;
                    }
                }
            }
        }
        // Neither picture is null here, so the divisor is at least 1. On 100x100 pixels a share of
        // 0.003 allows 30 differing ones; the 31st fails.
        const double share = double(differing) / (double(actual.width()) * actual.height());
        if (share <= tolerance.differingShare)
            return ::testing::AssertionSuccess();
        why << differing << " pixels differ (" << share * 100 << " %), the first at (" << firstX << ", " << firstY
            << ")";
    }
    // Reached only past the tolerance, so updating leaves a reference that still matches
    // untouched.
    if (updating() && write(reference))
        return ::testing::AssertionSuccess();
    const fs::path saved = fs::current_path() / (name + ".actual.png");
    write(saved);
    return ::testing::AssertionFailure() << name << " does not match " << reference << ": " << why.str()
                                         << "; the grab is in " << saved;
}

} // namespace zt::testkit
