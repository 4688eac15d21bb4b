#pragma once
// What the library's own measurement objects need of a buffer beyond IVornBuffer, reached by a query
// so that they never assume the buffer behind an IVornBuffer pointer is ours.
#include "com/unknown.h"
#include "win/sync.h"

#include <cstdint>
#include <memory>

namespace zt::datrell {

struct IVornBufferInternal : IUnknown {
    static constexpr IID iid = zt::com::guid("{6B2E9C41-3F7A-4D85-9E10-C4A7D25F8B36}");
    using Base = IUnknown;

    // The buffer's object lock. Ranges, and the points, cycles and parameters built on them, hold it
    // around every read or fill of their caches; it is the innermost lock of the program (nothing
    // else is taken under it). Shared, so that an object outliving the buffer still holds a valid lock.
    virtual std::shared_ptr<zt::win::CriticalSection> ObjectLock() = 0;
    // The committed sample block (all records): its address and byte count; null and 0 when none.
    virtual void CommittedSamples(const void** pBase, std::int64_t* pBytes) = 0;

protected:
    ~IVornBufferInternal() = default;
};

// The lock of buffer when it is one of ours; null otherwise.
inline std::shared_ptr<zt::win::CriticalSection> objectLockOf(IUnknown* buffer)
{
    if (!buffer)
        return nullptr;
    IVornBufferInternal* internal = nullptr;
    if (FAILED(buffer->QueryInterface(IVornBufferInternal::iid, reinterpret_cast<void**>(&internal))) || !internal)
        return nullptr;
    std::shared_ptr<zt::win::CriticalSection> lock = internal->ObjectLock();
    internal->Release();
    return lock;
}

} // namespace zt::datrell
