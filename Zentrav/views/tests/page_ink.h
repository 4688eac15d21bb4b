#pragma once
// Reading a printed page or a rendered view: how much of a colour it shows, and where its texts
// stand along a band of rows.
#include <QImage>
#include <QRect>

#include <utility>
#include <vector>

namespace pageink {

// Pixels of exactly this colour.
inline int CountOf(const QImage& image, QRgb colour)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            n += (rgb.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

// Whether the column x holds anything but white between the rows top and bottom.
inline bool ColumnInked(const QImage& page, int x, int top, int bottom)
{
    for (int y = top; y <= bottom; ++y)
        if ((page.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
            return true;
    return false;
}

// Runs of columns holding ink within the band, split where at least `gap` blank columns lie
// between two texts: [first, last] x of each.
inline std::vector<std::pair<int, int>> InkGroups(const QImage& page, QRect band, int gap)
{
    std::vector<std::pair<int, int>> groups;
    int blank = gap;
    for (int x = band.left(); x <= band.right(); ++x) {
        if (!ColumnInked(page, x, band.top(), band.bottom())) {
            ++blank;
            continue;
        }
        if (blank >= gap || groups.empty())
            groups.push_back({x, x});
        groups.back().second = x;
        blank = 0;
    }
    return groups;
}

} // namespace pageink
