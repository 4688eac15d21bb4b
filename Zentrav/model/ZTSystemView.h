#pragma once
// What a system document asks of its views: which kind of view it is, adding a channel's trace
// to a display, and the buffers whose ready events the refresh cycle may wait on. The displays
// and the spectrum view implement it beside the framework's view class.
#include <vector>

class ZTChannel;
class ZTCompositeSettingValue;
class IDirectVornBuffer;
namespace zt::ui {
class View;
}

enum class ZTViewKind {
    Other,        // a view the system knows nothing particular about
    Display,      // the full time-domain display (ZTDisplay)
    DecDisplay,   // the decimated deep-memory display (ZTDecDisplay)
    AxView,       // the spectrum view (ZTAxView)
    PrintPreview, // a print preview of one of the system's views
};

class IZTSystemView {
public:
    virtual ~IZTSystemView() = default;
    virtual ZTViewKind GetViewKind() const = 0;
    // Displays only: adds a trace of the channel (shown or not); false when the display refuses.
    virtual bool AddTrace(ZTChannel* channel, bool show) = 0;
    // The buffers of the view's traces (a spectrum view's result buffers); empty for the others.
    virtual std::vector<IDirectVornBuffer*> GetTraceBuffers() const { return {}; }
    // The buffers of the shown traces, in order (a display: its shown traces' channel buffers; a
    // spectrum view: its shown spectrum buffers). Read by the refresh thread under the system's
    // views mutex; the view changes its trace list only under that mutex.
    virtual std::vector<IDirectVornBuffer*> GetShownBuffers() const { return {}; }

    // ---- settings; views that keep none do nothing ----
    // Writes the view's node ("Display %02d" or "FFT View %02d" with index) under parent.
    virtual void SaveSettings(int, ZTCompositeSettingValue*) {}
    // Loads the view's node of that index from a restored system node.
    virtual void LoadSettings(int, ZTCompositeSettingValue*) {}
    virtual void RestoreAllDefaults() {}
    // Drops the traces' cached state before the channel list is cleaned.
    virtual void RefreshTraces() {}
    // Arranges the traces after a channel joined.
    virtual void OnArrangeChannels() {}
};

// The kind of a framework view: Other for a view that does not implement IZTSystemView, and
// PrintPreview for the framework's preview whatever it shows.
ZTViewKind ZTGetViewKind(const zt::ui::View* view);
