#pragma once
// The library's bitmap picture object.
#include "com/unknown.h"
#include "vornpicture.h"

namespace zt::datrell {

class CPicture final : public zt::com::Object<CPicture, IPicture> {
public:
    explicit CPicture(const zt::gdi::Bitmap& bitmap) : bitmap_(bitmap) {}

    HRESULT get_Type(std::int16_t* pType) override;
    HRESULT get_Width(std::int32_t* pWidth) override;
    HRESULT get_Height(std::int32_t* pHeight) override;
    HRESULT GetBitmap(zt::gdi::Bitmap* pBitmap) override;

private:
    // Shares the pixels: they live while this picture or any other holder of them does.
    zt::gdi::Bitmap bitmap_;
};

// A new picture over bitmap (sharing its pixels), handed out as IUnknown with one reference.
// E_INVALIDARG for a bitmap without pixels, E_OUTOFMEMORY when the object cannot be made.
HRESULT createBitmapPicture(const zt::gdi::Bitmap& bitmap, IUnknown** ppPicture);

} // namespace zt::datrell
