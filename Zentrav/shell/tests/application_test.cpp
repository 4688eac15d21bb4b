// The application object started in-process on the simulated boards: every way the start-up can
// fail, the first windows and continuous capture, the single-instance rule between two application
// objects, the close sequence with a late refresh thread, and the application's own commands.
#include "shell_sim.h"
#include "modal_script.h"

#include "com/apartment.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/IDirectZentravControl.h"
#include "model/AppProfile.h"
#include "model/ZTFileHelpers.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "panels/ZTChannelPrprtBar.h"
#include "panels/ZTDialogNew.h"
#include "panels/ZTMainTabCtrl.h"
#include "panels/ZTPanelControls.h"
#include "panels/ZTSplitFileSave.h"
#include "shell/CIEDlg.h"
#include "shell/ZTApplication.h"
#include "shell/ZTMainFrame.h"
#include "shell/ZTMenuBar.h"
#include "shell/ZTShellDialogs.h"
#include "shell/ZTSplashWnd.h"
#include "ui/dlgtemplate.h"
#include "shell/ZTMessageLogUi.h"
#include "testkit/reference_image.h"
#include "testkit/testkit.h"
#include "ui/childframe.h"
#include "ui/controls.h"
#include "views/ZTAxChildFrm.h"
#include "views/ZTAxView.h"
#include "views/ZTDecDisplay.h"
#include "views/ZTDisplay.h"
#include "views/ZTZoomDMBDialog.h"
#include "uicore/recording_ui.h"
#include "win/files.h"
#include "win/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using zt::ui::RecordedCall;

// The machine with one step made to fail.
// The transform library the program was built for, and one a minor version before it.
ZTComponentRequirement BuiltFftw()
{
    // The entry is found by its library name, not by its place in the list. If there were none,
    // the {0, 0} below would come back, and the tests that print or compare this version would
    // fail visibly instead of reading past the list.
    for (const ZTComponentRequirement& r : ZTRequiredComponents())
        if (std::string(r.library) == "fftw3f")
            return r;
    return {"fftw3f", 0, 0};
}
ZTComponentRequirement OlderFftw()
{
    ZTComponentRequirement r = BuiltFftw();
    // A minor of 0 cannot be lowered, so the major goes down instead: 3:5 becomes 3:4, and 3:0
    // becomes 2:0. Both results rank below the version built for, and the minor never turns
    // negative.
    if (r.minor > 0)
        --r.minor;
    else
        --r.major;
    return r;
}

// Each start-up step that can fail is an override here. It either fails for its own fault or
// passes the call on to the real step, so a row of the failure test breaks one step and leaves the
// rest genuine. The common controls, the Ctrl key and the screen width never ask the machine:
// their answers are fixed, so a result does not depend on the desk the test runs at.
class TestEnvironment : public ZTStartupEnvironment {
public:
    enum class Fault {
        None, Driver, CommonControls, Font, Mutex, Ole, OldComponents, NarrowScreen, DataObject, GlobalObject,
        SpectrumObject, MainFrame
    };
    // Read anew at each call, so one environment serves a whole table of starts: a test sets the
    // fault between two application objects, and the next start meets it.
    Fault fault = Fault::None;
    bool ctrl = false;

    // With the fault set, the && stops before the real loader runs, so nothing is loaded and the
    // error text stays as the caller passed it.
    bool LoadDriver(std::string* error) override { return fault != Fault::Driver && ZTStartupEnvironment::LoadDriver(error); }
    bool InitCommonControls() override { return fault != Fault::CommonControls; }
    bool IsControlKeyDown() override { return ctrl; }
    bool IsLabelFontInstalled() override { return fault != Fault::Font && ZTStartupEnvironment::IsLabelFontInstalled(); }
    // The real lock is not touched when the fault is set, so no lock is left behind for the next
    // row. The failure row compares the whole box text with kZTTextCreateMutexFailed, so the
    // reason given here must not find its way into the message.
    bool CreateSingleInstanceLock(ZTSingleInstance& lock, std::string* error) override
    {
        if (fault == Fault::Mutex) {
            *error = "injected";
            return false;
        }
        return ZTStartupEnvironment::CreateSingleInstanceLock(lock, error);
    }
    bool InitializeOle() override
    {
        // This fault is placed one level lower than the others: the COM layer is told to fail its
        // next initialisation, and the real InitializeOle then runs into it. That way the real
        // function's own handling of a failure is exercised too.
        if (fault == Fault::Ole)
            zt::com::testing::failNextInitialize(E_FAIL);
        return ZTStartupEnvironment::InitializeOle();
    }
    void GetComponentVersion(const std::string& library, int* major, int* minor) override
    {
        // The real versions are filled in first and then replaced for the one library, so the
        // other libraries still report what is really there and the requirements dialog has a
        // single line to show.
        ZTStartupEnvironment::GetComponentVersion(library, major, minor);
        // The transform library one minor version older than the program was built for.
        if (fault == Fault::OldComponents && library == "fftw3f") {
            *major = OlderFftw().major;
            *minor = OlderFftw().minor;
        }
    }
    // One pixel short of 800 for the fault, and a width the start accepts otherwise, whatever
    // screen the test really has.
    int PrimaryScreenWidth() override { return fault == Fault::NarrowScreen ? 799 : 1024; }
    bool ProbeDataObjectLibrary() override
    {
        return fault != Fault::DataObject && ZTStartupEnvironment::ProbeDataObjectLibrary();
    }
    IGlobal* CreateGlobalObject() override
    {
        // A null pointer is this step's way to report failure, unlike the bool the neighbouring
        // steps give back.
        return fault == Fault::GlobalObject ? nullptr : ZTStartupEnvironment::CreateGlobalObject();
    }
    bool ProbeSpectrumObject() override
    {
        return fault != Fault::SpectrumObject && ZTStartupEnvironment::ProbeSpectrumObject();
    }
    bool LoadMainFrame(ZTMainFrame& frame) override
    {
        return fault != Fault::MainFrame && ZTStartupEnvironment::LoadMainFrame(frame);
    }
};

// Counts what the settings part would do and the activation requests.
class TestApplication : public ZTApplication {
public:
    using ZTApplication::ZTApplication;
    // The counters start at zero with each application object and are never reset, so a test that
    // needs a fresh count makes a new object.
    int saves = 0;
    int restores = 0;
    int activations = 0;
    // Nothing is written; the count alone matters. The close sequence calls this once per pass,
    // which lets the shut-down test read the counter as the number of passes made so far.
    void SaveLastConfiguration() override { ++saves; }
    // The file name and the flag are ignored and no setup is loaded. The answer 0 lets the start
    // go on, as the auto-restore row relies on: it expects one restore and a successful
    // InitInstance.
    int RestoreSetup(const std::string&, bool) override
    {
        ++restores;
        return 0;
    }

protected:
    // Counted first and then handed to the real handler, so the test can check the count and also
    // the effect, the first application's main window being maximised.
    void OnActivateRequest() override
    {
        ++activations;
        ZTApplication::OnActivateRequest();
    }
};

// Looks at the real windows instead of asking an application object, so it also finds a splash
// that its application has forgotten. Visibility is tested as well because a hidden window stays
// in Qt's list of top-level widgets until it is deleted.
bool SplashVisible()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "ZTSplashWnd" && w->isVisible())
            return true;
    return false;
}

// The recording services that also note each box that came while the splash showed: such a box
// would be hidden under it.
class SplashWatchingUi : public zt::ui::RecordingUiServices {
public:
    // The splash is looked for before the call is passed on, at the moment the box would appear.
    // The list belongs to this class, so the inherited clear() does not empty it and a test that
    // reuses the object has to clear both.
    int messageBox(const std::string& text, const std::string& caption, zt::ui::BoxButtons buttons,
                   zt::ui::BoxIcon icon) override
    {
        if (SplashVisible())
            underSplash.push_back(text);
        return RecordingUiServices::messageBox(text, caption, buttons, icon);
    }
    std::vector<std::string> underSplash;
};

// The texts keep the order in which the boxes came; a test that does not clear the recorder
// between starts takes the last one as the newest.
std::vector<std::string> BoxTexts(const zt::ui::RecordingUiServices& ui)
{
    std::vector<std::string> texts;
    for (const RecordedCall& c : ui.callsOf(RecordedCall::Kind::MessageBox))
        texts.push_back(c.text);
    return texts;
}

std::string AutoRestoreEntry()
{
    return ZTAppProfile("Vorn", "Zentrav").GetProfileString("Application", "AutoRestore", "<none>");
}

// The members depend on their order. The temporary folder comes first and is destroyed last, so
// the registry path inside it stays valid while the other members live. The applications are
// locals of the tests and hold a pointer to env_, which outlives them for the same reason.
class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The board is configured first and the call log cleared after it, so the driver-call
        // counts that tests compare with exact numbers, such as one DrevikCloseSystem, start from
        // zero.
        ConfigureSim(SimSystems({"A"}));
        DrevikSimClearCallLog();
    }

    zt::testkit::TempDir dir_{"app"};
    zt::testkit::ScopedEnv registry_{"ZENTRAV_REGISTRY", (dir_ / "registry").string()};
    // No splash time by default, so a finished start leaves no splash showing. The splash-picture
    // test puts a longer time over this one for its own duration.
    zt::testkit::ScopedEnv splash_{kZTTestSplashMs, "0"};
    zt::testkit::ScopedEnv close_{kZTTestCloseAfterMs, std::nullopt};
    SplashWatchingUi ui_;
    TestEnvironment env_;

    // An existing file (so a leading '/' does not make it a switch) that is no signal file.
    std::string BadSignalFile()
    {
        // Written again with the same content at each call, and the path is the same each time.
        // The failure table calls this once for the argument and once for the expected message,
        // and the two must agree.
        zt::testkit::writeFile(dir_ / "bad.sig", "no signal file");
        return (dir_ / "bad.sig").string();
    }
};

