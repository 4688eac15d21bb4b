// A board's "Card" settings node with one "Trigger%d" node per trigger engine: writing it,
// declaring it for a restore, restoring the board from it in the order the board's limits need,
// the defaults of every setting and the report of a value the board refuses.
//
// A stored value is applied only when it is well formed and inside what the board and the driver
// blocks can take; anything else goes to the operator like a refusal of the setter.
#include "model/ZTCard.h"

#include <bit>
#include <cstdint>
#include <cstdio>

#include "model/SettingValue.h"
#include "model/ZTCardServices.h"
#include "model/ZTRestoreDefaultInfo.h"
#include "model/ZTSettingRead.h"
#include "model/ZTSystemLink.h"
#include "model/ZTSystemServices.h"

namespace {

// Numbers count from 1, so the engine at index 0 of m_triggers is kept under "Trigger1". Saving,
// declaring and restoring all build the name here and therefore agree on it.
std::string TriggerNodeName(int number)
{
    char name[32];
    std::snprintf(name, sizeof name, "Trigger%d", number);
    return name;
}

void Progress(const std::string& text) { ZTGetSystemServices().SetRestoreProgressText(text); }

// Smallest e with 2^e >= n: 1024 gives 10 and 1025 gives 11. The test for n <= 1 also keeps 0 away
// from the subtraction, which would wrap to the largest 64-bit value.
int CeilLog2(uint64_t n) { return n <= 1 ? 0 : static_cast<int>(std::bit_width(n - 1)); }

bool ValidSlope(uint32_t v) { return v == 0 || v == 1; }
bool ValidCoupling(uint32_t v) { return v == 1 || v == 2; }
bool ValidImpedance(uint32_t v) { return v == 50 || v == 1000000; }

} // namespace

// ---- SuperRes rule ---------------------------------------------------------------------------------

int ZTCard::GetSuperResMaxExponent(uint32_t bits, int64_t length)
{
    // Two bounds apply: the depth's exponent less 5, and the bits still free below 24. A length of
    // 8192 on a 12-bit board gives min(13 - 5, 24 - 12) = 8, a largest factor of 256.
    int m = 0;
    // Without a depth there is nothing to average: only the board's own resolution.
    if (length >= 1)
        m = std::min(CeilLog2(static_cast<uint64_t>(length)) - 5, 24 - static_cast<int>(std::min<uint32_t>(bits, 24)));
    // A short depth makes the first bound negative: a length of 16 gives 4 - 5 = -1, which becomes
    // 0 and leaves 1 as the one factor on offer.
    return std::max(m, 0);
}

bool ZTCard::IsSuperResFactorOffered(int64_t factor) const
{
    // The sign is tested before the cast, because the lowest int64 turns into 2^63 as an unsigned
    // number and would pass as a power of two.
    if (factor < 1 || !std::has_single_bit(static_cast<uint64_t>(factor)))
        return false;
    const int exponent = std::countr_zero(static_cast<uint64_t>(factor));
    // The depth is pre-trigger plus post-trigger, so the same factor can be offered or not
    // depending on the sizes in force at the time of the call.
    return exponent <= GetSuperResMaxExponent(GetSampleBits(), GetPostTriggerSize() + GetPreTriggerSize());
}

// ---- save and template ---------------------------------------------------------------------------

