// The display's context menus and commands on a system of three channels: Ch 01 on the simulated
// board, Ch 02 from a signal file, Ch 03 inactive. Menus are built at plot points and their picks
// run with the menu that was shown; one menu is also opened by a right click and picked by key.
#include "sim_board.h"
#include "../../model/tests/signal_file.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gdi/dc.h"
#include "gdi/objects.h"
#include "model/ZTFileHelpers.h"
#include "model/ZTSystemServices.h"
#include "model/ZTUpdateHint.h"
#include "testkit/testkit.h"
#include "ui/menu.h"
#include "uicore/command.h"
#include "uicore/recording_ui.h"
#include "views/ZTDecDisplay.h"
#include "views/ZTDisplay.h"
#include "views/ZTDisplayMenus.h"
#include "views/ZTSendTo.h"
#include "views/ZTViewServices.h"

namespace {

using zt::ui::CommandId;

// Channel bars that count their refreshes.
struct BarLog {
    // Shared by the bars that one Services object creates, so the count runs over all channels
    // together.
    int pageUpdates = 0;
};
// Only UpdatePages is counted; the other overrides are empty because the tests look at page
// refreshes alone.
class CountingBar : public IZTChannelPropertyBar {
public:
    explicit CountingBar(BarLog* log) : log_(log) {}
    void UpdateColors() override {}
    void SetInvertCheck(uint8_t) override {}
    void RefreshInputPage() override {}
    void UpdatePages() override { ++log_->pageUpdates; }

private:
    // Not owned: it points into the Services object, which has to outlive the bars.
    BarLog* log_;
};

// The standard services with recorded channel bars, composite-bar refreshes and save requests.
class Services : public ZTSystemServices {
public:
    std::unique_ptr<IZTChannelPropertyBar> CreateChannelBar(ZTChannel*) override
    {
        return std::make_unique<CountingBar>(&bars);
    }
    void RefreshCompositeBar() override { ++compositeRefreshes; }
    // Returning false stands for a cancelled dialog, so the tests see which channel was asked for
    // without a file being chosen. The choice argument is left untouched.
    bool RunSaveSignalDialog(const ZTSaveSignalRequest& request, ZTSaveSignalChoice*) override
    {
        saved.push_back(request.channel);
        return false;
    }
    bool RunNewChannelDialog(uint32_t kinds, uint32_t) override
    {
        newDialogs.push_back(kinds);
        return false;
    }
    // An empty list means no file was picked, so Load Channel ends after the count has gone up.
    std::vector<std::string> RunOpenSignalDialog(const std::string&) override
    {
        ++openDialogs;
        return {};
    }
    BarLog bars;
    int compositeRefreshes = 0;
    int openDialogs = 0;
    // Plain pointers kept for comparing identity; the log does not own the channels.
    std::vector<ZTChannel*> saved;
    std::vector<uint32_t> newDialogs;
};

// A view of the document that keeps the hints it hears.
class HintView : public zt::ui::View {
public:
    // A listener lives on a test's stack, so it has to leave the document before it is destroyed,
    // or the document would keep a pointer to a dead view.
    ~HintView() override { detachFromDocument(); }
    void onUpdate(zt::ui::View*, std::intptr_t hint, void*) override { hints.push_back(hint); }
    std::vector<std::intptr_t> hints;
};

// View services with Send To entries when a test gives them.
class ViewServices : public IZTViewServices {
public:
    // Null while no test has set items, which is how the channel menu is built without its Send To
    // pop-up.
    const ZTSendToItem* GetSendToItems() const override { return items.get(); }
    std::unique_ptr<ZTSendToItem> items;
};

// A separator is an item with id 0 and is written as "-". The id is an optional, and an empty one
// does not equal 0, so such an item is listed by its text.
std::vector<std::string> Texts(const QMenu* menu)
{
    std::vector<std::string> out;
    for (int pos = 0; pos < zt::ui::menuItemCount(menu); ++pos)
        out.push_back(zt::ui::menuItemId(menu, pos) == 0u ? std::string("-") : zt::ui::menuItemText(menu, pos));
    return out;
}

// False for a missing item as well as an unchecked one, so a negative check alone does not prove
// that the item is there.
bool Checked(const QMenu* menu, CommandId id)
{
    const QAction* a = zt::ui::findMenuAction(menu, id);
    return a && a->isChecked();
}

// As with Checked, an absent item counts as disabled.
bool Enabled(const QMenu* menu, CommandId id)
{
    const QAction* a = zt::ui::findMenuAction(menu, id);
    return a && a->isEnabled();
}

// Each test starts with three channels and one display with a trace for each of them. The display
// is driven through its own methods at a fixed plot size, so plot points can be worked out from
// times and positions.
class DisplayCommands : public ::testing::Test {
protected:
    // With 10 divisions across and 8 down, this size makes a division 50 pixels both ways.
    static constexpr int kWidth = 500;
    static constexpr int kHeight = 400;

