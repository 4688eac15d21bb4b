#pragma once
// One channel drawn in one time-domain display: vertical scale and position, drawing style, the
// record shown and the visibility, the mapping between sample codes, values and pixel rows, and
// the decimation of the channel's samples into the screen points the display paints.
//
// The trace reaches its display and its channel through the two interfaces below, so that the
// model needs no widget: the display (ZTDisplay) implements IZTTraceDisplay, and IZTTraceChannel
// is the channel as the trace reads it. Tests replace both with fakes.
//
// Threads: everything runs on the user-interface thread, except IsShown, which the system's
// refresh thread reads (the flags behind it are atomic).
#include "model/ZTSampleBlocks.h"
#include "gdi/types.h"
#include "model/ZTObject.h"
#include "model/ZTSpline.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IDirectVornBuffer;
class ZTCompositeSettingValue;
class ZTSteppedVariable;
class ZTTrace;
struct ZTRestoreDefaultInfo;
namespace zt::gdi {
class Dc;
class Font;
} // namespace zt::gdi

// Beep of a scale step or record beyond its limits.
inline constexpr unsigned kZTTraceLimitBeep = 1000;
// How long a paint waits for one trace's buffer before it leaves that trace out of this paint
// (the display asks for one more paint). A few milliseconds, so a buffer in the middle of a fetch
// never stalls the GUI; the displays' time range and drawing use the same bound.
inline constexpr uint32_t kZTTracePaintLockMs = 5;
// How long a trace that goes waits for its channel's buffer to uncheck the range's parameters.
inline constexpr uint32_t kZTTraceReleaseLockMs = 500;

// The channel's cached description of its buffer, as the trace reads it under the buffer lock.
struct ZTTraceDataInfo {
    double samplePeriod = 0.0;     // seconds
    int64_t preTriggerSamples = 0; // samples of a record before the trigger
    int64_t samplesPerRecord = 0;
    int32_t recordCount = 0;
    int32_t valuesPerPoint = 1;    // 2: min/max pairs of decimated deep memory
    int32_t resolution = 1;        // code of full scale
    double dataInputRange = 2000;  // millivolts, full span
    int32_t dcOffset = 0;          // millivolts, already negated for inverted channels
    double unitFactor = 1.0;
    int32_t dataFormat = 0;        // the channel's data-format flag
    bool dataInverted = false;     // the data were captured inverted
};

// The data object's own scaling of the channel's buffer (Min, Max, Scale, Resolution).
struct ZTTraceBufferScale {
    double min = 0.0;
    double max = 0.0;
    double scale = 1.0;
    double resolution = 1.0;
};

// The analysis range of a channel's buffer for one display, as the markers read it.
class IZTTraceRange {
public:
    virtual ~IZTTraceRange() = default;
    // Position (seconds) of the trigger point; false when the range has none.
    virtual bool GetTriggerPosition(double* seconds) = 0;
    // A numeric waveform parameter ("TimeStamp", "TimeInterval") for an index.
    virtual bool GetParameterValue(int32_t index, const std::string& name, double* value) = 0;
    // Checks or unchecks every waveform parameter of the range.
    virtual void CheckAll(bool check) = 0;

    // ---- what a display's settings keep of the range (a range without them has none) ----
    // The checked state of every waveform parameter in the collection's enumeration order; false
    // when the collection cannot be enumerated.
    virtual bool GetParameterChecks(std::vector<bool>*) { return false; }
    // Checks or unchecks the parameter at a 1-based place; false when the range refuses.
    virtual bool PutParameterChecked(int32_t, bool) { return false; }
    virtual bool GetCalculateReferencesMethod(int32_t*) { return false; }
    virtual bool PutCalculateReferencesMethod(int32_t) { return false; }
    // Reference level 1 (low), 2 (middle) or 3 (high), in percent.
    virtual bool GetReference(int32_t, double*) { return false; }
    virtual bool PutReference(int32_t, double) { return false; }
};

