// The simulated board family behind the driver interface of drevik.h.
//
// Locking: one reader/writer lock over the table of systems (exclusive only while the whole
// configuration is replaced), one mutex per system, one for the open handles, one for the fault
// list and one for the call log. No call waits for anything but these short sections: a capture's
// state is computed from the simulated clock whenever somebody asks for it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <vector>

#include "drevik.h"
#include "drevik_sim.h"
#include "sim_config.h"
#include "sim_wave.h"
#include "win/files.h"

namespace drevik::sim {
namespace {

// Infinity compares greater than every finite time, so the first event found replaces it in
// FindCandidate, and Advance leaves a record without an event waiting.
constexpr double kNever = std::numeric_limits<double>::infinity();
// This bounds the work for noisy or very slow signals. The 4194304 samples span about 0.42 s at
// 1e-7 s per sample; a crossing later than that is not found.
constexpr int64_t kMaxScan = int64_t(1) << 22; // samples searched for a level crossing
constexpr size_t kLogLimit = 4096;
constexpr size_t kMaxSetupBytes = size_t(1) << 20; // a set-up text is a few lines per board
// Stamps keep 44 bits and then wrap to zero. With the default 133 MHz clock that happens after
// 2^44 / 133000000, about 132000 s or 36.7 hours, of capture time.
constexpr uint64_t kStampMask = (uint64_t(1) << 44) - 1;
// Times are doubles built from sample counts and nanoseconds; an event this close counts as reached.
constexpr double kTimeSlack = 1e-12;

// A record goes from waiting to triggered to done, and never back. All its times are seconds since
// the capture's start. The candidate is worked out once and cached, so later polls just compare it
// with the clock; a forced trigger can come first.
struct RecordState {
    bool candidateKnown = false;
    double candidate = kNever; // local time the wait ends by itself
    // True when the candidate is a level crossing, which lies on the sample grid that starts at
    // the capture's recordStart; candidateIndex then counts samples on that grid. For other events
    // the index has no meaning.
    bool candidateOnGrid = false;
    int64_t candidateIndex = 0;
    bool triggered = false;
    bool done = false;
    double triggerTime = 0;
    double doneTime = 0;
    // Set by TriggerRecord. It ties position 0 of the record to a point in signal time, so the
    // samples can be computed on demand instead of being stored.
    RecordPlace place;
};

// A capture holds its own copies of the committed blocks and prepared signals, so writes and
// commits made after the start do not change it. Until complete is set it is changed under the
// system's mutex. Afterwards DrevikTransferData reads it without that mutex, and just the repeats
// list still changes, under repeatMu.
struct Capture {
    uint64_t serial = 0;
    // Driver clock at the start; every other time in the capture is in seconds relative to it.
    int64_t startNs = 0;
    DrevikAcquisitionConfig acq{};
    std::vector<DrevikChannelConfig> channels;
    std::vector<DrevikTriggerConfig> triggers;
    Format fmt;
    double dt = 1e-7;
    int64_t depth = 0, pre = 0;
    uint32_t records = 1;
    std::vector<ChannelSignal> signals;
    std::vector<RecordState> rec;
    // Zero-based index of the record in progress. When the last record finishes it equals records,
    // one past the end of rec, so test complete before using it as an index.
    uint32_t current = 0;
    // Local time at which the current record begins to fill its pre-trigger part. It is the
    // doneTime of the record before, so records follow each other without a gap.
    double recordStart = 0;
    // Set when the last record is done, but also by an abort or by closing the handle, so complete
    // does not imply that every record is done.
    bool complete = false;
    // Stored repeats of records (RecordRepeat), made by whichever call needs one first and kept
    // for the capture's other calls; a few only, so that many records do not pile up.
    mutable std::mutex repeatMu;
    mutable std::vector<std::pair<uint32_t, std::shared_ptr<const RecordRepeat>>> repeats;
};

constexpr size_t kKeptRepeats = 8;

// The stored repeat of a record's channel on the time line that starts at base; null when the
// signal does not repeat within the record.
std::shared_ptr<const RecordRepeat> RepeatFor(const Capture& c, uint32_t channel, uint32_t record, double base) {
    // Channel numbers count from 1 in the interface, while signals counts from 0.
    const ChannelSignal& sig = c.signals[channel - 1];
    if (!RepeatPays(sig, c.pre + c.depth)) return nullptr;
    // The lock stays held while a repeat is built, so two calls that need the same one do not both
    // generate it.
    std::lock_guard lk(c.repeatMu);
    // The base is compared exactly. That works because a level trigger keeps recordStart as the
    // base of its record, so the repeat made while searching for the crossing is found again when
    // the samples are transferred.
    for (const auto& [ch, r] : c.repeats)
        if (ch == channel && r->record() == record && r->base() == base) return r;
    auto made = std::make_shared<const RecordRepeat>(sig, c.fmt, record, base);
    // The oldest entry goes first. A call still using it holds its own shared pointer, so dropping
    // it here does not free it under that call.
    if (c.repeats.size() >= kKeptRepeats) c.repeats.erase(c.repeats.begin());
    c.repeats.emplace_back(channel, made);
    return made;
}

// The mutex guards everything here that changes after loading: the open flag, both sets of blocks,
// the capture, its counter and the signal frequencies in setup. Handles point straight at this
// object, so it must outlive them.
struct System {
    std::mutex mu;
    uint32_t index = 0; // 1-based
    SystemSetup setup;
    bool open = false;
    // DrevikWriteConfig changes the staged blocks alone. A commit checks them and copies them to
    // the committed ones, which are what StartCapture reads.
    DrevikAcquisitionConfig stagedAcq{}, committedAcq{};
    std::vector<DrevikChannelConfig> stagedCh, committedCh;
    std::vector<DrevikTriggerConfig> stagedTrg, committedTrg;
    // Shared, because a transfer keeps its own reference while it produces samples, and a new
    // start may replace this pointer meanwhile.
    std::shared_ptr<Capture> capture;
    // Counts starts since the configuration was loaded; its value before a start becomes that
    // capture's serial.
    uint64_t captures = 0;
};

struct State {
    std::shared_mutex tableMu;
    Setup setup;
    // Held by pointer so that each System keeps its address while the vector grows; the handle map
    // stores those addresses.
    std::vector<std::unique_ptr<System>> systems;
    bool configBad = false;
    std::string configError;

    std::mutex handleMu;
    // Pointers into systems, not owned. They stay valid only while tableMu is held, shared or
    // exclusive.
    std::map<uint32_t, System*> handles;
    // Not reset when a configuration is loaded, so a handle from before the reload is not handed
    // out again for a new system. It starts above zero because Call takes 0 to mean that there is
    // no system.
    uint32_t nextHandle = 0x1001;

    std::mutex faultMu;
    // A working copy that TakeFault counts down and removes from; the list in setup keeps its
    // original values.
    std::vector<Fault> faults;
    struct Hook {
        std::string operation;
        int64_t selector = -1;
        uint32_t remaining = 1;
        DrevikSimCallHook run = nullptr;
        void* context = nullptr;
    };
    std::vector<Hook> hooks; // under faultMu

    std::mutex logMu;
    std::deque<DrevikSimCall> log;
    // Totals per operation. Unlike the log they are not cut at kLogLimit and survive
    // DrevikSimClearCallLog; only loading a configuration resets them.
    std::map<std::string, uint64_t> counts;

    // The clock of the Fast and Manual paces. It is atomic because callers move it while holding
    // the table lock just shared, and calls on different systems can do so at once.
    std::atomic<int64_t> virtualNs{0};
    std::chrono::steady_clock::time_point base = std::chrono::steady_clock::now();

    State() { LoadLocked(nullptr); }

