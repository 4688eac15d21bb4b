// Journey 8: settings survive. Two displays side by side, a math channel, cursors, a colour, the
// sample rate and a range, set as the operator sets them; File > Exit and a start with the last
// configuration restored; Save Setup, everything changed, Load Setup; and a start on a damaged
// registry store and a damaged setup file, which are named, leave the defaults and are kept.
#include "journey_fixture.h"

#include <QComboBox>

#include <QTest>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/IDirectZentravControl.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTGraphicCursor.h"
#include "model/ZTSystem.h"
#include "model/ZTTrace.h"
#include "panels/ZTBoardGeneralPage.h"
#include "panels/ZTChannelParametersPrprtDlg.h"
#include "panels/ZTChannelPrprtBar.h"
#include "panels/ZTComboBox.h"
#include "panels/ZTDialogNew.h"
#include "panels/ZTDisplayPages.h"
#include "panels/ZTDisplayPrprtBar.h"
#include "panels/ZTSystemPrprtBar.h"
#include "shell/ZentravOptionsDlg.h"
#include "views/ZTChildFrm.h"
#include "views/ZTDisplay.h"

namespace {

namespace fs = std::filesystem;
using journeys::Journey;
using journeys::PumpUntil;
using zt::ui::RecordedCall;

class Settings : public Journey {
protected:
    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> texts;
        for (const RecordedCall& c : ui_.callsOf(RecordedCall::Kind::MessageBox))
            texts.push_back(c.text);
        return texts;
    }

    static std::vector<ZTDisplay*> Displays(ZTSystem* system)
    {
        std::vector<ZTDisplay*> displays;
        for (zt::ui::View* v : system->views())
            if (auto* d = dynamic_cast<ZTDisplay*>(v))
                displays.push_back(d);
        return displays;
    }

    // What the operator set, read from the program: systems, channels, the board's rate, each
    // channel's range, and per display its window, colour, cursors and traces.
    std::string State()
    {
        journeys::ProcessEvents();
        std::ostringstream out;
        for (ZTSystem* system : App().GetSystems()) {
            std::string card;
            system->GetCardName(&card);
            out << "system " << card << " rate index " << system->GetCard()->GetSampleRateIndex() << "\n";
            for (int i = 0; i < system->GetChannelCount(); ++i) {
                ZTChannel* c = system->GetChannelAt(i);
                out << "  channel " << c->GetName() << " kind " << c->GetKind();
                if (c->GetKind() == ZTChannel::kKindHardware)
                    out << " range " << c->GetInputRange();
                out << "\n";
            }
            std::vector<ZTDisplay*> displays = Displays(system);
            // In the order of their windows, left to right: the restore need not keep the view order.
            std::sort(displays.begin(), displays.end(), [](ZTDisplay* a, ZTDisplay* b) {
                return a->GetChildFrame()->geometryInArea().x() < b->GetChildFrame()->geometryInArea().x();
            });
            for (ZTDisplay* d : displays) {
                const QRect g = d->GetChildFrame()->geometryInArea();
                out << "  display at " << g.x() << "," << g.y() << " " << g.width() << "x" << g.height() << " back "
                    << std::hex << d->GetBackgroundColor() << std::dec << " time base " << d->GetTimeBase() << "\n";
                for (int k = 0; k < 2; ++k) {
                    ZTGraphicCursor* cursor = d->GetGraphicCursor(k);
                    out << "    cursor " << k + 1;
                    if (cursor && cursor->IsShown())
                        out << " at " << cursor->GetTime();
                    else
                        out << " hidden";
                    out << "\n";
                }
                for (ZTTrace* t : d->GetTraceList())
                    if (ZTChannel* c = ZTDisplay::ChannelOf(t))
                        out << "    trace " << c->GetName() << (t->IsShown() ? " shown" : " hidden") << "\n";
            }
        }
        return out.str();
    }

    // A command from the menu when it has an item, else from the tool bar.
    void Command(zt::ui::CommandId id)
    {
        if (MenuAction(id))
            Menu(id);
        else
            ToolBar(id);
    }

    ZTCardGeneralPrprtDlg* BoardPage()
    {
        auto* bar = dynamic_cast<ZTSystemPrprtBar*>(FirstSystem()->GetSystemPropertyBar());
        return bar ? dynamic_cast<ZTCardGeneralPrprtDlg*>(bar->GetBoardPage()) : nullptr;
    }
    ZTChannelParametersPrprtDlg* InputPage(int n)
    {
        auto* bar = dynamic_cast<ZTChannelPrprtBar*>(Channel(n)->GetPropertyBar());
        return bar ? dynamic_cast<ZTChannelParametersPrprtDlg*>(bar->GetInputPage()) : nullptr;
    }
    ZTDisplaySettingPrprtDlg* SettingsPage(ZTDisplay* d)
    {
        auto* bar = dynamic_cast<ZTDisplayPrprtBar*>(d->GetDisplayBar());
        return bar ? bar->GetSettingsPage() : nullptr;
    }

