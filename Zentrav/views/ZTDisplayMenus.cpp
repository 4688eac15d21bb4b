// The display's context menus: built at the click from the system's state, tracked, and the pick
// run with the menu that was shown.
#include "views/ZTDisplayMenus.h"

#include "views/ZTChildFrm.h"
#include "views/ZTDisplay.h"
#include "views/ZTDisplayAxis.h"
#include "views/ZTSendTo.h"
#include "views/ZTViewServices.h"

#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "model/ZTSystemServices.h"
#include "uicore/uiservices.h"

#include <QMenu>

#include <algorithm>

using zt::ui::MenuItem;

namespace {

// Input-range entry flags: which impedance and which coupling an entry offers.
constexpr uint32_t kEntry1MOhm = 0x0F0F;
// An entry's bits are split twice: by impedance in groups of four, by coupling in alternate bits.
// ANDing one mask of each kind picks a combination: 0xF0F0 & 0x55555555 = 0x5050 are the bits for
// 50 Ohm with DC.
constexpr uint32_t kEntry50Ohm = 0xF0F0;
constexpr uint32_t kEntryDc = 0x55555555;
constexpr uint32_t kEntryAc = 0xAAAAAAAA;

} // namespace

void ZTRegisterDisplayMenuStrings()
{
    // The static initialiser runs the lambda on the first call and skips it afterwards, so each
    // user of the two texts can call this without keeping track.
    static const bool done = [] {
        const std::pair<zt::ui::StringId, const char*> table[] = {
            {kZTStrTimeStamp, "Time stamp"},
            {kZTStrLoadNeedsNormalWindow, "In order to 'Load Channel', you \nmust be in a DMZ or Normal window."},
        };
        // A text already in the table under the same id stays as it is.
        for (const auto& [id, text] : table)
            if (!zt::ui::findString(id))
                zt::ui::registerString(id, text);
        return true;
    }();
    (void)done;
}

namespace {

// The position of a command in the menu (not in its sub-menus); -1 when it is not there.
int PositionOf(const QMenu* menu, zt::ui::CommandId id)
{
    // Sub-menus are not searched, so the result can be used directly as an insertion position in
    // this menu.
    for (int pos = 0, n = zt::ui::menuItemCount(menu); pos < n; ++pos)
        if (zt::ui::menuItemId(menu, pos) == id.value)
            return pos;
    return -1;
}

// Item k of a menu's channel list; RunContextMenuCommand subtracts the same base to get k back as
// an index into `listed`.
zt::ui::CommandId ListId(size_t k)
{
    return zt::ui::CommandId{ztdispcmd::CursorTraceFirst.value + static_cast<uint32_t>(k)};
}

// The last id belongs to the range, hence the + 1. A list longer than this would hand out ids that
// RunContextMenuCommand no longer takes for channel items.
constexpr size_t kListCapacity = ztdispcmd::CursorTraceLast.value - ztdispcmd::CursorTraceFirst.value + 1;

} // namespace

// Separators count as positions: Save 0, Hide 1, separator 2, Delete 3, separator 4, Send To 5,
// which is kSendToPosition. An item added above Send To must move that constant too. The sub-menu
// starts with a separator alone and is filled in BuildContextMenu.
std::vector<MenuItem> ZTChannelMenuItems()
{
    return {
        MenuItem::command("&Save Channel...", ztdispcmd::SaveChannel),
        MenuItem::command("&Hide", ztdispcmd::HideTrace),
        MenuItem::separator(),
        MenuItem::command("D&elete channel", ztdispcmd::DeleteChannel),
        MenuItem::separator(),
        MenuItem::popup("Send &To", {MenuItem::separator()}),
        MenuItem::separator(),
        MenuItem::command("Ran&ge shade", ztdispcmd::RangeShade),
        MenuItem::command("&Reference Lines", ztdispcmd::ReferenceLines),
        MenuItem::command("Cross &Points", ztdispcmd::CrossPoints),
        MenuItem::command("C&olor...", ztdispcmd::TraceColor),
    };
}

// The channel list goes in at position 5, between the separator after Arrange Traces and Grid.
// Changing the first five items means changing kDisplayListPosition.
std::vector<MenuItem> ZTDisplayMenuItems()
{
    return {
        MenuItem::command("&New math channel...", ztdispcmd::NewMathChannel),
        MenuItem::command("&Load Channel...\tCtrl+O", ztdispcmd::LoadChannel),
        MenuItem::separator(),
        MenuItem::command("&Arrange Traces", ztdispcmd::ArrangeChannels),
        MenuItem::separator(),
        MenuItem::command("&Grid", ztdispcmd::Grid),
        MenuItem::command("&Zero Line", ztdispcmd::ZeroLines),
        MenuItem::command("&Trigger Line", ztdispcmd::TriggerLines),
        MenuItem::separator(),
        MenuItem::command("L&eft Bar", ztviewcmd::LeftBar),
        MenuItem::command("Status &Bar", ztviewcmd::StatusBar),
        MenuItem::separator(),
        MenuItem::popup("Color", {MenuItem::command("Background...", ztdispcmd::BackgroundColor),
                                  MenuItem::command("Grid...", ztdispcmd::GridColor)}),
        MenuItem::separator(),
        MenuItem::command("F&ull Screen", ztviewcmd::FullScreen),
    };
}

