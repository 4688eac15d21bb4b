// The board and Depth pages in the main frame's "System Properties" bar on a simulated board: the
// power switch command, the SuperRes factor dividing what the pages list, and a mode and a depth
// chosen on the pages reaching the board at the next One Shot.
#include "capture_wait.h"
#include "frame_fixture.h"

#include <QTest>

#include <string>

#include "drevik_sim.h"
#include "model/engunits.h"
#include "panels/ZTBoardGeneralPage.h"
#include "panels/ZTDepthPage.h"
#include "panels/ZTSmartControls.h"
#include "panels/ZTSystemPrprtBar.h"

using namespace frametest;

namespace {

using P = ZTCardGeneralPrprtDlg;
using D = ZTTriggerDepthPrprtDlg;
using zt::ui::ControlId;

// A display system on one simulated board, with both pages looked up through the system's property
// bar. Any step that fails leaves the later pointers null, so each test first asserts `board` and
// `depth`.
struct OneBoard {
    OneBoard()
    {
        // Set before Boards() makes the card, as the name of the flag concerns its creation.
        fx.cardsAtCreation = true;
        fx.Boards({"Alpha"});
        if (fx.cards.empty())
            return;
        card = fx.cards.front().get();
        system = fx.NewSystem(Kind::Display, card);
        auto* bar = system ? dynamic_cast<ZTSystemPrprtBar*>(system->GetSystemPropertyBar()) : nullptr;
        board = bar ? dynamic_cast<P*>(bar->GetBoardPage()) : nullptr;
        depth = bar ? dynamic_cast<D*>(bar->GetDepthPage()) : nullptr;
        fx.frame->GetBar(ZTMainFrame::kSystemBar)->show();
        ProcessAll();
    }
    // Owns the board that `card` points to, so the raw pointers below are good only as long as
    // this fixture lives.
    FrameFixture fx;
    ZTCard* card = nullptr;
    ZTSystem* system = nullptr;
    P* board = nullptr;
    D* depth = nullptr;
};

TEST(BoardPagesInTheFrame, PowerSwitchCommandShowsTheBoardsDefaultAndHidesItAgain)
{
    OneBoard b;
    ASSERT_TRUE(b.board && b.depth);
    const bool standard = GetDefaultPowerSetting(b.card->GetBoardType());
    // Starts from the opposite of the default, so the check box can match the default only if the
    // command has set it.
    b.card->SetPowerOn(!standard);
    ASSERT_TRUE(b.fx.frame->runCommand(ztframe::PowerOnControl));
    EXPECT_TRUE(b.board->isItemVisibleTo(ControlId{P::kPowerOnBox}));
    EXPECT_EQ(b.board->isItemChecked(ControlId{P::kPowerOnBox}), standard ? 1 : 0);
    ASSERT_TRUE(b.fx.frame->runCommand(ztframe::PowerOnControl));
    EXPECT_FALSE(b.board->isItemVisibleTo(ControlId{P::kPowerOnBox}));
    // Hiding the box does not bring back the reversed setting made above.
    EXPECT_EQ(b.card->IsPowerOn(), standard);
}

TEST(BoardPagesInTheFrame, SuperResDividesTheListedRatesAndTheDepths)
{
    OneBoard b;
    ASSERT_TRUE(b.board && b.depth);
    auto* rates = b.board->bind<zt::ui::ComboBox>(P::kRateCombo);
    const auto& tables = b.card->GetSampleRateTables();
    const _SampleRateTable& table = tables[static_cast<size_t>(b.card->GetModeTableIndex())];
    ASSERT_GT(table.count, 1u);
    // Read before the factor is set, so it is the undivided depth to compare with: 8192 would be
    // shown as 2048.
    const int64_t raw = b.card->GetControl()->GetPendingConfig().GetPostTriggerSize();

    b.fx.frame->SetSuperResFactor(b.system, 4, true);
    EXPECT_EQ(rates->getLBText(0), FormatEngineeringValue("S/s", static_cast<double>(table.entries[0].rate) / 4));
    EXPECT_EQ(b.depth->itemText(ControlId{D::kPostEdit}), std::to_string(raw / 4));
}

// Mode "Dual" and post depth 4096 set on the pages, then One Shot: the board's committed
// acquisition holds them and the channel holds 4096 samples after the trigger.
TEST(BoardPagesInTheFrame, ModeAndDepthChosenOnThePagesReachTheBoardAtTheNextCapture)
{
    OneBoard b;
    ASSERT_TRUE(b.board && b.depth);
    auto* modes = b.board->bind<zt::ui::ComboBox>(P::kModeCombo);
    int dual = -1;
    for (int i = 0; i < modes->getCount(); ++i)
        if (modes->getLBText(i).rfind("Dual", 0) == 0 && modes->getItemData(i) == 2)
            dual = i;
    // The entry needs one before it, because the selection below starts there and moves down by a
    // key press.
    ASSERT_GE(dual, 1);
    modes->setFocus();
    // Selects the neighbour first, so that the key press is what changes the mode, as it would for
    // an operator.
    modes->setCurSel(dual - 1);
    QTest::keyClick(modes, Qt::Key_Down);
    ProcessAll();
    ASSERT_EQ(b.card->GetMode() & ZTCard::kModeMask, 2u);

    auto* post = b.depth->bind<ZTSmartEdit>(D::kPostEdit);
    post->setFocus();
    // Selected text is replaced by the typing; otherwise the digits would join the depth already
    // shown. Return then completes the entry.
    post->selectAll();
    QTest::keyClicks(post, "4096");
    QTest::keyClick(post, Qt::Key_Return);
    ProcessAll();
    ASSERT_EQ(b.card->GetPostTriggerSize(), 4096);

    // Made before the One Shot starts, so that even a quick capture falls within its watch.
    const CaptureWait capture(b.card);
    b.system->StartOneShot();
    ASSERT_TRUE(PumpUntil([&] { return capture.Done(); }, 60000)) << capture.Describe();
    ZTChannel* channel = b.system->GetChannelAt(0);
    ASSERT_NE(channel, nullptr);
    DrevikAcquisitionConfig committed{};
    // Asks the simulator for its committed block instead of the card object, so the check covers
    // what arrived at the board and not only what the program remembers.
    ASSERT_EQ(DrevikSimCommittedBlock(b.card->GetHandle(), DREVIK_CFG_ACQUISITION, 0, &committed, sizeof committed),
              DREVIK_OK);
    EXPECT_EQ(committed.mode & 0xF, 2u);
    EXPECT_EQ(committed.depth, 4096);
    // The sizes are copied under the shared lock and checked after it is released, so no failing
    // check can leave the buffer locked.
    ASSERT_TRUE(channel->LockAndGetInfo(ZTChannel::kLockShared));
    const int64_t after = channel->GetPostTriggerSamples();
    const int64_t before = channel->GetPreTriggerSamples();
    const int64_t total = channel->GetSamplesPerRecord();
    channel->UnlockBuffer(ZTChannel::kLockShared);
    EXPECT_EQ(after, 4096);
    // Samples before the trigger may exist as well, so the total is compared with their sum and
    // not with 4096 alone.
    EXPECT_EQ(total, before + 4096);
}

} // namespace
