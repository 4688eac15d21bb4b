#pragma once
// Shared pixel storage of bitmaps (private to the drawing layer).
#include <QImage>

#include <atomic>
#include <cstdint>

namespace zt::gdi {
class Dc;
namespace detail {

struct BitmapData {
    QImage img;          // premultiplied ARGB, 32 bits per pixel
    std::atomic<Dc*> owner{nullptr}; // the DC it is selected in

    // Pixel row y, written in place without detaching (a painter may be active on img).
    std::uint32_t* row(int y) { return reinterpret_cast<std::uint32_t*>(const_cast<uchar*>(img.constScanLine(y))); }
    const std::uint32_t* row(int y) const { return reinterpret_cast<const std::uint32_t*>(img.constScanLine(y)); }
};

inline constexpr QImage::Format kBitmapFormat = QImage::Format_ARGB32_Premultiplied;

} // namespace detail
} // namespace zt::gdi
