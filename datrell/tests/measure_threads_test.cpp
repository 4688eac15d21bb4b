// Measurements read on one thread while another searches and walks the same range's crossings.
#include "rangefixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace rangefixture;

// The main thread reads every measurement as text while a second thread keeps dropping and
// rebuilding the crossing points of the same range. The two share the range and two atomics: one
// ends the loop, the other counts finished passes.
TEST(MeasureThreads, StringsWhileCrossingsAreRead)
{
    Shape s;
    s.type = dtInt32;
    s.resolution = 1 << 20;
    s.min = -2;
    s.max = 2;
    // The level flips every 500 samples, so one full cycle takes 1000 samples, which is the Period
    // expected at the end.
    ComPtr<IVornBuffer> b = makeBuffer(s, 20000, [](std::int32_t, std::int64_t i) { return (i / 500) % 2 ? 1.0 : -1.0; });
    ComPtr<IRange> r = rangeOf(b.get(), 0, 20000);
    ComPtr<IVornParameters> params;
    ASSERT_EQ(r->get_Parameters(params.put()), S_OK);

    std::atomic<bool> stop{false};
    std::atomic<int> crossingReads{0};
    std::thread crossings([&] {
        while (!stop.load()) {
            r->InvalidateCrossPoints();
            ComPtr<IVornPoints> points;
            // A pass without a collection is not counted, so the counter shows only real walks.
            if (FAILED(r->GetReferenceCrossPoints(points.put())) || !points)
                continue;
            std::int32_t n = 0;
            points->get_Count(&n);
            // Items are numbered from 1, and a step of 7 reads items 1, 8, 15 and so on.
            for (std::int32_t i = 1; i <= n; i += 7) {
                ComPtr<IVornPoint> p;
                double at = 0;
                if (SUCCEEDED(points->get_Item(i, p.put())))
                    p->get_Position(&at);
            }
            ComPtr<IVornPoint> found;
            r->FindPoint(3, ptCross, rtMiddleReference, nullptr, found.put());
            crossingReads.fetch_add(1);
        }
    });
    int texts = 0;
    for (int round = 0; round < 5; ++round) {
        for (std::int32_t i = 1; i <= 22; ++i) {
            VARIANT index, cycle;
            VariantInit(&index);
            VariantInit(&cycle);
            index.vt = VT_I4;
            index.lVal = i;
            ComPtr<IVornParameter> p;
            ASSERT_EQ(params->get_Item(index, p.put()), S_OK);
            for (ParameterValue kind : {pvStandard, pvAverage, pvDeviation}) {
                zt::com::Bstr text;
                EXPECT_EQ(p->get_String(kind, cycle, text.put()), S_OK);
                EXPECT_GT(SysStringLen(text.get()), 0u);
                ++texts;
            }
        }
        // New data between rounds, so both threads compute again.
        b->BufferChanged();
    }
    // The main loop may finish first; waiting for three passes makes sure the crossings were
    // really read.
    while (crossingReads.load() < 3)
        std::this_thread::yield();
    // The flag must be set before the join, or the thread would loop on and the join never return.
    stop = true;
    crossings.join();
    EXPECT_EQ(texts, 5 * 22 * 3);

    // The values are still right afterwards.
    VARIANT index, cycle, v;
    VariantInit(&index);
    VariantInit(&cycle);
    index.vt = VT_I4;
    index.lVal = 8; // Period
    ASSERT_EQ(params->get_Value(index, cycle, &v), S_OK);
    EXPECT_NEAR(v.dblVal, 1000.0, 1e-9);
}

} // namespace
