/*
 * Sends beeps and debug text to replaceable process-wide callbacks, or to stderr while none is
 * installed. One mutex guards both slots. Callers copy a slot under it and run the copy after
 * unlocking, so a replaced sink may still be called shortly after its setter returns.
 */
#include "win/sinks.h"

#include <mutex>
#include <unistd.h>

namespace zt::win {

namespace {

std::mutex& sinkMutex()
{
    // Built on first use, so static initializers elsewhere can already call in.
    static std::mutex m;
    return m;
}

BeepSink& beepSink()
{
    static BeepSink s;
    return s;
}

DebugSink& debugSink()
{
    static DebugSink s;
    return s;
}

void defaultBeep(unsigned)
{
    // Keeps the bell byte out of redirected output.
    if (::isatty(STDERR_FILENO)) {
        ssize_t n = ::write(STDERR_FILENO, "\a", 1);
        (void)n;
    }
}

void defaultDebug(std::string_view text)
{
    std::string line(text);
    // "abc" goes out as "abc\n", and empty text as a lone newline.
    if (line.empty() || line.back() != '\n')
        line += '\n';
    ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    (void)n;
}

} // namespace

void beep(unsigned kind)
{
    BeepSink s;
    {
        std::lock_guard<std::mutex> lock(sinkMutex());
        s = beepSink();
    }
    // Called outside the lock so a sink may itself install another sink.
    if (s)
        s(kind);
    else
        defaultBeep(kind);
}

void debugOutput(std::string_view text)
{
    DebugSink s;
    {
        std::lock_guard<std::mutex> lock(sinkMutex());
        s = debugSink();
    }
    if (s)
        s(text);
    else
        defaultDebug(text);
}

// Returns the previous sink so the caller can reinstall it later; an empty sink brings back the
// default.
BeepSink setBeepSink(BeepSink sink)
{
    std::lock_guard<std::mutex> lock(sinkMutex());
    BeepSink old = std::move(beepSink());
    beepSink() = std::move(sink);
    return old;
}

DebugSink setDebugSink(DebugSink sink)
{
    std::lock_guard<std::mutex> lock(sinkMutex());
    DebugSink old = std::move(debugSink());
    debugSink() = std::move(sink);
    return old;
}

} // namespace zt::win
