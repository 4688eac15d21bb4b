// The real program, started as its own process offscreen on simulated boards with a private
// registry store: a normal run that closes itself, a driver that cannot reach its service, and a
// second start while the first one runs.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include <sys/stat.h>

#include "model/AppProfile.h"
#include "shell/ZTAppServices.h"
#include "shell/ZTSingleInstance.h"
#include "shell/ZTStartupEnvironment.h"
#include "testkit/testkit.h"
#include "ui/barlayout.h"
#include "ui/controlbar.h"
#include "ui/mainframe.h"
#include "uicore/ids.h"

#include <QToolBar>

namespace {

struct ProgramRun {
    int exitCode = -1;
    bool finished = false;
    std::string messages;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zt::testkit::writeFile(dir_ / "two.sim",
                               "[simulator]\npace = fast\nsystem_count = 2\n[system 1]\nname = \"A\"\n"
                               "[system 2]\nname = \"B\"\n");
        zt::testkit::writeFile(dir_ / "noservice.sim", "[simulator]\nsystem_count = -3\n");
    }

    QProcessEnvironment Environment(const std::string& sim, const std::string& log, int closeAfterMs) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("ZENTRAV_REGISTRY", QString::fromStdString((dir_ / "registry").string()));
        env.insert("DREVIK_SIM", QString::fromStdString((dir_ / sim).string()));
        env.insert(kZTTestMessageLog, QString::fromStdString((dir_ / log).string()));
        env.insert(kZTTestSplashMs, "0");
        env.insert(kZTTestCloseAfterMs, QString::number(closeAfterMs));
        return env;
    }

    void Start(QProcess& p, const QProcessEnvironment& env, const QStringList& args = {}) const
    {
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(QString::fromStdString(dir_.path().string()));
        p.start(ZT_PROGRAM_FILE, args);
        ASSERT_TRUE(p.waitForStarted(10000));
    }

    ProgramRun Finish(QProcess& p, const std::string& log) const
    {
        ProgramRun r;
        r.finished = p.waitForFinished(60000);
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        if (std::filesystem::exists(dir_ / log))
            r.messages = zt::testkit::readFile(dir_ / log);
        return r;
    }

    std::string AutoRestore() const
    {
        zt::testkit::ScopedEnv registry("ZENTRAV_REGISTRY", (dir_ / "registry").string());
        return ZTAppProfile("Vorn", "Zentrav").GetProfileString("Application", "AutoRestore", "<none>");
    }

    std::optional<std::vector<uint8_t>> StoredLayout() const
    {
        zt::testkit::ScopedEnv registry("ZENTRAV_REGISTRY", (dir_ / "registry").string());
        return ZTAppProfile("Vorn", "Zentrav").GetPlatformProfile().getBinary("Bar State", "State");
    }
    void StoreLayout(const std::vector<uint8_t>& value) const
    {
        zt::testkit::ScopedEnv registry("ZENTRAV_REGISTRY", (dir_ / "registry").string());
        ASSERT_TRUE(ZTAppProfile("Vorn", "Zentrav").GetPlatformProfile().writeBinary("Bar State", "State", value));
    }

    // Where a stored layout puts the program's bars (area, floating, shown, tabbed with), applied to
    // a frame with bars of the same names; sizes are left out, as they follow the window's size at
    // the moment the run closed.
    static std::string Arrangement(const std::vector<uint8_t>& stored)
    {
        const std::optional<QByteArray> layout = zt::ui::unwrapBarLayout(stored);
        if (!layout)
            return "no layout";
        zt::ui::MainFrame frame;
        QToolBar* toolBar = frame.addToolBarFromButtons(zt::ui::ctl::ToolBar, QStringLiteral("MAINFRAME"), {});
        std::vector<zt::ui::ControlBar*> docks;
        for (uint32_t id : {0xE810u, 0xE811u, 0xE812u, 33018u}) {
            docks.push_back(new zt::ui::ControlBar(zt::ui::ControlId{id}, "Bar", &frame));
            docks.back()->setContent(new QWidget);
        }
        zt::ui::dockBars(&frame, Qt::LeftDockWidgetArea, docks, 150);
        if (!frame.restoreState(*layout, 1))
            return "not applied";
        std::string out = "tool bar " + std::to_string(frame.toolBarArea(toolBar)) +
                          (toolBar->isHidden() ? " hidden" : "");
        for (zt::ui::ControlBar* dock : docks) {
            out += "; " + dock->objectName().toStdString() + " " + std::to_string(frame.dockWidgetArea(dock)) +
                   (dock->isFloating() ? " floating" : "") + (dock->isHidden() ? " hidden" : "");
            for (QDockWidget* tab : frame.tabifiedDockWidgets(dock))
                out += " with " + tab->objectName().toStdString();
        }
        return out;
    }

    // A whole run on two boards that closes itself, its message log fresh; a clean exit expected.
    ProgramRun RunToItsEnd() const
    {
        std::filesystem::remove(dir_ / "messages.log");
        QProcess p;
        Start(p, Environment("two.sim", "messages.log", 1000));
        const ProgramRun r = Finish(p, "messages.log");
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 0) << p.readAllStandardError().toStdString();
        return r;
    }

    zt::testkit::TempDir dir_{"program"};
};

