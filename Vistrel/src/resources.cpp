/*
 * Supplies the control's texts, menus, icons, cursors and dialog templates from code, with the
 * pictures painted at run time. Lookups go by numeric id and fall back to an empty or default
 * result for an unknown one. Dialogs need their templates registered before they are constructed,
 * which is why runAboutBox calls registerResources first. A replaceable runner, shared by the
 * whole process, decides how the About box is run.
 */
#include "resources.h"

#include "ui/dialog.h"
#include "ui/dlgtemplate.h"
#include "uicore/uiservices.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <mutex>

namespace zt::vistrel {

namespace {

// A local static exists from its first use, so setDialogRunner may be called even during static
// initialisation elsewhere.
DialogRunner& runner()
{
    static DialogRunner r;
    return r;
}

// Strings of this library carry their own ids; the program's string table is not shared.
struct StringEntry {
    std::uint32_t id;
    const char* text;
};
constexpr StringEntry kStrings[] = {
    {kIdsVistrel, "Vistrel Control"},
    {kIdsVistrelPpg, "Vistrel Property Page"},
    {kIdsVistrelPpgCaption, "General"},
    {kCmdGrid, "Disable/Enable grid./nDisable/Enable grid."},
    {kCmdGridColor, "Redifines grid color./nRedifines grid color."},
    {kCmdBackColor, "Redefines background color./nRedefines background color."},
};

QPixmap canvas(int size)
{
    QPixmap p(size, size);
    // A new QPixmap has undefined content; without this fill, stray pixels could show around the
    // drawing.
    p.fill(Qt::transparent);
    return p;
}

} // namespace

// A linear search, which is enough for a handful of entries. An unknown id gives an empty string.
std::string resourceString(std::uint32_t id)
{
    for (const StringEntry& e : kStrings)
        if (e.id == id)
            return e.text;
    return {};
}

// May be called before every dialog: call_once lets the first call register everything, while
// concurrent callers wait until it has finished.
void registerResources()
{
    static std::once_flag once;
    std::call_once(once, [] {
        using namespace zt::ui;
        // The About template's static control names its icon by this same number, so the two have
        // to change together.
        zt::ui::registerTemplateIcon(0x56530001u, controlIcon()); // the About box's icon
        DialogTemplate about;
        about.id = kIddAboutBox;
        about.caption = "About Vistrel Control";
        about.dlu = QSize(217, 55);
        about.controls = {
            ControlTemplate{ControlId{0xFFFF}, ControlClass::Static, {}, {}, QRect(11, 17, 20, 20),
                            ws::Visible | ws::Child | cs::SsIcon, 0x56530001u},
            ControlTemplate{ControlId{0xFFFE}, ControlClass::Static, {}, "Vistrel Control, Version 2.16",
                            QRect(40, 10, 119, 8), ws::Visible | ws::Child},
            ControlTemplate{ControlId{1}, ControlClass::Button, {}, "OK", QRect(176, 7, 32, 14),
                            ws::Visible | ws::Child | ws::TabStop | bs::DefPushButton},
        };
        registerDialogTemplate(about);

        DialogTemplate page;
        page.id = kIddPropPage;
        page.caption = resourceString(kIdsVistrelPpgCaption);
        page.dlu = QSize(250, 62);
        page.kind = DialogKind::Child;
        page.controls = {
            ControlTemplate{ControlId{kIdcGrid}, ControlClass::CheckBox, {}, "Grid", QRect(7, 7, 55, 10),
                            ws::Visible | ws::Child | ws::TabStop | bs::AutoCheckBox},
        };
        registerDialogTemplate(page);
    });
}

// Each menu is a single popup holding the commands. An unknown id gives a default-constructed
// resource.
zt::ui::MenuResource menuResource(std::uint32_t id)
{
    using zt::ui::MenuItem;
    if (id == kIdrGridMenu)
        return {MenuItem::popup("VISTREL", {MenuItem::command("&Grid", kCmdGrid),
                                            MenuItem::command("Grid &Color...", kCmdGridColor),
                                            MenuItem::command("&Background color...", kCmdBackColor)})};
    if (id == kIdrCursorMenu)
        return {MenuItem::popup("MENU_POPUP_CURSOR", {MenuItem::command("None", kCmdCursorNone), MenuItem::separator(),
                                                      MenuItem::command("Hide", kCmdCursorHide)})};
    return {};
}

QIcon controlIcon()
{
    // A small spectrum: a dark screen with a yellow trace.
    QPixmap p = canvas(32);
    QPainter g(&p);
    g.fillRect(2, 2, 28, 28, Qt::black);
    g.setPen(QPen(Qt::yellow, 2));
    const QPoint trace[] = {{4, 26}, {9, 22}, {12, 8}, {15, 22}, {20, 18}, {23, 12}, {26, 24}, {28, 26}};
    // The 8 is the number of points in trace and has to follow any change to the array.
    g.drawPolyline(trace, 8);
    return QIcon(p);
}

// Even indexes give a plus and odd ones a minus; from 2 on the arrow is added. So 0 is a plain
// plus and 3 a minus with the arrow.
QIcon stripIcon(int index)
{
    // Zoom in: a plus; zoom out: a minus. The vertical strip's (205, 206) carry a small up-down
    // arrow beside the sign.
    QPixmap p = canvas(16);
    QPainter g(&p);
    g.setPen(QPen(Qt::black, 2));
    const bool vertical = index >= 2;
    // Moving the centre from 8 to 6 makes the sign span x 1 to 11, which leaves 12 to 15 for the
    // arrow.
    const int cx = vertical ? 6 : 8;
    g.drawLine(cx - 5, 8, cx + 5, 8);
    if (index % 2 == 0)
        g.drawLine(cx, 3, cx, 13);
    if (vertical) {
        g.setPen(QPen(Qt::black, 1));
        g.drawLine(14, 2, 14, 14);
        g.drawLine(12, 4, 14, 2);
        g.drawLine(14, 2, 15, 4);
        g.drawLine(12, 12, 14, 14);
        g.drawLine(14, 14, 15, 12);
    }
    return QIcon(p);
}

QCursor mouseCursor(std::uint32_t id)
{
    QPixmap p = canvas(32);
    QPainter g(&p);
    g.setPen(QPen(Qt::black, 2));
    switch (id) {
    case 201: // zoom: a magnifier
        g.drawEllipse(4, 4, 14, 14);
        g.drawLine(16, 16, 26, 26);
        // The hot spot is the middle of the lens: the circle starts at 4 and is 14 wide, so 4 + 7
        // = 11.
        return QCursor(p, 11, 11);
    case 202: // drag: a hand-like cross of arrows
        g.drawLine(16, 2, 16, 30);
        g.drawLine(2, 16, 30, 16);
        return QCursor(p, 16, 16);
    case 211: // cursor move: a double arrow across
        g.drawLine(4, 16, 28, 16);
        g.drawLine(4, 16, 9, 11);
        g.drawLine(4, 16, 9, 21);
        g.drawLine(28, 16, 23, 11);
        g.drawLine(28, 16, 23, 21);
        return QCursor(p, 16, 16);
    // Unknown ids get the ordinary arrow, and the canvas painted so far is dropped.
    default:
        return QCursor(Qt::ArrowCursor);
    }
}

void setDialogRunner(DialogRunner r) { runner() = std::move(r); }

// An installed runner replaces the modal loop; an empty one restores it. The dialog lives on this
// stack frame, so a runner must not keep a reference to it after returning.
void runAboutBox(QWidget* parent)
{
    registerResources();
    zt::ui::Dialog dlg(kIddAboutBox, parent);
    if (runner())
        runner()(dlg);
    else
        dlg.doModal();
}

} // namespace zt::vistrel
