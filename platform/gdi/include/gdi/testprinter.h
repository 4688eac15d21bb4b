#pragma once
// A printer for tests: a white QImage page at a chosen resolution that reports colour or monochrome
// capabilities, so print layouts can be checked offline pixel by pixel.
#include <QImage>

namespace zt::gdi {

class TestPrinter {
public:
    // A page of widthInches x heightInches (letter by default) at dpi dots per inch.
    explicit TestPrinter(int dpi = 100, bool colour = true, double widthInches = 8.5, double heightInches = 11.0);

    int dpi() const { return dpi_; }
    bool isColour() const { return colour_; }
    QImage& page() { return page_; }
    const QImage& page() const { return page_; }

private:
    int dpi_;
    bool colour_;
    QImage page_;
};

} // namespace zt::gdi
