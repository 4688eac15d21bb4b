#pragma once
// Image lists for controls: the drawing layer's strips (16 x 16, 13 x 13, with a mask colour and
// transparent drawing) plus overlay images, small images drawn over another image (a "shown"
// mark over a channel icon). Overlays are numbered 1..15 and refer to images of the same list.
#include "gdi/imagelist.h"

#include <array>

class QPixmap;

namespace zt::ui {

// Draw style bits selecting overlay n (as the platform packs them).
constexpr unsigned indexToOverlayMask(int overlay) { return unsigned(overlay & 0xF) << 8; }
inline constexpr unsigned ILD_OVERLAYMASK = 0xF00;

class ImageList : public gdi::ImageList {
public:
    // Makes image `image` overlay number `overlay` (1..15); false for bad numbers.
    bool SetOverlayImage(int image, int overlay);
    // The image an overlay number stands for, -1 when none.
    int overlayImage(int overlay) const;
    // Draws the image and then, when the style names one, its overlay transparently on top.
    bool Draw(gdi::Dc* dc, int index, gdi::POINT pt, unsigned style) const;
    // The image with the overlay drawn on it (overlay 0: none), masked pixels transparent.
    QPixmap pixmap(int index, int overlay = 0) const;

private:
    std::array<int, 16> overlays_{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

} // namespace zt::ui
