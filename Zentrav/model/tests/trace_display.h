#pragma once
// A time-domain display for tests on a Qt event loop: it owns a trace per channel, lists the
// buffers of its shown traces for the system's refresh thread and, whenever Qt paints it, records
// the screen points that each shown trace computes (ZTTrace::ComputePoints) with its description.
#include <QCoreApplication>

#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "gdi/types.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "model/ZTTrace.h"
#include "model/ZTTraceChannelLink.h"
#include "model/ZTUpdateHint.h"
#include "ui/scrollview.h"
#include "uicore/message.h"
#include "win/wait.h"

namespace trace_display {

using zt::gdi::POINT;

constexpr int kHeight = 300;
constexpr int kDivisions = 8;

struct Geometry {
    int width;
    double left; // seconds from the trigger at column 0
    double span; // seconds across the plot
};

// What one trace painted.
struct TracePaint {
    bool computed = false; // the trace was shown and asked for its points
    bool dense = false;    // the points came as per-column pairs
    std::vector<POINT> points;
    ZTTraceDataInfo info;
    double scale = 0;
};
using Paint = std::vector<TracePaint>; // one per trace, in list order

// A time-domain display as the system sees it: it owns a trace per channel, lists the buffers of
// its shown traces for the refresh thread and paints through ZTTrace::ComputePoints.
class TraceDisplay : public zt::ui::ScrollView, public IZTSystemView, public IZTTraceDisplay {
public:
    TraceDisplay(ZTSystem* system, const Geometry& g) : system_(system), geometry_(g)
    {
        resize(g.width, kHeight);
    }
    ~TraceDisplay() override
    {
        markDead();
        dying_ = true;
        // The traces count down on the system first; then the view leaves its list.
        while (!entries_.empty())
            RemoveEntry(entries_.size() - 1);
        detachFromDocument();
    }

    // ---- IZTSystemView ----
    ZTViewKind GetViewKind() const override { return ZTViewKind::Display; }
    bool AddTrace(ZTChannel* channel, bool show) override
    {
        auto e = std::make_unique<Entry>();
        e->link = std::make_unique<ZTTraceChannelLink>(channel);
        e->trace = std::make_unique<ZTTrace>(e->link.get(), this);
        e->trace->SetVerticalScale(0.25); // 2 V over 8 divisions: the input range fills the plot
        e->trace->SetVisible(show);
        ZTTrace* trace = e->trace.get();
        WithViewsMutex([&] { entries_.push_back(std::move(e)); });
        trace->JoinRefreshCycle(); // as the display does once the trace is listed
        return true;
    }
    std::vector<IDirectVornBuffer*> GetTraceBuffers() const override
    {
        std::vector<IDirectVornBuffer*> out;
        for (const auto& e : entries_)
            out.push_back(e->link->GetChannel()->GetBuffer());
        return out;
    }
    // Refresh thread, under the views mutex.
    std::vector<IDirectVornBuffer*> GetShownBuffers() const override
    {
        std::vector<IDirectVornBuffer*> out;
        for (const auto& e : entries_)
            if (e->trace->IsShown())
                out.push_back(e->link->GetChannel()->GetBuffer());
        return out;
    }

    // ---- IZTTraceDisplay ----
    bool HasWindow() const override { return !dying_; }
    int GetDivisions() const override { return kDivisions; }
    int GetPlotHeight() const override { return viewport()->height(); }
    int GetPlotWidth() const override { return viewport()->width(); }
    double GetLeftTime() const override { return geometry_.left; }
    double GetTimeSpan() const override { return geometry_.span; }
    uint32_t GetTextColor() const override { return 0; }
    const zt::gdi::Font* GetLabelFont() const override { return nullptr; }
    std::vector<ZTTrace*> GetTraces() const override
    {
        std::vector<ZTTrace*> out;
        for (const auto& e : entries_)
            out.push_back(e->trace.get());
        return out;
    }
    void RedrawNow() override { redrawNow(); }
    void Invalidate() override { invalidate(); }
    void InvalidateLeftBar() override {}
    void UpdateVertScrollBar() override {}
    void UpdateTimeRange() override {}
    // Null once the system is gone (it clears its views' document on the way out).
    IZTTraceSystem* GetSystem() const override { return document() ? system_ : nullptr; }
    intptr_t GetRangeCookie() const override { return reinterpret_cast<intptr_t>(this); }
    void UpdatePositionPage(const IZTTraceChannel*) override {}
    void UpdateTraceStylesPage() override {}

    // ---- framework ----
    void onUpdate(zt::ui::View*, std::intptr_t hint, void* object) override
    {
        // A channel that leaves the system takes its traces with it.
        if (hint == ZT_HINT_CHANNEL_REMOVED) {
            for (size_t i = entries_.size(); i-- > 0;) {
                ZTChannel* c = entries_[i]->link->GetChannel();
                if (object == c || object == static_cast<ZTObject*>(c))
                    RemoveEntry(i);
            }
        }
        // The capture state shows nothing here: data paints come from the refresh cycle, never
        // in the middle of a fetch (a paint then would find the buffer busy and draw nothing).
        if (hint != ZT_HINT_CAPTURE_STATE)
            invalidate();
    }
    void onDraw(zt::gdi::Dc&) override
    {
        Paint paint;
        for (const auto& e : entries_) {
            TracePaint p;
            if (e->trace->IsShown()) {
                p.computed = true;
                POINT* points = nullptr;
                int32_t* counts = nullptr;
                const int n = e->trace->ComputePoints(&points, &counts, geometry_.left,
                                                      geometry_.left + geometry_.span,
                                                      static_cast<uint32_t>(GetPlotWidth()));
                p.dense = counts != nullptr;
                if (points && n > 0)
                    p.points.assign(points, points + (p.dense ? 2 * n : n));
                p.info = e->link->GetInfo();
                p.scale = e->trace->GetVerticalScale();
            }
            paint.push_back(std::move(p));
        }
        paints.push_back(std::move(paint));
    }

    ZTTrace* TraceAt(size_t i) const { return entries_.at(i)->trace.get(); }
    size_t TraceCount() const { return entries_.size(); }
    ZTChannel* ChannelAt(size_t i) const { return entries_.at(i)->link->GetChannel(); }

    std::vector<Paint> paints;

private:
    struct Entry {
        std::unique_ptr<ZTTraceChannelLink> link;
        std::unique_ptr<ZTTrace> trace;
    };
    // The trace list changes under the system's views mutex, which the refresh thread walks under.
    template <typename F>
    void WithViewsMutex(F&& change)
    {
        const bool held = zt::win::waitOne(system_->GetViewsMutex(), zt::win::INFINITE).acquired();
        change();
        if (held)
            system_->GetViewsMutex().release();
    }
    void RemoveEntry(size_t i)
    {
        std::unique_ptr<Entry> gone;
        WithViewsMutex([&] {
            gone = std::move(entries_[i]);
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
        });
        gone.reset(); // the hide counts the board trace down outside the lock
    }

    ZTSystem* system_;
    Geometry geometry_;
    bool dying_ = false;
    std::vector<std::unique_ptr<Entry>> entries_;
};

// Handles Qt's events and the posted window messages until the condition holds or time is up.
template <typename Pred>
bool PumpUntil(Pred pred, int ms = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        zt::ui::MessageLoop::instance().processPending();
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
inline void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
}

} // namespace trace_display
