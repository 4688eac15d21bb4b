// Fuzz harness of a system's restore from a setup file, on a system without a board that holds two
// source channels. For any file contents:
// - the restore returns (the passes over channels that wait for a source end);
// - afterwards the system is neither restoring nor holds waiting channels;
// - the channel list stays within the system's limit and every channel has a number of its own.
#include "engine/IDirectZentravBuffer.h"
#include "fuzz_source.h"
#include "known_keys.h"
#include "model/SettingLayout.h"
#include "model/SettingValue.h"
#include "model/SetupConfiguration.h"
#include "model/ZTChannel.h"
#include "model/ZTSettingRead.h"
#include "model/ZTSystem.h"
#include "testkit/fuzz_scratch.h"
#include "uicore/recording_ui.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "system node fuzz: %s\n", what);
    std::abort();
}

// The system, made once for the process; each input finds it with its two sources only.
struct Fixture {
    zt::ui::RecordingUiServices ui;
    int32_t samples[4] = {};
    ZTSystem system;
    Fixture()
    {
        system.setAutoDelete(false);
        zt_fuzz::AddSourceChannels(system, samples);
    }
};

} // namespace

extern "C" const char* ZtFuzzKnownKeys()
{
    static const std::string text = [] {
        ZTCompositeSettingValue root(zt::layout::kRootApplication);
        ZTSystem::DeclareSettings(&root, 0);
        return zt_fuzz::KnownKeysText(&root);
    }();
    return text.c_str();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Kept to the end of the process: the channels' data objects come from a server library.
    static Fixture* fixture = new Fixture;
    ZTSystem& system = fixture->system;
    const std::string path = zt::fuzz::WriteInput(data, size, "setup.ini");

    system.SetConfigurationApplied(false);
    ZTSetupConfiguration cfg(path, zt::layout::kRootApplication);
    ZTSystem::DeclareSettings(cfg.GetRoot(), 0);
    cfg.Load();
    system.RestoreSettings(ZTFindChildNode(cfg.GetRoot(), "System 00"));
    if (system.IsRestoring() || !system.GetRestoreMap().empty())
        fail("the restore left its state behind");
    if (system.GetChannelCount() > ZTSystem::kMaxChannels)
        fail("more channels than a system holds");
    std::set<int> numbers;
    for (int i = 0; i < system.GetChannelCount(); ++i)
        if (!numbers.insert(system.GetChannelAt(i)->GetNumber()).second)
            fail("two channels share a number");
    zt_fuzz::KeepOnlySourceChannels(system, fixture->samples);
    return 0;
}
