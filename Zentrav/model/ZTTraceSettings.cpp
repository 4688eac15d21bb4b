// A trace's "Trace %02d" node inside its display's node: its drawing settings and the waveform
// parameters and reference levels of the display's analysis range on the channel's buffer.
//
// A stored value the drawing cannot use (a scale or position that is no finite number, a style or
// width beyond what the style page offers, a malformed text) is never applied: it goes to the
// operator like a refusal.
#include "model/ZTTrace.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>

#include "model/SettingValue.h"
#include "model/ZTRestoreDefaultInfo.h"
#include "model/ZTSettingRead.h"
#include "model/ZTSystemServices.h"

namespace {

// Builds the key under which a trace is saved and looked up, so 7 gives "Trace 07" and 12 gives
// "Trace 12". Changing the format would make existing nodes impossible to find.
std::string TraceNodeName(int number)
{
    char name[32];
    std::snprintf(name, sizeof name, "Trace %02d", number);
    return name;
}

void Progress(const std::string& text) { ZTGetSystemServices().SetRestoreProgressText(text); }

// A reference level in hundredths of a percent, as the node keeps it; saturated to the leaf's kind.
int16_t ReferenceWord(double percent)
{
    // Adding 0.5 before the cast cuts off the fraction makes 90.0 percent 9000.5 and then 9000. A
    // level of 400 percent gives 40000.5 and is stored as 32767.
    const double v = percent * 100.0 + 0.5;
    // Written as a negated comparison so that NaN, which compares false with everything, also ends
    // here and never reaches the cast, where it would be undefined behavior.
    if (!(v > SHRT_MIN))
        return SHRT_MIN;
    if (v >= SHRT_MAX)
        return SHRT_MAX;
    return static_cast<int16_t>(v);
}

// The two arrays run in parallel: entry i of one belongs to entry i of the other. SaveRange and
// RestoreRange both walk them, so they must be reordered together.
constexpr int32_t kReferenceIndexes[] = {3, 2, 1};
constexpr const char* kReferenceKeys[] = {"WFP Ref High", "WFP Ref Mid", "WFP Ref Low"};

} // namespace

// Builds the trace's node under displayNode and fills one leaf per setting. The drawing settings
// are written without a lock. The range part is left out when there is no display or the buffer
// stays locked past the wait, and RestoreRange treats such absent keys as nothing to do.
void ZTTrace::Save(ZTCompositeSettingValue* displayNode)
{
    auto* node = new ZTCompositeSettingValue(TraceNodeName(m_channel->GetChannelNumber()), displayNode);
    const std::string name = m_channel->GetChannelName();
    (new ZTStringSettingValue(node, "ChannelName"))->SetString(&name);
    const double scale = GetVerticalScale();
    (new ZTDoubleSettingValue(node, "VerticalScale", DBL_MAX))->SetDouble(&scale);
    const bool visible = IsVisible();
    (new ZTBoolSettingValue(node, "Visible"))->SetBool(&visible);
    (new ZTDoubleSettingValue(node, "VerticalPosition", DBL_MAX))->SetDouble(&m_position);
    const uint32_t color = m_channel->GetTraceColor();
    (new ZTUIntSettingValue(node, "TraceColor"))->SetUInt(&color);
    const uint32_t printColor = m_channel->GetPrintColor();
    (new ZTUIntSettingValue(node, "TraceColorForPrint"))->SetUInt(&printColor);
    (new ZTBoolSettingValue(node, "ConnectDots"))->SetBool(&m_connectDots);
    const uint32_t drawStyle = static_cast<uint32_t>(m_drawStyle);
    (new ZTUIntSettingValue(node, "DrawStyle"))->SetUInt(&drawStyle);
    const uint32_t penWidth = static_cast<uint32_t>(m_penWidth);
    (new ZTUIntSettingValue(node, "PenWidth"))->SetUInt(&penWidth);
    const uint32_t penStyle = static_cast<uint32_t>(m_penStyle);
    (new ZTUIntSettingValue(node, "PenStyle"))->SetUInt(&penStyle);
    const bool shade = GetDisplayFlag(2) != 0;
    (new ZTBoolSettingValue(node, "RangeShade"))->SetBool(&shade);
    (new ZTByteSettingValue(node, "AlphaConstant"))->SetByte(&m_alpha);

    // The range reads the buffer's data object, which a fetch may be resizing: only under the
    // buffer's shared lock.
    if (!m_display || !m_channel->LockShared(kZTTraceReleaseLockMs))
        return;
    // The pointer lives only inside this if, so the range is released before the lock is given up.
    if (const std::shared_ptr<IZTTraceRange> range = m_channel->GetRange(m_display->GetRangeCookie()))
        SaveRange(range.get(), node);
    m_channel->UnlockShared();
}

