#include "engine/ZTMeasureWorker.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "com/bstr.h"
#include "com/create.h"
#include "com/variant.h"
#include "engine/IDirectVornBuffer.h"
#include "vornbuffer.h"
#include "vornids.h"
#include "vornitems.h"
#include "vornmeasurecopy.h"
#include "vornparameters.h"
#include "vornranges.h"

namespace {

using Key = std::pair<const IVornParameter*, ParameterValue>;

// How long a thread that found a buffer being filled waits before it looks again, when no new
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

// The range a measurement belongs to: a measurement belongs to its collection, which belongs to its
// range.
zt::com::ComPtr<IRange> RangeOf(IVornParameter* parameter)
{
    zt::com::ComPtr<IDispatch> collection;
    zt::com::ComPtr<IVornComBasic> basic;
    zt::com::ComPtr<IDispatch> owner;
    zt::com::ComPtr<IRange> range;
    if (!parameter || FAILED(parameter->get_Parent(collection.put())) || !collection ||
        FAILED(collection->QueryInterface(IID_IVornComBasic, basic.putVoid())) || !basic ||
        FAILED(basic->get_Parent(owner.put())) || !owner ||
        FAILED(owner->QueryInterface(IID_IRange, range.putVoid())))
        return nullptr;
    return range;
}

} // namespace

