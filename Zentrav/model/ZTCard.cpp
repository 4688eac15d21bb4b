/*
 * Models one digitizer system: it builds the channels, triggers and rate tables from what the
 * driver reports, then edits the acquisition settings on behalf of the user interface. Setters
 * write into the control's pending configuration, clamp what the board cannot take and tell the
 * views or the trigger source page; getters read that same configuration back. Depths are kept
 * there in board samples but exchanged with callers in output samples, which are smaller by the
 * super-resolution factor. Each depth change also checks whether the display must enter or leave
 * Deep View. Without a control, most calls fall back to a neutral value.
 */
#include "model/ZTCard.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "drevik_loader.h"
#include "model/ZTCardServices.h"
#include "model/ZTSystemLink.h"
#include "model/engunits.h"
#include "uicore/message.h"
#include "uicore/uiservices.h"
#include "win/pages.h"
#include "win/sinks.h"

ZT_IMPLEMENT_DYNAMIC(ZTCard, ZTObject)

namespace {

// Bytes committed for each rate entry; a table's page is used as an array of SampleRateEntry, so
// this must not fall below that type's size.
constexpr size_t kEntryBytes = 40;
constexpr uint32_t kModeBits[4] = {1, 2, 4, 8};

// Deep View is switched for one card at a time in the whole program.
std::atomic<bool> g_deepViewBusy{false};

// How long leaving Deep View asks a running capture to stop: force requests for about five
// seconds, then an abort request and about one more second.
constexpr int kForcePolls = 25;
constexpr int kAbortPolls = 5;
constexpr uint32_t kPollMs = 200;

void ClampBeep() { zt::win::beep(kZTClampBeep); }

// Multiplies in 128 bits and pins the result to the 64-bit range. Depths typed by the user are
// multiplied by the super-resolution factor, and a plain signed overflow would be undefined
// behaviour instead of a large value that the later clamps can cut.
int64_t SaturatingMul(int64_t a, int64_t b)
{
    __int128 p = static_cast<__int128>(a) * b;
    if (p > std::numeric_limits<int64_t>::max())
        return std::numeric_limits<int64_t>::max();
    if (p < std::numeric_limits<int64_t>::min())
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(p);
}

// Rounds up to a multiple of r (r > 0); values that cannot be rounded up stay as they are.
int64_t RoundUpTo(int64_t v, int64_t r)
{
    // The remainder takes the sign of v. With r = 32, 100 leaves 4 and becomes 128, while -100
    // leaves -4 and becomes -96.
    const int64_t rest = v % r;
    if (rest == 0)
        return v;
    if (v < 0)
        return v - rest; // towards zero is up for negatives
    if (v > std::numeric_limits<int64_t>::max() - (r - rest))
        return v;
    return v + (r - rest);
}

// Seven bytes take in the terminating NUL, so a longer text that merely begins with "ExtClk" does
// not match.
bool IsExtClkEntry(const SampleRateEntry& e) { return std::memcmp(e.text, "ExtClk", 7) == 0; }

// Maps the low four mode bits to one of the four remembered rate slots: 8, 4 and 1 have their own,
// and 2 shares slot 2 with any other combination. Reader and writer both go through here, so the
// two agree on the slot.
int RememberedSlot(uint32_t mode)
{
    switch (mode & 0xF) {
    case 8:
        return 0;
    case 4:
        return 1;
    case 1:
        return 3;
    default:
        return 2;
    }
}

} // namespace

ZTDriverTooOldError::ZTDriverTooOldError(int32_t status)
    : std::runtime_error("the driver library cannot report the board's acquisition modes (status " +
                         std::to_string(status) + "): it is older than this program needs"),
      m_status(status)
{
}

// The entries come from commitPages and must go back through releasePages, not delete or free. A
// table whose allocation failed has a null pointer and is skipped.
ZTRateTables::~ZTRateTables()
{
    for (_SampleRateTable& t : tables)
        if (t.entries)
            zt::win::releasePages(t.entries);
}

// ---- construction ----------------------------------------------------------------------------

ZTCard::ZTCard(int16_t* boardNumber, const ZTCommandLineInfo& options, uint32_t handle)
    : m_handle(handle), m_options(options)
{
    m_objectKind = 4;
    m_boardNumber = boardNumber ? *boardNumber : 0;
    m_preTriggerEnabled = options.dept == 0;
    Build(options, boardNumber);
}

