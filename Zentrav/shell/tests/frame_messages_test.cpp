// The main frame's application-wide messages, SuperRes, dropped files, preferences and the
// operations that find or make views.
// The data-object headers come before Qt's, whose "slots" keyword would clash with them.
#include "com/bstr.h"
#include "com/create.h"
#include "com/unknown.h"
#include "vornbuffer.h"
#include "vornids.h"

#include "frame_fixture.h"

#include <QComboBox>
#include <QDropEvent>
#include <QToolBar>
#include <QMimeData>
#include <QUrl>

#include <filesystem>

#include "model/ZTFileHelpers.h"
#include "testkit/testkit.h"

namespace frametest {
namespace {

using zt::ui::RecordedCall;

// Returns the texts of the recorded message boxes in order. Comparing the whole vector checks the
// wording, the order and the number of boxes at once. Tests call fx.ui.clear() first, so that
// boxes from an earlier step don't count.
std::vector<std::string> BoxTexts(const FrameFixture& fx)
{
    std::vector<std::string> out;
    for (const RecordedCall& c : fx.Boxes())
        out.push_back(c.text);
    return out;
}

// ---- user messages --------------------------------------------------------------------------------

TEST(FrameMessages, ARearmPostedFromACaptureThreadRunsOnTheGuiThreadOnce)
{
    FrameFixture fx;
    fx.Boards({"A", "B"});
    // A fatal assertion inside a helper returns only from that helper, so the test has to look for
    // it and stop here; otherwise it would go on to use boards that were not made.
    if (::testing::Test::HasFatalFailure())
        return;
    std::thread([] {
        zt::ui::post(zt::ui::mainWindowHandle(), ztframe::MsgRearmCapture, 1, 0);
        zt::ui::post(zt::ui::mainWindowHandle(), ztframe::MsgRearmCapture, 2, 0); // past the boards
    }).join();
    // The join above guarantees that both messages are already posted, so this one pass has to
    // deal with both.
    ProcessAll();
    // Board numbers start at 0: with two boards, 1 means the second and 2 is out of range. That
    // leaves one rearm, and the thread id noted with it must be the test's own, not the poster's.
    ASSERT_EQ(fx.host.rearms.size(), 1u);
    EXPECT_EQ(fx.host.rearms[0].first, 1);
    EXPECT_EQ(fx.host.rearms[0].second, std::this_thread::get_id());
}

// Sends the switch message with a table of parameters, then with a closed system, then with a
// switch that fails. Each time it checks three things together: the answer, the calls the frame
// made and the boxes shown.
TEST(FrameMessages, DeepViewSwitchAcceptsOnlyALiveSystemWithABoard)
{
    FrameFixture fx;
    fx.Boards({"A"});
    if (::testing::Test::HasFatalFailure())
        return;
    ZTSystem* boardless = fx.NewSystem(Kind::Display);
    ZTSystem* board = fx.NewSystem(Kind::Display, fx.cards[0].get());
    // The pointer is converted to IZTSystemLink before it becomes an integer. A base part can lie
    // at another address than the whole object, and reinterpret_cast alone would not adjust for
    // that.
    auto param = [](ZTSystem* s) { return reinterpret_cast<std::intptr_t>(static_cast<IZTSystemLink*>(s)); };
    struct Case {
        const char* name;
        std::intptr_t lParam;
        std::vector<std::string> calls;
        bool failed;
    } cases[] = {
        {"boardless", param(boardless), {}, true},
        {"board outside Deep View", param(board), {"EnterDeepViewMode"}, false},
        {"not a document", 0x1234560, {}, true},
        {"none", 0, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Boxes and calls pile up across the cases, so both records are emptied before each send.
        fx.ui.clear();
        fx.frame->calls.clear();
        const auto r = zt::ui::send(fx.frame->handle(), ztframe::MsgDeepViewSwitch, 0, c.lParam);
        // The answer is optional; its presence is asserted before it is read. Then 1 stands for a
        // switch that was made and 0 for a refusal.
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(*r, c.failed ? 0 : 1);
        EXPECT_EQ(fx.frame->calls, c.calls);
        EXPECT_EQ(BoxTexts(fx), c.failed ? std::vector<std::string>{"Command failed."} : std::vector<std::string>{});
    }

    // A system that closed is no longer accepted.
    const std::intptr_t gone = param(boardless);
    // The parameter was computed while the system was still open. After the close only that saved
    // number is used, not the pointer.
    boardless->onCloseDocument();
    ProcessAll();
    fx.ui.clear();
    zt::ui::send(fx.frame->handle(), ztframe::MsgDeepViewSwitch, 0, gone);
    EXPECT_EQ(BoxTexts(fx), std::vector<std::string>{"Command failed."});

    // A switch that could not replace the views fails the command and answers 0, so the board
    // keeps its flag.
    fx.ui.clear();
    fx.frame->switchAnswer = false;
    // This system was accepted in the table above, so the 0 and the box here come from the failed
    // switch and not from a refused parameter.
    const auto failed = zt::ui::send(fx.frame->handle(), ztframe::MsgDeepViewSwitch, 0, param(board));
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(*failed, 0);
    EXPECT_EQ(BoxTexts(fx), std::vector<std::string>{"Command failed."});
    fx.frame->switchAnswer = true;

    // The fit goes to a decimated display only.
    fx.frame->calls.clear();
    // So far the board's system has only an ordinary display, so the fit must leave no call
    // behind.
    zt::ui::send(fx.frame->handle(), ztframe::MsgDeepViewFit, 0, param(board));
    EXPECT_TRUE(fx.frame->calls.empty());
    fx.nextKind = Kind::DecDisplay;
    // onWindowNew adds its view to the document of the active child, so the board's child has to
    // be active first; the boardless system's close and the steps above give no promise of that.
    // nextKind, set just before, makes the new view a decimated display.
    fx.frame->activateChild(dynamic_cast<zt::ui::ChildFrame*>(board->views().front()->frame()));
    ASSERT_NE(fx.frame->onWindowNew(), nullptr);
    ASSERT_NE(board->GetDecDisplay(), nullptr);
    zt::ui::send(fx.frame->handle(), ztframe::MsgDeepViewFit, 0, param(board));
    EXPECT_EQ(fx.frame->calls, std::vector<std::string>{"FitTimeBase"});
}

// A message target that only counts its HideUpdate calls, so a test can tell which page a posted
// handle reached.
class Page : public zt::ui::MessageTarget, public IZTPendingUpdatePage {
public:
    // The handle is given up here, while the page is still a whole object. The test below relies
    // on a message to a released handle reaching nobody.
    ~Page() override { releaseHandle(); }
    void HideUpdate() override { ++hides; }
    int hides = 0;
};

TEST(FrameMessages, APendingUpdateMarkerIsHiddenOnlyOnAPageThatStillExists)
{
    FrameFixture fx;
    auto page = std::make_unique<Page>();
    // The message carries the page's handle rather than its address, because the page may be
    // destroyed between posting and delivery.
    zt::ui::post(fx.frame->handle(), ztframe::MsgHidePendingUpdate, page->handle().toParam(), 0);
    ProcessAll();
    EXPECT_EQ(page->hides, 1);

    zt::ui::post(fx.frame->handle(), ztframe::MsgHidePendingUpdate, page->handle().toParam(), 0);
    page.reset(); // gone before the message is delivered
    auto other = std::make_unique<Page>(); // may reuse the memory; never the handle
    ProcessAll();
    // If the page were found by its address, the new one could receive the call meant for the old
    // one. A count of 0 shows that it did not.
    EXPECT_EQ(other->hides, 0);
}

// ---- SuperRes -------------------------------------------------------------------------------------

TEST(FrameSuperRes, ItemsFollowTheBoardsBitsAndTheRecordLength)
{
    // Each doubling of the length past 32 samples adds one bit, with a part of a doubling counted
    // as a whole one, up to 24 bits. For 12 bits, 1024 samples are five doublings of 32 and end at
    // 17, while 1025 need a sixth and end at 18. A length of 32 or less, zero and negative
    // included, leaves only the board's own bits.
    struct Case {
        uint32_t bits;
        int64_t length;
        int first, last;
    } cases[] = {
        {12, 1024, 12, 17}, {12, 1025, 12, 18}, {12, 33, 12, 13}, {12, 32, 12, 12},  {12, 1, 12, 12},
        {12, 0, 12, 12},    {12, -5, 12, 12},   {16, int64_t{1} << 30, 16, 24},      {24, 1 << 20, 24, 24},
        {8, 64, 8, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.length);
        const std::vector<std::string> items = ZTSuperResItems(c.bits, c.length);
        // Both ends of the range are included, hence the plus one. The size is asserted because
        // the loop below indexes the items by it.
        ASSERT_EQ(static_cast<int>(items.size()), c.last - c.first + 1);
        for (int b = c.first; b <= c.last; ++b) {
            char text[16];
            // The number is padded to two places, so 8 bits reads " 8 bits" with a leading space.
            std::snprintf(text, sizeof text, "%2d bits", b);
            EXPECT_EQ(items[b - c.first], text);
        }
    }
    // Checks the padding against a literal, independently of the format string used in the loop.
    EXPECT_EQ(ZTSuperResItems(8, 64).front(), " 8 bits");
}

TEST(FrameSuperRes, ComboSelectionToggleAndUpdateRule)
{
    FrameFixture fx;
    fx.Boards({"A"});
    if (::testing::Test::HasFatalFailure())
        return;
    ZTSystem* system = fx.NewSystem(Kind::Display, fx.cards[0].get());
    QComboBox* combo = fx.frame->GetSuperResCombo();
    ASSERT_NE(combo, nullptr);

    fx.frame->fakeInputs = true;
    // The three inputs are the board's bits, the record length and the pending factor. 12 bits and
    // 1024 samples give the items 12 to 17, six in all. Factor 1 belongs to item 0, so filling the
    // combo has nothing to apply.
    fx.frame->inputs = {12, 1024, 1};
    fx.frame->FillSuperResCombo();
    ASSERT_EQ(combo->count(), 6);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_TRUE(fx.frame->factorsApplied.empty());

    // A pending factor past the items selects the first and applies it.
    fx.frame->inputs = {12, 32, 4};
    // 32 samples leave a single item, while factor 4 would need index 2. The selection falls back
    // to index 0, and its factor 1 has to be applied so that the combo and the factor agree.
    fx.frame->FillSuperResCombo();
    ASSERT_EQ(combo->count(), 1);
    EXPECT_EQ(fx.frame->factorsApplied, std::vector<uint32_t>{1});

    fx.frame->inputs = {12, 1024, 4};
    fx.frame->FillSuperResCombo();
    // The factor is 2 to the power of the index, so factor 4 selects index 2.
    EXPECT_EQ(combo->currentIndex(), 2);
    EXPECT_EQ(fx.frame->GetSuperResFactor(), 4u);

    // The user's choice of index 3 gives factor 8 to the board, once.
    fx.frame->factorsApplied.clear();
    combo->setEnabled(true);
    combo->setCurrentIndex(3);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
    // emits it itself.
    emit combo->activated(3);
    EXPECT_EQ(fx.frame->factorsApplied, std::vector<uint32_t>{8});
    EXPECT_EQ(fx.cards[0]->GetSuperResFactor(), 8u);

    // Toggle on: combo enabled, flag on, the combo's factor; off: disabled, first item, factor 1.
    combo->setEnabled(false);
    fx.frame->factorsApplied.clear();
    // The combo still stands at index 3 from the step before, so switching on applies 8. Switching
    // off goes back to item 0 and applies 1, which gives the list {8, 1} checked below.
    fx.frame->ToggleSuperRes(system);
    EXPECT_TRUE(system->GetSuperResMode());
    EXPECT_TRUE(combo->isEnabled());
    EXPECT_EQ(fx.frame->queryState(ztframe::EnableSuperRes).check, 1);
    fx.frame->ToggleSuperRes(system);
    EXPECT_FALSE(system->GetSuperResMode());
    EXPECT_FALSE(combo->isEnabled());
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(fx.frame->factorsApplied, (std::vector<uint32_t>{8, 1}));
    fx.frame->ToggleSuperRes(nullptr); // nothing without a system
    EXPECT_EQ(fx.frame->factorsApplied.size(), 2u);

    // The update rule: the flag drives the combo; no board or a decimated display disables both.
    system->SetSuperResMode(true);
    // Asking for the command's state also updates the combo, so the combo is looked at only after
    // the query. It was left disabled by the second toggle.
    zt::ui::CommandState s = fx.frame->queryState(ztframe::EnableSuperRes);
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.check, 1);
    EXPECT_TRUE(combo->isEnabled());
    struct Case {
        const char* name;
        Kind kind;
        bool board;
    } disabling[] = {{"no board", Kind::Display, false}, {"decimated display", Kind::DecDisplay, true}};
    // The order matters for the setup: the first case leaves a new system without a board active,
    // so the second has to activate the board's child again before it adds a view.
    for (const Case& c : disabling) {
        SCOPED_TRACE(c.name);
        if (c.board) {
            // The board system gets a decimated display beside its display.
            fx.nextKind = c.kind;
            fx.frame->activateChild(dynamic_cast<zt::ui::ChildFrame*>(system->views().front()->frame()));
            ASSERT_NE(fx.frame->onWindowNew(), nullptr);
        } else {
            fx.NewSystem(c.kind);
        }
        // Enabled by hand first, so that finding it disabled afterwards can only be the work of
        // the query.
        combo->setEnabled(true);
        s = fx.frame->queryState(ztframe::EnableSuperRes);
        EXPECT_FALSE(s.enabled);
        EXPECT_FALSE(combo->isEnabled());
    }
}

// ---- dropped files --------------------------------------------------------------------------------

// A signal file of 100 samples in one record.
void WriteSignalFile(const std::string& path)
{
    ComPtr<IVornBuffer> source;
    // The first steps are asserted because the rest needs a working buffer. A failure leaves only
    // this function, so callers check HasFatalFailure before they use the file.
    ASSERT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, source.putVoid()),
              S_OK);
    ASSERT_EQ(source->put_Type(dtInt32), S_OK);
    ASSERT_EQ(source->put_Records(1), S_OK);
    ASSERT_EQ(source->put_Size(100), S_OK);
    // The 100 samples cover -1e-7 to 9e-7, a span of 1e-6, or 1e-8 for each sample.
    source->put_Start(-1e-7);
    source->put_Finish(9e-7);
    source->put_Resolution(2048);
    source->put_SampleBits(12);
    // Type, record count and size are set before the data pointer is fetched, since the loop
    // writes 100 32-bit values through it.
    std::intptr_t p = 0;
    source->get_BaseData(&p);
    ASSERT_NE(p, 0);
    for (int i = 0; i < 100; ++i)
        reinterpret_cast<int32_t*>(p)[i] = i;
    ASSERT_EQ(source->SaveAs(zt::com::bstrFromPath(path)->get()), S_OK);
}

