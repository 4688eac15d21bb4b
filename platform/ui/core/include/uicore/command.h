#pragma once
// Command handling: handler tables per target, state queries and routing.
//
// A command travels a route of targets (active view, its document, the active child frame, the
// main frame, the application); the first target with a handler runs it. Its state (enabled,
// check, text) comes from the first update handler on the same route; a command without an
// update handler is enabled exactly when some target handles it.
#include "uicore/ids.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zt::ui {

// What an update handler may say about a command. Untouched fields are left as the item has them.
class CmdUI {
public:
    explicit CmdUI(CommandId id) : id_(id) {}
    virtual ~CmdUI() = default;

    CommandId id() const { return id_; }

    void enable(bool on = true) { enabled_ = on; }
    // 0 unchecked, 1 checked, 2 indeterminate.
    void setCheck(int state = 1) { check_ = state; radio_.reset(); }
    void setRadio(bool on = true) { radio_ = on; check_ = on ? 1 : 0; }
    void setText(std::string text) { text_ = std::move(text); }
    // The item keeps the state it shows now: nothing of it is changed by this update.
    void leaveUnchanged() { unchanged_ = true; }
    bool unchanged() const { return unchanged_; }

    const std::optional<bool>& enabled() const { return enabled_; }
    const std::optional<int>& check() const { return check_; }
    const std::optional<bool>& radio() const { return radio_; }
    const std::optional<std::string>& text() const { return text_; }

private:
    CommandId id_;
    std::optional<bool> enabled_;
    std::optional<int> check_;
    std::optional<bool> radio_;
    std::optional<std::string> text_;
    bool unchanged_ = false;
};

// The state a route gives a command: `enabled` always decided, the rest only when set.
struct CommandState {
    bool enabled = false;
    bool hasHandler = false;
    std::optional<int> check;
    bool radio = false;
    std::optional<std::string> text;
    // The update handler asked to leave the item as it is; `enabled` then only says whether the
    // command may run (a handler exists).
    bool unchanged = false;
};

class CommandTarget {
public:
    virtual ~CommandTarget() = default;

    using Handler = std::function<void()>;
    using RangeHandler = std::function<void(CommandId)>;
    using UpdateHandler = std::function<void(CmdUI&)>;
    using NotifyHandler = std::function<void()>;

    // Tables. A later entry for the same id wins over an earlier one.
    void on(CommandId id, Handler h);
    void onRange(CommandId first, CommandId last, RangeHandler h);
    void onUpdate(CommandId id, UpdateHandler h);
    void onUpdateRange(CommandId first, CommandId last, UpdateHandler h);
    // Control notifications (combo selection changed, button clicked...): matched by id and code.
    void onNotify(ControlId id, int code, NotifyHandler h);

    // Looks in this target's own tables. Overridable to add delegation.
    virtual bool hasCommandHandler(CommandId id) const;
    virtual bool runCommand(CommandId id);
    virtual bool runUpdate(CmdUI& ui);
    virtual bool runNotify(ControlId id, int code);

private:
    struct Entry {
        CommandId first, last;
        RangeHandler run;
        UpdateHandler update;
    };
    const Entry* findCommand(CommandId id) const;
    const Entry* findUpdate(CommandId id) const;
    std::vector<Entry> commands_;
    std::vector<Entry> updates_;
    struct NotifyEntry {
        ControlId id;
        int code;
        NotifyHandler run;
    };
    std::vector<NotifyEntry> notifies_;
};

// The route commands take; the main frame and tests supply it.
class CommandRouter {
public:
    virtual ~CommandRouter() = default;
    // Targets in routing order; null entries are skipped.
    virtual std::vector<CommandTarget*> commandRoute() const = 0;

    // Runs the first update handler on the route into `ui`; false when none exists. A handler
    // that leaves enable untouched gets "enabled iff a command handler exists".
    bool updateCommand(CmdUI& ui) const;
    CommandState queryState(CommandId id) const;
    bool hasHandler(CommandId id) const;

    // Menus, buttons, accelerators (code 1) and posted WM_COMMAND: the state is asked first and a
    // disabled command does not run. True when a handler ran.
    bool execute(CommandId id, int code = 0) const;
    // Control notifications skip the state test.
    bool notify(ControlId id, int code) const;
    // WM_COMMAND as posted or sent: lParam 0 is a command, otherwise a control notification.
    bool dispatchCommandMessage(std::uintptr_t wParam, std::intptr_t lParam) const;
};

// A fixed route, for tests and for windows that own their own small command set.
class StaticRouter : public CommandRouter {
public:
    explicit StaticRouter(std::vector<CommandTarget*> route = {}) : route_(std::move(route)) {}
    void setRoute(std::vector<CommandTarget*> route) { route_ = std::move(route); }
    std::vector<CommandTarget*> commandRoute() const override { return route_; }

private:
    std::vector<CommandTarget*> route_;
};

} // namespace zt::ui
