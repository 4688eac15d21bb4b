#pragma once
// The command strings of the main frame's menus and tool bar: the prompt the status bar shows
// while an item or button is highlighted, a line break, then the button's tool tip. The shell
// enters them into the program's string table under the command's id.
#include <cstdint>
#include <span>

struct ZTCommandString {
    uint32_t id;
    const char* text; // "prompt\ntip"
};

std::span<const ZTCommandString> ZTCommandStrings();
