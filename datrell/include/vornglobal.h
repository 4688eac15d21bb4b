#pragma once
// The library's global object: buffers from files or from scratch, a graphic rendered from a
// buffer, and engineering texts. It has no state.
#include "vornbase.h" // first: it includes the dispatch adapter
#include "com/bstr.h"
#include "vornenums.h"

#include <cstdint>

struct IVornBuffer;
struct IVornBuffers;
struct IVornGraphic;
struct IVornRenders;

struct IGlobal : IDispatch {
    static constexpr IID iid = zt::com::guid("{1E523ECB-5712-11D2-9578-966404F3F75A}");
    using Base = IDispatch;

    // A new buffer holding the whole file; on failure Load's status and null.
    virtual HRESULT LoadBuffer(BSTR FileName, IVornBuffer** ppBuffer) = 0;
    // Reserved: does nothing.
    virtual HRESULT MathBuffer(IVornBuffer* pBuffer1, IVornBuffer* pBuffer2, std::int16_t MathOpCode) = 0;
    // Reserved: writes nothing.
    virtual HRESULT get_VornBuffers(IVornBuffers** ppBuffers) = 0;
    // A graphic with the window Left..Right, Top (Min)..Bottom (Max), rendered once from pVornBuffer
    // when given (the graphic does not keep it). Width, Height and OpCode are not used.
    virtual HRESULT CreateGraphic(std::int32_t Width, std::int32_t Height, double Left, double Right, double Top,
                                  double Bottom, IVornBuffer* pVornBuffer, renderOpCode OpCode,
                                  IVornGraphic** ppGraphic) = 0;
    // Engineering texts: "S" and "V" with 3 decimals, "Hz" and "dB" with 1, "Smpl" with none.
    virtual HRESULT TimeToString(double Time, BSTR* pText) = 0;
    virtual HRESULT VoltToString(double Volt, BSTR* pText) = 0;
    virtual HRESULT FreqToString(double Freq, BSTR* pText) = 0;
    virtual HRESULT dBToString(double dB, BSTR* pText) = 0;
    virtual HRESULT SmplToSring(std::int32_t Smpl, BSTR* pText) = 0;
    // A new buffer of one record with Size samples; E_INVALIDARG for a negative Size; on any
    // failure null and no buffer left behind.
    virtual HRESULT CreateBuffer(double Start, double Finish, double Min, double Max, dataType Type, std::int32_t Size,
                                 BSTR Name, IVornBuffer** ppBuffer) = 0;
    // Reserved: writes nothing.
    virtual HRESULT get_VornRenders(IVornRenders** ppRenders) = 0;

protected:
    ~IGlobal() = default;
};
inline constexpr IID IID_IGlobal = IGlobal::iid;

namespace zt::datrell::dispid::global {
inline constexpr DISPID LoadBuffer = 1, MathBuffer = 2, VornBuffers = 3, CreateGraphic = 4, TimeToString = 5,
                        VoltToString = 6, FreqToString = 7, dBToString = 8, SmplToSring = 9, CreateBuffer = 0xa,
                        VornRenders = 0xb;
} // namespace zt::datrell::dispid::global
