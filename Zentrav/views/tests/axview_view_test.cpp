// The spectrum view with the real spectrum display control and signal-file sources: the container
// follows the trace list, the duplicate refusal, closing when empty, the view without a control,
// the span and centre clamps, the commands, the control's events and the worker's notices.
#include "axview_fixture.h"
#include "model/engunits.h"

#include "vorngraphic.h"

using namespace axtest;

namespace {

// The tests share one pattern: NewView opens a view, NewSineChannel supplies a source, Add puts a
// trace of it in the view, and Compute has to succeed before a test looks at the control's
// graphics. Messages, beeps and bar updates are recorded rather than shown, so a test clears or
// snapshots those records just before the step it measures. Work that is posted rather than done
// at once is run by processAll or pumpUntil before the result is checked.
class AxViewTest : public AxFixture {};

// A cursor object as the control hands it to its event sink.
class FakeCursor final : public zt::com::Object<FakeCursor, IVistrelCursor> {
public:
    double position = 0;
    bool visible = true;
    // What get_Value answers. A failure code here stands for a cursor that has no value to give.
    HRESULT valueAnswer = S_OK;
    double value = 0;
    std::uint32_t colour = 0;

    HRESULT get_Position(double* p) override { return *p = position, S_OK; }
    HRESULT get_PositionString(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Value(double* p) override
    {
        // On failure the output is left unwritten, so a caller that ignores the result reads
        // whatever it had in its variable.
        if (FAILED(valueAnswer))
            return valueAnswer;
        *p = value;
        return S_OK;
    }
    HRESULT get_ValueString(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Visible(VARIANT_BOOL* p) override { return *p = visible ? VARIANT_TRUE : VARIANT_FALSE, S_OK; }
    HRESULT get_Color(std::uint32_t* p) override { return *p = colour, S_OK; }
    // S_FALSE is a success code, so a caller testing only with FAILED has to check the pointer for
    // null as well.
    HRESULT get_Graphic(IVornGraphic** pp) override { return *pp = nullptr, S_FALSE; }
    HRESULT GetTypeInfoCount(std::uint32_t* n) override { return *n = 0, S_OK; }
    HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, std::uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
    // Late-bound access is refused, so the properties above can be read only through the
    // IVistrelCursor interface, although the tests pass the object as a plain IDispatch.
    HRESULT Invoke(DISPID, REFIID, LCID, std::uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, std::uint32_t*) override
    {
        return E_NOTIMPL;
    }
};

// A dispatch object that is no cursor.
class NotACursor final : public zt::com::Object<NotACursor, IDispatch> {
public:
    HRESULT GetTypeInfoCount(std::uint32_t* n) override { return *n = 0, S_OK; }
    HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, std::uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
    // Being a valid, non-null dispatch pointer, the object gets past a null check; only asking for
    // the cursor interface can tell it apart.
    HRESULT Invoke(DISPID, REFIID, LCID, std::uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, std::uint32_t*) override
    {
        return E_NOTIMPL;
    }
};

// Returns the IUnknown of each graphic's buffer in container order. COM guarantees pointer
// equality for one object only on IUnknown, so the results can be compared with DataIdentity.
std::vector<ComPtr<IUnknown>> ContainerItems(IVornGraphics* g)
{
    std::vector<ComPtr<IUnknown>> out;
    // Container indices start at 1 and no count is asked for: the walk ends at the first index
    // that fails or yields no item.
    for (int32_t i = 1;; ++i) {
        ComPtr<IVornGraphic> item;
        if (FAILED(g->get_Item(i, item.put())) || !item)
            break;
        ComPtr<IVornBuffer> b;
        item->get_Buffer(b.put());
        ComPtr<IUnknown> u;
        if (b)
            b->QueryInterface(IID_IUnknown, u.putVoid());
        // An item without a buffer still adds a null entry, so positions in the result keep
        // matching positions in the container.
        out.push_back(u);
    }
    return out;
}

} // namespace

// Removes the middle of three traces and adds a fourth, so the expected order is first, third,
// new. A container that kept the old slot or put the new item in the gap would fail the comparison
// by position.
TEST_F(AxViewTest, ContainerItemsFollowTheTraceListAfterRemovalsAndAdditions)
{
    ZTAxView* view = NewView();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->GetControlItem(), nullptr);
    ZTChannel* a = NewSineChannel(1, 16);
    ZTChannel* b = NewSineChannel(2, 32);
    ZTChannel* c = NewSineChannel(3, 64);
    ZTChannel* d = NewSineChannel(4, 8);
    CAxTrace* ta = Add(view, a);
    CAxTrace* tb = Add(view, b);
    CAxTrace* tc = Add(view, c);
    // Each trace gets its spectrum before the removal, so the removed one has a graphic to take
    // out of the container.
    for (CAxTrace* t : {ta, tb, tc})
        ASSERT_TRUE(Compute(view, t));
    view->RemoveTrace(tb);
    CAxTrace* td = Add(view, d);
    ASSERT_TRUE(Compute(view, td));
    view->Feed();

