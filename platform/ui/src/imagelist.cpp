/*
 * Adds overlays to the GDI image list: numbers 1 to 15 each refer to an image of the same list,
 * which Draw and pixmap paint over the base image.
 */
#include "ui/imagelist.h"

#include <QPainter>
#include <QPixmap>

namespace zt::ui {

bool ImageList::SetOverlayImage(int image, int overlay)
{
    if (overlay < 1 || overlay > 15 || image < 0 || image >= GetImageCount()) return false;
    overlays_[size_t(overlay)] = image;
    return true;
}

int ImageList::overlayImage(int overlay) const
{
    return overlay >= 1 && overlay <= 15 ? overlays_[size_t(overlay)] : -1;
}

bool ImageList::Draw(gdi::Dc* dc, int index, gdi::POINT pt, unsigned style) const
{
    if (!gdi::ImageList::Draw(dc, index, pt, style & ~ILD_OVERLAYMASK)) return false;
    // The overlay number sits in bits 8 to 11 of the style: 0x0200 selects overlay 2, and 0 gives
    // -1, no overlay.
    const int over = overlayImage(int((style & ILD_OVERLAYMASK) >> 8));
    if (over >= 0) gdi::ImageList::Draw(dc, over, pt, gdi::ILD_TRANSPARENT);
    return true;
}

QPixmap ImageList::pixmap(int index, int overlay) const
{
    QImage base = image(index);
    if (base.isNull()) return QPixmap();
    const int over = overlayImage(overlay);
    if (over >= 0) {
        QPainter p(&base);
        p.drawImage(0, 0, image(over));
    }
    return QPixmap::fromImage(base);
}

} // namespace zt::ui
