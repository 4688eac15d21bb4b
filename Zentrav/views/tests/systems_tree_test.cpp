// The systems tree over a headless application: system A on a simulated board with a display that
// shows Ch 01, a decimated Ch 02 and a hidden Ch 03 plus an empty second display; system B with a
// plot view that is no time-domain display. Then the same in the watch bar with measurements, and
// how long a row's references live.
#include "views/ZTSystemsTree.h"

#include "com/bstr.h"
#include "com/variant.h"
#include "vornparameters.h"
#include "vornranges.h"

#include "sim_board.h"

#include "engine/ZTCaptureServices.h"
#include "model/ZTSystemServices.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/mainframe.h"
#include "views/ZTChildFrm.h"
#include "views/ZTDisplay.h"
#include "views/ZTViewServices.h"

#include <QApplication>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using zt::com::ComPtr;
using zt::ui::TreeCtrl;
using Kind = ZTTreeItemData::Kind;

namespace {

// The three channels matter: each takes one role in SetUp, as the shown Ch 01, the decimated Ch 02
// and the hidden Ch 03.
constexpr const char* kBoard = "[simulator]\npace = manual\n[system 1]\nchannels = 3\n";

// Hands the test's board to the first system made, none to the next.
class BoardServices : public ZTSystemServices {
public:
    ZTCard* GetNextFreeCard() override { return std::exchange(next, nullptr); }
    // Not owned. SetUp sets it just before it opens system A, so the order of the two
    // openDocumentFile calls decides which system gets the board.
    ZTCard* next = nullptr;
};

// A buffer of decimated deep-memory data, as a deep-memory board's transfer leaves it.
class DecimatedBuffer : public SyntheticBuffer {
public:
    // Sets the members directly, with no transfer run. SetUp passes a control that is already in
    // deep memory.
    void Decimate(IDirectZentravControl* control)
    {
        m_control = control;
        m_decimated.store(true);
    }
};

// A buffer small enough that any record is deep memory.
class TinyBufferServices : public ZTCaptureServices {
public:
    int64_t GetBufferSize() const override { return 4; }
};

// Says which windows are the watch bar.
class WatchServices : public IZTViewServices {
public:
    // The test of `w` matters while watchBar is null: without it a null widget would compare equal
    // and pass for the watch bar.
    bool IsWatchBar(const QWidget* w) const override { return w && w == watchBar; }
    const QWidget* watchBar = nullptr;
};

// A plot view that is not a time-domain display (B's only view).
class PlotView : public ZTView {};

// SetUp builds both systems for each test, and TearDown takes them apart in a fixed order. The raw
// pointers to templates, systems and displays own nothing: they are good only until the documents
// close or the application goes.
class SystemsTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(drevik::LoadDriver(&error)) << error;
        ASSERT_EQ(DrevikSimConfigure(kBoard), DREVIK_OK);
        ASSERT_EQ(DrevikOpenSystem(&handle, 0, 0, 0, 1), DREVIK_OK);
        card = std::make_unique<ZTCard>(&boardNumber, ZTCommandLineInfo{}, handle);
        // The services are in place before the application and the first document exist, because
        // opening system A takes its card from them. They are members of the fixture, so TearDown
        // unregisters them before they are destroyed.
        ZTSetSystemServices(&systemServices);
        ZTSetCaptureServices(&tiny);
        ZTSetViewServices(&viewServices);
        app = std::make_unique<zt::ui::Application>();
        main = std::make_unique<zt::ui::MainFrame>();
        app->setMainFrame(main.get());
        auto frame = [this](zt::ui::Document&, zt::ui::Frame*) -> zt::ui::Frame* {
            return new ZTChildFrm(main.get());
        };
        // Both templates make a ZTSystem in a ZTChildFrm and differ only in the view, so a missing
        // row for B comes down to its view and not to its document type. The application owns the
        // templates; the returned pointers are kept to open and close documents.
        displays = app->addDocTemplate(std::make_unique<zt::ui::DocTemplate>(
            "Zentrav", [] { return new ZTSystem(); }, frame,
            [](zt::ui::Document&, zt::ui::Frame&) -> zt::ui::View* { return new ZTDisplay(); }));
        plots = app->addDocTemplate(std::make_unique<zt::ui::DocTemplate>(
            "Zentrav", [] { return new ZTSystem(); }, frame,
            [](zt::ui::Document&, zt::ui::Frame&) -> zt::ui::View* { return new PlotView(); }));

