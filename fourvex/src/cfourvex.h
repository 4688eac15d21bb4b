#pragma once
// CFourvex: the spectrum analysis object behind IFourvex.
#include "dsp.h"
#include "fourvex.h"
#include "vornimpl.h"

#include "com/errorinfo.h"
#include "com/unknown.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace zt::fourvex {

class CFourvex final : public zt::com::Object<CFourvex, IVornRenderImpl<CFourvex, IFourvex>,
                                              zt::com::SupportErrorInfoImpl<IFourvex>> {
public:
    CFourvex();
    ~CFourvex() override;

    static const zt::com::DispatchTable<CFourvex>& dispatchTable();

    // IVornRender
    HRESULT get_Name(BSTR* pName) override;

    // IFourvex
    HRESULT get_WindowType(FFTWindowType* pType) override;
    HRESULT put_WindowType(FFTWindowType Type) override;
    HRESULT get_ResBuffer(IVornBuffer** ppBuffer) override;
    HRESULT put_ResBuffer(IVornBuffer* pBuffer) override;
    HRESULT get_Size(std::int64_t* pSize) override;
    HRESULT put_Size(std::int64_t Size) override;
    HRESULT get_Type(FFTType* pType) override;
    HRESULT put_Type(FFTType Type) override;
    HRESULT get_Buffer(IVornBuffer** ppBuffer) override;
    HRESULT put_Buffer(IVornBuffer* pBuffer) override;
    HRESULT get_AverageRunning(std::int32_t* pRunning) override;
    HRESULT put_AverageRunning(std::int32_t Running) override;
    HRESULT get_AverageCount(std::int32_t* pCount) override;
    HRESULT put_AverageCount(std::int32_t Count) override;
    HRESULT get_MinSize(std::int32_t* pSize) override;
    HRESULT get_MaxSize(std::int64_t* pSize) override;
    HRESULT get_MaxAvgCount(std::int32_t* pCount) override;
    HRESULT get_Offset(std::int64_t* pOffset) override;
    HRESULT put_Offset(std::int64_t Offset) override;
    HRESULT Calculate() override;

private:
    // What the puts change. Guarded by settingsLock_, which is held only for copies, never across a
    // transform, so a put from the user-interface thread never waits for a calculation.
    struct Settings {
        std::int32_t windowType = fft_Rect;
        std::int32_t outputType = fft_dBfs;
        std::int64_t size = 0;
        std::int64_t offset = 0;
        std::int32_t averageCount = 1;
        std::int32_t running = 0;
        ComPtr<IVornBuffer> source;
        ComPtr<IVornBuffer> result;
        // A Buffer or ResBuffer put asks the next calculation to restart the averaging.
        bool resetRequested = false;
    };

    // Calculation state, guarded by calcLock_.
    struct SourceView;
    bool replan(std::int64_t n, std::int32_t averageCount, bool running, IVornBuffer* result);
    bool buildList(std::int64_t n, std::int32_t averageCount, bool running);
    bool ensureResultShape(IVornBuffer* result, std::int64_t points);
    void dropPlan(IVornBuffer* result, std::int64_t requestedSize);
    void resetAveraging();
    void addInto(float* __restrict sum, const float* __restrict x) const;

    std::int32_t maxAvgCountLocked() const { return s_.running ? kMaxAvgRunning : kMaxAvgBlock; }
    std::int64_t maxSizeLocked() const { return s_.running ? kMaxSizeRunning : kMaxSizeBlock; }

    mutable std::mutex settingsLock_;
    Settings s_;

    std::mutex calcLock_;
    std::int64_t plannedSize_ = 0;
    RealFft fft_;
    PageArray input_;
    std::vector<PageArray> list_;
    // Running average: the sum of the spectra in the ring, in double so that taking the oldest out
    // again leaves no float rounding behind.
    std::vector<double> runningSum_;
    std::size_t ring_ = 0;
    std::int32_t countInEffect_ = 1;
    std::int32_t accumulated_ = 0;
    bool listRunning_ = false;
    std::int32_t usedWindow_ = fft_Rect;
    std::int32_t usedType_ = fft_dBfs;
    std::int64_t usedRequestedOffset_ = 0;
    std::int64_t usedCount_ = 0;
    PageArray window_;
    std::int32_t windowKeyType_ = -1;
    std::int64_t windowKeyCount_ = 0;
};

// The source's effective Nyquist frequency: SampleRate, divided by SkipCount / 1000 when clocked
// externally (a SkipCount of 0 counts as undivided), halved; 1e8 when the rate is 0.
double nyquistOf(IVornBuffer* source);

} // namespace zt::fourvex
