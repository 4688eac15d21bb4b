// Save Setup, Load Setup and the last configuration on the application started in-process on
// simulated boards; the restore error dialog, the restore progress window and the wait window
// driven by control id.
#include "close_app.h"
#include "shell_sim.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "engine/IDirectZentravBuffer.h"
#include "engine/IDirectZentravControl.h"
#include "engine/ZTFFTBuffer.h"
#include "engine/ZTQuaddleWaitDialog.h"
#include "model/AppProfile.h"
#include "model/SettingValue.h"
#include "model/SetupConfiguration.h"
#include "model/ZTSettingRead.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "model/ZTTrace.h"
#include "shell/ZTApplication.h"
#include "shell/ZTMainFrame.h"
#include "shell/ZTRestoreDialogs.h"
#include "shell/ZTStartupEnvironment.h"
#include "shell/ZTTestGrab.h"
#include "views/CAxTrace.h"
#include "views/ZTAxView.h"
#include "views/ZTDisplay.h"
#include "testkit/testkit.h"
#include "ui/controlbar.h"
#include "uicore/message.h"
#include "uicore/recording_ui.h"
#include "win/files.h"
#include "com/apartment.h"
#include "vornbuffer.h"
#include "vornids.h"

namespace {

using zt::ui::RecordedCall;
namespace fs = std::filesystem;

constexpr zt::ui::CommandId kSaveSetup{32966};
constexpr zt::ui::CommandId kLoadSetup{32967};

// Answers each restore error dialog that comes up: `answer` runs on it, then OK closes it.
class ErrorDialogAnswers {
public:
    using Answer = std::function<void(ZTRestoreCfgErrorDlg&)>;
    explicit ErrorDialogAnswers(std::vector<Answer> answers) : answers_(std::move(answers))
    {
        poll_.setInterval(5);
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<ZTRestoreCfgErrorDlg*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            messages.push_back(dialog->GetMessage());
            shownEdits.push_back(dialog->findChild<QPlainTextEdit*>()->toPlainText().toStdString());
            if (shown < answers_.size())
                answers_[shown](*dialog);
            ++shown;
            QTest::mouseClick(qobject_cast<QWidget*>(dialog->item(zt::ui::kIdOk)), Qt::LeftButton);
        });
        poll_.start();
    }
    size_t shown = 0;
    std::vector<std::string> messages;
    std::vector<std::string> shownEdits;

private:
    std::vector<Answer> answers_;
    QTimer poll_;
};

void Click(zt::ui::Dialog& d, zt::ui::ControlId id)
{
    QTest::mouseClick(qobject_cast<QWidget*>(d.item(id)), Qt::LeftButton);
}

std::vector<std::string> BoxTexts(const zt::ui::RecordingUiServices& ui)
{
    std::vector<std::string> texts;
    for (const RecordedCall& c : ui.callsOf(RecordedCall::Kind::MessageBox))
        texts.push_back(c.text);
    return texts;
}

