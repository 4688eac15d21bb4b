// The spectrum view's "FFT View %02d" node and its traces' "FFT Trace %02d" nodes: saving, the
// declared template, restoring, and the defaults a missing node falls back to.
#include "views/CAxCntrItem.h" // first: the control's header includes the dispatch adapter
#include "views/CVistrelWrapper.h"
#include "views/ZTAxView.h"

#include "views/CAxTrace.h"
#include "views/ZTViewServices.h"
#include "views/ZTWindowHelpers.h"

#include "engine/IDirectZentravBuffer.h"
#include "model/SettingLayout.h"
#include "model/SettingValue.h"
#include "model/ZTChannel.h"
#include "model/ZTSettingRead.h"
#include "model/ZTSystem.h"
#include "ui/childframe.h"
#include "fourvex.h"
#include "vorngraphics.h"
#include "win/sinks.h"

#include <cfloat>
#include <cmath>

namespace {

// The view's selectors of RestoreDefault.
constexpr int kSelPersistence = 0;
constexpr int kSelCursor1 = 1;
constexpr int kSelCursor2 = 2;
constexpr int kSelGridLines = 3;
constexpr int kSelGridColor = 4;
constexpr int kSelBackground = 5;
constexpr int kSelFramePlacement = 6;
// RestoreDefault gives 7 to 10 no setting of their own: each value from 7 to 11 sets up the first
// trace.
constexpr int kSelFirstTraces = 7;
// It is also the upper end of the trace range, so a full restore sets up the traces first and then
// passes each of the wants() tests.
constexpr int kSelAll = 11;
// The trace's: 0 and 1 both mean its visibility.
constexpr int kTraceSelVisible = 1;

constexpr std::uint32_t kDefaultGridColor = 0x00FFFF;
constexpr std::uint32_t kDefaultBackColor = 0x000000;
// The restore's closing beep.
constexpr unsigned kRestoredBeep = 15000;

void Progress(const std::string& text) { ZTGetViewServices().SetRestoreProgressText(text); }

// Takes null, so the result of ZTFindChildNode can go straight in. A node that exists but was not
// restored counts the same as a missing one.
bool IsRestoredNode(const ZTCompositeSettingValue* node) { return node && node->IsRestored(); }

// A stored double that is a number; anything else counts as missing.
bool ReadFinite(const ZTCompositeSettingValue* node, const char* key, double* out)
{
    return ZTReadKey(node, key, out, [](double v) { return std::isfinite(v); }) == ZTRead::Value;
}

} // namespace

// ---- trace ---------------------------------------------------------------------------------------

void CAxTrace::SaveSettings(ZTCompositeSettingValue* viewNode, int index) const
{
    // No pointer to the node or its values is kept or deleted here: they rely on the parent passed
    // to the constructor to take them over.
    auto* node = new ZTCompositeSettingValue(zt::layout::FftTraceNodeName(index), viewNode);
    // The setters take an address, so each value goes through a named local whose type matches its
    // node.
    const std::string channel = GetChannelName();
    (new ZTStringSettingValue(node, "ChannelName"))->SetString(&channel);
    const int64_t points = GetNumPoint();
    (new ZTInt64SettingValue(node, "NumPoint"))->SetInt64(&points);
    const int64_t offset = GetOffset();
    (new ZTInt64SettingValue(node, "Offset"))->SetInt64(&offset);
    const uint32_t type = static_cast<uint32_t>(GetFFTType());
    (new ZTUIntSettingValue(node, "FFT_Type"))->SetUInt(&type);
    const uint32_t window = static_cast<uint32_t>(GetWindowType());
    (new ZTUIntSettingValue(node, "WindowType"))->SetUInt(&window);
    const uint32_t average = static_cast<uint32_t>(m_buffer->GetAverageCount());
    (new ZTUIntSettingValue(node, "FftAverageCount"))->SetUInt(&average);
    const bool running = m_buffer->GetAverageRunning() != 0;
    (new ZTBoolSettingValue(node, "FftRunningAverage"))->SetBool(&running);
    const bool visible = IsShown();
    (new ZTBoolSettingValue(node, "Visible"))->SetBool(&visible);
}

