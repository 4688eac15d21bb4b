// A buffer's still copy for measuring: it answers every measurement as the buffer does, copies the
// samples only when they changed, and gives up when its caller asks it to.
#include "rangefixture.h"

#include "com/variant.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace rangefixture;

HRESULT copyInto(IVornBuffer* source, IVornBuffer* target, IVornMeasureCopy::StopCheck stop = nullptr,
                 void* context = nullptr)
{
    ComPtr<IVornMeasureCopy> copier;
    EXPECT_EQ(source->QueryInterface(IID_IVornMeasureCopy, copier.putVoid()), S_OK);
    return copier ? copier->CopyForMeasuring(target, stop, context) : E_NOINTERFACE;
}

// The copy's range that stands for a range of the source.
ComPtr<IRange> mirrorOf(IVornBuffer* copy, IRange* range)
{
    ComPtr<IRange> mirror;
    EXPECT_EQ(copy->get_Range(MirrorCookie(range), mirror.put()), S_OK);
    return mirror;
}

std::int32_t dataIdOf(IVornBuffer* b)
{
    std::int32_t id = 0;
    b->get_DataID(&id);
    return id;
}

// Whether two buffers hold the same samples in all their records.
bool sameSamples(IVornBuffer* a, IVornBuffer* b)
{
    std::int32_t records = 0;
    std::int64_t size = 0;
    dataType type{};
    a->get_Records(&records);
    a->get_Size(&size);
    a->get_Type(&type);
    std::intptr_t x = 0, y = 0;
    if (FAILED(a->get_BaseData(&x)) || FAILED(b->get_BaseData(&y)))
        return false;
    const std::size_t bytes = std::size_t(records) * std::size_t(size) * (type == dtInt32 ? 4 : 2);
    return std::memcmp(reinterpret_cast<void*>(x), reinterpret_cast<void*>(y), bytes) == 0;
}

std::int32_t rangeCount(IVornBuffer* b)
{
    ComPtr<IRanges> ranges;
    EXPECT_EQ(b->get_Ranges(ranges.put()), S_OK);
    std::int32_t n = -1;
    ranges->get_Count(&n);
    return n;
}

// Every text a watch row shows of a range: each measurement's value of cycle 1, and its Average and
// Deviation where it has them, as "name kind: text".
std::vector<std::string> textsOf(IRange* range)
{
    std::vector<std::string> out;
    ComPtr<IVornParameters> list;
    EXPECT_EQ(range->get_Parameters(list.put()), S_OK);
    std::int32_t count = 0;
    list->get_Count(&count);
    EXPECT_EQ(count, 22);
    for (std::int32_t i = 1; i <= count; ++i) {
        zt::com::Variant index;
        index.vt = VT_I4;
        index.lVal = i;
        ComPtr<IVornParameter> p;
        EXPECT_EQ(list->get_Item(index, p.put()), S_OK);
        zt::com::Bstr name;
        p->get_Name(name.put());
        std::int32_t statistics = 0;
        p->get_IsAverage(&statistics);
        zt::com::Variant cycle;
        cycle.vt = VT_I4;
        cycle.lVal = 1;
        for (ParameterValue kind : {pvStandard, pvAverage, pvDeviation}) {
            if (kind != pvStandard && !statistics)
                continue;
            zt::com::Bstr text;
            EXPECT_EQ(p->get_String(kind, cycle, text.put()), S_OK);
            out.push_back(zt::com::bstrToLatin1(name.get()) + " " + std::to_string(kind) + ": " +
                          zt::com::bstrToLatin1(text.get()));
        }
    }
    return out;
}

