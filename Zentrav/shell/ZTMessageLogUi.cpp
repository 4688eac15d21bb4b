#include "shell/ZTMessageLogUi.h"

#include <fcntl.h>
#include <unistd.h>

// ---- message log -------------------------------------------------------------------------------

ZTMessageLogUiServices::ZTMessageLogUiServices(std::string logPath) : path_(std::move(logPath)) {}

int ZTMessageLogUiServices::messageBox(const std::string& text, const std::string& caption, zt::ui::BoxButtons buttons,
                                       zt::ui::BoxIcon)
{
    // Appended in one write, so boxes of several instances do not interleave.
    const std::string record = "[" + caption + "]\n" + text + "\n\n";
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
