// A trace over a real channel and its buffer: the description the channel caches under the
// trace's lock, decimation through the channel's sample access, and a paint that meets a fetch.
#include "model/ZTTraceChannelLink.h"
#include "trace_fakes.h"

#include "engine/IDirectZentravBuffer.h"
#include "model/ZTChannel.h"
#include "com/variant.h"
#include "vornitems.h"
#include "vornparameters.h"
#include "vornranges.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using zt::gdi::POINT;

namespace {

class FixtureBuffer : public IDirectZentravBuffer {
public:
    void Describe(const ZTBufferInfo& info) { m_info = info; }
    IVornBuffer* Data() const { return m_data.get(); }
};

} // namespace

TEST(TraceChannelLink, DecimatesTheChannelsSamplesAndSkipsABusyBuffer)
{
    std::vector<int32_t> samples(4096);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int32_t>(i % 64) * 100; // a saw tooth of 64 samples
    ZTBufferInfo info;
    info.sampleData = samples.data();
    info.samplesPerRecord = 4096;
    info.triggerIndex = 1024;
    info.recordCount = 1;
    info.multiSampleCount = 1;
    info.sampleBits = 16;
    info.resolution = 32768;
    info.inputRange = 2000;
    info.sampleInterval = 1 << 20; // picoseconds: about a microsecond, exact in binary
    auto buffer = IDirectVornBuffer::Create<FixtureBuffer>();
    buffer->Describe(info);

    ZTChannel channel;
    channel.SetBuffer(buffer);
    ZTTraceChannelLink link(&channel);
    FakeTraceDisplay display;
    const double period = (1 << 20) * 1e-12;
    display.width = 64;
    display.span = 4096 * period; // 64 samples per column
    display.leftTime = -1024 * period;
    ZTTrace trace(&link, &display);

    POINT* points = nullptr;
    int32_t* counts = nullptr;
    ASSERT_EQ(trace.ComputePoints(&points, &counts, display.leftTime, display.leftTime + display.span, 64), 64);
    EXPECT_EQ(channel.GetPreTriggerSamples(), 1024);
    EXPECT_EQ(channel.GetPostTriggerSamples(), 3072);
    EXPECT_DOUBLE_EQ(channel.SampleIndexToTime(0), -1024 * period);
    EXPECT_EQ(channel.TimeToSampleIndex(0.0), 1024);
    EXPECT_EQ(channel.TimeToSampleIndex(-1.0), 0);
    // Every column spans a whole tooth: the bar runs from code 0 to code 6300.
    for (int c = 0; c < 64; ++c) {
        EXPECT_EQ(points[2 * c].y, trace.CodeToY(0, 32768)) << c;
        EXPECT_EQ(points[2 * c + 1].y, trace.CodeToY(6300, 32768)) << c;
    }

    // A fetch keeps the buffer: the paint gives up within its short wait instead of blocking.
    std::promise<void> locked;
    std::promise<void> release;
    std::thread writer([&] {
        buffer->Lock(IDirectVornBuffer::kLockExclusive, zt::win::INFINITE);
        locked.set_value();
        release.get_future().wait();
        buffer->Unlock(IDirectVornBuffer::kLockExclusive);
    });
    locked.get_future().wait();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(trace.ComputePoints(&points, &counts, display.leftTime, display.leftTime + display.span, 64), 0);
    // The writer lets go only after the paint: the bound tells a paint that gave up from one that hangs.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
    release.set_value();
    writer.join();
    EXPECT_EQ(trace.ComputePoints(&points, &counts, display.leftTime, display.leftTime + display.span, 64), 64);
}