// ---- failures ----------------------------------------------------------------------------------

TEST_F(ApplicationTest, EveryFailureShowsItsMessageRemovesTheSplashAndFreesWhatWasBuilt)
{
    using Fault = TestEnvironment::Fault;
    // An empty message list is a check of its own: such a start must fail without any box, as the
    // common-controls and main-frame rows do.
    struct Row {
        const char* what;
        Fault fault;
        std::string sim; // empty: one board
        std::vector<std::string> args;
        bool otherInstance;
        std::vector<std::string> messages;
    };
    const Row rows[] = {
        {"driver missing", Fault::Driver, {}, {}, false, {kZTTextDriverMissing}},
        {"common controls", Fault::CommonControls, {}, {}, false, {}},
        {"label font", Fault::Font, {}, {}, false, {kZTTextComponentsMissing}},
        {"single-instance lock", Fault::Mutex, {}, {}, false, {kZTTextCreateMutexFailed}},
        {"OLE", Fault::Ole, {}, {}, false, {kZTTextOleInitFailed}},
        {"narrow screen", Fault::NarrowScreen, {}, {}, false, {kZTTextLowResolution}},
        {"other instance without window", Fault::None, {}, {}, true, {kZTTextAlreadyRunning}},
        {"data-object buffer", Fault::DataObject, {}, {}, false, {kZTTextComponentsMissing}},
        {"no board", Fault::None, "[simulator]\nsystem_count = -3\n", {}, false, {kZTTextNoResourceService}},
        {"global object", Fault::GlobalObject, {}, {}, false, {kZTTextComponentsMissing}},
        {"spectrum object", Fault::SpectrumObject, {}, {}, false, {kZTTextComponentsMissing}},
        {"main frame", Fault::MainFrame, {}, {}, false, {}},
        {"shell command", Fault::None, {}, {BadSignalFile()}, false,
         {"Cannot load channel.\n" + BadSignalFile() + ": not a signal file"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Set again for each row, because the row without a board leaves a simulator configuration
        // in which the next row could not get past the board search.
        ConfigureSim(row.sim.empty() ? SimSystems({"A"}) : row.sim);
        ui_.clear();
        ui_.underSplash.clear();
        env_.fault = row.fault;
        // Declared outside the application's block, so the lock is held for the whole of the start
        // and the exit, then released at the end of the row. No application stands behind it, so
        // the start finds the lock taken but no window to activate, and has to show the message
        // instead.
        ZTSingleInstance other;
        if (row.otherInstance) {
            ASSERT_EQ(other.Acquire(), ZTSingleInstance::Result::Owner);
        }
        {
            // The inner block destroys the application before the boards are checked, so a board
            // still held by its destructor's time would be noticed.
            TestApplication app(&env_);
            EXPECT_FALSE(app.InitInstance(row.args));
            EXPECT_EQ(BoxTexts(ui_), row.messages);
            // The text after << is evaluated only when the expectation fails, so front() is never
            // called on the empty list of a passing row.
            EXPECT_TRUE(ui_.underSplash.empty()) << ui_.underSplash.front();
            EXPECT_FALSE(app.IsSplashShown());
            EXPECT_FALSE(SplashVisible());
            EXPECT_EQ(app.GetMainFrame(), nullptr);
            EXPECT_EQ(app.Services().GetCardCount(), 0);
            EXPECT_EQ(app.GetGlobalObject(), nullptr);
            EXPECT_TRUE(app.GetSystems().empty());
            // The process-wide services are not left pointing at an application that failed.
            EXPECT_NE(&ZTGetSystemServices(), static_cast<IZTSystemServices*>(&app));
            EXPECT_NE(&ZTGetCaptureServices(), static_cast<IZTCaptureServices*>(&app.Services()));
            // ExitInstance has to work after a start that failed at any step, with no main frame,
            // no cards and no systems, so it runs for each row.
            app.ExitInstance();
        }
        // A row with its own simulator text is the one without a board, where there is nothing to
        // find free.
        if (row.sim.empty()) {
            ExpectAllSystemsFree(1);
        }
    }
}

// What the system requirements dialog showed when a timer found it and clicked its OK button.
struct RequirementsDialogCloser {
    bool shown = false;
    bool splashHidden = false;
    std::string details;
    QTimer timer;
    // Has to exist before InitInstance is called: the dialog runs its own event loop inside that
    // call, so the test gets no turn until it ends. The timer fires within that loop and does the
    // reading and clicking from there.
    RequirementsDialogCloser()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<CIEDlg*>(w);
                // A dialog that is built but not yet shown is passed over; the next tick, 10 ms
                // later, looks again.
                if (!dialog || !dialog->isVisible())
                    continue;
                // Stopped before the click, so no further tick can come upon the same dialog while
                // it is closing and click it twice.
                timer.stop();
                shown = true;
                splashHidden = !SplashVisible();
                // Everything of interest is copied out before the click, since the dialog may be
                // gone once its loop ends.
                details = dialog->itemText(CIEDlg::kDetailsId);
                QWidget* ok = dialog->item(zt::ui::ControlId{zt::ui::kIdOk});
                const QPointF at(ok->rect().center());
                // A press and a release at the same point make the click, since a push button acts
                // on a release inside it. The press reports the left button as held and the
                // release reports none, as a real mouse does.
                QMouseEvent press(QEvent::MouseButtonPress, at, ok->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                                  Qt::NoModifier);
                QApplication::sendEvent(ok, &press);
                QMouseEvent release(QEvent::MouseButtonRelease, at, ok->mapToGlobal(at), Qt::LeftButton,
                                    Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(ok, &release);
                // Leaves the loop at once: the click may have ended windows, and the list being
                // walked still holds plain pointers to them.
                return;
            }
        });
        timer.start(10);
    }
};

TEST_F(ApplicationTest, TooOldSystemComponentsShowTheRequirementsDialogAndEndTheStart)
{
    env_.fault = TestEnvironment::Fault::OldComponents;
    RequirementsDialogCloser closer;
    {
        TestApplication app(&env_);
        EXPECT_FALSE(app.InitInstance({}));
        EXPECT_TRUE(closer.shown);
        EXPECT_TRUE(closer.splashHidden);
        const ZTComponentRequirement built = BuiltFftw(), older = OlderFftw();
        char line[160];
        // If the program was built for 3:3, the line reads "version found 3:2, required 3:3". Both
        // numbers come from the same list the start-up check uses, so the test does not have to
        // change with the library.
        std::snprintf(line, sizeof line, "fftw3f.dll\tversion found %d:%d,\t required %d:%d\n", older.major,
                      older.minor, built.major, built.minor);
        EXPECT_EQ(closer.details, line);
        // The requirements dialog is a window of its own and does not go through the message-box
        // services, so the recorder must stay empty here.
        EXPECT_TRUE(BoxTexts(ui_).empty());
        EXPECT_FALSE(app.IsSplashShown());
        EXPECT_FALSE(SplashVisible());
        EXPECT_EQ(app.GetMainFrame(), nullptr);
        EXPECT_EQ(app.Services().GetCardCount(), 0);
        app.ExitInstance();
    }
    ExpectAllSystemsFree(1);
}

// The libraries the program runs on are those it was built for (or newer of the same major
// version): the real check passes, and each library answers its own version.
TEST(SystemComponents, TheRunningLibrariesMeetWhatTheProgramWasBuiltFor)
{
    const std::vector<ZTComponentRequirement> required = ZTRequiredComponents();
    // Stops the test if the list is not two long, because the indexes 0 and 1 are used below: Qt
    // first, the transform library second.
    ASSERT_EQ(required.size(), 2u);
    EXPECT_EQ(required[0].major, QT_VERSION_MAJOR);
    EXPECT_EQ(required[0].minor, QT_VERSION_MINOR);
    // Compares with the version of the Qt library that is loaded, which qVersion() reports at run
    // time. The two lines above use the macros, which are fixed at compile time.
    EXPECT_EQ(GetDllVersion("Qt6Core"), ZTParseComponentVersion(qVersion()));
    EXPECT_EQ(required[1].major, 3) << "the transform library's version came with the build";
    for (const ZTComponentRequirement& r : required) {
        SCOPED_TRACE(r.library);
        ZTStartupEnvironment env;
        // Values no library has, so a call that left them unset would fail the comparisons.
        int major = -1, minor = -1;
        env.GetComponentVersion(r.library, &major, &minor);
        EXPECT_EQ(major, r.major);
        // The major version must be equal, but a newer minor one is accepted: built for 3:3 and
        // running on 3:5 passes.
        EXPECT_GE(minor, r.minor);
    }
}

