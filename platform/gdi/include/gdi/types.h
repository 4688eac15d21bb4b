#pragma once
// Plain drawing values: colours, points, sizes and rectangles as the drawing code expects them.
#include <algorithm>
#include <cstdint>
#include <optional>

class QColor;
class QRect;
class QPoint;

namespace zt::gdi {

// 0x00BBGGRR: red in the low byte.
using COLORREF = std::uint32_t;
// An OLE colour: 0x80000000 | system colour index, or a plain COLORREF with a zero high byte.
using OLE_COLOR = std::uint32_t;

inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;
inline constexpr COLORREF CLR_NONE = 0xFFFFFFFFu;

constexpr COLORREF RGB(int r, int g, int b)
{
    return COLORREF(std::uint8_t(r)) | (COLORREF(std::uint8_t(g)) << 8) | (COLORREF(std::uint8_t(b)) << 16);
}
constexpr int GetRValue(COLORREF c) { return int(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return int((c >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF c) { return int((c >> 16) & 0xFF); }

// Opaque QColor of the colour's low 24 bits, and back (alpha is dropped).
QColor toQColor(COLORREF c);
COLORREF fromQColor(const QColor& c);

struct POINT {
    int x = 0;
    int y = 0;
    friend constexpr bool operator==(const POINT&, const POINT&) = default;
};

struct SIZE {
    int cx = 0;
    int cy = 0;
    friend constexpr bool operator==(const SIZE&, const SIZE&) = default;
};

// Right and bottom are exclusive: (0, 0, 10, 10) covers the pixels 0..9 in both directions.
struct RECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr bool IsRectEmpty() const { return right <= left || bottom <= top; }
    constexpr bool PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    constexpr POINT TopLeft() const { return {left, top}; }
    constexpr POINT BottomRight() const { return {right, bottom}; }
    constexpr POINT CenterPoint() const { return {(left + right) / 2, (top + bottom) / 2}; }
    constexpr void SetRect(int l, int t, int r, int b) { left = l; top = t; right = r; bottom = b; }
    constexpr void SetRectEmpty() { left = top = right = bottom = 0; }
    constexpr void OffsetRect(int dx, int dy) { left += dx; right += dx; top += dy; bottom += dy; }
    constexpr void InflateRect(int dx, int dy) { left -= dx; right += dx; top -= dy; bottom += dy; }
    constexpr void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    // Swaps the edges so that left <= right and top <= bottom.
    constexpr void NormalizeRect()
    {
        if (left > right) std::swap(left, right);
        if (top > bottom) std::swap(top, bottom);
    }
    // The common part of a and b; empty (all zero) when they do not overlap. Returns false then.
    constexpr bool IntersectRect(const RECT& a, const RECT& b)
    {
        RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
        if (r.IsRectEmpty()) {
            SetRectEmpty();
            return false;
        }
        *this = r;
        return true;
    }
    // The smallest rectangle holding both; an empty operand is ignored.
    constexpr bool UnionRect(const RECT& a, const RECT& b)
    {
        if (a.IsRectEmpty() && b.IsRectEmpty()) {
            SetRectEmpty();
            return false;
        }
        if (a.IsRectEmpty()) { *this = b; return true; }
        if (b.IsRectEmpty()) { *this = a; return true; }
        *this = RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
        return true;
    }
    friend constexpr bool operator==(const RECT&, const RECT&) = default;
};

QRect toQRect(const RECT& r);
RECT fromQRect(const QRect& r);

// System colour indices.
inline constexpr int COLOR_MENU = 4;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_3DFACE = COLOR_BTNFACE;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_3DSHADOW = COLOR_BTNSHADOW;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
inline constexpr int COLOR_3DHIGHLIGHT = COLOR_BTNHIGHLIGHT;
inline constexpr int COLOR_3DDKSHADOW = 21;
inline constexpr int COLOR_3DLIGHT = 22;

// Whether index names one of the system colours above.
bool isSysColorIndex(int index);

// The system colour: from the application palette while a Qt GUI application exists (read on the
// GUI thread; other threads get the values last read there), else fixed defaults. An unknown index
// gives 0 (black).
COLORREF GetSysColor(int index);

// Translates an OLE colour into a device colour: a high byte of 0x80 selects the system colour of
// the low byte's index, a zero high byte is the COLORREF itself. Anything else, and unknown system
// colour indices, are refused with std::nullopt.
std::optional<COLORREF> translateOleColor(OLE_COLOR ole);
// The same with the platform's calling shape: false and *out untouched when refused.
bool OleTranslateColor(OLE_COLOR ole, COLORREF* out);

} // namespace zt::gdi
