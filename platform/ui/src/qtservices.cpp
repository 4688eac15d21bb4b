/*
 * Carries out the program's user-interface services and timers with Qt. QtUiServices registers
 * itself as the current service object, turns requests into Qt dialogs, cursors and launches, and
 * puts the previous services and beep sink back when destroyed. Its dialogs block until answered
 * and return plain values, with file names converted separately from display text. QtTimers maps
 * each pair of window and id to one QTimer and delivers its ticks as Timer messages.
 */
#include "ui/qtservices.h"

#include <cstdio>

#include "ui/application.h"
#include "ui/filedialog.h"
#include "ui/mainframe.h"
#include "uicore/message.h"
#include "win/sinks.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <QUrl>

namespace zt::ui {

namespace {
QString toQt(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }
// Paths go through Qt's file name encoding, while display text is read as Latin-1, one character
// per byte. Mixing the two would spoil paths with non-ASCII letters.
QString pathToQt(const std::string& s) { return QFile::decodeName(QByteArray(s.data(), static_cast<qsizetype>(s.size()))); }
std::string pathFromQt(const QString& s) { return QFile::encodeName(s).toStdString(); }

// Qt reads the patterns from the parentheses, so they are added when absent: "Signal Files" with
// *.sig and *.dat becomes "Signal Files (*.sig *.dat)".
QString filterText(const FileFilter& f)
{
    QStringList pats;
    for (const std::string& p : f.patterns)
        pats << toQt(p);
    QString d = toQt(f.description);
    // The description may already name its patterns ("Signal Files (*.sig)").
    if (d.contains(QLatin1Char('(')))
        return d;
    return QStringLiteral("%1 (%2)").arg(d, pats.join(QLatin1Char(' ')));
}
} // namespace

// previous_ is read before this object installs itself; in the other order it would restore itself
// on destruction.
QtUiServices::QtUiServices(QWidget* owner) : owner_(owner), previous_(uiServices())
{
    setUiServices(this);
    // Beeps come from any thread; the toolkit's beep runs on the GUI thread.
    win::BeepSink old = win::setBeepSink([](unsigned) {
        if (isGuiThread())
            QApplication::beep();
        else
            postTask([] { QApplication::beep(); });
    });
    // The sink that was replaced is kept inside this closure until the destructor puts it back.
    restoreBeep_ = [old = std::move(old)] { win::setBeepSink(old); };
}

QtUiServices::~QtUiServices()
{
    if (restoreBeep_)
        restoreBeep_();
    // Override cursors stack up in the application, so each one still open is popped here;
    // otherwise the wait cursor would outlive this object.
    while (waitDepth_ > 0)
        endWaitCursor();
    // If other services were installed since, they stay in place.
    if (uiServices() == this)
        setUiServices(previous_);
}

int QtUiServices::messageBox(const std::string& text, const std::string& caption, BoxButtons buttons, BoxIcon icon)
{
    QMessageBox box(owner_);
    box.setText(toQt(text));
    box.setWindowTitle(toQt(caption));
    switch (icon) {
    case BoxIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case BoxIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case BoxIcon::Question: box.setIcon(QMessageBox::Question); break;
    case BoxIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case BoxIcon::Information: box.setIcon(QMessageBox::Information); break;
    }
    switch (buttons) {
    case BoxButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case BoxButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case BoxButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case BoxButtons::RetryCancel: box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel); break;
    }
    box.exec();
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Retry: return IDRETRY;
    // Cancel has no case above, so a click on it also arrives here and gives IDCANCEL in the boxes
    // that offer it.
    default:
        // Escape or the window's close: the cancelling answer of the box.
        if (buttons == BoxButtons::Ok)
            return IDOK;
        if (buttons == BoxButtons::YesNo)
            return IDNO;
        return IDCANCEL;
    }
}

std::optional<ColorRef> QtUiServices::chooseColor(ColorRef initial)
{
    // Red sits in the lowest byte: 0x00FF8040 gives red 0x40, green 0x80 and blue 0xFF. The return
    // value is packed in the same order.
    const QColor start(int(initial & 0xFF), int((initial >> 8) & 0xFF), int((initial >> 16) & 0xFF));
    QColorDialog dlg(start, owner_);
    ModalScope up;
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    const QColor c = dlg.selectedColor();
    return ColorRef(c.red()) | (ColorRef(c.green()) << 8) | (ColorRef(c.blue()) << 16);
}

std::optional<std::string> QtUiServices::browseFolder(const std::string& title, const std::string& initialFolder)
{
    QFileDialog dlg(owner_, toQt(title), pathToQt(initialFolder));
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly, true);
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    fitFileDialogColumns(&dlg);
    ModalScope up;
    // A cancelled dialog gives nullopt, which callers can tell apart from a chosen path.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    return pathFromQt(dlg.selectedFiles().front());
}