// What a buffer says of itself besides its samples.
std::vector<double> attributesOf(IVornBuffer* b)
{
    double start = 0, finish = 0, min = 0, max = 0, scale = 0, inc = 0, factor = 0, refs[3] = {};
    std::int64_t size = 0, rate = 0;
    std::int32_t records = 0, current = 0, resolution = 0, polarity = 0, bits = 0, tmb = 0, width = 0, offset = 0,
                 skip = 0, ext = 0;
    std::uint32_t imped = 0, date = 0, trig = 0, events = 0, stampBytes = 0;
    std::int16_t multi = 0;
    dataType type{};
    CalculateRefMethod method{};
    b->get_Start(&start);
    b->get_Finish(&finish);
    b->get_Min(&min);
    b->get_Max(&max);
    b->get_Scale(&scale);
    b->get_Size(&size);
    b->get_Records(&records);
    b->get_CurrentRecord(&current);
    b->get_Type(&type);
    b->get_MultiSampleCount(&multi);
    b->get_Resolution(&resolution);
    b->get_Polarity(&polarity);
    b->get_SampleBits(&bits);
    for (int k = 0; k < 3; ++k)
        b->get_Reference(static_cast<enumRefType>(k + 1), &refs[k]);
    b->get_RefMethod(&method);
    zt::com::Bstr units;
    b->OutUnits(units.put(), &factor);
    b->get_ImpedCoupling(&imped);
    b->get_DateTime(&date);
    b->get_TrigConfig(&trig);
    b->get_TMB(&tmb);
    b->get_TMBEventCount(&events);
    b->get_TMBDataByteSize(&stampBytes);
    b->get_TimeStampInc(&inc);
    b->get_TmbCounterBits(&width);
    b->get_SampleRate(&rate);
    b->get_SampleOffset(&offset);
    b->get_SkipCount(&skip);
    b->get_ExtClock(&ext);
    std::vector<double> out = {start, finish, min, max, scale, double(size), double(records), double(current),
                               double(type), double(multi), double(resolution), double(polarity), double(bits),
                               refs[0], refs[1], refs[2], double(method), factor, double(imped), double(date),
                               double(trig), double(tmb), double(events), double(stampBytes), inc, double(width),
                               double(rate), double(offset), double(skip), double(ext)};
    for (char16_t c : units.view())
        out.push_back(c);
    for (std::uint32_t k = 0; k < events; ++k) {
        std::int32_t low = 0, high = 0;
        if (SUCCEEDED(b->get_TimeStamp(static_cast<std::int32_t>(k), &low, &high)))
            out.insert(out.end(), {double(low), double(high)});
    }
    return out;
}

// A 14-bit noisy sine in 16-bit codes, `period` samples a period, each record a little larger.
ComPtr<IVornBuffer> noisySine(std::int64_t size, double period, std::int32_t records = 1)
{
    Shape s;
    s.type = dtInt16;
    s.resolution = 8192;
    s.sampleBits = 14;
    s.records = records;
    std::uint64_t lcg = 99;
    return makeBuffer(s, size, [&](std::int32_t record, std::int64_t i) {
        lcg = lcg * 6364136223846793005ULL + 1442695040888963407ULL;
        const double noise = (static_cast<double>((lcg >> 33) % 7) - 3) / 8192.0;
        return (0.7 + 0.05 * record) * std::sin(2 * std::numbers::pi * static_cast<double>(i) / period) + noise;
    });
}

