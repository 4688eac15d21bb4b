// Journey 10: an operator on a 1024 x 768 screen. The main window with every bar fits it and shows
// both status bars whole; a window size kept on a larger screen comes back on this one; every pane
// of the New dialog lies whole in it; a tab clicked in a bar that scrolls stays in view; the Info
// View shows eight whole rows with whole names beside the property bars; the display's status bar
// shows both cursors' read-outs and their difference whole; the editing keys stay in a page's
// field while the board captures, and Ctrl+A still aborts from the plot; the cursor's tool tip and
// the texts of the bars show the micro sign; the print preview opens over the window's client area
// and again at the size it was given.
// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "panels/ZTDialogNewParameter1.h"

#include "journey_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QToolTip>
#include <QTreeWidgetItemIterator>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/IDirectZentravControl.h"
#include "gdi/text.h"
#include "model/AppProfile.h"
#include "model/ZTCard.h"
#include "model/ZTGraphicCursor.h"
#include "model/ZTSystem.h"
#include "panels/ZTDepthPage.h"
#include "panels/ZTDialogNew.h"
#include "panels/ZTDialogNewParameter.h"
#include "panels/ZTPrprtTabCtrl.h"
#include "panels/ZTSystemPrprtBar.h"
#include "ui/controlbar.h"
#include "ui/print.h"
#include "ui/tooltip.h"
#include "uitest/captions.h"
#include "views/ZTChildFrm.h"
#include "views/ZTDisplay.h"
#include "views/ZTStatusBar.h"
#include "shell/ZTWatchBar.h"

