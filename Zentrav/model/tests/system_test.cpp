// The system document: the channel list and its hints, the queries, opening a signal file, the
// life cycle on the simulated board, the command states and the header probe's arithmetic.
#include "card_fixture.h"
#include "signal_file.h"

#include <algorithm>
#include <thread>
#include <limits>

#include "com/bstr.h"
#include "com/apartment.h"
#include "com/create.h"
#include "engine/IDirectZentravBuffer.h"
#include "engine/ZTCaptureServices.h"
#include "model/ZTControlVertAvgInfo.h"
#include "model/ZTFileHelpers.h"
#include "model/ZTSystem.h"
#include "testkit/testkit.h"
#include "uicore/command.h"
#include "uicore/message.h"
#include "vornbuffer.h"
#include "vornids.h"
#include "win/clock.h"
#include "win/wait.h"

namespace {

// The text ends with a line break inside the [system 1] section, so a test can append a further
// key for that board, as NeverTriggerCycleTest does with its trigger line.
constexpr const char* kFourChannels = R"(
[simulator]
pace = fast
[system 1]
name = "Sim1793 bench board"
channels = 4
triggers = 2
)";

// Stands in for the application shell. It installs itself as the global services while it lives,
// records what the system asks of it, and lets a test choose the free board, the memory budget and
// which property bars fail. It has to outlive the systems that use it.
class RecordingSystemServices : public IZTSystemServices {
public:
    struct Log {
        int pageUpdates = 0;
        int powerToggles = 0;
    };
    class Bar : public IZTSystemPropertyBar {
    public:
        // The bar keeps a pointer to the shell's log, so counts remain readable after the system
        // has destroyed the bar, and the log has to outlive the bar.
        explicit Bar(Log* log) : log_(log) {}
        void UpdatePages() override { ++log_->pageUpdates; }
        void TogglePowerOnControl() override { ++log_->powerToggles; }

    private:
        Log* log_;
    };
    class ChannelBar : public IZTChannelPropertyBar {
    public:
        void UpdateColors() override {}
        void SetInvertCheck(uint8_t) override {}
        void RefreshInputPage() override {}
    };

    RecordingSystemServices() { ZTSetSystemServices(this); }
    ~RecordingSystemServices() override { ZTSetSystemServices(nullptr); }

    ZTCard* GetNextFreeCard() override
    {
        // A board is handed out once. The next call returns null, which is how a second document
        // ends up without a board.
        ZTCard* c = freeCard;
        freeCard = nullptr;
        return c;
    }
    int64_t GetSampleMemoryBudget() const override { return budget; }
    std::unique_ptr<IZTSystemPropertyBar> AddSystemBar(ZTSystem*) override
    {
        if (noSystemBar)
            return nullptr;
        return std::make_unique<Bar>(&log);
    }
    std::unique_ptr<IZTChannelPropertyBar> CreateChannelBar(ZTChannel*) override
    {
        if (failChannelBar)
            return nullptr;
        return std::make_unique<ChannelBar>();
    }
    void RemoveChannelBar(ZTChannel* c) override { removedBars.push_back(c); }
    void SetActiveView(zt::ui::View* v, bool) override { activeViews.push_back(v); }
    void SelectPropertyBarsForView(zt::ui::View* v) override { selectedViews.push_back(v); }
    void RemoveWatchedChannel(ZTChannel* c) override { unwatched.push_back(c); }
    bool IsFullScreen() const override { return fullScreen; }

    ZTCard* freeCard = nullptr;
    // 2^30 bytes, plenty for the small signal files written here; tests of the limit lower it.
    int64_t budget = int64_t{1} << 30;
    bool noSystemBar = false;
    bool failChannelBar = false;
    bool fullScreen = false;
    Log log;
    std::vector<ZTChannel*> removedBars;
    std::vector<ZTChannel*> unwatched;
    std::vector<zt::ui::View*> activeViews;
    std::vector<zt::ui::View*> selectedViews;
};

// A view of a given kind that records its hints and the traces it was asked to add.
class FakeView : public zt::ui::View, public IZTSystemView {
public:
    struct Update {
        zt::ui::View* sender;
        std::intptr_t hint;
        void* object;
    };
    explicit FakeView(ZTViewKind kind) : kind_(kind) {}
    ~FakeView() override { markDead(); }
    ZTViewKind GetViewKind() const override { return kind_; }
    bool AddTrace(ZTChannel* channel, bool show) override
    {
        traces.push_back(channel);
        // A trace is expected only when the channel is to be shown, so a call with show false
        // fails the running test.
        EXPECT_TRUE(show);
        return true;
    }
    std::vector<IDirectVornBuffer*> GetTraceBuffers() const override { return buffers; }
    std::vector<IDirectVornBuffer*> GetShownBuffers() const override { return shown; }
    void onRedrawRequest(std::function<void()> painted) override
    {
        // The count rises before the callback reports the paint as done. A test that sees the
        // cycle move on to its next request can therefore rely on the count of the finished cycle.
        ++paints;
        painted();
    }
    void onUpdate(zt::ui::View* sender, std::intptr_t hint, void* object) override
    {
        // The hint is stored before onHint runs, so a callback that looks at the list already
        // finds the current entry.
        updates.push_back({sender, hint, object});
        if (onHint)
            onHint(hint, object);
    }

    std::vector<ZTChannel*> traces;
    std::vector<Update> updates;
    std::vector<IDirectVornBuffer*> buffers;
    std::vector<IDirectVornBuffer*> shown; // changed under the system's views mutex
    // Atomic so that the count can be read while the refresh thread runs.
    std::atomic<int> paints{0};
    std::function<void(std::intptr_t, void*)> onHint;

private:
    ZTViewKind kind_;
};

// A channel without card or buffer, numbered n ("Ch %02d").
ZTChannel* Plain(int n)
{
    // The caller owns the returned channel until a system accepts it. When AddChannel returns
    // false, the caller still has to delete it.
    auto* c = new ZTChannel();
    c->SetNumber(n);
    return c;
}


// Gives each test a system that has no board yet, a recording shell and a list of fake views.
// Tests attach the board themselves, either with AttachCard or by offering it through
// shell.freeCard and calling onNewDocument.
class SystemTest : public CardFixture {
protected:
    void SetUp() override
    {
        CardFixture::SetUp();
        system = std::make_unique<ZTSystem>();
        // The unique_ptr owns the system, so the document must not delete itself as well.
        system->setAutoDelete(false);
    }
    void TearDown() override
    {
        // The system goes first because it holds plain pointers to the views and may still be
        // running its refresh thread; the board of the base fixture goes last.
        system.reset();
        views.clear();
        CardFixture::TearDown();
    }

    FakeView* AddView(ZTViewKind kind)
    {
        views.push_back(std::make_unique<FakeView>(kind));
        // The system gets only a pointer; ownership stays in the views vector. Destroying an entry
        // also takes it out of the system's view count, which the command test relies on when it
        // pops one.
        system->addView(views.back().get());
        return views.back().get();
    }

    // Declared before the system, so it is destroyed after it and the global services stay
    // installed until then.
    RecordingSystemServices shell;
    std::vector<std::unique_ptr<FakeView>> views; // destroyed after the system
    std::unique_ptr<ZTSystem> system;
};

// ---- AddChannel -----------------------------------------------------------------------------------

TEST_F(SystemTest, AddChannelRefusesNullAndTheSeventyFirstAndKeepsOneEntryForADuplicate)
{
    EXPECT_FALSE(system->AddChannel(nullptr, ZTSystem::kNoView, true));
    ZTChannel* first = Plain(1);
    ASSERT_TRUE(system->AddChannel(first, ZTSystem::kNoView, true));
    EXPECT_EQ(first->GetSystem(), static_cast<IZTSystemLink*>(system.get()));
    // Adding the same channel again succeeds without a second entry. A caller cannot tell the two
    // cases apart by the result, only by the count.
    EXPECT_TRUE(system->AddChannel(first, ZTSystem::kNoView, true));
    EXPECT_EQ(system->GetChannelCount(), 1);
    // The channel numbers are kept within 1 to 63 and therefore repeat: 62 gives 63, 63 gives 1
    // and 64 gives 2. A repeated number is no reason for refusal; only the 70 entries are a limit.
    for (int i = 2; i <= ZTSystem::kMaxChannels; ++i)
        ASSERT_TRUE(system->AddChannel(Plain(i % 63 + 1), ZTSystem::kNoView, false)) << i;
    EXPECT_EQ(system->GetChannelCount(), 70);
    // Held by a unique_ptr because a refused channel is not taken over by the system.
    std::unique_ptr<ZTChannel> extra(Plain(5));
    EXPECT_FALSE(system->AddChannel(extra.get(), ZTSystem::kNoView, true));
    EXPECT_EQ(system->GetChannelCount(), 70);
    EXPECT_EQ(system->GetChannelIndex(extra.get()), -1);
}

