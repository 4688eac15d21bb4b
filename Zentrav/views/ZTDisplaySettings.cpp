// The display's "Display %02d" settings node: saving, the declared template, restoring with a
// default for every key that was not read, and the defaults themselves.
#include "views/ZTDisplay.h"

#include "views/ZTChildFrm.h"
#include "views/ZTViewServices.h"
#include "views/ZTWindowHelpers.h"

#include "model/SettingValue.h"
#include "model/ZTChannel.h"
#include "model/ZTSteppedVariable.h"
#include "model/ZTSystem.h"
#include "ui/mainframe.h"

#include <QMdiArea>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>

using zt::gdi::RECT;

namespace {

// snprintf cuts text that does not fit the 32 bytes, so a format must leave room for its number.
// "Display %02d" with 3 gives "Display 03"; an index above 99 simply takes more digits.
std::string NodeName(const char* format, int index)
{
    char name[32];
    std::snprintf(name, sizeof name, format, index);
    return name;
}

// Saving, the template, the stored count and loading all take the node name from here, so changing
// the format would cut off settings that are already stored.
std::string DisplayNodeName(int index) { return NodeName("Display %02d", index); }
std::string TraceNodeName(int number) { return NodeName("Trace %02d", number); }

// The child of `node` named `name`, or null.
ZTBaseSettingValue* Child(ZTCompositeSettingValue* node, const std::string& name)
{
    // A null node gives null, so callers can pass on a parent they have not checked.
    return node ? node->FindItem(name) : nullptr;
}

// A leaf that was read from storage, else null.
ZTBaseSettingValue* Restored(ZTCompositeSettingValue* node, const char* key)
{
    // The template declares keys that storage may lack, so finding a node is not enough; the
    // restored flag separates a value that was read from a declared one.
    ZTBaseSettingValue* v = Child(node, key);
    return v && v->IsRestored() ? v : nullptr;
}

// A double that was read and is a number; anything else counts as missing.
bool RestoredFinite(ZTCompositeSettingValue* node, const char* key, double* out)
{
    ZTBaseSettingValue* v = Restored(node, key);
    if (!v)
        return false;
    v->GetDouble(out);
    // The template's DBL_MAX is itself finite and would pass this test; it is Restored that keeps
    // unread keys out. On false, *out may already hold the rejected number.
    return std::isfinite(*out);
}

// On false, *out keeps its former content. LoadSettings reuses one variable for several keys, so
// the value may be used only after a true result.
bool RestoredBool(ZTCompositeSettingValue* node, const char* key, bool* out)
{
    ZTBaseSettingValue* v = Restored(node, key);
    if (v)
        v->GetBool(out);
    return v != nullptr;
}

// A stored zero counts as read; a caller that cannot use zero, as with "Persist", has to test for
// it.
bool RestoredUInt(ZTCompositeSettingValue* node, const char* key, uint32_t* out)
{
    ZTBaseSettingValue* v = Restored(node, key);
    if (v)
        v->GetUInt(out);
    return v != nullptr;
}

// Selectors of RestoreDefault, in the order of the keys.
struct DefaultItem {
    int selector;
    const char* key;
};
// LoadSettings passes these numbers as literals and the switch in RestoreDefault tests them, so a
// new key needs an entry here, a case there and the same number in its reset call. The cursor
// trace keys have no entry and borrow 2 and 3.
constexpr DefaultItem kDefaultItems[] = {
    {0, "TimeBase"},      {1, "Persist"},        {2, "Cursor1"},          {3, "Cursor2"},
    {4, "TriggerPosition"}, {5, "TriggerLines"}, {6, "ZeroLines"},        {7, "XAxis"},
    {8, "YAxis"},         {9, "GridLines"},      {10, "GridColor"},       {11, "BackgroundColor"},
    {12, "XAxisColor"},   {13, "YAxisColor"},    {14, "WindowRect"},
};
// One above the last selector, 14, so that it equals no table entry; a further entry has to push
// it up.
constexpr int kSelectorAll = 15;

} // namespace

