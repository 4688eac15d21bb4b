#pragma once
// First-light hook for automated checks and screenshots. When the environment variable
// ZENTRAV_TEST_GRAB names a folder at start-up, the program waits until the active display has
// painted captured data over a few refresh cycles, writes the plot as "display-1.png", waits for
// more captures, writes "display-2.png" and "report.txt" (title, plot size, time base, traces and
// capture counts), then closes the main frame. It is never a command-line switch.
#include <optional>
#include <string>

class ZTMainFrame;

inline constexpr const char kZTTestGrabVariable[] = "ZENTRAV_TEST_GRAB";
// ZENTRAV_TEST_CLOSE_AFTER_MS style guard: the grab gives up (and still closes the frame, with
// "grab-error.txt" saying why) when no captured data was painted within this time.
inline constexpr int kZTTestGrabGiveUpMs = 60000;

// The folder named by ZENTRAV_TEST_GRAB; empty when the variable is unset or empty.
std::optional<std::string> ZTTestGrabFolder();

// Starts the grab on the GUI thread (a Qt timer drives it); returns at once. The frame must
// outlive the grab, which ends by closing it.
void ZTStartTestGrab(ZTMainFrame* frame, const std::string& folder);

// ZTStartTestGrab with ZTTestGrabFolder() when the variable is set; false when it is not.
bool ZTStartTestGrabFromEnvironment(ZTMainFrame* frame);
