/*
 * Routes commands, command-state queries and control notifications along an ordered chain of
 * targets. Each target keeps its own tables of handlers; the router asks the targets in route
 * order and stops at the first one that has a match. Running a command through the router starts
 * with a state query, so a disabled command does not reach its handler, while notifications skip
 * that test.
 */
#include "uicore/command.h"

namespace zt::ui {

void CommandTarget::on(CommandId id, Handler h)
{
    commands_.push_back({id, id, [h = std::move(h)](CommandId) { h(); }, {}});
}

void CommandTarget::onRange(CommandId first, CommandId last, RangeHandler h)
{
    commands_.push_back({first, last, std::move(h), {}});
}

void CommandTarget::onUpdate(CommandId id, UpdateHandler h) { updates_.push_back({id, id, {}, std::move(h)}); }

void CommandTarget::onUpdateRange(CommandId first, CommandId last, UpdateHandler h)
{
    updates_.push_back({first, last, {}, std::move(h)});
}

void CommandTarget::onNotify(ControlId id, int code, NotifyHandler h) { notifies_.push_back({id, code, std::move(h)}); }

const CommandTarget::Entry* CommandTarget::findCommand(CommandId id) const
{
    // The search runs backwards, so a later registration wins over an earlier one for the same id,
    // for example a single id registered after a range that contains it. Both ends of a range are
    // inclusive.
    for (auto it = commands_.rbegin(); it != commands_.rend(); ++it)
        if (it->first <= id && id <= it->last)
            return &*it;
    return nullptr;
}

const CommandTarget::Entry* CommandTarget::findUpdate(CommandId id) const
{
    for (auto it = updates_.rbegin(); it != updates_.rend(); ++it)
        if (it->first <= id && id <= it->last)
            return &*it;
    return nullptr;
}

bool CommandTarget::hasCommandHandler(CommandId id) const { return findCommand(id) != nullptr; }

bool CommandTarget::runCommand(CommandId id)
{
    const Entry* e = findCommand(id);
    if (!e)
        return false;
    auto run = e->run; // the handler may edit the table
    run(id);
    return true;
}

bool CommandTarget::runUpdate(CmdUI& ui)
{
    const Entry* e = findUpdate(ui.id());
    if (!e)
        return false;
    // Copied before the call as in runCommand, because a registration made inside the handler may
    // invalidate e.
    auto update = e->update;
    update(ui);
    return true;
}

bool CommandTarget::runNotify(ControlId id, int code)
{
    for (auto it = notifies_.rbegin(); it != notifies_.rend(); ++it)
        if (it->id == id && it->code == code) {
            auto run = it->run;
            run();
            return true;
        }
    return false;
}

bool CommandRouter::hasHandler(CommandId id) const
{
    for (CommandTarget* t : commandRoute())
        if (t && t->hasCommandHandler(id))
            return true;
    return false;
}

bool CommandRouter::updateCommand(CmdUI& ui) const
{
    for (CommandTarget* t : commandRoute()) {
        if (t && t->runUpdate(ui)) {
            // enabled() is an optional, so this asks whether the handler left the state unset, not
            // whether it is false. A handler that only sets a text gets its enabled state from the
            // presence of a command handler; an explicit false stays.
            if (!ui.enabled())
                ui.enable(hasHandler(ui.id()));
            return true;
        }
    }
    return false;
}

CommandState CommandRouter::queryState(CommandId id) const
{
    CommandState s;
    s.hasHandler = hasHandler(id);
    CmdUI ui(id);
    // With no update handler on the route, the command is enabled exactly when some target can run
    // it.
    if (!updateCommand(ui))
        ui.enable(s.hasHandler);
    s.enabled = ui.enabled().value_or(false);
    s.check = ui.check();
    s.radio = ui.radio().value_or(false);
    s.text = ui.text();
    s.unchanged = ui.unchanged();
    return s;
}

bool CommandRouter::execute(CommandId id, int) const
{
    if (!queryState(id).enabled)
        return false;
    for (CommandTarget* t : commandRoute())
        if (t && t->runCommand(id))
            return true;
    return false;
}

bool CommandRouter::notify(ControlId id, int code) const
{
    for (CommandTarget* t : commandRoute())
        if (t && t->runNotify(id, code))
            return true;
    return false;
}

bool CommandRouter::dispatchCommandMessage(std::uintptr_t wParam, std::intptr_t lParam) const
{
    const std::uint32_t id = loWord(wParam);
    const int code = static_cast<int>(hiWord(wParam));
    // A nonzero lParam selects the notification path. With id 5010 and code 1 in wParam, it looks
    // for a notify handler for (5010, 1); with lParam 0 the same wParam runs command 5010.
    if (lParam != 0)
        return notify(ControlId{id}, code);
    return execute(CommandId{id}, code);
}

} // namespace zt::ui
