// The answers keyed by a board type alone, at every group boundary.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "brindex.h"

namespace {

// 64-bit, so that a product such as 10000 * MHz (10^10) does not overflow a 32-bit int.
constexpr int64_t MHz = 1000000;

// Expected answers of one board type. A row starts as a board of no family and is edited to what
// its type's family gives.
struct Row {
    uint32_t type;
    bool digital = false;
    int32_t triggerSource = 1;
    bool power = true;
    bool square = true;
    bool tmb = true;
    bool hwTimeout = true;
    bool extClkNoOption = true;
    bool extClkOption = true; // option flag 0x800
    int32_t extTrigCaps = 15;
    uint32_t triggerRes = 64;
    uint32_t maxGroup = 0xFFFF;
    // Separate from extLow, as two different functions answer them: group C keeps 1000000 here
    // while its clock range starts at 200 MHz.
    int64_t minExtRate = 1000000;
    uint64_t depthSingle = 64; // GetMinDepth(type, 1, 2, false)
    uint64_t depthMulti = 64;  // GetMinDepth(type, 2, 2, true)
    uint32_t pre1 = 8388608, pre2 = 8388608, pre4 = 8388608; // GetMaxPreMulRec(type, m)
    uint32_t skipMode1 = 1000, skipMode2 = 1000;            // min = max unless maxSkip is set
    // Zero means the upper skip limit equals the lower one. Type 1 sets 8000, so its limits are
    // 1000 and 8000 in both modes.
    uint32_t maxSkip = 0;
    int64_t extLow = 1, extHigh = 40 * MHz;