TEST_F(ProgramTest, RunsOnTwoSimulatedBoardsAndWritesAutoRestoreAtExit)
{
    QProcess p;
    Start(p, Environment("two.sim", "messages.log", 1500));
    const ProgramRun r = Finish(p, "messages.log");
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(r.messages, "");
    EXPECT_EQ(AutoRestore(), "false");
}

TEST_F(ProgramTest, TheCloseSavesTheLastConfigurationWhichTheNextStartRestoresWithoutAMessage)
{
    const auto stored = [this](const char* section, const char* key) {
        zt::testkit::ScopedEnv registry("ZENTRAV_REGISTRY", (dir_ / "registry").string());
        return ZTAppProfile("Vorn", "Zentrav").GetProfileString(section, key, "<none>");
    };
    EXPECT_EQ(RunToItsEnd().messages, "");
    EXPECT_EQ(stored("Last configuration\\Application", "SystemCount"), "2");
    EXPECT_EQ(stored("Last configuration\\Application\\System 00", "CardName"), "A");
    EXPECT_EQ(stored("Last configuration\\Application\\System 01", "CardName"), "B");
    {
        zt::testkit::ScopedEnv registry("ZENTRAV_REGISTRY", (dir_ / "registry").string());
        ZTAppProfile("Vorn", "Zentrav").WriteProfileString("Application", "AutoRestore", "true");
    }
    // Restored at start, saved again at the close.
    EXPECT_EQ(RunToItsEnd().messages, "");
    EXPECT_EQ(AutoRestore(), "true");
    EXPECT_EQ(stored("Last configuration\\Application", "SystemCount"), "2");
}

TEST_F(ProgramTest, ADriverWithoutItsServiceEndsTheStartWithItsMessage)
{
    QProcess p;
    Start(p, Environment("noservice.sim", "messages.log", 1500));
    const ProgramRun r = Finish(p, "messages.log");
    ASSERT_TRUE(r.finished);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.messages.find(kZTTextNoResourceService), std::string::npos) << r.messages;
    // The start-up stopped after reading AutoRestore: it is written back as read.
    EXPECT_EQ(AutoRestore(), "false");
}

