#pragma once
// The program's command line. The board object reads the six board switches; the application's
// start-up reads the rest. The parser (ParseParam, ParseCommandLine) lives in the shell library,
// which is the only one that fills this record; everything else only reads it.
#include <cstdint>
#include <string>

struct ZTCommandLineInfo {
    // What the start-up does with the parsed line: one system per board, or open the file named.
    enum ShellCommand { FileNew, FileOpen };

    // Switches read by the board object, each 1 when given.
    uint8_t extclk = 0;          // accept an external clock on boards that do not report one
    uint8_t btoe = 0;            // abort a capture that runs twice as long as expected
    uint8_t dept = 0;            // disable the pre-trigger
    uint8_t display_aborted = 0; // an aborted capture is shown, not marked invalid
    uint8_t digital = 0;         // open digital boards too
    uint8_t ptm = 0;             // take time stamps also where the board does not report them

    // Switches read by the start-up.
    bool default_ = false;       // `default`: skip the restore of the last configuration
    bool hwtimeout = false;      // abort a capture after twice its expected time
    bool perfmeas = false;       // report the continuous update rate
    bool altsync = false;        // re-arm continuous capture through the main window
    bool multiinstance = false;  // allow several instances (with `cardindex` 0)
    int32_t abort_delay = 10000; // ms before a transfer's abort dialog opens
    int32_t drvtimeout = 100;    // ms the driver-access lock is waited for
    int16_t cardindex = 0;       // open only this driver system; 0 opens every free one
    uint8_t precision = 1;       // digits after the point in the displays' read-outs, 1 to 7

    ShellCommand shellCommand = FileNew;
    std::string fileName; // the first plain word of the command line

    // Limits of the value switches; values outside are clamped, a card index outside is ignored.
    static constexpr int64_t kMaxAbortDelaySeconds = 2147483;
    static constexpr int64_t kMaxDriverTimeoutMs = 60000;
    static constexpr int64_t kMaxCardIndex = 32767;
    static constexpr uint8_t kMaxPrecision = 7;
    // Longest switch text kept; longer ones are cut.
    static constexpr size_t kMaxSwitchLength = 259;

    // One parameter of the command line: `param` is the switch text without its '-' or '/' when
    // isFlag, else a plain word. isLast turns File New into File Open when a file was named.
    void ParseParam(const char* param, bool isFlag, bool isLast);
    // Feeds argv[1..argc-1] to ParseParam. A word starting with '-' is a switch; one starting
    // with '/' is a switch unless it names an existing file (Linux paths start with '/').
    void ParseCommandLine(int argc, const char* const* argv);
};
