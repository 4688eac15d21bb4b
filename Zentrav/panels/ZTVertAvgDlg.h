#pragma once
// The "Averaging" page of an average channel's bar: edits the running average's settings in
// place (count, start, depth, the followed record, method, "MulRec", "Running", "Int. results")
// and restarts it with "Reset".
//
// The page reads and writes the averaging buffer's requested settings only under the buffer's
// exclusive lock, waited for at most kZTAvgLockWaitMs: the buffer's worker holds it while it
// computes, and the GUI thread never waits on a worker without a bound. When the wait runs out
// nothing is written and the page shows the settings it last read from the buffer. Typed values
// are clamped to the source's limits before they are written, so the worker never sees a count
// or record number of 0 or a window beyond the record. GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>

#include "model/ZTControlVertAvgInfo.h"
#include "panels/ZTAvgLimits.h"
#include "panels/ZTChannelPages.h"
#endif

class ZTAvgBuffer;
class ZTChannel;
class ZTSmartEdit;

// How long the page waits for the averaging buffer's lock.
inline constexpr std::uint32_t kZTAvgLockWaitMs = 1000;

class ZTVertAvgDlg : public ZTChannelSourcePageBase {
    Q_OBJECT
public:
    // Control ids of template 102.
    static constexpr std::uint32_t kCountEdit = 1240;
    static constexpr std::uint32_t kCountSpin = 1077;
    static constexpr std::uint32_t kStartEdit = 1255;
    static constexpr std::uint32_t kStartSpin = 1079;
    static constexpr std::uint32_t kDepthEdit = 1275;
    static constexpr std::uint32_t kDepthSpin = 1078;
    static constexpr std::uint32_t kRecordEdit = 1085;
    static constexpr std::uint32_t kRecordSpin = 1080;
    static constexpr std::uint32_t kRecordLabel = 1083;
    static constexpr std::uint32_t kAverageRadio = 1140;
    static constexpr std::uint32_t kCoAddRadio = 1043;
    static constexpr std::uint32_t kMulRecBox = 1007;
    static constexpr std::uint32_t kRunningBox = 1273;
    static constexpr std::uint32_t kIntResultsBox = 1048;
    static constexpr std::uint32_t kResetButton = 1241;

    // The average channel (not owned); its first source gives the limits.
    explicit ZTVertAvgDlg(ZTChannel* channel);
    ~ZTVertAvgDlg() override;

    // Makes the page as a child of `parent` (the bar's tab control).
    bool Create(ZTChannel* channel, QWidget* parent);

    // Shows the buffer's settings again.
    void UpdateControls() override;

    ZTChannel* GetChannel() const { return channel_; }

protected:
    bool OnInitPage() override;
    void bindControls() override;
    void OnApply() override;

private:
    ZTAvgBuffer* Buffer() const;
    ZTAvgSourceShape SourceShape() const;
    bool SourceNeverCaptured() const;
    // The buffer's requested settings under its lock, within the bound; false when it ran out.
    bool ReadSettings(ZTControlVertAvgInfo* settings) const;
    void ShowSettings(const ZTControlVertAvgInfo& s);
    void ShowRecordRow(bool show);
    ZTAvgChoice Choice() const;
    ZTAvgValues TypedValues() const;
    void WriteValues(const ZTAvgValues& v);
    void RunLimits();
    // Lock, then ask the buffer for a new average.
    void RestartAverage();
    void OnSpin(std::uint32_t edit, int delta);
    void OnRunningClicked();
    void OnMulRecClicked();
    void OnMethodClicked(bool average);
    void SetMethod(bool average);
    bool Checked(std::uint32_t id) const { return isItemChecked(zt::ui::ControlId{id}) == 1; }

    ZTChannel* channel_;
    ZTChannel* source_;
    ZTControlVertAvgInfo shown_; // what the page last read from the buffer
    ZTSmartEdit* edits_[4] = {};
};