    void SetUp() override
    {
        // Both sets of services are installed before the board opens and the first channel exists,
        // so channel bars come from the counting version from the start.
        ZTSetSystemServices(&services);
        ZTSetViewServices(&viewServices);
        ASSERT_NO_FATAL_FAILURE(board.Open("[simulator]\npace = manual\n[system 1]\nchannels = 1\nmode = 1\n", 1));
        samples.assign(1000, 8192);
        board.Give(0, SyntheticInfo(samples, 1000, 500, 1, 1, 100000));

        const std::string path = (dir.path() / "ch02.sig").string();
        ASSERT_NO_FATAL_FAILURE(WriteSignalFile(path, 2));
        int64_t pre = 0, post = 0;
        int32_t records = 0;
        ASSERT_TRUE(ProbeSignalFileHeader(path, &pre, &post, &records));
        // The fixture keeps plain pointers to the channels it makes and does not delete them
        // itself; they are handed over to the system by AddChannel.
        file = new ZTChannel(system.get(), path, 0, records, pre, post);
        ASSERT_TRUE(file->SetNumber(2));
        ASSERT_TRUE(system->AddChannel(file, ZTSystem::kNoView, false));
        inactive = new ZTChannel();
        ASSERT_TRUE(inactive->SetNumber(3));
        ASSERT_TRUE(system->AddChannel(inactive, ZTSystem::kNoView, false));
        system->SetStatusWord(0x1A);

        // Opened after the channels were added, so the display starts with three traces in the
        // system's order; that of the inactive channel is hidden.
        display = Open<ZTDisplay>();
        ASSERT_EQ(display->GetTraceList().size(), 3u);
        ASSERT_FALSE(Trace(2)->IsShown());
        // Spreads the two shown traces so that their zero lines lie on different rows. EmptyY
        // depends on the gap between them.
        display->OnArrangeChannels();
    }

    void TearDown() override
    {
        // Displays leave the document and are deleted while the system still exists. Only then is
        // the board closed, and the services are taken away last.
        for (ZTDisplay* d : displays) {
            d->detachFromDocument();
            delete d;
        }
        board.Close();
        ZTSetViewServices(nullptr);
        ZTSetSystemServices(nullptr);
    }

    // Makes a view of the given class, attaches it to the system before OnCreate so that it can
    // find its document, and records it for TearDown. The plot gets its size directly, without a
    // shown window.
    template <class View> View* Open()
    {
        auto* d = new View();
        system->addView(d);
        d->OnCreate();
        // The height comes first, then the width.
        d->ResizePlot(kHeight, kWidth, nullptr);
        d->SetTimeBase(10e-6f);
        d->ApplyTimeBase();
        // Set after the time base, so the left edge is exact whatever the rescaling did to it. The
        // window then runs from -50 to 50 us at 0.2 us per pixel: time 0 is column 250 and 30 us
        // is column 400.
        d->SetLeftTime(-50e-6);
        displays.push_back(d);
        return d;
    }

    // A wrong index throws through at() instead of reading past the list.
    ZTTrace* Trace(int i) const { return display->GetTraceList().at(static_cast<size_t>(i)); }
    ZTChannel* Card() const { return system->GetChannelAt(0); }
    int ZeroRow(const ZTTrace* t) const { return t->ValueToY(0.0); }
    // A point on nothing: away from both zero lines, the cursors and the trigger column.
    static constexpr int kEmptyX = 400;
    // Reads traces 0 and 1, so it can only be used while the display has both, and it gives a free
    // row only while their zero lines are well apart.
    int EmptyY() const { return (ZeroRow(Trace(0)) + ZeroRow(Trace(1))) / 2; }
    // Building a menu is not a plain query: a hit on a zero line also makes that trace the context
    // trace and selects its channel. Later commands depend on which menu was built last.
    ZTDisplayContextMenu ChannelMenu(int trace) { return display->BuildContextMenu(kEmptyX, ZeroRow(Trace(trace))); }
    ZTDisplayContextMenu DisplayMenu() { return display->BuildContextMenu(kEmptyX, EmptyY()); }
    // A failed ASSERT here leaves only this helper; the calling test goes on.
    void Run(CommandId id) { ASSERT_TRUE(display->runCommand(id)); }
    // Asks the display for the command's state as a menu would. The result is empty if the update
    // handler set no check mark.
    std::optional<int> Check(CommandId id)
    {
        zt::ui::CmdUI ui{id};
        EXPECT_TRUE(display->runUpdate(ui));
        return ui.check();
    }
    // If the update handler says nothing about enabling, the command counts as enabled exactly
    // when the display has a handler for it.
    bool IsEnabled(CommandId id)
    {
        zt::ui::CmdUI ui{id};
        display->runUpdate(ui);
        return ui.enabled().value_or(display->hasCommandHandler(id));
    }

