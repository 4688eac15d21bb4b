/*
 * Holds one board's acquisition, channel and trigger settings as a snapshot that is filled from
 * the driver or from defaults and then edited, copied and compared. The channel and trigger blocks
 * sit in committed pages behind a 32-bit count, and those pages are sized once, at construction,
 * from the system info. Public methods take the snapshot's recursive mutex and hand over to the
 * Locked helpers, which expect it to be held. The setters change the snapshot alone;
 * InitAcquisition also writes the acquisition block to the driver. Throughout, segmentSize is
 * depth plus the pre-trigger room, while preTrigger holds the part of that room switched on.
 */
#include "engine/ZTBoardConfig.h"

#include <algorithm>
#include <iterator>
#include <cstring>
#include <limits>

#include "brindex.h"
#include "drevik_loader.h"
#include "engine/ZTEngineServices.h"
#include "win/clock.h"
#include "win/pages.h"
#include "win/wait.h"

namespace {

// 10 ms, in force after construction from a system info and again after InitAcquisition.
constexpr uint32_t kDefaultTimeoutUs = 10000;

// Post-trigger depth in samples that InitAcquisition starts with, whatever the driver reported.
int64_t DepthFor(uint32_t boardType) { return boardType == 1536 || boardType == 1537 ? 8160 : 8192; }

} // namespace

// ---- locking ---------------------------------------------------------------------------------

void ZTBoardConfig::PageRelease::operator()(void* p) const { zt::win::releasePages(p); }

// Waits without a time limit. A thread that already holds the mutex passes straight through, but
// every Lock needs its own Unlock.
void ZTBoardConfig::Lock() const { zt::win::waitOne(mutex_, zt::win::INFINITE); }

void ZTBoardConfig::Unlock() const { mutex_.release(); }