// The caller must hold the shared lock, since every read here goes to the buffer's data object.
void ZTTrace::SaveRange(IZTTraceRange* range, ZTCompositeSettingValue* node)
{
    std::vector<bool> checks;
    if (range->GetParameterChecks(&checks)) {
        // Bit i stands for parameter i + 1, so checks of on, off, on give 1 + 4 = 5. Only the
        // first 32 parameters fit; the bound also keeps the shift within the width of the word.
        uint32_t mask = 0;
        for (size_t i = 0; i < checks.size() && i < 32; ++i)
            mask |= checks[i] ? 1u << i : 0u;
        (new ZTUIntSettingValue(node, "WFP Param"))->SetUInt(&mask);
    }
    // Starts at 0 because the result is not tested: if the read fails, 0 is what gets stored.
    int32_t method = 0;
    range->GetCalculateReferencesMethod(&method);
    const int16_t methodWord = static_cast<int16_t>(method);
    (new ZTShortSettingValue(node, "WFP Method"))->SetShort(&methodWord);
    for (int i = 0; i < 3; ++i) {
        double level = 0.0;
        range->GetReference(kReferenceIndexes[i], &level);
        const int16_t word = ReferenceWord(level);
        (new ZTShortSettingValue(node, kReferenceKeys[i]))->SetShort(&word);
    }
}

// Creates the same leaves as Save but without values, and uses no member of the trace, only the
// number passed in. A key added to Save needs the same name and kind here.
void ZTTrace::DeclareSettings(ZTCompositeSettingValue* displayNode, int traceNumber)
{
    auto* node = new ZTCompositeSettingValue(TraceNodeName(traceNumber), displayNode);
    new ZTStringSettingValue(node, "ChannelName");
    new ZTDoubleSettingValue(node, "VerticalScale", DBL_MAX);
    new ZTBoolSettingValue(node, "Visible");
    new ZTDoubleSettingValue(node, "VerticalPosition", DBL_MAX);
    new ZTUIntSettingValue(node, "TraceColor");
    new ZTUIntSettingValue(node, "TraceColorForPrint");
    new ZTBoolSettingValue(node, "ConnectDots");
    new ZTUIntSettingValue(node, "DrawStyle");
    new ZTUIntSettingValue(node, "PenWidth");
    new ZTUIntSettingValue(node, "PenStyle");
    new ZTBoolSettingValue(node, "RangeShade");
    new ZTByteSettingValue(node, "AlphaConstant");
    new ZTUIntSettingValue(node, "WFP Param");
    new ZTShortSettingValue(node, "WFP Method");
    for (const char* key : kReferenceKeys)
        new ZTShortSettingValue(node, key);
}

