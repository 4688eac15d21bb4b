// What Calculate refuses and how it recovers: short or unreadable sources, missing buffers, a
// result buffer that refuses its size, memory that cannot be had, sample types, and the Nyquist
// frequency of every clock setting.
#include "fixtures.h"
#include "win/pages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

using namespace fvtest;

// What a reader of a result buffer can observe. The points are copied out, so a later write to the
// buffer cannot alter the snapshot.
struct Snapshot {
    std::int32_t dataId;
    std::vector<float> points;
    double min, max;
};

Snapshot snapshotOf(IVornBuffer* b)
{
    return {dataIdOf(b), pointsOf(b), getDouble(b, &IVornBuffer::get_Min), getDouble(b, &IVornBuffer::get_Max)};
}

// Compares floats and doubles exactly, because a refused calculation must leave the old values
// alone and not merely produce similar ones.
void expectUnchanged(IVornBuffer* b, const Snapshot& s, const std::string& what)
{
    Snapshot now = snapshotOf(b);
    EXPECT_EQ(now.dataId, s.dataId) << what;
    EXPECT_EQ(now.points, s.points) << what;
    EXPECT_EQ(now.min, s.min) << what;
    EXPECT_EQ(now.max, s.max) << what;
}

// Each case first calculates successfully, so that the result buffer holds real data which a
// refused call could damage.
TEST(FourvexFailures, UnusableInputAnswersEFailAndWritesNothing)
{
    struct Case {
        const char* what;
        std::function<void(Rig&)> spoil;
    };
    const Case cases[] = {
        {"20 samples", [](Rig& r) { fillSamples(r.source.get(), tone(20, 100, 1, 20)); }},
        {"31 samples", [](Rig& r) { fillSamples(r.source.get(), tone(31, 100, 1, 31)); }},
        {"float samples", [](Rig& r) { fillSamples(r.source.get(), tone(1024, 100, 1, 64), dtFloat); }},
        {"double samples", [](Rig& r) { r.source->put_Type(dtDouble); }},
        {"type without storage", [](Rig& r) { r.source->put_Type(dtInt20); }},
        {"Resolution 0", [](Rig& r) { r.source->put_Resolution(0); }},
        {"no sample memory",
         [](Rig& r) {
             // The size drops to 0 before the failure is armed, so the refusal falls on the commit
             // needed for 2048 samples.
             r.source->put_Size(0);
             zt::win::failNextCommit();
             r.source->put_Size(2048);
         }},
        {"no source", [](Rig& r) { r.fft->put_Buffer(nullptr); }},
        {"no result", [](Rig& r) { r.fft->put_ResBuffer(nullptr); }},
        {"source is the result",
         [](Rig& r) {
             // Samples are filled in again after the put, so that the refusal is due to the shared
             // buffer and not to unusable contents.
             r.fft->put_ResBuffer(r.source.get());
             fillSamples(r.source.get(), tone(1024, 1000, 64, 1024)); // readable samples again
         }},
    };
    for (const Case& c : cases) {
        Rig rig(tone(1024, 1000, 64, 1024));
        ASSERT_EQ(rig.calc(), S_OK) << c.what;
        Snapshot before = snapshotOf(rig.result.get());
        c.spoil(rig);
        EXPECT_EQ(rig.calc(), E_FAIL) << c.what;
        // The Rig keeps its own pointer to the result buffer, so this check also works in the
        // cases that attach another buffer or none.
        expectUnchanged(rig.result.get(), before, c.what);
    }

    // 32 samples are enough: they are centred in zeros.
    Rig rig(tone(32, 1000, 4, 32));
    // This is the boundary next to the 31 samples refused above: (1024 - 32) / 2 = 496 zeros go
    // before the samples.
    ASSERT_EQ(rig.calc(), S_OK);
    EXPECT_EQ(rig.points().size(), 513u);
}

