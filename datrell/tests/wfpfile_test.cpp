// The waveform-parameter file: what SaveAs writes for the checked measurements, and what it leaves
// alone when it cannot.
#include "rangefixture.h"
#include "testkit/testkit.h"
#include "wfpwriter.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using namespace rangefixture;
namespace fs = std::filesystem;

// Copies through memcpy because offsets in the file need not be aligned for the type. The caller
// checks the file size first; the copy itself has no bounds check.
std::uint32_t u32(const std::string& f, std::size_t at)
{
    std::uint32_t v = 0;
    std::memcpy(&v, f.data() + at, 4);
    return v;
}

double f64(const std::string& f, std::size_t at)
{
    double v = 0;
    std::memcpy(&v, f.data() + at, 8);
    return v;
}

// Reads a fixed-width field up to its first zero byte. Without a zero, find gives npos and the
// whole width is returned, which is how a completely filled field reads.
std::string text(const std::string& f, std::size_t at, std::size_t width)
{
    std::string s = f.substr(at, width);
    return s.substr(0, s.find('\0'));
}

// One record of the file in decoded form. value and integer are two readings of the same eight
// bytes; type tells which one counts, 4 for the double and 8 for the integer in these tests.
struct Entry {
    std::uint32_t type;
    double value;
    std::int32_t integer;
    std::string name, unit;
};

// Entries follow a 332-byte header at 56 bytes each, so entry 3 starts at 332 + 168 = 500. Within
// an entry the type is at 0, a zero word at 4, the value at 8, the name at 16 and the unit at 48.
Entry entryAt(const std::string& f, std::size_t i)
{
    const std::size_t at = 332 + 56 * i;
    Entry e{u32(f, at), f64(f, at + 8), static_cast<std::int32_t>(u32(f, at + 8)), text(f, at + 16, 32),
            text(f, at + 48, 8)};
    EXPECT_EQ(u32(f, at + 4), 0u);
    return e;
}

// The ASSERT leaves only this helper, not the calling test, so a missing measurement is reported
// and the test goes on without that check.
void check(IRange* r, const char* name, std::int32_t on)
{
    ComPtr<IVornParameter> p = rangefixture::measurementNamed(r, name);
    ASSERT_TRUE(p) << name;
    p->put_Checked(on);
}

std::size_t filesIn(const fs::path& dir)
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
        ++n;
    return n;
}

// Four records, each a square wave of its own level (12.5 mV more per record) and half period
// (100 + 50 r samples of 1 us).
class ParameterFile : public ::testing::Test {
protected:
    // 2000 samples over 2000 us give 1 us per sample. Record 0 flips every 100 samples, a period
    // of 200 us or 5 kHz; record 3 flips every 250, which gives 2 kHz. The two displays cover the
    // whole buffer and its first half.
    void SetUp() override
    {
        Shape s;
        s.type = dtInt32;
        s.resolution = 1 << 20;
        s.min = -0.1;
        s.max = 0.1;
        s.records = 4;
        buffer = makeBuffer(s, 2000, [](std::int32_t r, std::int64_t i) {
            const double level = 0.0125 * (r + 1);
            return (i / (100 + 50 * r)) % 2 ? level : -level;
        });
        ASSERT_EQ(buffer->put_Finish(2000e-6), S_OK);
        buffer->put_RefMethod(crmMinMax);
        buffer->BufferChanged();
        zt::com::Bstr name = zt::com::bstrFromLatin1("Channel A");
        buffer->put_Name(name.get());
        display1 = rangeOf(buffer.get(), 0, 2000e-6, 11);
        display2 = rangeOf(buffer.get(), 0, 1000e-6, 12);
    }
    HRESULT saveAs(const fs::path& p)
    {
        zt::com::Bstr b = zt::com::bstrFromLatin1(p.string());
        return buffer->SaveAs(b.get());
    }
    zt::testkit::TempDir dir{"wfp"};
    ComPtr<IVornBuffer> buffer;
    ComPtr<IRange> display1, display2;
};