// The channel as a trace sees it.
class IZTTraceChannel {
public:
    virtual ~IZTTraceChannel() = default;
    virtual int32_t GetObjectKind() const = 0;
    virtual bool IsActive() const = 0;
    virtual bool IsBoardFed() const = 0;
    // The buffer is a deep-memory board buffer; records then come from the board.
    virtual bool IsDeepMemory() const = 0;
    virtual int32_t GetDeepMemoryRecordCount() const = 0;
    // Deep memory decimated into min/max pairs.
    virtual bool IsDecimated() const = 0;
    // Asks the buffer for fresh data.
    virtual void SignalUpdate() = 0;
    // The buffer the system's refresh cycle waits on for this trace; null for none.
    virtual IDirectVornBuffer* GetRefreshBuffer() const { return nullptr; }
    // Shared lock of the buffer, waited for at most timeoutMs, refreshing the cached description.
    // False, nothing held, when the buffer stays busy.
    virtual bool LockShared(uint32_t timeoutMs) = 0;
    virtual void UnlockShared() = 0;
    // The cached description (fresh after a successful LockShared).
    virtual ZTTraceDataInfo GetInfo() const = 0;
    // Smallest and largest code, and the mean code, of samples first..last (inclusive) of a record
    // (-1: all records as one span); false when there is nothing to read. Only under the lock.
    virtual bool GetMinMax(int record, int64_t first, int64_t last, int32_t* min, int32_t* max) = 0;
    virtual bool GetMean(int record, int64_t first, int64_t last, int32_t* mean) = 0;
    // GetMinMax of `columns` spans at once, span k from bounds[k] to bounds[k + 1] (inclusive): the
    // number of spans read, which stop before the first that could not be.
    virtual int GetColumnsMinMax(int record, const int64_t* bounds, int columns, int32_t* min, int32_t* max)
    {
        for (int k = 0; k < columns; ++k)
            if (!GetMinMax(record, bounds[k], bounds[k + 1], &min[k], &max[k]))
                return k;
        return columns;
    }
    virtual int32_t GetSample(int record, int64_t index) = 0;
    virtual int32_t GetCurrentRecord() const = 0;
    virtual void SetCurrentRecord(int32_t record) = 0;
    virtual int32_t GetLastRecordIndex() const = 0;
    virtual std::string GetUnits() const = 0;
    // False when the channel has no data object to ask.
    virtual bool GetBufferScale(ZTTraceBufferScale* out) const = 0;
    // The value of a code in millionths of the unit (the channel's SampleToValue).
    virtual int64_t SampleToValue(int32_t code) const = 0;
    // The channel's card has a board with a time-stamp counter.
    virtual bool HasTimeStampCounter() const = 0;
    // The record the channel's data object presents to its ranges and parameters.
    virtual int32_t GetDataCurrentRecord() const = 0;
    virtual void PutDataCurrentRecord(int32_t record) = 0;
    // The data object's analysis range registered under a cookie (a display, or 0); null when
    // there is none.
    virtual std::shared_ptr<IZTTraceRange> GetRange(intptr_t cookie) const = 0;

    // ---- what a display's settings keep of the channel (a channel-less fake has none) ----
    virtual int GetChannelNumber() const { return 0; }
    virtual std::string GetChannelName() const { return {}; }
    virtual uint32_t GetTraceColor() const { return 0; }
    // The display colour; the channel's pages and views are told.
    virtual void SetTraceColor(uint32_t) {}
    virtual uint32_t GetPrintColor() const { return 0; }
    // The print colour, kept without telling anybody.
    virtual void SetPrintColor(uint32_t) {}
    // The channel's standard name and colours of its own number.
    virtual void RestoreStandardNumber() {}
};

