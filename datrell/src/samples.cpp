/*
 * Takes a snapshot of a buffer's record: where the samples lie, their type and axes, and how many
 * can be read. The pointer and count are stored last, so after a failed open visit() calls nothing
 * and count() is 0. Samples are not copied, so their memory must outlive the reads.
 */
#include "samples.h"

#include "bufferinternal.h"

namespace zt::datrell {

namespace {

// Bytes per stored sample, 0 for types without storage; must agree with the pointer types visit()
// hands out.
std::int64_t storedWidth(dataType type)
{
    switch (type) {
    case dtInt8:
        return 1;
    case dtInt12:
    case dtInt16:
        return 2;
    case dtInt32:
    case dtFloat:
        return 4;
    case dtDouble:
        return 8;
    default:
        return 0;
    }
}

} // namespace

HRESULT RecordSamples::open(IVornBuffer* buffer)
{
    *this = RecordSamples{};
    if (!buffer)
        return E_FAIL;
    std::intptr_t data = 0;
    if (FAILED(buffer->get_Data(&data)) || !data)
        return E_FAIL;
    buffer->get_Type(&type_);
    buffer->get_Size(&size_);
    buffer->get_Start(&start_);
    buffer->get_Finish(&finish_);
    buffer->get_Min(&min_);
    buffer->get_Max(&max_);
    buffer->get_Resolution(&resolution_);
    buffer->get_Polarity(&polarity_);
    const std::int64_t width = storedWidth(type_);
    if (width == 0)
        return E_FAIL;

    std::int64_t count = size_ > 0 ? size_ : 0;
    // Our own buffers tell how many bytes they committed: the record is read no further than that,
    // whatever its counters say.
    IVornBufferInternal* internal = nullptr;
    // A buffer without this interface keeps the count its Size gives.
    if (SUCCEEDED(buffer->QueryInterface(IVornBufferInternal::iid, reinterpret_cast<void**>(&internal))) &&
        internal) {
        const void* base = nullptr;
        std::int64_t bytes = 0;
        internal->CommittedSamples(&base, &bytes);
        internal->Release();
        const auto first = reinterpret_cast<std::uintptr_t>(base);
        const auto at = static_cast<std::uintptr_t>(data);
        if (!base || at < first || at - first > static_cast<std::uint64_t>(bytes))
            return E_FAIL;
        // Rounds down to whole samples: 1000 bytes committed and data starting 200 in leave room
        // for 400 two-byte samples, so a Size of 500 is cut to 400.
        const std::int64_t room = (bytes - static_cast<std::int64_t>(at - first)) / width;
        if (room < count)
            count = room;
    }
    data_ = reinterpret_cast<const void*>(data);
    count_ = count;
    return S_OK;
}

} // namespace zt::datrell