TEST_F(ProgramTest, UnusableBoardsAreSkippedAndWithNoneLeftTheStartSaysWhy)
{
    const struct {
        const char* name;
        const char* sim;
        bool starts;
        const char* message; // part of the one message when it does not start
    } rows[] = {
        {"digital first", "[simulator]\npace = fast\nsystem_count = 2\n[system 1]\nname = \"A\"\ntype = 11\n"
                          "[system 2]\nname = \"B\"\n",
         true, nullptr},
        {"only digital", "[simulator]\nsystem_count = 1\n[system 1]\ntype = 11\n", false, kZTTextDigitalSkipped},
        {"no system information", "[simulator]\nsystem_count = 1\n[system 1]\nfail = QuerySystemInfo 1 -9\n", false,
         "The driver ran out of memory."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        zt::testkit::writeFile(dir_ / "boards.sim", row.sim);
        std::filesystem::remove(dir_ / "boards.log");
        QProcess p;
        Start(p, Environment("boards.sim", "boards.log", 1000));
        const ProgramRun r = Finish(p, "boards.log");
        ASSERT_TRUE(r.finished);
        if (row.starts) {
            EXPECT_EQ(r.exitCode, 0) << p.readAllStandardError().toStdString();
            EXPECT_EQ(r.messages, "");
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_NE(r.messages.find(row.message), std::string::npos) << r.messages;
        }
    }
}

TEST_F(ProgramTest, SpecialFilesAnywhereAFileIsNamedAreRefusedByNameWithoutAHang)
{
    for (const auto& special : zt::testkit::makeSpecialFiles(dir_.path())) {
        const std::string path = special.path.string();
        struct Use {
            const char* what;
            QProcessEnvironment env;
            QStringList args;
        };
        QProcessEnvironment badRegistry = Environment("two.sim", "special.log", 1000);
        badRegistry.insert("ZENTRAV_REGISTRY", QString::fromStdString(path));
        QProcessEnvironment badSim = Environment("two.sim", "special.log", 1000);
        badSim.insert("DREVIK_SIM", QString::fromStdString(path));
        const Use uses[] = {
            {"signal file", Environment("two.sim", "special.log", 1000), {QString::fromStdString(path)}},
            {"registry store", badRegistry, {}},
            {"simulator set-up", badSim, {}},
        };
        for (const Use& use : uses) {
            if (special.kind == "missing" && std::string(use.what) == "registry store")
                continue; // a first start has no store yet: nothing to tell
            SCOPED_TRACE(special.kind + " as " + use.what);
            std::filesystem::remove(dir_ / "special.log");
            QProcess p;
            Start(p, use.env, use.args);
            const ProgramRun r = Finish(p, "special.log");
            ASSERT_TRUE(r.finished) << "the program hung";
            EXPECT_NE(r.messages.find(path), std::string::npos) << r.messages;
        }
    }
    // A store that could not be read was neither replaced nor written through.
    EXPECT_TRUE(std::filesystem::is_fifo(dir_ / "special.fifo"));
    EXPECT_FALSE(std::filesystem::exists("/dev/zero.lock"));
}

TEST_F(ProgramTest, ADamagedRegistryStoreStartsWithDefaultsToldOnceAndIsKept)
{
    // A store the program wrote, to damage.
    ASSERT_EQ(RunToItsEnd().exitCode, 0);
    const std::filesystem::path store = dir_ / "registry";
    const std::string good = zt::testkit::readFile(store);
    ASSERT_NE(good.find("Bar State"), std::string::npos);
    std::string noise(4096, '\0');
    std::mt19937 random(74);
    for (char& c : noise)
        c = static_cast<char>(random());
    const std::pair<const char*, std::string> cases[] = {
        {"cut in half", good.substr(0, good.size() / 2)},
        {"random bytes", noise},
        {"a valid header and then a value that never ends", "ZentravRegistry 1\nkey HKCU \"Software\\Vorn\\Zentrav\"\n"
                                                             "binary \"Big\" \"" + std::string(1 << 20, 'a')},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        std::filesystem::remove(dir_ / "registry.damaged");
        zt::testkit::writeFile(store, text);
        const ProgramRun r = RunToItsEnd();
        // Told once, naming the file.
        const std::string named = "registry store " + store.string() + " is damaged";
        const size_t at = r.messages.find(named);
        EXPECT_NE(at, std::string::npos) << r.messages;
        EXPECT_EQ(r.messages.find(named, at + 1), std::string::npos) << r.messages;
        EXPECT_EQ(r.messages.find("Covered by"), std::string::npos) << "under the splash: " << r.messages;
        // The exit saved its settings beside the damaged bytes, which are kept whole.
        EXPECT_EQ(zt::testkit::readFile(dir_ / "registry.damaged"), text);
        EXPECT_EQ(AutoRestore(), "false");
    }
}

// A store the reader must not take in at all: a valid header, then a value 2^31 bytes long (a
// sparse file, so the test holds no such data). The program starts on its defaults, names the file
// once, and neither reads it whole nor writes over it.
TEST_F(ProgramTest, AStoreWithAValueOf2GiBStartsWithDefaultsToldOnceAndIsNotTouched)
{
    const std::filesystem::path store = dir_ / "registry";
    const std::string head = "ZentravRegistry 1\nkey HKCU \"Software\\Vorn\\Zentrav\\Application\"\n"
                             "binary \"Big\" \"";
    zt::testkit::writeFile(store, head);
    const std::uintmax_t size = head.size() + (std::uintmax_t{1} << 31) + 2;
    std::filesystem::resize_file(store, size);
    struct stat before{};
    ASSERT_EQ(::stat(store.c_str(), &before), 0);

    const ProgramRun r = RunToItsEnd();
    const std::string named = "registry store " + store.string() + " cannot be read";
    const size_t at = r.messages.find(named);
    EXPECT_NE(at, std::string::npos) << r.messages;
    EXPECT_EQ(r.messages.find(named, at + 1), std::string::npos) << r.messages;
    EXPECT_EQ(r.messages.find("registry store", at + 1), std::string::npos) << r.messages;

    // The same file, never written: its inode, length, time stamp and first bytes as they were.
    struct stat after{};
    ASSERT_EQ(::stat(store.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(static_cast<std::uintmax_t>(after.st_size), size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    std::ifstream in(store, std::ios::binary);
    std::string first(head.size(), '\0');
    in.read(first.data(), static_cast<std::streamsize>(first.size()));
    EXPECT_EQ(first, head);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "registry.damaged"));
    EXPECT_EQ(AutoRestore(), "<none>") << "defaults only; nothing was saved over the store";
}

TEST_F(ProgramTest, ADamagedBarLayoutStartsWithTheDefaultBarsAndIsReplacedAtClose)
{
    ASSERT_EQ(RunToItsEnd().exitCode, 0);
    const auto layout = [this] {
        zt::testkit::ScopedEnv registry("ZENTRAV_REGISTRY", (dir_ / "registry").string());
        return ZTAppProfile("Vorn", "Zentrav").GetPlatformProfile().getBinary("Bar State", "State");
    };
    const auto store = [this](const std::vector<uint8_t>& v) {
        zt::testkit::ScopedEnv registry("ZENTRAV_REGISTRY", (dir_ / "registry").string());
        ASSERT_TRUE(ZTAppProfile("Vorn", "Zentrav").GetPlatformProfile().writeBinary("Bar State", "State", v));
    };
    const std::optional<std::vector<uint8_t>> valid = layout();
    ASSERT_TRUE(valid && zt::ui::unwrapBarLayout(*valid));
    const QByteArray qt = *zt::ui::unwrapBarLayout(*valid);
    std::vector<uint8_t> older(qt.begin(), qt.end());
    older[older.size() / 2] ^= 0x5a;
    std::vector<uint8_t> changed = *valid;
    changed[changed.size() - 7] ^= 0x01;
    // A layout of the program's, stored before the envelope, with the one byte changed that made
    // Qt's restoreState write out of bounds.
    const std::string qtCrash = zt::testkit::readFile(ZT_BARLAYOUT_QT_CRASH);
    for (const std::vector<uint8_t>& damaged : {older, changed, std::vector<uint8_t>(qtCrash.begin(), qtCrash.end())}) {
        store(damaged);
        EXPECT_EQ(RunToItsEnd().messages, "");
        const std::optional<std::vector<uint8_t>> now = layout();
        ASSERT_TRUE(now);
        EXPECT_TRUE(zt::ui::unwrapBarLayout(*now));
    }
}

// Layouts in a whole envelope that Qt cannot take: a dock-area index or a count one byte off in a
// layout the program wrote (Qt 6.4's restoreState crashed or never returned on them; they are the
// bar layout's fuzz regressions). Every start runs to its end with the default bars, and says
// nothing: the layout is refused before Qt sees it, as a damaged envelope is.
TEST_F(ProgramTest, ABarLayoutQtCannotTakeCostsNoStart)
{
    ASSERT_EQ(RunToItsEnd().exitCode, 0);
    const std::optional<std::vector<uint8_t>> standard = StoredLayout();
    ASSERT_TRUE(standard && zt::ui::unwrapBarLayout(*standard));
    // The program docks its properties bars on the left.
    ASSERT_NE(Arrangement(*standard).find("; ZtBar59408 1"), std::string::npos) << Arrangement(*standard);
    int layouts = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ZT_BARLAYOUT_REGRESSIONS)) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::string bytes = zt::testkit::readFile(entry.path());
        ASSERT_TRUE(zt::ui::unwrapBarLayout({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}))
            << "not a whole envelope";
        StoreLayout(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        for (int start = 1; start <= 3; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            EXPECT_EQ(RunToItsEnd().messages, "");
            const std::optional<std::vector<uint8_t>> now = StoredLayout();
            ASSERT_TRUE(now);
            EXPECT_EQ(Arrangement(*now), Arrangement(*standard)) << "the bars were not the default ones";
        }
        ++layouts;
    }
    EXPECT_GE(layouts, 3);
}