    // Members are destroyed in reverse order, so the board with its channels goes before the
    // services and the directory declared ahead of it.
    zt::testkit::TempDir dir{"displaycommands"};
    Services services;
    ViewServices viewServices;
    zt::ui::RecordingUiServices ui;
    SimBoardSystem board;
    // A reference to the board's pointer, not a copy, so it sees the system that Open creates
    // later. It has to be declared after the board.
    std::unique_ptr<ZTSystem>& system = board.system;
    std::vector<int32_t> samples;
    ZTChannel* file = nullptr;
    ZTChannel* inactive = nullptr;
    ZTDisplay* display = nullptr;
    std::vector<ZTDisplay*> displays;
};

TEST_F(DisplayCommands, CursorMenuPickActsOnItsCursorAndALaterDisplayMenuPickOnATrace)
{
    // Without a trace the cursor's menu has None checked, which is tested below.
    display->DetachCursor(0);
    display->SetCursorTime(0, 30e-6); // column 400
    const ZTDisplayContextMenu cursorMenu = display->BuildContextMenu(400, EmptyY());
    ASSERT_EQ(cursorMenu.resource, ztdispmenu::kCursorMenu);
    EXPECT_EQ(cursorMenu.cursor, 0);
    EXPECT_EQ(Texts(cursorMenu.menu.get()), (std::vector<std::string>{"&None", "Ch 01", "Ch 02", "-", "&Hide"}));
    // List ids are handed out in order from 40000. The display menu uses the same numbers for its
    // channels, so an id has a meaning only together with the menu it was picked from.
    EXPECT_EQ(zt::ui::menuItemId(cursorMenu.menu.get(), 1), 40000u);
    EXPECT_EQ(zt::ui::menuItemId(cursorMenu.menu.get(), 2), 40001u);
    EXPECT_TRUE(Checked(cursorMenu.menu.get(), ztdispcmd::CursorNone));
    display->RunContextMenuCommand(cursorMenu, CommandId{40001});
    EXPECT_EQ(display->GetGraphicCursor(0)->GetTrace(), Trace(1));
    EXPECT_EQ(display->GetGraphicCursor(1)->GetTrace(), Trace(0));

    // The cursor menu is long gone: the display menu's 40001 is Ch 02's trace, and the cursors stay.
    display->HideCursor(0);
    const ZTDisplayContextMenu displayMenu = DisplayMenu();
    ASSERT_EQ(displayMenu.resource, ztdispmenu::kDisplayMenu);
    display->RunContextMenuCommand(displayMenu, CommandId{40001});
    EXPECT_FALSE(Trace(1)->IsVisible());
    EXPECT_EQ(display->GetGraphicCursor(0)->GetTrace(), nullptr); // hiding a trace lets its cursor go
    EXPECT_EQ(display->GetGraphicCursor(1)->GetTrace(), Trace(0));
    display->RunContextMenuCommand(DisplayMenu(), CommandId{40001});
    EXPECT_TRUE(Trace(1)->IsVisible());
    EXPECT_EQ(display->GetGraphicCursor(1)->GetTrace(), Trace(0));

    // The cursor menu's None and Hide act on the cursor of that menu.
    display->SetCursorTime(1, 30e-6);
    const ZTDisplayContextMenu second = display->BuildContextMenu(400, EmptyY());
    ASSERT_EQ(second.cursor, 1);
    EXPECT_TRUE(Checked(second.menu.get(), CommandId{40000}));
    display->RunContextMenuCommand(second, ztdispcmd::CursorNone);
    EXPECT_EQ(display->GetGraphicCursor(1)->GetTrace(), nullptr);
    display->RunContextMenuCommand(second, ztdispcmd::CursorHide);
    EXPECT_FALSE(display->GetGraphicCursor(1)->IsShown());
    // Outside a menu the cursor commands have nothing to act on.
    EXPECT_FALSE(display->runCommand(ztdispcmd::CursorNone));
}

TEST_F(DisplayCommands, ChannelMenuOfACardChannel)
{
    const InputRangeEntry* entry = Card()->GetCurrentRange();
    ASSERT_NE(entry, nullptr);
    // The simulated board offers both couplings at 1 MOhm and both impedances at DC.
    ASSERT_EQ(Card()->GetImpedance(), 1000000);
    ASSERT_EQ(Card()->GetCoupling(), 1);
    ASSERT_TRUE(Card()->GetCard()->AreTimeStampsAvailable());
    // Any existing path will do: the test looks at the entry's text and never picks it.
    viewServices.items = std::make_unique<ZTSendToItem>("/bin/true", "true");

    const ZTDisplayContextMenu menu = ChannelMenu(0);
    ASSERT_EQ(menu.resource, ztdispmenu::kChannelMenu);
    EXPECT_EQ(display->GetSendToChannel(), Card());
    EXPECT_EQ(display->GetContextTrace(), Trace(0));
    std::vector<std::string> expect = {"&Save Channel...", "&Hide", "-", "D&elete channel", "-", "Send &To", "-",
                                       "&Coupling", "I&mpedance", "-", "Time stamp", "-"};
    expect.insert(expect.end(), {"Ran&ge shade", "&Reference Lines", "Cross &Points", "C&olor..."});
    EXPECT_EQ(Texts(menu.menu.get()), expect);
    // The pop-up is found by its position in the menu, so items placed ahead of it would shift the
    // lookup.
    QMenu* sendTo = zt::ui::subMenu(menu.menu.get(), ztdispmenu::kSendToPosition);
    ASSERT_NE(sendTo, nullptr);
    EXPECT_EQ(Texts(sendTo), std::vector<std::string>{"true"});
    EXPECT_TRUE(Checked(menu.menu.get(), ztdispcmd::CouplingDc));
    EXPECT_FALSE(Checked(menu.menu.get(), ztdispcmd::CouplingAc));
    EXPECT_TRUE(Checked(menu.menu.get(), ztdispcmd::Impedance1M));
    EXPECT_FALSE(Enabled(menu.menu.get(), ztdispcmd::DeleteChannel));
    EXPECT_FALSE(Checked(menu.menu.get(), ztdispcmd::TimeStamp));
    // Check marks are set while a menu is built, so the change is looked for in a newly built one.
    Trace(0)->SetShowTimeStamps(true);
    EXPECT_TRUE(Checked(ChannelMenu(0).menu.get(), ztdispcmd::TimeStamp));

    // Without Send To entries the same items still come ahead of "Ran&ge shade".
    viewServices.items.reset();
    Trace(0)->SetDisplayFlag(1, 1);
    const ZTDisplayContextMenu plain = ChannelMenu(0);
    // Index 5 is "Send &To". The separators on both sides of it stay, so the expected list now has
    // two in a row.
    expect.erase(expect.begin() + 5);
    EXPECT_EQ(Texts(plain.menu.get()), expect);
    EXPECT_TRUE(Checked(plain.menu.get(), ztdispcmd::CrossPoints));
    EXPECT_FALSE(Checked(plain.menu.get(), ztdispcmd::ReferenceLines));

    // A zoom display has neither pop-up.
    display->SetZoomDisplay(true);
    const std::vector<std::string> zoom = Texts(ChannelMenu(0).menu.get());
    EXPECT_EQ(std::count(zoom.begin(), zoom.end(), "&Coupling"), 0);
    EXPECT_EQ(std::count(zoom.begin(), zoom.end(), "I&mpedance"), 0);
    // The last four items are the shade, reference lines, cross points and colour, so the shade is
    // fourth from the end whatever was left out above it.
    EXPECT_EQ(zoom[zoom.size() - 4], "Ran&ge shade");
}

TEST_F(DisplayCommands, ChannelMenuOfAFileChannelFollowsTheSystemsDeleteRule)
{
    const ZTDisplayContextMenu menu = ChannelMenu(1);
    ASSERT_EQ(menu.resource, ztdispmenu::kChannelMenu);
    EXPECT_EQ(system->GetSelectedChannel(), file); // the zero-line hit selected it
    // Compared with the system's own answer, not with a fixed value, so the menu and the Delete
    // command cannot drift apart.
    EXPECT_EQ(Enabled(menu.menu.get(), ztdispcmd::DeleteChannel), system->CanDeleteChannel(file));
    const std::vector<std::string> texts = Texts(menu.menu.get());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "&Coupling"), 0);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Time stamp"), 0);
}

