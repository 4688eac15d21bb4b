#include "engine/ZTAbortDialog.h"

ZTAbortDialog::ZTAbortDialog(bool noDialog, bool alwaysAbort)
    : options_(noDialog ? kDoNotAskThisMode : 0u), alwaysAbort_(alwaysAbort ? 1 : 0)
{
}

bool ZTAbortDialog::SetTotalTime(int32_t total, int32_t elapsed)
{
    total_.store(total);
    return SetElapsedTime(elapsed);
}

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
    state_.store(kStateCloseAtOnce);
}
