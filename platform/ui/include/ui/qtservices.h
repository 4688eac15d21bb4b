#pragma once
// UI services and timers on Qt Widgets.
#include "uicore/timer.h"
#include "uicore/uiservices.h"

#include <QElapsedTimer>

#include <functional>

#include <map>
#include <string>
#include <utility>

class QTimer;
class QWidget;

namespace zt::ui {

class QtUiServices : public UiServices {
public:
    // Installs itself (and a beep sink that beeps on the GUI thread) until destroyed.
    explicit QtUiServices(QWidget* owner = nullptr);
    ~QtUiServices() override;

    void setOwner(QWidget* owner) { owner_ = owner; }
    // The help file that showHelp opens (at the context's anchor).
    void setHelpFile(std::string path) { helpFile_ = std::move(path); }

    int messageBox(const std::string& text, const std::string& caption, BoxButtons buttons, BoxIcon icon) override;
    std::optional<ColorRef> chooseColor(ColorRef initial) override;
    std::optional<std::string> browseFolder(const std::string& title, const std::string& initialFolder) override;
    std::vector<std::string> fileDialog(const FileDialogRequest& request) override;
    void showHelp(std::uint32_t context) override;
    bool openDocument(const std::string& path) override;
    void beginWaitCursor() override;
    void endWaitCursor() override;
    bool pumpPendingMessages() override;
    void focusMainWindow() override;

private:
    QWidget* owner_;
    std::string helpFile_;
    UiServices* previous_;
    int waitDepth_ = 0;
    std::function<void()> restoreBeep_;
};

// Window timers on QTimer; ticks from a monotonic clock.
class QtTimers : public Timers {
public:
    QtTimers();
    ~QtTimers() override;
    void setTimer(WindowHandle target, std::uint32_t id, std::uint32_t ms) override;
    void killTimer(WindowHandle target, std::uint32_t id) override;
    void singleShot(std::uint32_t ms, std::function<void()> fn) override;
    std::uint64_t tickCount() const override;

private:
    std::map<std::pair<std::uintptr_t, std::uint32_t>, QTimer*> timers_;
    QElapsedTimer clock_;
};

} // namespace zt::ui
