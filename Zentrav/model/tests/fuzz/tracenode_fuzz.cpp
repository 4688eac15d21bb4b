// Fuzz harness of a trace's restore from a setup file. For any file contents, with every refusal
// answered by restoring that key's default, the trace ends with a finite positive scale, a finite
// position, and a draw style, pen style and pen width the drawing offers.
#include "known_keys.h"
#include "model/SettingLayout.h"
#include "model/SettingValue.h"
#include "model/ZTTrace.h"
#include "setup_input.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kTraceNumber = 3;

// A channel numbered 3 with nothing to draw, and a display of ten divisions without a window.
class Channel : public IZTTraceChannel {
public:
    int32_t GetObjectKind() const override { return 1; }
    bool IsActive() const override { return true; }
    bool IsBoardFed() const override { return false; }
    bool IsDeepMemory() const override { return false; }
    int32_t GetDeepMemoryRecordCount() const override { return 0; }
    bool IsDecimated() const override { return false; }
    void SignalUpdate() override {}
    bool LockShared(uint32_t) override { return false; }
    void UnlockShared() override {}
    ZTTraceDataInfo GetInfo() const override { return {}; }
    bool GetMinMax(int, int64_t, int64_t, int32_t*, int32_t*) override { return false; }
    bool GetMean(int, int64_t, int64_t, int32_t*) override { return false; }
    int32_t GetSample(int, int64_t) override { return 0; }
    int32_t GetCurrentRecord() const override { return 0; }
    void SetCurrentRecord(int32_t) override {}
    int32_t GetLastRecordIndex() const override { return 0; }
    std::string GetUnits() const override { return "V"; }
    bool GetBufferScale(ZTTraceBufferScale*) const override { return false; }
    int64_t SampleToValue(int32_t code) const override { return code; }
    bool HasTimeStampCounter() const override { return false; }
    int32_t GetDataCurrentRecord() const override { return 0; }
    void PutDataCurrentRecord(int32_t) override {}
    std::shared_ptr<IZTTraceRange> GetRange(intptr_t) const override { return nullptr; }
    int GetChannelNumber() const override { return kTraceNumber; }
};

[[noreturn]] void fail(const char* what) { zt_fuzz::Fail("trace node", what); }

// A display declares 64 trace nodes alike. The restore reads its own (number 3) and the search for
// the last restored trace looks at every name: the trace's own and the last are declared in full,
// the others without keys.
ZTCompositeSettingValue* Declare(ZTCompositeSettingValue* root)
{
    auto* node = new ZTCompositeSettingValue("Display 00", root);
    for (int i = 0; i < 64; ++i) {
        if (i == kTraceNumber || i == 63)
            ZTTrace::DeclareSettings(node, i);
        else
            new ZTCompositeSettingValue(zt::layout::TraceNodeName(i), node);
    }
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
    static Channel channel;
    static zt_fuzz::DeclaredSetup setup(Declare);
    ZTCompositeSettingValue* node = setup.Load(data, size);

    ZTTrace trace(&channel, nullptr);
    trace.Restore(node);
    const int last = FindLastRestoredTrace(node);
    if (last != 0 && last != kTraceNumber && last != 63)
        fail("a last trace number that names no restored trace");
    if (!std::isfinite(trace.GetVerticalScale()) || trace.GetVerticalScale() <= 0.0)
        fail("a scale that is no positive number");
    if (!std::isfinite(trace.GetPosition()))
        fail("a position that is no number");
    if (trace.GetDrawStyle() < 0 || trace.GetDrawStyle() > ZTTrace::kMaxDrawStyle || trace.GetPenStyle() < 0 ||
        trace.GetPenStyle() > ZTTrace::kMaxPenStyle || trace.GetPenWidth() < 0 || trace.GetPenWidth() > ZTTrace::kMaxPenWidth)
        fail("a style the drawing does not offer");
    return 0;
}
