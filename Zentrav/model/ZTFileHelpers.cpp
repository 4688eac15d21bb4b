#include "model/ZTFileHelpers.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "com/bstr.h"
#include "com/create.h"
#include "model/ZTSystemServices.h"
#include "vornbuffer.h"
#include "vornids.h"

bool ProbeSignalFileHeader(const std::string& path, int64_t* preTrigger, int64_t* postTrigger, int32_t* records)
{
    return ProbeSignalFileHeader(path, ZTGetSystemServices().GetSampleMemoryBudget(), preTrigger, postTrigger,
                                 records);
}

bool ProbeSignalFileHeader(const std::string& path, int64_t budget, int64_t* preTrigger, int64_t* postTrigger,
                           int32_t* records)
{
    *preTrigger = 0;
    *postTrigger = 0;
    *records = 0;
    const auto name = zt::com::bstrFromPath(path);
    if (!name)
        return false;
    ComPtr<IVornBuffer> buffer;
    if (FAILED(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, buffer.putVoid())) ||
        !buffer)
        return false;
    BufferDesc desc;
    if (FAILED(buffer->GetBufferDescFromHeader(name->get(), &desc)))
        return false;
    buffer = nullptr;

    return ProbeSignalLayout(desc.size, desc.records, desc.start, desc.finish, budget, preTrigger, postTrigger,
                             records);
}

bool ProbeSignalLayout(int64_t size, int32_t recordCount, double start, double finish, int64_t budget,
                       int64_t* preTrigger, int64_t* postTrigger, int32_t* records)
{
    *preTrigger = 0;
    *postTrigger = 0;
    *records = 0;
    // A header from a damaged or hostile file must not divide by zero or overflow.
    const double span = finish - start;
    if (size <= 0 || recordCount < 1 || !std::isfinite(start) || !std::isfinite(span) || !(span > 0.0))
        return false;
    const double pre = std::round(-(static_cast<double>(size) * start / span));
    if (!std::isfinite(pre) || pre < static_cast<double>(std::numeric_limits<int64_t>::min() / 2) ||
        pre > static_cast<double>(std::numeric_limits<int64_t>::max() / 2))
        return false;
    const int64_t preSamples = static_cast<int64_t>(pre);
    int64_t post = 0;
    if (__builtin_sub_overflow(size, preSamples, &post))
        return false;

    int64_t bytes = 0;
    if (__builtin_mul_overflow(size, static_cast<int64_t>(recordCount), &bytes) ||
        __builtin_mul_overflow(bytes, int64_t{4}, &bytes))
        return false;
    *preTrigger = preSamples;
    *postTrigger = post;
    *records = recordCount;
    return bytes <= budget;
}

std::string SignalFileTooLargeMessage(const std::string& path, int64_t samplesPerRecord, int32_t records,
                                      int64_t budget)
{
    int64_t bytes = 0;
    const bool sized = !__builtin_mul_overflow(samplesPerRecord, static_cast<int64_t>(records), &bytes) &&
                       !__builtin_mul_overflow(bytes, int64_t{4}, &bytes);
    char numbers[256];
    std::snprintf(numbers, sizeof numbers,
                  "%d record(s) of %lld samples need %s%lld bytes of sample memory, more than the budget of %lld bytes",
                  static_cast<int>(records), static_cast<long long>(samplesPerRecord), sized ? "" : "more than ",
                  static_cast<long long>(sized ? bytes : INT64_MAX), static_cast<long long>(budget));
    return "Cannot load \"" + path + "\": its " + numbers +
           ". The budget is the deep-memory buffer size, set when the program starts: 4 bytes for every sample "
           "of the boards' memory.";
}