    // Caller holds tableMu exclusively (or is the constructor).
    int32_t LoadLocked(const char* text) {
        // The source is the given text if there is one, else the file named by DREVIK_SIM if that
        // is set and not empty, else the built-in default.
        std::string source, origin, unreadableReason;
        bool readable = true;
        if (text) {
            source = text;
            origin = "<configuration text>";
        } else if (const char* path = std::getenv("DREVIK_SIM"); path && *path) {
            origin = path;
            // Only a regular file of sane size: a FIFO would block the start, /dev/zero never
            // ends, and a folder must not pass for the default set-up.
            zt::win::FileError why = zt::win::FileError::None;
            if (auto text = zt::win::readWholeFile(path, &why, kMaxSetupBytes)) {
                source = std::move(*text);
            } else {
                readable = false;
                unreadableReason = zt::win::toString(why);
            }
        } else {
            origin = "<built-in default>";
        }
        Setup parsed;
        std::string error;
        bool ok = readable && ParseSetup(source, origin, parsed, error);
        if (!readable) error = origin + ":0: cannot read the file (" + unreadableReason + ")";
        {
            std::lock_guard lk(handleMu);
            // The handles go before the systems because they hold plain pointers to them.
            handles.clear();
        }
        systems.clear();
        {
            std::lock_guard lk(logMu);
            log.clear();
            counts.clear();
        }
        // Both clocks restart, so the simulated time begins at zero again whatever the pace.
        virtualNs = 0;
        base = std::chrono::steady_clock::now();
        if (!ok) {
            // A failed load does not keep the former set-up: no system is left, counting and
            // opening answer DREVIK_ERR_CONFIGURATION, and DrevikGetErrorText gives the stored
            // problem.
            configBad = true;
            configError = error;
            setup = Setup{};
            std::lock_guard lk(faultMu);
            faults.clear();
            hooks.clear();
            return DREVIK_ERR_CONFIGURATION;
        }
        configBad = false;
        configError.clear();
        setup = std::move(parsed);
        {
            std::lock_guard lk(faultMu);
            // Faults and hooks added through the test interface are dropped here too, so a test
            // has to add them after it configures.
            faults = setup.faults;
            hooks.clear();
        }
        uint32_t k = 0;
        for (const SystemSetup& ss : setup.systems) {
            auto sys = std::make_unique<System>();
            sys->index = ++k;
            sys->setup = ss;
            // Both sets start out equal, so a capture can be started before any commit. These
            // first blocks do not pass through CheckStaged.
            sys->stagedAcq = sys->committedAcq = ss.acquisition;
            for (const ChannelSetup& c : ss.channels) sys->stagedCh.push_back(c.block);
            sys->committedCh = sys->stagedCh;
            sys->stagedTrg = sys->committedTrg = ss.triggers;
            systems.push_back(std::move(sys));
        }
        return DREVIK_OK;
    }

    // Reads setup, so the caller must hold tableMu.
    int64_t NowNs() const {
        switch (setup.pace) {
        case Pace::Real:
            return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - base).count();
        case Pace::Factor:
            // The elapsed real time is scaled: with a factor of 10, 1 ms on the wall clock is 10
            // ms here; with 0.5 it is 0.5 ms.
            return static_cast<int64_t>(
                double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - base).count()) *
                setup.factor);
        // Fast and Manual time stands still until JumpTo or DrevikSimAdvance moves it.
        default:
            return virtualNs.load();
        }
    }

    // Moves the virtual clock forward, never back. A failed exchange reloads cur, and the loop
    // ends once another thread has gone past ns. With the clock at 500, a jump to 300 changes
    // nothing.
    void JumpTo(int64_t ns) {
        int64_t cur = virtualNs.load();
        while (cur < ns && !virtualNs.compare_exchange_weak(cur, ns)) {
        }
    }

    // The handle lock is released on return, so the pointer relies on the caller's hold on tableMu
    // to stay valid.
    System* Find(uint32_t handle) {
        std::lock_guard lk(handleMu);
        auto it = handles.find(handle);
        return it == handles.end() ? nullptr : it->second;
    }

    // Counts down every fault that matches this call and lets at most one answer it. The status is
    // written only when the result is true. A fault with remaining 2 lets one matching call pass
    // and answers the second.
    bool TakeFault(const char* op, int64_t selector, uint32_t system, int32_t& status) {
        std::lock_guard lk(faultMu);
        bool fired = false;
        for (auto it = faults.begin(); it != faults.end();) {
            Fault& f = *it;
            // Calls without a valid handle arrive with system 0, so a fault bound to a certain
            // system does not match them. That holds for DrevikOpenSystem too, which passes no
            // handle.
            bool match = f.operation == op && (f.selector < 0 || f.selector == selector) &&
                         (f.system == 0 || f.system == system);
            // The countdown sits behind the match test, so calls that do not match leave it alone.
            if (match && --f.remaining == 0) {
                if (!fired) {
                    fired = true;
                    status = f.status;
                    it = faults.erase(it);
                    continue;
                }
                f.remaining = 1; // two faults due on the same call: the second answers the next one
            }
            ++it;
        }
        return fired;
    }

    // The hooks due on this call, taken off the list (each runs once).
    std::vector<Hook> TakeHooks(const char* op, int64_t selector) {
        // The due hooks are copied out and run after this lock is released, so a hook can itself
        // add hooks or faults, which need the same mutex.
        std::lock_guard lk(faultMu);
        std::vector<Hook> due;
        for (auto it = hooks.begin(); it != hooks.end();) {
            if (it->operation == op && (it->selector < 0 || it->selector == selector) && --it->remaining == 0) {
                due.push_back(*it);
                it = hooks.erase(it);
            } else {
                ++it;
            }
        }
        return due;
    }

    void Log(const char* op, uint32_t handle, int64_t selector, int32_t status, bool injected) {
        // The zeroed struct and the limit of one byte less than the field guarantee a terminator,
        // even for a name that is cut.
        DrevikSimCall c{};
        std::strncpy(c.operation, op, sizeof c.operation - 1);
        c.handle = handle;
        c.selector = selector;
        c.status = status;
        c.injected = injected ? 1 : 0;
        std::lock_guard lk(logMu);
        log.push_back(c);
        // Drops the oldest entry, so the log holds the latest 4096 calls while counts goes on
        // counting.
        if (log.size() > kLogLimit) log.pop_front();
        ++counts[op];
    }
};

// The first use builds the state and so reads the configuration. C++ makes threads that arrive
// meanwhile wait until that single construction is finished.
State& S() {
    static State* state = new State(); // never destroyed: other libraries may call in during exit
    return *state;
}

// Runs one operation under the table lock with fault injection and logging.
template <class F>
int32_t Call(const char* op, uint32_t handle, int64_t selector, F&& body) {
    State& st = S();
    // Outside the table lock: a hook may call the driver itself.
    for (const State::Hook& h : st.TakeHooks(op, selector))
        h.run(h.context);
    // Held through the whole body, so the systems cannot be replaced while the body uses a pointer
    // from Find.
    std::shared_lock table(st.tableMu);
    // This lookup just tells TakeFault which system is meant. An unknown handle is not refused
    // here; the body looks it up again and answers the error itself.
    System* sys = handle ? st.Find(handle) : nullptr;
    int32_t status = 0;
    // An injected fault replaces the body entirely, so the call has no effect: a failed
    // DrevikCloseSystem, for example, leaves the handle open.
    bool injected = st.TakeFault(op, selector, sys ? sys->index : 0, status);
    if (!injected) {
        // Nothing may leave through the C interface.
        try {
            status = body(st);
        } catch (const std::bad_alloc&) {
            status = DREVIK_ERR_MEMORY;
        } catch (...) {
            status = DREVIK_ERR_ARGUMENT;
        }
    }
    // Injected and failed calls are logged as well, with the status the caller gets.
    st.Log(op, handle, selector, status, injected);
    return status;
}

// ---- capability answers --------------------------------------------------------------------

void PutText(char (&dst)[32], const std::string& s) {
    // At most 31 bytes are copied into the zeroed field, so the text stays terminated when it is
    // cut.
    std::memset(dst, 0, sizeof dst);
    std::memcpy(dst, s.data(), std::min(s.size(), sizeof dst - 1));
}

// The %g format drops trailing zeros: 2500000 gives "2.5 MS/s", 50000 gives "50 kS/s" and 500
// gives "500 S/s".
std::string RateText(int64_t hz) {
    char buf[32];
    if (hz >= 1000000) std::snprintf(buf, sizeof buf, "%g MS/s", double(hz) / 1e6);
    else if (hz >= 1000) std::snprintf(buf, sizeof buf, "%g kS/s", double(hz) / 1e3);
    else std::snprintf(buf, sizeof buf, "%lld S/s", static_cast<long long>(hz));
    return buf;
}

// 500 gives "500 mV", 1000 gives "1 V" and 2500 gives "2.5 V".
std::string MillivoltText(uint32_t mv) {
    char buf[32];
    if (mv >= 1000) std::snprintf(buf, sizeof buf, "%g V", mv / 1000.0);
    else std::snprintf(buf, sizeof buf, "%u mV", mv);
    return buf;
}

// The entry size decides what DrevikQueryCapability does with a short buffer: a list is cut to
// whole entries, while a single value is refused.
struct Answer {
    std::vector<uint8_t> bytes;
    uint32_t entry = 0; // 40 for lists, 0 for a single value
};

// Copies the object's memory as it is, so T must be a plain type whose layout is what the caller
// expects.
template <class T>
void Append(Answer& a, const T& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    a.bytes.insert(a.bytes.end(), p, p + sizeof v);
}

