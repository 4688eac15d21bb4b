#pragma once
// The "Drawing" page of a channel's property bar: how the channel's trace is drawn on the active
// time-domain display (method, connected dots, time alignment, range shade and its transparency,
// pen style and width through "Format trace") and the channel's colour.
//
// The page keeps no copy of the trace's settings: it reads them from the channel's trace on the
// active display (UpdateFromActiveView) or on a given display (UpdateFromView) and writes each
// change into the trace at once. Without an active display holding a trace of the channel every
// control but "Color..." does nothing; "Color..." acts on the channel itself. GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>

#include "panels/ZTPropertyPage.h"
#endif

class ZTChannel;
class ZTDisplay;
class ZTTrace;

namespace zt::ui {
class View;
}

class ZTTraceStylesPrprtDlg : public ZTPropertyPage {
    Q_OBJECT
public:
    static constexpr std::uint32_t IDD = 279;
    static constexpr std::uint32_t kConnectDotsId = 1121;
    static constexpr std::uint32_t kMethodId = 1122;
    static constexpr std::uint32_t kAlignStartId = 1142;
    static constexpr std::uint32_t kAlignTriggerId = 1145;
    static constexpr std::uint32_t kFormatId = 1228;
    static constexpr std::uint32_t kColorId = 1091;
    static constexpr std::uint32_t kRangeShadeId = 1365;
    static constexpr std::uint32_t kAlphaId = 1536;
    static constexpr int kAlphaMin = 110;
    static constexpr int kAlphaMax = 220;

    explicit ZTTraceStylesPrprtDlg(QWidget* parent = nullptr);
    ~ZTTraceStylesPrprtDlg() override;

    // Keeps the channel and makes the page window (hidden) in `parent`.
    bool Create(QWidget* parent, ZTChannel* channel);
    ZTChannel* GetChannel() const { return channel_; }

    // Reads the channel's trace on that view; nothing unless it is a display holding one.
    void UpdateFromView(zt::ui::View* view);
    void UpdateFromActiveView();

    // What the multi-channel display page writes when it changes every shown trace.
    void SetMethod(int drawStyle);
    void SetConnectDotsCheck(bool on);

protected:
    bool OnInitPage() override;

private:
    // The channel's trace on the active display, with that display; null without either.
    ZTTrace* ActiveTrace(ZTDisplay** display = nullptr) const;
    void OnMethod();
    void OnConnectDots();
    void OnAlign(int alignment);
    void OnRangeShade();
    void OnAlphaScroll(int code, int pos);
    void OnColor();
    void OnFormat();

    ZTChannel* channel_ = nullptr;
};

// Registers template 279. Idempotent.
void ZTRegisterTraceStylesPage();
