#pragma once
// The command-line switches that the model reads, each 1 when the switch was given. The
// application's command-line parser fills this record.
#include <cstdint>

struct ZTCommandLineInfo {
    uint8_t extclk = 0;          // accept an external clock on boards that do not report one
    uint8_t btoe = 0;            // abort a capture that runs twice as long as expected
    uint8_t dept = 0;            // disable the pre-trigger
    uint8_t display_aborted = 0; // an aborted capture is shown, not marked invalid
    uint8_t digital = 0;         // open digital boards too
    uint8_t ptm = 0;             // take time stamps also where the board does not report them
};
