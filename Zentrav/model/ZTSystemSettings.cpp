// A system's settings node (save, template, restore) and the Deep View switch, which replaces
// the system's views by one decimated overview and back.
#include "model/ZTSystem.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "engine/IDirectZentravControl.h"
#include "model/SettingLayout.h"
#include "model/SetupConfiguration.h"
#include "model/SettingValue.h"
#include "model/VornException.h"
#include "model/ZTCard.h"
#include "model/ZTCardServices.h"
#include "model/ZTChannel.h"
#include "model/ZTSettingRead.h"
#include "model/ZTUpdateHint.h"
#include "uicore/uiservices.h"

namespace {

constexpr zt::ui::StringId kStrSystemNode{33124};
constexpr zt::ui::StringId kStrChannelNode{33121};
// The most systems a last configuration may name.
constexpr uint32_t kMaxStoredSystems = 64;

// The text is cut at 95 characters plus the terminator. The format may come from the string table,
// so a translated string has to keep at most one integer conversion, because only one int is
// passed.
std::string Printf(const std::string& format, int value)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, format.c_str(), value);
    return buf;
}

// Saving, declaring and looking up a system node all go through this name, so the three have to
// agree on it. The index counts from 0: with the fallback format, index 3 gives "System 03".
std::string SystemNodeName(int index)
{
    return Printf(zt::ui::findString(kStrSystemNode).value_or("System %02d"), index);
}

std::string ChannelNodeName(int index)
{
    return Printf(zt::ui::findString(kStrChannelNode).value_or("Channel %02d"), index);
}

// Gives null for a view that does not implement IZTSystemView. Callers that use the result
// unchecked have first filtered the views by kind.
IZTSystemView* SystemView(zt::ui::View* view) { return dynamic_cast<IZTSystemView*>(view); }

bool IsDisplayKind(ZTViewKind kind) { return kind == ZTViewKind::Display || kind == ZTViewKind::DecDisplay; }

} // namespace

// ---- saving ------------------------------------------------------------------------------------

void ZTSystem::SaveSettings(ZTCompositeSettingValue* parent, int index)
{
    auto* node = new ZTCompositeSettingValue(SystemNodeName(index), parent);
    if (m_card)
        m_card->SaveSettings(node);
    // A channel is stored under its position in the list, and ApplyRestoreNode walks the same
    // positions from 0 up to ChannelCnt.
    for (size_t i = 0; i < m_channels.size(); ++i)
        m_channels[i]->SaveSettings(static_cast<int>(i), node);

    // The decimated display is display 0 wherever it stands; the other displays follow.
    const std::vector<zt::ui::View*> views = this->views();
    // With one decimated and two full displays, the decimated one is written as 0 and the others
    // as 1 and 2. RestoreViews relies on this when it loads the front display first.
    int display = 0;
    zt::ui::View* dec = GetDecDisplay();
    if (dec) {
        SystemView(dec)->SaveSettings(display++, node);
    }
    for (zt::ui::View* v : views)
        if (ZTGetViewKind(v) == ZTViewKind::Display)
            SystemView(v)->SaveSettings(display++, node);
    // Spectrum views have a numbering of their own that starts again at 0, so their index does not
    // depend on how many displays there are.
    int spectrum = 0;
    for (zt::ui::View* v : views)
        if (ZTGetViewKind(v) == ZTViewKind::AxView)
            SystemView(v)->SaveSettings(spectrum++, node);

    std::string cardName;
    GetCardName(&cardName);
    (new ZTStringSettingValue(node, "CardName"))->SetString(&cardName);
    // Without a card no CaptureMode is written; on restore m_restoredCaptureMode then stays false.
    if (m_card) {
        const IDirectZentravControl* control = m_card->GetControl();
        const bool continuous = control && control->IsContinuous();
        (new ZTBoolSettingValue(node, "CaptureMode"))->SetBool(&continuous);
    }
    // CheckRestoreNode reads this count first and then demands that many channel slots, so it has
    // to match the number of channel nodes saved above.
    const uint32_t count = static_cast<uint32_t>(m_channels.size());
    (new ZTUIntSettingValue(node, "ChannelCnt"))->SetUInt(&count);
    const bool decDisplay = dec != nullptr;
    (new ZTBoolSettingValue(node, "DecDisplay"))->SetBool(&decDisplay);
}

