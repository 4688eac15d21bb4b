#pragma once
// The spectrum analysis object (server library libfourvex.so): windows a stretch of a data-object
// buffer, transforms it, averages the complex spectra and writes levels or phase into a result
// buffer. Hosts create it by class identifier:
//
//   ComPtr<IFourvex> fft;
//   CoCreateInstance(CLSID_Fourvex, nullptr, CLSCTX_INPROC_SERVER, IID_IFourvex, fft.putVoid());
//   fft->put_ResBuffer(result);  fft->put_Buffer(source);  fft->put_Size(4096);
//   if (fft->Calculate() == S_OK) { /* result holds Size/2 + 1 float levels */ }
#include "com/dispatch.h"
#include "vornbuffer.h"
#include "vornitems.h"

#include <cstdint>

enum FFTWindowType : std::int32_t {
    fft_Rect = 0,
    fft_Barlett = 1,
    fft_Hann = 2,
    fft_Welch = 3,
    fft_Hamming = 4,
    fft_ExactBlackman = 5,
    fft_BlackmanHarris = 6,
    fft_Flattop = 7,
};

enum FFTType : std::int32_t {
    fft_dBfs = 0,
    fft_dBm = 1,
    fft_dBV = 2,
    fft_Rad = 3,
    fft_Deg = 4,
};

inline constexpr CLSID CLSID_Fourvex = zt::com::guid("{714598CD-558A-11D2-9578-AF8C970BF555}");
inline constexpr GUID LIBID_FOURVEXLib = zt::com::guid("{714598C0-558A-11D2-9578-AF8C970BF555}");

// Dual interface; its dispatch chain is IDispatch, IVornComBasic, IVornComCollectionItem,
// IVornRender, IFourvex. Property puts clamp silently and never fail.
struct IFourvex : IVornRender {
    static constexpr IID iid = zt::com::guid("{714598CC-558A-11D2-9578-AF8C970BF555}");
    using Base = IVornRender;

    // Stored unchecked; a value outside the enumeration analyses as fft_Rect.
    virtual HRESULT get_WindowType(FFTWindowType* pType) = 0;
    virtual HRESULT put_WindowType(FFTWindowType Type) = 0;
    // The result buffer, formatted on put (float samples, one record, Start 0, Min -150, Max 0,
    // Finish the source's Nyquist frequency).
    virtual HRESULT get_ResBuffer(IVornBuffer** ppBuffer) = 0;
    virtual HRESULT put_ResBuffer(IVornBuffer* pBuffer) = 0;
    // FFT length: a put clamps to [MinSize, MaxSize] and rounds down to 2^a 3^b 5^c 7^d, times at
    // most one 11 or 13.
    virtual HRESULT get_Size(std::int64_t* pSize) = 0;
    virtual HRESULT put_Size(std::int64_t Size) = 0;
    // Stored unchecked; fft_Rad and fft_Deg give phase, anything else magnitude.
    virtual HRESULT get_Type(FFTType* pType) = 0;
    virtual HRESULT put_Type(FFTType Type) = 0;
    // The source buffer; a put takes over its name and hands name, colour and Nyquist frequency to
    // the result buffer.
    virtual HRESULT get_Buffer(IVornBuffer** ppBuffer) = 0;
    virtual HRESULT put_Buffer(IVornBuffer* pBuffer) = 0;
    // Non-zero: running averaging; a change re-applies AverageCount and Size for the new limits.
    virtual HRESULT get_AverageRunning(std::int32_t* pRunning) = 0;
    virtual HRESULT put_AverageRunning(std::int32_t Running) = 0;
    virtual HRESULT get_AverageCount(std::int32_t* pCount) = 0;
    virtual HRESULT put_AverageCount(std::int32_t Count) = 0;
    virtual HRESULT get_MinSize(std::int32_t* pSize) = 0;
    virtual HRESULT get_MaxSize(std::int64_t* pSize) = 0;
    virtual HRESULT get_MaxAvgCount(std::int32_t* pCount) = 0;
    // First source sample to analyse; a put stores max(0, value).
    virtual HRESULT get_Offset(std::int64_t* pOffset) = 0;
    virtual HRESULT put_Offset(std::int64_t Offset) = 0;
    // S_OK: a new result was written; S_FALSE: no result this time (a block average still
    // gathering, no Size yet, or the result buffer refused its size); E_FAIL: fewer than 32
    // samples, no buffers, or a source whose samples cannot be read.
    virtual HRESULT Calculate() = 0;

protected:
    ~IFourvex() = default;
};
inline constexpr IID IID_IFourvex = IFourvex::iid;

namespace zt::fourvex::dispid {
inline constexpr DISPID Parent = 0x65, Creator = 0x66, Name = 0x0, WindowType = 0x1, ResBuffer = 0x2, Size = 0x3,
                        Type = 0x4, Buffer = 0x64, AverageRunning = 0x6B, AverageCount = 0x6D, MinSize = 0x6E,
                        MaxSize = 0x6F, MaxAvgCount = 0x70, Offset = 0x71, Calculate = 0x72;
} // namespace zt::fourvex::dispid