TEST(SystemRequirementsDialog, ShowsTheMessageInBoldTheDetailsAndTheLink)
{
    ZTRegisterPanelControls();
    CIEDlg dialog;
    // Set before the dialog is created, and the text is made up: the dialog shows whatever it is
    // given, with no version check of its own.
    dialog.m_strDetails = "Shell32.dll\tversion found 0:0,\t required 4:0\n";
    ASSERT_TRUE(dialog.createModeless()) << dialog.createError();
    EXPECT_EQ(dialog.windowTitle(), "System requirements");
    ASSERT_NE(dialog.GetMessageLabel(), nullptr);
    EXPECT_EQ(dialog.GetMessageLabel()->GetLogFont().lfWeight, zt::gdi::FW_BOLD);
    EXPECT_EQ(dialog.itemText(CIEDlg::kMessageId),
              "Some of the system DLLs are not of required version.\nThe application will be terminated.");
    EXPECT_EQ(dialog.itemText(CIEDlg::kDetailsId), dialog.m_strDetails);
    EXPECT_TRUE(dialog.isItemVisibleTo(CIEDlg::kDetailsId));
    ASSERT_NE(dialog.GetLink(), nullptr);
    EXPECT_TRUE(dialog.GetLink()->IsActive());
    EXPECT_EQ(dialog.GetLink()->GetURL(), (zt::win::executableFolder() / "README.md").string());
    // The dialog was opened modeless, so no loop of its own ends it and the test has to.
    dialog.endDialog(zt::ui::kIdOk);
}

TEST_F(ApplicationTest, AnInstanceEndingAtTheSingleInstanceTestLeavesAutoRestoreAlone)
{
    // A complete run writes AutoRestore at exit, and writes "false" where there was no entry
    // before. An instance that got no further than the lock must not do so, or it would overwrite
    // the "true" that belongs to the instance already running.
    ZTAppProfile("Vorn", "Zentrav").WriteProfileString("Application", "AutoRestore", "true");
    ZTSingleInstance other;
    ASSERT_EQ(other.Acquire(), ZTSingleInstance::Result::Owner);
    {
        TestApplication app(&env_);
        EXPECT_FALSE(app.InitInstance({}));
        app.ExitInstance();
    }
    EXPECT_EQ(AutoRestoreEntry(), "true");
}

// ---- the registry store's problems ----------------------------------------------------------------

TEST_F(ApplicationTest, EachStoreProblemIsToldOnceNamingTheFileAndTheStoreIsKeptOrSetAside)
{
    // The read-only row compares the store with this text byte for byte afterwards, so any
    // rewriting of it, even with the same meaning, counts as a failure.
    const std::string valid = "ZentravRegistry 1\nkey HKCU \"Software\\Vorn\\Zentrav\\Application\"\n"
                              "sz \"AutoRestore\" \"false\"\n";
    // One bad line among another application's keys: only that line is dropped.
    const std::string malformed = "ZentravRegistry 1\nsz \"a value\" \"before any key\"\n"
                                  "key HKCU \"Software\\Halvorn\\Other Tool\"\nsz \"Name\" \"kept\"\n";
    // Conditions root cannot bypass: a plain file where a folder should be, an injected failure.
    zt::testkit::writeFile(dir_ / "plain", "a plain file");
    const struct Row {
        const char* what;
        std::filesystem::path store;
        std::string before;  // the store's bytes at start; empty: no store
        bool readOnly;
        const char* told;    // part of the one message
    } rows[] = {
        {"read-only folder", dir_ / "ro" / "registry", valid, true, "not saved"},
        {"uncreatable folder", dir_ / "plain" / "zentrav" / "registry", "", false, "cannot be made"},
        {"malformed store", dir_ / "bad" / "registry", malformed, false, "is damaged"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The row without a store must skip this: its parent path leads through a plain file, and
        // create_directories would throw there.
        if (!row.before.empty()) {
            std::filesystem::create_directories(row.store.parent_path());
            zt::testkit::writeFile(row.store, row.before);
        }
        // Covers the fixture's registry path for this row only; the end of the loop body puts the
        // earlier one back.
        zt::testkit::ScopedEnv registry("ZENTRAV_REGISTRY", row.store.string());
        if (row.readOnly)
            zt::win::injectSaveFailureForTests(row.store.parent_path(), zt::win::FileError::ReadOnly);
        ui_.clear();
        {
            TestApplication app(&env_);
            ASSERT_TRUE(app.InitInstance({}));
            // Everything the close saves (the bar layout, AutoRestore) meets the same problem:
            // still one message.
            app.GetMainFrame()->close();
            // The close is finished in later passes driven by events, so the test keeps pumping
            // until the application asks to quit. The limit of 30 seconds turns a close that never
            // ends into a failure instead of a hang.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!app.quitRequested() && std::chrono::steady_clock::now() < end) {
                app.pumpPendingEvents();
                QThread::msleep(5);
            }
            ASSERT_TRUE(app.quitRequested());
            app.ExitInstance();
        }
        // The injected failure is tied to the folder and outlives the application, so it is taken
        // back with the same path before the row's files are examined.
        if (row.readOnly)
            zt::win::injectSaveFailureForTests(row.store.parent_path(), zt::win::FileError::None);
        const std::vector<std::string> boxes = BoxTexts(ui_);
        // Exactly one: the problem is met at the start and again by each save at the close, but
        // the user is told once.
        ASSERT_EQ(boxes.size(), 1u) << testing::PrintToString(boxes);
        EXPECT_NE(boxes[0].find(row.store.string()), std::string::npos) << boxes[0];
        EXPECT_NE(boxes[0].find(row.told), std::string::npos) << boxes[0];
        // The rows are told apart by what the store held at first, so the last branch is the
        // uncreatable folder, where the plain file in the way must be untouched.
        if (row.before == valid) {
            EXPECT_EQ(zt::testkit::readFile(row.store), valid);
        } else if (row.before == malformed) {
            // Set aside whole beside the store, which holds this run's settings and every
            // well-formed entry of the damaged file.
            EXPECT_EQ(zt::testkit::readFile(row.store.string() + ".damaged"), malformed);
            const std::string now = zt::testkit::readFile(row.store);
            // The new store has to be in the form the registry itself writes, so that the next
            // start reads it without finding damage again.
            EXPECT_TRUE(zt::win::Registry::canonicalStoreText(now));
            EXPECT_NE(now.find("AutoRestore"), std::string::npos) << now;
            EXPECT_EQ(zt::win::Registry(row.store).getString(zt::win::RegRoot::CurrentUser,
                                                             "Software\\Halvorn\\Other Tool", "Name"),
                      "kept");
            EXPECT_EQ(now.find("before any key"), std::string::npos) << now;
        } else {
            EXPECT_EQ(zt::testkit::readFile(dir_ / "plain"), "a plain file");
        }
        ExpectAllSystemsFree(1);
    }
}

TEST_F(ApplicationTest, TheStartRemovesTemporaryFilesThatKilledSavesLeftBesideTheStore)
{
    // Creates the store, so the start finds an ordinary one with a leftover beside it.
    ASSERT_EQ(ZTAppProfile("Vorn", "Zentrav").WriteProfileString("Application", "AutoRestore", "false"), true);
    // Gives the file name a process number that belongs to no running process: the child ends at
    // once and is collected.
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    // _exit leaves without running exit handlers or flushing copied buffers, which belong to the
    // test process and must not run a second time in the child.
    if (gone == 0)
        ::_exit(0);
    // Until it is waited for, an ended child still occupies its process number and could be taken
    // for a living one.
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::filesystem::path orphan = dir_ / (".registry.tmp-" + std::to_string(gone) + "-killed");
    zt::testkit::writeFile(orphan, std::string(1 << 16, 'x'));
    // Sets both the access and the modification time two minutes back, so the file does not look
    // like a save that is just being written.
    const timespec old[2] = {{std::time(nullptr) - 120, 0}, {std::time(nullptr) - 120, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, orphan.c_str(), old, 0), 0);
    TestApplication app(&env_);
    ASSERT_TRUE(app.InitInstance({}));
    EXPECT_FALSE(std::filesystem::exists(orphan));
    app.ExitInstance();
}

// ---- starts --------------------------------------------------------------------------------------

TEST_F(ApplicationTest, OneBoardGetsOneMaximisedSystemCapturingContinuously)
{
    TestApplication app(&env_);
    ASSERT_TRUE(app.InitInstance({}));
    EXPECT_TRUE(BoxTexts(ui_).empty());
    EXPECT_FALSE(SplashVisible());
    EXPECT_FALSE(app.IsStarting());
    ASSERT_EQ(app.GetSystems().size(), 1u);
    ZTSystem* system = app.GetSystems().front();
    ZTCard* card = app.Services().GetCard(0);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(system->GetCard(), card);
    EXPECT_EQ(GetActiveSystem(), system);
    // The board's channels reached the display through the system.
    ZTDisplay* display = GetActiveDisplay();
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->document(), system);
    EXPECT_EQ(system->GetChannelCount(), 2);
    EXPECT_EQ(display->GetTraceList().size(), 2u);
    EXPECT_TRUE(card->GetControl()->IsContinuous());
    EXPECT_EQ(app.restores, 0);
    ASSERT_EQ(app.GetMainFrame()->childFrames().size(), 1u);
    EXPECT_TRUE(app.GetMainFrame()->childFrames().front()->isMaximized());
    EXPECT_TRUE(app.GetMainFrame()->isVisible());
    // The process-wide services are the application's.
    EXPECT_EQ(&ZTGetSystemServices(), static_cast<IZTSystemServices*>(&app));
    EXPECT_EQ(&ZTGetCaptureServices(), static_cast<IZTCaptureServices*>(&app.Services()));
    app.ExitInstance();
    EXPECT_EQ(AutoRestoreEntry(), "false");
    // Exactly one close for the one board: none would leave it held, and a second would mean that
    // two owners think they have to release it.
    EXPECT_EQ(DrevikSimCallCount("DrevikCloseSystem"), 1u);
    ExpectAllSystemsFree(1);
}

