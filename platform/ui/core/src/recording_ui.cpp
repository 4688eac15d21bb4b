#include "uicore/recording_ui.h"

#include "uicore/message.h"
#include "win/sinks.h"

namespace zt::ui {

namespace {
const char* buttonsName(BoxButtons b)
{
    switch (b) {
    case BoxButtons::Ok: return "OK";
    case BoxButtons::OkCancel: return "OK/Cancel";
    case BoxButtons::YesNo: return "Yes/No";
    case BoxButtons::RetryCancel: return "Retry/Cancel";
    }
    return "?";
}
} // namespace

RecordingUiServices::RecordingUiServices() : previous_(uiServices())
{
    setUiServices(this);
    win::BeepSink old = win::setBeepSink([this](unsigned kind) { recordBeep(kind); });
    // The previous sink is captured by the closure, so the destructor can put it back without
    // keeping it in a member of its own.
    restoreBeep_ = [old = std::move(old)] { win::setBeepSink(old); };
}

RecordingUiServices::~RecordingUiServices()
{
    // The beep sink captured this, so it has to be replaced before the object is gone.
    if (restoreBeep_)
        restoreBeep_();
    // If other services were installed in the meantime, they stay in place.
    if (uiServices() == this)
        setUiServices(previous_);
}

void RecordingUiServices::answerBox(int answer)
{
    std::lock_guard lock(mutex_);
    boxes_.push_back(answer);
}

void RecordingUiServices::answerColor(std::optional<ColorRef> answer)
{
    std::lock_guard lock(mutex_);
    colors_.push_back(answer);
}

void RecordingUiServices::answerFolder(std::optional<std::string> answer)
{
    std::lock_guard lock(mutex_);
    folders_.push_back(std::move(answer));
}

void RecordingUiServices::answerFiles(std::vector<std::string> answer)
{
    std::lock_guard lock(mutex_);
    files_.push_back(std::move(answer));
}

void RecordingUiServices::requestQuit()
{
    std::lock_guard lock(mutex_);
    quit_ = true;
}

std::vector<RecordedCall> RecordingUiServices::calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<RecordedCall> RecordingUiServices::callsOf(RecordedCall::Kind kind) const
{
    std::lock_guard lock(mutex_);
    std::vector<RecordedCall> out;
    for (const auto& c : calls_)
        if (c.kind == kind)
            out.push_back(c);
    return out;
}

std::vector<FileDialogRequest> RecordingUiServices::fileRequests() const
{
    std::lock_guard lock(mutex_);
    return fileRequests_;
}

void RecordingUiServices::clear()
{
    // Only the log is emptied. Queued answers, the quit flag and the wait cursor depth stay as
    // they are.
    std::lock_guard lock(mutex_);
    calls_.clear();
    fileRequests_.clear();
}

bool RecordingUiServices::scriptDone() const
{
    std::lock_guard lock(mutex_);
    // False means that some scripted answers were not asked for, which lets a test notice a dialog
    // that did not appear.
    return boxes_.empty() && colors_.empty() && folders_.empty() && files_.empty();
}

int RecordingUiServices::waitCursorDepth() const
{
    std::lock_guard lock(mutex_);
    return waitDepth_;
}

void RecordingUiServices::record(RecordedCall c)
{
    // record takes the lock itself, so the methods below call it before they lock or after they
    // have unlocked.
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(c));
}

void RecordingUiServices::recordBeep(unsigned kind)
{
    // The beep's kind goes into the last field, which other calls use for their own number, such
    // as the colour, the help context or the wait depth.
    RecordedCall c{RecordedCall::Kind::Beep, {}, {}, BoxButtons::Ok, BoxIcon::None, kind};
    record(std::move(c));
}

int RecordingUiServices::messageBox(const std::string& text, const std::string& caption, BoxButtons buttons,
                                    BoxIcon icon)
{
    record({RecordedCall::Kind::MessageBox, text, caption, buttons, icon, 0});
    // An OK box uses up no scripted answer, so tests queue answers only for boxes that offer a
    // choice.
    if (buttons == BoxButtons::Ok)
        return IDOK; // nothing to decide
    std::lock_guard lock(mutex_);
    // The call is already in the log when this throws, so a test can still see which question was
    // asked.
    if (boxes_.empty()) {
        throw UnscriptedQuestion(std::string("unscripted message box (") + buttonsName(buttons) + "): " + text);
    }
    int a = boxes_.front();
    boxes_.pop_front();
    return a;
}

