// Fuzz harness of a system's restore from a setup file, on a system without a board that holds two
// source channels. For any file contents:
// - the restore returns (the passes over channels that wait for a source end);
// - afterwards the system is neither restoring nor holds waiting channels;
// - the channel list stays within the system's limit and every channel has a number of its own.
#include "engine/IDirectZentravBuffer.h"
#include "fuzz_source.h"
#include "model/SettingLayout.h"
#include "model/SettingValue.h"
#include "model/SetupConfiguration.h"
#include "model/ZTChannel.h"
#include "model/ZTSettingRead.h"
#include "model/ZTSystem.h"
#include "testkit/testkit.h"
#include "uicore/recording_ui.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "system node fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static zt::ui::RecordingUiServices ui;
    static int32_t samples[4] = {};
    zt::testkit::TempDir dir("sysnode");
    const std::string path = (dir / "setup.ini").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    ZTSystem system;
    system.setAutoDelete(false);
    zt_fuzz::AddSourceChannels(system, samples);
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
    return 0;
}
