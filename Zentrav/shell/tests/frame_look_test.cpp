// What the main frame shows a user who just started: every tool-bar button with its own picture
// and tip, the program's icon, the command prompts in the status bar, Print Preview in the File
// menu, and where Window > New Display puts the new child.
#include "frame_fixture.h"
#include "views/ZTViewServices.h"

#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

#include "ui/menu.h"
#include "uicore/uiservices.h"

namespace frametest {
namespace {

// The command's buttons on the main tool bar, in order (the combo and separators left out).
std::vector<QAction*> Buttons(QToolBar* bar)
{
    std::vector<QAction*> out;
    for (QAction* a : bar->actions())
        if (!a->isSeparator() && zt::ui::actionCommand(a).value != 0)
            out.push_back(a);
    return out;
}

TEST(FrameLook, EveryToolBarButtonShowsItsOwnPictureAndItsTip)
{
    FrameFixture fx;
    QToolBar* bar = fx.frame->GetMainToolBar();
    ASSERT_NE(bar, nullptr);
    const std::vector<QAction*> buttons = Buttons(bar);
    ASSERT_EQ(buttons.size(), 34u);
    const QImage grab = bar->grab().toImage();
    std::vector<QImage> faces;
    for (QAction* a : buttons) {
        const uint32_t id = zt::ui::actionCommand(a).value;
        SCOPED_TRACE(id);
        // The tip is the second line of the command's string; the prompt is the first.
        const std::string text = zt::ui::loadString(zt::ui::StringId{id});
        const auto nl = text.find('\n');
        ASSERT_NE(nl, std::string::npos);
        EXPECT_EQ(a->toolTip().toStdString(), text.substr(nl + 1));
        EXPECT_FALSE(a->icon().isNull());
        QWidget* button = bar->widgetForAction(a);
        ASSERT_NE(button, nullptr);
        faces.push_back(grab.copy(button->geometry()));
        EXPECT_FALSE(faces.back().isNull());
    }
    // The disabled buttons are greyed, but no two look alike, nor do their pictures.
    for (size_t i = 0; i < faces.size(); ++i)
        for (size_t j = i + 1; j < faces.size(); ++j) {
            EXPECT_NE(faces[i], faces[j]) << zt::ui::actionCommand(buttons[i]).value << " and "
                                          << zt::ui::actionCommand(buttons[j]).value;
            EXPECT_NE(buttons[i]->icon().pixmap(16, 16).toImage(), buttons[j]->icon().pixmap(16, 16).toImage());
        }
}

TEST(FrameLook, TheWindowShowsTheProgramsIcon)
{
    FrameFixture fx;
    const QImage own = ZTProgramIcon().pixmap(32, 32).toImage();
    ASSERT_FALSE(own.isNull());
    EXPECT_EQ(fx.frame->windowIcon().pixmap(32, 32).toImage(), own);
    EXPECT_EQ(QApplication::windowIcon().pixmap(32, 32).toImage(), own);
}

TEST(FrameLook, TheStatusBarShowsThePromptOfTheHighlightedMenuItem)
{
    FrameFixture fx;
    fx.Boards({"A"});
    ASSERT_NE(fx.NewSystem(Kind::Display, fx.cards[0].get()), nullptr);
    const QLabel* pane = fx.frame->pane(zt::ui::ctl::Separator);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->text(), "Ready");
    QMenu* tools = fx.frame->menuBarPopup(3);
    ASSERT_NE(tools, nullptr);
    tools->popup(fx.frame->mapToGlobal(QPoint(100, 40)));
    ProcessAll();
    QAction* math = zt::ui::findMenuAction(tools, ztframe::Math);
    ASSERT_NE(math, nullptr);
    tools->setActiveAction(math);
    ProcessAll();
    EXPECT_EQ(pane->text(), "Create a math channel from two channels");
    tools->hide();
    ProcessAll();
    EXPECT_EQ(pane->text(), "Ready");
}

TEST(FrameLook, PrintPreviewFollowsPrintInTheFileMenu)
{
    FrameFixture fx;
    QMenu* file = fx.frame->menuBarPopup(0);
    ASSERT_NE(file, nullptr);
    std::vector<uint32_t> ids;
    for (int i = 0; i < zt::ui::menuItemCount(file); ++i)
        ids.push_back(zt::ui::menuItemId(file, i).value_or(0));
    const auto print = std::find(ids.begin(), ids.end(), zt::ui::cmd::FilePrint.value);
    ASSERT_NE(print, ids.end());
    ASSERT_NE(print + 1, ids.end());
    EXPECT_EQ(*(print + 1), zt::ui::cmd::FilePrintPreview.value);

    // Routed to the active display: disabled while its board captures continuously.
    fx.Boards({"A"});
    ZTSystem* system = fx.NewSystem(Kind::Display, fx.cards[0].get());
    ASSERT_NE(system, nullptr);
    fx.app->runIdlePass();
    QAction* preview = zt::ui::findMenuAction(file, zt::ui::cmd::FilePrintPreview);
    ASSERT_NE(preview, nullptr);
    zt::ui::updateMenuFromRoute(file, *fx.frame);
    EXPECT_TRUE(preview->isEnabled());
    system->StartContinuous();
    zt::ui::updateMenuFromRoute(file, *fx.frame);
    EXPECT_FALSE(preview->isEnabled());
    system->StopCapture();
}

// The caption of a child that is not maximised, in the area's coordinates.
QRect CaptionRect(zt::ui::ChildFrame* child)
{
    const int height = child->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, child);
    return QRect(child->geometry().topLeft(), QSize(child->geometry().width(), height));
}