// Counts the shown traces of board-fed channels.
class IZTTraceSystem {
public:
    virtual ~IZTTraceSystem() = default;
    virtual void SetHardwareTraceShown(bool shown) = 0;
    // A trace of this buffer came to be shown: the refresh cycle under way waits for it too.
    virtual void JoinRefreshCycle(IDirectVornBuffer* /*buffer*/) {}
};

// What the trace reads and calls of its display, the display's frame and its property pages.
class IZTTraceDisplay {
public:
    virtual ~IZTTraceDisplay() = default;
    virtual bool HasWindow() const = 0;
    virtual int GetDivisions() const = 0;    // vertical divisions D
    virtual int GetPlotHeight() const = 0;   // H, pixels
    virtual int GetPlotWidth() const = 0;    // pixels
    virtual double GetLeftTime() const = 0;  // t0, seconds at the left edge
    virtual double GetTimeSpan() const = 0;  // S, seconds across the plot
    virtual uint32_t GetTextColor() const = 0;
    // The application's label font; null when it has none.
    virtual const zt::gdi::Font* GetLabelFont() const = 0;
    virtual std::vector<ZTTrace*> GetTraces() const = 0;
    // Repaint at once (update now, erase, invalidate).
    virtual void RedrawNow() = 0;
    virtual void Invalidate() = 0;
    virtual void InvalidateLeftBar() = 0;
    virtual void UpdateVertScrollBar() = 0;
    virtual void UpdateTimeRange() = 0;
    // The system whose shown board traces are counted; null when none.
    virtual IZTTraceSystem* GetSystem() const = 0;
    // The cookie under which the display's analysis ranges are registered.
    virtual intptr_t GetRangeCookie() const = 0;
    // The channel's display page shows the new position; the trace-style page the new shift.
    virtual void UpdatePositionPage(const IZTTraceChannel* channel) = 0;
    virtual void UpdateTraceStylesPage() = 0;
};

// Where the trace reads the application's options.
struct ZTTraceOptions {
    int32_t timeAlignment = 0;   // 0 trigger, 1 record start, 2 record start off the trigger
    int32_t timeStampDigits = 3;
};

class ZTTrace : public ZTObject {
public:
    ZTTrace(IZTTraceChannel* channel, IZTTraceDisplay* display, const ZTTraceOptions& options = {});
    ~ZTTrace() override;
    ZTTrace(const ZTTrace&) = delete;
    ZTTrace& operator=(const ZTTrace&) = delete;

    IZTTraceChannel* GetChannel() const { return m_channel; }
    // A copy of the name of the trace's channel.
    std::string GetChannelName() const { return m_channel ? m_channel->GetChannelName() : std::string(); }

    // ---- visibility ----
    void SetVisible(bool visible);
    bool IsVisible() const { return m_visible.load(); }
    // Visible and the channel active; safe from the refresh thread.
    bool IsShown() const;
    // A shown trace's buffer joins the system's refresh cycle under way. Showing the trace does it;
    // a display calls it again once a new trace is in its list, where the gather finds it.
    void JoinRefreshCycle();

    // ---- style ----
    void SetDrawStyle(int32_t style);
    void SetConnectDots(bool on);
    void SetPenStyle(int32_t style);
    void SetPenWidth(int32_t width);
    int32_t GetDrawStyle() const { return m_drawStyle; }
    bool GetConnectDots() const { return m_connectDots; }
    int32_t GetPenStyle() const { return m_penStyle; }
    int32_t GetPenWidth() const { return m_penWidth; }

    // ---- scale and position ----
    double GetVerticalScale() const;
    void SetVerticalScale(double unitsPerDivision);
    void GetVerticalScaleText(std::string* out) const;
    void GetPositionText(std::string* out) const;
    double GetPosition() const { return m_position; }
    void SetPosition(double position);
    void IncreasePosition();
    void DecreasePosition();
    void IncreaseVerticalScale();
    void DecreaseVerticalScale();
    double GetRangeInDivisions() const;
    // Keeps the trace on screen: -p within -D/2 - R .. D/2 + R.
    void ClampToScreen();

