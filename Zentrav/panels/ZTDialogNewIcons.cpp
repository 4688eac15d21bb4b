/*
 * Draws small 16 by 16 pictures in code and registers them as template icons under fixed ids.
 * ZTRegisterNewDialogIcons goes through the list once per process and hands Register an id with a
 * drawing callback. Register gives the callback a painter on a transparent image, unless the id
 * already has an icon. Sign and Wave hold the drawing that callbacks share.
 */
#include "panels/ZTDialogNewIcons.h"

#include <cstdint>
#include <functional>

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "ui/dlgtemplate.h"

namespace {

using Draw = std::function<void(QPainter&)>;

// Calls draw before it returns, or not at all, so callbacks may capture the caller's local colours
// by reference.
void Register(std::uint32_t id, const Draw& draw)
{
    if (!zt::ui::findTemplateIcon(id).isNull())
        return;
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is converted, so that the drawing is
        // complete and the image no longer in use.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        draw(p);
    }
    zt::ui::registerTemplateIcon(id, QIcon(QPixmap::fromImage(image)));
}

QPen Pen(QColor c, int w = 1) { return QPen(c, w, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin); }

// A glyph centred in the icon (operation signs).
void Sign(QPainter& p, const QString& text, QColor c)
{
    // The size is in pixels, so the glyph does not grow with the screen's resolution and still
    // fits the 16 pixel image.
    QFont f("DejaVu Sans");
    f.setPixelSize(15);
    f.setBold(true);
    p.setFont(f);
    p.setPen(c);
    p.drawText(QRect(0, -1, 16, 17), Qt::AlignCenter, text);
}

// Turns on the smoothing that Register switches off, since a curve this small would look jagged
// without it.
void Wave(QPainter& p, QColor c)
{
    QPainterPath path;
    path.moveTo(1, 8);
    path.cubicTo(4, 0, 6, 0, 8, 8);
    path.cubicTo(10, 16, 12, 16, 15, 8);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Pen(c, 2));
    p.drawPath(path);
}

} // namespace

void ZTRegisterNewDialogIcons()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const QColor navy(0, 0, 128), maroon(128, 0, 0), green(0, 128, 0), black(0, 0, 0);

    // Tabs: a trace for "Channel", a measurement ruler for "Parameter", spectrum bars for
    // "Analysis".
    Register(307, [&](QPainter& p) { Wave(p, navy); });
    Register(297, [&](QPainter& p) {
        p.setPen(Pen(maroon));
        p.drawLine(2, 13, 13, 13);
        p.drawLine(2, 3, 2, 13);
        p.drawLine(13, 3, 13, 13);
        p.drawLine(2, 8, 13, 8);
        p.drawLine(2, 8, 4, 6);
        p.drawLine(2, 8, 4, 10);
        p.drawLine(13, 8, 11, 6);
        p.drawLine(13, 8, 11, 10);
    });
    Register(401, [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(green);
        // The term i / 2 adds a one pixel gap after every second bar: the left edges are 1, 3, 6,
        // 8, 11 and 13. Each bar ends at the same base, so the height 13 starts at y = 2.
        const int heights[] = {3, 11, 6, 13, 4, 8};
        for (int i = 0; i < 6; ++i)
            p.drawRect(1 + i * 2 + i / 2, 15 - heights[i], 2, heights[i]);
    });

    // Math operations, plain.
    Register(419, [&](QPainter& p) { Sign(p, "+", black); });
    Register(420, [&](QPainter& p) { Sign(p, QString(QChar(0x2212)), black); });
    Register(421, [&](QPainter& p) { Sign(p, QString(QChar(0x00D7)), black); });
    Register(422, [&](QPainter& p) { Sign(p, QString(QChar(0x00F7)), black); });
    // Extended: integral, derivative, correlation, convolution.
    Register(423, [&](QPainter& p) { Sign(p, QString(QChar(0x222B)), navy); });
    Register(424, [&](QPainter& p) { Sign(p, "d/", navy); });
    Register(428, [&](QPainter& p) { Sign(p, QString(QChar(0x2218)), navy); });
    Register(482, [&](QPainter& p) { Sign(p, QString(QChar(0x2217)), navy); });

    // Sub pane features: a rising step, a falling step, both.
    Register(393, [&](QPainter& p) {
        p.setPen(Pen(black));
        p.drawLine(1, 13, 6, 13);
        p.drawLine(6, 13, 9, 2);
        p.drawLine(9, 2, 14, 2);
    });
    Register(392, [&](QPainter& p) {
        p.setPen(Pen(black));
        p.drawLine(1, 2, 6, 2);
        p.drawLine(6, 2, 9, 13);
        p.drawLine(9, 13, 14, 13);
    });
    Register(431, [&](QPainter& p) {
        p.setPen(Pen(black));
        p.drawLine(1, 13, 4, 2);
        p.drawLine(4, 2, 8, 2);
        p.drawLine(8, 2, 11, 13);
        p.drawLine(11, 13, 14, 13);
    });
}