ZTCompositeSettingValue* ZTCard::SaveSettings(ZTCompositeSettingValue* parent)
{
    auto* node = new ZTCompositeSettingValue("Card", parent);
    char number[16];
    // The stored name runs number and board name together, while the label in RestoreSettings puts
    // a space between them. RestoreSettings does not read this value back.
    std::snprintf(number, sizeof number, "Card%d", m_boardNumber);
    const std::string name = number + m_name;
    (new ZTStringSettingValue(node, "Name"))->SetString(&name);
    const int16_t rateIndex = GetSampleRateIndex();
    (new ZTShortSettingValue(node, "SampleRate"))->SetShort(&rateIndex);
    // Without a control there is no pending configuration to ask, and 0 is stored.
    const int32_t records = m_control ? static_cast<int32_t>(Pending().GetRecordCount()) : 0;
    (new ZTIntSettingValue(node, "MulRecCount"))->SetInt(&records);
    const bool referenceClock = (GetMode() & kModeReferenceClock) != 0;
    (new ZTBoolSettingValue(node, "ReferenceClock"))->SetBool(&referenceClock);
    const bool external = IsExternalClock();
    (new ZTBoolSettingValue(node, "ExternalClock"))->SetBool(&external);
    // The rate has a meaning on the external clock alone. RestoreSettings likewise looks for it
    // only after it has read a true "ExternalClock".
    if (external)
        (new ZTInt64SettingValue(node, "ExternalRate"))->SetInt64(&m_externalClockRate);
    const int32_t timeout = GetTriggerTimeout();
    (new ZTIntSettingValue(node, "TriggerTimeout"))->SetInt(&timeout);
    const uint32_t mode = GetMode();
    (new ZTUIntSettingValue(node, "Mode"))->SetUInt(&mode);
    const bool superRes = m_system && m_system->GetSuperResMode();
    (new ZTBoolSettingValue(node, "SuperResMode"))->SetBool(&superRes);
    if (superRes) {
        // The board's own factor: the tool bar's combo shows only the active system's.
        const int32_t factor = static_cast<int32_t>(GetSuperResFactor());
        (new ZTIntSettingValue(node, "SuperResBits"))->SetInt(&factor);
    }
    const auto [pre, post] = GetSizesToSave();
    bool preTrigger = false;
    // The bar's check box decides when it can be read. Without a bar, or when the bar gives no
    // answer, a pre-trigger size other than 0 counts as enabled.
    IZTSystemPropertyBar* bar = m_system ? m_system->GetSystemPropertyBar() : nullptr;
    if (!bar || !bar->GetPreTriggerCheck(&preTrigger))
        preTrigger = pre != 0;
    (new ZTBoolSettingValue(node, "EnablePreTrigger"))->SetBool(&preTrigger);
    // With the box clear the size is left out, and restorePre relies on that: an absent size
    // together with a clear flag is then a normal setup and not a gap to fill with a default.
    if (preTrigger)
        (new ZTInt64SettingValue(node, "PreTriggerSize"))->SetInt64(&pre);
    (new ZTInt64SettingValue(node, "PostTriggerSize"))->SetInt64(&post);

    for (int i = 0; i < GetTriggerCount(); ++i) {
        const ZTTrigger* trigger = m_triggers[static_cast<size_t>(i)].get();
        auto* t = new ZTCompositeSettingValue(TriggerNodeName(i + 1), node);
        const int32_t source = GetTriggerSourceCode(trigger);
        (new ZTIntSettingValue(t, "TriggerSource"))->SetInt(&source);
        const uint32_t slope = GetTriggerSlope(trigger);
        (new ZTUIntSettingValue(t, "TriggerSlope"))->SetUInt(&slope);
        const int32_t level = GetTriggerLevel(trigger);
        (new ZTIntSettingValue(t, "TriggerLevel"))->SetInt(&level);
        // These three values describe the external trigger input. RestoreTrigger stops before them
        // for another source, so they would not be read.
        if (source == kZTTriggerExternal) {
            const uint32_t coupling = GetTriggerCoupling(trigger);
            (new ZTUIntSettingValue(t, "TriggerCoupling"))->SetUInt(&coupling);
            const uint32_t range = GetTriggerRange(trigger);
            (new ZTUIntSettingValue(t, "TriggerRange"))->SetUInt(&range);
            const uint32_t impedance = GetTriggerImpedance(trigger);
            (new ZTUIntSettingValue(t, "TriggerImpedance"))->SetUInt(&impedance);
        }
    }
    return node;
}