std::vector<std::string> QtUiServices::fileDialog(const FileDialogRequest& request)
{
    // The dialog may browse anywhere; the process's current folder stays where it was.
    const QString cwd = QDir::currentPath();
    QFileDialog dlg(owner_, toQt(request.title), pathToQt(request.initialFolder));
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    fitFileDialogColumns(&dlg);
    dlg.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (request.save)
        dlg.setFileMode(QFileDialog::AnyFile);
    else
        dlg.setFileMode(request.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    // The Qt option is the negative of the request: it switches the question off.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
    QStringList filters;
    for (const FileFilter& f : request.filters)
        filters << filterText(f);
    if (!filters.isEmpty())
        dlg.setNameFilters(filters);
    if (!request.defaultExtension.empty())
        dlg.setDefaultSuffix(toQt(request.defaultExtension));
    if (!request.initialName.empty())
        dlg.selectFile(pathToQt(request.initialName));
    // Stays empty when the dialog is cancelled; that is the only sign of it the caller gets.
    std::vector<std::string> out;
    ModalScope up;
    if (dlg.exec() == QDialog::Accepted)
        for (const QString& f : dlg.selectedFiles())
            out.push_back(pathFromQt(f));
    // Written back only if browsing changed it, so that relative paths elsewhere keep their
    // meaning.
    if (QDir::currentPath() != cwd)
        QDir::setCurrent(cwd);
    return out;
}

void QtUiServices::showHelp(std::uint32_t context)
{
    if (helpFile_.empty()) {
        // A help command never ends in silence: without a help file the user is told so.
        char text[128];
        std::snprintf(text, sizeof text, "No help file is installed (help topic 0x%X).", context);
        messageBox(text, {}, BoxButtons::Ok, BoxIcon::Information);
        return;
    }
    QUrl url = QUrl::fromLocalFile(pathToQt(helpFile_));
    // The topic is written in lower-case hexadecimal without a prefix: context 26 becomes
    // "context-1a".
    url.setFragment(QStringLiteral("context-%1").arg(context, 0, 16));
    QDesktopServices::openUrl(url);
}

bool QtUiServices::openDocument(const std::string& path)
{
    // An argument list, never a shell command line: the path is passed as it is.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {pathToQt(path)});
}

void QtUiServices::beginWaitCursor()
{
    // Calls nest: the cursor returns to normal only after as many endWaitCursor() calls.
    ++waitDepth_;
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void QtUiServices::endWaitCursor()
{
    // A surplus call is ignored, so it cannot pop an override cursor set by someone else.
    if (waitDepth_ == 0)
        return;
    --waitDepth_;
    QApplication::restoreOverrideCursor();
}

bool QtUiServices::pumpPendingMessages()
{
    // With an Application its own answer is passed on. Without one, Qt's events are handled first,
    // then the message loop's pending messages, and the answer is always true.
    if (Application* app = Application::instance())
        return app->pumpPendingEvents();
    QCoreApplication::processEvents();
    MessageLoop::instance().processPending();
    return true;
}

void QtUiServices::focusMainWindow()
{
    QWidget* main = nullptr;
    if (Application* app = Application::instance())
        main = app->mainFrame();
    // Without an application or main frame the owner takes the focus; if that is null too, nothing
    // happens.
    if (!main)
        main = owner_;
    if (main) {
        main->activateWindow();
        main->setFocus(Qt::OtherFocusReason);
    }
}

// ---- timers ----

QtTimers::QtTimers()
{
    // tickCount() counts milliseconds from this moment, so its values mean something only relative
    // to each other.
    clock_.start();
    // The first instance becomes the program's timers; a later one leaves it in place, and the
    // destructor unregisters only itself.
    if (!timers())
        setTimers(this);
}

QtTimers::~QtTimers()
{
    for (auto& [key, t] : timers_)
        delete t;
    if (timers() == this)
        setTimers(nullptr);
}

void QtTimers::setTimer(WindowHandle target, std::uint32_t id, std::uint32_t ms)
{
    // Setting a timer again under the same window and id replaces it, so the pair never ticks
    // twice and the old QTimer is not lost.
    killTimer(target, id);
    auto* t = new QTimer;
    // An interval of 0 would fire on every pass of the event loop, so the least is 1 ms.
    t->setInterval(static_cast<int>(std::max<std::uint32_t>(ms, 1)));
    QObject::connect(t, &QTimer::timeout, t, [this, target, id] {
        // The window may be gone while its timer still runs; the first tick after that removes the
        // timer instead of sending to it.
        if (!target.isAlive()) {
            killTimer(target, id);
            return;
        }
        send(target, msg::Timer, id, 0);
    });
    // The map owns the timer, which has no parent: killTimer() or the destructor must delete it.
    timers_[{target.toParam(), id}] = t;
    t->start();
}

void QtTimers::killTimer(WindowHandle target, std::uint32_t id)
{
    auto it = timers_.find({target.toParam(), id});
    if (it == timers_.end())
        return;
    // Deletion waits for the event loop, so the timer is stopped now to prevent further ticks
    // until then.
    it->second->stop();
    it->second->deleteLater(); // it may be the timer whose signal is running now
    timers_.erase(it);
}

void QtTimers::singleShot(std::uint32_t ms, std::function<void()> fn)
{
    // Such a shot is not in timers_, so neither killTimer() nor the destructor cancels it. The
    // application object is its context: the call runs on that object's thread and is dropped if
    // it is destroyed first.
    if (fn)
        QTimer::singleShot(static_cast<int>(ms), QCoreApplication::instance(), std::move(fn));
}

std::uint64_t QtTimers::tickCount() const { return static_cast<std::uint64_t>(clock_.elapsed()); }

} // namespace zt::ui