// The lines of a file, CR dropped.
std::vector<std::string> Lines(const fs::path& p)
{
    std::vector<std::string> lines;
    std::string text = zt::testkit::readFile(p), line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// The text with `key=...` of one section replaced (or the entry dropped with an empty value).
std::string SetEntry(std::string text, const std::string& section, const std::string& key, const std::string& value)
{
    const size_t start = text.find("[" + section + "]");
    EXPECT_NE(start, std::string::npos) << section;
    const size_t end = text.find("\n[", start + 1);
    const size_t at = text.find("\n" + key + "=", start);
    if (at != std::string::npos && at < end) {
        const size_t lineEnd = text.find('\n', at + 1);
        text.erase(at, lineEnd - at);
        if (!value.empty())
            text.insert(at, "\n" + key + "=" + value + "\r");
        return text;
    }
    if (!value.empty())
        text.insert(text.find('\n', start) + 1, key + "=" + value + "\r\n");
    return text;
}

// The machine as the program's, with a screen wide enough and Ctrl up.
class TestEnvironment : public ZTStartupEnvironment {
public:
    bool IsControlKeyDown() override { return false; }
    int PrimaryScreenWidth() override { return 1024; }
};

class SetupTest : public ::testing::Test {
protected:
    TestEnvironment env_;
    void SetUp() override
    {
        ConfigureSim(SimSystems({"A"}));
    }

    bool Start(ZTApplication& app)
    {
        if (!app.InitInstance({}))
            return false;
        route_ = std::make_unique<zt::ui::StaticRouter>(std::vector<zt::ui::CommandTarget*>{&app});
        return true;
    }
    // Save Setup through the scripted file dialog.
    void SaveTo(const fs::path& file)
    {
        ui_.answerFiles({file.string()});
        ASSERT_TRUE(route_->execute(kSaveSetup));
    }
    // Save Setup to `name` in the test folder; the file's text.
    std::string SavedText(const std::string& name)
    {
        SaveTo(dir_ / name);
        return zt::testkit::readFile(dir_ / name);
    }
    void LoadFrom(const fs::path& file)
    {
        ui_.answerFiles({file.string()});
        ASSERT_TRUE(route_->execute(kLoadSetup));
    }

    zt::testkit::TempDir dir_{"setup"};
    zt::testkit::ScopedEnv registry_{"ZENTRAV_REGISTRY", (dir_ / "registry").string()};
    zt::testkit::ScopedEnv splash_{kZTTestSplashMs, "0"};
    zt::testkit::ScopedEnv close_{kZTTestCloseAfterMs, std::nullopt};
    zt::ui::RecordingUiServices ui_;
    std::unique_ptr<zt::ui::StaticRouter> route_;
};

// ---- save and load --------------------------------------------------------------------------------

TEST_F(SetupTest, SaveSetupWritesOptionsSystemsCountAndSignatureLastAndLoadSetupBringsThemBack)
{
    ZTApplication app(&env_);
    ASSERT_TRUE(Start(app));
    ZTMainFrame* frame = app.GetMainFrame();
    app.SetCursorPrecision(4, 5);
    app.SetSmartTab(false);
    app.SetPlayBackDelay(333);
    app.Services().SetDMBufferSize(int64_t{64} << 20);
    frame->GetBar(ZTMainFrame::kSystemBar)->setVisible(false);
    // The tool-tip option reaches the displays at once (hint 25).
    ZTDisplay* display = GetActiveDisplay();
    ASSERT_NE(display, nullptr);
    ASSERT_NE(display->GetToolTip(), nullptr);
    // An unchanged value tells no view.
    display->EnableToolTips(false);
    app.SetShowToolTip(true);
    EXPECT_EQ(display->GetToolTip(), nullptr);
    display->EnableToolTips(true);
    app.SetShowToolTip(false);
    EXPECT_EQ(display->GetToolTip(), nullptr);
    ASSERT_FALSE(display->GetTraceList().empty());
    ZTTrace* trace = display->GetTraceList().front();
    const double scale = trace->GetVerticalScale();
    trace->SetVerticalScale(scale / 2);
    const double changedScale = trace->GetVerticalScale();
    ASSERT_NE(changedScale, scale);
    const fs::path file = dir_ / "one.ini";
    SaveTo(file);
    const std::vector<zt::ui::FileDialogRequest> requests = ui_.fileRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].save);
    EXPECT_EQ(requests[0].defaultExtension, "ini");
    ASSERT_EQ(requests[0].filters.size(), 1u);
    EXPECT_EQ(requests[0].filters[0].description, "Setup files (*.ini)");
    EXPECT_EQ(requests[0].filters[0].patterns, std::vector<std::string>{"*.ini"});
    // The chosen file's folder becomes the configuration folder.
    EXPECT_EQ(fs::path(app.GetUserConfigPath()), dir_.path());

    const std::vector<std::string> lines = Lines(file);
    std::vector<std::string> sections;
    for (const std::string& l : lines)
        if (!l.empty() && l.front() == '[')
            sections.push_back(l);
    ASSERT_GE(sections.size(), 4u);
    EXPECT_EQ(sections.front(), "[Application\\Common]");
    EXPECT_EQ(sections[sections.size() - 2], "[Application]");
    EXPECT_EQ(sections.back(), "[Halvorn, LLC]");
    EXPECT_TRUE(std::find(sections.begin(), sections.end(), "[Application\\System 00]") != sections.end());
    EXPECT_EQ(lines.back(), "Signature=Zentrav");
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), "SystemCount=1") != lines.end());
    // The 24 options in their order.
    const char* keys[] = {"UserConfigPath", "DefaultLoadPath", "DefaultSavePath", "AutoSavePath", "SmartTab",
                          "RestoreFromDeep", "ShowToolTip", "PlayBackDelay", "DefaultTraceAlignment",
                          "DefaultDecimMethod", "BufferSize", "NoDialog", "AlwaysAbort", "FullScreen", "InfoView",
                          "SystemsCtrl", "DisplaysCtrl", "ChannelsCtrl", "Toolbar", "CursorHPrecision",
                          "CursorVPrecision", "FftHPrecision", "FftVPrecision", "ParameterPrecision"};
    ASSERT_GE(lines.size(), 25u);
    for (size_t i = 0; i < std::size(keys); ++i)
        EXPECT_EQ(lines[1 + i].substr(0, lines[1 + i].find('=')), keys[i]) << i;

    // Everything changes back, then Load Setup of the file restores it.
    app.SetCursorPrecision(1, 2);
    app.SetSmartTab(true);
    app.Services().SetDMBufferSize(int64_t{128} << 20);
    frame->GetBar(ZTMainFrame::kSystemBar)->setVisible(true);
    app.SetShowToolTip(true);
    ASSERT_NE(display->GetToolTip(), nullptr);
    trace->SetVerticalScale(scale);
    ASSERT_EQ(trace->GetVerticalScale(), scale);
    ui_.clear();
    LoadFrom(file);
    ASSERT_NE(GetActiveDisplay(), nullptr);
    ASSERT_FALSE(GetActiveDisplay()->GetTraceList().empty());
    EXPECT_EQ(GetActiveDisplay()->GetTraceList().front()->GetVerticalScale(), changedScale);
    EXPECT_FALSE(app.GetShowToolTip());
    EXPECT_EQ(GetActiveDisplay()->GetToolTip(), nullptr);
    EXPECT_TRUE(BoxTexts(ui_).empty());
    EXPECT_EQ(app.GetCursorVPrecision(), 5);
    EXPECT_EQ(app.GetCursorHPrecision(), 4);
    EXPECT_FALSE(app.GetSmartTab());
    EXPECT_EQ(app.GetPlayBackDelay(), 333u);
    EXPECT_EQ(app.Services().GetDMBufferSize(), int64_t{64} << 20);
    EXPECT_FALSE(frame->GetBar(ZTMainFrame::kSystemBar)->isVisible());
    EXPECT_TRUE(frame->GetBar(ZTMainFrame::kDisplayBar)->isVisible());
    // The system was restored and captures again; the progress window is gone, the frame enabled.
    ZTSystem* system = app.GetSystems().front();
    EXPECT_TRUE(system->IsConfigurationApplied());
    EXPECT_TRUE(system->GetCard()->GetControl()->IsContinuous());
    EXPECT_EQ(app.GetRestoreProgressDialog(), nullptr);
    EXPECT_TRUE(frame->isEnabled());

    // A buffer above the upper bound comes back as the bound; without "InfoView" the Info View
    // bar shows; a precision of 10^9 comes back as 9; a count of systems far beyond any limit
    // declares no more than 256 nodes and restores promptly. Each value brought into its range is
    // told, in one message for the load that names the file.
    std::string text = zt::testkit::readFile(file);
    text = SetEntry(text, "Application\\Common", "BufferSize", "99999999999999");
    text = SetEntry(text, "Application\\Common", "InfoView", "");
    text = SetEntry(text, "Application\\Common", "CursorVPrecision", "1000000000");
    text = SetEntry(text, "Application", "SystemCount", "99999999");
    frame->GetBar(ZTMainFrame::kInfoBar)->setVisible(false);
    zt::testkit::writeFile(dir_ / "hostile.ini", text);
    LoadFrom(dir_ / "hostile.ini");
    EXPECT_EQ(app.Services().GetDMBufferSize(), app.Services().GetDMUpperBound());
    EXPECT_TRUE(frame->GetBar(ZTMainFrame::kInfoBar)->isVisible());
    EXPECT_EQ(app.GetCursorVPrecision(), 9);
    EXPECT_TRUE(system->IsConfigurationApplied());
    const std::vector<std::string> told = BoxTexts(ui_);
    ASSERT_EQ(told.size(), 1u) << testing::PrintToString(told);
    for (const std::string& part :
         {"the setup file " + (dir_ / "hostile.ini").string(),
          "\nBufferSize: the stored 99999999999999 bytes is out of range (" +
              std::to_string(app.Services().GetDMLowerBound()) + " to " +
              std::to_string(app.Services().GetDMUpperBound()) + " bytes); " +
              std::to_string(app.Services().GetDMUpperBound()) + " bytes is used",
          std::string("\nCursorVPrecision: the stored 1000000000 is out of range (0 to 9); 9 is used"),
          std::string("\nSystemCount: the stored 99999999 is out of range (0 to 256); 256 is used")})
        EXPECT_NE(told[0].find(part), std::string::npos) << part << " in " << told[0];
    {
        ZTCompositeSettingValue root("Application", nullptr);
        EXPECT_EQ(app.DeclareSettings(&root, nullptr), 1); // no storage: the open systems
        ZTSetupConfiguration hostile((dir_ / "hostile.ini").string(), "Application");
        EXPECT_EQ(app.DeclareSettings(hostile.GetRoot(), hostile.GetStorage()), ZTApplication::kMaxSetupSystems);
        EXPECT_NE(ZTFindChildNode(hostile.GetRoot(), "System 00"), nullptr);
        EXPECT_EQ(ZTFindChildNode(hostile.GetRoot(), "System 01"), nullptr);
    }
    app.ExitInstance();
}