// Applies the stored settings one key at a time. ZTReadKey reads and checks a value into a local,
// then ZTRestoreKey receives the outcome together with the code that would apply it. A node that
// is missing or was not restored sends the whole trace to its defaults.
void ZTTrace::Restore(ZTCompositeSettingValue* displayNode)
{
    const std::string label = TraceNodeName(m_channel->GetChannelNumber());
    ZTCompositeSettingValue* node = ZTFindChildNode(displayNode, label);
    if (!node || !node->IsRestored()) {
        // The word "Restoring" stands twice, as in the program's other restore lines.
        Progress(label + ": Restoring " + "Restoring default values.");
        RestoreDefault({label, "All", kSelectAll, node});
        return;
    }
    // Shared by all the steps through its address. Once it is set, the range is left alone at the
    // end.
    bool allDefaulted = false;
    // Bundles what each key has in common. The selector tells RestoreDefault which single setting
    // to reset if this key's value cannot be used.
    auto step = [&](const char* key, int selector, ZTRead read, auto apply) {
        ZTRestoreKey(*this, &allDefaulted, {label, key, selector, node}, read, apply);
    };
    auto finite = [](double v) { return std::isfinite(v); };

    double scale = 0.0;
    // The scale must be above zero and fit a float: 0.0, NaN and 1e39 are all rejected, while 0.5
    // passes.
    step("VerticalScale", kSelectVerticalScale,
         ZTReadKey(node, "VerticalScale", &scale, [](double v) { return std::isfinite(v) && v > 0.0 && v <= FLT_MAX; }),
         [&] {
             SetVerticalScale(scale);
             return true;
         });
    bool flag = false;
    step("Visible", kSelectVisible, ZTReadKey(node, "Visible", &flag), [&] {
        SetVisible(flag);
        return true;
    });
    double position = 0.0;
    step("VerticalPosition", kSelectVerticalPosition, ZTReadKey(node, "VerticalPosition", &position, finite), [&] {
        SetPosition(position);
        return true;
    });
    // Reused by several steps. This works because each ZTReadKey call, being an argument, has
    // finished before step runs the lambda that reads the variable by reference.
    uint32_t value = 0;
    step("TraceColor", kSelectTraceColor, ZTReadKey(node, "TraceColor", &value), [&] {
        m_channel->SetTraceColor(value);
        return true;
    });
    step("TraceColorForPrint", kSelectPrintColor, ZTReadKey(node, "TraceColorForPrint", &value), [&] {
        m_channel->SetPrintColor(value);
        return true;
    });
    step("ConnectDots", kSelectConnectDots, ZTReadKey(node, "ConnectDots", &flag), [&] {
        SetConnectDots(flag);
        return true;
    });
    // The limit is tested on the unsigned value, so a negative style saved through the cast, such
    // as -1 stored as 4294967295, is rejected before it is cast back.
    step("DrawStyle", kSelectDrawStyle,
         ZTReadKey(node, "DrawStyle", &value, [](uint32_t v) { return v <= kMaxDrawStyle; }), [&] {
             SetDrawStyle(static_cast<int32_t>(value));
             return true;
         });
    step("PenWidth", kSelectPenWidth, ZTReadKey(node, "PenWidth", &value, [](uint32_t v) { return v <= kMaxPenWidth; }),
         [&] {
             SetPenWidth(static_cast<int32_t>(value));
             return true;
         });
    step("PenStyle", kSelectPenStyle, ZTReadKey(node, "PenStyle", &value, [](uint32_t v) { return v <= kMaxPenStyle; }),
         [&] {
             SetPenStyle(static_cast<int32_t>(value));
             return true;
         });
    step("RangeShade", kSelectRangeShade, ZTReadKey(node, "RangeShade", &flag), [&] {
        SetDisplayFlag(2, flag ? 1 : 0);
        return true;
    });
    uint8_t alpha = 0;
    step("AlphaConstant", kSelectAlpha, ZTReadKey(node, "AlphaConstant", &alpha), [&] {
        SetAlpha(alpha);
        return true;
    });

    // RestoreRange uses m_display without testing it, so the test has to be here.
    if (!allDefaulted && m_display)
        RestoreRange(node, label);
}