bool Contains(const std::vector<uint32_t>& v, uint32_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// Caller holds the system's mutex.
int32_t BuildAnswer(const System& sys, uint32_t id, Answer& a) {
    const SystemSetup& s = sys.setup;
    const uint32_t channels = static_cast<uint32_t>(sys.stagedCh.size());
    // This comes before every other source, so an absent id is refused even if a list or map holds
    // an answer. It is asked about the id as requested, before the channel number is folded below.
    if (IsAbsent(s, id)) return DREVIK_ERR_NO_CAPABILITY;
    // The upper 16 bits select the kind of capability and the lower 16 the channel: an id ending
    // in 0x0003 asks about channel 3.
    const uint32_t family = id & 0xFFFF0000u, sub = id & 0xFFFFu;
    if (id == DREVIK_CAP_SAMPLE_RATES) {
        a.entry = 40;
        // The rates follow the staged mode, so writing another mode changes this answer before any
        // commit.
        for (int64_t r : RatesForMode(s, sys.stagedAcq.mode & 0xF)) {
            DrevikRateEntry e{};
            e.rate = r;
            PutText(e.text, RateText(r));
            Append(a, e);
        }
        return DREVIK_OK;
    }
    // Number 0 is the external trigger input and 1 up to the channel count are the channels. A
    // higher number falls through to the maps below and gets the refusal at the end unless they
    // list it.
    if (family == DREVIK_CAP_INPUT_RANGES && sub <= channels) {
        a.entry = 40;
        if (sub == 0) {
            for (uint32_t mv : s.extRanges) {
                DrevikRangeEntry e{};
                e.millivolts = mv;
                PutText(e.text, MillivoltText(mv));
                e.flags = DREVIK_RANGE_AT_50OHM | DREVIK_RANGE_AT_1MOHM;
                Append(a, e);
            }
            return DREVIK_OK;
        }
        // The list follows the staged impedance. Any value other than 50 is answered with the 1
        // MOhm ranges.
        const uint32_t imp = sys.stagedCh[sub - 1].impedance;
        for (uint32_t mv : imp == 50 ? s.ranges50 : s.ranges1M) {
            DrevikRangeEntry e{};
            e.millivolts = mv;
            PutText(e.text, MillivoltText(mv));
            // The flags name every impedance that offers the range, not just the staged one, so a
            // caller can see which ranges survive a change of impedance.
            e.flags = (Contains(s.ranges50, mv) ? DREVIK_RANGE_AT_50OHM : 0) |
                      (Contains(s.ranges1M, mv) ? DREVIK_RANGE_AT_1MOHM : 0);
            Append(a, e);
        }
        if (s.directAdcRange) {
            DrevikRangeEntry e{};
            e.millivolts = s.directAdcRange;
            PutText(e.text, "Direct " + MillivoltText(s.directAdcRange));
            e.flags = DREVIK_RANGE_DIRECT_ADC;
            Append(a, e);
        }
        return DREVIK_OK;
    }
    if (id == DREVIK_CAP_TRIGGER_IMPEDANCES || (family == DREVIK_CAP_COUPLINGS && sub <= channels)) {
        a.entry = 40;
        const bool imp = id == DREVIK_CAP_TRIGGER_IMPEDANCES;
        for (uint32_t v : imp ? s.impedances : s.couplings) {
            DrevikValueEntry e{};
            e.value = v;
            // Values from 1000 up are shown in kOhm by whole division, so 1000000 reads "1000
            // kOhm" and 50 reads "50 Ohm".
            PutText(e.text, imp ? (v >= 1000 ? std::to_string(v / 1000) + " kOhm" : std::to_string(v) + " Ohm")
                                : (v == 1 ? "DC" : v == 2 ? "AC" : std::to_string(v)));
            Append(a, e);
        }
        return DREVIK_OK;
    }
    if (family == (DREVIK_CAP_FILTER & 0xFFFF0000u) && sub >= 1 && sub <= channels) {
        if (!s.filter) return DREVIK_ERR_NO_CAPABILITY;
        a.entry = 40;
        DrevikValueEntry e{};
        e.value = 1;
        PutText(e.text, "20 MHz low-pass");
        Append(a, e);
        return DREVIK_OK;
    }
    // Per-channel scalar answers are the same for every channel of the simulated board.
    uint32_t key = id;
    // A request for channel 3 is looked up under number 1 of the same family, so the set-up needs
    // just one entry for all channels.
    if ((family == (DREVIK_CAP_CHANNEL_FLAGS & 0xFFFF0000u) || family == (DREVIK_CAP_DC_OFFSET & 0xFFFF0000u)) &&
        sub >= 1 && sub <= channels)
        key = family | 1;
    // The map that holds the key also fixes the width of the answer: 4 bytes from this one, 8 from
    // the next. If both hold it, this one wins.
    if (auto it = s.u32Caps.find(key); it != s.u32Caps.end()) {
        Append(a, it->second);
        return DREVIK_OK;
    }
    if (auto it = s.i64Caps.find(key); it != s.i64Caps.end()) {
        Append(a, it->second);
        return DREVIK_OK;
    }
    // An entry that is present but false falls through to the refusal, just like a missing one.
    if (auto it = s.presence.find(key); it != s.presence.end() && it->second) {
        Append(a, uint32_t(1));
        return DREVIK_OK;
    }
    return DREVIK_ERR_NO_CAPABILITY;
}

// ---- configuration checks ------------------------------------------------------------------

template <class T>
T Nearest(const std::vector<T>& offered, T value) {
    // The list must not be empty; the callers test for that first.
    T best = offered.front();
    for (T o : offered) {
        // The smaller value is always subtracted from the larger, so unsigned types do not wrap.
        auto d = [&](T x) { return x > value ? x - value : value - x; };
        // The strict comparison keeps the earlier entry on a tie: 150 between 100 and 200 gives
        // 100 if 100 is listed first.
        if (d(o) < d(best)) best = o;
    }
    return best;
}

// The low four bits are the number of channels in use, and must be a single bit that is also set
// in the offered mask. Mode 4 on a board with two channels fails the last test even if the mask
// allows it.
bool ValidMode(const System& sys, uint32_t mode) {
    const uint32_t m = mode & 0xF;
    auto it = sys.setup.u32Caps.find(DREVIK_CAP_MODES);
    const uint32_t offered = it != sys.setup.u32Caps.end() ? it->second : 0xF;
    return (m == 1 || m == 2 || m == 4 || m == 8) && (m & offered) && m <= sys.stagedCh.size();
}

// Caller holds the system's mutex.
int32_t CheckStaged(const System& sys) {
    // The checks run in a fixed order and the first failure is the answer, so with several wrong
    // settings the order decides which error the caller sees. Nothing is changed here.
    const DrevikAcquisitionConfig& a = sys.stagedAcq;
    const SystemSetup& s = sys.setup;
    if (!ValidMode(sys, a.mode)) return DREVIK_ERR_COMMIT_MODE;
    const uint32_t m = a.mode & 0xF;
    // With the internal clock the rate must be on the list exactly; rounding to an offered rate
    // happens in DrevikWriteConfig, if at all. With an external clock any positive rate passes,
    // provided the divider is not zero.
    if (a.externalClock == 0) {
        const auto& rates = RatesForMode(s, m);
        if (const int64_t rate = a.sampleRate; std::find(rates.begin(), rates.end(), rate) == rates.end()) return DREVIK_ERR_COMMIT_RATE;
    } else if (a.sampleRate <= 0 || a.clockDivider == 0) {
        return DREVIK_ERR_COMMIT_RATE;
    }
    if (a.bytesPerSample != 1 && a.bytesPerSample != 2 && a.bytesPerSample != 4) return DREVIK_ERR_COMMIT_WIDTH;
    // The pre-trigger is compared with what the depth leaves over, because depth plus pre-trigger
    // could overflow. A segment of 1024 with a depth of 1000 accepts a pre-trigger of 24 and
    // refuses 25.
    if (a.depth < 1 || a.preTrigger < 0 || a.segmentSize < a.depth || a.segmentSize - a.depth < a.preTrigger)
        return DREVIK_ERR_COMMIT_SEGMENT;
    if (a.recordCount < 1) return DREVIK_ERR_COMMIT_RECORDS;
    // The overhead is in bytes and is turned into samples: 64 bytes at 2 bytes per sample are 32
    // samples. A board that refuses to report its overhead is still charged 64 bytes.
    const __int128 overhead = s.recordOverhead.value_or(64) / a.bytesPerSample;
    // The product of records and segment size can exceed 64 bits, hence the wider type. 100
    // records of 1024 samples with an overhead of 32 need 105600.
    const __int128 need = __int128(a.recordCount) * (__int128(a.segmentSize) + overhead);
    // The active channels share the memory, so each has a part of 1/m of it.
    if (need > __int128(s.info.memorySamples / m)) return DREVIK_ERR_COMMIT_MEMORY;
    // Every channel is checked, including those the mode does not use.
    for (const DrevikChannelConfig& c : sys.stagedCh) {
        if (c.impedance != 50 && c.impedance != 1000000) return DREVIK_ERR_COMMIT_RANGE;
        if (!Contains(RangesAt(s, c.impedance), c.rangeMv)) return DREVIK_ERR_COMMIT_RANGE;
    }
    // Only the upper end is tested. A negative source is the external input, and 0 gives no
    // trigger in FindCandidate.
    for (const DrevikTriggerConfig& t : sys.stagedTrg)
        if (t.source > int32_t(sys.stagedCh.size())) return DREVIK_ERR_COMMIT_TRIGGER_SOURCE;
    // A second loop, so a wrong source in any engine is reported before a wrong level in another.
    for (const DrevikTriggerConfig& t : sys.stagedTrg)
        if (t.level < -100 || t.level > 100) return DREVIK_ERR_COMMIT_TRIGGER_LEVEL;
    return DREVIK_OK;
}

// ---- captures --------------------------------------------------------------------------------

double EffectiveRate(const DrevikAcquisitionConfig& a) {
    double r = double(a.sampleRate);
    // The divider counts in thousandths: 1000 leaves the rate as it is, and 2000 turns 100 MS/s
    // into 50 MS/s.
    if (a.externalClock) r = r * 1000.0 / double(a.clockDivider ? a.clockDivider : 1000);
    // The result is always positive, because StartCapture divides by it to get the sample
    // interval.
    return r > 0 ? r : 1.0;
}

// First grid index >= from at which the source's codes cross the level in the engine's direction.
bool FindCrossing(const Capture& c, const DrevikTriggerConfig& t, uint32_t record, int64_t from, int64_t& index) {
    // The source must be a valid channel number from 1; FindCandidate checks that.
    const ChannelSignal& sig = c.signals[t.source - 1];
    if (sig.waveform == Waveform::Pattern) return false;
    int64_t span = kMaxScan;
    const bool periodic = sig.noiseFx == 0 && sig.waveform != Waveform::Noise;
    if (periodic) {
        // A constant signal cannot cross a level, so the search is skipped.
        if (sig.waveform == Waveform::Dc || sig.frequency <= 0) return false;
        const double period = 1.0 / (sig.frequency * c.dt);
        // A signal that repeats shows all its crossings within one period, so nothing further
        // needs searching. The two extra samples cover a period that is not a whole number of
        // samples: 99.5 samples give a span of 102.
        if (period + 2 < double(kMaxScan)) span = static_cast<int64_t>(std::ceil(period)) + 2;
    }
    // The level is a percentage of the resolution with its sign turned: for a resolution R, a
    // level of 50 becomes -R/2.
    const double level = -double(c.fmt.resolution) * t.level / 100.0;
    // Condition 1 means rising; every other value is treated as falling.
    const bool rising = t.condition == 1;
    // Index 0 lies at the start of the record, so the positions searched here count samples from
    // recordStart.
    RecordPlace place{c.recordStart, 0};
    const std::shared_ptr<const RecordRepeat> repeat = RepeatFor(c, uint32_t(t.source), record, place.base);
    auto codesAt = [&](int64_t first, int64_t n, int64_t* out) {
        if (repeat) repeat->Codes(place, first, n, out);
        else Codes(sig, c.fmt, record, place, first, n, out);
    };
    constexpr int64_t kChunk = 4096;
    std::vector<int64_t> codes(kChunk + 1);
    int64_t prev = 0;
    // The sample before the first one searched is needed to see a crossing right at from, which is
    // why the caller passes at least 1.
    codesAt(from - 1, 1, &prev);
    for (int64_t done = 0; done < span; done += kChunk) {
        const int64_t n = std::min(kChunk, span - done);
        codesAt(from + done, n, codes.data());
        for (int64_t k = 0; k < n; ++k) {
            const double p = double(prev), q = double(codes[k]);
            // The previous code must lie strictly on the far side, while reaching the level is
            // enough. For a rising level of 0 the codes -3, 0 trigger at the 0, but 0, 5 do not.
            if (rising ? (p < level && q >= level) : (p > level && q <= level)) {
                index = from + done + k;
                return true;
            }
            // The last code is carried into the next chunk, so a crossing between two chunks is
            // not missed.
            prev = codes[k];
        }
    }
    return false;
}

// Finds the earliest event that ends the record's wait. Advance calls it once per record, when
// recordStart is final. If nothing applies, the candidate stays at kNever and only a forced
// trigger, an abort or closing ends the wait.
void FindCandidate(const System& sys, Capture& c, RecordState& r, uint32_t record) {
    r.candidateKnown = true;
    // No event found here counts before the pre-trigger samples are filled: 1000 of them at 1e-8 s
    // put this 10 us after the record's start.
    const double armed = c.recordStart + double(c.pre) * c.dt;
    const TriggerMode mode = sys.setup.trigger;
    if (mode == TriggerMode::Immediate) {
        r.candidate = armed;
    } else if (mode == TriggerMode::Signal) {
        // All engines are tried and the earliest event wins. The strict comparison below lets the
        // first engine win a tie.
        for (const DrevikTriggerConfig& t : c.triggers) {
            if (t.source > 0 && t.source <= int32_t(c.signals.size())) {
                int64_t idx = 0;
                if (FindCrossing(c, t, record, std::max<int64_t>(c.pre, 1), idx)) {
                    const double when = c.recordStart + double(idx) * c.dt;
                    if (when < r.candidate) {
                        r.candidate = when;
                        r.candidateOnGrid = true;
                        r.candidateIndex = idx;
                    }
                }
            } else if (t.source < 0 && sys.setup.externalPeriod > 0) {
                const double p = sys.setup.externalPeriod;
                // External pulses come at whole multiples of the period from the capture's start,
                // the first after one period and not at zero. The small subtraction keeps a pulse
                // that falls exactly on the armed time from being skipped by rounding. With a
                // period of 1 ms and an armed time of 2.5 ms, k is 3.
                double k = std::max(1.0, std::ceil(armed / p - 1e-9));
                const double when = k * p;
                if (when < r.candidate) {
                    r.candidate = when;
                    r.candidateOnGrid = false;
                }
            }
        }
    }
    // The timeout works in every trigger mode, Never included; a negative value turns it off. It
    // counts in units of 100 ns from the record's start, so 10000 is 1 ms, but it does not fire
    // before the record is armed.
    if (c.acq.hwTimeout >= 0) {
        const double when = std::max(armed, c.recordStart + double(c.acq.hwTimeout) * 1e-7);
        if (when < r.candidate) {
            r.candidate = when;
            r.candidateOnGrid = false;
        }
    }
}

void TriggerRecord(Capture& c, RecordState& r, double when, bool onGrid, int64_t index) {
    r.triggered = true;
    r.triggerTime = when;
    // A level trigger keeps the grid it was searched on, so position 0 is exactly the sample that
    // crossed. Any other trigger starts a new time line at its own moment.
    r.place = onGrid ? RecordPlace{c.recordStart, index} : RecordPlace{when, 0};
    // Only the depth remains to be recorded, as the pre-trigger samples lie before the trigger.
    r.doneTime = when + double(c.depth) * c.dt;
}

// Brings the capture up to local time now.
void Advance(const System& sys, Capture& c, double now) {
    // One call can finish many records. Each record's times follow from the one before and not
    // from now, so the triggers found do not depend on how often anybody polls.
    while (!c.complete) {
        RecordState& r = c.rec[c.current];
        if (!r.triggered) {
            if (!r.candidateKnown) FindCandidate(sys, c, r, c.current + 1);
            // The candidate stays cached in the record, so the search is not repeated at the next
            // poll.
            if (r.candidate > now + kTimeSlack) return;
            TriggerRecord(c, r, r.candidate, r.candidateOnGrid, r.candidateIndex);
        }
        if (r.doneTime > now + kTimeSlack) return;
        r.done = true;
        // This must be set before the next record is looked at, because FindCandidate measures
        // from it.
        c.recordStart = r.doneTime;
        if (++c.current == c.records) c.complete = true;
    }
}

// Meaningful after Advance has run, since that is what fills in the candidate of the current
// record. The complete test comes first because current may then be past the end.
double NextEvent(const Capture& c) {
    if (c.complete) return kNever;
    const RecordState& r = c.rec[c.current];
    return r.triggered ? r.doneTime : r.candidate;
}

// The subtraction is done in whole nanoseconds before the conversion, so a large clock value costs
// no precision.
double LocalNow(const State& st, const Capture& c) { return double(st.NowNs() - c.startNs) * 1e-9; }

// Caller holds the system's mutex.
void AdvanceToNow(State& st, const System& sys, Capture& c) { Advance(sys, c, LocalNow(st, c)); }

// Takes its snapshot from the committed blocks, so staged changes that were not committed have no
// effect. The caller holds the system's mutex and stores the result, which replaces any earlier
// capture.
std::shared_ptr<Capture> StartCapture(State& st, System& sys) {
    auto c = std::make_shared<Capture>();
    c->serial = sys.captures++;
    c->startNs = st.NowNs();
    c->acq = sys.committedAcq;
    c->channels = sys.committedCh;
    c->triggers = sys.committedTrg;
    c->fmt = MakeFormat(c->acq);
    c->dt = 1.0 / EffectiveRate(c->acq);
    // The blocks from the set-up reach this point without CheckStaged if nothing was committed, so
    // depth, pre-trigger and record count are brought into range here. At least one record keeps
    // rec from being empty.
    c->depth = std::max<int64_t>(int64_t{c->acq.depth}, 0);
    c->pre = std::max<int64_t>(int64_t{c->acq.preTrigger}, 0);
    c->records = std::max<uint32_t>(uint32_t{c->acq.recordCount}, 1);
    for (size_t i = 0; i < c->channels.size(); ++i)
        c->signals.push_back(PrepareSignal(sys.setup.channels[i], c->channels[i], c->fmt, c->dt, c->serial));
    c->rec.resize(c->records);
    return c;
}

// A record that was cut off has stamp 0. Otherwise the trigger time becomes clock ticks since the
// capture's start: 1 ms at 133 MHz is 133000.
uint64_t StampOf(const RecordState& r, int64_t clock) {
    if (!r.done) return 0;
    return static_cast<uint64_t>(std::llround(r.triggerTime * double(clock))) & kStampMask;
}

// An unknown status gives an empty text, which DrevikGetErrorText turns into an error.
// DREVIK_ERR_CONFIGURATION is handled there as well, because its text needs the stored problem.
std::string TextOf(int32_t status) {
    switch (status) {
    case DREVIK_ERR_SERVICE: return "The driver's resource service cannot be reached.";
    case DREVIK_ERR_NO_SYSTEM: return "No board system was found.";
    case DREVIK_ERR_MEMORY: return "The driver ran out of memory.";
    case DREVIK_ERR_HANDLE: return "The system handle is not open.";
    case DREVIK_ERR_SYSTEM_BUSY: return "The board system is already open.";
    case DREVIK_ERR_NO_SUCH_SYSTEM: return "There is no board system with that number.";
    case DREVIK_ERR_OPEN_REFUSED: return "The board system refused to open.";
    case DREVIK_ERR_NO_FREE_SYSTEM: return "Every board system is already open.";
    case DREVIK_ERR_SIZE: return "The block's size word does not match its type.";
    case DREVIK_ERR_TYPE: return "Unknown configuration type.";
    case DREVIK_ERR_SELECTOR: return "Wrong selector for this configuration type.";
    case DREVIK_ERR_NUMBER: return "Channel or trigger engine number out of range.";
    case DREVIK_ERR_ACTION: return "Unknown action.";
    case DREVIK_ERR_ARGUMENT: return "Missing or malformed argument.";
    case DREVIK_ERR_NO_CAPABILITY: return "The board does not offer this capability.";
    case DREVIK_ERR_BUFFER_SMALL: return "The buffer is too small for the answer.";
    case DREVIK_ERR_UNSUPPORTED: return "The board does not support this configuration type.";
    case DREVIK_ERR_BUSY: return "A capture is running.";
    case DREVIK_ERR_NO_DATA: return "Nothing has been captured yet.";
    case DREVIK_ERR_RECORD: return "Record number out of range.";
    case DREVIK_ERR_TRANSFER_MODE: return "Unknown transfer mode.";
    case DREVIK_ERR_LENGTH: return "Negative transfer length.";
    case DREVIK_ERR_COMMIT_MODE: return "The acquisition mode is not available.";
    case DREVIK_ERR_COMMIT_RATE: return "The sample rate is not available in this mode.";
    case DREVIK_ERR_COMMIT_WIDTH: return "Bytes per sample must be 1, 2 or 4.";
    case DREVIK_ERR_COMMIT_SEGMENT: return "The segment is smaller than depth plus pre-trigger.";
    case DREVIK_ERR_COMMIT_RECORDS: return "At least one record is needed.";
    case DREVIK_ERR_COMMIT_MEMORY: return "The records do not fit in the board memory.";
    case DREVIK_ERR_COMMIT_RANGE: return "The input range is not available at this impedance.";
    case DREVIK_ERR_COMMIT_TRIGGER_SOURCE: return "The trigger source does not exist.";
    case DREVIK_ERR_COMMIT_TRIGGER_LEVEL: return "The trigger level is outside -100..100 percent.";
    default: return {};
    }
}

template <class Block>
int32_t CopyBlockOut(const Block& b, void* out, uint32_t size) {
    // The size must match exactly, so a caller built with another layout gets an error instead of
    // a partial block.
    if (!out || size != sizeof b) return DREVIK_ERR_ARGUMENT;
    std::memcpy(out, &b, sizeof b);
    return DREVIK_OK;
}

// Reads a staged or committed block for the test interface. It does not go through Call, so it
// leaves the log, the counts and any waiting faults untouched.
int32_t SimBlock(uint32_t handle, uint32_t type, uint32_t number, void* block, uint32_t size, bool committed) {
    State& st = S();
    std::shared_lock table(st.tableMu);
    System* sys = st.Find(handle);
    if (!sys) return DREVIK_ERR_HANDLE;
    std::lock_guard lk(sys->mu);
    const auto& acq = committed ? sys->committedAcq : sys->stagedAcq;
    const auto& ch = committed ? sys->committedCh : sys->stagedCh;
    const auto& trg = committed ? sys->committedTrg : sys->stagedTrg;
    if (type == DREVIK_CFG_ACQUISITION) return CopyBlockOut(acq, block, size);
    if (type == DREVIK_CFG_CHANNEL) return number >= 1 && number <= ch.size() ? CopyBlockOut(ch[number - 1], block, size) : DREVIK_ERR_NUMBER;
    if (type == DREVIK_CFG_TRIGGER) return number >= 1 && number <= trg.size() ? CopyBlockOut(trg[number - 1], block, size) : DREVIK_ERR_NUMBER;
    return DREVIK_ERR_TYPE;
}

} // namespace
} // namespace drevik::sim