// Builds the same tree that SaveSettings writes, but with no values, so that a following Load has
// nodes and keys to fill. A key added to SaveSettings has to be added here too.
void ZTSystem::DeclareSettings(ZTCompositeSettingValue* parent, int index)
{
    auto* node = new ZTCompositeSettingValue(SystemNodeName(index), parent);
    ZTCard::DeclareSettings(node);
    // As many slots as a system can hold channels, so a system's own save always restores whole.
    for (int i = 0; i < kMaxChannels; ++i)
        ZTChannel::DeclareSettings(node, i);
    ZTGetSystemServices().DeclareViewSettings(node);
    new ZTStringSettingValue(node, "CardName");
    new ZTBoolSettingValue(node, "CaptureMode");
    new ZTUIntSettingValue(node, "ChannelCnt");
    new ZTBoolSettingValue(node, "DecDisplay");
}

// ---- cleaning and defaults -----------------------------------------------------------------------

std::vector<zt::ui::View*> ZTSystem::ViewsOfKind(std::initializer_list<ZTViewKind> kinds) const
{
    // The result is a separate list in view order, so a caller can close views while walking it.
    std::vector<zt::ui::View*> out;
    for (zt::ui::View* v : views())
        if (std::find(kinds.begin(), kinds.end(), ZTGetViewKind(v)) != kinds.end())
            out.push_back(v);
    return out;
}

void ZTSystem::RemoveDerivedChannels()
{
    // Walks from the back, so that removing a channel does not move the ones still to be visited.
    // Hardware channels stay.
    for (int i = GetChannelCount() - 1; i >= 0; --i)
        if (ZTChannel* channel = GetChannelAt(i); channel && channel->GetKind() != ZTChannel::kKindHardware)
            RemoveChannel(channel);
}

void ZTSystem::ClearChannels()
{
    // Prepares the system for a restore or for its defaults. The traces drop their cached state
    // while the channels still exist, then the wait handles are reset, and only then do the
    // derived channels go. m_configurationApplied stays false until a restore or the defaults set
    // it again.
    m_statusWord.store(kInitialStatusWord);
    m_configurationApplied = false;
    ZTGetSystemServices().SetRestoreProgressText("Cleaning existing channels list");
    for (zt::ui::View* v : ViewsOfKind({ZTViewKind::Display, ZTViewKind::DecDisplay}))
        SystemView(v)->RefreshTraces();
    // The refresh thread must not wait on a buffer of a channel that goes.
    zt::win::CriticalSectionLock lock(m_waitListLock);
    ResetWaitHandles();
    RemoveDerivedChannels();
}

void ZTSystem::RestoreDefaultValues()
{
    // The defaults count as an applied configuration, with capture mode on.
    m_configurationApplied = true;
    m_restoredCaptureMode = true;
    if (m_card)
        m_card->RestoreAllDefaults();
    for (size_t i = 0; i < m_channels.size(); ++i) {
        // Only hardware channels have defaults to go back to. For a derived channel the user gets
        // a warning with its number counted from 1, so index 2 is shown as 3, and the loop goes
        // on. Calling ClearChannels first avoids these boxes.
        ZTChannel* channel = m_channels[i];
        if (channel->GetKind() == ZTChannel::kKindHardware)
            channel->RestoreDefaultValues();
        else
            zt::ui::messageBox(Printf("Cannot restore HW Channel %d", static_cast<int>(i) + 1), {},
                               zt::ui::BoxButtons::Ok, zt::ui::BoxIcon::Warning);
    }
    for (zt::ui::View* v : ViewsOfKind({ZTViewKind::Display, ZTViewKind::DecDisplay, ZTViewKind::AxView}))
        SystemView(v)->RestoreAllDefaults();
}