std::optional<ZTMeasureWorker::Window> ZTMeasureWorker::WindowOf(IVornParameter* parameter)
{
    const zt::com::ComPtr<IRange> range = RangeOf(parameter);
    if (!range)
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
    bool scheduled = false; // rows or precision changed since the worker took the last schedule
    std::uint64_t schedules = 0; // every schedule, changed or not: look at the buffers again
    std::vector<Job> jobs;
    std::int32_t precision = 3;

    struct Result {
        zt::com::ComPtr<IVornParameter> parameter; // keeps the key's address from being reused
        Reading reading;
        std::uint64_t pass = 0; // the pass that measured it last
    };
    std::map<Key, Result> results;
    std::uint64_t passes = 0;

    // What the worker measures a buffer's measurements on: its copy of the buffer's data object,
    // what it last looked at, and which measurements had their turn on the copy since. Used by one
    // thread at a time, the one that measures its group in a pass.
    struct Copy {
        zt::com::ComPtr<IVornBuffer> target;
        bool held = false;    // the last look succeeded (and the copy is whole)
        bool gaveWay = false; // the last copy gave way to a fetch
        std::int64_t publication = 0; // the buffer's, at the last look that succeeded
        // The schedule and the buffer's publication at the last look that was not put off.
        std::uint64_t lookedSchedule = 0;
        std::int64_t lookedPublication = -1;
        std::set<Key> measured;
    };
    // The measurements of one engine buffer that read one data object (none for measurements that
    // are not the library's own), and their copy.
    struct Group {
        std::weak_ptr<IDirectVornBuffer> buffer;
        zt::com::ComPtr<IVornMeasureCopy> data;
        std::shared_ptr<Copy> copy;
        std::vector<const Job*> jobs;
    };
    // Kept from pass to pass by the worker's thread alone; the data object is held so that its
    // address stays its own while the copy stands for it.
    using GroupKey = std::pair<const IDirectVornBuffer*, const IVornMeasureCopy*>;
    struct Kept {
        zt::com::ComPtr<IVornMeasureCopy> data;
        std::shared_ptr<Copy> copy;
    };
    std::map<GroupKey, Kept> copies;

    void Run();
    // The groups of a pass's jobs, in the jobs' order, each with its copy; copies of buffers no
    // longer measured are let go.
    std::vector<Group> GroupsOf(const std::vector<Job>& todo);
    // One thread of a pass: its groups, turn about, until the pass ends.
    void Serve(const std::vector<const Group*>& mine, std::int32_t digits, std::uint64_t pass, std::uint64_t passSchedule);
    enum class Step { Worked, Idle, Busy, Ended };
    // The group's measurements that have not had their turn on its copy; once all had, a new copy
    // when the buffer published newer data or a schedule came since the last look.
    Step Advance(const Group& group, std::int32_t digits, std::uint64_t pass, std::uint64_t passSchedule);
    enum class Outcome { Stored, Busy, Nothing };
    // Looks at the group's buffer again: without waiting for it, copies its data object and notes
    // its publication. Busy when it is being filled (or a fetch came while copying).
    Outcome Look(const Group& group, std::uint64_t schedule);
    // One measurement: stored; or nothing to store (a buffer that went, a row dropped meanwhile, a
    // measurement that the copy has no counterpart of yet).
    Outcome Measure(const Job& job, const Group& group, std::int32_t digits, std::uint64_t pass);
    Outcome Store(const Job& job, HRESULT hr, const zt::com::Bstr& text, Reading reading, std::uint64_t pass);
    // Quit, or a changed schedule: the pass ends.
    bool Ended() const;
    std::uint64_t Schedules() const;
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
        ++m_state->schedules;
        const auto same = [](const Job& a, const Job& b) {
            return a.parameter.get() == b.parameter.get() && a.kind == b.kind &&
                   !a.buffer.owner_before(b.buffer) && !b.buffer.owner_before(a.buffer);
        };
        // The next capture's schedule of the same rows: the measurements under way go on.
        if (precision != m_state->precision || !std::equal(jobs.begin(), jobs.end(), m_state->jobs.begin(),
                                                           m_state->jobs.end(), same)) {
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

bool ZTMeasureWorker::State::Ended() const
{
    std::lock_guard hold(lock);
    return quit || scheduled;
}

std::uint64_t ZTMeasureWorker::State::Schedules() const
{
    std::lock_guard hold(lock);
    return schedules;
}

std::vector<ZTMeasureWorker::State::Group> ZTMeasureWorker::State::GroupsOf(const std::vector<Job>& todo)
{
    std::vector<Group> groups;
    std::map<GroupKey, std::size_t> groupOf;
    std::map<GroupKey, Kept> kept;
    for (const Job& job : todo) {
        std::shared_ptr<IDirectVornBuffer> buffer = job.buffer.lock();
        zt::com::ComPtr<IVornBuffer> owner;
        zt::com::ComPtr<IVornMeasureCopy> data;
        if (job.parameter && SUCCEEDED(job.parameter->get_Buffer(owner.put())) && owner)
            owner->QueryInterface(IID_IVornMeasureCopy, data.putVoid());
        const GroupKey key{buffer.get(), data.get()};
        auto [it, added] = groupOf.try_emplace(key, groups.size());
        if (added) {
            Kept& k = kept[key];
            if (auto was = copies.find(key); was != copies.end())
                k = std::move(was->second);
            else
                k = Kept{data, std::make_shared<Copy>()};
            groups.push_back(Group{buffer, data, k.copy, {}});
        }
        groups[it->second].jobs.push_back(&job);
    }
    copies.swap(kept);
    return groups;
}

void ZTMeasureWorker::State::Run()
{
    for (;;) {
        std::vector<Job> todo;
        std::int32_t digits = 3;
        std::uint64_t pass = 0;
        std::uint64_t passSchedule = 0;
        {
            std::unique_lock hold(lock);
            wake.wait(hold, [this] { return quit || scheduled; });
            if (quit)
                break;
            scheduled = false;
            passSchedule = schedules;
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
        // (a measurement reads its own buffer's copy only). The pass ends when every thread has
        // ended, so no measurement of one pass is still running while the next pass starts.
        const std::vector<Group> groups = GroupsOf(todo);
        const std::size_t threads = std::max<std::size_t>(1, std::min(groups.size(), kMeasuringThreads));
        std::vector<std::vector<const Group*>> shares(threads);
        for (std::size_t g = 0; g < groups.size(); ++g)
            shares[g % threads].push_back(&groups[g]);
        // Helpers start from this thread and so run as nicely as it does.
        std::vector<std::thread> helpers;
        std::size_t started = 1;
        for (; started < threads; ++started) {
            try {
                helpers.emplace_back(
                    [this, share = shares[started], digits, pass, passSchedule] { Serve(share, digits, pass, passSchedule); });
            } catch (const std::system_error&) {
                break;
            }
        }
        // This thread serves its own share and those of helpers that could not be had.
        std::vector<const Group*> own = shares[0];
        for (std::size_t t = started; t < threads; ++t)
            own.insert(own.end(), shares[t].begin(), shares[t].end());
        Serve(own, digits, pass, passSchedule);
        for (std::thread& t : helpers)
            t.join();
    }
    // The copies go with the thread that made them, not with whichever owner lets the state go last.
    copies.clear();
}

void ZTMeasureWorker::State::Serve(const std::vector<const Group*>& mine, std::int32_t digits, std::uint64_t pass,
                                   std::uint64_t passSchedule)
{
    for (;;) {
        const std::uint64_t schedule = Schedules();
        bool worked = false, busy = false;
        for (const Group* group : mine) {
            switch (Advance(*group, digits, pass, passSchedule)) {
            case Step::Ended:
                return;
            case Step::Worked:
                worked = true;
                break;
            case Step::Busy:
                busy = true;
                break;
            case Step::Idle:
                break;
            }
        }
        if (worked)
            continue;
        // Nothing to do until a schedule comes (the next capture), or, for a buffer being filled,
        // a little later.
        std::unique_lock hold(lock);
        const auto due = [&] { return quit || scheduled || schedules != schedule; };
        if (busy)
            wake.wait_for(hold, kBusyRetry, due);
        else
            wake.wait(hold, due);
        if (quit || scheduled)
            return;
    }
}

ZTMeasureWorker::State::Step ZTMeasureWorker::State::Advance(const Group& group, std::int32_t digits,
                                                             std::uint64_t pass, std::uint64_t passSchedule)
{
    Copy& copy = *group.copy;
    const bool round = std::all_of(group.jobs.begin(), group.jobs.end(), [&](const Job* j) {
        return copy.measured.count(Key{j->parameter.get(), j->kind}) != 0;
    });
    // The buffer is looked at (and copied) again once every measurement of it had its turn on what
    // was copied last, when it published newer data or a schedule came since the pass started (a
    // window may have moved); rows a pass starts with are measured on the copy at hand first.
    if (!copy.held || round) {
        const std::shared_ptr<IDirectVornBuffer> buffer = group.buffer.lock();
        const std::uint64_t schedule = Schedules();
        const bool asked =
            copy.held ? schedule > std::max(copy.lookedSchedule, passSchedule) : schedule != copy.lookedSchedule;
        if (!buffer || (!asked && buffer->GetPublicationCount() == copy.lookedPublication))
            return Step::Idle;
        if (Ended())
            return Step::Ended;
        switch (Look(group, schedule)) {
        case Outcome::Busy:
            return Step::Busy;
        case Outcome::Nothing:
            return Step::Idle;
        case Outcome::Stored:
            break;
        }
    }
    for (const Job* job : group.jobs) {
        const Key key{job->parameter.get(), job->kind};
        if (copy.measured.count(key))
            continue;
        if (Ended())
            return Step::Ended;
        const Outcome outcome = Measure(*job, group, digits, pass);
        copy.measured.insert(key);
        if (outcome == Outcome::Stored) {
            std::function<void()> tell;
            {
                std::lock_guard hold(lock);
                tell = published;
            }
            if (tell)
                tell();
        }
    }
    return Step::Worked;
}

ZTMeasureWorker::State::Outcome ZTMeasureWorker::State::Look(const Group& group, std::uint64_t schedule)
{
    Copy& copy = *group.copy;
    std::shared_ptr<IDirectVornBuffer> buffer = group.buffer.lock();
    if (!buffer)
        return Outcome::Nothing; // gone: the next schedule leaves it out
    if (group.data && !copy.target &&
        (FAILED(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer,
                                 copy.target.putVoid())) ||
         !copy.target))
        return Outcome::Nothing;
    // Not waited for: a buffer that is being filled is copied after its fetch.
    if (!buffer->Lock(IDirectVornBuffer::kLockShared, 0))
        return Outcome::Busy;
    const std::int64_t publication = buffer->GetPublicationCount();
    copy.lookedSchedule = schedule;
    copy.lookedPublication = publication;
    // A buffer left empty (its capture aborted, say) has nothing to measure: its rows keep what they
    // showed rather than "--", until it holds samples again.
    ZTBufferInfo info;
    if (!buffer->GetInfo(&info) || info.samplesPerRecord <= 0 || info.recordCount == 0) {
        buffer->Unlock(IDirectVornBuffer::kLockShared);
        return Outcome::Nothing;
    }
    // Readers still get in while a writer waits, so the copy gives way to a fetch itself, but not
    // twice in a row: a board that captures back to back leaves gaps between its fetches shorter
    // than a copy, and a copy that always gave way would never be whole. The fetch that comes
    // during the next copy waits for the rest of it, a few milliseconds.
    struct Yield {
        IDirectVornBuffer* buffer;
        bool allowed;
    } yield{buffer.get(), !copy.gaveWay};
    const auto writerWaits = [](void* y) {
        const auto* to = static_cast<const Yield*>(y);
        return to->allowed && to->buffer->IsWriterWaiting();
    };
    const HRESULT hr = group.data ? group.data->CopyForMeasuring(copy.target.get(), writerWaits, &yield) : S_OK;
    buffer->Unlock(IDirectVornBuffer::kLockShared);
    copy.gaveWay = hr == E_ABORT;
    copy.held = SUCCEEDED(hr);
    if (hr == E_ABORT) {
        copy.lookedSchedule = 0; // looked at again soon, not at the next schedule
        return Outcome::Busy;
    }
    if (FAILED(hr))
        return Outcome::Nothing;
    copy.publication = publication;
    copy.measured.clear();
    return Outcome::Stored;
}

namespace {

// The measurement on the copy that answers for `parameter`: the one of the same name in the range
// that mirrors the parameter's range.
zt::com::ComPtr<IVornParameter> CounterpartOn(IVornBuffer* copy, IVornParameter* parameter, zt::com::ComPtr<IRange>& range)
{
    const zt::com::ComPtr<IRange> live = RangeOf(parameter);
    zt::com::Bstr name;
    zt::com::ComPtr<IVornParameters> list;
    zt::com::ComPtr<IVornParameter> counterpart;
    if (!live || FAILED(parameter->get_Name(name.put())) || name.isNull() ||
        FAILED(copy->get_Range(MirrorCookie(live.get()), range.put())) || !range ||
        FAILED(range->get_Parameters(list.put())) || !list)
        return nullptr;
    zt::com::Variant index;
    index.vt = VT_BSTR;
    index.bstrVal = name.detach();
    if (FAILED(list->get_Item(index, counterpart.put())))
        return nullptr;
    return counterpart;
}

} // namespace

ZTMeasureWorker::State::Outcome ZTMeasureWorker::State::Measure(const Job& job, const Group& group,
                                                                std::int32_t digits, std::uint64_t pass)
{
    if (!job.parameter)
        return Outcome::Nothing;
    zt::com::Variant cycle;
    cycle.vt = VT_I4;
    cycle.lVal = 1;
    zt::com::Bstr text;
    const Copy& copy = *group.copy;
    if (group.data) {
        zt::com::ComPtr<IRange> range;
        const zt::com::ComPtr<IVornParameter> counterpart = CounterpartOn(copy.target.get(), job.parameter.get(), range);
        if (!counterpart)
            return Outcome::Nothing; // a range made since the copy: the next copy has it
        Window window;
        range->get_Start(&window.start);
        range->get_Finish(&window.finish);
        counterpart->put_Precision(digits);
        const HRESULT hr = counterpart->get_String(job.kind, cycle, text.put());
        return Store(job, hr, text, Reading{{}, copy.publication, window, true}, pass);
    }
    // Not the library's own: asked as it is. Its window is not held still meanwhile (the display
    // moves it on its own thread), and the text then stands for either window.
    const std::optional<Window> window = WindowOf(job.parameter.get());
    job.parameter->put_Precision(digits);
    const HRESULT hr = job.parameter->get_String(job.kind, cycle, text.put());
    const bool windowKnown = WindowOf(job.parameter.get()) == window;
    return Store(job, hr, text, Reading{{}, copy.publication, window, windowKnown}, pass);
}

ZTMeasureWorker::State::Outcome ZTMeasureWorker::State::Store(const Job& job, HRESULT hr, const zt::com::Bstr& text,
                                                              Reading reading, std::uint64_t pass)
{
    if (FAILED(hr))
        return Outcome::Nothing;
    reading.text = LabelText(zt::com::bstrToLatin1(text.get()));
    std::lock_guard hold(lock);
    const Key key{job.parameter.get(), job.kind};
    // A schedule that dropped the row meanwhile does not get it back.
    if (std::none_of(jobs.begin(), jobs.end(),
                     [&](const Job& j) { return j.parameter.get() == key.first && j.kind == key.second; }))
        return Outcome::Nothing;
    Result& r = results[key];
    r.parameter = job.parameter;
    r.reading = std::move(reading);
    r.pass = pass;
    return Outcome::Stored;
}