// Sets the card up in dependent steps. A failed control or a skipped digital board ends the work
// early with m_control null, which the other methods test for. A channel or range table failure
// just records the reason and lets the rest be built, so m_usable must be checked after
// construction. A driver that cannot report its modes raises an exception out of the constructor.
void ZTCard::Build(const ZTCommandLineInfo& options, int16_t* boardNumber)
{
    try {
        m_control = std::make_unique<IDirectZentravControl>(this, options.extclk != 0, m_handle);
    } catch (const ZTControlInitError& e) {
        m_controlStatus = e.GetStatus();
        m_control.reset();
    } catch (const std::bad_alloc&) {
        m_control.reset();
    }
    if (!m_control) {
        m_usable = false;
        m_unusable = Unusable::ControlFailed;
        return;
    }
    m_control->SetAbortOnOverrun(options.btoe != 0);
    m_control->SetAbortedMarksInvalid(options.display_aborted == 0);

    if (!options.digital && m_control->IsDigital()) {
        // The program does not drive digital boards unless asked to: this system is skipped and
        // the caller goes on with the next one.
        m_control.reset();
        if (boardNumber)
            ++*boardNumber;
        m_usable = false;
        m_unusable = Unusable::DigitalSkipped;
        return;
    }

    // Copied before any setter has touched the pending configuration, so it keeps the settings the
    // board started with.
    m_defaultConfig = std::make_unique<ZTBoardConfig>(Pending());
    m_channelCount = static_cast<int32_t>(Pending().GetChannelCount());
    m_referenceClockAvailable = ::IsReferenceClockAvailable(m_handle) != 0;

    for (int i = 0; i < m_channelCount; ++i) {
        std::unique_ptr<ZTChannel> channel;
        try {
            channel = std::make_unique<ZTChannel>(this, i);
        } catch (const std::exception&) {
            m_usable = false;
            m_unusable = Unusable::ChannelFailed;
            break;
        }
        bool hasRanges = false;
        for (const _InputRangeTable& t : channel->GetRangeTables()->tables)
            hasRanges = hasRanges || t.count > 0;
        // An earlier reason is not overwritten by a missing range table, hence the test of
        // m_usable.
        if (!hasRanges && m_usable) {
            m_usable = false;
            m_unusable = Unusable::NoRangeTable;
        }
        // The raw pointer is taken first because the move on the next line empties the unique_ptr.
        // Channel numbers start at 1, list positions at 0.
        ZTChannel* c = channel.get();
        m_channels.push_back(std::move(channel));
        c->SetNumber(i + 1);
    }

    // Triggers come after the channels: GetTriggerSourceAt turns a positive source code into a
    // channel pointer through GetChannel, which would find nothing while the list is empty.
    const uint32_t triggers = Pending().GetTriggerCount();
    for (uint32_t i = 0; i < triggers; ++i)
        m_triggers.push_back(std::make_unique<ZTTrigger>(this, GetTriggerSourceAt(static_cast<int>(i))));

    m_triggerType = ::GetTriggerType(m_handle);
    m_timeStampsAvailable = ::IsPTMSupported(m_handle, Pending().GetBoardType()) || options.ptm != 0;

    uint32_t modes = 0, size = sizeof modes;
    const int32_t rc = DrevikApi().QueryCapability(m_handle, DREVIK_CAP_MODES, &modes, &size);
    if (rc < 0)
        throw ZTDriverTooOldError(rc);
    BuildRateTables(modes & 0xF);
    FindRateIndex();

    // Each supported mode starts with a skip count of 1000, the same value GetSkipCount falls back
    // to, before the table is handed over to be filled in.
    for (uint32_t b : kModeBits)
        if (modes & b)
            m_skipTables.push_back(_SkipCountTable{b, 1000});
    ::GetSkipCountTable(m_handle, m_skipTables);

    BuildName();
    m_multipleRecordAvailable = ::IsMultipleRecordAvailable(m_handle, Pending().GetBoardType());
}

// Builds the rate tables in two passes: the first asks for the number of entries per table, then
// pages are committed for that many, and the second fills them. With a flip clock, each supported
// mode gets a second table whose mode carries the flip bit, so the two variants are looked up
// separately.
void ZTCard::BuildRateTables(uint32_t modes)
{
    const bool flip = ::IsFlipClockAvailable(m_handle) != 0;
    std::vector<_SampleRateTable>& tables = m_rateTables.tables;
    for (uint32_t b : kModeBits) {
        if (!(modes & b))
            continue;
        tables.push_back(_SampleRateTable{b, 0, nullptr});
        if (flip)
            tables.push_back(_SampleRateTable{b | kModeFlipClock, 0, nullptr});
    }
    if (tables.empty())
        return;
    ::GetSRTable(m_handle, tables, true);
    for (_SampleRateTable& t : tables) {
        // An empty table still gets a page, so the fill pass sees an array for every element.
        t.entries = static_cast<SampleRateEntry*>(zt::win::commitPages(std::max<size_t>(t.count, 1) * kEntryBytes));
        if (!t.entries) {
            // A count of zero keeps later lookups away from the null array; the fill pass is left
            // out altogether once any allocation has failed.
            t.count = 0;
            m_usable = false;
            m_unusable = Unusable::OutOfMemory;
        }
    }
    if (m_unusable == Unusable::OutOfMemory)
        return;
    ::GetSRTable(m_handle, tables, false);
}

// Takes the first entry whose rate is at least the configured one. With entries 10, 50 and 100 and
// a configured rate of 40 the index becomes 1. It stays 0 when no entry reaches the rate or there
// is no table.
void ZTCard::FindRateIndex()
{
    m_sampleRateIndex = 0;
    const _SampleRateTable* t = CurrentRateTable();
    if (!t)
        return;
    const int64_t rate = Pending().GetSampleRate();
    for (uint32_t i = 0; i < t->count; ++i) {
        if (t->entries[i].rate >= rate) {
            m_sampleRateIndex = static_cast<int16_t>(i);
            return;
        }
    }
}

void ZTCard::BuildName()
{
    const DrevikSystemInfo info = Pending().GetSystemInfo();
    // The driver's name field may fill its whole array, so the copy has one extra zero byte to end
    // it.
    char name[sizeof info.boardName + 1] = {};
    std::memcpy(name, info.boardName, sizeof info.boardName);
    std::string full(name);
    const size_t start = full.find_first_not_of(' ');
    // Keeps the first word only: "  ABC 12" becomes "ABC". When no blank follows, find gives npos
    // and substr takes the rest. A system of two boards would then read "ABC(2)".
    m_name = start == std::string::npos ? std::string() : full.substr(start, full.find(' ', start) - start);
    if (info.boards != 1)
        m_name += "(" + std::to_string(info.boards) + ")";
}

ZTCard::~ZTCard()
{
    // The channels and triggers go first, then the control (which stops its capture thread), while
    // this object is still whole for the thread's questions to its owner.
    m_channels.clear();
    m_triggers.clear();
    m_control.reset();
}

// ---- system and members ----------------------------------------------------------------------

void ZTCard::AttachSystem(IZTSystemLink* system)
{
    // Attaching offers the channels in order and stops at the first one refused, yet the card
    // counts as attached. Detaching takes the channels out, clears their link to the system and
    // then stops the capture thread, even when no system was attached.
    if (system) {
        for (const auto& channel : m_channels)
            if (!system->AddChannel(channel.get()))
                break;
        m_system = system;
        return;
    }
    if (m_system) {
        for (const auto& channel : m_channels) {
            m_system->RemoveChannel(channel.get());
            channel->SetSystem(nullptr);
        }
    }
    m_system = nullptr;
    if (m_control)
        m_control->StopCaptureThread();
}

