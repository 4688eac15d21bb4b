#pragma once
// What the model and engine need of the user: boxes, colour, folder and file choices, help,
// opening a file with the desktop's program, the wait cursor and the string table. The shell
// installs the Qt implementation; tests install the recording double (uicore/recording_ui.h).
#include "uicore/ids.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zt::ui {

enum class BoxButtons { Ok, OkCancel, YesNo, RetryCancel };
enum class BoxIcon { None, Error, Question, Warning, Information };

// Answers of a message box.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDRETRY = 4;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// 0x00BBGGRR, as the model stores colours.
using ColorRef = std::uint32_t;

struct FileFilter {
    std::string description; // "Signal Files (*.sig)"
    std::vector<std::string> patterns; // {"*.sig"}
};

struct FileDialogRequest {
    bool save = false;
    std::string title;
    std::vector<FileFilter> filters;
    std::string defaultExtension; // without the dot; added to a typed name that has none
    std::string initialFolder;
    std::string initialName;
    bool multiSelect = false;     // open only
    bool overwritePrompt = true;  // save only
};

class UiServices {
public:
    virtual ~UiServices() = default;

    virtual int messageBox(const std::string& text, const std::string& caption, BoxButtons buttons, BoxIcon icon) = 0;
    // Colour dialog started on `initial`; none when cancelled.
    virtual std::optional<ColorRef> chooseColor(ColorRef initial) = 0;
    virtual std::optional<std::string> browseFolder(const std::string& title, const std::string& initialFolder) = 0;
    // Chosen paths (8-bit, the local encoding of file names); empty when cancelled. The process's
    // current folder is never changed.
    virtual std::vector<std::string> fileDialog(const FileDialogRequest& request) = 0;
    virtual void showHelp(std::uint32_t context) = 0;
    // Opens a file with the desktop's program for it; false when that could not be started.
    virtual bool openDocument(const std::string& path) = 0;
    virtual void beginWaitCursor() = 0;
    virtual void endWaitCursor() = 0;

    // Long operations on the GUI thread keep the program responsive: handles what is pending
    // (input, paints, posted messages) and answers false once the program was asked to quit (the
    // request stays, so the main loop still ends). GUI thread only.
    virtual bool pumpPendingMessages() = 0;
    // Gives the keyboard focus to the main window (a command from a bar hands it back).
    virtual void focusMainWindow() = 0;
};

// The installed services (null until one is installed). Not owned.
UiServices* uiServices();
void setUiServices(UiServices* services);

// A message box from any thread. On the GUI thread it asks the installed services; from any other
// thread the box is queued to the GUI thread and IDOK is returned at once, so a worker never
// blocks on the user. Without services installed: IDOK.
int messageBox(const std::string& text, const std::string& caption = {}, BoxButtons buttons = BoxButtons::Ok,
               BoxIcon icon = BoxIcon::None);
int messageBox(StringId text, BoxButtons buttons = BoxButtons::Ok, BoxIcon icon = BoxIcon::None);

// Something the user must answer is up (a box, a modal dialog, a file or colour dialog) for the
// lifetime of the scope. The listener hears when the first scope begins (true) and the last one
// ends (false): a window that stays on top, such as the start-up picture, steps back meanwhile so
// that it never hides the question. GUI thread only; scopes nest.
class ModalScope {
public:
    ModalScope();
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;
};
// One listener at a time (an empty function removes it); set while no scope is open.
void setModalListener(std::function<void(bool up)> listener);
// Whether a scope is open now.
bool modalUp();

// The caption boxes get when the caller gives none (the program's name).
void setDefaultCaption(const std::string& caption);
std::string defaultCaption();

// String table. Entries are registered by the program's resources; ids are unique.
void registerString(StringId id, std::string text);
std::optional<std::string> findString(StringId id);
// The text, or an empty string for an unknown id.
std::string loadString(StringId id);
// The text with every "%1" replaced by `arg`.
std::string formatString1(StringId id, const std::string& arg);

// Holds the wait cursor for its lifetime.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    UiServices* services_;
};

} // namespace zt::ui
