// Fuzz harness of the stored bar layout: any value in the profile's "Bar State" goes through the
// envelope and, only when that checks, into QMainWindow::restoreState of a main frame carrying the
// program's tool bar and docking bars (offscreen). Whatever was loaded, the next save must write a
// value that loads again.
#include "testkit/fuzz_scratch.h"
#include "ui/application.h"
#include "ui/barlayout.h"
#include "ui/controlbar.h"
#include "ui/mainframe.h"
#include "win/registry.h"

#include <QApplication>
#include <QToolBar>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <memory>
#include <vector>

namespace {

struct Harness {
    // A private store, so that fuzzing never touches the user's settings.
    zt::win::Registry store{zt::fuzz::ScratchFolder() / "registry"};
    zt::win::AppProfile profile{"Vorn", "Zentrav", &store};
    int argc = 1;
    char name[16] = "barlayout_fuzz";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<zt::ui::Application> app;
    std::unique_ptr<zt::ui::MainFrame> frame;

    Harness()
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        qt = std::make_unique<QApplication>(argc, argv);
        app = std::make_unique<zt::ui::Application>();
        frame = std::make_unique<zt::ui::MainFrame>();
        // The program's bars: its tool bar, and its four docking bars on the left.
        frame->addToolBarFromButtons(zt::ui::ControlId{0xE800}, "MAINFRAME", {});
        std::vector<zt::ui::ControlBar*> bars;
        const std::pair<std::uint32_t, const char*> made[] = {
            {0xE810, "System Properties"}, {0xE811, "Display Properties"},
            {0xE812, "Channel Properties"}, {33018, "Info View"}};
        for (auto [id, title] : made) {
            auto* bar = new zt::ui::ControlBar(zt::ui::ControlId{id}, title, frame.get());
            bar->setContent(new QWidget);
            bars.push_back(bar);
        }
        zt::ui::dockBars(frame.get(), Qt::LeftDockWidgetArea, bars, 150);
        frame->resize(1000, 700);
        // Shown, so that a layout is laid out as on the screen, but never painted: painting every
        // bar again for each input took most of the time and reads nothing of the layout. A bar
        // keeps this when it floats as a window of its own.
        frame->setUpdatesEnabled(false);
        for (zt::ui::ControlBar* bar : bars)
            bar->setUpdatesEnabled(false);
        for (QToolBar* bar : frame->findChildren<QToolBar*>())
            bar->setUpdatesEnabled(false);
        frame->show();
        QApplication::processEvents();
    }
    ~Harness()
    {
        frame.reset();
        app.reset();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Harness h;
    // What the last save wrote, known to load again.
    static std::vector<std::uint8_t> checked;
    if (!h.profile.writeBinary("Bar State", "State", std::vector<std::uint8_t>(data, data + size)))
        std::abort();
    const bool loaded = h.frame->loadBarState(h.profile, "Bar State");
    if (loaded && !zt::ui::unwrapBarLayout({data, size}))
        std::abort(); // only a checked value reaches Qt
    QApplication::processEvents();
    // What a restore let go of (the windows of tabbed floating bars, ended animations) is deleted
    // only where an event loop runs, which the harness never enters: delivered here, or it piles
    // up from input to input and each input takes longer than the one before.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!h.frame->saveBarState(h.profile, "Bar State"))
        std::abort();
    const auto saved = h.profile.getBinary("Bar State", "State");
    if (!saved || !zt::ui::unwrapBarLayout(*saved))
        std::abort();
    // A layout this process has not yet seen loading again is loaded: every one a stored value
    // brought, and any other the frame came to. One already checked costs Qt's restore of every
    // bar again for nothing.
    if (*saved != checked) {
        if (!h.frame->loadBarState(h.profile, "Bar State"))
            std::abort();
        checked = *saved;
    }
    return 0;
}