    // Another item of a page's combo box than the one shown: the next one, or the one before.
    void PickOther(zt::ui::Dialog* page, std::uint32_t id)
    {
        auto* combo = qobject_cast<QComboBox*>(page->item(id));
        ASSERT_NE(combo, nullptr);
        ASSERT_GE(combo->count(), 2);
        const int now = combo->currentIndex();
        const int other = now + 1 < combo->count() ? now + 1 : now - 1;
        Pick(page, id, combo->itemText(other).toStdString());
    }

    void SetBackground(ZTDisplay* d, zt::gdi::COLORREF colour)
    {
        ZTDisplaySettingPrprtDlg* page = SettingsPage(d);
        ShowPage(page);
        ui_.answerColor(colour);
        Click(page, ztdisppage::kBackColor);
        EXPECT_EQ(d->GetBackgroundColor(), colour);
    }

    // The board captures continuously as it did when the settings were kept, and the board page
    // shows the rate in force.
    void ExpectCapturingAsLeft()
    {
        ZTCard* card = FirstSystem()->GetCard();
        EXPECT_TRUE(card->GetControl()->IsContinuous()) << "the capture did not come back";
        EXPECT_TRUE(WaitForCaptures(2)) << "no captures after the restore";
        auto* rates = qobject_cast<QComboBox*>(BoardPage()->item(ZTCardGeneralPrprtDlg::kRateCombo));
        ASSERT_NE(rates, nullptr);
        EXPECT_EQ(rates->currentText().toStdString(), BoardRateText()) << "the board page shows another rate";
    }
    std::string BoardRateText() { return rateTexts_[FirstSystem()->GetCard()->GetSampleRateIndex()]; }
    // Another sample rate on the board page; the text the page showed for it is noted.
    void PickOtherRate()
    {
        ShowPage(BoardPage());
        PickOther(BoardPage(), ZTCardGeneralPrprtDlg::kRateCombo);
        auto* rates = qobject_cast<QComboBox*>(BoardPage()->item(ZTCardGeneralPrprtDlg::kRateCombo));
        rateTexts_[FirstSystem()->GetCard()->GetSampleRateIndex()] = rates->currentText().toStdString();
    }
    std::map<int, std::string> rateTexts_;

    // Cursor 1 of the display dragged by `dx` pixels along the plot.
    void DragCursor(ZTDisplay* d, int dx)
    {
        ZTGraphicCursor* cursor = d->GetGraphicCursor(0);
        ASSERT_TRUE(cursor && cursor->IsShown());
        const double was = cursor->GetTime();
        QWidget* plot = MouseWidget(d);
        const QPoint from(cursor->GetColumn(), plot->height() / 2);
        Drag(plot, from, from + QPoint(dx, 0));
        EXPECT_NE(cursor->GetTime(), was) << "the drag did not move cursor 1";
    }
};