// Sends a drag enter and then a drop straight to the target, and sends the drop whether or not the
// enter was accepted. sendEvent returns only after the event was handled, so the mime data on the
// stack lives long enough for both.
void Drop(QWidget* target, const std::vector<std::string>& paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const std::string& p : paths)
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent ev(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &ev);
}

TEST(FrameDrops, SignalFilesBecomeChannelsOfTheActiveDisplayArrangedOnce)
{
    zt::testkit::TempDir dir;
    // One file sits deeper than the old 260-character limit: its whole path is used.
    std::filesystem::path deep = dir.path();
    // Each pass adds a separator and 36 characters. Many short names are used because file systems
    // also limit the length of a single name.
    while (deep.string().size() < 300)
        deep /= "a-long-folder-name-for-the-drop-test";
    std::filesystem::create_directories(deep);
    const std::string first = (dir / "one.sig").string();
    const std::string second = (deep / "two.sig").string();
    const std::string text = (dir / "notes.txt").string();
    WriteSignalFile(first);
    WriteSignalFile(second);
    zt::testkit::writeFile(text, "not a signal file, but long enough to read its first bytes\r\n");
    if (::testing::Test::HasFatalFailure())
        return;

    FrameFixture fx;
    ZTSystem* system = fx.NewSystem(Kind::Display);
    auto* display = dynamic_cast<CountingDisplay*>(fx.frame->GetActiveDisplay());
    ASSERT_NE(display, nullptr);
    // The text file stands between the two signal files, so refusing it must not stop the one
    // after it from loading.
    Drop(fx.frame.get(), {first, text, second});
    EXPECT_EQ(system->GetChannelCount(), 2);
    // Two channels were added but the display was arranged once: the arranging belongs to the
    // drop, not to each file.
    EXPECT_EQ(display->arranges, 1);
    EXPECT_EQ(BoxTexts(fx), std::vector<std::string>{"<" + text + "> is not a Zentrav signal file."});
    for (int i = 0; i < system->GetChannelCount(); ++i)
        EXPECT_EQ(system->GetChannelAt(i)->GetKind(), ZTChannel::kKindFile);

    // Only text files: nothing added, no arrange.
    fx.ui.clear();
    Drop(fx.frame.get(), {text});
    EXPECT_EQ(system->GetChannelCount(), 2);
    EXPECT_EQ(display->arranges, 1);

    // A file larger than the sample memory may hold cannot be loaded; the message says which and why.
    fx.ui.clear();
    // The budget of 16 is below the file's 100 samples in 1 record, the same numbers the expected
    // message is built from. It is put back to -1 right after the drop, so the later refusals come
    // from the files themselves.
    fx.services.budget = 16;
    Drop(fx.frame.get(), {first});
    fx.services.budget = -1;
    EXPECT_EQ(system->GetChannelCount(), 2);
    EXPECT_EQ(display->arranges, 1);
    EXPECT_EQ(BoxTexts(fx), std::vector<std::string>{SignalFileTooLargeMessage(first, 100, 1, 16)});

    // A file cut short after its header: named, with the reason, and the file is left as it was.
    const std::string cut = (dir / "cut.sig").string();
    const std::string whole = zt::testkit::readFile(first);
    // Keeps 552 bytes. The 40 after the first 512 are fewer than one byte for each of the 100
    // samples.
    zt::testkit::writeFile(cut, whole.substr(0, 512 + 40));
    fx.ui.clear();
    Drop(fx.frame.get(), {cut});
    EXPECT_EQ(system->GetChannelCount(), 2);
    EXPECT_EQ(display->arranges, 1);
    EXPECT_EQ(BoxTexts(fx), std::vector<std::string>{"Cannot load channel.\n" + cut +
                                                     ": damaged header, or the file is shorter than its header says"});
    EXPECT_EQ(zt::testkit::readFile(cut), whole.substr(0, 512 + 40));

    // Dropped special files are refused one by one, by name, without blocking on any of them.
    for (const auto& special : zt::testkit::makeSpecialFiles(dir.path())) {
        SCOPED_TRACE(special.kind);
        fx.ui.clear();
        Drop(fx.frame.get(), {special.path.string()});
        EXPECT_EQ(system->GetChannelCount(), 2);
        EXPECT_EQ(BoxTexts(fx), std::vector<std::string>{"Cannot open " + special.path.string() + " file."});
    }

    // Without an active display nothing happens at all.
    fx.ui.clear();
    // The new system becomes the active one and has no display. The first system's display is
    // still open, but a drop must not fall back to it, and even the text file brings up no
    // message.
    ZTSystem* plain = fx.NewSystem(Kind::Plain);
    ASSERT_EQ(fx.frame->GetActiveDisplay(), nullptr);
    Drop(fx.frame.get(), {first, text});
    EXPECT_EQ(plain->GetChannelCount(), 0);
    EXPECT_TRUE(fx.Boxes().empty());
}