        systemServices.next = card.get();
        a = dynamic_cast<ZTSystem*>(displays->openDocumentFile(std::nullopt));
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->GetChannelCount(), 3);
        ASSERT_EQ(a->views().size(), 1u);
        yt1 = dynamic_cast<ZTDisplay*>(a->views()[0]);
        ASSERT_NE(yt1, nullptr);
        // All three traces are proved present first, so that hiding Ch 03 below is what makes the
        // difference, not a trace that was never there.
        for (int i = 0; i < 3; ++i)
            ASSERT_NE(yt1->FindTrace(a->GetChannelAt(i)), nullptr) << i;
        yt1->HideTrace(yt1->FindTrace(a->GetChannelAt(2)));

        // Ch 02 holds decimated deep memory.
        IDirectZentravControl* control = card->GetControl();
        // The buffer size is answered as 4, so a record lengthened by 1024 has to count as deep
        // memory. The change is only pending until ApplyConfiguration.
        control->GetPendingConfig().SetPostTriggerSize(control->GetPendingConfig().GetPostTriggerSize() + 1024);
        ASSERT_TRUE(control->ApplyConfiguration());
        ASSERT_TRUE(control->IsDeepMemory());
        // Kept so that TearDown can give the channel its own buffer back; the shared pointer keeps
        // that buffer alive while the synthetic one stands in its place.
        boardBuffer = a->GetChannelAt(1)->GetBufferOwner();
        // 100 values are 1 record of 50 points with 2 values each, as described below. The
        // description holds a bare pointer into this vector, so it must not be resized while the
        // buffer is in use.
        samples.assign(100, 0);
        auto decimated = IDirectVornBuffer::Create<DecimatedBuffer>();
        decimated->Describe(SyntheticInfo(samples, 50, 0, 1, 2, 100000));
        decimated->Decimate(control);
        a->GetChannelAt(1)->SetBuffer(decimated);
        ASSERT_TRUE(a->GetChannelAt(1)->IsDecimated());
        // Ch 01 stays undecimated although the board is now in deep memory: the tree has to decide
        // by channel, not by board.
        ASSERT_FALSE(a->GetChannelAt(0)->IsDecimated());

        // An empty second display.
        yt2 = dynamic_cast<ZTDisplay*>(
            dynamic_cast<ZTChildFrm*>(displays->createNewFrame(*a, nullptr)) ? a->views().back() : nullptr);
        // The new frame's view is expected at the end of A's view list. It is null if no
        // ZTChildFrm was made, and the comparison with yt1 shows that a second view really exists.
        ASSERT_NE(yt2, nullptr);
        ASSERT_NE(yt2, yt1);
        ASSERT_TRUE(yt2->GetTraceList().empty());

        b = dynamic_cast<ZTSystem*>(plots->openDocumentFile(std::nullopt));
        ASSERT_NE(b, nullptr);
    }

    // Googletest runs this even when an assertion in SetUp failed, hence the null checks. The
    // board's buffer goes back first, while system A still exists to take it.
    void TearDown() override
    {
        if (boardBuffer)
            a->GetChannelAt(1)->SetBuffer(boardBuffer);
        boardBuffer.reset();
        if (displays)
            displays->closeAllDocuments();
        if (plots)
            plots->closeAllDocuments();
        // The documents are closed by now, so the windows and the application can go, then the
        // services they used. The card goes after the systems that used it, and the driver handle
        // last, since the card was built on it.
        main.reset();
        app.reset();
        ZTSetViewServices(nullptr);
        ZTSetCaptureServices(nullptr);
        ZTSetSystemServices(nullptr);
        card.reset();
        if (handle)
            DrevikCloseSystem(handle);
    }

    // Ch 01's range under YT1's cookie, enumerated in order.
    std::vector<ComPtr<IVornParameter>> Ch01Parameters()
    {
        // Goes from the channel's buffer to its data object, then to the range for the cookie and
        // to that range's parameters. A failed step gives an empty list, which the caller must
        // check for.
        std::vector<ComPtr<IVornParameter>> out;
        auto* buffer = dynamic_cast<IDirectZentravBuffer*>(a->GetChannelAt(0)->GetBuffer());
        IVornBuffer* data = buffer ? buffer->GetDataObject() : nullptr;
        ComPtr<IRange> range;
        ComPtr<IVornParameters> parameters;
        EXPECT_TRUE(data && SUCCEEDED(data->get_Range(yt1->GetRangeCookie(), range.put())) && range);
        if (!range || FAILED(range->get_Parameters(parameters.put())) || !parameters)
            return out;
        int32_t count = 0;
        parameters->get_Count(&count);
        // The collection counts from 1 and the vector from 0, so parameters[k] is item k + 1. The
        // count starts at 0, so a failing get_Count leaves the list empty.
        for (int32_t i = 1; i <= count; ++i) {
            zt::com::Variant index;
            index.vt = VT_I4;
            index.lVal = i;
            ComPtr<IVornParameter> p;
            if (SUCCEEDED(parameters->get_Item(index, p.put())) && p)
                out.push_back(p);
        }
        return out;
    }

    // A failing call counts as no statistics.
    static bool IsAverage(IVornParameter* p)
    {
        int32_t average = 0;
        return SUCCEEDED(p->get_IsAverage(&average)) && average;
    }

    // A failed assertion here leaves only this helper; the calling test runs on, marked as failed.
    static void Check(IVornParameter* p, bool on) { ASSERT_TRUE(SUCCEEDED(p->put_Checked(on ? 1 : 0))); }

    static std::string Name(IVornParameter* p)
    {
        zt::com::Bstr name;
        p->get_Name(name.put());
        return zt::com::bstrToLatin1(name.get());
    }

    // The item must already stand in a TreeCtrl, because the tree is found through the item.
    static int Image(QTreeWidgetItem* item, bool selected)
    {
        auto* tree = dynamic_cast<TreeCtrl*>(item->treeWidget());
        return selected ? tree->itemSelectedImage(item) : tree->itemImage(item);
    }

    int16_t boardNumber = 0;
    uint32_t handle = 0;
    std::unique_ptr<ZTCard> card;
    BoardServices systemServices;
    TinyBufferServices tiny;
    WatchServices viewServices;
    std::unique_ptr<zt::ui::Application> app;
    std::unique_ptr<zt::ui::MainFrame> main;
    zt::ui::DocTemplate* displays = nullptr;
    zt::ui::DocTemplate* plots = nullptr;
    ZTSystem* a = nullptr;
    ZTSystem* b = nullptr;
    ZTDisplay* yt1 = nullptr;
    ZTDisplay* yt2 = nullptr;
    std::shared_ptr<IDirectVornBuffer> boardBuffer;
    std::vector<int32_t> samples;
};

