#pragma once
// The envelope around the bar layout Qt hands out (QMainWindow::saveState). Qt trusts that value
// blindly, and a layout damaged by one byte can crash restoreState; a crash on a stored value would
// then repeat on every start. The envelope holds, in little-endian order:
//   "ZTBL" | format version (u32) | length of the layout (u32) | SHA-256 of the layout (32 bytes)
// followed by the layout itself. Only a value whose every field checks is ever given to Qt.
#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <span>

namespace zt::ui {

inline constexpr std::uint32_t kBarLayoutFormat = 1;
inline constexpr std::size_t kBarLayoutHeaderSize = 4 + 4 + 4 + 32;

QByteArray wrapBarLayout(const QByteArray& layout);
// The layout inside `stored`, or nullopt when `stored` is not a whole, unchanged envelope of the
// current format (a value written before the envelope existed included).
std::optional<QByteArray> unwrapBarLayout(std::span<const std::uint8_t> stored);

// The object names a layout may give its bars: the frame's tool bars and docking bars, those that
// exist when it is applied and those made afterwards.
struct BarLayoutNames {
    QStringList toolBars;
    QStringList docks;
};

// Whether `layout` has the structure QMainWindow::saveState(version) of Qt 6.4 gives it: the dock
// areas, their nested sequences and tab groups, the floating tab groups and the tool-bar lines, with
// every area, count, index, orientation and flag in the range Qt writes, naming only the bars of
// `names` (each once), and nothing after its end. The envelope proves a layout unchanged since it
// was saved, not that Qt can take it: restoreState indexes its areas by a stored number unchecked
// and loops over stored counts, so a layout one byte off can crash or stall it. Only a layout that
// passes this reaches Qt.
bool isBarLayoutSound(const QByteArray& layout, int version, const BarLayoutNames& names);

} // namespace zt::ui
