// The "Averaging" page of an average channel's bar on a real averaging buffer: what it shows of
// the buffer's settings, what typed values reach the buffer, restarts, a lock held elsewhere and
// its look.
// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "engine/IDirectZentravBuffer.h"
#include "engine/ZTAvgBuffer.h"
#include "model/ZTChannel.h"
#include "model/ZTControlVertAvgInfo.h"
#include "model/tests/model_doubles.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "panels/ZTChannelPrprtBar.h"
#include "panels/ZTPrprtTabCtrl.h"
#include "panels/ZTSmartControls.h"
#include "panels/ZTVertAvgDlg.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "uicore/message.h"
#include "uicore/recording_ui.h"

namespace {

using P = ZTVertAvgDlg;

void ProcessAll()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        zt::ui::MessageLoop::instance().processPending();
    }
}

// A source buffer whose description the test writes; it has no worker and answers every request
// with its data at hand.
class SourceBuffer : public IDirectZentravBuffer {
public:
    void Describe(const ZTBufferInfo& info) { m_info = info; }
    zt::win::Event Request(int64_t) override { return ready_; }

private:
    zt::win::Event ready_ = zt::win::Event::create(true, true);
};

struct Shape {
    uint32_t records = 10;
    uint32_t bits = 8;
    int64_t pre = 0;
    int64_t samples = 16384;
    uint32_t dosTime = 0x5A2C6000;
};

ZTControlVertAvgInfo RunningAverage(uint32_t count)
{
    ZTControlVertAvgInfo s;
    s.Running = true;
    s.NumAcq = count;
    s.Depth = 4096;
    return s;
}

// An average channel over a described source, with its bar in a shown window.
struct PageFixture {
    explicit PageFixture(Shape shape = {}, const ZTControlVertAvgInfo& settings = RunningAverage(4))
    {
        samples.assign(static_cast<size_t>(shape.samples * shape.records), 0);
        ZTBufferInfo info;
        info.sampleData = samples.data();
        info.samplesPerRecord = shape.samples;
        info.recordCount = shape.records;
        info.multiSampleCount = 1;
        info.sampleBits = static_cast<uint16_t>(shape.bits);
        info.resolution = 128;
        info.inputRange = 2000;
        info.sampleInterval = 1000;
        info.triggerIndex = shape.pre;
        info.captureDosTime = shape.dosTime;
        sourceBuffer = IDirectVornBuffer::Create<SourceBuffer>();
        sourceBuffer->Describe(info);
        source.SetSystem(&system);
        EXPECT_TRUE(source.SetNumber(1));
        source.SetBuffer(sourceBuffer);
        EXPECT_TRUE(source.LockAndGetInfo(ZTChannel::kLockShared));
        source.UnlockBuffer(ZTChannel::kLockShared);
        avg = std::make_unique<ZTChannel>(&source, &system, settings);
        EXPECT_TRUE(avg->SetNumber(5));
        buffer = dynamic_cast<ZTAvgBuffer*>(avg->GetBuffer());
        host.resize(420, 200);
        host.show();
        bar = std::make_unique<ZTChannelPrprtBar>(nullptr);
        EXPECT_TRUE(bar->Create(&host, avg.get()));
        bar->GetWindow()->show();
        page = dynamic_cast<ZTVertAvgDlg*>(bar->GetSourcePage());
        if (page)
            bar->GetTabCtrl()->setCurSel(0);
        ProcessAll();
    }
    ~PageFixture()
    {
        bar.reset();
        avg.reset();
    }

    ZTControlVertAvgInfo Requested() const
    {
        ZTControlVertAvgInfo s;
        EXPECT_TRUE(buffer->GetRequested(s));
        return s;
    }
    std::string Text(std::uint32_t id) const { return page->itemText(zt::ui::ControlId{id}); }
    QWidget* Item(std::uint32_t id) const { return page->item(zt::ui::ControlId{id}); }
    bool Visible(std::uint32_t id) const { return page->isItemVisibleTo(zt::ui::ControlId{id}); }
    // Replaces the edit's text as typed and leaves it unapplied.
    void Type(std::uint32_t id, const std::string& text)
    {
        auto* edit = dynamic_cast<ZTSmartEdit*>(Item(id));
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, QString::fromLatin1(text.c_str()));
    }
    void Enter(std::uint32_t id)
    {
        QTest::keyClick(Item(id), Qt::Key_Return);
        ProcessAll();
    }
    void Click(std::uint32_t id)
    {
        QWidget* w = Item(id);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
        ProcessAll();
    }
    // The worker stops, so that the marks the page sets stay for the test to see. The settings
    // mark starts clear (the pending-cycle and restart marks of the construction stay set while
    // this source gives the worker nothing to average).
    void StopWorker()
    {
        buffer->StopThread();
        ASSERT_FALSE(Requested().ResetCount);
    }

    zt::ui::RecordingUiServices ui;
    std::vector<int32_t> samples;
    RecordingSystemLink system;
    std::shared_ptr<SourceBuffer> sourceBuffer;
    ZTChannel source;
    std::unique_ptr<ZTChannel> avg;
    ZTAvgBuffer* buffer = nullptr;
    QWidget host;
    std::unique_ptr<ZTChannelPrprtBar> bar;
    ZTVertAvgDlg* page = nullptr;
};

