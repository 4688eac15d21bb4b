#include "layout.h"

#include "gdi/dc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zt::vistrel::layout {

namespace {

std::string format(const char* fmt, double v, const char* unit)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, fmt, v, unit);
    return buf;
}

} // namespace

std::string frequencyText(double v)
{
    const char* unit = "Hz";
    const double a = std::fabs(v);
    if (!(a >= 1e-12) || a >= 1e12) // NaN reads as 0 as well
        return format("%.2f %s", 0.0, unit);
    if (a < 1e-9)
        return format("%.2f p%s", v / 1e-12, unit);
    if (a < 1e-6)
        return format("%.2f n%s", v / 1e-9, unit);
    if (a < 1e-3)
        return format("%.2f u%s", v / 1e-6, unit);
    if (a < 1)
        return format("%.2f m%s", v / 1e-3, unit);
    if (a < 1000)
        return format("%.2f %s", v, unit);
    if (a < 1e6)
        return format("%.2f K%s", v / 1000, unit);
    if (a < 1e9)
        return format("%.2f M%s", v / 1e6, unit);
    return format("%.2f G%s", v / 1e9, unit);
}

std::string levelText(double v)
{
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

namespace {

// Labels at count evenly spaced places from the strip's left to its right end.
std::vector<Label> placeFrequencyLabels(const Measure& measure, RECT strip, int rowTop, int rowBottom, int count,
                                        double start, double finish)
{
    std::vector<Label> out;
    for (int k = 0; k < count; ++k) {
        const double value = count > 1 ? start + k * (finish - start) / (count - 1) : start;
        std::string text = frequencyText(value);
        const int w = measure(text).cx;
        const int centre =
            count > 1 ? strip.left + static_cast<int>(std::trunc(double(k) * (strip.right - strip.left) / (count - 1)))
                      : strip.left;
        const int left = centre - (w + 1) / 2;
        out.push_back(Label{std::move(text), RECT{left, rowTop, left + w, rowBottom},
                            gdi::DT_CENTER | gdi::DT_SINGLELINE | gdi::DT_NOPREFIX | gdi::DT_NOCLIP});
    }
    return out;
}

// Whether each label ends at least `gap` before the next begins.
bool keepApart(const std::vector<Label>& labels, int gap)
{
    for (size_t k = 1; k < labels.size(); ++k)
        if (labels[k].rect.left - labels[k - 1].rect.right < gap)
            return false;
    return true;
}

} // namespace

std::vector<Label> frequencyLabels(const Measure& measure, RECT strip, int numHorDiv, double start, double finish)
{
    std::vector<Label> out;
    if (numHorDiv < 1)
        return out;
    const SIZE w0 = measure(frequencyText(finish));
    const int rowTop = strip.top + 2;
    const int rowBottom = rowTop + w0.cy;
    // A text without width fits any number of times.
    const int fit = w0.cx > 0 ? (strip.right - strip.left) / w0.cx : numHorDiv;
    if (fit <= 0)
        return out;
    // Only a start that is practically zero next to the span snaps to 0 Hz.
    if (std::fabs(start) < (finish - start) * 0.001)
        start = 0;
    // The texts between the ends can be wider than the last one ("500.00 KHz" before "1.00 MHz"),
    // and touching texts read as one: labels keep a text height of white between them (well
    // more than the space inside a text), and stand on fewer divisions until they do. The same rule holds for a page and the screen, so
    // a printout at any size never runs its labels into each other.
    const int gap = std::max(w0.cy, 1);
    int step = fit < numHorDiv ? (numHorDiv + fit - 1) / fit : 1;
    for (;; ++step) {
        const int count = step >= numHorDiv ? 2 : numHorDiv / step + 1;
        out = placeFrequencyLabels(measure, strip, rowTop, rowBottom, count, start, finish);
        if (keepApart(out, gap))
            return out;
        if (count == 2)
            break;
    }
    // Even the two ends run into each other: the start alone.
    return placeFrequencyLabels(measure, strip, rowTop, rowBottom, 1, start, finish);
}

std::vector<Label> levelLabels(const Measure& measure, RECT column, int numVertDiv, double min, double max)
{
    std::vector<Label> out;
    if (numVertDiv < 1)
        return out;
    const int h = measure("280").cy;
    const int pitch = h * 4 / 3;
    const int height = column.bottom - column.top;
    const int fit = pitch > 0 ? height / pitch : numVertDiv + 1;
    int count = 0;
    int step = 1;
    if (fit > numVertDiv) {
        count = numVertDiv + 1;
    } else if (fit < 2) {
        return out;
    } else {
        step = (numVertDiv + fit - 2) / (fit - 1);
        count = numVertDiv / step + 1;
    }
    const double pixelSpacing = double(height) * step / numVertDiv;
    const double valueSpacing = (max - min) * step / numVertDiv;
    const unsigned fmt = gdi::DT_RIGHT | gdi::DT_SINGLELINE | gdi::DT_NOPREFIX | gdi::DT_NOCLIP;
    for (int k = 0; k <= count - 2; ++k) {
        const int y = column.top + static_cast<int>(std::trunc(k * pixelSpacing)) - (h + 1) / 2;
        out.push_back(Label{levelText(max - k * valueSpacing), RECT{column.left, y, column.right - 3, y + h}, fmt});
    }
    out.push_back(Label{levelText(min), RECT{column.left, column.bottom - h, column.right - 3, column.bottom}, fmt});
    return out;
}

Margins margins(const Measure& measure, int height, int numVertDiv, double min, double max, double finish)
{
    Margins m;
    const SIZE maxExt = measure(levelText(max));
    const SIZE minExt = measure(levelText(min));
    m.top = maxExt.cy;
    m.bottom = m.top * 3 / 2 + 16;
    m.right = (measure(frequencyText(finish)).cx + 3) / 2;
    // The labels between the ends can be wider than both: a font whose digits differ in width
    // draws "-101.00" wider than "-111.00". A column as wide as the ends' texts drew them partly
    // left of the control, and a label without its minus sign reads as another number.
    int widest = std::max(maxExt.cx, minExt.cx);
    for (const Label& l : levelLabels(measure, RECT{0, m.top, 0, height - m.bottom}, numVertDiv, min, max))
        widest = std::max(widest, measure(l.text).cx);
    m.left = widest + 4;
    return m;
}

std::vector<POINT> screenGridPoints(RECT r, int nh, int nv)
{
    std::vector<POINT> pts;
    if (nh < 1 || nv < 1)
        return pts;
    const double dx = double(r.right - r.left - 1) / nh / 5;
    const double dy = double(r.bottom - r.top - 1) / nv / 5;
    auto tx = [&](double v) { return r.left + static_cast<int>(std::trunc(v)); };
    auto ty = [&](double v) { return r.top + static_cast<int>(std::trunc(v)); };
    for (int i = 0; i <= 5 * nh; ++i) {
        const bool majorX = i % 5 == 0;
        const int x = tx(i * dx);
        for (int j = 0; j <= 5 * nv; ++j) {
            const bool majorY = j % 5 == 0;
            const int y = ty(j * dy);
            if (majorX && majorY) {
                pts.push_back({tx(i * dx - 1), y});
                pts.push_back({tx(i * dx + 1), y});
                pts.push_back({x, y});
                pts.push_back({x, ty(j * dy - 1)});
                pts.push_back({x, ty(j * dy + 1)});
            } else if (majorX || majorY) {
                pts.push_back({x, y});
            }
        }
    }
    return pts;
}

std::vector<Line> printGridLines(RECT r, int nh, int nv)
{
    std::vector<Line> lines;
    if (nh < 1 || nv < 1)
        return lines;
    for (int i = 0; i <= nh; ++i) {
        const int x = r.left + static_cast<int>(std::trunc(double(i) * (r.right - r.left - 1) / nh + 0.5));
        lines.push_back({{x, r.top}, {x, r.bottom}});
    }
    for (int j = 0; j <= nv; ++j) {
        const int y = r.top + static_cast<int>(std::trunc(double(j) * (r.bottom - r.top - 1) / nv + 0.5));
        lines.push_back({{r.left, y}, {r.right, y}});
    }
    return lines;
}

int fitLabelFontHeight(const std::function<int(int height)>& hundredthsMm)
{
    // A device that never reports a size must not hold the paint forever.
    constexpr int kLargest = 2001;
    int height = 7;
    while (height < kLargest && hundredthsMm(height) < 295)
        height += 2;
    return height;
}

} // namespace zt::vistrel::layout
