// The two measurement cursors: enabling, attaching, detaching, reading, drawing and their events.
#include "fixture.h"

#include <cmath>

namespace zt::vistrel::testing {
namespace {

// Integer division makes W / 3 pixel 133, which is where the first test expects a newly enabled
// cursor 0.
constexpr int W = 400, H = 200;

// A control with graphic 1 (hidden, blue) and graphic 2 (visible, red, flat at -50 dB over
// 0 .. 1000 Hz), and a sink on its events.
struct Scene : Control {
    ComPtr<IVornBuffer> buf1, buf2;
    ComPtr<IVornGraphic> g1, g2;
    ComPtr<EventSink> sink = EventSink::create();
    // Identifies the sink's connection; HeldPastTheControl hands it back to unadvise before the
    // scene ends.
    std::uint32_t cookie = 0;

    Scene()
    {
        ComPtr<IVornGraphics> g = graphics();
        buf1 = flat(-20, kBlue);
        buf2 = flat(-50, kRed);
        g->Add(buf1.get(), g1.put());
        g->Add(buf2.get(), g2.put());
        // Hiding the graphic that was added first makes g2 the first visible one, so a test can
        // tell "first visible" from "first".
        g1->put_Visible(0);
        // Connected last, so nothing fired while the scene is being built is recorded.
        EXPECT_EQ(zt::com::advise(disp.get(), DIID__DVistrelEvents, sink.get(), &cookie), S_OK);
    }
    // Fetches the cursor as a host does, by DISPID and then QueryInterface. An index without a
    // cursor still answers S_OK but with a null object, and the result is then null.
    ComPtr<IVistrelCursor> cursor(std::int16_t i)
    {
        ComPtr<IDispatch> d;
        EXPECT_EQ(driver.call(dispid::GetCursor, i, d.put()), S_OK);
        ComPtr<IVistrelCursor> c;
        if (d)
            d->QueryInterface(IID_IVistrelCursor, c.putVoid());
        return c;
    }
    // Clearing first makes the result the number of events from this one paint, over both cursors.
    // The events stay in the sink afterwards, so a test can go on to count them by index.
    int paintOnce(Canvas& canvas)
    {
        sink->events.clear();
        paint(ctrl, canvas);
        return sink->count(dispid::CursorPositionChanged);
    }
};

// T is deduced from the getter's out parameter. The value starts zeroed, so a getter that writes
// nothing gives 0; pass the expected failure code as want to check a getter that must refuse.
template <class T>
T read(IVistrelCursor* c, HRESULT (IVistrelCursor::*get)(T*), HRESULT want = S_OK)
{
    T v{};
    EXPECT_EQ((c->*get)(&v), want);
    return v;
}

TEST(Cursor, EnableAttachesTheFirstVisibleGraphicAtAThird)
{
    Scene s;
    // The null graphic leaves the choice to the control.
    ASSERT_EQ(s.driver.call(dispid::EnableCursor, std::int16_t{0}, std::int32_t{1}, nullptr), S_OK);
    ComPtr<IVistrelCursor> c0 = s.cursor(0);
    ASSERT_NE(c0, nullptr);
    ComPtr<IVornGraphic> g;
    ASSERT_EQ(c0->get_Graphic(g.put()), S_OK);
    EXPECT_TRUE(zt::com::sameObject(g.get(), s.g2.get()));
    EXPECT_EQ(s->cursor(0)->rawPixelX(), W / 3);
    // Not drawn yet: the plot rectangle stands in for the graphic's, so the position is a number.
    const RECT plot = s->plotRect();
    // The factor 1000 is the data's range of 0 .. 1000 Hz. With a plot starting at pixel 33 and
    // 200 wide, for example, pixel 133 would give 100 / 200 * 1000 = 500 Hz.
    EXPECT_NEAR(read(c0.get(), &IVistrelCursor::get_Position), double(W / 3 - plot.left) / plot.Width() * 1000.0,
                1e-9);
    EXPECT_EQ(read(c0.get(), &IVistrelCursor::get_Visible), VARIANT_BOOL(1));
    EXPECT_EQ(read(c0.get(), &IVistrelCursor::get_Color), kRed);
    EXPECT_TRUE(std::isfinite(read(c0.get(), &IVistrelCursor::get_Value)));
    // Starts at 0 so that the -1 checked below, the Automation form of true, can only come from
    // the call.
    std::int32_t on = 0;
    s.driver.callResult(dispid::IsCursorEnabled, &on, std::int16_t{0});
    EXPECT_EQ(on, -1);
    // The events told the host each step.
    EXPECT_GE(s.sink->count(dispid::CursorPositionChanged, 0), 3);
    // An explicit graphic wins over the first visible one, hidden or not.
    IDispatch* g1 = nullptr;
    s.g1->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&g1));
    ASSERT_EQ(s.driver.call(dispid::EnableCursor, std::int16_t{1}, std::int32_t{1}, g1), S_OK);
    // Gives back the reference that QueryInterface took; s.g1 still keeps the graphic alive.
    g1->Release();
    ComPtr<IVornGraphic> g1got;
    s.cursor(1)->get_Graphic(g1got.put());
    EXPECT_TRUE(zt::com::sameObject(g1got.get(), s.g1.get()));
}

