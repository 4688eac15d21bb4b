#include "com/apartment.h"

#include <atomic>

namespace {

thread_local int t_depth = 0;
std::atomic<HRESULT> g_failNext{S_OK};

HRESULT enter()
{
    HRESULT injected = g_failNext.exchange(S_OK);
    if (FAILED(injected))
        return injected;
    return t_depth++ == 0 ? S_OK : S_FALSE;
}

} // namespace

HRESULT CoInitializeEx(void*, std::uint32_t) { return enter(); }
HRESULT CoInitialize(void*) { return enter(); }
HRESULT OleInitialize(void*) { return enter(); }

void CoUninitialize()
{
    if (t_depth > 0)
        --t_depth;
}

void OleUninitialize() { CoUninitialize(); }

namespace zt::com {

int apartmentDepth() { return t_depth; }

namespace testing {
void failNextInitialize(HRESULT hr) { g_failNext.store(FAILED(hr) ? hr : E_FAIL); }
} // namespace testing

} // namespace zt::com
