/*
 * Drives command routing, idle-pass updates and keyboard accelerators through a real main frame
 * with Qt widgets. A test builds a fixture, registers handlers by command id on its targets, and
 * then causes commands by execute, by posted messages or by synthetic key events sent straight to
 * a widget. Posted messages and requested idle passes take effect when processAll runs, so the
 * tests call it before they look at the results, whereas runIdlePass does the update work at once.
 * Handlers and update handlers capture locals of the test by reference, so changing such a local
 * changes what the next pass reports.
 */
#include "uitest.h"

#include "ui/menu.h"

#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QSpinBox>
#include <QToolBar>

#include <gtest/gtest.h>

#include <thread>

namespace zt::ui::test {
namespace {

// Routes through a real main frame: view, document, child frame, main frame, application.
TEST(QtRouting, ActiveViewFirstThenDocumentFrameMainApp)
{
    MdiFixture fx;
    // The document comes first because activeChild has a frame to return only once one is open;
    // view, frame and document together form the upper part of the route.
    TestDoc* doc = fx.newDoc("Doc");
    ChildFrame* child = fx.main->activeChild();
    ASSERT_NE(child, nullptr);
    View* view = child->view();
    EXPECT_EQ(zt::ui::activeView(), view) << "Qt-free code finds the active view";
    EXPECT_EQ(mainWindowHandle(), fx.main->handle());
    std::vector<std::string> ran;
    const CommandId id{32937};
    struct Level {
        CommandTarget* t;
        const char* name;
    };
    // Listed in routing order, earliest target first. The loop walks it backwards: the first turn
    // has a handler on the application alone, the second on main and application, and by the fifth
    // turn all five have one. Since ran must then hold just "view", the check also shows that the
    // route stops at the first handler it finds.
    const std::vector<Level> levels{{view, "view"}, {doc, "doc"}, {child, "child"}, {fx.main.get(), "main"},
                                    {fx.app.get(), "app"}};
    // Handlers are added from the end of the route; each time the newest (earliest) one must run.
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
        // The name is copied into the handler because the iterator moves on, while ran is shared
        // by the handlers of all levels and is cleared before each execute.
        it->t->on(id, [&ran, n = it->name] { ran.push_back(n); });
        ran.clear();
        EXPECT_TRUE(fx.main->execute(id));
        EXPECT_EQ(ran, std::vector<std::string>{it->name});
    }
    EXPECT_FALSE(fx.main->queryState(CommandId{40000}).enabled) << "an unhandled command is disabled";

