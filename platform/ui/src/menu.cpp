/*
 * Builds Qt menus and menu bars from item descriptions and ties them to a command router. The
 * command id travels as a dynamic property on the QAction, so lookups, state updates and dispatch
 * start from the action alone and need no side table. A menu built with a router refreshes its own
 * items when about to show and executes the chosen command on trigger. Further functions edit
 * menus by position or by command id, and a separate table maps key presses to command ids.
 */
#include "ui/menu.h"

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace zt::ui {

namespace {
constexpr const char* kCommandProperty = "zt_command";

QString toQt(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

// An update handler names the item; the accelerator after the tab belongs to the menu resource
// and stays unless the new text brings its own.
QString withAccelerator(const QString& current, const QString& text)
{
    // With current "Save\tCtrl+S" and text "Save All", mid(tab) is "\tCtrl+S", so the result is
    // "Save All\tCtrl+S".
    const qsizetype tab = current.indexOf(QLatin1Char('\t'));
    if (tab < 0 || text.contains(QLatin1Char('\t')))
        return text;
    return text + current.mid(tab);
}

QAction* actionAt(const QMenu* menu, int pos)
{
    const auto acts = menu->actions();
    if (pos < 0 || pos >= acts.size())
        return nullptr;
    return acts[pos];
}

// A null result makes Qt's insert calls append, so a negative position or one equal to the item
// count means the end of the menu.
QAction* beforeAction(const QMenu* menu, int pos)
{
    const auto acts = menu->actions();
    return (pos < 0 || pos >= acts.size()) ? nullptr : acts[pos];
}

void connectRoute(QMenu* menu, const CommandRouter* router)
{
    // The router is captured as a raw pointer, so it must outlive the menu. The menu is also the
    // connection's context object, which ends both connections when it is destroyed.
    if (!router)
        return;
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, router] { updateMenuFromRoute(menu, *router); });
    // The command is read from the action at trigger time, so items inserted after the menu was
    // built are routed too.
    QObject::connect(menu, &QMenu::triggered, menu, [menu, router](QAction* a) {
        // Sub-menus re-emit their children's triggers; run each command once, from its own menu.
        if (!menu->actions().contains(a))
            return;
        if (const CommandId id = actionCommand(a); id.value != 0)
            router->execute(id, 0);
    });
}

void addItems(QMenu* menu, const std::vector<MenuItem>& items, const CommandRouter* router)
{
    for (const MenuItem& item : items) {
        switch (item.kind) {
        case MenuItem::Kind::Separator:
            menu->addSeparator();
            break;
        case MenuItem::Kind::Command: {
            QAction* a = menu->addAction(toQt(item.text));
            setActionCommand(a, item.id);
            break;
        }
        case MenuItem::Kind::Popup: {
            // The new sub-menu is parented to this menu, which deleteMenuItem relies on to decide
            // whether to destroy it. It gets its own connections inside buildMenu.
            QMenu* sub = buildMenu(item.items, menu, router);
            sub->setTitle(toQt(item.text));
            menu->addMenu(sub);
            break;
        }
        }
    }
}
} // namespace

CommandId actionCommand(const QAction* action)
{
    if (!action)
        return CommandId{};
    bool ok = false;
    // A missing property gives an invalid QVariant, so ok turns false and the default id is
    // returned.
    const uint v = action->property(kCommandProperty).toUInt(&ok);
    return ok ? CommandId{v} : CommandId{};
}

void setActionCommand(QAction* action, CommandId id) { action->setProperty(kCommandProperty, id.value); }

QMenu* buildMenu(const std::vector<MenuItem>& items, QWidget* parent, const CommandRouter* router)
{
    auto* menu = new QMenu(parent);
    addItems(menu, items, router);
    connectRoute(menu, router);
    return menu;
}

void fillMenuBar(QMenuBar* bar, const MenuResource& resource, const CommandRouter* router)
{
    // Top-level commands have no QMenu to route them, so they are connected one by one and their
    // state is not refreshed on show. Separators are skipped.
    for (const MenuItem& item : resource) {
        if (item.kind == MenuItem::Kind::Popup) {
            QMenu* sub = buildMenu(item.items, bar, router);
            sub->setTitle(toQt(item.text));
            bar->addMenu(sub);
        } else if (item.kind == MenuItem::Kind::Command) {
            QAction* a = bar->addAction(toQt(item.text));
            setActionCommand(a, item.id);
            if (router)
                QObject::connect(a, &QAction::triggered, bar, [router, id = item.id] { router->execute(id, 0); });
        }
    }
}

void applyCommandState(QAction* action, const CommandState& state)
{
    if (state.unchanged)
        return;
    action->setEnabled(state.enabled);
    // An absent check value leaves the check mark as it was; 0 clears it and any other number sets
    // it.
    if (state.check) {
        action->setCheckable(true);
        action->setChecked(*state.check != 0);
    }
    if (state.text)
        action->setText(withAccelerator(action->text(), toQt(*state.text)));
}

void updateMenuFromRoute(QMenu* menu, const CommandRouter& router)
{
    for (QAction* a : menu->actions()) {
        // Sub-menus are skipped because those built with a router refresh themselves when they
        // open.
        if (a->isSeparator() || a->menu())
            continue;
        if (const CommandId id = actionCommand(a); id.value != 0)
            applyCommandState(a, router.queryState(id));
    }
}

int menuItemCount(const QMenu* menu) { return static_cast<int>(menu->actions().size()); }

// Gives no value for a position out of range, 0 for a separator and 0xFFFFFFFF for a sub-menu, so
// callers must test for those two before using the number as a command.
std::optional<std::uint32_t> menuItemId(const QMenu* menu, int pos)
{
    QAction* a = actionAt(menu, pos);
    if (!a)
        return std::nullopt;
    if (a->isSeparator())
        return 0u;
    if (a->menu())
        return 0xFFFFFFFFu;
    return actionCommand(a).value;
}

