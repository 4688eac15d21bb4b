/*
 * Draws a buffer's curve in a window of values and answers questions about the drawn result. The
 * window runs from start_ to finish_ and min_ to max_; positions are relative to it, with 0 in the
 * middle and -0.5 and 0.5 at the edges. Draw goes through drawThroughSite to drawCurve, which
 * sizes the point array, lets the buffer render into this graphic and strokes the points. The
 * array and the rectangle are kept, and TestPoint and HorzValueToCoords work on them, so they need
 * an earlier successful render.
 */
#include "graphic.h"

#include "gdi/dc.h"
#include "gdi/objects.h"
#include "vornbuffer.h"
#include "vornconv.h"
#include "vorngraphics.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace zt::datrell {

using zt::gdi::POINT;
using zt::gdi::RECT;

namespace {

constexpr std::uint32_t kNoBufferColour = 0xC0C0C0;

// Rounds to the nearest pixel (half-way up), saturated to the coordinate range.
int roundedPixel(double v)
{
    // Adding 0.5 and taking the floor sends 2.5 to 3 and -2.5 to -2. The clamp is done in 64 bits,
    // because converting an out-of-range double straight to int is undefined.
    return static_cast<int>(std::clamp<std::int64_t>(saturatingTrunc64(std::floor(v + 0.5)), -zt::gdi::kCoordLimit,
                                                      zt::gdi::kCoordLimit));
}

// Drops the fraction instead of rounding, so 2.9 gives 2. It is saturated in the same way as
// roundedPixel.
int truncatedPixel(double v)
{
    return static_cast<int>(
        std::clamp<std::int64_t>(saturatingTrunc64(v), -zt::gdi::kCoordLimit, zt::gdi::kCoordLimit));
}

} // namespace

HRESULT drawThroughSite(IVornViewSite* site, zt::gdi::Dc& dc, const RECT& bounds,
                        const std::function<void(zt::gdi::Dc&, const RECT&)>& paint)
{
    // Without a site the paint goes straight to the target in its own coordinates. With one it
    // goes to an off-screen bitmap, and paint then gets a rectangle that begins at 0,0.
    if (!site) {
        paint(dc, bounds);
        return S_OK;
    }
    RECT device = bounds;
    dc.LPtoDP(&device);
    // The bitmap is measured in device pixels. A mapping mode may flip an axis and make a
    // difference negative, hence the absolute values.
    const int width = std::abs(device.right - device.left);
    const int height = std::abs(device.bottom - device.top);
    // An area without pixels is no error; there is just nothing to paint.
    if (width <= 0 || height <= 0)
        return S_OK;
    zt::gdi::Dc memory;
    if (!memory.CreateCompatibleDC(&dc))
        return E_OUTOFMEMORY;
    zt::gdi::Bitmap bitmap;
    if (!bitmap.CreateCompatibleBitmap(&dc, width, height))
        return E_OUTOFMEMORY;
    zt::gdi::Bitmap* old = memory.SelectObject(&bitmap);
    const RECT local{0, 0, width, height};
    std::uint32_t ambient = 0;
    // The background is filled when the site supplies a colour that can be translated; otherwise
    // painting starts on the bitmap as it was created.
    if (SUCCEEDED(site->GetAmbientBackColor(&ambient)))
        if (const std::optional<zt::gdi::COLORREF> colour = zt::gdi::translateOleColor(ambient)) {
            zt::gdi::Brush brush(*colour);
            memory.FillRect(local, &brush);
        }
    paint(memory, local);
    dc.BitBlt(bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, &memory, 0, 0,
              zt::gdi::SRCCOPY);
    // The bitmap is declared after the memory DC and so is destroyed before it. GDI does not
    // delete a bitmap that is still selected, so the old one must go back first.
    if (old)
        memory.SelectObject(old);
    return S_OK;
}

// The window is stored before the parent is set, so it holds even when SetParent fails; that
// call's result is the answer.
HRESULT CVornGraphic::Init(IDispatch* parent, double start, double finish, double min, double max)
{
    start_ = start;
    finish_ = finish;
    min_ = min;
    max_ = max;
    return SetParent(parent);
}

// ---- Buffer and window -------------------------------------------------------------------------------