    // ---- records ----
    void SetCurrentRecord(int32_t record);
    int32_t GetCurrentRecord() const { return m_currentRecord; }
    bool HasRecordChanged();

    // ---- geometry ----
    void PrepareScaling();
    int32_t CodeToY(int32_t code, int32_t resolution) const;
    int32_t ValueToY(double value) const;
    int64_t YToValue(int32_t row) const;
    double YToValueDivisions(int32_t row) const;
    int32_t RowToCode(int32_t row) const;
    int32_t GetSampleRowAt(int64_t index);
    double GetStartTime() const;
    double GetEndTime() const;
    void AdjustTriggerLevelSign(int32_t& level) const;
    int32_t GetPixelOffset() const { return m_pixelOffset; }
    double GetTimeOffset() const { return m_timeOffset; }

    // ---- drawing ----
    // Screen points of the channel's samples between tStart and tEnd over `columns` pixels; 0 when
    // there is nothing to draw (no data, busy buffer, nothing in view). *polyCounts gets the
    // per-column counts (all 2) on the dense path with draw style, else null.
    int ComputePoints(zt::gdi::POINT** points, int32_t** polyCounts, double tStart, double tEnd, uint32_t columns);

    // The time stamp of the shown record under a short line at its trigger, on the zero line.
    void DrawTimeStamp(zt::gdi::Dc* dc, double tStart, double tEnd);
    // All-records view: a numbered (or time-stamped) mark at each record start.
    void DrawRecordMarkers(zt::gdi::Dc* dc, double tStart, double tEnd);

    // Values the display keeps per trace.
    int32_t GetDisplayCache() const { return m_displayCache; }
    void SetDisplayCache(int32_t value) { m_displayCache = value; }
    int32_t GetDisplayIndex() const { return m_displayIndex; }
    void SetDisplayIndex(int32_t index) { m_displayIndex = index; }
    // Two drawing flags of the display (0, 1), then the range shade (2).
    uint8_t GetDisplayFlag(int i) const { return i >= 0 && i < 3 ? m_displayFlags[i] : 0; }
    void SetDisplayFlag(int i, uint8_t value)
    {
        if (i >= 0 && i < 3)
            m_displayFlags[i] = value;
    }
    ZTSteppedVariable* GetScaleVariable() const { return m_scale.get(); }
    int GetPointCount() const { return m_pointCount; }

    bool GetShowTimeStamps() const { return m_showTimeStamps; }
    void SetShowTimeStamps(bool on) { m_showTimeStamps = on; }
    int32_t GetTimeAlignment() const { return m_timeAlignment; }
    // 0 on the trigger, 1 on the record start, 2 the trace's own choice; the caller redraws.
    void SetTimeAlignment(int32_t alignment) { m_timeAlignment = alignment; }
    uint8_t GetAlpha() const { return m_alpha; }
    void SetAlpha(uint8_t alpha) { m_alpha = alpha; }

