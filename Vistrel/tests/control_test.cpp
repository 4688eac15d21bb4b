// The control's object model through its dispatch interface: defaults, puts and their limits,
// the container, the scroll strip and the window.
#include "fixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QToolButton>
#include <QWidget>

#include <cfloat>
#include <cmath>
#include <limits>

namespace zt::vistrel::testing {
namespace {

TEST(Control, DefaultsByDispid)
{
    Control c;
    std::int32_t i = 0;
    double d = 0;
    std::int16_t s = -1;
    ASSERT_EQ(c.driver.get(dispid::GridColor, &i), S_OK);
    EXPECT_EQ(i, 0x0000FFFF);
    ASSERT_EQ(c.driver.get(dispid::BackColor, &i), S_OK);
    // The variable still holds 0xFFFF from the grid colour, so a get that wrote nothing would fail
    // here.
    EXPECT_EQ(i, 0);
    ASSERT_EQ(c.driver.get(dispid::NumVertDiv, &i), S_OK);
    EXPECT_EQ(i, 10);
    ASSERT_EQ(c.driver.get(dispid::NumHorDiv, &i), S_OK);
    EXPECT_EQ(i, 10);
    // Booleans are answered as -1 / 0 when a 32-bit integer is asked for.
    ASSERT_EQ(c.driver.get(dispid::GridVisible, &i), S_OK);
    EXPECT_EQ(i, -1);
    ASSERT_EQ(c.driver.get(dispid::HorStep, &d), S_OK);
    EXPECT_EQ(d, 0.1);
    ASSERT_EQ(c.driver.get(dispid::VertStep, &d), S_OK);
    EXPECT_EQ(d, 0.1);
    ASSERT_EQ(c.driver.get(dispid::MouseMode, &s), S_OK);
    EXPECT_EQ(s, 0);
    ASSERT_EQ(c.driver.get(dispid::ReadyState, &i), S_OK);
    EXPECT_EQ(i, 4);
    // Start and Finish read 0.0 before the container exists, and create nothing.
    ASSERT_EQ(c.driver.get(dispid::Start, &d), S_OK);
    EXPECT_EQ(d, 0.0);
    ASSERT_EQ(c.driver.get(dispid::Finish, &d), S_OK);
    EXPECT_EQ(d, 0.0);
    // This accessor only returns the stored pointer and creates nothing itself, so null shows that
    // the two reads above left the container unmade.
    EXPECT_EQ(c->graphics(), nullptr);
    // MouseMode travels as a 16-bit integer.
    Variant v;
    ASSERT_EQ(c.driver.invoke(dispid::MouseMode, DISPATCH_PROPERTYGET, nullptr, 0, &v), S_OK);
    EXPECT_EQ(v.vt, VT_I2);
}

TEST(Control, ReadOnlyPropertiesRefusePuts)
{
    Control c;
    EXPECT_EQ(c.driver.put(dispid::Graphics, nullptr), CTL_E_SETNOTSUPPORTED);
    EXPECT_EQ(c.driver.put(dispid::Start, 1.0), CTL_E_SETNOTSUPPORTED);
    EXPECT_EQ(c.driver.put(dispid::Finish, 1.0), CTL_E_SETNOTSUPPORTED);
    // HRESULT is signed, so the cast allows a comparison with the unsigned literal. It pins the
    // numeric value that a host sees.
    EXPECT_EQ(static_cast<std::uint32_t>(CTL_E_SETNOTSUPPORTED), 0x800A017Fu);
}

TEST(Control, PutsMarkTheBackgroundAndKeepDivisorsSound)
{
    // Each row is a property, the value put and the value expected back. Divisors are limited to
    // 1..1000 and steps to 0.001..1, so -7 is stored as 1 and a step of 3 as 1, while values
    // inside the range come back unchanged.
    const struct {
        DISPID id;
        double in;
        double stored;
    } cases[] = {
        {dispid::NumHorDiv, 0, 1},       {dispid::NumHorDiv, -7, 1},    {dispid::NumHorDiv, 5000, 1000},
        {dispid::NumHorDiv, 8, 8},       {dispid::NumVertDiv, 0, 1},    {dispid::NumVertDiv, 12, 12},
        {dispid::HorStep, 0, 0.001},     {dispid::HorStep, -1, 0.001},  {dispid::HorStep, 3, 1},
        {dispid::HorStep, 0.25, 0.25},   {dispid::VertStep, 0, 0.001},  {dispid::VertStep, 0.5, 0.5},
    };
    for (const auto& k : cases) {
        // A new control for each row, so that the modified flag checked below can only come from
        // this row's put.
        Control c;
        const bool isDiv = k.id == dispid::NumHorDiv || k.id == dispid::NumVertDiv;
        // The table keeps its inputs as doubles; the cast sends divisors as 32-bit integers, and
        // steps travel as doubles.
        const HRESULT h = isDiv ? c.driver.put(k.id, static_cast<std::int32_t>(k.in)) : c.driver.put(k.id, k.in);
        ASSERT_EQ(h, S_OK);
        double got = 0;
        ASSERT_EQ(c.driver.get(k.id, &got), S_OK);
        EXPECT_EQ(got, k.stored) << k.id << " " << k.in;
        EXPECT_TRUE(c->isModified());
    }
    // Non-finite steps change nothing.
    Control c;
    ASSERT_EQ(c.driver.put(dispid::HorStep, std::numeric_limits<double>::quiet_NaN()), S_OK);
    ASSERT_EQ(c.driver.put(dispid::HorStep, std::numeric_limits<double>::infinity()), S_OK);
    double step = 0;
    c.driver.get(dispid::HorStep, &step);
    // The default is still there: both puts answered S_OK yet stored nothing. The variable started
    // at 0, so 0.1 must have come from the control.
    EXPECT_EQ(step, 0.1);
}

TEST(Control, BooleansTakeAnyNonZeroValue)
{
    Control c;
    ASSERT_EQ(c.driver.put(dispid::GridVisible, std::int32_t{0}), S_OK);
    // Starts as the opposite of the expected answer, so the getter has to write it.
    bool b = true;
    c->get_GridVisible(&b);
    EXPECT_FALSE(b);
    // 5 is neither 1 nor the -1 that a true boolean reads back as, so this shows that the test is
    // for non-zero and not for one particular value.
    ASSERT_EQ(c.driver.put(dispid::GridVisible, std::int32_t{5}), S_OK);
    c->get_GridVisible(&b);
    EXPECT_TRUE(b);
    // 7 is no possible answer, so the 0 below proves that a result was delivered. Track mode is
    // off in a new control.
    std::int32_t enabled = 7;
    ASSERT_EQ(c.driver.callResult(dispid::IsTrackModeEnabled, &enabled), S_OK);
    EXPECT_EQ(enabled, 0);
}

TEST(Control, GraphicsIsCreatedOnceAndShared)
{
    Control c;
    ComPtr<IDispatch> a, b;
    ASSERT_EQ(c.driver.get(dispid::Graphics, &a), S_OK);
    ASSERT_EQ(c.driver.get(dispid::Graphics, &b), S_OK);
    ASSERT_NE(a, nullptr);
    // Compares the objects' identity, since two interface pointers to one COM object need not be
    // equal.
    EXPECT_TRUE(zt::com::sameObject(a.get(), b.get()));
    ComPtr<IVornGraphics> g;
    EXPECT_EQ(a->QueryInterface(IID_IVornGraphics, g.putVoid()), S_OK);
    EXPECT_EQ(g.get(), c->graphics());
}

// A container with one graphic whose buffer runs from 0 to 2 while the window shows 0 to 1:
// buffer positions -0.5 to 1.5.
ComPtr<IVornGraphic> wideGraphic(Control& c)
{
    ComPtr<IVornGraphics> g = c.graphics();
    ComPtr<IVornGraphic> gr;
    EXPECT_EQ(g->Add(flat(-50, kGreen, 2.0).get(), gr.put()), S_OK);
    // The window 0 to 1 has its centre at 0.5 and width 1, so data value t sits at position t -
    // 0.5: 0 gives -0.5 and 2 gives 1.5.
    gr->put_Start(0.0);
    gr->put_Finish(1.0);
    return gr;
}

TEST(Control, SetHorPositionFillsTheStrip)
{
    QWidget host;
    Control c;
    QWidget* w = nullptr;
    ASSERT_EQ(c->CreateControlWindow(&host, &w), S_OK);
    ASSERT_NE(c->strip(), nullptr);
    QScrollBar* bar = c->strip()->scrollBar();
    // A step of 0.1 makes the page 10, and the scroll-bar numbers below all depend on it.
    ASSERT_EQ(c.driver.put(dispid::HorStep, 0.1), S_OK);

    // Without a graphic nothing is set.
    c.graphics();
    // A range the control would not choose for itself, so that an untouched bar can be recognised.
    bar->setRange(100, 200);
    ASSERT_EQ(c.driver.call(dispid::SetHorPosition, 0.0), S_OK);
    EXPECT_EQ(bar->minimum(), 100);

    wideGraphic(c);
    double pos = 0;
    c->graphics()->get_GraphicsStartPos(&pos);
    ASSERT_DOUBLE_EQ(pos, -0.5);
    ASSERT_EQ(c.driver.call(dispid::SetHorPosition, 0.0), S_OK);
    EXPECT_EQ(bar->minimum(), -4);
    // The maximum leaves out the page: the data end at 1.5 * 10 = 15, and 15 - 10 + 1 = 6.
    EXPECT_EQ(bar->maximum(), 6);
    EXPECT_EQ(bar->pageStep(), 10);
    EXPECT_EQ(bar->value(), -4);

    // Only the thumb moves; the next paint puts it back at the window's centre.
    ASSERT_EQ(c.driver.call(dispid::SetHorPosition, 0.25), S_OK);
    EXPECT_EQ(bar->value(), -2);
    EXPECT_EQ(bar->minimum(), -4);
    Canvas canvas(400, 200);
    paint(c.ctrl, canvas);
    double a = 0, b = 0;
    c->graphics()->get_GraphicsStartPos(&a);
    c->graphics()->get_GraphicsFinishPos(&b);
    // The data positions are the same as before the call, so SetHorPosition and the paint did not
    // scroll the window itself.
    EXPECT_EQ(a, -0.5);
    EXPECT_EQ(b, 1.5);
    EXPECT_EQ(bar->minimum(), -4);
    EXPECT_EQ(bar->value(), -4);

    // Positions that are not numbers leave it alone; a huge one puts the thumb at the end.
    ASSERT_EQ(c.driver.call(dispid::SetHorPosition, std::numeric_limits<double>::quiet_NaN()), S_OK);
    EXPECT_EQ(bar->value(), -4);
    // Far beyond the range of an int, so it has to be limited before it becomes a bar position;
    // the result is the maximum, 6.
    ASSERT_EQ(c.driver.call(dispid::SetHorPosition, DBL_MAX), S_OK);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(Control, WindowCreationAndResize)
{
    QWidget host;
    // Larger than the control on purpose: the new window takes the control's own default extent of
    // 400 by 200 and not the host's size.
    host.resize(800, 600);
    Control c;
    ASSERT_EQ(c.driver.put(dispid::GridColor, std::int32_t{0x123456}), S_OK);
    QWidget* w = nullptr;
    ASSERT_EQ(c->CreateControlWindow(&host, &w), S_OK);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->size(), QSize(400, 200));
    // Creation resets the grid colour; the host sets its own afterwards.
    std::int32_t colour = 0;
    c.driver.get(dispid::GridColor, &colour);
    EXPECT_EQ(colour, 0x0000FFFF);
    EXPECT_EQ(c->strip()->property("ztChildId").toInt(), kStripId);
    // The strip is 16 pixels high along the bottom, 200 - 16 = 184, and stops 16 pixels short of
    // the right edge, 400 - 16 = 384.
    EXPECT_EQ(c->strip()->geometry(), QRect(0, 184, 384, 16));

    // RECT holds left, top, right and bottom while QRect takes a position and a size, so this one
    // becomes 500 by 300 at (10, 20).
    RECT pos{10, 20, 510, 320};
    ASSERT_EQ(query<IOleInPlaceObject>(c.disp.get())->SetObjectRects(&pos, &pos), S_OK);
    EXPECT_EQ(w->geometry(), QRect(10, 20, 500, 300));
    EXPECT_EQ(c->strip()->geometry(), QRect(0, 284, 484, 16));
    EXPECT_TRUE(c->isBackgroundDirty());
    // The strip's parts: two buttons and the scroll bar after them.
    EXPECT_EQ(c->strip()->button(0)->geometry(), QRect(0, 0, 25, 16));
    EXPECT_EQ(c->strip()->button(1)->geometry(), QRect(25, 0, 25, 16));
    // The two buttons take 2 * 25 = 50 pixels and the bar gets the rest of the strip, 484 - 50 =
    // 434.
    EXPECT_EQ(c->strip()->scrollBar()->geometry(), QRect(50, 0, 434, 16));
}

TEST(Control, MouseModeSetsTheShapeAtOnce)
{
    QWidget host;
    Control c;
    QWidget* w = nullptr;
    ASSERT_EQ(c->CreateControlWindow(&host, &w), S_OK);
    // The normal mode stands between the two others so that the change back to the arrow is
    // checked too. Both custom shapes report BitmapCursor, so only the mode read back tells them
    // apart.
    const struct {
        std::int16_t mode;
        Qt::CursorShape shape;
    } cases[] = {{ModeZoom, Qt::BitmapCursor}, {ModeNormal, Qt::ArrowCursor}, {ModeDragScreen, Qt::BitmapCursor}};
    for (const auto& k : cases) {
        ASSERT_EQ(c.driver.put(dispid::MouseMode, k.mode), S_OK);
        EXPECT_EQ(w->cursor().shape(), k.shape) << k.mode;
        std::int16_t got = -1;
        c.driver.get(dispid::MouseMode, &got);
        EXPECT_EQ(got, k.mode);
    }
}

TEST(Control, KeyUpIsSwallowed)
{
    QWidget host;
    Control c;
    QWidget* w = nullptr;
    ASSERT_EQ(c->CreateControlWindow(&host, &w), S_OK);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
    // A new key event starts out accepted. Clearing that first means that the acceptance checked
    // below must come from the widget's handler.
    up.ignore();
    QApplication::sendEvent(w, &up);
    EXPECT_TRUE(up.isAccepted());
}

// A class factory that can make nothing.
class RefusingFactory final : public zt::com::Object<RefusingFactory, IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown*, REFIID, void** ppv) override
    {
        // COM expects the out pointer to be null when creation fails, so that a caller never picks
        // up a stale one.
        if (ppv)
            *ppv = nullptr;
        return E_OUTOFMEMORY;
    }
    HRESULT LockServer(std::int32_t) override { return S_OK; }
};