HRESULT CVornGraphic::get_Buffer(IVornBuffer** ppBuffer) { return buffer_.copyTo(ppBuffer); }

HRESULT CVornGraphic::put_Buffer(IVornBuffer* pBuffer)
{
    // Setting the same buffer again changes nothing and asks for no redraw.
    if (pBuffer == buffer_.get())
        return S_OK;
    buffer_ = pBuffer;
    if (!pBuffer)
        return S_OK;
    // A window of 0 to 0 counts as not chosen yet and takes the buffer's span. The two axes are
    // judged apart: with 0 to 0 across and -5 to 5 upwards, the horizontal span comes from the
    // buffer and -5 to 5 stays.
    if (start_ == 0.0 && finish_ == 0.0) {
        pBuffer->get_Start(&start_);
        pBuffer->get_Finish(&finish_);
    }
    if (min_ == 0.0 && max_ == 0.0) {
        pBuffer->get_Min(&min_);
        pBuffer->get_Max(&max_);
    }
    requestRedraw();
    return S_OK;
}

HRESULT CVornGraphic::get_Ratio(double* pRatio)
{
    if (!pRatio)
        return E_POINTER;
    *pRatio = ratio_;
    return S_OK;
}
HRESULT CVornGraphic::put_Ratio(double Ratio)
{
    ratio_ = Ratio;
    return S_OK;
}

// Makes a getter and setter pair for one window edge. The setter takes any value, does not compare
// it with the opposite edge and asks for no redraw.
#define ZT_GRAPHIC_DOUBLE(Name, field)                                                                     \
    HRESULT CVornGraphic::get_##Name(double* p)                                                           \
    {                                                                                                      \
        if (!p)                                                                                            \
            return E_POINTER;                                                                              \
        *p = field;                                                                                        \
        return S_OK;                                                                                       \
    }                                                                                                      \
    HRESULT CVornGraphic::put_##Name(double v)                                                            \
    {                                                                                                      \
        field = v;                                                                                         \
        return S_OK;                                                                                       \
    }
ZT_GRAPHIC_DOUBLE(Start, start_)
ZT_GRAPHIC_DOUBLE(Finish, finish_)
ZT_GRAPHIC_DOUBLE(Min, min_)
ZT_GRAPHIC_DOUBLE(Max, max_)
#undef ZT_GRAPHIC_DOUBLE

#define ZT_GRAPHIC_SCALAR(Name, Type, field)                                                               \
    HRESULT CVornGraphic::get_##Name(Type* p)                                                             \
    {                                                                                                      \
        if (!p)                                                                                            \
            return E_POINTER;                                                                              \
        *p = field;                                                                                        \
        return S_OK;                                                                                       \
    }                                                                                                      \
    HRESULT CVornGraphic::put_##Name(Type v)                                                              \
    {                                                                                                      \
        field = v;                                                                                         \
        return S_OK;                                                                                       \
    }
ZT_GRAPHIC_SCALAR(RenderType, renderOpCode, renderType_)
ZT_GRAPHIC_SCALAR(Visible, std::int32_t, visible_)
ZT_GRAPHIC_SCALAR(Selected, std::int32_t, selected_)
ZT_GRAPHIC_SCALAR(HorValueType, ValueType, horValueType_)
ZT_GRAPHIC_SCALAR(VertValueType, ValueType, vertValueType_)
#undef ZT_GRAPHIC_SCALAR

HRESULT CVornGraphic::GetPointArray(POINT** ppPoints, std::int32_t* pCapacity)
{
    // Lends the graphic's own array to whoever renders into it. The pointer holds until
    // prepareArrays replaces the array, and must not be freed. Without an array the answer is null
    // with capacity 0.
    if (!ppPoints || !pCapacity)
        return E_POINTER;
    *ppPoints = points_.empty() ? nullptr : points_.data();
    *pCapacity = saturate32(static_cast<std::int64_t>(points_.size()));
    return S_OK;
}

HRESULT CVornGraphic::put_NumPoints(std::int32_t NumPoints)
{
    // The count is stored unchecked; pointsDrawn limits it to the array before it is used. In
    // column drawing it counts columns, not points.
    numPoints_ = NumPoints;
    return S_OK;
}

