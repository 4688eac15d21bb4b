#pragma once
// "Engineering units": what one volt of a channel means in the operator's own unit, a factor and
// a unit text of at most four characters. The channel display page opens it with the channel's
// factor and units and writes both back after OK.
//
// The factor is re-read (absolute value; 0, no number or a non-finite number give 1) when its
// edit loses the focus and again on OK. Cancel, which itself takes the focus from the edit, leaves
// factor and units as the dialog was made with. Unit text is 8-bit model text: the micro and
// plus-minus signs travel as '<' and '>' (the label font's codes), Latin-1 only. GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <string>

#include "ui/dialog.h"
#endif

class ZTEngUnitsDlg : public zt::ui::Dialog {
    Q_OBJECT
public:
    static constexpr std::uint32_t IDD = 444;
    static constexpr std::uint32_t kUnitsId = 1361;
    static constexpr std::uint32_t kFactorId = 1362;
    static constexpr std::size_t kMaxUnitLength = 4;

    // The dialog has no parent window.
    ZTEngUnitsDlg(double factor, const std::string& units);
    ~ZTEngUnitsDlg() override;

    double GetFactor() const { return factor_; }
    const std::string& GetUnitText() const { return units_; }

    // "%.4f" within 0.001..1000, else "%.3e".
    static std::string FormatFactor(double factor);
    // The factor a text stands for: its absolute value, 1 for 0, no number or a non-finite one.
    static double ParseFactor(const std::string& text);

    void onOK() override;
    void onCancel() override;

protected:
    bool onInitDialog() override;

private:
    void ReadFactor();

    double factor_;
    std::string units_;
    const double givenFactor_;
    const std::string givenUnits_;
};

class ZTChannel;

// "Units ...": the dialog on the channel's factor and units, both written back to the channel on
// OK only; Cancel leaves the channel as it was.
void ZTRunEngUnitsDialog(ZTChannel* channel);

// Registers template 444 and the dialog's strings. Idempotent.
void ZTRegisterEngUnitsDlg();
