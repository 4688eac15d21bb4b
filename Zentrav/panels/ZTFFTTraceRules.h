#pragma once
// The rules of the spectrum trace page that need no window: which spectrum and window types the
// page can show, how the FFT size spin steps, which averaging count a check applies and when the
// page differs from its trace. Qt-free so that they are tested as tables.
#include <cstdint>

// Spectrum types 0..4 (dBfs, dBm, dBV, radians, degrees); anything else is taken as 0.
std::int32_t ZTFFTSpectrumTypeOrDefault(std::int32_t type);
// Window types 0..7 (Rect .. Flattop); anything else is taken as 5 (ExactBlackman).
std::int32_t ZTFFTWindowTypeOrDefault(std::int32_t type);

// One step of the FFT size spin from `points`: about 10 % up or down, stopping on every power of
// two it passes. Saturates instead of overflowing near the 64-bit limit.
std::int64_t ZTFFTStepPointCount(std::int64_t points, bool up);

// The averaging count an Apply writes: 1 with the box clear, else the page's count but at least 2.
std::int32_t ZTFFTAppliedAverageCount(bool averagingChecked, std::int32_t pageCount);

// What the page shows and what the trace and its spectrum buffer hold.
struct ZTFFTPageValues {
    std::int64_t pointCount = -1;
    std::int64_t offset = 0;
    std::int32_t averageCount = -1; // the page's remembered count
    bool averagingChecked = false;
    bool runningChecked = false;
    std::int32_t fftType = -1;
    std::int32_t windowType = -1;
};
struct ZTFFTTraceValues {
    std::int64_t pointCount = 0; // the size in use
    std::int64_t offset = 0;
    std::int32_t averageCount = 1;
    bool running = false;
    std::int32_t fftType = 0;
    std::int32_t windowType = 0;
};
// True when applying the page would change the trace.
bool ZTFFTPageIsChanged(const ZTFFTPageValues& page, const ZTFFTTraceValues& trace);