// The waveform parameters have no defaults and no progress lines: an absent key leaves the range
// as it is; a malformed or refused one is reported and leaves it as it is too. The range is used
// only under the buffer's shared lock, and no report waits for the operator while it is held.
void ZTTrace::RestoreRange(ZTCompositeSettingValue* node, const std::string& label)
{
    // Tracks whether this function holds the lock at this moment; the lock is dropped and taken
    // again around each report.
    bool locked = m_channel->LockShared(kZTTraceReleaseLockMs);
    // The range goes with its pointer: every data-object reference the restore took is released.
    const std::shared_ptr<IZTTraceRange> range = locked ? m_channel->GetRange(m_display->GetRangeCookie()) : nullptr;
    // Without a range the keys below are skipped without a report. The lock may still be held in
    // that case, and the end of the function releases it.
    bool stop = !range;
    // Handles one key: absent means nothing to do, a good value is applied, and a malformed or
    // refused one falls through to the report. Once stop is set, the remaining keys are skipped.
    auto wfp = [&](const char* key, ZTRead read, auto apply) {
        if (stop || read == ZTRead::Absent)
            return;
        if (read == ZTRead::Value && apply())
            return;
        // Released before the report because the operator may take any length of time to answer,
        // and a fetch needs the buffer meanwhile.
        m_channel->UnlockShared();
        locked = false;
        // A true answer ends the range restore. Otherwise the lock must be regained before the
        // next key, and failing to get it ends the restore too.
        stop = ReportRestoreFailure({label, key, kSelectNone, node});
        if (!stop) {
            locked = m_channel->LockShared(kZTTraceReleaseLockMs);
            stop = !locked;
        }
    };
    // With a mask of 5, parameter 1 is checked, 2 unchecked and 3 checked, and the loop ends at
    // bit 3. A refused parameter does not stop the others; it only makes the key as a whole count
    // as refused.
    uint32_t mask = 0;
    wfp("WFP Param", ZTReadKey(node, "WFP Param", &mask), [&] {
        bool ok = true;
        // Up to the highest set bit only: later parameters keep their state.
        for (int bit = 0; bit < 32 && (mask >> bit) != 0; ++bit)
            ok = range->PutParameterChecked(bit + 1, (mask >> bit) & 1u) && ok;
        return ok;
    });
    int16_t word = 0;
    wfp("WFP Method", ZTReadKey(node, "WFP Method", &word),
        [&] { return range->PutCalculateReferencesMethod(word); });
    // Reverses the scaling done on saving: 9000 becomes 90.0 percent. The variable is shared with
    // the method key, and each read finishes before its value is applied.
    for (int i = 0; i < 3; ++i)
        wfp(kReferenceKeys[i], ZTReadKey(node, kReferenceKeys[i], &word),
            [&] { return range->PutReference(kReferenceIndexes[i], word / 100.0); });
    // False when a report dropped the lock and it was not taken again; unlocking then would
    // release a lock this function does not hold.
    if (locked)
        m_channel->UnlockShared();
}

// Resets the one setting named by the selector, or all of them in a fixed order. The node is only
// handed on, so it may be null.
void ZTTrace::RestoreDefault(const ZTRestoreDefaultInfo& info)
{
    static constexpr int kAllOrder[] = {kSelectName,      kSelectVerticalScale, kSelectVisible,   kSelectVerticalPosition,
                                        kSelectTraceColor, kSelectPrintColor,    kSelectConnectDots, kSelectDrawStyle,
                                        kSelectPenWidth,  kSelectPenStyle,      kSelectRangeShade, kSelectAlpha};
    // Calls itself once per entry. The list does not contain kSelectAll, so the recursion goes one
    // level deep.
    if (info.selector == kSelectAll) {
        for (int selector : kAllOrder)
            RestoreDefault({info.context, info.key, selector, info.node});
        return;
    }
    // The selector RestoreRange reports with: its keys have no default, so nothing changes and no
    // progress text appears.
    if (info.selector == kSelectNone)
        return;
    Progress(info.context + ": Restoring default value for " + info.key);
    switch (info.selector) {
    // These three share one call on the channel, so a full reset makes it three times.
    case kSelectName:
    case kSelectTraceColor:
    case kSelectPrintColor: m_channel->RestoreStandardNumber(); break;
    case kSelectVerticalScale: SetVerticalScale(1.0); break;
    case kSelectVisible: SetVisible(true); break;
    case kSelectVerticalPosition: SetPosition(0.0); break;
    case kSelectConnectDots: SetConnectDots(true); break;
    case kSelectDrawStyle: SetDrawStyle(1); break;
    case kSelectPenWidth: SetPenWidth(0); break;
    case kSelectPenStyle: SetPenStyle(0); break;
    case kSelectRangeShade: SetDisplayFlag(2, 0); break;
    case kSelectAlpha: SetAlpha(kDefaultAlpha); break;
    default: break;
    }
}

void ZTTrace::RestoreAllDefaults() { RestoreDefault({"Trace", "All", kSelectAll, nullptr}); }

// The result tells the caller whether to stop: RestoreRange skips its remaining keys on true.
bool ZTTrace::ReportRestoreFailure(const ZTRestoreDefaultInfo& info)
{ return ZTAnswerRestoreFailure(*this, info, kSelectAll); }

// Looks at numbers 0 to 63 and keeps the highest one whose node was restored. Gaps do not end the
// search: with 1 and 5 restored it gives 5. A result of 0 means either trace 0 or none at all.
int FindLastRestoredTrace(ZTCompositeSettingValue* displayNode)
{
    int last = 0;
    for (int number = 0; number < 64; ++number) {
        const ZTCompositeSettingValue* node = ZTFindChildNode(displayNode, TraceNodeName(number));
        if (node && node->IsRestored())
            last = number;
    }
    return last;
}
