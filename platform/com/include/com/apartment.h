#pragma once
// Per-thread initialisation of the component model. Objects here are free-threaded, so a thread's
// apartment only counts how often it was entered: the first call answers S_OK, later ones S_FALSE,
// and each is matched by one CoUninitialize.
#include "com/hresult.h"

#include <cstdint>

inline constexpr std::uint32_t COINIT_MULTITHREADED = 0x0;
inline constexpr std::uint32_t COINIT_APARTMENTTHREADED = 0x2;

HRESULT CoInitializeEx(void* pvReserved, std::uint32_t dwCoInit);
HRESULT CoInitialize(void* pvReserved);
void CoUninitialize();
HRESULT OleInitialize(void* pvReserved);
void OleUninitialize();

namespace zt::com {

// How many times the calling thread has entered its apartment and not yet left.
int apartmentDepth();

namespace testing {
// Makes the next CoInitializeEx, CoInitialize or OleInitialize of any thread fail with hr (which
// must be a failure) without entering; for the start-up paths that report a failed initialisation.
void failNextInitialize(HRESULT hr = E_FAIL);
} // namespace testing

} // namespace zt::com
