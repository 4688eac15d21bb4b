// Signal files: the writer's bytes, round trips, the reader over composed legacy and malformed
// files, and failures that must leave everything as it was.
#include "buffer.h"
#include "com/com.h"
#include "pages.h"
#include "sigcompose.h"
#include "sigfile.h"
#include "testkit/testkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace sig = zt::datrell::sig;
using sigtest::Composer;

// Page service that counts what is committed, so tests see what a read asked for.
struct CountingPages {
    // The state is static because sig::Pages takes plain function pointers, which carry no
    // context. Releasing a block does not lower this total, so it tells how much was ever asked
    // for since the last reset.
    static inline std::int64_t committed = 0;
    // Commits minus releases: 0 after a refused load means that no block was left behind.
    static inline int live = 0;
    static inline void* last = nullptr;
    // Blocks backed before their read, and whether each was still all zero then.
    static inline std::vector<std::pair<void*, std::size_t>> prefaulted;
    // Can only go from true to false, so one block that already held data at the time of its
    // prefault is remembered until reset.
    static inline bool prefaultedUnread = true;
    // calloc matters here: the blocks start zeroed, and prefault takes any non-zero byte as a sign
    // that the read has already begun.
    static void* commit(std::size_t n)
    {
        committed += static_cast<std::int64_t>(n);
        ++live;
        return last = std::calloc(n, 1);
    }
    static bool release(void* p)
    {
        --live;
        std::free(p);
        return true;
    }
    // Records the call and scans all n bytes. A block filled before this point with anything but
    // zeros turns prefaultedUnread false.
    static bool prefault(void* p, std::size_t n)
    {
        prefaulted.emplace_back(p, n);
        const auto* b = static_cast<const std::uint8_t*>(p);
        prefaultedUnread = prefaultedUnread && std::all_of(b, b + n, [](std::uint8_t x) { return x == 0; });
        return true;
    }
    static sig::Pages pages() { return {&commit, &release, &prefault}; }
    // Clears the counters only and frees nothing, so a block still live at this point would drop
    // out of the count.
    static void reset()
    {
        committed = 0;
        live = 0;
        last = nullptr;
        prefaulted.clear();
        prefaultedUnread = true;
    }
};

// hr starts as a failure, and the other two members are filled only after a successful load.
// Callers must look at hr before they use them.
struct LoadResult {
    HRESULT hr = E_FAIL;
    sig::Description desc;
    std::vector<std::int32_t> codes;
};

// Loads through the counting page service and resets it first, so the counters a test reads
// afterwards describe this one load. On success the codes are copied out and the block is
// released, which brings live back to 0 as well.
LoadResult loadBytes(const std::vector<std::uint8_t>& bytes, sig::Selection sel = {})
{
    LoadResult r;
    sig::MemorySource src(bytes.data(), bytes.size());
    sig::Loaded out;
    CountingPages::reset();
    r.hr = sig::load(src, sel, CountingPages::pages(), out);
    if (SUCCEEDED(r.hr)) {
        r.desc = out.plan.desc;
        auto* p = static_cast<std::int32_t*>(out.memory);
        // desc.size is the length of one record, and the records lie one after another, so 2
        // records of 1000 samples give 2000 codes.
        r.codes.assign(p, p + r.desc.records * r.desc.size);
        CountingPages::release(out.memory);
    }
    return r;
}

// Reads the whole file first and then takes the in-memory route, so these loads share the counters
// and the source used for composed files.
LoadResult loadFile(const fs::path& path, sig::Selection sel = {})
{
    std::string s = zt::testkit::readFile(path);
    return loadBytes(std::vector<std::uint8_t>(s.begin(), s.end()), sel);
}

// A dtInt32 buffer snapshot over `codes` (one record unless `records` says otherwise).
struct Int32Buffer {
    // src.samples points into this vector, so it must not be resized after construction, and it
    // has to live as long as src is used.
    std::vector<std::int32_t> codes;
    sig::SaveSource src;
    Int32Buffer(std::vector<std::int32_t> c, std::int32_t resolution, std::int32_t records = 1) : codes(std::move(c))
    {
        src.type = 32;
        src.records = records;
        // The codes are split evenly among the records: 3000 codes in 3 records give a size of
        // 1000 each.
        src.size = static_cast<std::int64_t>(codes.size()) / records;
        src.resolution = resolution;
        src.start = -1e-6;
        // A step of 10 ns from -1 us. 1000 codes end at 9 us, and sample 100 falls on time zero,
        // which is where the trigger address of 100 in the writer test comes from.
        src.finish = src.start + static_cast<double>(src.size) * 1e-8;
        src.min = -1;
        src.max = 1;
        src.samples = codes.data();
        src.sampleBytes = static_cast<std::int64_t>(codes.size() * 4);
        src.units = "V";
        // The first writer test meets this value again as board 0x8002, its low 16 bits, and level
        // 0x0E, the bits above them.
        src.trigConfig = 0xE8002;
    }
};

std::vector<std::uint8_t> bytesOf(const fs::path& p)
{
    std::string s = zt::testkit::readFile(p);
    return {s.begin(), s.end()};
}

// Returns the field unsigned and without sign extension, so a 2-byte -1 reads as 0xFFFF. Expected
// values must be written that way, or the result cast back to the signed width.
std::uint64_t fieldOf(const std::vector<std::uint8_t>& b, const char* name)
{
    return Composer::getAt(b, sigtest::fieldDef(name));
}

// The field holds the bits of a float; memcpy reinterprets them, where a plain cast would convert
// the integer's value.
float floatOf(const std::vector<std::uint8_t>& b, const char* name)
{
    auto u = static_cast<std::uint32_t>(fieldOf(b, name));
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// ---- Writer ----

TEST(SignalFileWrite, ExampleBufferGivesTheDocumentedHeaderAndReloads)
{
    std::vector<std::int32_t> codes(1000);
    // Spreads the codes within -2048 .. 2048: i = 0 gives -2048 and i = 1 gives -2011, and the
    // remainder by 4097 brings larger products back into range.
    for (int i = 0; i < 1000; ++i)
        codes[i] = (i * 37) % 4097 - 2048;
    Int32Buffer b(codes, 2048);
    b.src.sampleBits = 12;
    zt::testkit::TempDir dir;
    fs::path file = dir / "example.sig";
    ASSERT_EQ(sig::writeFile(file.string(), b.src), S_OK);
    const auto bytes = bytesOf(file);
    // 512 header bytes plus 1000 codes of 2 bytes each.
    ASSERT_EQ(bytes.size(), 2512u);

    Composer expect;
    // All 14 bytes of the field are compared, so the zeros behind the version text count as well.
    expect.text("magic", "ZT V.3.00");
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 14, expect.bytes().begin()));
    struct Want {
        const char* field;
        std::uint64_t value;
    };
    // The trigger sits at 100 because the axis starts 1 us before zero at 10 ns a sample, which
    // leaves 1000 - 100 = 900 samples for postDepth. The zero field 0xFFFF is -1, so code -2048 is
    // stored as -2049 and gets the 1 added back on reload.
    const Want wants[] = {{"crlf1", 0x0A0D},     {"crlf2", 0x0A0D},        {"crlf3", 0x0A0D},
                          {"check", 26},         {"rate", 32},             {"channelMode", 2},
                          {"widthCode", 1},      {"recordMode", 0},        {"postDepth", 900},
                          {"depth", 1000},       {"range", 3},             {"trigIndex16", 100},
                          {"start", 0},          {"trigger", 100},         {"end", 999},
                          {"one", 1},            {"three", 3},             {"probe", 0},
                          {"board", 0x8002},     {"zero", 0xFFFF},         {"fullScale", 2048},
                          {"bits", 12},          {"sixteen", 16},          {"recordSize", 1000},
                          {"extZero", 0},        {"extResolution", 2048},  {"recordCount", 1},
                          {"perMille", 0},       {"slope", 2},             {"source", 0},
                          {"level", 0x0E},       {"coupling", 1},          {"impedance", 0}};
    for (const Want& w : wants)
        EXPECT_EQ(fieldOf(bytes, w.field), w.value) << w.field;
    EXPECT_EQ(floatOf(bytes, "interval"), 10.0f);
    EXPECT_EQ(floatOf(bytes, "gain"), 1.0f);
    for (std::size_t i = 408; i < 512; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    // The first sample stored as code + zero offset, 16 bits.
    EXPECT_EQ(static_cast<std::int16_t>(bytes[512] | (bytes[513] << 8)), codes[0] - 1);

    LoadResult r = loadFile(file);
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.desc.size, 1000);
    EXPECT_EQ(r.desc.records, 1);
    EXPECT_NEAR(r.desc.start, -1e-6, 1e-15);
    EXPECT_NEAR(r.desc.finish, 9e-6, 1e-15);
    EXPECT_EQ(r.desc.resolution, 2048);
    EXPECT_DOUBLE_EQ(r.desc.min, -1);
    EXPECT_DOUBLE_EQ(r.desc.max, 1);
    EXPECT_EQ(r.codes, codes);
}

