#pragma once
// Shared by the benchmarks of the capture control: a board whose driver serves a prefilled 2-byte
// image by copying it, as a board's transfer would, and channel buffers that never fetch.
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drevik.h"
#include "drevik_loader.h"
#include "drevik_sim.h"
#include "engine/IDirectZentravControl.h"
#include "engine/ZTChannelBufferFactory.h"

namespace bench_board {

class IdleFactory : public IZTChannelBufferFactory {
public:
    std::shared_ptr<IDirectVornBuffer> CreateBoardBuffer(IDirectZentravControl&, uint32_t index,
                                                         const ZTZoomCondition* zoom) override
    {
        return IDirectVornBuffer::Create<ZTIdleChannelBuffer>(index, zoom != nullptr);
    }
};

// A control whose driver serves a prefilled 2-byte image at positions [0, samples).
class ImageControl : public IDirectZentravControl {
public:
    using IDirectZentravControl::IDirectZentravControl;
    using IDirectZentravControl::SetCommonWindow;
    std::vector<int16_t> image;

    // Fills the image with `samples` pseudo-random codes.
    void FillImage(int64_t samples)
    {
        image.resize(size_t(samples));
        uint64_t x = 88172645463325252ull;
        for (auto& s : image) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            s = int16_t(x);
        }
    }

protected:
    int32_t TransferData(const DrevikTransferRequest& rq, DrevikTransferResult& rs) override
    {
        const int64_t n = int64_t(image.size());
        const int64_t a = std::max<int64_t>(rq.first, 0);
        const int64_t b = std::min<int64_t>(rq.first + rq.length, n);
        std::memset(&rs, 0, sizeof rs);
        rs.actualFirst = a;
        rs.actualLength = std::max<int64_t>(b - a, 0);
        if (rq.destination && rs.actualLength > 0)
            std::memcpy(reinterpret_cast<void*>(rq.destination), image.data() + a, size_t(rs.actualLength) * 2);
        return DREVIK_OK;
    }
};

// Loads the driver library this program links (the loader is pointed at it); false with the reason.
inline bool LoadLinkedDriver(std::string* error)
{
    Dl_info where{};
    if (dladdr(reinterpret_cast<void*>(&DrevikSimConfigure), &where) && where.dli_fname)
        setenv("ZENTRAV_DRIVER", where.dli_fname, 1);
    return drevik::LoadDriver(error);
}

// One simulated system of one channel in use, 2-byte samples at offset 0.
inline constexpr const char kImageSim[] = "[simulator]\npace = fast\n[system 1]\nmode = 1\nmemory = 256Mi\n"
                                          "bytes_per_sample = 2\nsample_bits = 14\nsample_offset = 0\n";

} // namespace bench_board