HRESULT CVornGraphic::get_Data(std::intptr_t* pData)
{
    // The same array as GetPointArray lends, as an integer address, with 0 when there is none.
    if (!pData)
        return E_POINTER;
    *pData = points_.empty() ? 0 : reinterpret_cast<std::intptr_t>(points_.data());
    return S_OK;
}

HRESULT CVornGraphic::put_Data(std::intptr_t) { return E_NOTIMPL; }

// ---- Conversions ----------------------------------------------------------------------------------------

HRESULT CVornGraphic::HorPosToValue(double Pos, double* pValue)
{
    // Scales the position by the window's width around its centre. In a window from 10 to 30,
    // position 0.25 gives 20 * 0.25 + 20 = 25. Positions beyond the edges are carried on linearly.
    if (!pValue)
        return E_POINTER;
    *pValue = (finish_ - start_) * Pos + (finish_ + start_) / 2.0;
    return S_OK;
}

HRESULT CVornGraphic::VertPosToValue(double Pos, double* pValue)
{
    if (!pValue)
        return E_POINTER;
    *pValue = (max_ - min_) * Pos + (max_ + min_) / 2.0;
    return S_OK;
}

// A window without extent has no positions: E_FAIL, the output untouched.
HRESULT CVornGraphic::VertValueToPos(double Value, double* pPos)
{
    if (!pPos)
        return E_POINTER;
    if (!(max_ - min_ != 0.0))
        return E_FAIL;
    *pPos = (Value - min_) / (max_ - min_) - 0.5;
    return S_OK;
}

// The inverse of HorPosToValue: in a window from 10 to 30, the value 25 gives 15 / 20 - 0.5 =
// 0.25. A window of zero width would divide by zero and is refused.
HRESULT CVornGraphic::HorValueToPos(double Value, double* pPos)
{
    if (!pPos)
        return E_POINTER;
    if (!(finish_ - start_ != 0.0))
        return E_FAIL;
    *pPos = (Value - start_) / (finish_ - start_) - 0.5;
    return S_OK;
}

HRESULT CVornGraphic::get_BufferStartPos(double* pPos)
{
    if (!pPos)
        return E_POINTER;
    // Without a buffer the window's own edge is the answer, which also works for a window without
    // extent.
    if (!buffer_) {
        *pPos = -0.5;
        return S_OK;
    }
    double v = 0.0;
    buffer_->get_Start(&v);
    // The result may lie outside the window: with a window from 10 to 30 and a buffer that starts
    // at 0 it is -1.0.
    return HorValueToPos(v, pPos);
}

HRESULT CVornGraphic::get_BufferFinishPos(double* pPos)
{
    if (!pPos)
        return E_POINTER;
    if (!buffer_) {
        *pPos = 0.5;
        return S_OK;
    }
    double v = 0.0;
    buffer_->get_Finish(&v);
    return HorValueToPos(v, pPos);
}

HRESULT CVornGraphic::get_BufferMinPos(double* pPos)
{
    if (!pPos)
        return E_POINTER;
    if (!buffer_) {
        *pPos = -0.5;
        return S_OK;
    }
    double v = 0.0;
    buffer_->get_Min(&v);
    return VertValueToPos(v, pPos);
}

HRESULT CVornGraphic::get_BufferMaxPos(double* pPos)
{
    if (!pPos)
        return E_POINTER;
    if (!buffer_) {
        *pPos = 0.5;
        return S_OK;
    }
    double v = 0.0;
    buffer_->get_Max(&v);
    return VertValueToPos(v, pPos);
}

// Both ends of an axis move by the same amount, so the window's size is kept.
HRESULT CVornGraphic::Offset(double cx, double cy)
{
    start_ += cx;
    finish_ += cx;
    min_ += cy;
    max_ += cy;
    return S_OK;
}

// The values found at the positions are what is added, not the distances they stand for.
HRESULT CVornGraphic::OffsetPos(double cxPos, double cyPos)
{
    // In a window from 10 to 30, cxPos 0 finds the value 20, so the window moves to 30 to 50. Both
    // values are read before Offset changes anything.
    double cx = 0.0, cy = 0.0;
    HorPosToValue(cxPos, &cx);
    VertPosToValue(cyPos, &cy);
    return Offset(cx, cy);
}

