/*
 * Exercises the Qt side of the UI services: message boxes, help, file dialogs, recent files,
 * commands, quitting and timers. Tests of real dialogs arm onModal first and then make the
 * blocking call, because the helper's timer fires inside the dialog's own event loop. Others put a
 * recording or overriding service in its place and check what was asked of it. Most calls go
 * through free functions such as messageBox, post and uiServices, which reach the service object
 * alive at that moment.
 */
#include "uitest.h"

#include "testkit/testkit.h"
#include "ui/qtservices.h"
#include "uicore/recording_ui.h"
#include "win/registry.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zt::ui::test {
namespace {

// Runs `act` on the modal dialog once it is up.
template <class Dialog>
void onModal(std::function<void(Dialog*)> act)
{
    // On the heap because it outlives this function; it goes away after the first matching dialog.
    auto* poll = new QTimer;
    poll->setInterval(2);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        // The cast gives null when no modal widget is up or it is of another type, and polling
        // then goes on.
        if (auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            // Stopped before act runs, so a further tick cannot act a second time while the dialog
            // is closing.
            poll->stop();
            // Deletion is deferred because this lambda belongs to the timer and is still running.
            poll->deleteLater();
            act(d);
        }
    });
    poll->start();
}

TEST(QtServices, MessageBoxAnswers)
{
    Application app;
    QtUiServices ui;
    struct Case {
        BoxButtons buttons;
        QMessageBox::StandardButton click; // NoButton: Escape
        int answer;
    };
    for (Case c : {Case{BoxButtons::Ok, QMessageBox::Ok, IDOK}, Case{BoxButtons::YesNo, QMessageBox::Yes, IDYES},
                   Case{BoxButtons::YesNo, QMessageBox::No, IDNO}, Case{BoxButtons::RetryCancel, QMessageBox::Retry, IDRETRY},
                   Case{BoxButtons::RetryCancel, QMessageBox::NoButton, IDCANCEL},
                   Case{BoxButtons::OkCancel, QMessageBox::Cancel, IDCANCEL}}) {
        QString shownText, shownTitle;
        // The texts are captured by reference, which works because messageBox blocks until the box
        // is closed and both strings are still in scope.
        onModal<QMessageBox>([&, c](QMessageBox* box) {
            shownText = box->text();
            shownTitle = box->windowTitle();
            // reject() is what Escape leads to; for Retry/Cancel the answer then has to be
            // IDCANCEL although no button was clicked.
            if (c.click == QMessageBox::NoButton)
                box->reject();
            else
                box->button(c.click)->click();
        });
        EXPECT_EQ(messageBox("You can't close last display!", "Zentrav", c.buttons, BoxIcon::Warning), c.answer);
        EXPECT_EQ(shownText, "You can't close last display!");
        EXPECT_EQ(shownTitle, "Zentrav");
    }
}

TEST(QtServices, BoxFromWorkerShowsOnGuiThreadThroughTheEventLoop)
{
    Application app;
    RecordingUiServices ui;
    std::atomic<int> answer{0};
    // The join comes before any event is processed, so the worker must get IDOK without waiting
    // for the box. If it waited for the GUI thread, the two would block each other.
    std::thread([&] { answer = messageBox("OLE INIT FAILED.\nProgram will shut down."); }).join();
    EXPECT_EQ(answer, IDOK);
    EXPECT_TRUE(ui.calls().empty());
    // Only Qt's loop runs here: the queued box arrives through the application's wake-up event.
    for (int i = 0; i < 10 && ui.calls().empty(); ++i)
        QCoreApplication::processEvents();
    // Exactly one box, and the assertion also guards the index below.
    ASSERT_EQ(ui.calls().size(), 1u);
    EXPECT_EQ(ui.calls()[0].text, "OLE INIT FAILED.\nProgram will shut down.");
}

// Without a help file a help request says so instead of doing nothing.
TEST(QtServices, HelpWithoutAHelpFileTellsTheUser)
{
    class Boxes : public QtUiServices {
    public:
        // Collects the text instead of opening a box, so showHelp can be checked without a modal
        // loop.
        int messageBox(const std::string& text, const std::string&, BoxButtons, BoxIcon) override
        {
            texts.push_back(text);
            return IDOK;
        }
        std::vector<std::string> texts;
    } services;
    services.showHelp(0x2000F);
    ASSERT_EQ(services.texts.size(), 1u);
    EXPECT_EQ(services.texts[0], "No help file is installed (help topic 0x2000F).");
}

