#pragma once
// Identifier types and the fixed numbers of the window framework.
//
// Command, string and control ids are distinct types: the same number can be a command and a
// string (33117 is both), and mixing them up is a compile error instead of a wrong lookup.
#include <compare>
#include <cstdint>
#include <functional>

namespace zt::ui {

template <class Tag>
struct Id {
    std::uint32_t value = 0;
    constexpr Id() = default;
    constexpr explicit Id(std::uint32_t v) : value(v) {}
    constexpr auto operator<=>(const Id&) const = default;
};

using CommandId = Id<struct CommandIdTag>;
using StringId = Id<struct StringIdTag>;
using ControlId = Id<struct ControlIdTag>;

// Framework commands (values fixed: tool-bar, menu and accelerator resources refer to them).
namespace cmd {
inline constexpr CommandId FileNew{57600};
inline constexpr CommandId FileOpen{57601};
inline constexpr CommandId FileClose{57602};
inline constexpr CommandId FileSave{57603};
inline constexpr CommandId FileSaveAs{57604};
inline constexpr CommandId FilePageSetup{57605};
inline constexpr CommandId FilePrintSetup{57606};
inline constexpr CommandId FilePrint{57607};
inline constexpr CommandId FilePrintDirect{57608};
inline constexpr CommandId FilePrintPreview{57609};
inline constexpr CommandId FileMruFirst{57616};
inline constexpr CommandId FileMruLast{57631};
inline constexpr CommandId EditClear{57632};
inline constexpr CommandId EditClearAll{57633};
inline constexpr CommandId EditCopy{57634};
inline constexpr CommandId EditCut{57635};
inline constexpr CommandId EditFind{57636};
inline constexpr CommandId EditPaste{57637};
inline constexpr CommandId EditSelectAll{57642};
inline constexpr CommandId EditUndo{57643};
inline constexpr CommandId WindowNew{57648};
inline constexpr CommandId WindowArrange{57649};
inline constexpr CommandId WindowCascade{57650};
inline constexpr CommandId WindowTileHorz{57651};
inline constexpr CommandId WindowTileVert{57652};
inline constexpr CommandId AppAbout{57664};
inline constexpr CommandId AppExit{57665};
inline constexpr CommandId HelpIndex{57666};
inline constexpr CommandId HelpFinder{57667};
inline constexpr CommandId HelpUsing{57668};
inline constexpr CommandId ContextHelp{57669};
inline constexpr CommandId Help{57670};
inline constexpr CommandId DefaultHelp{57671};
// First command of the Window menu's list of child windows.
inline constexpr CommandId FirstMdiChild{0xFF00};
} // namespace cmd

// Framework strings.
namespace str {
inline constexpr StringId Ready{57345};          // idle text of the status bar's prompt pane
inline constexpr StringId CommandFailed{61705};  // "Command failed."
} // namespace str

// Framework windows and status-bar indicators.
namespace ctl {
inline constexpr ControlId Separator{0};
inline constexpr ControlId IndicatorCaps{0xE701};
inline constexpr ControlId IndicatorNum{0xE702};
inline constexpr ControlId IndicatorScroll{0xE703};
inline constexpr ControlId ToolBar{0xE800};
inline constexpr ControlId StatusBar{0xE801};
} // namespace ctl

// Window messages carried by the posting layer.
namespace msg {
inline constexpr std::uint32_t Paint = 0x000F;
inline constexpr std::uint32_t Close = 0x0010;
inline constexpr std::uint32_t Command = 0x0111;
inline constexpr std::uint32_t Timer = 0x0113;
inline constexpr std::uint32_t HScroll = 0x0114;
inline constexpr std::uint32_t VScroll = 0x0115;
inline constexpr std::uint32_t MdiActivate = 0x0222;
inline constexpr std::uint32_t User = 0x0400;
inline constexpr std::uint32_t App = 0x8000;
} // namespace msg

// Scroll-bar request codes (low word of wParam of HScroll/VScroll).
namespace sb {
inline constexpr int LineUp = 0, LineLeft = 0;
inline constexpr int LineDown = 1, LineRight = 1;
inline constexpr int PageUp = 2, PageLeft = 2;
inline constexpr int PageDown = 3, PageRight = 3;
inline constexpr int ThumbPosition = 4;
inline constexpr int ThumbTrack = 5;
inline constexpr int Top = 6, Left = 6;
inline constexpr int Bottom = 7, Right = 7;
inline constexpr int EndScroll = 8;
} // namespace sb

// WM_COMMAND packing: id in the low word, notification code in the high word.
constexpr std::uintptr_t makeCommandWParam(std::uint32_t id, std::uint32_t code)
{
    return (static_cast<std::uintptr_t>(code & 0xFFFF) << 16) | (id & 0xFFFF);
}
constexpr std::uint32_t loWord(std::uintptr_t v) { return static_cast<std::uint32_t>(v & 0xFFFF); }
constexpr std::uint32_t hiWord(std::uintptr_t v) { return static_cast<std::uint32_t>((v >> 16) & 0xFFFF); }

} // namespace zt::ui

template <class Tag>
struct std::hash<zt::ui::Id<Tag>> {
    std::size_t operator()(const zt::ui::Id<Tag>& id) const noexcept { return std::hash<std::uint32_t>{}(id.value); }
};