TEST_F(SystemsTree, ListsSystemDisplayAndItsShownUndecimatedChannels)
{
    // No parent, and no watch bar set: the tree is filled as one outside the watch bar.
    TreeCtrl tree;
    FillSystemsTree(tree, *app);

    // A -> YT1 -> Ch 01 only: no row for YT2 (no channels), none for B (no displays).
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    QTreeWidgetItem* system = tree.topLevelItem(0);
    std::string cardName;
    a->GetCardName(&cardName);
    EXPECT_EQ(tree.itemText(system), cardName);
    ASSERT_EQ(system->childCount(), 1);
    QTreeWidgetItem* display = system->child(0);
    EXPECT_EQ(tree.itemText(display), yt1->GetDisplayName());
    ASSERT_EQ(display->childCount(), 1);
    QTreeWidgetItem* channel = display->child(0);
    ZTChannel* ch01 = a->GetChannelAt(0);
    EXPECT_EQ(tree.itemText(channel), ch01->GetName());
    EXPECT_EQ(channel->childCount(), 0) << "no measurements outside the watch bar";
    EXPECT_TRUE(system->isExpanded());
    EXPECT_TRUE(display->isExpanded());

    // Tags.
    const ZTTreeItemData s = ZTGetTreeItemData(tree, system);
    EXPECT_EQ(s.kind, Kind::Mark);
    EXPECT_EQ(s.mark, kZTTreeMarkSystem);
    // Marks are kept as small numbers in the item data: 0 for a system here, 1 and 2 for the
    // statistics rows in the watch bar test.
    EXPECT_EQ(tree.itemData(system), 0);
    const ZTTreeItemData d = ZTGetTreeItemData(tree, display);
    EXPECT_EQ(d.kind, Kind::Display);
    EXPECT_EQ(d.display, yt1->handle());
    const ZTTreeItemData c = ZTGetTreeItemData(tree, channel);
    EXPECT_EQ(c.kind, Kind::Channel);
    EXPECT_EQ(c.channel, ch01);
    auto* buffer = dynamic_cast<IDirectZentravBuffer*>(ch01->GetBuffer());
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(buffer->GetDataObject(), nullptr);
    // The row must hold the very object the buffer hands out, so the addresses are compared.
    EXPECT_EQ(c.dataObject.get(), buffer->GetDataObject());

    // Images.
    EXPECT_EQ(Image(system, false), 14);
    EXPECT_EQ(Image(system, true), 15);
    EXPECT_EQ(Image(display, false), 12);
    EXPECT_EQ(Image(display, true), 13);
    // Images come in pairs, the selected one following the normal one. A channel's pair depends on
    // its kind: a kind of 8 would give 2 and 3.
    EXPECT_EQ(Image(channel, false), ch01->GetObjectKind() - 6);
    EXPECT_EQ(Image(channel, true), ch01->GetObjectKind() - 5);

    // Appended after what the tree held.
    FillSystemsTree(tree, *app);
    // One row from each fill: filling does not clear the tree, so a caller that wants a fresh list
    // clears it first, as the watch bar test does.
    EXPECT_EQ(tree.topLevelItemCount(), 2);
}

