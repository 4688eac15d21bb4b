/*
 * Holds the process-wide registries of dialog templates, bitmaps, icons and control factories, and
 * converts dialog units to pixels. The registries are static maps behind one mutex: registering an
 * entry again replaces it, and a lookup hands back a copy, so no caller keeps a reference into a
 * map. The conversion is separate from them: measureBaseUnits derives the base units from a font,
 * and mapDialogRect and mapDialogSize scale by them through mulDiv.
 */
#include "ui/dlgtemplate.h"

#include "gdi/dc.h"
#include "gdi/objects.h"

#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>

namespace zt::ui {

namespace {

// Built on first use, so a registration made from another file's static initialiser still finds
// the mutex ready. The map accessors below take no lock themselves: their callers hold this one,
// and since it is not recursive, no registry function may call another while holding it.
std::mutex& storeMutex()
{
    static std::mutex m;
    return m;
}
std::map<std::uint32_t, DialogTemplate>& templates()
{
    static std::map<std::uint32_t, DialogTemplate> t;
    return t;
}
std::string lowered(const std::string& s)
{
    std::string r = s;
    // tolower is undefined for a negative char, hence the unsigned parameter.
    std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return r;
}
std::map<std::string, ControlFactory>& classes()
{
    static std::map<std::string, ControlFactory> c;
    return c;
}

} // namespace

const char* controlClassName(ControlClass c)
{
    switch (c) {
    case ControlClass::Button: return "button";
    case ControlClass::CheckBox: return "check box";
    case ControlClass::Radio: return "radio button";
    case ControlClass::Group: return "group box";
    case ControlClass::Static: return "static";
    case ControlClass::Edit: return "edit";
    case ControlClass::Combo: return "combo box";
    case ControlClass::ListBox: return "list box";
    case ControlClass::CheckList: return "check list box";
    case ControlClass::ListView: return "list view";
    case ControlClass::Tree: return "tree";
    case ControlClass::Tab: return "tab control";
    case ControlClass::UpDown: return "up-down";
    case ControlClass::Slider: return "slider";
    case ControlClass::Progress: return "progress bar";
    case ControlClass::Custom: return "custom";
    }
    return "?";
}

void registerDialogTemplate(DialogTemplate t)
{
    std::lock_guard lock(storeMutex());
    const auto id = t.id;
    templates()[id] = std::move(t);
}

std::optional<DialogTemplate> findDialogTemplate(std::uint32_t id)
{
    std::lock_guard lock(storeMutex());
    auto it = templates().find(id);
    if (it == templates().end()) return std::nullopt;
    return it->second;
}

std::vector<std::uint32_t> registeredDialogTemplates()
{
    std::lock_guard lock(storeMutex());
    std::vector<std::uint32_t> ids;
    ids.reserve(templates().size());
    for (const auto& [id, t] : templates()) ids.push_back(id);
    return ids;
}

int mulDiv(int a, int b, int c)
{
    // A zero divisor answers -1, as the platform call does.
    if (c == 0) return -1;
    const std::int64_t p = std::int64_t(a) * b;
    // Rounds half away from zero, as the platform call does.
    const bool negative = (p < 0) != (c < 0);
    const std::int64_t ap = std::llabs(p), ac = std::llabs(std::int64_t(c));
    // Half the divisor added before the truncating division does the rounding: 7 * 6 / 4 is 10.5,
    // computed as (42 + 2) / 4 = 11, and -7 gives -11.
    const std::int64_t q = (ap + ac / 2) / ac;
    return int(negative ? -q : q);
}

BaseUnits measureBaseUnits(const DialogFont& font)
{
    gdi::Dc dc;
    if (!dc.CreateIC()) return {};
    gdi::LOGFONT lf;
    // A negative height asks for the character height without internal leading: 8 points at 96
    // dots per inch give -11.
    lf.lfHeight = -mulDiv(font.pointSize, dc.GetDeviceCaps(gdi::LOGPIXELSY), 72);
    lf.setFaceName(font.face);
    gdi::Font f(lf);
    dc.SelectObject(&f);
    const gdi::SIZE ext = dc.GetTextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    gdi::TEXTMETRIC tm;
    dc.GetTextMetrics(&tm);
    BaseUnits u;
    // The string has 52 letters, so a 26th of its width is twice the average: 338 pixels give 13,
    // then (13 + 1) / 2 = 7.
    u.x = (ext.cx / 26 + 1) / 2;
    u.y = tm.tmHeight;
    // Locals are destroyed in reverse order, the font before the context, so the context is let go
    // here while its selected font still exists.
    dc.DeleteDC();
    return u;
}

QRect mapDialogRect(const QRect& dlu, BaseUnits u)
{
    const int l = mulDiv(dlu.left(), u.x, 4);
    const int t = mulDiv(dlu.top(), u.y, 8);
    // The far edges are scaled, not the width, so that neighbours sharing an edge still share it
    // in pixels. With u.x 7, left 3 and width 3 map to 5 and 11, a width of 6, where the width
    // scaled alone would give 5.
    const int r = mulDiv(dlu.left() + dlu.width(), u.x, 4);
    const int b = mulDiv(dlu.top() + dlu.height(), u.y, 8);
    return QRect(l, t, r - l, b - t);
}

QSize mapDialogSize(const QSize& dlu, BaseUnits u)
{
    return QSize(mulDiv(dlu.width(), u.x, 4), mulDiv(dlu.height(), u.y, 8));
}

namespace {
std::map<std::uint32_t, QIcon>& icons()
{
    static std::map<std::uint32_t, QIcon> i;
    return i;
}
std::map<std::uint32_t, QImage>& bitmaps()
{
    static std::map<std::uint32_t, QImage> b;
    return b;
}
} // namespace

void registerBitmap(std::uint32_t id, QImage image)
{
    std::lock_guard lock(storeMutex());
    bitmaps()[id] = std::move(image);
}

QImage findBitmap(std::uint32_t id)
{
    std::lock_guard lock(storeMutex());
    auto it = bitmaps().find(id);
    return it == bitmaps().end() ? QImage() : it->second;
}


void registerTemplateIcon(std::uint32_t id, QIcon icon)
{
    std::lock_guard lock(storeMutex());
    icons()[id] = std::move(icon);
}

QIcon findTemplateIcon(std::uint32_t id)
{
    std::lock_guard lock(storeMutex());
    auto it = icons().find(id);
    return it == icons().end() ? QIcon() : it->second;
}

void registerControlClass(const std::string& name, ControlFactory factory)
{
    std::lock_guard lock(storeMutex());
    classes()[lowered(name)] = std::move(factory);
}

bool isControlClassRegistered(const std::string& name)
{
    std::lock_guard lock(storeMutex());
    return classes().count(lowered(name)) != 0;
}

ControlFactory findControlClass(const std::string& name)
{
    std::lock_guard lock(storeMutex());
    auto it = classes().find(lowered(name));
    // The factory is copied out under the lock and runs after its release, so it may use these
    // registries itself.
    return it == classes().end() ? ControlFactory{} : it->second;
}

} // namespace zt::ui
