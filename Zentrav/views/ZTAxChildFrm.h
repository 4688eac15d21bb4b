#pragma once
// The child frame of a spectrum view and its status bar.
//
// The frame titles itself "<card>:FFT<n>", carries the program's caption logo, refuses to close
// while the system redraws or prints its views (the close is retried through the message queue)
// and holds a status bar with the view's centre and span and the read-outs of both cursors, drawn
// on the spectrum's own background.
//
// Threads: user-interface thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include "gdi/dc.h"
#include "ui/childframe.h"
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>
#endif

#include <QWidget>

class ZTAxView;
class ZTAxChildFrm;

class CAxStatusBar : public QWidget {
public:
    // A cursor colour that means "hidden"; colours below kFirstNonColour are shown.
    static constexpr std::uint32_t kHiddenCursor = 0xFF000000u;
    static constexpr std::uint32_t kFirstNonColour = 0x1000000u;

    // One pane to draw: its text, its ink and whether it is bold.
    struct PaneSpec {
        std::string text;
        std::uint32_t ink = 0;
        bool bold = false;
    };
    // Where a pane goes (client coordinates, right and bottom exclusive).
    struct PaneBox {
        int left = 0, top = 0, right = 0, bottom = 0;
        bool operator==(const PaneBox&) const = default;
    };
    using Measure = std::function<int(const std::string& text, bool bold)>;

    explicit CAxStatusBar(ZTAxChildFrm* frame);

    // Reads span and centre of the frame's active spectrum view.
    void UpdateSpanCenter();
    // index 0 or 1: that cursor's read-out; colour kHiddenCursor hides it.
    void SetCursorReadout(std::int32_t index, std::uint32_t colour, double position, double value);
    void SetBackgroundColor(std::uint32_t colour);

    std::uint32_t GetBackgroundColor() const { return m_background; }
    const std::string& GetCenterText() const { return m_centerText; }
    const std::string& GetSpanText() const { return m_spanText; }
    const std::string& GetCursorText(int index) const { return m_cursorText[index & 1]; }
    std::uint32_t GetCursorColor(int index) const { return m_cursorColor[index & 1]; }
    const std::string& GetDifferenceText() const { return m_differenceText; }

    // The panes drawn now, left to right: centre, span, the shown cursors, the difference when
    // both are shown.
    std::vector<PaneSpec> VisiblePanes() const;
    // Lays panes out in a client of height `height`: the first 5 from the left, each as wide as
    // its text + 2, 5 between panes.
    static std::vector<PaneBox> LayoutPanes(const std::vector<PaneSpec>& panes, int height, const Measure& measure);
    // The panes' boxes on the screen now (measured as the paint measures them).
    std::vector<PaneBox> CurrentLayout() const;
    // The text as the label font shows it (micro and plus-minus at its own codes).
    static std::string LabelText(std::string text);

    // Draws the bar onto a DC (no face nor edges on a printing DC).
    void Draw(zt::gdi::Dc& dc);
    // Paints that ran to the end (tests follow repaints by it).
    int GetPaintCount() const { return m_paints; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void RedrawAtOnce();
    ZTAxView* ActiveView() const;

    ZTAxChildFrm* m_frame;
    // Nested calls from one paint come back on the same thread; the painting flag stops them.
    std::recursive_mutex m_mutex;
    std::string m_spanText, m_centerText;
    std::array<std::string, 2> m_cursorText;
    std::string m_differenceText;
    std::array<std::uint32_t, 2> m_cursorColor{kHiddenCursor, kHiddenCursor};
    std::uint32_t m_background = 0;
    bool m_painting = false;
    std::array<double, 2> m_cursorValue{0.0, 0.0};
    std::array<double, 2> m_cursorPosition{0.0, 0.0};
    int m_paints = 0;
};

class ZTAxChildFrm : public zt::ui::ChildFrame {
public:
    // How long a close waits for the system's redraw mutex before it retries later.
    static constexpr std::uint32_t kCloseLockMs = 50;
    // The status bar's control id.
    static constexpr int kStatusBarId = 59393;

    explicit ZTAxChildFrm(zt::ui::MainFrame* main);

    // Tests make the status bar's creation fail; the frame then is not made.
    static void SetBarFailureHook(std::function<bool()> hook);
    // A frame whose bar could not be made; the template then drops it.
    bool IsValid() const { return m_statusBar != nullptr; }

    CAxStatusBar* GetStatusBar() const { return m_statusBar; }
    ZTAxView* GetActiveAxView() const;

    void attachView(zt::ui::View* view) override;
    // "<card>:FFT<n>" (n the frame's window number, 1 below 2); the view takes it as its name and
    // "FFT<n>" as its short name.
    void onUpdateFrameTitle(bool addToTitle) override;
    static std::string FormatShortName(int windowNumber);
    // The view's own teardown runs while it still belongs to its document.
    void destroyFrame() override;
    bool onClose() override;

protected:
    // The caption logo: drawn in the frame's own caption, or carried by the main frame's while
    // the frame is maximised; nothing while it is minimised.
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    CAxStatusBar* m_statusBar = nullptr;
};
