// Fuzz harness of a setup file read into the application's settings tree: the application object is
// made once for the process and never started (no board, no system, no window), and each input is
// restored through its RestoreSetup from a file, as File > Load Setup does after its checks. The
// tree declares the common options and a system node for each stored system the file holds, so
// the whole file is read; the options are restored. Every restore error is answered "restore this
// key's default". For any file contents:
// - the restore ends with 0 (it ran to its end) or, for a file without the signature, 3 (its
//   question answered Cancel);
// - the options lie within their limits (precisions 0..9, decimation method 0 or 1, the buffer
//   within the deep-memory bounds, a trace alignment of 0..2).
// shell_fuzz_setupfile is the slow smoke test of the same input through the started program.
#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../../../model/tests/fuzz/known_keys.h"
#include "model/SettingLayout.h"
#include "model/SettingValue.h"
#include "shell/ZTApplication.h"
#include "shell/ZTStartupEnvironment.h"
#include "testkit/fuzz_scratch.h"
#include "uicore/recording_ui.h"
#include "win/sinks.h"

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "setup tree fuzz: %s\n", what);
    std::abort();
}

class Environment : public ZTStartupEnvironment {
public:
    bool IsControlKeyDown() override { return false; }
    int PrimaryScreenWidth() override { return 1024; }
};

// Restore errors take the key's default without asking.
class Application : public ZTApplication {
public:
    using ZTApplication::ZTApplication;
    int HandleRestoreError(const std::string&, const ZTCompositeSettingValue*) override { return 2; }
};

// A question (a file without the signature asks for another) is answered Cancel; plain boxes OK.
class Answers : public zt::ui::RecordingUiServices {
public:
    int messageBox(const std::string&, const std::string&, zt::ui::BoxButtons buttons, zt::ui::BoxIcon) override
    {
        return buttons == zt::ui::BoxButtons::Ok ? zt::ui::IDOK : zt::ui::IDCANCEL;
    }
};

struct Program {
    Environment env;
    Answers ui;
    QApplication* qt = nullptr;
    Application* app = nullptr;
    Program()
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The store of the process's own: nothing of the user's settings is read or written.
        ::setenv("ZENTRAV_REGISTRY", (zt::fuzz::ScratchFolder() / "registry").c_str(), 1);
        static int argc = 1;
        static char name[] = "setuptree_fuzz";
        static char* argv[] = {name, nullptr};
        qt = new QApplication(argc, argv);
        app = new Application(&env);
    }
};

// Kept to the end of the process: the application's objects outlive every input.
Program& TheProgram()
{
    static Program* program = new Program;
    return *program;
}

} // namespace

// The options' node and the system count; a system node's keys are its own harness's.
extern "C" const char* ZtFuzzKnownKeys()
{
    static const std::string text = [] {
        ZTCompositeSettingValue root(zt::layout::kRootApplication);
        TheProgram().app->DeclareSettings(&root, nullptr);
        return zt_fuzz::KnownKeysText(&root);
    }();
    return text.c_str();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Program* program = &TheProgram();
    Application& app = *program->app;
    zt::win::ScopedDebugSink quiet([](std::string_view) {});
    const std::string path = zt::fuzz::WriteInput(data, size, "setup.ini");

    const int answer = app.RestoreSetup(path, false);
    if (answer != 0 && answer != 3)
        fail("the restore ended with no answer of its own");
    if (app.IsSetupBusy())
        fail("the restore did not end");
    for (int digits : {app.GetCursorHPrecision(), app.GetCursorVPrecision(), app.GetFftHPrecision(),
                       app.GetFftVPrecision(), app.GetParameterPrecision()})
        if (digits < 0 || digits > ZTApplication::kMaxPrecision)
            fail("a precision outside 0..9");
    if (app.GetDefaultDecimMethod() != 0 && app.GetDefaultDecimMethod() != 1)
        fail("a decimation method other than 0 or 1");
    if (app.GetDefaultTraceAlignment() < 0 || app.GetDefaultTraceAlignment() > 2)
        fail("a trace alignment outside 0..2");
    const int64_t buffer = app.Services().GetDMBufferSize();
    if (buffer < app.Services().GetDMLowerBound() || buffer > app.Services().GetDMUpperBound())
        fail("a buffer outside the deep-memory bounds");
    return 0;
}
