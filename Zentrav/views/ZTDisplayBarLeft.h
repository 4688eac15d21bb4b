#pragma once
// The 80-pixel strip at the left of a display's child frame: the sample rate and clock state at
// the top, a marker per trigger engine whose source channel has a shown trace (drag it to set the
// level, double-click or use its menu to change the slope) and a three-line label beside each
// shown trace.
//
// Threads: user-interface thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include "gdi/types.h"

#include <cstdint>
#include <optional>
#include <vector>
#endif

#include "uicore/ids.h"

#include <QWidget>

class ZTChildFrm;
class ZTDisplay;
class ZTTrace;
class ZTTrigger;

namespace zt::gdi {
class Dc;
}

namespace ztleftbar {
inline constexpr int kBarId = 32999;
inline constexpr zt::ui::CommandId PositiveSlope{32928};
inline constexpr zt::ui::CommandId NegativeSlope{32929};
inline constexpr int kMenuResource = 239;
inline constexpr int kHoverCursor = 331;
} // namespace ztleftbar

// "Ext Clk", "Ref Clk".
inline constexpr zt::ui::StringId kZTStrExtClock{33063};
inline constexpr zt::ui::StringId kZTStrRefClock{33153};

class ZTDisplayBarLeft : public QWidget {
public:
    using COLORREF = zt::gdi::COLORREF;
    static constexpr int kWidth = 80;
    static constexpr COLORREF kBrushColor = 0x460000;

    explicit ZTDisplayBarLeft(ZTChildFrm* frame);
    ~ZTDisplayBarLeft() override;

    // Each answers whether the value changed.
    bool SetSampleInterval(double ns);
    bool SetExtClock(bool on);
    bool SetRefClock(bool on);
    bool SetShowBits(bool on);
    double GetSampleInterval() const { return m_sampleInterval; }

    // The trace leaves its display: forget it as the selected label, and the hovered and menu
    // triggers of its channel.
    void OnTraceRemoved(ZTTrace* trace);

    // A marker as the bar draws it: its engine and its row in bar coordinates.
    struct Marker {
        ZTTrigger* trigger = nullptr;
        ZTTrace* trace = nullptr;
        int y = 0;
    };
    std::vector<Marker> GetMarkers() const;
    ZTTrigger* GetHoveredTrigger() const { return m_hoveredTrigger; }
    ZTTrigger* GetMenuTrigger() const { return m_menuTrigger; }
    bool IsDragging() const { return m_dragging; }
    ZTTrace* GetSelectedTrace() const { return m_selectedTrace; }
    int GetSelectedRow() const { return m_selectedRow; }
    int GetLabelUnit() const { return m_labelUnit; }

    QSize sizeHint() const override { return QSize(kWidth, 400); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    ZTDisplay* Display() const;
    // The plot row of a display row in bar coordinates, and back.
    int ToBar(const ZTDisplay& display, int row) const;
    int ToDisplay(const ZTDisplay& display, int row) const;
    std::optional<int> MarkerRow(const ZTDisplay& display, ZTTrace& trace, ZTTrigger& trigger, int level) const;
    void DragTo(int mouseY);
    void SetSlope(ZTTrigger* trigger, uint32_t slope);
    void AfterChange(ZTTrigger* trigger, bool level);
    void DrawHeader(zt::gdi::Dc& dc, COLORREF background);
    void DrawMarker(zt::gdi::Dc& dc, const Marker& marker);
    void DrawLabels(zt::gdi::Dc& dc, const ZTDisplay& display);
    void SelectLabel(ZTTrace* trace, int row);
    void ApplyChildColors(QWidget* child) const;

    ZTChildFrm* m_frame;
    // Fields in the order of the bar's data model.
    ZTTrigger* m_hoveredTrigger = nullptr;
    ZTTrigger* m_menuTrigger = nullptr;
    int m_dragOffset = 0;
    bool m_dragging = false;
    int m_width = kWidth;
    ZTTrace* m_selectedTrace = nullptr;
    int m_selectedRow = -1;
    int m_lastX = 0;
    int m_lastY = 0;
    double m_sampleInterval = 0.0;
    bool m_extClock = false;
    bool m_refClock = false;
    bool m_showBits = false;
    int m_labelUnit = 0;
    bool m_trackingLeave = false;
};
