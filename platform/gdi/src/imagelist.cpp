/*
 * Cuts image strips into cells of one size and draws single cells through a Dc. Create fixes the
 * cell size and mask colour and empties the list, and Add refuses strips while no cell width is
 * set. Add makes mask-coloured pixels transparent once, so Draw and pixmap work from finished
 * images, addressed by their order of adding.
 */
#include "gdi/imagelist.h"

#include "gdi/dc.h"
#include "gdi/objects.h"

#include <QPixmap>

namespace zt::gdi {

bool ImageList::Create(int cx, int cy, COLORREF mask)
{
    if (cx <= 0 || cy <= 0 || cx > Bitmap::kMaxSide || cy > Bitmap::kMaxSide)
        return false;
    cx_ = cx;
    cy_ = cy;
    // CLR_NONE is compared before the high byte is cut off, because the cut value would be an
    // ordinary colour.
    mask_ = mask == CLR_NONE ? CLR_NONE : (mask & 0xFFFFFF);
    bk_ = CLR_NONE;
    images_.clear();
    return true;
}

int ImageList::Add(const QImage& strip)
{
    if (cx_ <= 0 || strip.isNull() || strip.width() < cx_ || strip.height() < cy_)
        return -1;
    const QImage src = strip.convertToFormat(QImage::Format_ARGB32);
    const int first = int(images_.size());
    const QRgb maskRgb = mask_ == CLR_NONE ? 0 : qRgb(GetRValue(mask_), GetGValue(mask_), GetBValue(mask_));
    // Only whole cells are taken: with 16-pixel cells a strip 50 wide gives cells at 0, 16 and 32,
    // and the last 2 columns are dropped.
    for (int x = 0; x + cx_ <= src.width(); x += cx_) {
        QImage img = src.copy(x, 0, cx_, cy_);
        if (mask_ != CLR_NONE) {
            for (int y = 0; y < img.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
                // Alpha is forced to opaque for the comparison, so the mask matches on RGB alone.
                for (int i = 0; i < img.width(); ++i)
                    if ((row[i] | 0xFF000000u) == maskRgb)
                        row[i] = 0;
            }
        }
        images_.push_back(img.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    return first;
}

int ImageList::Add(const Bitmap& strip)
{
    return Add(strip.image());
}

COLORREF ImageList::SetBkColor(COLORREF c)
{
    COLORREF prev = bk_;
    bk_ = c == CLR_NONE ? CLR_NONE : (c & 0xFFFFFF);
    return prev;
}

QImage ImageList::image(int index) const
{
    if (index < 0 || index >= int(images_.size()))
        return QImage();
    return images_[size_t(index)];
}

QPixmap ImageList::pixmap(int index) const
{
    QImage img = image(index);
    return img.isNull() ? QPixmap() : QPixmap::fromImage(img);
}

bool ImageList::Draw(Dc* dc, int index, POINT pt, unsigned style) const
{
    if (!dc || index < 0 || index >= int(images_.size()))
        return false;
    const QImage& img = images_[size_t(index)];
    // The background goes into a temporary image and the stored cell stays unchanged, so a new
    // SetBkColor takes effect at the next Draw.
    if (!(style & ILD_TRANSPARENT) && bk_ != CLR_NONE) {
        QImage filled(img.size(), QImage::Format_ARGB32_Premultiplied);
        filled.fill(toQColor(bk_));
        for (int y = 0; y < img.height(); ++y) {
            const auto* s = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            auto* d = reinterpret_cast<QRgb*>(filled.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                if (qAlpha(s[x]) != 0)
                    d[x] = s[x];
        }
        return dc->DrawImage(pt.x, pt.y, filled);
    }
    return dc->DrawImage(pt.x, pt.y, img);
}

} // namespace zt::gdi