void ZTDisplay::SetRestoreProgressText(const std::string& text) { ZTGetViewServices().SetRestoreProgressText(text); }

// Writes the state as one node below the parent. The pointers to the new values are not kept here,
// so the node passed to each constructor is their only link to the tree. Keys must be spelled as
// in BuildSettingsTemplate and LoadSettings.
void ZTDisplay::SaveSettings(int index, ZTCompositeSettingValue* parent)
{
    auto* node = new ZTCompositeSettingValue(DisplayNodeName(index), parent);
    const double timeBase = GetTimeBase();
    (new ZTDoubleSettingValue(node, "TimeBase"))->SetDouble(&timeBase);
    const uint32_t persist = static_cast<uint32_t>(m_persistence);
    (new ZTUIntSettingValue(node, "Persist"))->SetUInt(&persist);
    for (int i = 0; i < 2; ++i) {
        ZTGraphicCursor* cursor = m_cursors[i];
        // A hidden cursor writes neither time nor trace. When loading, the missing keys lead to
        // RestoreDefault, which hides the cursor, so the absence of the keys is what records the
        // hidden state.
        if (!cursor->IsShown())
            continue;
        const double time = cursor->GetTime();
        (new ZTDoubleSettingValue(node, i == 0 ? "Cursor1" : "Cursor2"))->SetDouble(&time);
        // Stays "None" when the cursor's trace yields no channel; LoadSettings passes the text to
        // FirstTraceNamed like any other name.
        std::string name = "None";
        if (ZTChannel* channel = ChannelOf(cursor->GetTrace()))
            channel->GetName(&name);
        (new ZTStringSettingValue(node, i == 0 ? "Cursor1Trace" : "Cursor2Trace"))->SetString(&name);
    }
    (new ZTDoubleSettingValue(node, "TriggerPosition"))->SetDouble(&m_leftTime);
    (new ZTBoolSettingValue(node, "TriggerLines"))->SetBool(&m_triggerLines);
    (new ZTBoolSettingValue(node, "ZeroLines"))->SetBool(&m_zeroLines);
    (new ZTBoolSettingValue(node, "XAxis"))->SetBool(&m_xAxisShown);
    (new ZTBoolSettingValue(node, "YAxis"))->SetBool(&m_yAxisShown);
    (new ZTBoolSettingValue(node, "GridLines"))->SetBool(&m_gridShown);
    (new ZTUIntSettingValue(node, "GridColor"))->SetUInt(&m_gridColor);
    (new ZTUIntSettingValue(node, "BackgroundColor"))->SetUInt(&m_backgroundColor);
    (new ZTUIntSettingValue(node, "XAxisColor"))->SetUInt(&m_xAxisColor);
    (new ZTUIntSettingValue(node, "YAxisColor"))->SetUInt(&m_yAxisColor);
    // Without a child frame the rectangle stays all zero, and LoadSettings treats an empty
    // rectangle as missing.
    RECT rect{};
    if (ZTChildFrm* child = GetChildFrame()) {
        const QRect g = child->geometryInArea();
        // Right and bottom are one past the last pixel here, while QRect::right() is left + width
        // - 1. Left 10 and width 200 therefore store 210, where right() would give 209.
        rect = RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    }
    (new ZTRectSettingValue(node, "WindowRect", 0, 0, 0, 0))->SetRect(&rect);
    // Loading finds a trace again through its channel's name, so a trace without a channel is not
    // written.
    for (ZTTrace* trace : m_traces)
        if (ChannelOf(trace))
            trace->Save(node);
}