    // A disabled command posted as WM_COMMAND does not run; a control notification does.
    int runs = 0, notes = 0;
    fx.main->on(CommandId{33171}, [&] { ++runs; });
    fx.main->onUpdate(CommandId{33171}, [](CmdUI& ui) { ui.enable(false); });
    fx.main->onNotify(ControlId{5010}, 1, [&] { ++notes; });
    // Joining before processAll puts both messages in the queue by then, so the counts below are
    // exact and do not depend on thread timing.
    std::thread([] {
        // A worker knows no window of its own: it posts to the main window.
        post(mainWindowHandle(), msg::Command, makeCommandWParam(33171, 0), 0);
        // Code 1 is the one registered with onNotify above; the command posted just before carries
        // code 0 and so goes the way of commands, where its update handler has disabled it.
        post(mainWindowHandle(), msg::Command, makeCommandWParam(5010, 1), 1);
    }).join();
    // Neither handler has run up to here: posting queues the message and this call delivers it on
    // the GUI thread.
    processAll();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(notes, 1);
}

// Puts the same two ids in a menu and a tool bar. 32970 has a handler and an update handler; 40001
// has neither, so both of its actions must end up disabled after a pass.
TEST(QtRouting, IdlePassUpdatesMenuAndToolBarActionsOncePerTurn)
{
    MdiFixture fx;
    fx.newDoc("Doc");
    std::string text = "Math...";
    int check = 1, updates = 0;
    fx.main->on(CommandId{32970}, [] {});
    fx.main->onUpdate(CommandId{32970}, [&](CmdUI& ui) {
        ++updates;
        ui.setText(text);
        ui.setCheck(check);
    });
    fx.main->setMenuResource({MenuItem::popup("&Tools", {MenuItem::command("&Math\tCtrl+F5", 32970),
                                                         MenuItem::command("&Nothing", 40001)})});
    fx.main->addToolBarFromButtons(ctl::ToolBar, "Main", {{CommandId{32970}, {}, "Math"}, {}, {CommandId{40001}, {}, "X"}});
    // Lets the passes caused by the setup run out, so the counts that follow start from a settled
    // state.
    processAll();

    const int passes = fx.app->idlePassCount();
    // The setup passes already called the update handler, so its counter starts again here.
    updates = 0;
    for (int i = 0; i < 10; ++i)
        fx.app->requestIdleUpdate();
    processAll();
    // The requests are merged: after ten of them the count rises by 1, not by 10, because a pass
    // already waiting covers the later requests.
    EXPECT_EQ(fx.app->idlePassCount(), passes + 1) << "ten requests in one turn make one pass";
    EXPECT_EQ(updates, 2) << "one update for the menu item, one for the button";

    QAction* menuItem = findMenuAction(fx.main->menuBarPopup(0), CommandId{32970});
    QAction* button = fx.main->toolBarAction(CommandId{32970});
    ASSERT_TRUE(menuItem && button);
    // The handler names the item; the menu item keeps its accelerator text.
    EXPECT_EQ(menuItem->text(), "Math...\tCtrl+F5");
    EXPECT_EQ(button->text(), "Math...");
    for (QAction* a : {menuItem, button}) {
        EXPECT_TRUE(a->isChecked());
        EXPECT_TRUE(a->isEnabled());
    }
    EXPECT_FALSE(findMenuAction(fx.main->menuBarPopup(0), CommandId{40001})->isEnabled());
    EXPECT_FALSE(fx.main->toolBarAction(CommandId{40001})->isEnabled());

    // Changing the captured variables shows nothing yet. The new values reach the actions when the
    // next pass calls the update handler again.
    text = "Extended Math...";
    check = 0;
    fx.app->requestIdleUpdate();
    processAll();
    EXPECT_EQ(button->text(), "Extended Math...");
    // The handler's text had no tab, so the part after the item's own tab, "Ctrl+F5", is kept and
    // joined to the new name.
    EXPECT_EQ(menuItem->text(), "Extended Math...\tCtrl+F5");
    EXPECT_FALSE(button->isChecked());

    // A text with its own accelerator replaces the item's.
    text = "Math...\tCtrl+M";
    fx.app->requestIdleUpdate();
    processAll();
    EXPECT_EQ(menuItem->text(), "Math...\tCtrl+M");
}

// An update handler may leave an item as it is: enabled, check and text all stay, while the
// command still runs when chosen (its handler decides then).
TEST(QtRouting, AnItemLeftUnchangedKeepsWhatItShows)
{
    MdiFixture fx;
    // Switches the update handler between its two behaviours: the first pass sets disabled,
    // checked and "One Shot", and the later one must leave exactly those values on show.
    bool leave = false;
    int runs = 0;
    fx.main->on(CommandId{32944}, [&] { ++runs; });
    fx.main->onUpdate(CommandId{32944}, [&](CmdUI& ui) {
        if (leave) {
            ui.leaveUnchanged();
            return;
        }
        ui.enable(false);
        ui.setCheck(1);
        ui.setText("One Shot");
    });
    fx.main->addToolBarFromButtons(ctl::ToolBar, "Main", {{CommandId{32944}, {}, "1"}});
    fx.main->setMenuResource({MenuItem::popup("&Capture", {MenuItem::command("&One", 32944)})});
    // Runs the pass directly, so no processAll is needed before the actions are read.
    fx.app->runIdlePass();
    QAction* button = fx.main->toolBarAction(CommandId{32944});
    QAction* item = findMenuAction(fx.main->menuBarPopup(0), CommandId{32944});
    ASSERT_TRUE(button && item);
    for (QAction* a : {button, item}) {
        EXPECT_FALSE(a->isEnabled());
        EXPECT_TRUE(a->isChecked());
    }

    leave = true;
    // The query calls the update handler with leave now true. The result is marked unchanged and
    // still says enabled, which differs from the disabled look the actions keep from the earlier
    // pass.
    const CommandState s = fx.main->queryState(CommandId{32944});
    EXPECT_TRUE(s.unchanged);
    EXPECT_TRUE(s.enabled) << "a handled command may still run";
    fx.app->runIdlePass();
    for (QAction* a : {button, item}) {
        EXPECT_FALSE(a->isEnabled());
        EXPECT_TRUE(a->isChecked());
        EXPECT_EQ(a->text(), "One Shot");
    }
    // Succeeds although button and item look disabled: execution goes by the state asked for now,
    // not by what the actions show.
    EXPECT_TRUE(fx.main->execute(CommandId{32944}));
    EXPECT_EQ(runs, 1);
}

TEST(QtRouting, BarsRefreshInTheIdlePass)
{
    MdiFixture fx;
    // Counts its calls and keeps the last answer. lastEnabled starts as true so that the false
    // expected after the first pass must have come from the router.
    struct Bar : CmdUIBar {
        int updates = 0;
        bool lastEnabled = true;
        void onUpdateCmdUI(const CommandRouter& router) override
        {
            ++updates;
            lastEnabled = router.queryState(CommandId{32944}).enabled;
        }
    } bar;
    fx.main->addCmdUIBar(&bar);
    fx.app->runIdlePass();
    EXPECT_EQ(bar.updates, 1);
    EXPECT_FALSE(bar.lastEnabled);
    fx.main->on(CommandId{32944}, [] {});
    fx.app->requestIdleUpdate();
    processAll();
    EXPECT_EQ(bar.updates, 2);
    EXPECT_TRUE(bar.lastEnabled);
    // The frame was given the address of a local that is destroyed before the fixture, being
    // declared after it. Taking the bar out ends the calls, as the unchanged count after one more
    // pass shows.
    fx.main->removeCmdUIBar(&bar);
    fx.app->runIdlePass();
    EXPECT_EQ(bar.updates, 2);
}

TEST(QtRouting, StatusPanesAreCommandTargets)
{
    MdiFixture fx;
    // The number 33008 names the pane as a control here and serves as the command id below; that
    // shared number is what connects the update handler to the pane.
    fx.main->setIndicators({ctl::Separator, ControlId{33008}, ctl::IndicatorCaps});
    fx.main->onUpdate(CommandId{33008}, [](CmdUI& ui) {
        ui.enable(true);
        ui.setText("Ch 01");
    });
    fx.app->runIdlePass();
    EXPECT_EQ(fx.main->pane(ControlId{33008})->text(), "Ch 01");
    // Setting one pane's text leaves the prompt as it was.
    EXPECT_EQ(fx.main->promptText(), "Ready");
}

// A main frame with a line edit in a dock and an accelerator table, for sending keys from a widget
// outside the document view. Handlers append their id to ran, so a test can check both which
// commands ran and how often. The edit belongs to the dock and the dock to the main window, so
// nothing is deleted here.
struct KeyFixture : MdiFixture {
    QLineEdit* edit;
    std::vector<std::uint32_t> ran;
    KeyFixture()
    {
        auto* dock = new QDockWidget("Info View", main.get());
        edit = new QLineEdit(dock);
        dock->setWidget(edit);
        main->addDockWidget(Qt::LeftDockWidgetArea, dock);
        AcceleratorTable t;
        // Two keys lead to 32945, so an id does not identify a key. 57634 gets a key but no
        // handler here; the test of disabled commands depends on that.
        const std::pair<const char*, std::uint32_t> keys[] = {{"Ctrl+1", 32944}, {"Shift+F5", 32945}, {"Ctrl+U", 32945},
                                                              {"F12", 57652},    {"Alt+Shift+End", 33147},
                                                              {"Ctrl+C", 57634}};
        for (auto [k, id] : keys)
            EXPECT_TRUE(t.add(k, id)) << k;
        main->setAccelerators(t);
        for (std::uint32_t id : {32944u, 32945u, 33147u})
            main->on(CommandId{id}, [this, id] { ran.push_back(id); });
        main->on(cmd::WindowTileVert, [this] { ran.push_back(cmd::WindowTileVert.value); });
        // The document is opened before the focus is set, so opening it cannot take the focus from
        // the edit afterwards.
        newDoc("Doc");
        edit->setFocus();
        processAll();
    }
    // Sends press and release to the edit whatever has the focus. sendEvent returns after
    // delivery, so callers can check ran without processAll. No ShortcutOverride is sent here;
    // typeKey below covers that step.
    void press(Qt::Key key, Qt::KeyboardModifiers mods, const QString& text = {})
    {
        QKeyEvent ev(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(edit, &ev);
        QKeyEvent up(QEvent::KeyRelease, key, mods);
        QApplication::sendEvent(edit, &up);
    }
};

TEST(Accelerators, RouteExactlyTheirCommandFromADockEdit)
{
    KeyFixture fx;
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        std::uint32_t id;
    };
    for (Case c : {Case{Qt::Key_1, Qt::ControlModifier, 32944}, Case{Qt::Key_F5, Qt::ShiftModifier, 32945},
                   Case{Qt::Key_F12, Qt::NoModifier, 57652},
                   Case{Qt::Key_End, Qt::AltModifier | Qt::ShiftModifier, 33147}}) {
        SCOPED_TRACE(c.id);
        fx.ran.clear();
        fx.press(c.key, c.mods);
        EXPECT_EQ(fx.ran, std::vector<std::uint32_t>{c.id});
        EXPECT_TRUE(fx.edit->text().isEmpty()) << "the key did not reach the edit";
    }
    fx.ran.clear();
    // A key without an entry must reach the edit, and F5 differs from the entry Shift+F5 by its
    // modifier alone. The edit ends with "5" since F5 carries no text.
    fx.press(Qt::Key_5, Qt::NoModifier, "5");
    fx.press(Qt::Key_F5, Qt::NoModifier); // no accelerator without Shift
    EXPECT_TRUE(fx.ran.empty());
    EXPECT_EQ(fx.edit->text(), "5");
}

// A menu mnemonic (Alt+C for "&Capture") is a shortcut Qt tries before the key press; the
// accelerator table still has the first say.
TEST(Accelerators, WinOverMenuMnemonics)
{
    KeyFixture fx;
    fx.main->setMenuResource({MenuItem::popup("&Capture", {MenuItem::command("&One Shot", 32944)})});
    // The current table is extended and set again, which keeps the fixture's keys beside the new
    // one.
    AcceleratorTable t = fx.main->accelerators();
    ASSERT_TRUE(t.add("Alt+C", 32964));
    fx.main->setAccelerators(t);
    fx.main->on(CommandId{32964}, [&] { fx.ran.push_back(32964); });
    fx.press(Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(fx.ran, std::vector<std::uint32_t>{32964});
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the Capture menu did not open";
}

TEST(Accelerators, DisabledCommandLeavesKeyToTheFocusedWidget)
{
    KeyFixture fx;
    fx.edit->setText("copied text");
    fx.edit->selectAll();
    // Emptied first, so the text found afterwards can have come from this key press alone. The
    // selection above matters too, because a line edit copies nothing without one.
    QApplication::clipboard()->clear();
    fx.press(Qt::Key_C, Qt::ControlModifier); // 57634 has no enabled handler
    EXPECT_EQ(QApplication::clipboard()->text(), "copied text");

    // An enabled command neither takes an editing key from a focused text field: the field copies
    // itself. With the focus elsewhere the key is the command's.
    int copies = 0;
    fx.main->on(cmd::EditCopy, [&] { ++copies; });
    QApplication::clipboard()->clear();
    fx.press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copies, 0);
    EXPECT_EQ(QApplication::clipboard()->text(), "copied text");
    fx.main->setFocus();
    processAll();
    // Stops the test if the focus did not move, since the count below would then say nothing about
    // a key pressed outside a text field.
    ASSERT_EQ(QApplication::focusWidget(), fx.main.get());
    QKeyEvent key(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(fx.main.get(), &key);
    EXPECT_EQ(copies, 1);
}

// A key as the keyboard delivers it: the shortcut question first, then the press.
void typeKey(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods)
{
    QKeyEvent question(QEvent::ShortcutOverride, key, mods);
    // Key events start out accepted. Clearing the flag lets a widget that claims the key show it
    // by accepting the event, as Qt's own delivery does.
    question.ignore();
    QApplication::sendEvent(w, &question);
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(w, &release);
}

TEST(Accelerators, TheEditingKeysOfAFocusedFieldAreItsOwn)
{
    // A field, a spin box and an editable combo each keep select all, copy, Home, End and a word
    // left; Ctrl+1 (no editing key) is still the accelerator's in each.
    KeyFixture fx;
    auto* spin = new QSpinBox(fx.edit->parentWidget());
    auto* combo = new QComboBox(fx.edit->parentWidget());
    combo->setEditable(true);
    std::vector<std::uint32_t> taken;
    AcceleratorTable t = fx.main->accelerators();
    const std::pair<const char*, std::uint32_t> keys[] = {
        {"Ctrl+A", 32974}, {"Home", 40001}, {"End", 40002}, {"Ctrl+Left", 33148}, {"Ctrl+Z", 40003}};
    for (auto [k, id] : keys) {
        ASSERT_TRUE(t.add(k, id)) << k;
        // The id is copied into the handler, because the structured binding ends with each turn
        // while the handler lives on.
        fx.main->on(CommandId{id}, [&taken, id = id] { taken.push_back(id); });
    }
    fx.main->setAccelerators(t);
    // Widgets added to a parent that is already on screen stay hidden until shown, and a hidden
    // widget cannot take the focus.
    spin->show();
    combo->show();
    for (QWidget* field : {static_cast<QWidget*>(fx.edit), static_cast<QWidget*>(spin), static_cast<QWidget*>(combo)}) {
        SCOPED_TRACE(field->metaObject()->className());
        field->setFocus();
        processAll();
        for (auto [k, id] : keys) {
            SCOPED_TRACE(k);
            // Parses the same text the table was filled from, so "Ctrl+Left" becomes the left
            // arrow key with the control modifier and the two cannot drift apart.
            const QKeySequence sequence(QString::fromLatin1(k));
            // Keys go to the widget that really holds the focus, which need not be the field
            // itself when a focus proxy is involved.
            typeKey(QApplication::focusWidget(), sequence[0].key(), sequence[0].keyboardModifiers());
        }
        EXPECT_TRUE(taken.empty()) << "an accelerator took an editing key";
        taken.clear();
        fx.ran.clear();
        // This command's handler is the fixture's and writes to fx.ran, not to taken, so both
        // lists are needed to tell the two kinds of key apart.
        typeKey(QApplication::focusWidget(), Qt::Key_1, Qt::ControlModifier);
        EXPECT_EQ(fx.ran, std::vector<std::uint32_t>{32944});
    }
}

TEST(Accelerators, NothingRoutesUnderAModalDialog)
{
    KeyFixture fx;
    QDialog dlg(fx.main.get());
    dlg.setModal(true);
    // Shown without a nested event loop, so the test goes on and can send keys to the edit behind
    // the dialog.
    dlg.show();
    processAll();
    ASSERT_EQ(QApplication::activeModalWidget(), &dlg);
    fx.press(Qt::Key_1, Qt::ControlModifier);
    fx.press(Qt::Key_F12, Qt::NoModifier);
    EXPECT_TRUE(fx.ran.empty());
    dlg.hide();
    processAll();
    // The same key works again once the dialog is hidden, which shows that the modal dialog was
    // what held it back.
    fx.press(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(fx.ran, std::vector<std::uint32_t>{32944});
}

} // namespace
} // namespace zt::ui::test