TEST_F(SystemTest, AddChannelResolvesTheViewAndSendsHintThreeFromIt)
{
    using K = ZTViewKind;
    // Each row lists the views in the order they are added and names the one that should receive
    // the trace. With a decimated display ahead of a display, the trace goes to view 1. With a
    // spectrum behind it instead, the channel is listed but gets no trace, and the search does not
    // count as a failure.
    struct Case {
        const char* name;
        std::vector<K> kinds;
        int viewArg; // -1 first display, -2 no view, else the view at that index
        bool show;
        bool barFails;
        bool result;
        bool listed;
        int traceView;  // -1 none
        bool hint;      // hint 3 to every view but the trace's
    } cases[] = {
        {"first display", {K::Display, K::Display, K::AxView}, -1, true, false, true, true, 0, true},
        {"decimated display skipped, spectrum next", {K::DecDisplay, K::AxView}, -1, true, false, true, true, -1, false},
        {"decimated display skipped, display next", {K::DecDisplay, K::Display}, -1, true, false, true, true, 1, false},
        {"only decimated displays", {K::DecDisplay, K::DecDisplay}, -1, true, false, true, true, -1, false},
        {"no view asked for", {K::Display}, -2, true, false, true, true, -1, false},
        {"explicit second display", {K::Display, K::Display}, 1, true, false, true, true, 1, true},
        {"not shown", {K::Display}, -1, false, false, true, true, -1, false},
        {"channel bar fails", {K::Display}, -1, true, true, false, false, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from an empty system. The order matters as in TearDown: the old system
        // must be gone before the views it points to are cleared.
        system.reset();
        views.clear();
        shell.selectedViews.clear();
        shell.activeViews.clear();
        system = std::make_unique<ZTSystem>();
        system->setAutoDelete(false);
        for (K k : c.kinds)
            AddView(k);
        shell.failChannelBar = c.barFails;
        ZTChannel* channel = Plain(1);
        // The two negative codes stand for the special view arguments of AddChannel; anything else
        // is an index into the views just created.
        zt::ui::View* arg = c.viewArg == -1   ? ZTSystem::kFirstDisplay
                            : c.viewArg == -2 ? ZTSystem::kNoView
                                              : views[static_cast<size_t>(c.viewArg)].get();
        EXPECT_EQ(system->AddChannel(channel, arg, c.show), c.result);
        EXPECT_EQ(system->GetChannelIndex(channel) == 0, c.listed);
        // Without its property bar the channel is refused and stays out of the list, so it still
        // belongs to the test and is deleted here.
        if (!c.listed) {
            delete channel;
        } else {
            EXPECT_NE(channel->GetPropertyBar(), nullptr);
        }
        for (size_t i = 0; i < views.size(); ++i) {
            const bool traced = static_cast<int>(i) == c.traceView;
            EXPECT_EQ(views[i]->traces.size(), traced ? 1u : 0u) << "view " << i;
            // The view that received the trace is the sender of the hint and does not get it
            // itself. In the row with the explicit second display, view 1 has the trace and view 0
            // gets one hint from view 1.
            const bool hinted = c.hint && !traced;
            ASSERT_EQ(views[i]->updates.size(), hinted ? 1u : 0u) << "view " << i;
            if (hinted) {
                EXPECT_EQ(views[i]->updates[0].hint, ZT_HINT_CHANNEL_ADDED);
                EXPECT_EQ(views[i]->updates[0].sender, views[static_cast<size_t>(c.traceView)].get());
                EXPECT_EQ(views[i]->updates[0].object, channel);
            }
        }
        // The shell has to be told once to select the property bars and once to activate the view,
        // both for the view with the trace, and not at all when no trace was added.
        const std::vector<zt::ui::View*> expected =
            c.traceView >= 0 ? std::vector<zt::ui::View*>{views[static_cast<size_t>(c.traceView)].get()}
                             : std::vector<zt::ui::View*>{};
        EXPECT_EQ(shell.selectedViews, expected);
        EXPECT_EQ(shell.activeViews, expected);
    }
}

// ---- RemoveChannel --------------------------------------------------------------------------------

TEST_F(SystemTest, RemoveChannelHintsBeforeTheUnlinkDeletesWhatTheSystemOwnsAndKeepsBoardChannels)
{
    Boot(kFourChannels);
    ASSERT_TRUE(card->IsUsable());
    // The board joins the way it does in use: the new document asks the shell for a free board and
    // lists that board's channels.
    shell.freeCard = card.get();
    ASSERT_TRUE(system->onNewDocument());
    FakeView* view = AddView(ZTViewKind::AxView);
    bool listedAtHint = false;
    // The callback looks the channel up while the hint is being delivered. Views need it still
    // listed at that moment, so removal from the list has to come after the hint.
    view->onHint = [&](std::intptr_t hint, void* object) {
        if (hint == ZT_HINT_CHANNEL_REMOVED)
            listedAtHint = system->GetChannelIndex(static_cast<ZTChannel*>(object)) >= 0;
    };
    ZTChannel* board = card->GetChannel(0);
    ASSERT_EQ(system->GetChannelIndex(board), 0);

    // A board channel belongs to its card. The system only takes it off the list, removes its bar
    // and its watch, and leaves the object alive, so the pointer stays usable below.
    system->RemoveChannel(board);
    EXPECT_TRUE(listedAtHint);
    EXPECT_EQ(system->GetChannelIndex(board), -1);
    EXPECT_EQ(card->GetChannel(0), board); // its card still lists it, alive
    EXPECT_EQ(shell.removedBars, std::vector<ZTChannel*>{board});
    EXPECT_EQ(shell.unwatched, std::vector<ZTChannel*>{board});
    EXPECT_EQ(shell.log.pageUpdates, 0);

    // A math channel made from a board channel belongs to the system once it is added.
    // RemoveChannel deletes it, so the pointer must not be used afterwards.
    auto* math = new ZTChannel(card->GetChannel(1), system.get(), 1, nullptr);
    ASSERT_TRUE(system->AddChannel(math, ZTSystem::kNoView, false));
    listedAtHint = false;
    system->RemoveChannel(math); // deleted here: ASan reports a leak or a later use
    EXPECT_TRUE(listedAtHint);
    // Four board channels, less the one removed above, plus and minus the math channel, leave
    // three. Only the removal of the math channel refreshed the property pages.
    EXPECT_EQ(system->GetChannelCount(), 3);
    EXPECT_EQ(shell.log.pageUpdates, 1);

    // A channel that is not in the list: no hint, nothing removed, still alive.
    std::unique_ptr<ZTChannel> stranger(Plain(9));
    const size_t hints = view->updates.size();
    system->RemoveChannel(stranger.get());
    EXPECT_EQ(view->updates.size(), hints);
    EXPECT_EQ(shell.removedBars.size(), 2u);
    EXPECT_EQ(stranger->GetName(), "Ch 09");
    // The callback refers to locals of this test, while the view lives on until TearDown, so it is
    // taken off before those locals go.
    view->onHint = nullptr;
}

// ---- queries --------------------------------------------------------------------------------------

TEST_F(SystemTest, QueriesOverChannelsViewsAndTheBoard)
{
    Boot(kFourChannels);
    // Without a board the queries answer with fixed values instead of failing: status 4, image 8
    // and the name "NoCard".
    EXPECT_EQ(system->GetAcquisitionStatus(), 4);
    EXPECT_EQ(system->GetImageIndex(), 8);
    std::string name;
    system->GetCardName(&name);
    EXPECT_EQ(name, "NoCard");
    EXPECT_FALSE(system->IsCaptureRunning());

    system->AttachCard(card.get());
    ZTChannel* a = card->GetChannel(0);
    EXPECT_TRUE(system->IsChannelNumberUsed(1)); // "Ch 01" joined with the board
    EXPECT_FALSE(system->IsChannelNumberUsed(10));
    card->GetControl()->CreateZoomBuffer(0, 1);
    // Builds a chain: the math channel reads channel 0, the average reads the math channel, and
    // the zoom belongs to channel 0 too. The fourth channel reads channel 2 and must stay out of
    // the results for channel 0.
    auto* math = new ZTChannel(a, system.get(), 1, nullptr);
    auto* average = new ZTChannel(math, system.get(), ZTControlVertAvgInfo());
    auto* zoom = new ZTChannel(card.get(), 1, 0);
    auto* other = new ZTChannel(card->GetChannel(2), system.get(), 2, nullptr);
    for (ZTChannel* c : {math, other, average, zoom})
        ASSERT_TRUE(system->AddChannel(c, ZTSystem::kNoView, false));
    std::vector<ZTChannel*> deps;
    // The result starts with the channel itself and follows sources over several levels: the
    // average counts although it reads channel 0 only by way of the math channel. That makes four,
    // in the order of the channel list.
    EXPECT_EQ(system->GetDependentChannels(&deps, a), 4);
    EXPECT_EQ(deps, (std::vector<ZTChannel*>{a, math, average, zoom}));
    EXPECT_TRUE(system->IsUsedAsSource(a));
    // Nothing reads the average, so it is the end of its chain and no source.
    EXPECT_FALSE(system->IsUsedAsSource(average));
    EXPECT_EQ(system->FindZoomChannel(1, 0), zoom);
    EXPECT_EQ(system->FindZoomChannel(2, 0), nullptr);
    EXPECT_EQ(system->FindChannel(math->GetName()), math);
    EXPECT_EQ(system->FindChannelByName("no such"), nullptr);
    EXPECT_EQ(system->GetChannelAt(system->GetChannelCount()), nullptr);

    system->GetCardName(&name);
    EXPECT_EQ(name, card->GetName());
    EXPECT_EQ(system->GetImageIndex(), card->GetObjectKind());
    // Only the bits 0x1A of the status word reach the combined status, so setting all eight adds
    // just 0x10, 0x08 and 0x02 to what the card reports.
    system->SetStatusWord(0xFF);
    EXPECT_EQ(system->GetAcquisitionStatus(), static_cast<int>(card->GetAcquisitionStatus() | 0x1A));
    // 0x1A without 0x08 is 0x12. The bit set a moment ago has to be gone, so a new word replaces
    // the earlier one and does not add to it.
    system->SetStatusWord(0x1A & ~0x8);
    EXPECT_EQ(system->GetAcquisitionStatus() & 0x1A, 0x12);

    EXPECT_TRUE(ZTSystem::CanAddView(nullptr));
    // The limit is sixteen views: with fifteen another one is allowed, with sixteen it is not. The
    // static form with a null system, checked above, allows it.
    for (int i = 0; i < 15; ++i)
        AddView(ZTViewKind::Display);
    EXPECT_TRUE(system->CanAddView());
    AddView(ZTViewKind::Display);
    EXPECT_FALSE(system->CanAddView());
    EXPECT_EQ(system->GetDecDisplay(), nullptr);
    FakeView* dec = AddView(ZTViewKind::DecDisplay);
    EXPECT_EQ(system->GetDecDisplay(), dec);
}

// ---- opening a signal file ------------------------------------------------------------------------

TEST_F(SystemTest, OpeningASignalFile)
{
    zt::testkit::TempDir dir;
    const std::string sig = (dir / "one.sig").string();
    WriteSignalFile(sig, 2);
    const std::string text = (dir / "note.txt").string();
    zt::testkit::writeFile(text, "not a signal file\r\n");

    // Each row opens one path in a document of its own. A failure has to give exactly one message
    // box, and success none, so the number of boxes follows from whether a reason is given.
    struct Case {
        const char* name;
        std::string path;
        int64_t budget;
        bool result;
        int channels;
        const char* reason; // null: no message
    } cases[] = {
        {"signal file", sig, int64_t{1} << 30, true, 1, nullptr},
        {"text file", text, int64_t{1} << 30, false, 0, "not a signal file"},
        {"missing file", (dir / "none.sig").string(), int64_t{1} << 30, false, 0, "file not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier rows leave their boxes in the recorder, and the count below is for this row
        // alone.
        ui.clear();
        shell.budget = c.budget;
        ZTSystem doc;
        doc.setAutoDelete(false);
        EXPECT_EQ(doc.onOpenDocument(c.path), c.result);
        ASSERT_EQ(doc.GetChannelCount(), c.channels);
        const auto boxes = ui.callsOf(zt::ui::RecordedCall::Kind::MessageBox);
        ASSERT_EQ(boxes.size(), c.reason ? 1u : 0u);
        if (c.reason) {
            // The message names the file and why it cannot be loaded.
            EXPECT_EQ(boxes[0].text, "Cannot load channel.\n" + c.path + ": " + c.reason);
        }
        if (c.channels) {
            ZTChannel* ch = doc.GetChannelAt(0);
            // The opened file becomes a single channel, numbered 1, that holds both records of the
            // file.
            EXPECT_EQ(ch->GetKind(), ZTChannel::kKindFile);
            EXPECT_EQ(ch->GetName(), "Ch 01");
            EXPECT_EQ(ch->GetRecordCount(), 2);
        }
    }
    // Named on the command line, a FIFO, a device or a folder fails at once with the file's name.
    for (const auto& special : zt::testkit::makeSpecialFiles(dir.path())) {
        SCOPED_TRACE(special.kind);
        ui.clear();
        ZTSystem doc;
        doc.setAutoDelete(false);
        EXPECT_FALSE(doc.onOpenDocument(special.path.string()));
        EXPECT_EQ(doc.GetChannelCount(), 0);
        const auto boxes = ui.callsOf(zt::ui::RecordedCall::Kind::MessageBox);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Cannot load channel.\n" + special.path.string() + ": " +
                                     (special.kind == "missing" ? "file not found" : "the file cannot be read"));
    }
}

TEST_F(SystemTest, ASignalFileOverTheBudgetSaysWhichFileWhatItNeedsAndTheBudget)
{
    zt::testkit::TempDir dir;
    const std::string sig = (dir / "big.sig").string();
    WriteSignalFile(sig, 2);
    ui.clear();
    // Two records of 100 samples at 4 bytes each need 800 bytes, so a budget of 799 is short by a
    // single byte.
    shell.budget = 799;
    ZTSystem doc;
    doc.setAutoDelete(false);
    // Exceeding the budget is not a failed open: the document stays, without a channel, and the
    // message explains why. A file that cannot be read at all makes onOpenDocument return false
    // instead.
    EXPECT_TRUE(doc.onOpenDocument(sig));
    EXPECT_EQ(doc.GetChannelCount(), 0);
    const auto boxes = ui.callsOf(zt::ui::RecordedCall::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    const std::string& text = boxes[0].text;
    // Only the facts a user needs are looked for, not the whole sentence: the file, its layout,
    // the size needed, the budget and the setting that governs it.
    for (const std::string& part : {sig, std::string("2 record(s) of 100 samples"), std::string("800 bytes"),
                                    std::string("budget of 799 bytes"), std::string("deep-memory buffer size")})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
}

// The samples before the trigger are the share of the record that lies before time zero: 100
// samples from -1e-7 to 9e-7 give 100 x 1e-7 / 1e-6 = 10 before and 90 after. The bytes needed are
// samples x records x 4, and the largest allowed size is the budget itself.
TEST(SignalProbe, TheHeaderArithmeticRefusesImpossibleLayouts)
{
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    // An impossible layout reports zeros, while one that is merely too large still reports its
    // counts, as in the row with 799 bytes. The row with 2^40 samples and 2^30 records would need
    // 2^72 bytes, so the size has to be checked before it is multiplied out in 64 bits.
    struct Case {
        const char* name;
        int64_t size;
        int32_t records;
        double start, finish;
        int64_t budget;
        bool fits;
        int64_t pre, post;
        int32_t recs;
    } cases[] = {
        {"a tenth before the trigger", 100, 2, -1e-7, 9e-7, 800, true, 10, 90, 2},
        {"one byte over the budget", 100, 2, -1e-7, 9e-7, 799, false, 10, 90, 2},
        {"half rounds away from zero", 3, 1, -0.5, 1.0, 100, true, 1, 2, 1},
        {"finish equal to start", 100, 1, 1e-6, 1e-6, kMax, false, 0, 0, 0},
        {"finish before start", 100, 1, 1e-6, 0.0, kMax, false, 0, 0, 0},
        {"no samples", 0, 1, 0.0, 1.0, kMax, false, 0, 0, 0},
        {"no records", 100, 0, 0.0, 1.0, kMax, false, 0, 0, 0},
        {"bytes past 64 bits", int64_t{1} << 40, 1 << 30, 0.0, 1.0, kMax, false, 0, 0, 0},
        {"pre-trigger past 64 bits", kMax, 1, -1e300, 1e-300, kMax, false, 0, 0, 0},
        {"not a number", 100, 1, std::numeric_limits<double>::quiet_NaN(), 1.0, kMax, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The outputs start at -1, which no row expects, so the checks also prove that they are
        // written when the layout is refused.
        int64_t pre = -1, post = -1;
        int32_t recs = -1;
        EXPECT_EQ(ProbeSignalLayout(c.size, c.records, c.start, c.finish, c.budget, &pre, &post, &recs), c.fits);
        EXPECT_EQ(pre, c.pre);
        EXPECT_EQ(post, c.post);
        EXPECT_EQ(recs, c.recs);
    }
}

// ---- life cycle -----------------------------------------------------------------------------------

TEST_F(SystemTest, ANewDocumentTakesTheNextFreeBoardAndItsDestructionUndoesIt)
{
    Boot(kFourChannels);
    ASSERT_TRUE(card->IsUsable());
    // The fixture's own system is dropped so that only the two documents made here exist. Both use
    // the same clipboard format, and it has to be registered once, not once for each document.
    system.reset();
    auto doc = std::make_unique<ZTSystem>();
    auto second = std::make_unique<ZTSystem>();
    EXPECT_NE(ZTGetSigFileClipboardFormat(), 0);
    EXPECT_EQ(ZTGetSigFileClipboardRegistrations(), 1);
    doc->setAutoDelete(false);
    shell.freeCard = card.get();
    ASSERT_TRUE(doc->onNewDocument());
    EXPECT_EQ(doc->title(), card->GetName());
    EXPECT_EQ(doc->GetCard(), card.get());
    EXPECT_EQ(doc->GetChannelCount(), card->GetChannelCount());
    EXPECT_TRUE(card->GetControl()->IsCaptureThreadRunning());
    EXPECT_TRUE(doc->IsRefreshThreadRunning());
    // The join gives up after 20 ms and returns false, which shows that the thread is still
    // running; it does not ask it to stop.
    EXPECT_FALSE(doc->JoinRefreshThread(20)); // it runs until quit
    // Accepted by the document and therefore deleted along with it.
    auto* file = new ZTChannel(card->GetChannel(0), doc.get(), 1, nullptr);
    ASSERT_TRUE(doc->AddChannel(file, ZTSystem::kNoView, false));

    // The system without a board: the next free board is gone, the refresh thread still runs.
    ASSERT_TRUE(second->onNewDocument());
    EXPECT_EQ(second->GetCard(), nullptr);
    EXPECT_TRUE(second->IsRefreshThreadRunning());
    // Ending the thread takes two steps: the quit event asks it to stop, and the join waits until
    // it has. The redraw-done event has to be set afterwards, so nobody who waits for a repaint is
    // left hanging.
    second->SetQuitEvent();
    EXPECT_TRUE(second->JoinRefreshThread(5000));
    EXPECT_TRUE(zt::win::waitOne(second->GetRedrawDoneEvent(), 0).acquired());
    second.reset();

    // A second handle to the quit event, kept so that the test can still see after the destruction
    // that the document closed it.
    zt::win::Event quit = doc->GetQuitEvent();
    doc.reset(); // the math channel goes with it: LSan reports it otherwise
    // The card and its channels outlive the document. Its destructor has to stop the capture
    // thread and clear their back pointers, or they would refer to a destroyed system.
    EXPECT_EQ(card->GetSystem(), nullptr);
    EXPECT_FALSE(card->GetControl()->IsCaptureThreadRunning());
    for (int i = 0; i < card->GetChannelCount(); ++i)
        EXPECT_EQ(card->GetChannel(i)->GetSystem(), nullptr);
    EXPECT_TRUE(quit.closed());
}

TEST_F(SystemTest, ANewDocumentFailsWithoutItsSystemPage)
{
    // onNewDocument depends on the shell's system page: when AddSystemBar returns null, the new
    // document reports failure.
    shell.noSystemBar = true;
    EXPECT_FALSE(system->onNewDocument());
}

TEST_F(SystemTest, ShownBoardTracesAreCountedByTheGate)
{
    // Two shows and one hide leave a count of one, and the gate stays open as long as the count is
    // above zero. Waiting on it twice succeeds because a wait does not use it up.
    system->SetHardwareTraceShown(true);
    system->SetHardwareTraceShown(true);
    system->SetHardwareTraceShown(false);
    EXPECT_EQ(system->GetShownBoardTraceCount(), 1);
    EXPECT_TRUE(zt::win::waitOne(system->GetBoardTraceGate(), 0).acquired());
    EXPECT_TRUE(zt::win::waitOne(system->GetBoardTraceGate(), 0).acquired()); // a gate, not a resource
    system->SetHardwareTraceShown(false);
    EXPECT_FALSE(zt::win::waitOne(system->GetBoardTraceGate(), 0).acquired());
}

TEST_F(SystemTest, TheWaitListHasNoFixedLimitAndLosesABuffersEventInOrder)
{
    // Starts the system without a board. No board trace is shown, so the refresh thread gathers
    // nothing and the list contains only what this test adds.
    system->AttachCard(nullptr);
    std::vector<std::shared_ptr<IDirectVornBuffer>> buffers;
    // Eighty is more than the 64 handles that a single Win32 wait accepts, so the list must not be
    // cut or refused at that number.
    for (int i = 0; i < 80; ++i) {
        buffers.push_back(IDirectVornBuffer::Create<IDirectVornBuffer>());
        system->AddWaitBuffer(buffers.back().get(), buffers.back()->Request(1));
    }
    system->AddWaitBuffer(buffers[0].get(), buffers[0]->Request(1)); // listed once
    auto handles = system->GetWaitHandles();
    // The quit event comes first, so buffer i sits at index i + 1 and 80 buffers make 81 handles.
    ASSERT_EQ(handles.size(), 81u);
    EXPECT_TRUE(handles[0] == system->GetQuitEvent());
    system->RemoveBufferEvent(buffers[40].get());
    handles = system->GetWaitHandles();
    ASSERT_EQ(handles.size(), 80u);
    // Buffer 40 was at index 41. With it gone, buffer 39 keeps index 40 and buffer 41 moves down
    // to index 41, so the order of the rest is preserved.
    EXPECT_TRUE(handles[40] == buffers[39]->GetReadyEvent());
    EXPECT_TRUE(handles[41] == buffers[41]->GetReadyEvent());

    FakeView* spectrum = AddView(ZTViewKind::AxView);
    FakeView* display = AddView(ZTViewKind::Display);
    // The spectrum holds the first and the last buffer. Removing its events brings 80 handles down
    // to 78 and moves buffer 1 to index 1, right behind the quit event.
    spectrum->buffers = {buffers[0].get(), buffers[79].get()};
    display->buffers = {buffers[1].get()};
    system->RemoveViewBufferEvents(display); // not a spectrum view: nothing goes
    EXPECT_EQ(system->GetWaitHandles().size(), 80u);
    system->RemoveViewBufferEvents(spectrum);
    handles = system->GetWaitHandles();
    ASSERT_EQ(handles.size(), 78u);
    EXPECT_TRUE(handles[1] == buffers[1]->GetReadyEvent());
    // The workers are stopped by hand before the buffers are released.
    for (auto& b : buffers)
        b->StopThread();
}

// ---- commands -------------------------------------------------------------------------------------

TEST_F(SystemTest, CommandStatesFollowTheBoardTheViewsAndTheChannels)
{
    Boot(kFourChannels);
    zt::ui::StaticRouter router({system.get()});
    // Asks the router anew on each call, so the same lambda shows the state after every change of
    // board, view or channel.
    auto enabled = [&](zt::ui::CommandId id) { return router.queryState(id).enabled; };

    // Without a board.
    EXPECT_FALSE(enabled(ztcmd::NewMathChannel));
    for (zt::ui::CommandId id : {zt::ui::cmd::FilePrint, zt::ui::cmd::FilePrintSetup, zt::ui::cmd::FilePrintPreview})
        EXPECT_TRUE(enabled(id));
    // Opening another display needs a board, whereas a channel display and the playback of saved
    // records are offered without one.
    EXPECT_FALSE(enabled(ztcmd::WindowNewDisplay));
    EXPECT_TRUE(enabled(ztcmd::NewChannelDisplay));
    EXPECT_TRUE(enabled(ztcmd::PlayAutoSaveRecords));
    EXPECT_TRUE(router.execute(ztcmd::PlayAutoSaveRecords));

    system->AttachCard(card.get());
    EXPECT_TRUE(enabled(ztcmd::NewMathChannel)); // the board's channels joined

    struct PrintCase {
        const char* name;
        bool continuous;
        bool expected;
    } prints[] = {{"idle board", false, true}, {"continuous mode", true, false}};
    // Continuous mode alone is enough to disable printing; no capture has to be running at that
    // moment.
    for (const PrintCase& c : prints) {
        SCOPED_TRACE(c.name);
        card->GetControl()->SetContinuous(c.continuous);
        for (zt::ui::CommandId id : {zt::ui::cmd::FilePrint, zt::ui::cmd::FilePrintSetup, zt::ui::cmd::FilePrintPreview})
            EXPECT_EQ(enabled(id), c.expected);
    }
    card->GetControl()->SetContinuous(false);

    EXPECT_TRUE(enabled(ztcmd::WindowNewDisplay));
    // Full screen blocks a new display although a board is present and there is room for more
    // views, so it is tested while both of those conditions hold.
    shell.fullScreen = true;
    EXPECT_FALSE(enabled(ztcmd::WindowNewDisplay));
    shell.fullScreen = false;
    for (int i = 0; i < 16; ++i)
        AddView(ZTViewKind::Display);
    EXPECT_FALSE(enabled(ztcmd::WindowNewDisplay));
    // Destroying the last view brings the count from sixteen to fifteen, which allows a new
    // display again.
    views.pop_back();
    EXPECT_TRUE(enabled(ztcmd::WindowNewDisplay));
    AddView(ZTViewKind::DecDisplay);
    EXPECT_FALSE(enabled(ztcmd::WindowNewDisplay));
    // The board's channels leave the list with it. The list is then empty, and a math channel has
    // nothing to take as its source.
    system->DetachCard();
    EXPECT_EQ(system->GetChannelCount(), 0);
    EXPECT_FALSE(enabled(ztcmd::NewMathChannel));
}

TEST_F(SystemTest, WhileTheBoardCapturesPrintingIsDisabledAndTheStatusCombines)
{
    // A manually paced board waits for its trigger until the test ends the capture.
    Boot("[simulator]\npace = manual\n[system 1]\nchannels = 2\n");
    ASSERT_TRUE(card->IsUsable());
    system->AttachCard(card.get());
    IDirectZentravControl* control = card->GetControl();
    // The capture thread has to run before anything is requested, since it is the one that takes
    // up the request and starts the board.
    ASSERT_TRUE(control->StartCaptureThread());
    control->Request(1);
    card->StartCapture();
    constexpr uint32_t kRunningApplied = IDirectZentravControl::kStatusRunning | IDirectZentravControl::kStatusApplied;
    // Polls for up to 6000 x 5 ms = 30 s until both bits are set together. Either bit alone would
    // be too early for the exact status compared further down.
    for (int i = 0; i < 6000 && (control->GetStatus() & kRunningApplied) != kRunningApplied; ++i)
        zt::win::sleep(5);
    ASSERT_TRUE(control->GetStatus() & IDirectZentravControl::kStatusRunning);
    zt::ui::StaticRouter router({system.get()});
    for (zt::ui::CommandId id : {zt::ui::cmd::FilePrint, zt::ui::cmd::FilePrintSetup, zt::ui::cmd::FilePrintPreview})
        EXPECT_FALSE(router.queryState(id).enabled);
    EXPECT_TRUE(system->IsCaptureRunning());
    system->SetStatusWord(0x1A);
    ASSERT_EQ(control->GetStatus(), 0x21u); // running, configuration applied
    // The control's 0x21 and the 0x1A of the status word have no bit in common, so combined they
    // give 0x3B.
    EXPECT_EQ(system->GetAcquisitionStatus(), 0x3B);
    // The board will not trigger by itself, so the waiting capture is aborted before DetachCard
    // has to end the thread.
    control->RequestAbort();
    system->DetachCard(); // stops the capture thread
    EXPECT_FALSE(control->IsCaptureThreadRunning());
}

// ---- accessor edge cases ------------------------------------------------------------------------

// A channel buffer without worker whose description the test writes.
class FixtureBuffer : public IDirectZentravBuffer {
public:
    // Writes the description directly and without a lock, so it is called before the buffer is
    // given to a channel.
    void Describe(const ZTBufferInfo& info) { m_info = info; }
};

TEST_F(SystemTest, AccessorEdgeCases)
{
    struct Case {
        const char* name;
        std::function<void()> check;
    };
    // Two records of five samples in one flat array. The buffer description only points to it, so
    // the array has to stay alive while the channel uses it, and the checks can read the results
    // from it directly.
    std::vector<int32_t> samples(2 * 5, 0);
    auto buffer = IDirectVornBuffer::Create<FixtureBuffer>();
    ZTBufferInfo info;
    info.sampleData = samples.data();
    info.samplesPerRecord = 5;
    info.recordCount = 2;
    info.multiSampleCount = 1;
    info.sampleBits = 8;
    info.resolution = 128;
    info.inputRange = 2000;
    info.sampleInterval = 1000;
    buffer->Describe(info);
    ZTChannel eightBit;
    eightBit.SetBuffer(buffer);

    // The checks run in table order and share the fixture. Those that create a card also release
    // it, so the next one starts without a board.
    const Case cases[] = {
        {"SetSample past records x samples fails; 8 bits clamp to -128..128",
         [&] {
             ASSERT_TRUE(eightBit.LockAndGetInfo(ZTChannel::kLockExclusive));
             // With record -1 the index counts over the whole array: 10 is the first index past 2
             // x 5 samples, and 9 is the last sample of the second record.
             EXPECT_EQ(eightBit.SetSample(-1, 10, 1), E_FAIL);
             EXPECT_EQ(eightBit.SetSample(-1, -1, 1), E_FAIL);
             EXPECT_EQ(eightBit.SetSample(-1, 9, 300), S_OK);
             EXPECT_EQ(eightBit.SetSample(0, 0, -300), S_OK);
             eightBit.UnlockBuffer(ZTChannel::kLockExclusive);
             // At 8 bits with a resolution of 128, the value 300 is cut to 128 and not to 127: the
             // upper limit is the resolution itself. The value -300 is cut to -128.
             EXPECT_EQ(samples[9], 128);
             EXPECT_EQ(samples[0], -128);
         }},
        {"a card without control reports status 4, also through its system",
         [&] {
             Configure("[simulator]\npace = fast\n[system 1]\nchannels = 2\n");
             // Makes the board query fail in the simulator while the card is being built, which
             // leaves a card that exists but has no control. The status query must cope with that
             // null.
             DrevikSimFailCall("DrevikQuerySystemInfo", DREVIK_SIM_ANY, 1, DREVIK_ERR_MEMORY);
             card = std::make_unique<ZTCard>(&boardNumber, ZTCommandLineInfo{}, handle);
             ASSERT_EQ(card->GetControl(), nullptr);
             EXPECT_EQ(card->GetAcquisitionStatus(), 4u);
             ZTSystem doc;
             doc.setAutoDelete(false);
             doc.AttachCard(card.get());
             doc.SetStatusWord(0x12);
             // The card's 4 and the 0x12 of the status word combine to 0x16, so the substitute
             // status passes through the system like a real one.
             EXPECT_EQ(doc.GetAcquisitionStatus(), 0x16);
             // The document still points to the card, so it lets go before the card is destroyed.
             doc.DetachCard();
             card.reset();
         }},
        {"a board channel takes its board channel number and keeps it",
         [&] {
             Boot(kFourChannels);
             ZTChannel* second = card->GetChannel(1);
             EXPECT_EQ(second->GetNumber(), 2);
             // The cast selects the const overload, which returns an unsigned number, hence the
             // 2u; both overloads have to agree.
             EXPECT_EQ(static_cast<const ZTChannel*>(second)->GetNumber(), 2u);
             card.reset();
         }},
        {"SelectChannelNumber finds the two-digit names",
         [&] {
             ZTMemoryComboList box;
             for (const char* name : {"Ch 01", "Ch 07", "Ch 12"})
                 box.AddString(name, ZTItemData::Code(0));
             // The number is matched against names padded to two digits: 7 selects "Ch 07" at
             // index 1 and 12 selects "Ch 12" at index 2. A null box is accepted and ignored.
             system->SelectChannelNumber(&box, 7);
             EXPECT_EQ(box.GetCurSel(), 1);
             system->SelectChannelNumber(&box, 12);
             EXPECT_EQ(box.GetCurSel(), 2);
             system->SelectChannelNumber(nullptr, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
    buffer->StopThread();
}

TEST_F(SystemTest, ThePropertyBarAndTheActiveViewReachTheShell)
{
    // The system bar comes into being in onNewDocument. Before that both calls have to do nothing,
    // and afterwards each of them reaches the bar once.
    system->UpdatePropertyBar();
    system->TogglePowerOnControl();
    EXPECT_EQ(shell.log.pageUpdates, 0); // no page yet
    ASSERT_TRUE(system->onNewDocument());
    system->UpdatePropertyBar();
    system->TogglePowerOnControl();
    EXPECT_EQ(shell.log.pageUpdates, 1);
    EXPECT_EQ(shell.log.powerToggles, 1);

    // A local source lets the test choose the active view without real windows. It has to be
    // unregistered at the end, because it goes out of scope with this test.
    struct Source : zt::ui::ActiveViewSource {
        zt::ui::View* view = nullptr;
        zt::ui::View* activeView() const override { return view; }
    } source;
    zt::ui::setActiveViewSource(&source);
    EXPECT_EQ(ZTSystem::GetActiveView(), nullptr);
    source.view = AddView(ZTViewKind::AxView);
    EXPECT_EQ(ZTSystem::GetActiveView(), source.view);
    // With a kind given, the active view is returned only if it is of that kind; otherwise the
    // answer is null, even though a view is active.
    EXPECT_EQ(ZTSystem::GetActiveView(ZTViewKind::AxView), source.view);
    EXPECT_EQ(ZTSystem::GetActiveView(ZTViewKind::Display), nullptr);
    zt::ui::setActiveViewSource(nullptr);
}

} // namespace

// ---- refresh cycle ---------------------------------------------------------------------------------

namespace {

// A buffer whose readiness the test decides; it records every Request call, repeats included.
class PacedBuffer : public IDirectVornBuffer {
public:
    zt::win::Event Request(int64_t sequence) override
    {
        // Requests can come from the refresh thread as well as from the test's thread, while the
        // test reads the recorded calls.
        std::lock_guard lock(mutex_);
        calls_.push_back(sequence);
        // Only a new sequence changes the event. Asking again for the current one must leave it
        // alone, or a repeat would make a buffer that is already ready look busy again.
        if (sequence != last_) {
            last_ = sequence;
            if (autoReady)
                event_.set();
            else
                event_.reset();
        }
        return event_;
    }
    void MakeReady() { event_.set(); }
    void CloseEvent() { event_.close(); } // as the buffer's destruction does
    // Switched on where a test wants the cycle to run freely instead of stopping at every sequence
    // until MakeReady is called.
    std::atomic<bool> autoReady{false}; // every sequence is ready at once
    std::vector<int64_t> Calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    size_t CallCount() const { return Calls().size(); }

private:
    mutable std::mutex mutex_;
    std::vector<int64_t> calls_;
    // Starts at -1 so that sequence 0 would also count as new.
    int64_t last_ = -1;
    zt::win::Event event_ = zt::win::Event::create(true, false);
};

// Handles the GUI thread's queue (the views' repaints) until the condition holds or time is up.
// The default time is a guard for a loaded machine; a test that wants nothing to happen within a
// window names the window.
template <typename Pred>
bool PumpUntil(Pred pred, int ms = 30000)
{
    // Each round handles pending messages first and tests the condition afterwards. When time is
    // up it does both once more, so a result that arrived during the last sleep still counts. With
    // a condition that is always false, it becomes a fixed waiting period in which repaints still
    // work.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        zt::ui::MessageLoop::instance().processPending();
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    zt::ui::MessageLoop::instance().processPending();
    return pred();
}

} // namespace

// Adds buffers whose readiness the test controls, so the refresh cycle can be halted and observed
// step by step. A test first shows buffers in a view, opens the gate with
// SetHardwareTraceShown(true) and starts the thread with AttachCard(nullptr); the gate may also be
// opened later.
class RefreshTest : public SystemTest {
protected:
    void TearDown() override
    {
        SystemTest::TearDown(); // the refresh thread ends before the buffers go
        for (auto& b : paced)
            b->StopThread();
        paced.clear();
    }
    PacedBuffer* NewBuffer()
    {
        // The fixture keeps the owning pointer and the test gets a plain one, which stays valid
        // until TearDown.
        paced.push_back(IDirectVornBuffer::Create<PacedBuffer>());
        return paced.back().get();
    }
    void Show(FakeView* view, std::vector<IDirectVornBuffer*> list)
    {
        // The refresh thread reads the shown lists under this mutex, so they are replaced only
        // while it is held. If it cannot be had within 30 seconds, the list stays unchanged and
        // the test fails.
        ASSERT_TRUE(zt::win::waitOne(system->GetViewsMutex(), 30000).acquired());
        view->shown = std::move(list);
        system->GetViewsMutex().release();
    }
    std::vector<std::shared_ptr<PacedBuffer>> paced;
};

TEST_F(RefreshTest, NothingIsRequestedOrRedrawnWhileNoBoardTraceIsShown)
{
    PacedBuffer* b = NewBuffer();
    FakeView* display = AddView(ZTViewKind::Display);
    Show(display, {b});
    system->AttachCard(nullptr);
    // A full second in which a running cycle would have asked the buffer many times. With the gate
    // shut it must not ask even once.
    PumpUntil([] { return false; }, 1000);
    EXPECT_EQ(b->CallCount(), 0u);
    EXPECT_EQ(display->paints.load(), 0);
}

TEST_F(RefreshTest, EachSequenceIsRequestedOnceAfterThePreviousWasReadyAndPainted)
{
    PacedBuffer* b = NewBuffer();
    FakeView* first = AddView(ZTViewKind::Display);
    FakeView* second = AddView(ZTViewKind::Display);
    Show(first, {b});
    Show(second, {b}); // one buffer in two displays
    // The gate is opened before the thread starts, so the first gather already finds both
    // displays.
    system->SetHardwareTraceShown(true);
    system->AttachCard(nullptr);
    // At the k-th request, exactly k - 1 paints must be complete in both displays: the cycle may
    // not ask for a new sequence while an old one is unpainted. One buffer shown twice still gets
    // one request per cycle.
    for (size_t k = 1; k <= 4; ++k) {
        ASSERT_TRUE(PumpUntil([&] { return b->CallCount() >= k; })) << k;
        EXPECT_EQ(first->paints.load(), static_cast<int>(k - 1));
        EXPECT_EQ(second->paints.load(), static_cast<int>(k - 1));
        if (k == 2) { // not ready: the cycle waits and asks nothing more
            PumpUntil([] { return false; }, 450);
            EXPECT_EQ(b->CallCount(), 2u);
            EXPECT_EQ(first->paints.load(), 1);
        }
        b->MakeReady();
        // Waits for the later display, whose repaint completes the cycle; the next round then
        // checks both counts.
        ASSERT_TRUE(PumpUntil([&] { return second->paints.load() == static_cast<int>(k); })) << k;
    }
    std::vector<int64_t> calls = b->Calls();
    ASSERT_GE(calls.size(), 4u);
    // Consecutive sequences prove that none was asked for twice and none was skipped.
    for (size_t i = 1; i < calls.size(); ++i)
        EXPECT_EQ(calls[i], calls[i - 1] + 1) << i;
}

// A trace shown while the cycle waits (a derived channel made before its board's first capture, a
// hidden trace shown again) joins that cycle under the cycle's own sequence: the cycle paints only
// once it is ready too, and the next cycle asks both for the next sequence. Before the first
// gather, or with the list reset, the next gather lists it.
TEST_F(RefreshTest, ABufferShownWhileTheCycleWaitsJoinsItUnderItsSequence)
{
    PacedBuffer* board = NewBuffer();
    PacedBuffer* joined = NewBuffer();
    FakeView* display = AddView(ZTViewKind::Display);
    system->JoinRefreshCycle(joined); // nothing gathered yet
    EXPECT_EQ(joined->CallCount(), 0u);
    Show(display, {board});
    system->SetHardwareTraceShown(true);
    system->AttachCard(nullptr);
    ASSERT_TRUE(PumpUntil([&] { return board->CallCount() == 1; }));
    // The number the cycle is waiting for now. A buffer that joins must be asked for this one, not
    // for the next, or its data would belong to a different cycle from the board's.
    const int64_t sequence = board->Calls().front();

    Show(display, {board, joined});
    system->JoinRefreshCycle(joined);
    system->JoinRefreshCycle(joined); // listed once
    // The board's buffer is already in the list, so joining it again must not lead to a second
    // request.
    system->JoinRefreshCycle(board);
    EXPECT_EQ(joined->Calls(), std::vector<int64_t>{sequence});
    EXPECT_EQ(board->CallCount(), 1u);
    // The quit event and one event for each of the two buffers; the repeated joins added nothing.
    EXPECT_EQ(system->GetWaitHandles().size(), 3u);

    board->MakeReady();
    PumpUntil([] { return false; }, 450);
    EXPECT_EQ(display->paints.load(), 0) << "the cycle waits for the joined buffer";
    joined->MakeReady();
    // One paint and a second request to the joined buffer show that the cycle finished and a new
    // one began with both buffers.
    ASSERT_TRUE(PumpUntil([&] { return display->paints.load() == 1 && joined->CallCount() == 2; }));
    EXPECT_EQ(joined->Calls().back(), sequence + 1);
    EXPECT_EQ(board->Calls().back(), sequence + 1);

    // A reset list is the next gather's to build.
    PacedBuffer* late = NewBuffer();
    // After the reset there is no list to join, so the late buffer is not asked for anything.
    system->ResetWaitHandles();
    system->JoinRefreshCycle(late);
    EXPECT_EQ(late->CallCount(), 0u);
}

TEST_F(RefreshTest, EightyShownBuffersAreAllWaitedFor)
{
    FakeView* display = AddView(ZTViewKind::Display);
    std::vector<IDirectVornBuffer*> list;
    std::vector<PacedBuffer*> bs;
    for (int i = 0; i < 80; ++i) {
        bs.push_back(NewBuffer());
        list.push_back(bs.back());
    }
    Show(display, list);
    system->SetHardwareTraceShown(true);
    system->AttachCard(nullptr);
    // The buffers are asked in list order, so a request to the last one means that the other 79
    // have had theirs.
    ASSERT_TRUE(PumpUntil([&] { return bs[79]->CallCount() == 1; }));
    for (int i = 0; i < 79; ++i) {
        EXPECT_EQ(bs[i]->CallCount(), 1u) << i;
        bs[i]->MakeReady();
    }
    // With 79 of 80 ready, nothing may be painted. A wait limited to the first 64 handles would
    // already have finished here.
    PumpUntil([] { return false; }, 450);
    EXPECT_EQ(display->paints.load(), 0);
    bs[79]->MakeReady();
    EXPECT_TRUE(PumpUntil([&] { return display->paints.load() == 1; }));
}

TEST_F(RefreshTest, APrintPreviewListedFirstKeepsLaterViewsFromBeingRedrawn)
{
    PacedBuffer* b = NewBuffer();
    // The preview is added first, and the order of the views decides: the display behind it gets
    // no repaint. The three requests below show that the cycle itself keeps running all the same.
    AddView(ZTViewKind::PrintPreview);
    FakeView* display = AddView(ZTViewKind::Display);
    Show(display, {b});
    system->SetHardwareTraceShown(true);
    system->AttachCard(nullptr);
    for (size_t k = 1; k <= 3; ++k) {
        ASSERT_TRUE(PumpUntil([&] { return b->CallCount() >= k; })) << k;
        b->MakeReady();
    }
    EXPECT_EQ(display->paints.load(), 0);
}

TEST_F(RefreshTest, QuitEndsTheThreadWhileBuffersNeverBecomeReady)
{
    PacedBuffer* b = NewBuffer();
    FakeView* display = AddView(ZTViewKind::Display);
    Show(display, {b});
    system->SetHardwareTraceShown(true);
    system->AttachCard(nullptr);
    // The request shows that the thread has passed the gate and is about to wait for a buffer that
    // will not become ready.
    ASSERT_TRUE(PumpUntil([&] { return b->CallCount() == 1; }));
    system->SetQuitEvent();
    // The thread ends between two of its wait slices; the bound only keeps a hang from lasting.
    EXPECT_TRUE(system->JoinRefreshThread(30000));
    EXPECT_TRUE(zt::win::waitOne(system->GetRedrawDoneEvent(), 0).acquired());
}

TEST_F(RefreshTest, TheGateCountsShowsAndHidesAndNeverGoesBelowZero)
{
    struct Case {
        std::vector<bool> steps;
        int32_t count;
    };
    // A hide at zero is ignored and leaves no debt: show, hide, hide, show counts 1, 0, 0, 1. In
    // the last row two early hides are dropped, so three shows and one hide give 2.
    const Case cases[] = {
        {{}, 0},
        {{false}, 0},
        {{true}, 1},
        {{true, false}, 0},
        {{true, false, false, true}, 1},
        {{false, false, true, true, true, false}, 2},
    };
    for (const Case& c : cases) {
        ZTSystem fresh;
        fresh.setAutoDelete(false);
        for (bool shown : c.steps)
            fresh.SetHardwareTraceShown(shown);
        EXPECT_EQ(fresh.GetShownBoardTraceCount(), c.count);
        EXPECT_EQ(zt::win::waitOne(fresh.GetBoardTraceGate(), 0).acquired(), c.count > 0);
    }
}

TEST_F(RefreshTest, ShowsAndHidesRacingTheGatherEndWithTheShownCount)
{
    PacedBuffer* b = NewBuffer();
    b->autoReady = true;
    FakeView* display = AddView(ZTViewKind::Display);
    Show(display, {b});
    system->AttachCard(nullptr);
    // Each run shows before it hides and so adds nothing in total. Two of them at once, 1000
    // rounds each, would reveal an update that gets lost between the threads.
    auto toggler = [this] {
        for (int i = 0; i < 1000; ++i) {
            system->SetHardwareTraceShown(true);
            system->SetHardwareTraceShown(false);
        }
    };
    // This show is held during the race, so the count cannot fall below one. Otherwise the limit
    // at zero could swallow a hide and cover up a lost update.
    system->SetHardwareTraceShown(true);
    std::thread other(toggler);
    toggler();
    other.join();
    system->SetHardwareTraceShown(true);
    // One show from before the race and one from after it; anything else means that the threads
    // overwrote each other's counts.
    EXPECT_EQ(system->GetShownBoardTraceCount(), 2);
    EXPECT_TRUE(zt::win::waitOne(system->GetBoardTraceGate(), 0).acquired());
    system->SetHardwareTraceShown(false);
    system->SetHardwareTraceShown(false);
    EXPECT_EQ(system->GetShownBoardTraceCount(), 0);
    // With the gate shut the cycle stops asking: a cycle already past the gate asks once more,
    // however late a loaded machine runs it, and none after it.
    const size_t calls = b->CallCount();
    PumpUntil([] { return false; }, 600);
    EXPECT_LE(b->CallCount(), calls + 1);
}

TEST_F(RefreshTest, AGuiThreadGatherGivesUpWithinItsSlicesAndTheCycleGoesOn)
{
    PacedBuffer* b = NewBuffer();
    b->autoReady = true;
    FakeView* display = AddView(ZTViewKind::Display);
    Show(display, {b});
    system->AttachCard(nullptr);
    // Gate shut: the refresh thread keeps the gather mutex, the GUI-thread gather gives up.
    // The refresh thread holds what the gather needs for as long as the gate stays shut: the bound
    // tells a gather that gave up from one that waits for it.
    auto t0 = std::chrono::steady_clock::now();
    system->RequestViewBuffers();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
    // The gather gave up before it listed anything, so the list contains only the quit event.
    EXPECT_EQ(system->GetWaitHandles().size(), 1u);
    system->SetHardwareTraceShown(true);
    // Gathers from this thread compete with the refresh thread while the shown list switches
    // between empty and one buffer. None may block, and handling messages in each round lets the
    // repaints through.
    for (int i = 0; i < 1000; ++i) {
        t0 = std::chrono::steady_clock::now();
        system->RequestViewBuffers();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30)) << i;
        Show(display, i % 2 ? std::vector<IDirectVornBuffer*>{b} : std::vector<IDirectVornBuffer*>{});
        zt::ui::MessageLoop::instance().processPending();
    }
    Show(display, {b});
    const size_t calls = b->CallCount();
    // More than two further requests cannot come from a cycle that was already under way, so the
    // thread is still going round after the contention.
    EXPECT_TRUE(PumpUntil([&] { return b->CallCount() > calls + 2; }));
}

// The user-interface thread takes the wait-list lock first and the views mutex second when it
// switches a system into or out of Deep View; the gather must never hold the views while it
// waits for that lock.
TEST_F(RefreshTest, TheWaitListLockTakenBeforeTheViewsNeverDeadlocksTheGather)
{
    PacedBuffer* b = NewBuffer();
    // With the buffer ready at once, the refresh thread gathers over and over, which gives the two
    // locks many chances to meet.
    b->autoReady = true;
    FakeView* display = AddView(ZTViewKind::Display);
    Show(display, {b});
    system->SetHardwareTraceShown(true);
    system->AttachCard(nullptr);
    ASSERT_TRUE(PumpUntil([&] { return b->CallCount() > 0; }));
    for (int i = 0; i < 2000; ++i) {
        // Held until the end of the round, so the views mutex is requested while the list lock is
        // taken. A gather that held the views and waited for this lock would block both threads,
        // and the 30-second wait would report it.
        zt::win::CriticalSectionLock lock(system->GetWaitListLock());
        ASSERT_TRUE(zt::win::waitOne(system->GetViewsMutex(), 30000).acquired()) << i;
        system->GetViewsMutex().release();
        zt::ui::MessageLoop::instance().processPending();
    }
    const size_t calls = b->CallCount();
    EXPECT_TRUE(PumpUntil([&] { return b->CallCount() > calls + 2; }));
}

// ---- capture commands ------------------------------------------------------------------------------

TEST(CaptureCommandStates, FollowTheControlState)
{
    using S = ZTCaptureCommandStates::State;
    // The inputs are whether there is a card, whether continuous mode is on, whether a capture
    // runs, how many fetches are in progress and how many print previews are open. Each expected
    // state is a pair, enabled first and checked second.
    struct Case {
        bool card, continuous, running;
        int32_t fetches, previews;
        S oneShot, continuousCmd, stop, force, abort;
    };
    const S off{false, false}, on{true, false}, onChecked{true, true};
    // Stop is the checked command whenever neither continuous mode nor a capture is on. Abort is
    // also offered for a fetch that outlasts its capture. An open preview disables both start
    // commands, yet Continuous keeps its check mark while that mode is on.
    const Case cases[] = {
        {false, true, true, 1, 0, off, off, off, off, off},                 // no card: all disabled
        {true, false, false, 0, 0, on, on, onChecked, off, off},            // idle
        {true, false, false, 2, 0, on, on, onChecked, off, on},             // idle, a fetch still runs
        {true, false, true, 0, 0, onChecked, on, on, on, on},               // one shot running
        {true, true, false, 0, 0, on, onChecked, on, on, on},               // continuous between captures
        {true, true, true, 0, 0, on, onChecked, on, on, on},                // continuous capturing
        {true, false, false, 0, 1, off, off, onChecked, off, off},          // print preview open
        {true, true, true, 0, 2, {false, false}, {false, true}, on, on, on}, // preview while continuous
    };
    for (const Case& c : cases) {
        // A pure function of its five arguments, which is why the table needs no board and no
        // system.
        ZTCaptureCommandStates s = ZTGetCaptureCommandStates(c.card, c.continuous, c.running, c.fetches, c.previews);
        SCOPED_TRACE(testing::Message() << c.card << c.continuous << c.running << c.fetches << c.previews);
        EXPECT_EQ(s.oneShot, c.oneShot);
        EXPECT_EQ(s.continuous, c.continuousCmd);
        EXPECT_EQ(s.stop, c.stop);
        EXPECT_EQ(s.forceTrigger, c.force);
        EXPECT_EQ(s.abort, c.abort);
    }
}

// Provides a booted board and one display that counts the capture hints. The board is not attached
// yet, because each test decides whether the commands meet a card or none.
class CaptureCommandTest : public SystemTest {
protected:
    void SetUp() override
    {
        SystemTest::SetUp();
        Boot(kFourChannels);
        display = AddView(ZTViewKind::Display);
    }
    IDirectZentravControl& Control() { return *card->GetControl(); }
    int Hints8() const
    {
        return static_cast<int>(std::count_if(display->updates.begin(), display->updates.end(),
                                              [](const FakeView::Update& u) { return u.hint == ZT_HINT_CAPTURE_STATE; }));
    }
    // A wait of zero time reads the event without blocking.
    static bool IsSet(const zt::win::Event& e) { return zt::win::waitOne(e, 0).acquired(); }
    bool Query(zt::ui::CommandId id, bool* checked)
    {
        zt::ui::CmdUI ui(id);
        // The system must have a handler for the command. A command that was given no check state
        // counts as unchecked.
        EXPECT_TRUE(system->runUpdate(ui)) << id.value;
        *checked = ui.check().value_or(0) == 1;
        return ui.enabled().value_or(false);
    }
    FakeView* display = nullptr;
};

TEST_F(CaptureCommandTest, CommandsSetTheControlsFlagsAndEvents)
{
    system->AttachCard(card.get()); // no capture thread: the flags stay as the commands left them
    // The flag and the event are set to the opposite of what a one shot should leave, so the
    // checks cannot pass on old state.
    Control().SetFirstApply(false);
    Control().GetDoneEvent().set();
    system->StartOneShot();
    EXPECT_TRUE(Control().IsFirstApply());
    EXPECT_FALSE(Control().IsContinuous());
    EXPECT_FALSE(IsSet(Control().GetDoneEvent()));
    EXPECT_TRUE(IsSet(Control().GetCaptureEvent()));
    EXPECT_EQ(Hints8(), 1);
    EXPECT_EQ(ui.callsOf(zt::ui::RecordedCall::Kind::Focus).size(), 1u);
    EXPECT_EQ(ui.callsOf(zt::ui::RecordedCall::Kind::Pump).size(), 1u);

    system->StartContinuous();
    // The second start comes at least 2 ms after the first, so a restarted rate measurement would
    // show a different time. The start has to be kept while continuous mode is already on.
    const int64_t rateStart = Control().GetRateStart();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    system->StartContinuous();
    EXPECT_TRUE(Control().IsContinuous());
    EXPECT_EQ(Control().GetRateStart(), rateStart);
    // One hint from the one shot and two from the continuous starts; the repeated start notifies
    // the views too.
    EXPECT_EQ(Hints8(), 3);

    system->ForceTrigger();
    EXPECT_EQ(Control().GetRequestFlags() & IDirectZentravControl::kRequestForce, IDirectZentravControl::kRequestForce);
    EXPECT_TRUE(Control().IsContinuous());

    system->StopCapture();
    EXPECT_FALSE(Control().IsContinuous());
    EXPECT_NE(Control().GetRequestFlags() & IDirectZentravControl::kRequestForce, 0u);
    EXPECT_FALSE(IsSet(Control().GetCaptureEvent())); // a continuous re-arm is withdrawn
    EXPECT_EQ(Hints8(), 4);

    system->StartContinuous();
    system->AbortCapture();
    EXPECT_FALSE(Control().IsContinuous());
    EXPECT_NE(Control().GetRequestFlags() & IDirectZentravControl::kRequestAbort, 0u);

    // The event is cleared first, so that finding it set afterwards is the work of
    // RequestTransfer, which also arms the control.
    Control().GetTransferEvent().reset();
    system->RequestTransfer();
    EXPECT_TRUE(IsSet(Control().GetTransferEvent()));
    EXPECT_TRUE(Control().IsArmed());

    Control().SetFirstApply(false);
    system->StartContinuous();
    // Loading a setup has to end continuous mode and mark the next apply as a first one; the flag
    // was cleared above to make the change visible.
    system->AbortForSetupLoad();
    EXPECT_FALSE(Control().IsContinuous());
    EXPECT_TRUE(Control().IsFirstApply());
}

TEST_F(CaptureCommandTest, AQuitSeenByThePumpLeavesEverythingUntouched)
{
    system->AttachCard(card.get());
    Control().SetFirstApply(false);
    Control().GetCaptureEvent().reset();
    Control().GetTransferEvent().reset();
    // The starting commands pump pending messages before they act. When the pump reports a quit,
    // they have to return before changing any flag, event or view.
    ui.requestQuit();
    system->StartOneShot();
    system->StartContinuous();
    system->RequestTransfer();
    EXPECT_FALSE(Control().IsFirstApply());
    EXPECT_FALSE(Control().IsContinuous());
    EXPECT_FALSE(IsSet(Control().GetCaptureEvent()));
    EXPECT_FALSE(IsSet(Control().GetTransferEvent()));
    EXPECT_EQ(Hints8(), 0);
    // The commands must not use up the quit request: a later pump still has to report it so that
    // the application can end.
    EXPECT_FALSE(ui.pumpPendingMessages()); // the quit is still asked for
}

TEST_F(CaptureCommandTest, WithoutACardOnlyContinuousSendsItsHintAndAllAreDisabled)
{
    system->AttachCard(nullptr);
    // Called through member pointers because they all have to behave alike: without a card they
    // return quietly and send no hint.
    for (auto cmd : {&ZTSystem::StartOneShot, &ZTSystem::StopCapture, &ZTSystem::ForceTrigger, &ZTSystem::AbortCapture,
                     &ZTSystem::RequestTransfer, &ZTSystem::ApplyCaptureMode, &ZTSystem::AbortForSetupLoad})
        (system.get()->*cmd)();
    EXPECT_EQ(Hints8(), 0);
    system->StartContinuous();
    EXPECT_EQ(Hints8(), 1);
    bool checked = false;
    for (zt::ui::CommandId id : {ztcmd::OneShot, ztcmd::Continuous, ztcmd::StopCapture, ztcmd::ForceTrigger,
                                 ztcmd::AbortCapture, ztcmd::RequestTransfer})
        EXPECT_FALSE(Query(id, &checked)) << id.value;
}

TEST_F(CaptureCommandTest, HandlersReadTheCardsControl)
{
    system->AttachCard(card.get());
    bool checked = false;
    EXPECT_TRUE(Query(ztcmd::StopCapture, &checked));
    EXPECT_TRUE(checked);
    EXPECT_FALSE(Query(ztcmd::AbortCapture, &checked));
    // An open fetch enables Abort although no capture is running. Begin and end have to be paired,
    // as the control counts them.
    Control().BeginFetch();
    EXPECT_TRUE(Query(ztcmd::AbortCapture, &checked));
    Control().EndFetch();
    // Previews are counted by adding 1 and -1. While one is open, One Shot is disabled but Stop
    // stays available.
    system->AddPrintPreview(1);
    EXPECT_FALSE(Query(ztcmd::OneShot, &checked));
    EXPECT_TRUE(Query(ztcmd::StopCapture, &checked));
    system->AddPrintPreview(-1);
    Control().SetContinuous(true);
    EXPECT_TRUE(Query(ztcmd::Continuous, &checked));
    EXPECT_TRUE(checked);
    EXPECT_TRUE(Query(ztcmd::ForceTrigger, &checked));
    Control().SetContinuous(false);
}

TEST_F(RefreshTest, AFailedComponentInitialisationEndsTheThreadWithAMessage)
{
    // Set before the system starts its refresh thread, since that thread is the one whose
    // initialisation should fail.
    zt::com::testing::failNextInitialize();
    system->AttachCard(nullptr);
    EXPECT_TRUE(system->JoinRefreshThread(30000));
    // The message box is shown through this thread's queue, so messages have to be handled here
    // even though the thread itself has already ended.
    EXPECT_TRUE(PumpUntil([&] { return !ui.callsOf(zt::ui::RecordedCall::Kind::MessageBox).empty(); }));
    auto boxes = ui.callsOf(zt::ui::RecordedCall::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("OLE INIT FAILED."), std::string::npos);
}

// ---- the cycle with the simulated board ------------------------------------------------------------

class BoardCycleTest : public RefreshTest {
protected:
    void SetUp() override
    {
        RefreshTest::SetUp();
        // Config and PrepareControl are virtual and called from SetUp, when the object is fully
        // built, so a derived fixture can change the board text and the control settings.
        Boot(Config());
        ASSERT_TRUE(card->IsUsable());
        display = AddView(ZTViewKind::Display);
        system->AttachCard(card.get());
        // Runs after the control is attached and before the capture thread starts, so that thread
        // finds the settings already in place.
        PrepareControl();
        ASSERT_TRUE(card->GetControl()->StartCaptureThread());
        Show(display, {card->GetChannel(0)->GetBuffer(), card->GetChannel(1)->GetBuffer()});
        ASSERT_NE(display->shown[0], nullptr);
        ASSERT_NE(display->shown[1], nullptr);
    }
    virtual std::string Config() const { return kFourChannels; }
    virtual void PrepareControl() {}
    // Counted by the simulated board itself and not by the code under test, so a capture nobody
    // expected is noticed too.
    uint64_t Captures() const { return DrevikSimCaptureCount(handle); }
    // No capture asked for, taken up or running and no channel fetching.
    bool AtRest() const { return card->GetControl()->IsAtRest(); }
    // No capture running and no channel fetching, while continuous capture may stay on.
    bool Idle() const
    {
        IDirectZentravControl* control = card->GetControl();
        return (control->GetStatus() & IDirectZentravControl::kStatusRunning) == 0 &&
               control->GetFetchesInProgress() == 0;
    }
    bool Checked(zt::ui::CommandId id)
    {
        zt::ui::CmdUI ui(id);
        system->runUpdate(ui);
        // Reads only the check mark; a command without a check state counts as unchecked.
        return ui.check().value_or(0) == 1;
    }
    FakeView* display = nullptr;
};

TEST_F(BoardCycleTest, OneShotCapturesOnceAndThePaintFollows)
{
    // Anything still pending is stopped and left to come to rest, so the counts taken next are a
    // firm starting point for this capture.
    system->StopCapture();
    system->SetHardwareTraceShown(true);
    ASSERT_TRUE(PumpUntil([&] { return AtRest(); }));
    const uint64_t before = Captures();
    const int paintsBefore = display->paints.load();
    system->StartOneShot();
    ASSERT_TRUE(PumpUntil([&] { return Captures() > before && display->paints.load() > paintsBefore; }));
    ASSERT_TRUE(PumpUntil([&] { return AtRest(); }));
    const uint64_t after = Captures();
    // Exactly one more, taken after everything is at rest, so a second capture started by the
    // cycle would be included.
    EXPECT_EQ(after, before + 1);
    PumpUntil([] { return false; }, 500); // the window in which no further capture may start
    EXPECT_EQ(Captures(), after);
    EXPECT_TRUE(display->shown[0]->HasData());
    EXPECT_TRUE(display->shown[1]->HasData());
    EXPECT_TRUE(Checked(ztcmd::StopCapture));
}

TEST_F(BoardCycleTest, ContinuousIsPacedByTheCycleAndStopEndsIt)
{
    system->SetHardwareTraceShown(true);
    system->StartContinuous();
    const uint64_t start = Captures();
    ASSERT_TRUE(PumpUntil([&] { return Captures() >= start + 5; }));
    // Each capture answers an update sequence that the cycle asked for, so there can be no more
    // captures than sequences.
    EXPECT_LE(Captures(), system->GetUpdateSequence());
    system->StopCapture();
    const uint64_t atStop = Captures();
    ASSERT_TRUE(PumpUntil([&] { return AtRest(); }));
    PumpUntil([] { return false; }, 500); // the window in which no further capture may start
    EXPECT_LE(Captures(), atStop + 1); // the one the thread may have taken up before the Stop
    EXPECT_TRUE(Checked(ztcmd::StopCapture));
}

TEST_F(BoardCycleTest, HidingEveryBoardTraceDuringContinuousStopsTheCaptures)
{
    system->SetHardwareTraceShown(true);
    system->StartContinuous();
    const uint64_t start = Captures();
    ASSERT_TRUE(PumpUntil([&] { return Captures() >= start + 3; }));
    system->SetHardwareTraceShown(false);
    // The cycle under way may still arm the capture of the sequence it asked for; then it waits
    // at the shut gate.
    const uint64_t atHide = Captures();
    // Waits for Idle and not for AtRest, because continuous mode stays on here and only the
    // running capture and its fetches have to end.
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
    PumpUntil([] { return false; }, 500); // the window in which no further capture may start
    EXPECT_LE(Captures(), atHide + 1);
    // Hiding the traces only holds the cycle at its gate. The mode stays on, so showing a trace
    // again needs no new start command.
    EXPECT_TRUE(card->GetControl()->IsContinuous());
}

TEST_F(BoardCycleTest, DestroyingTheSystemEndsBothThreads)
{
    system->SetHardwareTraceShown(true);
    system->StartContinuous();
    const uint64_t start = Captures();
    // Two captures show that the capture thread and the refresh thread are both busy when the
    // system is destroyed.
    ASSERT_TRUE(PumpUntil([&] { return Captures() >= start + 2; }));
    // Both threads watch the quit event in every wait; the bound only tells a hang from an end.
    const auto t0 = std::chrono::steady_clock::now();
    system.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
    EXPECT_FALSE(card->GetControl()->IsCaptureThreadRunning());
}

class NeverTriggerCycleTest : public BoardCycleTest {
protected:
    // The appended line belongs to the [system 1] section, with which the base text ends.
    std::string Config() const override { return std::string(kFourChannels) + "trigger = never\n"; }
    void PrepareControl() override { Pending().SetTriggerTimeout(0xFFFFFFFF); } // no software time-out
    bool Enabled(zt::ui::CommandId id)
    {
        zt::ui::CmdUI ui(id);
        system->runUpdate(ui);
        return ui.enabled().value_or(false);
    }
    // One Shot armed and waiting for its trigger.
    void StartWaiting()
    {
        // Stops and waits for rest first, so that the check mark on One Shot can only come from
        // the start made below.
        system->StopCapture();
        system->SetHardwareTraceShown(true);
        ASSERT_TRUE(PumpUntil([&] { return AtRest(); }));
        system->StartOneShot();
        ASSERT_TRUE(PumpUntil([&] { return Checked(ztcmd::OneShot); }));
        // After 300 ms without a trigger the capture must still be waiting; the checks that follow
        // confirm it.
        PumpUntil([] { return false; }, 300);
        EXPECT_TRUE(Checked(ztcmd::OneShot));
        EXPECT_TRUE(Enabled(ztcmd::ForceTrigger));
        EXPECT_TRUE(Enabled(ztcmd::AbortCapture));
        // The number of paints before the wait is ended. The tests look for one more as proof that
        // the cycle was completed.
        paintsAtWait = display->paints.load();
    }
    int paintsAtWait = 0;
};

TEST_F(NeverTriggerCycleTest, ForceTriggerCompletesTheWaitingCaptureWithAPaint)
{
    StartWaiting();
    system->ForceTrigger();
    ASSERT_TRUE(PumpUntil([&] { return display->paints.load() > paintsAtWait; }));
    // The forced bit tells this completion from one caused by a real trigger, and the buffers hold
    // data all the same.
    EXPECT_NE(system->GetStatusWord() & IDirectZentravControl::kStatusForced, 0);
    EXPECT_TRUE(display->shown[0]->HasData());
}

TEST_F(NeverTriggerCycleTest, StopDuringTheWaitForcesItAndLeavesContinuousOff)
{
    StartWaiting();
    // Stop does not leave the capture waiting for a trigger that will not come: it forces it, so
    // the cycle ends with a paint and the forced bit set.
    system->StopCapture();
    ASSERT_TRUE(PumpUntil([&] { return display->paints.load() > paintsAtWait; }));
    EXPECT_NE(system->GetStatusWord() & IDirectZentravControl::kStatusForced, 0);
    EXPECT_FALSE(card->GetControl()->IsContinuous());
    EXPECT_TRUE(PumpUntil([&] { return Checked(ztcmd::StopCapture); }));
}

TEST_F(NeverTriggerCycleTest, AbortEndsTheWaitWithoutData)
{
    StartWaiting();
    system->AbortCapture();
    ASSERT_TRUE(PumpUntil([&] { return display->paints.load() > paintsAtWait; }));
    // An abort completes the cycle and repaints just as a forced trigger does, but the status
    // carries the aborted bit and neither channel has data to show.
    EXPECT_NE(system->GetStatusWord() & IDirectZentravControl::kStatusAborted, 0);
    EXPECT_FALSE(display->shown[0]->HasData());
    EXPECT_FALSE(display->shown[1]->HasData());
    // Abort stays enabled while the buffers still fetch what the aborted capture left.
    EXPECT_TRUE(PumpUntil([&] {
        return Checked(ztcmd::StopCapture) && !Enabled(ztcmd::ForceTrigger) && !Enabled(ztcmd::AbortCapture);
    }));
}

TEST_F(BoardCycleTest, TheReReadRepaintsWithoutANewCapture)
{
    system->StopCapture();
    system->SetHardwareTraceShown(true);
    ASSERT_TRUE(PumpUntil([&] { return AtRest(); }));
    system->StartOneShot();
    // Waits for rest as well as for data, because a fetch still in progress would raise the
    // transfer count and be mistaken for the re-read.
    ASSERT_TRUE(PumpUntil([&] { return Captures() >= 1 && display->shown[0]->HasData() && AtRest(); }));
    const uint64_t captures = Captures();
    const int paints = display->paints.load();
    const uint64_t fetches = DrevikSimCallCount("DrevikTransferData");
    system->RequestTransfer();
    // More transfers and an unchanged capture count together show that the data was fetched from
    // the board again without a new capture.
    ASSERT_TRUE(PumpUntil([&] { return DrevikSimCallCount("DrevikTransferData") > fetches; }));
    EXPECT_TRUE(PumpUntil([&] { return display->paints.load() > paints; }));
    EXPECT_EQ(Captures(), captures);
    EXPECT_TRUE(display->shown[0]->HasData());
}

TEST_F(RefreshTest, AListedBufferThatGoesAwayIsDroppedAndTheCycleGoesOn)
{
    PacedBuffer* gone = NewBuffer();
    PacedBuffer* kept = NewBuffer();
    kept->autoReady = true;
    FakeView* display = AddView(ZTViewKind::Display);
    Show(display, {gone, kept});
    system->SetHardwareTraceShown(true);
    system->AttachCard(nullptr);
    ASSERT_TRUE(PumpUntil([&] { return gone->CallCount() == 1; }));
    // One buffer is ready and the other is not, so the cycle must still be waiting when the
    // unready one disappears.
    PumpUntil([] { return false; }, 250);
    EXPECT_EQ(display->paints.load(), 0);
    // The view gives up the buffer before its event is closed. In the other order, the next gather
    // could still find it in the shown list and ask it again.
    Show(display, {kept});
    gone->CloseEvent();
    // The first paint ends the cycle that lost its buffer; the second shows that a whole new cycle
    // ran without it.
    EXPECT_TRUE(PumpUntil([&] { return display->paints.load() >= 2; }));
    EXPECT_EQ(gone->CallCount(), 1u);
}
