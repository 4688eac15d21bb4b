#pragma once
// The application object on Qt: document templates, File New/Open, the recent-file list, the
// bridge that delivers posted window messages on the GUI thread, the key filter that gives the
// main frame's accelerators the first look at every key but the editing keys a focused text field,
// spin box or editable combo takes as its own, and the idle pass that refreshes
// command states (tool bars, status panes, bars) at most once per turn of the event loop.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include "uicore/command.h"
#include "uicore/document.h"
#include <memory>
#include <optional>
#include <string>
#include <vector>
#endif

#include <QObject>

namespace zt::win {
class AppProfile;
}

namespace zt::ui {

class MainFrame;

class Application : public QObject, public CommandTarget {
    Q_OBJECT
public:
    // Needs a QApplication; becomes the GUI thread's application and binds the message queue.
    explicit Application(QObject* parent = nullptr);
    ~Application() override;

    static Application* instance();

    // Registered templates serve File New (the first) and File Open; the application owns them.
    DocTemplate* addDocTemplate(std::unique_ptr<DocTemplate> tmpl);
    std::vector<DocTemplate*> docTemplates() const;

    // File New with the first registered template; null on failure.
    Document* onFileNew();
    // Asks for a file (UI services) and opens it.
    Document* onFileOpen();
    // Opens the file with the first registered template and adds it to the recent list.
    Document* openDocumentFile(const std::string& path);

    void setMainFrame(MainFrame* frame) { mainFrame_ = frame; }
    MainFrame* mainFrame() const { return mainFrame_; }

    // Recent files, kept in the profile's section "Recent File List" as "File1".."FileN".
    void loadStdProfileSettings(win::AppProfile* profile, int maxRecent = 4);
    void addToRecentFileList(const std::string& path);
    std::vector<std::string> recentFiles() const { return recent_; }

    // Asks for one idle pass; any number of requests in one loop turn make one pass.
    void requestIdleUpdate();
    // Runs the idle pass now (the main frame's command states).
    void runIdlePass();
    int idlePassCount() const { return idlePasses_; }

    // Handles what is pending (events and posted messages); false once a quit was asked for.
    bool pumpPendingEvents();
    void requestQuit(int code = 0);
    bool quitRequested() const { return quitRequested_; }
    // The main loop; returns at once when a quit was asked for before it started.
    int run();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The enabled command of the main frame's accelerator table that a key event of one of its
    // windows stands for.
    std::optional<CommandId> acceleratorFor(QObject* watched, QEvent* event) const;
    bool offerToAccelerators(QObject* watched, QEvent* event);
    void saveRecentFiles();

    std::vector<std::unique_ptr<DocTemplate>> templates_;
    MainFrame* mainFrame_ = nullptr;
    win::AppProfile* profile_ = nullptr;
    int maxRecent_ = 4;
    std::vector<std::string> recent_;
    bool idlePending_ = false;
    int idlePasses_ = 0;
    bool quitRequested_ = false;
    bool inMainLoop_ = false;
    int quitCode_ = 0;
};

} // namespace zt::ui
