#pragma once
// "Trace", the page of a spectrum trace in its channel bar: spectrum type, window, FFT size, start
// offset and averaging, each applied at once. The analysis object owns every limit: the page asks
// and then shows what the trace uses.
//
// The update indicator ("Update" with the "*" button) shows from an Apply that changed something
// until the trace's spectrum buffer published a spectrum computed with it: after each computation
// the spectrum view posts the page's window handle to the main frame, which calls HideUpdate when
// the page still exists. "*" asks the buffer to compute at once. GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <string>

#include "panels/ZTChannelPages.h"
#include "panels/ZTFFTTraceRules.h"
#include "views/ZTAxViewBars.h"
#endif

class ZTSmartEdit;

// The "*" button's icon.
inline constexpr std::uint32_t kZTUpdateIconId = 478;

class ZTFFTTracePrprtDlg : public ZTFFTTracePageBase, public IZTPendingUpdatePage {
    Q_OBJECT
public:
    // Control ids of the page's template.
    static constexpr std::uint32_t kPointsSpin = 1168;
    static constexpr std::uint32_t kPointsEdit = 1169;
    static constexpr std::uint32_t kTypeCombo = 1170;
    static constexpr std::uint32_t kWindowCombo = 1171;
    static constexpr std::uint32_t kAveragingBox = 1173;
    static constexpr std::uint32_t kOffsetSpin = 1174;
    static constexpr std::uint32_t kAverageSpin = 1175;
    static constexpr std::uint32_t kRunningBox = 1367;
    static constexpr std::uint32_t kOffsetEdit = 1518;
    static constexpr std::uint32_t kUpdateText = 1515;
    static constexpr std::uint32_t kUpdateButton = 1081;

    // The trace is not owned; it owns the bar that owns the page.
    explicit ZTFFTTracePrprtDlg(CAxTrace* trace);
    ~ZTFFTTracePrprtDlg() override;

    void UpdateControls() override;
    std::string GetChannelName() const override;
    void HideUpdate() override;
    void ShowUpdate();
    // Asks the main frame to hide the page's indicator; the page travels as its window handle, so
    // a page that goes before the message is handled is not reached. Nothing for null.
    static void PostHideUpdate(const ZTFFTTracePrprtDlg* page);

    bool IsChanged() const;
    bool IsUpdatePending() const { return updatePending_; }
    CAxTrace* GetTrace() const { return trace_; }
    std::int64_t GetPointCount() const { return pointCount_; }
    std::int64_t GetOffset() const { return offset_; }
    std::int32_t GetAverageCount() const { return averageCount_; }

protected:
    void OnApply() override;
    bool OnInitPage() override;
    void bindControls() override;

private:
    ZTFFTPageValues PageValues() const;
    ZTFFTTraceValues TraceValues() const;
    void ShowInt64(std::uint32_t id, std::int64_t value);
    void OnAveragingClicked();

    CAxTrace* trace_;
    std::int64_t offset_ = 0;
    std::int64_t pointCount_ = -1;
    std::int32_t averageCount_ = -1;
    bool updatePending_ = true;
    std::int32_t fftType_ = -1;
    std::int32_t windowType_ = -1;
    ZTSmartEdit* pointsEdit_ = nullptr;
    ZTSmartEdit* offsetEdit_ = nullptr;
};