TEST_F(SystemsTree, WatchBarListsCheckedMeasurementsWithTheirImagesAndStatistics)
{
    QWidget bar;
    auto* tree = new TreeCtrl(0, &bar);
    // Must be set before the fill. The tree is a child of `bar`, which is how it comes to stand in
    // the watch bar.
    viewServices.watchBar = &bar;

    const auto parameters = Ch01Parameters();
    ASSERT_GE(parameters.size(), 3u);
    for (const auto& p : parameters)
        Check(p.get(), false);
    // P1 unchecked; P2 checked with statistics; P3 checked without.
    size_t p2 = parameters.size(), p3 = parameters.size();
    // The search starts at 1 so that the first parameter stays unchecked, and size() stands for
    // not found. With statistics flags no, yes, no it gives p2 = 1 and p3 = 2. As p3 is sought
    // after p2, the rows come in that order.
    for (size_t k = 1; k < parameters.size() && p2 == parameters.size(); ++k)
        if (IsAverage(parameters[k].get()))
            p2 = k;
    for (size_t k = p2 + 1; k < parameters.size() && p3 == parameters.size(); ++k)
        if (!IsAverage(parameters[k].get()))
            p3 = k;
    ASSERT_LT(p2, parameters.size());
    ASSERT_LT(p3, parameters.size());
    Check(parameters[p2].get(), true);
    Check(parameters[p3].get(), true);

    FillSystemsTree(*tree, *app);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* channel = tree->topLevelItem(0)->child(0)->child(0);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(channel->isExpanded());
    ASSERT_EQ(channel->childCount(), 2);

    QTreeWidgetItem* m2 = channel->child(0);
    EXPECT_EQ(tree->itemText(m2), Name(parameters[p2].get()));
    // The image follows the parameter's place in the whole list, not its row: at place 1 the first
    // row shows 18, and 19 when selected.
    EXPECT_EQ(Image(m2, false), 16 + 2 * static_cast<int>(p2));
    EXPECT_EQ(Image(m2, true), 17 + 2 * static_cast<int>(p2));
    const ZTTreeItemData t2 = ZTGetTreeItemData(*tree, m2);
    EXPECT_EQ(t2.kind, Kind::Measurement);
    EXPECT_EQ(t2.parameter.get(), parameters[p2].get());
    ASSERT_EQ(m2->childCount(), 2);
    EXPECT_EQ(tree->itemText(m2->child(0)), "Average");
    EXPECT_EQ(tree->itemData(m2->child(0)), 1);
    EXPECT_EQ(ZTGetTreeItemData(*tree, m2->child(0)).mark, kZTTreeMarkAverage);
    EXPECT_EQ(tree->itemText(m2->child(1)), "Deviation");
    EXPECT_EQ(tree->itemData(m2->child(1)), 2);
    EXPECT_EQ(ZTGetTreeItemData(*tree, m2->child(1)).mark, kZTTreeMarkDeviation);

    QTreeWidgetItem* m3 = channel->child(1);
    EXPECT_EQ(tree->itemText(m3), Name(parameters[p3].get()));
    EXPECT_EQ(Image(m3, false), 16 + 2 * static_cast<int>(p3));
    EXPECT_EQ(Image(m3, true), 17 + 2 * static_cast<int>(p3));
    EXPECT_EQ(m3->childCount(), 0);

    // While the system restores, channel rows stay collapsed (the others still open).
    tree->clear();
    // Set only around the fill. The two measurements are still checked, so the channel row is
    // there and only its expansion differs.
    a->SetRestoring(true);
    FillSystemsTree(*tree, *app);
    a->SetRestoring(false);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
    EXPECT_TRUE(tree->topLevelItem(0)->child(0)->isExpanded());
    EXPECT_FALSE(tree->topLevelItem(0)->child(0)->child(0)->isExpanded());

    // A channel without a checked measurement goes, and with it its emptied display and system.
    tree->clear();
    for (const auto& p : parameters)
        Check(p.get(), false);
    FillSystemsTree(*tree, *app);
    EXPECT_EQ(tree->topLevelItemCount(), 0);
}