// Declares the keys and their types without taking anything from a live display. LoadSettings
// later acts only on nodes flagged as restored, so what is declared here but never read ends in a
// default or is skipped.
void ZTDisplay::BuildSettingsTemplate(ZTCompositeSettingValue* parent, int index)
{
    auto* node = new ZTCompositeSettingValue(DisplayNodeName(index), parent);
    new ZTDoubleSettingValue(node, "TimeBase", DBL_MAX);
    new ZTUIntSettingValue(node, "Persist");
    new ZTDoubleSettingValue(node, "Cursor1", DBL_MAX);
    new ZTStringSettingValue(node, "Cursor1Trace");
    new ZTDoubleSettingValue(node, "Cursor2", DBL_MAX);
    new ZTStringSettingValue(node, "Cursor2Trace");
    new ZTDoubleSettingValue(node, "TriggerPosition", DBL_MAX);
    new ZTBoolSettingValue(node, "TriggerLines");
    new ZTBoolSettingValue(node, "ZeroLines");
    new ZTBoolSettingValue(node, "XAxis");
    new ZTBoolSettingValue(node, "YAxis");
    new ZTBoolSettingValue(node, "GridLines");
    new ZTUIntSettingValue(node, "GridColor");
    new ZTUIntSettingValue(node, "BackgroundColor");
    new ZTUIntSettingValue(node, "XAxisColor");
    new ZTUIntSettingValue(node, "YAxisColor");
    new ZTRectSettingValue(node, "WindowRect", 0, 0, 0, 0);
    // How many traces were stored is not known at this point, so the fixed maximum is declared.
    for (int number = 0; number < kMaxTraceNodes; ++number)
        ZTTrace::DeclareSettings(node, number);
    for (int zoom = 0; zoom < kZoomNodes; ++zoom) {
        auto* z = new ZTCompositeSettingValue(NodeName("Zoom %02d", zoom), node);
        new ZTInt64SettingValue(z, "ZoomBufferLength");
        new ZTIntSettingValue(z, "ZoomNumberOfRecords");
        new ZTInt64SettingValue(z, "ZoomStartAddress");
        new ZTIntSettingValue(z, "ZoomStartRecord");
        new ZTInt64SettingValue(z, "ZoomTriggerSample");
        new ZTIntSettingValue(z, "ZoomChannels");
    }
}

// Returns the highest restored index plus one, not the number of nodes: with "Display 00" and
// "Display 02" stored the result is 3, and LoadSettings for the gap at 1 applies the defaults. A
// null system node gives 0.
int ZTDisplay::GetStoredDisplayCount(ZTCompositeSettingValue* systemNode)
{
    int count = 0;
    for (int i = 0; i < kMaxDisplays; ++i) {
        ZTBaseSettingValue* node = Child(systemNode, DisplayNodeName(i));
        if (node && node->IsRestored())
            count = i + 1;
    }
    return count;
}

