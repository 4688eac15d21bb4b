// The "SubChannel" page on a real sub-range channel of a signal file: the count rules, what each
// control writes into the buffer's conditions, and a change that cannot get the buffer's lock.
// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "../../model/tests/signal_file.h"
#include "engine/ZTSubBuffer.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "../../model/tests/model_doubles.h"
#include "model/ZTChannel.h"
#include "model/SettingValue.h"
#include "model/ZTSubRangeCondition.h"
#include "model/ZTSubRangeRules.h"
#include "panels/ZTSmartControls.h"
#include "panels/ZTSubChannelPrprtPage.h"
#include "testkit/testkit.h"
#include "ui/controls.h"
#include "uicore/recording_ui.h"
#include "win/wait.h"

namespace {

using P = ZTSubChannelPrprtPage;

// Five rounds, because a handler run in one round may post work to either queue (Qt's events or
// the zt::ui message loop), and that work is picked up in the next round. A chain of postings
// longer than five rounds would still be pending on return.
void ProcessAll()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        zt::ui::MessageLoop::instance().processPending();
    }
}

// The argument order is not that of Set(): the reference comes first here, third there. Cond(2, 4,
// 1, 0) means reference 2, condition 4, count 1, offset 0.
ZTSubRangeCondition Cond(int32_t ref, int32_t cond, int32_t count, int32_t offset)
{
    ZTSubRangeCondition c;
    c.Set(cond, count, ref, offset);
    return c;
}

// Checks the rules without a page. Reference 1 takes only positive counts, 3 only negative ones,
// and 2 either sign but not 0.
TEST(SubRangeRules, CountsStayInTheReferencesLimitsAndNeverReadZero)
{
    // A count outside the limits is not mirrored but pulled to the nearest allowed one: "5" with
    // reference 3 reads -1, not -5. Text without a number reads like 0, too many digits stop at
    // the int limits, and the unknown references 0 and 9 follow the limits of reference 1.
    const struct {
        const char* text;
        int32_t ref;
        int32_t read;
    } typed[] = {
        {"5", 3, -1},          {"-3", 1, 1},           {"0", 2, 1},          {"0", 3, -1},
        {"abc", 1, 1},         {"-7", 2, -7},          {"99999999999", 2, INT_MAX},
        {"-99999999999", 3, INT_MIN}, {"4", 0, 4},     {"-4", 9, 1},
    };
    for (const auto& c : typed)
        EXPECT_EQ(ztsub::ReadCount(c.text, c.ref), c.read) << c.text << " ref " << c.ref;

    // The new count is count minus delta, so delta -1 counts up: 5 becomes 6. With reference 2 a
    // step that would land on 0 goes on to the other sign (1 - 1 gives -1). With 1 and 3 it stays
    // at the limit, and at INT_MAX or INT_MIN it stays put instead of wrapping.
    const struct {
        int32_t count;
        int delta;
        int32_t ref;
        int32_t stepped;
    } steps[] = {
        {1, 1, 2, -1},  {-1, -1, 2, 1},   {0, -1, 2, 1},       {0, 1, 2, -1},    {5, -1, 1, 6},
        {1, 1, 1, 1},   {-1, -1, 3, -1},  {INT_MAX, -1, 2, INT_MAX}, {INT_MIN, 1, 2, INT_MIN}, {3, 0, 2, 3},
    };
    for (const auto& s : steps)
        EXPECT_EQ(ztsub::StepCount(s.count, s.delta, s.ref), s.stepped) << s.count << " " << s.delta;
    // Offsets use the same reversed delta and also stop at INT_MAX.
    EXPECT_EQ(ztsub::StepOffset(INT_MAX, -1), INT_MAX);
    EXPECT_EQ(ztsub::StepOffset(-50, 1), -51);
    EXPECT_EQ(ztsub::StepOffset(-50, -1), -49);

    // Combo entries and codes.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ztsub::ConditionIndex(ztsub::ConditionOfIndex(i)), i);
    // An index or code outside the tables falls back to a fixed value: conditions to code 0 and
    // entry 0, references to code 1 and entry 0.
    EXPECT_EQ(ztsub::ConditionOfIndex(-1), 0);
    EXPECT_EQ(ztsub::ConditionOfIndex(5), 0);
    EXPECT_EQ(ztsub::ConditionIndex(0), 0);
    EXPECT_EQ(ztsub::ConditionIndex(9), 0);
    EXPECT_EQ(ztsub::ReferenceIndex(0), 0);
    EXPECT_EQ(ztsub::ReferenceOfIndex(7), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ztsub::ReferenceIndex(ztsub::ReferenceOfIndex(i)), i);
}