// ---- restore -------------------------------------------------------------------------------------

int ZTSystem::ReportRestoreError(const std::string& message, const ZTCompositeSettingValue* node)
{
    // Answers 3 and 4 end the restore by exception, carrying the answer. With any other answer
    // control returns here, and the caller decides whether to go on.
    const int answer = ZTGetSystemServices().HandleRestoreError(message, node);
    if (answer == 3 || answer == 4)
        throw ZTRestoreCfgException{answer};
    return answer;
}

// Looks for everything ApplyRestoreNode needs before anything is applied: the card's system, a
// channel count in range, and a restored node with Name and Type for each counted slot. The first
// failure is reported and gives false, or leaves by exception if the answer asks for it.
bool ZTSystem::CheckRestoreNode(ZTCompositeSettingValue* node, const std::string& cardName, uint32_t* channelCount)
{
    if (!ZTGetSystemServices().ActivateSystemByCardName(cardName)) {
        ReportRestoreError("System not created - could not find card <" + cardName + ">.", node);
        return false;
    }
    const std::string label = node->GetName();
    // The limit on the count also bounds the loop below and the one in ApplyRestoreNode.
    const ZTRead count = ZTReadKey(node, "ChannelCnt", channelCount,
                                   [](uint32_t n) { return n <= static_cast<uint32_t>(kMaxChannels); });
    if (count != ZTRead::Value) {
        ReportRestoreError(label + " - could not reset ChannelCnt.", node);
        return false;
    }
    for (uint32_t i = 0; i < *channelCount; ++i) {
        const std::string slot = ChannelNodeName(static_cast<int>(i));
        const ZTCompositeSettingValue* child = ZTFindChildNode(node, slot);
        for (const char* key : {"Name", "Type"}) {
            // Only whether the key can be read matters here; the value is dropped.
            int16_t ignored = 0;
            if (!child || !child->IsRestored() || ZTReadKey(child, key, &ignored) != ZTRead::Value) {
                ReportRestoreError(label + " - could not reset " + slot + " " + key + ".", node);
                return false;
            }
        }
    }
    return true;
}

// Restores channels that had to wait for others. If A needs B and B needs nothing, A may be passed
// over while B is restored, and a later pass then takes A.
void ZTSystem::RunRestoreMapPasses()
{
    // A pass that restores nothing ends the passes: the rest wait for each other.
    bool removed = true;
    while (!m_restoreMap.empty() && removed) {
        removed = false;
        for (auto it = m_restoreMap.begin(); it != m_restoreMap.end(); ++it) {
            // Any result but waiting takes the entry out, so a channel that failed is not tried
            // again. The erase invalidates the iterator, hence the break and the new start from
            // the beginning.
            if (ZTChannel::RestoreFromNode(it->second, this, false) != ZTChannel::kRestoreWaiting) {
                m_restoreMap.erase(it);
                removed = true;
                break;
            }
        }
    }
    // What is left could not be resolved. It is reported before the map is emptied.
    ZTChannel::ReportWaitingChannels(this);
    m_restoreMap.clear();
}

void ZTSystem::CloseViews(const std::vector<zt::ui::View*>& doomed)
{
    // Closing one view may take others with it, so the present list is asked again before each
    // close. A doomed pointer is only compared, never followed, until it is found there.
    for (zt::ui::View* v : doomed) {
        const std::vector<zt::ui::View*>& present = views();
        if (std::find(present.begin(), present.end(), v) != present.end())
            ZTGetSystemServices().CloseViewFrame(v);
    }
}

