#pragma once
// Turning the board's raw sample codes into the 32-bit points of a channel buffer.
//
// Raw samples are 1, 2 or 4 bytes, little-endian. They are read unsigned when the acquisition's
// sample offset is positive (the board then codes around that offset) and signed otherwise, and
// every point has the offset removed, so live and decimated data of one capture agree.
#include <atomic>
#include <cstdint>

struct ZTRawFormat {
    uint32_t bytes = 2;  // 1, 2 or 4
    int32_t offset = 0;  // sample offset of the acquisition

    bool IsUnsigned() const { return offset > 0; }
    bool IsValid() const { return bytes == 1 || bytes == 2 || bytes == 4; }
};

// Points that `length` raw samples give with SuperRes factor `factor` (below 2 counts as 1).
int64_t ZTPointCount(int64_t length, uint32_t factor);

// How points are written: through the cache, or past it for points that leave it before anybody
// reads them (a record far larger than the cache), which saves reading their lines first.
enum class ZTPointWrite { Cached, PastCache };

// Converts `length` raw samples into ZTPointCount(length, factor) points: each point is raw -
// offset, or with a factor f of 2 or more the sum of f consecutive (raw - offset); a last group of
// g < f samples gives sum x f / g. False (nothing written) for a format that is not 1, 2 or 4 bytes.
bool ZTConvertSamples(const void* raw, const ZTRawFormat& format, int64_t length, uint32_t factor, int32_t* out,
                      ZTPointWrite write = ZTPointWrite::Cached);

// Decimates one record that arrives in pieces of any length. Method 0 writes, for every group of
// `step` raw samples, the minimum and then the maximum (each minus the offset); method 1 writes the
// first sample of every group. Groups and the pick phase run on across pieces, so the record gives
// exactly ceil(total / step) points however it is cut.
class ZTDecimator {
public:
    ZTDecimator(const ZTRawFormat& format, int64_t step, uint32_t method, int64_t total);

    // Values the whole record gives (points x values per point).
    int64_t OutputValues() const;
    int64_t ValuesPerPoint() const { return method_ == 1 ? 1 : 2; }
    int64_t Consumed() const { return consumed_; }
    int64_t Written() const { return written_; }

    // Consumes `count` raw samples (never more than the record has left) and appends the values
    // they complete at `out` + Written(). `abortFlags` (when given) is looked at once per group:
    // a set `abortMask` bit stops with false.
    bool Feed(const void* raw, int64_t count, int32_t* out, const std::atomic<uint32_t>* abortFlags = nullptr,
              uint32_t abortMask = 0);

private:
    template <typename T>
    bool FeedTyped(const T* raw, int64_t count, int32_t* out, const std::atomic<uint32_t>* abortFlags,
                   uint32_t abortMask);

    ZTRawFormat format_;
    int64_t step_;
    uint32_t method_;
    int64_t total_;
    int64_t consumed_ = 0;
    int64_t written_ = 0;
    int64_t inGroup_ = 0; // samples of the current group seen so far
    int64_t min_ = 0;
    int64_t max_ = 0;
};
