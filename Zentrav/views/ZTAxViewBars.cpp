/*
 * Stands in for the display's bars by counting: each call adds one to a counter in the recording
 * object and draws nothing. The bars it hands out keep a pointer back to it, so their calls land
 * in the same counters under the same lock. The accessor at the end returns the installed
 * implementation, or this recorder when none is set.
 */
#include "views/ZTAxViewBars.h"

class ZTAxRecordedDisplayBar : public IZTAxDisplayBar {
public:
    explicit ZTAxRecordedDisplayBar(ZTAxRecordingBars* owner) : m_owner(owner) {}
    void UpdatePages() override
    {
        std::lock_guard g(m_owner->m_lock);
        ++m_owner->m_counts.pageUpdates;
    }
    void UpdateTitle() override
    {
        std::lock_guard g(m_owner->m_lock);
        ++m_owner->m_counts.titleUpdates;
    }

private:
    // Not owned; the recorder must outlive each bar it handed out.
    ZTAxRecordingBars* m_owner;
};

class ZTAxRecordedChannelBar : public IZTAxChannelBar {
public:
    explicit ZTAxRecordedChannelBar(ZTAxRecordingBars* owner) : m_owner(owner) {}
    void Invalidate() override
    {
        std::lock_guard g(m_owner->m_lock);
        ++m_owner->m_counts.channelBarInvalidations;
    }
    // Callers must cope with null: a recorded bar has no trace page.
    IZTAxTracePage* GetTracePage() override { return nullptr; }

private:
    ZTAxRecordingBars* m_owner;
};

std::unique_ptr<IZTAxDisplayBar> ZTAxRecordingBars::AddDisplayBar(ZTAxView*)
{
    std::lock_guard g(m_lock);
    ++m_counts.displayBarsAdded;
    return std::make_unique<ZTAxRecordedDisplayBar>(this);
}

void ZTAxRecordingBars::RemoveDisplayBar(ZTAxView*)
{
    std::lock_guard g(m_lock);
    ++m_counts.displayBarsRemoved;
}

std::unique_ptr<IZTAxChannelBar> ZTAxRecordingBars::CreateChannelBar(CAxTrace*)
{
    std::lock_guard g(m_lock);
    ++m_counts.channelBarsCreated;
    return std::make_unique<ZTAxRecordedChannelBar>(this);
}

void ZTAxRecordingBars::RemoveChannelBar(IZTAxChannelBar*)
{
    std::lock_guard g(m_lock);
    ++m_counts.channelBarsRemoved;
}

void ZTAxRecordingBars::RedrawWatchTree()
{
    std::lock_guard g(m_lock);
    ++m_counts.watchTreeRedraws;
}

void ZTAxRecordingBars::RemoveWatchBuffer(IDirectVornBuffer*)
{
    std::lock_guard g(m_lock);
    ++m_counts.watchBuffersRemoved;
}

// Returns a copy taken under the lock, so the counters in it belong to one moment.
ZTAxRecordingBars::Counts ZTAxRecordingBars::GetCounts() const
{
    std::lock_guard g(m_lock);
    return m_counts;
}

void ZTAxRecordingBars::Reset()
{
    std::lock_guard g(m_lock);
    // Bars already handed out stay valid and count on from zero.
    m_counts = {};
}

namespace {
IZTAxViewBars* g_bars = nullptr;
}

ZTAxRecordingBars& ZTAxDefaultBars()
{
    static ZTAxRecordingBars bars;
    return bars;
}

IZTAxViewBars& ZTAxGetViewBars() { return g_bars ? *g_bars : ZTAxDefaultBars(); }

// Keeps only the pointer, so the caller retains ownership; null brings the recorder back.
void ZTAxSetViewBars(IZTAxViewBars* bars) { g_bars = bars; }