TEST(SignalFileWrite, RoundTripsKeepCodesAxesAndRecords)
{
    struct Case {
        const char* what;
        std::int32_t resolution;
        std::vector<std::int32_t> codes;
        int records;
        double start;
        double step;
        std::uint64_t widthCode;
        std::int64_t zero; // stored zero offset field (16 bits)
        // Samples from the record's start to time zero, so start / step with the sign turned:
        // -1e-8 at 1e-8 a step gives 1, and a start of 5e-9 at 1e-9 gives -5, a trigger address
        // before the record.
        std::int64_t trigger;
    };
    // With a zero offset of 128, codes -128 .. 127 become 0 .. 255 and fill one byte. A code of
    // 128 would become 256, so that row needs 2 bytes. At 2 bytes the usual offset is -1, but
    // -32768 - 1 no longer fits, hence 0 in the full-range row.
    const Case cases[] = {
        {"8-bit full range", 128, {-128, 0, 127}, 1, -1e-8, 1e-8, 0, 128, 1},
        {"8-bit plus 128 widens", 128, {-128, 0, 128}, 1, -1e-8, 1e-8, 1, 0xFFFF, 1},
        {"16-bit full range", 32768, {-32768, 5, 32767}, 1, 0, 1e-8, 1, 0, 0},
        {"32-bit", 65536, {-70000, 3, 65536}, 1, 0, 1e-8, 3, 0, 0},
        {"one sample before zero", 2048, std::vector<std::int32_t>(1000, 7), 1, -1e-9, 1e-9, 1, 0xFFFF, 1},
        {"positive start", 2048, {1, 2, 3, 4}, 1, 5e-9, 1e-9, 1, 0xFFFF, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Int32Buffer b(c.codes, c.resolution, c.records);
        b.src.start = c.start;
        b.src.finish = c.start + c.step * static_cast<double>(b.src.size);
        zt::testkit::TempDir dir;
        fs::path file = dir / "rt.sig";
        ASSERT_EQ(sig::writeFile(file.string(), b.src), S_OK);
        auto bytes = bytesOf(file);
        EXPECT_EQ(fieldOf(bytes, "widthCode"), c.widthCode);
        // The zero field is compared only for 1-byte and 2-byte codes. At 4 bytes the reader takes
        // the offset from the extended field instead, which is checked for every row.
        if (c.widthCode != 3) {
            EXPECT_EQ(fieldOf(bytes, "zero"), static_cast<std::uint64_t>(c.zero));
        }
        EXPECT_EQ(fieldOf(bytes, "extZero"), 0u);
        // The cast restores the sign, since fieldOf would show -5 as 0xFFFFFFFB.
        EXPECT_EQ(static_cast<std::int32_t>(fieldOf(bytes, "trigger")), c.trigger);
        // A code takes widthCode + 1 bytes: 0, 1 and 3 stand for 1, 2 and 4 bytes.
        const std::size_t area = c.codes.size() * (c.widthCode + 1);
        // Only 4-byte codes are padded to a multiple of 4096. Three of them take 12 bytes, so the
        // area grows to 4096 and the file to 4608 bytes.
        EXPECT_EQ(bytes.size(), 512 + (c.widthCode == 3 ? (area + 4095) / 4096 * 4096 : area));
        LoadResult r = loadFile(file);
        ASSERT_EQ(r.hr, S_OK);
        EXPECT_EQ(r.codes, c.codes);
        EXPECT_EQ(r.desc.size, b.src.size);
        EXPECT_NEAR(r.desc.start, c.start, 1e-15);
        EXPECT_NEAR(r.desc.finish, b.src.finish, 1e-15);
        EXPECT_EQ(r.desc.resolution, c.resolution);
    }
}

// 32-bit codes are stored as the whole sample memory, padding included; files written before
// without the padding still load.
TEST(SignalFileWrite, ThirtyTwoBitCodesFillTheirLastPage)
{
    const std::vector<std::int32_t> codes = {-70000, 3, 65536};
    Int32Buffer b(codes, 65536);
    zt::testkit::TempDir dir;
    fs::path file = dir / "wide.sig";
    ASSERT_EQ(sig::writeFile(file.string(), b.src), S_OK);
    const auto bytes = bytesOf(file);
    ASSERT_EQ(bytes.size(), 512u + 4096u);
    EXPECT_EQ(fieldOf(bytes, "widthCode"), 3u);
    // The three codes end 12 bytes into the sample area, and everything after them must be zero.
    EXPECT_TRUE(std::all_of(bytes.begin() + 512 + 12, bytes.end(), [](std::uint8_t x) { return x == 0; }));
    EXPECT_EQ(loadFile(file).codes, codes);

    fs::path shortFile = dir / "short.sig";
    // The same header with exactly the 12 bytes of real codes behind it, so the padding is absent
    // although nothing in the header says so.
    zt::testkit::writeFile(shortFile, std::string(bytes.begin(), bytes.begin() + 512 + 12));
    LoadResult r = loadFile(shortFile);
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.codes, codes);
    // The length follows from the header's addresses and not from the file size, so it is 3 with
    // and without padding.
    EXPECT_EQ(r.desc.size, 3);

    // Several records pad once, after the last.
    std::vector<std::int32_t> two(2000, 5);
    Int32Buffer records(two, 65536, 2);
    ASSERT_EQ(sig::writeFile(file.string(), records.src), S_OK);
    EXPECT_EQ(fs::file_size(file), 512u + 8192u);
    // Padding after each 4000-byte record would give the same file size, 4096 twice. Reading
    // record 2 tells the two layouts apart, because zeros would then stand in front of its fives.
    r = loadFile(file, {2, 1, sig::kWhole, sig::kWhole});
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.codes, std::vector<std::int32_t>(1000, 5));
}

TEST(SignalFileWrite, RecordsAreWrittenConsecutivelyAndSelectable)
{
    // Each code equals its position in the file, so the first and last code loaded show which
    // records were read.
    std::vector<std::int32_t> codes(3000);
    for (int i = 0; i < 3000; ++i)
        codes[i] = i;
    Int32Buffer b(codes, 2048, 3);
    zt::testkit::TempDir dir;
    fs::path file = dir / "three.sig";
    ASSERT_EQ(sig::writeFile(file.string(), b.src), S_OK);
    auto bytes = bytesOf(file);
    EXPECT_EQ(fieldOf(bytes, "recordMode"), 2u);
    // The depth covers all records together, 3 x 1000, and the number of records has its own
    // field.
    EXPECT_EQ(fieldOf(bytes, "depth"), 3000u);
    EXPECT_EQ(fieldOf(bytes, "recordCount"), 3u);

    // Five records are asked for from record 2 on, but only records 2 and 3 exist. The count is
    // cut to 2 and the load still succeeds.
    LoadResult r = loadFile(file, {2, 5, sig::kWhole, sig::kWhole});
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.desc.records, 2);
    EXPECT_EQ(r.desc.size, 1000);
    ASSERT_EQ(r.codes.size(), 2000u);
    EXPECT_EQ(r.codes.front(), 1000);
    EXPECT_EQ(r.codes.back(), 2999);
    EXPECT_NEAR(r.desc.start, -1e-6, 1e-15);
}

TEST(SignalFileWrite, HeaderFieldsFromTheBuffer)
{
    struct Case {
        const char* what;
        double min, max, scale;
        std::uint32_t impedCoupling;
        std::int32_t polarity;
        std::uint64_t range, probe, perMille, fullScale;
    };
    // A range without a code of its own is coded behind bit 15 as (low 3 bits x 2 + next 4 x 10 +
    // next 4 x 100) x a power of ten, in mV: 0.75 V is 7 x 100 + 5 x 10. The offset is the centre
    // over half the span in thousandths, so 0 .. 2 V gives 1000, and 1000 .. 1001 V would give
    // 2001000 and stops at 32767.
    const Case cases[] = {
        {"plain", -1, 1, 1, 0, 1, 3, 0, 0, 2048},
        {"offset range", 0, 2, 1, 0, 1, 3, 0, 1000, 2048},
        {"flat range", 1, 1, 1, 0, 1, 0x8000 | (0 << 11) | (0 << 7) | (0 << 3) | 1, 0, 0, 2048},
        {"odd range code", -0.75, 0.75, 1, 0, 1, 0x8000 | (7 << 7) | (5 << 3) | 0, 0, 0, 2048},
        {"probe 10 widens the full scale", -1, 1, 10, 0, 1, 3, 1, 0, 32768},
        {"probe factor from coupling", -1, 1, 10, 0x30005, 1, 3, 3, 0, 32768},
        {"huge range multiplies the probe", -1e4, 1e4, 1, 0, 1, 0x8000 | (3 << 11) | (1 << 7), 4, 0, 2048},
        {"rising codes", -1, 1, 1, 0, 0, 3, 0, 0, 0x10000 - 2048},
        {"non-positive scale", -1, 1, -4, 0, 1, 3, 4, 0, 2048},
        {"far offset saturates", 1000, 1001, 1, 0, 1, 4, 0, 32767, 2048},
        {"far negative offset saturates", -1001, -1000, 1, 0, 1, 4, 0, 0x8000, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A resolution of 64 differs from the full-scale field's 2048, so a mix-up of the two
        // fields would show.
        Int32Buffer b({1, 2, 3, 4}, 64);
        b.src.min = c.min;
        b.src.max = c.max;
        b.src.scale = c.scale;
        b.src.impedCoupling = c.impedCoupling;
        b.src.polarity = c.polarity;
        sig::HeaderPlan hp;
        // Only the header is built here, so these rows need no file and touch no disk.
        ASSERT_EQ(sig::buildHeader(b.src, hp), S_OK);
        std::vector<std::uint8_t> h(hp.header, hp.header + 512);
        EXPECT_EQ(fieldOf(h, "range"), c.range);
        EXPECT_EQ(fieldOf(h, "probe"), c.probe);
        EXPECT_EQ(fieldOf(h, "perMille"), c.perMille);
        EXPECT_EQ(fieldOf(h, "fullScale"), c.fullScale);
        // Polarity 0 negates the resolution, and -64 read as an unsigned 32-bit field is
        // 0xFFFFFFC0.
        EXPECT_EQ(fieldOf(h, "extResolution"), c.polarity ? 64u : 0xFFFFFFC0u);
    }
}

TEST(SignalFileWrite, NamesFollowTheExtensionRule)
{
    // The comparison of extensions is case-sensitive and looks at the end of the name only. A
    // final ".sig" stays, a final ".wfp" is replaced, and anything else, ".SIG" and ".WFP"
    // included, gets ".sig" added.
    const std::pair<const char*, const char*> cases[] = {
        {"data.SIG", "data.SIG.sig"}, {"x.wfp", "x.sig"}, {"a.sig.bak", "a.sig.bak.sig"},
        {"plain", "plain.sig"},       {"ok.sig", "ok.sig"}, {"x.WFP", "x.WFP.sig"},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(sig::signalFileName(in), out) << in;
}

TEST(SignalFileWrite, TextsAreCutToTheirFields)
{
    Int32Buffer b({0}, 2048);
    // The name field has 9 bytes and keeps 8 characters plus a NUL, and the 5-byte units field
    // keeps 4 plus a NUL. The comment differs: it may fill all 256 bytes and then has no
    // terminator.
    b.src.name = "ChannelNameLong";
    b.src.comment = std::string(300, 'c');
    b.src.units = "Volts";
    sig::HeaderPlan hp;
    ASSERT_EQ(sig::buildHeader(b.src, hp), S_OK);
    // The length of 9 is passed explicitly so that the NUL at the end takes part in the
    // comparison.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(hp.header + 16), 9), std::string("ChannelN\0", 9));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(hp.header + 27), 256), std::string(256, 'c'));
    // The byte right behind the comment field, at 27 + 256 = 283. It shows that the 300-character
    // comment did not run over into the line end.
    EXPECT_EQ(hp.header[283], 0x0D);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(hp.header + 403), 5), std::string("Volt\0", 5));
}

