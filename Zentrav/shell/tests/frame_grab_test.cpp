// The started program's main window, rendered offscreen: the menu bar, the main tool bar, the four
// docking bars at the left edge and the status bar are where they belong and show something.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMdiArea>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include <set>

#include "shell/ZTApplication.h"
#include "shell/ZTMainFrame.h"
#include "shell/ZTStartupEnvironment.h"
#include "shell_sim.h"
#include "testkit/testkit.h"
#include "uicore/recording_ui.h"

namespace {

// Distinct colours in a rectangle of the picture: a part that draws text or lines has many.
int Colours(const QImage& img, const QRect& r)
{
    // A flat fill counts 1 and an empty clip counts 0, so the callers' lower bounds of 1, 2 and 4
    // fail for a part that is not painted.
    std::set<QRgb> seen;
    // Clipping keeps pixel() inside the picture. QRect's bottom() and right() are the last row and
    // column inside, hence the <= in the loops; with an empty clip they lie before the start and
    // the loops do not run.
    const QRect clip = r.intersected(img.rect());
    for (int y = clip.top(); y <= clip.bottom(); ++y)
        for (int x = clip.left(); x <= clip.right(); ++x)
            seen.insert(img.pixel(x, y));
    return static_cast<int>(seen.size());
}

// mapTo needs the frame to be an ancestor of the widget. The result is in the frame's coordinates,
// so it can index the grabbed picture when one unit is one pixel.
QRect RectIn(QWidget* frame, QWidget* w) { return QRect(w->mapTo(frame, QPoint(0, 0)), w->size()); }

TEST(FrameGrab, TheStartedProgramShowsMenusToolBarBarsAndStatusBar)
{
    ConfigureSim(SimSystems({"A"}));
    zt::testkit::TempDir dir{"grab"};
    // The folder and the variables are declared before the application, so they are destroyed
    // after it and hold for its whole life.
    zt::testkit::ScopedEnv registry{"ZENTRAV_REGISTRY", (dir / "registry").string()};
    zt::testkit::ScopedEnv splash{kZTTestSplashMs, "0"};
    zt::testkit::ScopedEnv close{kZTTestCloseAfterMs, std::nullopt};
    zt::ui::RecordingUiServices ui;
    // The application is given a pointer to this object, which therefore has to outlive it.
    ZTStartupEnvironment env;
    ZTApplication app(&env);
    ASSERT_TRUE(app.InitInstance({}));
    ZTMainFrame* frame = app.GetMainFrame();
    ASSERT_NE(frame, nullptr);
    frame->showNormal();
    frame->resize(1024, 768);
    // Several rounds, since handling one event can post further ones, such as a layout after the
    // resize.
    for (int i = 0; i < 10; ++i)
        app.pumpPendingEvents();

    const QImage img = frame->grab().toImage();
    // Saved before the layout checks, so the picture is there to look at when one of them fails.
    img.save(QString::fromStdString((zt::testkit::sandboxRoot() / "frame-grab.png").string()));
    ASSERT_FALSE(img.isNull());

    const QRect mdi = RectIn(frame, frame->mdiArea());
    const QRect menu = RectIn(frame, frame->menuBar());
    const QRect tools = RectIn(frame, frame->GetMainToolBar());
    const QRect status = RectIn(frame, frame->statusBar());
    EXPECT_TRUE(frame->menuBar()->isVisible());
    EXPECT_EQ(menu.top(), 0);
    EXPECT_GT(Colours(img, menu), 2) << "menu titles are drawn";
    EXPECT_TRUE(frame->GetMainToolBar()->isVisible());
    // bottom() is the last row inside: a tool bar directly under the menu bar starts at
    // menu.bottom() + 1.
    EXPECT_GE(tools.top(), menu.bottom());
    EXPECT_LE(tools.bottom(), mdi.top());
    EXPECT_GT(Colours(img, tools), 4) << "button pictures are drawn";
    // Full Screen stands for the end of the bar: a QToolBar too narrow for its actions hides the
    // buttons that do not fit, so this one being visible means there was room.
    QWidget* last = frame->GetMainToolBar()->widgetForAction(frame->toolBarAction(ztframe::FullScreen));
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->isVisible()) << "the whole bar fits the window, up to Full Screen";
    EXPECT_TRUE(frame->statusBar()->isVisible());
    EXPECT_GE(status.top(), mdi.bottom());
    // For a picture 768 rows high the last row is 767.
    EXPECT_EQ(status.bottom(), img.height() - 1);
    EXPECT_GT(Colours(img, status), 1) << "the prompt pane shows its text";

    int lastTop = -1;
    // The list is in the expected order from the top; lastTop carries the previous bar's top edge
    // into the next round.
    for (ZTMainFrame::Bar b : {ZTMainFrame::kSystemBar, ZTMainFrame::kDisplayBar, ZTMainFrame::kChannelBar,
                               ZTMainFrame::kInfoBar}) {
        zt::ui::ControlBar* bar = frame->GetBar(b);
        SCOPED_TRACE(bar->windowTitle().toStdString());
        EXPECT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->area(), Qt::LeftDockWidgetArea);
        const QRect r = RectIn(frame, bar);
        EXPECT_LE(r.right(), mdi.left()) << "left of the windows";
        EXPECT_GT(r.top(), lastTop) << "in their order from the top";
        lastTop = r.top();
        EXPECT_GT(Colours(img, QRect(r.topLeft(), QSize(r.width(), 20))), 2) << "the caption shows the title";
    }
    // Shut down explicitly while the services, the environment and the variables are still in
    // place.
    app.ExitInstance();
}

} // namespace
