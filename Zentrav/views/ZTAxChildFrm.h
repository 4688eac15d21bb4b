#pragma once
// The child frame of a spectrum view and its status bar, as far as the view needs them.
//
// Stands in for the spectrum child frame (title, caption logo, close retries) and its status bar
// (span, centre and cursor panes) until they are built: the frame gives its view the framework's
// title and tears the view down in the right order; the bar records what it is told and shows it
// as one line of text.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include "ui/childframe.h"
#include <cstdint>
#include <vector>
#endif

#include <QLabel>

class ZTAxView;

class CAxStatusBar : public QLabel {
public:
    struct CursorReadout {
        std::int32_t index;
        std::uint32_t colour;
        double position;
        double value;
        bool operator==(const CursorReadout&) const = default;
    };

    explicit CAxStatusBar(QWidget* parent = nullptr);

    // The frame's active spectrum view, whose span and centre the bar shows.
    void SetView(ZTAxView* view) { m_view = view; }

    // Reads span and centre from the view and shows them.
    void UpdateSpanCenter();
    void SetCursorReadout(std::int32_t index, std::uint32_t colour, double position, double value);
    void SetBackgroundColor(std::uint32_t colour);

    // What it was told.
    int GetSpanCenterUpdates() const { return m_spanCenterUpdates; }
    double GetShownSpan() const { return m_span; }
    double GetShownCenter() const { return m_center; }
    const std::vector<CursorReadout>& GetCursorReadouts() const { return m_readouts; }
    std::uint32_t GetBackgroundColor() const { return m_background; }

private:
    void Show();

    ZTAxView* m_view = nullptr;
    int m_spanCenterUpdates = 0;
    double m_span = 0.0;
    double m_center = 0.0;
    std::vector<CursorReadout> m_readouts;
    std::uint32_t m_background = 0;
};

class ZTAxChildFrm : public zt::ui::ChildFrame {
public:
    explicit ZTAxChildFrm(zt::ui::MainFrame* main);

    CAxStatusBar* GetStatusBar() const { return m_statusBar; }

    void attachView(zt::ui::View* view) override;
    // "<card>:FFT<n>" (n the frame's window number, 1 below 2); the view takes it as its name and
    // "FFT<n>" as its short name.
    void onUpdateFrameTitle(bool addToTitle) override;
    // The view's own teardown runs while it still belongs to its document.
    void destroyFrame() override;

private:
    CAxStatusBar* m_statusBar;
};