// Positions are measured on the window itself, so its edges are constants whatever values it
// spans. The vertical getters reuse them.
HRESULT CVornGraphic::get_StartPos(double* pPos)
{
    if (!pPos)
        return E_POINTER;
    *pPos = -0.5;
    return S_OK;
}
HRESULT CVornGraphic::get_FinishPos(double* pPos)
{
    if (!pPos)
        return E_POINTER;
    *pPos = 0.5;
    return S_OK;
}
HRESULT CVornGraphic::get_MinPos(double* pPos) { return get_StartPos(pPos); }
HRESULT CVornGraphic::get_MaxPos(double* pPos) { return get_FinishPos(pPos); }

// Moves the edge to the value now found at Pos. From 10 to 30, -0.25 makes the start 15;
// afterwards get_StartPos still answers -0.5, because positions now refer to the new window.
HRESULT CVornGraphic::put_StartPos(double Pos)
{
    double v = 0.0;
    HRESULT h = HorPosToValue(Pos, &v);
    if (SUCCEEDED(h))
        start_ = v;
    return h;
}
HRESULT CVornGraphic::put_FinishPos(double Pos)
{
    double v = 0.0;
    HRESULT h = HorPosToValue(Pos, &v);
    if (SUCCEEDED(h))
        finish_ = v;
    return h;
}
HRESULT CVornGraphic::put_MinPos(double Pos)
{
    double v = 0.0;
    HRESULT h = VertPosToValue(Pos, &v);
    if (SUCCEEDED(h))
        min_ = v;
    return h;
}
HRESULT CVornGraphic::put_MaxPos(double Pos)
{
    double v = 0.0;
    HRESULT h = VertPosToValue(Pos, &v);
    if (SUCCEEDED(h))
        max_ = v;
    return h;
}

// Both positions are read on the old window before either end moves.
HRESULT CVornGraphic::SetHorScalePos(double StartPos, double FinishPos)
{
    // Calling the two setters in turn gives another result. From 10 to 30 with -0.25 and 0.25 this
    // method gives 15 to 25, while put_StartPos followed by put_FinishPos measures the second on
    // 15 to 30 and ends at 26.25.
    double s = 0.0, f = 0.0;
    if (HRESULT h = HorPosToValue(StartPos, &s); FAILED(h))
        return h;
    if (HRESULT h = HorPosToValue(FinishPos, &f); FAILED(h))
        return h;
    start_ = s;
    finish_ = f;
    return S_OK;
}

HRESULT CVornGraphic::SetVertScalePos(double MinPos, double MaxPos)
{
    // Works as SetHorScalePos does: nothing is stored until both conversions have succeeded.
    double lo = 0.0, hi = 0.0;
    if (HRESULT h = VertPosToValue(MinPos, &lo); FAILED(h))
        return h;
    if (HRESULT h = VertPosToValue(MaxPos, &hi); FAILED(h))
        return h;
    min_ = lo;
    max_ = hi;
    return S_OK;
}

// A graphic whose container is gone finds no list and stays as it is.
HRESULT CVornGraphic::Delete() { return RemoveFromCollection(); }

HRESULT CVornGraphic::get_Name(BSTR* pName)
{
    if (!pName)
        return E_POINTER;
    *pName = nullptr;
    // The graphic's own name comes first, then the buffer's, then a fixed word. An empty name
    // counts as none, so setting an empty one brings the buffer's name back.
    if (name_.length() > 0)
        return name_.copyTo(pName);
    if (buffer_)
        return buffer_->get_Name(pName);
    *pName = SysAllocString(u"None");
    return *pName ? S_OK : E_OUTOFMEMORY;
}

HRESULT CVornGraphic::put_Name(BSTR Name)
{
    zt::com::Bstr copy = zt::com::Bstr::copyOf(Name);
    // A null Name is allowed and clears the name. A failed copy returns before name_ is touched,
    // so the old name survives.
    if (Name && copy.isNull())
        return E_OUTOFMEMORY;
    name_ = std::move(copy);
    return S_OK;
}

HRESULT CVornGraphic::get_Color(std::uint32_t* pColor)
{
    if (!pColor)
        return E_POINTER;
    if (!buffer_) {
        *pColor = kNoBufferColour;
        return S_OK;
    }
    return buffer_->get_Color(pColor);
}