TEST_F(Settings, TheArrangementComesBackAfterARestartAndFromASetupFile)
{
    ZTSystem* system = FirstSystem();
    ASSERT_NE(system, nullptr);

    // Two displays side by side.
    Menu(zt::ui::cmd::WindowNew);
    ASSERT_EQ(Displays(system).size(), 2u);
    Menu(zt::ui::cmd::WindowTileVert);
    ZTDisplay* second = ActiveDisplay();
    ASSERT_NE(second, nullptr);

    // A math channel of channels 1 and 2 on the active display.
    const int boardChannels = system->GetChannelCount();
    modals_.Expect<ZTDialogNew>([](ZTDialogNew& d) {
        ASSERT_NE(d.ChannelPane(), nullptr);
        QTest::mouseClick(d.item(zt::ui::kIdOk), Qt::LeftButton);
    });
    Menu(ztframe::Math);
    ASSERT_TRUE(modals_.AllAnswered());
    ASSERT_EQ(system->GetChannelCount(), boardChannels + 1);
    ZTChannel* math = system->GetChannelAt(boardChannels);
    ASSERT_NE(second->FindTrace(math), nullptr);

    // Both cursors, cursor 1 dragged; a colour; another sample rate and another range.
    Command(ztdispcmd::Cursor1);
    Command(ztdispcmd::Cursor2);
    ASSERT_NO_FATAL_FAILURE(DragCursor(second, 80));
    SetBackground(second, zt::gdi::RGB(20, 40, 90));
    const int16_t rateBefore = system->GetCard()->GetSampleRateIndex();
    PickOtherRate();
    EXPECT_NE(system->GetCard()->GetSampleRateIndex(), rateBefore);
    ShowPage(InputPage(1));
    const double rangeBefore = Channel(1)->GetInputRange();
    PickOther(InputPage(1), ZTChannelParametersPrprtDlg::kRangeId);
    EXPECT_NE(Channel(1)->GetInputRange(), rangeBefore);

    // The last configuration restored at the next start.
    modals_.Expect<ZentravOptionsDlg>([this](ZentravOptionsDlg& d) {
        if (d.isItemChecked(zt::ui::ControlId{ZentravOptionsDlg::kAutoRestore}) == 0)
            Click(&d, ZentravOptionsDlg::kAutoRestore);
        Click(&d, zt::ui::kIdOk);
    });
    Menu(ztframe::Preferences);
    ASSERT_TRUE(App().GetAutoRestore());
    const std::string arranged = State();
    ASSERT_NE(arranged.find("cursor 1 at"), std::string::npos) << arranged;

    ExitAndRestart();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(State(), arranged);
    EXPECT_TRUE(Boxes().empty());
    ExpectCapturingAsLeft();

    // Saved to a file; everything changed; loaded again.
    ui_.clear();
    const fs::path setup = dir_ / "setups" / "bench.ini";
    fs::create_directories(setup.parent_path());
    ui_.answerFiles({setup.string()});
    Menu(ztframe::SaveSetup);
    ASSERT_TRUE(fs::is_regular_file(setup));
    const std::string saved = zt::testkit::readFile(setup);
    system = FirstSystem();
    std::vector<ZTDisplay*> displays = Displays(system);
    ASSERT_EQ(displays.size(), 2u);
    for (ZTDisplay* d : displays)
        SetBackground(d, zt::gdi::RGB(200, 200, 0));
    PickOtherRate();
    ShowPage(InputPage(1));
    PickOther(InputPage(1), ZTChannelParametersPrprtDlg::kRangeId);
    Menu(zt::ui::cmd::WindowTileHorz);
    ASSERT_NE(State(), arranged);
    ui_.answerFiles({setup.string()});
    Menu(ztframe::LoadSetup);
    ASSERT_TRUE(PumpUntil([this] { return App().GetRestoreProgressDialog() == nullptr; }));
    EXPECT_EQ(State(), arranged);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(zt::testkit::readFile(setup), saved);
    ExpectCapturingAsLeft();
    Grab("settings");
}

// A store whose file does not parse: the program says which file and why, starts from its
// defaults and keeps the bytes (moved aside once it writes its own store); a setup file that is
// not one is refused by name of its format and left alone.
class DamagedSettings : public Settings {
protected:
    static constexpr char kDamaged[] = "[HKEY_CURRENT_USER\\Software\\Vorn\\Zentrav\\Application\n\"AutoRestore\"=\x01\x02";
    void SetUp() override
    {
        zt::testkit::writeFile(dir_ / "registry", kDamaged);
        Settings::SetUp();
    }
};

TEST_F(DamagedSettings, ADamagedStoreAndSetupFileAreNamedTheDefaultsRunAndNeitherFileIsLost)
{
    const fs::path store = dir_ / "registry";
    const std::vector<std::string> atStart = Boxes();
    ASSERT_EQ(atStart.size(), 1u);
    EXPECT_EQ(atStart[0].rfind("The registry store " + store.string() + " is damaged (", 0), 0u) << atStart[0];
    EXPECT_NE(atStart[0].find("The settings start from their defaults"), std::string::npos) << atStart[0];
    // The defaults: one display of the board's two channels, capturing; no restore at start.
    EXPECT_FALSE(App().GetAutoRestore());
    ZTSystem* system = FirstSystem();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->GetChannelCount(), 2);
    EXPECT_EQ(Displays(system).size(), 1u);
    EXPECT_TRUE(system->GetCard()->GetControl()->IsContinuous());

    // A setup file that is none: refused with its message; Cancel leaves everything as it was.
    const fs::path bad = dir_ / "broken.ini";
    const std::string garbage = "[Application\\Common\r\nSmartTab=\x7f\x01 not a setup";
    zt::testkit::writeFile(bad, garbage);
    const std::string before = State();
    ui_.clear();
    ui_.answerFiles({bad.string()});
    ui_.answerBox(zt::ui::IDCANCEL);
    Menu(ztframe::LoadSetup);
    EXPECT_TRUE(ui_.scriptDone());
    EXPECT_EQ(Boxes(), std::vector<std::string>{
                           "The setup selected does not have a valid format. \nSelect a new setup or quit."});
    EXPECT_EQ(zt::testkit::readFile(bad), garbage);
    EXPECT_EQ(State(), before);
    EXPECT_TRUE(WaitForCaptures(2)) << "the capture stopped";

    // Quit and start again: the program wrote its own store, the damaged one is kept beside it.
    ExitAndRestart();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(zt::testkit::readFile(store.string() + ".damaged"), kDamaged);
    EXPECT_EQ(zt::testkit::readFile(bad), garbage);
    Grab("settings-damaged");
}

} // namespace
