#pragma once
// The pages of a channel's property bar as the bars reach them, and the factory the bars make them
// with.
//
// One narrow interface per page kind; the bars call nothing else. The "Drawing" page is the real
// ZTTraceStylesPrprtDlg. The factory answers an uncreated page (null fails the bar); the bar
// creates it in its tab control. GUI thread only.
//

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "panels/ZTPropertyPage.h"
#include "panels/ZTSystemPages.h"
#include "uicore/message.h"
#include "views/ZTAxViewBars.h"
#endif

#include <QSize>

class CAxTrace;
class ZTChannel;
class ZTTraceStylesPrprtDlg;

namespace zt::ui {
class View;
}

// Template ids of the pages (help topics 0x20000 + id).
inline constexpr std::uint32_t kZTChannelDisplayPageTemplate = 212;
inline constexpr std::uint32_t kZTChannelInputPageTemplate = 213;
inline constexpr std::uint32_t kZTSubChannelPageTemplate = 437;
inline constexpr std::uint32_t kZTVertAvgPageTemplate = 102;
inline constexpr std::uint32_t kZTFFTTracePageTemplate = 360;
inline constexpr std::uint32_t kZTCompositeDisplayPageTemplate = 5002;
// "Units ..." of the channel display page.
inline constexpr std::uint32_t kZTUnitsButtonId = 1361;
// The multi-channel pages re-read their controls from the active display's shown traces.
inline constexpr std::uint32_t kZTRefreshPageMsg = zt::ui::msg::App + 1;

// "KY Input": a board channel's analogue front end (and, without a channel, the " All " one).
class ZTChannelInputPageBase : public ZTPropertyPage {
public:
    using ZTPropertyPage::ZTPropertyPage;
    virtual void UpdateControls() = 0;
    // 1 checks, 0 clears the "Invert" box.
    virtual void SetInvertCheck(std::uint8_t state) = 0;
    // Enables the Range combo (control 1052).
    virtual void EnableRangeCombo() = 0;
};

// "Trace": scale, position and record of the channel's trace.
class ZTChannelDisplayPageBase : public ZTPropertyPage {
public:
    using ZTPropertyPage::ZTPropertyPage;
    virtual void UpdateFromView(zt::ui::View* view) = 0;
    virtual void UpdateFromActiveView() = 0;
    // The scale and position labels in the channel's colour.
    virtual void UpdateColors() = 0;
    virtual void UpdatePosition() = 0;
    // Shows or hides the record controls; true when that changed them.
    virtual bool ShowRecordControls(bool show) = 0;
    // The record edit shows `record` (from 1; 0 for all records).
    virtual void SetRecordText(int record) = 0;
};

// " All "'s "Trace": every shown trace at once; takes kZTRefreshPageMsg and the commands 1178
// and 1179 (scale steps).
class ZTCompositeDisplayPageBase : public ZTPropertyPage {
public:
    using ZTPropertyPage::ZTPropertyPage;
    // Label colours, Method, Connect Dots, record and scale texts from the view.
    virtual void SetView(zt::ui::View* view) = 0;
};

// "SubChannel" and "Averaging".
class ZTChannelSourcePageBase : public ZTPropertyPage {
public:
    using ZTPropertyPage::ZTPropertyPage;
    virtual void UpdateControls() = 0;
};

// A spectrum trace's only page, "Trace"; also what the spectrum view knows of it.
class ZTFFTTracePageBase : public ZTPropertyPage, public IZTAxTracePage {
public:
    using ZTPropertyPage::ZTPropertyPage;
    // The name of the trace's source channel.
    virtual std::string GetChannelName() const = 0;
    zt::ui::WindowHandle GetHandle() const override { return handle(); }
};

// Makes the pages of the channel bars; an unset member makes the program's own page. Tests set
// members to put pages of their own in a bar.
struct ZTChannelPageFactory {
    std::function<ZTChannelInputPageBase*(ZTChannel*)> input; // null channel: the " All " page
    std::function<ZTChannelDisplayPageBase*(ZTChannel*)> display;
    std::function<ZTChannelSourcePageBase*(ZTChannel*)> subRange;
    std::function<ZTChannelSourcePageBase*(ZTChannel*)> averaging;
    std::function<ZTTraceStylesPrprtDlg*(ZTChannel*)> traceStyles;
    std::function<ZTFFTTracePageBase*(CAxTrace*)> spectrum;
    std::function<ZTCompositeDisplayPageBase*()> compositeDisplay;
};
// The factory in force (never null); installing null restores the standard one. Not owned.
const ZTChannelPageFactory& ZTGetChannelPageFactory();
void ZTSetChannelPageFactory(const ZTChannelPageFactory* factory);