TEST(QtServices, FileDialogKeepsCurrentFolder)
{
    Application app;
    QtUiServices ui;
    testkit::TempDir dir("files");
    testkit::writeFile(dir / "a.sig", "x");
    testkit::writeFile(dir / "b.sig", "y");
    // Remembered because the dialog callback below changes the process-wide folder, and fileDialog
    // has to put it back.
    const QString cwd = QDir::currentPath();

    FileDialogRequest req;
    req.title = "Load Channel";
    req.initialFolder = dir.path().string();
    req.filters = {{"Signal Files (*.sig)", {"*.sig"}}, {"All Files", {"*.*"}}};
    req.multiSelect = true;
    QStringList filtersShown;
    onModal<QFileDialog>([&](QFileDialog* d) {
        filtersShown = d->nameFilters();
        QDir::setCurrent(QString::fromStdString(dir.path().string())); // what a dialog may do behind our back
        // Several names are given to Qt's dialog in one string, each in quotes and separated by a
        // space.
        d->selectFile("\"a.sig\" \"b.sig\"");
        // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog*>(d)->accept();
    });
    const std::vector<std::string> got = ui.fileDialog(req);
    EXPECT_EQ(got, (std::vector<std::string>{(dir / "a.sig").string(), (dir / "b.sig").string()}));
    // The first description already names its pattern and is shown unchanged; "All Files" does
    // not, so " (*.*)" is appended.
    EXPECT_EQ(filtersShown, (QStringList{"Signal Files (*.sig)", "All Files (*.*)"}));
    EXPECT_EQ(QDir::currentPath(), cwd);

    // Save: the default extension is added to a bare name; cancel answers nothing.
    req = {};
    req.save = true;
    req.initialFolder = dir.path().string();
    // Given without a dot: the bare name "setup" comes back as "setup.ini".
    req.defaultExtension = "ini";
    onModal<QFileDialog>([&](QFileDialog* d) {
        d->selectFile("setup");
        static_cast<QDialog*>(d)->accept();
    });
    EXPECT_EQ(ui.fileDialog(req), std::vector<std::string>{(dir / "setup.ini").string()});
    onModal<QFileDialog>([](QFileDialog* d) { d->reject(); });
    EXPECT_TRUE(ui.fileDialog(req).empty());
    EXPECT_EQ(QDir::currentPath(), cwd);
}

TEST(QtServices, RecentFilesKeptInProfile)
{
    MdiFixture fx;
    win::AppProfile profile("Vorn", "Zentrav");
    // Room for four entries. After five files the list is 5, 4, 3, 2 and file 1 has dropped out;
    // adding 3 again moves it to the front without a duplicate, giving 3, 5, 4, 2.
    fx.app->loadStdProfileSettings(&profile, 4);
    for (const char* p : {"/d/1.sig", "/d/2.sig", "/d/3.sig", "/d/4.sig", "/d/5.sig", "/d/3.sig"})
        fx.app->addToRecentFileList(p);
    const std::vector<std::string> expected{"/d/3.sig", "/d/5.sig", "/d/4.sig", "/d/2.sig"};
    EXPECT_EQ(fx.app->recentFiles(), expected);
    // Nothing was saved explicitly, so adding a file must itself write the list to the profile,
    // newest first under File1.
    EXPECT_EQ(profile.getString("Recent File List", "File1"), "/d/3.sig");

    Application other; // a second run reads them back
    other.loadStdProfileSettings(&profile, 4);
    EXPECT_EQ(other.recentFiles(), expected);
}