TEST_F(ApplicationTest, TwoBoardsAreTiledSideBySideAndBothCapture)
{
    ConfigureSim(SimSystems({"A", "B"}));
    TestApplication app(&env_);
    ASSERT_TRUE(app.InitInstance({}));
    ASSERT_EQ(app.GetSystems().size(), 2u);
    for (int slot = 0; slot < 2; ++slot)
        EXPECT_TRUE(app.Services().GetCard(slot)->GetControl()->IsContinuous()) << slot;
    EXPECT_EQ(app.Services().GetContinuousCaptureDelay(), 80u);
    const std::vector<zt::ui::ChildFrame*> children = app.GetMainFrame()->childFrames();
    ASSERT_EQ(children.size(), 2u);
    for (zt::ui::ChildFrame* child : children)
        EXPECT_FALSE(child->isMaximized());
    const QRect a = children[0]->geometryInArea(), b = children[1]->geometryInArea();
    EXPECT_EQ(a.top(), b.top());
    // QRect::right() is the last column inside the rectangle, so windows that touch pass: one from
    // 0 with a width of 500 has its right edge at 499, and its neighbour starts at 500. The check
    // also fixes the order, the first board's window being on the left.
    EXPECT_LE(a.right(), b.left());
    app.ExitInstance();
    ExpectAllSystemsFree(2);
}

// The SuperRes bits on the tool bar are those of the board whose display is active: switching
// between a 12-bit and a 14-bit board's displays refills the list, and a pick applies a factor of
// the active board's list to that board only.
TEST_F(ApplicationTest, TheSuperResBitsFollowTheBoardOfTheActiveDisplay)
{
    // Written out by hand because the two boards need different sample widths: system 1 gets 12
    // bits and system 2 gets 14.
    std::string sim = "[simulator]\npace = fast\nsystem_count = 2\n";
    for (int i : {1, 2})
        sim += "[system " + std::to_string(i) + "]\nname = \"" + (i == 1 ? "Twelve" : "Fourteen") +
               "\"\nchannels = 2\nmemory = 64Ki\nsample_bits = " + (i == 1 ? "12" : "14") + "\n";
    ConfigureSim(sim);
    TestApplication app(&env_);
    ASSERT_TRUE(app.InitInstance({}));
    ZTMainFrame* frame = app.GetMainFrame();
    auto* combo = frame->findChild<QComboBox*>("SuperResBits");
    ASSERT_NE(combo, nullptr);
    // Both boards stop capturing first, so the factor changes below do not mix with a capture
    // still under way.
    for (ZTSystem* s : app.GetSystems())
        s->StopCapture();
    // Activation may take effect only after further events, so this pumps them for up to 30
    // seconds. The answer is the state at the end, not whether the time ran out.
    const auto activeIs = [&](ZTSystem* system) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (frame->GetActiveSystem() != system && std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return frame->GetActiveSystem() == system;
    };
    // The first round picks a factor of 2 on each board after finding the list at its first item;
    // the second round must find each board at its second item. The second board still showing
    // item 0 in the first round proves that the first board's pick did not spread.
    for (int round = 0; round < 2; ++round) {
        for (zt::ui::ChildFrame* child : frame->childFrames()) {
            auto* system = dynamic_cast<ZTSystem*>(child->view()->document());
            ASSERT_NE(system, nullptr);
            ZTCard* card = system->GetCard();
            SCOPED_TRACE(std::to_string(card->GetSampleBits()) + " bits");
            frame->activateChild(child);
            ASSERT_TRUE(activeIs(system));
            const std::vector<std::string> items =
                ZTSuperResItems(card->GetSampleBits(), card->GetPostTriggerSize() + card->GetPreTriggerSize());
            ASSERT_GT(items.size(), 1u);
            ASSERT_EQ(combo->count(), static_cast<int>(items.size()));
            for (int i = 0; i < combo->count(); ++i)
                EXPECT_EQ(combo->itemText(i).toStdString(), items[static_cast<size_t>(i)]);
            EXPECT_EQ(combo->currentIndex(), round == 0 ? 0 : 1) << "the board's own factor";
            if (round == 0) {
                // The operator picks the list's second item: a factor of 2, for this board alone.
                ZTCard* other = nullptr;
                for (ZTSystem* s : app.GetSystems())
                    if (s != system)
                        other = s->GetCard();
                const uint32_t otherFactor = other->GetSuperResFactor();
                combo->setCurrentIndex(1);
                // Qt sends activated for a choice by the user, not for setCurrentIndex, so the
                // signal is given by hand to stand for the pick.
                emit combo->activated(1);
                QCoreApplication::processEvents();
                EXPECT_EQ(card->GetSuperResFactor(), 2u);
                EXPECT_EQ(other->GetSuperResFactor(), otherFactor);
            }
        }
    }
    app.ExitInstance();
    ExpectAllSystemsFree(2);
}

TEST_F(ApplicationTest, AutoRestoreRestoresWithoutCaptureUnlessCtrlOrDefaultSkipIt)
{
    struct Row {
        const char* what;
        std::string autoRestore;
        bool ctrl;
        std::vector<std::string> args;
        int restores;
        bool capture;
    };
    const Row rows[] = {
        {"no auto-restore", "false", false, {}, 0, true},
        {"auto-restore", "true", false, {}, 1, false},
        {"auto-restore with Ctrl", "true", true, {}, 0, false},
        {"auto-restore with /default", "true", false, {"/default"}, 0, false},
        {"Ctrl alone", "false", true, {}, 0, true},
    };
    // The capture column follows the stored entry, not the restore count: with "true" in the
    // registry the start does not begin capturing, even where Ctrl or /default skips the restore
    // itself. Ctrl without auto-restore changes nothing.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ConfigureSim(SimSystems({"A"}));
        // Written before the application object is made, since the entry is read during the start.
        ZTAppProfile("Vorn", "Zentrav").WriteProfileString("Application", "AutoRestore", row.autoRestore);
        env_.ctrl = row.ctrl;
        TestApplication app(&env_);
        ASSERT_TRUE(app.InitInstance(row.args));
        EXPECT_EQ(app.restores, row.restores);
        EXPECT_EQ(app.Services().GetCard(0)->GetControl()->IsContinuous(), row.capture);
        app.ExitInstance();
        // Read at start, written back unchanged at exit.
        EXPECT_EQ(AutoRestoreEntry(), row.autoRestore);
    }
}

TEST_F(ApplicationTest, ACommandLineFileIsOpenedInsteadOfASystemPerBoard)
{
    TestApplication app(&env_);
    // No signal file: the open fails, so the start fails (and the board stays free).
    EXPECT_FALSE(app.InitInstance({BadSignalFile(), "second.sig"}));
    // The parsed command line can still be read after the failed start, and it shows a file open
    // and not the new system per board that a start without arguments asks for.
    EXPECT_EQ(app.GetCommandLine().shellCommand, ZTCommandLineInfo::FileOpen);
    app.ExitInstance();
    ExpectAllSystemsFree(1);
}

// A header of 512 bytes with the version text and the check word (26 at byte 285) given.
std::string Header(const std::string& magic, uint16_t check)
{
    std::string h(512, '\0');
    // Overwrites as many bytes as the text is long, so the header keeps its 512 bytes and the rest
    // stays zero.
    h.replace(0, magic.size(), magic);
    // The low byte comes first: a check word of 26 puts 0x1A at byte 285 and 0 at byte 286.
    h[285] = static_cast<char>(check & 0xFF);
    h[286] = static_cast<char>(check >> 8);
    return h;
}