TEST_F(DisplayCommands, DisplayMenuListsActiveChannelsAndHonoursTheDecimatedDisplay)
{
    Run(ztdispcmd::Grid); // grid off
    const ZTDisplayContextMenu menu = DisplayMenu();
    const std::vector<std::string> texts = Texts(menu.menu.get());
    // Guards the iterators below, which reach the eighth item.
    ASSERT_GE(texts.size(), 8u);
    // The channel list starts at the sixth item. Ch 03 is inactive and gets no entry, so a
    // separator follows Ch 02 directly.
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 5, texts.begin() + 8),
              (std::vector<std::string>{"Ch 01", "Ch 02", "-"}));
    EXPECT_TRUE(Checked(menu.menu.get(), CommandId{40000}));
    EXPECT_FALSE(Checked(menu.menu.get(), ztdispcmd::Grid));
    EXPECT_TRUE(Checked(menu.menu.get(), ztdispcmd::ZeroLines));
    EXPECT_TRUE(Enabled(menu.menu.get(), ztdispcmd::NewMathChannel));
    EXPECT_TRUE(Enabled(menu.menu.get(), ztdispcmd::LoadChannel));

    display->HideTrace(Trace(0));
    EXPECT_FALSE(Checked(DisplayMenu().menu.get(), CommandId{40000}));

    // Nothing listed: no New math channel.
    for (ZTChannel* c : {Card(), file})
        display->RemoveTraceOfChannel(c);
    // A fixed row is used because EmptyY would ask for trace 1, and only the inactive channel's
    // trace is left.
    const ZTDisplayContextMenu empty = display->BuildContextMenu(kEmptyX, 10);
    ASSERT_EQ(empty.resource, ztdispmenu::kDisplayMenu);
    EXPECT_FALSE(Enabled(empty.menu.get(), ztdispcmd::NewMathChannel));
    EXPECT_FALSE(Enabled(empty.menu.get(), ztdispcmd::ArrangeChannels));

    auto* dec = Open<ZTDecDisplay>();
    // With a shown channel in this display, an empty list cannot be the reason why New math
    // channel is disabled.
    dec->AddTraceOfChannel(file, true);
    const ZTDisplayContextMenu decMenu = dec->BuildContextMenu(kEmptyX, 10);
    ASSERT_EQ(decMenu.resource, ztdispmenu::kDisplayMenu);
    EXPECT_FALSE(Enabled(decMenu.menu.get(), ztdispcmd::NewMathChannel));
    EXPECT_FALSE(Enabled(decMenu.menu.get(), ztdispcmd::LoadChannel));
    // Load Channel there is refused with its message.
    ASSERT_TRUE(dec->runCommand(ztdispcmd::LoadChannel));
    const auto boxes = ui.callsOf(zt::ui::RecordedCall::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "In order to 'Load Channel', you \nmust be in a DMZ or Normal window.");
    // The refusal comes before the dialog; the same command on the normal display then opens it
    // once.
    EXPECT_EQ(services.openDialogs, 0);
    Run(ztdispcmd::LoadChannel);
    EXPECT_EQ(services.openDialogs, 1);
}