// The drag's three steps to one widget through the application's dispatch, so that a target the
// widget refuses goes on to its parents as a real drag would. The drop actions each step ended with.
std::vector<Qt::DropAction> Drag(QWidget* target, const QUrl& url)
{
    // The three steps are sent regardless of how the earlier ones ended, so a refusal can be
    // checked at each step separately.
    QMimeData mime;
    mime.setUrls({url});
    const QPoint at = target->rect().center();
    std::vector<Qt::DropAction> actions;
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::instance()->notify(target, &enter);
    // The event starts out with a proposed copy action and may still hold it when refused, so
    // acceptance is asked first.
    actions.push_back(enter.isAccepted() ? enter.dropAction() : Qt::IgnoreAction);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::instance()->notify(target, &move);
    actions.push_back(move.isAccepted() ? move.dropAction() : Qt::IgnoreAction);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::instance()->notify(target, &drop);
    actions.push_back(drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction);
    return actions;
}

TEST(FrameDrops, ADisplayRefusesDragsWhileTheMainFramesToolBarTakesThem)
{
    zt::testkit::TempDir dir;
    const std::string path = (dir / "one.sig").string();
    WriteSignalFile(path);
    const QUrl file = QUrl::fromLocalFile(QString::fromStdString(path));
    if (::testing::Test::HasFatalFailure())
        return;

    FrameFixture fx;
    // Set before NewSystem, so that the display opens in the program's own child frame. A refused
    // drag passes through that frame on its way to the main one.
    fx.programFrames = true;
    ZTSystem* system = fx.NewSystem(Kind::Display);
    auto* display = dynamic_cast<CountingDisplay*>(fx.frame->GetActiveDisplay());
    ASSERT_NE(display, nullptr);
    ASSERT_NE(display->GetChildFrame(), nullptr);
    const int channels = system->GetChannelCount();

    // Over the plot: refused at every step, and neither frame hears of it.
    const std::vector<Qt::DropAction> none(3, Qt::IgnoreAction);
    // A drag the plot refuses is offered to its parents. The drop count and the channel count
    // therefore show that the main frame did not pick it up either.
    EXPECT_EQ(Drag(display->viewport(), file), none);
    EXPECT_EQ(system->GetChannelCount(), channels);
    EXPECT_EQ(fx.frame->dropCalls, 0);
    EXPECT_EQ(display->arranges, 0);

    // Over the tool bar the main frame takes it and loads the file.
    ASSERT_NE(fx.frame->GetMainToolBar(), nullptr);
    const std::vector<Qt::DropAction> taken = Drag(fx.frame->GetMainToolBar(), file);
    EXPECT_EQ(taken.front(), Qt::CopyAction);
    EXPECT_EQ(taken.back(), Qt::CopyAction);
    EXPECT_EQ(fx.frame->dropCalls, 1);
    EXPECT_EQ(system->GetChannelCount(), channels + 1);
    // The new channel is expected at the end of the list, after those the system already had.
    EXPECT_EQ(system->GetChannelAt(system->GetChannelCount() - 1)->GetKind(), ZTChannel::kKindFile);

    // A web address is no file: the frame refuses it from the start.
    EXPECT_EQ(Drag(fx.frame->GetMainToolBar(), QUrl("http://example.invalid/one.sig")).front(), Qt::IgnoreAction);
    // Drag sends the drop even after a refused enter, so an unchanged count shows that the drop
    // was turned away as well.
    EXPECT_EQ(fx.frame->dropCalls, 1);
}