TEST_F(ApplicationTest, ACommandLineFileThatCannotBeLoadedIsNamedWithTheReasonAndEndsTheStart)
{
    struct Row {
        const char* file;
        std::string content; // empty: the file does not exist
        const char* reason;
    };
    // The rows reach further into the loader one after another: no file, no version text, the text
    // but too few bytes, a full header without the check word, a good check word with an unknown
    // version, and finally a known version whose remaining fields are all zero.
    const Row rows[] = {
        {"missing.sig", "", "file not found"},
        {"notes.txt", "some notes\n", "not a signal file"},
        {"short.sig", "ZT V.3.00", "not a signal file"},
        {"nocheck.sig", Header("ZT V.3.00", 0), "not a signal file"},
        {"future.sig", Header("ZT V.9.99", 26), "unsupported signal-file version"},
        {"empty.sig", Header("ZT V.3.00", 26), "damaged header"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string path = (dir_ / row.file).string();
        if (!row.content.empty())
            zt::testkit::writeFile(dir_ / row.file, row.content);
        // The recorder is not cleared between rows, so the test counts from here and expects
        // exactly one more box.
        const size_t before = BoxTexts(ui_).size();
        TestApplication app(&env_);
        EXPECT_FALSE(app.InitInstance({path}));
        const std::vector<std::string> boxes = BoxTexts(ui_);
        ASSERT_EQ(boxes.size(), before + 1);
        EXPECT_NE(boxes.back().find("Cannot load channel."), std::string::npos) << boxes.back();
        EXPECT_NE(boxes.back().find(path + ": " + row.reason), std::string::npos) << boxes.back();
        EXPECT_FALSE(SplashVisible());
        app.ExitInstance();
        // The application object still exists at this point, so it is ExitInstance that must have
        // released the board, not the destructor.
        ExpectAllSystemsFree(1);
    }
}

// ---- single instance -----------------------------------------------------------------------------

TEST_F(ApplicationTest, ASecondApplicationActivatesTheFirstUnlessSeveralInstancesAreAllowed)
{
    ConfigureSim(SimSystems({"A", "B"}));
    struct Row {
        const char* what;
        std::vector<std::string> first;
        std::vector<std::string> second;
        bool secondStarts;
    };
    // The first application takes board 1 only, which leaves board 2 for a second one.
    // /multiinstance alone lets the second start on it; together with /cardindex the second start
    // is refused and activates the first, although board 2 is free.
    const Row rows[] = {
        {"plain", {"/cardindex:1"}, {}, false},
        {"multiinstance", {"/cardindex:1"}, {"/multiinstance"}, true},
        {"multiinstance with cardindex", {"/cardindex:1"}, {"/multiinstance", "/cardindex:2"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ConfigureSim(SimSystems({"A", "B"}));
        ui_.clear();
        TestApplication first(&env_);
        ASSERT_TRUE(first.InitInstance(row.first));
        // The driver's call log runs on through all rows, so the check compares with the count
        // from just before the second start instead of with zero.
        const uint64_t closesBefore = DrevikSimCallCount("DrevikCloseSystem");
        {
            // The second application is gone before the first is examined and closed, so its
            // clean-up is shown not to disturb the one still running.
            TestApplication second(&env_);
            EXPECT_EQ(second.InitInstance(row.second), row.secondStarts);
            if (!row.secondStarts) {
                EXPECT_EQ(second.GetMainFrame(), nullptr);
                EXPECT_EQ(DrevikSimCallCount("DrevikCloseSystem"), closesBefore); // it opened nothing
            } else {
                // The first application holds board 1, so just one board is left for this one to
                // open.
                EXPECT_EQ(second.Services().GetCardCount(), 1);
            }
            second.ExitInstance();
        }
        EXPECT_TRUE(BoxTexts(ui_).empty());
        EXPECT_EQ(first.activations, row.secondStarts ? 0 : 1);
        if (!row.secondStarts) {
            EXPECT_TRUE(first.GetMainFrame()->isMaximized());
        }
        first.ExitInstance();
        ExpectAllSystemsFree(2);
    }
}

// ---- shut-down -----------------------------------------------------------------------------------

TEST_F(ApplicationTest, ClosingWaitsForALateRefreshThreadInShortPasses)
{
    TestApplication app(&env_);
    ASSERT_TRUE(app.InitInstance({}));
    ZTSystem* system = app.GetSystems().front();
    ASSERT_TRUE(system->IsRefreshThreadRunning());

    // Every way out of the refresh thread's cycle passes the wait-list lock, and its waits take
    // the lock again after each slice. Held for a few slices before the close, the lock keeps
    // the thread alive until the test lets go (or gives up waiting, so nothing can hang here).
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    // The thread uses locals of the test by reference and has to be joined before any early
    // return, or the std::thread destructor would end the process. That is why the checks up to
    // the join are EXPECT and not ASSERT.
    std::thread holder([&] {
        zt::win::CriticalSectionLock lock(system->GetWaitListLock());
        held = true;
        // Longer than the 60 seconds of the first pumping below, so the lock is not given up while
        // the test still counts passes.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!release && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    // Without this wait the close could begin before the holder has the lock, and the refresh
    // thread might end at once.
    while (!held)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * ZTApplication::kCloseJoinSliceMs));

    // Returns before the close is complete: the passes go on as events, which the pumping below
    // delivers.
    app.GetMainFrame()->close();
    auto pumpUntil = [&app](const std::function<bool()>& done, int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done() && std::chrono::steady_clock::now() < end) {
            app.pumpPendingEvents();
            QThread::msleep(5);
        }
    };
    pumpUntil([&app] { return app.saves >= 3; }, 60);
    EXPECT_FALSE(app.quitRequested()); // still waiting for the refresh thread
    release = true;
    pumpUntil([&app] { return app.quitRequested(); }, 60);
    holder.join();
    ASSERT_TRUE(app.quitRequested());
    EXPECT_GE(app.saves, 4); // one per pass: three while the thread was held, then the last
    EXPECT_EQ(app.GetClosingNoticeCount(), 1);
    int notices = 0;
    // Each comparison adds 0 or 1, so this counts the visible notices. Several passes have gone
    // by, yet the notice must have been put up once and not once per pass.
    for (QWidget* w : QApplication::topLevelWidgets())
        notices += qobject_cast<CClosingDlg*>(w) != nullptr && w->isVisible();
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(app.GetSystems().empty()); // the framework's close took the documents
    app.ExitInstance();
    EXPECT_EQ(DrevikSimCallCount("DrevikCloseSystem"), 1u);
    EXPECT_EQ(AutoRestoreEntry(), "false");
    ExpectAllSystemsFree(1);
}

// ---- commands and texts --------------------------------------------------------------------------

TEST_F(ApplicationTest, ApplicationCommands)
{
    TestApplication app(&env_);
    ASSERT_TRUE(app.InitInstance({}));
    // The route holds the application object alone, so a command that is answered here is answered
    // by it and not by a frame or a view.
    zt::ui::StaticRouter route({&app});
    ui_.clear();

    EXPECT_TRUE(route.queryState(zt::ui::CommandId{32966}).enabled); // Save Setup
    EXPECT_TRUE(route.queryState(zt::ui::CommandId{32967}).enabled); // Load Setup

    // New Channel, Display opens the New dialog with its three tabs; Cancel ends it.
    std::vector<std::string> tabs;
    // The command below does not return while the dialog is open, so the dialog is read and
    // cancelled from a timer that fires inside its loop.
    QTimer newPoll;
    QObject::connect(&newPoll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = dynamic_cast<ZTDialogNew*>(w);
            if (!dialog || !dialog->isVisible())
                continue;
            newPoll.stop();
            EXPECT_EQ(dialog->ChannelKinds(), 1u);
            EXPECT_EQ(dialog->PaneSet(), 31u);
            for (int i = 0; i < dialog->Tabs()->tabCount(); ++i)
                tabs.push_back(dialog->Tabs()->tabControl()->itemText(i));
            dialog->onCancel();
        }
    });
    newPoll.start(10);
    EXPECT_TRUE(route.execute(zt::ui::CommandId{32915}));
    // Stops the timer also when no dialog ever came up, so it cannot fire later in the test. The
    // tab list would then be empty and the next comparison would fail.
    newPoll.stop();
    EXPECT_EQ(tabs, (std::vector<std::string>{"Channel", "Parameter", "Analysis"}));
    EXPECT_FALSE(ZTDialogNew::IsOpen());
    // Nothing was asked of the user; the AutoSave pane's folder scan holds the wait cursor.
    for (const zt::ui::RecordedCall& c : ui_.calls())
        EXPECT_EQ(c.kind, zt::ui::RecordedCall::Kind::WaitCursor) << c.text;

    // The menu bar is the program's own, with the menus it always had.
    ZTMainFrame* frame = app.GetMainFrame();
    ASSERT_NE(frame, nullptr);
    auto* bar = qobject_cast<ZTMenuBar*>(frame->menuBar());
    ASSERT_NE(bar, nullptr);
    QStringList titles;
    // Entries without a menu are left out, and the mnemonic mark is removed, so "&File" is
    // compared as "File".
    for (QAction* a : bar->actions())
        if (a->menu())
            titles << a->text().remove('&');
    EXPECT_TRUE(titles.contains("File") && titles.contains("Help")) << titles.join(",").toStdString();
    bool aboutInMenu = false;
    // The search goes down through the whole tree of children, so the command is found in
    // whichever menu holds it.
    for (QAction* a : bar->findChildren<QAction*>())
        aboutInMenu = aboutInMenu || zt::ui::actionCommand(a) == zt::ui::cmd::AppAbout;
    EXPECT_TRUE(aboutInMenu);

    // Help > About runs the About box modally; a timer reads and closes it once it is up.
    std::string version;
    bool aboutSeen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget())) {
            aboutSeen = true;
            version = about->itemText(CAboutDlg::kVersionId);
            poll.stop();
            about->endDialog(zt::ui::kIdOk);
        }
    });
    poll.start();
    EXPECT_TRUE(route.execute(zt::ui::cmd::AppAbout));
    EXPECT_TRUE(aboutSeen);
    EXPECT_EQ(version, GetVersionText(false));
    EXPECT_TRUE(BoxTexts(ui_).empty());

    for (zt::ui::CommandId id : {zt::ui::cmd::Help, zt::ui::cmd::DefaultHelp, zt::ui::cmd::HelpFinder}) {
        ui_.clear();
        EXPECT_TRUE(route.execute(id));
        const std::vector<RecordedCall> help = ui_.callsOf(RecordedCall::Kind::Help);
        ASSERT_EQ(help.size(), 1u);
        // The help topic is 0x10000 plus the command's number: a command 100 would ask for topic
        // 65636.
        EXPECT_EQ(help.front().value, 0x10000u + id.value);
    }

    // File New again makes nothing: every board has its system.
    EXPECT_TRUE(route.execute(zt::ui::cmd::FileNew));
    EXPECT_EQ(app.GetSystems().size(), 1u);
    app.ExitInstance();
}

