/*
 * Checks menus built from a resource, their editing by position and by command, a popup run to a
 * choice, and the lookup of accelerator keys. The menu tests share displayMenu() and compare
 * describe() output, so one string per action covers order, id, text, check and enabled state. The
 * editing test runs its steps on one menu, each starting from what the last one left. The popup
 * test queues its keys first, because trackPopup does not return until the menu closes.
 */
#include "uitest.h"

#include "ui/menu.h"
#include "uicore/command.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace zt::ui {
namespace {

// What a QMenu shows, one line per action: "-" separator, ">Title" sub-menu, "id:text[:x][:off]".
std::vector<std::string> describe(const QMenu* m)
{
    std::vector<std::string> out;
    for (QAction* a : m->actions()) {
        if (a->isSeparator())
            out.push_back("-");
        else if (a->menu())
            out.push_back(">" + a->menu()->title().toStdString());
        else
            out.push_back(std::to_string(actionCommand(a).value) + ":" + a->text().toStdString() +
                          (a->isChecked() ? ":x" : "") + (a->isEnabled() ? "" : ":off"));
    }
    return out;
}

// Four positions: 0 command, 1 separator, 2 sub-menu, 3 command. The tests below rely on these
// numbers, and on the tab that parts a text from its shortcut.
MenuResource displayMenu()
{
    return {MenuItem::popup("&Display", {MenuItem::command("&Background Color...", 32912), MenuItem::separator(),
                                         MenuItem::popup("Trigger &Align", {MenuItem::command("Left", 32924),
                                                                            MenuItem::command("Center\tAlt+End", 32925),
                                                                            MenuItem::command("Right", 32926)}),
                                         MenuItem::command("&Erase\tAlt+C", 32964)})};
}

TEST(Menus, BuildFromResource)
{
    QWidget owner;
    QMenu* top = buildMenu(displayMenu(), &owner);
    QMenu* display = subMenu(top, 0);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->title(), "&Display");
    EXPECT_EQ(describe(display), (std::vector<std::string>{"32912:&Background Color...", "-", ">Trigger &Align",
                                                           "32964:&Erase\tAlt+C"}));
    // A separator has id 0 and a sub-menu 0xFFFFFFFF; position 4 is one past the last of the four
    // items and gives no id.
    EXPECT_EQ(menuItemId(display, 1), 0u);
    EXPECT_EQ(menuItemId(display, 2), 0xFFFFFFFFu);
    EXPECT_EQ(menuItemId(display, 4), std::nullopt);
}

