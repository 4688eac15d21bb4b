#pragma once
// One of the two cursors of a time-domain display: a vertical line at a time position, with a
// marker where it crosses its trace, and the position and value read-outs.
//
// The cursor reads its display and its trace's channel through the trace's interfaces. The
// channel's colour comes from IZTTraceChannelColor, which the display's channel adapter
// implements beside IZTTraceChannel. User-interface thread only.
#include <cstdint>
#include <string>

#include "model/ZTTrace.h"

namespace zt::gdi {
class Dc;
}

// The colour a channel is drawn in (0x00BBGGRR).
class IZTTraceChannelColor {
public:
    virtual ~IZTTraceChannelColor() = default;
    virtual uint32_t GetColor() const = 0;
};

// The application's digits for the cursor read-outs.
struct ZTCursorDigits {
    int time = 3;
    int value = 3;
};

class ZTGraphicCursor {
public:
    static constexpr uint32_t kNoDisplayColor = 0xC0C0C0;
    static constexpr int kMarkerHalf = 4; // the marker square spans 2 x 4 + 1 pixels

    // `number` 0 draws dashed, 1 dotted.
    ZTGraphicCursor(int number, IZTTraceDisplay* display, ZTTrace* trace = nullptr, ZTCursorDigits digits = {});

    void SetTrace(ZTTrace* trace) { m_trace = trace; }
    ZTTrace* GetTrace() const { return m_trace; }
    void SetDisplay(IZTTraceDisplay* display) { m_display = display; }
    void SetTime(double seconds) { m_time = seconds; }
    double GetTime() const { return m_time; }
    void SetShown(bool shown) { m_shown = shown; }
    void SetDigits(ZTCursorDigits digits) { m_digits = digits; }

    // The shown flag; false when the cursor's trace is not shown or its channel is inactive.
    bool IsShown() const;
    void GetPositionText(std::string* out) const;
    // The channel's value at the cursor, interpolated between the neighbouring samples; 0 without
    // trace, when the buffer stays busy, and at or outside the record's ends.
    double GetValue() const;
    void GetValueText(std::string* out) const;
    // The line over the plot's height and, on a shown trace, the marker at the interpolated row.
    // The device context's pen and background mode come back as they were.
    void Draw(zt::gdi::Dc* dc);

    // The channel's colour, else the display's text colour, else light grey.
    uint32_t GetColor() const;

    // What the last Draw computed.
    int GetColumn() const { return m_column; }
    int GetRow() const { return m_row; }
    int64_t GetIndex() const { return m_index; }

private:

    int m_number;
    IZTTraceDisplay* m_display;
    ZTTrace* m_trace;
    double m_time = 0.0;
    int m_column = 0;
    int m_row = 0;
    int64_t m_index = 0;
    bool m_shown = false;
    ZTCursorDigits m_digits;
};