TEST_F(DisplayCommands, SeventyChannelsGetSeventyIdsOfTheirOwn)
{
    for (int n = 4; system->GetChannelCount() < ZTSystem::kMaxChannels; ++n) {
        auto* c = new ZTChannel(system.get(), file->GetFileName(), 0, file->GetRecordCount(), 10, 90);
        // The channels share one signal file. Numbers stop at the largest one permitted, so
        // several may end up with the same number, and ids must not depend on it.
        c->SetNumber(std::min(n, ZTChannel::kMaxChannelNumber));
        ASSERT_TRUE(system->AddChannel(c, ZTSystem::kNoView, false));
        // Added hidden, so that picking the last entry below has to turn its trace on.
        display->AddTraceOfChannel(c, false);
    }
    ASSERT_EQ(system->GetChannelCount(), 70);
    const ZTDisplayContextMenu menu = DisplayMenu();
    ASSERT_EQ(menu.listed.size(), 69u); // Ch 03 is inactive
    std::set<uint32_t> ids;
    for (int pos = ztdispmenu::kDisplayListPosition; pos < ztdispmenu::kDisplayListPosition + 69; ++pos)
        ids.insert(*zt::ui::menuItemId(menu.menu.get(), pos));
    // A set drops duplicates, so 69 entries prove that no two items share an id. It is also
    // sorted, so its ends are the lowest and highest id.
    EXPECT_EQ(ids.size(), 69u);
    EXPECT_EQ(*ids.begin(), ztdispcmd::CursorTraceFirst.value);
    EXPECT_LE(*ids.rbegin(), ztdispcmd::CursorTraceLast.value);
    // The last item reaches the last channel's trace.
    ZTTrace* last = display->FindTrace(system->GetChannelAt(69));
    ASSERT_FALSE(last->IsVisible());
    display->RunContextMenuCommand(menu, CommandId{*ids.rbegin()});
    EXPECT_TRUE(last->IsVisible());

    // No other command of the display, its menus or the program's frames uses the range.
    for (uint32_t id = ztdispcmd::CursorTraceFirst.value; id <= ztdispcmd::CursorTraceLast.value; ++id) {
        EXPECT_FALSE(display->hasCommandHandler(CommandId{id})) << id;
        EXPECT_FALSE(system->hasCommandHandler(CommandId{id})) << id;
    }
    // The static menu tables are checked too: an item with an id in this range would be taken for
    // a pick from the channel list.
    for (const auto& items : {ZTChannelMenuItems(), ZTDisplayMenuItems(), ZTCursorMenuItems()})
        for (const zt::ui::MenuItem& item : items)
            EXPECT_FALSE(item.id.value >= ztdispcmd::CursorTraceFirst.value &&
                         item.id.value <= ztdispcmd::CursorTraceLast.value);
}

