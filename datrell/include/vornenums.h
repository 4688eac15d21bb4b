#pragma once
// Enumerations of the data-object type library (32-bit signed values).
#include <cstdint>

enum dataType : std::int32_t {
    dtBit = 1,
    dt3State = 2,
    dtInt8 = 8,
    dtInt12 = 12,
    dtInt16 = 16,
    dtInt20 = 20,
    dtInt24 = 24,
    dtInt28 = 28,
    dtInt32 = 32,
    dtInt64 = 64,
    dtInt128 = 128,
    dtFloat = 0xF000,
    dtDouble = 0xF100,
    dtPoints = 0xF200,
    dtCustom = 0xF300,
};

enum renderOpCode : std::int32_t {
    rgMinMax = 1,
    rgMean = 2,
    rgOriginal = 4,
    rgHistogram = 8,
};

enum ValueType : std::int32_t {
    vtDouble = 0,
    vtLong = 1,
    vtSec = 2,
    vtVolt = 3,
    vtHz = 4,
    vtdB = 5,
    vtLongLong = 6,
};

// ptPeak is ptTop | ptBottom and ptCross is ptUp | ptDown; from ptStart on the values are fixed
// positions of a window rather than points found in the signal.
enum PointType : std::int32_t {
    ptTop = 1,
    ptBottom = 2,
    ptPeak = 3,
    ptUp = 4,
    ptDown = 8,
    ptCross = 12,
    ptStart = 0x1000,
    ptTrig = 0x2000,
    ptEnd = 0x4000,
};

enum enumRefType : std::int32_t {
    rtNone = 0,
    rtLowReference = 1,
    rtMiddleReference = 2,
    rtHighReference = 3,
    rtLowHighReference = 4,
    rtLowMiddleHighReference = 5,
};

enum ParameterValue : std::int32_t {
    pvStandard = 0,
    pvAverage = 1,
    pvDeviation = 2,
};

enum PointSortBy : std::int32_t {
    SortByPosition = 0,
    SortByValueUp = 1,
    SortByValueDown = 2,
};

enum CalculateRefMethod : std::int32_t {
    crmMinMax = 0,
    crmHistogram = 1,
};