// The spectrum windows of a system come back from a setup file with their scale, colours and
// traces, replacing the ones open at the time of the load.
// Every spectrum window of a system.
std::vector<ZTAxView*> SpectrumViews(ZTSystem* system)
{
    std::vector<ZTAxView*> views;
    for (zt::ui::View* v : system->views())
        if (auto* ax = dynamic_cast<ZTAxView*>(v))
            views.push_back(ax);
    return views;
}

// Waits until every trace of the view has a spectrum and the view has taken `more` feeds since.
bool Fed(ZTAxView* view, int more = 1)
{
    const int before = view->GetFeedCount();
    return QTest::qWaitFor(
        [view, before, more] {
            for (CAxTrace* t : view->GetTraces())
                if (!t->HasData())
                    return false;
            return view->GetFeedCount() >= before + more;
        },
        60000);
}

// The spectrum a trace's worker last published: its point count and the frequency it ends at.
struct Published {
    int64_t size = 0;
    double finish = 0.0;
};
Published PublishedSpectrum(CAxTrace* t)
{
    Published p;
    ComPtr<IStream> s = t->GetFFTBuffer()->MarshalDataBuffer();
    ComPtr<IVornBuffer> data;
    if (s && CoGetInterfaceAndReleaseStream(s.detach(), IID_IVornBuffer, data.putVoid()) == S_OK && data) {
        data->get_Size(&p.size);
        data->get_Finish(&p.finish);
    }
    return p;
}

// The board's sample rate now, in samples per second.
double BoardRate(ZTSystem* system)
{
    const ZTCard* card = system->GetCard();
    const _SampleRateTable& table = card->GetSampleRateTables()[static_cast<size_t>(card->GetModeTableIndex())];
    return static_cast<double>(table.entries[card->GetSampleRateIndex()].rate);
}

// Every trace shows a spectrum of its own size, made from a capture at the board's present rate,
// and the view has taken a feed since. Scales set before that move: a result begun before a size
// was changed, or from a capture made before the start-up's configuration reached the board,
// moves the frequency axis under them when it comes.
bool Settled(ZTAxView* view, ZTSystem* system)
{
    const double nyquist = BoardRate(system) / 2.0;
    const bool published = QTest::qWaitFor(
        [&] {
            for (CAxTrace* t : view->GetTraces()) {
                const Published p = PublishedSpectrum(t);
                if (p.size != t->GetNumPoint() / 2 + 1 || p.finish != nyquist)
                    return false;
            }
            return true;
        },
        60000);
    return published && Fed(view);
}

