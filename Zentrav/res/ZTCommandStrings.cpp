/*
 * Holds the texts of the program's commands in one read-only table and hands it out as a view.
 * Each entry pairs a command id with a single literal that carries both of its texts, so a caller
 * has to cut it at the line break before showing either part. The table is constant data with no
 * set-up step, so it can be read at any time and from any thread. Nothing here checks ids or
 * texts: whoever edits an entry has to keep them right.
 */
#include "res/ZTCommandStrings.h"

namespace {

// Entries are grouped by menu, not sorted by id (57607 comes before 57606), so a lookup has to
// scan or build its own index. Each id occurs once and each text has exactly one line break: 32944
// gives the prompt "Capture one acquisition" and the tip "One Shot". A new entry has to keep both
// rules; the array length follows from the initialiser.
constexpr ZTCommandString kStrings[] = {
    // File
    {32922, "Load a channel from a signal file\nLoad Channel"},
    {32927, "Save the selected channel to a file\nSave Channel"},
    {32966, "Save the whole configuration to a setup file\nSave Setup"},
    {32967, "Load the whole configuration from a setup file\nLoad Setup"},
    {33125, "Choose the folder signal files are saved in\nSignal Files Directory"},
    {57607, "Print the active display\nPrint"},
    {57606, "Change the printer and printing options\nPrint Setup"},
    {57609, "Show the printed page of the active display\nPrint Preview"},
    {57665, "Quit the application\nExit"},
    // View
    {32930, "Show or hide the Systems bar\nSystems"},
    {32932, "Show or hide the Displays bar\nDisplays"},
    {32931, "Show or hide the Channels bar\nChannels"},
    {32959, "Show or hide the Info View\nInfo View"},
    {32960, "Show or hide the tool bar\nToolbar"},
    {32937, "Show the active display on the whole screen\nFull Screen"},
    // Capture
    {32944, "Capture one acquisition\nOne Shot"},
    {32945, "Capture continuously\nContinuous"},
    {32943, "Stop capturing\nStop"},
    {32976, "Trigger the running capture now\nForce Trigger"},
    {32974, "Abort the running capture\nAbort"},
    {32968, "Set up saving every acquisition to disk\nAutoSave Setup"},
    // Tools
    {32970, "Create a math channel from two channels\nMath"},
    {32992, "Create a channel of a part of another\nSubChannel"},
    {32993, "Create a channel that averages records\nAveraged Channel"},
    {32971, "Create a spectrum of a channel\nFFT"},
    {32973, "Create a channel from an expression\nExtended Math"},
    {32972, "Play back auto-saved records\nAutoSave Play Back"},
    {33138, "Play back a set of split files\nSplitFile Play Back"},
    {32991, "Create a math, averaged or sub channel\nMath, Averaging, SubChannel"},
    {33019, "Measure waveform parameters\nWaveform Parameters"},
    {32975, "Change the application's preferences\nPreferences"},
    // Window
    {57648, "Open another display of the active system\nNew Display"},
    {57651, "Arrange the displays one above the other\nTile Horizontally"},
    {57652, "Arrange the displays side by side\nTile Vertically"},
    // Help
    {57664, "Show the program's version and copyright\nAbout"},
    // Displays
    {32924, "Place the trigger at the left edge\nTrigger Left Align"},
    {32925, "Place the trigger in the centre\nTrigger Center Align"},
    {32926, "Place the trigger at the right edge\nTrigger Right Align"},
    {32910, "Drag a rectangle to zoom in\nZoom In"},
    {32911, "Zoom out\nZoom Out"},
    {33161, "Open a zoom window into the board's deep memory\nDeep Memory Zoom"},
    {32935, "Arrange the channels over the display\nArrange Channels"},
    {32934, "Keep earlier traces on the display\nPersistence"},
    {32964, "Erase the kept traces\nErase Display"},
    {32957, "Show the first record of every multi-record trace\nAlign Records to 1"},
    {32953, "Play the records once through\nRun Multiple Record Player"},
    {32979, "Play the records over and over\nContinuous play of multiple records."},
    {32954, "Stop playing the records\nPause Multiple Record Player"},
    {32956, "Show the previous record\nPrevious Record"},
    {32955, "Show the next record\nNext Record"},
    {32936, "Show or hide cursor 1\nCursor 1"},
    {32940, "Show or hide cursor 2\nCursor 2"},
    {32942, "Move both cursors together\nTrack Mode"},
    {32977, "Raise the resolution by averaging samples\nEnable SuperRes"},
};

} // namespace

// The span takes its length from the array and copies nothing. It stays valid for the life of the
// program, because the array has static storage and the texts are literals.
std::span<const ZTCommandString> ZTCommandStrings() { return kStrings; }