using namespace drevik::sim;

extern "C" {

int32_t DrevikGetSystemCount(void) {
    return Call("DrevikGetSystemCount", 0, DREVIK_SIM_ANY, [](State& st) -> int32_t {
        // A bad configuration is reported before a configured status, and that before an empty
        // table. A positive result is the number of systems.
        if (st.configBad) return DREVIK_ERR_CONFIGURATION;
        if (st.setup.systemCountStatus) return st.setup.systemCountStatus;
        if (st.systems.empty()) return DREVIK_ERR_NO_SYSTEM;
        return static_cast<int32_t>(st.systems.size());
    });
}

// Index 0 asks for the first free system; other values name one, counting from 1. The index is
// also the selector for faults and hooks, and the three unnamed arguments have no effect.
int32_t DrevikOpenSystem(uint32_t* handle, uint32_t, uint32_t, uint32_t, uint16_t systemIndex) {
    return Call("DrevikOpenSystem", 0, systemIndex, [&](State& st) -> int32_t {
        if (!handle) return DREVIK_ERR_ARGUMENT;
        if (st.configBad) return DREVIK_ERR_CONFIGURATION;
        if (st.systems.empty()) return st.setup.systemCountStatus ? st.setup.systemCountStatus : DREVIK_ERR_NO_SYSTEM;
        System* chosen = nullptr;
        // If no free system can be opened, the answer tells why: at least one refused, or all were
        // already open.
        int32_t refusal = DREVIK_ERR_NO_FREE_SYSTEM;
        if (systemIndex == 0) {
            for (auto& s : st.systems) {
                std::lock_guard lk(s->mu);
                if (s->open) continue;
                if (s->setup.refuseOpen) {
                    refusal = DREVIK_ERR_OPEN_REFUSED;
                    continue;
                }
                chosen = s.get();
                break;
            }
            if (!chosen) return refusal;
        } else {
            if (systemIndex > st.systems.size()) return DREVIK_ERR_NO_SUCH_SYSTEM;
            chosen = st.systems[systemIndex - 1].get();
        }
        // The search released its lock on the system, so the open flag is tested again before it
        // is set. A system chosen by number is tested here for the first time.
        std::lock_guard lk(chosen->mu);
        if (chosen->open) return DREVIK_ERR_SYSTEM_BUSY;
        if (chosen->setup.refuseOpen) return DREVIK_ERR_OPEN_REFUSED;
        chosen->open = true;
        // Here the handle lock is taken inside the system's mutex. DrevikCloseSystem releases the
        // handle lock before it takes that mutex, so the two cannot wait for each other.
        std::lock_guard hl(st.handleMu);
        const uint32_t h = st.nextHandle++;
        st.handles[h] = chosen;
        *handle = h;
        return DREVIK_OK;
    });
}

int32_t DrevikCloseSystem(uint32_t handle) {
    return Call("DrevikCloseSystem", handle, DREVIK_SIM_ANY, [&](State& st) -> int32_t {
        System* sys = nullptr;
        {
            std::lock_guard hl(st.handleMu);
            auto it = st.handles.find(handle);
            if (it == st.handles.end()) return DREVIK_ERR_HANDLE;
            sys = it->second;
            // The handle goes first, so later calls no longer find the system through it.
            st.handles.erase(it);
        }
        std::lock_guard lk(sys->mu);
        if (sys->capture && !sys->capture->complete) {
            // Records whose time has come are finished before the capture is cut off, so they keep
            // their data. The capture and both sets of blocks stay with the system, and the next
            // handle finds them.
            AdvanceToNow(st, *sys, *sys->capture);
            sys->capture->complete = true; // a running capture ends with the handle
        }
        sys->open = false;
        return DREVIK_OK;
    });
}

int32_t DrevikQuerySystemInfo(uint32_t handle, DrevikSystemInfo* info) {
    return Call("DrevikQuerySystemInfo", handle, DREVIK_SIM_ANY, [&](State& st) -> int32_t {
        System* sys = st.Find(handle);
        if (!sys) return DREVIK_ERR_HANDLE;
        if (!info) return DREVIK_ERR_ARGUMENT;
        // The caller must fill in the size word before the call; the whole block is then
        // overwritten.
        if (info->size != sizeof(DrevikSystemInfo)) return DREVIK_ERR_SIZE;
        std::lock_guard lk(sys->mu);
        std::memcpy(info, &sys->setup.info, sizeof *info);
        return DREVIK_OK;
    });
}

// Works in three ways: without size it just tests whether the capability exists, without buffer it
// reports the bytes needed, and with both it copies the answer and sets size to the bytes written.
int32_t DrevikQueryCapability(uint32_t handle, uint32_t id, void* buffer, uint32_t* size) {
    return Call("DrevikQueryCapability", handle, id, [&](State& st) -> int32_t {
        System* sys = st.Find(handle);
        if (!sys) return DREVIK_ERR_HANDLE;
        Answer a;
        {
            std::lock_guard lk(sys->mu);
            int32_t rc = BuildAnswer(*sys, id, a);
            if (rc < 0) return rc;
        }
        if (!size) return DREVIK_OK; // presence test
        const uint32_t need = static_cast<uint32_t>(a.bytes.size());
        if (!buffer) {
            *size = need;
            return DREVIK_OK;
        }
        uint32_t n = need;
        // A list is cut to the whole entries that fit: room for 100 bytes gives 100 / 40 * 40 =
        // 80, two entries, and still succeeds. A single value that does not fit is an error and
        // leaves size as it was.
        if (a.entry) n = std::min(need, *size / a.entry * a.entry);
        else if (*size < need) return DREVIK_ERR_BUFFER_SMALL;
        if (n) std::memcpy(buffer, a.bytes.data(), n);
        *size = n;
        return DREVIK_OK;
    });
}

int32_t DrevikReadConfig(uint32_t handle, uint32_t type, uint32_t selector, void* block) {
    return Call("DrevikReadConfig", handle, type, [&](State& st) -> int32_t {
        System* sys = st.Find(handle);
        if (!sys) return DREVIK_ERR_HANDLE;
        if (!block) return DREVIK_ERR_ARGUMENT;
        std::lock_guard lk(sys->mu);
        const SystemSetup& s = sys->setup;
        uint32_t sizeWord = 0;
        // The first four bytes are read for every type, although only the three block types test
        // them as a size.
        std::memcpy(&sizeWord, block, sizeof sizeWord);
        switch (type) {
        case DREVIK_CFG_ACQUISITION:
            if (selector != DREVIK_SEL_BLOCK) return DREVIK_ERR_SELECTOR;
            if (sizeWord != sizeof(DrevikAcquisitionConfig)) return DREVIK_ERR_SIZE;
            std::memcpy(block, &sys->stagedAcq, sizeof sys->stagedAcq);
            return DREVIK_OK;
        case DREVIK_CFG_CHANNEL: {
            if (selector != DREVIK_SEL_BLOCK) return DREVIK_ERR_SELECTOR;
            if (sizeWord != sizeof(DrevikChannelConfig)) return DREVIK_ERR_SIZE;
            // The caller's block says which channel is wanted, so the number is read before the
            // block is overwritten.
            uint32_t n = static_cast<const DrevikChannelConfig*>(block)->channel;
            if (n < 1 || n > sys->stagedCh.size()) return DREVIK_ERR_NUMBER;
            std::memcpy(block, &sys->stagedCh[n - 1], sizeof(DrevikChannelConfig));
            return DREVIK_OK;
        }
        case DREVIK_CFG_TRIGGER: {
            if (selector != DREVIK_SEL_BLOCK) return DREVIK_ERR_SELECTOR;
            if (sizeWord != sizeof(DrevikTriggerConfig)) return DREVIK_ERR_SIZE;
            uint32_t n = static_cast<const DrevikTriggerConfig*>(block)->engine;
            if (n < 1 || n > sys->stagedTrg.size()) return DREVIK_ERR_NUMBER;
            std::memcpy(block, &sys->stagedTrg[n - 1], sizeof(DrevikTriggerConfig));
            return DREVIK_OK;
        }
        case DREVIK_CFG_STAMP_CLOCK:
            if (selector != DREVIK_SEL_STAMP_CLOCK) return DREVIK_ERR_SELECTOR;
            if (!s.stampClock) return DREVIK_ERR_UNSUPPORTED;
            // This type writes a bare 8-byte value with no size word; the record overhead below is
            // a bare 4-byte one.
            std::memcpy(block, &*s.stampClock, sizeof(int64_t));
            return DREVIK_OK;
        case DREVIK_CFG_RECORD_OVERHEAD:
            if (selector != DREVIK_SEL_RECORD_OVERHEAD) return DREVIK_ERR_SELECTOR;
            if (!s.recordOverhead) return DREVIK_ERR_UNSUPPORTED;
            std::memcpy(block, &*s.recordOverhead, sizeof(uint32_t));
            return DREVIK_OK;
        default:
            return DREVIK_ERR_TYPE;
        }
    });
}

// Changes staged blocks alone and checks just the size word and the number. Bad values are
// accepted here and refused by the commit.
int32_t DrevikWriteConfig(uint32_t handle, uint32_t type, void* block) {
    return Call("DrevikWriteConfig", handle, type, [&](State& st) -> int32_t {
        System* sys = st.Find(handle);
        if (!sys) return DREVIK_ERR_HANDLE;
        if (!block) return DREVIK_ERR_ARGUMENT;
        std::lock_guard lk(sys->mu);
        const SystemSetup& s = sys->setup;
        uint32_t sizeWord = 0;
        std::memcpy(&sizeWord, block, sizeof sizeWord);
        switch (type) {
        case DREVIK_CFG_ACQUISITION: {
            if (sizeWord != sizeof(DrevikAcquisitionConfig)) return DREVIK_ERR_SIZE;
            auto* a = static_cast<DrevikAcquisitionConfig*>(block);
            // When snapping, the nearest offered rate is also written back into the caller's
            // block, so the caller sees what was staged. The list is chosen by the mode in the new
            // block, not by the one staged before.
            if (st.setup.snap && a->externalClock == 0) {
                const auto& rates = RatesForMode(s, a->mode & 0xF);
                if (!rates.empty()) a->sampleRate = Nearest(rates, a->sampleRate);
            }
            std::memcpy(&sys->stagedAcq, a, sizeof *a);
            return DREVIK_OK;
        }
        case DREVIK_CFG_CHANNEL: {
            if (sizeWord != sizeof(DrevikChannelConfig)) return DREVIK_ERR_SIZE;
            auto* c = static_cast<DrevikChannelConfig*>(block);
            if (c->channel < 1 || c->channel > sys->stagedCh.size()) return DREVIK_ERR_NUMBER;
            // An impedance other than these two is stored without snapping, and CheckStaged
            // refuses it later.
            if (st.setup.snap && (c->impedance == 50 || c->impedance == 1000000)) {
                auto ranges = RangesAt(s, c->impedance);
                if (!ranges.empty()) c->rangeMv = Nearest(ranges, c->rangeMv);
            }
            std::memcpy(&sys->stagedCh[c->channel - 1], c, sizeof *c);
            return DREVIK_OK;
        }
        case DREVIK_CFG_TRIGGER: {
            if (sizeWord != sizeof(DrevikTriggerConfig)) return DREVIK_ERR_SIZE;
            auto* t = static_cast<DrevikTriggerConfig*>(block);
            if (t->engine < 1 || t->engine > sys->stagedTrg.size()) return DREVIK_ERR_NUMBER;
            std::memcpy(&sys->stagedTrg[t->engine - 1], t, sizeof *t);
            return DREVIK_OK;
        }
        default:
            return DREVIK_ERR_TYPE;
        }
    });
}

int32_t DrevikExecuteAction(uint32_t handle, uint32_t action) {
    return Call("DrevikExecuteAction", handle, action, [&](State& st) -> int32_t {
        System* sys = st.Find(handle);
        if (!sys) return DREVIK_ERR_HANDLE;
        std::lock_guard lk(sys->mu);
        Capture* c = sys->capture.get();
        // Comes before every action, so a capture whose time is up no longer counts as running for
        // a commit, and an abort keeps the records already finished.
        if (c) AdvanceToNow(st, *sys, *c);
        switch (action) {
        case DREVIK_ACTION_START:
            // A start while a capture runs begins it again.
            sys->capture = StartCapture(st, *sys);
            return DREVIK_OK;
        case DREVIK_ACTION_FORCE_TRIGGER:
            if (c && !c->complete) {
                RecordState& r = c->rec[c->current];
                // A record that is already triggered keeps its trigger. Otherwise the present
                // moment becomes the trigger, off the sample grid. Without a running capture the
                // action succeeds and does nothing.
                if (!r.triggered) TriggerRecord(*c, r, LocalNow(st, *c), false, 0);
                AdvanceToNow(st, *sys, *c);
            }
            return DREVIK_OK;
        case DREVIK_ACTION_ABORT:
            // Records that were not done stay that way: their samples are transferred as zeros and
            // their stamps are 0.
            if (c) c->complete = true;
            return DREVIK_OK;
        case DREVIK_ACTION_COMMIT: {
            if (c && !c->complete) return DREVIK_ERR_BUSY;
            // A failed check returns before anything is copied, so the committed blocks change all
            // together or not at all.
            int32_t rc = CheckStaged(*sys);
            if (rc < 0) return rc;
            sys->committedAcq = sys->stagedAcq;
            sys->committedCh = sys->stagedCh;
            sys->committedTrg = sys->stagedTrg;
            return DREVIK_OK;
        }
        default:
            return DREVIK_ERR_ACTION;
        }
    });
}

int32_t DrevikGetAcquisitionStatus(uint32_t handle) {
    return Call("DrevikGetAcquisitionStatus", handle, DREVIK_SIM_ANY, [&](State& st) -> int32_t {
        System* sys = st.Find(handle);
        if (!sys) return DREVIK_ERR_HANDLE;
        std::lock_guard lk(sys->mu);
        Capture* c = sys->capture.get();
        // A system that has never started a capture reports complete, while a transfer from it
        // answers DREVIK_ERR_NO_DATA.
        if (!c) return DREVIK_STATUS_COMPLETE;
        AdvanceToNow(st, *sys, *c);
        if (st.setup.pace == Pace::Fast && !c->complete) {
            // Fast pace: time jumps to the next thing that happens.
            const double next = NextEvent(*c);
            // If nothing will ever happen, time stays where it is and the status remains waiting
            // until a forced trigger or an abort.
            if (next != kNever) {
                // Rounded up to a whole nanosecond so that the clock does not stop just short of
                // the event: 1234.2 ns becomes 1235.
                st.JumpTo(c->startNs + static_cast<int64_t>(std::ceil(next * 1e9)));
                // Uses the exact event time and not the rounded clock, so the poll moves on to
                // this event and not to one that falls within the rounding.
                Advance(*sys, *c, next);
            }
        }
        if (c->complete) return DREVIK_STATUS_COMPLETE;
        return c->rec[c->current].triggered ? DREVIK_STATUS_TRIGGERED : DREVIK_STATUS_WAITING;
    });
}

int32_t DrevikTransferData(uint32_t handle, const DrevikTransferRequest* request, DrevikTransferResult* result) {
    return Call("DrevikTransferData", handle, request ? int64_t(request->mode) : int64_t(DREVIK_SIM_ANY), [&](State& st) -> int32_t {
        System* sys = st.Find(handle);
        if (!sys) return DREVIK_ERR_HANDLE;
        if (!request || !result) return DREVIK_ERR_ARGUMENT;
        // The transfer's own reference keeps the capture alive if a start replaces it while the
        // samples are being written.
        std::shared_ptr<const Capture> cap;
        std::optional<int64_t> clock;
        {
            std::lock_guard lk(sys->mu);
            if (!sys->capture) return DREVIK_ERR_NO_DATA;
            AdvanceToNow(st, *sys, *sys->capture);
            // The whole capture has to be complete; finished records cannot be read while later
            // ones still run.
            if (!sys->capture->complete) return DREVIK_ERR_BUSY;
            cap = sys->capture;
            clock = sys->setup.stampClock;
        }
        // A completed capture never changes, so the samples are produced outside the lock.
        const Capture& c = *cap;
        if (request->length < 0) return DREVIK_ERR_LENGTH;
        // A null destination is allowed: the window is worked out and reported, but nothing is
        // written.
        auto* dest = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(request->destination));
        if (request->mode == DREVIK_TRANSFER_STAMPS) {
            if (!clock) return DREVIK_ERR_UNSUPPORTED;
            // Stamps are numbered by record from 1, and the request is clipped to the records
            // there are. A first of 0 with a length of 5 on 10 records gives first 1, end 5 and so
            // 4 stamps.
            const int64_t first = std::max<int64_t>(int64_t{request->first}, 1);
            // The test keeps first plus length from overflowing; the length is known not to be
            // negative by now.
            const int64_t end = std::min<int64_t>(request->first > INT64_MAX - request->length ? INT64_MAX : request->first + request->length,
                                                  int64_t(c.records) + 1);
            const int64_t n = std::max<int64_t>(end - first, 0);
            if (dest)
                for (int64_t k = 0; k < n; ++k) {
                    const uint64_t v = StampOf(c.rec[first - 1 + k], *clock);
                    std::memcpy(dest + 8 * k, &v, sizeof v);
                }
            std::memset(result, 0, sizeof *result);
            result->actualFirst = first;
            result->actualLength = n;
            return DREVIK_OK;
        }
        if (request->mode != DREVIK_TRANSFER_SAMPLES) return DREVIK_ERR_TRANSFER_MODE;
        if (request->channel < 1 || request->channel > c.channels.size()) return DREVIK_ERR_NUMBER;
        if (request->record < 1 || request->record > c.records) return DREVIK_ERR_RECORD;
        const int64_t align = sys->setup.align;
        const int64_t req = request->first;
        // Aligned down (and led further down by the lead); anything before the pre-trigger room
        // starts at the room. Only a request past the room is aligned: one at the far end of the
        // range would overflow on the way down.
        int64_t first = -c.pre;
        if (req >= -c.pre) {
            // Division in C++ rounds toward zero, so negative positions need their own form to go
            // down. With an align of 16, 20 becomes 16 and -5 becomes -((5 + 15) / 16) * 16 = -16.
            const int64_t aligned = req >= 0 ? req / align * align : -((-req + align - 1) / align) * align;
            // The lead moves the start further back, but not before the first pre-trigger sample:
            // with a lead of 8, an aligned 16 becomes 8.
            first = std::max(aligned - sys->setup.lead, -c.pre);
        }
        const int64_t reqEnd = req > INT64_MAX - request->length ? INT64_MAX : req + request->length;
        // The end is not aligned, just cut at the depth, so the window can be longer than the
        // request. For first 20, length 100, align 16 and no lead it runs from 16 to 120: 104
        // samples, and the destination needs room for them all.
        const int64_t end = std::min(reqEnd, c.depth);
        const int64_t n = std::max<int64_t>(end - first, 0);
        if (dest && n > 0) {
            const RecordState& r = c.rec[request->record - 1];
            // A record cut off by an abort or a close has no samples to compute, so its window is
            // filled with zeros.
            if (!r.done)
                WriteZeros(c.fmt, n, dest);
            else if (auto repeat = RepeatFor(c, request->channel, request->record, r.place.base))
                repeat->WriteRaw(r.place, first, n, dest);
            else
                WriteRaw(c.signals[request->channel - 1], c.fmt, request->record, r.place, first, n, dest);
        }
        std::memset(result, 0, sizeof *result);
        result->actualFirst = first;
        result->actualLength = n;
        return DREVIK_OK;
    });
}