// The channels are inserted from position 1, so they end up between None and the separator.
std::vector<MenuItem> ZTCursorMenuItems()
{
    return {
        MenuItem::command("&None", ztdispcmd::CursorNone),
        MenuItem::separator(),
        MenuItem::command("&Hide", ztdispcmd::CursorHide),
    };
}

ZTDisplayContextMenu::ZTDisplayContextMenu() = default;
ZTDisplayContextMenu::~ZTDisplayContextMenu() = default;
ZTDisplayContextMenu::ZTDisplayContextMenu(ZTDisplayContextMenu&&) noexcept = default;
ZTDisplayContextMenu& ZTDisplayContextMenu::operator=(ZTDisplayContextMenu&&) noexcept = default;

// The hit under (x, y), in plot coordinates, picks the menu: a cursor, a trace's zero line, or the
// display for everything else. Building is not free of side effects: HitTest may select a channel
// in the system, and the hot, context and Send To members are set here for the commands that
// follow.
ZTDisplayContextMenu ZTDisplay::BuildContextMenu(int x, int y)
{
    ZTRegisterDisplayMenuStrings();
    ZTDisplayContextMenu built;
    // During a drag or with a zoom tool armed the result keeps resource 0 and a null menu, which
    // onContextMenu takes as nothing to show.
    if (m_mouseMode != ztaxis::kModeIdle)
        return built;
    ZTSystem* system = GetSystem();
    ZTTrace* trace = nullptr;
    int object = -1;
    const int hit = HitTest(x, y, &trace, &object);
    // The unique_ptr in `built` owns the menu, so it lives until the caller has run the pick.
    const auto make = [this, &built](int resource, const std::vector<MenuItem>& items) {
        built.resource = resource;
        built.menu.reset(zt::ui::buildMenu(items, this));
    };

    if (hit == ztaxis::kHitCursor && GetGraphicCursor(object)) {
        make(ztdispmenu::kCursorMenu, ZTCursorMenuItems());
        built.cursor = object;
        const ZTTrace* cursorTrace = GetGraphicCursor(object)->GetTrace();
        for (int i = 0; system && i < system->GetChannelCount(); ++i) {
            ZTChannel* channel = system->GetChannelAt(i);
            ZTTrace* t = FindTrace(channel);
            // A cursor can be put on shown traces of active channels. Skipped channels use up no
            // number: if channels 0 and 2 qualify they become items 0 and 1, which keeps the ids
            // in step with `listed`.
            if (!t || !channel->IsActive() || !t->IsShown() || built.listed.size() >= kListCapacity)
                continue;
            const zt::ui::CommandId id = ListId(built.listed.size());
            zt::ui::insertMenuItem(built.menu.get(), ztdispmenu::kCursorListPosition + static_cast<int>(built.listed.size()),
                                   channel->GetName(), id);
            zt::ui::checkMenuItem(built.menu.get(), id, t == cursorTrace);
            built.listed.push_back(t);
        }
        zt::ui::checkMenuItem(built.menu.get(), ztdispcmd::CursorNone, cursorTrace == nullptr);
    } else if (hit == ztaxis::kHitZeroLine && trace) {
        // The same state as after a mouse move onto this trace's zero line: hot and context trace
        // agree.
        m_hotTrace = m_contextTrace = trace;
        make(ztdispmenu::kChannelMenu, ZTChannelMenuItems());
        built.trace = trace;
        QMenu* menu = built.menu.get();
        ZTChannel* channel = ChannelOf(trace);
        m_sendToChannel = channel;
        // Without any target the Send To item goes. That shifts the items after it, so the place
        // of "Ran&ge shade" is looked up by its command afterwards instead of being a constant.
        if (!BuildSendToMenu(zt::ui::subMenu(menu, ztdispmenu::kSendToPosition), ZTGetViewServices().GetSendToItems()))
            zt::ui::deleteMenuItem(menu, ztdispmenu::kSendToPosition);

        // Input settings and time stamps go ahead of "Ran&ge shade", with or without Send To.
        int at = PositionOf(menu, ztdispcmd::RangeShade);
        if (ZTCard* card = channel ? channel->GetCard() : nullptr) {
            // Without a current range the flags are 0, both tests below fail and neither sub-menu
            // is offered.
            const InputRangeEntry* entry = channel->GetCurrentRange();
            const uint32_t flags = entry ? entry->flags : 0;
            const bool at50 = channel->GetImpedance() == 50;
            const bool ac = channel->GetCoupling() == 2;
            const uint32_t impedanceMask = at50 ? kEntry50Ohm : kEntry1MOhm;
            const uint32_t couplingMask = ac ? kEntryAc : kEntryDc;
            // A choice is offered when the current range has it with the other setting left alone.
            // At 1 MOhm and DC, flags 0x0F give 0x05 for DC and 0x0A for AC, so coupling can be
            // switched; 0x0F & kEntryDc & kEntry50Ohm is 0, so impedance cannot.
            const bool bothCouplings = (flags & impedanceMask & kEntryDc) && (flags & impedanceMask & kEntryAc);
            const bool bothImpedances = (flags & couplingMask & kEntry1MOhm) && (flags & couplingMask & kEntry50Ohm);
            if (!IsZoomDisplay() && (bothCouplings || bothImpedances)) {
                if (bothCouplings) {
                    auto* coupling = zt::ui::buildMenu(
                        {MenuItem::command("AC", ztdispcmd::CouplingAc), MenuItem::command("DC", ztdispcmd::CouplingDc)},
                        menu);
                    zt::ui::checkMenuRadioItem(coupling, ztdispcmd::CouplingAc, ztdispcmd::CouplingDc,
                                               ac ? ztdispcmd::CouplingAc : ztdispcmd::CouplingDc);
                    // Each insertion advances `at`, so coupling, impedance, their separator and
                    // the time stamp item line up in that order ahead of "Ran&ge shade".
                    zt::ui::insertSubMenu(menu, at++, "&Coupling", coupling);
                }
                if (bothImpedances) {
                    auto* impedance = zt::ui::buildMenu({MenuItem::command("50 Ohm", ztdispcmd::Impedance50),
                                                         MenuItem::command("1 MOhm", ztdispcmd::Impedance1M)},
                                                        menu);
                    zt::ui::checkMenuRadioItem(impedance, ztdispcmd::Impedance50, ztdispcmd::Impedance1M,
                                               at50 ? ztdispcmd::Impedance50 : ztdispcmd::Impedance1M);
                    zt::ui::insertSubMenu(menu, at++, "I&mpedance", impedance);
                }
                zt::ui::insertMenuSeparator(menu, at++);
            }
            // A channel that belongs to a card cannot be deleted from here; for the others the
            // system decides.
            zt::ui::enableMenuItem(menu, ztdispcmd::DeleteChannel, false);
            if (card->AreTimeStampsAvailable()) {
                zt::ui::insertMenuItem(menu, at++, zt::ui::loadString(kZTStrTimeStamp), ztdispcmd::TimeStamp);
                zt::ui::insertMenuSeparator(menu, at++);
                // The check comes after the insertion because the item is found by its command id.
                zt::ui::checkMenuItem(menu, ztdispcmd::TimeStamp, trace->GetShowTimeStamps());
            }
        } else {
            zt::ui::enableMenuItem(menu, ztdispcmd::DeleteChannel, system && system->CanDeleteChannel(channel));
        }
        // Display flag 0 stands for reference lines, 1 for cross points and 2 for the range shade;
        // HitTest reads flag 0 the same way.
        zt::ui::checkMenuItem(menu, ztdispcmd::ReferenceLines, trace->GetDisplayFlag(0) != 0);
        zt::ui::checkMenuItem(menu, ztdispcmd::CrossPoints, trace->GetDisplayFlag(1) != 0);
        zt::ui::checkMenuItem(menu, ztdispcmd::RangeShade, trace->GetDisplayFlag(2) != 0);
    } else {
        m_contextTrace = nullptr;
        make(ztdispmenu::kDisplayMenu, ZTDisplayMenuItems());
        QMenu* menu = built.menu.get();
        for (int i = 0; system && i < system->GetChannelCount(); ++i) {
            ZTChannel* channel = system->GetChannelAt(i);
            ZTTrace* t = FindTrace(channel);
            // Unlike the cursor menu, this list takes in hidden traces as well: they appear
            // unchecked, and picking one shows it again.
            if (!t || !channel->IsActive() || built.listed.size() >= kListCapacity)
                continue;
            const zt::ui::CommandId id = ListId(built.listed.size());
            zt::ui::insertMenuItem(menu, ztdispmenu::kDisplayListPosition + static_cast<int>(built.listed.size()),
                                   channel->GetName(), id);
            zt::ui::checkMenuItem(menu, id, t->IsVisible());
            built.listed.push_back(t);
        }
        // With no traces at all none_of is true, so the item is disabled then too.
        if (std::none_of(m_traces.begin(), m_traces.end(), [](const ZTTrace* t) { return t->IsShown(); }))
            zt::ui::enableMenuItem(menu, ztdispcmd::ArrangeChannels, false);
        // A math channel needs a listed channel to work from. Otherwise a separator closes the
        // list: three channels take positions 5 to 7 and the separator goes to 8, ahead of Grid.
        if (built.listed.empty())
            zt::ui::enableMenuItem(menu, ztdispcmd::NewMathChannel, false);
        else
            zt::ui::insertMenuSeparator(menu, ztdispmenu::kDisplayListPosition + static_cast<int>(built.listed.size()));
    }

    // What every menu shows of the frame and the display (items a menu lacks are passed over).
    QMenu* menu = built.menu.get();
    zt::ui::checkMenuItem(menu, ztviewcmd::FullScreen, ZTGetSystemServices().IsFullScreen());
    if (ZTChildFrm* frame = GetChildFrame()) {
        zt::ui::checkMenuItem(menu, ztviewcmd::LeftBar, frame->isLeftBarVisible());
        zt::ui::checkMenuItem(menu, ztviewcmd::StatusBar, frame->isBottomBarVisible());
    }
    zt::ui::checkMenuItem(menu, ztdispcmd::Grid, IsGridShown());
    zt::ui::checkMenuItem(menu, ztdispcmd::ZeroLines, m_zeroLines);
    zt::ui::checkMenuItem(menu, ztdispcmd::TriggerLines, m_triggerLines);
    // For this kind of view both commands are disabled even when channels are listed.
    if (GetViewKind() == ZTViewKind::DecDisplay) {
        zt::ui::enableMenuItem(menu, ztdispcmd::NewMathChannel, false);
        zt::ui::enableMenuItem(menu, ztdispcmd::LoadChannel, false);
    }
    return built;
}

