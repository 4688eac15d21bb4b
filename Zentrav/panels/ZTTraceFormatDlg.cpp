/*
 * Lets the user pick a pen style and width with two columns of icon buttons and paints a sample
 * line with the result. The public fields are both input and output: onInitDialog corrects them,
 * each button click writes one of them, and CheckButtons then brings the buttons in line and asks
 * for a repaint. That repaint arrives in eventFilter, which draws the preview in place of the
 * static control. The fields change with every click, so a caller should take them over only when
 * the dialog ends with kIdOk.
 */
#include "panels/ZTTraceFormatDlg.h"

#include <QEvent>
#include <QPainter>
#include <QPixmap>

#include "gdi/dc.h"
#include "gdi/objects.h"
#include "panels/ZTPropertyPage.h"
#include "views/ZTViewServices.h"

namespace {

using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;
namespace ws = zt::ui::ws;
namespace bs = zt::ui::bs;

constexpr std::uint32_t kChild = ws::Child | ws::Visible;

// Icon ids by pen style and by pen width (they name the pictures; we draw them ourselves).
constexpr std::uint32_t kStyleIcons[5] = {410, 411, 412, 413, 415};
// Index i belongs to pen width i + 1, while the style icons above are indexed by the style itself.
constexpr std::uint32_t kWidthIcons[5] = {405, 406, 407, 408, 409};

QIcon LineIcon(int style, int width)
{
    QPixmap pixmap(48, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    zt::gdi::Dc dc(painter);
    zt::gdi::Pen pen(style, width, zt::gdi::RGB(0, 0, 0));
    const zt::gdi::Pen* old = dc.SelectObject(&pen);
    dc.SetBkMode(zt::gdi::TRANSPARENT);
    dc.MoveTo(2, 8);
    dc.LineTo(46, 8);
    // The pen is destroyed before the device context, being declared after it, so the old pen must
    // be selected back first.
    dc.SelectObject(old);
    return QIcon(pixmap);
}

// A style button's position in the table is its pen style: id 1149 gives 2. An id outside the
// table gives -1.
int StyleIndexOf(std::uint32_t id)
{
    for (int i = 0; i < 5; ++i)
        if (ZTTraceFormatDlg::kStyleButtons[i] == id)
            return i;
    return -1;
}

} // namespace

void ZTRegisterTraceFormatDlg()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    zt::ui::DialogTemplate t;
    t.id = ZTTraceFormatDlg::IDD;
    t.caption = "Format trace";
    t.dlu = QSize(281, 166);
    const std::uint32_t radio = kChild | ws::TabStop | bs::RadioButton | bs::PushLike | bs::Icon;
    t.controls.push_back({ControlId{0xFFFF}, ControlClass::Group, {}, "Style", QRect(7, 7, 90, 128), kChild});
    // Rows top to bottom: solid, dot, dash, dash-dot, dash-dot-dot.
    const int styleRows[5] = {0, 2, 1, 3, 4};
    for (int row = 0; row < 5; ++row) {
        // The row fixes the position while the style picks id and icon: row 1 holds style 2, so
        // button 1149 with icon 412 sits at y = 42. The first row carries the group flag that
        // starts the radio group.
        const int style = styleRows[row];
        ControlTemplate b{ControlId{ZTTraceFormatDlg::kStyleButtons[style]}, ControlClass::Radio, {}, {},
                          QRect(14, 19 + row * 23, 76, 20), radio | (row == 0 ? ws::Group : 0u)};
        b.iconId = kStyleIcons[style];
        t.controls.push_back(b);
    }
    t.controls.push_back({ControlId{0xFFFF}, ControlClass::Group, {}, "Pen width", QRect(104, 7, 90, 128), kChild});
    for (int row = 0; row < 5; ++row) {
        // The ids do not rise with the width, so the table position counts, not the id: row 1 is
        // button 1158 for width 2, row 2 is button 1157 for width 3.
        ControlTemplate b{ControlId{ZTTraceFormatDlg::kWidthButtons[row]}, ControlClass::Radio, {}, {},
                          QRect(111, 19 + row * 23, 76, 20), radio | (row == 0 ? ws::Group : 0u)};
        b.iconId = kWidthIcons[row];
        t.controls.push_back(b);
    }
    t.controls.push_back({ControlId{0xFFFF}, ControlClass::Static, {}, "Preview:", QRect(201, 7, 73, 8), kChild});
    t.controls.push_back(
        {ControlId{ZTTraceFormatDlg::kPreviewId}, ControlClass::Static, {}, {}, QRect(201, 19, 73, 40), kChild});
    // The button reads "Apply" but carries the OK id, which is what callers compare the result of
    // doModal with.
    t.controls.push_back({ControlId{zt::ui::kIdOk}, ControlClass::Button, {}, "Apply", QRect(164, 145, 50, 14),
                          kChild | ws::TabStop | bs::DefPushButton});
    t.controls.push_back({ControlId{zt::ui::kIdCancel}, ControlClass::Button, {}, "Cancel", QRect(224, 145, 50, 14),
                          kChild | ws::TabStop});
    zt::ui::registerDialogTemplate(std::move(t));
}