namespace {

namespace fs = std::filesystem;
using journeys::Journey;
using journeys::PumpUntil;

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
static_assert(journeys::kScreenSize == QSize(kScreenWidth, kScreenHeight), "the journey's build sets its screen");

// A widget's rectangle on the screen.
QRect OnScreen(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

std::string Describe(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// The frame the window system draws around a window.
QMargins FrameMargins(const QWidget* w)
{
    const QRect inner = w->geometry();
    const QRect outer = w->frameGeometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

QRect ScreenArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// The pixels of `rgb` inside `r` of an image.
int CountIn(const QImage& image, const QRect& r, QRgb rgb)
{
    int n = 0;
    const QRect area = r.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF);
    return n;
}

// Pixels inside `r` darker than the widget's ground: text drawn there.
int InkIn(const QImage& image, const QRect& r)
{
    int n = 0;
    const QRect area = r.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += qGray(image.pixel(x, y)) < 100;
    return n;
}

class Screen : public Journey {
protected:
    // The window as the program places it on this screen: the operator does not resize it.
    std::optional<QSize> OperatorWindowSize() const override { return std::nullopt; }

    void SetUp() override
    {
        ASSERT_TRUE(journeys::OnJourneyScreen()) << "the journey needs the offscreen platform";
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, kScreenWidth, kScreenHeight));
        Journey::SetUp();
    }

    // The operator gives the window the whole screen.
    void FillTheScreen()
    {
        Frame().setGeometry(ScreenArea().marginsRemoved(FrameMargins(&Frame())));
        journeys::ProcessEvents();
    }

    ZTChildFrm* DisplayFrame() const
    {
        ZTDisplay* display = ActiveDisplay();
        return display ? dynamic_cast<ZTChildFrm*>(display->frame()) : nullptr;
    }

    // The main window, its main status bar with "Ready" and the display's status bar, each whole
    // on the screen and drawn where they are: the state pane in its colour, "Ready" in ink.
    void ExpectWholeOnTheScreen(const std::string& grabName)
    {
        ZTMainFrame& frame = Frame();
        const QRect screen = ScreenArea();
        EXPECT_TRUE(screen.contains(frame.frameGeometry())) << "the main window at " << Describe(frame.frameGeometry());
        for (zt::ui::ControlBar* bar : {frame.GetBar(ZTMainFrame::kSystemBar), frame.GetBar(ZTMainFrame::kDisplayBar),
                                        frame.GetBar(ZTMainFrame::kChannelBar), frame.GetBar(ZTMainFrame::kInfoBar)}) {
            ASSERT_NE(bar, nullptr);
            EXPECT_TRUE(bar->isVisible() && !bar->isFloating()) << bar->windowTitle().toStdString();
            EXPECT_TRUE(screen.contains(OnScreen(bar))) << bar->windowTitle().toStdString();
        }
        QStatusBar* mainStatus = frame.statusBar();
        QLabel* ready = frame.pane(zt::ui::ctl::Separator);
        ASSERT_TRUE(mainStatus && ready);
        EXPECT_EQ(ready->text(), "Ready");
        EXPECT_TRUE(mainStatus->isVisible() && ready->isVisible());
        EXPECT_TRUE(screen.contains(OnScreen(mainStatus))) << "the main status bar at " << Describe(OnScreen(mainStatus));

        ZTChildFrm* child = DisplayFrame();
        ASSERT_NE(child, nullptr);
        ZTStatusBar* status = child->GetStatusBar();
        ASSERT_NE(status, nullptr);
        EXPECT_TRUE(status->isVisible());
        EXPECT_TRUE(screen.contains(OnScreen(status))) << "the display's status bar at " << Describe(OnScreen(status));
        // Nothing of the display's status bar is cut off by the window around it.
        EXPECT_EQ(status->visibleRegion().boundingRect(), status->rect());

        const fs::path grab = Grab(grabName);
        ASSERT_FALSE(grab.empty());
        const QImage image = QImage(QString::fromStdString(grab.string())).convertToFormat(QImage::Format_RGB32);
        const zt::gdi::RECT& pane = status->GetStatePane();
        const QRect stateInGrab(status->mapTo(&frame, QPoint(pane.left, pane.top)),
                                QSize(pane.right - pane.left, pane.bottom - pane.top));
        ASSERT_GT(stateInGrab.width(), 0) << "the state pane was never laid out";
        const ZTStatusBar::StateLook look = ZTStatusBar::LookOf(ZTStatusBar::StatusWordOf(ActiveDisplay()));
        EXPECT_GT(CountIn(image, stateInGrab, journeys::RgbOf(look.fill)), stateInGrab.width() * stateInGrab.height() / 4)
            << "the grab does not show the state pane \"" << look.text << "\"";
        EXPECT_GT(InkIn(image, QRect(ready->mapTo(&frame, QPoint(0, 0)), ready->size())), 10)
            << "the grab does not show \"Ready\"";
    }
};

TEST_F(Screen, TheWholeWindowWithEveryBarFitsTheScreen)
{
    // As it comes up, and with the whole screen given to it.
    ExpectWholeOnTheScreen("small-screen-start");
    const QSize least = Frame().minimumSizeHint().expandedTo(Frame().minimumSize());
    EXPECT_LE(least.width(), kScreenWidth);
    EXPECT_LE(least.height(), kScreenHeight);
    FillTheScreen();
    ExpectWholeOnTheScreen("small-screen");
}

TEST_F(Screen, AWindowSizeKeptOnALargerScreenComesBackOnThisOne)
{
    // Sizes larger screens allowed (taller than this one, and one that is shorter than its screen
    // but not than this one), kept at File > Exit: the whole window, frame and all, comes back
    // on this screen.
    for (const QSize kept : {QSize(1600, 1045), QSize(1560, 960)}) {
        SCOPED_TRACE(std::to_string(kept.width()) + "x" + std::to_string(kept.height()));
        Frame().showNormal();
        Frame().setGeometry(QRect(QPoint(0, 0), kept));
        journeys::ProcessEvents();
        ExitAndRestart();
        const zt::win::AppProfile& profile = ZTAppProfile::GetApplicationProfile().GetPlatformProfile();
        ASSERT_EQ(profile.getInt("Bar State", "Width", 0), kept.width()) << "the larger size was not kept";
        ASSERT_EQ(profile.getInt("Bar State", "Height", 0), kept.height());
        ASSERT_TRUE(PumpUntil([this] { return BothChannelsShown(); }));
        EXPECT_LE(Frame().frameGeometry().width(), kScreenWidth);
        EXPECT_LE(Frame().frameGeometry().height(), kScreenHeight);
        ExpectWholeOnTheScreen("small-screen-restored");
    }
}

TEST_F(Screen, EveryPaneOfTheNewDialogLiesWholeInIt)
{
    const std::vector<std::string> cut = NewDialogPanesCut();
    EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
}

TEST_F(Screen, AClickedTabStaysInViewInAShortBar)
{
    // With every bar shown, the System Properties bar is shorter than its pages and scrolls.
    zt::ui::ControlBar* bar = Frame().GetBar(ZTMainFrame::kSystemBar);
    ASSERT_NE(bar, nullptr);
    auto* scroller = bar->findChild<QScrollArea*>();
    ASSERT_NE(scroller, nullptr);
    auto* system = dynamic_cast<ZTSystemPrprtBar*>(FirstSystem()->GetSystemPropertyBar());
    ASSERT_NE(system, nullptr);
    Frame().activateWindow();
    QApplication::setActiveWindow(&Frame());
    ShowPage(system->GetBoardPage());
    ASSERT_GT(scroller->verticalScrollBar()->maximum(), 0) << "the bar holds its whole page";
    // The operator scrolls the bar down to its page tabs (a page's focus stays in the page), then
    // clicks one tab after the other.
    const std::vector<zt::ui::Dialog*> pages{system->GetDepthPage(), system->GetTriggerPage(), system->GetBoardPage(),
                                             system->GetDepthPage()};
    for (zt::ui::Dialog* page : pages) {
        auto* tabs = qobject_cast<ZTPrprtTabCtrl*>(page->parentWidget());
        ASSERT_NE(tabs, nullptr);
        int index = 0;
        while (index < tabs->getItemCount() && tabs->GetPage(index) != page)
            ++index;
        ASSERT_LT(index, tabs->getItemCount());
        QTabBar* strip = tabs->tabBar();
        scroller->ensureWidgetVisible(strip);
        ASSERT_NO_FATAL_FAILURE(ClickTab(tabs, index));
        const QRect tab(strip->mapTo(scroller->viewport(), strip->tabRect(index).topLeft()), strip->tabRect(index).size());
        EXPECT_TRUE(scroller->viewport()->rect().contains(tab))
            << "the tab \"" << tabs->itemText(index) << "\" went to " << Describe(tab) << ", out of the bar's "
            << Describe(scroller->viewport()->rect());
        EXPECT_TRUE(page->isVisible());
    }
}

TEST_F(Screen, TheInfoViewShowsEightWholeRowsWithWholeNames)
{
    FillTheScreen();
    // Tools > Waveform Parameters: every measurement of channel 1.
    modals_.Expect<ZTDialogNew>([&](ZTDialogNew& d) {
        ZTDialogNewParameter* tab = d.ParameterPane();
        ASSERT_NE(tab, nullptr);
        zt::ui::TreeCtrl* channels = tab->Tree();
        QTreeWidgetItem* row = nullptr;
        for (QTreeWidgetItemIterator it(channels); *it; ++it)
            if (channels->itemText(*it) == "Ch 01")
                row = *it;
        ASSERT_NE(row, nullptr);
        channels->scrollToItem(row);
        QTest::mouseClick(channels->viewport(), Qt::LeftButton, {}, channels->visualItemRect(row).center());
        journeys::ProcessEvents();
        QTest::mouseClick(tab->OneChannel()->item(zt::ui::ControlId{ZTDialogNewParameter1::kSelectAll}), Qt::LeftButton);
        QTest::mouseClick(d.item(zt::ui::kIdOk), Qt::LeftButton);
    });
    Menu(ztframe::WaveformParameters);
    ASSERT_TRUE(modals_.AllAnswered());
    journeys::ProcessEvents();

    // The rows whole in the part of the bar that shows the tree, with every bar shown on the
    // whole screen.
    ZTWatchControlBar* bar = Frame().GetWatchBar();
    ZTWatchWnd* tree = bar->GetTree();
    auto* scroller = bar->findChild<QScrollArea*>();
    ASSERT_TRUE(tree && scroller);
    const QRect shown = scroller->viewport()->rect();
    int rows = 0, whole = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const QRect r = tree->visualItemRect(*it);
        if (r.isEmpty())
            continue;
        ++rows;
        const QRect inBar(tree->viewport()->mapTo(scroller->viewport(), r.topLeft()), r.size());
        whole += tree->viewport()->rect().contains(r) && shown.contains(inBar);
    }
    ASSERT_GE(rows, 20) << "the measurements are not listed";
    EXPECT_GE(whole, 8) << "the Info View shows " << Describe(shown) << " of its tree";
    // Every name is whole in its column, at the depth of its row.
    EXPECT_TRUE(zt::uitest::ClippedCells(tree).empty()) << ::testing::PrintToString(zt::uitest::ClippedCells(tree));
    Grab("small-screen-info-view");
}

