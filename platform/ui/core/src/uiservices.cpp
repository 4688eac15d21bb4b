/*
 * Gives the program one entry point for message boxes, wait cursors and texts, and forwards the
 * visible part to whichever service is installed. Message boxes asked for on another thread are
 * posted to the GUI thread. Modal scopes nest through a shared depth counter, and the string table
 * and default caption share one mutex.
 */
#include "uicore/uiservices.h"

#include "uicore/message.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace zt::ui {

namespace {
std::atomic<UiServices*> g_services{nullptr};

std::mutex& tableMutex()
{
    static std::mutex m;
    return m;
}
std::unordered_map<StringId, std::string>& table()
{
    static std::unordered_map<StringId, std::string> t{{str::CommandFailed, "Command failed."}, {str::Ready, "Ready"}};
    return t;
}
int g_modalDepth = 0;
std::function<void(bool)>& modalListener()
{
    static std::function<void(bool)> listener;
    return listener;
}

std::string& captionText()
{
    static std::string c = "Zentrav";
    return c;
}
} // namespace

UiServices* uiServices() { return g_services.load(); }

void setUiServices(UiServices* services) { g_services.store(services); }

int messageBox(const std::string& text, const std::string& caption, BoxButtons buttons, BoxIcon icon)
{
    // The caption is settled now, so a box that is posted keeps the default that was in force when
    // it was requested.
    const std::string cap = caption.empty() ? defaultCaption() : caption;
    if (!isGuiThread()) {
        postTask([text, cap, buttons, icon] {
            if (UiServices* s = uiServices()) {
                ModalScope up;
                s->messageBox(text, cap, buttons, icon);
            }
        });
        // Off the GUI thread the caller does not wait: it gets IDOK at once and the real answer is
        // dropped, so questions that need one must be asked on the GUI thread.
        return IDOK;
    }
    UiServices* s = uiServices();
    if (!s)
        return IDOK;
    ModalScope up;
    return s->messageBox(text, cap, buttons, icon);
}

int messageBox(StringId text, BoxButtons buttons, BoxIcon icon)
{
    return messageBox(loadString(text), std::string(), buttons, icon);
}

// The listener is called through a copy: it may replace itself (a splash that goes with it).
ModalScope::ModalScope()
{
    // Only the outermost scope notifies: with two nested scopes the listener gets true at depth 0
    // to 1 and false at 1 to 0.
    if (g_modalDepth++ == 0)
        if (const std::function<void(bool)> listener = modalListener())
            listener(true);
}

ModalScope::~ModalScope()
{
    if (--g_modalDepth == 0)
        if (const std::function<void(bool)> listener = modalListener())
            listener(false);
}

void setModalListener(std::function<void(bool up)> listener) { modalListener() = std::move(listener); }

bool modalUp() { return g_modalDepth > 0; }

void setDefaultCaption(const std::string& caption)
{
    std::lock_guard lock(tableMutex());
    captionText() = caption;
}

std::string defaultCaption()
{
    std::lock_guard lock(tableMutex());
    return captionText();
}

void registerString(StringId id, std::string text)
{
    std::lock_guard lock(tableMutex());
    // Registering an id again replaces its text, including the built-in ones.
    table()[id] = std::move(text);
}

std::optional<std::string> findString(StringId id)
{
    std::lock_guard lock(tableMutex());
    auto it = table().find(id);
    if (it == table().end())
        return std::nullopt;
    return it->second;
}

// An unknown id gives an empty string; findString tells the two cases apart.
std::string loadString(StringId id) { return findString(id).value_or(std::string()); }

std::string formatString1(StringId id, const std::string& arg)
{
    std::string s = loadString(id);
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Every "%1" is replaced, and the inserted text is not scanned again, so an argument that
        // contains "%1" comes out unchanged. "Open %1?" with "a.txt" gives "Open a.txt?", and a
        // lone "%" at the end is copied.
        if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == '1') {
            out += arg;
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The service is remembered, so the end call goes to the one that got the begin call even if
// another is installed meanwhile.
WaitCursor::WaitCursor() : services_(uiServices())
{
    if (services_)
        services_->beginWaitCursor();
}

WaitCursor::~WaitCursor()
{
    if (services_)
        services_->endWaitCursor();
}

} // namespace zt::ui
