// Fuzz harness of the auto-save setup file (".asf") as the auto-save dialog reads it: the file is
// loaded into a settings node and a controller takes it with LoadSettings. For any file contents:
// - loading neither crashes nor fails for a file that exists and can be read;
// - the pause is within 0 .. 23:59:59;
// - a key the file does not hold keeps its default;
// - what was read, saved and read back keeps its numbers, and is unchanged by any later round.
#include "known_keys.h"
#include "model/ChannelAutoSaveInfo.h"
#include "model/SettingValue.h"
#include "model/ZTAutoSaveSetup.h"
#include "testkit/fuzz_scratch.h"
#include "win/sinks.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "auto-save file fuzz: %s\n", what);
    std::abort();
}

struct Values {
    std::string path, prefix, channels;
    int32_t delay = 0;
    uint32_t records = 0;
    bool operator==(const Values&) const = default;
};

Values Read(const ZTCompositeSettingValue* node)
{
    ChannelAutoSaveInfo info;
    info.LoadSettings(node);
    return {info.GetPath(), info.GetPrefix(), info.GetChannels(), info.GetInterSampleDelay(), info.GetRecords()};
}

} // namespace

extern "C" const char* ZtFuzzKnownKeys()
{
    static const std::string text = zt_fuzz::KnownKeysText(ZTMakeAutoSaveNode({}).get());
    return text.c_str();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zt::win::ScopedDebugSink quiet([](std::string_view) {});
    const std::string path = zt::fuzz::WriteInput(data, size, "settings.asf");

    std::unique_ptr<ZTCompositeSettingValue> node = ZTLoadAutoSaveFile(path);
    if (!node)
        fail("a readable file was refused");
    const Values first = Read(node.get());
    if (first.delay < 0 || first.delay > ChannelAutoSaveInfo::kMaxInterSampleDelayMs)
        fail("a pause the picker cannot show");
    const Values defaults = Read(nullptr);
    if (!node->GetRestoredItem("Records") && first.records != defaults.records)
        fail("a missing Records did not keep its default");
    if (!node->GetRestoredItem("Prefix") && first.prefix != defaults.prefix)
        fail("a missing Prefix did not keep its default");

    // The setup-file format trims blanks around a value and one pair of quotes on reading, as
    // setup files always have; so a value read from a hand-made file may come back once in that
    // normal form, and from then on unchanged.
    const auto saveAndLoad = [&](const Values& v, const char* name) {
        const std::string again = (zt::fuzz::ScratchFolder() / name).string();
        if (!ZTSaveAutoSaveFile(again, {v.path, v.prefix, v.delay, v.records, v.channels}))
            fail("the values read could not be saved");
        std::unique_ptr<ZTCompositeSettingValue> back = ZTLoadAutoSaveFile(again);
        if (!back)
            fail("a saved file could not be loaded");
        return Read(back.get());
    };
    const Values second = saveAndLoad(first, "again.asf");
    if (second.delay != first.delay || second.records != first.records)
        fail("the numbers read do not survive a save and a load");
    if (!(saveAndLoad(second, "third.asf") == second))
        fail("the values read do not survive a save and a load");
    return 0;
}
