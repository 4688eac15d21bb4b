/*
 * Cuts a sample range into contiguous pieces, runs them on helper threads and the calling one, and
 * returns once all have ended.
 */
#include "engine/ZTPieces.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

int64_t ZTPiecesOf(int64_t count)
{
    constexpr int64_t kPieceSamples = int64_t(1) << 20;
    // hardware_concurrency may answer 0; that counts as one core.
    const int64_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<int64_t>(count / kPieceSamples, 1, cores);
}

void ZTInNumberedPieces(int64_t count, int64_t pieces, const std::function<void(int64_t, int64_t, int64_t)>& work)
{
    // An empty record still gets one call, over 0 to 0.
    pieces = std::clamp<int64_t>(pieces, 1, std::max<int64_t>(count, 1));
    std::vector<std::thread> helpers;
    int64_t k = 1;
    try {
        // Neighbours share one rounded bound, leaving no gap: 10 samples in 3 pieces give 0-3,
        // 3-6, 6-10.
        for (; k < pieces; ++k)
            helpers.emplace_back(work, k, count * k / pieces, count * (k + 1) / pieces);
    } catch (const std::system_error&) {
        // No thread to be had: the pieces not started run here.
    }
    work(0, 0, count / pieces);
    // k stayed at the first piece that got no thread.
    for (int64_t j = k; j < pieces; ++j)
        work(j, count * j / pieces, count * (j + 1) / pieces);
    for (std::thread& t : helpers)
        t.join();
}

void ZTInNumberedPieces(int64_t count, const std::function<void(int64_t, int64_t, int64_t)>& work)
{
    ZTInNumberedPieces(count, ZTPiecesOf(count), work);
}

void ZTInPieces(int64_t count, const std::function<void(int64_t, int64_t)>& work)
{
    ZTInNumberedPieces(count, [&work](int64_t, int64_t from, int64_t to) { work(from, to); });
}