    // ---- settings (node "Trace %02d" by channel number in a display's node) ----
    enum RestoreSelector : int {
        kSelectName = 0,
        kSelectVerticalScale = 1,
        kSelectVisible = 2,
        kSelectVerticalPosition = 4,
        kSelectTraceColor = 5,
        kSelectPrintColor = 6,
        kSelectConnectDots = 7,
        kSelectDrawStyle = 8,
        kSelectPenWidth = 9,
        kSelectPenStyle = 10,
        kSelectRangeShade = 11,
        kSelectAlpha = 12,
        kSelectAll = 13,
        kSelectNone = -1, // the waveform-parameter keys: they have no default
    };
    static constexpr uint8_t kDefaultAlpha = 192;
    static constexpr int32_t kMaxDrawStyle = 1;
    static constexpr int32_t kMaxPenStyle = 4;
    static constexpr int32_t kMaxPenWidth = 5;
    void Save(ZTCompositeSettingValue* displayNode);
    static void DeclareSettings(ZTCompositeSettingValue* displayNode, int traceNumber);
    void Restore(ZTCompositeSettingValue* displayNode);
    void RestoreDefault(const ZTRestoreDefaultInfo& info);
    void RestoreAllDefaults();
    // A stored value the trace cannot take: true when the operator chose every default (answer 1).
    bool ReportRestoreFailure(const ZTRestoreDefaultInfo& info);

private:
    struct Span {
        ZTTraceDataInfo info;
        double secondsPerPixel = 0.0;
        double tFirst = 0.0;
        double tLast = 0.0;
        int64_t end = 0;
        int record = 0;
        int shift = 0;
    };
    void Redraw();
    void AfterScaleChange();
    void SaveRange(IZTTraceRange* range, ZTCompositeSettingValue* node);
    void RestoreRange(ZTCompositeSettingValue* node, const std::string& label);
    bool EnsureBuffers(uint32_t columns);
    int64_t ColumnToIndex(const Span& s, double column) const;
    int64_t ColumnOf(const Span& s, double t) const;
    int DensePath(const Span& s, double tStart, uint32_t columns);
    int PairedPath(const Span& s, double tStart, uint32_t columns);
    int SparsePath(const Span& s, double tStart, double tEnd, uint32_t columns);
    int SmoothPoints(int count, int32_t right);
    int32_t CodeRow(int32_t code) const;
    int DisplayDivisions() const;

    IZTTraceChannel* m_channel;
    IZTTraceDisplay* m_display;
    int32_t m_displayCache = 0;
    int32_t m_penStyle = 0;
    int32_t m_penWidth = 0;
    int32_t m_drawStyle = 1;
    int32_t m_bufferDrawStyle = 1;
    bool m_connectDots = true;
    int32_t m_currentRecord = 0;
    int32_t m_lastRecordSeen = -1;
    int32_t m_lastRecordCountSeen = 0;
    std::unique_ptr<ZTSteppedVariable> m_scale;
    double m_position = 0.0;
    std::atomic<bool> m_visible{false};
    int32_t m_cachedDataFormat = 0;
    int32_t m_cachedDcOffset = 0;
    std::vector<zt::gdi::POINT> m_points;
    std::vector<int32_t> m_polyCounts;
    // The dense path's columns: where each starts in the record, and their smallest and largest codes.
    std::vector<int64_t> m_columnBounds;
    std::vector<int32_t> m_columnMin, m_columnMax;
    uint32_t m_bufferColumns = 0;
    int m_pointCount = 0;
    uint8_t m_displayFlags[3] = {0, 0, 0};
    int32_t m_pixelOffset = 0;
    double m_timeOffset = 0.0;
    int32_t m_timeAlignment = 0;
    int32_t m_timeStampDigits = 3;
    // Scaling constants of PrepareScaling.
    int64_t m_half = 1000;
    int64_t m_offset = 0;
    int32_t m_resolution = 128;
    double m_bottom = 1.0;
    double m_top = -1.0;
    double m_add = 0.0;
    double m_factor = 1.0;
    double m_unitFactor = 1.0;
    int32_t m_displayIndex = -1;
    bool m_showTimeStamps = false;
    uint8_t m_alpha = 192;
    std::vector<ZTSplineSegment> m_segments;
};


// The highest number 0..63 whose "Trace %02d" node of a display node was read from storage; 0 when
// none. A missing node counts as not read.
int FindLastRestoredTrace(ZTCompositeSettingValue* displayNode);

// The sample index at time t (seconds from the trigger): pre + t / period truncated, 0 when
// negative or when the period is not positive, limited to the int64 range.
int64_t ZTTimeToSampleIndex(double t, int64_t preTriggerSamples, double samplePeriod);