TEST(Cursor, OtherIndexesAndTrackMode)
{
    Scene s;
    // An index past the two cursors is accepted with S_OK, yet it shows no cursor and fires no
    // event.
    ASSERT_EQ(s.driver.call(dispid::EnableCursor, std::int16_t{2}, std::int32_t{1}, nullptr), S_OK);
    EXPECT_FALSE(s->cursor(0)->visible());
    EXPECT_FALSE(s->cursor(1)->visible());
    EXPECT_EQ(s.sink->events.size(), 0u);
    ComPtr<IDispatch> none;
    ASSERT_EQ(s.driver.call(dispid::GetCursor, std::int16_t{5}, none.put()), S_OK);
    EXPECT_EQ(none, nullptr);
    // Starts at 1 so that the 0 must have been written by the call.
    std::int32_t on = 1;
    s.driver.callResult(dispid::IsCursorEnabled, &on, std::int16_t{5});
    EXPECT_EQ(on, 0);

    auto track = [&] {
        // 9 is neither of the two answers, so a call that writes nothing is noticed.
        std::int32_t t = 9;
        s.driver.callResult(dispid::IsTrackModeEnabled, &t);
        return t;
    };
    s.driver.call(dispid::EnableCursor, std::int16_t{0}, std::int32_t{1}, nullptr);
    s.driver.call(dispid::EnableTrackMode, std::int32_t{1});
    EXPECT_EQ(track(), 0); // one visible cursor
    s.driver.call(dispid::EnableCursor, std::int16_t{1}, std::int32_t{1}, nullptr);
    // Asked for again now that both cursors are visible; the request made with a single visible
    // cursor left the mode off.
    s.driver.call(dispid::EnableTrackMode, std::int32_t{1});
    EXPECT_EQ(track(), -1);
    s.driver.call(dispid::EnableCursor, std::int16_t{1}, std::int32_t{0}, nullptr);
    EXPECT_EQ(track(), 0); // hiding a cursor ends it
    EXPECT_FALSE(s->cursor(1)->visible());
}

TEST(Cursor, DetachForRemovedChannelComparesObjects)
{
    Scene s;
    // With g1 hidden, cursor 0 attaches to g2, whose buffer is buf2.
    s.driver.call(dispid::EnableCursor, std::int16_t{0}, std::int32_t{1}, nullptr);
    ComPtr<IVistrelCursor> c0 = s.cursor(0);
    // Another buffer leaves it attached.
    ComPtr<IDispatch> other;
    s.buf1->QueryInterface(IID_IDispatch, other.putVoid());
    ASSERT_EQ(s.driver.call(dispid::DetachCursorForRemovedChannel, other.get()), S_OK);
    EXPECT_EQ(read(c0.get(), &IVistrelCursor::get_Color), kRed);
    // The host hands its buffer over as IDispatch.
    ComPtr<IDispatch> removed;
    // An object's IDispatch pointer need not equal its IVornBuffer pointer, so the control must
    // compare object identity, not addresses, to find the match.
    s.buf2->QueryInterface(IID_IDispatch, removed.putVoid());
    ASSERT_EQ(s.driver.call(dispid::DetachCursorForRemovedChannel, removed.get()), S_OK);
    // Detaching does not hide the cursor. It stays visible without a graphic, which shows as
    // S_FALSE with a null graphic, the grey fallback colour and a level that cannot be read.
    EXPECT_EQ(read(c0.get(), &IVistrelCursor::get_Visible), VARIANT_BOOL(1));
    ComPtr<IVornGraphic> g;
    EXPECT_EQ(c0->get_Graphic(g.put()), S_FALSE);
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(read(c0.get(), &IVistrelCursor::get_Color), kCursorGrey);
    read(c0.get(), &IVistrelCursor::get_Value, E_FAIL);
    Bstr text;
    EXPECT_EQ(c0->get_ValueString(text.put()), E_FAIL);
}

