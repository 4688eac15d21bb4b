// The graphics container: one scale for all members, extents, common values, members found by
// position, removal, files, and the overlaid drawing checked offscreen.
#include "graphicfixture.h"
#include "testkit/testkit.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <filesystem>

namespace {

using namespace zt::datrell::testing;
using zt::com::Bstr;
using zt::gdi::RECT;
namespace d = zt::datrell::dispid::graphics;

// All samples hold the constant v, so the curve is a flat line and its row in a drawing follows
// from v alone. The start is fixed at 0 and the levels at -1 .. 1, so finish is what makes two
// members differ in horizontal extent.
ComPtr<IVornBuffer> spanning(double finish, double v = 0.0, std::uint32_t colour = kRed)
{
    return curveBuffer(1000, 0.0, finish, -1.0, 1.0, [v](int) { return v; }, colour);
}

// Takes the 1-based index of get_Item. The returned pointer owns a reference, so a chained call
// such as item(c, 2)->put_Visible(0) keeps the member alive until the end of the statement.
ComPtr<IVornGraphic> item(IVornGraphics* c, std::int32_t i)
{
    ComPtr<IVornGraphic> g;
    EXPECT_EQ(c->get_Item(i, g.put()), S_OK);
    return g;
}

// For getters that are expected to succeed: a failure is recorded here, and -99 comes back if
// nothing was written, so the caller's comparison fails as well. Tests that expect an error call
// the getter directly.
double read(IVornGraphic* g, HRESULT (IVornGraphic::*get)(double*))
{
    double v = -99.0;
    EXPECT_EQ((g->*get)(&v), S_OK);
    return v;
}

Bstr pathBstr(const std::filesystem::path& p) { return *zt::com::bstrFromPath(p.string()); }

// A signal file of three records of 1000 samples, written by a buffer.
std::filesystem::path threeRecordFile(const std::filesystem::path& dir)
{
    ComPtr<IVornBuffer> b;
    // EXPECT is used throughout because the ASSERT macros of GoogleTest return without a value and
    // so compile only in functions returning void.
    EXPECT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, b.putVoid()), S_OK);
    EXPECT_EQ(b->CreateEmpty(dtInt32, 1000), S_OK);
    b->put_Resolution(2048);
    b->put_Start(0.0);
    b->put_Finish(1e-3);
    b->put_Min(-1);
    b->put_Max(1);
    EXPECT_EQ(b->put_Records(3), S_OK);
    const std::filesystem::path file = dir / "three.sig";
    EXPECT_EQ(b->SaveAs(pathBstr(file).get()), S_OK);
    return file;
}

