#pragma once
// The first page of a system's bar, captioned with the board's name: the acquisition mode, the
// sample rate of that mode, the external clock with its rate and divider, the reference clock and
// the hidden power switch (Ctrl+Alt+P). Every change goes at once into the board's edited
// configuration; the capture engine commits it before the next capture.
//
// Two display states: the internal clock (sample-rate list, "Ref.clk" where the board has one)
// and the external clock (group "Ext. Clk" with the rate edit, the divider, the resulting sample
// rate and a checked box whose click returns to an internal rate). A board whose only rate is the
// external clock stays in the external state (the box is disabled).
//
// Typed frequencies apply on Enter or when the edit loses the focus. Message boxes and beeps go
// through the UI services. GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <memory>
#include <string>

#include "panels/ZTComboBoxList.h"
#include "panels/ZTSystemPages.h"
#endif

#include <QPointer>

struct SampleRateEntry;
class ZTSmartEdit;

// String ids of the page's messages.
inline constexpr zt::ui::StringId kZTStrExternalClockNotice{1027};
inline constexpr zt::ui::StringId kZTStrExternalRateRange{33062};

class ZTCardGeneralPrprtDlg : public ZTBoardPageBase {
    Q_OBJECT
public:
    // Control ids of template 214.
    static constexpr std::uint32_t kExtClockBox = 1002;
    static constexpr std::uint32_t kModeCombo = 1009;
    static constexpr std::uint32_t kRateCombo = 1046;
    static constexpr std::uint32_t kDivByLabel = 1202;
    static constexpr std::uint32_t kExtClockGroup = 1204;
    static constexpr std::uint32_t kExtRateEdit = 1205;
    static constexpr std::uint32_t kDividerText = 1208;
    static constexpr std::uint32_t kRateText = 1210;
    static constexpr std::uint32_t kRateLabel = 1263;
    static constexpr std::uint32_t kRefClockBox = 1365;
    static constexpr std::uint32_t kPowerOnBox = 32995;

    // The board is not owned; null keeps the template's state.
    explicit ZTCardGeneralPrprtDlg(ZTCard* card);
    ~ZTCardGeneralPrprtDlg() override;

    void UpdateControls() override;
    void SelectMode(std::uint16_t mode) override;
    void SetExtClockRate(std::int64_t rate) override;
    void RefillSampleRates() override;
    void TogglePowerOnControl() override;
    void SetDepthPage(ZTDepthPageBase* page) override;

    ZTCard* GetCard() const { return card_; }
    bool IsPowerOnControlShown() const { return powerShown_; }
    std::int64_t GetExternalRate() const { return externalRate_; }

protected:
    // Enter or leaving the rate edit: applies the typed external clock frequency.
    void OnApply() override;
    bool OnInitPage() override;
    void bindControls() override;

private:
    // The entry of a rate index in a mode's table; null when there is none.
    const SampleRateEntry* EntryOf(std::uint32_t mode, int index) const;
    // The entry of the board's current rate index in the current mode's table.
    const SampleRateEntry* CurrentEntry() const;
    // Switches between the two display states for `entry`; true when the external rate was
    // written into the edited configuration.
    bool ShowExternalClock(const SampleRateEntry* entry);
    // Clamps and writes the external rate; `entryRate` is the rate of the entry in force (-1 for
    // the external-clock entry, which always writes).
    bool ApplyExternalRate(std::int64_t entryRate);
    void ShowRateText();
    // The page's remembered rate index of the mode that `mode` names (8, 4, 2, else 1 channel).
    std::int32_t& Remembered(std::uint32_t mode);

    void OnRateSelChange();
    void OnModeSelChange();
    void OnExtClockClicked();
    void OnRefClockClicked();
    void OnPowerOnClicked();
    // After a rate or mode change: the Depth page applies, the channel bars follow the display.
    void AfterRateChange();

    ZTCard* card_;
    bool powerShown_ = false;
    std::uint32_t skipCount_ = 1000;
    std::int64_t externalRate_ = 0;
    int rememberedSelection_ = -1;
    int focusSelection_ = -1;
    // Per 8-, 4-, 2- and 1-channel mode.
    std::int32_t remembered_[4] = {-1, -1, -1, -1};

    zt::ui::ComboBox* modeCombo_ = nullptr;
    zt::ui::ComboBox* rateCombo_ = nullptr;
    std::unique_ptr<ZTComboBoxList> rateList_;
    ZTSmartEdit* rateEdit_ = nullptr;
    QPointer<ZTDepthPageBase> depthPage_;
};
