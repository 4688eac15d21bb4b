// Fuzz harness of a system's restore from a setup file, on a system without a board that holds two
// source channels. For any file contents:
// - the restore returns (the passes over channels that wait for a source end);
// - afterwards the system is neither restoring nor holds waiting channels;
// - the channel list stays within the system's limit and every channel has a number of its own.
#include "fuzz_source.h"
#include "known_keys.h"
#include "model/SettingValue.h"
#include "model/ZTSettingRead.h"
#include "model/ZTSystem.h"
#include "setup_input.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace {

[[noreturn]] void fail(const char* what) { zt_fuzz::Fail("system node", what); }

ZTCompositeSettingValue* Declare(ZTCompositeSettingValue* root)
{
    ZTSystem::DeclareSettings(root, 0);
    return ZTFindChildNode(root, "System 00");
}

} // namespace

extern "C" const char* ZtFuzzKnownKeys()
{
    static const std::string text = zt_fuzz::KnownKeysOf(Declare);
    return text.c_str();
}

// Inputs of at most 4 KB. A system's sections are read each on its own; those that meet (the
// channel count and the channels, a derived channel and the channels it reads) fit in far less,
// and the seeds hold every section and key in inputs of this size. Longer inputs only repeated
// the same reads, and parsing them took most of the time.
extern "C" const char* ZtFuzzDefaultFlags() { return "-max_len=4096"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static zt_fuzz::SourceSystem& fixture = zt_fuzz::SourceSystem::Get();
    static zt_fuzz::DeclaredSetup setup(Declare);
    ZTSystem& system = fixture.system;

    system.RestoreSettings(setup.Load(data, size));
    if (system.IsRestoring() || !system.GetRestoreMap().empty())
        fail("the restore left its state behind");
    if (system.GetChannelCount() > ZTSystem::kMaxChannels)
        fail("more channels than a system holds");
    std::set<int> numbers;
    for (int i = 0; i < system.GetChannelCount(); ++i)
        if (!numbers.insert(system.GetChannelAt(i)->GetNumber()).second)
            fail("two channels share a number");
    fixture.Reset();
    return 0;
}