// Declares the keys that SaveSettings writes, with the same names and value types, plus StartPos.
// A key added on one side belongs on the other too, and it takes effect only once a restore reads
// it.
void CAxTrace::DeclareSettings(ZTCompositeSettingValue* viewNode, int index)
{
    auto* node = new ZTCompositeSettingValue(zt::layout::FftTraceNodeName(index), viewNode);
    new ZTStringSettingValue(node, "ChannelName");
    new ZTInt64SettingValue(node, "NumPoint");
    new ZTInt64SettingValue(node, "Offset");
    new ZTUIntSettingValue(node, "StartPos"); // read by older setups only: never written
    new ZTUIntSettingValue(node, "FFT_Type");
    new ZTUIntSettingValue(node, "WindowType");
    new ZTUIntSettingValue(node, "FftAverageCount");
    new ZTBoolSettingValue(node, "FftRunningAverage");
    new ZTBoolSettingValue(node, "Visible");
}

// Brings back only the visibility. The channel, the points and the other keys were already read by
// ZTAxView::RestoreSettings, which needs them to find or make this trace.
void CAxTrace::RestoreSettings(int index, ZTCompositeSettingValue* viewNode)
{
    const std::string name = zt::layout::FftTraceNodeName(index);
    ZTCompositeSettingValue* node = ZTFindChildNode(viewNode, name);
    if (!IsRestoredNode(node)) {
        Progress(name + ": Restoring " + "Restoring default values.");
        // The node may be null here; the trace's RestoreDefault does not read it.
        RestoreDefault({name, "All", kTraceSelVisible, node});
        return;
    }
    bool visible = true;
    // An absent key leaves the visibility as it is, which matters for a trace that was kept and
    // not newly made.
    if (ZTReadKey(node, "Visible", &visible) != ZTRead::Absent)
        SetVisible(visible, true); // an unreadable flag shows the trace
}

void CAxTrace::RestoreAllDefaults() { RestoreDefault({"Trace", "All", kTraceSelVisible, nullptr}); }

void CAxTrace::RestoreDefault(const ZTRestoreDefaultInfo& info)
{
    // Any other selector is ignored, without a progress line.
    if (info.selector != 0 && info.selector != kTraceSelVisible)
        return;
    // RestoreAllDefaults, for example, reports "Trace: Restoring default value for All".
    Progress(info.context + ": Restoring default value for " + info.key);
    SetVisible(true, true);
}

// ---- view ----------------------------------------------------------------------------------------

void ZTAxView::SaveSettings(int index, ZTCompositeSettingValue* parent)
{
    auto* node = new ZTCompositeSettingValue(zt::layout::FftViewNodeName(index), parent);
    // Infinite persistence is stored as 0xFFFFFFFF.
    const uint32_t persist = static_cast<uint32_t>(m_persistenceTime);
    (new ZTUIntSettingValue(node, "Persist"))->SetUInt(&persist);
    // "Cursor1" and "Cursor2" are declared by the template only: the cursors are not kept.
    const bool grid = GetGridVisible() != 0;
    (new ZTBoolSettingValue(node, "GridLines"))->SetBool(&grid);
    const uint32_t gridColor = GetGridColor();
    (new ZTUIntSettingValue(node, "GridColor"))->SetUInt(&gridColor);
    const uint32_t back = GetBackColor();
    (new ZTUIntSettingValue(node, "BackgroundColor"))->SetUInt(&back);
    // Without a child frame the rectangle stays all zero; RestoreSettings takes an empty one as
    // "no placement stored" and leaves the frame where it is.
    zt::gdi::RECT rect{};
    if (auto* child = dynamic_cast<zt::ui::ChildFrame*>(frame())) {
        const QRect g = child->geometryInArea();
        // The far edges are built from the size because QRect::right() is one less than left plus
        // width: left 10 and width 300 give 310 here, not 309.
        rect = zt::gdi::RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    }
    (new ZTRectSettingValue(node, "WindowRect", 0, 0, 0, 0))->SetRect(&rect);
    const double vmin = GetVerticalMinimum();
    (new ZTDoubleSettingValue(node, "VerticalMinimum"))->SetDouble(&vmin);
    const double vmax = GetVerticalMaximum();
    (new ZTDoubleSettingValue(node, "VerticalMaximum"))->SetDouble(&vmax);
    const double span = GetHorizontalSpan();
    (new ZTDoubleSettingValue(node, "HorizontalSpan"))->SetDouble(&span);
    const double centre = GetHorizontalCenter();
    (new ZTDoubleSettingValue(node, "HorizontalCenter"))->SetDouble(&centre);
    // Traces past kMaxStoredTraces are not saved; the template declares nodes for just that many.
    for (size_t i = 0; i < m_traces.size() && i < static_cast<size_t>(kMaxStoredTraces); ++i)
        m_traces[i]->SaveSettings(node, static_cast<int>(i));
}