void ZTCard::DeclareSettings(ZTCompositeSettingValue* parent)
{
    // The keys must match those SaveSettings can write, including the ones it writes only in some
    // states. A setting added there needs its line here and its step in RestoreSettings or
    // RestoreTrigger.
    auto* node = new ZTCompositeSettingValue("Card", parent);
    new ZTStringSettingValue(node, "Name");
    new ZTShortSettingValue(node, "SampleRate");
    new ZTIntSettingValue(node, "MulRecCount");
    new ZTBoolSettingValue(node, "ReferenceClock");
    new ZTBoolSettingValue(node, "ExternalClock");
    new ZTInt64SettingValue(node, "ExternalRate");
    new ZTInt64SettingValue(node, "PreTriggerSize");
    new ZTBoolSettingValue(node, "EnablePreTrigger");
    new ZTInt64SettingValue(node, "PostTriggerSize");
    new ZTIntSettingValue(node, "TriggerTimeout");
    new ZTUIntSettingValue(node, "Mode");
    new ZTBoolSettingValue(node, "SuperResMode");
    new ZTIntSettingValue(node, "SuperResBits");
    // The number of nodes is a constant and not this board's engine count. Nodes beyond
    // GetTriggerCount() are declared but not looked at by the restore.
    for (int i = 1; i <= kDeclaredTriggerNodes; ++i) {
        auto* t = new ZTCompositeSettingValue(TriggerNodeName(i), node);
        new ZTIntSettingValue(t, "TriggerSource");
        new ZTUIntSettingValue(t, "TriggerSlope");
        new ZTIntSettingValue(t, "TriggerLevel");
        new ZTUIntSettingValue(t, "TriggerCoupling");
        new ZTUIntSettingValue(t, "TriggerRange");
        new ZTUIntSettingValue(t, "TriggerImpedance");
    }
}

// ---- restore -------------------------------------------------------------------------------------

