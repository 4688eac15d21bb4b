#pragma once
// Where a beep and debugger output go. The program installs its own (the shell beeps through the
// UI toolkit); tests replace them to see what was sent. Both may be called from any thread.
#include <functional>
#include <string>
#include <string_view>

namespace zt::win {

// Beep kinds as the callers name them (0 is the plain default beep).
using BeepSink = std::function<void(unsigned kind)>;
using DebugSink = std::function<void(std::string_view text)>;

void beep(unsigned kind = 0);
void debugOutput(std::string_view text);

// Install a sink; returns the one it replaced. An empty function restores the default
// (beep: a BEL on standard error when that is a terminal; debug output: standard error).
BeepSink setBeepSink(BeepSink sink);
DebugSink setDebugSink(DebugSink sink);

// Replaces a sink for one scope, restoring the previous one at its end.
class ScopedBeepSink {
public:
    explicit ScopedBeepSink(BeepSink sink) : old_(setBeepSink(std::move(sink))) {}
    ~ScopedBeepSink() { setBeepSink(std::move(old_)); }
    ScopedBeepSink(const ScopedBeepSink&) = delete;
    ScopedBeepSink& operator=(const ScopedBeepSink&) = delete;

private:
    BeepSink old_;
};

class ScopedDebugSink {
public:
    explicit ScopedDebugSink(DebugSink sink) : old_(setDebugSink(std::move(sink))) {}
    ~ScopedDebugSink() { setDebugSink(std::move(old_)); }
    ScopedDebugSink(const ScopedDebugSink&) = delete;
    ScopedDebugSink& operator=(const ScopedDebugSink&) = delete;

private:
    DebugSink old_;
};

} // namespace zt::win
