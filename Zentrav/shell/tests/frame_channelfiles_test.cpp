// The channel commands as the operator reaches them: sent by id to the main window, which routes
// them through the active display to its system, with the program's file dialogs and the colour
// dialog answered by the recording UI services.
// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "../../model/tests/signal_file.h"

#include "frame_fixture.h"
#include "signal_dialogs.h"

#include <filesystem>

#include <QImage>
#include <QKeyEvent>

#include "gdi/dc.h"
#include "model/ZTChannel.h"
#include "shell/ZTSaveSignalDlg.h"
#include "shell/ZTSigOpenDialog.h"
#include "views/ZTDisplayMenus.h"
#include "testkit/testkit.h"

using namespace frametest;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> BoxTexts(const FrameFixture& fx)
{
    std::vector<std::string> texts;
    for (const auto& c : fx.Boxes())
        texts.push_back(c.text);
    return texts;
}

TEST(FrameChannelFiles, LoadSaveColourAndDeleteFromTheMainWindow)
{
    FrameFixture fx;
    fx.Boards({"Main"});
    if (::testing::Test::HasFatalFailure())
        return;
    ZTSystem* system = fx.NewSystem(Kind::Display, fx.cards[0].get());
    ASSERT_EQ(system->GetChannelCount(), 2);
    auto* display = dynamic_cast<ZTDisplay*>(system->views().front());
    ASSERT_NE(display, nullptr);
    zt::testkit::TempDir dir;
    const fs::path source = dir / "run.sig";
    ASSERT_NO_FATAL_FAILURE(WriteSignalFile(source.string(), 1));

    // File > Load Channel: the open dialog on signal files.
    system->SetLastSignalFolder(dir.path().string());
    auto opened = sigtest::WhenModal<ZTSigOpenDialog>([&](ZTSigOpenDialog& d) { sigtest::Accept(d, "run.sig"); });
    EXPECT_TRUE(fx.frame->execute(ztframe::LoadChannel));
    EXPECT_TRUE(*opened);
    ASSERT_EQ(system->GetChannelCount(), 3);
    ZTChannel* loaded = system->GetChannelAt(2);
    EXPECT_EQ(loaded->GetFileName(), source.string());
    EXPECT_EQ(system->GetLastSignalFolder(), dir.path().string());

    // Ctrl+S (File > Save Channel) of the channel under the mouse (the display's context trace)
    // as text: the menu at the loaded trace's zero line makes it that.
    ZTTrace* loadedTrace = display->FindTrace(loaded);
    ASSERT_NE(loadedTrace, nullptr);
    loadedTrace->SetPosition(3.0); // its own zero line, apart from the board traces'
    display->BuildContextMenu(1, loadedTrace->ValueToY(0.0));
    ASSERT_EQ(display->GetContextTrace(), loadedTrace);
    display->SetHotTrace(nullptr); // not highlighted in the pictures below
    const fs::path text = dir / "run.asc";
    std::vector<std::string> types;
    auto saved = sigtest::WhenModal<ZTSaveSignalDlg>([&](ZTSaveSignalDlg& d) {
        types = sigtest::TypeTexts(d);
        sigtest::ChooseType(d, 0);
        sigtest::Accept(d, "run");
    });
    QKeyEvent save(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier);
    QApplication::sendEvent(fx.frame.get(), &save);
    EXPECT_TRUE(*saved);
    // ASCII, signal and waveform-parameter files.
    EXPECT_EQ(types, (std::vector<std::string>{"ASCII file(*.asc)", "Zentrav signal file(*.sig)",
                                               "Zentrav waveform parameters file(*.wfp)"}));
    ASSERT_TRUE(fs::exists(text));
    const std::string bytes = zt::testkit::readFile(text);
    EXPECT_EQ(bytes.rfind("----------------------\r\nStart address  = \t-10\r\nData length    = \t100\r\n", 0), 0u);
    EXPECT_NE(bytes.find("\r\n-0.000000100\t"), std::string::npos); // the time column, from the trigger
    EXPECT_EQ(system->GetLastSaveFolder(), dir.path().string());

    // Colour...: the scripted colour is the trace's colour on the display.
    constexpr zt::gdi::COLORREF kPicked = 0x2080FF;
    EXPECT_EQ(CountColour(RenderDisplay(*display, 600, 400), kPicked), 0);
    fx.ui.answerColor(kPicked);
    EXPECT_TRUE(fx.frame->execute(ztcmd::ChannelColor));
    EXPECT_EQ(loaded->GetColor(), kPicked);
    EXPECT_GT(CountColour(RenderDisplay(*display, 600, 400), kPicked), 20);

    // Delete selected channel: a board channel stays; the loaded one goes after Yes.
    system->SetSelectedChannel(system->GetChannelAt(0));
    EXPECT_TRUE(fx.frame->execute(ztcmd::DeleteSelectedChannel));
    EXPECT_EQ(BoxTexts(fx), std::vector<std::string>{"You can't delete hardware channel."});
    EXPECT_EQ(system->GetChannelCount(), 3);
    fx.ui.clear();
    system->SetSelectedChannel(loaded);
    const std::string name = loaded->GetName();
    fx.ui.answerBox(zt::ui::IDYES);
    EXPECT_TRUE(fx.frame->execute(ztcmd::DeleteSelectedChannel));
    EXPECT_EQ(BoxTexts(fx), std::vector<std::string>{"Remove " + name + "  from the System ?"});
    EXPECT_EQ(system->GetChannelCount(), 2);
    EXPECT_TRUE(fx.ui.scriptDone());
}

} // namespace