    ComPtr<IVornGraphics> g = GraphicsOf(view);
    ASSERT_TRUE(g);
    const std::vector<ComPtr<IUnknown>> items = ContainerItems(g.get());
    // Fatal on purpose: the three lines below index the vector.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].get(), DataIdentity(ta).get());
    EXPECT_EQ(items[1].get(), DataIdentity(tc).get());
    EXPECT_EQ(items[2].get(), DataIdentity(td).get());
    EXPECT_EQ(view->GetTraces(), (std::vector<CAxTrace*>{ta, tc, td}));
    EXPECT_EQ(view->GetName(), "NoCard:FFT1");
    EXPECT_EQ(view->GetViewName(), "FFT1");
    // Three additions, one removal and one more addition leave this count at one, so additions do
    // not touch it.
    EXPECT_EQ(ZTAxDefaultBars().GetCounts().channelBarsRemoved, 1);
}

TEST_F(AxViewTest, ASecondTraceOfOneSourceIsRefusedWhileAnotherViewTakesIt)
{
    ZTAxView* first = NewView();
    ZTAxView* second = NewView();
    ASSERT_TRUE(first && second);
    ZTChannel* a = NewSineChannel(1, 16);
    ASSERT_NE(Add(first, a), nullptr);
    // Drops whatever the set-up recorded, so the box list below holds just the refusal.
    ui.clear();

    EXPECT_EQ(Add(first, a), nullptr);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{
                           "Ch 01 is already in target window: sine1.sig !\nSelect another channel or target window."}));
    EXPECT_EQ(first->GetTraces().size(), 1u);

    CAxTrace* other = Add(second, a);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->GetSourceChannel(), a);
    // Still the one box from the refusal: the second view took the same channel without a message,
    // so the duplicate check is made per view.
    EXPECT_EQ(Boxes().size(), 1u);
}

// Sends the removal as a hint to the views, naming the first channel, then checks whether the
// frame survived. With one trace and the flag set it closes; with the flag cleared, or with a
// second trace left, it stays.
TEST_F(AxViewTest, RemovingTheLastTraceClosesTheFrameUnlessCloseWhenEmptyIsCleared)
{
    struct Case {
        const char* name;
        bool closeWhenEmpty;
        int traces;
        bool closes;
    } cases[] = {
        {"last trace, flag set", true, 1, true},
        {"last trace, flag cleared", false, 1, false},
        {"one of two traces", true, 2, false},
    };
    // Runs on across the cases, so no two channels in this test share a number.
    int number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZTAxView* view = NewView();
        ASSERT_NE(view, nullptr);
        std::vector<ZTChannel*> channels;
        for (int i = 0; i < c.traces; ++i) {
            channels.push_back(NewSineChannel(number++, 16));
            ASSERT_NE(Add(view, channels.back()), nullptr);
        }
        view->SetCloseWhenEmpty(c.closeWhenEmpty);
        system->UpdateAllViews(ZT_HINT_REMOVE_SPECTRUM_TRACE, channels.front());
        processAll();
        EXPECT_EQ(IsOpen(view), !c.closes);
        // The view's getters are called only while it is open, since a closed view may be gone.
        if (IsOpen(view)) {
            EXPECT_EQ(view->GetTraces().size(), static_cast<size_t>(c.traces - 1));
            // In the second case this turns the flag from false back to true: clearing it holds
            // for one removal only.
            EXPECT_TRUE(view->GetCloseWhenEmpty()) << "the flag is set again after each removal";
        }
    }
}

