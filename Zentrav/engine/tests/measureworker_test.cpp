// The measurement worker: buffers measured at once, one buffer's measurements one after the other,
// a new schedule ending what is left of a pass on every thread, and fetches that never wait for a
// measurement.
#include "engine/ZTMeasureWorker.h"

#include "com/bstr.h"
#include "com/com.h"
#include "com/create.h"
#include "engine/IDirectVornBuffer.h"
#include "vornbuffer.h"
#include "vornids.h"
#include "vornitems.h"
#include "vornparameters.h"
#include "vornranges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Long enough for a loaded sanitizer run, short enough that a measurement that never comes shows
// as a failure rather than a hang.
constexpr auto kEventually = 30s;

// A buffer that holds one record of samples, as far as the worker looks.
class SampleBuffer : public IDirectVornBuffer {
public:
    SampleBuffer()
    {
        m_info.samplesPerRecord = 1000;
        m_info.recordCount = 1;
        m_produced = 1;
        m_publications = 1;
    }
    // What a fetch does last, with the buffer still held.
    void Publish() { ++m_publications; }
};

// A data object of one record of 1 ms: -400 mV in its first half and +400 mV in its second (a
// positive resolution holds codes turned round, as a board gives them), with a range of a display
// over the first half.
struct LiveData {
    ComPtr<IVornBuffer> data;
    ComPtr<IRange> range;

    LiveData()
    {
        EXPECT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, data.putVoid()), S_OK);
        EXPECT_EQ(data->put_Type(dtInt32), S_OK);
        EXPECT_EQ(data->put_Size(1000), S_OK);
        data->put_Start(0.0);
        data->put_Finish(1e-3);
        data->put_Min(-1.0);
        data->put_Max(1.0);
        data->put_Resolution(1000);
        data->put_SampleBits(12);
        Fill([](int i) { return i < 500 ? 400 : -400; });
        ComPtr<IRanges> ranges;
        EXPECT_EQ(data->get_Ranges(ranges.put()), S_OK);
        EXPECT_EQ(ranges->Add(7, 0.0, 0.5e-3, range.put()), S_OK);
    }
    // Writes every sample's code, as a fetch does.
    void Fill(const std::function<std::int32_t(int)>& code)
    {
        std::intptr_t samples = 0;
        ASSERT_EQ(data->get_BaseData(&samples), S_OK);
        for (int i = 0; i < 1000; ++i)
            reinterpret_cast<std::int32_t*>(samples)[i] = code(i);
        data->BufferChanged();
    }
    ComPtr<IVornParameter> Measurement(const char* name)
    {
        ComPtr<IVornParameters> parameters;
        EXPECT_EQ(range->get_Parameters(parameters.put()), S_OK);
        ComPtr<IVornParameter> p;
        VARIANT index;
        VariantInit(&index);
        index.vt = VT_BSTR;
        index.bstrVal = zt::com::bstrFromLatin1(name).detach();
        EXPECT_EQ(parameters->get_Item(index, p.put()), S_OK);
        VariantClear(&index);
        return p;
    }
};

// What the measurements did, in the order they did it; each test waits on it for the event it needs.
struct Log {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> started, ended;
    int running = 0, mostAtOnce = 0;
    int published = 0; // texts the worker stored and told of

    // The worker's callback, told after each text it stored.
    std::function<void()> teller()
    {
        return [this] {
            {
                std::lock_guard hold(mutex);
                ++published;
            }
            changed.notify_all();
        };
    }

    // Waits, bounded, until `done` holds; false when it did not.
    bool waitFor(const std::function<bool()>& done)
    {
        std::unique_lock hold(mutex);
        return changed.wait_for(hold, kEventually, done);
    }
    bool hasStarted(const std::string& name) const
    {
        return std::find(started.begin(), started.end(), name) != started.end();
    }
};

// A measurement whose text is its name, after an optional step that may hold it back.
class FakeParameter final : public zt::com::Object<FakeParameter, zt::com::DispatchImpl<FakeParameter, IVornParameter>> {
public:
    // With `belongsLike`, the fake belongs where that measurement does (its collection, its range).
    FakeParameter(std::string name, Log& log, std::function<void()> during = {}, IVornParameter* belongsLike = nullptr)
        : m_name(std::move(name)), m_log(log), m_during(std::move(during)), m_belongsLike(belongsLike)
    {
    }
    static const zt::com::DispatchTable<FakeParameter>& dispatchTable()
    {
        static const zt::com::DispatchTable<FakeParameter> t;
        return t;
    }