HRESULT CVornGraphic::put_Color(std::uint32_t Color)
{
    // The colour is kept in the buffer, not in the graphic, so there is nowhere to store it
    // without one. A change reaches other graphics that read their colour from the same buffer.
    if (!buffer_)
        return E_FAIL;
    return buffer_->put_Color(Color);
}

// ---- Hit test and curve coordinates ---------------------------------------------------------------

std::int64_t CVornGraphic::pointsDrawn() const
{
    if (numPoints_ <= 0)
        return 0;
    // Column drawing stores two points per column, so 100 columns mean 200 entries. The doubling
    // is done in 64 bits to avoid overflow, and the result never exceeds the array.
    std::int64_t n = numPoints_;
    if (drewColumns())
        n *= 2;
    return std::min<std::int64_t>(n, static_cast<std::int64_t>(points_.size()));
}

// Every drawn point counts, both ends of each column included, so that the whole curve is hit.
HRESULT CVornGraphic::TestPoint(double HorPos, double VertPos, std::int32_t* pThisIs)
{
    if (!pThisIs)
        return E_POINTER;
    *pThisIs = 0;
    const std::int64_t n = pointsDrawn();
    if (n <= 0)
        return S_OK;
    // Turns the position into pixels of the last rectangle. With left 10 and width 200, HorPos 0
    // gives x = 110. The vertical axis is flipped, since pixels count downwards: VertPos 0.5 is
    // the top edge.
    const double width = position_.right - position_.left;
    const double height = position_.bottom - position_.top;
    const std::int64_t x = position_.left + static_cast<std::int64_t>(truncatedPixel(width * (HorPos + 0.5)));
    const std::int64_t y = position_.top + static_cast<std::int64_t>(truncatedPixel(height * (0.5 - VertPos)));
    for (std::int64_t i = 0; i < n; ++i) {
        const POINT& p = points_[static_cast<std::size_t>(i)];
        // Both bounds are strict, so a point is hit from at most two pixels away on either axis.
        if (p.x - 3 < x && x < p.x + 3 && p.y - 3 < y && y < p.y + 3) {
            *pThisIs = 1;
            break;
        }
    }
    return S_OK;
}

// Finds the pixel on the drawn curve that belongs to a horizontal value. S_OK means the value lay
// within the drawn span, S_FALSE that it was moved to the nearer end. With nothing drawn it fails
// and leaves the outputs alone.
HRESULT CVornGraphic::HorzValueToCoords(double Value, std::int32_t* pX, std::int32_t* pY)
{
    if (!pX || !pY)
        return E_POINTER;
    const std::int64_t count = pointsDrawn();
    if (count <= 0)
        return E_FAIL;
    const POINT* p = points_.data();
    const std::int64_t n = count - 1;
    // A single point has no segment to interpolate on, so it is the answer for every value.
    if (n == 0) {
        *pX = p[0].x;
        *pY = p[0].y;
        return S_OK;
    }

    double lo = start_, hi = finish_;
    // The curve covers just the overlap of buffer and window: a window from 10 to 30 over a buffer
    // from 0 to 20 gives 10 to 20. The first and last points are taken to lie at these ends.
    if (buffer_) {
        double bs = 0.0, bf = 0.0;
        buffer_->get_Start(&bs);
        buffer_->get_Finish(&bf);
        lo = std::max(bs, start_);
        hi = std::min(bf, finish_);
    }
    HRESULT answer = S_OK;
    // Written as a negated comparison so that NaN is caught too and becomes lo.
    if (!(Value >= lo)) {
        Value = lo;
        answer = S_FALSE;
    } else if (!(Value <= hi)) {
        Value = hi;
        answer = S_FALSE;
    }
    const double span = hi - lo;
    // An empty, reversed or infinite overlap cannot be divided by; the first point's x is used
    // instead.
    const bool usable = span > 0.0 && std::isfinite(span);
    const double fraction = usable ? (Value - lo) / span : 0.0;
    const int x = usable ? roundedPixel(p[0].x + (static_cast<double>(p[n].x) - p[0].x) * fraction) : p[0].x;

    // An estimate first, then the segment that spans x near it.
    const std::int64_t perStep = drewColumns() ? 2 : 1;
    const std::int64_t steps = count / perStep;
    // Whole steps are counted first and then scaled to an index, so in column drawing the estimate
    // falls on a column's first entry. With 200 entries and fraction 0.5, 49.5 is cut to 49 and
    // gives index 98.
    std::int64_t u = saturatingTrunc64(fraction * static_cast<double>(steps - 1)) * perStep;
    // The last index allowed is n - 1, because the segment's far end at k + 1 is read below.
    u = std::clamp<std::int64_t>(u, 0, n - 1);
    std::int64_t k = u;
    // At most 11 segments are tried, beginning five before the estimate: for index 98 they are 93
    // to 103. If none spans x, the estimate itself is used.
    const std::int64_t from = std::clamp<std::int64_t>(u - 5, 0, n - 1);
    const std::int64_t to = std::min<std::int64_t>(from + 11, n);
    for (std::int64_t i = from; i < to; ++i) {
        // The first test is half-open and can never match a vertical segment; the second catches
        // that case, as when both ends of a column stand at x.
        if ((p[i].x <= x && x < p[i + 1].x) || (p[i].x == x && x == p[i + 1].x)) {
            k = i;
            break;
        }
    }
    const POINT& a = p[k];
    const POINT& b = p[k + 1];
    int y;
    // A vertical segment would divide by zero below, so the middle of its two ends is taken,
    // summed in 64 bits.
    if (a.x == b.x)
        y = static_cast<int>((static_cast<std::int64_t>(a.y) + b.y) / 2);
    else
        y = roundedPixel(a.y + (static_cast<double>(b.y) - a.y) * (static_cast<double>(x) - a.x) /
                                   (static_cast<double>(b.x) - a.x));
    *pX = x;
    *pY = y;
    return answer;
}