// ---- preferences ----------------------------------------------------------------------------------

TEST(FramePreferences, AChangedDeepMemorySizeStopsCaptureThenRecomputesDeepView)
{
    FrameFixture fx;
    fx.cardsAtCreation = true; // the board's Depth page decides whether the frame reacts
    fx.Boards({"A"});
    if (::testing::Test::HasFatalFailure())
        return;
    const int64_t old = fx.host.dmSize;
    int64_t chosen = old;
    int runs = 0;
    // Takes the place of the options dialog: running it stores the case's chosen size in the host,
    // as a user's change would. It captures by reference, so each case only has to set chosen.
    fx.frame->SetOptionsDialog([&] {
        ++runs;
        fx.host.dmSize = chosen;
    });
    struct Case {
        const char* name;
        bool board;
        int64_t size;
        std::vector<std::string> calls;
    } cases[] = {
        {"unchanged", true, old, {}},
        {"changed", true, old / 2, {"StopCapture", "UpdateDeepViewMode(0,0," + std::to_string(old) + ")"}},
        {"changed without a board", false, old * 2, {}},
    };
    ZTSystem* board = fx.NewSystem(Kind::Display, fx.cards[0].get());
    ZTSystem* boardless = fx.NewSystem(Kind::Display);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZTSystem* s = c.board ? board : boardless;
        fx.frame->activateChild(dynamic_cast<zt::ui::ChildFrame*>(s->views().front()->frame()));
        // The dialog of the case before left its own size in the host. The old size has to be back
        // before the command runs, because a change is judged against it.
        fx.host.dmSize = old;
        chosen = c.size;
        fx.frame->calls.clear();
        runs = 0;
        EXPECT_TRUE(fx.frame->execute(ztframe::Preferences));
        EXPECT_EQ(runs, 1);
        // Comparing the list also checks the order: the capture stops before Deep View is
        // recomputed. The old size appears in the text of the second call, so the frame must have
        // kept it from before the dialog.
        EXPECT_EQ(fx.frame->calls, c.calls);
    }
}