ZTChannel* ZTCard::GetChannel(int index) const
{
    // Both limits are needed: when building a channel fails, the list is shorter than the channel
    // count the board reported.
    if (index < 0 || index >= m_channelCount || static_cast<size_t>(index) >= m_channels.size())
        return nullptr;
    return m_channels[static_cast<size_t>(index)].get();
}

ZTTrigger* ZTCard::GetTrigger(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_triggers.size())
        return nullptr;
    return m_triggers[static_cast<size_t>(index)].get();
}

int ZTCard::GetTriggerIndex(const ZTTrigger* trigger) const
{
    if (!trigger)
        return -1;
    for (size_t i = 0; i < m_triggers.size(); ++i)
        if (m_triggers[i].get() == trigger)
            return static_cast<int>(i);
    return -1;
}

void ZTCard::NotifyViews(int32_t hint)
{
    if (m_system)
        m_system->UpdateAllViews(static_cast<ZTUpdateHint>(hint), nullptr);
}

void ZTCard::RefreshSourcePage()
{
    if (!m_triggers.empty())
        if (IZTTriggerSourcePage* page = m_triggers.front()->GetSourcePage())
            page->UpdateSourceList();
}

// ---- acquisition setters ---------------------------------------------------------------------

bool ZTCard::SetMode(uint16_t mode, int16_t rateIndex)
{
    if (!m_control)
        return false;
    // Switches the acquisition mode and picks a rate from the new mode's table. Bits outside the
    // mask are dropped from the request, and a mode sharing no bit with what the driver offers is
    // refused before anything changes.
    const uint32_t m = mode & kModeMask;
    const int32_t available = ::GetAvailableModes(m_handle);
    if (available < 0 || (m & static_cast<uint32_t>(available)) == 0)
        return false;
    const int t = FindModeTableIndex(m);
    const _SampleRateTable* table = static_cast<size_t>(t) < m_rateTables.tables.size() ? &m_rateTables.tables[t] : nullptr;
    const uint32_t count = table ? table->count : 0;
    // An index that does not fit the new mode's table falls back to the first entry instead of
    // failing the switch.
    if (rateIndex < 0 || static_cast<uint32_t>(rateIndex) >= count)
        rateIndex = 0;
    const uint32_t current = Pending().GetMode();
    // Nothing is done when the mode is already set, so rateIndex has no effect then;
    // SetSampleRateIndex is the way to change the rate within a mode.
    if ((current & kModeMask) == m)
        return true;
    // The masked bits are replaced, while all other bits of the current mode survive the switch.
    Pending().SetMode(m | (current & ~kModeMask));
    if (count > 0) {
        int64_t rate = table->entries[rateIndex].rate;
        // A rate of -1 marks the external clock entry, which has no rate of its own; the last rate
        // given to SetExternalClockRate stands in.
        if (rate == -1)
            rate = m_externalClockRate;
        Pending().SetSampleRate(rate);
    }
    m_sampleRateIndex = rateIndex;
    m_control->UpdateMaxRecordCount();
    RefreshSourcePage();
    // The memory per channel depends on the mode, so both depths are set again to their present
    // values and run through the clamps. Going from mode 1 to mode 2 halves the share of each
    // channel, and a segment that fitted before may now be cut.
    SetPreTriggerSize(GetPreTriggerSize());
    SetPostTriggerSize(GetPostTriggerSize());
    NotifyViews(ZT_HINT_MODE_CHANGED);
    return true;
}

bool ZTCard::SetSampleRateIndex(int16_t index, bool force)
{
    const _SampleRateTable* table = CurrentRateTable();
    if (!m_control || !table || table->count == 0)
        return false;
    // An index of -1 is accepted and stands for the first entry; other negative values and those
    // past the table are refused.
    if (index != -1 && (index < 0 || static_cast<uint32_t>(index) >= table->count))
        return false;
    if (index == -1)
        index = 0;
    // Choosing the current entry again does nothing unless forced. SelectInternalClock forces it,
    // because the index can be unchanged while the configured rate is still that of the external
    // clock.
    if (index == m_sampleRateIndex && !force)
        return true;
    const int64_t rate = table->entries[index].rate;
    // The external clock entry has no rate to copy, so the configured rate is left alone and just
    // the index moves.
    if (rate != -1)
        Pending().SetSampleRate(rate);
    m_sampleRateIndex = index;
    m_control->UpdateMaxRecordCount();
    RefreshSourcePage();
    return true;
}

bool ZTCard::SetExternalClockRate(int64_t rate, int skip)
{
    // A rate of zero or less is ignored and reported as success, with the clock settings
    // unchanged.
    if (rate <= 0)
        return true;
    if (!m_control)
        return false;
    // The rate goes in by address, so what is stored below is the value as the check leaves it.
    if (::CheckExtRateLimitEx(m_handle, &rate) == 0)
        return false;
    // The command line option admits an external clock even when the driver does not report one.
    if (!::IsExtClkAvailableEx(m_handle) && m_options.extclk == 0)
        return false;
    Pending().SetExternalClock(true);
    Pending().SetSampleRate(rate);
    Pending().SetExtClockDivider(static_cast<uint32_t>(skip));
    m_externalClockRate = rate;
    return true;
}

bool ZTCard::SelectInternalClock()
{
    const _SampleRateTable* table = CurrentRateTable();
    const int16_t index = m_sampleRateIndex;
    // The external clock entry is refused as well, as it offers no internal rate to return to.
    if (!m_control || !table || index < 0 || static_cast<uint32_t>(index) >= table->count ||
        table->entries[index].rate == -1)
        return false;
    Pending().SetExternalClock(false);
    // Forced: the entry's rate replaces the external clock's in the edited configuration.
    return SetSampleRateIndex(index, true);
}

bool ZTCard::SetReferenceClock(bool on)
{
    if (!m_control || !m_referenceClockAvailable)
        return false;
    m_control->SetReferenceClock(on);
    return true;
}

void ZTCard::SetPowerOn(bool on)
{
    if (m_control)
        m_control->SetPowerOn(on);
}

