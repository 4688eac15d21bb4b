/*
 * Keeps a list of graphics on a common scale and passes outside requests on to them. Most member
 * work runs through forEachMember, which walks a snapshot of the list and, when asked, skips
 * hidden members while onlyVisible_ is set. Add and Remove change the list and then call Revise,
 * which joins the buffers' ranges into one window, writes it to the members and sets their ratios.
 * Setters fan out through forward, while getters either combine positions in extent or demand one
 * shared value in commonValue. SetObjectRects stores the rectangle that Add gives to newcomers,
 * SetClientSite the site used for drawing and redraw requests.
 */
#include "graphics.h"

#include "buffer.h"
#include "gdi/dc.h"
#include "graphic.h"
#include "vornbuffer.h"

#include <cfloat>
#include <vector>

namespace zt::datrell {

using zt::gdi::RECT;

namespace {

// The whole file from record 0: all records, whole records.
constexpr std::int32_t kWhole = 0x7FFFFFFF;

} // namespace

CVornGraphics::CVornGraphics()
{
    // Both outgoing interfaces are registered here, so they are in place before a client can ask
    // for a connection point.
    addConnectionPoint(DIID__IVornGraphicsEvents, true);
    addConnectionPoint(IID_IPropertyNotifySink, false);
}

// The members go with the list; one held elsewhere finds no list and its Delete does nothing.
CVornGraphics::~CVornGraphics() = default;

bool CVornGraphics::takesPart(IVornGraphic* g) const
{
    // Without the filter the member is not asked at all. With it, a failing get_Visible counts as
    // hidden.
    if (!onlyVisible_)
        return true;
    std::int32_t visible = 0;
    return SUCCEEDED(g->get_Visible(&visible)) && visible != 0;
}

// Over a snapshot with references, so a member that leaves the list on the way stays valid.
void CVornGraphics::forEachMember(bool takingPartOnly, const std::function<bool(IVornGraphic*)>& f)
{
    std::vector<ComPtr<IVornGraphic>> snapshot;
    snapshot.reserve(members()->items.size());
    for (IDispatch* member : members()->items) {
        // A null entry or a member that does not answer IVornGraphic is dropped here, so f never
        // receives a null pointer.
        ComPtr<IVornGraphic> g;
        if (member && SUCCEEDED(member->QueryInterface(IID_IVornGraphic, g.putVoid())) && g)
            snapshot.push_back(std::move(g));
    }
    for (const ComPtr<IVornGraphic>& g : snapshot) {
        // Visibility is asked when the member's turn comes, not when the snapshot is taken, so a
        // member hidden by an earlier call of f is already skipped. Members added during the walk
        // are not visited.
        if (takingPartOnly && !takesPart(g.get()))
            continue;
        if (!f(g.get()))
            break;
    }
}

HRESULT CVornGraphics::forward(const std::function<void(IVornGraphic*)>& f)
{
    // The walk never stops early and no member's answer is collected, so one refusing member does
    // not keep the request from the rest, and the caller gets S_OK even for an empty list.
    forEachMember(true, [&](IVornGraphic* g) {
        f(g);
        return true;
    });
    return S_OK;
}

void CVornGraphics::requestRedraw()
{
    // Without a site there is nobody to ask, and the request is dropped.
    if (site_)
        site_->InvalidateRect(nullptr, 0);
}

HRESULT CVornGraphics::get_Item(std::int32_t Index, IVornGraphic** ppGraphic) { return ItemAt(Index, ppGraphic); }

// ---- Extents and common values -----------------------------------------------------------------------

// Members whose position cannot be had (a window without extent) are left out.
HRESULT CVornGraphics::extent(Kind kind, bool clamp, double* pPos)
{
    if (!pPos)
        return E_POINTER;
    const bool lowest = kind == Kind::Start || kind == Kind::Min;
    // Starts at the far end of the double range so that the first position found replaces it. If
    // no member supplies one, this value itself is the answer, together with S_OK: DBL_MAX for
    // Start and Min, -DBL_MAX for Finish and Max.
    double result = lowest ? DBL_MAX : -DBL_MAX;
    forEachMember(true, [&](IVornGraphic* g) {
        double p = 0.0;
        HRESULT h = E_FAIL;
        switch (kind) {
        case Kind::Start: h = g->get_BufferStartPos(&p); break;
        case Kind::Finish: h = g->get_BufferFinishPos(&p); break;
        case Kind::Min: h = g->get_BufferMinPos(&p); break;
        case Kind::Max: h = g->get_BufferMaxPos(&p); break;
        }
        // p != p holds only for NaN, so an undefined position is passed over like a failed call
        // and the walk goes on.
        if (FAILED(h) || p != p)
            return true;
        // With clamp a lowest position of -0.2 counts as -0.5 and a highest of 0.3 as 0.5, while
        // -0.8 or 0.9 pass unchanged. This is done per member, so the start value of result is not
        // clamped when no member counts.
        if (clamp)
            p = lowest ? std::min(p, -0.5) : std::max(p, 0.5);
        result = lowest ? std::min(result, p) : std::max(result, p);
        return true;
    });
    *pPos = result;
    return S_OK;
}

HRESULT CVornGraphics::get_BuffersStartPos(double* p) { return extent(Kind::Start, false, p); }
HRESULT CVornGraphics::get_BuffersFinishPos(double* p) { return extent(Kind::Finish, false, p); }
HRESULT CVornGraphics::get_BuffersMinPos(double* p) { return extent(Kind::Min, false, p); }
HRESULT CVornGraphics::get_BuffersMaxPos(double* p) { return extent(Kind::Max, false, p); }
// Start and finish are never clamped: they answer as the Buffers family does.
HRESULT CVornGraphics::get_GraphicsStartPos(double* p) { return extent(Kind::Start, false, p); }
HRESULT CVornGraphics::get_GraphicsFinishPos(double* p) { return extent(Kind::Finish, false, p); }
// Only the vertical pair clamps, so with at least one usable member the answered range spans at
// least -0.5 to 0.5.
HRESULT CVornGraphics::get_GraphicsMinPos(double* p) { return extent(Kind::Min, true, p); }
HRESULT CVornGraphics::get_GraphicsMaxPos(double* p) { return extent(Kind::Max, true, p); }

// Answers the value shared by the members taking part. The comparison is exact and the first
// difference ends the walk: 0, 0, 5 gives E_FAIL at the third member. On that E_FAIL, and on S_OK
// with no member taking part, *pValue is left untouched; Revise relies on this by presetting its
// variables.
HRESULT CVornGraphics::commonValue(HRESULT (IVornGraphic::*get)(double*), double* pValue)
{
    if (!pValue)
        return E_POINTER;
    bool found = false;
    bool differ = false;
    double common = 0.0;
    forEachMember(true, [&](IVornGraphic* g) {
        double v = 0.0;
        (g->*get)(&v);
        if (!found) {
            common = v;
            found = true;
        } else if (v != common) {
            differ = true;
            return false;
        }
        return true;
    });
    if (differ)
        return E_FAIL;
    if (found)
        *pValue = common;
    return S_OK;
}

HRESULT CVornGraphics::get_Start(double* p) { return commonValue(&IVornGraphic::get_Start, p); }
HRESULT CVornGraphics::get_Finish(double* p) { return commonValue(&IVornGraphic::get_Finish, p); }
HRESULT CVornGraphics::get_Min(double* p) { return commonValue(&IVornGraphic::get_Min, p); }
HRESULT CVornGraphics::get_Max(double* p) { return commonValue(&IVornGraphic::get_Max, p); }

// ---- Forwarded requests ------------------------------------------------------------------------------------

HRESULT CVornGraphics::put_Start(double v) { return forward([v](IVornGraphic* g) { g->put_Start(v); }); }
// The container itself asks for no redraw after these setters, while HorizontalAlign and
// VerticalAlign below do.
HRESULT CVornGraphics::put_Finish(double v) { return forward([v](IVornGraphic* g) { g->put_Finish(v); }); }
HRESULT CVornGraphics::put_Min(double v) { return forward([v](IVornGraphic* g) { g->put_Min(v); }); }
HRESULT CVornGraphics::put_Max(double v) { return forward([v](IVornGraphic* g) { g->put_Max(v); }); }
HRESULT CVornGraphics::put_StartPos(double v) { return forward([v](IVornGraphic* g) { g->put_StartPos(v); }); }
HRESULT CVornGraphics::put_FinishPos(double v) { return forward([v](IVornGraphic* g) { g->put_FinishPos(v); }); }
HRESULT CVornGraphics::put_MinPos(double v) { return forward([v](IVornGraphic* g) { g->put_MinPos(v); }); }
HRESULT CVornGraphics::put_MaxPos(double v) { return forward([v](IVornGraphic* g) { g->put_MaxPos(v); }); }

HRESULT CVornGraphics::SetHorScalePos(double s, double f)
{
    return forward([s, f](IVornGraphic* g) { g->SetHorScalePos(s, f); });
}

HRESULT CVornGraphics::SetVertScalePos(double lo, double hi)
{
    return forward([lo, hi](IVornGraphic* g) { g->SetVertScalePos(lo, hi); });
}

// Shifts each member's window without changing its width, so that Value comes to lie at Position.
// The shift is worked out per member, since windows may differ. Example: with a window of 0 to 10,
// Position showing 4 and Value 6, d is -2 and the window becomes 2 to 12.
HRESULT CVornGraphics::HorizontalAlign(double Value, double Position)
{
    forward([&](IVornGraphic* g) {
        // All three readings come before the first write, so both ends move by the same d,
        // measured against the old window.
        double start = 0.0, finish = 0.0, at = 0.0;
        g->get_Start(&start);
        g->get_Finish(&finish);
        g->HorPosToValue(Position, &at);
        const double d = at - Value;
        g->put_Start(start - d);
        g->put_Finish(finish - d);
    });
    requestRedraw();
    return S_OK;
}

HRESULT CVornGraphics::VerticalAlign(double Value, double Position)
{
    // The same shift on Min and Max: with a window of 0 to 100, 30 found at Position and Value 50,
    // d is -20 and the window becomes 20 to 120.
    forward([&](IVornGraphic* g) {
        double min = 0.0, max = 0.0, at = 0.0;
        g->get_Min(&min);
        g->get_Max(&max);
        g->VertPosToValue(Position, &at);
        const double d = at - Value;
        g->put_Max(max - d);
        g->put_Min(min - d);
    });
    requestRedraw();
    return S_OK;
}

// ---- Members ------------------------------------------------------------------------------------------------

HRESULT CVornGraphics::Add(IVornBuffer* pBuffer, IVornGraphic** ppGraphic)
{
    if (ppGraphic)
        *ppGraphic = nullptr;
    if (!pBuffer)
        return E_POINTER;
    ComPtr<CVornGraphic> graphic = CVornGraphic::create();
    if (!graphic)
        return E_FAIL;
    // The container becomes the parent. The zero window lasts only until Revise below writes the
    // common one.
    if (FAILED(graphic->Init(ownDispatch(), 0.0, 0.0, 0.0, 0.0)))
        return E_FAIL;
    // The graphic must be in the list before Revise, which reaches members only through it. A
    // failure ends Add with the collection's own error code.
    if (HRESULT h = graphic->AddToCollection(members()); FAILED(h))
        return h;
    // The buffer must be set before Revise, because a member without one adds nothing to the
    // common extents and gets no new Ratio.
    graphic->put_Buffer(pBuffer);
    Revise();
    // SetObjectRects reached only the members present when it was called, so the newcomer is given
    // the stored rectangle here.
    graphic->SetObjectRects(&position_, &position_);
    if (ppGraphic)
        *ppGraphic = ComPtr<IVornGraphic>(graphic.get()).detach();
    requestRedraw();
    return S_OK;
}

HRESULT CVornGraphics::AddFromFile(BSTR FileName, IVornGraphic** ppGraphic)
{
    if (ppGraphic)
        *ppGraphic = nullptr;
    ComPtr<IVornBuffer> buffer;
    if (FAILED(createVornBuffer(IID_IVornBuffer, buffer.putVoid())) || !buffer)
        return E_FAIL;
    // Loading comes before Add, so a file that fails to load leaves the list as it was and its
    // error goes back to the caller.
    if (HRESULT h = buffer->Load(FileName, 0, kWhole, kWhole, kWhole); FAILED(h))
        return h;
    return Add(buffer.get(), ppGraphic);
}

HRESULT CVornGraphics::ClearAll()
{
    // The qualified name calls the collection's version; a plain ClearAll would call this method
    // again without end. The extents kept from the last Revise stay as they are.
    Collection::ClearAll();
    requestRedraw();
    return S_OK;
}

HRESULT CVornGraphics::GetGraphicByPosition(double HorPos, double VertPos, std::int32_t* pIndex)
{
    if (!pIndex)
        return E_POINTER;
    *pIndex = 0;
    // Counts from 1, and each member raises it whether or not its test succeeds: a hit on the
    // third gives 3, and 0 means no hit. Hidden members are tested too. Where curves overlap, the
    // earliest in the list wins.
    std::int32_t at = 0;
    forEachMember(false, [&](IVornGraphic* g) {
        ++at;
        std::int32_t hit = 0;
        if (SUCCEEDED(g->TestPoint(HorPos, VertPos, &hit)) && hit) {
            *pIndex = at;
            return false;
        }
        return true;
    });
    return S_OK;
}

HRESULT CVornGraphics::SelectAll()
{
    // The comma operator drops the result of put_Selected and answers true, so a refusing member
    // does not end the walk. Hidden members are selected as well.
    forEachMember(false, [](IVornGraphic* g) { return g->put_Selected(1), true; });
    requestRedraw();
    return S_OK;
}

HRESULT CVornGraphics::DeselectAll()
{
    forEachMember(false, [](IVornGraphic* g) { return g->put_Selected(0), true; });
    requestRedraw();
    return S_OK;
}

// Members are matched by object identity, whichever interface of the buffer the caller holds.
HRESULT CVornGraphics::Remove(IVornBuffer* pBuffer, IVornGraphic*)
{
    // A null buffer, like one that no member shows, is no error: the answer is S_OK, with no
    // rescaling and no redraw.
    if (!pBuffer)
        return S_OK;
    bool removed = false;
    forEachMember(false, [&](IVornGraphic* g) {
        ComPtr<IVornBuffer> shown;
        g->get_Buffer(shown.put());
        if (!shown || !zt::com::sameObject(shown.get(), pBuffer))
            return true;
        // The walk ends after the first match, so of two graphics showing the same buffer one call
        // deletes only the earlier.
        g->Delete();
        removed = true;
        return false;
    });
    if (!removed)
        return S_OK;
    Revise();
    requestRedraw();
    return S_OK;
}

// Members without a buffer, and buffers without horizontal extent, are left out of the extents
// and keep their Ratio.
HRESULT CVornGraphics::Revise()
{
    // Three passes: join the buffers' ranges, write the joined window to the members taking part,
    // then set each Ratio to window width over buffer width. Buffers of 0 to 10 and 5 to 25 give
    // the window 0 to 25 and the ratios 2.5 and 1.25.
    bool any = false;
    forEachMember(true, [&](IVornGraphic* g) {
        ComPtr<IVornBuffer> b;
        if (FAILED(g->get_Buffer(b.put())) || !b)
            return true;
        double s = 0.0, f = 0.0, lo = 0.0, hi = 0.0;
        b->get_Start(&s);
        b->get_Finish(&f);
        b->get_Min(&lo);
        b->get_Max(&hi);
        // The first buffer sets the ranges outright, so extents from an earlier Revise do not
        // carry over into the new ones.
        if (!any) {
            lowestStart_ = s;
            highestFinish_ = f;
            lowestMin_ = lo;
            highestMax_ = hi;
            any = true;
        } else {
            lowestStart_ = std::min(lowestStart_, s);
            highestFinish_ = std::max(highestFinish_, f);
            lowestMin_ = std::min(lowestMin_, lo);
            highestMax_ = std::max(highestMax_, hi);
        }
        return true;
    });
    // Without a buffer to measure, the members and the stored extents stay as they were.
    if (!any)
        return S_OK;
    // Members taking part get the window even without a buffer of their own; those the filter
    // leaves out keep theirs.
    forEachMember(true, [&](IVornGraphic* g) {
        g->put_Start(lowestStart_);
        g->put_Finish(highestFinish_);
        g->put_Min(lowestMin_);
        g->put_Max(highestMax_);
        return true;
    });
    // Preset with the joined range, since the two getters below write nothing when the members
    // disagree.
    double start = lowestStart_, finish = highestFinish_;
    get_Start(&start);
    get_Finish(&finish);
    // This pass also covers members the filter left out, so their ratios relate to the common
    // window too.
    forEachMember(false, [&](IVornGraphic* g) {
        ComPtr<IVornBuffer> b;
        if (FAILED(g->get_Buffer(b.put())) || !b)
            return true;
        double s = 0.0, f = 0.0;
        b->get_Start(&s);
        b->get_Finish(&f);
        // A width of zero cannot be a divisor, so such a member keeps the Ratio it had.
        if (f - s != 0.0)
            g->put_Ratio((finish - start) / (f - s));
        return true;
    });
    return S_OK;
}

HRESULT CVornGraphics::get_OnlyVisibleGraphics(std::int32_t* pOnly)
{
    if (!pOnly)
        return E_POINTER;
    *pOnly = onlyVisible_;
    return S_OK;
}

HRESULT CVornGraphics::put_OnlyVisibleGraphics(std::int32_t Only)
{
    // Takes effect with the next walk. Neither the common window nor the picture is renewed here;
    // Revise does both the joining and the rescaling under the new setting.
    onlyVisible_ = Only;
    return S_OK;
}

// ---- Embedding ----------------------------------------------------------------------------------------------

// Visible members in list order, straight onto the one context: they have no site of their own, so
// each draws its curve over the earlier ones without filling anything.
HRESULT CVornGraphics::Draw(std::uint32_t dwAspect, zt::gdi::Dc* dc, const RECT* bounds)
{
    if (dwAspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (!dc || !bounds)
        return E_POINTER;
    return drawThroughSite(site_.get(), *dc, *bounds, [this](zt::gdi::Dc& d, const RECT& r) {
        // Hidden members are skipped whatever onlyVisible_ says, hence the unfiltered walk with
        // its own test. Members must draw to d and r rather than dc and bounds, because with a
        // site d is the off-screen bitmap and r lies at the origin.
        forEachMember(false, [&](IVornGraphic* g) {
            std::int32_t visible = 0;
            if (FAILED(g->get_Visible(&visible)) || !visible)
                return true;
            ComPtr<IViewObject> view;
            if (SUCCEEDED(g->QueryInterface(IID_IViewObject, view.putVoid())) && view)
                view->Draw(DVASPECT_CONTENT, &d, &r);
            return true;
        });
    });
}

HRESULT CVornGraphics::GetRect(std::uint32_t dwAspect, RECT* pRect)
{
    if (!pRect)
        return E_POINTER;
    if (dwAspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    *pRect = position_;
    return S_OK;
}

HRESULT CVornGraphics::GetViewStatus(std::uint32_t* pdwStatus)
{
    // The answer is constant: it does not depend on the site or on the members.
    if (!pdwStatus)
        return E_POINTER;
    *pdwStatus = VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND;
    return S_OK;
}

HRESULT CVornGraphics::SetClientSite(IVornViewSite* site)
{
    // Null takes the site away: redraw requests then go nowhere and Draw paints straight into its
    // bounds.
    site_ = site;
    return S_OK;
}

HRESULT CVornGraphics::GetClientSite(IVornViewSite** ppSite) { return site_.copyTo(ppSite); }

// Answers a fixed square, whatever rectangle SetObjectRects has stored.
HRESULT CVornGraphics::GetExtent(std::uint32_t dwAspect, zt::gdi::SIZE* pSize)
{
    if (!pSize)
        return E_POINTER;
    if (dwAspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    *pSize = zt::gdi::SIZE{kVornControlExtent, kVornControlExtent};
    return S_OK;
}

HRESULT CVornGraphics::SetObjectRects(const RECT* pPos, const RECT* pClip)
{
    if (!pPos)
        return E_POINTER;
    position_ = *pPos;
    clip_ = pClip ? *pClip : *pPos;
    // Members get the position as their clip as well, so pClip reaches only clip_. A member
    // without the in-place interface is passed over.
    forEachMember(false, [&](IVornGraphic* g) {
        ComPtr<IOleInPlaceObject> inPlace;
        if (SUCCEEDED(g->QueryInterface(IID_IOleInPlaceObject, inPlace.putVoid())) && inPlace)
            inPlace->SetObjectRects(&position_, &position_);
        return true;
    });
    return S_OK;
}

// ---- Dispatch -----------------------------------------------------------------------------------------------

const zt::com::DispatchTable<CVornGraphics>& CVornGraphics::dispatchTable()
{
    using T = CVornGraphics;
    namespace d = dispid::graphics;
    // Built once, on the first call, and shared by all containers; the language guarantees a
    // single initialisation even when several threads arrive together.
    static const auto table = [] {
        zt::com::DispatchTable<T> t;
        Collection::addCollectionMembers(t);
        // StartPos, FinishPos, MinPos and MaxPos have a put but no get, so dispatch clients can
        // write them and not read them. withResult goes with the methods that end in an out
        // pointer.
        t.get(d::Item, "Item", &T::get_Item)
            .get(d::BuffersStartPos, "BuffersStartPos", &T::get_BuffersStartPos)
            .get(d::BuffersFinishPos, "BuffersFinishPos", &T::get_BuffersFinishPos)
            .get(d::BuffersMinPos, "BuffersMinPos", &T::get_BuffersMinPos)
            .get(d::BuffersMaxPos, "BuffersMaxPos", &T::get_BuffersMaxPos)
            .method(d::HorizontalAlign, "HorizontalAlign", &T::HorizontalAlign)
            .method(d::VerticalAlign, "VerticalAlign", &T::VerticalAlign)
            .put(d::StartPos, "StartPos", &T::put_StartPos)
            .put(d::FinishPos, "FinishPos", &T::put_FinishPos)
            .put(d::MinPos, "MinPos", &T::put_MinPos)
            .put(d::MaxPos, "MaxPos", &T::put_MaxPos)
            .get(d::Start, "Start", &T::get_Start).put(d::Start, "Start", &T::put_Start)
            .get(d::Finish, "Finish", &T::get_Finish).put(d::Finish, "Finish", &T::put_Finish)
            .get(d::Min, "Min", &T::get_Min).put(d::Min, "Min", &T::put_Min)
            .get(d::Max, "Max", &T::get_Max).put(d::Max, "Max", &T::put_Max)
            .method(d::SetHorScalePos, "SetHorScalePos", &T::SetHorScalePos)
            .method(d::SetVertScalePos, "SetVertScalePos", &T::SetVertScalePos)
            .method(d::Add, "Add", &T::Add, zt::com::withResult)
            .method(d::ClearAll, "ClearAll", &T::ClearAll)
            .method(d::AddFromFile, "AddFromFile", &T::AddFromFile, zt::com::withResult)
            .get(d::GraphicsStartPos, "GraphicsStartPos", &T::get_GraphicsStartPos)
            .get(d::GraphicsFinishPos, "GraphicsFinishPos", &T::get_GraphicsFinishPos)
            .get(d::GraphicsMinPos, "GraphicsMinPos", &T::get_GraphicsMinPos)
            .get(d::GraphicsMaxPos, "GraphicsMaxPos", &T::get_GraphicsMaxPos)
            .method(d::GetGraphicByPosition, "GetGraphicByPosition", &T::GetGraphicByPosition, zt::com::withResult)
            .method(d::SelectAll, "SelectAll", &T::SelectAll)
            .method(d::DeselectAll, "DeselectAll", &T::DeselectAll)
            .method(d::Remove, "Remove", &T::Remove)
            .method(d::Revise, "Revise", &T::Revise)
            .get(d::OnlyVisibleGraphics, "OnlyVisibleGraphics", &T::get_OnlyVisibleGraphics)
            .put(d::OnlyVisibleGraphics, "OnlyVisibleGraphics", &T::put_OnlyVisibleGraphics);
        return t;
    }();
    return table;
}

HRESULT createVornGraphics(REFIID riid, void** ppv) { return CVornGraphics::createInstance(riid, ppv); }

} // namespace zt::datrell
