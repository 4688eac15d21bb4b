/*
 * Serves one bitmap through the picture interface and makes such objects; a null out pointer is
 * answered with E_POINTER before anything is written.
 */
#include "picture.h"

namespace zt::datrell {

HRESULT CPicture::get_Type(std::int16_t* pType)
{
    if (!pType)
        return E_POINTER;
    *pType = PICTYPE_BITMAP;
    return S_OK;
}

HRESULT CPicture::get_Width(std::int32_t* pWidth)
{
    if (!pWidth)
        return E_POINTER;
    *pWidth = bitmap_.width();
    return S_OK;
}

HRESULT CPicture::get_Height(std::int32_t* pHeight)
{
    if (!pHeight)
        return E_POINTER;
    *pHeight = bitmap_.height();
    return S_OK;
}

HRESULT CPicture::GetBitmap(zt::gdi::Bitmap* pBitmap)
{
    if (!pBitmap)
        return E_POINTER;
    *pBitmap = bitmap_;
    return S_OK;
}

HRESULT createBitmapPicture(const zt::gdi::Bitmap& bitmap, IUnknown** ppPicture)
{
    if (!ppPicture)
        return E_POINTER;
    *ppPicture = nullptr;
    // The result is already null here, so a caller whose bitmap is refused is not left with a
    // stale pointer.
    if (!bitmap.isCreated())
        return E_INVALIDARG;
    return CPicture::createInstance(IID_IUnknown, reinterpret_cast<void**>(ppPicture), bitmap);
}

} // namespace zt::datrell