TEST(MeasureCopy, AnswersEveryMeasurementAsTheBufferDoes)
{
    struct Case {
        const char* what;
        std::function<ComPtr<IVornBuffer>()> make;
        // The window of the measured range (the buffer spans [0, 4096)).
        double start, finish;
    };
    const Case cases[] = {
        {"a cycle-dense sine, histogram levels", [] { return noisySine(4096, 8.1); }, 0, 4096},
        {"records with time stamps, the second current",
         [] {
             ComPtr<IVornBuffer> b = noisySine(4096, 81, 3);
             b->put_TMB(1);
             EXPECT_EQ(b->put_TMBEventCount(3), S_OK);
             std::intptr_t stamps = 0;
             EXPECT_EQ(b->get_TMBData(&stamps), S_OK);
             const std::int64_t counts[3] = {100, 250, (std::int64_t{1} << 40) - 30};
             std::memcpy(reinterpret_cast<void*>(stamps), counts, sizeof counts);
             b->put_TimeStampInc(1e-8);
             b->put_TmbCounterBits(40);
             b->put_CurrentRecord(1);
             return b;
         },
         0, 4096},
        {"units, impedance, reference fractions and method, codes rising with the value",
         [] {
             Shape s;
             s.type = dtInt32;
             s.polarity = 0;
             s.resolution = 1 << 16;
             s.min = -2;
             s.max = 6;
             ComPtr<IVornBuffer> b = makeBuffer(s, 4096, [](std::int32_t, std::int64_t i) {
                 return 1.0 + 3.0 * std::tanh(4 * std::sin(2 * std::numbers::pi * static_cast<double>(i) / 400.0));
             });
             b->InUnits(zt::com::bstrFromLatin1("A").get(), 2.5);
             b->put_ImpedCoupling(0x00320001);
             b->put_Reference(rtLowReference, 0.2);
             b->put_Reference(rtMiddleReference, 0.4);
             b->put_Reference(rtHighReference, 0.8);
             b->put_RefMethod(crmMinMax);
             b->put_SampleRate(250000000);
             b->put_SkipCount(2000);
             b->put_ExtClock(1);
             b->put_SampleOffset(-7);
             b->put_Scale(0.5);
             return b;
         },
         100, 3900},
        {"a window reaching outside the buffer", [] { return noisySine(4096, 81); }, -500, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IVornBuffer> source = c.make();
        ComPtr<IRange> range = rangeOf(source.get(), c.start, c.finish, 7);
        ComPtr<IVornBuffer> copy = newBuffer();
        ASSERT_EQ(copyInto(source.get(), copy.get()), S_OK);
        EXPECT_EQ(attributesOf(copy.get()), attributesOf(source.get()));
        EXPECT_TRUE(sameSamples(source.get(), copy.get()));

        // The whole-buffer range the buffer made itself and the measured one, windows as they are.
        EXPECT_EQ(rangeCount(copy.get()), 2);
        ComPtr<IRange> mirror = mirrorOf(copy.get(), range.get());
        ASSERT_TRUE(mirror);
        double start = 0, finish = 0;
        mirror->get_Start(&start);
        mirror->get_Finish(&finish);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(finish, c.finish);
        EXPECT_EQ(textsOf(mirror.get()), textsOf(range.get()));
    }
}

TEST(MeasureCopy, CopiesTheSamplesOnlyWhenTheyChanged)
{
    ComPtr<IVornBuffer> source = noisySine(4096, 81);
    ComPtr<IRange> range = rangeOf(source.get(), 0, 4096);
    ComPtr<IVornBuffer> copy = newBuffer();
    ASSERT_EQ(copyInto(source.get(), copy.get()), S_OK);
    const std::int32_t first = dataIdOf(copy.get());
    std::intptr_t memory = 0;
    ASSERT_EQ(copy->get_BaseData(&memory), S_OK);
    std::int16_t* samples = reinterpret_cast<std::int16_t*>(memory);
    const std::vector<std::string> texts = textsOf(mirrorOf(copy.get(), range.get()).get());

    // Nothing changed: the copy's samples (here marked) are not written again, and what was measured
    // on them stands.
    samples[10] = 12345;
    ASSERT_EQ(copyInto(source.get(), copy.get()), S_OK);
    EXPECT_EQ(dataIdOf(copy.get()), first);
    EXPECT_EQ(samples[10], 12345);

    // New data: copied into the same memory, and the copy's measurements follow.
    std::intptr_t from = 0;
    ASSERT_EQ(source->get_BaseData(&from), S_OK);
    for (std::int64_t i = 0; i < 4096; ++i)
        reinterpret_cast<std::int16_t*>(from)[i] /= 2;
    source->BufferChanged();
    ASSERT_EQ(copyInto(source.get(), copy.get()), S_OK);
    EXPECT_NE(dataIdOf(copy.get()), first);
    std::intptr_t again = 0;
    ASSERT_EQ(copy->get_BaseData(&again), S_OK);
    EXPECT_EQ(again, memory);
    EXPECT_TRUE(sameSamples(source.get(), copy.get()));
    EXPECT_NE(textsOf(mirrorOf(copy.get(), range.get()).get()), texts);
    EXPECT_EQ(textsOf(mirrorOf(copy.get(), range.get()).get()), textsOf(range.get()));

    // An attribute the measurements read, changed without new data, reaches them too (the buffer's
    // own range keeps what it measured until its DataID moves; a new range measures afresh).
    const std::int32_t before = dataIdOf(copy.get());
    const std::vector<std::string> unscaled = textsOf(range.get());
    source->put_Max(3.0);
    ComPtr<IRange> fresh = rangeOf(source.get(), 0, 4096, 9);
    ASSERT_NE(textsOf(fresh.get()), unscaled);
    ASSERT_EQ(copyInto(source.get(), copy.get()), S_OK);
    EXPECT_NE(dataIdOf(copy.get()), before);
    EXPECT_EQ(textsOf(mirrorOf(copy.get(), range.get()).get()), textsOf(fresh.get()));

    // The buffer's extent shrinks under a range's window (a shorter record under a display's
    // window): the copy's range keeps the window as it is, and measures as the buffer does.
    ASSERT_EQ(source->put_Finish(3000.0), S_OK);
    ComPtr<IRange> beyond = rangeOf(source.get(), 0, 4096, 11);
    ASSERT_EQ(copyInto(source.get(), copy.get()), S_OK);
    double finish = 0;
    mirrorOf(copy.get(), range.get())->get_Finish(&finish);
    EXPECT_EQ(finish, 4096.0);
    EXPECT_EQ(textsOf(mirrorOf(copy.get(), range.get()).get()), textsOf(beyond.get()));

    // Another buffer of the same shape copied into the same copy: its samples, and only its ranges.
    ComPtr<IVornBuffer> other = noisySine(4096, 33);
    ComPtr<IRange> otherRange = rangeOf(other.get(), 1000, 2000, 3);
    ASSERT_EQ(copyInto(other.get(), copy.get()), S_OK);
    EXPECT_TRUE(sameSamples(other.get(), copy.get()));
    EXPECT_EQ(rangeCount(copy.get()), 2);
    ComPtr<IRange> gone;
    EXPECT_EQ(copy->get_Range(MirrorCookie(range.get()), gone.put()), E_FAIL);
    EXPECT_EQ(textsOf(mirrorOf(copy.get(), otherRange.get()).get()), textsOf(otherRange.get()));
}

TEST(MeasureCopy, GivesUpWhenAskedAndTheNextCopyIsWhole)
{
    // 16 MiB of samples: four parts of the copy.
    const std::int64_t size = std::int64_t{4} << 20;
    Shape s;
    s.type = dtInt32;
    ComPtr<IVornBuffer> source = makeBuffer(s, size, [](std::int32_t, std::int64_t i) { return (i % 1000) / 1000.0; });
    ComPtr<IRange> range = rangeOf(source.get(), 0, double(size));
    ComPtr<IVornBuffer> copy = newBuffer();
    ASSERT_EQ(copyInto(source.get(), copy.get()), S_OK);
    std::intptr_t from = 0, to = 0;
    ASSERT_EQ(source->get_BaseData(&from), S_OK);
    ASSERT_EQ(copy->get_BaseData(&to), S_OK);
    const auto* copied = reinterpret_cast<const std::int32_t*>(to);

    // While the copy runs, the buffer's object lock is free for others (a display reading a range's
    // window): it is held only while the attributes and windows are read.
    struct Asked {
        int calls = 0;
        int stopAt = 0; // 0: never
        IRange* range = nullptr;
        bool lockFree = true;
        // A reader that found the lock held gets it once the copy has returned.
        std::vector<std::future<HRESULT>> stuck;
    } asked;
    const IVornMeasureCopy::StopCheck stop = [](void* context) {
        auto* a = static_cast<Asked*>(context);
        if (a->lockFree) {
            auto other = std::async(std::launch::async, [range = a->range] {
                double start = 0;
                return range->get_Start(&start);
            });
            if (other.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
                a->lockFree = false;
                a->stuck.push_back(std::move(other));
            }
        }
        return ++a->calls == a->stopAt;
    };
    asked.range = range.get();

    auto code = [](std::int64_t i) { return static_cast<std::int32_t>(i % 2000 - 1000); };
    for (std::int64_t i = 0; i < size; ++i)
        reinterpret_cast<std::int32_t*>(from)[i] = code(i);
    source->BufferChanged();
    const std::int32_t whole = dataIdOf(copy.get());
    asked.stopAt = 2;
    EXPECT_EQ(copyInto(source.get(), copy.get(), stop, &asked), E_ABORT);
    EXPECT_EQ(asked.calls, 2);
    EXPECT_TRUE(asked.lockFree);
    EXPECT_NE(dataIdOf(copy.get()), whole) << "what was measured on the last whole copy no longer stands";
    // One part was copied: the copy holds neither the old samples nor the new.
    EXPECT_EQ(copied[1], code(1));
    EXPECT_NE(copied[size - 1], code(size - 1));

    // The buffer has not changed since, but the copy was not whole: all of it is copied now.
    asked = Asked{0, 0, range.get(), true, {}};
    EXPECT_EQ(copyInto(source.get(), copy.get(), stop, &asked), S_OK);
    EXPECT_GT(asked.calls, 2);
    EXPECT_TRUE(asked.lockFree);
    EXPECT_TRUE(sameSamples(source.get(), copy.get()));
    EXPECT_EQ(textsOf(mirrorOf(copy.get(), range.get()).get()), textsOf(range.get()));

    // A stop asked before anything was copied.
    source->BufferChanged();
    asked = Asked{0, 1, range.get(), true, {}};
    EXPECT_EQ(copyInto(source.get(), copy.get(), stop, &asked), E_ABORT);
    EXPECT_EQ(asked.calls, 1);

    // Only into another buffer of the library's class.
    EXPECT_EQ(copyInto(source.get(), source.get()), E_INVALIDARG);
    EXPECT_EQ(copyInto(source.get(), nullptr), E_INVALIDARG);
}

} // namespace
