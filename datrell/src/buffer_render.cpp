// Drawing a buffer: into a graphic's point array, onto a device context, into a picture and into
// another buffer. Stand-ins until the rendering engine exists: each answers E_NOTIMPL and draws
// nothing.
#include "buffer.h"

namespace zt::datrell {

HRESULT CVornBuffer::RenderGraphic(IVornGraphic*) { return E_NOTIMPL; }

HRESULT CVornBuffer::Draw(zt::gdi::Dc*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return E_NOTIMPL; }

HRESULT CVornBuffer::GetPicture(std::int32_t, std::int32_t, double, double, double, double, renderOpCode,
                                std::uint32_t, IUnknown** ppPicture)
{
    if (ppPicture)
        *ppPicture = nullptr;
    return E_NOTIMPL;
}

HRESULT CVornBuffer::Render(double, double, renderOpCode, IVornBuffer*) { return E_NOTIMPL; }

} // namespace zt::datrell