std::optional<ColorRef> RecordingUiServices::chooseColor(ColorRef initial)
{
    record({RecordedCall::Kind::ChooseColor, {}, {}, BoxButtons::Ok, BoxIcon::None, initial});
    std::lock_guard lock(mutex_);
    if (colors_.empty())
        throw UnscriptedQuestion("unscripted colour dialog");
    // A scripted nullopt is handed back as the answer; only an empty queue throws.
    auto a = colors_.front();
    colors_.pop_front();
    return a;
}

std::optional<std::string> RecordingUiServices::browseFolder(const std::string& title, const std::string& initialFolder)
{
    record({RecordedCall::Kind::BrowseFolder, title, initialFolder, BoxButtons::Ok, BoxIcon::None, 0});
    std::lock_guard lock(mutex_);
    if (folders_.empty())
        throw UnscriptedQuestion("unscripted folder dialog: " + title);
    auto a = folders_.front();
    folders_.pop_front();
    return a;
}

std::vector<std::string> RecordingUiServices::fileDialog(const FileDialogRequest& request)
{
    // The number is 1 for a save dialog and 0 otherwise. The full request is kept separately, in
    // fileRequests_.
    record({RecordedCall::Kind::FileDialog, request.title, request.initialFolder, BoxButtons::Ok, BoxIcon::None,
            request.save ? 1u : 0u});
    std::lock_guard lock(mutex_);
    // Stored before the check for an answer, so that a request which throws is kept as well.
    fileRequests_.push_back(request);
    if (files_.empty())
        throw UnscriptedQuestion("unscripted file dialog: " + request.title);
    auto a = files_.front();
    files_.pop_front();
    return a;
}

void RecordingUiServices::showHelp(std::uint32_t context)
{
    record({RecordedCall::Kind::Help, {}, {}, BoxButtons::Ok, BoxIcon::None, context});
}

bool RecordingUiServices::openDocument(const std::string& path)
{
    record({RecordedCall::Kind::OpenDocument, path, {}, BoxButtons::Ok, BoxIcon::None, 0});
    return true;
}

bool RecordingUiServices::pumpPendingMessages()
{
    // The flag is copied under the lock, which is released before messages run, because their
    // handlers may call back into this object.
    bool quit;
    {
        std::lock_guard lock(mutex_);
        quit = quit_;
    }
    // The log gets 1 for a pump that processes messages and 0 for one that reports quit and leaves
    // the queue alone.
    record({RecordedCall::Kind::Pump, {}, {}, BoxButtons::Ok, BoxIcon::None, quit ? 0u : 1u});
    if (quit)
        return false;
    MessageLoop::instance().processPending();
    return true;
}

void RecordingUiServices::focusMainWindow()
{
    record({RecordedCall::Kind::Focus, {}, {}, BoxButtons::Ok, BoxIcon::None, 0});
}

void RecordingUiServices::beginWaitCursor()
{
    // The depth is taken while locked, so each entry logs the value that its own call produced.
    // Two nested begin and end pairs log 1, 2, 1, 0.
    int depth;
    {
        std::lock_guard lock(mutex_);
        depth = ++waitDepth_;
    }
    record({RecordedCall::Kind::WaitCursor, {}, {}, BoxButtons::Ok, BoxIcon::None, static_cast<std::uint32_t>(depth)});
}

void RecordingUiServices::endWaitCursor()
{
    int depth;
    {
        std::lock_guard lock(mutex_);
        // An end without a begin stays at 0 and is still logged.
        if (waitDepth_ > 0)
            --waitDepth_;
        depth = waitDepth_;
    }
    record({RecordedCall::Kind::WaitCursor, {}, {}, BoxButtons::Ok, BoxIcon::None, static_cast<std::uint32_t>(depth)});
}

} // namespace zt::ui