// The spectrum window LoadSetupBringsBackTheSpectrumViewsOfASystem saved: its scales hold after the
// restored traces' first spectra and some more.
void ExpectSavedSpectrumView(ZTSystem* system)
{
    const std::vector<ZTAxView*> restored = SpectrumViews(system);
    ASSERT_EQ(restored.size(), 1u);
    ZTAxView* back = restored.front();
    ASSERT_TRUE(Fed(back, 3));
    EXPECT_NEAR(back->GetHorizontalSpan(), 1e6, 1);
    EXPECT_NEAR(back->GetHorizontalCenter(), 2e6, 1);
    EXPECT_EQ(back->GetVerticalMinimum(), -120);
    EXPECT_EQ(back->GetVerticalMaximum(), 10);
    EXPECT_EQ(back->GetBackColor(), 0x00102030u);
    EXPECT_EQ(back->GetGridColor(), 0x00405060u);
    EXPECT_EQ(back->GetGridVisible(), 0);
    // The traces in their order, each with its own settings.
    ASSERT_EQ(back->GetTraces().size(), 2u);
    const CAxTrace* t = back->GetTraces()[1];
    EXPECT_EQ(back->GetTraces()[0]->GetChannelName(), "Ch 02");
    EXPECT_EQ(back->GetTraces()[0]->GetWindowType(), 5);
    EXPECT_EQ(back->GetTraces()[0]->GetNumPoint(), 1024);
    EXPECT_EQ(t->GetChannelName(), "Ch 01");
    EXPECT_EQ(t->GetWindowType(), 2);
    EXPECT_EQ(t->GetNumPoint(), 4096);
    EXPECT_EQ(t->GetFFTType(), 1);
    EXPECT_TRUE(system->IsConfigurationApplied());
}

// The spectrum windows of a system come back from a setup file with their scales, colours and
// traces, replacing the ones open at the time of the load; and at the next start, from the last
// configuration, before any spectrum exists.
TEST_F(SetupTest, LoadSetupBringsBackTheSpectrumViewsOfASystem)
{
    {
        ZTApplication app(&env_);
        ASSERT_TRUE(Start(app));
        ZTSystem* system = app.GetSystems().front();
        auto* ax = dynamic_cast<ZTAxView*>(app.GetMainFrame()->NewSpectrumView(system));
        ASSERT_NE(ax, nullptr);
        std::vector<CAxTrace*> traces;
        for (int i : {1, 0}) {
            auto* source = dynamic_cast<IDirectZentravBuffer*>(system->GetChannelAt(i)->GetBuffer());
            ASSERT_NE(source, nullptr);
            traces.push_back(ax->AddTrace(source, 5, 0, 1024, 0, 1, 0));
            ASSERT_NE(traces.back(), nullptr);
        }
        CAxTrace* trace = traces.back();
        trace->SetWindowType(2);
        trace->SetNumPoint(4096);
        trace->SetFFTType(1);
        // Scales only mean something once the spectra have set the frequency axis.
        ASSERT_TRUE(Settled(ax, system));
        ax->SetHorizontalSpan(1e6);
        ax->SetHorizontalCenter(2e6);
        ax->SetVerticalMinimum(-120);
        ax->SetVerticalMaximum(10);
        ASSERT_DOUBLE_EQ(ax->GetHorizontalSpan(), 1e6);
        ASSERT_DOUBLE_EQ(ax->GetHorizontalCenter(), 2e6);
        ax->SetBackColor(0x00102030);
        ax->SetGridColor(0x00405060);
        ax->SetGridVisible(0);
        const fs::path file = dir_ / "spectrum.ini";
        SaveTo(file);
        const std::string text = zt::testkit::readFile(file);
        EXPECT_NE(text.find("FFT View 00]"), std::string::npos);
        EXPECT_NE(text.find("FFT Trace 01]"), std::string::npos);
        EXPECT_EQ(text.find("FFT View 01]"), std::string::npos);

        // Changed after the save, plus a second spectrum window the file does not know.
        ax->SetVerticalMinimum(-50);
        ax->SetBackColor(0);
        trace->SetWindowType(0);
        ASSERT_NE(app.GetMainFrame()->NewSpectrumView(system), nullptr);
        ASSERT_EQ(SpectrumViews(system).size(), 2u);
        ui_.clear();
        LoadFrom(file);
        EXPECT_TRUE(BoxTexts(ui_).empty());
        {
            SCOPED_TRACE("Load Setup");
            ExpectSavedSpectrumView(system);
        }
        ASSERT_TRUE(CloseMainFrame(app));
        app.SetAutoRestore(true);
        app.ExitInstance();
    }
    ui_.clear();
    ZTApplication app(&env_);
    ASSERT_TRUE(Start(app));
    EXPECT_TRUE(BoxTexts(ui_).empty());
    SCOPED_TRACE("the next start");
    ExpectSavedSpectrumView(app.GetSystems().front());
    app.ExitInstance();
}