TEST_F(DisplayCommands, TraceCommandsActOnTheContextTrace)
{
    // Without a context trace Save Channel takes the system's first channel.
    display->BuildContextMenu(kEmptyX, EmptyY());
    Run(ztdispcmd::SaveChannel);
    ASSERT_EQ(services.saved.size(), 1u);
    EXPECT_EQ(services.saved[0], Card());

    const ZTDisplayContextMenu menu = ChannelMenu(1);
    display->RunContextMenuCommand(menu, ztdispcmd::SaveChannel);
    ASSERT_EQ(services.saved.size(), 2u);
    EXPECT_EQ(services.saved[1], file);

    // Colour, cancelled: the colour stays, the views still hear of it.
    HintView listener;
    system->addView(&listener);
    const uint32_t colour = file->GetColor();
    // The recorder gives this answer to the next colour dialog; an empty one means Cancel.
    ui.answerColor(std::nullopt);
    display->RunContextMenuCommand(menu, ztdispcmd::TraceColor);
    EXPECT_EQ(file->GetColor(), colour);
    EXPECT_EQ(std::count(listener.hints.begin(), listener.hints.end(), ZT_HINT_COLOR_CHANGED), 1);
    // Leaves before the second colour change, so its hints belong to the cancelled dialog alone.
    listener.detachFromDocument();
    EXPECT_EQ(ui.callsOf(zt::ui::RecordedCall::Kind::ChooseColor).size(), 1u);
    ui.answerColor(0x123456);
    display->RunContextMenuCommand(menu, ztdispcmd::TraceColor);
    EXPECT_EQ(file->GetColor(), 0x123456u);

    // Pairs a command with the trace state it should flip, so one loop can test them alike.
    struct Toggle {
        CommandId id;
        std::function<bool(const ZTTrace*)> read;
    };
    const Toggle toggles[] = {
        {ztdispcmd::ReferenceLines, [](const ZTTrace* t) { return t->GetDisplayFlag(0) != 0; }},
        {ztdispcmd::CrossPoints, [](const ZTTrace* t) { return t->GetDisplayFlag(1) != 0; }},
        {ztdispcmd::RangeShade, [](const ZTTrace* t) { return t->GetDisplayFlag(2) != 0; }},
        {ztdispcmd::TimeStamp, [](const ZTTrace* t) { return t->GetShowTimeStamps(); }},
    };
    // Each command runs twice from the same menu: on, then off again. Trace 0 is read as well, to
    // show that the pick stays with the menu's trace.
    for (const Toggle& t : toggles) {
        display->RunContextMenuCommand(menu, t.id);
        EXPECT_TRUE(t.read(Trace(1))) << t.id.value;
        EXPECT_FALSE(t.read(Trace(0))) << t.id.value;
        display->RunContextMenuCommand(menu, t.id);
        EXPECT_FALSE(t.read(Trace(1))) << t.id.value;
    }
    // Range shade refreshes the channel's bar and the multi-channel bar.
    EXPECT_EQ(services.bars.pageUpdates, 2);
    // Range shade ran once in each direction, which makes two; the other toggles add nothing to
    // either count.
    EXPECT_EQ(services.compositeRefreshes, 2);

    display->RunContextMenuCommand(menu, ztdispcmd::HideTrace);
    EXPECT_FALSE(Trace(1)->IsVisible());
}

TEST_F(DisplayCommands, TraceCommandsWithoutAContextTraceGoOnToTheDocument)
{
    display->BuildContextMenu(kEmptyX, EmptyY()); // nothing under the mouse
    // The handler is reported as absent, not merely disabled. That is what lets the router pass
    // the command on to the system.
    EXPECT_FALSE(display->hasCommandHandler(ztdispcmd::TraceColor));
    EXPECT_TRUE(display->hasCommandHandler(ztdispcmd::SaveChannel));
    system->SetSelectedChannel(file);
    // The router asks its targets in the order given, display first. The system's version then
    // colours the selected channel, set just above.
    zt::ui::StaticRouter route({display, system.get()});
    ui.answerColor(0x00AB00);
    EXPECT_TRUE(route.execute(ztdispcmd::TraceColor));
    EXPECT_EQ(file->GetColor(), 0x00AB00u);
    // With a trace under the mouse the display takes it.
    display->BuildContextMenu(kEmptyX, ZeroRow(Trace(0)));
    ui.answerColor(0x0000CD);
    EXPECT_TRUE(route.execute(ztdispcmd::TraceColor));
    EXPECT_EQ(Card()->GetColor(), 0x0000CDu);
    // The system still has a channel of its own to colour, so the unchanged file colour shows that
    // the command stopped at the display.
    EXPECT_EQ(file->GetColor(), 0x00AB00u);
}

TEST_F(DisplayCommands, SendToFromTheChannelMenuSendsThatChannel)
{
    // Points temporary files at the test's own directory while this scope lasts.
    zt::testkit::ScopedEnv tmp{"TMPDIR", dir.path().string()};
    const std::filesystem::path target = dir.path() / "inbox";
    std::filesystem::create_directories(target);
    viewServices.items = std::make_unique<ZTSendToItem>(target.string(), "inbox");
    const ZTDisplayContextMenu menu = ChannelMenu(1);
    ASSERT_TRUE(Enabled(menu.menu.get(), ztsendto::First));
    // A later menu elsewhere does not change which channel goes.
    display->BuildContextMenu(kEmptyX, EmptyY());
    // The channel is taken from the menu passed in. Taken from the display's current context,
    // which the later menu has emptied, Ch 02 would not be sent.
    display->RunContextMenuCommand(menu, ztsendto::First);
    EXPECT_TRUE(std::filesystem::is_regular_file(target / "ZTW_Ch_02.sig"));
    EXPECT_FALSE(std::filesystem::exists(target / "ZTW_Ch_01.sig"));
}

