#pragma once
// The blank view that the document templates show until the displays exist, and the message-box
// log of the test hooks.
//
// What it stands in for:
// - ZTBlankView: the full display, the spectrum view and the decimated display.
#ifndef Q_MOC_RUN
#include <string>

#include "ui/qtservices.h"
#include "ui/scrollview.h"
#endif

#include <QWidget>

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
