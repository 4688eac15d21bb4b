#pragma once
// Docking bars: a panel of controls at an edge of the main frame (or floating), sized by its
// content. The bar's size is calcFixedLayout() (by default the content's rectangle grown by 3 on
// every side); when the content grows, the bar grows and the main frame lays out again, so the
// content is never clipped. A bar made wider than that lays its content out again in the width it
// has (layoutContent), and so does a bar whose content says it needs more room (a page grew).
// Along its edge a bar may be shorter than its content (down to a few lines; a bar that fills its
// edge down to what its content asks at least): it then scrolls, so that the bars of one edge
// together fit a small screen. Controls inside report their
// notifications to the bar; the idle pass of the main frame calls onUpdateCmdUI. Visibility, edge,
// order and floating geometry are kept in the registry store.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include "ui/controls.h"
#include "ui/mainframe.h"
#include "uicore/command.h"
#include <functional>
#include <map>
#include <string>
#include <vector>
#endif

#include <QDockWidget>

namespace zt::win {
class Registry;
}

class QScrollArea;

namespace zt::ui {

class ControlBar : public QDockWidget, public CommandTarget, public CmdUIBar, public NotifySink, public ContentSink {
    Q_OBJECT
public:
    // The bar registers with the main frame's idle pass until it is destroyed.
    ControlBar(ControlId id, const std::string& title, MainFrame* main);
    ~ControlBar() override;

    ControlId barId() const { return id_; }
    MainFrame* mainFrame() const { return main_; }
    // The object name of the bar of `id`, by which a stored layout knows it.
    static QString objectNameFor(ControlId id);

    // The child the bar shows (a tab control, a page); placed 3 pixels in from the edges.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    QWidget* body() const { return body_; }

    // A bar that fills its edge takes the room the other bars there leave (a tree that shows as
    // much as it can); the others keep the size of their page while the edge has room for it.
    // It shows at least the content's minimum size hint.
    void setFillsEdge(bool fills);

    // The size the bar needs for its content.
    virtual QSize calcFixedLayout() const;
    // Lays the content out again (layoutContent), applies calcFixedLayout() and has the main
    // frame lay out again.
    void recalcLayout();
    // A control or page inside needs more room.
    void onContentChanged(QWidget* control) override;

    // Owner-drawn caption (context, caption rectangle); an empty hook gives the plain caption.
    void setCaptionDraw(std::function<void(const ItemDraw&)> hook);

    void onUpdateCmdUI(const CommandRouter&) override {}

    using NotifyHandler = std::function<void(Notify&)>;
    void onNotifyEx(ControlId id, int code, NotifyHandler h) { handlers_[{id.value, code}] = std::move(h); }
    void onControlNotify(Notify& n) override;

    // Where the bar is docked (NoDockWidgetArea while floating).
    Qt::DockWidgetArea area() const;
    // The bar's place among the bars of its edge, as last docked or seen.
    int dockIndex() const { return dockIndex_; }
    void setDockIndex(int index) { dockIndex_ = index; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    // Places the content in the body's width (never narrower than calcFixedLayout() asks);
    // the default leaves it as it is.
    virtual void layoutContent() {}
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void fitPageAlongEdge();
    // Gives the pages of this bar's edge their whole lengths and the bars that fill it what they
    // ask at least; where the edge is short, the pages share what the filling bars leave.
    void fitAlongEdge(const std::vector<ControlBar*>& pages);
    bool fillsEdge() const;
    // The length of this bar's edge when a filling bar last handed room back to the pages.
    int fittedEdgeLength_ = -1;

    bool laying_ = false;
    ControlId id_;
    MainFrame* main_;
    // Says whether main_ still exists: bars die as children of a main frame already torn down.
    WindowHandle mainHandle_;
    QScrollArea* scroller_;
    QWidget* body_;
    QWidget* content_ = nullptr;
    int dockIndex_ = 0;
    std::map<std::pair<std::uint32_t, int>, NotifyHandler> handlers_;
};

// Docks the bars at one edge in the given order (the first at the top or left) and gives them
// `size` pixels across (width at the left and right, height at the top and bottom).
void dockBars(MainFrame* main, Qt::DockWidgetArea area, const std::vector<ControlBar*>& bars, int size);
// The docked bars of an edge in their order on screen; hidden bars keep the place they had.
std::vector<ControlBar*> dockedOrder(MainFrame* main, Qt::DockWidgetArea area);

// Bar state under `key` (one subkey "Bar<id>" per bar). Loading skips bars without a valid entry
// and changes nothing for them; it returns how many bars took their saved state.
bool saveBarState(win::Registry& store, const std::string& key, const std::vector<ControlBar*>& bars);
int loadBarState(win::Registry& store, const std::string& key, const std::vector<ControlBar*>& bars);

} // namespace zt::ui