TEST_F(Screen, TheCursorReadOutsShowWholeBesideEveryBar)
{
    FillTheScreen();
    ToolBar(ztdispcmd::Cursor1);
    ToolBar(ztdispcmd::Cursor2);
    ASSERT_TRUE(WaitForCaptures(2));
    ZTStatusBar* status = DisplayFrame()->GetStatusBar();
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !status->GetCursorText(2).empty(); })) << "no difference of the cursors";

    // Each pane's text whole inside it, and the pane inside the bar; a pane that gave up room
    // for the read-outs gives its whole text as its tool tip.
    const QImage image = status->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb ground = journeys::RgbOf(ActiveDisplay()->GetBackgroundColor());
    const struct {
        const char* name;
        zt::gdi::RECT pane;
        std::string text;
    } panes[] = {
        {"time base", status->GetTimeBasePane(), status->GetTimeBaseText()},
        {"position", status->GetPositionPane(), status->GetPositionText()},
        {"cursor 1", status->GetCursorPane(0), status->GetCursorText(0)},
        {"cursor 2", status->GetCursorPane(1), status->GetCursorText(1)},
        {"difference", status->GetCursorPane(2), status->GetCursorText(2)},
    };
    for (const auto& p : panes) {
        SCOPED_TRACE(std::string(p.name) + " \"" + p.text + "\"");
        const QRect inside(p.pane.left + 1, p.pane.top + 1, p.pane.Width() - 2, p.pane.Height() - 2);
        ASSERT_LE(p.pane.right, status->width()) << "the pane lies past the bar's end";
        if (!zt::uitest::TextReachesTheSides(image, inside, ground))
            continue;
        EXPECT_EQ(std::string(p.name).find("cursor"), std::string::npos) << "a read-out is cut";
        EXPECT_NE(p.name, std::string("difference")) << "the difference is cut";
        const QPoint at = inside.center();
        QHelpEvent help(QEvent::ToolTip, at, status->mapToGlobal(at));
        QApplication::sendEvent(status, &help);
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text(), zt::gdi::labelText(std::string_view(p.text)));
        QToolTip::hideText();
        ASSERT_TRUE(PumpUntil([] { return !QToolTip::isVisible(); }));
    }
    Grab("small-screen-cursors");
}

