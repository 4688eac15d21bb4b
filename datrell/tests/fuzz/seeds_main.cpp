// Writes the seed corpus of the signal-file fuzz target with the test composer: current, legacy and
// malformed files of every record mode, each followed by 16 bytes of record and window arguments.
// Usage: datrell_fuzz_seeds <folder>
#include "../sigcompose.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The composer is taken by value, so the arguments are appended to a copy and the caller can write
// the same file again with others.
void put(const std::filesystem::path& folder, const std::string& name, sigtest::Composer c, std::int32_t first,
         std::int32_t count, std::int32_t pre, std::int32_t post)
{
    // Each argument is stored low byte first, in the order the fuzz target reads its tail. The
    // unsigned cast makes -1 come out as four 0xFF bytes.
    for (std::int32_t v : {first, count, pre, post})
        for (int i = 0; i < 4; ++i)
            c.bytes().push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
    // Binary mode keeps newline bytes in the samples from being translated on Windows.
    std::ofstream out(folder / name, std::ios::binary);
    out << c.str();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: datrell_fuzz_seeds <folder>\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    // Creates missing parent folders too and accepts a folder that already exists.
    std::filesystem::create_directories(dir);
    using sigtest::Composer;
    constexpr std::int32_t W = 0x7FFFFFFF;

    Composer plain = sigtest::standard(64, 8);
    plain.samples(sigtest::ramp(64), 2);
    put(dir, "mode0-plain", plain, 1, W, W, W);
    put(dir, "mode0-window", plain, 1, 1, 4, 10);

    Composer wrap = sigtest::standard(64, 20);
    // The end lies before the start, so the record runs past sample 63 and continues at 0.
    wrap.set("start", 50).set("end", 9).samples(sigtest::ramp(64), 2);
    put(dir, "mode0-wrap", wrap, 1, 1, 30, 5);

    Composer records = sigtest::standard(96, 4);
    // An end of 31 makes runs of 32, three in 96 samples; asking for five from the second exceeds
    // what is left.
    records.set("recordMode", 2).set("end", 31).samples(sigtest::ramp(96), 2);
    put(dir, "mode2-records", records, 2, 5, W, W);

    for (int board : {2, 14, 0x8006, 0x1006, 0x102, 0x82, 0x200}) {
        Composer b = sigtest::standard(512);
        // The board number is written in decimal in the file name, so 0x8006 becomes
        // mode1-board-32774.
        b.set("recordMode", 1).set("board", board).set("postDepth", 40).set("recordFlags2", 8);
        b.set("recordFlags", 0x201).set("channelMode", board == 14 ? 2 : 0).samples(sigtest::ramp(512), 2);
        put(dir, "mode1-board-" + std::to_string(board), b, 1, W, W, W);
    }

    Composer bytes8 = sigtest::standard(32, 2, "ZT V.2.50");
    bytes8.set("widthCode", 0).set("channelMode", 1).set("inversion", 2).samples(sigtest::ramp(32), 1);
    put(dir, "legacy-8bit-interleaved", bytes8, 1, W, -1, -1);

    Composer wide = sigtest::standard(16, 0, "ZT Win V.1.00");
    wide.set("widthCode", 3).set("extZero", 5).set("rate", 47).setFloat("interval", 2.5f).samples(sigtest::ramp(16), 4);
    put(dir, "win-32bit-external-rate", wide, 1, W, W, W);

    Composer old = sigtest::standard(16, 3, "ZT V.1.20");
    old.set("board", 0).set("range", 1).set("time", 0).set("packedTime", 0x8D2D3C00u).samples(sigtest::ramp(16), 2);
    put(dir, "legacy-1.20", old, 1, W, W, W);

    // The header claims 2147483647 samples, but eight follow.
    Composer huge = sigtest::standard(0x7FFFFFFF, 0);
    huge.samples(sigtest::ramp(8), 2);
    put(dir, "bad-depth-beyond-file", huge, 1, W, W, W);
    return 0;
}