void ZTCard::RestoreSettings(ZTCompositeSettingValue* systemNode)
{
    char number[16];
    std::snprintf(number, sizeof number, "Card%d ", m_boardNumber);
    const std::string label = number + m_name;
    ZTCompositeSettingValue* node = ZTFindChildNode(systemNode, "Card");
    // There are three ways through: no node at all resets the board under a plain "Card" context,
    // a node that received no values resets it under the board's label, and a restored node is
    // applied key by key.
    if (!node) {
        RestoreAllDefaults();
        return;
    }
    if (!node->IsRestored()) {
        // The word "Restoring" stands twice, as in the program's other restore lines.
        Progress(label + ": Restoring " + "Restoring default values.");
        RestoreDefault({label, "All", kSelectAll, node});
        return;
    }
    IZTSystemPropertyBar* bar = m_system ? m_system->GetSystemPropertyBar() : nullptr;
    // Becomes true when the answer to a failed key was to reset the whole board. The flag travels
    // by pointer into ZTRestoreKey and RestoreTrigger, and the tests of it below keep stored
    // values from being laid over those defaults.
    bool allDefaulted = false;

    // One key: its setter when stored and accepted, its default when absent, the operator's
    // choice when refused or malformed.
    auto step = [&](const char* key, int selector, ZTRead read, auto apply) {
        ZTRestoreKey(*this, &allDefaulted, {label, key, selector, node}, read, apply);
    };
    auto report = [&](const char* key, int selector) {
        if (!allDefaulted)
            allDefaulted = ReportRestoreFailure({label, key, selector, node});
    };

    // The rate index belongs to the mode's table, so the mode goes first with the index at hand.
    if (!allDefaulted)
        Progress(label + ": Restoring SampleRate");
    int16_t rateIndex = -1;
    // Both keys are read before either is applied, since SetMode wants the rate index together
    // with the mode. It gets -1 when the file holds no usable index.
    const ZTRead rateRead = ZTReadKey(node, "SampleRate", &rateIndex);
    uint32_t mode = 0;
    // SetMode takes 16 bits. Without this bound a stored 0x10001 would be cut to 1 and applied as
    // if the setup had asked for that mode.
    const ZTRead modeRead = ZTReadKey(node, "Mode", &mode, [](uint32_t v) { return v <= 0xFFFF; });
    step("Mode", kSelectMode, modeRead,
         [&] { return SetMode(static_cast<uint16_t>(mode), rateRead == ZTRead::Value ? rateIndex : int16_t{-1}); });
    step("SampleRate", kSelectSampleRate, rateRead, [&] { return SetSampleRateIndex(rateIndex, false); });

    // The clock steps hold when the board runs on the clock the setup names, whatever a setter
    // answered: a board without a reference clock has it off already, and one on its external
    // clock must leave it for "ExternalClock=0".
    bool referenceClock = false;
    step("ReferenceClock", kSelectReferenceClock, ZTReadKey(node, "ReferenceClock", &referenceClock), [&] {
        SetReferenceClock(referenceClock);
        return ((GetMode() & kModeReferenceClock) != 0) == referenceClock;
    });

    // The test uses the mode the board has now, not the stored flag. While the reference clock is
    // on, the external clock keys are not even read, so a missing or bad one causes no report.
    if (!(GetMode() & kModeReferenceClock)) {
        bool external = false;
        const ZTRead externalRead = ZTReadKey(node, "ExternalClock", &external);
        // This step only ever leaves the external clock. A stored true, or a board that is already
        // off it, counts as done without a call; going onto the external clock happens below,
        // where its rate is at hand.
        step("ExternalClock", kSelectExternalClock, externalRead,
             [&] { return external || !IsExternalClock() || SelectInternalClock(); });
        if (externalRead == ZTRead::Value && external && !allDefaulted) {
            // Stays in force when "ExternalRate" is absent, so such a setup runs at 1000000 if the
            // board accepts it.
            int64_t rate = 1000000;
            const ZTRead r = ZTReadKey(node, "ExternalRate", &rate);
            // The check works on a copy, so rate still holds the stored number for the bar and for
            // SetExternalClockRate.
            int64_t limited = rate;
            // A clamp is a refusal: the board would run at a rate the setup never held.
            if (r == ZTRead::Malformed || ::CheckExtRateLimitEx(m_handle, &limited) == 0) {
                report("ExternalRate", kSelectExternalRate);
            } else {
                if (bar)
                    bar->SetExtClockRate(rate);
                if (!SetExternalClockRate(rate, static_cast<int>(GetSkipCount())))
                    report("ExternalRate", kSelectExternalRate);
            }
        }
    }
    // The bar is given the mode read back from the board, which can differ from the stored one
    // after a refusal.
    if (bar)
        bar->SelectMode(GetMode());

    bool superRes = false;
    const ZTRead superResRead = ZTReadKey(node, "SuperResMode", &superRes);
    // Nothing is applied in this step; it exists so that an absent or malformed flag gets the
    // usual handling. The switch itself waits until the factor has been read as well.
    step("SuperResMode", kSelectSuperResMode, superResRead, [] { return true; });
    if (!allDefaulted && m_system) {
        if (superResRead == ZTRead::Value && superRes) {
            int32_t factor = 1;
            const ZTRead factorRead =
                ZTReadKey(node, "SuperResBits", &factor, [this](int32_t v) { return IsSuperResFactorOffered(v); });
            step("SuperResBits", kSelectSuperResBits, factorRead, [&] {
                // ToggleSuperRes flips the state instead of setting it, so it is called only when
                // the present state differs from the stored one. It also comes before the factor,
                // which is then set on a system already in SuperRes mode.
                if (!m_system->GetSuperResMode())
                    ZTGetCardServices().ToggleSuperRes(this);
                ZTGetCardServices().SetSuperResFactor(this, static_cast<uint32_t>(factor), true);
                return true;
            });
        } else if (m_system->GetSuperResMode()) {
            ZTGetCardServices().ToggleSuperRes(this);
        }
    }

    bool preTrigger = false;
    if (!allDefaulted) {
        Progress(label + ": Restoring EnablePreTrigger");
        // A malformed flag is treated as off and reported, while an absent one is off without a
        // report.
        if (ZTReadKey(node, "EnablePreTrigger", &preTrigger) == ZTRead::Malformed) {
            preTrigger = false;
            report("EnablePreTrigger", kSelectEnablePreTrigger);
        }
        if (bar && !allDefaulted)
            bar->SetPreTrigger(preTrigger);
    }

    int64_t pre = 0;
    int64_t post = 0;
    const ZTRead preRead = ZTReadKey(node, "PreTriggerSize", &pre);
    const ZTRead postRead = ZTReadKey(node, "PostTriggerSize", &post);
    auto restorePre = [&] {
        // SaveSettings writes exactly this combination for a board without pre-trigger. Going on
        // would make the step treat the missing size as a failure and fetch a default.
        if (preRead == ZTRead::Absent && !preTrigger)
            return;
        step("PreTriggerSize", kSelectPreTriggerSize, preRead, [&] { return SetPreTriggerSize(pre); });
        if (bar)
            bar->UpdateDepthControls();
    };
    auto restorePost = [&] {
        step("PostTriggerSize", kSelectPostTriggerSize, postRead, [&] { return SetPostTriggerSize(post); });
    };
    // The segment passes through the smaller of the two intermediate sizes, so neither step
    // meets the board's segment limit on the way. The stored sizes may be anything a file holds:
    // the sums saturate instead of overflowing (the setters refuse such sizes).
    const int64_t storedPre = preRead == ZTRead::Value ? pre : 0;
    // A size that was not read counts as 0 here, which only influences the order of the two steps;
    // each step still handles its own missing or bad key.
    const int64_t storedPost = postRead == ZTRead::Value ? post : 0;
    // An addition can overflow only when both operands have the same sign, so the sign of b is
    // enough to choose the end to saturate at.
    const auto sum = [](int64_t a, int64_t b) {
        int64_t r = 0;
        return __builtin_add_overflow(a, b, &r) ? (b > 0 ? INT64_MAX : INT64_MIN) : r;
    };
    // Example: the board has pre 1000 and post 4000, the setup pre 3000 and post 500. Pre first
    // would pass through 3000 + 4000 = 7000, post first through 1000 + 500 = 1500, so post goes
    // first.
    if (sum(GetPostTriggerSize(), storedPre) <= sum(GetPreTriggerSize(), storedPost)) {
        restorePre();
        restorePost();
    } else {
        restorePost();
        restorePre();
    }

    int32_t records = -1;
    step("MulRecCount", kSelectRecordCount, ZTReadKey(node, "MulRecCount", &records),
         [&] { return SetRecordCount(records); });
    int32_t timeout = 0;
    // Every value from -1 up is accepted. The setter's answer is not used, so the predicate is the
    // one place where a stored timeout can be refused.
    step("TriggerTimeout", kSelectTriggerTimeout,
         ZTReadKey(node, "TriggerTimeout", &timeout, [](int32_t v) { return v >= -1; }), [&] {
             SetTriggerTimeout(timeout);
             return true;
         });
    if (bar)
        bar->UpdateControls();

    for (int i = 0; i < GetTriggerCount(); ++i)
        RestoreTrigger(i, node, label, &allDefaulted);

    if (bar) {
        bool advanced = false;
        // Index 0 is left out because the first engine alone is ordinary triggering. Source codes
        // 1, 0 give false and 1, 2 give true.
        for (int i = 1; i < GetTriggerCount(); ++i)
            advanced = advanced || GetTriggerSourceCode(m_triggers[static_cast<size_t>(i)].get()) != 0;
        bar->SetAdvancedTriggering(advanced);
    }
    if (m_system)
        m_system->UpdatePropertyBar();
}

