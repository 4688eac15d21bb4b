// Drawing a buffer onto a device context and into a picture, checked pixel by pixel offscreen.
#include "fakegraphic.h"
#include "graphicfixture.h"
#include "gdi/dc.h"
#include "gdi/objects.h"
#include "vornpicture.h"

#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <vector>

namespace {

using zt::datrell::testing::Canvas;
using zt::datrell::testing::makeBuffer;
using zt::gdi::COLORREF;

using zt::datrell::testing::kBlack;
using zt::datrell::testing::kGreen;
using zt::datrell::testing::kRed;
using zt::datrell::testing::kWhite;
constexpr std::uint32_t kBackground = 0x4000000;

COLORREF pixel(const QImage& img, int x, int y)
{
    const QRgb p = img.pixel(x, y);
    return static_cast<COLORREF>(qRed(p) | (qGreen(p) << 8) | (qBlue(p) << 16));
}

// A record of 1000 samples at the code of value v in full scale -1 .. 1.
ComPtr<IVornBuffer> constantRecord(double v, std::uint32_t colour)
{
    auto b = makeBuffer<std::int32_t>(dtInt32, std::vector<std::int32_t>(1000, static_cast<std::int32_t>(-v * 1024)),
                                      0, 1, -1, 1, 1024);
    b->put_Color(colour);
    return b;
}

HRESULT draw(IVornBuffer* b, zt::gdi::Dc& dc, int x, int y, int w, int h) { return b->Draw(&dc, x, y, w, h); }

TEST(Draw, BackgroundMarginCurveAndZeroLine)
{
    auto b = constantRecord(0.5, kRed | kBackground);
    Canvas c(100, 200);
    EXPECT_EQ(draw(b.get(), c.dc, 0, 0, 100, 200), S_OK);

    // Margin 200 / 20 = 10 above and below, filled black.
    for (int y : {0, 9, 190, 199})
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(c.at(x, y), kBlack) << x << ", " << y;
    // The curve: row 10 + trunc((1 - 0.5) x 180 / 2) = 55 in every column, and nowhere else.
    for (int x = 0; x < 100; ++x)
        ASSERT_EQ(c.at(x, 55), kRed) << x;
    EXPECT_EQ(c.count(kRed), 100);
    // The zero line at 10 + 1 / 2 x 180 = 100, inverted over black where the dash is on.
    int on = 0, off = 0;
    for (int x = 0; x < 100; ++x) {
        const COLORREF p = c.at(x, 100);
        ASSERT_TRUE(p == (~kRed & 0xFFFFFF) || p == kBlack) << x << ": " << std::hex << p;
        (p == kBlack ? off : on)++;
    }
    EXPECT_GT(on, 0);
    EXPECT_GT(off, 0);
    // Everything else stays black.
    EXPECT_EQ(c.count(kBlack), 100 * 200 - 100 - on);
}

TEST(Draw, MarginIsAtLeastTwo)
{
    // A record at the top of the scale is drawn on the margin's last row + 1.
    auto b = constantRecord(1.0, kRed | kBackground);
    Canvas c(100, 30);
    EXPECT_EQ(draw(b.get(), c.dc, 0, 0, 100, 30), S_OK);
    for (int x = 0; x < 100; ++x) {
        ASSERT_EQ(c.at(x, 2), kRed) << x;
        ASSERT_EQ(c.at(x, 1), kBlack) << x;
    }
}

TEST(Draw, WithoutBackgroundFlagNothingIsFilled)
{
    auto b = constantRecord(0.5, kRed);
    Canvas c(100, 200);
    EXPECT_EQ(draw(b.get(), c.dc, 0, 0, 100, 200), S_OK);
    EXPECT_EQ(c.count(kRed), 100);
    EXPECT_EQ(c.count(kWhite), 100 * 200 - 100);
}

TEST(Draw, FlatScaleHasNoZeroLine)
{
    auto b = constantRecord(0.5, kRed | kBackground);
    b->put_Min(1);
    b->put_Max(1);
    Canvas c(50, 40);
    EXPECT_EQ(draw(b.get(), c.dc, 0, 0, 50, 40), S_OK);
    EXPECT_EQ(c.count(~kRed & 0xFFFFFF), 0);
}

TEST(Draw, SparseSamplesAreOneConnectedLine)
{
    // Two samples, +1 and -1, in 100 columns: one line from the top down to the bottom.
    auto b = makeBuffer<std::int32_t>(dtInt32, {-1024, 1024}, 0, 1, -1, 1, 1024);
    b->put_Color(kGreen);
    Canvas c(100, 200);
    EXPECT_EQ(draw(b.get(), c.dc, 0, 0, 100, 200), S_OK);
    EXPECT_EQ(c.at(0, 10), kGreen);
    int columns = 0;
    for (int x = 0; x < 100; ++x) {
        bool any = false;
        for (int y = 0; y < 200; ++y)
            any = any || c.at(x, y) == kGreen;
        columns += any;
    }
    EXPECT_EQ(columns, 51); // from the first sample's column 0 to the second's column 50
}

TEST(Draw, NullDeviceContextIsRefused)
{
    auto b = constantRecord(0.5, kRed);
    EXPECT_EQ(b->Draw(nullptr, 0, 0, 10, 10), E_POINTER);
}

struct PictureInfo {
    std::int32_t width = 0, height = 0;
    std::int16_t type = 0;
    QImage image;
};

PictureInfo inspect(IUnknown* unknown)
{
    PictureInfo info;
    ComPtr<IPicture> pic;
    EXPECT_EQ(unknown->QueryInterface(IID_IPicture, pic.putVoid()), S_OK);
    if (!pic)
        return info;
    pic->get_Width(&info.width);
    pic->get_Height(&info.height);
    pic->get_Type(&info.type);
    zt::gdi::Bitmap bmp;
    EXPECT_EQ(pic->GetBitmap(&bmp), S_OK);
    info.image = bmp.toImage();
    return info;
}

TEST(GetPicture, SizesContentAndOwnership)
{
    auto b = constantRecord(0.5, kGreen);
    ComPtr<IUnknown> first, second;
    ASSERT_EQ(b->GetPicture(100, 50, 0, 1, 1, -1, rgMinMax, 0, first.put()), S_OK);
    const PictureInfo a = inspect(first.get());
    EXPECT_EQ(a.type, PICTYPE_BITMAP);
    EXPECT_EQ(a.width, 100);
    EXPECT_EQ(a.height, 50);
    ASSERT_EQ(a.image.size(), QSize(100, 50));
    // Button face behind a curve at row trunc((1 - 0.5) x 50 / 2) = 12.
    const COLORREF face = zt::gdi::GetSysColor(zt::gdi::COLOR_BTNFACE);
    for (int x = 0; x < 100; ++x) {
        ASSERT_EQ(pixel(a.image, x, 12), kGreen) << x;
        ASSERT_EQ(pixel(a.image, x, 13), face) << x;
        ASSERT_EQ(pixel(a.image, x, 0), face) << x;
    }

    // Another size makes another bitmap; the first picture keeps its own.
    b->put_Color(kRed);
    ASSERT_EQ(b->GetPicture(200, 80, 0, 1, 1, -1, rgMinMax, 0, second.put()), S_OK);
    const PictureInfo s = inspect(second.get());
    EXPECT_EQ(s.width, 200);
    EXPECT_EQ(s.height, 80);
    EXPECT_EQ(pixel(s.image, 150, 20), kRed);
    EXPECT_EQ(inspect(first.get()).image, a.image);

    // The buffer gone: the pictures still read.
    b = nullptr;
    EXPECT_EQ(inspect(first.get()).image, a.image);
    EXPECT_EQ(inspect(second.get()).image, s.image);
}

TEST(GetPicture, EmptySizeIsRefused)
{
    auto b = constantRecord(0.5, kGreen);
    ComPtr<IUnknown> pic;
    EXPECT_EQ(b->GetPicture(0, 50, 0, 1, 1, -1, rgMinMax, 0, pic.put()), E_INVALIDARG);
    EXPECT_EQ(pic, nullptr);
}

} // namespace