TEST_F(SetupTest, FullScreenIsSetAsStoredNotToggled)
{
    ZTApplication app(&env_);
    ASSERT_TRUE(Start(app));
    ZTMainFrame* frame = app.GetMainFrame();
    const fs::path file = dir_ / "full.ini";
    SaveTo(file);
    const std::string saved = zt::testkit::readFile(file);
    struct Row {
        const char* what;
        std::string value; // empty: no key
        bool before;
        bool after;
    };
    const Row rows[] = {
        {"true in full screen stays", "1", true, true},
        {"true from normal enters", "1", false, true},
        {"false in full screen leaves", "0", true, false},
        {"absent in full screen changes nothing", "", true, true},
        {"absent in normal changes nothing", "", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (frame->IsFullScreen() != row.before)
            frame->ToggleFullScreen();
        zt::testkit::writeFile(file, SetEntry(saved, "Application\\Common", "FullScreen", row.value));
        LoadFrom(file);
        EXPECT_EQ(frame->IsFullScreen(), row.after);
    }
    app.ExitInstance();
}

// ---- Load Setup paths -----------------------------------------------------------------------------

TEST_F(SetupTest, ABadSignatureOffersRetryAndCancelAndCancelInTheFirstDialogChangesNothing)
{
    ZTApplication app(&env_);
    ASSERT_TRUE(Start(app));
    const std::string text = SavedText("good.ini");
    for (const char* signature : {"Zentrav1", "zentrav"}) {
        SCOPED_TRACE(signature);
        const fs::path bad = dir_ / "bad.ini";
        zt::testkit::writeFile(bad, SetEntry(text, "Halvorn, LLC", "Signature", signature));
        ui_.clear();
        // Retry opens the dialog again, Cancel there ends it.
        ui_.answerFiles({bad.string()});
        ui_.answerBox(zt::ui::IDRETRY);
        ui_.answerFiles({bad.string()});
        ui_.answerBox(zt::ui::IDCANCEL);
        ASSERT_TRUE(route_->execute(kLoadSetup));
        EXPECT_TRUE(ui_.scriptDone());
        const std::vector<RecordedCall> boxes = ui_.callsOf(RecordedCall::Kind::MessageBox);
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].text, "The setup selected does not have a valid format. \nSelect a new setup or quit.");
        EXPECT_EQ(boxes[0].buttons, zt::ui::BoxButtons::RetryCancel);
        EXPECT_EQ(ui_.fileRequests().size(), 2u);
    }

    // A file that loses its signature between the choice and the restore is refused there too,
    // with nothing of it restored: Cancel stops with the defaults (3), Retry chooses again (4).
    const int precision = app.GetCursorVPrecision();
    const fs::path unsignedFile = dir_ / "unsigned.ini";
    zt::testkit::writeFile(unsignedFile,
                           SetEntry(SetEntry(text, "Application\\Common", "CursorVPrecision",
                                             std::to_string((precision + 1) % 10)),
                                    "Halvorn, LLC", "Signature", ""));
    for (const auto& [answer, result] : {std::pair{zt::ui::IDCANCEL, 3}, std::pair{zt::ui::IDRETRY, 4}}) {
        ui_.clear();
        ui_.answerBox(answer);
        EXPECT_EQ(app.RestoreSetup(unsignedFile.string(), false), result);
        const std::vector<RecordedCall> boxes = ui_.callsOf(RecordedCall::Kind::MessageBox);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "The setup selected does not have a valid format. \nSelect a new setup or quit.");
        EXPECT_EQ(boxes[0].buttons, zt::ui::BoxButtons::RetryCancel);
        EXPECT_EQ(app.GetCursorVPrecision(), precision);
    }

    // Cancel in the first file dialog: options, buffer and capture as they were.
    app.SetPlayBackDelay(77);
    app.Services().SetDMBufferSize(int64_t{64} << 20);
    ZTCard* card = app.GetSystems().front()->GetCard();
    ASSERT_TRUE(card->GetControl()->IsContinuous());
    ui_.clear();
    ui_.answerFiles({});
    ASSERT_TRUE(route_->execute(kLoadSetup));
    EXPECT_EQ(app.GetPlayBackDelay(), 77u);
    EXPECT_EQ(app.Services().GetDMBufferSize(), int64_t{64} << 20);
    EXPECT_TRUE(card->GetControl()->IsContinuous());
    EXPECT_TRUE(BoxTexts(ui_).empty());
    app.ExitInstance();
}