TEST_F(SystemsTree, ARowKeepsItsChannelsDataObjectUntilTheRowGoes)
{
    // A math channel of Ch 01 on YT2, which the system deletes when it is removed.
    auto* extra = new ZTChannel(a->GetChannelAt(0), a, 5, nullptr);
    ASSERT_TRUE(a->AddChannel(extra, yt2, true));
    auto* buffer = dynamic_cast<IDirectZentravBuffer*>(extra->GetBuffer());
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(buffer->GetDataObject(), nullptr);
    const std::string name = extra->GetName();

    TreeCtrl tree;
    FillSystemsTree(tree, *app);
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    // YT2 had no row while it was empty; the math channel gives it one, after YT1's.
    ASSERT_EQ(tree.topLevelItem(0)->childCount(), 2);
    QTreeWidgetItem* row = tree.topLevelItem(0)->child(1)->child(0);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(tree.itemText(row), name);
    ASSERT_EQ(ZTGetTreeItemData(tree, row).dataObject.get(), buffer->GetDataObject());

    // The channel and its buffer go: the row's counted reference still answers.
    buffer = nullptr;
    a->RemoveChannel(extra);
    ComPtr<IVornBuffer> data = ZTGetTreeItemData(tree, row).dataObject;
    ASSERT_TRUE(data);
    // A start value no valid count can have, so the check below shows that the call really wrote
    // its answer.
    int32_t records = -1;
    EXPECT_TRUE(SUCCEEDED(data->get_Records(&records)));
    EXPECT_GE(records, 0);
    // The test lets go of its own reference before the row is deleted at the end.
    data = nullptr;

    // A display is named by its handle: once its frame goes, the row's handle resolves to nothing.
    const zt::ui::WindowHandle display = ZTGetTreeItemData(tree, tree.topLevelItem(0)->child(1)).display;
    ASSERT_TRUE(display.isAlive());
    dynamic_cast<ZTChildFrm*>(yt2->frame())->destroyFrame();
    yt2 = nullptr;
    // The frame's window is deleted on the loop's next turn.
    for (int i = 0; i < 1000 && display.isAlive(); ++i) {
        // Deferred deletes are sent explicitly because processEvents() does not deliver them here.
        // The limit of 1000 turns makes a window that never goes fail the check below instead of
        // hanging the test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    EXPECT_FALSE(display.isAlive());
    // Takes the rows beneath with it, among them the one whose display is already gone, while the
    // application still exists.
    tree.deleteItem(tree.topLevelItem(0));
}

} // namespace
