#pragma once
// Image lists: equal-sized images cut from strips, drawn by index.
#include "gdi/types.h"

#include <QImage>
#include <vector>

class QPixmap;

namespace zt::gdi {

class Bitmap;
class Dc;

inline constexpr unsigned ILD_NORMAL = 0x0;
inline constexpr unsigned ILD_TRANSPARENT = 0x1;

class ImageList {
public:
    ImageList() = default;

    // Images of cx x cy pixels; mask is the colour that stands for "no pixel" (CLR_NONE: none).
    bool Create(int cx, int cy, COLORREF mask = CLR_NONE);
    // Cuts strip into as many cx-wide images as fit and appends them; returns the index of the
    // first one, -1 when the strip is narrower or lower than one image. Pixels of the mask colour
    // become transparent.
    int Add(const QImage& strip);
    int Add(const Bitmap& strip);
    int GetImageCount() const { return int(images_.size()); }
    SIZE GetImageSize() const { return {cx_, cy_}; }

    // The colour masked pixels are drawn in by ILD_NORMAL; CLR_NONE (the default) leaves them out.
    COLORREF SetBkColor(COLORREF c);
    COLORREF GetBkColor() const { return bk_; }

    // Draws image index at logical (x, y): ILD_TRANSPARENT leaves the destination under masked
    // pixels untouched; ILD_NORMAL paints them in the background colour when one is set.
    bool Draw(Dc* dc, int index, POINT pt, unsigned style) const;
    // The image with masked pixels transparent, for item views; null for a bad index.
    QPixmap pixmap(int index) const;
    QImage image(int index) const;

private:
    int cx_ = 0;
    int cy_ = 0;
    COLORREF mask_ = CLR_NONE;
    COLORREF bk_ = CLR_NONE;
    std::vector<QImage> images_;
};

} // namespace zt::gdi
