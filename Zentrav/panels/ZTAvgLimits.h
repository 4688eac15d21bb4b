#pragma once
// The limits of the averaging settings as the new-average pane and the averaging page show and
// apply them: the largest count and depth, the start range and the clamped values, from the
// source channel's records and sample width and the application's limits. Qt-free.
//
// The pane and the page clamp in different orders and on different values (the pane leaves the
// depth alone until OK and only shows its largest value; the page clamps it and takes the
// application's largest record length), so each has its own entry point over the same steps.
#include <cstdint>

// What the limits read of the source channel.
struct ZTAvgSourceShape {
    int64_t records = 1;     // R; below 1 counts as 1
    int32_t sampleBits = 0;  // B
    int64_t preTrigger = 0;  // P
    int64_t postTrigger = 0; // Q
};

// The method and check boxes in force.
struct ZTAvgChoice {
    bool average = true; // method Average, else CoAdd
    bool running = false;
    bool mulRec = false;
};

// The values typed into the edits (record number 1-based) and, after a limits run, the values
// to show with the bounds that go with them.
struct ZTAvgValues {
    int64_t count = 1;
    int64_t start = 0;
    int64_t depth = 0;
    int64_t record = 1;
};
struct ZTAvgBounds {
    int64_t maxCount = 0; // C
    int64_t maxDepth = 0; // D
    int64_t minStart = 0;
    int64_t maxStart = 0;
};

// The application's averaging limits.
struct ZTAvgAppLimits {
    int64_t maxCount = 32768;
    int64_t maxLength = 2147483647;
};

inline constexpr int64_t kZTAvgLimit32 = 2147483647;

// C limited so that the sum of C samples of `bits` bits fits in 31 bits: 2^(31 - bits); 32-bit and
// wider samples allow 1, a width of 0 or less leaves C.
int64_t ZTAvgCountForBits(int64_t count, int32_t bits);
// Records of the source, at least 1.
int64_t ZTAvgRecords(const ZTAvgSourceShape& source);

// The pane's limits: returns the bounds and clamps start, count and record number of `values`.
// The depth stays as typed while the operator edits; when OK applies the limits (applying) it is
// brought into 1..D too, before the start range is taken from it, so that the channel is made
// with a depth the averaging can take.
ZTAvgBounds ZTAvgPaneLimits(const ZTAvgSourceShape& source, const ZTAvgChoice& choice, const ZTAvgAppLimits& app,
                            ZTAvgValues& values, bool applying = false);
// The pane's first values (count 4, depth 4096, start 0) and their bounds; null source: the
// pane's bounds without a channel.
ZTAvgBounds ZTAvgPaneInitial(const ZTAvgSourceShape* source, bool average, const ZTAvgAppLimits& app,
                             ZTAvgValues& values);
// The page's limits: clamps all four values and returns the bounds.
ZTAvgBounds ZTAvgPageLimits(const ZTAvgSourceShape& source, const ZTAvgChoice& choice, const ZTAvgAppLimits& app,
                            ZTAvgValues& values);