// ---- finding and making views ---------------------------------------------------------------------

TEST(FrameViews, ActivateSystemByCardNameWalksTheChildrenFromTheActiveOne)
{
    FrameFixture fx;
    fx.Boards({"A", "B"});
    if (::testing::Test::HasFatalFailure())
        return;
    ZTSystem* a = fx.NewSystem(Kind::Display, fx.cards[0].get());
    ZTSystem* b = fx.NewSystem(Kind::Display, fx.cards[1].get());
    ZTSystem* noCard = fx.NewSystem(Kind::Display);
    (void)a;
    // This is the child made last, the one of the system without a card, and not that of board A.
    auto* first = fx.frame->activeChild();
    ASSERT_EQ(fx.frame->GetActiveSystem(), noCard);

    EXPECT_TRUE(fx.frame->ActivateSystemByCardName("B"));
    EXPECT_EQ(fx.frame->GetActiveSystem(), b);

    // The search for B moved the activation, so the starting child is made active again. A search
    // that finds nothing must leave it active.
    fx.frame->activateChild(first);
    EXPECT_FALSE(fx.frame->ActivateSystemByCardName("C"));
    EXPECT_EQ(fx.frame->activeChild(), first);
    EXPECT_FALSE(fx.frame->ActivateSystemByCardName(nullptr));
}