// A sub-range channel of a signal file and its page, opened as the bar opens it.
struct SubPageFixture {
    // The order matters: the signal file must exist before `file` opens it, and `sub` is built on
    // `file`. The result of Create is kept in `opened` for the tests to check, since gtest's
    // ASSERT macros cannot be used in a constructor.
    explicit SubPageFixture(ZTSubRangeCondition start, ZTSubRangeCondition end)
    {
        WriteSignalFile(path);
        file = std::make_unique<ZTChannel>(&system, path, 1, 1, -1, -1);
        sub = std::make_unique<ZTChannel>(file.get(), &system, start, end);
        buffer = dynamic_cast<ZTSubBuffer*>(sub->GetBuffer());
        page = std::make_unique<P>(sub.get());
        opened = page->Create(&host);
    }
    // The page goes first, while the host widget and the channel it was given still exist.
    ~SubPageFixture() { page.reset(); }

    zt::ui::ComboBox* Combo(std::uint32_t id) const { return page->bind<zt::ui::ComboBox>(id); }
    ZTSmartEdit* Edit(std::uint32_t id) const { return page->bind<ZTSmartEdit>(id); }
    zt::ui::UpDown* Spin(std::uint32_t id) const { return page->bind<zt::ui::UpDown>(id); }
    // Selects a neighbour of the wanted entry, then makes the final move with an arrow key, so
    // that the choice comes from the operator's input. For index 2 it sets 1 and presses Down; for
    // index 0 it sets 1 and presses Up.
    void Pick(std::uint32_t id, int index)
    {
        zt::ui::ComboBox* c = Combo(id);
        c->setFocus();
        c->setCurSel(index > 0 ? index - 1 : 1);
        QTest::keyClick(c, index > 0 ? Qt::Key_Down : Qt::Key_Up);
        ProcessAll();
        ASSERT_EQ(c->getCurSel(), index);
    }
    // Selecting everything first makes the typed text replace the old one; Return completes the
    // entry.
    void Type(std::uint32_t id, const char* text)
    {
        ZTSmartEdit* e = Edit(id);
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, text);
        QTest::keyClick(e, Qt::Key_Return);
        ProcessAll();
    }
    ZTSubRangeCondition Start() const { return *sub->GetStartCondition(); }
    ZTSubRangeCondition End() const { return *sub->GetEndCondition(); }

    // The declaration order is part of the design: members are destroyed in reverse, so `sub` goes
    // before the `file` it was made from, and both before `system` and `dir`. `path` is
    // initialised from `dir` and must follow it.
    zt::ui::RecordingUiServices ui;
    RecordingSystemLink system;
    zt::testkit::TempDir dir{"subpage"};
    std::string path = (dir / "run.sig").string();
    std::unique_ptr<ZTChannel> file;
    std::unique_ptr<ZTChannel> sub;
    // Borrowed from `sub`, never deleted here.
    ZTSubBuffer* buffer = nullptr;
    QWidget host;
    std::unique_ptr<P> page;
    bool opened = false;
};

