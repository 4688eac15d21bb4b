#pragma once
// Menus and accelerators as data, and editing of built menus by position or by command.
//
// A menu resource is a tree of items: commands ("&Open...\tCtrl+O" with an id), separators and
// sub-menus. Built QMenus carry the command id in each QAction's data; items are found by position
// (separators count) or by command id (searching sub-menus). States come from the command route
// when a menu opens.
#include "uicore/command.h"

#include <QKeyCombination>
#include <QPoint>

#include <optional>
#include <string>
#include <vector>

class QAction;
class QKeyEvent;
class QMenu;
class QMenuBar;
class QWidget;

namespace zt::ui {

struct MenuItem {
    enum class Kind { Command, Separator, Popup };
    Kind kind = Kind::Separator;
    std::string text;
    CommandId id;
    std::vector<MenuItem> items;

    static MenuItem command(std::string text, CommandId id) { return {Kind::Command, std::move(text), id, {}}; }
    static MenuItem command(std::string text, std::uint32_t id) { return command(std::move(text), CommandId{id}); }
    static MenuItem separator() { return {}; }
    static MenuItem popup(std::string text, std::vector<MenuItem> items)
    {
        return {Kind::Popup, std::move(text), CommandId{}, std::move(items)};
    }
};
using MenuResource = std::vector<MenuItem>;

// Builds a popup menu (owned by `parent`). With a router, item states are refreshed from it every
// time the menu (or a sub-menu) opens, and chosen items are executed through it.
QMenu* buildMenu(const std::vector<MenuItem>& items, QWidget* parent, const CommandRouter* router = nullptr);
void fillMenuBar(QMenuBar* bar, const MenuResource& resource, const CommandRouter* router = nullptr);

// The command id a QAction stands for (0 for separators, sub-menus and foreign actions).
CommandId actionCommand(const QAction* action);
void setActionCommand(QAction* action, CommandId id);
// Applies a route's state to an action: enabled always; check and text only when set (a text
// without a tab keeps the item's accelerator text); nothing at all when the update handler left
// the item unchanged.
void applyCommandState(QAction* action, const CommandState& state);
// Refreshes every command item of the menu (not its sub-menus) from the route.
void updateMenuFromRoute(QMenu* menu, const CommandRouter& router);

// Position editing. Positions count separators and sub-menus; -1 appends.
int menuItemCount(const QMenu* menu);
// The command at a position; 0 for a separator, 0xFFFFFFFF for a sub-menu, nullopt past the end.
std::optional<std::uint32_t> menuItemId(const QMenu* menu, int pos);
QMenu* subMenu(const QMenu* menu, int pos);
std::string menuItemText(const QMenu* menu, int pos);
bool insertMenuItem(QMenu* menu, int pos, const std::string& text, CommandId id);
bool insertMenuSeparator(QMenu* menu, int pos);
bool insertSubMenu(QMenu* menu, int pos, const std::string& text, QMenu* popup);
bool deleteMenuItem(QMenu* menu, int pos);
// By command, searching sub-menus; false when the command is not in the menu.
bool checkMenuItem(QMenu* menu, CommandId id, bool checked);
bool enableMenuItem(QMenu* menu, CommandId id, bool enabled);
bool setMenuItemText(QMenu* menu, CommandId id, const std::string& text);
// Radio-checks `checked` and unchecks every other command of first..last in the menu.
bool checkMenuRadioItem(QMenu* menu, CommandId first, CommandId last, CommandId checked);
QAction* findMenuAction(const QMenu* menu, CommandId id);

// Shows the menu at a global position (its right edge there when rightAlign) and returns the
// chosen command, or nullopt when nothing was chosen. States come from the route first. The
// command is not run here: build the popup without a router and let the caller act on the answer.
std::optional<CommandId> trackPopup(QMenu* menu, QPoint globalPos, bool rightAlign,
                                    const CommandRouter* router = nullptr);

struct Accelerator {
    QKeyCombination key;
    CommandId id;
};

class AcceleratorTable {
public:
    AcceleratorTable() = default;
    // Keys as "Ctrl+1", "Shift+F5", "Alt+Shift+End"; false when the text names no key.
    bool add(const std::string& keys, CommandId id);
    bool add(const std::string& keys, std::uint32_t id) { return add(keys, CommandId{id}); }
    std::optional<CommandId> find(const QKeyEvent& event) const;
    std::optional<CommandId> find(QKeyCombination key) const;
    const std::vector<Accelerator>& entries() const { return entries_; }

private:
    std::vector<Accelerator> entries_;
};

} // namespace zt::ui
