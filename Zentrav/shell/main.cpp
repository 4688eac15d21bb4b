// The program: a Qt application, the application object's start-up, the message loop, the
// shut-down. A start-up that fails has shown why and ends with a non-zero code.
#include <QApplication>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "shell/ZTApplication.h"
#include "shell/ZTMainFrame.h"
#include "shell/ZTMessageLogUi.h"
#include "shell/ZTStartupEnvironment.h"
#include "ui/qtservices.h"

int main(int argc, char** argv)
{
    QApplication qt(argc, argv);
    std::unique_ptr<zt::ui::QtUiServices> ui;
    if (const char* log = std::getenv(kZTTestMessageLog); log && *log)
        ui = std::make_unique<ZTMessageLogUiServices>(log);
    else
        ui = std::make_unique<zt::ui::QtUiServices>();
    // Window timers (the step buttons' repeat).
    zt::ui::QtTimers timers;

    std::vector<std::string> args(argv + 1, argv + argc);
    int code = 1;
    {
        ZTApplication app;
        const bool started = app.InitInstance(args);
        if (started) {
            ui->setOwner(app.GetMainFrame());
            code = app.run();
        }
        ui->setOwner(nullptr);
        const int exitCode = app.ExitInstance();
        if (started && code == 0)
            code = exitCode;
    }
    return code;
}