// Each key follows one pattern: report progress, apply the value if it was read and is usable,
// otherwise call RestoreDefault with the key's selector. The order matters near the end, because
// the traces must exist before the cursors can be attached to them.
void ZTDisplay::LoadSettings(int index, ZTCompositeSettingValue* systemNode)
{
    const std::string name = DisplayNodeName(index);
    auto* node = dynamic_cast<ZTCompositeSettingValue*>(Child(systemNode, name));
    // Covers a node that is absent, of another type, or declared but not read. All three take the
    // full default, which also sees to a trace for the system's channels.
    if (!node || !node->IsRestored()) {
        // The word "Restoring" stands twice, as in the program's other restore lines.
        SetRestoreProgressText(name + ": Restoring " + "Restoring default values.");
        RestoreDefault({name, "All", kSelectorAll});
        return;
    }
    auto progress = [&](const char* key) { SetRestoreProgressText(name + ": Restoring " + key); };
    auto reset = [&](const char* key, int selector) { RestoreDefault({name, key, selector}); };

    double value = 0.0;
    progress("TimeBase");
    // Zero and negative numbers pass the finite test, so they are refused here and replaced by the
    // default.
    if (RestoredFinite(node, "TimeBase", &value) && value > 0.0) {
        SetTimeBase(static_cast<float>(value));
        ApplyTimeBase();
        UpdateVertScrollBar();
    } else {
        reset("TimeBase", 0);
    }

    progress("Cursor1");
    // Only the time is set at this point; the cursor's trace follows after the traces have been
    // added.
    if (RestoredFinite(node, "Cursor1", &value))
        SetCursorTime(0, value);
    else
        reset("Cursor1", 2);
    progress("Cursor2");
    if (RestoredFinite(node, "Cursor2", &value))
        SetCursorTime(1, value);
    else
        reset("Cursor2", 3);

    progress("WindowRect");
    RECT rect{};
    ZTBaseSettingValue* rectValue = Restored(node, "WindowRect");
    if (rectValue)
        rectValue->GetRect(&rect);
    if (rectValue && !rect.IsRectEmpty()) {
        ZTPlaceFrameInArea(GetChildFrame(), rect);
    } else {
        reset("WindowRect", 14);
    }

    bool flag = false;
    progress("TriggerLines");
    if (RestoredBool(node, "TriggerLines", &flag))
        m_triggerLines = flag;
    else
        reset("TriggerLines", 5);
    progress("ZeroLines");
    if (RestoredBool(node, "ZeroLines", &flag))
        m_zeroLines = flag;
    else
        reset("ZeroLines", 6);
    UpdateSettingPrprtDlg();
    progress("XAxis");
    if (RestoredBool(node, "XAxis", &flag))
        SetXAxisShown(flag);
    else
        reset("XAxis", 7);
    progress("YAxis");
    if (RestoredBool(node, "YAxis", &flag))
        SetYAxisShown(flag);
    else
        reset("YAxis", 8);
    progress("GridLines");
    if (RestoredBool(node, "GridLines", &flag))
        SetGridShown(flag);
    else
        reset("GridLines", 9);

    uint32_t colour = 0;
    progress("GridColor");
    if (RestoredUInt(node, "GridColor", &colour))
        SetGridColor(colour, true);
    else
        reset("GridColor", 10);
    progress("BackgroundColor");
    if (RestoredUInt(node, "BackgroundColor", &colour))
        SetBackgroundColor(colour, true);
    else
        reset("BackgroundColor", 11);
    progress("XAxisColor");
    if (RestoredUInt(node, "XAxisColor", &colour))
        SetXAxisColor(colour, true);
    else
        reset("XAxisColor", 12);
    progress("YAxisColor");
    if (RestoredUInt(node, "YAxisColor", &colour))
        SetYAxisColor(colour, true);
    else
        reset("YAxisColor", 13);
    UpdateSettingPrprtDlg();

    // Traces: every restored trace node names its channel, whose trace then restores itself.
    const int last = FindLastRestoredTrace(node);
    ZTSystem* system = GetSystem();
    for (int number = 1; number <= last; ++number) {
        auto* t = dynamic_cast<ZTCompositeSettingValue*>(Child(node, TraceNodeName(number)));
        // The last restored number bounds the loop but does not prove that the lower ones were
        // stored. With only 1 and 4 present, 2 and 3 are skipped here.
        if (!t || !t->IsRestored())
            continue;
        ZTBaseSettingValue* channelName = Restored(t, "ChannelName");
        if (!channelName || !system)
            continue;
        progress(t->GetName().c_str());
        std::string text;
        channelName->GetString(&text);
        ZTChannel* channel = system->FindChannelByName(text);
        // A stored name that the present system does not know drops that trace's settings, with no
        // default in their place.
        if (!channel)
            continue;
        ZTTrace* trace = AddTraceOfChannel(channel, true);
        // When no trace was returned, one the channel already has in this display is used, so the
        // stored settings still reach it.
        if (!trace)
            trace = FindTrace(channel);
        // Restore is given the display's node, the same level that Save received, and not the
        // trace's own node t.
        if (trace)
            trace->Restore(node);
    }

    progress("TriggerPosition");
    if (RestoredFinite(node, "TriggerPosition", &value)) {
        // The key holds m_leftTime, as SaveSettings wrote it, so it goes back unconverted and the
        // scroll bar has to follow.
        m_leftTime = value;
        UpdateHorzScrollBar();
        invalidate();
    } else {
        reset("TriggerPosition", 4);
    }

    progress("Persist");
    uint32_t persist = 0;
    // SaveSettings does write 0, but it takes the default branch, which sets 0 again and also
    // calls DrawBackground.
    if (RestoredUInt(node, "Persist", &persist) && persist != 0)
        m_persistence = static_cast<int>(persist);
    else
        reset("Persist", 1);

    for (int i = 0; i < 2; ++i) {
        const char* key = i == 0 ? "Cursor1Trace" : "Cursor2Trace";
        progress(key);
        // A missing trace key uses the cursor's own selector and so hides the cursor, even if its
        // time was read above.
        if (ZTBaseSettingValue* v = Restored(node, key)) {
            std::string text;
            v->GetString(&text);
            m_cursors[i]->SetTrace(FirstTraceNamed(text));
        } else {
            reset(key, i == 0 ? 2 : 3);
        }
    }

    UpdateChannelListPage();
    invalidate();
}

