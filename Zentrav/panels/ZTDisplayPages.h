#pragma once
// The pages of a view's tab in the "Display Properties" bar.
//
// A time-domain view (ZTView, ZTDisplay, ZTDecDisplay) gets "General" (template 217: time-base
// steps, time-base text, the list of its traces with show/hide) and "Settings" (template 218:
// grid, axes, trigger and zero lines, the four colours, persistence). A spectrum view gets one
// "General" page (template 381). Every control writes into the view at once. GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <string>

#include "ui/imagelist.h"
#include "panels/ZTPropertyPage.h"
#endif

#include <QPointer>

class ZTAxView;
class ZTChannelsListCtrl;
class ZTView;
class CLabel;

inline constexpr std::uint32_t kZTDisplayGeneralPageTemplate = 217;
inline constexpr std::uint32_t kZTDisplaySettingPageTemplate = 218;
inline constexpr std::uint32_t kZTSpectrumViewPageTemplate = 381;

namespace ztdisppage {
// General page.
inline constexpr std::uint32_t kTimeBaseUp = 1177;
inline constexpr std::uint32_t kTimeBaseDown = 1176;
inline constexpr std::uint32_t kTimeBaseGroup = 1174;
inline constexpr std::uint32_t kChannelList = 1114;
inline constexpr std::uint32_t kTimeBaseText = 1097;
inline constexpr std::uint32_t kIconTimeBaseUp = 394;
inline constexpr std::uint32_t kIconTimeBaseDown = 395;
// Settings page (grid, trigger and zero lines share their ids with the display's context menu).
inline constexpr std::uint32_t kGrid = 1001;
inline constexpr std::uint32_t kXAxis = 1010;
inline constexpr std::uint32_t kYAxis = 1013;
inline constexpr std::uint32_t kTriggerLines = 1016;
inline constexpr std::uint32_t kZeroLines = 1019;
inline constexpr std::uint32_t kBackColor = 1108;
inline constexpr std::uint32_t kGridColor = 1109;
inline constexpr std::uint32_t kXAxisColor = 1058;
inline constexpr std::uint32_t kYAxisColor = 1065;
inline constexpr std::uint32_t kInfinite = 1074;
inline constexpr std::uint32_t kPersistTime = 1227;
inline constexpr std::uint32_t kPersistSpin = 1225;
// One spin step of the persistence, in milliseconds.
inline constexpr int kPersistStepMs = 500;
// Spectrum view page.
inline constexpr std::uint32_t kSpectrumCenterSpin = 1191;
inline constexpr std::uint32_t kSpectrumSpanSpin = 1069;
inline constexpr std::uint32_t kSpectrumMaxSpin = 1185;
inline constexpr std::uint32_t kSpectrumMinSpin = 1068;
inline constexpr std::uint32_t kSpectrumBothSpin = 1248;
inline constexpr std::uint32_t kSpectrumTraceList = 1261;
} // namespace ztdisppage

// The images of the trace lists on these pages: the channel kinds with the "shown" overlay as
// image 6, and the two state marks (1 hidden, 2 shown). Made once, on first use.
const zt::ui::ImageList& ZTTraceListSmallImages();
const zt::gdi::ImageList& ZTTraceListStateImages();

// The caption of the persistence box for a persistence in milliseconds: "none" or "%.1f s".
std::string ZTPersistenceCaption(int ms);

class ZTDisplayGeneralPrprtDlg : public ZTPropertyPage {
    Q_OBJECT
public:
    explicit ZTDisplayGeneralPrprtDlg(ZTView* view);

    // Time-base text and its colours from the display; the status bar's time-base and position
    // panes of the display's frame are asked to repaint.
    void UpdateTimeBase();
    // The list is filled again from the display's traces.
    void UpdateChannelList();
    // Every listed trace's state from the display, the display following the list.
    void UpdatePage();
    // A time-base step, as the step buttons and the main frame's keys give it.
    void OnTimeBaseStep(bool up);

    ZTChannelsListCtrl* GetChannelList() const { return list_; }

protected:
    void bindControls() override;
    bool OnInitPage() override;

private:
    ZTView* view_;
    ZTChannelsListCtrl* list_ = nullptr;
    CLabel* label_ = nullptr;
};

class ZTDisplaySettingPrprtDlg : public ZTPropertyPage {
    Q_OBJECT
public:
    explicit ZTDisplaySettingPrprtDlg(ZTView* view);

    // Every control read again from the view.
    void UpdateControls();
    int GetCurrentPersistence() const { return current_; }

protected:
    bool OnInitPage() override;

private:
    void OnShownFlag(std::uint32_t id);
    void OnLines(std::uint32_t id);
    void OnInfinite();
    void OnTimeBox();
    void OnSpin(int delta);
    // The time box's caption, check and the spin from the current persistence.
    void ShowTime();
    void Erase();

    ZTView* view_;
    int current_ = 0;
    int remembered_ = 0;
};

// The page of a spectrum view's tab.
class ZTSpectrumViewPageBase : public ZTPropertyPage {
    Q_OBJECT
public:
    using ZTPropertyPage::ZTPropertyPage;
    // Reads the view again.
    virtual void Refresh() = 0;
};

// The spectrum view's "General" page (template 381): spins for the horizontal centre and span and
// the vertical limits, and the list of the view's traces. Each spin writes the view at once, through
// its setters (whose clamps and erase apply), then lists the traces again.
class ZTFFTViewGeneralPrprtDlg : public ZTSpectrumViewPageBase {
    Q_OBJECT
public:
    explicit ZTFFTViewGeneralPrprtDlg(ZTAxView* view);
    // The trace list filled again from the view.
    void Refresh() override;
    ZTChannelsListCtrl* GetTraceList() const { return list_; }

protected:
    void bindControls() override;
    bool OnInitPage() override;

private:
    void OnSpin(std::uint32_t id, bool up);

    ZTAxView* view_;
    ZTChannelsListCtrl* list_ = nullptr;
};

// The step of the span and centre spins: a tenth of the value's decade above 10, else 1.
double ZTSpectrumStep(double value);

// Makes the page of a spectrum view's tab (not yet created).
ZTSpectrumViewPageBase* ZTMakeSpectrumViewPage(ZTAxView* view);