void ZTCard::RestoreTrigger(int index, ZTCompositeSettingValue* cardNode, const std::string& label, bool* allDefaulted)
{
    // A failure in an earlier engine may already have reset the board, so the flag is tested again
    // for each engine.
    if (*allDefaulted)
        return;
    // The index is not checked here; the caller's loop keeps it below GetTriggerCount().
    ZTTrigger* trigger = m_triggers[static_cast<size_t>(index)].get();
    ZTCompositeSettingValue* node = ZTFindChildNode(cardNode, TriggerNodeName(index + 1));
    // A setup written for fewer engines has no node for the later ones. Those get their defaults
    // instead of keeping what they were set to before, and the info then carries a null node.
    if (!node || !node->IsRestored()) {
        Progress(label + ": Restoring Trigger Settings");
        RestoreTriggerDefaults(index, {label, "Trigger Settings", kSelectAll, node});
        return;
    }
    auto step = [&](const char* key, int selector, ZTRead read, auto apply) {
        ZTRestoreKey(*this, allDefaulted, {label, key, selector, node}, read, apply);
    };

    int32_t source = 1;
    // A channel number the card does not have has nothing to refer to: refused, not disabled.
    const ZTRead sourceRead = ZTReadKey(node, "TriggerSource", &source,
                                        [this](int32_t v) { return v >= kZTTriggerExternal && v <= m_channelCount; });
    // The predicate has already limited the code to the external trigger, disabled and the card's
    // own channels before DecodeSource turns it into the item SetSource takes.
    step("TriggerSource", kSelectTriggerSource, sourceRead, [&] { return trigger->SetSource(DecodeSource(source)); });
    uint32_t slope = 0;
    step("TriggerSlope", kSelectTriggerSlope, ZTReadKey(node, "TriggerSlope", &slope, ValidSlope),
         [&] { return SetTriggerSlope(trigger, slope); });
    int32_t level = 0;
    step("TriggerLevel", kSelectTriggerLevel, ZTReadKey(node, "TriggerLevel", &level),
         [&] { return SetTriggerLevel(level, trigger); });
    // A source that was absent, malformed or refused by the predicate ends here too, since it does
    // not establish that the external input is in use.
    if (sourceRead != ZTRead::Value || source != kZTTriggerExternal)
        return;
    // One variable serves three reads. That works because each step uses its value before the next
    // read overwrites it; the lambdas hold a reference, so a delayed apply would see a later key's
    // number.
    uint32_t value = 0;
    step("TriggerCoupling", kSelectTriggerCoupling, ZTReadKey(node, "TriggerCoupling", &value, ValidCoupling),
         [&] { return SetTriggerCoupling(trigger, value); });
    step("TriggerRange", kSelectTriggerRange,
         ZTReadKey(node, "TriggerRange", &value, [](uint32_t v) { return v > 0; }),
         [&] { return SetTriggerRange(trigger, value); });
    step("TriggerImpedance", kSelectTriggerImpedance, ZTReadKey(node, "TriggerImpedance", &value, ValidImpedance),
         [&] { return SetTriggerImpedance(trigger, value); });
}

