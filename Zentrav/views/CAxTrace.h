#pragma once
// One spectrum of a spectrum view: the spectrum of one source channel's buffer, computed by a
// spectrum buffer that the trace owns. The trace remembers the analysis settings it was given,
// keeps the channel bar that edits it, and keeps the system's count of shown board-fed traces
// right when it is shown, hidden, given another source or destroyed. GUI thread only.
#include "engine/ZTFFTBuffer.h"
#include "model/ZTObject.h"
#include "model/ZTRestoreDefaultInfo.h"
#include "views/ZTAxViewBars.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class ZTAxView;
class ZTChannel;
class ZTCompositeSettingValue;

class CAxTrace : public ZTObject {
public:
    // The spectrum buffer is made for `view`; with a source the settings are applied to it after
    // the source, as ApplySettings does.
    CAxTrace(ZTAxView* view, IDirectZentravBuffer* source, int64_t pointCount, int64_t offset, int32_t fftType,
             int32_t windowType, int32_t averageCount, int32_t averageRunning);
    ~CAxTrace() override;
    CAxTrace(const CAxTrace&) = delete;
    CAxTrace& operator=(const CAxTrace&) = delete;

    ZTFFTBuffer* GetFFTBuffer() const { return m_buffer.get(); }
    ZTAxView* GetView() const { return m_view; }
    IDirectZentravBuffer* GetSource() const;
    ZTChannel* GetSourceChannel() const;
    std::string GetChannelName() const;
    // The source channel's object kind (its image code); 0 without a source channel.
    int32_t GetSourceImageCode() const;
    uint32_t GetColor() const;
    bool IsSourceAvailable() const;
    // The visible flag while the source is available, else false.
    bool IsShown() const;
    bool GetVisibleFlag() const { return m_visible.load() != 0; }
    void SetVisible(bool visible, bool redraw);

    int32_t GetFFTType() const;
    int32_t GetWindowType() const;
    int64_t GetNumPoint() const;
    int64_t GetOffset() const;
    // Each answers whether the spectrum's settings changed (it clamps what it is given).
    bool SetFFTType(int32_t type);
    bool SetWindowType(int32_t type);
    bool SetNumPoint(int64_t count);
    bool SetOffset(int64_t offset);
    // The spectrum buffer holds a computed spectrum.
    bool HasData() const;

    IZTAxChannelBar* GetPrprtBar() const { return m_bar.get(); }
    IZTAxTracePage* GetFFTTracePrprtDlg() const;
    void SetPrprtBar(std::unique_ptr<IZTAxChannelBar> bar) { m_bar = std::move(bar); }

    void SetSource(IDirectZentravBuffer* source);
    // Gives the spectrum buffer these settings in the order running averaging, size, offset, window,
    // type, average count; true when its settings came out different.
    bool ApplySettings(int64_t pointCount, int64_t offset, int32_t fftType, int32_t windowType, int32_t averageCount,
                       int32_t averageRunning);
    // The analysis object's size differs from the stored point count: stores it and answers true.
    bool PointCountChanged();
    // Notes the frequency axis of the data object handed to the control; true when an earlier
    // handover had another axis (the sample rate of the source changed).
    bool AxisChanged(double start, double finish);

    // ---- settings: the node "FFT Trace <index>" below its view's node ----
    void SaveSettings(ZTCompositeSettingValue* viewNode, int index) const;
    static void DeclareSettings(ZTCompositeSettingValue* viewNode, int index);
    // Applies the stored visibility; a missing node shows the trace.
    void RestoreSettings(int index, ZTCompositeSettingValue* viewNode);
    void RestoreAllDefaults();
    // Selectors 0 and 1: the trace is shown. Others do nothing.
    void RestoreDefault(const ZTRestoreDefaultInfo& info);

private:
    void InvalidateBar();

    std::shared_ptr<ZTFFTBuffer> m_buffer;
    ZTAxView* m_view;
    int32_t m_windowType;
    int32_t m_fftType;
    int64_t m_pointCount;
    int64_t m_offset;
    std::unique_ptr<IZTAxChannelBar> m_bar;
    std::atomic<int32_t> m_visible{1}; // read by the refresh thread through IsShown
    bool m_fed = false;
    double m_fedStart = 0.0;
    double m_fedFinish = 0.0;
};