// Works in two steps: first views are opened or closed until their number matches the stored one,
// then each is loaded from the node of its kind and index.
void ZTSystem::RestoreViews(ZTCompositeSettingValue* node, const std::string& cardName)
{
    IZTSystemServices& services = ZTGetSystemServices();
    bool decDisplay = false;
    ZTReadKey(node, "DecDisplay", &decDisplay);
    // A decimated setup has exactly one display. Otherwise there is at least one, even when the
    // node holds none.
    const int displays = decDisplay ? 1 : std::max(1, services.GetStoredDisplayCount(node));
    const int spectra = std::max(0, services.GetStoredSpectrumViewCount(node));

    // With 1 view present and 3 wanted it opens two; with 3 present and 1 wanted it closes the
    // first two of the list. The order of the list therefore decides which views survive.
    const auto adjust = [&](std::vector<zt::ui::View*> present, int wanted, const auto& open) {
        const int have = static_cast<int>(present.size());
        for (int i = have; i < wanted; ++i)
            open();
        if (have > wanted)
            CloseViews({present.begin(), present.begin() + (have - wanted)});
    };
    // The decimated display refuses to close and is the one the restore loads first: the surplus
    // is taken from the other displays (zoom displays of the session), never left standing empty.
    std::vector<zt::ui::View*> presentDisplays = ViewsOfKind({ZTViewKind::Display, ZTViewKind::DecDisplay});
    // The decimated display moves to the end because the surplus is closed from the front. Dec, A,
    // B becomes A, B, Dec, and with one wanted A and B close.
    std::stable_partition(presentDisplays.begin(), presentDisplays.end(),
                          [](zt::ui::View* v) { return ZTGetViewKind(v) != ZTViewKind::DecDisplay; });
    adjust(presentDisplays, displays, [&] { services.NewDisplay(); });
    adjust(ViewsOfKind({ZTViewKind::AxView}), spectra, [&] { services.NewSpectrumView(cardName); });

    int display = 0;
    int spectrum = 0;
    const std::vector<zt::ui::View*> views = this->views();
    size_t first = 0;
    if (decDisplay && !views.empty() && IsDisplayKind(ZTGetViewKind(views.front()))) {
        // Takes index 0, the one SaveSettings gives the decimated display. The loop below then
        // starts at the second view, so this one is not loaded twice.
        SystemView(views.front())->LoadSettings(display++, node);
        first = 1;
    }
    for (size_t i = first; i < views.size(); ++i) {
        // A restored view may close others (the decimated display closes the spectrum views when
        // it finds no data): a view that left the document is not restored.
        const std::vector<zt::ui::View*>& present = this->views();
        if (std::find(present.begin(), present.end(), views[i]) == present.end())
            continue;
        const ZTViewKind kind = ZTGetViewKind(views[i]);
        if (IsDisplayKind(kind) && display < displays)
            SystemView(views[i])->LoadSettings(display++, node);
        else if (kind == ZTViewKind::AxView && spectrum < spectra)
            SystemView(views[i])->LoadSettings(spectrum++, node);
    }
}

// Applies a checked node in the order card, channels, views, since the views show the channels.
// The setup hint and the watch tree follow when all three are done. Exceptions are left to
// RestoreSettings.
void ZTSystem::ApplyRestoreNode(ZTCompositeSettingValue* node, const std::string& cardName, uint32_t channelCount)
{
    m_lastSaveFolder.clear();
    m_lastSignalFolder.clear();
    if (m_card)
        m_card->RestoreSettings(node);
    else
        RestoreDefaultValues();
    // Set after the branch above, because RestoreDefaultValues turns it on. It becomes true only
    // if the node says so.
    m_restoredCaptureMode = false;
    bool capture = false;
    if (ZTReadKey(node, "CaptureMode", &capture) == ZTRead::Value)
        m_restoredCaptureMode = capture;
    // Emptied first, so that entries of an earlier restore cannot reach the passes below.
    m_restoreMap.clear();
    for (uint32_t i = 0; i < channelCount; ++i)
        ZTChannel::RestoreFromSlot(static_cast<int>(i), node, this);
    RunRestoreMapPasses();
    RestoreViews(node, cardName);
    UpdateAllViews(ZT_HINT_SETUP_RESTORED, nullptr);
    ZTGetSystemServices().RebuildWatchTree();
}