int32_t DrevikGetErrorText(int32_t status, char* buffer, uint32_t size) {
    return Call("DrevikGetErrorText", 0, DREVIK_SIM_ANY, [&](State& st) -> int32_t {
        if (!buffer || size == 0) return DREVIK_ERR_ARGUMENT;
        std::string text = status == DREVIK_ERR_CONFIGURATION
                               ? (st.configBad ? "Bad simulator configuration: " + st.configError
                                               : std::string("Bad simulator configuration."))
                               : TextOf(status);
        // An unknown status is the caller's mistake and leaves the buffer untouched.
        if (text.empty()) return DREVIK_ERR_ARGUMENT;
        // One byte is kept for the terminator and a longer text is cut. The result is the length
        // without the terminator.
        const size_t n = std::min<size_t>(text.size(), size - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
        return static_cast<int32_t>(n);
    });
}

// ---- test interface ------------------------------------------------------------------------

int32_t DrevikSimConfigure(const char* text) {
    State& st = S();
    // The exclusive lock waits until running calls have left and keeps new ones out while the
    // systems are destroyed. A null text loads from DREVIK_SIM or the default again.
    std::unique_lock table(st.tableMu);
    return st.LoadLocked(text);
}

int32_t DrevikSimFailCall(const char* operation, int32_t selector, uint32_t nth, int32_t status) {
    // An nth of 1 means the next matching call. The status must be negative, because the interface
    // reads zero and above as success.
    if (!operation || nth == 0 || status >= 0) return DREVIK_ERR_ARGUMENT;
    Fault f;
    f.operation = operation;
    // Any negative selector means any; the system is left at 0, so the fault applies to every
    // system.
    f.selector = selector < 0 ? -1 : selector;
    f.remaining = nth;
    f.status = status;
    State& st = S();
    std::lock_guard lk(st.faultMu);
    st.faults.push_back(f);
    return DREVIK_OK;
}

int32_t DrevikSimBeforeCall(const char* operation, int32_t selector, uint32_t nth, DrevikSimCallHook hook,
                            void* context) {
    if (!operation || nth == 0 || !hook) return DREVIK_ERR_ARGUMENT;
    State::Hook h;
    h.operation = operation;
    h.selector = selector < 0 ? -1 : selector;
    h.remaining = nth;
    h.run = hook;
    // The context is just passed on to the hook, so the caller must keep it alive until the hook
    // has run or a new configuration has dropped it.
    h.context = context;
    State& st = S();
    std::lock_guard lk(st.faultMu);
    st.hooks.push_back(h);
    return DREVIK_OK;
}

uint32_t DrevikSimCallLog(DrevikSimCall* calls, uint32_t maxCalls) {
    State& st = S();
    std::lock_guard lk(st.logMu);
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(maxCalls, st.log.size()));
    // Without an array nothing is copied and the answer is 0, not the number of entries. Reading
    // does not remove entries.
    if (!calls) return 0;
    // The newest n, oldest first.
    std::copy(st.log.end() - n, st.log.end(), calls);
    return n;
}