// Add revises the common scale over all members. With buffers of 1 ms and 2 ms both windows become
// 0 .. 2 ms, and Ratio is the common extent over the member's own: 2 / 1 = 2.0 for the first, 2 /
// 2 = 1.0 for the second.
TEST(Graphics, AddPutsMembersOnOneScale)
{
    ComPtr<IVornGraphics> c = newGraphics();
    ComPtr<IVornBuffer> shortOne = spanning(1e-3), longOne = spanning(2e-3);
    ComPtr<IVornGraphic> first;
    ASSERT_EQ(c->Add(shortOne.get(), first.put()), S_OK);
    ASSERT_TRUE(first);
    // The second argument may be null when the caller has no use for the new member.
    ASSERT_EQ(c->Add(longOne.get(), nullptr), S_OK);
    std::int32_t count = 0;
    c->get_Count(&count);
    ASSERT_EQ(count, 2);
    struct Case {
        std::int32_t index;
        double ratio;
    };
    for (const Case& k : {Case{1, 2.0}, Case{2, 1.0}}) {
        ComPtr<IVornGraphic> g = item(c.get(), k.index);
        EXPECT_EQ(read(g.get(), &IVornGraphic::get_Start), 0.0) << k.index;
        EXPECT_EQ(read(g.get(), &IVornGraphic::get_Finish), 2e-3) << k.index;
        EXPECT_EQ(read(g.get(), &IVornGraphic::get_Ratio), k.ratio) << k.index;
        ComPtr<IDispatch> parent;
        EXPECT_EQ(g->get_Parent(parent.put()), S_OK);
        // The parent comes back as IDispatch while the container is held as IVornGraphics. COM
        // lets the interfaces of one object have different addresses, so identity is compared and
        // not the raw pointers.
        EXPECT_TRUE(zt::com::sameObject(parent.get(), c.get()));
    }
    // What Add handed out is the listed member itself, so a change made through either pointer is
    // seen through the other.
    EXPECT_TRUE(zt::com::sameObject(first.get(), item(c.get(), 1).get()));
    double v = 0;
    EXPECT_EQ(c->get_Finish(&v), S_OK);
    EXPECT_EQ(v, 2e-3);
    // Positions run from -0.5 at the window's start to 0.5 at its end. The longer buffer fills the
    // window, so the outermost positions are exactly these two.
    EXPECT_EQ(c->get_BuffersFinishPos(&v), S_OK);
    EXPECT_DOUBLE_EQ(v, 0.5);
    EXPECT_EQ(c->get_BuffersStartPos(&v), S_OK);
    EXPECT_DOUBLE_EQ(v, -0.5);

    // A refused Add must leave the out pointer null and the list as it was, still with two
    // members.
    EXPECT_EQ(c->Add(nullptr, first.put()), E_POINTER);
    EXPECT_FALSE(first);
    c->get_Count(&count);
    EXPECT_EQ(count, 2);
    ComPtr<IVornGraphic> none;
    // Indices run from 1 to the count. With two members 3 is just past the end and 0 just before
    // the beginning, and both are errors.
    EXPECT_EQ(c->get_Item(3, none.put()), E_FAIL);
    EXPECT_EQ(c->get_Item(0, none.put()), E_FAIL);
}

TEST(Graphics, EmptyContainer)
{
    ComPtr<IVornGraphics> c = newGraphics();
    // A marker value: with no member to ask, get_Start still reports S_OK but leaves the caller's
    // variable untouched.
    double v = 42.0;
    EXPECT_EQ(c->get_Start(&v), S_OK);
    EXPECT_EQ(v, 42.0);
    struct Case {
        HRESULT (IVornGraphics::*get)(double*);
        double expected;
    };
    // The extents of no members are the starting values of a search for the lowest and the
    // highest: DBL_MAX where a minimum is sought, -DBL_MAX where a maximum is. Callers must expect
    // a start that lies above the finish here.
    const Case cases[] = {
        {&IVornGraphics::get_BuffersStartPos, DBL_MAX},    {&IVornGraphics::get_BuffersFinishPos, -DBL_MAX},
        {&IVornGraphics::get_BuffersMinPos, DBL_MAX},      {&IVornGraphics::get_BuffersMaxPos, -DBL_MAX},
        {&IVornGraphics::get_GraphicsStartPos, DBL_MAX},   {&IVornGraphics::get_GraphicsMaxPos, -DBL_MAX},
    };
    for (const Case& k : cases) {
        EXPECT_EQ((c.get()->*k.get)(&v), S_OK);
        EXPECT_EQ(v, k.expected);
    }
    // Revise without members keeps nothing to do; a put reaches nobody.
    EXPECT_EQ(c->Revise(), S_OK);
    EXPECT_EQ(c->put_Start(3.0), S_OK);
    std::int32_t index = -1;
    EXPECT_EQ(c->GetGraphicByPosition(0, 0, &index), S_OK);
    // 0 means no graphic, which cannot be mistaken for a member because indices begin at 1.
    EXPECT_EQ(index, 0);
    // The null check comes before the question whether there are members, so even an empty
    // container refuses a null pointer.
    EXPECT_EQ(c->get_Start(nullptr), E_POINTER);
}

