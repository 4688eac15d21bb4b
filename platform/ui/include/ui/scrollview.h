#pragma once
// A view widget: paints through a device context of the drawing layer, has scroll bars with the
// platform's scroll-info rules, and takes repaint requests from any thread.
//
// Scroll info is 64-bit: min..max inclusive, a page, a position whose last value is
// max - page + 1. Ranges beyond what a Qt scroll bar holds are scaled onto the bar, and positions
// come back in the view's own units. Bar actions arrive as scroll codes (sb::LineUp ... EndScroll)
// with the track position; the bar itself moves only when the view sets its position.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include "uicore/document.h"
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#endif

#include <QAbstractScrollArea>
#include <QTimer>

namespace zt::gdi {
class Dc;
}

namespace zt::ui {

struct ScrollInfo {
    std::int64_t min = 0;
    std::int64_t max = 0;
    std::int64_t page = 0;
    std::int64_t pos = 0;
    std::int64_t trackPos = 0;
    bool operator==(const ScrollInfo&) const = default;
};

class ScrollView : public QAbstractScrollArea, public View {
    Q_OBJECT
public:
    explicit ScrollView(QWidget* parent = nullptr);
    ~ScrollView() override;

    // Drawing. `dc` draws on the view's client area (the scroll bars excluded).
    virtual void onDraw(gdi::Dc& dc);
    // Client size changed (scroll bars excluded).
    virtual void onSize(int width, int height);

    void invalidate() override;
    // Paints at once; inside a paint (a nested paint would be lost) it schedules one instead.
    void redrawNow();
    static bool paintInProgress();
    int paintCount() const { return paints_; }

    void onRedrawRequest(std::function<void()> painted) override;
    bool isViewVisible() const override;

    // Scrolling.
    void setScrollInfo(Qt::Orientation o, std::int64_t min, std::int64_t max, std::int64_t page, std::int64_t pos);
    ScrollInfo scrollInfo(Qt::Orientation o) const;
    void setScrollPos(Qt::Orientation o, std::int64_t pos);
    void showScrollBar(Qt::Orientation o, bool show);
    // A bar action: code sb::*, the track position for ThumbTrack/ThumbPosition, else the position.
    virtual void onScroll(Qt::Orientation o, int code, std::int64_t trackPos);

    // Input hooks.
    virtual void onMouse(QMouseEvent* event);
    virtual void onWheel(QWheelEvent* event);
    virtual void onMouseLeave() {}
    // The cursor for a position (client coordinates); nullopt keeps the current one.
    virtual std::optional<Qt::CursorShape> cursorAt(QPoint) { return std::nullopt; }
    virtual void onContextMenu(QPoint globalPos);
    virtual void onDropFiles(const std::vector<std::string>& paths);

    std::intptr_t onMessage(const Message& m) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void scrollContentsBy(int, int) override {}

private:
    struct Axis {
        ScrollInfo info;
        std::int64_t base = 0;  // view unit at bar value 0
        std::int64_t scale = 1; // view units per bar step
        int toBar(std::int64_t v) const { return static_cast<int>((v - base) / scale); }
        std::int64_t fromBar(int b) const { return base + std::int64_t(b) * scale; }
        std::int64_t lastPos() const { return std::max(info.min, info.max - std::max<std::int64_t>(info.page - 1, 0)); }
    };
    Axis& axis(Qt::Orientation o) { return o == Qt::Horizontal ? h_ : v_; }
    const Axis& axis(Qt::Orientation o) const { return o == Qt::Horizontal ? h_ : v_; }
    void applyToBar(Qt::Orientation o);
    void onBarAction(Qt::Orientation o, int action);
    void releasePainted();
    // Whether Qt would deliver a paint to the viewport now: shown, of some size, in an exposed
    // window that is not minimised, and not covered whole by other widgets.
    bool canPaint() const;

    Axis h_, v_;
    bool syncingBar_ = false;
    std::vector<std::function<void()>> painted_;
    // While waiters are pending: looks again whether the paint they wait for can still come.
    QTimer paintWatch_;
    int paints_ = 0;
};

} // namespace zt::ui
