#pragma once
// One zoom window into a board's deep memory: which records and which samples of them a zoom
// channel shows. The capture control owns four; zoom channels keep copies.
#include <cstdint>

class ZTZoomCondition {
public:
    ZTZoomCondition() = default;
    ZTZoomCondition(const ZTZoomCondition& other) { CopyFrom(other); }
    ZTZoomCondition& operator=(const ZTZoomCondition& other)
    {
        CopyFrom(other);
        return *this;
    }
    virtual ~ZTZoomCondition() = default;

    // A window on the first record: `length` samples from `firstSample`, trigger mark at `trigger`.
    static ZTZoomCondition OfFirstRecord(int64_t trigger, int64_t firstSample, int64_t length)
    {
        ZTZoomCondition c;
        c.triggerPosition = trigger;
        c.recordCount = 1;
        c.firstRecord = 1;
        c.length = length;
        c.firstSample = firstSample;
        return c;
    }

    // Copies the five values; copying an object onto itself changes nothing.
    void CopyFrom(const ZTZoomCondition& other);
    bool Equals(const ZTZoomCondition& other) const;
    friend bool operator==(const ZTZoomCondition& a, const ZTZoomCondition& b) { return a.Equals(b); }

    int64_t triggerPosition = 0; // samples
    uint32_t recordCount = 1;
    uint32_t firstRecord = 0;    // 1-based once set
    int64_t length = 0;          // samples
    int64_t firstSample = 0;     // relative to the trigger
};
