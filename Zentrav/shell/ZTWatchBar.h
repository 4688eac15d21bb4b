#pragma once
// The Info View bar: one tree of every system, its time-domain displays, the channels each shows
// and every checked waveform measurement of a channel with its live value in a second column.
// GUI thread only.
//
// The value column shows what the bar's measurement worker measured last: after every refresh the
// bar hands the rows' measurements (with the buffers that hold their data) to the worker, which
// measures between captures and asks for a repaint when it has new values. A paint never measures
// and never takes a buffer's lock.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gdi/objects.h"
#include "gdi/types.h"
#include "ui/controlbar.h"
#include "ui/controls.h"
#include "uicore/message.h"
#include "vornenums.h"
#endif

class QMenu;
class QWidget;
class QTreeWidgetItem;
class ZTChannel;
class ZTSystem;
class IDirectVornBuffer;
class IVornBuffer;
class ZTMeasureWorker;
struct IVornParameter;

// The bar's id is its command-resource id.
inline constexpr zt::ui::ControlId kZTWatchBarId{33018};
inline constexpr zt::ui::CommandId kZTCmdRebuildWatchTree{33117};
inline constexpr zt::ui::CommandId kZTCmdWaveformParameters{33019};
inline constexpr zt::ui::ControlId kZTWatchTreeId{33020};
inline constexpr zt::ui::StringId kZTStrEditWaveformParameters{33023};
inline constexpr std::uint32_t kZTWatchHelpContext = 131186;
inline constexpr std::uint32_t kZTWatchTreeColor = zt::gdi::RGB(206, 234, 234);
inline constexpr std::uint32_t kZTWatchCaptionColor = zt::gdi::RGB(0, 0, 192);
// Decimals of the measured values unless the application says otherwise.
inline constexpr int kZTDefaultParameterPrecision = 3;

// Whether the window is the watch bar or lies inside it (the systems tree lists measurements
// there).
bool ZTIsWatchBarWindow(const QWidget* w);

// The measurement dialog as the bar runs it. A factory makes one, or none while another New
// dialog is open; the bar then runs it modally and deletes it.
class IZTWatchDialog {
public:
    virtual ~IZTWatchDialog() = default;
    virtual void DoModal() = 0;
};
using ZTWatchDialogFactory = std::function<std::unique_ptr<IZTWatchDialog>()>;

class ZTWatchControlBar;

// The tree of the bar (control 33020).
class ZTWatchWnd : public zt::ui::TreeCtrl {
    Q_OBJECT
public:
    explicit ZTWatchWnd(ZTWatchControlBar* bar);
    ~ZTWatchWnd() override;

    // Level of a row: 1 system, 2 display, 3 channel, 4 measurement, 5 "Average"/"Deviation".
    static int Level(QTreeWidgetItem* item);
    // The value column's text of a row: the last value measured for it (its unit included), kept
    // with the row while its measurement has none.
    std::string ValueText(QTreeWidgetItem* item);
    // Whether the row's value was measured on the data its buffer holds now, over the window its
    // display measures now.
    bool IsValueCurrent(QTreeWidgetItem* item) const;
    // The measurement a row shows and which value of it; no parameter for rows without a value.
    struct RowMeasurement {
        IVornParameter* parameter = nullptr;
        ParameterValue kind = pvStandard;
    };
    RowMeasurement MeasurementOf(QTreeWidgetItem* item) const;
    // The engine buffer whose data the row's measurement reads: the row's channel on its display,
    // found through the display's live window; null when the display or the channel went.
    IDirectVornBuffer* BufferOf(QTreeWidgetItem* measurementRow) const;
    // Widens the value column for whole values of that many decimals in the tree's font.
    void FitValueColumn(int precision);

    const zt::gdi::Font& NormalFont() const { return m_normalFont; }
    const zt::gdi::Font& BoldFont() const { return m_boldFont; }

    // Removes the row, its children and every ancestor left without children.
    void RemoveWithEmptyAncestors(QTreeWidgetItem* item);
    // Removes a display row: its channel rows first, then the row, then its system row when that
    // is left without children.
    void RemoveDisplayRow(QTreeWidgetItem* item);

    // The header and eight whole rows: a channel's measurements read without dragging the bar.
    QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    // A row's tool tip: its name with the whole value and unit.
    bool viewportEvent(QEvent* e) override;

private:
    // The Delete key's walk; true when it consumed the key.
    bool DeleteSelected();
    ZTWatchControlBar* m_bar;
    int m_fittedPrecision = -1; // the precision the value column was last made wide enough for
    zt::gdi::Font m_normalFont;
    zt::gdi::Font m_boldFont;
};

class ZTWatchControlBar : public zt::ui::ControlBar, public zt::ui::MessageTarget {
    Q_OBJECT
public:
    explicit ZTWatchControlBar(zt::ui::MainFrame* main);
    ~ZTWatchControlBar() override;

    ZTWatchWnd* GetTree() const { return m_tree; }
    const ZTMeasureWorker* GetMeasurer() const { return m_measurer.get(); }
    // Rows of the tree: the frame hides the bar for full screen only while it has none.
    int GetTreeRowCount() const;

    // Forgets every row of the channel (on every display that shows it).
    void RemoveChannel(ZTChannel* channel);
    // Forgets every row of that buffer's data object.
    void RemoveBuffer(IDirectVornBuffer* buffer);
    // Forgets the display row of that view, with its system row when that is left empty.
    void RemoveView(zt::ui::WindowHandle view);
    // Renames the display rows under every system row.
    void UpdateViewNames();
    // Hands the rows' measurements to the worker and repaints the values when the tree has rows.
    void RedrawTree();
    // Deletes every row and fills the tree again.
    void Rebuild();
    // Command 33019: the measurement dialog.
    void OnNewParameter();

    // F1 while the tree has the focus: the measurement topic.
    bool TakesHelpRequest() const;

    // Appends the bar's own items to the context menu.
    void AppendContextMenu(QMenu* menu);

    // How the measurement dialog is made; the standard one runs the main frame's New dialog.
    void SetDialogFactory(ZTWatchDialogFactory factory) { m_factory = std::move(factory); }

    QSize calcFixedLayout() const override;
    std::intptr_t onMessage(const zt::ui::Message& m) override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void DrawCaption(const zt::ui::ItemDraw& d);
    // Removes every channel row whose data object is `data` (and, with a display, only under it).
    void RemoveChannelRows(IVornBuffer* data, const ZTChannel* channel);
    void ScheduleMeasurements();
    ZTWatchWnd* m_tree;
    std::unique_ptr<ZTMeasureWorker> m_measurer;
    ZTWatchDialogFactory m_factory;
    bool m_dialogOpen = false;
};
