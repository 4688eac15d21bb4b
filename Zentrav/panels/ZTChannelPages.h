#pragma once
// The pages of a channel's property bar as the bars reach them, the factory the bars make them
// with, and the stand-ins that hold the slots of the pages not built yet.
//
// One narrow interface per page kind; the bars call nothing else. The "Drawing" page is the real
// ZTTraceStylesPrprtDlg. The factory answers an uncreated page (null fails the bar); the bar
// creates it in its tab control. GUI thread only.
//
// Stand-ins until the channel display, input and sub-range pages and the averaging page exist:
// pages of their template's size showing a static that names the page they hold the place of,
// recording every call made to them (ZTPageCallLog). They change nothing in the model. The display
// one already has the page's "Units ..." button (the engineering-units dialog on the channel).
// A spectrum trace's "Trace" page is the real ZTFFTTracePrprtDlg.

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

// Makes the pages of the channel bars. Unset members make the stand-ins (and the real "Drawing"
// and spectrum "Trace" pages).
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

// ---- stand-ins ----------------------------------------------------------------------------------

// The calls a stand-in page received, in order ("UpdateControls", "OnApply", ...).
struct ZTPageCallLog {
    std::vector<std::string> calls;
    int Count(const std::string& call) const;
};

class ZTChannelInputPageStandIn : public ZTChannelInputPageBase {
public:
    explicit ZTChannelInputPageStandIn(ZTChannel* channel, QSize size = {});
    void UpdateControls() override;
    void SetInvertCheck(std::uint8_t state) override;
    void EnableRangeCombo() override;
    std::intptr_t onMessage(const zt::ui::Message& m) override;
    ZTChannel* GetChannel() const { return channel_; }
    ZTPageCallLog log;

protected:
    bool OnInitPage() override;

private:
    ZTChannel* channel_;
    QSize size_;
};

class ZTChannelDisplayPageStandIn : public ZTChannelDisplayPageBase {
public:
    explicit ZTChannelDisplayPageStandIn(ZTChannel* channel, QSize size = {});
    void UpdateFromView(zt::ui::View* view) override;
    void UpdateFromActiveView() override;
    void UpdateColors() override;
    void UpdatePosition() override;
    ZTPageCallLog log;

protected:
    bool OnInitPage() override;

private:
    ZTChannel* channel_;
    QSize size_;
};

class ZTCompositeDisplayPageStandIn : public ZTCompositeDisplayPageBase {
public:
    explicit ZTCompositeDisplayPageStandIn(QSize size = {});
    void SetView(zt::ui::View* view) override;
    std::intptr_t onMessage(const zt::ui::Message& m) override;
    ZTPageCallLog log;

protected:
    bool OnInitPage() override;

private:
    QSize size_;
};

// "SubChannel" (template 437) or "Averaging" (template 102).
class ZTChannelSourcePageStandIn : public ZTChannelSourcePageBase {
public:
    ZTChannelSourcePageStandIn(std::uint32_t templateId, ZTChannel* channel, QSize size = {});
    void UpdateControls() override;
    ZTPageCallLog log;

protected:
    bool OnInitPage() override;

private:
    ZTChannel* channel_;
    QSize size_;
};

// Registers the stand-ins' templates. Idempotent.
void ZTRegisterChannelPageTemplates();