TEST(FrameViews, NewSpectrumViewTilesASpectrumViewOrFailsWithAMessage)
{
    FrameFixture fx;
    fx.Boards({"A"});
    if (::testing::Test::HasFatalFailure())
        return;
    // No child at all.
    EXPECT_EQ(fx.frame->NewSpectrumView(static_cast<const char*>(nullptr)), nullptr);
    // The cast in the call above picks the overload that takes a name; a bare nullptr would fit
    // the one taking a system as well.
    EXPECT_EQ(BoxTexts(fx), std::vector<std::string>{"Command failed."});

    ZTSystem* system = fx.NewSystem(Kind::Display, fx.cards[0].get());
    // made and failed are separate because the last case is neither: a view of the wrong kind
    // gives null but shows no message. A null card means the active child's system.
    struct Case {
        const char* name;
        const char* card;
        Kind kind;
        bool failFrame;
        bool made;
        bool failed;
    } cases[] = {
        {"spectrum view", nullptr, Kind::Spectrum, false, true, false},
        {"by board name", "A", Kind::Spectrum, false, true, false},
        {"unknown board", "Z", Kind::Spectrum, false, false, true},
        {"frame not made", nullptr, Kind::Spectrum, true, false, true},
        {"not a spectrum view", nullptr, Kind::Plain, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fx.ui.clear();
        // A case that succeeds may leave its new view's child active, so each one starts again
        // from the system's first view.
        fx.frame->activateChild(dynamic_cast<zt::ui::ChildFrame*>(system->views().front()->frame()));
        fx.nextKind = c.kind;
        fx.failFrames = c.failFrame;
        zt::ui::View* v = fx.frame->NewSpectrumView(c.card);
        // Reset at once, so that the cases after this one can make their frames again.
        fx.failFrames = false;
        EXPECT_EQ(v != nullptr, c.made);
        if (v) {
            EXPECT_NE(dynamic_cast<ZTAxView*>(v), nullptr);
            EXPECT_EQ(v->document(), system);
        }
        EXPECT_EQ(BoxTexts(fx), c.failed ? std::vector<std::string>{"Command failed."} : std::vector<std::string>{});
    }
    // By system: that system's child is used.
    fx.NewSystem(Kind::Display);
    fx.nextKind = Kind::Spectrum;
    // The display opened just before belongs to another system and is now active, so a view on
    // this document shows that the argument decides and not the active child.
    zt::ui::View* v = fx.frame->NewSpectrumView(system);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->document(), system);
}

} // namespace
} // namespace frametest