// One board's system with its display in the program's child frame, which it returns.
zt::ui::ChildFrame* OpenFirstDisplay(FrameFixture& fx)
{
    fx.programFrames = true;
    fx.Boards({"A"});
    if (::testing::Test::HasFatalFailure() || !fx.NewSystem(Kind::Display, fx.cards[0].get()))
        return nullptr;
    return fx.frame->activeChild();
}

// The display frames' first activation tiles the windows of a document with more than one
// view; these tests look at the main frame's own placement of a new child, so they skip it.
struct NoFirstActivation : IZTViewServices {
    NoFirstActivation() { ZTSetViewServices(this); }
    ~NoFirstActivation() override { ZTSetViewServices(nullptr); }
    bool SkipFirstActivation() const override { return true; }
};

TEST(FrameLook, NewDisplayFromAMaximisedChildIsMaximisedWithItsCaptionInTheFrameTitle)
{
    NoFirstActivation skip;
    FrameFixture fx;
    zt::ui::ChildFrame* first = OpenFirstDisplay(fx);
    ASSERT_NE(first, nullptr);
    fx.frame->maximizeChild(first);
    ProcessAll();
    ASSERT_TRUE(first->isMaximized());

    ASSERT_TRUE(fx.frame->execute(zt::ui::cmd::WindowNew));
    ProcessAll();
    zt::ui::ChildFrame* second = fx.frame->activeChild();
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    EXPECT_TRUE(second->isMaximized());
    EXPECT_EQ(second->geometry(), fx.frame->mdiArea()->viewport()->rect());
    EXPECT_FALSE(second->windowTitle().isEmpty());
    EXPECT_TRUE(fx.frame->windowTitle().contains(second->windowTitle())) << fx.frame->windowTitle().toStdString();
}

TEST(FrameLook, NewDisplayFromANormalChildIsCascadedWithItsCaptionInTheArea)
{
    NoFirstActivation skip;
    FrameFixture fx;
    zt::ui::ChildFrame* first = OpenFirstDisplay(fx);
    ASSERT_NE(first, nullptr);
    first->showNormal();
    first->setGeometry(20, 10, 400, 300);
    ProcessAll();
    const QRect area = fx.frame->mdiArea()->viewport()->rect();

    zt::ui::ChildFrame* previous = first;
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(fx.frame->execute(zt::ui::cmd::WindowNew));
        ProcessAll();
        zt::ui::ChildFrame* next = fx.frame->activeChild();
        ASSERT_NE(next, previous);
        EXPECT_FALSE(next->isMaximized());
        EXPECT_TRUE(area.contains(CaptionRect(next))) << "caption outside the area";
        // Below and right of the one before, unless the cascade starts over at the corner.
        const QPoint at = next->geometry().topLeft();
        const QPoint before = previous->geometry().topLeft();
        EXPECT_TRUE((at.x() > before.x() && at.y() > before.y()) || at == QPoint(0, 0));
        previous = next;
    }
}

} // namespace
} // namespace frametest