// One trigger back to its block of the default configuration: the default source for the first
// trigger, none for the others.
void ZTCard::RestoreTriggerDefaults(int index, const ZTRestoreDefaultInfo& info)
{
    ZTTrigger* trigger = m_triggers[static_cast<size_t>(index)].get();
    DrevikTriggerConfig d{};
    // The default configuration numbers its trigger blocks from 1. If there is no such block, the
    // engine is left exactly as it is and no progress text appears.
    if (!m_defaultConfig || !m_defaultConfig->GetTrigger(static_cast<uint32_t>(index) + 1, d))
        return;
    Progress(info.context + ": Restoring default value for " + info.key);
    trigger->SetSource(index == 0 ? DecodeSource(d.source) : ZTItemData::Code(kZTTriggerDisabled));
    SetTriggerSlope(trigger, d.condition);
    SetTriggerLevel(d.level, trigger);
    SetTriggerCoupling(trigger, d.extCoupling);
    SetTriggerRange(trigger, d.extRangeMv);
    SetTriggerImpedance(trigger, d.extImpedance);
    if (m_system)
        m_system->UpdatePropertyBar();
}

// ---- defaults and the operator's answer ------------------------------------------------------------

void ZTCard::RestoreDefault(const ZTRestoreDefaultInfo& info)
{
    // Order in which a reset of everything runs. The list may hold single selectors only:
    // kSelectAll among them would make the function call itself without end.
    static constexpr int kAllOrder[] = {kSelectSampleRate,    kSelectMode,          kSelectExternalClock,
                                        kSelectReferenceClock, kSelectExternalRate,  kSelectPostTriggerSize,
                                        kSelectRecordCount,   kSelectTriggerTimeout, kSelectPreTriggerSize,
                                        kSelectTriggerSource, kSelectTriggerSlope,  kSelectTriggerLevel};
    // Each entry goes through the whole function again under the same context and key, so the
    // progress text stays the same while the property bar is refreshed after each setting.
    if (info.selector == kSelectAll) {
        for (int selector : kAllOrder)
            RestoreDefault({info.context, info.key, selector, info.node});
        return;
    }
    // With no control or no default configuration nothing changes, and the property bar is not
    // refreshed either.
    const ZTBoardConfig* d = m_defaultConfig.get();
    if (!m_control || !d)
        return;
    Progress(info.context + ": Restoring default value for " + info.key);
    // The default depths are divided by this factor before they go to the setters: a default of
    // 8192 at factor 4 asks for 2048.
    const int64_t factor = GetSuperResFactor();
    // Calls apply for each engine that has a block in the default configuration and leaves the
    // others alone.
    auto eachTrigger = [&](auto apply) {
        for (int i = 0; i < GetTriggerCount(); ++i) {
            DrevikTriggerConfig t{};
            if (d->GetTrigger(static_cast<uint32_t>(i) + 1, t))
                apply(m_triggers[static_cast<size_t>(i)].get(), t);
        }
    };
    switch (info.selector) {
    case kSelectSampleRate: SetSampleRateIndex(-1, false); break;
    // The current rate index goes along with the default mode, as SetMode needs an index for the
    // new mode's table.
    case kSelectMode: SetMode(static_cast<uint16_t>(d->GetMode()), GetSampleRateIndex()); break;
    // The condition is a chain of attempts: if the first SelectInternalClock fails, the rate index
    // is set to 0, and only when that succeeds is the internal clock tried a second time.
    case kSelectExternalClock:
        // The clock the board was built with: off the external clock unless that is where it
        // started. The external clock's own rate entry has no rate to run at: the first entry.
        if (IsExternalClock() && !d->GetExternalClock() && !SelectInternalClock() && SetSampleRateIndex(0, true))
            SelectInternalClock();
        break;
    case kSelectReferenceClock: SetReferenceClock(false); break;
    case kSelectExternalRate:
        // Starts from 10000000 and lets the check bring it to something the board can run at. A
        // clamp is welcome here, unlike in RestoreSettings, because no stored value is being
        // promised.
        if (IsExternalClock()) {
            int64_t rate = 10000000;
            ::CheckExtRateLimitEx(m_handle, &rate);
            SetExternalClockRate(rate, static_cast<int>(GetSkipCount()));
        }
        break;
    case kSelectPostTriggerSize: SetPostTriggerSize(d->GetPostTriggerSize() / factor); break;
    case kSelectRecordCount:
        // Multiple-record mode asks for as many records as the control allows; in the other modes
        // the count goes to 0.
        SetRecordCount(IsMultipleRecordMode() ? static_cast<int>(m_control->GetMaxRecordCount()) : 0);
        break;
    case kSelectTriggerTimeout:
        // The setter runs first, then the bar is told to apply the trigger timeout if there is a
        // bar.
        SetTriggerTimeout(10000);
        if (IZTSystemPropertyBar* bar = m_system ? m_system->GetSystemPropertyBar() : nullptr)
            bar->ApplyTriggerTimeout();
        break;
    case kSelectPreTriggerSize:
        SetPreTriggerSize(IsMultipleRecordMode() ? 0 : d->GetPostTriggerSize() / factor);
        break;
    case kSelectTriggerSource:
        if (!m_triggers.empty()) {
            DrevikTriggerConfig t{};
            if (d->GetTrigger(1, t))
                m_triggers[0]->SetSource(DecodeSource(t.source));
            // The engines after the first are disabled even when the default configuration has no
            // block for the first one.
            for (size_t i = 1; i < m_triggers.size(); ++i)
                m_triggers[i]->SetSource(ZTItemData::Code(kZTTriggerDisabled));
        }
        break;
    case kSelectTriggerSlope:
        eachTrigger([&](ZTTrigger* tr, const DrevikTriggerConfig& t) { SetTriggerSlope(tr, t.condition); });
        break;
    case kSelectTriggerLevel:
        eachTrigger([&](ZTTrigger* tr, const DrevikTriggerConfig& t) { SetTriggerLevel(t.level, tr); });
        break;
    case kSelectTriggerCoupling:
        eachTrigger([&](ZTTrigger* tr, const DrevikTriggerConfig& t) { SetTriggerCoupling(tr, t.extCoupling); });
        break;
    case kSelectTriggerRange:
        eachTrigger([&](ZTTrigger* tr, const DrevikTriggerConfig& t) { SetTriggerRange(tr, t.extRangeMv); });
        break;
    case kSelectTriggerImpedance:
        eachTrigger([&](ZTTrigger* tr, const DrevikTriggerConfig& t) { SetTriggerImpedance(tr, t.extImpedance); });
        break;
    default: break; // SuperRes mode and factor: only the refresh below
    }
    if (m_system)
        m_system->UpdatePropertyBar();
}

void ZTCard::RestoreAllDefaults() { RestoreDefault({"Card", "All", kSelectAll, nullptr}); }

// The selector passed last tells the shared helper which one stands for the whole board. Callers
// keep the answer as allDefaulted, so true ends the key by key restore.
bool ZTCard::ReportRestoreFailure(const ZTRestoreDefaultInfo& info)
{ return ZTAnswerRestoreFailure(*this, info, kSelectAll); }
