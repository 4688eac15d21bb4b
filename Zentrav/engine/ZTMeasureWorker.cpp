#include "engine/ZTMeasureWorker.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "com/bstr.h"
#include "com/variant.h"
#include "engine/IDirectVornBuffer.h"
#include "vornitems.h"
#include "vornranges.h"

namespace {

using Key = std::pair<const IVornParameter*, ParameterValue>;

// How long a pass that found a buffer being filled waits before it looks again, when no new
// schedule comes first.
constexpr auto kBusyRetry = std::chrono::milliseconds(20);
// How long the destructor waits for a measurement in progress.
constexpr std::uint32_t kStopWaitMs = 5000;
// Buffers measured at once: the two channels of a board and a derived one or two.
constexpr std::size_t kMeasuringThreads = 4;

// The measurement's text as the value column shows it: micro and plus-minus as the label font
// draws '<' and '>'.
std::string LabelText(const std::string& s)
{
    std::string out = s;
    for (char& c : out) {
        if (static_cast<unsigned char>(c) == 0xB5)
            c = '<';
        else if (static_cast<unsigned char>(c) == 0xB1)
            c = '>';
    }
    return out;
}

} // namespace

std::optional<ZTMeasureWorker::Window> ZTMeasureWorker::WindowOf(IVornParameter* parameter)
{
    // A measurement belongs to its collection, which belongs to its range.
    zt::com::ComPtr<IDispatch> collection;
    zt::com::ComPtr<IVornComBasic> basic;
    zt::com::ComPtr<IDispatch> owner;
    zt::com::ComPtr<IRange> range;
    if (!parameter || FAILED(parameter->get_Parent(collection.put())) || !collection ||
        FAILED(collection->QueryInterface(IID_IVornComBasic, basic.putVoid())) || !basic ||
        FAILED(basic->get_Parent(owner.put())) || !owner ||
        FAILED(owner->QueryInterface(IID_IRange, range.putVoid())) || !range)
        return std::nullopt;
    Window w;
    if (FAILED(range->get_Start(&w.start)) || FAILED(range->get_Finish(&w.finish)))
        return std::nullopt;
    return w;
}

bool ZTMeasureWorker::Reading::IsCurrent(std::int64_t publications, IVornParameter* parameter) const
{
    return publication == publications && windowKnown && window == WindowOf(parameter);
}

struct ZTMeasureWorker::State {
    std::function<void()> published;

    mutable std::mutex lock;
    std::condition_variable wake;
    bool quit = false;
    bool scheduled = false; // a schedule arrived since the worker took the last one
    std::vector<Job> jobs;
    std::int32_t precision = 3;

    struct Result {
        zt::com::ComPtr<IVornParameter> parameter; // keeps the key's address from being reused
        Reading reading;
        std::uint64_t pass = 0; // the pass that measured it last
    };
    std::map<Key, Result> results;
    std::uint64_t passes = 0;

    void Run();
    // One measurement: stored; not taken because its buffer is being filled (it is tried again);
    // or nothing to store (a buffer that went or holds no samples, a row dropped meanwhile).
    enum class Outcome { Stored, Busy, Nothing };
    Outcome Measure(const Job& job, std::int32_t precision, std::uint64_t pass);
};

ZTMeasureWorker::ZTMeasureWorker(std::function<void()> published) : m_state(std::make_shared<State>())
{
    m_state->published = std::move(published);
    // The thread owns the state with us: it may outlive this object (see the destructor).
    m_thread = zt::win::Thread::start(
        [state = m_state]() -> std::uint32_t {
            state->Run();
            return 0;
        },
        zt::win::ThreadPriority::BelowNormal);
}

ZTMeasureWorker::~ZTMeasureWorker()
{
    {
        std::lock_guard hold(m_state->lock);
        m_state->quit = true;
        m_state->jobs.clear();
        m_state->published = nullptr;
    }
    m_state->wake.notify_all();
    if (m_thread.valid())
        m_thread.join(kStopWaitMs);
}

void ZTMeasureWorker::Schedule(std::vector<Job> jobs, std::int32_t precision)
{
    // What goes (texts of rows no longer listed, the previous list) is let go after the lock: the
    // last reference to a measurement may take its buffer's locks.
    std::map<Key, State::Result> dropped;
    {
        std::lock_guard hold(m_state->lock);
        std::map<Key, State::Result> kept;
        for (const Job& j : jobs) {
            const Key key{j.parameter.get(), j.kind};
            if (auto it = m_state->results.find(key); it != m_state->results.end())
                kept.insert(m_state->results.extract(it));
        }
        dropped.swap(m_state->results);
        m_state->results.swap(kept);
        m_state->jobs.swap(jobs);
        m_state->precision = precision;
        m_state->scheduled = true;
    }
    m_state->wake.notify_all();
}

std::optional<ZTMeasureWorker::Reading> ZTMeasureWorker::Read(const IVornParameter* parameter,
                                                               ParameterValue kind) const
{
    std::lock_guard hold(m_state->lock);
    auto it = m_state->results.find(Key{parameter, kind});
    if (it == m_state->results.end())
        return std::nullopt;
    return it->second.reading;
}

