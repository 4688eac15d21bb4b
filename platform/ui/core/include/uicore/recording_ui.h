#pragma once
// A UiServices double for tests: records every call in order and answers from a script.
//
// Questions (boxes with more than an OK button, colour, folder and file dialogs) take the next
// scripted answer of their kind; one asked without an answer throws UnscriptedQuestion, so a test
// never passes on a dialog it did not expect. Plain OK boxes are answered IDOK and use no answer.
// Beeps are recorded while the double is installed (it takes the beep sink for its lifetime).
#include "uicore/uiservices.h"

#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace zt::ui {

class UnscriptedQuestion : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

struct RecordedCall {
    enum class Kind { MessageBox, ChooseColor, BrowseFolder, FileDialog, Help, OpenDocument, WaitCursor, Beep, Pump, Focus };
    Kind kind;
    std::string text;     // box text, dialog title, opened path
    std::string caption;  // box caption
    BoxButtons buttons = BoxButtons::Ok;
    BoxIcon icon = BoxIcon::None;
    std::uint32_t value = 0; // help context, beep kind, initial colour, wait-cursor depth after the call
    bool operator==(const RecordedCall&) const = default;
};

class RecordingUiServices : public UiServices {
public:
    // Installs itself as the services (and the beep recorder) until destroyed.
    RecordingUiServices();
    ~RecordingUiServices() override;

    // Script.
    void answerBox(int answer);
    void answerColor(std::optional<ColorRef> answer);
    void answerFolder(std::optional<std::string> answer);
    void answerFiles(std::vector<std::string> answer);
    // From now on pumping answers false (a quit was asked for), as the real loop does.
    void requestQuit();

    std::vector<RecordedCall> calls() const;
    std::vector<RecordedCall> callsOf(RecordedCall::Kind kind) const;
    std::vector<FileDialogRequest> fileRequests() const;
    void clear();
    // True when every scripted answer was used.
    bool scriptDone() const;
    int waitCursorDepth() const;

    // Records a beep (the double's beep sink calls it).
    void recordBeep(unsigned kind);

    int messageBox(const std::string& text, const std::string& caption, BoxButtons buttons, BoxIcon icon) override;
    std::optional<ColorRef> chooseColor(ColorRef initial) override;
    std::optional<std::string> browseFolder(const std::string& title, const std::string& initialFolder) override;
    std::vector<std::string> fileDialog(const FileDialogRequest& request) override;
    void showHelp(std::uint32_t context) override;
    bool openDocument(const std::string& path) override;
    void beginWaitCursor() override;
    void endWaitCursor() override;
    // Delivers the queued window messages (as the real pump does) and records the call.
    bool pumpPendingMessages() override;
    void focusMainWindow() override;

private:
    void record(RecordedCall c);

    mutable std::mutex mutex_;
    std::vector<RecordedCall> calls_;
    std::vector<FileDialogRequest> fileRequests_;
    std::deque<int> boxes_;
    std::deque<std::optional<ColorRef>> colors_;
    std::deque<std::optional<std::string>> folders_;
    std::deque<std::vector<std::string>> files_;
    int waitDepth_ = 0;
    bool quit_ = false;
    UiServices* previous_;
    std::function<void()> restoreBeep_;
};

} // namespace zt::ui