void DrevikSimClearCallLog(void) {
    State& st = S();
    std::lock_guard lk(st.logMu);
    // Only the entries go; DrevikSimCallCount keeps its totals.
    st.log.clear();
}

uint64_t DrevikSimCallCount(const char* operation) {
    if (!operation) return 0;
    State& st = S();
    std::lock_guard lk(st.logMu);
    auto it = st.counts.find(operation);
    return it == st.counts.end() ? 0 : it->second;
}

uint64_t DrevikSimCaptureCount(uint32_t handle) {
    State& st = S();
    std::shared_lock table(st.tableMu);
    System* sys = st.Find(handle);
    if (!sys) return 0;
    std::lock_guard lk(sys->mu);
    // Counts all starts on this system since the configuration was loaded, including those made
    // through earlier handles.
    return sys->captures;
}

int32_t DrevikSimStagedBlock(uint32_t handle, uint32_t type, uint32_t number, void* block, uint32_t size) {
    return SimBlock(handle, type, number, block, size, false);
}

int32_t DrevikSimCommittedBlock(uint32_t handle, uint32_t type, uint32_t number, void* block, uint32_t size) {
    return SimBlock(handle, type, number, block, size, true);
}

int32_t DrevikSimCodeAt(uint32_t handle, uint32_t channel, uint32_t record, int64_t position, int32_t* code) {
    if (!code) return DREVIK_ERR_ARGUMENT;
    State& st = S();
    std::shared_lock table(st.tableMu);
    System* sys = st.Find(handle);
    if (!sys) return DREVIK_ERR_HANDLE;
    std::lock_guard lk(sys->mu);
    if (!sys->capture) return DREVIK_ERR_NO_DATA;
    Capture& c = *sys->capture;
    // Brings the capture up to date first, so a capture whose time is up can be read without
    // asking for its status.
    AdvanceToNow(st, *sys, c);
    if (!c.complete) return DREVIK_ERR_BUSY;
    if (channel < 1 || channel > c.channels.size()) return DREVIK_ERR_NUMBER;
    if (record < 1 || record > c.records) return DREVIK_ERR_RECORD;
    const RecordState& r = c.rec[record - 1];
    int64_t v = 0;
    // Computed straight from the signal, without the stored repeat that a transfer may use. The
    // position counts from the trigger and is not limited to the recorded window. A record that is
    // not done gives code 0.
    if (r.done) Codes(c.signals[channel - 1], c.fmt, record, r.place, position, 1, &v);
    *code = static_cast<int32_t>(RawOf(c.fmt, v));
    return DREVIK_OK;
}

