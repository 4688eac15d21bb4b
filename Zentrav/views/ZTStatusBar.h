#pragma once
// The status bar at the bottom of a display's child frame: the acquisition state of the display's
// board, the time per division, the time at the screen centre and the read-outs of the two cursors
// and of their difference. The displays and the main frame's idle pass ask for repaints; the bar
// draws only inside its own paint.
//
// Every pane is as wide as its text and a little air (it grows with a longer text and keeps that
// width). Where the bar is too short for all of them, the panes before the cursor panes give up
// room first, the widest first: the read-outs the cursors exist for stay whole, and a pane that
// shrank below its text shows the text's start and the whole text as its tool tip.
//
// Threads: user-interface thread only. A redraw that arrives while the bar or its state pane is
// being drawn is skipped, never queued.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include "gdi/types.h"

#include <cstdint>
#include <string>
#endif

#include "ui/mainframe.h"

#include <QWidget>

class ZTChildFrm;
class ZTView;

namespace zt::gdi {
class Dc;
}

namespace ztstatus {
// Acquisition status bits the state pane reads.
inline constexpr uint32_t kWaiting = 0x1;
inline constexpr uint32_t kError = 0x2;
inline constexpr uint32_t kTriggered = 0x4;
inline constexpr uint32_t kBlue = 0x8;
inline constexpr uint32_t kYellow = 0x10;
inline constexpr uint32_t kArmed = 0x20;
inline constexpr uint32_t kTransferring = 0x100000;
inline constexpr uint32_t kStopped = 0x80000000u;
} // namespace ztstatus

// The state pane's strings.
inline constexpr zt::ui::StringId kZTStrTriggered{33048};
inline constexpr zt::ui::StringId kZTStrWaiting{33051};
inline constexpr zt::ui::StringId kZTStrPosition{33054};
inline constexpr zt::ui::StringId kZTStrTimebase{33055};
inline constexpr zt::ui::StringId kZTStrStop{33057};
inline constexpr zt::ui::StringId kZTStrReady{33066};
inline constexpr zt::ui::StringId kZTStrArming{33067};
inline constexpr zt::ui::StringId kZTStrTransferring{33076};

class ZTStatusBar : public QWidget, public zt::ui::CmdUIBar {
public:
    using COLORREF = zt::gdi::COLORREF;
    using RECT = zt::gdi::RECT;
    static constexpr int kBarId = 59393;
    static constexpr int kHeight = 22;

    struct StateLook {
        std::string text;
        COLORREF fill = 0;
        COLORREF ink = 0;
    };

    explicit ZTStatusBar(ZTChildFrm* frame);
    ~ZTStatusBar() override;

    // The status word of a system's board as the state pane shows it: the acquisition status,
    // with 0x80000000 while the capture is not continuous; 0 without a board.
    static int32_t StatusWordOf(const ZTView* view);
    // Text and colours of the state pane for a status word.
    static StateLook LookOf(int32_t status);

    // Remembers a changed status and asks for a repaint of the state pane.
    void SetAcquisitionState(int32_t status);
    // `board` false: a boardless display, whose state pane shows only its edge.
    void SetAcquisitionState(int32_t status, bool board);
    int32_t GetShownState() const { return m_shownState; }

    // Ask for a repaint of one pane (no drawing outside a paint).
    void DrawTimeBasePane(zt::gdi::Dc* dc);
    void DrawPositionPane(zt::gdi::Dc* dc);
    // Null: repaint the cursor panes later; a DC: draw them now where the paint laid them out.
    void DrawCursorPanes(zt::gdi::Dc* dc);

    const RECT& GetStatePane() const { return m_statePane; }
    const RECT& GetTimeBasePane() const { return m_timeBasePane; }
    const RECT& GetPositionPane() const { return m_positionPane; }
    const RECT& GetCursorPane(int index) const { return m_cursorPanes[index]; }
    // The texts last drawn into the cursor panes (empty: not drawn) and their ink.
    const std::string& GetCursorText(int index) const { return m_cursorTexts[index]; }
    // The text last drawn into the position pane (empty: none drawn).
    const std::string& GetPositionText() const { return m_positionText; }
    // The text last drawn into the time-base pane (empty: none drawn).
    const std::string& GetTimeBaseText() const { return m_timeBaseText; }
    COLORREF GetCursorInk(int index) const { return m_cursorInks[index]; }
    // How many paints drew the state pane, and how many repaints of it were asked for.
    int GetStatePanePaints() const { return m_statePanePaints; }
    int GetStateRepaintRequests() const { return m_stateRepaintRequests; }

    // The idle pass: cursor panes, then the state of the frame's active display.
    void onUpdateCmdUI(const zt::ui::CommandRouter& router) override;

    QSize sizeHint() const override { return QSize(400, kHeight); }

protected:
    void paintEvent(QPaintEvent* event) override;
    // The whole text of a pane that shrank below it.
    bool event(QEvent* event) override;

private:
    enum Pane { kState, kTimeBase, kPosition, kCursor1, kCursor2, kDifference, kPanes };
    ZTView* ActiveView() const;
    void Layout();
    // The texts of the state, time-base and position panes as they are drawn now.
    std::string StateText() const;
    std::string TimeBaseTextOf(const ZTView* view) const;
    std::string PositionTextOf(const ZTView* view) const;
    // The cursor panes' texts and inks for the view's cursors; which of them show.
    void ReadCursors(ZTView* view, bool shown[3]);
    // Places every pane for its text in the bar's width; true when a pane moved or changed size.
    bool FitPanes(zt::gdi::Dc& dc);
    RECT& PaneRect(int pane);
    void Erase(zt::gdi::Dc& dc);
    void DrawStatePane(zt::gdi::Dc& dc);
    void DrawTextPane(zt::gdi::Dc& dc, const RECT& pane, const std::string& text, bool hasView, COLORREF fill,
                      COLORREF ink);
    void InvalidatePane(const RECT& pane);

    ZTChildFrm* m_frame;
    // Fields in the order of the bar's data model (the state pane's lock is this thread's: the
    // busy flag guards instead).
    RECT m_statePane;
    RECT m_timeBasePane;
    RECT m_positionPane;
    RECT m_cursorPanes[3];
    bool m_painting = false;
    int32_t m_shownState = -1;
    bool m_shownBoard = true;
    bool m_stateBusy = false;
    int m_laidOutHeight = 0;

    // Each pane's width for its longest text so far, and what its text needs now.
    int m_keptWidths[kPanes] = {};
    int m_neededWidths[kPanes] = {};
    bool m_cursorShown[3] = {false, false, false};

    std::string m_cursorTexts[3];
    std::string m_positionText;
    std::string m_timeBaseText;
    COLORREF m_cursorInks[3] = {0, 0, 0};
    int m_statePanePaints = 0;
    int m_stateRepaintRequests = 0;
};