QMenu* subMenu(const QMenu* menu, int pos)
{
    QAction* a = actionAt(menu, pos);
    return a ? a->menu() : nullptr;
}

std::string menuItemText(const QMenu* menu, int pos)
{
    QAction* a = actionAt(menu, pos);
    return a ? a->text().toLatin1().toStdString() : std::string();
}

bool insertMenuItem(QMenu* menu, int pos, const std::string& text, CommandId id)
{
    // With three items, position 3 or -1 appends, while 4 is refused.
    if (pos > menuItemCount(menu))
        return false;
    auto* a = new QAction(toQt(text), menu);
    setActionCommand(a, id);
    menu->insertAction(beforeAction(menu, pos), a);
    return true;
}

bool insertMenuSeparator(QMenu* menu, int pos)
{
    if (pos > menuItemCount(menu))
        return false;
    menu->insertSeparator(beforeAction(menu, pos));
    return true;
}

bool insertSubMenu(QMenu* menu, int pos, const std::string& text, QMenu* popup)
{
    if (!popup || pos > menuItemCount(menu))
        return false;
    popup->setTitle(toQt(text));
    menu->insertMenu(beforeAction(menu, pos), popup);
    return true;
}

bool deleteMenuItem(QMenu* menu, int pos)
{
    QAction* a = actionAt(menu, pos);
    if (!a)
        return false;
    menu->removeAction(a);
    // Only a sub-menu owned by this menu is destroyed; one inserted with another parent is just
    // detached. A sub-menu's action belongs to the sub-menu itself, so the parent test below
    // leaves it alone and it goes with its owner.
    if (QMenu* sub = a->menu(); sub && sub->parent() == menu)
        sub->deleteLater();
    if (a->parent() == menu)
        delete a;
    return true;
}

// Searches depth first and returns the first match. A sub-menu's own action is never matched, only
// the items inside it.
QAction* findMenuAction(const QMenu* menu, CommandId id)
{
    for (QAction* a : menu->actions()) {
        if (a->menu()) {
            if (QAction* found = findMenuAction(a->menu(), id))
                return found;
        } else if (!a->isSeparator() && actionCommand(a) == id) {
            return a;
        }
    }
    return nullptr;
}

bool checkMenuItem(QMenu* menu, CommandId id, bool checked)
{
    QAction* a = findMenuAction(menu, id);
    if (!a)
        return false;
    a->setCheckable(true);
    a->setChecked(checked);
    return true;
}

bool enableMenuItem(QMenu* menu, CommandId id, bool enabled)
{
    QAction* a = findMenuAction(menu, id);
    if (!a)
        return false;
    a->setEnabled(enabled);
    return true;
}

bool setMenuItemText(QMenu* menu, CommandId id, const std::string& text)
{
    QAction* a = findMenuAction(menu, id);
    if (!a)
        return false;
    // Replaces the whole text, including any accelerator after the tab, unlike a text update
    // through applyCommandState.
    a->setText(toQt(text));
    return true;
}

// Works on direct items only, without entering sub-menus. With first 10, last 12 and checked 11,
// items 10 and 12 are cleared and 11 is set. If no item in the range has the checked id, the range
// ends up cleared and the result is false.
bool checkMenuRadioItem(QMenu* menu, CommandId first, CommandId last, CommandId checked)
{
    bool found = false;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() || a->menu())
            continue;
        const CommandId id = actionCommand(a);
        if (id < first || last < id)
            continue;
        a->setCheckable(true);
        a->setChecked(id == checked);
        found = found || id == checked;
    }
    return found;
}

std::optional<CommandId> trackPopup(QMenu* menu, QPoint globalPos, bool rightAlign, const CommandRouter* router)
{
    // Refresh before measuring, since new item texts can change the width used for right
    // alignment.
    if (router)
        updateMenuFromRoute(menu, *router);
    QPoint at = globalPos;
    // With x at 500 and a menu 180 wide, the left edge moves to 320.
    if (rightAlign)
        at.rx() -= menu->sizeHint().width();
    // Blocks until the menu closes and gives null if it was dismissed. The router argument serves
    // only the refresh above; the chosen id is returned, not executed here.
    QAction* chosen = menu->exec(at);
    if (!chosen)
        return std::nullopt;
    const CommandId id = actionCommand(chosen);
    if (id.value == 0)
        return std::nullopt;
    return id;
}

bool AcceleratorTable::add(const std::string& keys, CommandId id)
{
    const QKeySequence seq = QKeySequence::fromString(toQt(keys), QKeySequence::PortableText);
    // The count test must come first, as it guards seq[0]. It rejects empty text and multi-step
    // shortcuts such as "Ctrl+K, Ctrl+C", which count 2.
    if (seq.count() != 1 || seq[0].key() == Qt::Key_unknown)
        return false;
    entries_.push_back({seq[0], id});
    return true;
}

std::optional<CommandId> AcceleratorTable::find(QKeyCombination key) const
{
    // Duplicate keys are accepted by add, and the entry added first wins.
    for (const Accelerator& a : entries_)
        if (a.key == key)
            return a.id;
    return std::nullopt;
}

std::optional<CommandId> AcceleratorTable::find(const QKeyEvent& event) const
{
    // Dropping other modifier bits, such as the keypad flag, lets Ctrl with keypad 5 match an
    // entry for "Ctrl+5".
    const Qt::KeyboardModifiers mods =
        event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return find(QKeyCombination(mods, static_cast<Qt::Key>(event.key())));
}

} // namespace zt::ui