TEST(TraceChannelLink, RangesOfTheDataObjectByCookie)
{
    std::vector<int32_t> samples(64, 0);
    ZTBufferInfo info;
    info.sampleData = samples.data();
    info.samplesPerRecord = 64;
    info.recordCount = 1;
    info.multiSampleCount = 1;
    info.resolution = 32768;
    info.sampleInterval = 1000;
    auto buffer = IDirectVornBuffer::Create<FixtureBuffer>();
    buffer->Describe(info);
    ASSERT_NE(buffer->Data(), nullptr) << "the data-object server is not there";
    ZTChannel channel;
    channel.SetBuffer(buffer);
    ZTTraceChannelLink link(&channel);
    FakeTraceDisplay display;

    zt::com::ComPtr<IRanges> ranges;
    ASSERT_EQ(buffer->Data()->get_Ranges(ranges.put()), S_OK);
    zt::com::ComPtr<IRange> range;
    ASSERT_EQ(ranges->Add(display.GetRangeCookie(), 0.0, 0.0, range.put()), S_OK);
    EXPECT_NE(link.GetRange(display.GetRangeCookie()), nullptr);
    EXPECT_EQ(link.GetRange(display.GetRangeCookie() + 1), nullptr);

    // A checked measurement of the display's range is unchecked when the trace goes.
    zt::com::ComPtr<IVornParameters> parameters;
    ASSERT_EQ(range->get_Parameters(parameters.put()), S_OK);
    zt::com::ComPtr<IVornParameter> first;
    ASSERT_EQ(parameters->get_Item(Variant(int32_t{1}), first.put()), S_OK);
    ASSERT_EQ(first->put_Checked(1), S_OK);
    {
        ZTTrace trace(&link, &display);
    }
    int32_t checked = -1;
    ASSERT_EQ(first->get_Checked(&checked), S_OK);
    EXPECT_EQ(checked, 0);
}

// The scale of the data object is what a fetch rewrites while it holds the buffer: it is read
// under the buffer's lock, and while a fetch keeps the buffer the scale read before stands.
TEST(TraceChannelLink, BufferScaleIsReadUnderTheBuffersLock)
{
    auto buffer = IDirectVornBuffer::Create<FixtureBuffer>();
    ZTChannel channel;
    channel.SetBuffer(buffer);
    ZTTraceChannelLink link(&channel);
    ZTTraceBufferScale scale;
    ASSERT_TRUE(SUCCEEDED(buffer->Data()->put_Min(-1.0)));
    ASSERT_TRUE(SUCCEEDED(buffer->Data()->put_Max(1.0)));
    ASSERT_TRUE(link.GetBufferScale(&scale));
    EXPECT_DOUBLE_EQ(scale.min, -1.0);
    EXPECT_DOUBLE_EQ(scale.max, 1.0);

    // A fetch in the middle of its update: the new minimum written, the maximum not yet.
    std::promise<void> written;
    std::promise<void> release;
    std::thread fetch([&] {
        buffer->Lock(IDirectVornBuffer::kLockExclusive, zt::win::INFINITE);
        buffer->Data()->put_Min(-5.0);
        written.set_value();
        release.get_future().wait();
        buffer->Data()->put_Max(5.0);
        buffer->Unlock(IDirectVornBuffer::kLockExclusive);
    });
    written.get_future().wait();
    ASSERT_TRUE(link.GetBufferScale(&scale));
    EXPECT_DOUBLE_EQ(scale.min, -1.0) << "a half-written scale was read";
    EXPECT_DOUBLE_EQ(scale.max, 1.0);
    release.set_value();
    fetch.join();
    ASSERT_TRUE(link.GetBufferScale(&scale));
    EXPECT_DOUBLE_EQ(scale.min, -5.0);
    EXPECT_DOUBLE_EQ(scale.max, 5.0);

    // Never read and the buffer busy: no scale.
    ZTChannel other;
    auto busy = IDirectVornBuffer::Create<FixtureBuffer>();
    other.SetBuffer(busy);
    ZTTraceChannelLink otherLink(&other);
    ASSERT_TRUE(busy->Lock(IDirectVornBuffer::kLockExclusive, zt::win::INFINITE));
    std::thread reader([&] { EXPECT_FALSE(otherLink.GetBufferScale(&scale)); });
    reader.join();
    busy->Unlock(IDirectVornBuffer::kLockExclusive);
}
