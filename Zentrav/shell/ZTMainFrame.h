#pragma once
// The operator's window: menus, the main tool bar with the SuperRes combo, the status bar, the
// four docking bars, the accelerators, the routing of commands to the active system and the
// application-wide messages that boards and capture threads send.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/ZTCardServices.h"
#include "model/ZTSystemServices.h"
#include "ui/mainframe.h"
#endif

class ZTCard;
class ZTChannel;
class ZTDisplay;
class ZTSystem;
class QComboBox;

namespace zt::ui {
class ControlBar;
class View;
} // namespace zt::ui

class ZTMainFrame : public zt::ui::MainFrame {
public:
    ZTMainFrame();
    ~ZTMainFrame() override;

    // Menus (id 120), the main tool bar, the status bar and the four docking bars; false when a
    // part could not be made.
    bool LoadFrame();

    // The active child's active view's document when it is a system; null otherwise.
    ZTSystem* GetActiveSystem() const;
    // The active child's active view when it is a display (or derived from one); null otherwise.
    ZTDisplay* GetActiveDisplay() const;

    // The application's close sequence; onClose asks it. Without one the window closes.
    void SetCloseHandler(std::function<bool()> handler) { closeHandler_ = std::move(handler); }
    bool onClose() override;

    // A second instance asked for the window: maximise and raise it.
    void ActivateFromSecondInstance();

    // ---- property bars ----
    std::unique_ptr<IZTSystemPropertyBar> AddSystemBar(ZTSystem* system);
    std::unique_ptr<IZTChannelPropertyBar> CreateChannelBar(ZTChannel* channel);
    void RemoveChannelBar(ZTChannel* channel);
    void SetActiveView(zt::ui::View* view, bool activate);
    void SelectPropertyBarsForView(zt::ui::View* view);
    void RemoveWatchedChannel(ZTChannel* channel);
    bool IsFullScreen() const { return fullScreen_; }

    // A spectrum view on the active system's document; null on failure.
    zt::ui::View* NewSpectrumView(ZTSystem* system);

private:
    std::function<bool()> closeHandler_;
    bool fullScreen_ = false;
};
