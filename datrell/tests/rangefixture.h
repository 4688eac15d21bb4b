#pragma once
// Buffers filled with chosen values for the range tests: each value is stored as the sample the
// buffer's type and polarity hold for it.
#include "com/com.h"
#include "datrell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace rangefixture {

struct Shape {
    dataType type = dtInt16;
    std::int32_t resolution = 2048;
    std::int32_t polarity = 1;
    double min = -1.0;
    double max = 1.0;
    std::int32_t sampleBits = 12;
    std::int32_t records = 1;
};

// A range's measurement by its name, as a client asks for it.
inline ComPtr<IVornParameter> measurementNamed(IRange* r, const char* name)
{
    ComPtr<IVornParameters> params;
    EXPECT_EQ(r->get_Parameters(params.put()), S_OK);
    zt::com::Bstr n = zt::com::bstrFromLatin1(name);
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_BSTR;
    index.bstrVal = n.get();
    ComPtr<IVornParameter> p;
    EXPECT_EQ(params->get_Item(index, p.put()), S_OK) << name;
    return p;
}

inline ComPtr<IVornBuffer> newBuffer()
{
    ComPtr<IVornBuffer> b;
    EXPECT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, b.putVoid()), S_OK);
    return b;
}

// The stored sample code of a value (rounded to the nearest code).
inline std::int64_t codeFor(const Shape& s, double value)
{
    const double mid = (s.max + s.min) / 2;
    const double code = (value - mid) * 2.0 * s.resolution / (s.max - s.min);
    return std::llround(s.polarity != 0 ? -code : code);
}

// The value one code step spans.
inline double codeStep(const Shape& s) { return (s.max - s.min) / (2.0 * s.resolution); }

inline void store(const Shape& s, void* record, std::int64_t i, double value)
{
    switch (s.type) {
    case dtInt8: {
        const auto b = static_cast<std::uint8_t>(codeFor(s, value) + 128);
        static_cast<std::uint8_t*>(record)[i] = b;
        break;
    }
    case dtInt12:
    case dtInt16:
        static_cast<std::int16_t*>(record)[i] = static_cast<std::int16_t>(codeFor(s, value));
        break;
    case dtInt32:
        static_cast<std::int32_t*>(record)[i] = static_cast<std::int32_t>(codeFor(s, value));
        break;
    case dtFloat:
        static_cast<float*>(record)[i] = static_cast<float>(s.polarity == 0 ? -value : value);
        break;
    case dtDouble:
        static_cast<double*>(record)[i] = s.polarity == 0 ? -value : value;
        break;
    default:
        FAIL() << "no storage for type " << s.type;
    }
}

// A buffer of the shape over [0, size) (one axis unit per sample), with every record filled by
// value(record, i); the current record is 0 and the data marked changed.
inline ComPtr<IVornBuffer> makeBuffer(const Shape& s, std::int64_t size,
                                      const std::function<double(std::int32_t, std::int64_t)>& value)
{
    ComPtr<IVornBuffer> b = newBuffer();
    if (!b)
        return b;
    EXPECT_EQ(b->put_Type(s.type), S_OK);
    EXPECT_EQ(b->put_Records(s.records), S_OK);
    EXPECT_EQ(b->put_Size(size), S_OK);
    EXPECT_EQ(b->put_Resolution(s.polarity == 0 ? -s.resolution : s.resolution), S_OK);
    EXPECT_EQ(b->put_Polarity(s.polarity), S_OK);
    EXPECT_EQ(b->put_Min(s.min), S_OK);
    EXPECT_EQ(b->put_Max(s.max), S_OK);
    EXPECT_EQ(b->put_SampleBits(s.sampleBits), S_OK);
    EXPECT_EQ(b->put_Start(0.0), S_OK);
    EXPECT_EQ(b->put_Finish(static_cast<double>(size)), S_OK);
    for (std::int32_t r = 0; r < s.records; ++r) {
        EXPECT_EQ(b->put_CurrentRecord(r), S_OK);
        std::intptr_t data = 0;
        EXPECT_EQ(b->get_Data(&data), S_OK);
        if (!data)
            return b;
        for (std::int64_t i = 0; i < size; ++i)
            store(s, reinterpret_cast<void*>(data), i, value(r, i));
    }
    EXPECT_EQ(b->put_CurrentRecord(0), S_OK);
    EXPECT_EQ(b->BufferChanged(), S_OK);
    return b;
}

// A range of the buffer over [start, finish] as given.
inline ComPtr<IRange> rangeOf(IVornBuffer* b, double start, double finish, std::intptr_t cookie = 1)
{
    ComPtr<IRanges> ranges;
    EXPECT_EQ(b->get_Ranges(ranges.put()), S_OK);
    ComPtr<IRange> r;
    if (ranges) {
        EXPECT_EQ(ranges->Add(cookie, start, finish, r.put()), S_OK);
    }
    return r;
}

struct Stats {
    double min = 0, max = 0, mean = 0, rms = 0;
    HRESULT status = E_UNEXPECTED;
};

inline Stats statsOf(IRange* r)
{
    Stats s;
    s.status = r->get_MinValue(&s.min);
    EXPECT_EQ(r->get_MaxValue(&s.max), s.status);
    EXPECT_EQ(r->get_Mean(&s.mean), s.status);
    EXPECT_EQ(r->get_RMS(&s.rms), s.status);
    return s;
}

struct Flat {
    double base = -99, top = -99;
    HRESULT status = E_UNEXPECTED;
};

inline Flat flatOf(IRange* r)
{
    Flat f;
    f.status = r->get_MinFlatValue(&f.base);
    EXPECT_EQ(r->get_MaxFlatValue(&f.top), f.status);
    return f;
}

// A square wave of the given half period between low and high, starting low.
inline double square(std::int64_t i, std::int64_t half, double low, double high)
{
    return (i / half) % 2 == 0 ? low : high;
}

} // namespace rangefixture