TEST_F(SetupTest, ASetupNamingOneOfTwoBoardsGivesTheOtherItsDefaults)
{
    ConfigureSim(SimSystems({"A"}));
    const fs::path file = dir_ / "a.ini";
    {
        ZTApplication app(&env_);
        ASSERT_TRUE(Start(app));
        // Saved while stopped: the restored mode stops board A.
        app.GetSystems().front()->StopCapture();
        SaveTo(file);
        app.ExitInstance();
    }
    ConfigureSim(SimSystems({"A", "B"}));
    ZTApplication app(&env_);
    ASSERT_TRUE(Start(app));
    ui_.clear();
    LoadFrom(file);
    const std::vector<ZTSystem*> systems = app.GetSystems();
    ASSERT_EQ(systems.size(), 2u);
    std::vector<std::string> names(2);
    systems[0]->GetCardName(&names[0]);
    systems[1]->GetCardName(&names[1]);
    ASSERT_EQ(names, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(BoxTexts(ui_), std::vector<std::string>{"Configuration information does not contain settings for the "
                                                      "B system.\nDefault settings will be restored."});
    EXPECT_FALSE(systems[0]->GetCard()->GetControl()->IsContinuous());
    EXPECT_TRUE(systems[1]->GetCard()->GetControl()->IsContinuous());
    EXPECT_TRUE(systems[0]->IsConfigurationApplied());
    EXPECT_TRUE(systems[1]->IsConfigurationApplied());

    // Both boards saved and loaded again: each system gets its own node, nobody is told anything,
    // and a second save writes the same file.
    systems[1]->StopCapture();
    const fs::path both = dir_ / "both.ini";
    SaveTo(both);
    ui_.clear();
    LoadFrom(both);
    EXPECT_TRUE(BoxTexts(ui_).empty());
    EXPECT_FALSE(systems[0]->GetCard()->GetControl()->IsContinuous());
    EXPECT_FALSE(systems[1]->GetCard()->GetControl()->IsContinuous());
    const fs::path again = dir_ / "again.ini";
    SaveTo(again);
    EXPECT_EQ(zt::testkit::readFile(again), zt::testkit::readFile(both));
    app.ExitInstance();
}

// ---- restore errors -------------------------------------------------------------------------------

class SetupErrorTest : public SetupTest {
protected:
    // A setup of both boards whose channel counts cannot be read: one error per system.
    fs::path BrokenSetup()
    {
        const fs::path file = dir_ / "broken.ini";
        std::string text = SavedText("broken.ini");
        text = SetEntry(text, "Application\\System 00", "ChannelCnt", "many");
        text = SetEntry(text, "Application\\System 01", "ChannelCnt", "many");
        zt::testkit::writeFile(file, text);
        return file;
    }
    void SetUp() override
    {
        SetupTest::SetUp();
        ConfigureSim(SimSystems({"A", "B"}));
    }
};

TEST_F(SetupErrorTest, NotShownAgainDuringThisRestoreTakesTheSameActionAndTheNextRestoreAsksAgain)
{
    ZTApplication app(&env_);
    ASSERT_TRUE(Start(app));
    const fs::path file = BrokenSetup();
    {
        ErrorDialogAnswers answers({[](ZTRestoreCfgErrorDlg& d) {
            // 1441 and 1442 are disabled until 1462 is checked.
            EXPECT_FALSE(d.isItemEnabled(ZTRestoreCfgErrorDlg::kThisRestoreId));
            EXPECT_FALSE(d.isItemEnabled(ZTRestoreCfgErrorDlg::kAnyRestoreId));
            Click(d, ZTRestoreCfgErrorDlg::kDefaultRelatedId);
            Click(d, ZTRestoreCfgErrorDlg::kDontShowId);
            EXPECT_TRUE(d.isItemEnabled(ZTRestoreCfgErrorDlg::kThisRestoreId));
            EXPECT_TRUE(d.isItemEnabled(ZTRestoreCfgErrorDlg::kAnyRestoreId));
        }});
        ui_.clear();
        LoadFrom(file);
        EXPECT_EQ(answers.shown, 1u);
        ASSERT_EQ(answers.messages.size(), 1u);
        EXPECT_EQ(answers.messages[0], "System 00 - could not reset ChannelCnt.");
        EXPECT_EQ(answers.shownEdits[0], answers.messages[0]);
        EXPECT_EQ(app.GetRestoreErrorDialog().GetAction(), 1);
        EXPECT_NE(app.GetRestoreErrorDialog().GetLog().find("System 01 - could not reset ChannelCnt."),
                  std::string::npos);
    }
    {
        ErrorDialogAnswers answers({});
        LoadFrom(file);
        EXPECT_EQ(answers.shown, 2u); // asked again, for each error
    }
    app.ExitInstance();
}

TEST_F(SetupErrorTest, StopForAnyRestoreEndsEveryLaterRestoreAtItsFirstErrorWithDefaultsAndCapture)
{
    ZTApplication app(&env_);
    ASSERT_TRUE(Start(app));
    const fs::path file = BrokenSetup();
    ErrorDialogAnswers answers({[](ZTRestoreCfgErrorDlg& d) {
        Click(d, ZTRestoreCfgErrorDlg::kStopDefaultsId);
        Click(d, ZTRestoreCfgErrorDlg::kDontShowId);
        Click(d, ZTRestoreCfgErrorDlg::kAnyRestoreId);
    }});
    app.SetPlayBackDelay(55);
    LoadFrom(file);
    EXPECT_EQ(answers.shown, 1u);
    EXPECT_FALSE(app.GetRestoreErrorDialog().GetShowForAnyRestore());
    // Defaults everywhere, both boards capturing.
    EXPECT_EQ(app.GetPlayBackDelay(), 200u);
    for (ZTSystem* s : app.GetSystems())
        EXPECT_TRUE(s->GetCard()->GetControl()->IsContinuous());
    // The next Load Setup stops at its first error without a dialog, and again every system ends
    // at its defaults, capturing.
    app.SetPlayBackDelay(55);
    for (ZTSystem* s : app.GetSystems())
        s->StopCapture();
    LoadFrom(file);
    EXPECT_EQ(answers.shown, 1u);
    const std::string log = app.GetRestoreErrorDialog().GetLog();
    EXPECT_NE(log.find("System 00 - could not reset ChannelCnt."), std::string::npos);
    EXPECT_EQ(log.find("System 01"), std::string::npos);
    EXPECT_EQ(app.GetPlayBackDelay(), 200u);
    for (ZTSystem* s : app.GetSystems())
        EXPECT_TRUE(s->GetCard()->GetControl()->IsContinuous());
    app.ExitInstance();
}

TEST_F(SetupErrorTest, ChoosingAnotherConfigurationFromAnyRestoreStepOffersTheFileDialogAgain)
{
    ZTApplication app(&env_);
    ASSERT_TRUE(Start(app));
    const std::string text = SavedText("good.ini");
    // The stop answer leaves the system's, the board's and a channel's restore alike.
    struct Row {
        const char* section;
        const char* key;
        const char* message;
    };
    const Row rows[] = {
        {"Application\\System 00", "ChannelCnt", "System 00 - could not reset ChannelCnt."},
        {"Application\\System 00\\Card", "SampleRate", "SampleRate"},
        {"Application\\System 01\\Channel 00", "Impedance", "Impedance"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        const fs::path file = dir_ / "broken.ini";
        zt::testkit::writeFile(file, SetEntry(text, row.section, row.key, "garbage"));
        ErrorDialogAnswers answers({[](ZTRestoreCfgErrorDlg& d) { Click(d, ZTRestoreCfgErrorDlg::kStopChooseId); }});
        ui_.clear();
        ui_.answerFiles({file.string()});
        ui_.answerFiles({}); // the second dialog is cancelled: the aborted systems get their defaults
        ASSERT_TRUE(route_->execute(kLoadSetup));
        EXPECT_TRUE(ui_.scriptDone());
        EXPECT_EQ(ui_.fileRequests().size(), 2u);
        ASSERT_EQ(answers.shown, 1u);
        EXPECT_NE(answers.messages[0].find(row.message), std::string::npos) << answers.messages[0];
        for (ZTSystem* s : app.GetSystems()) {
            EXPECT_TRUE(s->IsConfigurationApplied());
            EXPECT_FALSE(s->IsRestoring());
            EXPECT_TRUE(s->GetCard()->GetControl()->IsContinuous());
        }
        EXPECT_EQ(app.GetRestoreProgressDialog(), nullptr);
        EXPECT_TRUE(app.GetMainFrame()->isEnabled());
    }
    app.ExitInstance();
}

// ---- the dialogs on their own ----------------------------------------------------------------------

TEST(RestoreErrorDialog, LogIndentsByAncestorsAndViewLogWritesAPrivateFile)
{
    zt::ui::RecordingUiServices ui;
    ZTRestoreCfgErrorDlg dialog;
    dialog.ResetLog();
    ZTCompositeSettingValue root("Application", nullptr);
    auto* system = new ZTCompositeSettingValue("System 00", &root);
    auto* channel = new ZTCompositeSettingValue("Channel 00", system);
    dialog.AddError("first", nullptr);
    dialog.AddError("deep", channel);
    EXPECT_EQ(dialog.GetLog(),
              "The following errors occured during restore of configuration:\n\nfirst\n      deep\n");
    EXPECT_EQ(dialog.doModal(), zt::ui::IDOK); // shows nothing

    // A symlink planted under the old fixed name in the shared temporary folder is left alone.
    const fs::path shared = fs::temp_directory_path() / "Zentrav Restore Errors.txt";
    zt::testkit::TempDir target{"victim"};
    const fs::path victim = target / "victim.txt";
    zt::testkit::writeFile(victim, "keep");
    std::error_code ec;
    const bool planted = !fs::exists(fs::symlink_status(shared, ec)) &&
                         (fs::create_symlink(victim, shared, ec), !ec);

    bool stayedOpen = false;
    QTimer::singleShot(0, [&] {
        Click(dialog, ZTRestoreCfgErrorDlg::kViewLogId);
        stayedOpen = dialog.isVisible();
        dialog.endDialog(zt::ui::kIdOk);
    });
    EXPECT_EQ(dialog.Ask(), 2);
    EXPECT_TRUE(stayedOpen);
    ASSERT_FALSE(dialog.GetLogPath().empty());
    const fs::path log = dialog.GetLogPath();
    EXPECT_NE(log.filename().string().find("Zentrav Restore Errors"), std::string::npos);
    EXPECT_EQ(zt::testkit::readFile(log), dialog.GetLog());
    EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const std::vector<RecordedCall> opened = ui.callsOf(RecordedCall::Kind::OpenDocument);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].text, log.string());
    if (planted) {
        EXPECT_EQ(zt::testkit::readFile(victim), "keep");
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(shared)));
        fs::remove(shared, ec);
    }
}

