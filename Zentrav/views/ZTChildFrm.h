#pragma once
// The child frame of a time-domain display (full or decimated). It names its display "YT%d" after
// the frame's window number among the document's frames, keeps the last full display and the
// decimated display open, and holds the display's two bars: the status bar at the bottom and the
// left bar with the sample rate, the trigger-level markers and the trace labels.
//
// Threads: user-interface thread only.

#ifndef Q_MOC_RUN
#include <functional>
#include <string>

#include "model/ZTSystemView.h"
#endif

#include "ui/childframe.h"

class ZTDisplay;
class ZTDisplayBarLeft;
class ZTStatusBar;

// "You can't close the decimated display!", "You can't close last display!".
inline constexpr zt::ui::StringId kZTStrNoCloseDecimated{33036};
inline constexpr zt::ui::StringId kZTStrNoCloseLast{33030};

class ZTChildFrm : public zt::ui::ChildFrame {
public:
    // How long a close waits for the system's redraw mutex before it retries later.
    static constexpr uint32_t kCloseLockMs = 50;

    explicit ZTChildFrm(zt::ui::MainFrame* main);
    ~ZTChildFrm() override;

    // Makes the bars a display of `kind` needs (full and decimated displays get both, other
    // views none); false when a bar cannot be made, and then the frame has no bars.
    bool CreateBars(ZTViewKind kind);
    // Tests make the creation of a bar fail: the hook is asked with 0 (status bar) or 1 (left bar)
    // and answers true to fail it. Null: nothing fails.
    static void SetBarFailureHook(std::function<bool(int)> hook);

    // The display lets go of its traces before it leaves its document.
    void destroyFrame() override;
    // The view keeps the caption as its title (printing and the display bar show it).
    void setFrameTitle(const std::string& title) override;
    // "card:YTn" (":Deep" for the decimated display), or the card name alone for another view.
    void onUpdateFrameTitle(bool addToTitle) override;
    static std::string ComposeTitle(const std::string& cardName, int windowNumber, int viewCount,
                                    ZTViewKind kind);

    // The frame opens at a size that shows its view.
    void attachView(zt::ui::View* view) override;

    // "YT%d" with the frame's window number (a lone frame counts as 1).
    std::string GetDisplayName() const;
    static std::string FormatDisplayName(int windowNumber);

    // The frame's active view as a display, null for another view.
    ZTDisplay* GetActiveDisplay() const;
    ZTDisplayBarLeft* GetLeftBar() const { return m_leftBar; }
    ZTStatusBar* GetStatusBar() const { return m_statusBar; }

    // Repaints the left bar when the frame has one.
    void InvalidateLeftBar();
    // The view's full-screen command takes the caption away and gives it back.
    void ToggleCaption();

    bool IsCloseConfirmed() const { return m_closeConfirmed; }

    // The program's caption logo (mask ANDed, then image ORed), right-aligned before the caption
    // buttons and vertically centred in a caption of `captionHeight` pixels; nothing when the
    // caption is lower than the logo, the frame is minimised or the title would not fit left of
    // it. Shared with the spectrum frame.
    static void DrawCaptionLogo(QMdiSubWindow* frame);
    // A maximised frame's caption is the main window's: while any child of the main frame is
    // maximised the main frame's caption corner carries the logo, otherwise it carries none.
    // Called whenever a frame's window state changes or the frame goes. Shared with the spectrum
    // frame.
    static void UpdateMainCaptionLogo(zt::ui::ChildFrame* frame);
    // The object name of the main frame's logo widget.
    static constexpr const char* kMainCaptionLogoName = "ZTCaptionLogo";
    // The logo's mask (387) and image (388), 67 x 16; null images when the program has none.
    static const QImage& CaptionLogoMask();
    static const QImage& CaptionLogoImage();

    // ChildFrame
    bool onClose() override;
    void onFirstActivation() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Files dropped on the bars activate the frame and are read and discarded: only the main
    // frame loads dropped files.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool IsAnotherDisplayOpen() const;

    // Fields in the order of the frame's data model.
    ZTDisplayBarLeft* m_leftBar = nullptr;
    ZTStatusBar* m_statusBar = nullptr;
    bool m_activated = false;
    bool m_closeConfirmed = false;
};
