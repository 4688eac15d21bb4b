#pragma once
// File > Exit's close for tests that then end the application by hand.
#include "model/ZTSystem.h"
#include "shell/ZTApplication.h"

// The close waits one short slice for each refresh thread and asks again later while one still
// runs (on a loaded machine or under a sanitizer it can take longer to end). The threads are ended
// first here, so that the close itself succeeds at once.
inline bool CloseMainFrame(ZTApplication& app, uint32_t waitMs = 20000)
{
    for (ZTSystem* system : app.GetSystems()) {
        system->SetQuitEvent();
        if (!system->JoinRefreshThread(waitMs))
            return false;
    }
    return app.OnMainFrameClose();
}