    explicit Row(uint32_t t) : type(t) {}
    // Must come first in a chain, since it zeroes the record limits and depths that Pre and Depth
    // fill in later. Res, Group, MinExt, Skip, Caps and the power setting keep the plain defaults
    // until a row changes them.
    Row& Legacy() {
        square = tmb = hwTimeout = false;
        extClkNoOption = false;
        extClkOption = true;
        pre1 = pre2 = pre4 = 0;
        depthSingle = depthMulti = 0; // set per row
        return *this;
    }
    // Each setter returns the row itself so that calls chain. On a temporary Row the reference
    // holds only within the full expression, so callers copy it at once: by push_back, as a return
    // value or into a named Row.
    Row& Res(uint32_t r) { return triggerRes = r, *this; }
    Row& Group(uint32_t g) { return maxGroup = g, *this; }
    Row& MinExt(int64_t r) { return minExtRate = r, *this; }
    Row& Depth(uint64_t single, uint64_t multi) { return depthSingle = single, depthMulti = multi, *this; }
    // For limits that do not simply fall with the channel count, such as 131072, 65536, 131072 for
    // type 1024, where four channels get the full value again.
    Row& Pre(uint32_t p1, uint32_t p2, uint32_t p4) { return pre1 = p1, pre2 = p2, pre4 = p4, *this; }
    // For limits divided among the channels: 32704 gives 32704, 16352 and 8176.
    Row& PreAll(uint32_t all) { return Pre(all / 1, all / 2, all / 4); }
    Row& Skip(uint32_t m1, uint32_t m2) { return skipMode1 = m1, skipMode2 = m2, *this; }
    Row& Ext(int64_t lo, int64_t hi) { return extLow = lo, extHigh = hi, *this; }
    Row& Caps(int32_t c) { return extTrigCaps = c, *this; }
};

Row GroupA(uint32_t t, int64_t high) {
    return Row(t).Res(8).Group(0x7FFFFFFF).MinExt(2 * MHz).Depth(16, 16).Ext(2 * MHz, high);
}
Row GroupB(uint32_t t) { return Row(t).Res(8).Group(0x7FFFFFFF).MinExt(10000).Depth(16, 16).Ext(10000, 130 * MHz); }
// The depth is twice the trigger resolution, so 16 gives 32 and 64 gives 128, in both depth
// queries.
Row GroupC(uint32_t t, uint32_t res) {
    return Row(t).Res(res).Group(0x7FFFFFFF).Depth(2 * res, 2 * res).Caps(31).Ext(200 * MHz, 1000 * MHz);
}

// Ranges are pinned by rows at their ends and just outside them, so a bound that is off by one
// fails at one row or the other.
std::vector<Row> Rows() {
    std::vector<Row> r;
    // Group B and its neighbours.
    r.push_back(Row(31));
    r.push_back(GroupB(32));
    r.push_back(GroupB(37));
    r.push_back(Row(38));
    // Group A: the highest clock by the low four bits, then held to 40 MHz.
    r.push_back(Row(63));
    r.push_back(GroupA(64, 10 * MHz));  // 0x40: 10 MHz
    r.push_back(GroupA(66, 25 * MHz));  // 0x42: 25 MHz
    r.push_back(GroupA(73, 40 * MHz));  // 0x49: 125 MHz, cut to 40
    r.push_back(GroupA(222, 10 * MHz)); // 0xDE: above 9
    r.push_back(Row(223));
    // Group C.
    r.push_back(Row(255));
    // Type 256 expects a skip of 500 in mode 1; 257 and 258 keep 1000, and so does 8448, which is
    // 0x2000 + 256.
    r.push_back(GroupC(256, 16).Skip(500, 1000));
    r.push_back(GroupC(257, 16));
    r.push_back(GroupC(258, 16));
    r.push_back(Row(259));
    // The 0x2000 family and groups B and A above it.
    r.push_back(Row(8192).PreAll(32704));
    r.push_back(Row(0x2001).PreAll(32704));
    r.push_back(Row(8223).PreAll(32704));
    // 8224 is 0x2000 + 32 and 8229 is 0x2000 + 37: group B's codes moved up, with a record limit
    // of 32640 instead of the 32704 of their neighbours.
    r.push_back(GroupB(8224).PreAll(32640));
    r.push_back(GroupB(8229).PreAll(32640));
    r.push_back(Row(8230).PreAll(32704));
    r.push_back(Row(8239).PreAll(32704));
    r.push_back(Row(8240).PreAll(32640));
    r.push_back(Row(8251).PreAll(32640));
    r.push_back(Row(8252).PreAll(32704));
    r.push_back(Row(8255).PreAll(32704));
    // 0x2040 and 0x20DE have the low four bits 0 and 14, which both give 10 MHz, as for 64 and
    // 222.
    r.push_back(GroupA(8256, 10 * MHz).PreAll(32704));
    r.push_back(GroupA(8414, 10 * MHz).PreAll(32704));
    r.push_back(Row(8415).PreAll(32704));
    r.push_back(Row(8447).PreAll(32704));
    // Up here group C takes in one code more: 8451 belongs to it, whereas 259 = 8451 - 8192 is
    // plain. The trigger resolution is 64 instead of 16.
    for (uint32_t t : {8448u, 8449u, 8450u, 8451u}) r.push_back(GroupC(t, 64).PreAll(32704));
    r.push_back(Row(8452).PreAll(32704));
    r.push_back(Row(9349).PreAll(32704));
    r.push_back(GroupC(9350, 64).PreAll(32704));
    r.push_back(Row(9351).PreAll(32704));
    r.push_back(GroupC(9352, 64).PreAll(32704));
    r.push_back(Row(9353).PreAll(32704));
    // The 130880 family.
    r.push_back(Row(1535));
    r.push_back(Row(1536).PreAll(130880));
    r.push_back(Row(1537).PreAll(130880));
    r.push_back(Row(1538));
    r.push_back(Row(1792));
    r.push_back(Row(1793).PreAll(130880));
    r.push_back(Row(1988).PreAll(130880));
    r.push_back(Row(1989));
    r.push_back(Row(2560));
    r.push_back(Row(2561).PreAll(130880));
    r.push_back(Row(2962).PreAll(130880));
    r.push_back(Row(2963));
    // The 65536/131072 family.
    for (uint32_t t : {1024u, 1153u, 1158u, 1280u, 1282u, 1296u, 1298u}) r.push_back(Row(t).Pre(131072, 65536, 131072));
    for (uint32_t t : {1023u, 1025u, 1152u, 1159u, 1279u, 1283u, 1295u, 1299u}) r.push_back(Row(t));
    // Record limit of 256.
    r.push_back(Row(2048));
    for (uint32_t t = 2049; t <= 2053; ++t) r.push_back(Row(t).Group(256));
    r.push_back(Row(2054));
    // Single exceptions.
    r.push_back(Row(4097));
    // back() is the row just pushed, so the edit has to stand before the next push_back.
    r.back().hwTimeout = false;
    r.push_back(Row(512));
    r.back().extClkNoOption = r.back().extClkOption = false;
    // Types 13-17.
    r.push_back(Row(13).Res(4).Group(0x7FFFFFFF).Depth(8, 8).Ext(40 * MHz, 200 * MHz));
    r.push_back(Row(14).Res(4).Group(0x7FFFFFFF).MinExt(30 * MHz).Depth(8, 8).Ext(30 * MHz, 105 * MHz));
    r.push_back(Row(15).Res(4).Group(0x7FFFFFFF).MinExt(40 * MHz).Depth(8, 8).Ext(40 * MHz, 420 * MHz));
    r.push_back(Row(16).Res(4).Group(0x7FFFFFFF).Depth(8, 8).Ext(40 * MHz, 200 * MHz));
    r.push_back(Row(17).Depth(128, 128));
    r.push_back(Row(18));
    // The legacy family.
    Row t1 = Row(1).Legacy().Res(128).Group(0xFFFFFF).MinExt(100 * MHz).Depth(512, 256).Ext(100 * MHz, 500 * MHz);
    t1.power = false;
    t1.maxSkip = 8000;
    r.push_back(t1);
    // Type 2 and its code with 0x8000 added expect the same answers. That does not hold for each
    // such pair: 9 and 0x8009 differ in the record limit, 11 and 0x800B in the group limit.
    for (uint32_t t : {2u, 0x8002u}) {
        Row x = Row(t).Legacy().Res(128).MinExt(10 * MHz).Depth(512, 256).Pre(32768, 32768, 32768).Skip(500, 1000)
                    .Ext(10 * MHz, 1000 * MHz);
        x.power = false;
        r.push_back(x);
    }
    r.push_back(Row(3).Legacy().Group(0xFFFFFF).Depth(128, 128).Skip(1000, 2000).Ext(10 * MHz, 100 * MHz));
    r.push_back(Row(4).Legacy().Group(0xFFFFFF).Depth(128, 128).Skip(1000, 2000).Ext(10 * MHz, 50 * MHz));
    r.push_back(Row(5).Legacy().Group(0xFFFFFF).MinExt(1000).Depth(128, 128).Ext(1000, 20 * MHz));
    r.push_back(Row(6).Legacy().Group(0xFFFFFF).MinExt(1000).Depth(128, 128).Ext(1000, 10 * MHz));
    r.push_back(Row(7).Legacy().Res(128).Group(0xFFFFFF).MinExt(1000).Depth(256, 256).Pre(64, 32, 64).Ext(1000, 125 * MHz));
    r.push_back(Row(0x8007).Legacy().Res(128).Group(0xFFFFFF).MinExt(1000).Depth(256, 256).Pre(64, 32, 64).Ext(1000, 125 * MHz));
    r.push_back(Row(8).Legacy().Res(128).Group(0xFFFFFF).MinExt(1000).Depth(256, 256).Ext(1000, 125 * MHz));
    r.push_back(Row(9).Legacy().Group(0xFFFFFF).MinExt(2000).Depth(128, 128).Pre(24, 24, 24).Skip(2000, 2000).Ext(2000, 20 * MHz));
    r.push_back(Row(0x8009).Legacy().Group(0xFFFFFF).MinExt(2000).Depth(128, 128).Skip(2000, 2000).Ext(2000, 20 * MHz));
    r.push_back(Row(10).Legacy().Group(0xFFFFFF).MinExt(2000).Depth(128, 128).Skip(8000, 8000).Ext(2000, 20 * MHz));
    for (uint32_t t : {11u, 0x800Bu}) {
        Row x = Row(t).Legacy().Res(128).Group(t == 11 ? 0xFFFFFF : 0xFFFF).MinExt(500000).Depth(256, 256).Caps(2)
                    .Ext(500000, 100 * MHz);
        x.digital = true;
        x.triggerSource = 0;
        r.push_back(x);
    }
    r.push_back(Row(12).Legacy().Res(100).Depth(200, 200));
    r.push_back(Row(0x800C).Legacy().Res(100).Depth(200, 200));
    r.push_back(Row(0x8000).Legacy().Depth(128, 128));
    r.push_back(Row(0x8001)); // between legacy codes: not legacy, has no 0x2000 bit
    return r;
}

TEST(TypeTables, EveryExportAtTheGroupBoundaries) {
    for (const Row& x : Rows()) {
        // Names the type in each failure message. The checks are EXPECT, so one wrong answer does
        // not hide the rest of the row or the later types.
        SCOPED_TRACE(testing::Message() << "board type " << x.type);
        const uint32_t t = x.type;
        EXPECT_EQ(IsDigital(t), x.digital);
        EXPECT_EQ(GetCardTriggerChannelSource(t), x.triggerSource);
        EXPECT_EQ(GetDefaultPowerSetting(t), x.power);
        EXPECT_EQ(IsAlwaysSquareMulRec(t), x.square);
        EXPECT_EQ(IsTmbPresent(t), x.tmb);
        EXPECT_EQ(IsHwSupportTimeout(t), x.hwTimeout);
        EXPECT_EQ(IsExtClkAvailable(t, 0), x.extClkNoOption);
        EXPECT_EQ(IsExtClkAvailable(t, 0x800), x.extClkOption);
        EXPECT_EQ(GetExtTrigCaps(t), x.extTrigCaps);
        EXPECT_EQ(GetTriggerRes(t), x.triggerRes);
        EXPECT_EQ(GetMaxGroupNum(t), x.maxGroup);
        EXPECT_EQ(GetMinExtRate(t), x.minExtRate);
        EXPECT_EQ(GetMinDepth(t, 1, 2, false), x.depthSingle);
        EXPECT_EQ(GetMinDepth(t, 2, 2, true), x.depthMulti);
        EXPECT_EQ(GetMaxPreMulRec(t, 1), x.pre1);
        EXPECT_EQ(GetMaxPreMulRec(t, 2), x.pre2);
        EXPECT_EQ(GetMaxPreMulRec(t, 4), x.pre4);
        uint32_t lo = 0, hi = 0;
        GetSkipLimits(t, 0, 1, lo, hi);
        EXPECT_EQ(lo, x.skipMode1);
        EXPECT_EQ(hi, x.maxSkip ? x.maxSkip : x.skipMode1);
        GetSkipLimits(t, 0, 2, lo, hi);
        EXPECT_EQ(lo, x.skipMode2);
        EXPECT_EQ(hi, x.maxSkip ? x.maxSkip : x.skipMode2);

        // The clock range: both ends pull a rate in, a rate inside stays.
        int64_t rate = 0;
        // 0 lies below every row's lower end, so the rate must be raised and the call return 0. A
        // result of 1 means the rate was already in range, both ends included.
        EXPECT_EQ(CheckExtRateLimit(t, 0, &rate), 0);
        EXPECT_EQ(rate, x.extLow);
        rate = std::numeric_limits<int64_t>::max();
        EXPECT_EQ(CheckExtRateLimit(t, 0, &rate), 0);
        EXPECT_EQ(rate, x.extHigh);
        rate = x.extLow;
        EXPECT_EQ(CheckExtRateLimit(t, 0, &rate), 1);
        EXPECT_EQ(rate, x.extLow);
        rate = x.extHigh;
        EXPECT_EQ(CheckExtRateLimit(t, 0, &rate), 1);
        EXPECT_EQ(rate, x.extHigh);
    }
}

TEST(TypeTables, OptionFlagsAndModeBits) {
    uint32_t lo = 0, hi = 0;
    GetSkipLimits(3, 0x20000, 1, lo, hi); // the option alone doubles the skip of types 3 and 4
    EXPECT_EQ(lo, 2000u);
    EXPECT_EQ(hi, 2000u);
    // Mode 3 has bits 0x1 and 0x2 set: type 4 answers with its mode 2 value, type 2 with its mode
    // 1 value.
    GetSkipLimits(4, 0, 3, lo, hi);
    EXPECT_EQ(lo, 2000u);
    GetSkipLimits(2, 0, 3, lo, hi); // mode bit 0x1 decides for type 2
    EXPECT_EQ(lo, 500u);
    GetSkipLimits(256, 0, 0x801, lo, hi);
    EXPECT_EQ(lo, 500u);

    int64_t rate = 10000 * MHz;
    EXPECT_EQ(CheckExtRateLimit(15, 0x2, &rate), 0);
    EXPECT_EQ(rate, 210 * MHz);
    // 300 MHz lies between 210 and 420 MHz, so it passes only while option 0x2 is absent.
    rate = 300 * MHz;
    EXPECT_EQ(CheckExtRateLimit(15, 0, &rate), 1);

    // The multiple-record flag doubles a legacy depth once more; mode channels above one do not.
    EXPECT_EQ(GetMinDepth(3, 1, 2, true), 256u);
    // For type 3 in a one-channel mode, a third argument of 2 doubles 64 to 128 and the flag
    // doubles that to 256. In a two-channel mode the third argument adds nothing, so 64 stays.
    EXPECT_EQ(GetMinDepth(3, 1, 1, false), 64u);
    EXPECT_EQ(GetMinDepth(3, 2, 2, false), 64u);
    EXPECT_EQ(GetMinDepth(64, 1, 2, true), 16u); // other families ignore channels and flag
}

TEST(TypeTables, EdgeCases) {
    EXPECT_EQ(GetMaxPreMulRec(0x2001, 4), 8176u);
    EXPECT_EQ(GetMaxPreMulRec(1536, 2), 65440u);
    EXPECT_EQ(GetMaxPreMulRec(1024, 2), 65536u);
    // A mode of no channels counts as one instead of dividing by zero.
    EXPECT_EQ(GetMaxPreMulRec(0x2001, 0), 32704u);
    EXPECT_EQ(GetMaxPreMulRec(1536, 0), 130880u);
    EXPECT_EQ(GetMaxPreMulRec(8224, 0), 32640u);

    int64_t rate = 50 * MHz;
    EXPECT_EQ(CheckExtRateLimit(1, 0, &rate), 0);
    EXPECT_EQ(rate, 100 * MHz);
    // A null rate must be answered with 0 and not dereferenced.
    EXPECT_EQ(CheckExtRateLimit(1, 0, nullptr), 0);

    EXPECT_EQ(GetMinDepth(1, 1, 2, false), 512u);
}

TEST(TypeTables, ImpedanceCouplingAndTriggerWords) {
    struct Case {
        uint32_t coupling, ohms, word;
    };
    // The expected words fit three parts: 50 ohms adds 0x20000, coupling bit 4 adds 0x40000, and
    // bit 2 adds 0x10000 unless bit 1 is set too. So 6 with 50 ohms gives 0x70000, while 3 with
    // 1000000 ohms gives 0.
    const Case cases[] = {
        {2, 50, 0x30000}, {5, 1000000, 0x40000}, {1, 50, 0x20000},   {1, 1000000, 0},
        {6, 50, 0x70000}, {3, 1000000, 0},       {0xE, 1000, 0x50000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetImpedCoupling(c.coupling, c.ohms), c.word) << c.coupling << " " << c.ohms;

    // Packed from the top: bit 31 is set when the first argument is 1, then 7 bits of source, 8
    // bits of level and the last argument in the low 16 bits. Here 0x80 + 3, 20 = 0x14 and 0x100
    // give 0x83140100; below, a level of -100 becomes 0x9C.
    EXPECT_EQ(GetTrigConfig(1, 3, 20, 0x100), 0x83140100u);
    EXPECT_EQ(GetTrigConfig(2, 3, 20, 0x100), 0x03140100u);
    EXPECT_EQ(GetTrigConfig(1, 0xFF, -1, 0), 0xFFFF0000u); // source to 7 bits, level to 8
    EXPECT_EQ(GetTrigConfig(0, -1, -100, 4097), 0x7F9C1001u);
}

} // namespace