TEST(Cursor, TextsAndDispatch)
{
    Scene s;
    // Set directly on the class. Cursor 1 is never enabled here, so it stays hidden and has no
    // graphic for the rest of the test.
    s->cursor(1)->setPosition(1234.5);
    ComPtr<IVistrelCursor> c1 = s.cursor(1);
    Bstr text;
    ASSERT_EQ(c1->get_PositionString(text.put()), S_OK);
    // Positions are written with three decimals, so 1234.5 gains two zeros.
    EXPECT_EQ(zt::com::bstrToLatin1(text.get()), "1234.500 Hz");
    // The same values by DISPID; puts are refused.
    DispatchDriver d(static_cast<IDispatch*>(c1.get()));
    double pos = 0;
    ASSERT_EQ(d.get(dispid::cursor::Position, &pos), S_OK);
    EXPECT_EQ(pos, 1234.5);
    std::int32_t colour = 0;
    ASSERT_EQ(d.get(dispid::cursor::Color, &colour), S_OK);
    EXPECT_EQ(std::uint32_t(colour), kCursorGrey);
    EXPECT_EQ(d.put(dispid::cursor::Position, 5.0), CTL_E_SETNOTSUPPORTED);
    EXPECT_EQ(d.put(dispid::cursor::Visible, std::int32_t{1}), CTL_E_SETNOTSUPPORTED);
    // The refused put of Visible must also have left the state alone.
    EXPECT_EQ(read(c1.get(), &IVistrelCursor::get_Visible), VARIANT_BOOL(0));
    // Through the pure dispatch interface too.
    ComPtr<IDispatch> pure;
    ASSERT_EQ(c1->QueryInterface(DIID_DVistrelCursor, pure.putVoid()), S_OK);
    // No graphic is attached, so the property answers S_FALSE by DISPID just as get_Graphic does.
    EXPECT_EQ(d.get(dispid::cursor::Graphic, &pure), S_FALSE);
    // Null outputs.
    EXPECT_EQ(c1->get_Position(nullptr), E_POINTER);
    // The null pointer has to be checked before the missing graphic, which would otherwise give
    // E_FAIL, as on the detached cursor above.
    EXPECT_EQ(c1->get_Value(nullptr), E_POINTER);
    EXPECT_EQ(c1->get_Graphic(nullptr), E_POINTER);
}

TEST(Cursor, DrawnLineTriangleMarkerAndValue)
{
    Scene s;
    s.driver.call(dispid::EnableCursor, std::int16_t{0}, std::int32_t{1}, nullptr);
    Canvas canvas(W, H);
    // The graphic's rectangle and the cursor's pixel are read only after this paint has laid them
    // out.
    paint(s.ctrl, canvas);
    const RECT r = graphicRect(s.g2.get());
    ASSERT_FALSE(r.IsRectEmpty());
    const int x = s->cursor(0)->rawPixelX();
    // The height divided by 200, rounded up: 150 rows give 349 / 200 = 1 and 201 rows give 400 /
    // 200 = 2.
    const int t = (r.bottom - r.top + 199) / 200;
    // Integer arithmetic again: a t of 1 gives 1 and a t of 2 gives 3. The line is counted from
    // this many rows down, clear of the triangle.
    const int sz = t * 3 / 2;
    EXPECT_GT(x, r.left);
    EXPECT_LT(x, r.right);
    EXPECT_EQ(canvas.at(x, r.top), kRed); // the triangle's tip row
    const int onLine = canvas.count(kRed, RECT{x, r.top + sz, x + 1, r.bottom});
    // Bounded from both sides: more than a third of the rows are red, but not all of them, so
    // neither a missing line nor a solid one passes.
    EXPECT_GT(onLine, (r.bottom - r.top - sz) / 3); // dashed
    EXPECT_LT(onLine, r.bottom - r.top - sz);
    EXPECT_EQ(canvas.count(kRed, RECT{x, 0, x + 1, r.top - 2}), 0);
    // The level at the marker, to one pixel.
    ComPtr<IVistrelCursor> c0 = s.cursor(0);
    const double v = read(c0.get(), &IVistrelCursor::get_Value);
    // One pixel is worth the 100 dB full scale divided by the height, so 150 rows allow an error
    // of about 0.67 dB.
    EXPECT_NEAR(v, -50.0, 100.0 / (r.bottom - r.top) + 1e-9);
    Bstr text;
    ASSERT_EQ(c0->get_ValueString(text.put()), S_OK);
    char want[64];
    // Built from the value just read, so text and number must agree to three decimals; -50 would
    // read "-50.000 db".
    std::snprintf(want, sizeof want, "%.3f db", v);
    EXPECT_EQ(zt::com::bstrToLatin1(text.get()), want);
}