TEST(WaitDialogWindow, ClampsShowsTheBarAndCancelClearsTheFlagAndCloses)
{
    ZTInstallWaitDialogWindow();
    int go = 1;
    ZTQuaddleWaitDialog wait(&go, "Saving", "Writing the file");
    auto* window = qobject_cast<ZTQuaddleWaitDialogWindow*>([] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<ZTQuaddleWaitDialogWindow*>(w); d && d->isVisible())
                return static_cast<QWidget*>(d);
        return static_cast<QWidget*>(nullptr);
    }());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle().toStdString(), "Saving");
    EXPECT_EQ(window->itemText(ZTQuaddleWaitDialogWindow::kTextId), "Writing the file");
    EXPECT_TRUE(ZTIsWaitDialogOpen());
    auto* bar = qobject_cast<QProgressBar*>(window->item(ZTQuaddleWaitDialogWindow::kBarId));
    ASSERT_NE(bar, nullptr);
    wait.SetProgress(-5);
    EXPECT_EQ(window->itemText(ZTQuaddleWaitDialogWindow::kPercentId), "0%");
    EXPECT_EQ(bar->value(), 0);
    wait.SetProgress(150);
    EXPECT_EQ(window->itemText(ZTQuaddleWaitDialogWindow::kPercentId), "100%");
    EXPECT_EQ(bar->value(), 100);
    // Filled across the groove: the middle and the far end have the same colour.
    const QImage grab = bar->grab().toImage();
    const int y = grab.height() / 2;
    EXPECT_EQ(grab.pixel(grab.width() / 2, y), grab.pixel(grab.width() - 4, y));
    EXPECT_EQ(grab.pixel(grab.width() / 2, y), grab.pixel(4, y));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(go, 0);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(wait.IsOpen());
    EXPECT_FALSE(ZTIsWaitDialogOpen());
    ZTQuaddleWaitDialog::SetPresenterFactory(nullptr);
    ZTQuaddleWaitDialog::SetPump(nullptr);
}