TEST(Menus, PositionEditingTable)
{
    // One edit, the result it must return, and the whole menu after it. A refused edit lists the
    // same menu as the step before, which proves that it changed nothing.
    struct Step {
        const char* name;
        std::function<bool(QMenu*)> edit;
        bool ok;
        std::vector<std::string> display; // the Display menu afterwards
    };
    QWidget owner;
    QMenu* top = buildMenu(displayMenu(), &owner);
    QMenu* d = subMenu(top, 0);
    // The order matters, as positions refer to the menu at that step. After "insert at 1" the
    // separator has moved from 1 to 2, which is where "delete separator" finds it; five items then
    // remain, so position 5 is past the end.
    const std::vector<Step> steps{
        {"insert at 1", [](QMenu* m) { return insertMenuItem(m, 1, "&Grid Color...", CommandId{32963}); }, true,
         {"32912:&Background Color...", "32963:&Grid Color...", "-", ">Trigger &Align", "32964:&Erase\tAlt+C"}},
        {"append", [](QMenu* m) { return insertMenuItem(m, -1, "Send To", CommandId{33000}); }, true,
         {"32912:&Background Color...", "32963:&Grid Color...", "-", ">Trigger &Align", "32964:&Erase\tAlt+C",
          "33000:Send To"}},
        {"insert past the end", [](QMenu* m) { return insertMenuItem(m, 9, "x", CommandId{1}); }, false,
         {"32912:&Background Color...", "32963:&Grid Color...", "-", ">Trigger &Align", "32964:&Erase\tAlt+C",
          "33000:Send To"}},
        {"delete separator", [](QMenu* m) { return deleteMenuItem(m, 2); }, true,
         {"32912:&Background Color...", "32963:&Grid Color...", ">Trigger &Align", "32964:&Erase\tAlt+C",
          "33000:Send To"}},
        {"delete past the end", [](QMenu* m) { return deleteMenuItem(m, 5); }, false,
         {"32912:&Background Color...", "32963:&Grid Color...", ">Trigger &Align", "32964:&Erase\tAlt+C",
          "33000:Send To"}},
        {"check", [](QMenu* m) { return checkMenuItem(m, CommandId{32964}, true); }, true,
         {"32912:&Background Color...", "32963:&Grid Color...", ">Trigger &Align", "32964:&Erase\tAlt+C:x",
          "33000:Send To"}},
        {"disable", [](QMenu* m) { return enableMenuItem(m, CommandId{33000}, false); }, true,
         {"32912:&Background Color...", "32963:&Grid Color...", ">Trigger &Align", "32964:&Erase\tAlt+C:x",
          "33000:Send To:off"}},
        {"set text", [](QMenu* m) { return setMenuItemText(m, CommandId{32912}, "Back&ground..."); }, true,
         {"32912:Back&ground...", "32963:&Grid Color...", ">Trigger &Align", "32964:&Erase\tAlt+C:x",
          "33000:Send To:off"}},
        {"unknown command", [](QMenu* m) { return checkMenuItem(m, CommandId{4}, true); }, false,
         {"32912:Back&ground...", "32963:&Grid Color...", ">Trigger &Align", "32964:&Erase\tAlt+C:x",
          "33000:Send To:off"}},
        {"insert sub-menu at 0", [](QMenu* m) { return insertSubMenu(m, 0, "Send &To", new QMenu(m)); }, true,
         {">Send &To", "32912:Back&ground...", "32963:&Grid Color...", ">Trigger &Align", "32964:&Erase\tAlt+C:x",
          "33000:Send To:off"}},
    };
    for (const Step& s : steps) {
        // Names the step in a failure message, since the steps share the same two checks.
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.edit(d), s.ok);
        EXPECT_EQ(describe(d), s.display);
    }
    // Radio check inside the sub-menu, which is found through its parent by position.
    QMenu* align = subMenu(d, 3);
    // The sub-menu began at 2, went to 3 with the insert at 1, back to 2 when the separator was
    // deleted, and to 3 again with the insert at 0.
    ASSERT_NE(align, nullptr);
    // The first two ids bound the group and the third is the one to check. The second call below
    // must also clear the check this one set.
    EXPECT_TRUE(checkMenuRadioItem(align, CommandId{32924}, CommandId{32926}, CommandId{32925}));
    EXPECT_EQ(describe(align), (std::vector<std::string>{"32924:Left", "32925:Center\tAlt+End:x", "32926:Right"}));
    EXPECT_TRUE(checkMenuRadioItem(align, CommandId{32924}, CommandId{32926}, CommandId{32926}));
    EXPECT_EQ(describe(align), (std::vector<std::string>{"32924:Left", "32925:Center\tAlt+End", "32926:Right:x"}));
    // Commands in sub-menus are found from the top.
    EXPECT_TRUE(enableMenuItem(top, CommandId{32924}, false));
    // The id was given to the top menu, yet the action sits two levels down.
    EXPECT_FALSE(findMenuAction(top, CommandId{32924})->isEnabled());
}