TEST_F(Screen, EditingKeysStayInTheFocusedFieldAndCtrlAAbortsFromThePlot)
{
    ZTSystem* system = FirstSystem();
    ZTDisplay* display = ActiveDisplay();
    ASSERT_TRUE(system && display);
    IDirectZentravControl* control = system->GetCard()->GetControl();
    ASSERT_TRUE(control->IsContinuous()) << "the board captures from the start";

    auto* bar = dynamic_cast<ZTSystemPrprtBar*>(system->GetSystemPropertyBar());
    ASSERT_NE(bar, nullptr);
    auto* depth = dynamic_cast<ZTTriggerDepthPrprtDlg*>(bar->GetDepthPage());
    ASSERT_NE(depth, nullptr);
    ShowPage(depth);
    auto* field = qobject_cast<QLineEdit*>(depth->item(zt::ui::ControlId{ZTTriggerDepthPrprtDlg::kTimeoutEdit}));
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->isVisible() && field->isEnabled());
    Frame().activateWindow();
    QApplication::setActiveWindow(&Frame());
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(2, field->height() / 2));
    ASSERT_TRUE(PumpUntil([&] { return QApplication::focusWidget() == field; }));
    const QString typed = field->text();
    ASSERT_FALSE(typed.isEmpty());
    const double leftTime = display->GetLeftTime();

    // Each key does in the field what it does in any text field, and nothing else happens.
    struct Key {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        std::function<void()> before;
        std::function<bool()> done;
    };
    const Key keys[] = {
        {"Ctrl+A selects all", Qt::Key_A, Qt::ControlModifier, [&] { field->setCursorPosition(0); },
         [&] { return field->selectedText() == typed; }},
        {"Ctrl+C copies", Qt::Key_C, Qt::ControlModifier,
         [&] {
             QApplication::clipboard()->clear();
             field->selectAll();
         },
         [&] { return QApplication::clipboard()->text() == typed; }},
        {"End goes to the end", Qt::Key_End, Qt::NoModifier, [&] { field->setCursorPosition(0); },
         [&] { return field->cursorPosition() == typed.size(); }},
        {"Home goes to the start", Qt::Key_Home, Qt::NoModifier, [&] { field->end(false); },
         [&] { return field->cursorPosition() == 0; }},
        {"Ctrl+Left goes a word left, the plot does not page", Qt::Key_Left, Qt::ControlModifier,
         [&] { field->end(false); }, [&] { return field->cursorPosition() < typed.size(); }},
        {"Ctrl+X cuts", Qt::Key_X, Qt::ControlModifier, [&] { field->selectAll(); },
         [&] { return field->text().isEmpty() && QApplication::clipboard()->text() == typed; }},
        {"Ctrl+Z undoes", Qt::Key_Z, Qt::ControlModifier, [] {}, [&] { return field->text() == typed; }},
        {"Ctrl+V pastes", Qt::Key_V, Qt::ControlModifier, [&] { field->end(false); },
         [&] { return field->text() == typed + typed; }},
    };
    for (const Key& k : keys) {
        SCOPED_TRACE(k.what);
        k.before();
        QTest::keyClick(field, k.key, k.mods);
        journeys::ProcessEvents();
        EXPECT_TRUE(k.done()) << "the field reads \"" << field->text().toStdString() << "\"";
        EXPECT_EQ(QApplication::focusWidget(), field);
        EXPECT_TRUE(control->IsContinuous()) << "the capture was stopped";
        EXPECT_EQ(display->GetLeftTime(), leftTime) << "the plot moved";
    }
    // The field back as it was, left without applying anything.
    field->setText(typed);
    ASSERT_TRUE(WaitForCaptures(2)) << "the capture does not go on";
    EXPECT_TRUE(control->IsContinuous());

    // On the plot Ctrl+A is Capture > Abort.
    QWidget* plot = display;
    plot->setFocus();
    ASSERT_TRUE(PumpUntil([&] { return QApplication::focusWidget() == plot; }));
    QTest::keyClick(plot, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(PumpUntil([&] { return !control->IsContinuous(); })) << "Ctrl+A on the plot did not abort";
}

