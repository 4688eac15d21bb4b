// A sweep over widths, record lengths, views, windows and render types: every point lands inside
// the rectangle (one row below it for a segment's lower end) and no write passes the room of the
// point array. Meant to run under the address and undefined-behaviour sanitizers too: the arrays
// here are exactly as large as the room given.
#include "render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using zt::datrell::Rendered;
using zt::datrell::SampleView;
using zt::datrell::ViewRect;
using zt::datrell::ViewWindow;
using zt::gdi::POINT;

// Drives renderPoints through the combinations of sample views, record lengths, widths, windows
// and render types, and checks each returned point. The test builds the sample arrays and wraps
// them in views; sweep then sets the length and time axis, allocates an output array of exactly
// the stated room and examines the result. The views only point at the arrays, so these must
// outlive the sweep and hold at least the longest length.
std::vector<int> widths()
{
    std::vector<int> w;
    for (int i = 1; i <= 600; i += 13)
        w.push_back(i);
    // The steps of 13 run 1, 14, 27 and so on up to 599, so 2 and 600 are not among them.
    w.push_back(2);
    w.push_back(599);
    w.push_back(600);
    return w;
}

// Many lengths sit on or beside 100, 500 and 600, where samples and columns come close in number.
// None may exceed 2000, the size of the arrays the views point at.
std::vector<std::int64_t> lengths()
{
    return {1, 2, 3, 4, 7, 9, 16, 31, 64, 99, 100, 101, 255, 499, 500, 501, 599, 600, 601, 1023, 1199, 1201, 1999, 2000};
}

struct Case {
    const char* what;
    SampleView samples;
};

void sweep(const std::vector<Case>& cases)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : cases) {
        for (std::int64_t n : lengths()) {
            // A copy, so the shared case keeps its own settings; the sample data itself is not
            // copied.
            SampleView s = c.samples;
            s.size = n;
            s.start = -3.0;
            // One sample spans 0.001, so 2000 samples run from -3 to -1.
            s.finish = -3.0 + 0.001 * static_cast<double>(n);
            const double span = s.finish - s.start;
            // Besides the full view, the windows reach past either end of the record, zoom into a
            // quarter of it under huge vertical limits, use a NaN limit, and have no height or no
            // width.
            const ViewWindow windows[] = {
                {s.start, s.finish, 1.0, -1.0},
                {s.start - span / 3, s.finish - span / 3, 1.0, -1.0},
                {s.start + span / 3, s.finish + span / 3, 0.5, 0.5},          // Top = Bottom
                {s.start + span / 4, s.start + span / 2, 2.0e9, -2.0e9},
                {s.start - span, s.finish + span, nan, 1.0},
                {s.start + span / 2, s.start + span / 2, 1.0, -1.0},          // no horizontal extent
            };
            for (int width : widths()) {
                for (const ViewWindow& w : windows) {
                    for (renderOpCode type : {rgMinMax, rgMean}) {
                        const ViewRect r{5, 7, width, 37};
                        // Two points for each column and for one column more: width 1 gives 4,
                        // width 600 gives 1202. The array has exactly this length, so a write past
                        // the room leaves the allocation, where the address sanitizer can see it.
                        const std::int64_t room = 2 * (static_cast<std::int64_t>(width) + 1);
                        auto points = std::make_unique<POINT[]>(static_cast<std::size_t>(room));
                        const Rendered done = zt::datrell::renderPoints(s, r, w, type, points.get(), room);
                        ASSERT_LE(done.points, room);
                        // The column rules hold only for results not marked sparse: two points a
                        // column for rgMinMax, one for rgMean. The room limit above applies to
                        // both kinds.
                        if (!done.sparse) {
                            ASSERT_LE(done.columns, width);
                            ASSERT_EQ(done.points, done.columns * (type == rgMinMax ? 2 : 1));
                        }
                        for (std::int64_t i = 0; i < done.points; ++i) {
                            const POINT p = points[static_cast<std::size_t>(i)];
                            // The rectangle starts at 5, 7 and not at the origin, so a point left
                            // at 0, 0 fails too. The lower bound on y is inclusive.
                            ASSERT_TRUE(p.x >= r.left && p.x < r.left + width && p.y >= r.top &&
                                        p.y <= r.top + r.height + 1)
                                << c.what << " n " << n << " width " << width << " point " << i << " (" << p.x
                                << ", " << p.y << ")";
                        }
                    }
                }
            }
        }
    }
}

// Sample values are picked to strain the conversion to pixels: type limits side by side, values
// that are not numbers, and magnitudes near the end of the double range.
TEST(RenderSweep, EveryWidthLengthAndView)
{
    // Extreme codes, a ramp, and float samples with NaN and infinities in between.
    std::vector<std::int32_t> codes(2000);
    std::vector<std::int16_t> shorts(2000);
    std::vector<std::uint8_t> bytes(2000);
    std::vector<float> floats(2000);
    std::vector<double> doubles(2000);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        codes[i] = i % 3 == 0   ? std::numeric_limits<std::int32_t>::max()
                   : i % 3 == 1 ? std::numeric_limits<std::int32_t>::min()
                                : static_cast<std::int32_t>(i);
        shorts[i] = static_cast<std::int16_t>(i % 2 ? -32768 : 32767);
        // The product wraps at 256, so bytes jump about: sample 6 is 222 and sample 7 is 3.
        bytes[i] = static_cast<std::uint8_t>(i * 37);
        floats[i] = i % 5 == 0   ? std::numeric_limits<float>::quiet_NaN()
                    : i % 5 == 1 ? std::numeric_limits<float>::infinity()
                    : i % 5 == 2 ? -std::numeric_limits<float>::infinity()
                                 : static_cast<float>(i) * 1e30f;
        doubles[i] = i % 2 ? std::numeric_limits<double>::quiet_NaN() : -1e308;
    }
    // Leaves size, start and finish unset, because sweep fills them in for each length.
    auto view = [](const void* data, dataType type, std::int32_t resolution, std::int32_t polarity) {
        SampleView s;
        s.data = data;
        s.type = type;
        s.min = -1.0;
        s.max = 1.0;
        s.resolution = resolution;
        s.polarity = polarity;
        return s;
    };
    // Both polarities occur, and the same int32 codes run a second time with resolution 0, where
    // scaling by the resolution has no usable divisor.
    sweep({
        {"int32", view(codes.data(), dtInt32, 1024, 1)},
        {"int32, resolution 0", view(codes.data(), dtInt32, 0, 0)},
        {"int16", view(shorts.data(), dtInt16, 2048, 0)},
        {"int8", view(bytes.data(), dtInt8, 128, 1)},
        {"float", view(floats.data(), dtFloat, 1, 0)},
        {"double", view(doubles.data(), dtDouble, 1, 1)},
    });
}

} // namespace
