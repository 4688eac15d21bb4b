// Fuzz harness of a whole-configuration restore: the input is a setup file, loaded by File > Load
// Setup into the application started once on two simulated boards ("A" and "B"). Every restore
// error is answered "restore this key's default", so no dialog waits. For any file contents:
// - the command ends, the progress window is gone and the main window is enabled again;
// - every system was either restored or given its defaults;
// - the options lie within their limits (zt_setup_fuzz::BrokenOptionLimit).
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "drevik_loader.h"
#include "drevik_sim.h"
#include "model/ZTSystem.h"
#include "setup_harness.h"
#include "shell/ZTMainFrame.h"
#include "shell/ZTTestGrab.h"
#include "uicore/command.h"
#include "uicore/recording_ui.h"

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "setup file fuzz: %s\n", what);
    std::abort();
}

struct Program {
    zt_setup_fuzz::Environment env;
    QApplication* qt = nullptr;
    zt_setup_fuzz::Application* app = nullptr;
};

Program* g_program = nullptr;

// libFuzzer ends the process with exit() once its time or runs are up, with the program still
// running: its capture and refresh threads would go on while the process's static objects go, and
// ending it from an exit handler finds some of Qt's already gone. It ends at once instead, with the
// status exit() was given. The replay ends the program first (ZtFuzzReplayFinish), and then the
// process ends as usual.
void EndAtOnceIfRunning(int status, void*)
{
    if (g_program && g_program->app)
        std::_Exit(status);
}

Program& Start()
{
    static Program* program = g_program = [] {
        auto* p = new Program;
        // A lock folder of its own: another Zentrav on the machine must not make this one the
        // second instance.
        setenv("XDG_RUNTIME_DIR", zt::fuzz::ScratchFolder().c_str(), 1);
        setenv(kZTTestSplashMs, "0", 1);
        unsetenv(kZTTestCloseAfterMs);
        p->qt = zt_setup_fuzz::MakeQt();
        std::string error;
        if (!drevik::LoadDriver(&error))
            fail("no driver");
        const char* sim = "[simulator]\npace = fast\nsystem_count = 2\n"
                          "[system 1]\nname = \"A\"\nchannels = 2\nmemory = 64Ki\n"
                          "[system 2]\nname = \"B\"\nchannels = 2\nmemory = 64Ki\n";
        if (DrevikSimConfigure(sim) != DREVIK_OK)
            fail("simulator not configured");
        static zt::ui::RecordingUiServices startUi;
        p->app = new zt_setup_fuzz::Application(&p->env);
        if (!p->app->InitInstance({}))
            fail("the application did not start");
        // An empty registry restores nothing at start-up: the systems begin at their defaults, so
        // a load that is cancelled leaves them in a state the checks below accept.
        for (ZTSystem* system : p->app->GetSystems())
            system->RestoreDefaultValues();
        on_exit(EndAtOnceIfRunning, nullptr);
        return p;
    }();
    return *program;
}

} // namespace

// The replay ends the program the way File > Exit does, so that no worker or refresh thread still
// runs while the process's static objects go.
extern "C" void ZtFuzzReplayFinish()
{
    Program* program = g_program;
    if (!program)
        return;
    program->app->ExitInstance();
    delete program->app;
    program->app = nullptr;
    QCoreApplication::processEvents();
    delete program->qt;
    program->qt = nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Program& program = Start();
    ZTApplication& app = *program.app;
    const std::string path = zt::fuzz::WriteInput(data, size, "setup.ini");

    {
        // The file is chosen once; a file without our signature is cancelled at its message.
        zt::ui::RecordingUiServices ui;
        ui.answerFiles({path});
        ui.answerBox(zt::ui::IDCANCEL);
        ui.answerFiles({});
        zt::ui::StaticRouter route({&app});
        if (!route.execute(zt::ui::CommandId{32967}))
            fail("Load Setup did not run");
    }
    if (app.GetRestoreProgressDialog() || app.IsSetupBusy())
        fail("the command did not end");
    if (!app.GetMainFrame()->isEnabled())
        fail("the main window stayed disabled");
    for (ZTSystem* system : app.GetSystems())
        if (!system->IsConfigurationApplied() || system->IsRestoring())
            fail("a system was left neither restored nor at its defaults");
    if (const char* broken = zt_setup_fuzz::BrokenOptionLimit(app))
        fail(broken);
    return 0;
}