    HRESULT get_String(ParameterValue, VARIANT, BSTR* pText) override
    {
        {
            std::lock_guard hold(m_log.mutex);
            m_log.started.push_back(m_name);
            m_log.mostAtOnce = std::max(m_log.mostAtOnce, ++m_log.running);
        }
        m_log.changed.notify_all();
        if (m_during)
            m_during();
        {
            std::lock_guard hold(m_log.mutex);
            --m_log.running;
            m_log.ended.push_back(m_name);
        }
        m_log.changed.notify_all();
        *pText = zt::com::bstrFromLatin1(m_name).detach();
        return S_OK;
    }
    HRESULT put_Precision(std::int32_t) override { return S_OK; }

    HRESULT get_Parent(IDispatch** pp) override { return m_belongsLike ? m_belongsLike->get_Parent(pp) : E_NOTIMPL; }
    HRESULT get_Creator(std::int32_t*) override { return S_OK; }
    std::weak_ptr<const void> LifeToken() override { return {}; }
    HRESULT get_Buffer(IVornBuffer**) override { return E_NOTIMPL; }
    HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Value(ParameterValue, VARIANT, VARIANT*) override { return E_NOTIMPL; }
    HRESULT get_Checked(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT put_Checked(std::int32_t) override { return E_NOTIMPL; }
    HRESULT get_Index(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT get_Commentary(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_IsAverage(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT get_Icon(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT get_Picture(std::int32_t, IUnknown**) override { return E_NOTIMPL; }
    HRESULT get_UnitName(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_ValueWithUnitName(VARIANT, VARIANT*, BSTR*) override { return E_NOTIMPL; }

private:
    std::string m_name;
    Log& m_log;
    std::function<void()> m_during;
    ComPtr<IVornParameter> m_belongsLike;
};

ZTMeasureWorker::Job jobOf(const ComPtr<FakeParameter>& p, const std::shared_ptr<IDirectVornBuffer>& buffer)
{
    return {ComPtr<IVornParameter>(p.get()), pvStandard, buffer};
}

std::string textOf(const ZTMeasureWorker& worker, const ComPtr<FakeParameter>& p)
{
    const std::optional<ZTMeasureWorker::Reading> r = worker.Read(p.get(), pvStandard);
    return r ? r->text : std::string();
}

TEST(MeasureWorker, TwoChannelsAreMeasuredAtOnce)
{
    Log log;
    const auto ch1 = IDirectVornBuffer::Create<SampleBuffer>();
    const auto ch2 = IDirectVornBuffer::Create<SampleBuffer>();
    // Each channel's measurement ends only once the other's has started (whichever the worker
    // starts first): measured one after the other, the first would wait in vain.
    bool overlapped = false;
    auto a = FakeParameter::create("a", log, [&] { overlapped = log.waitFor([&] { return log.hasStarted("b"); }); });
    auto b = FakeParameter::create("b", log, [&] { log.waitFor([&] { return log.hasStarted("a"); }); });
    ZTMeasureWorker worker(log.teller());
    worker.Schedule({jobOf(a, ch1), jobOf(b, ch2)}, 3);

    ASSERT_TRUE(log.waitFor([&] { return log.published == 2; }));
    EXPECT_TRUE(overlapped) << "channel 2 waited for channel 1's measurement";
    EXPECT_EQ(log.mostAtOnce, 2);
    EXPECT_EQ(textOf(worker, a), "a");
    EXPECT_EQ(textOf(worker, b), "b");
}

TEST(MeasureWorker, OneBuffersMeasurementsRunInTurn)
{
    Log log;
    const auto ch1 = IDirectVornBuffer::Create<SampleBuffer>();
    const auto ch2 = IDirectVornBuffer::Create<SampleBuffer>();
    auto a1 = FakeParameter::create("a1", log), a2 = FakeParameter::create("a2", log),
         a3 = FakeParameter::create("a3", log);
    // Channel 2 holds its thread until channel 1's three are done, so that they could only have
    // been spread over the other threads.
    auto b = FakeParameter::create("b", log, [&] { log.waitFor([&] { return log.hasStarted("a3"); }); });
    ZTMeasureWorker worker(log.teller());
    worker.Schedule({jobOf(a1, ch1), jobOf(b, ch2), jobOf(a2, ch1), jobOf(a3, ch1)}, 3);

    ASSERT_TRUE(log.waitFor([&] { return log.published == 4; }));
    std::vector<std::string> ch1Order;
    for (const std::string& name : log.started)
        if (name != "b")
            ch1Order.push_back(name);
    EXPECT_EQ(ch1Order, (std::vector<std::string>{"a1", "a2", "a3"}));
    // At most channel 1's one and channel 2's at any time.
    EXPECT_LE(log.mostAtOnce, 2);
    for (const auto& p : {a1, a2, a3, b})
        EXPECT_FALSE(textOf(worker, p).empty());
}

TEST(MeasureWorker, TheNextScheduleEndsThePassOnEveryThread)
{
    Log log;
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    auto heldUntilOpen = [&] {
        std::unique_lock hold(gate);
        opened.wait_for(hold, kEventually, [&] { return open; });
    };
    const auto ch1 = IDirectVornBuffer::Create<SampleBuffer>();
    const auto ch2 = IDirectVornBuffer::Create<SampleBuffer>();
    auto a1 = FakeParameter::create("a1", log, heldUntilOpen), a2 = FakeParameter::create("a2", log);
    auto b1 = FakeParameter::create("b1", log, heldUntilOpen), b2 = FakeParameter::create("b2", log);
    auto c = FakeParameter::create("c", log);
    ZTMeasureWorker worker(log.teller());
    worker.Schedule({jobOf(a1, ch1), jobOf(a2, ch1), jobOf(b1, ch2), jobOf(b2, ch2)}, 3);
    ASSERT_TRUE(log.waitFor([&] { return log.hasStarted("a1") && log.hasStarted("b1"); }));

    // The next capture's schedule while both channels are being measured: what is left of the pass
    // is not measured, and the new pass starts once both measurements under way have ended.
    worker.Schedule({jobOf(c, ch1)}, 3);
    {
        std::lock_guard hold(gate);
        open = true;
    }
    opened.notify_all();
    ASSERT_TRUE(log.waitFor([&] { return log.published == 1; }));
    EXPECT_EQ(log.started, (std::vector<std::string>{log.started[0], log.started[1], "c"}));
    EXPECT_FALSE(log.hasStarted("a2"));
    EXPECT_FALSE(log.hasStarted("b2"));
    // Rows the new schedule dropped keep no text.
    EXPECT_TRUE(textOf(worker, a1).empty());
    EXPECT_EQ(textOf(worker, c), "c");
}

// A measurement's text stands for the data and the window it was measured on: a display that
// moves its range's window (as its first paint after a capture does) makes the reading stale until
// the next measurement, and so does a window that moved while the text was being measured, even
// once it is back where it was.
TEST(MeasureWorker, AReadingIsCurrentOnlyForTheDataAndTheWindowItWasMeasuredOn)
{
    LiveData live;
    ComPtr<IVornParameter> mean = live.Measurement("Mean");
    auto window = [&](double start, double finish) {
        live.range->put_Start(start);
        live.range->put_Finish(finish);
    };

    Log log;
    const auto ch = IDirectVornBuffer::Create<SampleBuffer>();
    ZTMeasureWorker worker(log.teller());
    const ZTMeasureWorker::Job job{mean, pvStandard, ch};
    auto reading = [&] { return worker.Read(mean.get(), pvStandard); };

    worker.Schedule({job}, 3);
    ASSERT_TRUE(log.waitFor([&] { return log.published == 1; }));
    ASSERT_TRUE(reading());
    EXPECT_EQ(reading()->text, "-400.000 mV");
    EXPECT_TRUE(reading()->IsCurrent(1, mean.get()));
    EXPECT_FALSE(reading()->IsCurrent(2, mean.get())) << "the buffer holds newer data";

    window(0.5e-3, 1e-3);
    EXPECT_EQ(reading()->text, "-400.000 mV");
    EXPECT_FALSE(reading()->IsCurrent(1, mean.get())) << "measured over the window before";
    worker.Schedule({job}, 3);
    ASSERT_TRUE(log.waitFor([&] { return log.published == 2; }));
    EXPECT_EQ(reading()->text, "400.000 mV");
    EXPECT_TRUE(reading()->IsCurrent(1, mean.get()));

    // The window moves while the text is measured and is back before anyone reads it.
    auto moving = FakeParameter::create("moving", log, [&] { window(0.0, 0.5e-3); }, mean.get());
    worker.Schedule({job, ZTMeasureWorker::Job{ComPtr<IVornParameter>(moving.get()), pvStandard, ch}}, 3);
    ASSERT_TRUE(log.waitFor([&] { return log.ended.size() == 1 && log.published == 3; }));
    window(0.5e-3, 1e-3);
    const std::optional<ZTMeasureWorker::Reading> r = worker.Read(moving.get(), pvStandard);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, "moving");
    EXPECT_FALSE(r->IsCurrent(1, moving.get())) << "its window is not known";

    // A measurement outside any range has only its data to be current for.
    auto loose = FakeParameter::create("loose", log);
    worker.Schedule({jobOf(loose, ch)}, 3);
    ASSERT_TRUE(log.waitFor([&] { return log.published == 4; }));
    ASSERT_TRUE(worker.Read(loose.get(), pvStandard));
    EXPECT_TRUE(worker.Read(loose.get(), pvStandard)->IsCurrent(1, loose.get()));
}

// A fetch takes the buffer however long a measurement of it runs: a measurement held here keeps
// the fetch waiting for nothing.
TEST(MeasureWorker, AFetchGetsTheBufferWhileAMeasurementIsHeld)
{
    LiveData live;
    ComPtr<IVornParameter> mean = live.Measurement("Mean");
    Log log;
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    auto held = FakeParameter::create("held", log, [&] {
        std::unique_lock hold(gate);
        opened.wait_for(hold, kEventually, [&] { return open; });
    });
    const auto ch = IDirectVornBuffer::Create<SampleBuffer>();
    ZTMeasureWorker worker(log.teller());
    worker.Schedule({ZTMeasureWorker::Job{mean, pvStandard, ch}, jobOf(held, ch)}, 3);
    ASSERT_TRUE(log.waitFor([&] { return log.published == 1 && log.hasStarted("held"); }));

    const bool fetched = ch->Lock(IDirectVornBuffer::kLockExclusive, std::uint32_t(kEventually / 1ms));
    bool stillHeld = false;
    {
        std::lock_guard hold(log.mutex);
        stillHeld = log.ended.empty();
    }
    if (fetched) {
        live.Fill([](int) { return 200; });
        ch->Publish();
        ch->Unlock(IDirectVornBuffer::kLockExclusive);
    }
    {
        std::lock_guard hold(gate);
        open = true;
    }
    opened.notify_all();
    EXPECT_TRUE(fetched) << "the fetch waited for the measurement";
    EXPECT_TRUE(stillHeld);
    // The held measurement still ends with its text.
    EXPECT_TRUE(log.waitFor([&] { return textOf(worker, held) == "held"; }));
}

// While a fetch holds the buffer and refills it, measurements that have not had their turn on the
// last copy are measured on it: of the data copied, not of the fetch's.
TEST(MeasureWorker, MeasurementsReadTheirCopyWhileAFetchHoldsTheBuffer)
{
    LiveData live;
    ComPtr<IVornParameter> mean = live.Measurement("Mean");
    ComPtr<IVornParameter> rms = live.Measurement("RMS");
    Log log;
    const auto ch = IDirectVornBuffer::Create<SampleBuffer>();
    ZTMeasureWorker worker(log.teller());
    const ZTMeasureWorker::Job meanJob{mean, pvStandard, ch}, rmsJob{rms, pvStandard, ch};
    worker.Schedule({meanJob}, 3);
    ASSERT_TRUE(log.waitFor([&] { return log.published == 1; }));

    ASSERT_TRUE(ch->Lock(IDirectVornBuffer::kLockExclusive, std::uint32_t(kEventually / 1ms)));
    live.Fill([](int) { return 200; });
    ch->Publish();
    worker.Schedule({meanJob, rmsJob}, 3);
    const bool measured = log.waitFor([&] { return log.published == 2; });
    ch->Unlock(IDirectVornBuffer::kLockExclusive);
    ASSERT_TRUE(measured) << "nothing was measured while the fetch held the buffer";
    std::optional<ZTMeasureWorker::Reading> r = worker.Read(rms.get(), pvStandard);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, "400.000 mV");
    EXPECT_EQ(r->publication, 1);

    // Every measurement had its turn on the copy: once the fetch let go, the buffer's newer data are
    // copied and measured, without waiting for a schedule.
    ASSERT_TRUE(log.waitFor([&] { return log.published == 4; }));
    r = worker.Read(mean.get(), pvStandard);
    EXPECT_EQ(r->text, "-200.000 mV");
    EXPECT_TRUE(r->IsCurrent(2, mean.get()));
    EXPECT_EQ(worker.Read(rms.get(), pvStandard)->text, "200.000 mV");
}

} // namespace