// Declares every key a view node can have, without values. The names and types have to match those
// in SaveSettings and the reads in RestoreSettings.
void ZTAxView::BuildSettingsTemplate(ZTCompositeSettingValue* parent, int index)
{
    auto* node = new ZTCompositeSettingValue(zt::layout::FftViewNodeName(index), parent);
    new ZTUIntSettingValue(node, "Persist");
    new ZTDoubleSettingValue(node, "Cursor1", DBL_MAX);
    new ZTDoubleSettingValue(node, "Cursor2", DBL_MAX);
    new ZTBoolSettingValue(node, "GridLines");
    new ZTUIntSettingValue(node, "GridColor");
    new ZTUIntSettingValue(node, "BackgroundColor");
    new ZTRectSettingValue(node, "WindowRect", 0, 0, 0, 0);
    new ZTDoubleSettingValue(node, "VerticalMinimum", DBL_MAX);
    new ZTDoubleSettingValue(node, "VerticalMaximum", DBL_MAX);
    new ZTDoubleSettingValue(node, "HorizontalSpan", DBL_MAX);
    new ZTDoubleSettingValue(node, "HorizontalCenter", DBL_MAX);
    // All the trace nodes are declared, however many traces were stored, so IsRestored tells the
    // used ones from the rest.
    for (int i = 0; i < kMaxStoredTraces; ++i)
        CAxTrace::DeclareSettings(node, i);
}

// Returns the highest restored index plus one, not the number of restored nodes: with nodes 0 and
// 2 restored the result is 3, and restoring index 1 then falls back to the defaults.
int ZTAxView::GetStoredViewCount(ZTCompositeSettingValue* systemNode)
{
    int count = 0;
    for (int i = 0; i < kMaxStoredViews; ++i)
        if (IsRestoredNode(ZTFindChildNode(systemNode, zt::layout::FftViewNodeName(i))))
            count = i + 1;
    return count;
}

void ZTAxView::SetPersistence(std::int32_t time)
{
    // The member is set even without a control, and SaveSettings stores it from there.
    m_persistenceTime = time;
    if (HasControl())
        CVistrelWrapper(ControlDispatch().get()).SetPersistenceTime(m_persistenceTime);
    // Comes after the member has changed, since the pages refresh themselves from the view.
    if (m_displayBar)
        m_displayBar->UpdatePages();
}