// Neither trace is computed, so the container has nothing for the first one; removing its channel
// must still shorten the trace list and leave the second trace in place.
TEST_F(AxViewTest, ARemovedChannelTakesItsTraceEvenWithoutAControlSide)
{
    ZTAxView* view = NewView();
    ZTChannel* a = NewSineChannel(1, 16);
    ZTChannel* b = NewSineChannel(2, 16);
    Add(view, a);
    Add(view, b);
    // No spectrum was computed, so there is no graphic to remove: the trace still goes with its channel.
    system->RemoveChannel(a);
    processAll();
    ASSERT_EQ(view->GetTraces().size(), 1u);
    EXPECT_EQ(view->GetTraces()[0]->GetSourceChannel(), b);
}

// Makes creation of the control fail, then runs setters, commands, a computation and a feed on the
// view. The getters must give the same fixed defaults before and after, and the frame must still
// close normally.
TEST_F(AxViewTest, WithoutTheControlTheViewStaysEmptyAndEveryOperationIsANoOp)
{
    const std::optional<zt::com::ClassRow> row = zt::com::findClassRow(zt::vistrel::CLSID_Vistrel);
    ASSERT_TRUE(row);
    // A copy of the real row that differs only in the file name, so the class is still listed but
    // its library cannot be loaded.
    zt::com::ClassRow missing = *row;
    missing.file = "libvistrel-missing.so";
    ZTAxView* view = nullptr;
    {
        // The table is the process's: it gets its row back whatever happens here.
        struct Restore {
            zt::com::ClassRow row;
            // Runs at the end of the block, also when the assertion below returns early, so later
            // tests find the real control again.
            ~Restore() { zt::com::addClassRow(row); }
        } restore{*row};
        ASSERT_EQ(zt::com::addClassRow(missing), S_OK);
        // Only the creation of the view needs the broken row; everything after the block runs with
        // the table restored.
        view = NewView();
    }
    ASSERT_NE(view, nullptr);
    processAll();

    EXPECT_EQ(view->GetControlItem(), nullptr);
    EXPECT_EQ(view->GetSink(), nullptr);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{ZTAxView::kNotRegisteredText}));

    // Each getter's result is widened to double so that one table can hold limits, colours and
    // flags alike.
    struct Getter {
        const char* name;
        std::function<double()> get;
        double expected;
    } getters[] = {
        {"vertical minimum", [&] { return view->GetVerticalMinimum(); }, 0},
        {"vertical maximum", [&] { return view->GetVerticalMaximum(); }, 1},
        {"horizontal span", [&] { return view->GetHorizontalSpan(); }, 1},
        {"horizontal centre", [&] { return view->GetHorizontalCenter(); }, 0.5},
        {"back colour", [&] { return double(view->GetBackColor()); }, 0},
        {"grid colour", [&] { return double(view->GetGridColor()); }, 0},
        {"grid visible", [&] { return double(view->GetGridVisible()); }, 1},
    };
    // Called twice, before and after the setters, with the same expected values.
    auto checkGetters = [&] {
        for (const Getter& g : getters)
            EXPECT_EQ(g.get(), g.expected) << g.name;
    };
    checkGetters();

    // Each value set here differs from the default in the table, for example a span of 1234
    // against 1, so a setter that stored its argument would show in the second check.
    view->SetVerticalMinimum(-50);
    view->SetVerticalMaximum(10);
    view->SetHorizontalSpan(1234);
    view->SetHorizontalCenter(99);
    view->SetBackColor(0xFF);
    view->SetGridColor(0xFF00);
    view->SetGridVisible(0);
    for (zt::ui::CommandId id : {ztaxcmd::ZoomIn, ztaxcmd::ZoomOut, ztaxcmd::Cursor1, ztaxcmd::Cursor2,
                                 ztaxcmd::TrackMode, ztaxcmd::OverdrawMode, ztaxcmd::EraseDisplay})
        view->runCommand(id);
    EXPECT_EQ(view->GetPersistenceTime(), 0);
    ZTChannel* a = NewSineChannel(1, 16);
    CAxTrace* t = Add(view, a);
    ASSERT_NE(t, nullptr);
    // The trace's own buffer computes without the control. Waiting for data matters: a feed with
    // nothing to show would prove little.
    t->GetFFTBuffer()->Request(++sequence);
    ASSERT_TRUE(pumpUntil([&] { return t->HasData(); }));
    // Taken after the data has arrived and right before the feed, so any later difference comes
    // from the feed and redraw calls.
    const ZTAxRecordingBars::Counts counts = ZTAxDefaultBars().GetCounts();
    const int feeds = view->GetFeedCount();
    view->Feed();
    view->RedrawNow();
    processAll();
    EXPECT_EQ(view->GetFeedCount(), feeds);
    EXPECT_EQ(ZTAxDefaultBars().GetCounts().watchTreeRedraws, counts.watchTreeRedraws);
    EXPECT_EQ(ZTAxDefaultBars().GetCounts().pageUpdates, counts.pageUpdates);
    EXPECT_EQ(view->GetStatusBar()->GetSpanText(), "");
    checkGetters();
    // The span and centre set above were far outside the defaults, yet without a control there is
    // no clamp to beep about.
    EXPECT_EQ(CountBeeps(), 0);
    EXPECT_EQ(Boxes().size(), 1u) << "the message comes once";

    auto* frame = dynamic_cast<zt::ui::ChildFrame*>(view->frame());
    ASSERT_NE(frame, nullptr);
    frame->close();
    processAll();
    EXPECT_FALSE(IsOpen(view));
}