// Restores this system from its node in two phases, a check and then the change. A null node, or
// one whose CardName reads as another card's, is passed over without a report.
void ZTSystem::RestoreSettings(ZTCompositeSettingValue* node)
{
    if (!node)
        return;
    // Drops m_restoring on every way out, the early returns and the rethrow included.
    struct RestoringFlag {
        ZTSystem* s;
        ~RestoringFlag() { s->m_restoring = false; }
    } flag{this};
    m_restoring = true;

    std::string nodeCard;
    std::string ownCard;
    GetCardName(&ownCard);
    if (ZTReadKey(node, "CardName", &nodeCard) == ZTRead::Value && nodeCard != ownCard)
        return; // another board's node

    // Phase 1 changes nothing, so a node that cannot be applied leaves the system as it was.
    uint32_t channelCount = 0;
    if (!CheckRestoreNode(node, nodeCard, &channelCount))
        return;

    try {
        ApplyRestoreNode(node, nodeCard, channelCount);
    } catch (const CVornException& e) {
        m_restoreMap.clear();
        // Reported once; the system goes back to its defaults rather than stay half restored.
        ZTGetSystemServices().HandleRestoreError("internal error: " + e.message, node);
        // The derived channels go first, so that RestoreDefaultValues meets only hardware
        // channels. It also sets m_configurationApplied again, which ClearChannels has just
        // dropped.
        ClearChannels();
        RestoreDefaultValues();
        return;
    } catch (...) {
        // Anything else, such as a user's wish to stop, goes on to the caller. The map is emptied
        // so that no entry outlives its node.
        m_restoreMap.clear();
        throw;
    }
    m_configurationApplied = true;
}

// Reads the last configuration twice, because nodes have to be declared before Load can fill them:
// the first time only to learn how many systems there are, the second with that many declared.
// True means that a node of this card was found and handed to RestoreSettings.
bool ZTSystem::RestoreFromLastConfiguration()
{
    uint32_t systems = 0;
    {
        ZTSetupConfiguration cfg("", zt::layout::kRootApplication);
        new ZTUIntSettingValue(cfg.GetRoot(), "SystemCount");
        if (!cfg.Load() ||
            ZTReadKey(cfg.GetRoot(), "SystemCount", &systems, [](uint32_t n) { return n <= kMaxStoredSystems; }) !=
                ZTRead::Value)
            return false;
    }
    ZTSetupConfiguration cfg("", zt::layout::kRootApplication);
    for (uint32_t i = 0; i < systems; ++i)
        DeclareSettings(cfg.GetRoot(), static_cast<int>(i));
    if (!cfg.Load())
        return false;
    std::string own;
    GetCardName(&own);
    for (uint32_t i = 0; i < systems; ++i) {
        ZTCompositeSettingValue* node = ZTFindChildNode(cfg.GetRoot(), SystemNodeName(static_cast<int>(i)));
        std::string name;
        // The node is matched by card name, not by position, so the order of the systems may
        // differ from the saved one.
        if (!node || ZTReadKey(node, "CardName", &name) != ZTRead::Value || name != own)
            continue;
        ClearChannels();
        RestoreSettings(node);
        ApplyCaptureMode();
        return true;
    }
    return false;
}

// ---- Deep View -----------------------------------------------------------------------------------

void ZTSystem::ShowHardwareChannels(zt::ui::View* display)
{
    IZTSystemView* view = SystemView(display);
    if (!view)
        return;
    // Walks a copy, so that a change to m_channels during the calls does not disturb the loop.
    for (ZTChannel* channel : std::vector<ZTChannel*>(m_channels)) {
        if (channel->GetKind() == ZTChannel::kKindHardware)
            view->AddTrace(channel, true);
        m_statusWord.store(0);
        view->OnArrangeChannels();
    }
}

