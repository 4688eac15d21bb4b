#pragma once
// The control's resources (strings, menus, dialog templates, icons and mouse cursors), its About
// box and its property page.
#include "vistrel.h" // first: it includes the dispatch adapter

#include "ui/menu.h"

#include <QCursor>
#include <QIcon>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace zt::ui {
class Dialog;
}

namespace zt::vistrel {

inline constexpr std::uint32_t kIdsVistrel = 1;          // "Vistrel Control"
inline constexpr std::uint32_t kIdsVistrelPpg = 2;       // "Vistrel Property Page"
inline constexpr std::uint32_t kIdsVistrelPpgCaption = 200;
inline constexpr std::uint32_t kIddAboutBox = 1;
inline constexpr std::uint32_t kIddPropPage = 200;
inline constexpr std::uint32_t kIdcGrid = 201;
inline constexpr std::uint32_t kIdrGridMenu = 102;
inline constexpr std::uint32_t kIdrCursorMenu = 209;
inline constexpr std::uint32_t kCmdCursorNone = 32768;
inline constexpr std::uint32_t kCmdCursorHide = 32769;
inline constexpr std::uint32_t kCmdGrid = 32770;
inline constexpr std::uint32_t kCmdGridColor = 32771;
inline constexpr std::uint32_t kCmdBackColor = 32772;

// Registers the strings and dialog templates once (safe to call again).
void registerResources();
// The text of a string resource of this library; empty for an unknown id.
std::string resourceString(std::uint32_t id);
// Menu resources 102 and 209; empty for another id.
zt::ui::MenuResource menuResource(std::uint32_t id);
// Icons 1 (control) and the strip buttons 203/204 (horizontal) and 205/206 (vertical) through
// index 0 to 3; mouse cursors 201, 202, 211.
QIcon controlIcon();
QIcon stripIcon(int index);
QCursor mouseCursor(std::uint32_t id);

// Runs a modal dialog of this library. Tests replace the runner to see the dialog without a user.
using DialogRunner = std::function<int(zt::ui::Dialog&)>;
void setDialogRunner(DialogRunner runner);
void runAboutBox(QWidget* parent);

} // namespace zt::vistrel