// The order matters: traces first, then one revision of the graphics, then the plain settings, and
// the scales last. A setting whose key cannot be read keeps its present value.
void ZTAxView::RestoreSettings(int index, ZTCompositeSettingValue* systemNode)
{
    const std::string name = zt::layout::FftViewNodeName(index);
    ZTCompositeSettingValue* node = ZTFindChildNode(systemNode, name);
    if (!IsRestoredNode(node)) {
        // The word "Restoring" stands twice, as in the program's other restore lines.
        Progress(name + ": Restoring " + "Restoring default values.");
        RestoreDefault({name, "All", kSelAll, node});
        return;
    }

    // Again the highest restored index plus one; the loop below skips the gaps.
    int traceCount = 0;
    for (int i = 0; i < kMaxStoredTraces; ++i)
        if (IsRestoredNode(ZTFindChildNode(node, zt::layout::FftTraceNodeName(i))))
            traceCount = i + 1;
    ZTSystem* system = GetSystem();
    std::vector<WantedTrace> wanted;
    std::vector<int> storedIndex; // the node index of each wanted trace
    // Without a system no channel can be looked up, so the list of wanted traces stays empty.
    for (int i = 0; i < traceCount && system; ++i) {
        ZTCompositeSettingValue* t = ZTFindChildNode(node, zt::layout::FftTraceNodeName(i));
        std::string channelName;
        if (!IsRestoredNode(t) || ZTReadKey(t, "ChannelName", &channelName) != ZTRead::Value)
            continue;
        ZTChannel* channel = system->FindChannelByName(channelName);
        // The cast also gives null when the channel's buffer is of another kind, and such a trace
        // is left out like one without a channel.
        auto* source = channel ? dynamic_cast<IDirectZentravBuffer*>(channel->GetBuffer()) : nullptr;
        if (!source)
            continue; // the channel is gone: its trace is left out
        // The results of the reads below are not checked: these starting values stand for the keys
        // that cannot be read.
        int64_t points = 1024;
        int64_t offset = 0;
        uint32_t type = 0;
        uint32_t window = 0;
        uint32_t average = 1;
        bool running = true;
        ZTReadKey(t, "NumPoint", &points);
        ZTReadKey(t, "Offset", &offset);
        ZTReadKey(t, "FFT_Type", &type);
        ZTReadKey(t, "WindowType", &window);
        ZTReadKey(t, "FftAverageCount", &average);
        ZTReadKey(t, "FftRunningAverage", &running);
        // The spectrum object clamps what it is given.
        wanted.push_back({source, static_cast<int32_t>(window), static_cast<int32_t>(type), points, offset,
                          static_cast<int32_t>(average), running ? 1 : 0});
        // Pushed together with the wanted entry, so both lists stay parallel. If the channel of
        // node 1 is gone, nodes 0 and 2 become entries 0 and 2 of the stored indexes at positions
        // 0 and 1.
        storedIndex.push_back(i);
    }
    // Traces already on the stored channels are kept: a restore onto the channels the view shows
    // does not stop and start a spectrum worker for each of them.
    const std::vector<CAxTrace*> traces = KeepOrAddTraces(wanted);
    // The result is read in the order of the wanted list, and an entry may be null. In the example
    // above, position 1 reads its visibility from node 2.
    for (size_t k = 0; k < traces.size(); ++k)
        if (traces[k])
            traces[k]->RestoreSettings(storedIndex[k], node);
    zt::win::beep(kRestoredBeep);
    // The new traces join the control's graphics, which take their extents from them once; the
    // stored scales then go on top (a re-evaluation after them would put the extents back).
    RedrawNow();
    if (HasControl()) {
        CVistrelWrapper control(ControlDispatch().get());
        if (ComPtr<IVornGraphics> g = Graphics(control))
            g->Revise();
    }

    uint32_t persist = 0;
    // Zero is passed over and the present persistence stays. A stored 0xFFFFFFFF turns back into
    // -1 in the cast, which is the infinite setting.
    if (ZTReadKey(node, "Persist", &persist) == ZTRead::Value && persist != 0)
        SetPersistence(static_cast<std::int32_t>(persist));
    bool grid = true;
    if (ZTReadKey(node, "GridLines", &grid) == ZTRead::Value)
        SetGridVisible(grid ? 1 : 0);
    uint32_t colour = 0;
    if (ZTReadKey(node, "GridColor", &colour) == ZTRead::Value)
        SetGridColor(colour);
    // The variable is shared with the grid colour, but it is used only after a successful read of
    // its own key, so the grid colour cannot end up as the background.
    if (ZTReadKey(node, "BackgroundColor", &colour) == ZTRead::Value)
        SetBackColor(colour);
    zt::gdi::RECT rect{};
    if (ZTReadKey(node, "WindowRect", &rect) == ZTRead::Value && !rect.IsRectEmpty())
        if (auto* child = dynamic_cast<zt::ui::ChildFrame*>(frame()))
            ZTPlaceFrameInArea(child, rect);
    // Each scale is optional: one that is missing or not finite stays unset, and ApplyStoredScales
    // then leaves that axis value alone.
    StoredScales scales;
    double value = 0.0;
    if (ReadFinite(node, "HorizontalSpan", &value))
        scales.span = value;
    if (ReadFinite(node, "HorizontalCenter", &value))
        scales.centre = value;
    if (ReadFinite(node, "VerticalMinimum", &value))
        scales.vmin = value;
    if (ReadFinite(node, "VerticalMaximum", &value))
        scales.vmax = value;
    ApplyStoredScales(scales);
    // The scales are remembered only while the view has traces; otherwise the ones from an earlier
    // restore are dropped as well.
    m_storedScales.reset();
    if (!m_traces.empty())
        m_storedScales = scales;

    invalidate();
}

