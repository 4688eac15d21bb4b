/*
 * Answers three board capability questions, two with a constant yes and one by asking the driver
 * and dividing its figure among the mode's channels.
 */
#include "engine/ZTBoardCapsStandIn.h"

#include "drevik_loader.h"

namespace ztcaps {

bool IsHwSupportTimeout(uint32_t) { return true; }

bool IsAlwaysSquareMulRec(uint32_t) { return true; }

int32_t GetMaxPreMulRec(uint32_t handle, uint32_t, uint32_t modeChannels) {
    uint32_t value = 0, size = sizeof value;
    if (DrevikApi().QueryCapability(handle, DREVIK_CAP_MAX_PRE_MULREC, &value, &size) < 0 || size != sizeof value) return 0;
    return static_cast<int32_t>(value / (modeChannels ? modeChannels : 1));
}

} // namespace ztcaps
