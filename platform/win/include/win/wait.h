#pragma once
// Waiting on one or several objects with a time-out in milliseconds (INFINITE for none).
#include "win/handle.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace zt::win {

// A bounded wait's time-out: a negative time waits not at all, and one of 49.7 days or more stays
// just short of INFINITE, which would wait for ever.
inline std::uint32_t finiteTimeoutMs(std::chrono::milliseconds d)
{
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(d.count(), 0, std::int64_t{INFINITE} - 1));
}

// Waits until the object is signalled and takes it (resets an auto event, owns a mutex, takes
// one semaphore count). A time-out of 0 only tests.
WaitResult waitOne(const Handle& h, std::uint32_t timeoutMs);

// Waits until any object of the list is signalled; when several are, the lowest index wins and
// only that object is taken. Any length; an empty list, a null or a closed handle fails.
WaitResult waitAny(std::span<const Handle> list, std::uint32_t timeoutMs);
WaitResult waitAny(std::initializer_list<Handle> list, std::uint32_t timeoutMs);

// Waits until every object of the list is signalled at the same moment and takes them all
// together; until then none is taken. Result index 0, or Abandoned with the index of the first
// abandoned mutex. Any length; the same object twice, an empty list, a null or a closed handle fails.
WaitResult waitAll(std::span<const Handle> list, std::uint32_t timeoutMs);
WaitResult waitAll(std::initializer_list<Handle> list, std::uint32_t timeoutMs);

} // namespace zt::win
