#pragma once
// The channel list of a view's property page: one owner-drawn row per trace of a display
// (ZTDisplay, traces of active channels only) or of a spectrum view (ZTAxView, traces whose source
// is available). A row shows its state image (2 shown, 1 hidden), the channel's icon (image
// (kind - 6) / 2 of the small list, with the row's overlay over it) and the channel's name in its colour, on the view's background.
// Clicking a row's name or state icon toggles the trace (for a display the channel also becomes
// the system's selected channel); clicks right of column 0 do nothing.
//
// For a spectrum view the context menu (438) shows every trace, toggles the row's trace or removes
// it from the view after asking; removal is refused while the active system captures continuously.
//
// A row's trace is looked up among the view's traces before anything uses it: a trace removed
// elsewhere is never touched. Painting never changes the rows: a row that no longer matches the
// view draws nothing and one refill is queued for after the paint. The hosting page attaches the
// small images (bitmap 236) and the state images (bitmap 152). GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>

#include "ui/controls.h"
#include "uicore/message.h"
#endif

class CAxTrace;
class ZTAxView;
class ZTDisplay;
class ZTTrace;

namespace zt::gdi {
class ImageList;
}
namespace zt::ui {
class ImageList;
}

class ZTChannelsListCtrl : public zt::ui::ListView {
    Q_OBJECT
public:
    static constexpr int kItemHeight = 15;
    static constexpr int kItemWidth = 80;
    // Menu 438 and its commands.
    static constexpr std::uint32_t kMenuId = 438;
    static constexpr std::uint32_t kCmdViewAll = 32987;
    static constexpr std::uint32_t kCmdToggle = 110;
    static constexpr std::uint32_t kCmdDelete = 111;

    explicit ZTChannelsListCtrl(QWidget* parent = nullptr);

    // Images drawn by the rows (not owned; they must outlive the list).
    void SetImageLists(const zt::ui::ImageList* small, const zt::gdi::ImageList* state);

    // The overlay (1..15 of the small images, 0 none) drawn over the row's icon.
    void SetRowOverlay(int row, int overlay);
    int RowOverlay(int row) const;

    void FillFromDisplay(ZTDisplay* display);
    void FillFromSpectrumView(ZTAxView* view);
    // The view last filled from (null before, or once it is gone).
    ZTDisplay* GetDisplay() const;
    ZTAxView* GetSpectrumView() const;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    struct RowTrace {
        ZTTrace* trace = nullptr;
        CAxTrace* axTrace = nullptr;
        bool valid() const { return trace || axTrace; }
    };
    // The row's trace when the view still has it.
    RowTrace TraceOfRow(int row) const;
    bool RowsMatchView() const;
    void DrawItem(const zt::ui::ItemDraw& item);
    void Toggle(int row, const RowTrace& t);
    void ShowAll();
    void AskAndRemove(CAxTrace* trace);
    void Refill();
    void QueueRefill();
    void ShowVerticalBarFor(int traceCount);
    std::uint32_t BackgroundColour() const;

    ZTDisplay* display_ = nullptr;
    ZTAxView* spectrum_ = nullptr;
    zt::ui::WindowHandle viewHandle_;
    const zt::ui::ImageList* small_ = nullptr;
    const zt::gdi::ImageList* state_ = nullptr;
    bool refillQueued_ = false;
    bool pressTaken_ = false;
};

// Makes "ZTChannelsListCtrl" a control class dialog templates can name. Idempotent; GUI thread.
void ZTRegisterChannelsListCtrlClass();