bool ZTCard::SetRecordCount(int count)
{
    if (!m_control)
        return false;
    const uint32_t wanted = count < 0 ? 0u : static_cast<uint32_t>(count);
    // Accepting the call is not enough: the pending count is read back, and a count that was
    // limited to another value also gives the beep and false. Negative counts are asked for as 0.
    if (!m_control->SetRecordCount(wanted) || m_control->GetPendingConfig().GetRecordCount() != wanted) {
        ClampBeep();
        return false;
    }
    return true;
}

bool ZTCard::SetPostTriggerSize(int64_t samples)
{
    if (!m_control)
        return false;
    // The depths before the change are read first, since UpdateDeepViewMode saves them when this
    // change makes the display enter Deep View.
    const int64_t oldPre = GetPreTriggerSize();
    const int64_t oldPost = GetPostTriggerSize();
    int64_t r = GetTriggerResolution();
    if (r <= 0)
        r = 1; // a board without a trigger resolution takes any depth
    const int64_t f = GetSuperResFactor();
    // Converts output samples to board samples and rounds up to the trigger resolution. For 100
    // samples, a factor of 4 and a resolution of 32, 400 becomes 416, and GetPostTriggerSize then
    // reports 104.
    int64_t v = RoundUpTo(SaturatingMul(samples, f), r);
    // The driver's minimum is unsigned 64-bit; it is capped before the cast so that a huge value
    // cannot turn negative.
    const int64_t minDepth = static_cast<int64_t>(std::min<uint64_t>(
        ::GetMinDepthEx(m_handle, Pending().GetMode() & 0xF, Pending().GetChannelCount(), Pending().GetRecordCount() > 1),
        static_cast<uint64_t>(std::numeric_limits<int64_t>::max())));
    bool ok = true;
    // The post-trigger part may use what the pre-trigger part leaves of the segment. The minimum
    // is tested after this cap and therefore wins when the two conflict. A clamped value is still
    // stored; false tells the caller that it differs from the request.
    const int64_t cap = SaturatingMul(GetMaxSegmentSize() - GetPreTriggerSize(), f);
    if (v > cap) {
        ClampBeep();
        v = cap;
        ok = false;
    }
    if (v < minDepth) {
        ClampBeep();
        v = minDepth;
        ok = false;
    }
    Pending().SetPostTriggerSize(v);
    m_control->UpdateMaxRecordCount();
    UpdateDeepViewMode(oldPre, oldPost, 0);
    return ok;
}

bool ZTCard::SetPreTriggerSize(int64_t samples)
{
    if (!m_control)
        return false;
    const int64_t oldPre = GetPreTriggerSize();
    const int64_t oldPost = GetPostTriggerSize();
    const int64_t r = GetTriggerResolution();
    const int64_t f = GetSuperResFactor();
    int64_t v = SaturatingMul(samples, f);
    bool ok = true;
    // Mirror of the post-trigger cap: here the post-trigger depth is fixed and the pre-trigger
    // part gets the remainder of the segment.
    const int64_t cap = SaturatingMul(GetMaxSegmentSize() - GetPostTriggerSize(), f);
    if (v > cap) {
        ClampBeep();
        v = cap;
        ok = false;
    }
    if (v < 0) {
        ClampBeep();
        v = 0;
        ok = false;
    }
    // With a trigger resolution of 0 the pre-trigger depth is forced to 0 and the call reports
    // false. Branching here also keeps RoundUpTo from dividing by zero.
    if (r == 0) {
        ClampBeep();
        v = 0;
        ok = false;
    } else {
        v = RoundUpTo(v, r);
        const uint32_t boardType = Pending().GetBoardType();
        // On these board types the pre-trigger depth has a further limit of its own. Cutting to it
        // is silent: no beep, and the result stays true.
        if (::IsAlwaysSquareMulRec(boardType)) {
            const int64_t most = ::GetMaxPreMulRec(m_handle, boardType, GetModeChannelCount());
            if (v > most)
                v = most;
        }
        // The segment limit is in output samples; the value is in board samples.
        const int64_t limit = SaturatingMul(GetMaxSegmentSize(), f) - r;
        if (v > limit) {
            v = limit;
            ok = false;
        }
    }
    Pending().SetPreTriggerSize(v, m_preTriggerEnabled);
    m_control->UpdateMaxRecordCount();
    UpdateDeepViewMode(oldPre, oldPost, 0);
    return ok;
}

void ZTCard::SetTriggerTimeout(int microseconds)
{
    if (m_control)
        Pending().SetTriggerTimeout(static_cast<uint32_t>(microseconds));
}

// Factors below 1 are raised to 1, because depths and rates are divided by this value.
void ZTCard::SetSuperResFactor(int factor)
{
    if (m_control)
        m_control->SetSuperResFactor(factor < 1 ? 1u : static_cast<uint32_t>(factor));
}

// ---- Deep View -------------------------------------------------------------------------------

void ZTCard::UpdateDeepViewMode(int64_t oldPre, int64_t oldPost, int64_t /*oldLimit*/)
{
    // Decides after each depth change whether the display must switch, and does so at most once at
    // a time. A depth change made while a switch is in progress, for instance from a message
    // handler, finds the flag set and returns; the Release object clears the flag on every way
    // out.
    if (!m_control || g_deepViewBusy.exchange(true))
        return;
    struct Release {
        ~Release() { g_deepViewBusy.store(false); }
    } release;

    IZTCardServices& services = ZTGetCardServices();
    const int64_t seg = Pending().GetSegmentSize();
    // The limit is a quarter of the buffer size. For a size of 4000 it is 1000: a segment of 1000
    // is still normal, one of 1001 is deep.
    const int64_t limit = services.GetDeepMemoryBufferSize() >> 2;
    const bool deep = seg > limit;
    if (deep == m_deepView) {
        // Staying in Deep View with a new depth still needs the views to refit; staying in the
        // normal display needs nothing.
        if (m_deepView)
            services.SendMainWindowMessage(kZTMsgDeepViewRefit, m_system);
        return;
    }
    if (deep) {
        if (m_entryNotice) {
            bool showAgain = true;
            // The choice to hide the notice is kept only when the dialog is closed with OK; the
            // switch itself goes on either way.
            if (services.RunDecimationInfoDialog(true, seg, limit, &showAgain) == kZTDialogOk)
                m_entryNotice = showAgain;
        }
        m_savedPre = oldPre;
        m_savedPost = oldPost;
        // The main frame tells entering from leaving by the flag, so it changes only afterwards,
        // and only when the views switched: card and views never disagree, and the next change of
        // the depth tries again.
        if (services.SendMainWindowMessage(kZTMsgDeepViewSwitch, m_system) == 0)
            return;
        m_deepView = true;
        if (m_system)
            m_system->ClearSuperResMode();
        return;
    }
    LeaveDeepView(seg, limit);
}