TEST_F(DisplayCommands, InputCommandsSetTheCardChannelAndRefreshItsPages)
{
    const ZTDisplayContextMenu menu = ChannelMenu(0);
    display->RunContextMenuCommand(menu, ztdispcmd::Impedance50);
    EXPECT_EQ(Card()->GetImpedance(), 50);
    // Each input command refreshes the pages once, so the four picks in this test add up to 4.
    EXPECT_EQ(services.bars.pageUpdates, 1);
    EXPECT_EQ(services.compositeRefreshes, 1);
    display->RunContextMenuCommand(menu, ztdispcmd::CouplingAc);
    EXPECT_EQ(Card()->GetCoupling(), 2);
    // The next menu shows the new state.
    const ZTDisplayContextMenu again = ChannelMenu(0);
    // (The 50 Ohm AC entry may offer one of each only; what is offered shows the new state.)
    for (CommandId id : {ztdispcmd::Impedance50, ztdispcmd::CouplingAc}) {
        // An item that is not offered would read as unchecked, so the check mark is tested only
        // where the item exists.
        if (zt::ui::findMenuAction(again.menu.get(), id)) {
            EXPECT_TRUE(Checked(again.menu.get(), id)) << id.value;
        }
    }
    display->RunContextMenuCommand(again, ztdispcmd::Impedance1M);
    display->RunContextMenuCommand(again, ztdispcmd::CouplingDc);
    EXPECT_EQ(Card()->GetImpedance(), 1000000);
    EXPECT_EQ(Card()->GetCoupling(), 1);
    EXPECT_EQ(services.bars.pageUpdates, 4);

    // Delete in the channel menu is the system's Delete of the selected channel.
    ui.answerBox(zt::ui::IDYES);
    // Building the menu on trace 1 also selects the file channel, which is the one Delete removes
    // after the box is answered with Yes.
    display->RunContextMenuCommand(ChannelMenu(1), ztdispcmd::DeleteChannel);
    EXPECT_EQ(system->GetChannelIndex(file), -1);
    EXPECT_EQ(display->FindTrace(file), nullptr);
}

TEST_F(DisplayCommands, DisplayCommandsToggleAndRefresh)
{
    // Persistence 0 <-> infinite; Erase only while it is on.
    EXPECT_EQ(Check(ztdispcmd::Persistence), 0);
    EXPECT_FALSE(IsEnabled(ztdispcmd::EraseDisplay));
    Run(ztdispcmd::Persistence);
    EXPECT_EQ(display->GetPersistence(), ZTView::kPersistInfinite);
    EXPECT_EQ(Check(ztdispcmd::Persistence), 1);
    EXPECT_TRUE(IsEnabled(ztdispcmd::EraseDisplay));
    // Taken after persistence was switched on, so only the rebuilds from here on count: one for
    // switching it off and one for hiding the grid.
    const int rebuilds = display->GetBackgroundRebuilds();
    Run(ztdispcmd::Persistence);
    EXPECT_EQ(display->GetPersistence(), 0);
    EXPECT_EQ(display->GetBackgroundRebuilds(), rebuilds + 1);
    EXPECT_FALSE(IsEnabled(ztdispcmd::EraseDisplay));

    Run(ztdispcmd::Grid);
    EXPECT_FALSE(display->IsGridShown());
    EXPECT_EQ(display->GetBackgroundRebuilds(), rebuilds + 2);
    Run(ztdispcmd::Grid);
    EXPECT_TRUE(display->IsGridShown());
    Run(ztdispcmd::TriggerLines);
    EXPECT_FALSE(display->GetTriggerLines());
    Run(ztdispcmd::ZeroLines);
    EXPECT_FALSE(display->GetZeroLines());
    Run(ztdispcmd::ZeroLines);
    EXPECT_TRUE(display->GetZeroLines());

    Run(ztdispcmd::CenterPositions);
    EXPECT_EQ(Trace(0)->GetPosition(), 0.0);
    EXPECT_EQ(Trace(1)->GetPosition(), 0.0);

    // The dialog double declines, so only the request is recorded and no channel is added.
    Run(ztdispcmd::NewMathChannel);
    EXPECT_EQ(services.newDialogs, std::vector<uint32_t>{1u});
}

