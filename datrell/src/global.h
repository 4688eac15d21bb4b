/*
 * Declares the object through which clients load or create buffers, create graphics and format
 * values as text, together with its factory function. Calls arrive through the interface or by
 * name through the dispatch table.
 */
#pragma once
// The library's global object. Stateless, so any thread may call it.
#include "vornbase.h" // first: it includes the dispatch adapter
#include "com/errorinfo.h"
#include "vornglobal.h"

namespace zt::datrell {

class CGlobal final : public zt::com::Object<CGlobal, zt::com::DispatchImpl<CGlobal, IGlobal>,
                                             zt::com::SupportErrorInfoImpl<IGlobal>> {
public:
    CGlobal() = default;
    ~CGlobal() override = default;

    static const zt::com::DispatchTable<CGlobal>& dispatchTable();

    // The caller receives a reference to release; on failure a non-null output pointer is set to
    // null.
    HRESULT LoadBuffer(BSTR FileName, IVornBuffer** ppBuffer) override;
    HRESULT MathBuffer(IVornBuffer* pBuffer1, IVornBuffer* pBuffer2, std::int16_t MathOpCode) override;
    HRESULT get_VornBuffers(IVornBuffers** ppBuffers) override;
    // pVornBuffer may be null, which skips the rendering step. Width, Height and OpCode have no
    // effect.
    HRESULT CreateGraphic(std::int32_t Width, std::int32_t Height, double Left, double Right, double Top,
                          double Bottom, IVornBuffer* pVornBuffer, renderOpCode OpCode,
                          IVornGraphic** ppGraphic) override;
    // The text is a new BSTR that the caller frees.
    HRESULT TimeToString(double Time, BSTR* pText) override;
    HRESULT VoltToString(double Volt, BSTR* pText) override;
    HRESULT FreqToString(double Freq, BSTR* pText) override;
    HRESULT dBToString(double dB, BSTR* pText) override;
    HRESULT SmplToSring(std::int32_t Smpl, BSTR* pText) override;
    // A negative Size gives E_INVALIDARG.
    HRESULT CreateBuffer(double Start, double Finish, double Min, double Max, dataType Type, std::int32_t Size,
                         BSTR Name, IVornBuffer** ppBuffer) override;
    HRESULT get_VornRenders(IVornRenders** ppRenders) override;
};

HRESULT createGlobal(REFIID riid, void** ppv);

} // namespace zt::datrell