TEST_F(SetupTest, ProgressWindowIgnoresEscapeDisablesTheFrameAndPumpingEndsAfterQuit)
{
    ZTApplication app(&env_);
    ASSERT_TRUE(Start(app));
    ZTMainFrame* frame = app.GetMainFrame();
    {
        ZTQuaddleRestoreCfgProgressDialog progress;
        EXPECT_FALSE(frame->isEnabled());
        EXPECT_EQ(progress.itemText(ZTQuaddleRestoreCfgProgressDialog::kTextId), "Preparing to restore settings.");
        QTest::keyClick(&progress, Qt::Key_Escape);
        EXPECT_TRUE(progress.isVisible());
        EXPECT_TRUE(progress.SetText("Step"));
        EXPECT_EQ(progress.itemText(ZTQuaddleRestoreCfgProgressDialog::kTextId), "Step");
        progress.Close();
        EXPECT_TRUE(frame->isEnabled());
        EXPECT_FALSE(progress.SetText("late"));
    }
    // The wait window disables the frame and enables it again when it goes; meanwhile Ctrl+L
    // starts no Load Setup (an unscripted file dialog would throw).
    {
        int go = 1;
        ZTQuaddleWaitDialog wait(&go, "Saving", nullptr);
        EXPECT_FALSE(frame->isEnabled());
        EXPECT_FALSE(route_->queryState(kLoadSetup).enabled);
        EXPECT_FALSE(route_->queryState(kSaveSetup).enabled);
        QTest::keyClick(frame, Qt::Key_L, Qt::ControlModifier);
        EXPECT_TRUE(ZTQuaddleWaitDialog::PumpMessages());
        EXPECT_TRUE(ui_.fileRequests().empty());
    }
    EXPECT_TRUE(frame->isEnabled());
    EXPECT_TRUE(route_->queryState(kLoadSetup).enabled);
    app.requestQuit();
    EXPECT_FALSE(ZTQuaddleWaitDialog::PumpMessages());
    EXPECT_TRUE(app.quitRequested());
    EXPECT_EQ(app.run(), 0); // the main loop still ends
    app.ExitInstance();
}

// ---- the last configuration -----------------------------------------------------------------------

TEST_F(SetupTest, TheLastConfigurationGoesToTheRegistryAtCloseAndComesBackAtTheNextStart)
{
    {
        ZTApplication app(&env_);
        ASSERT_TRUE(Start(app));
        app.SetCursorPrecision(6, 7);
        app.GetSystems().front()->StopCapture();
        ASSERT_TRUE(CloseMainFrame(app));
        app.SetAutoRestore(true);
        app.ExitInstance();
    }
    ZTAppProfile profile("Vorn", "Zentrav");
    EXPECT_EQ(profile.GetProfileString("Last configuration\\Application", "SystemCount", "<none>"), "1");
    EXPECT_EQ(profile.GetProfileString("Last configuration\\Application\\System 00", "CardName", "<none>"), "A");

    ui_.clear();
    ZTApplication app(&env_);
    ASSERT_TRUE(Start(app));
    EXPECT_TRUE(BoxTexts(ui_).empty());
    EXPECT_EQ(app.GetRestoreErrorDialog().GetLog(),
              "The following errors occured during restore of configuration:\n\n"); // nothing went wrong
    EXPECT_EQ(app.GetCursorHPrecision(), 6);
    EXPECT_EQ(app.GetCursorVPrecision(), 7);
    ZTSystem* system = app.GetSystems().front();
    EXPECT_TRUE(system->IsConfigurationApplied());
    EXPECT_FALSE(system->GetCard()->GetControl()->IsContinuous());
    app.ExitInstance();
}

// Values of the last configuration that cannot be used as stored are brought into their range
// and told at the start, in the one message that also tells the store's own damage.
TEST_F(SetupTest, OutOfRangeValuesOfTheLastConfigurationAreToldInTheStartsOneMessage)
{
    {
        ZTApplication app(&env_);
        ASSERT_TRUE(Start(app));
        ASSERT_TRUE(CloseMainFrame(app));
        app.SetAutoRestore(true);
        app.ExitInstance();
    }
    {
        ZTAppProfile profile("Vorn", "Zentrav");
        ASSERT_TRUE(profile.WriteProfileString("Last configuration\\Application\\Common", "PlayBackDelay", "-1"));
        ASSERT_TRUE(profile.WriteProfileString("Last configuration\\Application\\Common", "FftHPrecision", "-7"));
    }
    const fs::path store = dir_ / "registry";
    zt::testkit::writeFile(store, zt::testkit::readFile(store) + "a line no store has\n");

    ui_.clear();
    ZTApplication app(&env_);
    ASSERT_TRUE(Start(app));
    EXPECT_EQ(app.GetPlayBackDelay(), 2000u);
    EXPECT_EQ(app.GetFftHPrecision(), 0);
    const std::vector<std::string> told = BoxTexts(ui_);
    ASSERT_EQ(told.size(), 1u) << testing::PrintToString(told);
    for (const std::string& part :
         {"The registry store " + store.string() + " is damaged", "the registry store " + store.string(),
          std::string("\nPlayBackDelay: the stored -1 ms is out of range (0 to 2000 ms); 2000 ms is used"),
          std::string("\nFftHPrecision: the stored -7 is out of range (0 to 9); 0 is used")})
        EXPECT_NE(told[0].find(part), std::string::npos) << part << " in " << told[0];
    app.ExitInstance();
}

} // namespace
