// The Info View bar in the main frame on a simulated board: its rows and values, the Delete and
// Insert keys, removal of channels, displays and buffers, the measurement command with an
// injected dialog, a busy buffer, and what the bar looks like.
#include "com/bstr.h"
#include "com/variant.h"
#include "engine/IDirectZentravBuffer.h"
#include "engine/IDirectZentravControl.h"
#include "vornparameters.h"
#include "vornranges.h"

#include "capture_wait.h"
#include "frame_fixture.h"
#include "watch_parameters.h"

#include "drevik_sim.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <QToolTip>

#include <atomic>
#include <thread>
#include <utility>

#include "gdi/text.h"
#include "model/ZTChannel.h"
#include "shell/ZTWatchBar.h"
#include "views/ZTSystemsTree.h"
#include "views/ZTViewServices.h"

using zt::com::ComPtr;
using RowKind = ZTTreeItemData::Kind;
using namespace frametest;

namespace {

// The label font, and the bar's tree counts as the watch bar.
class WatchViewServices : public IZTViewServices {
public:
    WatchViewServices() { ZTSetViewServices(this); }
    ~WatchViewServices() override { ZTSetViewServices(nullptr); }
    zt::gdi::LOGFONT GetAppLogFont() const override
    {
        zt::gdi::LOGFONT lf = IZTViewServices::GetAppLogFont();
        lf.setFaceName(zt::gdi::kLabelFace);
        return lf;
    }
    bool IsWatchBar(const QWidget* w) const override { return ZTIsWatchBarWindow(w); }
};

// The frame's system services with the board handed to the next system and the watch calls
// reaching the frame.
class WatchSystemServices : public FrameSystemServices {
public:
    explicit WatchSystemServices(ZTMainFrame* frame) : FrameSystemServices(frame), frame_(frame) {}
    ZTCard* GetNextFreeCard() override { return std::exchange(next, nullptr); }
    void RemoveWatchedChannel(ZTChannel* c) override
    {
        if (announce)
            frame_->RemoveWatchedChannel(c);
    }
    void RemoveWatchedView(zt::ui::View* v) override { frame_->RemoveWatchedView(v); }
    ZTCard* next = nullptr;
    bool announce = true; // false: a removed channel's rows are left to the tree

private:
    ZTMainFrame* frame_;
};

// Records what the bar does around its dialog.
class RecordingDialog : public IZTWatchDialog {
public:
    explicit RecordingDialog(std::function<void()> during) : during_(std::move(during)) {}
    void DoModal() override
    {
        if (during_)
            during_();
    }

private:
    std::function<void()> during_;
};

std::string Name(IVornParameter* p) { return WatchParameterName(p); }

bool IsAverage(IVornParameter* p)
{
    int32_t average = 0;
    return SUCCEEDED(p->get_IsAverage(&average)) && average;
}

bool IsChecked(IVornParameter* p)
{
    int32_t checked = 0;
    return SUCCEEDED(p->get_Checked(&checked)) && checked;
}

// The measurement's own text at precision 3, micro and plus-minus signs as the label font has
// them.
std::string Expected(IVornParameter* p, ParameterValue kind)
{
    p->put_Precision(3);
    zt::com::Variant cycle;
    cycle.vt = VT_I4;
    cycle.lVal = 1;
    zt::com::Bstr text;
    EXPECT_TRUE(SUCCEEDED(p->get_String(kind, cycle, text.put())));
    std::string s = zt::com::bstrToLatin1(text.get());
    for (char& c : s) {
        if (static_cast<unsigned char>(c) == 0xB5)
            c = '<';
        if (static_cast<unsigned char>(c) == 0xB1)
            c = '>';
    }
    return s;
}

struct WatchFixture {
    WatchViewServices views;
    FrameFixture fx;
    WatchSystemServices services{fx.frame.get()};
    ZTSystem* system = nullptr;
    ZTDisplay* yt1 = nullptr;
    ZTWatchControlBar* bar = nullptr;
    ZTWatchWnd* tree = nullptr;
    std::vector<ComPtr<IVornParameter>> parameters;
    size_t plain = 0, statistics = 0;

    WatchFixture()
    {
        fx.Boards({"SimBoard"});
        services.next = fx.cards[0].get();
        system = fx.NewSystem(frametest::Kind::Display);
        bar = fx.frame->GetWatchBar();
        tree = bar ? bar->GetTree() : nullptr;
    }

    ~WatchFixture()
    {
        if (system)
            system->StopCapture();
    }

