/*
 * Checks the routing rules on a chain of five targets: which handler wins, how the state of a
 * command is worked out, and how commands differ from notifications. It also covers handlers for
 * id ranges and a handler that changes its own table while it runs. Most tests build a fresh
 * Route, register small lambdas on some levels and then drive the router.
 */
#include "uicore/command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zt::ui {
namespace {

// Five levels as the main frame builds them: view, document, child frame, main frame, application.
struct Route {
    CommandTarget view, doc, child, main, app;
    std::vector<std::string> ran;
    // The order of this list is the search order, with the view first. The targets are declared
    // before the router, so they exist when their addresses are taken.
    StaticRouter router{{&view, &doc, &child, &main, &app}};
};

TEST(CommandRouting, FirstHandlerOnTheRouteRuns)
{
    struct Case {
        const char* name;
        int firstLevel; // handlers from this level on
        const char* expected;
    };
    for (Case c : {Case{"all levels", 0, "view"}, Case{"from document", 1, "doc"}, Case{"from child frame", 2, "child"},
                   Case{"main and app", 3, "main"}, Case{"app only", 4, "app"}}) {
        SCOPED_TRACE(c.name);
        Route r;
        CommandTarget* ts[] = {&r.view, &r.doc, &r.child, &r.main, &r.app};
        const char* names[] = {"view", "doc", "child", "main", "app"};
        // Handlers go on the starting level and every level after it. With firstLevel 2, child,
        // main and app can all run the command, and only child may.
        for (int i = c.firstLevel; i < 5; ++i)
            ts[i]->on(CommandId{32937}, [&r, n = names[i]] { r.ran.push_back(n); });
        EXPECT_TRUE(r.router.execute(CommandId{32937}));
        // Comparing the whole list also proves that no later level ran in addition.
        EXPECT_EQ(r.ran, std::vector<std::string>{c.expected});
    }
}

TEST(CommandRouting, StateRules)
{
    Route r;
    const CommandId handled{100}, unhandled{101}, updatedOnly{102}, disabledByUpdate{103}, checkedOnly{104};
    r.main.on(handled, [] {});
    // This id has an update handler but no command handler, so it gets its text and still ends up
    // disabled.
    r.doc.onUpdate(updatedOnly, [](CmdUI& ui) { ui.setText("Math..."); });
    r.app.on(disabledByUpdate, [] {});
    r.view.onUpdate(disabledByUpdate, [](CmdUI& ui) { ui.enable(false); });
    r.app.onUpdate(disabledByUpdate, [](CmdUI& ui) { ui.enable(true); }); // never reached: the view's comes first
    r.child.on(checkedOnly, [] {});
    // The handler sets a check value and leaves the enabled state open, so the command handler on
    // the same target makes it enabled.
    r.child.onUpdate(checkedOnly, [](CmdUI& ui) { ui.setCheck(2); });

    struct Case {
        CommandId id;
        bool enabled;
        std::optional<int> check;
        std::optional<std::string> text;
    };
    for (Case c : {Case{handled, true, {}, {}}, Case{unhandled, false, {}, {}},
                   Case{updatedOnly, false, {}, std::string("Math...")}, Case{disabledByUpdate, false, {}, {}},
                   Case{checkedOnly, true, 2, {}}}) {
        SCOPED_TRACE(c.id.value);
        CommandState s = r.router.queryState(c.id);
        EXPECT_EQ(s.enabled, c.enabled);
        EXPECT_EQ(s.check, c.check);
        EXPECT_EQ(s.text, c.text);
    }
}

TEST(CommandRouting, DisabledCommandDoesNotRunButNotificationDoes)
{
    Route r;
    int ran = 0, notified = 0;
    r.main.on(CommandId{5}, [&] { ++ran; });
    r.main.onUpdate(CommandId{5}, [](CmdUI& ui) { ui.enable(false); });
    r.main.onNotify(ControlId{5010}, 1, [&] { ++notified; });
    // Disables the command with the same number as the control, so the notification below can only
    // succeed if it skips the state test.
    r.main.onUpdate(CommandId{5010}, [](CmdUI& ui) { ui.enable(false); });

    EXPECT_FALSE(r.router.execute(CommandId{5}));             // menu or button
    EXPECT_FALSE(r.router.execute(CommandId{5}, 1));          // accelerator
    // lParam 0 makes this a command, which the update handler has disabled.
    EXPECT_FALSE(r.router.dispatchCommandMessage(makeCommandWParam(5, 0), 0)); // posted WM_COMMAND
    EXPECT_EQ(ran, 0);
    // A combo's selection change (code 1 from a control) is a notification: no state test.
    EXPECT_TRUE(r.router.dispatchCommandMessage(makeCommandWParam(5010, 1), 1));
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(r.router.execute(CommandId{5010}, 1)) << "the same number as an accelerator is a command";
}

TEST(CommandRouting, RangeHandlersGetTheirId)
{
    Route r;
    std::vector<std::uint32_t> got;
    r.view.onRange(CommandId{32924}, CommandId{32926}, [&](CommandId id) { got.push_back(id.value); });
    r.view.onUpdateRange(CommandId{32924}, CommandId{32926},
                         [](CmdUI& ui) { ui.setRadio(ui.id() == CommandId{32925}); });
    // The last id lies one past the range and must not reach the handler, while both ends must.
    for (std::uint32_t id : {32924u, 32925u, 32926u, 32927u})
        r.router.execute(CommandId{id});
    EXPECT_EQ(got, (std::vector<std::uint32_t>{32924, 32925, 32926}));
    EXPECT_TRUE(r.router.queryState(CommandId{32925}).radio);
    // setRadio(false) also sets the check value, so an unselected member of the group reports 0
    // and not an empty value.
    EXPECT_EQ(r.router.queryState(CommandId{32924}).check, 0);
    EXPECT_FALSE(r.router.queryState(CommandId{32927}).enabled);
}

TEST(CommandRouting, HandlerMayEditTheTableWhileRunning)
{
    CommandTarget t;
    StaticRouter router({&t});
    int n = 0;
    t.on(CommandId{1}, [&] {
        ++n;
        // A hundred additions make the table grow while the handler is running. The lambda still
        // needs its captured references on each pass, so this relies on runCommand calling a copy
        // and not the stored entry.
        for (int i = 0; i < 100; ++i)
            t.on(CommandId{static_cast<std::uint32_t>(1000 + i)}, [] {});
    });
    EXPECT_TRUE(router.execute(CommandId{1}));
    EXPECT_EQ(n, 1);
}

} // namespace
} // namespace zt::ui