// Texts of every kind of widget inside `root`, with where they are.
std::vector<std::pair<std::string, QString>> ShownTexts(QWidget* root)
{
    std::vector<std::pair<std::string, QString>> texts;
    const auto add = [&](QWidget* w, const QString& text) {
        if (!text.isEmpty())
            texts.emplace_back(w->metaObject()->className() + (" " + w->objectName().toStdString()), text);
    };
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        if (auto* l = qobject_cast<QLabel*>(w))
            add(w, l->text());
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            add(w, b->text());
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            add(w, e->text());
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            add(w, g->title());
        else if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                add(w, c->itemText(i));
        else if (auto* t = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < t->count(); ++i)
                add(w, t->tabText(i));
    }
    return texts;
}

// A micro sign or a plus-minus sign written the way only the label font reads: "1.5 <s", ">5V".
const QRegularExpression kEscapedSign(QStringLiteral(R"([0-9] ?<[A-Za-z]|(^|\s)>[0-9])"));

TEST_F(Screen, TheCursorsToolTipAndTheBarsShowTheMicroSign)
{
    ZTDisplay* display = ActiveDisplay();
    ASSERT_NE(display, nullptr);
    FillTheScreen();
    ToolBar(ztdispcmd::Cursor1);
    ToolBar(ztcmd::StopCapture);
    ASSERT_TRUE(PumpUntil([&] { return FirstSystem()->GetCard()->GetControl()->IsAtRest(); }));

    // Cursor 1 held by its line a little right of where it is: the tip reads its time in µs.
    QWidget* plot = MouseWidget(display);
    const int y = display->GetPlotOrigin().y() + display->GetPlotHeightPx() / 2;
    const int from = journeys::ColumnOfTime(display, display->GetGraphicCursor(0)->GetTime());
    QTest::mousePress(plot, Qt::LeftButton, {}, QPoint(from, y));
    for (int dx = 4; dx <= 40; dx += 4)
        QTest::mouseMove(plot, QPoint(from + dx, y));
    journeys::ProcessEvents();
    zt::ui::TipWindow* tip = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<zt::ui::TipWindow*>(w); t && t->isVisible())
            tip = t;
    ASSERT_NE(tip, nullptr) << "no tool tip while the cursor is dragged";
    const QString text = tip->text();
    QTest::mouseRelease(plot, Qt::LeftButton, {}, QPoint(from + 40, y));
    EXPECT_TRUE(text.contains(QStringLiteral(u"\u00B5s"))) << text.toStdString();
    EXPECT_FALSE(text.contains(kEscapedSign)) << text.toStdString();

    // Nothing in the main window writes a sign the label font's way.
    for (const auto& [where, shown] : ShownTexts(&Frame())) {
        SCOPED_TRACE(where);
        EXPECT_FALSE(shown.contains(kEscapedSign)) << shown.toStdString();
    }
}

