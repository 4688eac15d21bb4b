#pragma once
// The envelope around the bar layout Qt hands out (QMainWindow::saveState). Qt trusts that value
// blindly, and a layout damaged by one byte can crash restoreState; a crash on a stored value would
// then repeat on every start. The envelope holds, in little-endian order:
//   "ZTBL" | format version (u32) | length of the layout (u32) | SHA-256 of the layout (32 bytes)
// followed by the layout itself. Only a value whose every field checks is ever given to Qt.
#include <QByteArray>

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

} // namespace zt::ui