// Window limits are given as positions in the current window. From -1 .. 1, the vertical positions
// -0.8 and 0.2 give -1.6 and 0.4, so the window's centre is -0.6 and its height 2. The buffer's -1
// then lies at (-1 + 0.6) / 2 = -0.2.
TEST(Graphics, ExtentsClampOnlyTheGraphicsFamily)
{
    ComPtr<IVornGraphics> c = newGraphics();
    ASSERT_EQ(c->Add(spanning(1.0).get(), nullptr), S_OK);
    // Vertical window -1.6 .. 0.4: the buffer's -1 lies at -0.2, its +1 at 0.8.
    ASSERT_EQ(c->SetVertScalePos(-0.8, 0.2), S_OK);
    // Horizontal window -0.25 .. 1.75: the buffer's 0 .. 1 lies at -0.375 .. 0.125.
    ASSERT_EQ(c->SetHorScalePos(-0.75, 1.25), S_OK);
    struct Case {
        const char* what;
        HRESULT (IVornGraphics::*get)(double*);
        double expected;
    };
    // The vertical Graphics values are widened to take in the window's edges at -0.5 and 0.5. The
    // minimum is the lower of -0.2 and -0.5, hence -0.5, while the maximum 0.8 already lies beyond
    // 0.5 and stays. The horizontal pair equals its Buffers counterpart.
    const Case cases[] = {
        {"BuffersMinPos", &IVornGraphics::get_BuffersMinPos, -0.2},
        {"GraphicsMinPos", &IVornGraphics::get_GraphicsMinPos, -0.5},
        {"BuffersMaxPos", &IVornGraphics::get_BuffersMaxPos, 0.8},
        {"GraphicsMaxPos", &IVornGraphics::get_GraphicsMaxPos, 0.8},
        {"BuffersStartPos", &IVornGraphics::get_BuffersStartPos, -0.375},
        {"GraphicsStartPos (unclamped)", &IVornGraphics::get_GraphicsStartPos, -0.375},
        {"BuffersFinishPos", &IVornGraphics::get_BuffersFinishPos, 0.125},
        {"GraphicsFinishPos (unclamped)", &IVornGraphics::get_GraphicsFinishPos, 0.125},
    };
    for (const Case& k : cases) {
        double v = 99.0;
        EXPECT_EQ((c.get()->*k.get)(&v), S_OK) << k.what;
        EXPECT_NEAR(v, k.expected, 1e-12) << k.what;
    }
    // A member whose window has no extent has no positions and is left out.
    ASSERT_EQ(c->Add(spanning(1.0).get(), nullptr), S_OK);
    // Adding put the vertical scale back to -1 .. 1, so the same request leads to -1.6 .. 0.4 once
    // more. Applied on top of the earlier window it would have put the buffer's -1 at 0.1 instead
    // of -0.2.
    ASSERT_EQ(c->SetVertScalePos(-0.8, 0.2), S_OK);
    // Maximum and minimum both at -1 give a window of height zero, in which a position would need
    // a division by zero. The result must come from the first member alone.
    item(c.get(), 2)->put_Max(-1.0);
    item(c.get(), 2)->put_Min(-1.0);
    double v = 0;
    EXPECT_EQ(c->get_BuffersMinPos(&v), S_OK);
    EXPECT_NEAR(v, -0.2, 1e-12);
}

// Both members stand at 0 .. 2 ms after the adds. With the second hidden, Revise takes the extent
// from the first alone, 0 .. 1 ms, and sets only the first one's window, yet it writes Ratio to
// both: 1 / 1 = 1.0 and 1 / 2 = 0.5.
TEST(Graphics, OnlyVisibleGraphicsChoosesWhoTakesPart)
{
    ComPtr<IVornGraphics> c = newGraphics();
    ASSERT_EQ(c->Add(spanning(1e-3).get(), nullptr), S_OK);
    ASSERT_EQ(c->Add(spanning(2e-3).get(), nullptr), S_OK);
    ComPtr<IVornGraphic> shown = item(c.get(), 1), hidden = item(c.get(), 2);
    hidden->put_Visible(0);
    ASSERT_EQ(c->put_OnlyVisibleGraphics(1), S_OK);
    std::int32_t only = 0;
    c->get_OnlyVisibleGraphics(&only);
    EXPECT_EQ(only, 1);
    ASSERT_EQ(c->Revise(), S_OK);
    EXPECT_EQ(read(shown.get(), &IVornGraphic::get_Finish), 1e-3);
    EXPECT_EQ(read(hidden.get(), &IVornGraphic::get_Finish), 2e-3); // not set
    EXPECT_EQ(read(shown.get(), &IVornGraphic::get_Ratio), 1.0);
    EXPECT_EQ(read(hidden.get(), &IVornGraphic::get_Ratio), 0.5); // written all the same
    double v = 0;
    // The common value is asked of the visible members only, so the hidden member's 2 ms does not
    // make it ambiguous.
    EXPECT_EQ(c->get_Finish(&v), S_OK);
    EXPECT_EQ(v, 1e-3);
    ASSERT_EQ(c->put_Start(-1.0), S_OK);
    EXPECT_EQ(read(hidden.get(), &IVornGraphic::get_Start), 0.0);
    EXPECT_EQ(read(shown.get(), &IVornGraphic::get_Start), -1.0);

    // Everybody again: members that differ have no common value.
    ASSERT_EQ(c->put_OnlyVisibleGraphics(0), S_OK);
    // The starts are now -1.0 and 0.0 and the finishes 1 ms and 2 ms. Unlike the empty container,
    // disagreement is an error, but here too the caller's variable keeps its value.
    v = 7.0;
    EXPECT_EQ(c->get_Start(&v), E_FAIL);
    EXPECT_EQ(c->get_Finish(&v), E_FAIL);
    EXPECT_EQ(v, 7.0);
}