// ---- Drawing ----------------------------------------------------------------------------------------------

bool CVornGraphic::prepareArrays(int width)
{
    // Two render types need arrays. The present ones are kept when width and type still match; a
    // type that needs none is done when there are none. A false result means that memory ran out.
    const bool wanted = renderType_ == rgMinMax || renderType_ == rgMean;
    if (wanted ? (allocatedWidth_ == width && allocatedType_ == renderType_ && !points_.empty()) : points_.empty())
        return true;
    points_.clear();
    points_.shrink_to_fit();
    segmentCounts_.clear();
    segmentCounts_.shrink_to_fit();
    allocatedWidth_ = 0;
    // The count of the old arrays means nothing for the new ones.
    numPoints_ = 0;
    // Without width there are no arrays, yet this is not a failure: the point count is 0, so
    // nothing gets drawn.
    if (width <= 0)
        return true;
    // One more than the width, so that both edges have a column. Width 200 gives 201 columns,
    // which is 402 points for rgMinMax and 201 for rgMean.
    const std::size_t columns = static_cast<std::size_t>(width) + 1;
    try {
        if (renderType_ == rgMinMax) {
            points_.resize(2 * columns);
            // PolyPolyline wants the number of points in each line; here each column is a line of
            // two.
            segmentCounts_.assign(columns, 2u);
        } else if (renderType_ == rgMean) {
            points_.resize(columns);
        } else {
            return true;
        }
    } catch (const std::bad_alloc&) {
        // The points may already have been resized when the second allocation fails, so both
        // arrays are emptied together.
        points_.clear();
        segmentCounts_.clear();
        return false;
    }
    allocatedWidth_ = width;
    allocatedType_ = renderType_;
    return true;
}