// Three shown traces of 8 divisions: -2.667, 0 and 2.667 from head to tail, and the zero lines
// are drawn on those rows.
TEST_F(DisplayCommands, ArrangeSharesTheHeightAndDrawsTheZeroLinesThere)
{
    auto* second = new ZTChannel(system.get(), file->GetFileName(), 0, file->GetRecordCount(), 10, 90);
    ASSERT_TRUE(second->SetNumber(4));
    ASSERT_TRUE(system->AddChannel(second, ZTSystem::kNoView, false));
    display->AddTraceOfChannel(second, true);
    // Trace 2 belongs to the inactive channel and is left out. The others start at the same
    // position, so the spread below can only come from the arrange command.
    for (int i : {0, 1, 3})
        Trace(i)->SetPosition(1.0);
    Run(ztdispcmd::ArrangeChannels);
    // Three traces share 8 divisions in slots of 8/3, each trace in the middle of its slot: -8/3,
    // 0 and 8/3.
    EXPECT_NEAR(Trace(0)->GetPosition(), -8.0 / 3.0, 1e-9);
    EXPECT_NEAR(Trace(1)->GetPosition(), 0.0, 1e-9);
    EXPECT_NEAR(Trace(3)->GetPosition(), 8.0 / 3.0, 1e-9);
    EXPECT_EQ(display->GetVertPosition(), 0);

    // Rows of the zero lines: 200 + p x 50.
    zt::gdi::Dc dc;
    zt::gdi::Bitmap bitmap;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&dc, kWidth, kHeight));
    dc.SelectObject(&bitmap);
    zt::gdi::Brush fill(0x460000);
    // The whole bitmap gets a known background first, so the pixel counts below do not depend on
    // what a new bitmap contains.
    dc.FillRect(zt::gdi::RECT{0, 0, kWidth, kHeight}, &fill);
    display->DrawTraces(&dc);
    display->DrawOverlay(&dc);
    // The DC is released before the bitmap is turned into an image, so drawing has ended by the
    // time the pixels are read.
    dc.DeleteDC();
    const QImage image = bitmap.toImage().convertToFormat(QImage::Format_RGB32);
    // Counts the pixels of a row that have exactly the channel's colour. Both sides are masked to
    // 24 bits, so alpha does not matter.
    auto inColour = [&image](int row, const ZTTrace* trace) {
        const QRgb colour = ToRgb(ZTDisplay::ChannelOf(trace)->GetColor()) & 0xFFFFFFu;
        int n = 0;
        for (int x = 0; x < kWidth; ++x)
            n += (image.pixel(x, row) & 0xFFFFFFu) == colour;
        return n;
    };
    for (int i : {0, 1, 3}) {
        const int row = Trace(i)->ValueToY(0.0);
        // Positions grow downwards here: -8/3 x 50 is about -133, which puts the first line near
        // row 67. One row is allowed for rounding.
        EXPECT_NEAR(row, 200 + Trace(i)->GetPosition() * 50, 1.0);
        // A dash-dot line across the plot in the channel's colour, and nothing of it a little below.
        EXPECT_GT(inColour(row, Trace(i)), kWidth / 4) << "no zero line on row " << row;
        EXPECT_LT(inColour(row + 20, Trace(i)), kWidth / 10) << row + 20;
    }
}

// The menu opened by a right click on the plot, tracked for real and picked with the keyboard.
TEST_F(DisplayCommands, RightClickOnAZeroLineOpensTheChannelMenu)
{
    display->show();
    // The plot is the viewport, so frame and scroll bars are added to the size asked for. They can
    // change as the layout settles, hence several rounds with events processed in between.
    for (int i = 0; i < 3; ++i) {
        const QSize extra = display->size() - display->viewport()->size();
        display->resize(QSize(kWidth, kHeight) + extra);
        QApplication::processEvents();
    }
    ASSERT_EQ(display->GetPlotHeightPx(), kHeight);
    const QPoint at(kEmptyX, ZeroRow(Trace(1)));
    std::vector<std::string> shown;
    // Queued before the click, because the menu runs its own event loop inside sendEvent. The
    // timer fires in that loop, while the menu is open.
    QTimer::singleShot(0, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Leaves only the lambda if no menu is open; the list of texts then stays empty and the
        // test stops further down.
        ASSERT_NE(popup, nullptr);
        shown = Texts(popup);
        popup->setActiveAction(zt::ui::findMenuAction(popup, ztdispcmd::ReferenceLines));
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // Return picks the active item and closes the menu, which lets the outer sendEvent come
        // back.
        QApplication::sendEvent(popup, &key);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, display->viewport()->mapToGlobal(at));
    QApplication::sendEvent(display->viewport(), &event);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), "&Save Channel...");
    EXPECT_TRUE(Trace(1)->GetDisplayFlag(0) != 0);
    EXPECT_FALSE(Trace(0)->GetDisplayFlag(0) != 0);

    // No menu while a mouse mode runs.
    display->SetMouseMode(3);
    // Resource 0 means that no menu was built, although the point is on a zero line that opened
    // one before.
    EXPECT_EQ(display->BuildContextMenu(kEmptyX, ZeroRow(Trace(1))).resource, 0);
    display->SetMouseMode(0);
}

} // namespace