TEST(Control, ContainerThatCannotBeMadeReadsNull)
{
    ComPtr<RefusingFactory> factory = RefusingFactory::create();
    std::uint32_t cookie = 0;
    // Has to happen before the control first asks for its container, because a container once made
    // is kept. The cookie is needed to revoke the registration later.
    ASSERT_EQ(CoRegisterClassObject(CLSID_VornGraphics, factory.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie),
              S_OK);
    Control c;
    ComPtr<IDispatch> g;
    // Failure to make the container is not reported as an error: the read succeeds with null, and
    // the calls after it also answer S_OK.
    EXPECT_EQ(c.driver.get(dispid::Graphics, &g), S_OK);
    EXPECT_EQ(g, nullptr);
    std::int32_t r = -1;
    EXPECT_EQ(c.driver.callResult(dispid::AddGraphicFromFile, &r, Bstr(u"x.sig")), S_OK);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(c.driver.call(dispid::EnableCursor, std::int16_t{0}, std::int32_t{1}, nullptr), S_OK);
    Canvas canvas(400, 200);
    paint(c.ctrl, canvas); // background, labels and the cursor; no spectra
    EXPECT_EQ(canvas.count(kMagenta), 0);
    EXPECT_GT(canvas.count(kCursorGrey), 10);
    // Half of the 400-pixel canvas.
    EXPECT_EQ(c->cursor(0)->rawPixelX(), 200); // no graphic anywhere: the middle
    // The registration is process-wide, so it must go before the container can be made again, here
    // and in other tests.
    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_NE(c.graphics(), nullptr); // a later read tries again
}

TEST(Control, AddGraphicFromFileAnswersZeroAndMakesTheContainer)
{
    Control c;
    // Starts at -1 so that the 0 checked below must have been written by the call.
    std::int32_t r = -1;
    ASSERT_EQ(c.driver.callResult(dispid::AddGraphicFromFile, &r, Bstr(u"/nonexistent/file.sig")), S_OK);
    EXPECT_EQ(r, 0);
    ASSERT_NE(c->graphics(), nullptr);
    std::int32_t n = -1;
    c->graphics()->get_Count(&n);
    // The container was made by the call although the file could not be read, and the failed load
    // left no entry in it.
    EXPECT_EQ(n, 0);
}

} // namespace
} // namespace zt::vistrel::testing
