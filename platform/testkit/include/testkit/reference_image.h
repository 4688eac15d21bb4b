#pragma once
// Compares a grab with a picture kept in the source tree. Offscreen rendering of the same build is
// deterministic apart from anti-aliased text edges, so a small per-pixel tolerance and a small
// share of differing pixels keep the check strict about layout, colour and missing items.
#include <gtest/gtest.h>

#include <QImage>

#include <string>

namespace zt::testkit {

struct ImageTolerance {
    int perChannel = 40;         // largest difference of one colour channel still counted equal
    double differingShare = 0.003; // share of pixels allowed beyond that
};

// `referenceDir` holds "<name>.png". With ZT_UPDATE_REFERENCES=1 in the environment a missing or
// different reference is (re)written and the check passes; otherwise a missing reference fails.
// On a mismatch the grab is written as "<name>.actual.png" into the working folder.
::testing::AssertionResult matchesReference(const QImage& grab, const std::string& referenceDir,
                                            const std::string& name, ImageTolerance tolerance = {});

} // namespace zt::testkit

// Test targets registered with zt_use_reference_images get their own source folder's "reference".
#ifdef ZT_REFERENCE_DIR
#define ZT_EXPECT_MATCHES_REFERENCE(grab, name) \
    EXPECT_TRUE(::zt::testkit::matchesReference((grab), ZT_REFERENCE_DIR, (name)))
#endif
