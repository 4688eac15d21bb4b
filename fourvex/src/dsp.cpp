#include "dsp.h"

#include "win/pages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fftw3.h>
#include <limits>
#include <mutex>

namespace zt::fourvex {

namespace {
constexpr double kDecibelsPerOctave = 3.0102999566398120; // 10 log10(2)
} // namespace

bool isAllowedLength(std::int64_t n)
{
    if (n < 1)
        return false;
    for (std::int64_t p : {2, 3, 5, 7}) {
        while (n % p == 0)
            n /= p;
        if (n == 1)
            return true;
    }
    return n == 11 || n == 13;
}

std::int64_t allowedLength(std::int64_t request, std::int64_t maxSize)
{
    std::int64_t n = std::clamp(request, kMinSize, std::max(kMinSize, maxSize));
    // 32 passes, so the search always ends.
    while (n > kMinSize && !isAllowedLength(n))
        --n;
    return n;
}

bool windowMultiplies(std::int32_t type) { return type >= 1 && type <= 7; }

void fillWindow(std::int32_t type, std::int64_t m, float* out)
{
    if (m <= 0)
        return;
    if (!windowMultiplies(type) || m == 1) {
        std::fill(out, out + m, 1.0f);
        return;
    }
    // Each window is scaled so that its constant term is 1; the coefficients are held as floats.
    const double span = static_cast<double>(m - 1);
    auto cosine = [&](std::int64_t i, float a1, float a2, float a3, float a4) {
        double t = kTwoPi * static_cast<double>(i) / span;
        return 1.0 - double(a1) * std::cos(t) + double(a2) * std::cos(2 * t) - double(a3) * std::cos(3 * t) +
               double(a4) * std::cos(4 * t);
    };
    for (std::int64_t i = 0; i < m; ++i) {
        double w = 1.0;
        switch (type) {
        case 1: // Bartlett
            w = 2.0 - std::fabs(2.0 - 4.0 * static_cast<double>(i) / span);
            break;
        case 2: // Hann
            w = cosine(i, 1.0f, 0.0f, 0.0f, 0.0f);
            break;
        case 3: { // Welch
            double x = (static_cast<double>(i) - span / 2.0) / ((static_cast<double>(m) + 1.0) / 2.0);
            w = 1.5 * (1.0 - x * x);
            break;
        }
        case 4: // Hamming, 0.54 - 0.46 cos over 0.54
            w = cosine(i, 0.84f, 0.0f, 0.0f, 0.0f);
            break;
        case 5: // exact Blackman, 0.42 - 0.5 cos + 0.08 cos 2t over 0.42
            w = cosine(i, 1.1904761904761905f, 0.19047619047619047f, 0.0f, 0.0f);
            break;
        case 6: // Blackman-Harris
            w = cosine(i, 1.3610871080139373f, 0.3938118466898955f, 0.0325574912891986f, 0.0f);
            break;
        case 7: // flat top
            w = cosine(i, 1.93f, 1.29f, 0.388f, 0.0322f);
            break;
        }
        out[i] = static_cast<float>(w);
    }
}

PageArray::~PageArray() { release(); }

PageArray& PageArray::operator=(PageArray&& o) noexcept
{
    if (this != &o) {
        release();
        p_ = std::exchange(o.p_, nullptr);
        n_ = std::exchange(o.n_, 0);
    }
    return *this;
}

bool PageArray::allocate(std::size_t count)
{
    release();
    if (count == 0)
        return false;
    p_ = static_cast<float*>(zt::win::commitPages(count, sizeof(float)));
    if (!p_)
        return false;
    n_ = count;
    return true;
}

void PageArray::release()
{
    if (p_)
        zt::win::releasePages(p_);
    p_ = nullptr;
    n_ = 0;
}

namespace {
std::mutex& plannerLock()
{
    static std::mutex m;
    return m;
}
} // namespace

bool RealFft::plan(std::int64_t n, float* in, float* out)
{
    destroy();
    if (n < 1 || n > std::numeric_limits<int>::max() || !in || !out)
        return false;
    std::lock_guard lock(plannerLock());
    // FFTW_ESTIMATE leaves both arrays untouched while planning.
    plan_ = fftwf_plan_r2r_1d(static_cast<int>(n), in, out, FFTW_R2HC, FFTW_ESTIMATE);
    if (plan_)
        n_ = n;
    return plan_ != nullptr;
}

void RealFft::destroy()
{
    if (!plan_)
        return;
    std::lock_guard lock(plannerLock());
    fftwf_destroy_plan(plan_);
    plan_ = nullptr;
    n_ = 0;
}

void RealFft::execute(float* in, float* out) const { fftwf_execute_r2r(plan_, in, out); }

void magnitudeLevels(const float* x, std::int64_t n, double normaliser, float* out, double& min, double& max)
{
    const std::int64_t half = (n + 1) / 2;
    // The levels and their extremes in one pass over the bins; a real level never comes near the
    // marker. A second pass is needed only where a bin carries no power, which real signals rarely
    // leave, so a large spectrum is read and written once.
    float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
    bool anyFloor = false;
    auto level = [&](std::int64_t k, double re, double im) {
        const double p = re * re + im * im;
        if (p > 0.0) {
            // 10 log10 through log2: the same value, at a fraction of the cost per bin.
            const float v = static_cast<float>(kDecibelsPerOctave * std::log2(p * normaliser));
            out[k] = v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        } else {
            out[k] = kFloorMarker;
            anyFloor = true;
        }
    };
    level(0, x[0], 0.0);
    for (std::int64_t k = 1; k < half; ++k)
        level(k, x[k], x[n - k]);
    if (n % 2 == 0)
        level(n / 2, x[n / 2], 0.0);

    if (lo > hi) {
        // No bin carries power: nothing to scale to, so every point sits on the display floor.
        lo = kEmptyLevel;
        hi = 0.0f;
    }
    if (anyFloor) {
        const std::int64_t points = resultPoints(n);
        for (std::int64_t k = 0; k < points; ++k)
            if (out[k] == kFloorMarker)
                out[k] = lo;
    }
    min = lo;
    max = hi;
}

void phaseLevels(const float* x, std::int64_t n, double factor, float* out, double& min, double& max)
{
    constexpr double pi = kTwoPi / 2.0;
    const std::int64_t half = (n + 1) / 2;
    double offset = 0.0;
    double lo = 0.0, hi = 0.0;
    out[0] = 0.0f;
    for (std::int64_t k = 1; k < half; ++k) {
        double re = x[k], im = x[n - k];
        double phi;
        if (re != 0.0) {
            phi = std::atan2(im, re);
            if (phi < 0.0)
                phi += kTwoPi;
        } else {
            phi = im > 0.0 ? pi / 2.0 : im < 0.0 ? 3.0 * pi / 2.0 : 0.0;
        }
        double c = phi + offset;
        double a = std::fabs(c), b = std::fabs(c + kTwoPi), d = std::fabs(c - kTwoPi);
        if (a > b && d > b)
            offset += kTwoPi;
        else if (d < a && d <= b)
            offset -= kTwoPi;
        float v = static_cast<float>((phi + offset) * factor);
        out[k] = v;
        lo = std::min(lo, double(v));
        hi = std::max(hi, double(v));
    }
    if (n % 2 == 0) {
        float v = static_cast<float>(offset * factor);
        out[n / 2] = v;
        lo = std::min(lo, double(v));
        hi = std::max(hi, double(v));
    }
    min = lo;
    max = hi;
}

} // namespace zt::fourvex
