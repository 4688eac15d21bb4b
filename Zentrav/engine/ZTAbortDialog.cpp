/*
 * Turns an operation's total and elapsed values into a progress line and tracks whether its window
 * is up. Setters store the new value before posting a redraw, so the request never precedes the
 * data. Closing either posts to a showing window or leaves a mark in the state.
 */
#include "engine/ZTAbortDialog.h"

#include <algorithm>

ZTAbortProgress ZTFormatAbortProgress(int32_t total, int32_t elapsed)
{
    ZTAbortProgress out;
    if (total == ZTAbortDialog::kTotalPercent) {
        out.text = kZTTextPercentCompleted + std::to_string(elapsed) + " %";
        out.moveBar = true;
        out.position = elapsed;
        return out;
    }
    out.text = kZTTextTimeRemaining;
    if (total == ZTAbortDialog::kTotalUnknown) {
        out.text += kZTTextUndefined;
        return out;
    }
    // 64-bit: an elapsed value far below zero must not wrap the remaining time.
    const int64_t remaining = std::max<int64_t>(int64_t{total} - elapsed, 0);
    // Units are tenths of a second, and zero hours or minutes are left out: 36755 gives "1 h 1 min
    // 16 sec.", its last 155 tenths rounding to 16.
    if (const int64_t h = remaining / 36000)
        out.text += std::to_string(h) + " h ";
    if (const int64_t m = (remaining % 36000) / 600)
        out.text += std::to_string(m) + " min ";
    out.text += std::to_string(((remaining % 600) + 5) / 10) + " sec.";
    out.moveBar = true;
    out.position = elapsed;
    return out;
}

ZTAbortDialog::ZTAbortDialog(bool noDialog, bool alwaysAbort)
    : options_(noDialog ? kDoNotAskThisMode : 0u), alwaysAbort_(alwaysAbort ? 1 : 0)
{
}

bool ZTAbortDialog::SetTotalTime(int32_t total, int32_t elapsed)
{
    // Stored first because SetElapsedTime reads the total back for its answer.
    total_.store(total);
    return SetElapsedTime(elapsed);
}

// With total 100, elapsed 70 answers true and 71 false.
bool ZTAbortDialog::SetElapsedTime(int32_t elapsed)
{
    elapsed_.store(elapsed);
    const int32_t total = total_.load();
    if (state_.load() == kStateShowing)
        if (IZTAbortDialogPresenter* p = presenter_.load())
            p->PostProgress();
    // 64-bit so that an elapsed value near the top of int cannot wrap into "worth showing".
    return !(total != kTotalPercent && int64_t{elapsed} + 30 > int64_t{total});
}

void ZTAbortDialog::Close()
{
    if (state_.load() == kStateShowing) {
        if (IZTAbortDialogPresenter* p = presenter_.load())
            p->PostClose();
        return;
    }
    // The mark stays until SetState replaces it.
    state_.store(kStateCloseAtOnce);
}
