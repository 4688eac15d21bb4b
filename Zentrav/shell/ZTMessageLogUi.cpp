#include "shell/ZTMessageLogUi.h"

#include <QApplication>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The windows that would stand above a box shown now: visible windows that stay on top (tool tips
// aside), by object name.
std::string CoveringWindows()
{
    std::string names;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || !(w->windowFlags() & Qt::WindowStaysOnTopHint) || w->windowType() == Qt::ToolTip)
            continue;
        const std::string name = w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName().toStdString();
        names += (names.empty() ? "" : " ") + name;
    }
    return names;
}

} // namespace

// ---- message log -------------------------------------------------------------------------------

ZTMessageLogUiServices::ZTMessageLogUiServices(std::string logPath) : path_(std::move(logPath)) {}

int ZTMessageLogUiServices::messageBox(const std::string& text, const std::string& caption, zt::ui::BoxButtons buttons,
                                       zt::ui::BoxIcon)
{
    // Appended in one write, so boxes of several instances do not interleave. A box that a window
    // staying on top would hide says so.
    const std::string covering = CoveringWindows();
    const std::string record =
        "[" + caption + "]\n" + text + "\n" + (covering.empty() ? "" : "Covered by: " + covering + "\n") + "\n";
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(fd, record.data(), record.size());
        ::close(fd);
    }
    switch (buttons) {
    case zt::ui::BoxButtons::YesNo: return zt::ui::IDYES;
    case zt::ui::BoxButtons::RetryCancel: return zt::ui::IDRETRY;
    default: return zt::ui::IDOK;
    }
}