    // YT1 shows Ch 01 and Ch 02; Ch 01 has one plain and one statistics measurement checked, Ch 02
    // none; one capture holds data. False when the board did not give that.
    bool Populate()
    {
        if (!system || !tree || system->GetChannelCount() < 2 || system->views().empty())
            return false;
        yt1 = dynamic_cast<ZTDisplay*>(system->views()[0]);
        if (!yt1 || !yt1->FindTrace(Ch(0)) || !yt1->FindTrace(Ch(1)))
            return false;
        parameters = ParametersOf(Ch(0), yt1);
        for (const auto& p : ParametersOf(Ch(1), yt1))
            p->put_Checked(0);
        for (const auto& p : parameters)
            p->put_Checked(0);
        plain = statistics = parameters.size();
        // "Period" has statistics and reads microseconds on the simulator's 1 MHz sine.
        for (size_t k = 0; k < parameters.size(); ++k) {
            if (Name(parameters[k].get()) == "Period" && IsAverage(parameters[k].get()))
                statistics = k;
            if (!IsAverage(parameters[k].get()) && plain == parameters.size())
                plain = k;
        }
        if (plain == parameters.size() || statistics == parameters.size())
            return false;
        parameters[plain]->put_Checked(1);
        parameters[statistics]->put_Checked(1);
        const CaptureWait capture(system->GetCard());
        system->StartOneShot();
        if (!PumpUntil([&] { return capture.Done(); }, 60000))
            return false;
        Rebuild();
        return WaitForValues();
    }

    // Every value row holds a value measured on what its buffer holds now.
    bool WaitForValues()
    {
        return PumpUntil(
            [this] {
                int rows = 0;
                for (QTreeWidgetItemIterator it(tree); *it; ++it) {
                    if (!tree->MeasurementOf(*it).parameter)
                        continue;
                    ++rows;
                    if (!tree->IsValueCurrent(*it))
                        return false;
                }
                return rows > 0;
            },
            20000);
    }

    ZTChannel* Ch(int i) const { return system->GetChannelAt(i); }

    static std::vector<ComPtr<IVornParameter>> ParametersOf(ZTChannel* channel, ZTDisplay* display)
    {
        return WatchParametersOf(channel, display);
    }

    // Command 33117 through the main frame, as the displays send it.
    void Rebuild()
    {
        fx.frame->RebuildWatchTree();
        ProcessAll();
    }

    QTreeWidgetItem* ChannelRow(QTreeWidgetItem* display, const ZTChannel* channel) const
    {
        for (int i = 0; display && i < display->childCount(); ++i)
            if (ZTGetTreeItemData(*tree, display->child(i)).channel == channel)
                return display->child(i);
        return nullptr;
    }

    QTreeWidgetItem* DisplayRow(const zt::ui::View* view) const
    {
        QTreeWidgetItemIterator it(tree);
        for (; *it; ++it)
            if (ZTGetTreeItemData(*tree, *it).kind == RowKind::Display && ZTGetTreeItemData(*tree, *it).display == view->handle())
                return *it;
        return nullptr;
    }

    std::string Value(QTreeWidgetItem* item) { return tree->ValueText(item); }