// Fixes the axis at 0 to 50000 with 1024 points, so the widest span is 50000 and the narrowest is
// ten bins: 10 * 50000 / 1024 = 488.28125. Spans outside that range are clamped with a beep, but
// only while the trace is shown.
TEST_F(AxViewTest, ScaleSettersClampToTheSpectrumWithOneBeepPerClamp)
{
    ZTAxView* view = NewView();
    ZTChannel* a = NewSineChannel(1, 16);
    CAxTrace* t = Add(view, a, 1024);
    ASSERT_TRUE(Compute(view, t));
    // The expected narrowest span is worked out from this number of points.
    ASSERT_EQ(t->GetNumPoint(), 1024);
    ComPtr<IVornGraphics> g = GraphicsOf(view);
    ASSERT_TRUE(g);
    // A spectrum of 0 to 50 kHz: what a signal sampled at 100 kHz gives.
    {
        ComPtr<IStream> s = t->GetFFTBuffer()->MarshalDataBuffer();
        ComPtr<IVornBuffer> data;
        // CoGetInterfaceAndReleaseStream releases the stream itself, so ownership is given up with
        // detach; keeping it in the ComPtr would release it twice.
        ASSERT_EQ(CoGetInterfaceAndReleaseStream(s.detach(), IID_IVornBuffer, data.putVoid()), S_OK);
        data->put_Start(0);
        data->put_Finish(50000);
        // The container's window is set to the same range as the data, so that it starts out
        // showing the whole spectrum.
        g->put_Start(0);
        g->put_Finish(50000);
    }
    // The starting values fail the condition below, so a getter that writes nothing cannot pass
    // for a finished set-up.
    double start = -1, finish = -1, startPos = 0, finishPos = 0;
    // The spectrum's worker may be publishing a result: its graphic then takes no part for a moment.
    axtest::pumpUntil([&] {
        g->get_Start(&start);
        g->get_Finish(&finish);
        g->get_GraphicsStartPos(&startPos);
        g->get_GraphicsFinishPos(&finishPos);
        // Positions -0.5 and 0.5 are the two edges of the window: the graphic fills it exactly.
        // The result of the wait is not used, because the assertions after it name the value that
        // is wrong.
        return start == 0.0 && finish == 50000.0 && startPos == -0.5 && finishPos == 0.5;
    });
    ASSERT_EQ(start, 0.0);
    ASSERT_EQ(finish, 50000.0);
    ASSERT_EQ(startPos, -0.5);
    ASSERT_EQ(finishPos, 0.5);

    // A span change keeps the centre at 25000, so the expected start is 25000 less half the
    // resulting span: 25000 - 5000 = 20000 for a span of 10000. With the trace hidden, 80000 is
    // taken as it is and the start becomes 25000 - 40000 = -15000.
    struct Case {
        const char* name;
        bool shown;
        double span;
        int beeps;
        double shownSpan;
        double shownStart;
    } cases[] = {
        {"wider than the spectrum", true, 80000, 1, 50000, 0},
        {"narrower than ten bins", true, 100, 1, 488.28125, 25000 - 488.28125 / 2},
        {"inside the limits", true, 10000, 0, 10000, 20000},
        {"hidden trace: wide span taken", false, 80000, 0, 80000, -15000},
        {"hidden trace: narrow span taken", false, 100, 0, 100, 24950},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset each case would start from the window left by the one before, and the
        // centre could differ.
        g->put_Start(0); // back to the whole spectrum
        g->put_Finish(50000);
        if (c.shown)
            view->ShowTrace(t);
        else
            view->HideTrace(t);
        // Cleared after the show or hide step, so only beeps from setting the span are counted.
        ui.clear();
        view->SetHorizontalSpan(c.span);
        EXPECT_EQ(CountBeeps(), c.beeps);
        EXPECT_NEAR(view->GetHorizontalSpan(), c.shownSpan, 1e-6);
        EXPECT_NEAR(view->GetHorizontalCenter(), 25000, 1e-6);
        g->get_Start(&start);
        EXPECT_NEAR(start, c.shownStart, 1e-6);
    }

    // The centre keeps half the narrowest span from the spectrum's start; the span is then clamped
    // again at the new centre, so the window ends at 0 Hz.
    view->ShowTrace(t);
    // Inside the limits, yet too wide for the new centre: 244.140625 - 500 would start the window
    // below 0. This is what brings the second beep.
    view->SetHorizontalSpan(1000);
    ui.clear();
    view->SetHorizontalCenter(0);
    EXPECT_EQ(CountBeeps(), 2);
    // Half of the narrowest span: 5 * 48.828125 = 244.140625, the lowest centre at which a ten-bin
    // window still starts at 0.
    EXPECT_NEAR(view->GetHorizontalCenter(), 50000 * 5.0 / 1024, 1e-6);
    EXPECT_NEAR(view->GetHorizontalSpan(), 50000 * 10.0 / 1024, 1e-6);
    g->get_Start(&start);
    EXPECT_NEAR(start, 0, 1e-6);
}