// A start that ended while Qt took in the stored layout leaves the mark of it in the store: the
// next start has the default bars, tells once that the layout was set aside, and keeps the store as
// it was beside it; the start after that is an ordinary one.
TEST_F(ProgramTest, AStartThatEndedInsideItsBarLayoutCostsOnlyThatLayout)
{
    ASSERT_EQ(RunToItsEnd().exitCode, 0);
    const std::optional<std::vector<uint8_t>> standard = StoredLayout();
    ASSERT_TRUE(standard);
    {
        zt::testkit::ScopedEnv registry("ZENTRAV_REGISTRY", (dir_ / "registry").string());
        ASSERT_TRUE(ZTAppProfile("Vorn", "Zentrav").GetPlatformProfile().writeInt("Bar State", "Applying", 1));
    }
    const std::string marked = zt::testkit::readFile(dir_ / "registry");
    const ProgramRun r = RunToItsEnd();
    const std::string named = "held a value that is not used: \"State\"";
    const size_t at = r.messages.find(named);
    EXPECT_NE(at, std::string::npos) << r.messages;
    EXPECT_EQ(r.messages.find(named, at + 1), std::string::npos) << r.messages;
    EXPECT_NE(r.messages.find((dir_ / "registry.damaged").string()), std::string::npos) << r.messages;
    EXPECT_EQ(zt::testkit::readFile(dir_ / "registry.damaged"), marked);
    const auto arrangement = [&] {
        const std::optional<std::vector<uint8_t>> now = StoredLayout();
        return now ? Arrangement(*now) : "nothing stored";
    };
    EXPECT_EQ(arrangement(), Arrangement(*standard));
    EXPECT_EQ(RunToItsEnd().messages, "");
    EXPECT_EQ(arrangement(), Arrangement(*standard));
}