TEST_F(ApplicationTest, WithoutTheSplashPictureTheStartGoesOnWithoutASplash)
{
    // Covers the fixture's "0" for this test. A minute is long enough for the splash to be still
    // up when the first start is checked.
    zt::testkit::ScopedEnv keep{kZTTestSplashMs, "60000"};
    ZTRegisterShellResources();
    // Kept so that it can be put back at the end: the picture table is shared by the whole
    // process, and later tests expect their splash.
    const QImage picture = zt::ui::findBitmap(ZTSplashWnd::kBitmapId);
    {
        TestApplication app(&env_);
        ASSERT_TRUE(app.InitInstance({}));
        EXPECT_TRUE(app.IsSplashShown());
        EXPECT_TRUE(SplashVisible());
        app.ExitInstance();
    }
    // An empty image takes the place of the picture. The second start must still see it empty, so
    // registering the resources during a start must not bring the picture back.
    zt::ui::registerBitmap(ZTSplashWnd::kBitmapId, QImage());
    {
        TestApplication app(&env_);
        EXPECT_TRUE(app.InitInstance({}));
        EXPECT_FALSE(app.IsSplashShown());
        EXPECT_FALSE(SplashVisible());
        app.ExitInstance();
    }
    zt::ui::registerBitmap(ZTSplashWnd::kBitmapId, picture);
}

TEST_F(ApplicationTest, ImageListsHoldTheFixedPicturesAndTwoPerWaveformParameter)
{
    TestApplication app(&env_);
    ASSERT_TRUE(app.InitInstance({}));
    EXPECT_EQ(app.GetImageList(ZTImageList::Boards).GetImageCount(), 30);
    EXPECT_EQ(app.GetImageList(ZTImageList::Small).GetImageCount(), 8);
    EXPECT_EQ(app.GetImageList(ZTImageList::CheckMarks).GetImageCount(), 3);
    EXPECT_EQ(app.GetImageList(ZTImageList::CheckMarks).GetImageSize().cx, 13);
    // Sixteen fixed pictures and two for each waveform parameter: with 20 parameters the list
    // holds 56.
    EXPECT_EQ(app.GetImageList(ZTImageList::Tree).GetImageCount(), 16 + 2 * app.GetWaveformParameterCount());
    // The selected form of a board icon differs from the plain one.
    const zt::ui::ImageList& boards = app.GetImageList(ZTImageList::Boards);
    // The pictures lie in pairs, the plain form and the selected form right after it, so 0 and 1
    // are the same icon in its two states.
    EXPECT_NE(boards.image(0), boards.image(1));
    EXPECT_NE(app.GetGlobalObject(), nullptr);
    app.ExitInstance();
    EXPECT_EQ(app.GetGlobalObject(), nullptr);
}

TEST_F(ApplicationTest, ChannelTabsShowTheirPicturesFromTheBoardIcons)
{
    TestApplication app(&env_);
    ASSERT_TRUE(app.InitInstance({}));
    ZTDisplay* display = GetActiveDisplay();
    ASSERT_NE(display, nullptr);
    ZTChannel* ch1 = app.GetSystems().front()->GetChannelAt(0);
    ZTChannelsPrprtBar* bar = app.GetMainFrame()->GetChannelsBar();
    ASSERT_NE(bar, nullptr);
    bar->SetActiveView(display, true);
    ZTMainTabCtrl* tabs = bar->GetTabCtrl();
    ASSERT_EQ(tabs->getItemCount(), 3); // " All ", Ch 01, Ch 02
    EXPECT_EQ(tabs->itemImage(0), kZTAllTabImage);
    EXPECT_EQ(tabs->itemImage(1), ch1->GetObjectKind());
    tabs->setCurSel(1);
    QCoreApplication::processEvents();

    // Each tab draws its picture (the selected one the picture after it) at its left; where the
    // picture is masked the button face shows.
    const zt::ui::ImageList& boards = app.GetImageList(ZTImageList::Boards);
    const QImage shot = tabs->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int i = 0; i < tabs->getItemCount(); ++i) {
        // The selected tab uses the second picture of its pair: a tab whose image is 4 draws 4, or
        // 5 when it is selected.
        const int index = tabs->itemImage(i) + (i == tabs->getCurSel() ? 1 : 0);
        ASSERT_GE(tabs->itemImage(i), 0) << i;
        ASSERT_LT(index, boards.GetImageCount()) << i;
        const QImage picture = boards.image(index).convertToFormat(QImage::Format_ARGB32);
        const QPoint at = tabs->itemRect(i).topLeft() + QPoint(ZTMainTabCtrl::kImageIndent, 0);
        int inked = 0, matching = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb c = picture.pixel(x, y) & 0xFFFFFF;
                // Transparent pixels are skipped because the button face shows through them. White
                // ones are not counted as ink either.
                if (qAlpha(picture.pixel(x, y)) == 0 || c == 0xFFFFFF)
                    continue;
                ++inked;
                matching += (shot.pixel(at.x() + x, at.y() + y) & 0xFFFFFF) == c;
            }
        // Without a minimum, an empty picture would pass the next check with 0 equal to 0.
        EXPECT_GT(inked, 20) << i;
        EXPECT_EQ(matching, inked) << "tab " << i << " image " << index;
    }
    app.ExitInstance();
}

TEST_F(ApplicationTest, TheKeptSpectrumTemplateMakesSpectrumViewsOnTheSystem)
{
    TestApplication app(&env_);
    ASSERT_TRUE(app.InitInstance({}));
    ZTSystem* system = app.GetSystems().front();
    ui_.clear();
    // No new document is made: the view is attached to the system that is passed in, which the
    // document checks below confirm.
    zt::ui::View* view = app.GetMainFrame()->NewSpectrumView(system);
    ASSERT_NE(view, nullptr);
    EXPECT_NE(dynamic_cast<ZTAxView*>(view), nullptr);
    EXPECT_NE(dynamic_cast<ZTAxChildFrm*>(view->frame()), nullptr);
    EXPECT_EQ(view->document(), system);
    EXPECT_TRUE(BoxTexts(ui_).empty()); // the spectrum control was created
    // The spectrum view belongs to the system document, which the full-display template made.
    EXPECT_EQ(app.GetSpectrumTemplate()->documents().size(), 0u);
    EXPECT_EQ(app.GetSystems().size(), 1u);
    app.ExitInstance();
    ExpectAllSystemsFree(1);
}

// Window > Status Bar hides and shows the active spectrum frame's own status bar, its check
// following.
TEST_F(ApplicationTest, WindowStatusBarTogglesTheSpectrumFramesBar)
{
    TestApplication app(&env_);
    ASSERT_TRUE(app.InitInstance({}));
    ZTSystem* system = app.GetSystems().front();
    ZTMainFrame* frame = app.GetMainFrame();
    zt::ui::View* view = frame->NewSpectrumView(system);
    ASSERT_NE(view, nullptr);
    auto* spectrumFrame = dynamic_cast<ZTAxChildFrm*>(view->frame());
    ASSERT_NE(spectrumFrame, nullptr);
    // Window > Status Bar acts on the active frame, so the spectrum frame has to be in front; the
    // display's frame was there first.
    frame->activateChild(spectrumFrame);
    QCoreApplication::processEvents();
    ASSERT_EQ(frame->activeView(), view);
    QMenu* window = nullptr;
    // The loop ends when menuBarPopup answers null for an index past the last menu.
    for (int i = 0; QMenu* m = frame->menuBarPopup(i); ++i)
        if (m->title() == "&Window")
            window = m;
    ASSERT_NE(window, nullptr);
    QAction* item = nullptr;
    for (QAction* a : window->actions())
        if (zt::ui::actionCommand(a).value == 32939)
            item = a;
    ASSERT_NE(item, nullptr) << "Window > Status Bar";
    EXPECT_EQ(item->text(), "Status &Bar");
    // The value is the state expected after the click. The bar is visible at first, so the item
    // starts out checked and the first click hides it; the second round begins unchecked and shows
    // the bar again.
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown again" : "hidden");
        // The menu is never really opened. The signal is sent by hand because the enabled state
        // and the check mark are brought up to date when a menu is about to show.
        emit window->aboutToShow();
        ASSERT_TRUE(item->isEnabled());
        EXPECT_EQ(item->isChecked(), !shown);
        item->trigger();
        emit window->aboutToHide();
        QCoreApplication::processEvents();
        EXPECT_EQ(spectrumFrame->GetStatusBar()->isVisible(), shown);
    }
    app.ExitInstance();
}

// File > "Save Signal Files Directory..." on the running program: the dialog by control id, then
// the set of every board channel written to disk after the free-space question.
// The folder and the time-stamped prefix differ from run to run; pinned, the grab shows only what
// the dialog decides.
void PinSplitDialogTexts(ZTSplitFileSave* d)
{
    // Called after the dialog's own values have been read, since it overwrites two of them; a test
    // that goes on to save has to set its own folder and prefix afterwards.
    d->setItemText(zt::ui::ControlId{ZTSplitFileSave::kFolder}, "/data/zentrav");
    d->setItemText(zt::ui::ControlId{ZTSplitFileSave::kDirectoryPrefix}, "2026-01-02_03-04-05");
    QCoreApplication::processEvents();
}

// Runs File > Save Signal Files Directory and `inside` on its dialog once that is the active modal
// window (`inside` closes it). Answers whether the dialog opened.
bool InSplitDialog(zt::ui::StaticRouter& route, const std::function<void(ZTSplitFileSave*)>& inside)
{
    // The command blocks until `inside` has closed the dialog, so the work is done from the timer.
    // If no dialog becomes the active modal window, `inside` never runs and the answer stays
    // false.
    bool opened = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<ZTSplitFileSave*>(QApplication::activeModalWidget());
        if (!d)
            return;
        // Stopped before `inside` runs: it may process events itself, and a further tick would
        // then enter it a second time.
        poll.stop();
        opened = true;
        inside(d);
    });
    poll.start();
    EXPECT_TRUE(route.execute(ztframe::SaveSignalFilesDirectory));
    return opened;
}

