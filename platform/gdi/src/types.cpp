/*
 * Converts colours and rectangles between GDI forms and Qt, and answers system colour queries.
 * kSysColors ties each supported index to a palette role and a fallback. GetSysColor reads the
 * palette on the GUI thread and stores the result in an atomic cache, which other threads read;
 * OLE system colours go through the same lookup.
 */
#include "gdi/types.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <QRect>
#include <QThread>

#include <array>
#include <atomic>

namespace zt::gdi {

QColor toQColor(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

COLORREF fromQColor(const QColor& c)
{
    QColor rgb = c.toRgb();
    return RGB(rgb.red(), rgb.green(), rgb.blue());
}

QRect toQRect(const RECT& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

RECT fromQRect(const QRect& r)
{
    // QRect::right() is left + width - 1, while RECT ends one past the last pixel, so the edges
    // come from the width: left 10 and width 20 give 30, not 29.
    return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

namespace {

struct SysColorEntry {
    int index;
    COLORREF fallback;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// Defaults are the classic grey desktop scheme, used while no Qt GUI application exists.
constexpr std::array<SysColorEntry, 12> kSysColors{{
    {COLOR_MENU, RGB(212, 208, 200), QPalette::Active, QPalette::Window},
    {COLOR_WINDOW, RGB(255, 255, 255), QPalette::Active, QPalette::Base},
    {COLOR_WINDOWTEXT, RGB(0, 0, 0), QPalette::Active, QPalette::Text},
    {COLOR_HIGHLIGHT, RGB(10, 36, 106), QPalette::Active, QPalette::Highlight},
    {COLOR_HIGHLIGHTTEXT, RGB(255, 255, 255), QPalette::Active, QPalette::HighlightedText},
    {COLOR_BTNFACE, RGB(212, 208, 200), QPalette::Active, QPalette::Button},
    {COLOR_BTNSHADOW, RGB(128, 128, 128), QPalette::Active, QPalette::Dark},
    {COLOR_GRAYTEXT, RGB(128, 128, 128), QPalette::Disabled, QPalette::Text},
    {COLOR_BTNTEXT, RGB(0, 0, 0), QPalette::Active, QPalette::ButtonText},
    {COLOR_BTNHIGHLIGHT, RGB(255, 255, 255), QPalette::Active, QPalette::Light},
    {COLOR_3DDKSHADOW, RGB(64, 64, 64), QPalette::Active, QPalette::Shadow},
    {COLOR_3DLIGHT, RGB(212, 208, 200), QPalette::Active, QPalette::Midlight},
}};

// Last values read from the palette on the GUI thread, for readers on other threads.
struct CachedColors {
    std::array<std::atomic<COLORREF>, kSysColors.size()> v;
    CachedColors()
    {
        for (size_t i = 0; i < kSysColors.size(); ++i)
            v[i].store(kSysColors[i].fallback);
    }
};
CachedColors g_cached;

int entryOf(int index)
{
    for (size_t i = 0; i < kSysColors.size(); ++i)
        if (kSysColors[i].index == index)
            return int(i);
    return -1;
}

} // namespace

bool isSysColorIndex(int index)
{
    return entryOf(index) >= 0;
}

COLORREF GetSysColor(int index)
{
    int e = entryOf(index);
    // 0 is also black, so callers that must tell an unknown index apart ask isSysColorIndex first.
    if (e < 0)
        return 0;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // The palette is read on the GUI thread only. Elsewhere an entry still holds its fallback
    // until the GUI thread has asked for that same index.
    if (app && QThread::currentThread() == app->thread()) {
        const SysColorEntry& s = kSysColors[size_t(e)];
        COLORREF c = fromQColor(QGuiApplication::palette().color(s.group, s.role));
        g_cached.v[size_t(e)].store(c);
        return c;
    }
    return g_cached.v[size_t(e)].load();
}

// The top byte chooses the form: 0x00 is a plain colour and 0x80 a system index. 0x80000000 | 999
// fails because 999 is above 0xFF, and 0x01000005 fails on its top byte.
std::optional<COLORREF> translateOleColor(OLE_COLOR ole)
{
    switch (ole >> 24) {
    case 0x00:
        return COLORREF(ole & 0xFFFFFF);
    case 0x80: {
        OLE_COLOR index = ole & 0xFFFFFF;
        if (index > 0xFF || !isSysColorIndex(int(index)))
            return std::nullopt;
        return GetSysColor(int(index));
    }
    default:
        return std::nullopt;
    }
}

// On failure the target stays untouched; a null target just tests whether the colour translates.
bool OleTranslateColor(OLE_COLOR ole, COLORREF* out)
{
    auto c = translateOleColor(ole);
    if (!c)
        return false;
    if (out)
        *out = *c;
    return true;
}

} // namespace zt::gdi
