#pragma once
// The "Trigger" page of a system's property bar: the board's first trigger engine as the operator
// sets it up - source, slope, level (a vertical slider, +100 % at the top, and a coloured
// percentage) and, for the external input, its range, coupling and impedance. Every control
// writes at once through the trigger or its card; when the board refuses a value the page reads
// the board again, so it always shows what the board holds.
//
// Boards with several engines or an advanced trigger type offer "Advanced Triggering": the page
// then hands the whole set-up to ZTAdvTrigConf and shows only "Configure ...". Leaving it disables
// every engine and writes the page's single-engine settings back, with level 0.
//
// The page registers itself as its trigger's source page once its window exists and unregisters
// when it goes, so the model never calls a page that is gone. GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>

#include "model/ZTTrigger.h"
#include "panels/ZTSystemPages.h"
#endif

class CLabel;
class ZTCard;
class ZTChannelsComboBox;

namespace zt::ui {
class Slider;
}

// Control ids of the page.
namespace ztrig {
inline constexpr std::uint32_t kAdvanced = 1006;
inline constexpr std::uint32_t kConfigure = 1235;
inline constexpr std::uint32_t kLevelButton = 1092;
inline constexpr std::uint32_t kSlider = 1113;
inline constexpr std::uint32_t kLevelText = 1044;
inline constexpr std::uint32_t kRange = 1365;
inline constexpr std::uint32_t kCoupling = 1366;
inline constexpr std::uint32_t kImpedance = 1367;
inline constexpr std::uint32_t kSource = 1036;
inline constexpr std::uint32_t kSlopeRising = 1102;
inline constexpr std::uint32_t kSlopeFalling = 1103;
// Icons of the slope buttons (rising edge, falling edge).
inline constexpr std::uint32_t kIconRising = 393;
inline constexpr std::uint32_t kIconFalling = 392;
} // namespace ztrig

// Draws and registers the two slope icons (idempotent).
void ZTRegisterSlopeIcons();

class ZTTriggerSourcePrprtDlg : public ZTTriggerPageBase {
    Q_OBJECT
public:
    static constexpr int kSliderSpan = 201;

    explicit ZTTriggerSourcePrprtDlg(ZTTrigger* trigger);
    ~ZTTriggerSourcePrprtDlg() override;

    // IZTTriggerSourcePage.
    void UpdateSourceList() override;
    void UpdateLevel() override;
    void UpdateControls() override;
    // ZTTriggerPageBase.
    bool IsAdvancedMode() const override { return m_advanced; }
    void SetAdvancedMode(bool on) override;

    ZTTrigger* GetTrigger() const { return m_trigger; }

protected:
    bool OnInitPage() override;
    void bindControls() override;

    // Runs the advanced trigger dialog for the card modally; true when it ended with OK.
    virtual bool RunAdvancedDialog(ZTCard* card);

    // Every write of the page goes through these, in the order the page makes them.
    virtual void WriteDisableAll();
    virtual bool WriteSource(ZTTriggerSource source);
    virtual bool WriteSlope(uint32_t condition);
    virtual bool WriteLevel(int percent);
    virtual bool WriteRange(uint32_t millivolts);
    virtual bool WriteCoupling(uint32_t coupling);
    virtual bool WriteImpedance(uint32_t ohms);

private:
    ZTCard* Card() const;
    void ShowExternalControls(bool show);
    void ShowLevelSlopeControls(bool show);
    // A channel source shows level and slope, an external one the input's controls, others neither.
    void ShowControlsFor(const ZTTriggerSource& s);
    void ShowSource(ZTTrigger* t);
    void SetupSlider(ZTTrigger* t);
    void UpdateLevelText(ZTTrigger* t);
    bool IsUnipolarExternal() const;

    void OnSourceChange();
    void OnScroll(int code, int pos);
    void OnRange();
    void OnCoupling();
    void OnImpedance();
    void OnAdvanced();

    ZTTrigger* m_trigger;
    bool m_advanced = false;
    zt::ui::Slider* m_slider = nullptr;
    CLabel* m_levelText = nullptr;
    ZTChannelsComboBox* m_source = nullptr;
};
