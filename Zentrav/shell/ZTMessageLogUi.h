#pragma once
// The message-box log of the test hooks.
#ifndef Q_MOC_RUN
#include <string>

#include "ui/qtservices.h"
#endif

#include <QWidget>

// Message boxes appended to a file ("[caption]", the text, then "Covered by: <windows>" when a
// window that stays on top would hide the box, and a blank line) and answered at once with their
// first button (OK, Yes or Retry); every other service as the Qt services give it. For the test
// hook only.
class ZTMessageLogUiServices : public zt::ui::QtUiServices {
public:
    explicit ZTMessageLogUiServices(std::string logPath);
    int messageBox(const std::string& text, const std::string& caption, zt::ui::BoxButtons buttons,
                   zt::ui::BoxIcon icon) override;

private:
    std::string path_;
};