    void Select(const std::vector<QTreeWidgetItem*>& rows)
    {
        tree->clearSelection();
        for (QTreeWidgetItem* r : rows)
            tree->selectionModel()->select(tree->indexFromItem(r), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
};

} // namespace

TEST(WatchBar, RowsValuesAndColumns)
{
    WatchFixture w;
    ASSERT_TRUE(w.Populate());
    zt::ui::TreeCtrl& tree = *w.tree;

    ASSERT_EQ(tree.topLevelItemCount(), 1);
    QTreeWidgetItem* system = tree.topLevelItem(0);
    EXPECT_EQ(tree.itemText(system), "SimBoard");
    EXPECT_EQ(tree.itemImage(system), 14);
    EXPECT_EQ(tree.itemSelectedImage(system), 15);
    ASSERT_EQ(system->childCount(), 1);
    QTreeWidgetItem* display = system->child(0);
    EXPECT_EQ(tree.itemText(display), "YT1");
    EXPECT_EQ(tree.itemImage(display), 12);
    EXPECT_EQ(tree.itemSelectedImage(display), 13);
    ASSERT_EQ(display->childCount(), 1) << "Ch 02 has no checked measurement";
    QTreeWidgetItem* channel = display->child(0);
    EXPECT_EQ(tree.itemText(channel), "Ch 01");
    ASSERT_EQ(channel->childCount(), 2);

    // In collection order, with two images each by position.
    const size_t first = std::min(w.plain, w.statistics), second = std::max(w.plain, w.statistics);
    QTreeWidgetItem* rows[2] = {channel->child(0), channel->child(1)};
    const size_t positions[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        IVornParameter* p = w.parameters[positions[i]].get();
        EXPECT_EQ(tree.itemText(rows[i]), Name(p));
        EXPECT_EQ(tree.itemImage(rows[i]), 16 + 2 * static_cast<int>(positions[i]));
        EXPECT_EQ(tree.itemSelectedImage(rows[i]), 17 + 2 * static_cast<int>(positions[i]));
        EXPECT_EQ(w.Value(rows[i]), Expected(p, pvStandard)) << Name(p);
        EXPECT_FALSE(w.Value(rows[i]).empty()) << Name(p);
    }
    QTreeWidgetItem* withStats = w.statistics == first ? rows[0] : rows[1];
    ASSERT_EQ(withStats->childCount(), 2);
    EXPECT_EQ(tree.itemText(withStats->child(0)), "Average");
    EXPECT_EQ(tree.itemText(withStats->child(1)), "Deviation");
    EXPECT_EQ(w.Value(withStats->child(0)), Expected(w.parameters[w.statistics].get(), pvAverage));
    EXPECT_EQ(w.Value(withStats->child(1)), Expected(w.parameters[w.statistics].get(), pvDeviation));

    // Rows without a measurement show nothing.
    for (QTreeWidgetItem* r : {system, display, channel})
        EXPECT_EQ(w.Value(r), "");
    // No micro or plus-minus sign reaches the column as such.
    QTreeWidgetItemIterator it(&tree);
    for (; *it; ++it)
        for (char c : w.Value(*it))
            EXPECT_TRUE(static_cast<unsigned char>(c) != 0xB5 && static_cast<unsigned char>(c) != 0xB1);

    // Columns.
    EXPECT_FALSE(tree.isHeaderHidden());
    EXPECT_EQ(tree.headerItem()->text(0), "Name");
    EXPECT_EQ(tree.headerItem()->text(1), "Value");
    EXPECT_EQ(tree.header()->sectionSize(0), 180);
    EXPECT_EQ(tree.header()->sectionResizeMode(1), QHeaderView::Interactive) << "the operator may widen it";
    EXPECT_EQ(tree.selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(w.bar->windowTitle(), "Info View");
    EXPECT_EQ(w.bar->barId(), zt::ui::ControlId{33018});
    EXPECT_EQ(w.fx.frame->GetBar(ZTMainFrame::kInfoBar), w.bar);
}

TEST(WatchBar, DeleteKeyTable)
{
    WatchFixture w;
    ASSERT_TRUE(w.Populate());
    // A second display that shows Ch 01 too.
    w.fx.nextKind = frametest::Kind::Display;
    ASSERT_NE(w.fx.tmpl->createNewFrame(*w.system, nullptr), nullptr);
    ProcessAll();
    auto* yt2 = dynamic_cast<ZTDisplay*>(w.system->views().back());
    ASSERT_NE(yt2, nullptr);
    ASSERT_NE(yt2, w.yt1);
    if (!yt2->FindTrace(w.Ch(0))) {
        ASSERT_NE(yt2->AddTraceOfChannel(w.Ch(0), true), nullptr);
    }
    for (const auto& p : WatchFixture::ParametersOf(w.Ch(0), yt2))
        p->put_Checked(0);
    auto yt2Parameters = WatchFixture::ParametersOf(w.Ch(0), yt2);
    ASSERT_FALSE(yt2Parameters.empty());
    yt2Parameters[0]->put_Checked(1);
    w.Rebuild();

    QTreeWidgetItem* d1 = w.DisplayRow(w.yt1);
    QTreeWidgetItem* d2 = w.DisplayRow(yt2);
    ASSERT_NE(d1, nullptr);
    ASSERT_NE(d2, nullptr);
    QTreeWidgetItem* c1 = w.ChannelRow(d1, w.Ch(0));
    ASSERT_NE(c1, nullptr);
    ASSERT_EQ(c1->childCount(), 2);

    // A measurement row: unchecked, gone with its children, and not back after a rebuild.
    IVornParameter* stats = w.parameters[w.statistics].get();
    QTreeWidgetItem* statsRow = nullptr;
    for (int i = 0; i < c1->childCount(); ++i)
        if (ZTGetTreeItemData(*w.tree, c1->child(i)).parameter.get() == stats)
            statsRow = c1->child(i);
    ASSERT_NE(statsRow, nullptr);
    w.Select({statsRow});
    w.tree->setFocus();
    QTest::keyClick(w.tree, Qt::Key_Delete);
    EXPECT_FALSE(IsChecked(stats));
    c1 = w.ChannelRow(w.DisplayRow(w.yt1), w.Ch(0));
    ASSERT_NE(c1, nullptr);
    EXPECT_EQ(c1->childCount(), 1);
    w.Rebuild();
    c1 = w.ChannelRow(w.DisplayRow(w.yt1), w.Ch(0));
    ASSERT_NE(c1, nullptr);
    EXPECT_EQ(c1->childCount(), 1);
    EXPECT_TRUE(IsChecked(w.parameters[w.plain].get()));

    // An "Average" row is only removed: its measurement stays checked.
    stats->put_Checked(1);
    w.Rebuild();
    c1 = w.ChannelRow(w.DisplayRow(w.yt1), w.Ch(0));
    for (int i = 0; i < c1->childCount(); ++i)
        if (ZTGetTreeItemData(*w.tree, c1->child(i)).parameter.get() == stats)
            statsRow = c1->child(i);
    ASSERT_EQ(statsRow->childCount(), 2);
    w.Select({statsRow->child(0)});
    QTest::keyClick(w.tree, Qt::Key_Delete);
    EXPECT_TRUE(IsChecked(stats));

    // Several rows: the measurement rows go first, then the first row of level 1-3 (the channel
    // row under YT2 only), and the walk ends there: YT1's channel row stays.
    w.Rebuild();
    d1 = w.DisplayRow(w.yt1);
    d2 = w.DisplayRow(yt2);
    c1 = w.ChannelRow(d1, w.Ch(0));
    QTreeWidgetItem* c2 = w.ChannelRow(d2, w.Ch(0));
    ASSERT_TRUE(c1 && c2);
    QTreeWidgetItem* plainRow = nullptr;
    for (int i = 0; i < c1->childCount(); ++i)
        if (ZTGetTreeItemData(*w.tree, c1->child(i)).parameter.get() == w.parameters[w.plain].get())
            plainRow = c1->child(i);
    ASSERT_NE(plainRow, nullptr);
    w.Select({plainRow, c2, c1});
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(w.tree, &del);
    EXPECT_TRUE(del.isAccepted()) << "the key is consumed";
    EXPECT_FALSE(IsChecked(w.parameters[w.plain].get()));
    EXPECT_EQ(w.DisplayRow(yt2), nullptr) << "YT2 went with its only channel row";
    ASSERT_NE(w.DisplayRow(w.yt1), nullptr);
    EXPECT_NE(w.ChannelRow(w.DisplayRow(w.yt1), w.Ch(0)), nullptr);
    EXPECT_TRUE(yt2->FindTrace(w.Ch(0)) && yt2->FindTrace(w.Ch(0))->IsShown()) << "displays are not affected";

    // A display row goes with its channels; the system row left empty goes too.
    w.Select({w.DisplayRow(w.yt1)});
    QTest::keyClick(w.tree, Qt::Key_Delete);
    EXPECT_EQ(w.tree->topLevelItemCount(), 0);

    // A system row stays.
    w.Rebuild();
    ASSERT_EQ(w.tree->topLevelItemCount(), 1);
    w.Select({w.tree->topLevelItem(0)});
    QTest::keyClick(w.tree, Qt::Key_Delete);
    EXPECT_EQ(w.tree->topLevelItemCount(), 1);
}

TEST(WatchBar, RemovalKeepsNoRowOfAGoneObject)
{
    WatchFixture w;
    ASSERT_TRUE(w.Populate());
    // Ch 01 on a second display with a checked measurement there as well.
    ASSERT_NE(w.fx.tmpl->createNewFrame(*w.system, nullptr), nullptr);
    ProcessAll();
    auto* yt2 = dynamic_cast<ZTDisplay*>(w.system->views().back());
    ASSERT_NE(yt2, nullptr);
    if (!yt2->FindTrace(w.Ch(0))) {
        ASSERT_NE(yt2->AddTraceOfChannel(w.Ch(0), true), nullptr);
    }
    auto yt2Parameters = WatchFixture::ParametersOf(w.Ch(0), yt2);
    ASSERT_FALSE(yt2Parameters.empty());
    yt2Parameters[0]->put_Checked(1);
    w.Rebuild();
    ASSERT_NE(w.ChannelRow(w.DisplayRow(w.yt1), w.Ch(0)), nullptr);
    ASSERT_NE(w.ChannelRow(w.DisplayRow(yt2), w.Ch(0)), nullptr);

    // Renaming reaches every display row.
    w.DisplayRow(yt2)->setText(0, "stale");
    w.DisplayRow(w.yt1)->setText(0, "stale");
    w.bar->UpdateViewNames();
    EXPECT_EQ(w.tree->itemText(w.DisplayRow(w.yt1)), w.yt1->GetDisplayName());
    EXPECT_EQ(w.tree->itemText(w.DisplayRow(yt2)), yt2->GetDisplayName());

    // The channel on both displays: both rows go, with the displays and system left empty.
    w.bar->RemoveChannel(w.Ch(0));
    EXPECT_EQ(w.tree->topLevelItemCount(), 0);

    // Closing a display drops its row through the system services.
    w.Rebuild();
    ASSERT_NE(w.DisplayRow(yt2), nullptr);
    zt::ui::Frame* frame2 = yt2->frame();
    ASSERT_NE(frame2, nullptr);
    const zt::ui::WindowHandle yt2Handle = yt2->handle();
    auto* frameWidget = dynamic_cast<QObject*>(frame2);
    ASSERT_NE(frameWidget, nullptr);
    frame2->destroyFrame();
    // Only this frame's deferred deletion: frames of earlier fixtures outlived their channels.
    ASSERT_TRUE(PumpUntil([&] {
        QCoreApplication::sendPostedEvents(frameWidget, QEvent::DeferredDelete);
        return !yt2Handle.isAlive();
    }));
    QTreeWidgetItemIterator it(w.tree);
    for (; *it; ++it)
        EXPECT_FALSE(ZTGetTreeItemData(*w.tree, *it).display == yt2Handle);
    EXPECT_NE(w.DisplayRow(w.yt1), nullptr);

    // A spectrum trace's buffer: the rows of its data object go through the frame's bars.
    ASSERT_EQ(w.fx.frame->GetWatchBar(), w.bar);
    ZTAxGetViewBars().RemoveWatchBuffer(w.Ch(0)->GetBuffer());
    EXPECT_EQ(w.tree->topLevelItemCount(), 0);

    // A repaint after a channel row's object went reads nothing: the rows hold references.
    w.Rebuild();
    ASSERT_EQ(w.tree->topLevelItemCount(), 1);
    w.tree->grab();
}

TEST(WatchBar, ARepaintAfterAnUnannouncedChannelDeletionReadsNothingFreed)
{
    WatchFixture w;
    ASSERT_TRUE(w.Populate());
    // A math channel of Ch 01 on YT1 with a checked measurement, holding data.
    auto* math = new ZTChannel(w.Ch(0), w.system, 5, nullptr);
    ASSERT_TRUE(math->SetNumber(3));
    if (!w.system->AddChannel(math, ZTSystem::kNoView, false)) {
        delete math;
        FAIL() << "the math channel was refused";
    }
    ASSERT_NE(w.yt1->AddTraceOfChannel(math, true), nullptr);
    const auto mathParameters = WatchFixture::ParametersOf(math, w.yt1);
    ASSERT_FALSE(mathParameters.empty());
    for (const auto& p : mathParameters)
        p->put_Checked(0);
    mathParameters[0]->put_Checked(1);
    const CaptureWait capture(w.system->GetCard());
    w.system->StartOneShot();
    ASSERT_TRUE(PumpUntil([&] { return capture.Done() && math->HasData(); }, 60000)) << capture.Describe();
    w.Rebuild();
    ASSERT_TRUE(w.WaitForValues());
    QTreeWidgetItem* mathRow = w.ChannelRow(w.DisplayRow(w.yt1), math);
    ASSERT_NE(mathRow, nullptr);
    ASSERT_EQ(mathRow->childCount(), 1);
    const std::string before = w.Value(mathRow->child(0));
    ASSERT_FALSE(before.empty());

    // The channel goes without the tree being told: its rows stay until the next fill, and a
    // repaint reads none of the freed channel (ASan watches) but shows the row's last text.
    w.services.announce = false;
    const int channels = w.system->GetChannelCount();
    w.system->RemoveChannel(math);
    ASSERT_EQ(w.system->GetChannelCount(), channels - 1);
    ASSERT_EQ(w.ChannelRow(w.DisplayRow(w.yt1), math), mathRow) << "the tree was not told";
    w.tree->viewport()->update();
    w.tree->grab();
    for (QTreeWidgetItemIterator it(w.tree); *it; ++it)
        w.Value(*it);
    // A measurement of the channel that was under way when it went may still bring its value.
    EXPECT_FALSE(w.Value(mathRow->child(0)).empty());

    // The next fill knows nothing of it; the board channel's rows read on.
    w.Rebuild();
    ASSERT_EQ(w.tree->topLevelItemCount(), 1);
    ASSERT_EQ(w.DisplayRow(w.yt1)->childCount(), 1);
    QTreeWidgetItem* ch1 = w.DisplayRow(w.yt1)->child(0);
    EXPECT_EQ(w.tree->itemText(ch1), "Ch 01");
    ASSERT_GT(ch1->childCount(), 0);
    EXPECT_FALSE(w.Value(ch1->child(0)).empty());
    w.services.announce = true;
}

TEST(WatchBar, BusyBufferShowsTheLastValue)
{
    WatchFixture w;
    ASSERT_TRUE(w.Populate());
    QTreeWidgetItem* row = w.ChannelRow(w.DisplayRow(w.yt1), w.Ch(0))->child(0);
    ASSERT_FALSE(w.Value(row).empty());

    std::atomic<bool> held{false}, release{false};
    IDirectVornBuffer* buffer = w.Ch(0)->GetBuffer();
    std::thread holder([&] {
        if (buffer->Lock(IDirectVornBuffer::kLockExclusive, 10000)) {
            held = true;
            while (!release)
                std::this_thread::yield();
            buffer->Unlock(IDirectVornBuffer::kLockExclusive);
        }
    });
    ASSERT_TRUE(PumpUntil([&] { return held.load(); }, 60000));
    // A fetch may have brought new data since the values were read: the row's last value is the
    // one it has once the buffer is held (no measurement of it ends after that).
    const std::string before = w.Value(row);
    ASSERT_FALSE(before.empty());
    // The measurement would now read a different value; the row shows its last one.
    auto* ptr = ZTGetTreeItemData(*w.tree, row).parameter.get();
    ptr->put_Precision(1);
    ProcessAll();
    EXPECT_EQ(w.Value(row), before);
    w.tree->grab();
    release = true;
    holder.join();
    // Free again, the buffer is measured again (at the application's precision).
    EXPECT_TRUE(PumpUntil([&] { return w.Value(row) == Expected(ptr, pvStandard); }, 60000))
        << w.Value(row) << " / " << Expected(ptr, pvStandard);
}

TEST(WatchBar, ContinuousCaptureWithARedrawEveryCycle)
{
    WatchFixture w;
    ASSERT_TRUE(w.Populate());
    QTreeWidgetItem* row = w.ChannelRow(w.DisplayRow(w.yt1), w.Ch(0))->child(0);
    ASSERT_NE(row, nullptr);
    const uint32_t handle = w.fx.cards[0]->GetHandle();
    w.system->StartContinuous();
    ASSERT_TRUE(w.fx.cards[0]->GetControl()->IsContinuous());

    // Every new capture: a redraw request (from a worker it is refused and touches nothing), the
    // repaint it asks for, and the values read while the board captures on.
    uint64_t seen = DrevikSimCaptureCount(handle);
    const uint64_t until = seen + 10;
    int cycles = 0;
    const bool done = PumpUntil(
        [&] {
            const uint64_t now = DrevikSimCaptureCount(handle);
            if (now == seen)
                return false;
            seen = now;
            ++cycles;
            std::thread worker([&] { w.bar->RedrawTree(); });
            worker.join();
            w.bar->RedrawTree();
            ProcessAll();
            w.tree->grab();
            for (QTreeWidgetItemIterator it(w.tree); *it; ++it)
                w.Value(*it);
            return now >= until;
        },
        60000);
    w.system->StopCapture();
    EXPECT_TRUE(done) << cycles << " cycles";
    EXPECT_FALSE(w.Value(row).empty());
}

TEST(WatchBar, MeasurementCommandKeysMenuAndHelp)
{
    WatchFixture w;
    ASSERT_TRUE(w.Populate());
    std::vector<std::string> order;
    int made = 0;
    IDirectZentravControl* control = w.fx.cards[0]->GetControl();
    w.bar->SetDialogFactory([&]() -> std::unique_ptr<IZTWatchDialog> {
        ++made;
        return std::make_unique<RecordingDialog>([&] {
            order.push_back(control->IsContinuous() ? "dialog while running" : "dialog while stopped");
            // A second request while the dialog is open does nothing.
            w.bar->OnNewParameter();
        });
    });

    // Continuous capture stops around the dialog and starts again after it.
    w.system->StartContinuous();
    ASSERT_TRUE(control->IsContinuous());
    w.bar->OnNewParameter();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(order, std::vector<std::string>{"dialog while stopped"});
    EXPECT_TRUE(control->IsContinuous());
    w.system->StopCapture();

    // Insert sends the command through the main window and the tree keeps the focus.
    w.fx.frame->activateWindow();
    w.tree->setFocus();
    QTest::keyClick(w.tree, Qt::Key_Insert);
    ProcessAll();
    EXPECT_EQ(made, 2);
    EXPECT_TRUE(w.tree->hasFocus() || QApplication::focusWidget() == w.tree);

    // The context menu offers the command with an active time-domain view.
    QMenu menu;
    w.bar->AppendContextMenu(&menu);
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_TRUE(menu.actions()[0]->isSeparator());
    EXPECT_EQ(menu.actions()[1]->text(), "Edit waveform parameters");
    menu.actions()[1]->trigger();
    EXPECT_EQ(made, 3);

    // F1 on the tree asks for the measurement topic.
    w.fx.frame->activateWindow();
    w.tree->setFocus();
    ASSERT_TRUE(PumpUntil([&] { return w.bar->TakesHelpRequest(); }));
    QTest::keyClick(w.tree, Qt::Key_F1);
    const auto help = w.fx.ui.callsOf(zt::ui::RecordedCall::Kind::Help);
    ASSERT_FALSE(help.empty());
    EXPECT_EQ(help.back().value, 131186u);
}

TEST(WatchBar, NothingWithoutAnActiveSystem)
{
    WatchViewServices views;
    FrameFixture fx;
    ZTWatchControlBar* bar = fx.frame->GetWatchBar();
    ASSERT_NE(bar, nullptr);
    int made = 0;
    bar->SetDialogFactory([&]() -> std::unique_ptr<IZTWatchDialog> {
        ++made;
        return std::make_unique<RecordingDialog>(nullptr);
    });
    bar->OnNewParameter();
    zt::ui::send(bar->handle(), zt::ui::msg::Command, zt::ui::makeCommandWParam(33019, 0), 0);
    EXPECT_EQ(made, 0);
    QMenu menu;
    bar->AppendContextMenu(&menu);
    EXPECT_TRUE(menu.isEmpty());
    EXPECT_EQ(bar->GetTreeRowCount(), 0);
}

// Every measurement of a channel at the width the frame gives the bar: each value shows whole (its
// cell inside the tree's view and drawn as when the column is far wider) and its row's tool tip
// gives the name with the whole value and unit, in the system's own characters.
TEST(WatchBar, ValuesShowWholeAtTheBarsWidthAndInTheirToolTips)
{
    WatchFixture w;
    ASSERT_TRUE(w.Populate());
    for (const auto& p : w.parameters)
        p->put_Checked(1);
    w.Rebuild();
    ASSERT_TRUE(w.WaitForValues());
    ProcessAll();
    std::vector<QTreeWidgetItem*> rows;
    for (QTreeWidgetItemIterator it(w.tree); *it; ++it)
        if (w.tree->MeasurementOf(*it).parameter)
            rows.push_back(*it);
    ASSERT_GE(rows.size(), 22u);

    QHeaderView* header = w.tree->header();
    const int width = header->sectionSize(1);
    auto cellOf = [&](QTreeWidgetItem* row) { return w.tree->visualRect(w.tree->indexFromItem(row, 1)); };
    // A row's cell at the bar's width, with the text it showed. A measurement of newer data may
    // land between the two widths (the worker keeps measuring what its buffer publishes): a cell is
    // compared with the wide one only when both show the same text.
    auto grabShown = [&](QTreeWidgetItem* row, const QRect& cell) {
        for (;;) {
            const std::string before = w.Value(row);
            QImage image = w.tree->viewport()->grab(cell).toImage();
            if (w.Value(row) == before)
                return std::pair{before, image};
        }
    };
    auto narrowCell = [&](QTreeWidgetItem* row) {
        w.tree->scrollToItem(row);
        const QRect cell = cellOf(row);
        EXPECT_FALSE(cell.isEmpty()) << w.tree->itemText(row);
        EXPECT_LE(cell.right(), w.tree->viewport()->rect().right()) << w.tree->itemText(row) << " lies beyond the view";
        return grabShown(row, cell);
    };
    auto atWidth = [&](int section) {
        header->resizeSection(1, section);
        ProcessAll();
    };
    std::vector<std::pair<std::string, QImage>> cells;
    for (QTreeWidgetItem* row : rows)
        cells.push_back(narrowCell(row));
    atWidth(width + 200);
    for (size_t i = 0; i < rows.size(); ++i) {
        for (int attempt = 0;; ++attempt) {
            w.tree->scrollToItem(rows[i]);
            const QRect cell = cellOf(rows[i]);
            const auto [text, wide] = grabShown(rows[i], QRect(cell.topLeft(), cells[i].second.size()));
            if (text == cells[i].first || attempt == 3) {
                EXPECT_EQ(text, cells[i].first) << w.tree->itemText(rows[i]) << " kept changing";
                EXPECT_EQ(wide, cells[i].second) << w.tree->itemText(rows[i]) << " " << text << " is cut";
                break;
            }
            atWidth(width);
            cells[i] = narrowCell(rows[i]);
            atWidth(width + 200);
        }
    }
    atWidth(width);

    // The tool tip of a row whose value is in microseconds, and of the rows that have none.
    QTreeWidgetItem* period = nullptr;
    for (QTreeWidgetItem* row : rows)
        if (w.tree->itemText(row) == "Period")
            period = row;
    ASSERT_NE(period, nullptr);
    std::string value = w.Value(period);
    ASSERT_NE(value.find('<'), std::string::npos) << value;
    const QString expected = QStringLiteral("Period: ") + QString::fromLatin1(value.c_str()).replace('<', QChar(0x00B5));
    auto tipAt = [&](QTreeWidgetItem* row) {
        w.tree->scrollToItem(row);
        const QPoint at = w.tree->visualItemRect(row).center();
        QHelpEvent help(QEvent::ToolTip, at, w.tree->viewport()->mapToGlobal(at));
        QApplication::sendEvent(w.tree->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipAt(period), expected);
    // A row without a value puts the tip away (after the tip's own short delay).
    tipAt(w.DisplayRow(w.yt1));
    EXPECT_TRUE(PumpUntil([] { return !QToolTip::isVisible(); }, 30000)) << "a display row has no value to show";
}

TEST(WatchBar, RenderedCaptionBackgroundAndLabelFont)
{
    WatchFixture w;
    ASSERT_TRUE(w.Populate());
    w.bar->show();
    w.bar->resize(300, 300);
    ProcessAll();
    const QImage image = w.bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(image.isNull());

    // Caption: blue text with its shadow one pixel right and down.
    const QColor shadow = zt::gdi::toQColor(zt::gdi::GetSysColor(zt::gdi::COLOR_BTNSHADOW));
    int blue = 0, shadowed = 0;
    const int captionHeight = w.bar->titleBarWidget() ? w.bar->titleBarWidget()->height() : 0;
    ASSERT_GT(captionHeight, 0);
    for (int y = 0; y + 1 < captionHeight; ++y)
        for (int x = 0; x + 1 < image.width(); ++x)
            if (image.pixelColor(x, y) == QColor(0, 0, 192)) {
                ++blue;
                shadowed += image.pixelColor(x + 1, y + 1) == shadow;
            }
    EXPECT_GT(blue, 0);
    EXPECT_GT(shadowed, 0);
    // Docked, the caption sits above the tree: the headings (the "Value" one lies where the
    // centred caption is drawn) are not under it.
    ASSERT_FALSE(w.bar->isFloating());
    const QRect caption = w.bar->titleBarWidget()->geometry();
    const QRect heading = QRect(w.tree->header()->mapTo(w.bar, QPoint(0, 0)), w.tree->header()->size());
    EXPECT_TRUE(w.tree->header()->isVisible());
    EXPECT_FALSE(caption.intersects(heading)) << "caption " << caption.y() << "+" << caption.height()
                                             << ", headings from " << heading.y();

    // The tree's background.
    const QImage tree = w.tree->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(tree.pixelColor(tree.width() - 2, tree.height() - 2), QColor(206, 234, 234));

    // The microsecond value holds '<', drawn as the micro sign: the row looks different from the
    // same row drawn without the label font's convention.
    QTreeWidgetItem* period = nullptr;
    QTreeWidgetItem* channel = w.ChannelRow(w.DisplayRow(w.yt1), w.Ch(0));
    ASSERT_NE(channel, nullptr);
    for (int i = 0; i < channel->childCount(); ++i)
        if (w.tree->itemText(channel->child(i)) == "Period")
            period = channel->child(i);
    ASSERT_NE(period, nullptr);
    // A buffer that its worker holds shows the last value, none yet: wait for the measurement.
    ASSERT_TRUE(PumpUntil([&] { return w.Value(period).find('<') != std::string::npos; }, 60000)) << w.Value(period);
    const QRect cell = w.tree->visualItemRect(period);
    ASSERT_FALSE(cell.isEmpty());
    const QImage withLabel = w.tree->viewport()->grab(cell).toImage();
    zt::ui::setLabelFont(w.tree, false);
    const QImage plainText = w.tree->viewport()->grab(cell).toImage();
    zt::ui::setLabelFont(w.tree, true);
    EXPECT_NE(withLabel, plainText);
    EXPECT_EQ(w.tree->viewport()->grab(cell).toImage(), withLabel);
}
