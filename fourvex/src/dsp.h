#pragma once
// The numeric side of the spectrum object, free of the component model: allowed lengths, windows,
// page-aligned arrays, the real transform and the conversion of a halfcomplex spectrum into levels
// or phase.
#include <cstddef>
#include <cstdint>
#include <utility>

typedef struct fftwf_plan_s* fftwf_plan;

namespace zt::fourvex {

inline constexpr std::int64_t kMinSize = 32;
inline constexpr std::int64_t kMaxSizeRunning = 4096;
inline constexpr std::int64_t kMaxSizeBlock = 4194304;
inline constexpr std::int32_t kMaxAvgRunning = 16;
inline constexpr std::int32_t kMaxAvgBlock = 256;

// 2^a 3^b 5^c 7^d, optionally times one 11 or one 13.
bool isAllowedLength(std::int64_t n);
// The request clamped to [32, maxSize] and brought down to the largest allowed length.
std::int64_t allowedLength(std::int64_t request, std::int64_t maxSize);

// Window of type `type` over m points as floats. A type outside 0..7 gives the rectangle.
void fillWindow(std::int32_t type, std::int64_t m, float* out);
// Whether the type multiplies at all (the rectangle and unknown types do not).
bool windowMultiplies(std::int32_t type);

// Zero-filled floats in whole pages, page aligned, so that every array hands the transform the
// same alignment it was planned with.
class PageArray {
public:
    PageArray() = default;
    ~PageArray();
    PageArray(const PageArray&) = delete;
    PageArray& operator=(const PageArray&) = delete;
    PageArray(PageArray&& o) noexcept : p_(std::exchange(o.p_, nullptr)), n_(std::exchange(o.n_, 0)) {}
    PageArray& operator=(PageArray&& o) noexcept;

    // False (and empty) when the memory cannot be had.
    bool allocate(std::size_t count);
    void release();
    float* data() const { return p_; }
    std::size_t size() const { return n_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    float* p_ = nullptr;
    std::size_t n_ = 0;
};

// A single-precision real-to-halfcomplex transform of one length. Planning and destroying go
// through one process-wide lock, since the planner is shared by every thread.
class RealFft {
public:
    RealFft() = default;
    ~RealFft() { destroy(); }
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    // Plans n points out of place between arrays aligned like in and out; false without a plan.
    bool plan(std::int64_t n, float* in, float* out);
    void destroy();
    bool valid() const { return plan_ != nullptr; }
    std::int64_t length() const { return n_; }
    // in and out: page-aligned arrays of at least length() floats.
    void execute(float* in, float* out) const;

private:
    fftwf_plan plan_ = nullptr;
    std::int64_t n_ = 0;
};

// Number of result points for a transform of n: n/2 + 1.
inline std::int64_t resultPoints(std::int64_t n) { return n / 2 + 1; }

// Levels of a halfcomplex spectrum x of length n: 10 log10(P x normaliser) per bin; bins without
// power take the lowest level found. All bins without power: every point -150, min -150, max 0.
void magnitudeLevels(const float* x, std::int64_t n, double normaliser, float* out, double& min, double& max);
// Phase of a halfcomplex spectrum in [-pi, pi] times factor (1 or 180/pi), unwrapped bin to bin as
// a running offset; an even n's last point is that offset.
void phaseLevels(const float* x, std::int64_t n, double factor, float* out, double& min, double& max);

inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kDegPerRad = 57.29577951308232;
inline constexpr float kFloorMarker = -100000.0f;
inline constexpr float kEmptyLevel = -150.0f;

} // namespace zt::fourvex