TEST(Graphics, ReviseSkipsMembersWithoutBuffer)
{
    ComPtr<IVornGraphics> c = newGraphics();
    ASSERT_EQ(c->Add(spanning(1e-3).get(), nullptr), S_OK);
    ASSERT_EQ(c->Add(spanning(2e-3).get(), nullptr), S_OK);
    ComPtr<IVornGraphic> bare = item(c.get(), 2);
    bare->put_Buffer(nullptr);
    // A Ratio that Revise would not compute for these buffers, so it shows whether the member was
    // written to. The common extent falls back to the first member's 1 ms because the bare one
    // contributes none.
    bare->put_Ratio(3.0);
    ASSERT_EQ(c->Revise(), S_OK);
    EXPECT_EQ(read(item(c.get(), 1).get(), &IVornGraphic::get_Finish), 1e-3);
    EXPECT_EQ(read(bare.get(), &IVornGraphic::get_Ratio), 3.0);
    // A buffer without horizontal extent: its member keeps its Ratio too.
    ComPtr<IVornBuffer> point = curveBuffer(10, 5e-4, 5e-4, -1.0, 1.0, [](int) { return 0.0; });
    bare->put_Buffer(point.get());
    ASSERT_EQ(c->Revise(), S_OK);
    EXPECT_EQ(read(bare.get(), &IVornGraphic::get_Ratio), 3.0);
    EXPECT_EQ(read(item(c.get(), 1).get(), &IVornGraphic::get_Ratio), 1.0);
}

TEST(Graphics, AlignmentAndScaleReachEveryMember)
{
    ComPtr<RecordingSite> site = RecordingSite::create();
    ComPtr<IVornGraphics> c = newGraphics();
    ASSERT_EQ(query<IOleObject>(c.get())->SetClientSite(site.get()), S_OK);
    ASSERT_EQ(c->Add(spanning(1.0).get(), nullptr), S_OK);
    ASSERT_EQ(c->Add(spanning(2.0).get(), nullptr), S_OK);
    // Taken after the site is set and both members are added, so that only the requests below are
    // counted.
    const int before = site->invalidations;
    // Aligning moves the window without changing its width. For 0 .. 2, the value 0.5 at position
    // -0.25 puts the centre at 0.5 + 0.25 * 2 = 1.0, so the window ends up where it was, and the
    // repaint is requested all the same.
    ASSERT_EQ(c->HorizontalAlign(0.5, -0.25), S_OK);
    ASSERT_EQ(c->VerticalAlign(0.2, 0.1), S_OK);
    // One repaint for each call on the container, not one for each member.
    EXPECT_EQ(site->invalidations, before + 2);
    for (std::int32_t i : {1, 2}) {
        ComPtr<IVornGraphic> g = item(c.get(), i);
        double v = 0;
        g->HorPosToValue(-0.25, &v);
        EXPECT_NEAR(v, 0.5, 1e-12);
        g->VertPosToValue(0.1, &v);
        EXPECT_NEAR(v, 0.2, 1e-12);
        EXPECT_NEAR(read(g.get(), &IVornGraphic::get_Finish) - read(g.get(), &IVornGraphic::get_Start), 2.0, 1e-12);
    }
    // Scale and position requests ask for no repaint.
    ASSERT_EQ(c->SetHorScalePos(-0.25, 0.25), S_OK);
    ASSERT_EQ(c->put_MaxPos(0.25), S_OK);
    ASSERT_EQ(c->Revise(), S_OK);
    EXPECT_EQ(site->invalidations, before + 2);
    ASSERT_EQ(c->SelectAll(), S_OK);
    std::int32_t selected = 0;
    item(c.get(), 2)->get_Selected(&selected);
    EXPECT_EQ(selected, 1);
    ASSERT_EQ(c->DeselectAll(), S_OK);
    item(c.get(), 2)->get_Selected(&selected);
    EXPECT_EQ(selected, 0);
    // Selecting and deselecting change what is drawn, so each asks for one repaint, again for the
    // container as a whole.
    EXPECT_EQ(site->invalidations, before + 4);
}