void ZTCard::LeaveDeepView(int64_t seg, int64_t limit)
{
    IZTCardServices& services = ZTGetCardServices();
    IDirectZentravControl& control = *m_control;
    const bool wasContinuous = control.IsContinuous();
    // Continuous mode counts as running even between two captures, because the next one may start
    // at any moment.
    auto running = [&control] {
        return control.IsContinuous() || (control.GetStatus() & IDirectZentravControl::kStatusRunning) != 0;
    };
    // The user-interface thread waits for the capture to stop, but never without a bound.
    for (int i = 0; i < kForcePolls && running(); ++i) {
        // Continuous mode is turned off in each round, and the forced trigger lets a capture that
        // waits for its trigger come to an end.
        control.SetContinuous(false);
        control.RequestForceTrigger();
        services.Sleep(kPollMs);
    }
    if (running()) {
        control.RequestAbort();
        for (int i = 0; i < kAbortPolls && running(); ++i)
            services.Sleep(kPollMs);
    }
    if (running()) {
        // Giving up restores the continuous setting and leaves m_deepView set, so card and views
        // still agree.
        control.SetContinuous(wasContinuous);
        zt::ui::messageBox("The board's capture does not stop, so the display stays in Deep View mode.\n"
                           "The next change of the depth tries again.",
                           {}, zt::ui::BoxButtons::Ok, zt::ui::BoxIcon::Warning);
        return;
    }
    if (m_exitNotice) {
        bool showAgain = true;
        if (services.RunDecimationInfoDialog(false, seg, limit, &showAgain) == kZTDialogOk)
            m_exitNotice = showAgain;
    }
    // The switch message is sent while the capture is stopped and the flag still says Deep View,
    // from which the main frame sees that this is a leave. Continuous mode is put back afterwards.
    const bool switched = services.SendMainWindowMessage(kZTMsgDeepViewSwitch, m_system) != 0;
    control.SetContinuous(wasContinuous);
    // A continuous capture is restarted and brings new data; otherwise the channels' old data is
    // reset. The smaller of the two channel counts bounds the loop, so a partly built list is not
    // overrun.
    if (wasContinuous) {
        StartCapture();
    } else {
        const int n = std::min<int>(static_cast<int>(control.GetSystemInfo().channels), static_cast<int>(m_channels.size()));
        for (int i = 0; i < n; ++i)
            m_channels[static_cast<size_t>(i)]->ResetData();
    }
    if (switched)
        m_deepView = false;
}

// ---- acquisition getters ---------------------------------------------------------------------

uint32_t ZTCard::GetMode() const { return m_control ? Pending().GetMode() : 0; }

// The low four mode bits are themselves the number of active channels: 1, 2, 4 or 8.
uint32_t ZTCard::GetModeChannelCount() const { return GetMode() & 0xF; }

// Returns 0 both for the first table and for no match, even when the list is empty, so callers
// must compare the result with the list's size before using it.
int ZTCard::FindModeTableIndex(uint32_t mode) const
{
    const uint32_t m = mode & kModeMask;
    for (size_t i = 0; i < m_rateTables.tables.size(); ++i)
        if (m_rateTables.tables[i].mode == m)
            return static_cast<int>(i);
    return 0;
}

int ZTCard::GetModeTableIndex() const { return FindModeTableIndex(GetMode()); }

const _SampleRateTable* ZTCard::CurrentRateTable() const
{
    const size_t t = static_cast<size_t>(GetModeTableIndex());
    return t < m_rateTables.tables.size() ? &m_rateTables.tables[t] : nullptr;
}

uint32_t ZTCard::GetSkipCount() const
{
    const uint32_t mode = GetMode();
    for (const _SkipCountTable& s : m_skipTables)
        if (s.mode & mode)
            return s.skipCount;
    return 1000;
}

bool ZTCard::IsExternalClock() const { return m_control && Pending().GetExternalClock() != 0; }

bool ZTCard::IsPowerOn() const { return m_control && m_control->IsPowerOn(); }

bool ZTCard::IsReferenceClock() const { return m_control && m_control->IsReferenceClock(); }

uint32_t ZTCard::GetBoardType() const { return m_control ? m_control->GetSystemInfo().boardType : 0; }

bool ZTCard::IsMultipleRecordMode() const { return m_control && Pending().GetRecordCount() > 1; }

// Never below 1, so that the depth and rate getters can divide by it.
uint32_t ZTCard::GetSuperResFactor() const { return m_control ? std::max<uint32_t>(Pending().GetSuperResFactor(), 1) : 1; }

// The division drops a remainder: 416 board samples at a factor of 4 are 104 output samples, and
// 418 would be 104 too.
int64_t ZTCard::GetPostTriggerSize() const
{
    return m_control ? Pending().GetPostTriggerSize() / static_cast<int64_t>(GetSuperResFactor()) : 0;
}

int64_t ZTCard::GetPreTriggerSize() const
{
    return m_control ? Pending().GetPreTriggerSize() / static_cast<int64_t>(GetSuperResFactor()) : 0;
}

// A stored time-out of all one bits comes back as -1, the same value as without a control;
// GetTriggerTimeoutText treats both alike.
int ZTCard::GetTriggerTimeout() const { return m_control ? static_cast<int>(Pending().GetTriggerTimeout()) : -1; }

