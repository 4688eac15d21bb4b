#pragma once
// A four-sample board-channel buffer that the restore harnesses give their source channels, and
// the system without a board holding two of them that the channel and system harnesses restore into.
#include "engine/IDirectZentravBuffer.h"
#include "engine/ZTProducerConsumer.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "uicore/recording_ui.h"
#include "win/named_mutex.h"

#include <cstdint>

namespace zt_fuzz {

class Source : public IDirectZentravBuffer {
public:
    explicit Source(int32_t* samples)
    {
        m_info.sampleData = samples;
        m_info.samplesPerRecord = 4;
        m_info.recordCount = 1;
        m_info.multiSampleCount = 1;
        m_info.resolution = 32768;
        m_info.sampleInterval = 1000;
    }
};

// Two board channels, numbers 1 and 2, reading `samples`, listed in the system: the sources that
// restored channels look for.
inline void AddSourceChannels(ZTSystem& system, int32_t* samples)
{
    for (int n = 1; n <= 2; ++n) {
        auto* c = new ZTChannel();
        c->SetBuffer(IDirectVornBuffer::Create<Source>(samples));
        c->SetNumber(n);
        system.AddChannel(c, ZTSystem::kNoView, false);
    }
}

// What an input leaves for the next one: only the two sources. Restored channels are removed from
// the end of the list (derived channels go before what they read), so no worker of theirs runs on
// between inputs; a restore that gave up and cleared the list gets its sources again.
inline void KeepOnlySourceChannels(ZTSystem& system, int32_t* samples)
{
    const auto isSource = [&](int i) {
        ZTChannel* c = system.GetChannelAt(i);
        return c && c->GetNumber() == i + 1 && dynamic_cast<Source*>(c->GetBuffer());
    };
    if (system.GetChannelCount() >= 2 && isSource(0) && isSource(1)) {
        while (system.GetChannelCount() > 2)
            system.RemoveChannel(system.GetChannelAt(system.GetChannelCount() - 1));
        return;
    }
    system.ClearChannels();
    AddSourceChannels(system, samples);
}

// The system and its two sources, made once for the process with the recording user interface the
// restores report to. Kept to the end of the process (Get): the channels' data objects come from a
// server library.
struct SourceSystem {
    zt::ui::RecordingUiServices ui;
    int32_t samples[4] = {};
    ZTSystem system;
    // The derived buffers' class mutexes, open for the whole process as in a program that keeps
    // derived channels: the restored channels go after each input, and with the last buffer of a
    // class its mutex's shared page was unmapped, to be mapped again by the next input.
    zt::win::NamedMutex classMutexes[3] = {zt::win::NamedMutex::open(ZTPCBuffer::kMathMutexName),
                                           zt::win::NamedMutex::open(ZTPCBuffer::kAvgMutexName),
                                           zt::win::NamedMutex::open(ZTPCBuffer::kSubMutexName)};

    static SourceSystem& Get()
    {
        static SourceSystem* made = new SourceSystem;
        return *made;
    }

    // What an input leaves for the next one: the two sources with their default settings, nothing
    // restored, applied or recorded.
    void Reset()
    {
        KeepOnlySourceChannels(system, samples);
        for (int i = 0; i < 2; ++i)
            system.GetChannelAt(i)->RestoreDefaultValues();
        system.SetConfigurationApplied(false);
        ui.clear();
    }

private:
    SourceSystem()
    {
        system.setAutoDelete(false);
        AddSourceChannels(system, samples);
    }
};

} // namespace zt_fuzz