int32_t DrevikSimStampAt(uint32_t handle, uint32_t record, uint64_t* stamp) {
    if (!stamp) return DREVIK_ERR_ARGUMENT;
    State& st = S();
    std::shared_lock table(st.tableMu);
    System* sys = st.Find(handle);
    if (!sys) return DREVIK_ERR_HANDLE;
    std::lock_guard lk(sys->mu);
    if (!sys->capture) return DREVIK_ERR_NO_DATA;
    Capture& c = *sys->capture;
    AdvanceToNow(st, *sys, c);
    if (!c.complete) return DREVIK_ERR_BUSY;
    if (record < 1 || record > c.records) return DREVIK_ERR_RECORD;
    if (!sys->setup.stampClock) return DREVIK_ERR_UNSUPPORTED;
    *stamp = StampOf(c.rec[record - 1], *sys->setup.stampClock);
    return DREVIK_OK;
}

int32_t DrevikSimSetFrequency(uint32_t handle, uint32_t channel, double hertz) {
    // Zero is allowed: the signal then stands still, and a level trigger on it finds no crossing
    // unless it carries noise.
    if (!std::isfinite(hertz) || hertz < 0) return DREVIK_ERR_ARGUMENT;
    State& st = S();
    std::shared_lock table(st.tableMu);
    System* sys = st.Find(handle);
    if (!sys) return DREVIK_ERR_HANDLE;
    std::lock_guard lk(sys->mu);
    // A capture copies the signal set-up as it starts, so a running one is not affected.
    if (channel < 1 || channel > sys->setup.channels.size()) return DREVIK_ERR_NUMBER;
    // Changes the loaded copy in the system, so it holds for every later start until a
    // configuration is loaded.
    sys->setup.channels[channel - 1].frequency = hertz;
    return DREVIK_OK;
}

int64_t DrevikSimNow(void) {
    State& st = S();
    std::shared_lock table(st.tableMu);
    return st.NowNs();
}

int32_t DrevikSimAdvance(int64_t nanoseconds) {
    State& st = S();
    std::shared_lock table(st.tableMu);
    // Only the Manual pace lets the caller move time, and only forward.
    if (st.setup.pace != Pace::Manual || nanoseconds < 0) return DREVIK_ERR_ARGUMENT;
    // Captures are not touched here; each catches up when a call next asks for its state. The
    // shared lock is enough because the clock is atomic.
    st.virtualNs += nanoseconds;
    return DREVIK_OK;
}

} // extern "C"
