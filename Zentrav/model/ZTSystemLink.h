#pragma once
// What boards, channels and traces need of the system document they belong to. The system
// document implements it; a card, its channels and triggers only ever see this link.
#include <cstdint>

#include "model/ZTUpdateHint.h"

class IZTSystemPropertyBar;
class ZTChannel;
class ZTObject;

class IZTSystemLink {
public:
    virtual ~IZTSystemLink() = default;
    // Adds a channel to the system's list and shows it in the system's first display (the
    // document's AddChannel(channel, 0, TRUE)); false when the system refuses it.
    virtual bool AddChannel(ZTChannel* channel) = 0;
    // Takes a channel out of the system's list; a board channel stays alive (its card owns it).
    virtual void RemoveChannel(ZTChannel* channel) = 0;
    // Tells every view of the system; `object` as the hint's table says (may be null).
    virtual void UpdateAllViews(ZTUpdateHint hint, ZTObject* object) = 0;
    // True when a channel of the system is named "Ch %02d" with n.
    virtual bool IsChannelNumberUsed(int n) const = 0;
    // Clears the system's SuperRes switch (the flag only).
    virtual void ClearSuperResMode() = 0;
    // The system's SuperRes switch and its flag-only setter; a link without one has it off.
    virtual bool GetSuperResMode() const { return false; }
    virtual void SetSuperResMode(bool) {}
    // The system's page in the systems bar; null when it has none.
    virtual IZTSystemPropertyBar* GetSystemPropertyBar() const { return nullptr; }
    // Refreshes the pages of the system's bar.
    virtual void UpdatePropertyBar() {}
    // Ends the system's capture (the Stop command); a link without capture commands does nothing.
    virtual void StopCapture() {}
};