TEST(Cursor, OneEventPerVisibleCursorPerPaint)
{
    Scene s;
    Canvas canvas(W, H);
    EXPECT_EQ(s.paintOnce(canvas), 0);
    s.driver.call(dispid::EnableCursor, std::int16_t{0}, std::int32_t{1}, nullptr);
    s.driver.call(dispid::EnableCursor, std::int16_t{1}, std::int32_t{1}, nullptr);
    // The events fired by enabling the cursors were cleared by paintOnce, so these two come from
    // the paint.
    EXPECT_EQ(s.paintOnce(canvas), 2);
    EXPECT_EQ(s.paintOnce(canvas), 2); // nothing moved: still reported
    // Both counts refer to the latest paint only: one event for each cursor, not two for one of
    // them.
    EXPECT_EQ(s.sink->count(dispid::CursorPositionChanged, 0), 1);
    EXPECT_EQ(s.sink->count(dispid::CursorPositionChanged, 1), 1);
    // The window shows 0 .. 500 Hz: a cursor at 800 Hz (inside the data) is not drawn or reported.
    s.g2->put_Finish(500.0);
    s->cursor(1)->setPosition(800.0);
    EXPECT_EQ(s.paintOnce(canvas), 1);
    EXPECT_EQ(s.sink->count(dispid::CursorPositionChanged, 0), 1);
    // Beyond the end of the data the line still shows, at the position.
    s.g2->put_Finish(2000.0);
    s->cursor(1)->setPosition(1500.0);
    EXPECT_EQ(s.paintOnce(canvas), 2);
    const RECT r = graphicRect(s.g2.get());
    // The pixel is cut off, not rounded: with a width of 333, 1500 * 333 / 2000 = 249.75 lands 249
    // pixels from the left edge.
    EXPECT_EQ(s->cursor(1)->rawPixelX(), r.left + int(std::trunc(1500.0 * (r.right - r.left) / 2000.0)));
    // The data end at 1000 Hz. Past them the level reads 0.0 with S_OK; it does not fail.
    EXPECT_EQ(read(s.cursor(1).get(), &IVistrelCursor::get_Value), 0.0);
}

TEST(Cursor, HeldPastTheControl)
{
    // Declared outside the block so that it outlives the scene and the scene's references to the
    // control.
    ComPtr<IVistrelCursor> held;
    {
        Scene s;
        s.driver.call(dispid::EnableCursor, std::int16_t{0}, std::int32_t{1}, nullptr);
        s->cursor(0)->setPosition(250.0);
        held = s.cursor(0);
        zt::com::unadvise(s.disp.get(), DIID__DVistrelEvents, s.cookie);
    }
    EXPECT_EQ(read(held.get(), &IVistrelCursor::get_Position), 250.0);
    // Without its control the cursor cannot give a level. The code differs from the E_FAIL of a
    // cursor that merely has no graphic.
    read(held.get(), &IVistrelCursor::get_Value, E_UNEXPECTED);
    Bstr text;
    EXPECT_EQ(held->get_ValueString(text.put()), E_UNEXPECTED);
    EXPECT_EQ(read(held.get(), &IVistrelCursor::get_Visible), VARIANT_BOOL(1));
    EXPECT_EQ(read(held.get(), &IVistrelCursor::get_Color), kRed); // it still holds its graphic
}

} // namespace
} // namespace zt::vistrel::testing