double ZTCard::GetSamplePeriodNs() const
{
    const _SampleRateTable* t = CurrentRateTable();
    if (!t || t->count == 0)
        return 1000.0;
    // The index is forced into the table, so a negative or stale one still gives a period. A rate
    // of 100000000 yields 10 ns; without a usable rate the answer is 1000 ns.
    const size_t i = std::min<size_t>(static_cast<size_t>(std::max<int16_t>(m_sampleRateIndex, 0)), t->count - 1);
    int64_t rate = t->entries[i].rate;
    if (rate == -1) // the external-clock entry: the rate configured for the external clock
        rate = Pending().GetSampleRate();
    return rate > 0 ? 1e9 / static_cast<double>(rate) : 1000.0;
}

// In seconds per output sample: 10 ns at a super-resolution factor of 4 gives 40 ns.
double ZTCard::GetSampleInterval() const { return GetSamplePeriodNs() / 1e9 * GetSuperResFactor(); }

uint32_t ZTCard::GetTriggerResolution() const { return ::GetTriggerResEx(m_handle); }

int64_t ZTCard::GetMaxSegmentSize() const
{
    if (!m_control)
        return 0;
    // Guards the division for a mode whose low four bits are zero.
    const int64_t modeChannels = std::max<uint32_t>(GetModeChannelCount(), 1);
    const int64_t m = m_control->GetMemorySize() / modeChannels;
    const int64_t f = GetSuperResFactor();
    const int64_t reserve = m_control->GetTransferMargin();
    // Rounds up to whole output samples after taking off the transfer margin. With 500000 samples
    // per channel, a factor of 4 and a margin of 64, (500000 + 3 - 64) / 4 gives 124984.
    return (m + f - 1 - reserve) / f;
}

void ZTCard::GetSampleRateText(std::string* out) const
{
    out->clear();
    const _SampleRateTable* t = CurrentRateTable();
    if (!t || t->count == 0)
        return;
    *out = FormatEngineeringValue("S/s", 1e9 / GetSamplePeriodNs() / GetSuperResFactor());
}

void ZTCard::GetMaxDepthText(std::string* out) const
{
    if (!m_control) {
        *out = "0";
        return;
    }
    const int64_t modeChannels = std::max<uint32_t>(GetModeChannelCount(), 1);
    const int64_t f = GetSuperResFactor();
    const int64_t perChannel = m_control->GetMemorySize() / modeChannels;
    // Unlike GetMaxSegmentSize, this does not take off the transfer margin. The shifts below use
    // steps of 1024 and cut the fraction: 1572864 samples are shown as "1 M".
    const int64_t d = (perChannel + f - 1) / f;
    if ((d >> 30) > 0)
        *out = std::to_string(d >> 30) + " G";
    else if ((d >> 20) > 0)
        *out = std::to_string(d >> 20) + " M";
    else if ((d >> 10) > 0)
        *out = std::to_string(d >> 10) + " k";
    else
        *out = std::to_string(d);
}

void ZTCard::GetTriggerTimeoutText(std::string* out) const
{
    const int t = GetTriggerTimeout();
    // A board without time-out shows the shortest time-out the depth page offers.
    const double seconds = t == -1 ? 10e-6 : static_cast<double>(static_cast<uint32_t>(t)) / 1e6;
    *out = FormatEngineeringValue("s", seconds);
}

uint32_t ZTCard::GetSampleBits() const
{
    if (!m_control)
        return 0;
    const uint32_t f = GetSuperResFactor();
    uint32_t extra = 0;
    // Finds the smallest number of bits that covers the factor: 4 adds 2 bits, 3 also adds 2, and
    // 1 adds none.
    while ((uint64_t{1} << extra) < f)
        ++extra;
    return Pending().GetSampleBits() + extra;
}

// ---- capture and capabilities ----------------------------------------------------------------

uint32_t ZTCard::GetAcquisitionStatus() const { return m_control ? m_control->GetStatus() : 4; }

bool ZTCard::IsCaptureRunning() const
{
    return m_control && (m_control->GetStatus() & IDirectZentravControl::kStatusRunning) != 0;
}

void ZTCard::StartCapture()
{
    if (!m_control)
        return;
    // The done event is cleared before the capture is requested. In the other order a quick
    // capture could finish first and have its signal wiped out, leaving a waiter stuck.
    m_control->GetDoneEvent().reset();
    m_control->GetCaptureEvent().set();
}

void ZTCard::StartTransfer()
{
    if (!m_control)
        return;
    // The card is armed and the done event cleared before the transfer event wakes the thread,
    // which may act on both at once.
    m_control->SetArmed(true);
    m_control->GetDoneEvent().reset();
    m_control->GetTransferEvent().set();
}

uint64_t ZTCard::GetAutoSaveFirstCapture()
{
    if (!m_control)
        return 0;
    // Gives captures started in one pass of the user-interface loop a common first number. With
    // the serial at 41, the first call stores 42, and later calls in the same pass get 42 even if
    // the serial has moved on. Zero means that no group is open.
    const uint64_t next = m_control->GetCaptureSerial() + 1;
    // Off the user-interface thread there is no pass to share: each start stands alone.
    if (!zt::ui::isGuiThread())
        return next;
    if (*m_autoSaveFirstCapture == 0) {
        *m_autoSaveFirstCapture = next;
        // The posted task runs once the current pass is over and closes the group. It holds a weak
        // pointer, so a card deleted in the meantime is not touched.
        zt::ui::postTask([group = std::weak_ptr<uint64_t>(m_autoSaveFirstCapture)] {
            if (auto first = group.lock())
                *first = 0;
        });
    }
    return *m_autoSaveFirstCapture;
}

bool ZTCard::GetChannelOffsetLimits(float* low, float* high) const
{
    if (!m_control) {
        *low = 0.0f;
        *high = 0.0f;
        return false;
    }
    return m_control->IsChannelOffsetAvailable(low, high);
}

bool ZTCard::IsChannelOffsetAvailable() const { return m_control && m_control->IsChannelOffsetAvailable(); }