TEST_F(Screen, ThePrintPreviewOpensOverTheClientAreaAndAgainAtItsLastSize)
{
    ToolBar(ztcmd::StopCapture);
    ASSERT_TRUE(PumpUntil([&] { return MenuEnabled(zt::ui::cmd::FilePrintPreview); }));
    const auto openPreview = [&]() -> zt::ui::PreviewWindow* {
        Menu(zt::ui::cmd::FilePrintPreview);
        return journeys::WaitForPreview();
    };
    const auto close = [](zt::ui::PreviewWindow* preview) {
        const QPointer<zt::ui::PreviewWindow> closing(preview);
        preview->close();
        ASSERT_TRUE(PumpUntil([&] { return !closing || !closing->isVisible(); }));
    };

    zt::ui::PreviewWindow* preview = openPreview();
    ASSERT_NE(preview, nullptr);
    const QRect client = OnScreen(Frame().mdiArea());
    EXPECT_EQ(preview->geometry(), client) << "the preview at " << Describe(preview->geometry());
    EXPECT_TRUE(ScreenArea().contains(preview->frameGeometry()));
    const QRect given(QPoint(40, 60), QSize(700, 560));
    preview->setGeometry(given);
    journeys::ProcessEvents();
    close(preview);

    preview = openPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->geometry(), given) << "the preview at " << Describe(preview->geometry());
    close(preview);
}

} // namespace