// Needs a buffer, which Draw has checked. The steps depend on their order: the arrays must exist
// before the buffer renders, and the drawing mode must be known before points are counted.
void CVornGraphic::drawCurve(zt::gdi::Dc& dc, const RECT& rc)
{
    // Kept for TestPoint, which must measure in the same rectangle as the points.
    position_ = rc;
    const int width = rc.right - rc.left;
    if (!prepareArrays(width))
        return;
    const HRESULT answer = buffer_->RenderGraphic(this);
    // For rgMinMax, S_OK means that the points are pairs, one pair per column. Another success
    // code means one continuous line, even though the type is the same.
    drewColumns_ = renderType_ == rgMinMax && answer == S_OK;
    if (FAILED(answer))
        return;
    std::uint32_t ole = 0;
    if (FAILED(get_Color(&ole)))
        return;
    const std::optional<zt::gdi::COLORREF> colour = zt::gdi::translateOleColor(ole);
    if (!colour)
        return;
    const std::int64_t n = pointsDrawn();
    if (n <= 0)
        return;
    // In GDI a solid pen of width 0 is one pixel wide under any mapping.
    zt::gdi::Pen pen(zt::gdi::PS_SOLID, 0, *colour);
    const zt::gdi::Pen* oldPen = dc.SelectObject(&pen);
    const bool columns = drewColumns();
    // Two points make one segment. The cap keeps PolyPolyline from reading past the array of
    // counts.
    const std::int64_t segments = std::min<std::int64_t>(n / 2, static_cast<std::int64_t>(segmentCounts_.size()));
    if (selected_) {
        // The selection mark is a copy shifted by one pixel right and down, so the points used for
        // hit tests stay where they are.
        std::vector<POINT> shadow(points_.begin(), points_.begin() + n);
        for (POINT& q : shadow) {
            q.x += 1;
            q.y += 1;
        }
        // R2_NOT inverts what is already there and ignores the pen's colour. The old mode is
        // restored before the curve itself, which needs its colour.
        const int oldRop = dc.SetROP2(zt::gdi::R2_NOT);
        if (columns)
            dc.PolyPolyline(shadow.data(), segmentCounts_.data(), static_cast<int>(segments));
        else
            dc.Polyline(shadow.data(), static_cast<int>(n));
        dc.SetROP2(oldRop);
    }
    if (renderType_ == rgMinMax || renderType_ == rgMean) {
        if (columns)
            dc.PolyPolyline(points_.data(), segmentCounts_.data(), static_cast<int>(segments));
        else
            dc.Polyline(points_.data(), static_cast<int>(n));
    }
    // The pen must leave the DC before it is destroyed at the end of this method.
    if (oldPen)
        dc.SelectObject(oldPen);
}