bool ZTCard::IsDirectAdcAvailable() const
{
    if (!m_control || !m_control->IsDirectAdcAvailable())
        return false;
    // Support in the control is not enough; the first channel must also have several ranges.
    const ZTChannel* first = GetChannel(0);
    return first && first->HasSeveralRanges();
}

bool ZTCard::IsHighZAvailable() const { return ::IsHighZAvailable(m_handle); }

bool ZTCard::IsUnipolar() const { return ::IsUnipolar(m_handle); }

bool ZTCard::IsTriggerType100Or101() const
{
    return m_triggerType == TRIGGER_TYPE_ADVANCED_KIND2 || m_triggerType == TRIGGER_TYPE_ADVANCED;
}

bool ZTCard::IsChannelInMode(ZTChannel* channel) const
{
    if (!channel)
        return false;
    // The first channel takes part in every mode, so it is answered without asking the control.
    const int n = channel->GetNumber();
    if (n == 1)
        return true;
    return m_control && m_control->IsChannelActive(static_cast<uint32_t>(n), GetMode() & 0xF);
}

int32_t ZTCard::GetRememberedRateIndex(uint32_t mode) const { return m_rememberedRateIndex[RememberedSlot(mode)]; }

void ZTCard::SetRememberedRateIndex(uint32_t mode, int32_t index) { m_rememberedRateIndex[RememberedSlot(mode)] = index; }

// ---- triggers --------------------------------------------------------------------------------

bool ZTCard::ReadTrigger(const ZTTrigger* trigger, DrevikTriggerConfig& out) const
{
    // Finds the trigger by identity in this card's list, so a null or foreign trigger fails here
    // and the setters built on it change nothing. The configuration numbers triggers from 1, hence
    // the added one.
    const int index = GetTriggerIndex(trigger);
    return index >= 0 && m_control && Pending().GetTrigger(static_cast<uint32_t>(index) + 1, out);
}

// Translates the board's source code: 1 up to the channel count names a channel, negative codes
// pass through, and the rest becomes 0. With two channels, 2 gives the second channel, 3 gives 0
// and -1 stays -1.
ZTTriggerSource ZTCard::DecodeSource(int32_t code) const
{
    if (code >= 1 && code <= m_channelCount) {
        if (ZTChannel* c = GetChannel(code - 1))
            return ZTItemData::Channel(c);
        return ZTItemData::Code(0);
    }
    if (code < 0)
        return ZTItemData::Code(code);
    return ZTItemData::Code(0);
}

ZTTriggerSource ZTCard::GetTriggerSourceAt(int index) const
{
    DrevikTriggerConfig t{};
    if (!m_control || index < 0 || !Pending().GetTrigger(static_cast<uint32_t>(index) + 1, t))
        return ZTItemData::Code(0);
    return DecodeSource(t.source);
}

bool ZTCard::SetTriggerSource(ZTTrigger* trigger, ZTTriggerSource source)
{
    DrevikTriggerConfig t{};
    if (!ReadTrigger(trigger, t))
        return false;
    int32_t code = 0;
    if (source.IsChannel()) {
        // A channel of another card or a zoom channel is no source for this board, and some board
        // types accept no channel as source at all.
        if (source.channel->GetCard() != this || source.channel->IsZoom())
            return false;
        if (::GetCardTriggerChannelSource(Pending().GetBoardType()) == 0)
            return false;
        code = source.channel->GetBoardChannelNumber();
    } else {
        if (source.code > 0 || source.code < std::numeric_limits<int32_t>::min())
            return false; // a positive number is only meaningful as a channel
        code = static_cast<int32_t>(source.code);
    }
    // An unchanged source returns before the write, which spares the views a needless update.
    if (code == t.source)
        return true;
    Pending().SetTriggerSource(static_cast<uint32_t>(GetTriggerIndex(trigger)) + 1, code);
    NotifyViews(ZT_HINT_TRIGGER_CHANGED);
    return true;
}

bool ZTCard::SetTriggerSlope(ZTTrigger* trigger, uint32_t condition)
{
    DrevikTriggerConfig t{};
    if (!ReadTrigger(trigger, t))
        return false;
    if (t.condition == condition)
        return true;
    Pending().SetTriggerCondition(static_cast<uint32_t>(GetTriggerIndex(trigger)) + 1, condition);
    NotifyViews(ZT_HINT_TRIGGER_CHANGED);
    return true;
}

bool ZTCard::SetTriggerLevel(int percent, ZTTrigger* trigger)
{
    DrevikTriggerConfig t{};
    if (!ReadTrigger(trigger, t))
        return false;
    bool ok = true;
    const ZTTriggerSource source = GetTriggerSource(trigger);
    // On a unipolar board, a negative level for a source that is not a channel is raised to 0. The
    // corrected level is still applied below, and false tells the caller that it was changed.
    if (!source.IsChannel() && source.code < 0 && percent < 0 && IsUnipolar()) {
        percent = 0;
        ok = false;
    }
    if (percent > 100 || percent < -100) {
        percent = std::clamp(percent, -100, 100);
        ok = false;
    }
    if (percent != t.level) {
        Pending().SetTriggerLevel(static_cast<uint32_t>(GetTriggerIndex(trigger)) + 1, percent);
        NotifyViews(ZT_HINT_TRIGGER_CHANGED);
    }
    return ok;
}

bool ZTCard::SetTriggerCoupling(ZTTrigger* trigger, uint32_t coupling)
{
    DrevikTriggerConfig t{};
    if (!ReadTrigger(trigger, t))
        return false;
    // Where the board has no external trigger coupling, the request is ignored and reported as
    // success; SetTriggerRange, by contrast, reports a missing capability as failure.
    if (!(::GetExtTrigCapsEx(m_handle) & kExtTrigCoupling) || t.extCoupling == coupling)
        return true;
    Pending().SetTriggerCoupling(static_cast<uint32_t>(GetTriggerIndex(trigger)) + 1, coupling);
    return true;
}

