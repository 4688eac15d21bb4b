#pragma once
// The display's three context menus as data (channel 172, display 174, cursor 175), and a menu as
// built for one click: which menu it is, the cursor it was opened on and the traces its channel
// items (40000 + k) stand for. A pick is dispatched with the menu that was shown, never with
// state left over from an earlier menu.
//
// GUI thread only.
#include <memory>
#include <vector>

#include "ui/menu.h"

class QMenu;
class ZTTrace;

namespace ztdispmenu {
inline constexpr int kChannelMenu = 172;
inline constexpr int kDisplayMenu = 174;
inline constexpr int kCursorMenu = 175;
// Where the channel items start: the display menu after "&Arrange Traces" and its separator, the
// cursor menu after "&None"; the Send To sub-menu's place in the channel menu.
inline constexpr int kDisplayListPosition = 5;
inline constexpr int kCursorListPosition = 1;
inline constexpr int kSendToPosition = 5;
} // namespace ztdispmenu

// "Time stamp" (the channel menu's item 437).
inline constexpr zt::ui::StringId kZTStrTimeStamp{436};
// "In order to 'Load Channel', you \nmust be in a DMZ or Normal window."
inline constexpr zt::ui::StringId kZTStrLoadNeedsNormalWindow{126};
// Makes the two texts above known to the string table (once); every user of them calls it first.
void ZTRegisterDisplayMenuStrings();

// The pop-up items of the menu resources, by position from 0.
std::vector<zt::ui::MenuItem> ZTChannelMenuItems();
std::vector<zt::ui::MenuItem> ZTDisplayMenuItems();
std::vector<zt::ui::MenuItem> ZTCursorMenuItems();

struct ZTDisplayContextMenu {
    ZTDisplayContextMenu();
    ~ZTDisplayContextMenu();
    ZTDisplayContextMenu(ZTDisplayContextMenu&&) noexcept;
    ZTDisplayContextMenu& operator=(ZTDisplayContextMenu&&) noexcept;

    int resource = 0; // 0: no menu (a mouse mode was active)
    std::unique_ptr<QMenu> menu;
    int cursor = -1;              // the cursor menu's cursor
    ZTTrace* trace = nullptr;     // the channel menu's trace
    std::vector<ZTTrace*> listed; // trace of item 40000 + k
};