// The Rig only lends its buffers here. The object under test is a second one that is never given a
// size.
TEST(FourvexFailures, NoSizeAnswersSFalseWithoutPlanning)
{
    Rig rig(tone(1024, 1000, 64, 1024));
    ComPtr<IFourvex> fresh = newFourvex();
    fresh->put_ResBuffer(rig.result.get());
    fresh->put_Buffer(rig.source.get());
    // Taken after both puts, so that the comparison covers Calculate alone.
    const std::int32_t id = dataIdOf(rig.result.get());
    EXPECT_EQ(fresh->Calculate(), S_FALSE);
    EXPECT_TRUE(rig.points().empty());
    EXPECT_EQ(dataIdOf(rig.result.get()), id);
}

// A refused result size costs the object its plan, and its Size and Offset go back to 0. Calculate
// then keeps answering S_FALSE until put_Size is called again.
TEST(FourvexFailures, ResultRefusingItsSizeDropsThePlanUntilANewSize)
{
    Rig rig(tone(1024, 1000, 64, 1024));
    rig.fft->put_Offset(10);
    // The Rig wires the buffers without calculating, so the result has no points yet and needs
    // memory in the next call.
    zt::win::failNextCommit(); // the result buffer's 513 points
    EXPECT_EQ(rig.calc(), S_FALSE);
    // Starting at -1 tells a getter that really returned 0 from one that wrote nothing.
    std::int64_t size = -1, offset = -1, resultSize = -1;
    rig.fft->get_Size(&size);
    rig.fft->get_Offset(&offset);
    rig.result->get_Size(&resultSize);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(resultSize, 0);

    // No new plan is tried until a size is set: the result stays empty.
    EXPECT_EQ(rig.calc(), S_FALSE);
    rig.result->get_Size(&resultSize);
    EXPECT_EQ(resultSize, 0);

    rig.fft->put_Size(1024);
    EXPECT_EQ(rig.calc(), S_OK);
    EXPECT_NEAR(rig.points()[64], -9.2369, 0.01);
}

// The failure hits a different allocation than in the previous test, but the outcome must be the
// same: Size 0 and an empty result, even though a valid one was there before.
TEST(FourvexFailures, MemoryRefusedForTheTransformTakesTheSameWay)
{
    Rig rig(tone(1024, 1000, 64, 1024));
    ASSERT_EQ(rig.calc(), S_OK);
    // 1000 points need 501 result floats, which fit the result's present page: the first commit is
    // the object's own spectrum buffer.
    rig.fft->put_Size(1000);
    // Armed after put_Size, directly before the calculation whose commit is to fail. The first
    // calculation left 513 floats, 2052 bytes, so 501 floats add no page.
    zt::win::failNextCommit();
    EXPECT_EQ(rig.calc(), S_FALSE);
    std::int64_t size = -1, resultSize = -1;
    rig.fft->get_Size(&size);
    rig.result->get_Size(&resultSize);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(resultSize, 0);
    rig.fft->put_Size(1000);
    EXPECT_EQ(rig.calc(), S_OK);
    EXPECT_EQ(rig.points().size(), 501u);
}

// The codes run from -123 to 117 and so fit even eight bits. Resolution stays 2048 for each type,
// therefore the same codes must give identical points, not just close ones.
TEST(FourvexFailures, NarrowIntegerSourcesReadLikeTheirInt32Twins)
{
    Codes small = tone(1024, 120, 37, 1024, 0.2, -3);
    Rig twin(small);
    twin.fft->put_WindowType(fft_Hann);
    ASSERT_EQ(twin.calc(), S_OK);
    for (dataType type : {dtInt16, dtInt12, dtInt8}) {
        SourceSpec shape;
        shape.type = type;
        Rig rig(small, shape);
        rig.fft->put_WindowType(fft_Hann);
        ASSERT_EQ(rig.calc(), S_OK) << type;
        EXPECT_EQ(rig.points(), twin.points()) << type;
    }
}