// Walks the table and applies the entries that match: one for a selector from 0 to 14, the whole
// table for kSelectorAll. Another number changes no setting, yet the pages are still updated at
// the end.
void ZTDisplay::RestoreDefault(const ZTRestoreDefaultInfo& info)
{
    for (const DefaultItem& item : kDefaultItems) {
        if (info.selector != kSelectorAll && info.selector != item.selector)
            continue;
        // A single reset reports the caller's key, because "Cursor1Trace" arrives with selector 2
        // and the table would name it "Cursor1". For kSelectorAll the caller's key is just "All",
        // so the table supplies the name.
        SetRestoreProgressText(info.context + ": Restoring default value for " +
                               (info.selector == kSelectorAll ? std::string(item.key) : info.key));
        switch (item.selector) {
        case 0:
            SetTimeBase(static_cast<float>(kDefaultTimeBase));
            ApplyTimeBase();
            break;
        case 1:
            m_persistence = 0;
            DrawBackground(nullptr);
            break;
        case 2:
        case 3:
            // Selectors 2 and 3 become cursor indices 0 and 1.
            m_cursors[item.selector - 2]->SetShown(false);
            break;
        case 4: TriggerCenterAlign(); break;
        case 5: m_triggerLines = true; break;
        case 6: m_zeroLines = true; break;
        case 7: SetXAxisShown(true); break;
        case 8: SetYAxisShown(true); break;
        case 9: SetGridShown(true); break;
        case 10: SetGridColor(kDefaultGridColor, true); break;
        case 11: SetBackgroundColor(kDefaultBackgroundColor, true); break;
        case 12: SetXAxisColor(kDefaultAxisColor, true); break;
        case 13: SetYAxisColor(kDefaultAxisColor, true); break;
        case 14:
            if (ZTChildFrm* child = GetChildFrame())
                child->showMaximized();
            break;
        }
    }
    // Only the full default touches the traces. A channel that already has one gets it shown, so
    // no second trace is added for it, and the arrangement runs once after the loop.
    if (info.selector == kSelectorAll) {
        if (ZTSystem* system = GetSystem()) {
            for (int i = 0; i < system->GetChannelCount(); ++i) {
                ZTChannel* channel = system->GetChannelAt(i);
                if (ZTTrace* trace = FindTrace(channel))
                    ShowTrace(trace);
                else
                    AddTraceOfChannel(channel, true);
            }
        }
        OnArrangeChannels();
    }
    // Runs once after the loop, so a full default does not refresh the pages for each item.
    if (m_displayBar)
        m_displayBar->UpdatePages();
}

void ZTDisplay::RestoreAllDefaults() { RestoreDefault({"Display", "All", kSelectorAll}); }
