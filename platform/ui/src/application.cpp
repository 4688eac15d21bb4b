#include "ui/application.h"

#include "ui/mainframe.h"
#include "uicore/message.h"
#include "uicore/uiservices.h"
#include "win/registry.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>

#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
#endif

namespace zt::ui {

namespace {

// The type of an event this filter sees. An event posted from another thread (a worker's wake-up,
// a Qt pool thread's call) reaches it through Qt's posted-event queue, whose locking the thread
// sanitizer cannot see, as Qt is not built with it; the type is the event's first read here.
QEvent::Type TypeOf(const QEvent* event)
{
#if defined(__SANITIZE_THREAD__)
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    const QEvent::Type t = event->type();
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    return t;
#else
    return event->type();
#endif
}
// Wakes the GUI thread for queued window messages.
const QEvent::Type kPostedMessages = static_cast<QEvent::Type>(QEvent::registerEventType());
Application* g_app = nullptr;
constexpr const char* kRecentSection = "Recent File List";

bool isInputEvent(QEvent::Type t)
{
    switch (t) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::FocusIn:
    case QEvent::WindowActivate:
        return true;
    default:
        return false;
    }
}

// Whether the focused widget takes the key as its own, as Qt asks before any shortcut: a text
// field, a spin box or an editable combo claims its editing keys (select all, copy, paste, cut,
// undo, Home, End, a word left or right...), other widgets claim none. The widget is asked
// directly, so that this filter does not see the question again.
bool focusClaimsKey(const QKeyEvent& key)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return false;
    QKeyEvent probe(QEvent::ShortcutOverride, key.key(), key.modifiers(), key.nativeScanCode(),
                    key.nativeVirtualKey(), key.nativeModifiers(), key.text(), key.isAutoRepeat(),
                    static_cast<quint16>(key.count()));
    probe.ignore();
    static_cast<QObject*>(focus)->event(&probe);
    return probe.isAccepted();
}
} // namespace

Application::Application(QObject* parent) : QObject(parent)
{
    g_app = this;
    MessageLoop::instance().bindToCurrentThread();
    // Captures nothing that can die before the process: workers may still be waking us late.
    MessageLoop::instance().setWaker([] {
        if (QCoreApplication* app = QCoreApplication::instance())
            QCoreApplication::postEvent(app, new QEvent(kPostedMessages));
    });
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);

    on(cmd::FileNew, [this] { onFileNew(); });
    on(cmd::FileOpen, [this] { onFileOpen(); });
    on(cmd::AppExit, [this] {
        if (mainFrame_)
            mainFrame_->close();
        else
            requestQuit(0);
    });
    onRange(cmd::FileMruFirst, cmd::FileMruLast, [this](CommandId id) {
        const std::size_t i = id.value - cmd::FileMruFirst.value;
        if (i < recent_.size()) {
            const std::string path = recent_[i];
            openDocumentFile(path);
        }
    });
    onUpdateRange(cmd::FileMruFirst, cmd::FileMruLast, [this](CmdUI& ui) {
        ui.enable(ui.id().value - cmd::FileMruFirst.value < recent_.size());
    });
    // Posts queued before the application existed are delivered by the first turn of the loop.
    if (MessageLoop::instance().hasPending() && QCoreApplication::instance())
        QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(kPostedMessages));
}

Application::~Application()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
    // Documents close before the templates that made them go.
    for (auto& t : templates_)
        t->closeAllDocuments();
    templates_.clear();
    if (g_app == this)
        g_app = nullptr;
}

Application* Application::instance() { return g_app; }

DocTemplate* Application::addDocTemplate(std::unique_ptr<DocTemplate> tmpl)
{
    templates_.push_back(std::move(tmpl));
    return templates_.back().get();
}

std::vector<DocTemplate*> Application::docTemplates() const
{
    std::vector<DocTemplate*> out;
    for (const auto& t : templates_)
        out.push_back(t.get());
    return out;
}

Document* Application::onFileNew()
{
    if (templates_.empty())
        return nullptr;
    return templates_.front()->openDocumentFile(std::nullopt);
}

Document* Application::onFileOpen()
{
    UiServices* ui = uiServices();
    if (!ui)
        return nullptr;
    FileDialogRequest req;
    req.title = "Open";
    for (const auto& t : templates_) {
        if (t->filterExtension().empty())
            continue;
        req.filters.push_back({t->filterDescription(), {"*." + t->filterExtension()}});
        if (req.defaultExtension.empty())
            req.defaultExtension = t->filterExtension();
    }
    req.filters.push_back({"All Files (*.*)", {"*.*"}});
    const std::vector<std::string> chosen = ui->fileDialog(req);
    if (chosen.empty())
        return nullptr;
    return openDocumentFile(chosen.front());
}

