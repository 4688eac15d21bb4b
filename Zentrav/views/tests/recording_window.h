#pragma once
// A window that records the messages it receives, for tests that check what a view posts.
#include "uicore/message.h"

#include <cstdint>
#include <vector>

class RecordingWindow : public zt::ui::MessageTarget {
public:
    ~RecordingWindow() override { releaseHandle(); }
    std::intptr_t onMessage(const zt::ui::Message& m) override
    {
        messages.push_back(m);
        return 0;
    }
    std::vector<zt::ui::Message> messages;
};
