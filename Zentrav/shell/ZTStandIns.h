#pragma once
// Small windows and texts of the shell in their plain first form: the splash window, the closing
// notice, the About box, the blank view that the document templates show until the displays exist,
// and the message-box log of the test hooks.
//
// What each one stands in for:
// - ZTSplashWnd: the splash bitmap window (a plain window with the program's name and version).
// - ZTClosingNotice: the closing dialog (dialog 474) with its two labels, no buttons.
// - ZTRunAboutBox: the About dialog (dialog 100) as a message box with its texts.
// - ZTBlankView: the full display, the spectrum view and the decimated display.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <string>

#include "ui/qtservices.h"
#include "ui/scrollview.h"
#endif

#include <QWidget>

class QLabel;

// Start-up window: the program's name and version centred on the screen, on top of other windows.
class ZTSplashWnd : public QWidget {
    Q_OBJECT
public:
    ZTSplashWnd();
    // Shows it and paints it at once.
    void ShowNow();
};

// Shown once while the program closes; it has no buttons and goes with the application.
class ZTClosingNotice : public QWidget {
    Q_OBJECT
public:
    ZTClosingNotice();
    void ShowNow();
};

// Help > About: the two-line version text and the machine's physical memory.
void ZTRunAboutBox();
// The About box's text (for the message box and its test).
std::string ZTAboutText();

// A view that shows nothing but its background.
class ZTBlankView : public zt::ui::ScrollView {
    Q_OBJECT
public:
    ZTBlankView();
    ~ZTBlankView() override;
    void onDraw(zt::gdi::Dc& dc) override;
};

// Message boxes appended to a file and answered at once with their first button (OK, Yes or
// Retry); every other service as the Qt services give it. For the test hook only.
class ZTMessageLogUiServices : public zt::ui::QtUiServices {
public:
    explicit ZTMessageLogUiServices(std::string logPath);
    int messageBox(const std::string& text, const std::string& caption, zt::ui::BoxButtons buttons,
                   zt::ui::BoxIcon icon) override;

private:
    std::string path_;
};
