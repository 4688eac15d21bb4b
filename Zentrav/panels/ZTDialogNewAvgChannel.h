#pragma once
// The "Average channel" pane of the New dialog's chooser: a channel whose records are the average
// (or the sum) of successive records of a board-fed source. The pane shows the largest count,
// depth and start range for the chosen source and method and clamps count, start and record
// number to them; the depth keeps what was typed (the averaging buffer fits it into the record).
// It touches no buffer. GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>

#include "model/ZTControlVertAvgInfo.h"
#include "panels/ZTAvgLimits.h"
#include "panels/ZTDialogNew.h"
#endif

class ZTChannel;
class ZTChannelsComboBox;

class ZTDialogNewAvgChannel : public ZTDialogNewPane {
    Q_OBJECT
public:
    static constexpr std::uint32_t IDD = 435;
    static constexpr std::uint32_t kHelpContext = 131507;
    static constexpr std::uint32_t kSource = 1250;
    static constexpr std::uint32_t kResult = 1274;
    static constexpr std::uint32_t kCountEdit = 1240;
    static constexpr std::uint32_t kCountSpin = 1077;
    static constexpr std::uint32_t kCountMax = 1279;
    static constexpr std::uint32_t kStartEdit = 1255;
    static constexpr std::uint32_t kStartSpin = 1079;
    static constexpr std::uint32_t kStartMin = 1280;
    static constexpr std::uint32_t kStartMax = 1281;
    static constexpr std::uint32_t kDepthEdit = 1275;
    static constexpr std::uint32_t kDepthSpin = 1078;
    static constexpr std::uint32_t kDepthMax = 1278;
    static constexpr std::uint32_t kRecordEdit = 1085;
    static constexpr std::uint32_t kRecordSpin = 1080;
    static constexpr std::uint32_t kRecordLabel = 1198;
    static constexpr std::uint32_t kRecordMin = 1282;
    static constexpr std::uint32_t kRecordMax = 1283;
    static constexpr std::uint32_t kAverageRadio = 1140;
    static constexpr std::uint32_t kCoAddRadio = 1043;
    static constexpr std::uint32_t kMulRecBox = 1007;
    static constexpr std::uint32_t kRunningBox = 1273;
    static constexpr std::uint32_t kIntResultsBox = 1048;

    explicit ZTDialogNewAvgChannel(QWidget* parent = nullptr);
    ~ZTDialogNewAvgChannel() override;

    // The settings the last OK built the channel with.
    const ZTControlVertAvgInfo& Settings() const { return settings_; }

    ZTNewResult CreateChannel() override;

protected:
    void bindControls() override;
    bool onInitDialog() override;

private:
    ZTChannel* Source() const;
    ZTAvgSourceShape Shape(const ZTChannel& source) const;
    bool Checked(std::uint32_t id) const { return isItemChecked(zt::ui::ControlId{id}) == 1; }
    void ShowRecordRow(bool show);
    void WriteLimits(const ZTAvgValues& v, const ZTAvgBounds& b);
    void RunLimits();
    void OnAverageClicked();
    void OnCoAddClicked();
    void OnRunningClicked();
    void OnMulRecClicked();
    void OnSpin(std::uint32_t edit, int delta);

    ZTControlVertAvgInfo settings_;
    bool applying_ = false;
    ZTChannelsComboBox* sources_ = nullptr;
    ZTChannelsComboBox* results_ = nullptr;
};
