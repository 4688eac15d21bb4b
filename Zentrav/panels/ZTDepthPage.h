#pragma once
// The "Depth" page of a system's bar: how much the board records around a trigger. Pre-trigger
// depth (with its box), post-trigger depth, the multiple-record count (with "MulRec") and the
// trigger time-out (with "Timeout"), and the board's maximum depth per channel as "Total:".
//
// Spins and boxes apply at once; typed numbers apply on Enter or when an edit loses the focus.
// The board object owns every limit: the page passes what the operator asked for and shows what
// the board accepted (the board beeps when it had to clamp). Depths are shown in output samples,
// so they follow the SuperRes factor. GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <string>

#include "panels/ZTSystemPages.h"
#endif

class ZTSmartEdit;

// String 102, the time-out edit's text while there is no time-out.
inline constexpr const char* kZTTextInfinite = "Infinite";

class ZTTriggerDepthPrprtDlg : public ZTDepthPageBase {
    Q_OBJECT
public:
    // Control ids of template 215.
    static constexpr std::uint32_t kTimeoutEdit = 1051;
    static constexpr std::uint32_t kPreSpin = 1060;
    static constexpr std::uint32_t kPostSpin = 1066;
    static constexpr std::uint32_t kRecordSpin = 1071;
    static constexpr std::uint32_t kPreEdit = 1110;
    static constexpr std::uint32_t kTotalText = 1112;
    static constexpr std::uint32_t kPostEdit = 1115;
    static constexpr std::uint32_t kMulRecBox = 1120;
    static constexpr std::uint32_t kRecordEdit = 1190;
    static constexpr std::uint32_t kPreTriggerBox = 1200;
    static constexpr std::uint32_t kTimeoutBox = 1201;

    // The board is not owned; null keeps the template's state.
    explicit ZTTriggerDepthPrprtDlg(ZTCard* card);
    ~ZTTriggerDepthPrprtDlg() override;

    void UpdateControls() override;
    void UpdateDepthControls() override;
    void SetPreTrigger(bool on) override;
    bool IsPreTriggerOn() const override;
    // "Infinite" (any case) gives no time-out, any other text its time rounded to microseconds.
    void ApplyTimeout() override;

    ZTCard* GetCard() const { return card_; }
    int GetRecordCount() const { return recordCount_; }

    // A time-out text in microseconds, rounded to the nearest; above the board's 32-bit field it
    // is clamped (*clamped set). False for a negative or non-finite time.
    static bool ParseTimeout(const std::string& text, int* microseconds, bool* clamped);

protected:
    // Applies the typed depths, time-out and record count.
    void OnApply() override;
    bool OnInitPage() override;
    void bindControls() override;

private:
    // Sets the board's time-out from the edit's text; a refused text beeps and leaves the board
    // as it was. Then the edit shows the board's time-out.
    void ApplyTimeoutText();
    void ShowRecordCount();
    void ShowRecordControls(bool show);
    void EnablePreTriggerControls(bool on);
    void SetItemInt64(std::uint32_t id, std::int64_t value);
    std::int64_t ItemInt64(std::uint32_t id) const;
    bool IsEnabledAndChecked(std::uint32_t id) const;
    bool HasPreTriggerInMulRec() const;
    void OnDepthSpin(bool pre, int delta);
    void OnPreTriggerClicked();
    void OnMulRecClicked();
    void OnTimeoutClicked();

    ZTCard* card_;
    int recordCount_ = 16;
    std::int64_t rememberedTimeout_ = 0;
    bool timeoutRemembered_ = false;
    ZTSmartEdit* edits_[4] = {};
};
