// Fuzz harness of a channel's restore from a setup file. For any file contents the slots are
// restored into a system that holds two source channels, first pass and then a second pass over
// the waiting ones:
// - every result is one of 0 (no slot), 1, 2, 3 or 4;
// - a channel appears only for result 1, and only restored channels join the list;
// - every channel of the list carries a number from 1 to 63 that no other channel has.
#include "fuzz_source.h"
#include "known_keys.h"
#include "model/SettingValue.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "setup_input.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace {

[[noreturn]] void fail(const char* what) { zt_fuzz::Fail("channel node", what); }

constexpr int kSlots = 4;

// The slots the restore reads, below the system's node.
ZTCompositeSettingValue* Declare(ZTCompositeSettingValue* root)
{
    auto* node = new ZTCompositeSettingValue("System 00", root);
    for (int i = 0; i < kSlots; ++i)
        ZTChannel::DeclareSettings(node, i);
    return node;
}

} // namespace

extern "C" const char* ZtFuzzKnownKeys()
{
    static const std::string text = zt_fuzz::KnownKeysOf(Declare);
    return text.c_str();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static zt_fuzz::SourceSystem& fixture = zt_fuzz::SourceSystem::Get();
    static zt_fuzz::DeclaredSetup setup(Declare);
    ZTSystem& system = fixture.system;
    ZTCompositeSettingValue* node = setup.Load(data, size);

    int restored = 0;
    auto check = [&](int r) {
        if (r < 0 || r > 4)
            fail("result out of range");
        restored += r == ZTChannel::kRestored;
    };
    for (int i = 0; i < kSlots; ++i)
        check(ZTChannel::RestoreFromSlot(i, node, &system));
    const auto waiting = system.GetRestoreMap();
    for (const auto& entry : waiting) {
        const int r = ZTChannel::RestoreFromNode(entry.second, &system, false);
        if (r == ZTChannel::kRestoreKeyMissing)
            fail("a waiting node lost a key");
        check(r);
    }
    ZTChannel::ReportWaitingChannels(&system);
    system.ClearRestoreMap();
    if (system.GetChannelCount() != 2 + restored)
        fail("the channel list does not match the restored channels");
    std::set<int> numbers;
    for (int i = 0; i < system.GetChannelCount(); ++i) {
        const int n = system.GetChannelAt(i)->GetNumber();
        if (n < 1 || n > 63 || !numbers.insert(n).second)
            fail("a channel without a number of its own");
    }
    fixture.Reset();
    return 0;
}
