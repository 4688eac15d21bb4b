#pragma once
// The start-up picture: a frameless pop-up of exactly the size of bitmap 143, centred on the
// primary screen, with a status line in its bottom 20 pixels. The start-up creates it, makes it
// top-most and paints it at once; without the bitmap there is simply no splash.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <string>
#endif

#include <QImage>
#include <QWidget>

class ZTSplashWnd : public QWidget {
    Q_OBJECT
public:
    static constexpr std::uint32_t kBitmapId = 143;
    static constexpr int kStatusHeight = 20;

    ZTSplashWnd();
    // Loads the bitmap and sizes and centres the window (shown, not yet top-most). False when the
    // bitmap cannot be had; the window is then never shown.
    bool Create(QWidget* parent);
    const QImage& Bitmap() const { return bitmap_; }
    const std::string& StatusText() const { return status_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QImage bitmap_;
    std::string status_;
};
