#pragma once
// Hint codes that a system document passes with its update-all-views call. Each view's update
// handler dispatches on the code; the object that goes with it is named beside each code.
#include <cstdint>

enum ZTUpdateHint : int32_t {
    ZT_HINT_NONE = 0,
    ZT_HINT_TRIGGER_CHANGED = 1,       // the board's trigger settings changed; no object
    ZT_HINT_SETUP_RESTORED = 2,        // the system was restored from a setup; no object
    ZT_HINT_CHANNEL_ADDED = 3,         // the channel
    ZT_HINT_CHANNEL_REMOVED = 4,       // the channel, while it is being removed
    ZT_HINT_MODE_CHANGED = 6,          // the board's acquisition mode changed; no object
    ZT_HINT_CAPTURE_STATE = 8,         // capture started or stopped; no object
    ZT_HINT_REMOVE_SPECTRUM_TRACE = 10, // the channel whose spectrum trace goes
    ZT_HINT_CHANNEL_RENAMED = 11,      // the channel whose number and name changed
    ZT_HINT_COLOR_CHANGED = 12,        // the channel whose colour changed
    ZT_HINT_ALIGN_RECORDS = 22,        // sent by the depth page: the displays align their records; no object
    ZT_HINT_DISPLAY_OPTION = 25,       // a display option of the application changed; the value
};
