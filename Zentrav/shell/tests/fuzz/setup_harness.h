#pragma once
// What the two harnesses of setup files share: the application as they make it (a start-up
// environment without keys held down and restore errors answered "restore this key's default", so
// no dialog waits) and the limits every restored option keeps whatever the file holds.
#include <QApplication>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "shell/ZTApplication.h"
#include "shell/ZTStartupEnvironment.h"
#include "testkit/fuzz_scratch.h"

namespace zt_setup_fuzz {

class Environment : public ZTStartupEnvironment {
public:
    bool IsControlKeyDown() override { return false; }
    int PrimaryScreenWidth() override { return 1024; }
};

// Qt on the offscreen platform, and a registry store of the process's own in its scratch folder:
// nothing of the user's settings is read or written. Made once; it lives as long as the process.
inline QApplication* MakeQt()
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("ZENTRAV_REGISTRY", (zt::fuzz::ScratchFolder() / "registry").c_str(), 1);
    static int argc = 1;
    static char name[] = "setup_fuzz";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
}

// Restore errors take the key's default without asking.
class Application : public ZTApplication {
public:
    using ZTApplication::ZTApplication;
    int HandleRestoreError(const std::string&, const ZTCompositeSettingValue*) override { return 2; }
};

// The first limit an option of the application breaks, or null: precisions 0..9, a decimation
// method of 0 or 1, a trace alignment of 0..2, the buffer within the deep-memory bounds.
inline const char* BrokenOptionLimit(ZTApplication& app)
{
    for (int digits : {app.GetCursorHPrecision(), app.GetCursorVPrecision(), app.GetFftHPrecision(),
                       app.GetFftVPrecision(), app.GetParameterPrecision()})
        if (digits < 0 || digits > ZTApplication::kMaxPrecision)
            return "a precision outside 0..9";
    if (app.GetDefaultDecimMethod() != 0 && app.GetDefaultDecimMethod() != 1)
        return "a decimation method other than 0 or 1";
    if (app.GetDefaultTraceAlignment() < 0 || app.GetDefaultTraceAlignment() > 2)
        return "a trace alignment outside 0..2";
    const int64_t buffer = app.Services().GetDMBufferSize();
    if (buffer < app.Services().GetDMLowerBound() || buffer > app.Services().GetDMUpperBound())
        return "a buffer outside the deep-memory bounds";
    return nullptr;
}

} // namespace zt_setup_fuzz
