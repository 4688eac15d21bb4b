// The driver blocks are exchanged byte for byte: fixtures written by offset must decode field by field.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "drevik.h"

namespace {

// Pins the byte layout of the blocks exchanged with the driver. The tests write fields at fixed
// offsets into a byte buffer, copy it over a struct and compare field by field; the transfer
// request is also checked the other way, from struct to offsets. The buffer starts filled with
// 0xEE, so bytes that were not written stay recognisable. Its accessors work low byte first while
// the struct copy takes the host's order, so the two agree only on a little-endian host.
struct Bytes {
    std::vector<uint8_t> b;
    explicit Bytes(size_t n) : b(n, 0xEE) {}
    // Stores the low byte first. Widening to 64 bits extends the sign, so an int32_t of -4 gives
    // FC FF FF FF; at() throws if the field would run past the buffer.
    template <class T>
    void put(size_t off, T v) {
        for (size_t i = 0; i < sizeof(T); ++i) b.at(off + i) = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
    }
    // Gathers the bytes into an unsigned value, and the final cast brings the sign back: the eight
    // bytes of -4096 read as -4096 again.
    template <class T>
    T get(size_t off) const {
        uint64_t v = 0;
        for (size_t i = 0; i < sizeof(T); ++i) v |= uint64_t(b.at(off + i)) << (8 * i);
        return static_cast<T>(v);
    }
    template <class S>
    S as() const {
        // Catches a struct that grew or shrank even when the fields compared still line up.
        EXPECT_EQ(b.size(), sizeof(S));
        S s;
        // Copying avoids reading the vector's bytes through a struct pointer, which could break
        // alignment and aliasing rules.
        std::memcpy(&s, b.data(), sizeof s);
        return s;
    }
};

TEST(Layout, SystemInfoDecodes) {
    Bytes f(88);
    f.put<uint32_t>(0, 88);
    f.put<int64_t>(8, 0x123456789ALL);
    f.put<uint32_t>(32, 1537);
    // Seven characters and the terminator are copied; the bytes after them are still 0xEE, so it
    // is this zero that ends the name.
    std::memcpy(&f.b[36], "Board X\0", 8);
    f.put<uint32_t>(68, 0x400801);
    f.put<uint32_t>(76, 3);
    f.put<uint32_t>(80, 4);
    f.put<uint32_t>(84, 2);
    auto s = f.as<DrevikSystemInfo>();
    EXPECT_EQ(s.size, 88u);
    EXPECT_EQ(s.memorySamples, 0x123456789ALL);
    EXPECT_EQ(s.boardType, 1537u);
    EXPECT_STREQ(s.boardName, "Board X");
    EXPECT_EQ(s.optionFlags, 0x400801u);
    EXPECT_EQ(s.triggerEngines, 3u);
    EXPECT_EQ(s.channels, 4u);
    EXPECT_EQ(s.boards, 2u);
}

TEST(Layout, AcquisitionDecodes) {
    Bytes f(112);
    f.put<uint32_t>(0, 112);
    f.put<int64_t>(8, 250000000);
    f.put<uint32_t>(16, 1);
    f.put<uint32_t>(20, 2000);
    f.put<uint32_t>(24, 0x482);
    f.put<uint32_t>(28, 12);
    f.put<int32_t>(32, -2048);
    f.put<uint32_t>(36, 4);
    f.put<uint32_t>(40, 7);
    f.put<int64_t>(48, 8192);
    f.put<int64_t>(56, 16384);
    f.put<int64_t>(64, -1);
    f.put<uint32_t>(72, 1);
    // Eight different bytes, so a swapped or shifted byte shows.
    f.put<int64_t>(80, 0x0102030405060708LL);
    f.put<int64_t>(88, 4096);
    f.put<int32_t>(96, -4);
    f.put<uint32_t>(100, 16);
    auto a = f.as<DrevikAcquisitionConfig>();
    EXPECT_EQ(a.sampleRate, 250000000);
    EXPECT_EQ(a.externalClock, 1u);
    EXPECT_EQ(a.clockDivider, 2000u);
    EXPECT_EQ(a.mode, 0x482u);
    EXPECT_EQ(a.sampleBits, 12u);
    EXPECT_EQ(a.sampleResolution, -2048);
    EXPECT_EQ(a.bytesPerSample, 4u);
    EXPECT_EQ(a.recordCount, 7u);
    EXPECT_EQ(a.depth, 8192);
    EXPECT_EQ(a.segmentSize, 16384);
    EXPECT_EQ(a.hwTimeout, -1);
    EXPECT_EQ(a.field72, 1u);
    EXPECT_EQ(a.field80, 0x0102030405060708LL);
    EXPECT_EQ(a.preTrigger, 4096);
    EXPECT_EQ(a.sampleOffset, -4);
    EXPECT_EQ(a.field100, 16u);
    // Reserved bytes travel unchanged.
    EXPECT_EQ(a.reserved44, 0xEEEEEEEEu);
    // Offset 111, the last byte of the block, was not written above and so keeps the fill.
    EXPECT_EQ(a.reserved104[7], 0xEE);
}

TEST(Layout, ChannelAndTriggerDecode) {
    Bytes c(32);
    c.put<uint32_t>(0, 32);
    c.put<uint32_t>(4, 2);
    c.put<uint32_t>(8, 0x6);
    c.put<uint32_t>(12, 5000);
    c.put<uint32_t>(16, 50);
    c.put<uint32_t>(20, 1);
    c.put<int32_t>(24, -250);
    auto ch = c.as<DrevikChannelConfig>();
    EXPECT_EQ(ch.channel, 2u);
    EXPECT_EQ(ch.config, 0x6u);
    EXPECT_EQ(ch.rangeMv, 5000u);
    EXPECT_EQ(ch.impedance, 50u);
    EXPECT_EQ(ch.filter, 1u);
    EXPECT_EQ(ch.dcOffset, -250);

    Bytes t(48);
    t.put<uint32_t>(0, 48);
    t.put<uint32_t>(4, 3);
    t.put<uint32_t>(8, 1);
    t.put<int32_t>(12, -75);
    t.put<int32_t>(16, -1);
    t.put<uint32_t>(20, 2);
    t.put<uint32_t>(24, 10000);
    t.put<uint32_t>(28, 1000000);
    auto tr = t.as<DrevikTriggerConfig>();
    EXPECT_EQ(tr.engine, 3u);
    EXPECT_EQ(tr.condition, 1u);
    EXPECT_EQ(tr.level, -75);
    EXPECT_EQ(tr.source, -1);
    EXPECT_EQ(tr.extCoupling, 2u);
    EXPECT_EQ(tr.extRangeMv, 10000u);
    EXPECT_EQ(tr.extImpedance, 1000000u);
}

TEST(Layout, TransferRequestAndResult) {
    // The request is written by the program: check its bytes by offset.
    DrevikTransferRequest rq{};
    rq.channel = 3;
    rq.mode = DREVIK_TRANSFER_STAMPS;
    rq.record = 9;
    rq.first = -4096;
    rq.length = 1 << 20;
    rq.destination = 0x7FFF12345678ull; // a 64-bit address fits whole
    Bytes r(40);
    std::memcpy(r.b.data(), &rq, sizeof rq);
    EXPECT_EQ(r.get<uint16_t>(0), 3);
    // Also fixes the number that stands for the stamps mode in the exchanged bytes.
    EXPECT_EQ(r.get<uint32_t>(4), 2u);
    EXPECT_EQ(r.get<uint32_t>(8), 9u);
    // The field starts at 16, not 12, because the 64-bit fields of this block sit on multiples of
    // eight.
    EXPECT_EQ(r.get<int64_t>(16), -4096);
    EXPECT_EQ(r.get<int64_t>(24), 1 << 20);
    EXPECT_EQ(r.get<uint64_t>(32), 0x7FFF12345678ull);

    // And a request fixture written by offset decodes field by field.
    Bytes f(40);
    f.put<uint16_t>(0, 2);
    f.put<uint32_t>(4, 0);
    f.put<uint32_t>(8, 17);
    f.put<int64_t>(16, -128);
    f.put<int64_t>(24, 65536 + 256);
    f.put<uint64_t>(32, 0);
    auto d = f.as<DrevikTransferRequest>();
    EXPECT_EQ(d.channel, 2);
    EXPECT_EQ(d.mode, uint32_t(DREVIK_TRANSFER_SAMPLES));
    EXPECT_EQ(d.record, 17u);
    EXPECT_EQ(d.first, -128);
    EXPECT_EQ(d.length, 65536 + 256);
    EXPECT_EQ(d.destination, 0u);

    // The size of 28 is no multiple of eight, so the size check passes only if the struct's 64-bit
    // fields do not force 8-byte alignment.
    Bytes res(28);
    res.put<int64_t>(0, -64);
    res.put<int64_t>(8, 8256);
    auto x = res.as<DrevikTransferResult>();
    EXPECT_EQ(x.actualFirst, -64);
    EXPECT_EQ(x.actualLength, 8256);
}

} // namespace