TEST(AveragingPage, IsTheAveragingTabAndShowsTheBuffersSettings)
{
    PageFixture f;
    ASSERT_NE(f.page, nullptr);
    ASSERT_NE(f.buffer, nullptr);
    EXPECT_EQ(f.bar->GetTabCtrl()->itemText(0), "Averaging");
    EXPECT_EQ(f.Text(P::kCountEdit), "4");
    EXPECT_EQ(f.Text(P::kDepthEdit), "4096");
    EXPECT_EQ(f.Text(P::kStartEdit), "0");
    EXPECT_EQ(f.Text(P::kRecordEdit), "1");
    EXPECT_EQ(f.page->isItemChecked(zt::ui::ControlId{P::kAverageRadio}), 1);
    EXPECT_EQ(f.page->isItemChecked(zt::ui::ControlId{P::kRunningBox}), 1);
    // A running average follows one record of ten: the record row instead of "Int. results".
    EXPECT_TRUE(f.Visible(P::kRecordEdit));
    EXPECT_FALSE(f.Visible(P::kIntResultsBox));
    EXPECT_FALSE(f.page->isItemEnabled(zt::ui::ControlId{P::kMulRecBox}));
    EXPECT_FALSE(f.page->isItemEnabled(zt::ui::ControlId{P::kCoAddRadio}));
    EXPECT_EQ(f.page->helpContext(), 0x20000u + 102u);
}

TEST(AveragingPage, TypedValuesAreFittedBeforeTheyReachTheBuffer)
{
    PageFixture f;
    ASSERT_NE(f.page, nullptr);
    f.StopWorker();
    // Count 0, record 0 (RecNum -1 in an unsigned field) and a window beyond the reach of a
    // running average never reach the worker.
    f.Type(P::kCountEdit, "0");
    f.Type(P::kRecordEdit, "0");
    f.Type(P::kDepthEdit, "100000");
    f.Enter(P::kDepthEdit);
    ZTControlVertAvgInfo s = f.Requested();
    EXPECT_EQ(s.NumAcq, 1u);
    EXPECT_EQ(s.RecNum, 0u);
    EXPECT_EQ(s.Depth, 8192);
    EXPECT_EQ(f.Text(P::kCountEdit), "1");
    EXPECT_EQ(f.Text(P::kRecordEdit), "1");
    EXPECT_EQ(f.Text(P::kDepthEdit), "8192");
    // The change restarted the average: all three marks, and no dead lock on the way.
    EXPECT_TRUE(f.buffer->IsRestartPending());
    EXPECT_TRUE(f.buffer->IsNeverPublished());
    EXPECT_TRUE(s.ResetCount);

    // Without a running average the window may take the whole record; the record typed beyond
    // the records is the last.
    f.Click(P::kRunningBox);
    EXPECT_FALSE(f.Visible(P::kRecordEdit));
    f.Type(P::kDepthEdit, "100000");
    f.Type(P::kCountEdit, "40000");
    f.Enter(P::kCountEdit);
    s = f.Requested();
    EXPECT_FALSE(s.Running);
    EXPECT_EQ(s.Depth, 16384);
    EXPECT_EQ(s.NumAcq, 32768u);
    EXPECT_EQ(f.Text(P::kDepthEdit), "16384");
}

TEST(AveragingPage, ResetRestartsWithoutChangingASetting)
{
    PageFixture f;
    ASSERT_NE(f.page, nullptr);
    f.StopWorker();
    ZTControlVertAvgInfo before = f.Requested();
    f.Click(P::kResetButton);
    const ZTControlVertAvgInfo after = f.Requested();
    EXPECT_TRUE(f.buffer->IsRestartPending());
    EXPECT_TRUE(f.buffer->IsNeverPublished());
    EXPECT_TRUE(after.ResetCount);
    before.ResetCount = true;
    EXPECT_EQ(after.IsDifferent(before), 1); // ResetCount alone
    EXPECT_EQ(after.NumAcq, before.NumAcq);
    EXPECT_EQ(after.Depth, before.Depth);
    EXPECT_EQ(after.Start, before.Start);
    EXPECT_EQ(after.RecNum, before.RecNum);
    EXPECT_EQ(after.Running, before.Running);
    EXPECT_EQ(after.AverageMethod, before.AverageMethod);
}

