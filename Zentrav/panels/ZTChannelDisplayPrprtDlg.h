#pragma once
// "Trace" pages: ZTChannelDisplayPrprtDlg is the one of a channel's bar (scale, position and
// record of the channel's trace on the active display, and its units); ZTCompositeChannelDisplay-
// PrprtDlg is the " All " bar's, which steps the scale, sets the record, the drawing method and
// Connect Dots of every shown trace of the active display at once and shows a common value only
// where they agree.
//
// Both pages keep no copy of the traces' settings: they read them back after every action. Without
// an active display (or, for the channel page, without the channel's trace on it) their actions do
// nothing. GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>

#include "panels/ZTChannelPages.h"
#endif

class ZTChannel;
class ZTDisplay;
class ZTTrace;
class CLabel;
class ZTSmartEdit;

namespace zt::ui {
class View;
}

// Control ids both pages share.
namespace ztdisppage {
inline constexpr std::uint32_t kScaleGroupId = 1174;
inline constexpr std::uint32_t kScaleLabelId = 1100;
inline constexpr std::uint32_t kScaleDownId = 1178; // one step smaller
inline constexpr std::uint32_t kScaleUpId = 1179;   // one step larger
inline constexpr std::uint32_t kPositionLabelId = 1099;
inline constexpr std::uint32_t kPositionUpId = 1180;   // the trace moves up
inline constexpr std::uint32_t kPositionDownId = 1181; // the trace moves down
inline constexpr std::uint32_t kRecordLabelId = 1198;
inline constexpr std::uint32_t kRecordEditId = 1197;
inline constexpr std::uint32_t kRecordSpinId = 1455;
inline constexpr std::uint32_t kTraceGroupId = 1215;
inline constexpr std::uint32_t kConnectDotsId = 1121;
inline constexpr std::uint32_t kMethodId = 1122;
// Icons of the step buttons: a large wave, a small wave, an arrow down to a bar, an arrow up
// from a bar.
inline constexpr std::uint32_t kIconLargeWave = 396;
inline constexpr std::uint32_t kIconSmallWave = 397;
inline constexpr std::uint32_t kIconArrowDown = 398;
inline constexpr std::uint32_t kIconArrowUp = 399;
} // namespace ztdisppage

class ZTChannelDisplayPrprtDlg : public ZTChannelDisplayPageBase {
    Q_OBJECT
public:
    static constexpr std::uint32_t IDD = kZTChannelDisplayPageTemplate;

    explicit ZTChannelDisplayPrprtDlg(ZTChannel* channel, QWidget* parent = nullptr);
    ~ZTChannelDisplayPrprtDlg() override;

    // Makes the page (hidden) in `parent`, its step buttons with icons.
    bool Create(QWidget* parent) { return CreatePage(parent); }
    ZTChannel* GetChannel() const { return channel_; }

    void UpdateFromView(zt::ui::View* view) override;
    void UpdateFromActiveView() override;
    void UpdateColors() override;
    void UpdatePosition() override;
    bool ShowRecordControls(bool show) override;
    void SetRecordText(int record) override;
    // The scale label's text, as the " All " page writes it after a step.
    void SetScaleText(const std::string& text);

protected:
    bool OnInitPage() override;
    // Enter in the record edit.
    void OnApply() override;

private:
    // The channel's trace on the active display, with that display; null without either.
    ZTTrace* ActiveTrace(ZTDisplay** display = nullptr) const;
    bool IsSplitFile() const;
    // Both labels: the display's background, the channel's colour.
    void SetLabelColors(const ZTDisplay* display);
    void OnStep(std::uint32_t id);
    void OnRecordSpin(int delta);
    void OnUnits();

    ZTChannel* channel_ = nullptr;
};

class ZTCompositeChannelDisplayPrprtDlg : public ZTCompositeDisplayPageBase {
    Q_OBJECT
public:
    static constexpr std::uint32_t IDD = kZTCompositeDisplayPageTemplate;

    explicit ZTCompositeChannelDisplayPrprtDlg(QWidget* parent = nullptr);
    ~ZTCompositeChannelDisplayPrprtDlg() override;

    void SetView(zt::ui::View* view) override;
    void UpdateMethod(zt::ui::View* display);
    void UpdateConnectDots(zt::ui::View* display);
    void UpdateRecordText(zt::ui::View* display, bool useHighest);
    // afterButton: the lowest (useLargest false) or highest scale's text; else the common one.
    void UpdateScaleLabel(zt::ui::View* display, bool afterButton, bool useLargest);
    // n from 1, 0 for all records; every shown trace.
    void SetRecordForAll(int n);
    // The whole page from the active display (the refresh message and the focus).
    void Refresh();

    std::intptr_t onMessage(const zt::ui::Message& m) override;

protected:
    bool OnInitPage() override;
    void OnApply() override;
    void focusInEvent(QFocusEvent* e) override;

private:
    void UpdateLabelColors(zt::ui::View* view);
    void OnScaleStep(bool larger);
    void OnRecordSpin(int delta);
    void OnConnectDots();
    void OnMethod();
};

// Registers templates 212 and 5002 and the step icons. Idempotent.
void ZTRegisterChannelDisplayPages();