TEST_F(ApplicationTest, SplitFileSaveDialogWritesTheSetOfEveryBoardChannel)
{
    ConfigureSim(SimSystems({"A"}, "1Mi")); // room for several records
    TestApplication app(&env_);
    ASSERT_TRUE(app.InitInstance({}));
    ZTSystem* system = app.GetSystems().front();
    ASSERT_EQ(system->GetChannelCount(), 2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Both channels must hold a capture before the dialog opens. The wait is limited to 30
    // seconds, and the check after it tells a timeout from success.
    while (!(system->GetChannelAt(0)->HasData() && system->GetChannelAt(1)->HasData()) &&
           std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(system->GetChannelAt(0)->HasData() && system->GetChannelAt(1)->HasData());
    // A volume with room for one file only.
    ZTSplitVolume::SetLocalForTests([] {
        ZTSplitVolume v = ZTSplitVolume();
        v.freeBytes = [](const std::string&) { return int64_t{4096 * 2 + 4608}; };
        v.clusterBytes = [](const std::string&) { return int64_t{0}; };
        v.freeEntries = [](const std::string&) { return int32_t{65000}; };
        return v;
    });
    zt::ui::StaticRouter route({app.GetMainFrame()});
    ui_.clear();

    const std::string target = (dir_ / "sets").string();
    // Results are gathered while the dialog is open and checked after it has closed. An ASSERT
    // inside the callback would return from the callback alone and leave the dialog open, so the
    // command would never come back.
    struct Seen {
        bool opened = false;
        std::string fileSize, perFolder, prefix, comment, afterSpin, files;
        bool openAfterEnter = false, openAfterNo = false;
        std::vector<std::string> channels;
        int noteColours = 0;
    } seen;
    // Distinct colours where a control sits in the dialog's picture: text draws several.
    auto coloursAt = [](ZTSplitFileSave* d, std::uint32_t id) {
        const QImage img = d->grab().toImage();
        QWidget* w = d->item(id);
        // The control's rectangle is moved into the dialog's coordinates and cut to the picture,
        // so pixel() is never asked for a point outside it. A hidden control leaves plain
        // background there, which counts as one colour.
        const QRect r = QRect(w->mapTo(d, QPoint(0, 0)), w->size()).intersected(img.rect());
        std::set<QRgb> seen;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                seen.insert(img.pixel(x, y));
        return static_cast<int>(seen.size());
    };
    seen.opened = InSplitDialog(route, [&](ZTSplitFileSave* d) {
        using D = ZTSplitFileSave;
        // The values the dialog opens with are read first, before the pinned texts and the entries
        // below replace them.
        seen.fileSize = d->itemText(zt::ui::ControlId{D::kFileSize});
        seen.perFolder = d->itemText(zt::ui::ControlId{D::kPerFolder});
        seen.prefix = d->itemText(zt::ui::ControlId{D::kFilePrefix});
        seen.comment = d->itemText(zt::ui::ControlId{D::kCommentGroup});
        auto* box = dynamic_cast<zt::ui::ComboBox*>(d->item(D::kChannel));
        for (int i = 0; box && i < box->getCount(); ++i)
            seen.channels.push_back(box->getLBText(i));
        seen.noteColours = coloursAt(d, D::kMultipleRecords);
        PinSplitDialogTexts(d);
        ZT_EXPECT_MATCHES_REFERENCE(d->grab().toImage(), "splitfile-single-record");
        // Enter closes nothing.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(d, &enter);
        seen.openAfterEnter = d->isVisible();
        // The up arrow doubles the file size.
        static_cast<zt::ui::UpDown*>(d->item(D::kFileSizeSpin))->stepUp();
        seen.afterSpin = d->itemText(zt::ui::ControlId{D::kFileSize});
        // Every channel, 4096 samples a file, into the test's folder.
        d->setItemText(zt::ui::ControlId{D::kFileSize}, "4096");
        d->setItemText(zt::ui::ControlId{D::kFolder}, target);
        d->setItemText(zt::ui::ControlId{D::kDirectoryPrefix}, "run");
        box->setCurSel(box->getCount() - 1);
        // Setting the selection from code does not tell the dialog about it, so the notification
        // is sent by hand; the file count read next depends on it.
        zt::ui::sendNotify(box, zt::ui::nc::CBN_SELCHANGE);
        seen.files = d->itemText(zt::ui::ControlId{D::kFiles});
        // Too little room: No keeps the dialog, Yes saves.
        ui_.answerBox(zt::ui::IDNO);
        // The first save is answered No and must leave the dialog open for the second. The second
        // closes it, so the dialog is not touched again after that.
        d->onCommand(D::kSave);
        seen.openAfterNo = d->isVisible();
        ui_.answerBox(zt::ui::IDYES);
        d->onCommand(D::kSave);
    });
    ZTSplitVolume::SetLocalForTests(nullptr);

    ASSERT_TRUE(seen.opened);
    EXPECT_EQ(seen.fileSize, "4096");
    EXPECT_EQ(seen.prefix, "AA");
    EXPECT_EQ(seen.comment, "Comment (max 255 chars):");
    EXPECT_EQ(seen.channels.back(), "All");
    EXPECT_TRUE(seen.openAfterEnter);
    EXPECT_EQ(seen.afterSpin, "8192");
    EXPECT_TRUE(seen.openAfterNo);
    const std::vector<std::string> boxes = BoxTexts(ui_);
    ASSERT_EQ(boxes.size(), 2u) << "the question twice, no failure";
    // rfind with position 0 looks at the beginning of the text only, so this checks that the
    // message starts with the words and the file count the dialog showed.
    EXPECT_EQ(boxes[0].rfind("Only 1 of the " + seen.files + " files", 0), 0u) << boxes[0];
    const int files = std::stoi(seen.files);
    // At least two files, or there would be no shortage to ask about; at most nine, so each number
    // in the file names below has a single digit.
    ASSERT_GE(files, 2);
    ASSERT_LE(files, 9);
    for (const char* channel : {"run_CH01", "run_CH02"}) {
        for (int i = 1; i <= files; ++i) {
            // The automatic count puts the whole set in one folder.
            const std::filesystem::path f =
                dir_ / "sets" / channel / "Folder.00001" / ("AA-" + std::to_string(i) + ".sig");
            EXPECT_TRUE(zt::win::fileExists(f)) << f;
        }
    }
    EXPECT_EQ(seen.noteColours, 1) << "a single-record board shows no record note";

    // A multiple-record board: the note shows and the file size is the record's.
    ASSERT_TRUE(system->GetCard()->SetRecordCount(2));
    // The starting values are the opposite of what is expected, so a field the callback did not
    // fill in makes its check fail.
    struct MultiSeen {
        bool opened = false, note = false, sizeEnabled = true, spinEnabled = true;
        int noteColours = 0;
    } multi;
    ZTSplitVolume::SetLocalForTests([] {
        ZTSplitVolume v = ZTSplitVolume();
        // Room for 2^40 bytes, so the free-space question plays no part in this second dialog.
        v.freeBytes = [](const std::string&) { return int64_t{1} << 40; };
        v.clusterBytes = [](const std::string&) { return int64_t{0}; };
        v.freeEntries = [](const std::string&) { return int32_t{65000}; };
        return v;
    });
    multi.opened = InSplitDialog(route, [&](ZTSplitFileSave* d) {
        using D = ZTSplitFileSave;
        multi.note = d->isItemVisibleTo(zt::ui::ControlId{D::kMultipleRecords});
        multi.sizeEnabled = d->isItemEnabled(zt::ui::ControlId{D::kFileSize});
        multi.spinEnabled = d->isItemEnabled(zt::ui::ControlId{D::kFileSizeSpin});
        multi.noteColours = coloursAt(d, D::kMultipleRecords);
        PinSplitDialogTexts(d);
        ZT_EXPECT_MATCHES_REFERENCE(d->grab().toImage(), "splitfile-multiple-records");
        d->onCommand(zt::ui::kIdCancel);
    });
    ZTSplitVolume::SetLocalForTests(nullptr);
    ASSERT_TRUE(multi.opened);
    EXPECT_TRUE(multi.note);
    EXPECT_FALSE(multi.sizeEnabled);
    EXPECT_FALSE(multi.spinEnabled);
    EXPECT_GT(multi.noteColours, 2) << "the note is drawn";
    app.ExitInstance();
}

// "All" saves the board channels only: a math channel has no record on the board to split.
TEST_F(ApplicationTest, SplitSaveOfAllChannelsWritesNoFolderForAMathChannel)
{
    ConfigureSim(SimSystems({"A"}, "1Mi"));
    TestApplication app(&env_);
    ASSERT_TRUE(app.InitInstance({}));
    ZTSystem* system = app.GetSystems().front();
    // Nothing in this test deletes the channel; once added, it is reached through the system as
    // its third channel.
    auto* math = new ZTChannel(system->GetChannelAt(0), system, 5, nullptr);
    ASSERT_TRUE(math->SetNumber(5));
    ASSERT_TRUE(system->AddChannel(math, ZTSystem::kNoView, false));
    ASSERT_EQ(system->GetChannelCount(), 3);
    auto allHaveData = [&] {
        for (int i = 0; i < system->GetChannelCount(); ++i)
            if (!system->GetChannelAt(i)->HasData())
                return false;
        return true;
    };
    // Shown in no view, the math channel computes when it is asked to: once its source holds a
    // capture, an update signal (as showing it gives) does.
    bool updated = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!allHaveData() && std::chrono::steady_clock::now() < deadline) {
        // The signal is given once, and not before the source channel holds data, because there
        // would be nothing to compute from.
        if (!updated && system->GetChannelAt(0)->HasData()) {
            math->GetBuffer()->SignalUpdate();
            updated = true;
        }
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(allHaveData()) << "the math channel too, so only its kind keeps it out";
    ASSERT_TRUE(math->IsActive());
    // The record should not change while it is being split into files.
    system->StopCapture();
    ui_.clear();

    const ZTSplitChannelInfo info = ZTSplitChannelInfoOf(*system->GetChannelAt(0), true);
    ASSERT_GT(info.recordSize, 0);
    ZTSplitFileSaveParam param;
    // The mark stands where the channel's own part of the name goes, so one prefix yields run_CH01
    // and run_CH02.
    param.directoryPrefix = std::string("run") + ZTSplitFileSaveParam::kChannelMark;
    param.folderPath = (dir_ / "sets" / param.directoryPrefix).string() + "/";
    param.filePrefix = "AA";
    param.fileSize = 65536;
    // Rounds up, so a last, partly filled file is counted: a record of 65536 samples gives 1 file,
    // and one of 65537 gives 2.
    param.filesToCreate = static_cast<int32_t>((info.recordSize + param.fileSize - 1) / param.fileSize);
    // As many files per folder as there are files, so the whole set of a channel lands in
    // Folder.00001.
    param.filesPerFolder = param.filesToCreate;
    EXPECT_EQ(ZTSaveSplitSet(*system, nullptr, param), ZTSplitSaveOutcome::Saved);
    EXPECT_EQ(BoxTexts(ui_), std::vector<std::string>{});

    std::set<std::string> folders;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "sets"))
        folders.insert(entry.path().filename().string());
    // The complete set of folder names is compared, so a folder for the math channel would show up
    // as an extra entry.
    EXPECT_EQ(folders, (std::set<std::string>{"run_CH01", "run_CH02"}));
    for (const char* channel : {"run_CH01", "run_CH02"})
        EXPECT_TRUE(zt::win::fileExists(dir_ / "sets" / channel / "Folder.00001" / "AA-1.sig")) << channel;
    app.ExitInstance();
}