TEST(SubChannelPage, OpeningWritesTheConditionsBackAndTheBufferComputesAgain)
{
    // A reference code the page does not know is written back as "Src Start".
    SubPageFixture f(Cond(0, 5, 3, 7), Cond(3, 0, 9, -2));
    ASSERT_TRUE(f.opened);
    ASSERT_NE(f.buffer, nullptr);
    EXPECT_EQ(f.Start(), Cond(1, 5, 3, 7));
    EXPECT_EQ(f.End(), Cond(3, 0, -1, -2));
    // The write forced a computation that publishes without new source data.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The deadline ends the polling, so a buffer that never publishes fails the check below
    // instead of hanging the test.
    while (f.buffer->IsNeverPublished() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(f.buffer->IsNeverPublished());

    EXPECT_EQ(f.page->isItemChecked(zt::ui::ControlId{P::kStartBoxId}), 1);
    EXPECT_EQ(f.Combo(P::kStartCondId)->getCurSel(), 1); // "Fall"
    EXPECT_EQ(f.Edit(P::kStartCountId)->text8(), "3");
    EXPECT_EQ(f.page->isItemChecked(zt::ui::ControlId{P::kEndBoxId}), 0);
    // While the end condition is off, the text is not the stored count: the field reads 2 although
    // the buffer holds -1.
    EXPECT_EQ(f.Edit(P::kEndCountId)->text8(), "2");
    EXPECT_FALSE(f.page->isItemEnabled(zt::ui::ControlId{P::kEndCountId}));
    EXPECT_EQ(f.Combo(P::kEndRefId)->getCurSel(), 2);
    EXPECT_EQ(f.Edit(P::kEndOffsetId)->text8(), "-2");
    // Filling the fields from the buffer must not count as an edit by the operator.
    EXPECT_FALSE(f.Edit(P::kStartCountId)->IsMarkedModified());
}

// The steps build on each other: each starts from the conditions the previous one left, so moving
// one changes what later ones expect.
TEST(SubChannelPage, EachControlWritesTheBuffersConditions)
{
    SubPageFixture f(Cond(2, 4, 1, 0), Cond(2, 4, 2, 0));
    ASSERT_TRUE(f.opened);

    // Src End: a typed 5 is written as -1. Src Start: -3 as 1. Typed 0 reads 1.
    f.Pick(P::kEndRefId, 2);
    EXPECT_EQ(f.End(), Cond(3, 4, -1, 0)); // switching from Trigger with count 2
    f.Type(P::kEndCountId, "5");
    EXPECT_EQ(f.End().count, -1);
    EXPECT_EQ(f.Edit(P::kEndCountId)->text8(), "-1");
    f.Pick(P::kStartRefId, 0);
    f.Type(P::kStartCountId, "-3");
    EXPECT_EQ(f.Start().count, 1);
    f.Pick(P::kStartRefId, 1);
    f.Type(P::kStartCountId, "0");
    EXPECT_EQ(f.Start().count, 1);

    // Trigger: down from 1 gives -1, up from -1 gives 1 (the up arrow reports -1).
    ASSERT_TRUE(f.Spin(P::kStartCountSpinId)->stepDown());
    ProcessAll();
    EXPECT_EQ(f.Start().count, -1);
    EXPECT_EQ(f.Edit(P::kStartCountId)->text8(), "-1");
    ASSERT_TRUE(f.Spin(P::kStartCountSpinId)->stepUp());
    ProcessAll();
    EXPECT_EQ(f.Start().count, 1);

    // Condition and offset.
    f.Pick(P::kStartCondId, 4);
    // Entry index and condition code are different numbers: entry 4 stands for code 8, as entry 1
    // stands for code 5 in the test above.
    EXPECT_EQ(f.Start().condition, 8);
    f.Type(P::kStartOffsetId, "-49");
    ASSERT_TRUE(f.Spin(P::kStartOffsetSpinId)->stepDown());
    ProcessAll();
    EXPECT_EQ(f.Start().offset, -50);

    // Clearing the start box: Cond 0, count, spin and condition greyed, the count reads "1".
    QTest::mouseClick(f.page->item(P::kStartBoxId), Qt::LeftButton);
    ProcessAll();
    EXPECT_EQ(f.Start().condition, 0);
    EXPECT_EQ(f.Edit(P::kStartCountId)->text8(), "1");
    for (std::uint32_t id : {P::kStartCountId, P::kStartCountSpinId, P::kStartCondId})
        EXPECT_FALSE(f.page->isItemEnabled(zt::ui::ControlId{id})) << id;

    // The offset round-trips through the channel's settings node.
    ZTCompositeSettingValue parent("System");
    f.sub->SaveSettings(0, &parent);
    auto* node = dynamic_cast<ZTCompositeSettingValue*>(parent.GetItem("Channel 00"));
    ASSERT_NE(node, nullptr);
    auto* start = dynamic_cast<ZTCompositeSettingValue*>(node->GetItem("StartCond"));
    ASSERT_NE(start, nullptr);
    // The offset is read as unsigned: -50 arrives as 4294967246, and the cast below turns it back.
    uint32_t offset = 0;
    start->GetItem("Offset")->GetUInt(&offset);
    EXPECT_EQ(static_cast<int32_t>(offset), -50);
}

TEST(SubChannelPage, AChangeWithoutTheLockWritesNothingWithinTheBoundAndSaysSo)
{
    SubPageFixture f(Cond(2, 4, 1, 3), Cond(3, 0, -1, 0));
    ASSERT_TRUE(f.opened);
    // `held` tells the test that the lock is taken; `release` keeps the holder from giving it up
    // until Apply has returned.
    std::promise<void> held, release;
    std::thread holder([&] {
        ASSERT_TRUE(f.buffer->Lock(IDirectVornBuffer::kLockExclusive, 5000));
        held.set_value();
        release.get_future().wait();
        f.buffer->Unlock(IDirectVornBuffer::kLockExclusive);
    });
    // Without this wait Apply could get the lock before the holder and write 77.
    held.get_future().wait();
    f.Edit(P::kStartOffsetId)->setText8("77");
    f.Edit(P::kStartOffsetId)->MarkModified(true);
    // Returns (an unbounded wait would hang here, the holder waiting for the release below).
    EXPECT_FALSE(f.page->Apply());
    release.set_value();
    holder.join();
    EXPECT_EQ(f.Start(), Cond(2, 4, 1, 3));
    // The field shows the stored offset again, yet keeps its modified mark.
    EXPECT_EQ(f.Edit(P::kStartOffsetId)->text8(), "3");
    EXPECT_TRUE(f.Edit(P::kStartOffsetId)->IsMarkedModified());
    const auto boxes = f.ui.callsOf(zt::ui::RecordedCall::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    // rfind with position 0 looks only at the start of the text, so 0 means "begins with".
    EXPECT_EQ(boxes[0].text.rfind("The range of ", 0), 0u) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find(" was not changed: its data are in use."), std::string::npos) << boxes[0].text;
}

} // namespace
