#pragma once
// Rendering a buffer's current record: the per-column reduction (min/max or mean) and the sparse
// points behind RenderGraphic, Draw and GetPicture, and the resampled copy and histogram behind
// Render. The buffer members delegate here; everything reads the buffer through its interface once
// per call and then works on the samples in place.
#include "gdi/types.h"
#include "vornbuffer.h"
#include "vornenums.h"

#include <cstdint>

namespace zt::gdi {
class Bitmap;
class Dc;
} // namespace zt::gdi

struct IVornGraphic;

namespace zt::datrell {

// The current record as rendering reads it. data is null when there is nothing to read (no sample
// memory, or a type without storage).
struct SampleView {
    const void* data = nullptr;
    dataType type = static_cast<dataType>(0);
    std::int64_t size = 0;
    double start = 0.0;
    double finish = 0.0;
    double min = 0.0;
    double max = 0.0;
    double scale = 1.0;
    std::int32_t resolution = 0;
    std::int32_t polarity = 1;
};

SampleView sampleViewOf(IVornBuffer* buffer);

// Where to draw (device pixels) and which part of the record: horizontal start to finish in axis
// units, the values at the upper (top) and lower (bottom) edge.
struct ViewRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};
struct ViewWindow {
    double start = 0.0;
    double finish = 0.0;
    double top = 0.0;
    double bottom = 0.0;
};

struct Rendered {
    // Every point written (in mode 2 both copies of a sparse point and both ends of a column).
    std::int64_t points = 0;
    // Reduced columns written (0 for sparse points).
    std::int64_t columns = 0;
    // Samples were drawn one by one rather than reduced per column.
    bool sparse = false;
};

// Fills out with the curve: per column the extremes (rgMinMax, two points, the second at least one
// row lower) or the mean (other types, one point), or each sample as a point of its own (twice in
// rgMinMax, the second one row lower) when samples are sparser than columns. Writes at most
// capacity points.
Rendered renderPoints(const SampleView& samples, const ViewRect& rect, const ViewWindow& window, renderOpCode type,
                      zt::gdi::POINT* out, std::int64_t capacity);

// The pixel row of a value: 0 at top, height at bottom, saturated for values beyond either edge, a
// window without height (top = bottom) and NaN.
int rowOf(double value, const ViewWindow& window, int height);

// Draws the curve with a solid one-pixel pen of the OLE colour (nothing when the colour does not
// translate or the point array cannot be had).
void drawCurve(zt::gdi::Dc& dc, const SampleView& samples, const ViewRect& rect, const ViewWindow& window,
               renderOpCode type, std::uint32_t oleColour);

// The members of IVornBuffer, for the buffer self.
HRESULT renderGraphic(IVornBuffer* self, IVornGraphic* graphic);
HRESULT drawBuffer(IVornBuffer* self, bool background, zt::gdi::Dc* dc, std::int32_t x, std::int32_t y,
                   std::int32_t width, std::int32_t height);
// kept is the buffer's picture bitmap: made again when the size differs, shared with the picture.
HRESULT getPicture(IVornBuffer* self, zt::gdi::Bitmap& kept, std::int32_t width, std::int32_t height, double left,
                   double right, double top, double bottom, renderOpCode type, IUnknown** ppPicture);
HRESULT renderBuffer(IVornBuffer* self, double startSrc, double finishSrc, renderOpCode type,
                     IVornBuffer* destination);

// The debugger texts of a histogram whose samples leave its bins.
inline constexpr const char* kHistogramUnderflow = "### Histogram underflow!\n";
inline constexpr const char* kHistogramOverflow = "### Histogram overflow!\n";

} // namespace zt::datrell