void ZTMeasureWorker::State::Run()
{
    bool retry = false;
    for (;;) {
        std::vector<Job> todo;
        std::int32_t digits = 3;
        std::uint64_t pass = 0;
        {
            std::unique_lock hold(lock);
            if (retry)
                wake.wait_for(hold, kBusyRetry, [this] { return quit || scheduled; });
            else
                wake.wait(hold, [this] { return quit || scheduled; });
            if (quit)
                return;
            scheduled = false;
            todo = jobs;
            digits = precision;
            pass = ++passes;
            // Those measured longest ago first; never measured before all.
            auto age = [this](const Job& j) {
                auto it = results.find(Key{j.parameter.get(), j.kind});
                return it == results.end() ? std::uint64_t{0} : it->second.pass;
            };
            std::stable_sort(todo.begin(), todo.end(),
                             [&](const Job& a, const Job& b) { return age(a) < age(b); });
        }
        // The measurements of one buffer, in that order, on one thread; different buffers at once
        // (a measurement reads its own buffer only). The pass ends when every thread has ended, so
        // no measurement of one pass is still running while the next pass measures newer data.
        std::vector<std::vector<const Job*>> groups;
        {
            std::map<const IDirectVornBuffer*, std::size_t> groupOf;
            for (const Job& job : todo) {
                const std::shared_ptr<IDirectVornBuffer> buffer = job.buffer.lock();
                auto [it, added] = groupOf.try_emplace(buffer.get(), groups.size());
                if (added)
                    groups.emplace_back();
                groups[it->second].push_back(&job);
            }
        }
        std::atomic<std::size_t> nextGroup{0};
        std::atomic<bool> busy{false};
        auto measureGroups = [&] {
            for (std::size_t g; (g = nextGroup.fetch_add(1)) < groups.size();) {
                for (const Job* job : groups[g]) {
                    {
                        std::lock_guard hold(lock);
                        // The next capture is there: what is left waits for it.
                        if (quit || scheduled)
                            return;
                    }
                    switch (Measure(*job, digits, pass)) {
                    case Outcome::Busy:
                        busy = true;
                        break;
                    case Outcome::Stored: {
                        std::function<void()> tell;
                        {
                            std::lock_guard hold(lock);
                            tell = published;
                        }
                        if (tell)
                            tell();
                        break;
                    }
                    case Outcome::Nothing:
                        break;
                    }
                }
            }
        };
        // Helpers start from this thread and so run as nicely as it does.
        std::vector<std::thread> helpers;
        const std::size_t threads = std::min(groups.size(), kMeasuringThreads);
        for (std::size_t k = 1; k < threads; ++k) {
            try {
                helpers.emplace_back(measureGroups);
            } catch (const std::system_error&) {
                break; // this thread measures what the helper would have
            }
        }
        measureGroups();
        for (std::thread& t : helpers)
            t.join();
        retry = busy;
    }
}

ZTMeasureWorker::State::Outcome ZTMeasureWorker::State::Measure(const Job& job, std::int32_t digits, std::uint64_t pass)
{
    std::shared_ptr<IDirectVornBuffer> buffer = job.buffer.lock();
    if (!buffer || !job.parameter)
        return Outcome::Nothing; // gone: the next schedule leaves it out
    // Not waited for: a buffer that is being filled is measured after its fetch.
    if (!buffer->Lock(IDirectVornBuffer::kLockShared, 0))
        return Outcome::Busy;
    // A buffer left empty (its capture aborted, say) has nothing to measure: its rows keep what they
    // showed rather than "--", until it holds samples again.
    ZTBufferInfo info;
    if (!buffer->GetInfo(&info) || info.samplesPerRecord <= 0 || info.recordCount == 0) {
        buffer->Unlock(IDirectVornBuffer::kLockShared);
        return Outcome::Nothing;
    }
    const std::int64_t publication = buffer->GetPublicationCount();
    // The buffer's lock keeps its data still, not the window: the display moves that on its own
    // thread, and the text then stands for either window.
    const std::optional<Window> window = WindowOf(job.parameter.get());
    job.parameter->put_Precision(digits);
    zt::com::Variant cycle;
    cycle.vt = VT_I4;
    cycle.lVal = 1;
    zt::com::Bstr text;
    const HRESULT hr = job.parameter->get_String(job.kind, cycle, text.put());
    // Stored before the buffer is let go: once a fetch holds the buffer, no value of its earlier
    // data arrives any more.
    Outcome outcome = Outcome::Nothing;
    if (SUCCEEDED(hr)) {
        std::string value = LabelText(zt::com::bstrToLatin1(text.get()));
        const bool windowKnown = WindowOf(job.parameter.get()) == window;
        std::lock_guard hold(lock);
        const Key key{job.parameter.get(), job.kind};
        // A schedule that dropped the row meanwhile does not get it back.
        if (std::any_of(jobs.begin(), jobs.end(),
                        [&](const Job& j) { return j.parameter.get() == key.first && j.kind == key.second; })) {
            Result& r = results[key];
            r.parameter = job.parameter;
            r.reading = Reading{std::move(value), publication, window, windowKnown};
            r.pass = pass;
            outcome = Outcome::Stored;
        }
    }
    buffer->Unlock(IDirectVornBuffer::kLockShared);
    return outcome;
}