TEST(AveragingPage, ALockHeldElsewhereWritesNothingAndSaysSo)
{
    PageFixture f;
    ASSERT_NE(f.page, nullptr);
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        ASSERT_TRUE(f.buffer->Lock(IDirectVornBuffer::kLockExclusive, zt::win::INFINITE));
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        f.buffer->Unlock(IDirectVornBuffer::kLockExclusive);
    });
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    f.Type(P::kCountEdit, "9");
    f.Enter(P::kCountEdit);
    // The apply gave up: the page shows the buffer's count again, and says which channel it left.
    EXPECT_EQ(f.Text(P::kCountEdit), "4");
    const auto boxes = f.ui.callsOf(zt::ui::RecordedCall::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The averaging settings of Ch 05 were not changed: its data are in use. Try again once "
                             "its capture has ended.");
    release = true;
    holder.join();
    EXPECT_EQ(f.Requested().NumAcq, 4u);
}

TEST(AveragingPage, ANeverCapturedSourceSkipsTheLimits)
{
    Shape shape;
    shape.dosTime = 0;
    PageFixture f(shape);
    ASSERT_NE(f.page, nullptr);
    f.Type(P::kDepthEdit, "100000");
    f.Type(P::kCountEdit, "0");
    f.Enter(P::kCountEdit);
    EXPECT_EQ(f.Text(P::kDepthEdit), "100000");
    const ZTControlVertAvgInfo s = f.Requested();
    EXPECT_EQ(s.Depth, 100000);
    EXPECT_EQ(s.NumAcq, 1u); // never 0, even unlimited
}

TEST(AveragingPage, MethodAndBoxes)
{
    Shape shape;
    shape.bits = 16;
    ZTControlVertAvgInfo coAdd;
    coAdd.AverageMethod = 1;
    coAdd.NumAcq = 4;
    coAdd.Depth = 4096;
    PageFixture f(shape, coAdd);
    ASSERT_NE(f.page, nullptr);
    f.StopWorker();
    EXPECT_EQ(f.page->isItemChecked(zt::ui::ControlId{P::kCoAddRadio}), 1);
    EXPECT_TRUE(f.Visible(P::kIntResultsBox));
    EXPECT_TRUE(f.page->isItemEnabled(zt::ui::ControlId{P::kIntResultsBox}));
    EXPECT_FALSE(f.page->isItemEnabled(zt::ui::ControlId{P::kRunningBox}));
    EXPECT_TRUE(f.page->isItemEnabled(zt::ui::ControlId{P::kMulRecBox}));
    // "MulRec" across the ten records: the count is at most 10.
    f.Click(P::kMulRecBox);
    f.Type(P::kCountEdit, "50");
    f.Enter(P::kCountEdit);
    EXPECT_EQ(f.Text(P::kCountEdit), "10");
    EXPECT_TRUE(f.Requested().AvgOnMulRec);
    EXPECT_EQ(f.Requested().NumAcq, 10u);
    // "Int. results" is the co-add's running flag.
    f.Click(P::kIntResultsBox);
    EXPECT_TRUE(f.Requested().Running);
    EXPECT_EQ(f.Requested().AverageMethod, 1);
    // Back to Average: "Running" stays off while "MulRec" is checked.
    f.Click(P::kAverageRadio);
    EXPECT_EQ(f.Requested().AverageMethod, 0);
    EXPECT_FALSE(f.page->isItemEnabled(zt::ui::ControlId{P::kRunningBox}));
    EXPECT_FALSE(f.page->isItemEnabled(zt::ui::ControlId{P::kIntResultsBox}));
    // A spin step applies at once.
    auto* spin = dynamic_cast<zt::ui::UpDown*>(f.Item(P::kCountSpin));
    ASSERT_NE(spin, nullptr);
    QTest::mouseClick(spin, Qt::LeftButton, {}, spin->downRect().center());
    ProcessAll();
    EXPECT_EQ(f.Requested().NumAcq, 9u);
}

// Every shown control lies inside the page and none covers another; a one-record source hides
// the record row.
TEST(AveragingPage, Look)
{
    for (uint32_t records : {10u, 1u}) {
        Shape shape;
        shape.records = records;
        PageFixture f(shape);
        ASSERT_NE(f.page, nullptr);
        const QImage grab = f.page->grab().toImage();
        EXPECT_FALSE(grab.isNull());
        EXPECT_EQ(f.Visible(P::kRecordEdit), records > 1);
        EXPECT_EQ(f.Visible(P::kIntResultsBox), records == 1);
        std::vector<QRect> shown;
        for (QWidget* w : f.page->controls()) {
            if (!w->isVisibleTo(f.page))
                continue;
            const QRect r = w->geometry();
            EXPECT_TRUE(f.page->rect().contains(r)) << w->metaObject()->className() << " " << records;
            for (const QRect& other : shown)
                EXPECT_FALSE(other.intersects(r)) << w->metaObject()->className() << " " << records;
            shown.push_back(r);
        }
    }
}

} // namespace