// Offset 512 with 1024 points would reach 512 samples into record 1 if the records were read as
// one run. The start has to be pulled back within record 0, which is silent, so each point sits on
// the -150 floor.
TEST(FourvexFailures, OnlyRecordZeroIsRead)
{
    // Record 1 carries a tone, record 0 silence.
    ComPtr<IVornBuffer> source = makeSource(Codes(1024, 0));
    ASSERT_EQ(source->put_Records(2), S_OK);
    // The address is fetched after the record count is raised, so that it belongs to the memory
    // that holds both records.
    std::intptr_t base = 0;
    ASSERT_EQ(source->get_BaseData(&base), S_OK);
    Codes t = tone(1024, 1000, 64, 1024);
    std::copy(t.begin(), t.end(), reinterpret_cast<std::int32_t*>(base) + 1024);
    ComPtr<IFourvex> f = newFourvex();
    ComPtr<IVornBuffer> result = newBuffer();
    f->put_ResBuffer(result.get());
    f->put_Buffer(source.get());
    f->put_Size(1024);
    f->put_Offset(512);
    ASSERT_EQ(f->Calculate(), S_OK);
    for (float v : pointsOf(result.get()))
        ASSERT_EQ(v, -150.0f);
}

// The sample rate is divided by SkipCount / 1000 only with an external clock, and half of that is
// the Nyquist frequency. A rate of 0 gives 1e8 whatever the other settings are.
TEST(FourvexFailures, NyquistFollowsTheClockSettings)
{
    struct Case {
        std::int32_t extClock;
        std::int64_t rate;
        std::int32_t skip;
        double nyquist;
    };
    // For a skip of 1500, 10000000 / 1.5 is cut to 6666666 before halving, which gives 3333333.
    // With extClock 0 the skip of 2000 has no effect.
    const Case cases[] = {
        {1, 10000000, 2000, 2500000.0},
        {1, 10000000, 1500, std::trunc(10000000 / 1.5) / 2},
        {1, 10000000, 0, 5000000.0}, // an external clock without divider runs undivided
        {0, 10000000, 2000, 5000000.0},
        {0, 0, 1000, 1e8},
        {1, 0, 2000, 1e8},
    };
    for (const Case& c : cases) {
        SourceSpec shape;
        shape.extClock = c.extClock;
        shape.sampleRate = c.rate;
        shape.skipCount = c.skip;
        Rig rig(tone(1024, 1000, 64, 1024), shape);
        EXPECT_EQ(getDouble(rig.result.get(), &IVornBuffer::get_Finish), c.nyquist) << c.rate << "/" << c.skip;
        // The axis end was already right before any calculation. Overwriting it shows that
        // Calculate writes it too.
        rig.result->put_Finish(1.0);
        ASSERT_EQ(rig.calc(), S_OK);
        EXPECT_EQ(getDouble(rig.result.get(), &IVornBuffer::get_Finish), c.nyquist) << c.rate << "/" << c.skip;
    }
}

// The plan is already made when the new buffer arrives, so Calculate must shape the buffer even
// though Size was not put again.
TEST(FourvexFailures, ResultBufferSetAfterACalculationIsShapedBeforeWriting)
{
    Rig rig(tone(1024, 1000, 64, 1024));
    ASSERT_EQ(rig.calc(), S_OK);

    ComPtr<IVornBuffer> second = newBuffer();
    ASSERT_EQ(rig.fft->put_ResBuffer(second.get()), S_OK);
    ASSERT_EQ(rig.calc(), S_OK);
    std::vector<float> p = pointsOf(second.get());
    ASSERT_EQ(p.size(), 513u);
    EXPECT_NEAR(p[64], -9.2369, 0.01);

    // Reshaped behind the object's back: narrow samples, fewer points.
    second->put_Type(dtInt8);
    // Ten eight-bit samples are far too small for 513 floats, so type and size must both be
    // restored before any point is written.
    second->put_Size(10);
    ASSERT_EQ(rig.calc(), S_OK);
    dataType type{};
    second->get_Type(&type);
    EXPECT_EQ(type, dtFloat);
    p = pointsOf(second.get());
    ASSERT_EQ(p.size(), 513u);
    EXPECT_NEAR(p[64], -9.2369, 0.01);
}

} // namespace
