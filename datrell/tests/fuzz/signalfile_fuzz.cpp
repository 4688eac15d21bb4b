// Fuzz entry of the signal-file reader: the input is an in-memory file, read once by the header pass
// alone and once by the whole load with record and window arguments taken from its last 16 bytes.
// Any status but S_OK, E_FAIL or E_OUTOFMEMORY, a failure that leaves memory committed or output
// filled, or a success with an unusable description or more memory than its records need aborts.
#include "sigfile.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sig = zt::datrell::sig;

namespace {

std::int64_t g_committed = 0;
int g_live = 0;

void* commitCounted(std::size_t n)
{
    // A refused commit is part of what the reader must handle.
    if (n > (std::size_t{1} << 31))
        return nullptr;
    void* p = std::calloc(n, 1);
    if (p) {
        g_committed += static_cast<std::int64_t>(n);
        ++g_live;
    }
    return p;
}

bool releaseCounted(void* p)
{
    --g_live;
    std::free(p);
    return true;
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "signal file fuzz: %s\n", what);
    std::abort();
}

void checkDescription(const sig::Description& d)
{
    if (d.records < 1 || d.size < 1)
        fail("success without records or samples");
    if (!std::isfinite(d.start) || !std::isfinite(d.finish) || !(d.start < d.finish))
        fail("success with an unusable horizontal axis");
}

std::int32_t tailInt(const std::uint8_t* data, std::size_t size, int k)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(data[size - 16 + 4 * k + i]) << (8 * i);
    return static_cast<std::int32_t>(v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    sig::MemorySource src(data, size);

    sig::ReadPlan plan;
    HRESULT hr = sig::readHeader(src, {}, plan);
    if (hr != S_OK && hr != E_FAIL)
        fail("header pass answered an unexpected status");
    if (hr == S_OK)
        checkDescription(plan.desc);

    sig::Selection sel;
    if (size >= 16)
        sel = {tailInt(data, size, 0), tailInt(data, size, 1), tailInt(data, size, 2), tailInt(data, size, 3)};
    g_committed = 0;
    g_live = 0;
    sig::Loaded out;
    out.bytes = -7;
    hr = sig::load(src, sel, sig::Pages{&commitCounted, &releaseCounted}, out);
    if (hr != S_OK && hr != E_FAIL && hr != E_OUTOFMEMORY)
        fail("load answered an unexpected status");
    if (FAILED(hr)) {
        if (g_live != 0)
            fail("a failed load left memory committed");
        if (out.memory != nullptr || out.bytes != -7 || out.plan.desc.records != 0)
            fail("a failed load changed its output");
        return 0;
    }
    const sig::Description& d = out.plan.desc;
    checkDescription(d);
    if (g_live != 1 || g_committed != out.bytes || sig::sampleBytes(d.records, d.size) != out.bytes)
        fail("load committed more than its records need");
    // Every run was read from inside the input: consecutive records and a single record never
    // repeat a sample, so they cannot need more samples than the input holds.
    if (out.plan.recordMode != 1 &&
        static_cast<std::int64_t>(d.records) * d.size * out.plan.width > static_cast<std::int64_t>(size) - 512)
        fail("load produced more samples than the input holds");
    // Reading again over the same plan gives the same codes.
    auto* first = static_cast<std::int32_t*>(out.memory);
    std::size_t n = static_cast<std::size_t>(d.records * d.size);
    auto* again = static_cast<std::int32_t*>(std::malloc(n * 4));
    if (!again || sig::readSamples(src, out.plan, again) != S_OK || std::memcmp(first, again, n * 4) != 0)
        fail("a second data pass disagreed");
    std::free(again);
    releaseCounted(out.memory);
    return 0;
}
