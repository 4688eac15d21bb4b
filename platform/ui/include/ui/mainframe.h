#pragma once
// The MDI main window: child frames in a QMdiArea, the menu bar with a Window list, tool bars
// built from button lists (a button may give way to a control with its own id), a status bar whose
// panes are command-state targets, the accelerator table, and the command route
// active view -> its document -> active child frame -> main frame -> application.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include "ui/menu.h"
#include "uicore/command.h"
#include "uicore/document.h"
#include "uicore/message.h"
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#endif

#include <QIcon>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QRect>
#include <QStringList>

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QToolBar;

namespace zt::win {
class AppProfile;
}

namespace zt::ui {

class ChildFrame;

// Window rectangles for `n` children tiled in `area`: sideBySide (tile vertically) fills columns
// left to right, otherwise rows top to bottom; rows = floor(sqrt(n)) columns of equal share, the
// last column (row) taking what remains. The rectangles cover the area without overlap.
std::vector<QRect> tileRects(int n, QRect area, bool sideBySide);

struct ToolBarButton {
    CommandId id; // 0: a separator
    QIcon icon;
    std::string text;
};

// A docking bar that refreshes its controls in the idle pass.
class CmdUIBar {
public:
    virtual ~CmdUIBar() = default;
    virtual void onUpdateCmdUI(const CommandRouter& router) = 0;
};

// The first main frame made becomes the program's main window (mainWindowHandle) and the source
// of the active view (zt::ui::activeView) until it goes.
class MainFrame : public QMainWindow,
                  public CommandTarget,
                  public CommandRouter,
                  public MessageTarget,
                  public ActiveViewSource {
    Q_OBJECT
public:
    explicit MainFrame(QWidget* parent = nullptr);
    ~MainFrame() override;

    QMdiArea* mdiArea() const { return mdi_; }

    // Children in creation order.
    std::vector<ChildFrame*> childFrames() const;
    ChildFrame* activeChild() const;
    View* activeView() const override;
    Document* activeDocument() const;
    void activateChild(ChildFrame* child);
    // Activates the child after the active one in creation order (wrapping round).
    void mdiNext();
    void maximizeChild(ChildFrame* child);
    void tileVertically();
    void tileHorizontally();
    void cascade();
    // Window New: another frame and view on the active document.
    ChildFrame* onWindowNew();

    // Menus. The Window menu (when set) lists the children after its own items.
    void setMenuResource(const MenuResource& resource);
    void setWindowMenu(QMenu* menu);
    QMenu* windowMenu() const { return windowMenu_; }
    // The top-level menu at a position of the menu bar.
    QMenu* menuBarPopup(int pos) const;

    // Tool bars.
    QToolBar* addToolBarFromButtons(ControlId barId, const QString& title, const std::vector<ToolBarButton>& buttons);
    QToolBar* toolBarById(ControlId barId) const;
    QAction* toolBarAction(CommandId id) const;
    // Puts `widget` in place of the button; it is then found by `controlId`.
    bool replaceButton(CommandId id, QWidget* widget, ControlId controlId);
    QWidget* findControl(ControlId id) const;

    // Status bar: panes by id (ctl::Separator is the prompt pane, which stretches).
    void setIndicators(const std::vector<ControlId>& ids);
    QLabel* pane(ControlId id) const;
    // An empty text puts "Ready" back.
    void setPromptText(const std::string& text);
    std::string promptText() const;
    // While a command's menu item or button is highlighted: the first line of its string, or an
    // empty pane when the command has none.
    void showCommandPrompt(CommandId id);

    void setAccelerators(AcceleratorTable table) { accel_ = std::move(table); }
    const AcceleratorTable& accelerators() const { return accel_; }

    void addCmdUIBar(CmdUIBar* bar);
    void removeCmdUIBar(CmdUIBar* bar);
    // The idle pass: tool-bar and menu-bar actions, status panes, bars.
    void updateCmdUI();
    void recalcLayout();

    // A widget for the caption's corner (the program's logo); Qt draws no caption of our own, so
    // it sits at the right end of the menu bar, left of whatever the bar holds in its corner (a
    // maximised child's buttons), and shows only where it leaves the menus uncovered. The frame
    // owns it; a new one replaces (and deletes) the old, null removes it.
    void setCaptionCornerWidget(QWidget* widget);
    QWidget* captionCornerWidget() const;

    // The layout of the tool bars and docking bars (place, size, shown) as one binary entry of the
    // profile's `section`. Loading applies to the bars that exist by then and leaves the layout
    // as it is (false) when nothing usable is stored: no unchanged envelope, or a layout that is
    // not sound (isBarLayoutSound) for this frame's tool bars and docking bars and the docking bars
    // named in `laterDocks` (made after the load).
    bool loadBarState(const win::AppProfile& profile, std::string_view section, const QStringList& laterDocks = {});
    bool saveBarState(win::AppProfile& profile, std::string_view section) const;

    // loadBarState at the program's start, made so that no stored layout can cost a start: from
    // before Qt takes the layout in until barStateShown() (the frame is on the screen) or this
    // frame goes, the section holds a mark. A start that finds the mark set (the last one ended in
    // between) does not apply the layout: the store sets it aside as it keeps a damaged file, and
    // tells the user. Nor is a layout applied whose mark cannot be written.
    enum class StartLayout { Default, Applied, SetAside };
    StartLayout loadBarStateAtStart(win::AppProfile& profile, std::string_view section,
                                    const QStringList& laterDocks = {});
    // The layout applied at the start has been shown: the mark goes.
    void barStateShown();

    virtual void onDropFiles(const std::vector<std::string>& paths);
    // Asked when the window is to close; false keeps it open (a handler may retry later by
    // posting msg::Close). On true the application's documents close and the program ends.
    virtual bool onClose() { return true; }

    std::vector<CommandTarget*> commandRoute() const override;
    std::intptr_t onMessage(const Message& m) override;

    // Called by child frames.
    void registerChild(ChildFrame* child);
    void unregisterChild(ChildFrame* child);

signals:
    void childActivated(zt::ui::ChildFrame* child);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    // The lParam of the MdiActivate a closing active child posts so that the area catches up with
    // the frame: dropped when another activation came first, unlike a request to activate.
    static constexpr std::intptr_t kMdiActivateCatchUp = 1;

private:
    friend class ChildFrame;
    void rebuildWindowList();
    // What follows a child becoming the active one: views told, listeners signalled.
    void noteChildActivated(ChildFrame* child);
    // Where a child goes when it is first shown, as MDI places a new child: maximised when the
    // active child is, else cascaded below the last one with its caption inside the area. True
    // when it is to be shown maximised.
    bool placeNewChild(ChildFrame* child);
    void tile(bool sideBySide);
    void placeCaptionCorner();
    void schedulePlaceCaptionCorner();
    // The stored layout when its envelope and structure check (see loadBarState).
    std::optional<QByteArray> soundBarState(const win::AppProfile& profile, std::string_view section,
                                            const QStringList& laterDocks) const;

    QMdiArea* mdi_;
    std::vector<ChildFrame*> children_;
    ChildFrame* lastActive_ = nullptr;
    QMenu* windowMenu_ = nullptr;
    std::vector<QAction*> windowListActions_;
    std::vector<std::pair<ControlId, QToolBar*>> toolBars_;
    std::vector<std::pair<ControlId, QWidget*>> controls_;
    std::vector<std::pair<ControlId, QLabel*>> panes_;
    AcceleratorTable accel_;
    std::vector<CmdUIBar*> bars_;
    QPointer<QWidget> captionCorner_; // a child of the menu bar, deleted with it
    QPointer<QMenuBar> captionBar_;   // the bar watched for its layout
    bool captionPlacePending_ = false;
    // Where loadBarStateAtStart left its mark, until barStateShown.
    win::AppProfile* barStateMarkProfile_ = nullptr;
    std::string barStateMarkSection_;
};

} // namespace zt::ui
