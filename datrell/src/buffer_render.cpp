// Drawing a buffer: into a graphic's point array, onto a device context, into a picture and into
// another buffer. The renderer works on the current record through the buffer's interface.
#include "buffer.h"
#include "render.h"

namespace zt::datrell {

HRESULT CVornBuffer::RenderGraphic(IVornGraphic* pGraphic) { return renderGraphic(this, pGraphic); }

HRESULT CVornBuffer::Draw(zt::gdi::Dc* dc, std::int32_t x, std::int32_t y, std::int32_t Width, std::int32_t Height)
{
    return drawBuffer(this, backgroundFlag(), dc, x, y, Width, Height);
}

HRESULT CVornBuffer::GetPicture(std::int32_t Width, std::int32_t Height, double Left, double Right, double Top,
                                double Bottom, renderOpCode OpCode, std::uint32_t, IUnknown** ppPicture)
{
    return getPicture(this, picture_, Width, Height, Left, Right, Top, Bottom, OpCode, ppPicture);
}

HRESULT CVornBuffer::Render(double StartSrc, double FinishSrc, renderOpCode OpCode, IVornBuffer* pDestination)
{
    return renderBuffer(this, StartSrc, FinishSrc, OpCode, pDestination);
}

} // namespace zt::datrell