TEST_F(ParameterFile, UnionOfChecksForEveryRecord)
{
    // Each display gets a different check, so both names can appear in the file only if the checks
    // of all ranges are merged.
    check(display1.get(), "Frequency", 1);
    check(display2.get(), "Top", 1);
    buffer->put_SaveWFPFile(1);
    buffer->put_CurrentRecord(2);
    const fs::path sig = dir / "x.sig";
    ASSERT_EQ(saveAs(sig), S_OK);
    EXPECT_TRUE(fs::exists(sig));
    const std::string f = zt::testkit::readFile(dir / "x.wfp");
    // The 332-byte header plus 4 records with 2 measurements of 56 bytes each: 332 + 448 = 780.
    ASSERT_EQ(f.size(), 780u);
    EXPECT_EQ(u32(f, 0), 332u);
    EXPECT_EQ(u32(f, 4), 0u);
    EXPECT_EQ(u32(f, 8), 1u);
    EXPECT_EQ(text(f, 12, 32), "Channel A");
    EXPECT_EQ(text(f, 44, 256), sig.string());
    // Only the low 16 bits of this word are the year, hence the narrowing before the comparison.
    EXPECT_GE(static_cast<std::uint16_t>(u32(f, 300)), 2024u); // the year, in UTC
    EXPECT_EQ(u32(f, 316), 4u);
    EXPECT_EQ(u32(f, 320), 2u);
    EXPECT_EQ(u32(f, 324), 1u);
    EXPECT_EQ(u32(f, 328), 0u);
    const double tops[4] = {12.5, 25, 37.5, 50};
    const double kiloHertz[4] = {5, 10.0 / 3, 2.5, 2};
    for (std::size_t r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        // Entries are grouped by record, and within a record Top comes before Frequency although
        // Frequency was checked first: the order of checking does not decide the order in the
        // file.
        const Entry top = entryAt(f, 2 * r), freq = entryAt(f, 2 * r + 1);
        EXPECT_EQ(top.name, "Top");
        EXPECT_EQ(top.type, 4u);
        EXPECT_DOUBLE_EQ(top.value, tops[r]);
        EXPECT_EQ(top.unit, "mV");
        EXPECT_EQ(freq.name, "Frequency");
        EXPECT_NEAR(freq.value, kiloHertz[r], 0.0005); // as displayed, three decimals
        EXPECT_EQ(freq.unit, "kHz");
    }
    // Writing has to visit all four records, yet the record selected before the save must still be
    // current afterwards.
    std::int32_t current = -1;
    buffer->get_CurrentRecord(&current);
    EXPECT_EQ(current, 2);
    // The whole-buffer range keeps the union.
    ComPtr<IRanges> ranges;
    buffer->get_Ranges(ranges.put());
    ComPtr<IRange> first;
    ranges->get_Item(1, first.put());
    ComPtr<IVornParameters> params;
    first->get_Parameters(params.put());
    VARIANT i;
    VariantInit(&i);
    i.vt = VT_I4;
    // Pairs of 1-based position and expected check. Position 2 was checked in neither display and
    // must stay clear. Any non-zero value counts as checked.
    for (auto [at, want] : {std::pair{1, 1}, std::pair{2, 0}, std::pair{9, 1}}) {
        i.lVal = at;
        ComPtr<IVornParameter> p;
        params->get_Item(i, p.put());
        std::int32_t c = -1;
        p->get_Checked(&c);
        EXPECT_EQ(c != 0, want != 0) << at;
    }
}