TEST(SignalFileWrite, FailedSaveLeavesTheTargetAndNoStrayFile)
{
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*spoil)(Int32Buffer&);
        // Bytes after which writing is made to fail, with -1 for no such failure. 100 falls inside
        // the 512-byte header, and 600 falls 88 bytes into the 200 bytes of samples.
        std::int64_t failAfter;
        bool readOnlyFolder;
    };
    // Raising records to 2 leaves the size at 100 each, so the snapshot claims 800 bytes while its
    // memory holds 400. That save has to be refused before it reads past the end.
    const Case cases[] = {
        {"float type", [](Int32Buffer& b) { b.src.type = 0xF000; }, -1, false},
        {"zero interval", [](Int32Buffer& b) { b.src.finish = b.src.start; }, -1, false},
        {"negative interval", [](Int32Buffer& b) { b.src.finish = b.src.start - 1; }, -1, false},
        {"resolution 0", [](Int32Buffer& b) { b.src.resolution = 0; }, -1, false},
        {"memory shorter than the records", [](Int32Buffer& b) { b.src.records = 2; }, -1, false},
        {"short header write", [](Int32Buffer&) {}, 100, false},
        {"short sample write", [](Int32Buffer&) {}, 600, false},
        {"unwritable folder", [](Int32Buffer&) {}, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.readOnlyFolder && ::geteuid() == 0)
            continue; // permissions do not bind the superuser
        zt::testkit::TempDir dir;
        fs::path file = dir / "keep.sig";
        // The target exists beforehand, so a writer that opened it for writing before it was sure
        // to succeed would be caught by the content check.
        zt::testkit::writeFile(file, "old contents");
        Int32Buffer b(std::vector<std::int32_t>(100, 3), 2048);
        c.spoil(b);
        // Without write permission on the folder no new file can be created in it. The mode is set
        // back right after the save so that the later checks and the clean-up of the folder can
        // work.
        if (c.readOnlyFolder)
            ::chmod(dir.path().c_str(), 0555);
        EXPECT_EQ(sig::writeFile(file.string(), b.src, {c.failAfter}), E_FAIL);
        ::chmod(dir.path().c_str(), 0755);
        EXPECT_EQ(zt::testkit::readFile(file), "old contents");
        // The target must be the only entry left; a temporary file from the failed save would make
        // it two.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
    zt::testkit::TempDir dir;
    Int32Buffer b({1}, 2048);
    // A missing folder is an error and is not created on the way.
    EXPECT_EQ(sig::writeFile((dir / "missing" / "x.sig").string(), b.src), E_FAIL);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The writer plans the zero offset and width from the codes it meets while packing: a single code
// that leaves the plan late in a long record still gives the file that the whole span calls for,
// byte for byte, replacing the old file and leaving nothing else behind.
TEST(SignalFileWrite, ALoneCodeBeyondTheRestDecidesZeroAndWidth)
{
    struct Case {
        const char* what;
        std::int32_t resolution;
        std::int32_t lone;
        // Position of the lone code among the 100000. Most rows place it far in, after much has
        // been packed under the first plan; the last row puts it at 5, before any block is
        // complete.
        std::int64_t at;
        std::uint64_t widthCode;
        std::uint64_t zero; // stored zero offset field (16 bits)
    };
    // The other codes lie in -100 .. 100 and fit one byte with a zero offset of 127, as 27 .. 227.
    // A code of -128 would become -1, so the offset moves to 128; a code of 129 would become 256,
    // so the width grows to 2 bytes.
    const Case cases[] = {
        {"none beyond: width 1, zero 127", 128, 100, 12345, 0, 127},
        {"-128 moves the zero to 128", 128, -128, 12345, 0, 128},
        {"129 widens to 2 bytes", 128, 129, 99990, 1, 0xFFFF},
        {"-32768 moves the zero to 0", 32768, -32768, 54321, 1, 0},
        {"40000 widens to 4 bytes", 32768, 40000, 77777, 3, 0},
        {"in the first block", 32768, -32768, 5, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The filler repeats through the 201 values from -100 to 100, so nothing but the lone code
        // can force a different plan.
        std::vector<std::int32_t> codes(100000);
        for (std::size_t i = 0; i < codes.size(); ++i)
            codes[i] = static_cast<std::int32_t>(i * 37 % 201) - 100;
        codes[static_cast<std::size_t>(c.at)] = c.lone;
        Int32Buffer b(codes, c.resolution);
        b.src.sampleBits = c.resolution == 128 ? 8 : 16;
        zt::testkit::TempDir dir;
        const fs::path file = dir / "lone.sig";
        zt::testkit::writeFile(file, "old contents");
        ASSERT_EQ(sig::writeFile(file.string(), b.src), S_OK);
        const auto bytes = bytesOf(file);
        EXPECT_EQ(fieldOf(bytes, "widthCode"), c.widthCode);
        if (c.widthCode != 3) {
            EXPECT_EQ(fieldOf(bytes, "zero"), c.zero);
        }
        // The reference: this header is planned from all the codes at once, and the file's header
        // must equal it although the writer may have changed its plan halfway.
        sig::HeaderPlan whole;
        ASSERT_EQ(sig::buildHeader(b.src, whole), S_OK);
        ASSERT_GE(bytes.size(), 512u);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 512, whole.header)) << "the whole span's header";
        const std::size_t area = codes.size() * (c.widthCode + 1);
        // At 4 bytes the codes take 400000 bytes, which the padding raises to 98 x 4096 = 401408.
        EXPECT_EQ(bytes.size(), 512 + (c.widthCode == 3 ? (area + 4095) / 4096 * 4096 : area));
        LoadResult r = loadFile(file);
        ASSERT_EQ(r.hr, S_OK);
        EXPECT_EQ(r.codes, codes);
        // A restart with a new plan must not leave an abandoned temporary file beside the result.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
}

TEST(SignalFileWrite, OtherIntegerTypesAreWrittenFromTheirOwnCoding)
{
    // dtInt8 stores byte - 128; dtInt16 stores signed 16-bit codes.
    std::vector<std::uint8_t> bytes8 = {0, 128, 255};
    sig::SaveSource s8;
    s8.type = 8;
    s8.size = 3;
    s8.start = 0;
    s8.finish = 3e-8;
    s8.min = -1;
    s8.max = 1;
    s8.resolution = 128;
    s8.sampleBits = 8;
    s8.samples = bytes8.data();
    s8.sampleBytes = 4096;
    // sampleBytes promises 4096 bytes, so the three samples are copied into a full page and the
    // pointer is moved there before anything is written.
    std::vector<std::uint8_t> page(4096, 0);
    std::copy(bytes8.begin(), bytes8.end(), page.begin());
    s8.samples = page.data();

    std::vector<std::int16_t> codes16(2048, 0);
    codes16[0] = -32768;
    codes16[1] = 32767;
    // The copy keeps the axes and the 4096-byte memory size, which matches the 2048 two-byte codes
    // above. Only what depends on the type is replaced.
    sig::SaveSource s16 = s8;
    s16.type = 16;
    s16.size = 2;
    s16.finish = 2e-8;
    s16.resolution = 32768;
    s16.samples = codes16.data();

    zt::testkit::TempDir dir;
    ASSERT_EQ(sig::writeFile((dir / "a.sig").string(), s8), S_OK);
    LoadResult r8 = loadFile(dir / "a.sig");
    ASSERT_EQ(r8.hr, S_OK);
    // Stored bytes 0, 128 and 255 less 128 each.
    EXPECT_EQ(r8.codes, (std::vector<std::int32_t>{-128, 0, 127}));
    ASSERT_EQ(sig::writeFile((dir / "b.sig").string(), s16), S_OK);
    LoadResult r16 = loadFile(dir / "b.sig");
    ASSERT_EQ(r16.hr, S_OK);
    EXPECT_EQ(r16.codes, (std::vector<std::int32_t>{-32768, 32767}));
}

// ---- Reader ----

// Expected description values of a composed file; NaN/-1 means "not checked".
struct Expect {
    HRESULT hr = S_OK;
    std::int64_t size = -1;
    std::int32_t records = -1;
    double startT = NAN;    // Start in sample intervals
    double intervalNs = NAN;
    std::vector<std::int32_t> firstCodes; // leading codes of the first record
};

void check(const LoadResult& r, const Expect& e, double intervalNs = 10)
{
    ASSERT_EQ(r.hr, e.hr);
    // An expected failure ends the check, because a failed load carries no description.
    if (FAILED(e.hr))
        return;
    if (e.size >= 0) {
        EXPECT_EQ(r.desc.size, e.size);
    }
    if (e.records >= 0) {
        EXPECT_EQ(r.desc.records, e.records);
    }
    // The interval of the expectation wins over the parameter, whose default is the 10 ns of the
    // standard header.
    double T = std::isnan(e.intervalNs) ? intervalNs : e.intervalNs;
    // The interval is not stored as such in the description; it follows from the axis length over
    // the sample count. The tolerance is a millionth of it.
    EXPECT_NEAR((r.desc.finish - r.desc.start) / static_cast<double>(r.desc.size), T * 1e-9, T * 1e-15);
    if (!std::isnan(e.startT)) {
        // startT counts samples, so -150 at 10 ns means -1.5 us.
        EXPECT_NEAR(r.desc.start, e.startT * T * 1e-9, 1e-15);
    }
    // Guards the loop below, which compares only the leading codes the case lists. An empty list
    // checks none.
    ASSERT_GE(r.codes.size(), e.firstCodes.size());
    for (std::size_t i = 0; i < e.firstCodes.size(); ++i)
        EXPECT_EQ(r.codes[i], e.firstCodes[i]) << "code " << i;
}

TEST(SignalFileRead, HeaderFieldsAndVersions)
{
    struct Case {
        const char* what;
        // Changes the standard 16-sample file after it has been built, so each row names only the
        // fields it is about.
        void (*compose)(Composer&);
        void (*verify)(const sig::Description&);
    };
    // The meaning of a rate code depends on the version text: code 26 is 10 ns in V.2.60 but
    // 33.333 ns in "ZT Win", where no shift applies. In V.2.95 code 42 gains 5 and becomes 47, the
    // external rate, whose interval comes from the interval field, then the sample rate, then 1000
    // ns.
    const Case cases[] = {
        {"V.2.60 rate code 26 is 10 ns",
         [](Composer& c) { c.text("magic", "ZT V.2.60").set("rate", 26); },
         [](const sig::Description& d) { EXPECT_NEAR((d.finish - d.start) / d.size, 10e-9, 1e-18); }},
        {"V.2.65 rate code 20 becomes 21",
         [](Composer& c) { c.text("magic", "ZT V.2.65").set("rate", 20); },
         [](const sig::Description& d) { EXPECT_NEAR((d.finish - d.start) / d.size, 200e-9, 1e-18); }},
        {"V.2.95 rate code 41 gains 3", [](Composer& c) { c.text("magic", "ZT V.2.95").set("rate", 41); },
         [](const sig::Description& d) { EXPECT_NEAR((d.finish - d.start) / d.size, 0.2e-9, 1e-21); }},
        {"V.2.95 rate code 42 gains 5 and is external",
         [](Composer& c) { c.text("magic", "ZT V.2.95").set("rate", 42).setFloat("interval", 4.0f); },
         [](const sig::Description& d) { EXPECT_NEAR((d.finish - d.start) / d.size, 4e-9, 1e-18); }},
        {"ZT Win is newer than every version", [](Composer& c) { c.text("magic", "ZT Win V.1.00").set("rate", 26); },
         [](const sig::Description& d) { EXPECT_NEAR((d.finish - d.start) / d.size, 33.333e-9, 1e-18); }},
        {"V.1.20 range code doubles plus 3, then gains 1",
         [](Composer& c) { c.text("magic", "ZT V.1.20").set("range", 0).set("widthCode", 1); },
         [](const sig::Description& d) {
             // Range code 0 becomes 0 x 2 + 3 = 3 and then 4, which is 0.5 V. The V.2.10 row
             // reaches the same code 4 with a single step from 3.
             EXPECT_DOUBLE_EQ(d.max, 0.5);
             EXPECT_EQ(d.resolution, 2048); // extended resolution wins over the old full-scale code
             EXPECT_EQ(d.sampleBits, 12);
         }},
        {"V.2.10 range code 3 gains 1", [](Composer& c) { c.text("magic", "ZT V.2.10").set("range", 3); },
         [](const sig::Description& d) { EXPECT_DOUBLE_EQ(d.max, 0.5); }},
        {"coded range and offset",
         [](Composer& c) { c.set("range", 0x8000 | (1 << 11) | (2 << 7) | (5 << 3) | 3).set("perMille", 500); },
         [](const sig::Description& d) {
             // (3*2 + 5*10 + 2*100) * 10 / 1000 = 2.56 V, centred at half of it.
             EXPECT_NEAR(d.min, 1.28 - 2.56, 1e-12);
             EXPECT_NEAR(d.max, 1.28 + 2.56, 1e-12);
         }},
        {"probe code 6 is scale 500", [](Composer& c) { c.set("probe", 6); },
         [](const sig::Description& d) { EXPECT_DOUBLE_EQ(d.scale, 500); }},
        {"negative probe code is its magnitude", [](Composer& c) { c.set("probe", -25); },
         [](const sig::Description& d) { EXPECT_DOUBLE_EQ(d.scale, 25); }},
        {"packed time with bit 31",
         [](Composer& c) {
             // The fields only change places: 13 moves from bit 24 to bit 11, 45 from bit 16 to
             // bit 5 and 30 from bit 9 to bit 0, with the date word in the upper half. Without bit
             // 31 the value is shifted down by 8 instead, so 0x00123456 gives 0x1234.
             c.set("time", 0).set("date", 0x5A21).set("packedTime", 0x80000000u | (13u << 24) | (45u << 16) | (30u << 9));
         },
         [](const sig::Description& d) { EXPECT_EQ(d.dateTime, (0x5A21u << 16) | (13u << 11) | (45u << 5) | 30u); }},
        {"packed time without bit 31", [](Composer& c) { c.set("time", 0).set("packedTime", 0x00123456); },
         [](const sig::Description& d) { EXPECT_EQ(d.dateTime, 0x1234u); }},
        {"time word wins", [](Composer& c) { c.set("time", 0x0421).set("packedTime", 0x00123456); },
         [](const sig::Description& d) { EXPECT_EQ(d.dateTime, 0x0421u); }},
        {"gain 0 is 1.0 V", [](Composer& c) { c.setFloat("gain", 0).text("units", "mA"); },
         [](const sig::Description& d) {
             // A gain of 0 sets aside the file's units too: "mA" is in the header, yet the answer
             // is 1.0 and "V".
             EXPECT_DOUBLE_EQ(d.unitsFactor, 1.0);
             EXPECT_EQ(d.units, "V");
         }},
        {"gain and units", [](Composer& c) { c.setFloat("gain", 2.5f).text("units", "mAmp"); },
         [](const sig::Description& d) {
             EXPECT_DOUBLE_EQ(d.unitsFactor, 2.5);
             EXPECT_EQ(d.units, "mAmp");
         }},
        {"external rate, both fields 0", [](Composer& c) { c.set("rate", 47); },
         [](const sig::Description& d) { EXPECT_NEAR((d.finish - d.start) / d.size, 1000e-9, 1e-18); }},
        {"external rate from the interval", [](Composer& c) { c.set("rate", 47).setFloat("interval", 4.0f); },
         [](const sig::Description& d) { EXPECT_NEAR((d.finish - d.start) / d.size, 4e-9, 1e-18); }},
        {"negative interval falls to the rate field",
         [](Composer& c) { c.set("rate", 47).setFloat("interval", -4.0f).setFloat("sampleRate", 2e8f); },
         [](const sig::Description& d) { EXPECT_NEAR((d.finish - d.start) / d.size, 5e-9, 1e-18); }},
        {"NaN interval and negative rate fall to 1000 ns",
         [](Composer& c) { c.set("rate", 47).setFloat("interval", NAN).setFloat("sampleRate", -1.0f); },
         [](const sig::Description& d) { EXPECT_NEAR((d.finish - d.start) / d.size, 1000e-9, 1e-18); }},
        {"rate code above 47", [](Composer& c) { c.set("rate", 300); },
         [](const sig::Description& d) { EXPECT_NEAR((d.finish - d.start) / d.size, 1000e-9, 1e-18); }},
        {"impedance and coupling", [](Composer& c) { c.set("impedance", 16).set("coupling", 2); },
         [](const sig::Description& d) { EXPECT_EQ(d.impedCoupling, 0x30001u); }},
        {"full-scale code when no extended resolution",
         [](Composer& c) { c.set("extResolution", 0).set("fullScale", -512).set("bits", 0).set("widthCode", 0); },
         [](const sig::Description& d) {
             // The full-scale code is signed and keeps its sign here. With a bits field of 0 the
             // sample bits follow from the width, 8 for one byte.
             EXPECT_EQ(d.resolution, -512);
             EXPECT_EQ(d.sampleBits, 8);
         }},
        {"256-byte comment without NUL and 9-byte name without NUL",
         [](Composer& c) { c.text("comment", std::string(256, 'k')).text("name", "ABCDEFGHI"); },
         [](const sig::Description& d) {
             // Both fields are full and have no terminator, so the reader must stop at the field's
             // width. Reading on would add the line-end bytes that follow.
             EXPECT_EQ(d.comment, std::string(256, 'k'));
             EXPECT_EQ(d.name, "ABCDEFGHI");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Composer comp = sigtest::standard(16);
        comp.samples(sigtest::ramp(16), 2);
        c.compose(comp);
        // The samples were appended as 2-byte codes before the case changed the width. One-byte
        // files are cut to 16 bytes so that their length fits 16 samples.
        if (comp.get("widthCode") == 0)
            comp.truncate(512 + 16);
        LoadResult r = loadBytes(comp.bytes());
        ASSERT_EQ(r.hr, S_OK);
        c.verify(r.desc);
    }
}

TEST(SignalFileRead, SingleRecordInACircularMemory)
{
    struct Case {
        const char* what;
        // Start, trigger and end as addresses in the circular memory. An end below the start means
        // that the record passes the last address and goes on at 0.
        std::int64_t s, t, e;
        sig::Selection sel;
        Expect want;
    };
    const sig::Selection whole;
    // In the first row the record runs from 900 over 999 to 99, which is 200 samples, and the
    // trigger at 50 lies 150 samples after its start. A window of 10 before and 20 after a trigger
    // at 100 takes addresses 90 to 119; -5 and 10 take 105 to 109, so the record then starts 5
    // samples after the trigger.
    const Case cases[] = {
        {"wrapping record", 900, 50, 99, whole, {S_OK, 200, 1, -150, NAN, {900, 901}}},
        {"wrapping to address 0", 900, 50, 0, whole, {S_OK, 101, 1, -150, NAN, {900}}},
        {"plain record", 0, 100, 999, whole, {S_OK, 1000, 1, -100, NAN, {0, 1}}},
        {"trigger after the record", 0, 1005, 999, whole, {S_OK, 1000, 1, -1005, NAN, {0}}},
        {"trigger before the record", 10, 5, 999, whole, {S_OK, 990, 1, 5, NAN, {10}}},
        {"window around the trigger", 0, 100, 999, {1, 1, 10, 20}, {S_OK, 30, 1, -10, NAN, {90, 91}}},
        {"window larger than the record", 0, 100, 999, {1, 1, 5000, 5000}, {S_OK, 1000, 1, -100, NAN, {0}}},
        {"window after the trigger", 0, 100, 999, {1, 1, -5, 10}, {S_OK, 5, 1, 5, NAN, {105}}},
        {"both negative is the whole record", 0, 100, 999, {1, 1, -1, -1}, {S_OK, 1000, 1, -100, NAN, {0}}},
        {"window in a wrapping record", 900, 50, 99, {1, 1, 60, 10}, {S_OK, 70, 1, -60, NAN, {990, 991}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Composer comp = sigtest::standard(1000);
        // Each stored code equals its address, so the loaded codes spell out the addresses that
        // were read.
        comp.set("start", c.s).set("trigger", c.t).set("end", c.e).samples(sigtest::ramp(1000), 2);
        LoadResult r = loadBytes(comp.bytes(), c.sel);
        check(r, c.want);
        if (SUCCEEDED(r.hr)) {
            // Consecutive addresses, wrapping at the depth.
            for (std::size_t i = 1; i < r.codes.size(); ++i)
                ASSERT_EQ(r.codes[i], (r.codes[i - 1] + 1) % 1000) << i;
        }
    }
}

TEST(SignalFileRead, ConsecutiveRecordLimits)
{
    struct Case {
        const char* what;
        sig::Selection sel;
        Expect want;
    };
    // Out-of-range selections are moved to the nearest valid one and do not fail: record 9 becomes
    // record 3, whose first code is 200, and a count of -3 becomes 1. The window limits have no
    // effect on this kind of file.
    const Case cases[] = {
        {"all", {}, {S_OK, 100, 3, -10, NAN, {0}}},
        {"start below 1", {0, 1, sig::kWhole, sig::kWhole}, {S_OK, 100, 1, -10, NAN, {0}}},
        {"start beyond the last", {9, 5, sig::kWhole, sig::kWhole}, {S_OK, 100, 1, -10, NAN, {200}}},
        {"count below 1", {2, -3, sig::kWhole, sig::kWhole}, {S_OK, 100, 1, -10, NAN, {100}}},
        {"window ignored", {2, 2, 5, 5}, {S_OK, 100, 2, -10, NAN, {100, 101}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Composer comp = sigtest::standard(300, 10);
        // Start 0 and end 99 give the length of one record, and the depth of 300 then makes three
        // of them. The trigger at 10 applies to each, hence a start of -10 samples.
        comp.set("recordMode", 2).set("end", 99).samples(sigtest::ramp(300), 2);
        LoadResult r = loadBytes(comp.bytes(), c.sel);
        check(r, c.want);
        // The selected records must follow each other without a gap, so the step of 1 holds across
        // record borders too.
        for (std::size_t i = 1; i < r.codes.size(); ++i)
            ASSERT_EQ(r.codes[i], r.codes[i - 1] + 1);
    }
}

TEST(SignalFileRead, BoardRecordLayouts)
{
    // Depth 1000, segment 100, 10 ns, 16-bit samples whose stored value is their address.
    using Starts = std::vector<std::pair<std::size_t, std::int32_t>>; // record, first address read
    struct Case {
        const char* what;
        std::int64_t board, channelMode, flags, flags2;
        std::vector<std::pair<std::int64_t, std::int64_t>> stored; // address, value overrides
        Expect want;
        Starts starts;
    };
    // The spacing of the records can differ from their length: board 14 puts 100-sample records
    // 104 addresses apart, so record 6 starts at 624. For board 0x82 the distance itself grows, by
    // 231, 233 and 235. In the corrected 0x8006 row record 1 moves to 101 while record 6 stays at
    // 600, and all records shrink to 99.
    const Case cases[] = {
        {"plain board", 0x200, 0, 0, 0, {}, {S_OK, 100, 10, 0, NAN, {}}, {{0, 0}, {1, 100}, {9, 900}}},
        {"board 2", 2, 0, 0, 0, {}, {S_OK, 100, 3, -8, NAN, {}}, {{0, 0}, {1, 100}, {2, 200}}},
        {"board 2, correction changes nothing", 2, 0, 0, 8, {}, {S_OK, 100, 3, -8, NAN, {}}, {{0, 0}, {2, 200}}},
        {"board 14 in mode 2", 14, 2, 0, 0, {}, {S_OK, 100, 7, 0, NAN, {}}, {{0, 0}, {1, 104}, {6, 624}}},
        {"board 14 corrected", 14, 2, 0, 8, {}, {S_OK, 100, 7, 0, NAN, {}}, {{0, 0}, {1, 104}, {6, 624}}},
        {"board 0x8006", 0x8006, 0, 0, 0, {}, {S_OK, 100, 7, -4, NAN, {}}, {{0, 0}, {1, 100}, {6, 600}}},
        {"board 0x8006 corrected", 0x8006, 0, 0, 8, {{104, 1}}, {S_OK, 99, 7, -4, NAN, {}}, {{0, 0}, {1, 101}, {6, 600}}},
        {"board 0x1006 wide segments", 0x1006, 0, 0x200, 0, {}, {S_OK, 156, 6, 0, NAN, {}}, {{0, 0}, {1, 164}, {5, 820}}},
        {"board 0x1006 corrected", 0x1006, 0, 0x200, 8, {}, {S_OK, 156, 6, -64, NAN, {}}, {{0, 0}, {1, 164}, {5, 820}}},
        {"board 0x102", 0x102, 0, 0, 0, {}, {S_OK, 100, 9, 0, NAN, {}}, {{0, 0}, {1, 102}, {8, 816}}},
        {"board 0x102 corrected", 0x102, 0, 0, 8, {}, {S_OK, 100, 9, -1, NAN, {}}, {{0, 0}, {1, 102}, {8, 816}}},
        {"board 0x102 unknown mode", 0x102, 0x80, 0, 0, {}, {E_FAIL, -1, -1, NAN, NAN, {}}, {}},
        {"board 0x82 uncorrected cannot be placed", 0x82, 0, 0, 0, {}, {E_FAIL, -1, -1, NAN, NAN, {}}, {}},
        {"board 0x82 corrected", 0x82, 0, 0, 8, {}, {S_OK, 101, 4, -1, NAN, {}}, {{0, 0}, {1, 231}, {2, 464}, {3, 699}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Composer comp = sigtest::standard(1000);
        comp.set("recordMode", 1).set("board", c.board).set("channelMode", c.channelMode);
        // In this record mode postDepth is the segment length, 100 samples here.
        comp.set("recordFlags", c.flags).set("recordFlags2", c.flags2).set("postDepth", 100);
        comp.samples(sigtest::ramp(1000), 2);
        // Applied after the ramp, so an override replaces the address value at that one place.
        for (auto [a, v] : c.stored)
            comp.sampleAt(a, v, 2);
        LoadResult r = loadBytes(comp.bytes());
        check(r, c.want);
        if (FAILED(r.hr))
            continue;
        // The loaded records are packed back to back, so record rec begins at rec * n whatever its
        // spacing in the file was.
        auto n = static_cast<std::size_t>(r.desc.size);
        for (auto [rec, first] : c.starts)
            EXPECT_EQ(r.codes.at(rec * n), first) << "record " << rec;
    }
}

TEST(SignalFileRead, WindowLimitsBoardRecords)
{
    // Board 2 records hold 8 samples before the trigger and 92 from it; the window asks for none
    // before and 10 from it.
    Composer comp = sigtest::standard(1000);
    comp.set("recordMode", 1).set("board", 2).set("postDepth", 100).samples(sigtest::ramp(1000), 2);
    // Starts at record 2 and takes the one after it too. The triggers lie 8 samples into the
    // records at 100 and 200, so the window opens at addresses 108 and 208.
    LoadResult r = loadBytes(comp.bytes(), {2, sig::kWhole, 0, 10});
    check(r, {S_OK, 10, 2, 0, NAN, {108, 109}});
    EXPECT_EQ(r.codes.at(10), 208);
}

TEST(SignalFileRead, InterleavedHalvesWidthsAndInversion)
{
    // Samples 0..9 of value 10 + address; interleaved files keep evens in the first half.
    auto interleave = [](const std::vector<std::int64_t>& v, bool oddFirst) {
        // Takes every second value in two passes. With oddFirst false, 10 .. 19 comes out as 10,
        // 12, 14, 16, 18, 11, 13, 15, 17, 19; with true the two halves change places.
        std::vector<std::int64_t> out;
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t i = ((pass == 0) == oddFirst) ? 1 : 0; i < v.size(); i += 2)
                out.push_back(v[i]);
        return out;
    };
    const auto values = sigtest::ramp(10, 10);
    std::vector<std::int32_t> expected;
    for (auto v : values)
        expected.push_back(static_cast<std::int32_t>(v));
    std::vector<std::int32_t> inverted; // 8-bit inversion: -v - 1 - zero, zero 255 when interleaved
    for (auto v : values)
        inverted.push_back(static_cast<std::int32_t>(-v - 1 - 255));

    struct Case {
        const char* what;
        std::int64_t widthCode, channelMode, inversion, zero, extZero, fullScale;
        std::vector<std::int64_t> stored;
        std::int64_t s, e;
        std::vector<std::int32_t> want;
    };
    // Codes of addresses 3 to 8, that is 13 .. 18. Starting at an odd address, the first sample
    // has to come from the second half.
    const std::vector<std::int32_t> tail3(expected.begin() + 3, expected.begin() + 9);
    // A zero offset of -1 counts as it is in a plain 8-bit file, so 10 becomes 11, but as 255 in
    // an interleaved one, where 10 becomes -245. Where the extended offset is chosen, the ordinary
    // field holds 99 so that using the wrong one would show.
    const Case cases[] = {
        {"16-bit interleaved, even start", 1, 3, 0, 0, 0, 2048, interleave(values, false), 0, 9, expected},
        {"16-bit interleaved, odd start", 1, 3, 0, 0, 0, 2048, interleave(values, false), 3, 8, tail3},
        {"8-bit, zero offset -1", 0, 2, 0, -1, 0, 2048, values, 0, 9,
         [&] {
             std::vector<std::int32_t> w;
             for (auto v : values)
                 w.push_back(static_cast<std::int32_t>(v + 1));
             return w;
         }()},
        {"8-bit interleaved, zero offset taken mod 256", 0, 1, 0, -1, 0, 2048, interleave(values, false), 0, 9,
         [&] {
             std::vector<std::int32_t> w;
             for (auto v : values)
                 w.push_back(static_cast<std::int32_t>(v - 255));
             return w;
         }()},
        {"8-bit interleaved, inversion 1", 0, 1, 1, -1, 0, 2048, interleave(values, false), 0, 9, inverted},
        {"8-bit interleaved, inversion 2 swaps the halves", 0, 1, 2, -1, 0, 2048, interleave(values, true), 0, 9, inverted},
        {"8-bit, inversion 2 not interleaved reads as 1", 0, 2, 2, 0, 0, 2048, values, 0, 9,
         [&] {
             std::vector<std::int32_t> w;
             for (auto v : values)
                 w.push_back(static_cast<std::int32_t>(-v - 1));
             return w;
         }()},
        {"32-bit with the extended zero offset", 3, 2, 0, 99, 5, 2048, values, 0, 9,
         [&] {
             std::vector<std::int32_t> w;
             for (auto v : values)
                 w.push_back(static_cast<std::int32_t>(v - 5));
             return w;
         }()},
        {"16-bit, full-scale code 1 selects the extended zero offset", 1, 2, 0, 99, -7, 1, values, 0, 9,
         [&] {
             std::vector<std::int32_t> w;
             for (auto v : values)
                 w.push_back(static_cast<std::int32_t>(v + 7));
             return w;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Composer comp = sigtest::standard(10);
        comp.set("widthCode", c.widthCode).set("channelMode", c.channelMode).set("inversion", c.inversion);
        comp.set("zero", c.zero).set("extZero", c.extZero).set("fullScale", c.fullScale);
        comp.set("start", c.s).set("end", c.e).set("trigger", c.s);
        // Written in the width the header announces: width codes 0, 1 and 3 give 1, 2 and 4 bytes.
        comp.samples(c.stored, static_cast<int>(c.widthCode) + 1);
        LoadResult r = loadBytes(comp.bytes());
        ASSERT_EQ(r.hr, S_OK);
        EXPECT_EQ(r.codes, c.want);
    }
}

// Codes that use every byte of their width and both signs, in a record longer than one read block
// that wraps in its memory: each run lands where it belongs, the zero offset taken off every code.
TEST(SignalFileRead, WideCodesOfEverySignAcrossBlocksAndRuns)
{
    constexpr std::int64_t kDepth = 200003;
    struct Case {
        const char* what;
        std::int64_t widthCode, zero, extZero, fullScale;
        std::int64_t offset; // the zero offset the reader takes off
    };
    const Case cases[] = {
        {"16-bit, no zero offset", 1, 0, 0, 2048, 0},
        {"16-bit, zero offset", 1, 1234, 0, 2048, 1234},
        {"32-bit, no zero offset", 3, 0, 0, 2048, 0},
        {"32-bit, extended zero offset", 3, 99, -77777, 2048, -77777},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int width = static_cast<int>(c.widthCode) + 1;
        std::vector<std::int64_t> stored(kDepth);
        for (std::int64_t i = 0; i < kDepth; ++i) {
            // Scrambles the index so that all bytes of a code vary and both signs occur. It is
            // fixed arithmetic, so a failing sample number stays the same from run to run.
            const std::uint64_t bits = static_cast<std::uint64_t>(i) * 2654435761u ^ (static_cast<std::uint64_t>(i) << 29);
            stored[static_cast<std::size_t>(i)] =
                width == 2 ? static_cast<std::int64_t>(static_cast<std::int16_t>(bits)) : static_cast<std::int64_t>(static_cast<std::int32_t>(bits));
        }
        // The record starts three quarters in and wraps to the memory's start.
        const std::int64_t first = kDepth * 3 / 4;
        Composer comp = sigtest::standard(kDepth);
        comp.set("widthCode", c.widthCode).set("zero", c.zero).set("extZero", c.extZero).set("fullScale", c.fullScale);
        // The end lies directly before the start, so the record covers the whole memory in two
        // runs: 50001 samples from address 150002 up, then 150002 samples from address 0.
        comp.set("start", first).set("trigger", first).set("end", first - 1).samples(stored, width);
        LoadResult r = loadBytes(comp.bytes());
        ASSERT_EQ(r.hr, S_OK);
        ASSERT_EQ(r.codes.size(), static_cast<std::size_t>(kDepth));
        for (std::int64_t i = 0; i < kDepth; ++i) {
            const std::int64_t a = (first + i) % kDepth;
            // Subtracts as unsigned because a 32-bit code less -77777 can pass the signed range.
            // The wrapped result is what the reader has to deliver.
            const auto want = static_cast<std::int32_t>(static_cast<std::uint32_t>(stored[static_cast<std::size_t>(a)]) -
                                                        static_cast<std::uint32_t>(c.offset));
            ASSERT_EQ(r.codes[static_cast<std::size_t>(i)], want) << "sample " << i;
        }
    }
}

TEST(SignalFileRead, MalformedFilesFailWithoutCommitting)
{
    struct Case {
        const char* what;
        void (*spoil)(Composer&);
        sig::Selection sel;
    };
    const sig::Selection whole;
    // Sizes sit just past the limit where possible: cutting to 512 + 2 x 999 removes one sample of
    // 1000. In record mode 2 addresses do not wrap, so start 5 with end 4 is a length of 0 and not
    // a full turn. Records 2 to 4 of 1000 samples fit a depth of 4000 but not the 1000 samples in
    // the file.
    const Case cases[] = {
        {"short header", [](Composer& c) { c.truncate(511); }, whole},
        {"empty file", [](Composer& c) { c.truncate(0); }, whole},
        {"check word 25", [](Composer& c) { c.set("check", 25); }, whole},
        {"unknown magic", [](Composer& c) { c.text("magic", "ZT V.9.99"); }, whole},
        {"magic with trailing text", [](Composer& c) { c.text("magic", "ZT V.3.00x"); }, whole},
        {"magic without NUL", [](Composer& c) { c.text("magic", "ZT V.3.00ABCDE"); }, whole},
        {"depth 0", [](Composer& c) { c.set("depth", 0); }, whole},
        {"negative depth", [](Composer& c) { c.set("depth", -1000); }, whole},
        {"record mode 3", [](Composer& c) { c.set("recordMode", 3); }, whole},
        {"width code 2", [](Composer& c) { c.set("widthCode", 2); }, whole},
        {"end beyond the depth", [](Composer& c) { c.set("end", 1000); }, whole},
        {"negative start address", [](Composer& c) { c.set("start", -1); }, whole},
        {"samples missing from the file", [](Composer& c) { c.truncate(512 + 2 * 999); }, whole},
        {"depth larger than the file", [](Composer& c) { c.set("depth", 0x7FFFFFFF).set("end", 0x7FFFFFF0); }, whole},
        {"interleaved half too short", [](Composer& c) { c.set("channelMode", 1).truncate(512 + 2 * 999); }, whole},
        {"mode 2 record length 0", [](Composer& c) { c.set("recordMode", 2).set("start", 5).set("end", 4); }, whole},
        {"mode 2 negative length", [](Composer& c) { c.set("recordMode", 2).set("start", 500).set("end", 4); }, whole},
        {"mode 2 record longer than the depth",
         [](Composer& c) { c.set("recordMode", 2).set("depth", 500); }, whole},
        {"mode 2 records beyond the file",
         [](Composer& c) { c.set("recordMode", 2).set("depth", 4000).set("end", 999); }, {2, 3, sig::kWhole, sig::kWhole}},
        {"mode 1 segment 0", [](Composer& c) { c.set("recordMode", 1).set("postDepth", 0); }, whole},
        {"mode 1 negative segment",
         [](Composer& c) { c.set("recordMode", 1).set("postDepth", -200).set("trigger", 100); }, whole},
        {"mode 1 records beyond the file",
         [](Composer& c) { c.set("recordMode", 1).set("board", 0x200).set("postDepth", 100).set("depth", 100000); },
         {5, 20, sig::kWhole, sig::kWhole}},
        {"mode 1 millions of records in a small file",
         [](Composer& c) {
             // One-sample segments in a depth of 0x7FFFFFFF claim about two thousand million
             // records. The header's numbers must be held against the file size before any memory
             // is sized from them.
             c.set("recordMode", 1).set("board", 0x200).set("postDepth", 1).set("depth", 0x7FFFFFFF);
         },
         whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Composer comp = sigtest::standard(1000);
        comp.samples(sigtest::ramp(1000), 2);
        // Spoiled after the samples were added, so a truncation counts from the complete file.
        c.spoil(comp);
        LoadResult r = loadBytes(comp.bytes(), c.sel);
        EXPECT_EQ(r.hr, E_FAIL);
        // Not merely released again: a malformed file must be refused before any memory is asked
        // for.
        EXPECT_EQ(CountingPages::committed, 0);
        EXPECT_EQ(CountingPages::live, 0);
        sig::MemorySource src(comp.bytes().data(), comp.bytes().size());
        sig::ReadPlan plan;
        // The header pass alone must refuse the same files, so a load cannot be the first to
        // notice.
        EXPECT_EQ(sig::readHeader(src, c.sel, plan), E_FAIL);
    }
}

// A byte source that records the furthest byte asked for.
class WatchedSource : public sig::ByteSource {
public:
    explicit WatchedSource(const std::vector<std::uint8_t>& b) : inner_(b.data(), b.size()) {}
    std::int64_t size() const override { return inner_.size(); }
    bool read(std::int64_t offset, void* dst, std::size_t n) override
    {
        // Notes the end of the request before passing it on, so a read that fails counts as well.
        furthest = std::max(furthest, offset + static_cast<std::int64_t>(n));
        return inner_.read(offset, dst, n);
    }
    std::int64_t furthest = 0;

private:
    sig::MemorySource inner_;
};

// A load backs the whole block it committed with memory in one step, before the read fills it.
TEST(SignalFileRead, TheCommittedBlockIsBackedBeforeTheReadFillsIt)
{
    Int32Buffer b(std::vector<std::int32_t>(50000, -77), 2048);
    zt::testkit::TempDir dir;
    ASSERT_EQ(sig::writeFile((dir / "p.sig").string(), b.src), S_OK);
    const LoadResult r = loadFile(dir / "p.sig");
    ASSERT_EQ(r.hr, S_OK);
    // Shows that the read came after the backing and did fill the block, since the codes are -77
    // and not zero.
    EXPECT_EQ(r.codes, b.codes);
    // One single call has to cover the whole block; the next lines check its address and its size
    // against the commit. The block itself is already released, so its pointer is only compared.
    ASSERT_EQ(CountingPages::prefaulted.size(), 1u);
    EXPECT_EQ(CountingPages::prefaulted[0].first, CountingPages::last);
    EXPECT_EQ(static_cast<std::int64_t>(CountingPages::prefaulted[0].second), CountingPages::committed);
    EXPECT_TRUE(CountingPages::prefaultedUnread);
}

TEST(SignalFileRead, HeaderPassReadsOnlyTheHeaderAndCommitFailureIsReported)
{
    Composer comp = sigtest::standard(3000, 10);
    comp.set("recordMode", 2).set("end", 999).text("comment", "three records").set("bits", 14);
    comp.samples(sigtest::ramp(3000), 2);
    WatchedSource src(comp.bytes());
    sig::ReadPlan plan;
    ASSERT_EQ(sig::readHeader(src, {}, plan), S_OK);
    // The header is 512 bytes long, so no sample byte was asked for even though the file holds
    // 3000 samples.
    EXPECT_EQ(src.furthest, 512);
    EXPECT_EQ(plan.desc.records, 3);
    EXPECT_EQ(plan.desc.size, 1000);
    EXPECT_EQ(plan.desc.sampleBits, 14);
    EXPECT_EQ(plan.desc.comment, "three records");

    // Only commit and release are given. Commit refuses every request, so the load ends there with
    // its own error code, and the output must not hold a block.
    sig::Pages refuse{[](std::size_t) -> void* { return nullptr; }, [](void*) { return true; }};
    sig::Loaded out;
    EXPECT_EQ(sig::load(src, {}, refuse, out), E_OUTOFMEMORY);
    EXPECT_EQ(out.memory, nullptr);
}

// ---- Through the buffer ----

using zt::com::Bstr;

// Uses EXPECT because a fatal assertion cannot be used in a function that returns a value.
ComPtr<IVornBuffer> newBuffer()
{
    ComPtr<IVornBuffer> b;
    EXPECT_EQ(zt::datrell::createVornBuffer(IID_IVornBuffer, b.putVoid()), S_OK);
    return b;
}

// Dereferences the conversion's result directly, so it is meant only for paths that can be
// converted. The test of an unconvertible name builds its string itself.
Bstr pathBstr(const fs::path& p) { return *zt::com::bstrFromPath(p.string()); }

// The pointer belongs to the buffer. Fetch it again after a call that may replace the sample
// memory, such as a load or a change of the record count.
std::int32_t* samplesOf(IVornBuffer* b)
{
    std::intptr_t p = 0;
    b->get_BaseData(&p);
    return reinterpret_cast<std::int32_t*>(p);
}

// The example buffer: dtInt32, resolution 2048, 1000 samples over -1 us .. 9 us, +-1 V.
ComPtr<IVornBuffer> exampleBuffer()
{
    ComPtr<IVornBuffer> b = newBuffer();
    EXPECT_EQ(b->CreateEmpty(dtInt32, 1000), S_OK);
    b->put_Resolution(2048);
    b->put_Start(-1e-6);
    b->put_Finish(9e-6);
    b->put_Min(-1);
    b->put_Max(1);
    b->put_Name(Bstr(u"Ch 01").get());
    b->put_Comment(Bstr(u"example").get());
    std::int32_t* p = samplesOf(b.get());
    for (int i = 0; i < 1000; ++i)
        p[i] = i - 500;
    return b;
}

// A snapshot for "nothing changed" checks. The comparison is exact, also for the axis values, and
// includes the data identifier, so a load that failed but still counted as a change would be
// noticed.
struct BufferState {
    std::vector<std::int32_t> samples;
    std::int64_t size = 0;
    std::int32_t records = 0, dataId = 0;
    double start = 0, finish = 0;
    std::u16string name, units;
    friend bool operator==(const BufferState&, const BufferState&) = default;
};

BufferState stateOf(IVornBuffer* b)
{
    BufferState s;
    b->get_Size(&s.size);
    b->get_Records(&s.records);
    b->get_DataID(&s.dataId);
    b->get_Start(&s.start);
    b->get_Finish(&s.finish);
    // Without sample memory the list stays empty, so such a buffer can be compared too.
    if (std::int32_t* p = samplesOf(b))
        s.samples.assign(p, p + s.size * s.records);
    Bstr name, units;
    double factor = 0;
    b->get_Name(name.put());
    b->OutUnits(units.put(), &factor);
    s.name = std::u16string(name.view());
    s.units = std::u16string(units.view());
    return s;
}

TEST(SignalFileBuffer, SaveAndLoadTheExample)
{
    zt::testkit::TempDir dir;
    ComPtr<IVornBuffer> b = exampleBuffer();
    b->put_SampleOffset(-4); // the codes already have it removed; it must not shift them on reload
    ASSERT_EQ(b->SaveAs(pathBstr(dir / "example").get()), S_OK);
    // SaveAs added the ".sig" itself. The size is the header plus 1000 codes of 2 bytes, so -500
    // .. 499 did not need more.
    ASSERT_EQ(fs::file_size(dir / "example.sig"), 2512u);

    ComPtr<IVornBuffer> r = newBuffer();
    ASSERT_EQ(r->Load(pathBstr(dir / "example.sig").get(), 1, sig::kWhole, sig::kWhole, sig::kWhole), S_OK);
    BufferState got = stateOf(r.get());
    EXPECT_EQ(got.size, 1000);
    EXPECT_EQ(got.records, 1);
    EXPECT_NEAR(got.start, -1e-6, 1e-15);
    EXPECT_NEAR(got.finish, 9e-6, 1e-15);
    EXPECT_EQ(got.name, u"Ch 01");
    EXPECT_EQ(got.units, u"V");
    EXPECT_EQ(got.samples, stateOf(b.get()).samples);
    dataType type{};
    // Polarity starts at -1, a value the test never expects, so a getter that leaves it unset is
    // noticed.
    std::int32_t resolution = 0, polarity = -1;
    r->get_Type(&type);
    r->get_Resolution(&resolution);
    r->get_Polarity(&polarity);
    EXPECT_EQ(type, dtInt32);
    EXPECT_EQ(resolution, 2048);
    EXPECT_EQ(polarity, 1);
    Bstr comment;
    r->get_Comment(comment.put());
    EXPECT_EQ(comment.view(), u"example");
}

TEST(SignalFileBuffer, WideCodesWithASampleOffsetReloadUnchanged)
{
    zt::testkit::TempDir dir;
    ComPtr<IVornBuffer> b = exampleBuffer();
    // The sign of the resolution does not come back in the number: the loaded buffer answers
    // polarity 0 and a positive 65536.
    b->put_Resolution(-65536);
    b->put_SampleOffset(-4);
    // -65536 and 65535 do not fit 16 bits, so the file uses 4-byte codes: 4000 bytes, padded to
    // 4096.
    samplesOf(b.get())[0] = -65536;
    samplesOf(b.get())[999] = 65535;
    ASSERT_EQ(b->SaveAs(pathBstr(dir / "wide.sig").get()), S_OK);
    EXPECT_EQ(fs::file_size(dir / "wide.sig"), 512u + 4096u);
    ComPtr<IVornBuffer> r = newBuffer();
    ASSERT_EQ(r->Load(pathBstr(dir / "wide.sig").get(), 1, 1, sig::kWhole, sig::kWhole), S_OK);
    EXPECT_EQ(stateOf(r.get()).samples, stateOf(b.get()).samples);
    std::int32_t polarity = -1, resolution = 0;
    r->get_Polarity(&polarity);
    r->get_Resolution(&resolution);
    EXPECT_EQ(polarity, 0);
    EXPECT_EQ(resolution, 65536);
}

// The channel's sample offset travels in the extended zero-offset field wherever that field is not
// the codes' own zero offset (widths 1 and 2); at width 4 the codes stay as they were.
TEST(SignalFileBuffer, SampleOffsetRoundTripsAtEveryWidth)
{
    struct Case {
        const char* what;
        std::int32_t resolution;
        std::int32_t low, high; // codes written
        std::uint64_t widthCode;
        std::uint64_t extZero;
        // With 4-byte codes the extended field is the codes' own zero offset. It is written as 0
        // and the sample offset is not carried, so a fresh buffer shows 0.
        std::int32_t offsetBack; // in a fresh buffer
    };
    const Case cases[] = {
        {"width 1", 128, -128, 127, 0, 7, 7},
        {"width 2", 2048, -2048, 2047, 1, 7, 7},
        {"width 4", 65536, -65536, 65535, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zt::testkit::TempDir dir;
        ComPtr<IVornBuffer> b = exampleBuffer();
        b->put_Resolution(c.resolution);
        // A range off centre: half the span is 1 V and the centre 0.5 V, or 500 thousandths. Both
        // limits must come back exactly.
        b->put_Min(-0.5);
        b->put_Max(1.5);
        b->put_SampleOffset(7);
        std::int32_t* p = samplesOf(b.get());
        for (int i = 0; i < 1000; ++i)
            p[i] = c.low + (i * 37) % (c.high - c.low + 1);
        // The lowest and highest codes decide the stored width, so both are set outright and do
        // not depend on the sequence above reaching them.
        p[0] = c.low;
        p[999] = c.high;
        ASSERT_EQ(b->SaveAs(pathBstr(dir / "offset.sig").get()), S_OK);
        const auto bytes = bytesOf(dir / "offset.sig");
        EXPECT_EQ(fieldOf(bytes, "widthCode"), c.widthCode);
        EXPECT_EQ(fieldOf(bytes, "extZero"), c.extZero);

        ComPtr<IVornBuffer> r = newBuffer();
        ASSERT_EQ(r->Load(pathBstr(dir / "offset.sig").get(), 1, 1, sig::kWhole, sig::kWhole), S_OK);
        EXPECT_EQ(stateOf(r.get()).samples, stateOf(b.get()).samples);
        double min = 0, max = 0;
        std::int32_t offset = -1;
        r->get_Min(&min);
        r->get_Max(&max);
        r->get_SampleOffset(&offset);
        EXPECT_EQ(min, -0.5);
        EXPECT_EQ(max, 1.5);
        EXPECT_EQ(offset, c.offsetBack);
        // Loading over a channel keeps its own offset when the file carries none.
        ComPtr<IVornBuffer> kept = newBuffer();
        kept->put_SampleOffset(-3);
        ASSERT_EQ(kept->Load(pathBstr(dir / "offset.sig").get(), 1, 1, sig::kWhole, sig::kWhole), S_OK);
        kept->get_SampleOffset(&offset);
        // The file's 7 replaces the -3 at widths 1 and 2. At width 4 the file has no offset to
        // give, and the -3 stays.
        EXPECT_EQ(offset, c.offsetBack != 0 ? c.offsetBack : -3);
    }
}

TEST(SignalFileBuffer, FailedLoadChangesNothing)
{
    zt::testkit::TempDir dir;
    struct Case {
        const char* what;
        std::string bytes; // empty: no file at all
    };
    Composer good = sigtest::standard(1000);
    good.samples(sigtest::ramp(1000), 2);
    // Works on a copy, so every case starts from the same good file.
    auto spoiled = [&](auto fn) {
        Composer c = good;
        fn(c);
        return c.str();
    };
    const Case cases[] = {
        {"missing file", ""},
        {"short header", good.str().substr(0, 300)},
        {"check word 25", spoiled([](Composer& c) { c.set("check", 25); })},
        {"unknown magic", spoiled([](Composer& c) { c.text("magic", "ZT V.0.01"); })},
        {"depth 0", spoiled([](Composer& c) { c.set("depth", 0); })},
        {"record mode 3", spoiled([](Composer& c) { c.set("recordMode", 3); })},
        {"samples beyond the file", spoiled([](Composer& c) { c.truncate(1000); })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IVornBuffer> b = exampleBuffer();
        // Gives the buffer units and a factor that a load would be likely to overwrite, so a
        // partial change is visible in the snapshot.
        b->InUnits(Bstr(u"mV").get(), 2.0);
        const BufferState before = stateOf(b.get());
        fs::path file = dir / "bad.sig";
        // Removes the file of the case before, so that an empty bytes string really means a
        // missing file.
        fs::remove(file);
        if (!c.bytes.empty())
            zt::testkit::writeFile(file, c.bytes);
        // Static because the hook below is a lambda without captures. A static keeps its value
        // between the cases, so it is set to 0 for each one.
        static int commits;
        commits = 0;
        zt::datrell::pageMemory().commit = [](std::size_t n) {
            ++commits;
            return zt::datrell::defaultPageMemory().commit(n);
        };
        EXPECT_EQ(b->Load(pathBstr(file).get(), 1, sig::kWhole, sig::kWhole, sig::kWhole), E_FAIL);
        // The hook is shared by the whole process, so it is put back before anything else can load
        // or create a buffer.
        zt::datrell::pageMemory() = zt::datrell::defaultPageMemory();
        // The file must be rejected before new sample memory is committed, which is also why the
        // old samples can survive.
        EXPECT_EQ(commits, 0);
        EXPECT_EQ(stateOf(b.get()), before);
        BufferDesc desc;
        EXPECT_EQ(b->GetBufferDescFromHeader(pathBstr(file).get(), &desc), E_FAIL);
        EXPECT_EQ(stateOf(b.get()), before);
    }
    // Neither a FIFO without a writer nor a device may hold the reader up.
    for (const auto& special : zt::testkit::makeSpecialFiles(dir.path())) {
        SCOPED_TRACE(special.kind);
        ComPtr<IVornBuffer> b = exampleBuffer();
        const BufferState before = stateOf(b.get());
        EXPECT_EQ(b->Load(pathBstr(special.path).get(), 1, sig::kWhole, sig::kWhole, sig::kWhole), E_FAIL);
        BufferDesc desc;
        EXPECT_EQ(b->GetBufferDescFromHeader(pathBstr(special.path).get(), &desc), E_FAIL);
        EXPECT_EQ(stateOf(b.get()), before);
    }
}

TEST(SignalFileBuffer, RefusedCommitAnswersOutOfMemoryAndKeepsTheBuffer)
{
    zt::testkit::TempDir dir;
    ComPtr<IVornBuffer> b = exampleBuffer();
    ASSERT_EQ(b->SaveAs(pathBstr(dir / "x.sig").get()), S_OK);
    const BufferState before = stateOf(b.get());
    // The file is a good one, so the refused commit is the only reason for the load to fail, and
    // it has its own error code.
    zt::datrell::pageMemory().commit = [](std::size_t) -> void* { return nullptr; };
    EXPECT_EQ(b->Load(pathBstr(dir / "x.sig").get(), 1, 1, sig::kWhole, sig::kWhole), E_OUTOFMEMORY);
    zt::datrell::pageMemory() = zt::datrell::defaultPageMemory();
    EXPECT_EQ(stateOf(b.get()), before);
}

TEST(SignalFileBuffer, RecordsWindowsAndChangeCounter)
{
    zt::testkit::TempDir dir;
    ComPtr<IVornBuffer> b = exampleBuffer();
    ASSERT_EQ(b->put_Records(3), S_OK);
    // Fetched after put_Records, because making room for three records may move the samples.
    std::int32_t* p = samplesOf(b.get());
    for (int i = 0; i < 3000; ++i)
        p[i] = i % 2000 - 1000;
    // The name ends in ".wfp", but the signal file is written beside it as "three.sig".
    ASSERT_EQ(b->SaveAs(pathBstr(dir / "three.wfp").get()), S_OK);
    const fs::path file = dir / "three.sig";
    ASSERT_TRUE(fs::exists(file));

    ComPtr<IVornBuffer> r = newBuffer();
    ASSERT_EQ(r->put_CurrentRecord(0), S_OK);
    // Record 2 begins at sample 1000, where 1000 % 2000 - 1000 is 0. The request for five records
    // is cut to the two that are left.
    ASSERT_EQ(r->Load(pathBstr(file).get(), 2, 5, sig::kWhole, sig::kWhole), S_OK);
    BufferState first = stateOf(r.get());
    EXPECT_EQ(first.records, 2);
    EXPECT_EQ(first.samples.front(), 0);      // record 2 starts at sample 1000
    EXPECT_EQ(first.samples.back(), 2999 % 2000 - 1000);
    ASSERT_EQ(r->Load(pathBstr(file).get(), 1, 1, sig::kWhole, sig::kWhole), S_OK);
    BufferState second = stateOf(r.get());
    EXPECT_NE(second.dataId, first.dataId); // two loads within one tick still differ
    EXPECT_EQ(second.records, 1);

    BufferDesc desc;
    desc.tmbEventCount = 77; // beyond the multi-sample count: not the header's to fill
    ASSERT_EQ(r->GetBufferDescFromHeader(pathBstr(file).get(), &desc), S_OK);
    EXPECT_EQ(desc.records, 3);
    EXPECT_EQ(desc.size, 1000);
    EXPECT_EQ(desc.sampleBits, 12);
    EXPECT_EQ(desc.comment.view(), u"example");
    EXPECT_EQ(desc.name.view(), u"Ch 01");
    EXPECT_EQ(desc.dataType, dtInt32);
    EXPECT_EQ(desc.multiSampleCount, 1);
    EXPECT_EQ(desc.sampleMemory, nullptr);
    EXPECT_EQ(desc.tmbEventCount, 77u);
    // A null description is accepted and answers success, so the call can serve as a mere check of
    // the header.
    EXPECT_EQ(r->GetBufferDescFromHeader(pathBstr(file).get(), nullptr), S_OK);
    EXPECT_EQ(stateOf(r.get()), second); // the header alone touches no samples or axes
}

TEST(SignalFileBuffer, SaveNamesParameterFileAndRefusals)
{
    zt::testkit::TempDir dir;
    ComPtr<IVornBuffer> b = exampleBuffer();

    // Save() takes the name as the file name.
    b->put_Name(pathBstr(dir / "named").get());
    EXPECT_EQ(b->Save(), S_OK);
    EXPECT_TRUE(fs::exists(dir / "named.sig"));
    b->put_Name(nullptr);
    // A null name and an empty one are refused alike, because Save() has no other source for the
    // file name.
    EXPECT_EQ(b->Save(), E_FAIL);
    b->put_Name(Bstr(u"").get());
    EXPECT_EQ(b->Save(), E_FAIL);

    // A parameter file with nothing checked: the signal file is still written...
    b->put_SaveWFPFile(1);
    // S_FALSE reports that the parameter file had nothing to hold. It is still a success code, so
    // callers that only test for failure go on.
    EXPECT_EQ(b->SaveAs(pathBstr(dir / "with.sig").get()), S_FALSE);
    EXPECT_TRUE(fs::exists(dir / "with.sig"));
    // ...unless only the parameter file is asked for.
    b->put_SaveOnlyWFPFile(1);
    EXPECT_EQ(b->SaveAs(pathBstr(dir / "only.sig").get()), S_FALSE);
    EXPECT_FALSE(fs::exists(dir / "only.sig"));
    // Both options are switched off again; otherwise the refusals below could not be put down to
    // the name alone.
    b->put_SaveWFPFile(0);
    b->put_SaveOnlyWFPFile(0);

    // A name the 8-bit codec cannot hold is refused, not cut.
    const std::u16string bad = std::u16string(fs::path(dir.path()).u16string()) + u"/x\xD800y";
    // 0xD800 is half of a surrogate pair, and the "y" after it does not complete it, so the name
    // has no valid UTF-8 form. Both saving and loading must refuse it.
    EXPECT_EQ(b->SaveAs(Bstr(bad).get()), E_FAIL);
    EXPECT_EQ(b->Load(Bstr(bad).get(), 1, 1, sig::kWhole, sig::kWhole), E_FAIL);

    // Types without a signal-file coding fail and write nothing.
    ComPtr<IVornBuffer> f = newBuffer();
    f->CreateEmpty(dtFloat, 10);
    // Gives the float buffer a positive interval, so the sample type is what makes the save fail
    // and not an empty axis.
    f->put_Finish(1e-6);
    EXPECT_EQ(f->SaveAs(pathBstr(dir / "float.sig").get()), E_FAIL);
    EXPECT_FALSE(fs::exists(dir / "float.sig"));
}

} // namespace
