#pragma once
// How a host embeds the library's drawable objects (the graphic and the graphics container) without
// a control framework of its own. Windowless only: the object draws into the host's device context,
// learns its place through the in-place object, and asks for a repaint through the host's site.
#include "vornbase.h" // first: it includes the dispatch adapter
#include "gdi/types.h"
#include "vorngraphic.h" // IViewObjectEx: the rectangle and status queries

#include <cstdint>

namespace zt::gdi {
class Dc;
} // namespace zt::gdi

// What an embedded object needs of its host. Optional: an object without a site draws straight
// onto the device context it is given and asks nobody for a repaint.
struct IVornViewSite : IUnknown {
    static constexpr IID iid = zt::com::guid("{7C3F0A52-91D4-4E6B-A2C8-5B1E94D7F063}");
    using Base = IUnknown;

    // Asks the host to repaint rc (null: the whole object) on its next paint.
    virtual HRESULT InvalidateRect(const zt::gdi::RECT* rc, std::int32_t erase) = 0;
    // The host's background colour (an OLE colour): S_OK with the colour, or a failure status when
    // the host has none to offer.
    virtual HRESULT GetAmbientBackColor(std::uint32_t* pColor) = 0;

protected:
    ~IVornViewSite() = default;
};
inline constexpr IID IID_IVornViewSite = IVornViewSite::iid;

// Drawing the content aspect.
struct IViewObject : IUnknown {
    static constexpr IID iid = zt::com::guid("{0000010D-0000-0000-C000-000000000046}");
    using Base = IUnknown;

    // Draws the object into bounds (logical units of dc). DV_E_DVASPECT for another aspect,
    // E_POINTER without dc or bounds.
    virtual HRESULT Draw(std::uint32_t dwAspect, zt::gdi::Dc* dc, const zt::gdi::RECT* bounds) = 0;

protected:
    ~IViewObject() = default;
};
inline constexpr IID IID_IViewObject = IViewObject::iid;

// The host's link to the object: its site and its natural size.
struct IOleObject : IUnknown {
    static constexpr IID iid = zt::com::guid("{00000112-0000-0000-C000-000000000046}");
    using Base = IUnknown;

    // The object keeps one reference on the site (null: no site).
    virtual HRESULT SetClientSite(IVornViewSite* site) = 0;
    virtual HRESULT GetClientSite(IVornViewSite** ppSite) = 0;
    // The natural size in hundredths of a millimetre; reported only, it changes nothing.
    virtual HRESULT GetExtent(std::uint32_t dwAspect, zt::gdi::SIZE* pSize) = 0;

protected:
    ~IOleObject() = default;
};
inline constexpr IID IID_IOleObject = IOleObject::iid;

// Where the object sits in the host's client area.
struct IOleInPlaceObject : IUnknown {
    static constexpr IID iid = zt::com::guid("{00000113-0000-0000-C000-000000000046}");
    using Base = IUnknown;

    virtual HRESULT SetObjectRects(const zt::gdi::RECT* pPos, const zt::gdi::RECT* pClip) = 0;

protected:
    ~IOleInPlaceObject() = default;
};
inline constexpr IID IID_IOleInPlaceObject = IOleInPlaceObject::iid;

inline constexpr HRESULT DV_E_DVASPECT = static_cast<HRESULT>(0x8004006BL);
// The natural and current extents of the library's controls, in hundredths of a millimetre.
inline constexpr std::int32_t kVornControlExtent = 5080;