TEST_F(ParameterFile, EventsCountsAndFailures)
{
    // One record with three time-stamp events: three steps; Period fails on a flat record.
    Shape s;
    s.type = dtInt32;
    s.resolution = 1 << 20;
    s.min = -1;
    s.max = 1;
    ComPtr<IVornBuffer> b = makeBuffer(s, 100, [](std::int32_t, std::int64_t) { return 0.25; });
    b->put_TMB(1);
    ASSERT_EQ(b->put_TMBEventCount(3), S_OK);
    std::intptr_t data = 0;
    // The stamp memory is written directly through this pointer, so the event count has to be set
    // first to give room for three stamps.
    ASSERT_EQ(b->get_TMBData(&data), S_OK);
    const std::int64_t stamps[3] = {1000, 2000, 3000};
    std::memcpy(reinterpret_cast<void*>(data), stamps, sizeof stamps);
    b->put_TimeStampInc(1e-6);
    b->put_TmbCounterBits(40);
    // A name of 40 characters fills the whole field.
    zt::com::Bstr name = zt::com::bstrFromLatin1(std::string(40, 'n'));
    b->put_Name(name.get());
    ComPtr<IRange> display = rangeOf(b.get(), 0, 100, 5);
    check(display.get(), "Period", 1);
    check(display.get(), "TimeStamp", 1);
    check(display.get(), "NumCycles", 1);
    b->put_SaveWFPFile(1);
    b->put_SaveOnlyWFPFile(1);
    zt::com::Bstr path = zt::com::bstrFromLatin1((dir / "events").string());
    ASSERT_EQ(b->SaveAs(path.get()), S_OK);
    EXPECT_FALSE(fs::exists(dir / "events.sig"));
    const std::string f = zt::testkit::readFile(dir / "events.wfp");
    // One record with 3 events and 3 measurements gives 9 entries, 504 bytes after the header.
    ASSERT_EQ(f.size(), 332u + 3 * 3 * 56);
    // Compared as raw bytes, since a filled field has no terminating zero: 32 of the 40 characters
    // are kept.
    EXPECT_EQ(f.substr(12, 32), std::string(32, 'n'));
    EXPECT_EQ(u32(f, 316), 1u);
    EXPECT_EQ(u32(f, 324), 3u);
    for (std::size_t e = 0; e < 3; ++e) {
        SCOPED_TRACE(e);
        const Entry period = entryAt(f, 3 * e), stamp = entryAt(f, 3 * e + 1), cycles = entryAt(f, 3 * e + 2);
        EXPECT_EQ(period.name, "Period");
        EXPECT_EQ(period.type, 4u);
        // A measurement that fails still takes its place in the file, with DBL_MAX as value and an
        // empty unit, so the positions of the other entries do not shift.
        EXPECT_EQ(period.value, DBL_MAX);
        EXPECT_EQ(period.unit, "");
        EXPECT_EQ(stamp.name, "TimeStamp");
        // 1000 counts of 1 us are 1 ms, so the stamps read 1, 2 and 3 ms.
        EXPECT_DOUBLE_EQ(stamp.value, static_cast<double>(e + 1));
        EXPECT_EQ(stamp.unit, "ms");
        EXPECT_EQ(cycles.type, 8u);
        EXPECT_EQ(cycles.integer, 0);
        // An integer uses only the first four bytes of the value field; the other four must be
        // zero.
        EXPECT_EQ(u32(f, 332 + 56 * (3 * e + 2) + 12), 0u);
    }
}

TEST_F(ParameterFile, NothingCheckedWritesOnlyTheSignalFile)
{
    buffer->put_SaveWFPFile(1);
    // S_FALSE tells the caller that the signal file was saved but no parameter file was made.
    EXPECT_EQ(saveAs(dir / "y.sig"), S_FALSE);
    EXPECT_TRUE(fs::exists(dir / "y.sig"));
    EXPECT_FALSE(fs::exists(dir / "y.wfp"));
}

TEST_F(ParameterFile, NamesForTheRequestedFile)
{
    struct Row {
        const char* requested;
        const char* written;
    };
    // Only a lower-case .sig ending is replaced and .wfp is kept; anything else, including .SIG,
    // gets .wfp appended.
    for (const Row& row : {Row{"a.sig", "a.wfp"}, Row{"a.wfp", "a.wfp"}, Row{"a.SIG", "a.SIG.wfp"}, Row{"a", "a.wfp"}})
        EXPECT_EQ(zt::datrell::wfp::parameterFileName(row.requested), row.written) << row.requested;
    // A long path is written whole.
    const std::string longName = std::string(300, 'p') + ".sig";
    EXPECT_EQ(zt::datrell::wfp::parameterFileName(longName), std::string(300, 'p') + ".wfp");
}

TEST_F(ParameterFile, FailedWriteLeavesTheOldFile)
{
    check(display1.get(), "Top", 1);
    const fs::path target = dir / "z.wfp";
    zt::testkit::writeFile(target, "old contents");
    buffer->put_CurrentRecord(3);
    zt::com::Bstr name = zt::com::bstrFromLatin1(target.string());
    // The write breaks off after 100 bytes, still inside the header.
    EXPECT_EQ(zt::datrell::wfp::writeFile(buffer.get(), name.get(), {.failAfterBytes = 100}), E_FAIL);
    EXPECT_EQ(zt::testkit::readFile(target), "old contents");
    // A count of one shows that no partial or temporary file stays beside the old one.
    EXPECT_EQ(filesIn(dir.path()), 1u);
    std::int32_t current = -1;
    buffer->get_CurrentRecord(&current);
    EXPECT_EQ(current, 3);
    // Unhindered, the same call replaces it.
    EXPECT_EQ(zt::datrell::wfp::writeFile(buffer.get(), name.get()), S_OK);
    // One measurement for each of four records: 332 + 224 bytes.
    EXPECT_EQ(zt::testkit::readFile(target).size(), 332u + 4 * 56);
    buffer->get_CurrentRecord(&current);
    EXPECT_EQ(current, 3);
}

} // namespace