// Channel items are settled first, by the menu they came from, since both lists share one id
// range. Then come the cursor commands, and whatever is left is routed as an ordinary command.
void ZTDisplay::RunContextMenuCommand(const ZTDisplayContextMenu& menu, zt::ui::CommandId id)
{
    if (menu.resource == 0)
        return;
    if (id.value >= ztdispcmd::CursorTraceFirst.value && id.value <= ztdispcmd::CursorTraceLast.value) {
        const size_t k = id.value - ztdispcmd::CursorTraceFirst.value;
        // The pointers were collected when the menu was built, and events run while it is open. A
        // trace that has left the display since then must not be touched, so such a pick is
        // dropped.
        if (k >= menu.listed.size() || !IsTraceOfThis(menu.listed[k]))
            return;
        ZTTrace* trace = menu.listed[k];
        if (menu.resource == ztdispmenu::kCursorMenu) {
            if (ZTGraphicCursor* cursor = GetGraphicCursor(menu.cursor)) {
                cursor->SetTrace(trace);
                invalidate();
            }
        } else if (menu.resource == ztdispmenu::kDisplayMenu) {
            // A pick toggles the trace, matching the check mark that was set from IsVisible.
            if (trace->IsVisible())
                HideTrace(trace);
            else
                ShowTrace(trace);
            UpdateChannelListPage();
        }
        return;
    }
    // A cursor menu ends here whatever the id, so its commands do not go on to the view or the
    // system.
    if (menu.resource == ztdispmenu::kCursorMenu) {
        if (id == ztdispcmd::CursorHide)
            HideCursor(menu.cursor);
        else if (id == ztdispcmd::CursorNone)
            DetachCursor(menu.cursor);
        return;
    }
    // Everything else takes the route a menu of this view takes: the view, then its document.
    if (!runCommand(id))
        if (ZTSystem* system = GetSystem())
            system->runCommand(id);
}

void ZTDisplay::onContextMenu(QPoint globalPos)
{
    const QPoint at = viewport()->mapFromGlobal(globalPos);
    // The margins are taken off because hit testing counts from the plot's corner: with a left
    // margin of 40, viewport column 50 is plot column 10.
    ZTDisplayContextMenu menu = BuildContextMenu(at.x() - m_leftMargin, at.y() - m_topMargin);
    if (!menu.menu)
        return;
    const std::optional<zt::ui::CommandId> chosen = zt::ui::trackPopup(menu.menu.get(), globalPos, true);
    if (chosen)
        RunContextMenuCommand(menu, *chosen);
    // Repainted even when nothing was picked, because building the menu may have changed the hot
    // and context trace.
    invalidate();
}