bool ZTCard::SetTriggerRange(ZTTrigger* trigger, uint32_t millivolts)
{
    DrevikTriggerConfig t{};
    if (!ReadTrigger(trigger, t))
        return false;
    if (!(::GetExtTrigCapsEx(m_handle) & kExtTrigRange))
        return false;
    if (t.extRangeMv == millivolts)
        return true;
    Pending().SetTriggerRange(static_cast<uint32_t>(GetTriggerIndex(trigger)) + 1, millivolts);
    NotifyViews(ZT_HINT_TRIGGER_CHANGED);
    return true;
}

bool ZTCard::SetTriggerImpedance(ZTTrigger* trigger, uint32_t ohms)
{
    DrevikTriggerConfig t{};
    if (!ReadTrigger(trigger, t))
        return false;
    if (!(::GetExtTrigCapsEx(m_handle) & kExtTrigImpedance) || t.extImpedance == ohms)
        return true;
    Pending().SetTriggerImpedance(static_cast<uint32_t>(GetTriggerIndex(trigger)) + 1, ohms);
    return true;
}

void ZTCard::DisableAllTriggers()
{
    for (const auto& t : m_triggers)
        SetTriggerSource(t.get(), ZTItemData::Code(kZTTriggerDisabled));
}

// When the trigger cannot be read, this and the following getters give fixed defaults: slope 1,
// level 0, coupling 1, range 2000, impedance 1000000 and source 0.
uint32_t ZTCard::GetTriggerSlope(const ZTTrigger* trigger) const
{
    DrevikTriggerConfig t{};
    return ReadTrigger(trigger, t) ? t.condition : 1;
}

int32_t ZTCard::GetTriggerLevel(const ZTTrigger* trigger) const
{
    DrevikTriggerConfig t{};
    return ReadTrigger(trigger, t) ? t.level : 0;
}

uint32_t ZTCard::GetTriggerCoupling(const ZTTrigger* trigger) const
{
    DrevikTriggerConfig t{};
    return ReadTrigger(trigger, t) ? t.extCoupling : 1;
}

uint32_t ZTCard::GetTriggerRange(const ZTTrigger* trigger) const
{
    DrevikTriggerConfig t{};
    return ReadTrigger(trigger, t) ? t.extRangeMv : 2000;
}

uint32_t ZTCard::GetTriggerImpedance(const ZTTrigger* trigger) const
{
    DrevikTriggerConfig t{};
    return ReadTrigger(trigger, t) ? t.extImpedance : 1000000;
}

ZTTriggerSource ZTCard::GetTriggerSource(const ZTTrigger* trigger) const
{
    DrevikTriggerConfig t{};
    return ReadTrigger(trigger, t) ? DecodeSource(t.source) : ZTItemData::Code(0);
}

int32_t ZTCard::GetTriggerSourceCode(const ZTTrigger* trigger) const
{
    DrevikTriggerConfig t{};
    return ReadTrigger(trigger, t) ? t.source : 0;
}

void ZTCard::ToggleTriggerSlope(ZTTrigger* trigger)
{
    const uint32_t c = GetTriggerSlope(trigger);
    // Flipping the lowest bit swaps conditions 0 and 1; any other condition is left as it is.
    if (c == 0 || c == 1)
        SetTriggerSlope(trigger, c ^ 1u);
}

// Takes the source of the first trigger: a channel gives its input range, a negative code the
// external range if that is 2000 or 10000. Anything else gives 0, which callers must expect before
// dividing by it.
double ZTCard::GetTriggerSourceRange() const
{
    const ZTTrigger* first = GetTrigger(0);
    const ZTTriggerSource source = GetTriggerSource(first);
    if (source.IsChannel())
        return source.channel->GetInputRange();
    if (source.code < 0) {
        const uint32_t range = GetTriggerRange(first);
        return range == 2000 || range == 10000 ? static_cast<double>(range) : 0.0;
    }
    return 0.0;
}

// ---- lists -----------------------------------------------------------------------------------

int ZTCard::FillSampleRateComboBox(IZTComboList* combo, uint32_t mode)
{
    // Lists the rates of the given mode, with each entry's table index as its item data. The list
    // is emptied first, so a card without a control or without rates leaves an empty box and
    // returns 0.
    const size_t t = static_cast<size_t>(FindModeTableIndex(mode));
    combo->ResetContent();
    ZTLabelFont font;
    if (ZTGetCardServices().GetLabelFont(&font))
        combo->SetLabelFont(font);
    if (!m_control || t >= m_rateTables.tables.size() || m_rateTables.tables[t].count == 0)
        return 0;
    const _SampleRateTable& table = m_rateTables.tables[t];
    const bool external = IsExternalClock();
    const int64_t rate = Pending().GetSampleRate();
    const double f = GetSuperResFactor();
    int match = -1;
    for (uint32_t i = 0; i < table.count; ++i) {
        const SampleRateEntry& e = table.entries[i];
        if (IsExtClkEntry(e)) {
            // The entry's text is shown as the driver gave it; the extra byte ends it even if the
            // field is full.
            char text[sizeof e.text + 1] = {};
            std::memcpy(text, e.text, sizeof e.text);
            combo->AddString(text, ZTItemData::Code(i));
            if (external)
                match = static_cast<int>(i);
            continue;
        }
        const double period = e.rate != 0 ? 1e9 / static_cast<double>(e.rate) : 0.0;
        // The label shows the output rate: 100000000 samples per second at a factor of 4 is listed
        // as 25 million. A rate of 0 is shown as 0 and not divided by.
        const double shown = period != 0.0 ? 1e9 / (period * f) : 0.0;
        combo->AddString(FormatEngineeringValue("S/s", shown), ZTItemData::Code(i));
        // The comparison uses the board rate from the table, not the one shown, and the first
        // equal entry counts. Under an external clock the internal rates are not matched at all.
        if (!external && match < 0 && e.rate == rate)
            match = static_cast<int>(i);
    }
    const int remembered = GetRememberedRateIndex(mode);
    if (remembered >= 0 && static_cast<uint32_t>(remembered) < table.count)
        combo->SetCurSel(remembered);
    else
        combo->SetCurSel(match >= 0 ? match : 0);
    m_sampleRateIndex = static_cast<int16_t>(match >= 0 ? match : 0);
    return 1;
}
