// Fuzz harness of a setup file read into the application's settings tree: the application object is
// made once for the process and never started (no board, no system, no window), and so is the tree
// a restore declares for it (the common options and the system count; with no system open no
// system node, whose keys are model_fuzz_systemnode's). Each input is put into that tree as into a
// freshly declared one and restored through the application's RestoreDeclaredSetup, as File > Load
// Setup does after its checks. Every restore error is answered "restore this key's default". For
// any file contents:
// - the restore ends with 0 (it ran to its end) or, for a file without the signature, 3 (its
//   question answered Cancel);
// - the options lie within their limits (precisions 0..9, decimation method 0 or 1, the buffer
//   within the deep-memory bounds, a trace alignment of 0..2).
// shell_fuzz_setupfile is the slow smoke test of the same input through the started program.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../../../model/tests/fuzz/known_keys.h"
#include "model/SettingLayout.h"
#include "model/SettingValue.h"
#include "model/SetupConfiguration.h"
#include "setup_harness.h"
#include "testkit/fuzz_scratch.h"
#include "uicore/recording_ui.h"
#include "win/sinks.h"

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "setup tree fuzz: %s\n", what);
    std::abort();
}

// A question (a file without the signature asks for another) is answered Cancel; plain boxes OK.
class Answers : public zt::ui::RecordingUiServices {
public:
    int messageBox(const std::string&, const std::string&, zt::ui::BoxButtons buttons, zt::ui::BoxIcon) override
    {
        return buttons == zt::ui::BoxButtons::Ok ? zt::ui::IDOK : zt::ui::IDCANCEL;
    }
};

struct Program {
    zt_setup_fuzz::Environment env;
    Answers ui;
    QApplication* qt = nullptr;
    zt_setup_fuzz::Application* app = nullptr;
    // The tree a restore declares, and how many system nodes it holds.
    ZTSetupConfiguration* cfg = nullptr;
    int declared = 0;
    std::string path;
    Program()
    {
        qt = zt_setup_fuzz::MakeQt();
        app = new zt_setup_fuzz::Application(&env);
        path = (zt::fuzz::ScratchFolder() / "setup.ini").string();
        cfg = new ZTSetupConfiguration(path, zt::layout::kRootApplication);
        declared = app->DeclareSettings(cfg->GetRoot(), nullptr);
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
    ZTApplication& app = *program->app;
    zt::win::ScopedDebugSink quiet([](std::string_view) {});
    zt::fuzz::WriteInput(data, size, "setup.ini");
    program->cfg->GetRoot()->Reset();
    // A storage of its own for each input: a storage knows its file again by size and time stamp,
    // which two inputs written within one tick of the file system's clock can share.
    program->cfg->OpenStorage(program->path);

    const int answer = app.RestoreDeclaredSetup(*program->cfg, program->declared, program->path);
    if (answer != 0 && answer != 3)
        fail("the restore ended with no answer of its own");
    if (app.IsSetupBusy())
        fail("the restore did not end");
    if (const char* broken = zt_setup_fuzz::BrokenOptionLimit(app))
        fail(broken);
    return 0;
}