// Holds the mutex for a scope, so that early returns release it too. It cannot be copied, because
// a copy would unlock a second time.
class ZTBoardConfig::Guard {
public:
    explicit Guard(const ZTBoardConfig& c) : c_(c) { c_.Lock(); }
    ~Guard() { c_.Unlock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    const ZTBoardConfig& c_;
};

namespace {

// Both snapshots' mutexes, always in address order; one lock when they are the same snapshot.
template <class C>
class PairGuard {
public:
    // With a common order, one thread comparing A with B and another comparing B with A both start
    // at the lower address, so neither can hold the mutex the other is waiting for.
    PairGuard(const C& a, const C& b, void (C::*lock)() const, void (C::*unlock)() const)
        : first_(&a < &b ? &a : &b), second_(&a < &b ? &b : &a), unlock_(unlock) {
        (first_->*lock)();
        if (second_ != first_) (second_->*lock)();
    }
    ~PairGuard() {
        if (second_ != first_) (second_->*unlock_)();
        (first_->*unlock_)();
    }
    PairGuard(const PairGuard&) = delete;
    PairGuard& operator=(const PairGuard&) = delete;

private:
    const C* first_;
    const C* second_;
    void (C::*unlock_)() const;
};

} // namespace

// ---- construction ----------------------------------------------------------------------------

ZTBoardConfig::ZTBoardConfig(const DrevikSystemInfo& info) : info_(info), mutex_(zt::win::Mutex::create()) {
    // The size field is part of the block that EqualsLocked compares, so both constructors set it.
    acq_.size = sizeof acq_;
    Allocate();
    // The counter frequency and the hardware time-out flag must be known before SetTriggerTimeout,
    // which derives the software wait and the driver field from them.
    counterFrequency_ = zt::win::performanceFrequency();
    hwTimeoutEnabled_ = ::IsHwSupportTimeout(info_.boardType) && ZTGetEngineServices().IsHwTimeoutSwitch();
    SetTriggerTimeout(kDefaultTimeoutUs);
}

// Takes the other's mutex twice: first for info_, from which Allocate sizes the pages, then in
// CopyFrom for the settings themselves. This snapshot has its own pages and its own mutex.
ZTBoardConfig::ZTBoardConfig(const ZTBoardConfig& other) : mutex_(zt::win::Mutex::create()) {
    {
        Guard g(other);
        info_ = other.info_;
    }
    acq_.size = sizeof acq_;
    Allocate();
    CopyFrom(other);
}

ZTBoardConfig::~ZTBoardConfig() { mutex_.close(); }

// Each page block opens with the count it was sized for. ChannelCountLocked and TriggerCountLocked
// read that count, not info_, because CopyLocked can replace info_ with one of other counts while
// the pages keep their size.
void ZTBoardConfig::Allocate() {
    const uint32_t nc = info_.channels, nt = info_.triggerEngines;
    channels_.reset(zt::win::commitPages(sizeof(uint32_t) + size_t(nc) * sizeof(DrevikChannelConfig)));
    triggers_.reset(zt::win::commitPages(sizeof(uint32_t) + size_t(nt) * sizeof(DrevikTriggerConfig)));
    // At least one word is requested, so that a board without channels does not ask for zero bytes
    // and end up in the allocation error below.
    invert_.reset(zt::win::commitPages(std::max<size_t>(1, nc) * sizeof(uint32_t)));
    if (!channels_ || !triggers_ || !invert_ || !mutex_) throw ZTBoardConfigAllocError();
    std::memcpy(channels_.get(), &nc, sizeof nc);
    std::memcpy(triggers_.get(), &nt, sizeof nt);
}

uint32_t ZTBoardConfig::ChannelCountLocked() const {
    uint32_t n = 0;
    std::memcpy(&n, channels_.get(), sizeof n);
    return n;
}

uint32_t ZTBoardConfig::TriggerCountLocked() const {
    uint32_t n = 0;
    std::memcpy(&n, triggers_.get(), sizeof n);
    return n;
}

// Index counts from 0 and is not checked here; callers compare it with the count first. The blocks
// start 4 bytes into the pages, right behind the count.
DrevikChannelConfig* ZTBoardConfig::ChannelAt(uint32_t index) const {
    return reinterpret_cast<DrevikChannelConfig*>(static_cast<uint8_t*>(channels_.get()) + sizeof(uint32_t)) + index;
}

DrevikTriggerConfig* ZTBoardConfig::TriggerAt(uint32_t index) const {
    return reinterpret_cast<DrevikTriggerConfig*>(static_cast<uint8_t*>(triggers_.get()) + sizeof(uint32_t)) + index;
}

uint32_t* ZTBoardConfig::InvertAt(uint32_t index) const { return static_cast<uint32_t*>(invert_.get()) + index; }

// n counts from 1; 0 or a number past the count gives null. The mutex is released on return, so a
// caller that works through the pointer should hold a ZTBoardConfigLock meanwhile.
DrevikChannelConfig* ZTBoardConfig::ChannelBlock(uint32_t n) {
    Guard g(*this);
    return n >= 1 && n <= ChannelCountLocked() ? ChannelAt(n - 1) : nullptr;
}

DrevikTriggerConfig* ZTBoardConfig::TriggerBlock(uint32_t n) {
    Guard g(*this);
    return n >= 1 && n <= TriggerCountLocked() ? TriggerAt(n - 1) : nullptr;
}

// ---- copy and compare ------------------------------------------------------------------------

ZTBoardConfig& ZTBoardConfig::CopyFrom(const ZTBoardConfig& other) {
    if (&other == this) return *this;
    PairGuard<ZTBoardConfig> g(*this, other, &ZTBoardConfig::Lock, &ZTBoardConfig::Unlock);
    CopyLocked(other);
    return *this;
}

// Needs both mutexes held. Block arrays are copied only between equal counts, since the pages here
// cannot grow; otherwise this snapshot keeps its own blocks while the remaining fields still
// follow the source.
void ZTBoardConfig::CopyLocked(const ZTBoardConfig& o) {
    info_ = o.info_;
    acq_ = o.acq_;
    const uint32_t nc = ChannelCountLocked();
    if (nc == o.ChannelCountLocked()) {
        std::memcpy(InvertAt(0), o.InvertAt(0), size_t(nc) * sizeof(uint32_t));
        std::memcpy(ChannelAt(0), o.ChannelAt(0), size_t(nc) * sizeof(DrevikChannelConfig));
    }
    const uint32_t nt = TriggerCountLocked();
    if (nt != 0 && nt == o.TriggerCountLocked())
        std::memcpy(TriggerAt(0), o.TriggerAt(0), size_t(nt) * sizeof(DrevikTriggerConfig));
    superRes_ = o.superRes_;
    // The time-out travels with the values its software wait was derived from, so the four stay
    // consistent.
    timeoutUs_ = o.timeoutUs_;
    counterFrequency_ = o.counterFrequency_;
    softwareWait_ = o.softwareWait_;
    hwTimeoutEnabled_ = o.hwTimeoutEnabled_;
    // The time-stamp tick and counter bits stay this snapshot's own.
}

// Compare and replace in one step: the source is copied in only while this snapshot still equals
// the expected one. All mutexes stay held from the comparison to the copy, so an edit by another
// thread cannot slip in between and be lost. True means the comparison held, even when source is
// this snapshot and nothing needs copying.
bool ZTBoardConfig::CopyFromIfEquals(const ZTBoardConfig& source, const ZTBoardConfig& expected) {
    // Three mutexes in address order, each once (the mutex is recursive, but a snapshot counted
    // twice would be released twice as well).
    const ZTBoardConfig* held[3] = {this, &source, &expected};
    std::sort(std::begin(held), std::end(held));
    // If source and expected are the same object, for instance, the three entries shrink to two,
    // and two mutexes are locked and released.
    const auto last = std::unique(std::begin(held), std::end(held));
    for (auto it = std::begin(held); it != last; ++it) (*it)->Lock();
    const bool unchanged = EqualsLocked(expected);
    if (unchanged && &source != this) CopyLocked(source);
    for (auto it = last; it != std::begin(held);) (*--it)->Unlock();
    return unchanged;
}

bool ZTBoardConfig::Equals(const ZTBoardConfig& other) const {
    PairGuard<ZTBoardConfig> g(*this, other, &ZTBoardConfig::Lock, &ZTBoardConfig::Unlock);
    return EqualsLocked(other);
}

// Needs both mutexes held. Blocks are compared byte by byte, and counts before arrays so that no
// read passes the shorter one. The time-stamp values, the counter frequency, the software wait and
// the hardware time-out flag are left out: snapshots differing only there count as equal.
bool ZTBoardConfig::EqualsLocked(const ZTBoardConfig& o) const {
    if (superRes_ != o.superRes_) return false;
    if (std::memcmp(&info_, &o.info_, sizeof info_) != 0) return false;
    if (std::memcmp(&acq_, &o.acq_, sizeof acq_) != 0) return false;
    const uint32_t nc = ChannelCountLocked();
    if (nc != o.ChannelCountLocked()) return false;
    if (std::memcmp(InvertAt(0), o.InvertAt(0), size_t(nc) * sizeof(uint32_t)) != 0) return false;
    for (uint32_t i = 0; i < nc; ++i)
        if (std::memcmp(ChannelAt(i), o.ChannelAt(i), sizeof(DrevikChannelConfig)) != 0) return false;
    const uint32_t nt = TriggerCountLocked();
    if (nt != o.TriggerCountLocked()) return false;
    for (uint32_t i = 0; i < nt; ++i)
        if (std::memcmp(TriggerAt(i), o.TriggerAt(i), sizeof(DrevikTriggerConfig)) != 0) return false;
    return timeoutUs_ == o.timeoutUs_;
}

// ---- driver exchange -------------------------------------------------------------------------

void ZTBoardConfig::InitAcquisition(uint32_t handle, bool enablePreTrigger) {
    Guard g(*this);
    acq_.size = sizeof acq_;
    // Starts from the driver's current block; the defaults step in only when that read fails.
    // Depth, segment size, pre-trigger and time-out are set below in either case.
    if (DrevikApi().ReadConfig(handle, DREVIK_CFG_ACQUISITION, DREVIK_SEL_BLOCK, &acq_) < 0) {
        acq_.size = sizeof acq_;
        acq_.sampleRate = 10000000;
        acq_.externalClock = 0;
        acq_.clockDivider = 1;
        acq_.mode = 2;
        acq_.sampleBits = 14;
        acq_.sampleResolution = -32768;
        acq_.bytesPerSample = 2;
        acq_.recordCount = 1;
        acq_.hwTimeout = -1;
        acq_.field72 = 1;
        acq_.field80 = 0;
        acq_.sampleOffset = -4;
        acq_.field100 = 16;
    }
    const int64_t depth = DepthFor(info_.boardType);
    // The low four bits of the mode give the channel count, with 0 counted as 1.
    const uint32_t modeChannels = (acq_.mode & 0xF) ? (acq_.mode & 0xF) : 1;
    // The room is the smaller of the largest pre-trigger depth and the post-trigger depth. With
    // depth 8192 and a largest pre-trigger of 4088, the segment is 12280 and preTrigger is 4088
    // when enabled.
    const int64_t room = std::min<int64_t>(static_cast<int32_t>(::GetMaxPreMulRec(handle, info_.boardType, modeChannels)), depth);
    acq_.depth = depth;
    acq_.segmentSize = depth + room;
    acq_.preTrigger = enablePreTrigger ? room : 0;
    // Square segments keep no unused room: in the same example with the pre-trigger off, the
    // segment falls from 12280 back to 8192.
    if (::IsAlwaysSquareMulRec(info_.boardType)) acq_.segmentSize = depth + acq_.preTrigger;
    // Must precede the write, because it fills the hwTimeout field of the block being sent.
    SetTriggerTimeoutLocked(kDefaultTimeoutUs);
    DrevikApi().WriteConfig(handle, DREVIK_CFG_ACQUISITION, &acq_); // its result changes nothing here
}

// Stops at the first failing read and passes its code to status, which may be null. Blocks read
// before that point already hold the driver's values, so after false the snapshot can be a mixture
// of new and old.
bool ZTBoardConfig::ReadFromDriver(uint32_t handle, int32_t* status) {
    Guard g(*this);
    const DrevikFunctions& api = DrevikApi();
    const auto failed = [status](int32_t rc) {
        if (rc >= 0) return false;
        if (status) *status = rc;
        return true;
    };
    acq_.size = sizeof acq_;
    if (failed(api.ReadConfig(handle, DREVIK_CFG_ACQUISITION, DREVIK_SEL_BLOCK, &acq_))) return false;
    for (uint32_t i = 0, n = ChannelCountLocked(); i < n; ++i) {
        DrevikChannelConfig* c = ChannelAt(i);
        c->size = sizeof *c;
        // Channels and trigger engines are numbered from 1 in the blocks but indexed from 0 in the
        // pages.
        c->channel = i + 1;
        if (failed(api.ReadConfig(handle, DREVIK_CFG_CHANNEL, DREVIK_SEL_BLOCK, c))) return false;
    }
    for (uint32_t i = 0, n = TriggerCountLocked(); i < n; ++i) {
        DrevikTriggerConfig* t = TriggerAt(i);
        t->size = sizeof *t;
        t->engine = i + 1;
        if (failed(api.ReadConfig(handle, DREVIK_CFG_TRIGGER, DREVIK_SEL_BLOCK, t))) return false;
    }
    // Success is settled here: the time-stamp clock below is optional, and a failed read of it
    // only selects the fallback tick.
    if (status) *status = DREVIK_OK;
    int64_t clock = 0;
    // A clock of 0 Hz or less is no clock: the tick would be infinite.
    if (api.ReadConfig(handle, DREVIK_CFG_STAMP_CLOCK, DREVIK_SEL_STAMP_CLOCK, &clock) >= 0 && clock > 0) {
        // A clock of 200000000 Hz gives a tick of 5 ns. Without a clock the bits are 0 and the
        // tick is about 7.52 ns.
        stampBits_ = 44;
        stampTick_ = 1.0 / double(clock);
    } else {
        stampBits_ = 0;
        stampTick_ = 1.0 / 133000000.0;
    }
    return true;
}

// ---- depth, pre-trigger, time-out --------------------------------------------------------------

int64_t ZTBoardConfig::LimitLocked() const {
    // Samples each channel can have: the board memory is shared equally by the mode's channels, so
    // 1000000 samples in a two-channel mode leave 500000.
    const uint32_t m = acq_.mode & 0xF;
    return info_.memorySamples / int64_t(m ? m : 1);
}

// Changes the depth and keeps the room, then fits both into the memory limit, with the depth
// taking precedence. With limit 1000 and room 100, depth 950 gives segment 1000 and at most 50
// pre-trigger samples; depth 1200 is cut to 1000 with no pre-trigger.
void ZTBoardConfig::SetPostTriggerSize(int64_t depth) {
    Guard g(*this);
    const int64_t room = acq_.segmentSize - acq_.depth;
    acq_.depth = depth;
    acq_.segmentSize = depth + room;
    const int64_t limit = LimitLocked();
    if (acq_.segmentSize > limit) {
        acq_.segmentSize = limit;
        const int64_t fits = limit - acq_.depth;
        if (fits < 0) {
            acq_.preTrigger = 0;
            acq_.depth = limit;
        } else {
            // The pre-trigger field only shrinks: a switched-off pre-trigger stays off.
            acq_.preTrigger = std::max<int64_t>(0, std::min<int64_t>(acq_.preTrigger, fits));
        }
    }
}

// Changes the room and keeps the depth. With limit 1000 and depth 800, a request for 300 samples
// is cut to 200. When not enabled, the room still counts in segmentSize and only preTrigger
// becomes 0, so the chosen size is not forgotten.
void ZTBoardConfig::SetPreTriggerSize(int64_t samples, bool enable) {
    Guard g(*this);
    if (samples < 0) samples = 0;
    acq_.segmentSize = acq_.depth + samples;
    const int64_t limit = LimitLocked();
    if (acq_.segmentSize > limit) {
        acq_.segmentSize = limit;
        samples = limit - acq_.depth;
        // Reached when the depth alone exceeds the limit, as it can after SetMode has raised the
        // channel count.
        if (samples < 0) {
            samples = 0;
            acq_.depth = limit;
        }
    }
    acq_.preTrigger = enable ? samples : 0;
}

// Returns the room, which can be above zero while the pre-trigger is off; GetPreTriggerField tells
// what is switched on.
int64_t ZTBoardConfig::GetPreTriggerSize() const {
    Guard g(*this);
    return acq_.segmentSize - acq_.depth;
}

void ZTBoardConfig::SetTriggerTimeout(uint32_t microseconds) {
    Guard g(*this);
    SetTriggerTimeoutLocked(microseconds);
}

void ZTBoardConfig::SetTriggerTimeoutLocked(uint32_t us) {
    timeoutUs_ = us;
    // Below one second the hardware can time out by itself. The field takes ten units per
    // microsecond, so 10000 us becomes 100000, and the software wait is a fixed two seconds of
    // counter ticks, longer than any time-out accepted here.
    if (hwTimeoutEnabled_ && us < 1000000u) {
        acq_.hwTimeout = int64_t(us) * 10;
        softwareWait_ = 2 * counterFrequency_;
    } else {
        // Otherwise the field is -1 and the software wait carries the whole time-out: 2500000 us
        // on a 10 MHz counter is 25000000 ticks. The largest 32-bit value means waiting without
        // end. Multiplying in 64 bits before dividing keeps fractions of a second.
        acq_.hwTimeout = -1;
        softwareWait_ = us == 0xFFFFFFFFu ? std::numeric_limits<int64_t>::max()
                                          : int64_t(us) * counterFrequency_ / 1000000;
    }
}

double ZTBoardConfig::GetSampleIntervalNs() const {
    Guard g(*this);
    // 100000000 Hz gives 10 ns; a rate of 0 or less gives 1000 ns instead of a division by zero.
    double ns = acq_.sampleRate > 0 ? 1e9 / double(acq_.sampleRate) : 1000.0;
    // With the external clock the divider counts in thousandths: 1000 leaves the interval as it is
    // and 2000 doubles it.
    if (acq_.externalClock != 0) ns = ns * double(acq_.clockDivider) / 1000.0;
    return ns;
}

// ---- setters ---------------------------------------------------------------------------------

void ZTBoardConfig::SetRecordCount(uint32_t count) {
    Guard g(*this);
    acq_.recordCount = count;
}

// The channel counts from 1; false leaves everything unchanged.
bool ZTBoardConfig::SetChannelDcOffset(uint32_t channel, int32_t offset) {
    Guard g(*this);
    if (channel < 1 || channel > ChannelCountLocked()) return false;
    ChannelAt(channel - 1)->dcOffset = offset;
    return true;
}

// The index counts from 0, unlike the channel number of SetChannelDcOffset: index 0 here is
// channel 1 there.
bool ZTBoardConfig::SetChannelInvert(uint32_t index, uint32_t invert) {
    Guard g(*this);
    if (index >= ChannelCountLocked()) return false;
    *InvertAt(index) = invert;
    return true;
}

void ZTBoardConfig::SetSuperResFactor(uint32_t factor) {
    Guard g(*this);
    // 0 and 1 both mean no factor and are stored as 1, so the stored factor is never 0.
    superRes_ = factor < 2 ? 1 : factor;
}

// Replaces the whole word, including the bits that SetPowerOn and SetReferenceClock manage. The
// channel count in it also moves the memory limit, which the two size setters apply when they are
// called, so set the mode before the sizes.
void ZTBoardConfig::SetMode(uint32_t mode) {
    Guard g(*this);
    acq_.mode = mode;
}

void ZTBoardConfig::SetSampleRate(int64_t hz) {
    Guard g(*this);
    acq_.sampleRate = hz;
}

void ZTBoardConfig::SetExternalClock(bool on) {
    Guard g(*this);
    acq_.externalClock = on ? 1 : 0;
}

void ZTBoardConfig::SetExtClockDivider(uint32_t divider) {
    Guard g(*this);
    acq_.clockDivider = divider;
}

void ZTBoardConfig::SetPowerOn(bool on) {
    Guard g(*this);
    // Touches one bit, so the channel count in the low four bits survives.
    acq_.mode = on ? (acq_.mode | 0x80u) : (acq_.mode & ~0x80u);
}

void ZTBoardConfig::SetReferenceClock(bool on) {
    Guard g(*this);
    acq_.mode = on ? (acq_.mode | 0x400u) : (acq_.mode & ~0x400u);
}

namespace {

template <class Block, class Field, class Value>
bool SetWord(Block* block, Field Block::*field, Value value) {
    // Null is how the setters below pass on a number out of range; they then return false with
    // nothing changed.
    if (!block) return false;
    block->*field = static_cast<Field>(value);
    return true;
}

} // namespace

// Generates a setter for one field of a channel block. The number counts from 1, and the guard
// covers both the range check and the write. The trigger variant below works alike on engine
// numbers.
#define ZT_CHANNEL_SETTER(Name, Field, Type)                                                       \
    bool ZTBoardConfig::Name(uint32_t n, Type value) {                                             \
        Guard g(*this);                                                                            \
        return SetWord(n >= 1 && n <= ChannelCountLocked() ? ChannelAt(n - 1) : nullptr,           \
                       &DrevikChannelConfig::Field, value);                                        \
    }
#define ZT_TRIGGER_SETTER(Name, Field, Type)                                                       \
    bool ZTBoardConfig::Name(uint32_t n, Type value) {                                             \
        Guard g(*this);                                                                            \
        return SetWord(n >= 1 && n <= TriggerCountLocked() ? TriggerAt(n - 1) : nullptr,           \
                       &DrevikTriggerConfig::Field, value);                                        \
    }

ZT_CHANNEL_SETTER(SetChannelConfigWord, config, uint32_t)
ZT_CHANNEL_SETTER(SetChannelRange, rangeMv, uint32_t)
ZT_CHANNEL_SETTER(SetChannelImpedance, impedance, uint32_t)
ZT_CHANNEL_SETTER(SetChannelFilter, filter, uint32_t)
ZT_TRIGGER_SETTER(SetTriggerSource, source, int32_t)
ZT_TRIGGER_SETTER(SetTriggerLevel, level, int32_t)
ZT_TRIGGER_SETTER(SetTriggerCondition, condition, uint32_t)
ZT_TRIGGER_SETTER(SetTriggerRange, extRangeMv, uint32_t)
ZT_TRIGGER_SETTER(SetTriggerCoupling, extCoupling, uint32_t)
ZT_TRIGGER_SETTER(SetTriggerImpedance, extImpedance, uint32_t)

#undef ZT_CHANNEL_SETTER
#undef ZT_TRIGGER_SETTER

// ---- getters ---------------------------------------------------------------------------------

#define ZT_GETTER(Type, Name, Expr)                                                                \
    Type ZTBoardConfig::Name() const {                                                             \
        Guard g(*this);                                                                            \
        return Expr;                                                                               \
    }

ZT_GETTER(DrevikSystemInfo, GetSystemInfo, info_)
ZT_GETTER(DrevikAcquisitionConfig, GetAcquisition, acq_)
ZT_GETTER(uint32_t, GetBoardType, info_.boardType)
ZT_GETTER(uint32_t, GetChannelCount, ChannelCountLocked())
ZT_GETTER(uint32_t, GetTriggerCount, TriggerCountLocked())
ZT_GETTER(uint32_t, GetMode, acq_.mode)
ZT_GETTER(uint32_t, GetModeChannelCount, (acq_.mode & 0xF) ? (acq_.mode & 0xF) : 1u)
ZT_GETTER(int64_t, GetSampleRate, acq_.sampleRate)
ZT_GETTER(uint32_t, GetExternalClock, acq_.externalClock)
ZT_GETTER(uint32_t, GetExtClockDivider, acq_.clockDivider)
ZT_GETTER(bool, IsPowerOn, (acq_.mode & 0x80u) != 0)
ZT_GETTER(bool, IsReferenceClock, (acq_.mode & 0x400u) != 0)
ZT_GETTER(uint32_t, GetRecordCount, acq_.recordCount)
ZT_GETTER(int64_t, GetPostTriggerSize, acq_.depth)
ZT_GETTER(int64_t, GetSegmentSize, acq_.segmentSize)
ZT_GETTER(int64_t, GetPreTriggerField, acq_.preTrigger)
ZT_GETTER(int64_t, GetHwTimeoutField, acq_.hwTimeout)
ZT_GETTER(uint32_t, GetSampleBits, acq_.sampleBits)
ZT_GETTER(int32_t, GetSampleResolution, acq_.sampleResolution)
ZT_GETTER(uint32_t, GetBytesPerSample, acq_.bytesPerSample)
ZT_GETTER(int32_t, GetSampleOffset, acq_.sampleOffset)
ZT_GETTER(uint32_t, GetSuperResFactor, superRes_)
ZT_GETTER(uint32_t, GetTriggerTimeout, timeoutUs_)
ZT_GETTER(int64_t, GetSoftwareTriggerWait, softwareWait_)
ZT_GETTER(int64_t, GetCounterFrequency, counterFrequency_)
ZT_GETTER(bool, IsHwTimeoutEnabled, hwTimeoutEnabled_)
ZT_GETTER(double, GetTimeStampTick, stampTick_)
ZT_GETTER(uint32_t, GetTimeStampBits, stampBits_)
ZT_GETTER(int64_t, GetMemoryPerChannel, LimitLocked())

#undef ZT_GETTER

bool ZTBoardConfig::GetChannel(uint32_t n, DrevikChannelConfig& out) const {
    Guard g(*this);
    // On false, out is left untouched; on true it is a copy that later edits of the snapshot do
    // not reach.
    if (n < 1 || n > ChannelCountLocked()) return false;
    out = *ChannelAt(n - 1);
    return true;
}

bool ZTBoardConfig::GetTrigger(uint32_t n, DrevikTriggerConfig& out) const {
    Guard g(*this);
    if (n < 1 || n > TriggerCountLocked()) return false;
    out = *TriggerAt(n - 1);
    return true;
}

// The index counts from 0, as in SetChannelInvert. An index out of range gives 0, the same as a
// stored 0.
uint32_t ZTBoardConfig::GetChannelInvert(uint32_t index) const {
    Guard g(*this);
    return index < ChannelCountLocked() ? *InvertAt(index) : 0;
}

// The channel counts from 1, and a number out of range gives 0, which is also a possible offset.
int32_t ZTBoardConfig::GetChannelDcOffset(uint32_t channel) const {
    Guard g(*this);
    return channel >= 1 && channel <= ChannelCountLocked() ? ChannelAt(channel - 1)->dcOffset : 0;
}

// Asks the engine services for the switch as it stands now. IsHwTimeoutEnabled instead returns the
// flag worked out at construction or copied from another snapshot, combined with the board's own
// support.
bool ZTBoardConfig::GetHwTimeoutSwitch() const { return ZTGetEngineServices().IsHwTimeoutSwitch(); }

// ---- scoped lock -----------------------------------------------------------------------------

ZTBoardConfigLock::ZTBoardConfigLock(ZTBoardConfig& config) : config_(config) { config_.Lock(); }

// While the lock object lives, its thread can make several calls as one step; their own guards
// nest because the mutex is recursive. It keeps a reference, so the snapshot must outlive it.
ZTBoardConfigLock::~ZTBoardConfigLock() { config_.Unlock(); }