ZTTraceFormatDlg::ZTTraceFormatDlg(QWidget* parent) : zt::ui::Dialog(IDD, parent) { ZTRegisterTraceFormatDlg(); }

ZTTraceFormatDlg::~ZTTraceFormatDlg() { releaseHandle(); }

bool ZTTraceFormatDlg::onInitDialog()
{
    const zt::gdi::LOGFONT lf = ZTGetViewServices().GetAppLogFont();
    if (!lf.faceName().empty())
        setFont(ZTPropertyPage::QtFont(lf));
    // An invalid value falls back to the default and is not clamped to the nearest limit: width 7
    // opens as 1, not 5. This must precede CheckButtons, or no button of that column would be
    // checked.
    if (penWidth < 1 || penWidth > 5)
        penWidth = 1;
    if (penStyle < 0 || penStyle > 4)
        penStyle = 0;
    for (int i = 0; i < 5; ++i) {
        // Style icons are drawn one pixel wide because wider styled pens come out solid and would
        // all look alike.
        setItemIcon(ControlId{kStyleButtons[i]}, LineIcon(i, 1));
        setItemIcon(ControlId{kWidthButtons[i]}, LineIcon(zt::gdi::PS_SOLID, i + 1));
        const std::uint32_t styleId = kStyleButtons[i];
        const int width = i + 1;
        // The handlers capture copies of the id and width, since the loop variables are gone by
        // the time a button is clicked.
        on(zt::ui::CommandId{styleId}, [this, styleId] {
            penStyle = StyleIndexOf(styleId);
            CheckButtons();
        });
        on(zt::ui::CommandId{kWidthButtons[i]}, [this, width] {
            penWidth = width;
            CheckButtons();
        });
    }
    if (QWidget* preview = item(kPreviewId))
        preview->installEventFilter(this);
    CheckButtons();
    return true;
}

void ZTTraceFormatDlg::CheckButtons()
{
    // These radio buttons do not check themselves, so all ten are set from the fields, leaving
    // exactly one checked in each column.
    for (int i = 0; i < 5; ++i) {
        checkItem(ControlId{kStyleButtons[i]}, i == penStyle ? 1 : 0);
        checkItem(ControlId{kWidthButtons[i]}, i + 1 == penWidth ? 1 : 0);
    }
    if (QWidget* preview = item(kPreviewId))
        preview->update();
}

void ZTTraceFormatDlg::DrawPreview(zt::gdi::Dc* dc, const zt::gdi::RECT& rc) const
{
    zt::gdi::RECT edge = rc;
    dc->DrawEdge(edge, zt::gdi::EDGE_SUNKEN, zt::gdi::BF_RECT);
    zt::gdi::Brush background(backgroundColor);
    const zt::gdi::RECT inside{rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
    // The fill comes after the edge and is inset by one, so it covers all but the outermost pixel
    // line.
    dc->FillRect(inside, &background);
    zt::gdi::Pen pen(penStyle, penWidth, penColor);
    const zt::gdi::Pen* old = dc->SelectObject(&pen);
    const int oldMode = dc->SetBkMode(zt::gdi::TRANSPARENT);
    // The line runs through the middle, 2 pixels short of either side: a 100 x 40 rectangle gives
    // y = 20 from x = 2 to 98.
    const int y = (rc.top + rc.bottom) / 2;
    dc->MoveTo(rc.left + 2, y);
    dc->LineTo(rc.right - 2, y);
    dc->SetBkMode(oldMode);
    dc->SelectObject(old);
}

bool ZTTraceFormatDlg::eventFilter(QObject* watched, QEvent* event)
{
    QWidget* preview = item(kPreviewId);
    if (watched == preview && event->type() == QEvent::Paint) {
        QPainter painter(preview);
        zt::gdi::Dc dc(painter);
        DrawPreview(&dc, zt::gdi::RECT{0, 0, preview->width(), preview->height()});
        // Returning true ends the paint event here; otherwise the static control would paint
        // itself over the preview.
        return true;
    }
    return zt::ui::Dialog::eventFilter(watched, event);
}