// The record size reaches the dialog from the committed configuration: a multiple-record depth
// committed to the simulated board without capturing it, so no such record is ever held.
TEST_F(ApplicationTest, SplitFileSaveRefusesAMultipleRecordRecordAboveTheLargestFile)
{
    ConfigureSim(SimSystems({"A"}, "256Mi"));
    TestApplication app(&env_);
    ASSERT_TRUE(app.InitInstance({}));
    ZTSystem* system = app.GetSystems().front();
    ZTCard* card = system->GetCard();
    IDirectZentravControl* control = card->GetControl();
    ASSERT_NE(control, nullptr);
    // The depths pass the deep-memory limit: the Deep View notices are acknowledged.
    ModalScript notices(ConfirmWithOk<CDecimationInfoDlg>);
    system->StopCapture();
    zt::ui::StaticRouter route({app.GetMainFrame()});

    constexpr int64_t kLargest = 33554432;
    struct Row {
        const char* what;
        int64_t depth;
        bool tooBig;
    } rows[] = {
        {"below the largest file", kLargest - (int64_t{1} << 20), false},
        {"above the largest file", kLargest + (int64_t{1} << 20), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The capture thread commits under the exclusive lock too: holding it keeps a capture
        // still in flight from committing at the same time.
        ASSERT_TRUE(control->Lock(IDirectZentravControl::kLockExclusive));
        // The && chain applies the configuration only if both settings were accepted.
        const bool set = card->SetRecordCount(2) && card->SetPostTriggerSize(row.depth);
        const bool applied = set && control->ApplyConfiguration();
        // Unlocked before the result is asserted: a failing ASSERT leaves the function, and the
        // lock would stay held while the application is torn down.
        control->Unlock(IDirectZentravControl::kLockExclusive);
        ASSERT_TRUE(applied);
        ASSERT_EQ(control->GetActiveConfig().GetPostTriggerSize(), row.depth);
        // The record is the pre-trigger part plus the depth: 31 Mi plus less than 1 Mi stays under
        // 32 Mi, and 33 Mi is over it in any case.
        ASSERT_LT(control->GetCommonPreTrigger(), int64_t{1} << 20) << "the record stays on its side of the limit";

        struct Seen {
            bool opened = false, note = false, save = false, multi = false;
        } seen;
        seen.opened = InSplitDialog(route, [&](ZTSplitFileSave* d) {
            using D = ZTSplitFileSave;
            seen.note = d->isItemVisibleTo(zt::ui::ControlId{D::kTooBig});
            seen.save = d->isItemEnabled(zt::ui::ControlId{D::kSave});
            seen.multi = d->isItemVisibleTo(zt::ui::ControlId{D::kMultipleRecords});
            d->onCommand(zt::ui::kIdCancel);
        });
        ASSERT_TRUE(seen.opened);
        EXPECT_TRUE(seen.multi);
        EXPECT_EQ(seen.note, row.tooBig);
        EXPECT_EQ(seen.save, !row.tooBig);
    }
    app.ExitInstance();
}

// ---- Deep View -------------------------------------------------------------------------------------

void Settle()
{
    // Twenty rounds of up to 20 ms each, so work that is posted by earlier work also gets its
    // turn. It does not wait for a particular state; the checks after it do that job.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Whether the image holds a pixel of the COLORREF colour.
bool Shows(const QImage& image, uint32_t colorref)
{
    // A COLORREF has red in its lowest byte, the reverse of QRgb: 0x0000FF is pure red and becomes
    // 0xFF0000 here. The comparison masks the top byte, so the alpha value plays no part.
    const QRgb want = qRgb(colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF);
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if ((rgb.pixel(x, y) & 0xFFFFFF) == (want & 0xFFFFFF))
                return true;
    return false;
}

TEST_F(ApplicationTest, ADepthBeyondTheBufferSwitchesToOneDecimatedDisplayAndBack)
{
    ConfigureSim(SimSystems({"A"}, "256Mi"));
    TestApplication app(&env_);
    ASSERT_TRUE(app.InitInstance({}));
    ZTSystem* system = app.GetSystems().front();
    ZTCard* card = system->GetCard();
    // The Deep View notices, entering and leaving, are acknowledged.
    ModalScript notices(ConfirmWithOk<CDecimationInfoDlg>);
    system->StopCapture();
    // The math channel and the spectrum view are added so that the switch has something to take
    // away: three channels must become two, and several frames one. The pointer is not used after
    // the switch, because the channel leaves the system there.
    auto* math = new ZTChannel(system->GetChannelAt(0), system, 5, nullptr);
    ASSERT_TRUE(math->SetNumber(5));
    ASSERT_TRUE(system->AddChannel(math, ZTSystem::kNoView, false));
    ASSERT_NE(app.GetMainFrame()->NewSpectrumView(system), nullptr);
    Settle();
    ui_.clear();

    // 40 Mi samples do not fit a quarter of the 128 MiB deep-memory buffer.
    ASSERT_TRUE(card->SetPostTriggerSize(int64_t{40} << 20));
    Settle();
    EXPECT_TRUE(card->IsDeepView());
    EXPECT_EQ(notices.handled(), 1);
    EXPECT_TRUE(BoxTexts(ui_).empty());
    // Counted since the start of the application, so entering Deep View saves the configuration
    // exactly once, and nothing before it did.
    EXPECT_EQ(app.saves, 1);
    EXPECT_EQ(app.GetMainFrame()->childFrames().size(), 1u);
    ASSERT_EQ(system->views().size(), 1u);
    auto* dec = dynamic_cast<ZTDecDisplay*>(system->GetDecDisplay());
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(dec->GetTraceList().size(), 2u);
    EXPECT_EQ(system->GetChannelCount(), 2);
    EXPECT_FALSE(system->GetSuperResMode());
    const QImage plot = dec->grab().toImage();
    // Each channel's colour must appear in the picture, which shows that both traces are really
    // drawn and not merely listed.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(Shows(plot, system->GetChannelAt(i)->GetColor())) << "channel " << i;

    // A depth that fits the buffer again ends Deep View. One full display takes the place of the
    // decimated one, and it shows the two board channels; the math channel and the spectrum view
    // do not come back.
    ASSERT_TRUE(card->SetPostTriggerSize(8192));
    Settle();
    EXPECT_FALSE(card->IsDeepView());
    EXPECT_EQ(notices.handled(), 2);
    EXPECT_FALSE(system->IsLeavingDeepView());
    EXPECT_EQ(system->GetDecDisplay(), nullptr);
    ASSERT_EQ(system->views().size(), 1u);
    auto* full = dynamic_cast<ZTDisplay*>(system->views().front());
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(ZTGetViewKind(full), ZTViewKind::Display);
    EXPECT_EQ(full->GetTraceList().size(), 2u);
    EXPECT_EQ(app.GetMainFrame()->childFrames().size(), 1u);
    app.ExitInstance();
}

} // namespace

