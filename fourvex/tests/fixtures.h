/*
 * Builds the objects and signals that the tests feed to Calculate, and works out the expected
 * spectrum without using the object. Rig passes a test's codes through makeSource into a source
 * buffer, wires it and an empty result buffer to a new spectrum object, and leaves the calculation
 * to the test. Readings come back as copies, so they survive a later calculation. For comparison,
 * referenceSpectrum transforms the same codes and levelOf turns a bin into decibels. Their scale
 * and normaliser must match the source's Resolution and sample count, because neither function
 * looks at a buffer.
 */
#pragma once
// Shared by the spectrum object's tests: real data-object buffers made by class identifier, signals
// as integer codes, and a double-precision reference spectrum (closed-form windows, naive DFT).
#include "com/com.h"
#include "datrell.h"
#include "fourvex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fvtest {

using zt::com::Bstr;
using Codes = std::vector<std::int32_t>;

inline constexpr double kPi = 3.14159265358979323846;

// A failed creation is reported by EXPECT, which does not stop the test, and the returned pointer
// is then not usable.
inline ComPtr<IFourvex> newFourvex()
{
    ComPtr<IFourvex> f;
    EXPECT_EQ(CoCreateInstance(CLSID_Fourvex, nullptr, CLSCTX_INPROC_SERVER, IID_IFourvex, f.putVoid()), S_OK);
    return f;
}

inline ComPtr<IVornBuffer> newBuffer()
{
    ComPtr<IVornBuffer> b;
    EXPECT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, b.putVoid()), S_OK);
    return b;
}

// Writes codes into b as samples of the given type (dtInt8 stores code + 128).
inline void fillSamples(IVornBuffer* b, const Codes& codes, dataType type = dtInt32)
{
    ASSERT_EQ(b->put_Type(type), S_OK);
    // Type and size are set before the address is asked for, so the address belongs to memory
    // shaped for these samples.
    ASSERT_EQ(b->put_Size(static_cast<std::int64_t>(codes.size())), S_OK);
    std::intptr_t base = 0;
    if (codes.empty())
        return;
    ASSERT_EQ(b->get_BaseData(&base), S_OK);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        switch (type) {
        case dtInt8:
            // Eight-bit samples are unsigned with a bias: code -128 is stored as 0, code 0 as 128
            // and code 127 as 255.
            reinterpret_cast<std::uint8_t*>(base)[i] = static_cast<std::uint8_t>(codes[i] + 128);
            break;
        case dtInt12:
        // Twelve-bit samples occupy a full 16-bit word each, so both types share one path.
        case dtInt16:
            reinterpret_cast<std::int16_t*>(base)[i] = static_cast<std::int16_t>(codes[i]);
            break;
        case dtFloat:
            reinterpret_cast<float*>(base)[i] = static_cast<float>(codes[i]);
            break;
        default:
            reinterpret_cast<std::int32_t*>(base)[i] = codes[i];
            break;
        }
    }
}

// The defaults describe a range of 1 V with 2048 codes to each side of zero, so 1000 codes stand
// for 1000 / 2048 * 0.5 = 0.244 V. Without an external clock, the Nyquist frequency is 500 kHz.
struct SourceSpec {
    dataType type = dtInt32;
    std::int32_t resolution = 2048;
    double min = -0.5;
    double max = 0.5;
    std::int64_t sampleRate = 1000000;
    std::uint32_t impedCoupling = 0;
    std::int32_t extClock = 0;
    std::int32_t skipCount = 1000;
};

inline ComPtr<IVornBuffer> makeSource(const Codes& codes, const SourceSpec& shape = {})
{
    ComPtr<IVornBuffer> b = newBuffer();
    fillSamples(b.get(), codes, shape.type);
    b->put_Resolution(shape.resolution);
    b->put_Min(shape.min);
    b->put_Max(shape.max);
    b->put_SampleRate(shape.sampleRate);
    b->put_ImpedCoupling(shape.impedCoupling);
    b->put_ExtClock(shape.extClock);
    b->put_SkipCount(shape.skipCount);
    Bstr name(u"Ch 01");
    b->put_Name(name.get());
    b->put_Color(0x00FF8000);
    return b;
}

// Reads the memory as floats without asking for the buffer's type, so it suits result buffers
// only. An empty or unreadable buffer gives an empty vector.
inline std::vector<float> pointsOf(IVornBuffer* b)
{
    std::int64_t size = 0;
    b->get_Size(&size);
    std::intptr_t base = 0;
    if (size <= 0 || FAILED(b->get_BaseData(&base)) || !base)
        return {};
    const float* p = reinterpret_cast<const float*>(base);
    return std::vector<float>(p, p + size);
}

// Takes the getter as a member pointer, so one helper serves Min, Max, Start and Finish. The
// HRESULT is dropped, and a getter that writes nothing reads as 0.
inline double getDouble(IVornBuffer* b, HRESULT (IVornBuffer::*fn)(double*))
{
    double v = 0;
    (b->*fn)(&v);
    return v;
}

inline std::int32_t dataIdOf(IVornBuffer* b)
{
    std::int32_t id = 0;
    b->get_DataID(&id);
    return id;
}