HRESULT CVornGraphic::Draw(std::uint32_t dwAspect, zt::gdi::Dc* dc, const RECT* bounds)
{
    if (dwAspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (!dc || !bounds)
        return E_POINTER;
    // A graphic without a buffer draws nothing and reports success. drawCurve relies on this test.
    if (!buffer_)
        return S_OK;
    return drawThroughSite(site_.get(), *dc, *bounds, [this](zt::gdi::Dc& d, const RECT& r) { drawCurve(d, r); });
}

HRESULT CVornGraphic::GetRect(std::uint32_t dwAspect, RECT* pRect)
{
    // The rectangle is the one last stored by drawing or by SetObjectRects, whichever ran later.
    if (!pRect)
        return E_POINTER;
    if (dwAspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    *pRect = position_;
    return S_OK;
}

HRESULT CVornGraphic::GetViewStatus(std::uint32_t* pdwStatus)
{
    if (!pdwStatus)
        return E_POINTER;
    *pdwStatus = VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND;
    return S_OK;
}

HRESULT CVornGraphic::SetClientSite(IVornViewSite* site)
{
    // A null site is accepted; drawing then goes straight to the target and redraw requests do
    // nothing.
    site_ = site;
    return S_OK;
}

HRESULT CVornGraphic::GetClientSite(IVornViewSite** ppSite) { return site_.copyTo(ppSite); }

HRESULT CVornGraphic::GetExtent(std::uint32_t dwAspect, zt::gdi::SIZE* pSize)
{
    if (!pSize)
        return E_POINTER;
    if (dwAspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    *pSize = zt::gdi::SIZE{kVornControlExtent, kVornControlExtent};
    return S_OK;
}

HRESULT CVornGraphic::SetObjectRects(const RECT* pPos, const RECT* pClip)
{
    if (!pPos)
        return E_POINTER;
    position_ = *pPos;
    // Without a clip rectangle the whole position counts as visible.
    clip_ = pClip ? *pClip : *pPos;
    return S_OK;
}

void CVornGraphic::requestRedraw()
{
    if (site_)
        site_->InvalidateRect(&position_, 0);
}

// ---- Dispatch ---------------------------------------------------------------------------------------------

const zt::com::DispatchTable<CVornGraphic>& CVornGraphic::dispatchTable()
{
    using T = CVornGraphic;
    namespace d = dispid::graphic;
    // Built once, on the first call, and shared by all graphics. A getter and setter of one
    // property are entered under the same id and name, and must stay so to act as one property.
    static const auto table = [] {
        zt::com::DispatchTable<T> t;
        IVornComCollectionItemImpl<T, IVornGraphic>::addBasicMembers(t);
        t.get(d::Buffer, "Buffer", &T::get_Buffer).put(d::Buffer, "Buffer", &T::put_Buffer)
            .get(d::Ratio, "Ratio", &T::get_Ratio).put(d::Ratio, "Ratio", &T::put_Ratio)
            .get(d::Start, "Start", &T::get_Start).put(d::Start, "Start", &T::put_Start)
            .get(d::Finish, "Finish", &T::get_Finish).put(d::Finish, "Finish", &T::put_Finish)
            .get(d::Min, "Min", &T::get_Min).put(d::Min, "Min", &T::put_Min)
            .get(d::Max, "Max", &T::get_Max).put(d::Max, "Max", &T::put_Max)
            .get(d::RenderType, "RenderType", &T::get_RenderType).put(d::RenderType, "RenderType", &T::put_RenderType)
            .get(d::Data, "Data", &T::get_Data).put(d::Data, "Data", &T::put_Data)
            .put(d::NumPoints, "NumPoints", &T::put_NumPoints)
            .get(d::BufferStartPos, "BufferStartPos", &T::get_BufferStartPos)
            .get(d::BufferFinishPos, "BufferFinishPos", &T::get_BufferFinishPos)
            .get(d::BufferMinPos, "BufferMinPos", &T::get_BufferMinPos)
            .get(d::BufferMaxPos, "BufferMaxPos", &T::get_BufferMaxPos)
            .get(d::Visible, "Visible", &T::get_Visible).put(d::Visible, "Visible", &T::put_Visible)
            .method(d::Offset, "Offset", &T::Offset)
            .method(d::OffsetPos, "OffsetPos", &T::OffsetPos)
            .method(d::HorPosToValue, "HorPosToValue", &T::HorPosToValue, zt::com::withResult)
            .method(d::VertPosToValue, "VertPosToValue", &T::VertPosToValue, zt::com::withResult)
            .method(d::VertValueToPos, "VertValueToPos", &T::VertValueToPos, zt::com::withResult)
            .method(d::HorValueToPos, "HorValueToPos", &T::HorValueToPos, zt::com::withResult)
            .get(d::StartPos, "StartPos", &T::get_StartPos).put(d::StartPos, "StartPos", &T::put_StartPos)
            .get(d::FinishPos, "FinishPos", &T::get_FinishPos).put(d::FinishPos, "FinishPos", &T::put_FinishPos)
            .get(d::MinPos, "MinPos", &T::get_MinPos).put(d::MinPos, "MinPos", &T::put_MinPos)
            .get(d::MaxPos, "MaxPos", &T::get_MaxPos).put(d::MaxPos, "MaxPos", &T::put_MaxPos)
            .method(d::SetHorScalePos, "SetHorScalePos", &T::SetHorScalePos)
            .method(d::SetVertScalePos, "SetVertScalePos", &T::SetVertScalePos)
            .method(d::Delete, "Delete", &T::Delete)
            .get(d::Name, "Name", &T::get_Name).put(d::Name, "Name", &T::put_Name)
            .get(d::Color, "Color", &T::get_Color).put(d::Color, "Color", &T::put_Color)
            .get(d::HorValueType, "HorValueType", &T::get_HorValueType)
            .put(d::HorValueType, "HorValueType", &T::put_HorValueType)
            .get(d::VertValueType, "VertValueType", &T::get_VertValueType)
            .put(d::VertValueType, "VertValueType", &T::put_VertValueType)
            .method(d::TestPoint, "TestPoint", &T::TestPoint, zt::com::withResult)
            .get(d::Selected, "Selected", &T::get_Selected).put(d::Selected, "Selected", &T::put_Selected)
            .method(d::HorzValueToCoords, "HorzValueToCoords", &T::HorzValueToCoords);
        return t;
    }();
    return table;
}

HRESULT createVornGraphic(REFIID riid, void** ppv) { return CVornGraphic::createInstance(riid, ppv); }

} // namespace zt::datrell