// Queues the keys for a popup that is not open yet. The zero timer fires in the event loop that
// trackPopup runs, so this must be called before trackPopup. `whileOpen` runs before the first
// key, while the menu can still be looked at.
void pressLater(std::vector<Qt::Key> keys, std::function<void()> whileOpen = {})
{
    QTimer::singleShot(0, [keys, whileOpen] {
        QWidget* popup = QApplication::activePopupWidget();
        // Within the lambda a failed ASSERT leaves just the lambda, so without a popup no key is
        // sent.
        ASSERT_NE(popup, nullptr);
        if (whileOpen)
            whileOpen();
        for (Qt::Key k : keys) {
            QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
            QApplication::sendEvent(popup, &press);
        }
    });
}

TEST(Menus, TrackPopupReturnsChosenCommandWithRouteStates)
{
    QWidget owner;
    owner.show();
    QMenu* menu = buildMenu({MenuItem::command("Positive Slope", 32928), MenuItem::command("Negative Slope", 32929),
                             MenuItem::command("Unhandled", 40000)},
                            &owner);
    // The three commands take three routes: 32928 has a handler, 32929 a handler and an update
    // that sets its radio mark, and 40000 has neither and must show disabled.
    CommandTarget t;
    t.on(CommandId{32928}, [] {});
    t.on(CommandId{32929}, [] {});
    t.onUpdate(CommandId{32929}, [](CmdUI& ui) { ui.setRadio(true); });
    StaticRouter router({&t});

    bool shownChecked = false, shownDisabled = false;
    // The first Down selects "Positive Slope", the second "Negative Slope", and Return chooses it.
    // The states are read inside the callback because the menu is open then.
    pressLater({Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, [&] {
        shownChecked = findMenuAction(menu, CommandId{32929})->isChecked();
        shownDisabled = !findMenuAction(menu, CommandId{40000})->isEnabled();
    });
    EXPECT_EQ(trackPopup(menu, QPoint(100, 100), true, &router), std::optional<CommandId>(CommandId{32929}));
    EXPECT_TRUE(shownChecked);
    EXPECT_TRUE(shownDisabled);

    // Escape closes the menu without a choice, which gives an empty result rather than an id of 0.
    pressLater({Qt::Key_Escape});
    EXPECT_EQ(trackPopup(menu, QPoint(100, 100), false, &router), std::nullopt);
}

TEST(AcceleratorTableTest, ParsesKeysAndMatchesModifiersExactly)
{
    AcceleratorTable t;
    EXPECT_TRUE(t.add("Ctrl+F1", 33143));
    EXPECT_TRUE(t.add("Alt+Shift+Home", 33146));
    EXPECT_TRUE(t.add("Ctrl+Left", 33148));
    // An unknown key name and an empty text are refused, so neither adds an entry.
    EXPECT_FALSE(t.add("Ctrl+Nokey", 1));
    EXPECT_FALSE(t.add("", 1));
    struct Case {
        QKeyCombination key;
        std::optional<std::uint32_t> id;
    };
    // Alt+Home must not find Alt+Shift+Home, nor Ctrl+Shift+F1 find Ctrl+F1: a modifier missing or
    // added is another key.
    for (Case c : {Case{QKeyCombination(Qt::ControlModifier, Qt::Key_F1), 33143},
                   Case{QKeyCombination(Qt::AltModifier | Qt::ShiftModifier, Qt::Key_Home), 33146},
                   Case{QKeyCombination(Qt::AltModifier, Qt::Key_Home), std::nullopt},
                   Case{QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_F1), std::nullopt},
                   Case{QKeyCombination(Qt::ControlModifier, Qt::Key_Left), 33148}}) {
        auto got = t.find(c.key);
        // Unwraps the CommandId so that a miss and a hit compare as optional numbers.
        EXPECT_EQ(got ? std::optional<std::uint32_t>(got->value) : std::nullopt, c.id);
    }
    // The keypad flag of an event does not change the key.
    QKeyEvent ev(QEvent::KeyPress, Qt::Key_Left, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(t.find(ev), std::optional<CommandId>(CommandId{33148}));
}

} // namespace
} // namespace zt::ui
