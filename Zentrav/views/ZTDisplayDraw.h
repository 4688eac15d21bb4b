#pragma once
// What the display's drawing reaches beyond the display itself: the analysis range of a trace's
// data object, the main frame's watch tree and where a trace's strokes go. Each has a standard form the
// program uses; tests replace them.
//
// GUI thread only.
#include <cstdint>
#include <functional>

#include "com/unknown.h"
#include "gdi/types.h"
#include "model/ZTGraphicCursor.h"

struct IRange;
class ZTDisplay;
class ZTTrace;
class IZTTraceChannel;
namespace zt::gdi {
class Dc;
}

// The analysis range of the trace's data object registered under the display (its cookie); null
// when there is none or the data object refuses (counts as no range: no reference lines, cross
// points or range update). The standard source asks the channel's data object.
using ZTDrawRangeSource = std::function<zt::com::ComPtr<IRange>(const ZTDisplay& display, const ZTTrace& trace)>;
void ZTSetDrawRangeSource(ZTDrawRangeSource source); // empty: the standard source
zt::com::ComPtr<IRange> ZTGetDrawRange(const ZTDisplay& display, const ZTTrace& trace);

// The main frame's watch tree, redrawn after every paint of the traces: the main frame installs
// the hook (the views cannot see its bars); without one nothing is redrawn.
void ZTSetRedrawWatchTreeHook(std::function<void()> hook);

// Where DrawTrace sends the trace's strokes and dots. The standard sink draws on the Dc; tests
// count the calls.
class ZTTraceStrokeSink {
public:
    virtual ~ZTTraceStrokeSink() = default;
    virtual bool Polyline(zt::gdi::Dc& dc, const zt::gdi::POINT* points, int count);
    virtual bool PolyPolyline(zt::gdi::Dc& dc, const zt::gdi::POINT* points, const uint32_t* counts, int lines);
    virtual void SetPixel(zt::gdi::Dc& dc, int x, int y, zt::gdi::COLORREF color);
};
void ZTSetTraceStrokeSink(ZTTraceStrokeSink* sink); // null: the standard sink

// Paints of a display that drew captured data of at least one trace (the first-light check
// waits for a few of them).
uint64_t ZTGetDataPaintCount(const ZTDisplay* display);

// Geometry shared by the drawing and its tests.
namespace ztdraw {
inline constexpr uint32_t kStatusExternalClock = 0x40;
inline constexpr uint32_t kStatusSuperRes = 0x80;
inline constexpr uint32_t kStatusReferenceClock = 0x100;
inline constexpr int kTriggerArrowRowFromBottom = 33;
inline constexpr int kTriggerGlyphWidth = 18;
// How long after a paint that skipped a busy trace the display paints again.
inline constexpr int kBusyRepaintDelayMs = 20;
// Sample code of a trigger level in percent of full scale, for a channel of `rangeMv` millivolts
// and `resolution`; nullopt when the range is too small to give a divisor (below 0.002 mV).
bool TriggerLevelCode(int32_t levelPercent, double rangeMv, int32_t resolution, bool invert, int32_t* code);
// The pixel column of a time on a plot of `width` pixels showing [left, left + span).
int TimeToColumn(double t, double left, double span, int width);
} // namespace ztdraw