// Runs the commands through the view and checks each step twice: on the control itself, and in the
// state the view gives the menu item.
TEST_F(AxViewTest, CommandsAndTheirStates)
{
    ZTAxView* view = NewView();
    ZTChannel* a = NewSineChannel(1, 16);
    CAxTrace* t = Add(view, a);
    ASSERT_TRUE(Compute(view, t));
    // Reads the control directly, so a view that only remembered its own state would not pass.
    CVistrelWrapper control(view->GetControlItem()->GetDispatch().get());
    // Runs the view's update handler for one command and returns what it set. It also fails the
    // test if the view does not handle that command.
    auto state = [&](zt::ui::CommandId id) {
        zt::ui::CmdUI ui(id);
        EXPECT_TRUE(view->runUpdate(ui));
        return ui;
    };

    // Giving the same zoom command again returns the mouse mode to 0, while the other zoom command
    // switches straight over, as in the last two steps from 1 to 2. The two checks are therefore
    // not both on.
    struct ModeStep {
        zt::ui::CommandId command;
        int mode;
        bool zoomInChecked;
        bool zoomOutChecked;
    } modes[] = {
        {ztaxcmd::ZoomIn, 1, true, false},  {ztaxcmd::ZoomIn, 0, false, false}, {ztaxcmd::ZoomOut, 2, false, true},
        {ztaxcmd::ZoomOut, 0, false, false}, {ztaxcmd::ZoomIn, 1, true, false}, {ztaxcmd::ZoomOut, 2, false, true},
    };
    for (const ModeStep& s : modes) {
        view->runCommand(s.command);
        EXPECT_EQ(control.GetMouseMode(), s.mode);
        // The fallback of -1 matches neither 0 nor 1, so a handler that leaves the check unset
        // fails instead of counting as unchecked.
        EXPECT_EQ(state(ztaxcmd::ZoomIn).check().value_or(-1), s.zoomInChecked ? 1 : 0);
        EXPECT_EQ(state(ztaxcmd::ZoomOut).check().value_or(-1), s.zoomOutChecked ? 1 : 0);
    }

    // Track mode needs both cursors.
    struct CursorStep {
        zt::ui::CommandId command;
        bool cursor1, cursor2, trackEnabled;
    } cursors[] = {
        {ztaxcmd::Cursor1, true, false, false},
        {ztaxcmd::Cursor2, true, true, true},
        {ztaxcmd::Cursor1, false, true, false},
        {ztaxcmd::Cursor1, true, true, true},
    };
    for (const CursorStep& s : cursors) {
        view->runCommand(s.command);
        EXPECT_EQ(control.IsCursorEnabled(0) != 0, s.cursor1);
        EXPECT_EQ(control.IsCursorEnabled(1) != 0, s.cursor2);
        EXPECT_EQ(state(ztaxcmd::Cursor1).check().value_or(-1), s.cursor1 ? 1 : 0);
        EXPECT_EQ(state(ztaxcmd::Cursor2).check().value_or(-1), s.cursor2 ? 1 : 0);
        // An item whose enabled state was not set counts as enabled here.
        EXPECT_EQ(state(ztaxcmd::TrackMode).enabled().value_or(true), s.trackEnabled);
    }
    view->runCommand(ztaxcmd::TrackMode);
    EXPECT_NE(control.IsTrackModeEnabled(), 0);
    EXPECT_EQ(state(ztaxcmd::TrackMode).check().value_or(-1), 1);
    view->runCommand(ztaxcmd::TrackMode);
    EXPECT_EQ(control.IsTrackModeEnabled(), 0);

    // Overdraw toggles the persistence; Erase is offered only with persistence on.
    EXPECT_FALSE(state(ztaxcmd::EraseDisplay).enabled().value_or(true));
    // The page updates are only required to grow, so the test does not depend on how many one
    // toggle causes.
    const int pages = ZTAxDefaultBars().GetCounts().pageUpdates;
    view->runCommand(ztaxcmd::OverdrawMode);
    EXPECT_EQ(view->GetPersistenceTime(), -1);
    EXPECT_EQ(state(ztaxcmd::OverdrawMode).check().value_or(-1), 1);
    // The fallback is the opposite of the one used above for the disabled state, so in both places
    // an unset state fails the check.
    EXPECT_TRUE(state(ztaxcmd::EraseDisplay).enabled().value_or(false));
    EXPECT_GT(ZTAxDefaultBars().GetCounts().pageUpdates, pages);
    view->runCommand(ztaxcmd::OverdrawMode);
    EXPECT_EQ(view->GetPersistenceTime(), 0);
    EXPECT_EQ(state(ztaxcmd::OverdrawMode).check().value_or(-1), 0);
}