TEST(QtServices, FileOpenAsksWithTheTemplateFilterAndRemembersTheFile)
{
    MdiFixture fx;
    RecordingUiServices ui;
    fx.tmpl->setFileFilter("Signal Files (*.sig)", "sig");
    // Answers are used up in order: the first open gets this path, the second gets the empty list,
    // which means cancel.
    ui.answerFiles({"/data/run 1.sig"});
    ui.answerFiles({});
    EXPECT_TRUE(fx.main->execute(cmd::FileOpen));
    processAll();
    ASSERT_EQ(ui.fileRequests().size(), 1u);
    const FileDialogRequest req = ui.fileRequests()[0];
    ASSERT_EQ(req.filters.size(), 2u);
    EXPECT_EQ(req.filters[0].description, "Signal Files (*.sig)");
    EXPECT_EQ(req.filters[0].patterns, std::vector<std::string>{"*.sig"});
    EXPECT_EQ(req.defaultExtension, "sig");
    ASSERT_EQ(fx.tmpl->documents().size(), 1u);
    EXPECT_EQ(fx.tmpl->documents()[0]->pathName(), "/data/run 1.sig");
    EXPECT_EQ(fx.app->recentFiles(), std::vector<std::string>{"/data/run 1.sig"});
    // A cancelled dialog opens nothing.
    fx.main->execute(cmd::FileOpen);
    EXPECT_EQ(fx.tmpl->documents().size(), 1u);
    // Both answers are used, which shows that the second command did ask and was cancelled.
    EXPECT_TRUE(ui.scriptDone());
}

TEST(QtServices, FileNewAndQuitPumping)
{
    MdiFixture fx;
    EXPECT_TRUE(fx.main->execute(cmd::FileNew)); // the application handles it
    processAll();
    EXPECT_EQ(fx.tmpl->documents().size(), 1u);
    EXPECT_TRUE(fx.app->pumpPendingEvents());
    // A long operation pumps inside the main loop and meets a quit request there.
    bool pumpAnswer = true;
    // Fires once the main loop below is running, so the quit request and the nested pump both
    // happen inside it.
    QTimer::singleShot(0, [&] {
        fx.app->requestQuit(3);
        pumpAnswer = fx.app->pumpPendingEvents();
    });
    EXPECT_EQ(fx.app->run(), 3) << "the main loop still ends";
    // The pump reports the quit to the long operation without swallowing it, since run still
    // returned 3.
    EXPECT_FALSE(pumpAnswer);
}

TEST(QtServices, AQuitOutsideTheMainLoopEndsNoLaterEventLoop)
{
    // The main window closed (or File > Exit) while no main loop runs: a program that ends before
    // its loop, or one of several applications made in turn in one process.
    {
        MdiFixture fx;
        fx.main->close();
        processAll();
        EXPECT_TRUE(fx.app->quitRequested());
        EXPECT_EQ(fx.app->run(), 0) << "the quit asked for before the loop still ends it";
    }
    // A modal loop after it (a dialog of the next application) runs until it is ended.
    QEventLoop loop;
    // The exit code 7 can come only from this timer, so getting it back shows that the earlier
    // quit did not end the loop.
    QTimer::singleShot(0, &loop, [&] { loop.exit(7); });
    EXPECT_EQ(loop.exec(), 7);
}

TEST(QtServices, PumpThroughServicesSeesQuit)
{
    MdiFixture fx;
    QtUiServices ui(fx.main.get());
    struct Target : MessageTarget {
        int got = 0;
        std::intptr_t onMessage(const Message&) override { return ++got; }
    } t;
    // Posted from another thread and joined at once, so the message is already queued when the
    // pump runs.
    std::thread([&] { post(t.handle(), msg::App + 6, 2); }).join();
    ui.focusMainWindow();
    EXPECT_TRUE(uiServices()->pumpPendingMessages());
    EXPECT_EQ(t.got, 1);
    fx.app->requestQuit(0);
    // With a quit requested the pump answers false, which tells the caller to stop working.
    EXPECT_FALSE(uiServices()->pumpPendingMessages());
}

class Ticker : public MessageTarget {
public:
    int ticks = 0;
    std::intptr_t onMessage(const Message& m) override
    {
        // Counts only timer messages with id 7, the id the test sets.
        if (m.msg == msg::Timer && m.wParam == 7)
            ++ticks;
        return 0;
    }
};

TEST(QtServices, QtTimersDeliverToWindowsUntilKilled)
{
    QtTimers timers;
    // Constructing the object is enough to make it the current timer service.
    ASSERT_EQ(zt::ui::timers(), &timers);
    Ticker t;
    timers.setTimer(t.handle(), 7, 1);
    while (t.ticks < 3)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    timers.killTimer(t.handle(), 7);
    // A snapshot taken after the kill. The 5 ms single shot then leaves a 1 ms timer time for
    // several more ticks, so an unchanged count shows it has stopped.
    const int ticks = t.ticks;
    bool shot = false;
    timers.singleShot(5, [&] { shot = true; });
    while (!shot)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(t.ticks, ticks);
}

} // namespace
} // namespace zt::ui::test
