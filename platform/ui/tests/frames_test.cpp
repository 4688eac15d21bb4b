/*
 * Exercises the MDI frame windows and the scroll view with live Qt widgets. The frame tests open
 * documents through a template, drive the main frame by commands or direct calls, and compare
 * child frames, titles, geometry and the active document; the pure geometry functions are checked
 * against tables. The scroll view tests send Qt events or window messages and record what the
 * virtual hooks receive, and the last ones ask for redraws from worker threads. Much of the work
 * is queued: a check after processAll looks at the settled state, while a check straight after a
 * call demands the effect at once. Adding or moving a processAll therefore changes what a test
 * proves.
 */
#include "uitest.h"

#include "gdi/objects.h"
#include "uicore/uiservices.h"
#include "ui/screenfit.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QToolBar>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace zt::ui::test {
namespace {

// Takes the captions in the order of childFrames(), so a comparison checks the numbering and the
// order of the frames together.
std::vector<std::string> titles(MainFrame& m)
{
    std::vector<std::string> out;
    for (ChildFrame* c : m.childFrames())
        out.push_back(c->windowTitle().toStdString());
    return out;
}

TEST(Frames, WindowNewNumbersTitlesAndClosingRenumbers)
{
    MdiFixture fx;
    EXPECT_FALSE(fx.main->queryState(cmd::WindowNew).enabled) << "nothing to open a window on";
    TestDoc* doc = fx.newDoc("Doc");
    EXPECT_TRUE(fx.main->queryState(cmd::WindowNew).enabled);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(titles(*fx.main), std::vector<std::string>{"Doc"});
    EXPECT_EQ(fx.main->activeDocument(), doc);

    // The command opens a second frame on the same document instead of a new document: views()
    // grows to 2, and both captions get a number.
    fx.main->execute(cmd::WindowNew);
    processAll();
    EXPECT_EQ(titles(*fx.main), (std::vector<std::string>{"Doc:1", "Doc:2"}));
    EXPECT_EQ(doc->views().size(), 2u);

    // Closes the frame titled "Doc:1". The one left was "Doc:2" and must lose its suffix, because
    // a number is shown only while a document has more than one window.
    fx.main->childFrames()[0]->close();
    processAll();
    EXPECT_EQ(titles(*fx.main), std::vector<std::string>{"Doc"});
    ASSERT_EQ(doc->views().size(), 1u) << "the document stays with its other view";

    // Closing the last view closes the document.
    fx.main->childFrames()[0]->close();
    processAll();
    EXPECT_TRUE(fx.tmpl->documents().empty());
    EXPECT_TRUE(fx.main->childFrames().empty());
}

TEST(Frames, TileRectangles)
{
    const QRect area(0, 0, 600, 400);
    struct Case {
        int n;
        bool sideBySide;
        std::vector<QRect> rects;
    };
    // The rectangles are listed in child order. Three stacked rows show the rounding: 400 / 3
    // gives 133, so the rows start at 0, 133 and 266, and the last takes the remaining 134 so that
    // no gap stays at the bottom. Four children make a 2 by 2 grid both ways, but side by side
    // fills it column by column and stacked fills it row by row.
    const std::vector<Case> cases{
        {1, true, {QRect(0, 0, 600, 400)}},
        {2, true, {QRect(0, 0, 300, 400), QRect(300, 0, 300, 400)}},
        {3, true, {QRect(0, 0, 200, 400), QRect(200, 0, 200, 400), QRect(400, 0, 200, 400)}},
        {4, true, {QRect(0, 0, 300, 200), QRect(0, 200, 300, 200), QRect(300, 0, 300, 200), QRect(300, 200, 300, 200)}},
        {1, false, {QRect(0, 0, 600, 400)}},
        {2, false, {QRect(0, 0, 600, 200), QRect(0, 200, 600, 200)}},
        {3, false, {QRect(0, 0, 600, 133), QRect(0, 133, 600, 133), QRect(0, 266, 600, 134)}},
        {4, false, {QRect(0, 0, 300, 200), QRect(300, 0, 300, 200), QRect(0, 200, 300, 200), QRect(300, 200, 300, 200)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + (c.sideBySide ? " side by side" : " stacked"));
        EXPECT_EQ(tileRects(c.n, area, c.sideBySide), c.rects);
    }
    // With no children there is nothing to divide the area by; the result is an empty list.
    EXPECT_TRUE(tileRects(0, area, true).empty());
}

TEST(Frames, StoredWindowRectanglesComeBackOnTheScreens)
{
    const QRect primary(0, 0, 1024, 768);
    const QRect right(1024, 0, 1280, 1024);
    // Left, top, right, bottom: the caption makes the top margin the large one. The rectangles in
    // the table are client rectangles, so the window reaches past them by these amounts.
    const QMargins frame(4, 24, 4, 4);
    struct Case {
        const char* what;
        QRect client;
        std::vector<QRect> areas;
        QRect fitted;
    };
    // The expected values follow from the margins. Shrinking to the primary screen leaves 1024 - 4
    // - 4 = 1016 by 768 - 24 - 4 = 740. Moving back from the right edge gives x = 1024 - 4 - 600 =
    // 420. The window at x = 900 with width 800 has 124 pixels on the first screen and 676 on the
    // second, so it goes to the second, at 1024 + 4 = 1028. With that screen gone, x = 1024 - 4 -
    // 800 = 220.
    const Case cases[] = {
        {"whole on the screen: kept", QRect(100, 100, 600, 400), {primary}, QRect(100, 100, 600, 400)},
        {"from a larger screen: shrunk to this one, frame and all", QRect(0, 0, 1600, 1045), {primary},
         QRect(4, 24, 1016, 740)},
        {"off the right edge: moved back", QRect(900, 100, 600, 400), {primary}, QRect(420, 100, 600, 400)},
        {"above the top: the caption comes down", QRect(100, -50, 600, 400), {primary}, QRect(100, 24, 600, 400)},
        {"on the second screen: kept", QRect(1200, 100, 800, 600), {primary, right}, QRect(1200, 100, 800, 600)},
        {"mostly on the second screen: onto that one", QRect(900, 100, 800, 600), {primary, right},
         QRect(1028, 100, 800, 600)},
        {"on a screen that is gone: onto the primary one", QRect(1200, 100, 800, 600), {primary},
         QRect(220, 100, 800, 600)},
        {"no screen at all: as it was", QRect(5000, 5000, 300, 200), {}, QRect(5000, 5000, 300, 200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect got = fitClientRect(c.client, frame, c.areas);
        EXPECT_EQ(got, c.fitted);
        // Checks the rule apart from the exact numbers: the window with its frame lies whole
        // within a single screen, not spread over two. Without screens nothing could contain it,
        // so that case is left out.
        if (!c.areas.empty()) {
            bool whole = false;
            for (const QRect& a : c.areas)
                whole = whole || a.contains(got.marginsAdded(frame));
            EXPECT_TRUE(whole);
        }
    }
}

TEST(Frames, AFrameTheWindowSystemGivesAfterShowingComesOntoTheScreenToo)
{
    // A window brought onto the screen as it was shown, before the window manager decorated it:
    // its client takes the whole screen.
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // 300 by 200 larger than the available area, so fitOnScreen has to shrink it. The window is
    // frameless here, which is why client and frame geometry both equal the area afterwards.
    window.setGeometry(area.adjusted(0, 0, 300, 200));
    window.show();
    fitOnScreen(&window);
    processAll();
    ASSERT_EQ(window.geometry(), area);
    ASSERT_EQ(window.frameGeometry(), area);
    // Now the frame comes, and nothing tells the window but its next events.
    QWindow* handle = window.windowHandle();
    // The flag is changed on the QWindow, below the widget. QWidget::setWindowFlags would hide the
    // window, and the case here is a frame that arrives while the window stays shown.
    handle->setFlags(handle->flags() & ~Qt::FramelessWindowHint);
    handle->setGeometry(area.adjusted(0, 0, -1, 0));
    processAll();
    // A precondition of the check below: without a real frame the client rectangle alone would
    // fit, and the test would pass without proving anything.
    ASSERT_NE(window.frameGeometry().size(), window.geometry().size()) << "the platform gave the window no frame";
    // The update supplies the next event, on which the window gets to notice its new frame and
    // correct its place.
    window.update();
    processAll();
    EXPECT_TRUE(area.contains(window.frameGeometry()))
        << window.frameGeometry().x() << "," << window.frameGeometry().y() << " " << window.frameGeometry().width()
        << "x" << window.frameGeometry().height();
    // The operator moves it partly off the screen: it stays where it was put.
    window.move(area.topLeft() + QPoint(200, 100));
    processAll();
    // The same kind of event that brought the correction before. Nearly as large as the area and
    // moved by (200, 100), the window now reaches past the right and bottom edges, so a repeated
    // fit would show as a changed position.
    window.update();
    processAll();
    EXPECT_EQ(window.pos(), area.topLeft() + QPoint(200, 100));
}

TEST(Frames, TileVerticallyPlacesChildrenSideBySide)
{
    MdiFixture fx;
    TestDoc* doc = fx.newDoc("Doc");
    fx.main->execute(cmd::WindowNew);
    fx.main->execute(cmd::WindowNew);
    processAll();
    ASSERT_EQ(doc->views().size(), 3u);
    // No processAll follows, so the frames must have their places when the command returns.
    ASSERT_TRUE(fx.main->execute(cmd::WindowTileVert));
    // The expectation comes from tileRects itself, whose numbers TileRectangles checks. What is
    // tested here is that the command passes the area's viewport and the side by side direction,
    // and gives rectangle i to child i.
    const auto expected = tileRects(3, fx.main->mdiArea()->viewport()->rect(), true);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(fx.main->childFrames()[i]->geometryInArea(), expected[i]) << i;
}

TEST(Frames, VetoedCloseStaysAndOneQueuedRetryCloses)
{
    MdiFixture fx;
    TestDoc* doc = fx.newDoc("Doc");
    fx.main->execute(cmd::WindowNew);
    processAll();
    auto* child = static_cast<TestChild*>(fx.main->childFrames()[1]);
    bool busy = true;
    // The rule captures busy by reference, so the test can change the answer between the first
    // closes and the queued retry.
    child->closeRule = [&] {
        if (busy) {
            // Both closes below get here while busy is set, but postUnique keeps one pending
            // message for this window and message, so the second post adds nothing.
            postUnique(child->handle(), msg::Close); // try again later
            return false;
        }
        return true;
    };
    child->close();
    child->close();
    EXPECT_EQ(child->closeAsks, 2);
    // Has to be read before processAll, which would take the message off the queue.
    EXPECT_EQ(MessageLoop::instance().pendingCount(), 1u) << "two vetoes leave one retry";
    EXPECT_EQ(fx.main->childFrames().size(), 2u);
    // Cleared before the queue runs; otherwise the retry would be vetoed as well and would post
    // itself again.
    busy = false;
    processAll();
    EXPECT_EQ(fx.main->childFrames().size(), 1u);
    EXPECT_EQ(doc->views().size(), 1u);
}

TEST(Frames, MdiNextVisitsEveryChildOnce)
{
    MdiFixture fx;
    fx.newDoc("A");
    fx.newDoc("B");
    fx.newDoc("C");
    const auto children = fx.main->childFrames();
    ASSERT_EQ(children.size(), 3u);
    // Opening the documents left another child active, so the walk gets a fixed start. From child
    // 0 the three steps must reach 1, 2 and then wrap round to 0.
    fx.main->activateChild(children[0]);
    std::vector<ChildFrame*> seen;
    for (int i = 0; i < 3; ++i) {
        fx.main->mdiNext();
        processAll();
        seen.push_back(fx.main->activeChild());
    }
    EXPECT_EQ(seen, (std::vector<ChildFrame*>{children[1], children[2], children[0]}));
    EXPECT_EQ(fx.main->activeDocument()->title(), "A");
}

// Closing the active child hands the activation to the one active before it, at once, as an MDI
// client does: what runs right after the close finds an active child and its document.
TEST(Frames, ClosingTheActiveChildActivatesThePreviousOne)
{
    MdiFixture fx;
    fx.newDoc("A");
    fx.newDoc("B");
    fx.newDoc("C");
    const auto children = fx.main->childFrames();
    ASSERT_EQ(children.size(), 3u);
    // Sets up an activation history that differs from the creation order: A, then C. When C
    // closes, A must follow; B, its neighbour in the list, would be the wrong choice.
    fx.main->activateChild(children[0]);
    processAll();
    fx.main->activateChild(children[2]);
    processAll();
    ASSERT_EQ(fx.main->activeChild(), children[2]);

    // Nothing is processed between this call and the checks, so the activation must have moved on
    // by the time destroyFrame returns.
    children[2]->destroyFrame();
    ASSERT_EQ(fx.main->activeChild(), children[0]) << "the child active before the closing one";
    ASSERT_NE(fx.main->activeDocument(), nullptr);
    EXPECT_EQ(fx.main->activeDocument()->title(), "A");
    processAll();
    EXPECT_EQ(fx.main->activeChild(), children[0]);

    // An activation the frame posted for the area to catch up with gives way to a later one; a
    // request to activate does not.
    post(fx.main->handle(), msg::MdiActivate, children[1]->handle().toParam(), MainFrame::kMdiActivateCatchUp);
    // The order matters: the catch-up for child 1 is already queued when child 0 is activated, so
    // it is out of date once it is delivered.
    fx.main->activateChild(children[0]);
    processAll();
    EXPECT_EQ(fx.main->activeChild(), children[0]) << "a stale catch-up won";
    // The same message without the catch-up mark counts as a real request and must win, although
    // child 0 was activated before it.
    post(fx.main->handle(), msg::MdiActivate, children[1]->handle().toParam());
    processAll();
    EXPECT_EQ(fx.main->activeChild(), children[1]);
    // Makes child 1 inactive again, as the next case closes a child that is not the active one.
    fx.main->activateChild(children[0]);
    processAll();

    // A child that was not active leaves the active one as it is.
    children[1]->destroyFrame();
    processAll();
    EXPECT_EQ(fx.main->activeChild(), children[0]);
    EXPECT_EQ(fx.main->childFrames(), std::vector<ChildFrame*>{children[0]});
}

TEST(Frames, WindowMenuListsChildrenAndActivatesThem)
{
    MdiFixture fx;
    fx.main->setMenuResource({MenuItem::popup("&Window", {MenuItem::command("&New Display", cmd::WindowNew.value),
                                                          MenuItem::command("Tile &Vertically", cmd::WindowTileVert.value)})});
    QMenu* window = fx.main->menuBarPopup(0);
    // Names the popup that receives the window list. The list is added after the two commands of
    // the resource, which gives these indexes: 0 and 1 the commands, 2 the separator, 3 "A" and 4
    // "B".
    fx.main->setWindowMenu(window);
    fx.newDoc("A");
    fx.newDoc("B");
    std::vector<std::string> items;
    for (QAction* a : window->actions())
        items.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    EXPECT_EQ(items, (std::vector<std::string>{"&New Display", "Tile &Vertically", "-", "&1 A", "&2 B"}));
    EXPECT_EQ(fx.main->activeDocument()->title(), "B");
    window->actions().at(3)->trigger();
    processAll();
    EXPECT_EQ(fx.main->activeDocument()->title(), "A");
    // The check marks are brought up to date by the idle pass, not by the activation, so it has to
    // run before they are read.
    fx.app->runIdlePass();
    EXPECT_TRUE(window->actions().at(3)->isChecked());
    EXPECT_FALSE(window->actions().at(4)->isChecked());
}

TEST(Frames, ToolBarButtonReplacedByControlWithItsOwnId)
{
    MdiFixture fx;
    // The last, empty entry takes a place of its own on the bar: together with the two buttons it
    // makes the three actions counted below.
    QToolBar* bar = fx.main->addToolBarFromButtons(ctl::ToolBar, "MAINFRAME",
                                                   {{CommandId{32977}, {}, "SuperRes"}, {CommandId{32978}, {}, "Bits"}, {}});
    auto* combo = new QComboBox;
    combo->addItems({"12 bits", "13 bits"});
    // The combo box gets its own control id, 5010, in place of the button's command id. Afterwards
    // findControl finds it under the new id, and the action lookup by 32978 finds nothing.
    ASSERT_TRUE(fx.main->replaceButton(CommandId{32978}, combo, ControlId{5010}));
    // This combo box has the bar as its parent, so it is deleted with the bar even though the
    // replacement is refused.
    EXPECT_FALSE(fx.main->replaceButton(CommandId{32978}, new QComboBox(bar), ControlId{5011})) << "already gone";
    EXPECT_EQ(fx.main->findControl(ControlId{5010}), combo);
    EXPECT_EQ(fx.main->toolBarAction(CommandId{32978}), nullptr);
    EXPECT_EQ(bar->actions().size(), 3);
    EXPECT_EQ(bar->widgetForAction(bar->actions().at(1)), combo) << "in the button's place";
    int changed = 0;
    fx.main->onNotify(ControlId{5010}, 1, [&] { ++changed; });
    // Turns the Qt signal into a posted Command message with control id 5010 and notification code
    // 1, the pair that onNotify registered above. The handler therefore runs when the queue does,
    // not inside setCurrentIndex.
    QObject::connect(combo, &QComboBox::currentIndexChanged, fx.main.get(),
                     [&] { post(fx.main->handle(), msg::Command, makeCommandWParam(5010, 1), 1); });
    // Adding items to the empty combo box had already selected index 0, before the signal was
    // connected. Going to 1 is a real change and gives exactly one notification.
    combo->setCurrentIndex(1);
    processAll();
    EXPECT_EQ(changed, 1);
}

TEST(Frames, StatusBarPanes)
{
    MdiFixture fx;
    fx.main->setIndicators({ctl::Separator, ctl::IndicatorCaps, ctl::IndicatorNum, ctl::IndicatorScroll});
    EXPECT_EQ(fx.main->promptText(), "Ready");
    // One string serves two places: the part before the line break is the status bar prompt, the
    // part after it the tool tip.
    registerString(StringId{32944}, "Capture one record\nOne Shot");
    fx.main->setMenuResource({MenuItem::popup("&Capture", {MenuItem::command("&One Shot\tCtrl+1", 32944)})});
    // Emits the action's hovered signal directly, so no menu has to be opened and no mouse moved.
    findMenuAction(fx.main->menuBarPopup(0), CommandId{32944})->hover();
    EXPECT_EQ(fx.main->promptText(), "Capture one record") << "the first line of the command's string";
    fx.main->addToolBarFromButtons(ctl::ToolBar, "Main", {{CommandId{32944}, {}, ""}});
    EXPECT_EQ(fx.main->toolBarAction(CommandId{32944})->text(), "One Shot") << "the tip is the second line";
    // An empty text does not blank the pane but brings the idle text "Ready" back. That differs
    // from hovering over a command without a string, which does leave it empty.
    fx.main->setPromptText("");
    EXPECT_EQ(fx.main->promptText(), "Ready");
    fx.main->setPromptText("Capture one shot");
    EXPECT_EQ(fx.main->promptText(), "Capture one shot");
    fx.main->setPromptText("");
    EXPECT_EQ(fx.main->promptText(), "Ready");
    // A button of a command without a string shows nothing; leaving its bar puts "Ready" back.
    QToolBar* other = fx.main->addToolBarFromButtons(ControlId{0xE801}, "Other", {{CommandId{40002}, {}, "X"}});
    fx.main->toolBarAction(CommandId{40002})->hover();
    EXPECT_EQ(fx.main->promptText(), "");
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(other, &leave);
    EXPECT_EQ(fx.main->promptText(), "Ready");
    EXPECT_FALSE(fx.main->pane(ctl::IndicatorNum)->isEnabled());
    // An id that was not among the indicators yields null, so callers have to check the result
    // before using it.
    EXPECT_EQ(fx.main->pane(ControlId{33008}), nullptr);
}

TEST(Frames, ChildBarsCaptionAndFirstActivation)
{
    MdiFixture fx;
    // Counts the calls of the hook, so that a second call on a later activation would show.
    struct Counting : TestChild {
        using TestChild::TestChild;
        int firsts = 0;
        void onFirstActivation() override { ++firsts; }
    };
    std::vector<Counting*> made;
    // A template of its own, so that its frames are Counting children with bars. The pointers kept
    // in made are good only while the documents are open.
    DocTemplate tmpl(
        "Doc", [] { return new TestDoc; },
        [&](Document&, Frame*) {
            auto* c = new Counting(fx.main.get());
            c->setLeftBar(new QLabel("left"));
            c->setBottomBar(new QLabel("status"));
            made.push_back(c);
            return c;
        },
        [](Document&, Frame&) { return new TestView; });
    Document* a = tmpl.openDocumentFile(std::nullopt);
    tmpl.openDocumentFile(std::nullopt);
    processAll();
    ASSERT_EQ(made.size(), 2u);
    Counting* c = made[0];
    // Goes back and forth so that child 0 is activated repeatedly; each count must still be 1 at
    // the end.
    fx.main->activateChild(made[0]);
    fx.main->activateChild(made[1]);
    fx.main->activateChild(made[0]);
    processAll();
    EXPECT_EQ(made[0]->firsts, 1);
    EXPECT_EQ(made[1]->firsts, 1);

    EXPECT_TRUE(c->isLeftBarVisible());
    EXPECT_TRUE(c->isBottomBarVisible());
    c->showLeftBar(false);
    EXPECT_FALSE(c->isLeftBarVisible());
    EXPECT_TRUE(c->isBottomBarVisible());
    c->showBottomBar(false);
    EXPECT_FALSE(c->isBottomBarVisible());
    // The view gets the room the bars gave up.
    processAll();
    // The widths agree only after the layout has run, hence the processAll before. With the left
    // bar hidden, the view spans the whole child.
    EXPECT_EQ(c->viewWidget()->width(), c->widget()->width());

    EXPECT_TRUE(c->isCaptionVisible());
    // Hiding the caption must leave the child window itself visible.
    c->setCaptionVisible(false);
    EXPECT_FALSE(c->isCaptionVisible());
    EXPECT_TRUE(c->isVisible());
    c->setCaptionVisible(true);
    EXPECT_TRUE(c->isCaptionVisible());

    const QRect r(10, 20, 300, 200);
    c->setGeometryInArea(r);
    EXPECT_EQ(c->geometryInArea(), r);
    (void)a;
    // The template is destroyed before the fixture, being declared after it. Its documents are
    // closed here, while the main frame that holds their windows still exists.
    tmpl.closeAllDocuments();
    processAll();
}

TEST(Frames, MainFrameCloseVetoKeepsDocuments)
{
    MdiFixture fx;
    // Its onClose answers with a flag the test can switch, so the same frame first refuses to
    // close and then agrees.
    struct Guarded : MainFrame {
        bool allow = false;
        bool onClose() override { return allow; }
    };
    auto* main = new Guarded;
    fx.app->setMainFrame(main);
    DocTemplate* t = fx.app->addDocTemplate(std::make_unique<DocTemplate>(
        "Sys", [] { return new TestDoc; }, [main](Document&, Frame*) { return new TestChild(main); },
        [](Document&, Frame&) { return new TestView; }));
    main->show();
    ASSERT_NE(t->openDocumentFile(std::nullopt), nullptr);
    // A refusal must stop everything that follows from closing: the document stays open and no
    // quit is requested.
    EXPECT_FALSE(main->close());
    EXPECT_EQ(t->documents().size(), 1u);
    EXPECT_FALSE(fx.app->quitRequested());
    main->allow = true;
    EXPECT_TRUE(main->close());
    processAll();
    EXPECT_TRUE(t->documents().empty());
    EXPECT_TRUE(fx.app->quitRequested());
    delete main;
}

TEST(Frames, MainFrameGoingWithOpenChildrenClosesTheirDocuments)
{
    Application app;
    auto* main = new MainFrame;
    bool deleted = false;
    // The destructor reports through a pointer to a local, so the end of the document can be seen
    // without touching the deleted object.
    struct Doc : TestDoc {
        bool* deleted;
        explicit Doc(bool* d) : deleted(d) {}
        ~Doc() override { *deleted = true; }
    };
    DocTemplate* t = app.addDocTemplate(std::make_unique<DocTemplate>(
        "Doc", [&] { return new Doc(&deleted); }, [main](Document&, Frame*) { return new TestChild(main); },
        [](Document&, Frame&) { return new TestView; }));
    main->show();
    Document* d = t->openDocumentFile(std::nullopt);
    ASSERT_NE(d, nullptr);
    // A second window on the same document: taking down the frame must cope with two children that
    // share one document.
    main->execute(cmd::WindowNew);
    processAll();
    ASSERT_EQ(d->views().size(), 2u);
    // Deleted without close(), so the documents have to go by way of the destructor. The
    // application outlives the frame, and its main window handle and active view must not go on
    // referring to what is gone.
    delete main;
    processAll();
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(t->documents().empty());
    EXPECT_FALSE(mainWindowHandle().isAlive());
    EXPECT_EQ(zt::ui::activeView(), nullptr);
}

// Records each scroll request and sets no position in answer. That is what lets a test see whether
// the bar moves by itself.
struct ScrollRecorder : TestView {
    std::vector<std::pair<int, std::int64_t>> got;
    void onScroll(Qt::Orientation, int code, std::int64_t pos) override { got.emplace_back(code, pos); }
};

TEST(ScrollViewTest, ScrollInfoSemantics)
{
    ScrollRecorder v;
    v.resize(200, 200);
    v.showScrollBar(Qt::Vertical, true);
    v.show();
    // The arguments are minimum, maximum, page and position. The last reachable position is 241 -
    // 100 + 1 = 142, where the page ends exactly at the maximum.
    v.setScrollInfo(Qt::Vertical, -141, 241, 100, 0);
    QScrollBar* bar = v.verticalScrollBar();
    EXPECT_EQ(bar->minimum(), -141);
    EXPECT_EQ(bar->maximum(), 142) << "last position is max - page + 1";
    EXPECT_EQ(bar->pageStep(), 100);
    EXPECT_EQ(bar->value(), 0);

    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    ASSERT_EQ(v.got.size(), 3u);
    EXPECT_EQ(v.got[0].first, sb::LineDown);
    EXPECT_EQ(v.got[1].first, sb::PageUp);
    EXPECT_EQ(v.got[2].first, sb::Bottom);
    EXPECT_EQ(bar->value(), 0) << "the bar waits for the view to set a position";

    // Positions are kept within min .. max - page + 1.
    v.setScrollPos(Qt::Vertical, 500);
    EXPECT_EQ(v.scrollInfo(Qt::Vertical).pos, 142);

    // A range beyond 32 bits: 10 s at 1 ns per unit.
    const std::int64_t span = 100'000'000'000;
    // The range runs from -50,000,000,000 to 50,000,000,000, more than the int values of a
    // QScrollBar hold. The view has to keep the exact 64-bit numbers itself and give the bar a
    // scaled range.
    v.setScrollInfo(Qt::Horizontal, -span / 2, span / 2, span / 10, 12'345'678'901);
    EXPECT_EQ(v.scrollInfo(Qt::Horizontal),
              (ScrollInfo{-span / 2, span / 2, span / 10, 12'345'678'901, 12'345'678'901}));
    QScrollBar* h = v.horizontalScrollBar();
    EXPECT_LE(h->maximum() - h->minimum(), 1 << 30);
    v.got.clear();
    h->setSliderPosition(h->maximum());
    ASSERT_FALSE(v.got.empty());
    EXPECT_EQ(v.got.back().first, sb::ThumbTrack);
    // 50,000,000,000 - 10,000,000,000 + 1 = 40,000,000,001. The end must be hit exactly, without a
    // rounding error from the scaling.
    EXPECT_EQ(v.got.back().second, span / 2 - span / 10 + 1) << "the end of the bar is the last position";
    h->setSliderPosition((h->maximum() + h->minimum()) / 2);
    // The middle can only be approximate: 90,000,000,000 units over at most 2^30 bar steps are
    // about 84 units or more for each step. The tolerance is 100,000 units.
    EXPECT_NEAR(static_cast<double>(v.got.back().second), static_cast<double>(-span / 20 + 1), span * 1e-6);

    // Posted scroll messages (accelerators) arrive with their code.
    v.got.clear();
    // send delivers the message before it returns, so the record is read without processing the
    // queue.
    send(v.handle(), msg::HScroll, sb::Right, 0);
    ASSERT_EQ(v.got.size(), 1u);
    EXPECT_EQ(v.got[0].first, sb::Right);
}

TEST(ScrollViewTest, InputHooksReachTheView)
{
    struct Input : TestView {
        std::vector<std::string> drops;
        std::optional<QPoint> menuAt;
        int leaves = 0, clicks = 0;
        void onDropFiles(const std::vector<std::string>& p) override { drops = p; }
        void onContextMenu(QPoint g) override { menuAt = g; }
        void onMouseLeave() override { ++leaves; }
        // Other mouse events may come through this hook as well; counting only presses keeps the
        // move sent below out of the total.
        void onMouse(QMouseEvent* e) override { clicks += e->type() == QEvent::MouseButtonPress; }
        std::optional<Qt::CursorShape> cursorAt(QPoint p) override
        {
            return p.x() < 10 ? std::optional(Qt::SizeVerCursor) : std::nullopt;
        }
    } v;
    v.resize(100, 100);
    v.show();
    processAll();

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/data/a.sig"), QUrl("http://example.invalid/x"), QUrl::fromLocalFile("/data/b.sig")});
    // Qt offers a drop only to a widget that accepted the drag when it entered, so the acceptance
    // is checked before the drop is sent.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(v.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(v.viewport(), &drop);
    EXPECT_EQ(v.drops, (std::vector<std::string>{"/data/a.sig", "/data/b.sig"})) << "local files only";

    // The local and global points differ on purpose: the hook must receive the global one, (103,
    // 104), which is what placing a popup menu needs.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(3, 4), QPoint(103, 104));
    QApplication::sendEvent(v.viewport(), &menu);
    EXPECT_EQ(v.menuAt, QPoint(103, 104));

    // x = 5 lies within the strip below 10 where cursorAt names a shape, so the viewport must take
    // that cursor.
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(v.viewport(), &move);
    EXPECT_EQ(v.viewport()->cursor().shape(), Qt::SizeVerCursor);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, 50), QPointF(50, 50), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(v.viewport(), &press);
    EXPECT_EQ(v.clicks, 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(v.viewport(), &leave);
    EXPECT_EQ(v.leaves, 1);
}

TEST(ScrollViewTest, DrawsThroughDeviceContext)
{
    TestView v;
    v.draw = [](gdi::Dc& dc) {
        gdi::Brush red(gdi::RGB(255, 0, 0));
        // The rectangle is far larger than the 64 by 48 view, so the last pixel, (63, 47), must be
        // red too, while the fill is clipped to the view.
        dc.FillRect(gdi::RECT{0, 0, 1000, 1000}, &red);
    };
    v.resize(64, 48);
    v.show();
    processAll();
    EXPECT_EQ(pixel(v.viewport(), 10, 10), QColor(255, 0, 0));
    EXPECT_EQ(pixel(v.viewport(), 63, 47), QColor(255, 0, 0));
}

TEST(ScrollViewTest, NestedRedrawIsScheduledNotLost)
{
    TestView a, b;
    a.resize(40, 40);
    b.resize(40, 40);
    a.show();
    b.show();
    processAll();
    // Taken after the first paints are done, so that a rise in the count can only come from the
    // redraw asked for below.
    const int before = b.draws;
    a.draw = [&](gdi::Dc&) {
        EXPECT_TRUE(ScrollView::paintInProgress());
        b.redrawNow(); // inside a's paint: must not be dropped
    };
    a.redrawNow();
    EXPECT_EQ(b.draws, before) << "not painted inside another paint";
    // Removed before the queue runs, or a further paint of a would ask b for yet another redraw.
    a.draw = nullptr;
    processAll();
    EXPECT_GT(b.draws, before) << "painted afterwards";
}

TEST(ScrollViewTest, RedrawRequestFromWorkerSetsEventAfterDraw)
{
    Application app;
    TestView v;
    v.resize(50, 50);
    v.show();
    processAll();
    std::atomic<bool> painted{false};
    // Starts at -1, a value no draw count has, so a callback that never ran cannot be mistaken for
    // one.
    std::atomic<int> drawsWhenPainted{-1};
    const int before = v.draws;
    // The UI thread waits in join, so requestRedraw must only queue the request and return. If it
    // waited for the paint, neither thread could go on.
    std::thread([&] {
        requestRedraw(v.handle(), [&] {
            drawsWhenPainted = v.draws;
            painted = true;
        });
    }).join();
    // The paint may need several rounds; the limit turns a lost request into a failed test instead
    // of an endless loop.
    for (int i = 0; i < 50 && !painted; ++i)
        processAll();
    ASSERT_TRUE(painted);
    EXPECT_EQ(drawsWhenPainted, before + 1) << "released after onDraw ran";

    // Hidden and gone views answer at once.
    v.hide();
    painted = false;
    requestRedraw(v.handle(), [&] { painted = true; });
    processAll();
    EXPECT_TRUE(painted);
    WindowHandle gone;
    {
        TestView tmp;
        gone = tmp.handle();
    }
    painted = false;
    // The handle outlives its view. Nothing is processed after the join, so the callback must
    // already have run within the call, on the worker thread.
    std::thread([&] { requestRedraw(gone, [&] { painted = true; }); }).join();
    EXPECT_TRUE(painted);
}

// A view that the window shows but another widget covers whole gets no paint from Qt: a waiter
// on its redraw must still go on.
TEST(ScrollViewTest, RedrawRequestOfACoveredViewIsAnswered)
{
    Application app;
    QWidget window;
    window.resize(120, 120);
    auto* v = new TestView;
    v->setParent(&window);
    v->setGeometry(10, 10, 60, 60);
    auto* cover = new QWidget(&window);
    // Filling its background makes the cover opaque, which is what allows Qt to leave out painting
    // the view beneath it.
    cover->setAutoFillBackground(true);
    cover->setGeometry(0, 0, 120, 120);
    window.show();
    cover->raise();
    processAll();
    // Being covered does not make a widget invisible to Qt, so testing isVisible alone would not
    // tell that no paint will come.
    ASSERT_TRUE(v->isVisible());
    std::atomic<bool> painted{false};
    std::thread([&] { requestRedraw(v->handle(), [&] { painted = true; }); }).join();
    for (int i = 0; i < 50 && !painted; ++i)
        processAll();
    EXPECT_TRUE(painted) << "covered when asked";

    // Uncovered when asked, covered before the paint was due.
    cover->hide();
    processAll();
    painted = false;
    // The count from the uncovered state; finding it unchanged at the end proves that the answer
    // did not come from a paint.
    const int draws = v->draws;
    std::thread([&] { requestRedraw(v->handle(), [&] { painted = true; }); }).join();
    MessageLoop::instance().processPending(); // the request reaches the view; its paint is not done yet
    ASSERT_FALSE(painted);
    cover->show();
    cover->raise();
    // Answered once the view sees it is covered: waited for as long as a hang would take to tell.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Ends as soon as the answer is there, so the long limit costs time only when the test fails.
    while (!painted && std::chrono::steady_clock::now() < guard) {
        processAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(painted) << "covered before its paint";
    EXPECT_EQ(v->draws, draws) << "the paint did not come: the waiter was answered without it";
}

} // namespace
} // namespace zt::ui::test
