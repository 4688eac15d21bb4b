#pragma once
// "KY Input": the analogue front end of one board channel (hardware or zoom) in the board's
// edited configuration: input range, DC offset in percent of half the range, coupling, impedance,
// filter, differential and direct-ADC input. It hides or disables what the board or the present
// range entry does not offer; every change goes through the channel's setters, which the next
// capture commits. The page keeps no copy of the channel's settings: UpdateControls reads them
// all again. GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <vector>

#include "panels/ZTChannelPages.h"
#endif

class ZTChannel;
class ZTComboBox;
class ZTSmartEdit;

class ZTChannelParametersPrprtDlg : public ZTChannelInputPageBase {
    Q_OBJECT
public:
    static constexpr std::uint32_t IDD = kZTChannelInputPageTemplate;
    static constexpr std::uint32_t kFilterId = 1247;
    static constexpr std::uint32_t kDiffInputId = 1246;
    static constexpr std::uint32_t kInvertId = 1101;
    static constexpr std::uint32_t kDirectAdcId = 1248;
    static constexpr std::uint32_t kRangeLabelId = 1526;
    static constexpr std::uint32_t kRangeId = 1052;
    static constexpr std::uint32_t kCouplingLabelId = 1188;
    static constexpr std::uint32_t kCouplingId = 1522;
    static constexpr std::uint32_t kImpedanceLabelId = 1163;
    static constexpr std::uint32_t kImpedanceId = 1107;
    static constexpr std::uint32_t kOffsetButtonId = 1108;
    static constexpr std::uint32_t kOffsetEditId = 1392;
    static constexpr std::uint32_t kOffsetSpinId = 1520;

    explicit ZTChannelParametersPrprtDlg(ZTChannel* channel, QWidget* parent = nullptr);
    ~ZTChannelParametersPrprtDlg() override;

    bool Create(QWidget* parent) { return CreatePage(parent); }
    ZTChannel* GetChannel() const { return channel_; }

    void UpdateControls() override;
    void SetInvertCheck(std::uint8_t state) override;
    void EnableRangeCombo() override;
    // 1 presses, 0 releases "Offset %", only when it is not so already.
    void SetOffsetButton(std::uint8_t state);
    // 1 DC, 2 AC, -1 the other one.
    virtual void SetCoupling(int coupling);
    // 50 or 1000000 ohms, -1 the other one.
    virtual void SetImpedance(int ohms);
    virtual void OnRangeChange();
    virtual void OnOffsetButton();
    // change < 0: one percent up; > 0: one down; 0: the edit's value, rounded to one decimal.
    virtual void OnOffsetSpin(int change);
    // A check box (Filter, Diff Input, Dir ADC, Invert) set to `state` and applied as a click.
    void ApplyBox(std::uint32_t id, int state);
    // The trigger page re-reads its level when the board's first trigger engine has this channel
    // as its source.
    void RefreshTriggerLevel();
    float GetOffsetPercent() const { return offsetPercent_; }

protected:
    bool OnInitPage() override;
    // Enter in the offset edit, and the edit losing the focus.
    void OnApply() override { OnOffsetSpin(0); }
    virtual void OnBox(std::uint32_t id);
    virtual void OnCoupling() { SetCoupling(-1); }
    virtual void OnImpedance() { SetImpedance(-1); }

    ZTComboBox* Range() const;
    ZTSmartEdit* OffsetEdit() const;
    void ShowOffsetControls(bool show);
    void EnableOffsetControls(bool enable);
    void SetCouplingButton(int coupling);
    void SetImpedanceButton(int ohms);

    float offsetLow_ = -100.0f;
    float offsetHigh_ = 100.0f;
    float offsetPercent_ = 0.0f;

private:
    void FillRange();
    // The Range entry whose text is the board's direct-ADC range, when there is one.
    void SelectDirectAdcRange();

    ZTChannel* channel_;
};

// " All "'s "KY Input": no channel of its own. Each change is handed to the input page of every
// shown board channel of the active display, which applies it to its channel; the page then shows
// a common value, "--" or an indeterminate check where the channels differ. It re-reads through
// kZTRefreshPageMsg and when it gets the focus.
class ZTCompositeChannelParametersPrprtDlg : public ZTChannelParametersPrprtDlg {
    Q_OBJECT
public:
    explicit ZTCompositeChannelParametersPrprtDlg(QWidget* parent = nullptr);

    // Its refresh is the message.
    void UpdateControls() override {}
    void Refresh();
    void UpdateDiffInput();
    void UpdateFilter();
    void UpdateImpedance();
    void UpdateCoupling();
    void UpdateRange();
    void UpdateInvert();
    void UpdateOffset();
    void UpdateDirectAdc();

    void SetCoupling(int coupling) override;
    void SetImpedance(int ohms) override;
    void OnRangeChange() override;
    void OnOffsetButton() override;
    void OnOffsetSpin(int change) override;
    std::intptr_t onMessage(const zt::ui::Message& m) override;

protected:
    bool OnInitPage() override;
    void OnApply() override;
    void OnBox(std::uint32_t id) override;
    void OnCoupling() override;
    void OnImpedance() override;
    void focusInEvent(QFocusEvent* e) override;

private:
    // The shown traces' channels with a board, in the display's order.
    std::vector<ZTChannel*> Channels() const;
    void UpdateBox(std::uint32_t id);
    void SetAsDirectAdc();
    void DisableAll();
    void ApplyPercent(float percent);

    bool anyZoom_ = false;
};

// Registers template 213 and the "ZTComboBox" control class. Idempotent.
void ZTRegisterChannelInputPage();
