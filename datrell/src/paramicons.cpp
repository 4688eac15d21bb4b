// The measurements' 16 x 16 icons, drawn here: a grey sketch of the signal with the measured
// quantity marked in colour, on white. The selected form frames it and marks it in blue.
#include "parameters.h"

#include <QImage>
#include <QPainter>

namespace zt::datrell {

namespace {

struct IconArt {
    std::int32_t id;
    int trace;       // 0 square wave, 1 trapezoid, 2 single pulse, 3 ticks on a time line
    int marks[2][4]; // up to two marker lines (x0, y0, x1, y1); x0 < 0 ends the list
};

// The rows follow the measurement order.
constexpr IconArt kArt[] = {
    {246, 0, {{1, 3, 14, 3}, {-1, 0, 0, 0}}},     // Top
    {248, 0, {{1, 12, 14, 12}, {-1, 0, 0, 0}}},   // Bottom
    {214, 0, {{1, 8, 14, 8}, {-1, 0, 0, 0}}},     // Mean
    {216, 0, {{1, 6, 14, 6}, {1, 10, 14, 10}}},   // RMS
    {288, 0, {{1, 5, 14, 5}, {1, 11, 14, 11}}},   // Sigma
    {218, 0, {{7, 3, 7, 12}, {-1, 0, 0, 0}}},     // Amplitude
    {220, 2, {{12, 1, 12, 14}, {-1, 0, 0, 0}}},   // PeakToPeak
    {222, 0, {{2, 14, 11, 14}, {-1, 0, 0, 0}}},   // Period
    {224, 0, {{2, 14, 6, 14}, {9, 14, 13, 14}}},  // Frequency
    {282, 3, {{4, 2, 4, 8}, {-1, 0, 0, 0}}},      // TimeStamp
    {284, 3, {{4, 2, 4, 8}, {11, 2, 11, 8}}},     // TimeInterval
    {226, 1, {{9, 4, 12, 4}, {9, 11, 12, 11}}},   // FallTime
    {228, 1, {{3, 4, 6, 4}, {3, 11, 6, 11}}},     // RiseTime
    {230, 0, {{4, 7, 9, 7}, {-1, 0, 0, 0}}},      // PosWidth
    {232, 0, {{9, 9, 14, 9}, {-1, 0, 0, 0}}},     // NegWidth
    {234, 0, {{4, 7, 9, 7}, {2, 14, 13, 14}}},    // PosDuty
    {236, 0, {{9, 9, 14, 9}, {2, 14, 13, 14}}},   // NegDuty
    {238, 2, {{3, 1, 12, 1}, {3, 3, 12, 3}}},     // PosOvershoot
    {240, 2, {{3, 12, 12, 12}, {3, 14, 12, 14}}}, // NegOvershoot
    {242, 2, {{5, 1, 10, 1}, {-1, 0, 0, 0}}},     // Peak
    {244, 2, {{5, 14, 10, 14}, {-1, 0, 0, 0}}},   // Trough
    {256, 0, {{2, 14, 3, 14}, {6, 14, 7, 14}}},   // NumCycles
};

void drawTrace(QPainter& p, int trace)
{
    switch (trace) {
    case 0: {
        const QPoint pts[] = {{0, 12}, {4, 12}, {4, 3}, {9, 3}, {9, 12}, {14, 12}, {14, 3}, {15, 3}};
        p.drawPolyline(pts, 8);
        break;
    }
    case 1: {
        const QPoint pts[] = {{0, 12}, {2, 12}, {7, 3}, {8, 3}, {13, 12}, {15, 12}};
        p.drawPolyline(pts, 6);
        break;
    }
    case 2: {
        const QPoint pts[] = {{0, 8}, {4, 8}, {6, 2}, {7, 4}, {9, 13}, {10, 11}, {12, 8}, {15, 8}};
        p.drawPolyline(pts, 8);
        break;
    }
    default:
        p.drawLine(0, 12, 15, 12);
        for (int x = 1; x < 16; x += 3)
            p.drawLine(x, 11, x, 13);
        break;
    }
}

} // namespace

zt::gdi::Bitmap measurementIcon(std::int32_t id)
{
    zt::gdi::Bitmap bitmap;
    const bool selected = (id % 2) == 1;
    const std::int32_t base = selected ? id - 1 : id;
    const IconArt* art = nullptr;
    for (const IconArt& a : kArt)
        if (a.id == base)
            art = &a;
    if (!art)
        return bitmap;
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor(255, 255, 255));
    {
        QPainter p(&image);
        if (selected) {
            p.setPen(QPen(QColor(0, 0, 128), 1));
            p.drawRect(0, 0, 15, 15);
        }
        p.setPen(QPen(QColor(128, 128, 128), 1));
        drawTrace(p, art->trace);
        p.setPen(QPen(selected ? QColor(0, 0, 255) : QColor(200, 0, 0), 1));
        for (const auto& m : art->marks)
            if (m[0] >= 0)
                p.drawLine(m[0], m[1], m[2], m[3]);
    }
    bitmap.CreateFromImage(image);
    return bitmap;
}

} // namespace zt::datrell