// A cosine of `amplitude` codes completing `cycles` periods every `period` samples.
inline Codes tone(std::size_t count, double amplitude, double cycles, double period, double phase = 0.0,
                  double dc = 0.0)
{
    // cycles / period is the frequency in periods per sample, independent of count: 64 and 1024
    // mean bin 64 of a 1024-point transform even for 1000 samples. Codes are rounded to whole
    // numbers, which adds a small error to levels and phases.
    Codes c(count);
    for (std::size_t i = 0; i < count; ++i)
        c[i] = static_cast<std::int32_t>(
            std::lround(dc + amplitude * std::cos(2.0 * kPi * cycles * static_cast<double>(i) / period + phase)));
    return c;
}

// Closed forms in double, written from the textbook definitions rather than from the object's code.
inline double referenceWindow(int type, std::int64_t n, std::int64_t m)
{
    // The angle runs from 0 at the first sample to 2 pi at the last, which makes the windows
    // symmetric. m must be at least 2, or this divides by zero.
    const double t = 2.0 * kPi * static_cast<double>(n) / static_cast<double>(m - 1);
    const double nn = static_cast<double>(n), mm = static_cast<double>(m);
    switch (type) {
    // With m = 5 this gives 0, 1, 2, 1, 0.
    case fft_Barlett:
        return 2.0 - std::fabs(2.0 - 4.0 * nn / (mm - 1.0));
    case fft_Hann:
        // Dividing by the constant term, here and in the Blackman windows, brings the mean close
        // to 1, so a tone reads nearly the same level through any of them.
        return (0.5 - 0.5 * std::cos(t)) / 0.5;
    case fft_Welch: {
        // The half width is (m + 1) / 2, one sample more than the distance to the end sample, so
        // the ends stay above zero.
        double x = (nn - (mm - 1.0) / 2.0) / ((mm + 1.0) / 2.0);
        return 1.5 * (1.0 - x * x);
    }
    case fft_Hamming: // this system's Hamming: 1 - 0.84 cos, not 0.54 - 0.46 cos
        return 1.0 - 0.84 * std::cos(t);
    case fft_ExactBlackman:
        return (0.42 - 0.5 * std::cos(t) + 0.08 * std::cos(2 * t)) / 0.42;
    case fft_BlackmanHarris: {
        const double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
        return (a0 - a1 * std::cos(t) + a2 * std::cos(2 * t) - a3 * std::cos(3 * t)) / a0;
    }
    case fft_Flattop:
        return 1.0 - 1.93 * std::cos(t) + 1.29 * std::cos(2 * t) - 0.388 * std::cos(3 * t) + 0.0322 * std::cos(4 * t);
    default:
        return 1.0;
    }
}

// Naive DFT of `codes` windowed over their own count, scaled by `scale`, centred in n points.
inline std::vector<std::complex<double>> referenceSpectrum(const Codes& codes, std::int64_t n, int windowType,
                                                           double scale)
{
    const std::int64_t m = static_cast<std::int64_t>(codes.size());
    // The codes must not outnumber n, or the index below turns negative. 1000 codes in 1024 points
    // get 12 zeros before them; an odd difference is rounded down, which leaves the extra zero at
    // the end.
    const std::int64_t lead = (n - m) / 2;
    std::vector<double> x(static_cast<std::size_t>(n), 0.0);
    for (std::int64_t i = 0; i < m; ++i)
        x[static_cast<std::size_t>(lead + i)] = referenceWindow(windowType, i, m) * codes[i] * scale;
    std::vector<std::complex<double>> tw(static_cast<std::size_t>(n));
    // One turn of the unit circle is tabulated once. The product k * j is reduced modulo n to
    // index it, since the factors repeat after n steps.
    for (std::int64_t j = 0; j < n; ++j)
        tw[j] = std::polar(1.0, -2.0 * kPi * static_cast<double>(j) / static_cast<double>(n));
    std::vector<std::complex<double>> out(static_cast<std::size_t>(n / 2 + 1));
    for (std::int64_t k = 0; k <= n / 2; ++k) {
        std::complex<double> acc = 0;
        for (std::int64_t j = 0; j < n; ++j)
            acc += x[j] * tw[(k * j) % n];
        out[k] = acc;
    }
    return out;
}

// std::norm is the squared magnitude, hence the factor 10 and not 20. A bin of exactly zero gives
// minus infinity.
inline double levelOf(std::complex<double> x, double normaliser) { return 10.0 * std::log10(std::norm(x) * normaliser); }

// A spectrum object wired to a source and a result buffer.
struct Rig {
    ComPtr<IFourvex> fft = newFourvex();
    ComPtr<IVornBuffer> source;
    ComPtr<IVornBuffer> result = newBuffer();

    // Attaches the result, then the source, then the size, and does not calculate, so a test can
    // still change settings or arm a failure before the first plan is made.
    explicit Rig(const Codes& codes, const SourceSpec& shape = {}, std::int64_t size = 1024)
        : source(makeSource(codes, shape))
    {
        EXPECT_EQ(fft->put_ResBuffer(result.get()), S_OK);
        EXPECT_EQ(fft->put_Buffer(source.get()), S_OK);
        EXPECT_EQ(fft->put_Size(size), S_OK);
    }
    HRESULT calc() { return fft->Calculate(); }
    std::vector<float> points() { return pointsOf(result.get()); }
    // Replaces the source's samples in place (same count and type).
    void refill(const Codes& codes, dataType type = dtInt32) { fillSamples(source.get(), codes, type); }
};

} // namespace fvtest
