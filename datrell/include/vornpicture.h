#pragma once
// A bitmap picture: what IVornBuffer::GetPicture hands out (and the measurements' icons). The
// picture shares the drawing layer's bitmap with whoever made it, so it stays readable whatever
// happens to its maker.
#include "com/unknown.h"
#include "gdi/objects.h"

#include <cstdint>

inline constexpr std::int16_t PICTYPE_BITMAP = 1;

struct IPicture : IUnknown {
    static constexpr IID iid = zt::com::guid("{7BF80980-BF32-101A-8BBB-00AA00300CAB}");
    using Base = IUnknown;

    // PICTYPE_BITMAP.
    virtual HRESULT get_Type(std::int16_t* pType) = 0;
    // Size in pixels.
    virtual HRESULT get_Width(std::int32_t* pWidth) = 0;
    virtual HRESULT get_Height(std::int32_t* pHeight) = 0;
    // In-process: the bitmap itself (a copy of a Bitmap refers to the same pixels).
    virtual HRESULT GetBitmap(zt::gdi::Bitmap* pBitmap) = 0;

protected:
    ~IPicture() = default;
};
inline constexpr IID IID_IPicture = IPicture::iid;