// Calls the sink through its dispatch interface, as the control would, and reads the results from
// the status bar. The last part lets the real control raise the event.
TEST_F(AxViewTest, ControlEventsReachTheFramesStatusBar)
{
    ZTAxView* view = NewView();
    CAxSink* sink = view->GetSink();
    ASSERT_NE(sink, nullptr);
    // A non-zero cookie shows that the sink is connected to the control's events.
    EXPECT_NE(sink->GetCookie(), 0u);
    CAxStatusBar* bar = view->GetStatusBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetBackgroundColor(), 0u) << "the control's black background";

    struct Readout {
        std::int32_t index;
        std::uint32_t colour;
        double position;
        double value;
    };
    // The position is shown in every case; value and colour depend on the cursor. A failing value
    // gives grey and 0 instead of -20.25, and a hidden cursor gives 0xFF000000, which lies outside
    // the plain colour range.
    struct Case {
        const char* name;
        bool visible;
        HRESULT value;
        std::uint32_t colour;
        Readout expected;
    } cases[] = {
        {"attached, visible", true, S_OK, 0x00FF00, {1, 0x00FF00, 1250.5, -20.25}},
        {"attached to no spectrum", true, E_FAIL, 0x00FF00, {0, 0xC0C0C0, 1250.5, 0}},
        {"hidden", false, S_OK, 0x00FF00, {0, 0xFF000000, 1250.5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<FakeCursor> cursor = FakeCursor::create();
        cursor->position = 1250.5;
        cursor->visible = c.visible;
        cursor->valueAnswer = c.value;
        cursor->value = -20.25;
        cursor->colour = c.colour;
        DispatchDriver(static_cast<IDispatch*>(sink))
            .call(zt::vistrel::dispid::CursorPositionChanged, c.expected.index, static_cast<IDispatch*>(cursor.get()));
        EXPECT_EQ(bar->GetCursorColor(c.expected.index), c.expected.colour);
        EXPECT_EQ(bar->GetCursorText(c.expected.index), FormatEngineeringValueEx("Hz", 2, c.expected.position) + "," +
                                                            FormatEngineeringValueEx("dB", 1, c.expected.value));
    }

    // Both readouts are saved, so the check also catches an event for cursor 0 that changes cursor
    // 1.
    const std::string text0 = bar->GetCursorText(0), text1 = bar->GetCursorText(1);
    const std::uint32_t colour0 = bar->GetCursorColor(0), colour1 = bar->GetCursorColor(1);
    ComPtr<NotACursor> other = NotACursor::create();
    DispatchDriver(static_cast<IDispatch*>(sink))
        .call(zt::vistrel::dispid::CursorPositionChanged, std::int32_t{0}, static_cast<IDispatch*>(other.get()));
    EXPECT_EQ(bar->GetCursorText(0), text0) << "an argument that is no cursor is ignored";
    EXPECT_EQ(bar->GetCursorText(1), text1);
    EXPECT_EQ(bar->GetCursorColor(0), colour0);
    EXPECT_EQ(bar->GetCursorColor(1), colour1);

    // The label event has the bar read the view's span and centre again.
    ZTChannel* a = NewSineChannel(1, 16);
    CAxTrace* t = Add(view, a);
    ASSERT_TRUE(Compute(view, t));
    ComPtr<IVornGraphics> g = GraphicsOf(view);
    ASSERT_TRUE(g);
    // Changes the scale on the control's side, without going through the view's setters, so the
    // bar still holds its old text.
    g->SetHorScalePos(-0.25, 0.25);
    const std::string span = " Span: " + FormatEngineeringValue("Hz", view->GetHorizontalSpan()) + " ";
    // Confirms that the bar is out of date before the event; otherwise the comparison after it
    // would pass without the event doing anything.
    ASSERT_NE(bar->GetSpanText(), span);
    // The label text sent along is arbitrary: the bar's text must come from the view's span and
    // centre.
    DispatchDriver(static_cast<IDispatch*>(sink)).call(zt::vistrel::dispid::HorizontalLabelUpdate, std::u16string(u"x"));
    EXPECT_EQ(bar->GetSpanText(), span);
    EXPECT_EQ(bar->GetCenterText(), " Center: " + FormatEngineeringValue("Hz", view->GetHorizontalCenter()) + " ");

    // The real control's cursors come through the advised connection.
    ComPtr<FakeCursor> hidden = FakeCursor::create();
    // Puts readout 0 into the hidden state first, so a plain colour appearing there later has to
    // come from the real control's cursor.
    hidden->visible = false;
    DispatchDriver(static_cast<IDispatch*>(sink))
        .call(zt::vistrel::dispid::CursorPositionChanged, std::int32_t{0}, static_cast<IDispatch*>(hidden.get()));
    ASSERT_GE(bar->GetCursorColor(0), CAxStatusBar::kFirstNonColour);
    view->runCommand(ztaxcmd::Cursor1);
    // Waits, because the event need not have arrived by the time the command returns.
    EXPECT_TRUE(pumpUntil([&] { return bar->GetCursorColor(0) < CAxStatusBar::kFirstNonColour; }));
}

// Changes the end of the data's axis directly and feeds. The first feed must move the window to
// the new axis; the second, with the axis unchanged, must leave the user's zoom alone.
TEST_F(AxViewTest, TheWindowFollowsASpectrumWhoseAxisChangedAndKeepsAZoomOtherwise)
{
    ZTAxView* view = NewView();
    ZTChannel* a = NewSineChannel(1, 16);
    CAxTrace* t = Add(view, a);
    ASSERT_TRUE(Compute(view, t));
    ComPtr<IVornGraphics> g = GraphicsOf(view);
    ASSERT_TRUE(g);
    // Gets at the trace's own data object, so that changing its range looks to the view like a
    // newly computed spectrum.
    ComPtr<IStream> s = t->GetFFTBuffer()->MarshalDataBuffer();
    ComPtr<IVornBuffer> data;
    ASSERT_EQ(CoGetInterfaceAndReleaseStream(s.detach(), IID_IVornBuffer, data.putVoid()), S_OK);
    double before = 0;
    data->get_Finish(&before);

    // The source's sample rate changed: the next spectrum ends elsewhere.
    data->put_Finish(before / 4);
    view->Feed();
    double start = -1, finish = -1;
    g->get_Start(&start);
    g->get_Finish(&finish);
    EXPECT_EQ(start, 0.0);
    EXPECT_EQ(finish, before / 4);

    // A zoom stays while the axis stays.
    view->SetHorizontalSpan(before / 8);
    // Read back rather than assumed, so the comparison holds even if the span was adjusted when
    // set.
    const double span = view->GetHorizontalSpan();
    view->Feed();
    EXPECT_DOUBLE_EQ(view->GetHorizontalSpan(), span);
}

// Changes the colour on the channel and reads it back from the data object, which shows that it
// travelled through the trace and not just into the channel.
TEST_F(AxViewTest, AColourChangeRecoloursTheTracesDataObject)
{
    ZTAxView* view = NewView();
    ZTChannel* a = NewSineChannel(1, 16);
    CAxTrace* t = Add(view, a);
    ASSERT_TRUE(Compute(view, t));
    a->SetColor(0x123456, true);
    // Lets any posted updates run before the colour is read.
    processAll();
    ComPtr<IStream> s = t->GetFFTBuffer()->MarshalDataBuffer();
    ComPtr<IVornBuffer> data;
    ASSERT_EQ(CoGetInterfaceAndReleaseStream(s.detach(), IID_IVornBuffer, data.putVoid()), S_OK);
    std::uint32_t colour = 0;
    data->get_Color(&colour);
    EXPECT_EQ(colour, 0x123456u);
}

// Covers three notices: for a trace already removed, for one still present, and for a view
// destroyed before the notice is handled. Only the second may feed.
TEST_F(AxViewTest, NoticesForGoneTracesAndViewsAreDropped)
{
    ZTAxView* view = NewView();
    ZTChannel* a = NewSineChannel(1, 16);
    ZTChannel* b = NewSineChannel(2, 16);
    Add(view, a);
    CAxTrace* tb = Add(view, b);
    // Fetched before the removal, because the trace is not used after it.
    IDirectVornBuffer* goneSource = tb->GetSource();
    view->RemoveTrace(tb);
    // The spectra computed since the traces came, and feeds of busy buffers retried later, arrive
    // when they do on a loaded machine, so one of them may land with the notice: the notice is
    // given again until a round shows no feed at all. A notice that fed would feed in every round.
    int feeds = 0;
    for (int round = 0; round < 50; ++round) {
        // Taken anew in each round, just before the notice. If every round feeds, the loop runs
        // out with the count above this value and the check below fails.
        feeds = view->GetFeedCount();
        view->OnTraceBufferUpdated(goneSource);
        processAll();
        if (view->GetFeedCount() == feeds)
            break;
    }
    EXPECT_EQ(view->GetFeedCount(), feeds) << "a notice for a removed trace changes nothing";

    view->OnTraceBufferUpdated(SourceOf(a));
    processAll();
    // At least one more feed, not exactly one, since a late spectrum or a retry may add its own.
    EXPECT_GE(view->GetFeedCount(), feeds + 1);

    // A notice queued for a view that then closes finds no view.
    view->OnTraceBufferUpdated(SourceOf(a));
    // The frame is destroyed between queuing the notice and processing it, so the notice is
    // handled when its view is already gone.
    dynamic_cast<zt::ui::ChildFrame*>(view->frame())->destroyFrame();
    processAll();
    EXPECT_FALSE(IsOpen(view));
}