TEST_F(ProgramTest, ASecondStartActivatesTheRunningProgramAndEnds)
{
    QProcess first;
    Start(first, Environment("two.sim", "first.log", 4000));
    // The first one listens once its start-up has passed the single-instance test.
    const std::string socket = ZTSingleInstance::SocketPath();
    ASSERT_FALSE(socket.empty());
    for (int i = 0; i < 2400 && !std::filesystem::exists(socket); ++i)
        first.waitForFinished(50);
    ASSERT_TRUE(std::filesystem::exists(socket));

    QProcess second;
    Start(second, Environment("two.sim", "second.log", 1000));
    const ProgramRun s = Finish(second, "second.log");
    ASSERT_TRUE(s.finished);
    EXPECT_NE(s.exitCode, 0);
    EXPECT_EQ(s.messages, ""); // it brought the first forward: no message

    const ProgramRun f = Finish(first, "first.log");
    ASSERT_TRUE(f.finished);
    EXPECT_EQ(f.exitCode, 0);
    EXPECT_EQ(f.messages, "");
}

// The message comes above the splash, which steps back while it is up (the log says when a window
// that stays on top would cover a box), and once it is answered the program ends with 1.
TEST_F(ProgramTest, ACommandLineFileThatCannotBeLoadedIsNamedWithTheReasonAboveTheSplash)
{
    zt::testkit::writeFile(dir_ / "notes.txt", "some notes\n");
    std::string noise(4096, '\0');
    std::mt19937 random(89);
    for (char& c : noise)
        c = static_cast<char>(random());
    zt::testkit::writeFile(dir_ / "noise.sig", noise);
    const struct {
        const char* file;
        const char* reason;
    } rows[] = {{"notes.txt", "not a signal file"}, {"missing.sig", "file not found"}, {"noise.sig", "not a signal file"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string log = std::string(row.file) + ".log";
        QProcess p;
        Start(p, Environment("two.sim", log, 1500), {QString::fromLatin1(row.file)});
        const ProgramRun r = Finish(p, log);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.messages.find("Covered by"), std::string::npos) << r.messages;
        // One message: the file and why.
        size_t records = 0;
        for (size_t at = r.messages.find("\n\n"); at != std::string::npos; at = r.messages.find("\n\n", at + 2))
            ++records;
        EXPECT_EQ(records, 1u) << r.messages;
        EXPECT_NE(r.messages.find(std::string(row.file) + ": " + row.reason), std::string::npos) << r.messages;
    }
}

} // namespace
