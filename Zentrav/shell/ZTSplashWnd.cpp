/*
 * Shows a bitmap as a frameless start-up window, centred on the primary screen, with room for a
 * status line along its foot. Create fills the picture that paintEvent draws.
 */
#include "shell/ZTSplashWnd.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "ui/dlgtemplate.h"

ZTSplashWnd::ZTSplashWnd() { setObjectName("ZTSplashWnd"); }

bool ZTSplashWnd::Create(QWidget* parent)
{
    bitmap_ = zt::ui::findBitmap(kBitmapId).convertToFormat(QImage::Format_RGB32);
    if (bitmap_.isNull() || bitmap_.width() <= 0 || bitmap_.height() <= 0)
        return false;
    // A window of its own even when given a parent: the start-up passes the desktop's placeholder.
    setParent(parent, Qt::SplashScreen | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The picture covers the whole fixed-size window, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
    setFixedSize(bitmap_.size());
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // A 400 pixel wide picture on a 1920 pixel screen starts 760 pixels from the screen's left
        // edge.
        const QRect area = screen->geometry();
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    }
    show();
    return true;
}

void ZTSplashWnd::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, bitmap_);
    if (status_.empty())
        return;
    const QRect line(0, height() - kStatusHeight, width(), kStatusHeight);
    p.drawText(line, Qt::AlignCenter, QString::fromLatin1(status_.data(), qsizetype(status_.size())));
}
