#include "model/ZTFileHelpers.h"

#include <cmath>
#include <filesystem>
#include <fstream>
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

namespace {

// The header's identifying fields: the version text at its start and the check word.
constexpr size_t kHeaderBytes = 512;
constexpr size_t kMagicBytes = 14;
constexpr size_t kCheckOffset = 285;
constexpr uint16_t kCheckWord = 26;

} // namespace

int ZTSignalFileVersionCode(const std::string& magic)
{
    struct Known {
        const char* text;
        int code;
    };
    static constexpr Known kKnown[] = {
        {"ZT V.1.20", 1},  {"ZT V.2.00", 2}, {"ZT V.2.05", 2}, {"ZT V.2.10", 2}, {"ZT V.2.15", 2},
        {"ZT V.2.20", 2},  {"ZT V.2.25", 2}, {"ZT V.2.50", 2}, {"ZT V.2.60", 2}, {"ZT V.2.65", 2},
        {"ZT V.2.70", 2},  {"ZT V.2.75", 2}, {"ZT V.2.80", 2}, {"ZT V.2.85", 2}, {"ZT V.2.95", 2},
        {"ZT V.3.00", 3},  {"ZT Win V.1.00", 40},
    };
    for (const Known& k : kKnown)
        if (magic == k.text)
            return k.code;
    return 0;
}

ZTSignalFileFault ZTCheckSignalFileHeader(const void* data, size_t size)
{
    if (!data || size < kHeaderBytes)
        return ZTSignalFileFault::NotSignalFile;
    const auto* head = static_cast<const unsigned char*>(data);
    const uint16_t check = static_cast<uint16_t>(head[kCheckOffset] | head[kCheckOffset + 1] << 8);
    if (check != kCheckWord)
        return ZTSignalFileFault::NotSignalFile;
    std::string magic(reinterpret_cast<const char*>(head), kMagicBytes);
    if (const auto zero = magic.find('\0'); zero != std::string::npos)
        magic.resize(zero);
    if (ZTSignalFileVersionCode(magic) == 0)
        // A header of the family that names a version this program does not know.
        return magic.rfind("ZT ", 0) == 0 && magic.find("V.") != std::string::npos
                   ? ZTSignalFileFault::UnsupportedVersion
                   : ZTSignalFileFault::NotSignalFile;
    return ZTSignalFileFault::None;
}

ZTSignalFileFault ZTCheckSignalFile(const std::string& path)
{
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found)
        return ZTSignalFileFault::NotFound;
    if (ec || !std::filesystem::is_regular_file(status))
        return ZTSignalFileFault::Unreadable;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return ZTSignalFileFault::Unreadable;
    char head[kHeaderBytes] = {};
    in.read(head, sizeof head);
    return ZTCheckSignalFileHeader(head, static_cast<size_t>(in.gcount()));
}

std::string ZTSignalFileFaultText(const std::string& path, ZTSignalFileFault fault)
{
    const char* reason = "";
    switch (fault) {
    case ZTSignalFileFault::None: reason = "no fault"; break;
    case ZTSignalFileFault::NotFound: reason = "file not found"; break;
    case ZTSignalFileFault::Unreadable: reason = "the file cannot be read"; break;
    case ZTSignalFileFault::NotSignalFile: reason = "not a signal file"; break;
    case ZTSignalFileFault::UnsupportedVersion: reason = "unsupported signal-file version"; break;
    case ZTSignalFileFault::DamagedHeader: reason = "damaged header"; break;
    }
    return path + ": " + reason;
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
