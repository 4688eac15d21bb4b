#pragma once
// What a spectrum view and its traces need of the main frame's docking bars: the view's tab in
// the Display Properties bar, one channel bar per trace in the Channel Properties bar with the
// trace's spectrum page inside, the watch tree. The main frame installs its own: the view's tab
// comes from its Display Properties bar, a trace's channel bar from its Channel Properties bar, the
// watch calls reach its watch bar. ZTAxRecordingBars makes plain bar objects without windows and
// no pages, and records every call for tests (in force wherever no main frame installed its bars:
// a program without windows).
#include "uicore/message.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ZTAxView;
class CAxTrace;
class IDirectVornBuffer;

// The spectrum trace page inside a trace's channel bar.
class IZTAxTracePage {
public:
    virtual ~IZTAxTracePage() = default;
    // Re-reads every control from the trace.
    virtual void UpdateControls() = 0;
    // The page's window, which the main frame checks before it acts on a posted notice.
    virtual zt::ui::WindowHandle GetHandle() const = 0;
};

// A page with a pending-update marker (the spectrum trace page). It posts WM_APP+3 with its window
// handle (WindowHandle::toParam) as wParam; the main frame hides the marker when the page still
// exists.
class IZTPendingUpdatePage {
public:
    virtual ~IZTPendingUpdatePage() = default;
    virtual void HideUpdate() = 0;
};

// The channel bar made for one trace; owned by the trace.
class IZTAxChannelBar {
public:
    virtual ~IZTAxChannelBar() = default;
    virtual void Invalidate() = 0;
    // The spectrum page inside the bar, or null.
    virtual IZTAxTracePage* GetTracePage() = 0;
};

// The view's tab in the Display Properties bar; owned by the view.
class IZTAxDisplayBar {
public:
    virtual ~IZTAxDisplayBar() = default;
    // Refreshes the pages of the tab from the view.
    virtual void UpdatePages() = 0;
    // Re-captions the view's tab after the view's name changed.
    virtual void UpdateTitle() = 0;
};

class IZTAxViewBars {
public:
    virtual ~IZTAxViewBars() = default;
    virtual std::unique_ptr<IZTAxDisplayBar> AddDisplayBar(ZTAxView* view) = 0;
    virtual void RemoveDisplayBar(ZTAxView* view) = 0;
    virtual std::unique_ptr<IZTAxChannelBar> CreateChannelBar(CAxTrace* trace) = 0;
    virtual void RemoveChannelBar(IZTAxChannelBar* bar) = 0;
    virtual void RedrawWatchTree() = 0;
    // The watch bar forgets the entries of that buffer's data object.
    virtual void RemoveWatchBuffer(IDirectVornBuffer* buffer) = 0;
};

// The bars of a program without main frame (and the tests' double): plain objects that record
// what they were asked.
class ZTAxRecordingBars : public IZTAxViewBars {
public:
    struct Counts {
        int displayBarsAdded = 0;
        int displayBarsRemoved = 0;
        int pageUpdates = 0;
        int titleUpdates = 0;
        int channelBarsCreated = 0;
        int channelBarsRemoved = 0;
        int channelBarInvalidations = 0;
        int watchTreeRedraws = 0;
        int watchBuffersRemoved = 0;
    };

    std::unique_ptr<IZTAxDisplayBar> AddDisplayBar(ZTAxView* view) override;
    void RemoveDisplayBar(ZTAxView* view) override;
    std::unique_ptr<IZTAxChannelBar> CreateChannelBar(CAxTrace* trace) override;
    void RemoveChannelBar(IZTAxChannelBar* bar) override;
    void RedrawWatchTree() override;
    void RemoveWatchBuffer(IDirectVornBuffer* buffer) override;

    Counts GetCounts() const;
    void Reset();

private:
    friend class ZTAxRecordedDisplayBar;
    friend class ZTAxRecordedChannelBar;
    mutable std::mutex m_lock;
    Counts m_counts;
};

// The bars in force: the installed ones, else the process-wide recording bars. GUI thread.
IZTAxViewBars& ZTAxGetViewBars();
// Installs the program's bars (null restores the recording bars); they must outlive every
// spectrum view.
void ZTAxSetViewBars(IZTAxViewBars* bars);
// The process-wide recording bars, for tests.
ZTAxRecordingBars& ZTAxDefaultBars();