Document* Application::openDocumentFile(const std::string& path)
{
    if (templates_.empty())
        return nullptr;
    Document* d = templates_.front()->openDocumentFile(path);
    if (d)
        addToRecentFileList(path);
    return d;
}

void Application::loadStdProfileSettings(win::AppProfile* profile, int maxRecent)
{
    profile_ = profile;
    maxRecent_ = std::clamp(maxRecent, 0, static_cast<int>(cmd::FileMruLast.value - cmd::FileMruFirst.value + 1));
    recent_.clear();
    if (!profile_)
        return;
    for (int i = 1; i <= maxRecent_; ++i) {
        std::string p = profile_->getString(kRecentSection, "File" + std::to_string(i));
        // Entries are read back as they were written; a damaged store only loses its blanks.
        if (!p.empty() && std::find(recent_.begin(), recent_.end(), p) == recent_.end())
            recent_.push_back(std::move(p));
    }
}

void Application::addToRecentFileList(const std::string& path)
{
    if (path.empty() || maxRecent_ == 0)
        return;
    std::erase(recent_, path);
    recent_.insert(recent_.begin(), path);
    if (recent_.size() > static_cast<std::size_t>(maxRecent_))
        recent_.resize(maxRecent_);
    saveRecentFiles();
}

void Application::saveRecentFiles()
{
    if (!profile_)
        return;
    auto b = profile_->batch();
    b.deleteSection(kRecentSection);
    for (std::size_t i = 0; i < recent_.size(); ++i)
        b.writeString(kRecentSection, "File" + std::to_string(i + 1), recent_[i]);
    b.commit();
}

void Application::requestIdleUpdate()
{
    if (idlePending_)
        return;
    idlePending_ = true;
    QMetaObject::invokeMethod(this, [this] { runIdlePass(); }, Qt::QueuedConnection);
}

void Application::runIdlePass()
{
    idlePending_ = false;
    ++idlePasses_;
    if (mainFrame_)
        mainFrame_->updateCmdUI();
}

bool Application::pumpPendingEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    MessageLoop::instance().processPending();
    return !quitRequested_;
}

void Application::requestQuit(int code)
{
    quitRequested_ = true;
    quitCode_ = code;
    // Outside the main loop run() answers the request itself. Qt would keep it for the thread
    // until some main loop ran, and every event loop started meanwhile (a modal dialog of a later
    // application in the same process) would end at once.
    if (inMainLoop_)
        QCoreApplication::exit(code);
}

int Application::run()
{
    if (quitRequested_)
        return quitCode_;
    inMainLoop_ = true;
    const int rc = QCoreApplication::exec();
    inMainLoop_ = false;
    return quitRequested_ ? quitCode_ : rc;
}

std::optional<CommandId> Application::acceleratorFor(QObject* watched, QEvent* event) const
{
    if (!mainFrame_ || QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return std::nullopt;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w)
        return std::nullopt;
    // Keys of windows that belong to the main frame (its docks and bars, floating or not).
    QWidget* top = w->window();
    bool ours = false;
    for (QWidget* p = top; p; p = p->parentWidget())
        if (p == mainFrame_) {
            ours = true;
            break;
        }
    if (!ours)
        return std::nullopt;
    auto* key = static_cast<QKeyEvent*>(event);
    const std::optional<CommandId> id = mainFrame_->accelerators().find(*key);
    if (!id || focusClaimsKey(*key))
        return std::nullopt;
    // A disabled or unhandled command leaves the key to the focused widget.
    if (!mainFrame_->queryState(*id).enabled)
        return std::nullopt;
    return id;
}

bool Application::offerToAccelerators(QObject* watched, QEvent* event)
{
    const std::optional<CommandId> id = acceleratorFor(watched, event);
    if (!id)
        return false;
    mainFrame_->execute(*id, 1);
    requestIdleUpdate();
    return true;
}

bool Application::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type t = TypeOf(event);
    if (t == kPostedMessages && watched == QCoreApplication::instance()) {
        MessageLoop::instance().processPending();
        requestIdleUpdate();
        return true;
    }
    if (t == QEvent::Quit && watched == QCoreApplication::instance())
        quitRequested_ = true;
    // Shortcuts (menu mnemonics such as Alt+C) are tried before the key press is delivered; a key
    // of the accelerator table claims the override, so the press comes to the table first.
    if (t == QEvent::ShortcutOverride && watched->isWidgetType() && acceleratorFor(watched, event)) {
        event->accept();
        return true;
    }
    if (t == QEvent::KeyPress && watched->isWidgetType()) {
        if (offerToAccelerators(watched, event))
            return true;
    }
    if (isInputEvent(t) && watched->isWidgetType())
        requestIdleUpdate();
    return QObject::eventFilter(watched, event);
}

} // namespace zt::ui