void ZTAxView::ApplyStoredScales(const StoredScales& scales)
{
    // The flag is up for just these setter calls, so code they reach can tell stored scales from
    // other changes. There is no return in between that would leave it set.
    m_applyingStoredScales = true;
    if (scales.span)
        SetHorizontalSpan(*scales.span);
    if (scales.centre)
        SetHorizontalCenter(*scales.centre);
    if (scales.vmin)
        SetVerticalMinimum(*scales.vmin);
    if (scales.vmax)
        SetVerticalMaximum(*scales.vmax);
    m_applyingStoredScales = false;
}

void ZTAxView::RestoreAllDefaults() { RestoreDefault({"View", "All", kSelAll, nullptr}); }

// Handles one selector or, with kSelAll, every section in turn. The node in the info is not read,
// so null will do.
void ZTAxView::RestoreDefault(const ZTRestoreDefaultInfo& info)
{
    const int s = info.selector;
    const auto wants = [s](int selector) { return s == selector || s == kSelAll; };
    // The text uses the caller's key, not the section's name: a full restore reports the same
    // "All" line seven times from here, besides the traces' own.
    const auto progress = [&info] { Progress(info.context + ": Restoring default value for " + info.key); };

    if (s >= kSelFirstTraces && s <= kSelAll) {
        // One trace on the first channel; one already there is kept with the default settings.
        ZTSystem* system = GetSystem();
        // The count is checked first, so channel 0 is not asked for in an empty system.
        ZTChannel* first = system && system->GetChannelCount() > 0 ? system->GetChannelAt(0) : nullptr;
        std::vector<WantedTrace> wanted;
        if (auto* source = first ? dynamic_cast<IDirectZentravBuffer*>(first->GetBuffer()) : nullptr)
            wanted.push_back({source, fft_ExactBlackman, fft_dBfs, 1024, 0, 1, 0});
        // Also called when no source was found, then with an empty list. The traces that come back
        // are made visible.
        for (CAxTrace* trace : KeepOrAddTraces(wanted))
            if (trace)
                trace->RestoreAllDefaults();
    }
    if (wants(kSelPersistence)) {
        progress();
        // Goes through SetPersistence so that the control and the bar's pages follow the member.
        SetPersistence(kPersistenceOff);
    }
    // Cursor numbers count from 0, the selectors from 1: cursor 0 answers to kSelCursor1. There is
    // no member to reset, so without a control only the progress line is left.
    for (std::int16_t cursor : {std::int16_t{0}, std::int16_t{1}}) {
        if (!wants(cursor == 0 ? kSelCursor1 : kSelCursor2))
            continue;
        progress();
        if (HasControl())
            CVistrelWrapper(ControlDispatch().get()).EnableCursor(cursor, 0, nullptr);
    }
    if (wants(kSelGridLines)) {
        progress();
        SetGridVisible(1);
    }
    if (wants(kSelGridColor)) {
        progress();
        SetGridColor(kDefaultGridColor);
    }
    if (wants(kSelBackground)) {
        progress();
        SetBackColor(kDefaultBackColor);
    }
    if (wants(kSelFramePlacement)) {
        progress();
        // Only ends a maximised or minimised state; no stored rectangle is applied.
        if (auto* child = dynamic_cast<zt::ui::ChildFrame*>(frame()))
            child->showNormal();
    }
    invalidate();
}