TEST(Graphics, RemoveAndClearAll)
{
    ComPtr<RecordingSite> site = RecordingSite::create();
    ComPtr<IVornGraphics> c = newGraphics();
    query<IOleObject>(c.get())->SetClientSite(site.get());
    ComPtr<IVornBuffer> a = spanning(1e-3), b = spanning(2e-3), stranger = spanning(3e-3);
    ASSERT_EQ(c->Add(a.get(), nullptr), S_OK);
    ASSERT_EQ(c->Add(b.get(), nullptr), S_OK);
    // The same buffer may be shown by several members, which is why Remove needs a rule for which
    // of them goes.
    ASSERT_EQ(c->Add(b.get(), nullptr), S_OK);
    int before = site->invalidations;
    std::int32_t count = 0;
    // Removing a buffer that no member shows succeeds and changes nothing, so it must not cause a
    // repaint either.
    EXPECT_EQ(c->Remove(stranger.get(), nullptr), S_OK);
    c->get_Count(&count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(site->invalidations, before);
    EXPECT_EQ(c->Remove(nullptr, nullptr), S_OK);

    // The first member showing the buffer goes.
    ASSERT_EQ(c->Remove(b.get(), nullptr), S_OK);
    c->get_Count(&count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(site->invalidations, before + 1);
    ComPtr<IVornBuffer> shown;
    item(c.get(), 2)->get_Buffer(shown.put());
    EXPECT_EQ(shown, b);
    // The extents were revised: only 0 .. 2 ms remain.
    EXPECT_EQ(read(item(c.get(), 1).get(), &IVornGraphic::get_Ratio), 2.0);

    // A graphic's own Delete leaves the list.
    ASSERT_EQ(item(c.get(), 1)->Delete(), S_OK);
    c->get_Count(&count);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(c->ClearAll(), S_OK);
    c->get_Count(&count);
    EXPECT_EQ(count, 0);
}

// The block drops the test's reference to the container while kept still holds the member. The
// member must then no longer reach for its parent: Delete has no list to leave and succeeds,
// get_Parent fails with a null result, and its own window stays readable.
TEST(Graphics, GraphicOutlivingItsContainer)
{
    ComPtr<IVornGraphic> kept;
    {
        ComPtr<IVornGraphics> c = newGraphics();
        ASSERT_EQ(c->Add(spanning(1e-3).get(), kept.put()), S_OK);
    }
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->Delete(), S_OK);
    ComPtr<IDispatch> parent;
    EXPECT_EQ(kept->get_Parent(parent.put()), E_FAIL);
    EXPECT_FALSE(parent);
    EXPECT_EQ(read(kept.get(), &IVornGraphic::get_Finish), 1e-3);
}

TEST(Graphics, GetGraphicByPositionFindsTheFirstCurve)
{
    ComPtr<IVornGraphics> c = newGraphics();
    ASSERT_EQ(c->Add(spanning(1.0, 0.0, kRed).get(), nullptr), S_OK);
    ASSERT_EQ(c->Add(spanning(1.0, 0.0, kBlue).get(), nullptr), S_OK);
    ASSERT_EQ(c->Add(spanning(1.0, 0.5, kGreen).get(), nullptr), S_OK);
    RECT rc{0, 0, 100, 50};
    // The same 100 by 50 rectangle as the drawing below, so that positions and drawn pixels refer
    // to one area.
    query<IOleInPlaceObject>(c.get())->SetObjectRects(&rc, &rc);
    std::int32_t index = -1;
    // Nothing drawn yet: no curve to hit.
    EXPECT_EQ(c->GetGraphicByPosition(0.0, 0.0, &index), S_OK);
    EXPECT_EQ(index, 0);
    Canvas canvas(100, 50);
    ASSERT_EQ(drawInto(c.get(), canvas, rc), S_OK);
    struct Case {
        double vert;
        std::int32_t index;
    };
    // Rows 25 (both flat curves at 0) and 12 (the third at 0.5).
    for (const Case& k : {Case{0.5 - 25.5 / 50, 1}, Case{0.5 - 12.5 / 50, 3}, Case{0.5 - 45.5 / 50, 0}}) {
        EXPECT_EQ(c->GetGraphicByPosition(0.1, k.vert, &index), S_OK);
        EXPECT_EQ(index, k.index) << k.vert;
    }
    EXPECT_EQ(c->GetGraphicByPosition(0.1, 0.0, nullptr), E_POINTER);
}

TEST(Graphics, DrawsVisibleMembersOverlaid)
{
    ComPtr<IVornGraphics> c = newGraphics();
    ASSERT_EQ(c->Add(spanning(1.0, 0.0, kRed).get(), nullptr), S_OK);
    ASSERT_EQ(c->Add(spanning(1.0, 0.0, kBlue).get(), nullptr), S_OK);
    ASSERT_EQ(c->Add(spanning(1.0, 0.5, kGreen).get(), nullptr), S_OK);
    item(c.get(), 3)->put_Visible(0);
    const RECT rc{0, 0, 100, 50};
    {
        // Without site: straight onto the context, nothing filled.
        Canvas canvas(100, 50, kYellow);
        ASSERT_EQ(drawInto(c.get(), canvas, rc), S_OK);
        EXPECT_EQ(canvas.countInRow(25, kBlue), 100); // the later member over the earlier
        EXPECT_EQ(canvas.count(kRed), 0);
        EXPECT_EQ(canvas.count(kGreen), 0); // hidden
        // The flat curve colours one pixel in each of the 100 columns; every other pixel must keep
        // the canvas colour.
        EXPECT_EQ(canvas.count(kYellow), 100 * 50 - 100);
    }
    {
        // With a site answering a colour: the bounds are filled first.
        ComPtr<RecordingSite> site = RecordingSite::create();
        site->ambient = kBlack;
        query<IOleObject>(c.get())->SetClientSite(site.get());
        Canvas canvas(120, 70, kYellow);
        // The bounds are smaller than the canvas and start at 10, 10, so the curve's row 25
        // becomes row 35. The fill covers 100 * 50 = 5000 pixels, 100 of them under the curve, and
        // the 3400 pixels outside must stay yellow.
        ASSERT_EQ(drawInto(c.get(), canvas, RECT{10, 10, 110, 60}), S_OK);
        EXPECT_EQ(canvas.countInRow(35, kBlue), 100);
        EXPECT_EQ(canvas.count(kBlack), 100 * 50 - 100);
        EXPECT_EQ(canvas.count(kYellow), 120 * 70 - 100 * 50);
        EXPECT_EQ(canvas.count(kGreen), 0);
    }
    // A selected member inverts what the earlier ones left under its shadow.
    item(c.get(), 2)->put_Selected(1);
    // Taking the site away returns to drawing without a fill, so the shadow falls on the bare
    // canvas.
    query<IOleObject>(c.get())->SetClientSite(nullptr);
    Canvas canvas(100, 50);
    ASSERT_EQ(drawInto(c.get(), canvas, rc), S_OK);
    EXPECT_EQ(canvas.countInRow(25, kBlue), 100);
    // The shadow shows one row below the curve and is one pixel shorter than it.
    EXPECT_EQ(canvas.countInRow(26, kBlack), 99);
}

TEST(Graphics, CurveCoordinatesAfterReviseOnASparseMember)
{
    ComPtr<IVornGraphics> c = newGraphics();
    // Ten samples over [0, 1) shown on a 0 .. 2 scale: a sparse connected line.
    ASSERT_EQ(c->Add(curveBuffer(10, 0.0, 1.0, -1.0, 1.0, [](int) { return 0.0; }).get(), nullptr), S_OK);
    ASSERT_EQ(c->Add(spanning(2.0).get(), nullptr), S_OK);
    const RECT rc{0, 0, 100, 50};
    Canvas canvas(100, 50);
    ASSERT_EQ(drawInto(c.get(), canvas, rc), S_OK);
    // Revise comes between the drawing and the question on purpose of the check: the coordinates
    // must still be right afterwards.
    ASSERT_EQ(c->Revise(), S_OK);
    ComPtr<IVornGraphic> sparse = item(c.get(), 1);
    EXPECT_EQ(read(sparse.get(), &IVornGraphic::get_Ratio), 2.0);
    std::int32_t x = -1, y = -1;
    // 5.0 lies beyond the last sample, so the answer is that sample's point, with S_FALSE to say
    // that the value itself was not met. The column is 0.9 / 2 * 100 = 45.
    EXPECT_EQ(sparse->HorzValueToCoords(5.0, &x, &y), S_FALSE);
    EXPECT_EQ(x, 45); // the last sample, at 0.9 of a 0 .. 2 scale
    EXPECT_GE(y, 25);
    EXPECT_LE(y, 26);
}

// The first member is there when the rectangles arrive, the second is added later; both must
// report the container's position. The clip rectangle differs from it in the edges checked, so a
// mix-up of the two would show.
TEST(Graphics, PositionRectanglesReachTheMembers)
{
    ComPtr<IVornGraphics> c = newGraphics();
    ASSERT_EQ(c->Add(spanning(1.0).get(), nullptr), S_OK);
    RECT pos{5, 6, 105, 56}, clip{0, 0, 10, 10};
    ASSERT_EQ(query<IOleInPlaceObject>(c.get())->SetObjectRects(&pos, &clip), S_OK);
    ASSERT_EQ(c->Add(spanning(1.0).get(), nullptr), S_OK);
    for (std::int32_t i : {1, 2}) {
        RECT got{};
        ASSERT_EQ(query<IViewObjectEx>(item(c.get(), i).get())->GetRect(DVASPECT_CONTENT, &got), S_OK);
        EXPECT_EQ(got.left, 5);
        EXPECT_EQ(got.bottom, 56);
    }
    RECT own{};
    ASSERT_EQ(query<IViewObjectEx>(c.get())->GetRect(DVASPECT_CONTENT, &own), S_OK);
    EXPECT_EQ(own.right, 105);
}

TEST(Graphics, AddFromFile)
{
    // Declared first and therefore destroyed last, after the container and the pointers to the
    // objects made from the file.
    zt::testkit::TempDir dir;
    const std::filesystem::path file = threeRecordFile(dir.path());
    ComPtr<IVornGraphics> c = newGraphics();
    ComPtr<IVornGraphic> g;
    ASSERT_EQ(c->AddFromFile(pathBstr(file).get(), g.put()), S_OK);
    ASSERT_TRUE(g);
    ComPtr<IVornBuffer> b;
    g->get_Buffer(b.put());
    ASSERT_TRUE(b);
    std::int32_t records = 0, count = 0;
    b->get_Records(&records);
    EXPECT_EQ(records, 3);
    EXPECT_EQ(read(g.get(), &IVornGraphic::get_Finish), 1e-3);

    // A file that cannot be loaded must leave no half-made member behind: the out pointer is
    // cleared and the count stays 1.
    EXPECT_EQ(c->AddFromFile(pathBstr(dir / "missing.sig").get(), g.put()), E_FAIL);
    EXPECT_FALSE(g);
    c->get_Count(&count);
    EXPECT_EQ(count, 1);
}

TEST(Graphics, MembersByDispatchMatchTypedCalls)
{
    ComPtr<IVornGraphics> c = newGraphics();
    DispatchDriver disp(c.As<IDispatch>());
    ComPtr<IVornBuffer> b = spanning(2e-3);
    ComPtr<IDispatch> added;
    ASSERT_EQ(disp.callResult(d::Add, &added, static_cast<IDispatch*>(b.get())), S_OK);
    ASSERT_TRUE(added);
    std::int32_t count = 0;
    EXPECT_EQ(disp.get(zt::datrell::dispid::Count, &count), S_OK);
    EXPECT_EQ(count, 1);
    ComPtr<IVornGraphic> typed = item(c.get(), 1);
    EXPECT_TRUE(zt::com::sameObject(added.get(), typed.get()));
    // Item is a property with an argument, so the index travels with a property get.
    auto itemByDispatch = [&](std::int32_t index, zt::com::Variant* result) {
        zt::com::Variant arg(index);
        return disp.invoke(d::Item, DISPATCH_PROPERTYGET, &arg, 1, result);
    };
    zt::com::Variant byIndex;
    EXPECT_EQ(itemByDispatch(1, &byIndex), S_OK);
    // The type has to be certain before pdispVal is read, because a VARIANT keeps its values in a
    // union.
    ASSERT_EQ(byIndex.vt, VT_DISPATCH);
    EXPECT_TRUE(zt::com::sameObject(byIndex.pdispVal, typed.get()));
    zt::com::Variant none;
    EXPECT_EQ(itemByDispatch(2, &none), E_FAIL);
    for (DISPID id : {d::BuffersStartPos, d::BuffersFinishPos, d::GraphicsMinPos, d::GraphicsMaxPos, d::Finish}) {
        double byDispatch = 0, direct = 0;
        EXPECT_EQ(disp.get(id, &byDispatch), S_OK) << id;
        // The typed call that belongs to each id. Finish is served by default, so an id added to
        // the list above needs a case of its own or it is compared with the finish. Both routes
        // must give exactly the same number, hence no tolerance.
        switch (id) {
        case d::BuffersStartPos: c->get_BuffersStartPos(&direct); break;
        case d::BuffersFinishPos: c->get_BuffersFinishPos(&direct); break;
        case d::GraphicsMinPos: c->get_GraphicsMinPos(&direct); break;
        case d::GraphicsMaxPos: c->get_GraphicsMaxPos(&direct); break;
        default: c->get_Finish(&direct); break;
        }
        EXPECT_EQ(byDispatch, direct) << id;
    }
    EXPECT_EQ(disp.call(d::Remove, static_cast<IDispatch*>(b.get()), nullptr), S_OK);
    c->get_Count(&count);
    EXPECT_EQ(count, 0);
    // A null buffer gives the same error through dispatch as through the typed call.
    EXPECT_EQ(disp.callResult(d::Add, &added, nullptr), E_POINTER);
}

// Counts what it receives; nothing fires.
class EventSink final : public zt::com::Object<EventSink, IDispatch> {
public:
    int calls = 0;
    // Type information and name lookup are refused because a source delivers its events through
    // Invoke with the id already known.
    HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, std::uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
    // Accepts whatever id arrives and reports success, so a single delivery of any event would
    // show in the count.
    HRESULT Invoke(DISPID, REFIID, LCID, std::uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, std::uint32_t*) override
    {
        ++calls;
        return S_OK;
    }
};

TEST(Graphics, HostsMayConnectToEventsThatNeverFire)
{
    ComPtr<IVornGraphics> c = newGraphics();
    ComPtr<IConnectionPointContainer> points = query<IConnectionPointContainer>(c.get());
    ComPtr<IConnectionPoint> events, notify;
    ASSERT_EQ(points->FindConnectionPoint(DIID__IVornGraphicsEvents, events.put()), S_OK);
    ASSERT_EQ(points->FindConnectionPoint(IID_IPropertyNotifySink, notify.put()), S_OK);
    ComPtr<EventSink> sink = EventSink::create();
    std::uint32_t cookie = 0;
    // The cookie identifies this connection and is needed to end it; until then the connection
    // point holds a reference to the sink.
    ASSERT_EQ(events->Advise(sink->identity(), &cookie), S_OK);
    ComPtr<IVornBuffer> b = spanning(1.0);
    // Adding and removing a member are the changes a host might expect to hear about, yet the
    // count must remain 0.
    c->Add(b.get(), nullptr);
    c->Remove(b.get(), nullptr);
    EXPECT_EQ(sink->calls, 0);
    EXPECT_EQ(events->Unadvise(cookie), S_OK);
}

} // namespace