// Saves the present setup, then replaces all views by one decimated display with the hardware
// channels. Gives true only when that display opened. The wait list stays locked throughout, so no
// wait is set up on a buffer while channels and views go. The view buffers are requested again in
// either case.
bool ZTSystem::EnterDeepViewMode()
{
    IZTSystemServices& services = ZTGetSystemServices();
    zt::win::CriticalSectionLock lock(m_waitListLock);
    ResetWaitHandles();
    bool switched = false;
    if (m_card) {
        // While the program is starting, the last configuration is not overwritten and the capture
        // mode is left alone.
        if (!services.IsStarting()) {
            if (IDirectZentravControl* control = m_card->GetControl()) {
                control->SetContinuous(false);
                control->RequestForceTrigger();
            }
            // The last configuration keeps the sizes that still fitted the buffer. They go to the
            // save only: set on the pending configuration for a moment, they were seen by the
            // capture thread, which queued a capture for them or committed them, and the board
            // left the deep record it was asked for.
            m_card->SetSizesForSave(std::make_pair(m_card->GetSavedPreTriggerSize(), m_card->GetSavedPostTriggerSize()));
            // Has to run before any view or derived channel goes: this is the setup that
            // LeaveDeepViewMode can bring back.
            services.SaveLastConfiguration();
            m_card->SetSizesForSave(std::nullopt);
            m_configurationApplied = false;
        }
        m_superResMode = false;
        ZTGetCardServices().SetSuperResFactor(m_card, 1, false);
        // The new frame opens before the old ones close. If it does not open, the present views
        // and channels stay as they are.
        if (zt::ui::View* dec = services.OpenSwitchFrame(this, true)) {
            std::vector<zt::ui::View*> others;
            for (zt::ui::View* v : views())
                if (v != dec)
                    others.push_back(v);
            RemoveDerivedChannels();
            ShowHardwareChannels(dec);
            CloseViews(others);
            dec->invalidate();
            switched = true;
        }
    }
    RequestViewBuffers();
    return switched;
}

// The way back: closes everything but the decimated display, opens a full one, and only then
// closes the decimated one. If the full display does not open, the decimated one stays and the
// result is false.
bool ZTSystem::LeaveDeepViewMode()
{
    IZTSystemServices& services = ZTGetSystemServices();
    struct LeavingFlag {
        ZTSystem* s;
        ~LeavingFlag() { s->m_leavingDeepView = false; }
    } flag{this};
    m_leavingDeepView = true;
    // RestoreFromLastConfiguration below reaches ClearChannels, which takes this lock again on the
    // same thread, so the lock has to be re-entrant.
    zt::win::CriticalSectionLock lock(m_waitListLock);
    ResetWaitHandles();
    bool switched = false;
    CloseViews(ViewsOfKind({ZTViewKind::AxView}));
    std::vector<zt::ui::View*> rest;
    for (zt::ui::View* v : views())
        if (ZTGetViewKind(v) != ZTViewKind::DecDisplay)
            rest.push_back(v);
    CloseViews(rest);
    RemoveDerivedChannels();
    // The zoom buffers go only after the views that could show them are closed.
    if (m_card && m_card->GetControl())
        m_card->GetControl()->DeleteZoomBuffers();
    if (zt::ui::View* full = services.OpenSwitchFrame(this, false)) {
        ShowHardwareChannels(full);
        CloseViews(ViewsOfKind({ZTViewKind::DecDisplay}));
        // Only this system's node: the other systems and the options keep their present state.
        if (services.GetRestoreFromDeep())
            RestoreFromLastConfiguration();
        // The switch counts as done whether or not a stored node was found.
        switched = true;
    }
    RequestViewBuffers();
    return switched;
}
