// The data-object buffer: defaults, colour ring, storage and its refusals and failures, records,
// time stamps, scale, colour, units and dispatch.
#include "buffer.h"
#include "com/com.h"
#include "datrell.h"
#include "pages.h"
#include "win/clock.h"
#include "win/pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace {

using zt::com::Bstr;
using zt::datrell::CVornBuffer;

ComPtr<IVornBuffer> newBuffer()
{
    // Checked with EXPECT because gtest's ASSERT macros return without a value, so they compile
    // only in functions returning void.
    ComPtr<IVornBuffer> b;
    EXPECT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, b.putVoid()), S_OK);
    return b;
}

// The status is dropped. A result of 0 stands for "no memory", which is also what get_BaseData
// stores when it fails.
std::intptr_t baseOf(IVornBuffer* b)
{
    std::intptr_t p = 0;
    b->get_BaseData(&p);
    return p;
}

std::intptr_t dataOf(IVornBuffer* b, HRESULT* status = nullptr)
{
    // Starts at -1 so that the 0 expected together with E_FAIL must have been written by get_Data
    // and is not just the initial value.
    std::intptr_t p = -1;
    HRESULT h = b->get_Data(&p);
    if (status)
        *status = h;
    return p;
}

// Everything the storage puts may change, to show that a refused put changed nothing.
struct Shape {
    dataType type;
    std::int32_t records;
    std::int64_t size;
    std::int16_t msc;
    std::int32_t current;
    std::intptr_t base;
    // Compares every member, the block's address included. A put that swapped the block for
    // another of the same shape would therefore still show up as a change.
    bool operator==(const Shape&) const = default;
};

Shape shapeOf(IVornBuffer* b)
{
    Shape s{};
    b->get_Type(&s.type);
    b->get_Records(&s.records);
    b->get_Size(&s.size);
    b->get_MultiSampleCount(&s.msc);
    b->get_CurrentRecord(&s.current);
    // Only the address is recorded here. Whether the samples survived has to be checked separately
    // with hasPattern.
    s.base = baseOf(b);
    return s;
}

// Bytes run 1, 8, 15 and so on modulo 256. As 7 is odd, the pattern repeats only after 256 bytes,
// so a zeroed or shifted block does not match. It returns void because ASSERT_NE needs that.
void fillPattern(IVornBuffer* b, std::size_t bytes)
{
    auto* p = reinterpret_cast<unsigned char*>(baseOf(b));
    ASSERT_NE(p, nullptr);
    for (std::size_t i = 0; i < bytes; ++i)
        p[i] = static_cast<unsigned char>(i * 7 + 1);
}

// Counterpart of fillPattern: the formula must stay the same in both. A buffer without memory
// counts as not having the pattern.
bool hasPattern(IVornBuffer* b, std::size_t bytes)
{
    auto* p = reinterpret_cast<const unsigned char*>(baseOf(b));
    if (!p)
        return false;
    for (std::size_t i = 0; i < bytes; ++i)
        if (p[i] != static_cast<unsigned char>(i * 7 + 1))
            return false;
    return true;
}

bool allZero(IVornBuffer* b, std::size_t bytes)
{
    auto* p = reinterpret_cast<const unsigned char*>(baseOf(b));
    for (std::size_t i = 0; i < bytes; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

TEST(Buffer, NewBufferHasTheDocumentedDefaults)
{
    std::uint32_t before = zt::win::tickCount();
    ComPtr<IVornBuffer> b = newBuffer();
    std::uint32_t after = zt::win::tickCount();
    ASSERT_TRUE(b);

    // The starting values differ from the expected defaults, for example size -1 against 0 and
    // impedance 7 against 0, so a getter that returned S_OK without writing would be caught.
    dataType type = dtInt32;
    std::int64_t size = -1;
    std::int32_t records = 0, resolution = 0, bits = 0, polarity = 0, current = -1, tmb = -1, dataId = 0;
    std::uint32_t trig = 0, events = 0, impedance = 7, dateTime = 7;
    std::int16_t msc = 0;
    double scale = 0, start = 1, finish = 1, min = 1, max = 1;
    CalculateRefMethod method = crmMinMax;
    EXPECT_EQ(b->get_Type(&type), S_OK);
    EXPECT_EQ(type, 0);
    b->get_Size(&size);
    EXPECT_EQ(size, 0);
    b->get_Records(&records);
    EXPECT_EQ(records, 1);
    b->get_Resolution(&resolution);
    EXPECT_EQ(resolution, 1024);
    b->get_SampleBits(&bits);
    EXPECT_EQ(bits, 12);
    b->get_TrigConfig(&trig);
    EXPECT_EQ(trig, 0xE8002u);
    b->get_Polarity(&polarity);
    EXPECT_EQ(polarity, 1);
    b->get_RefMethod(&method);
    EXPECT_EQ(method, crmHistogram);
    b->get_CurrentRecord(&current);
    EXPECT_EQ(current, 0);
    b->get_MultiSampleCount(&msc);
    EXPECT_EQ(msc, 1);
    b->get_Scale(&scale);
    EXPECT_EQ(scale, 1.0);
    b->get_TMB(&tmb);
    EXPECT_EQ(tmb, 0);
    b->get_TMBEventCount(&events);
    EXPECT_EQ(events, 1u);
    b->get_ImpedCoupling(&impedance);
    b->get_DateTime(&dateTime);
    EXPECT_EQ(impedance, 0u);
    EXPECT_EQ(dateTime, 0u);
    b->get_Start(&start);
    b->get_Finish(&finish);
    b->get_Min(&min);
    b->get_Max(&max);
    EXPECT_EQ(start, 0.0);
    EXPECT_EQ(finish, 0.0);
    EXPECT_EQ(min, 0.0);
    EXPECT_EQ(max, 0.0);
    const double fractions[] = {0.1, 0.5, 0.9};
    // The reference types count from 1, so type 1 is checked against fractions[0], which is 0.1,
    // and type 3 against 0.9.
    for (int t = 1; t <= 3; ++t) {
        double f = 0;
        EXPECT_EQ(b->get_Reference(static_cast<enumRefType>(t), &f), S_OK);
        EXPECT_EQ(f, fractions[t - 1]);
    }
    // The change counter starts at the tick count of the creation.
    b->get_DataID(&dataId);
    // Unsigned differences keep this right when the tick counter wraps. With before 0xFFFFFFF0, an
    // ID of 5 and after 0x10, it compares 21 with 32. Comparing the raw values would fail there.
    EXPECT_LE(static_cast<std::uint32_t>(dataId) - before, after - before);

    BSTR units = nullptr;
    double factor = 0;
    EXPECT_EQ(b->OutUnits(&units, &factor), S_OK);
    EXPECT_EQ(zt::com::bstrToLatin1(units), "V");
    EXPECT_EQ(factor, 1.0);
    // The string handed out by OutUnits belongs to the caller, who frees it.
    SysFreeString(units);

    Bstr name, comment;
    b->get_Name(name.put());
    b->get_Comment(comment.put());
    // A name or comment that was never set comes back as a null string, not as an allocated empty
    // one.
    EXPECT_TRUE(name.isNull());
    EXPECT_TRUE(comment.isNull());

    HRESULT status = S_OK;
    EXPECT_EQ(dataOf(b.get(), &status), 0);
    EXPECT_EQ(status, E_FAIL);
    std::intptr_t p = -1;
    // A failed get_BaseData still writes its output: the -1 set before the call must have become
    // 0.
    EXPECT_EQ(b->get_BaseData(&p), E_FAIL);
    EXPECT_EQ(p, 0);
    EXPECT_EQ(b->get_TMBData(&p), E_FAIL);
}

TEST(Buffer, ConsecutiveBuffersFollowTheColourRing)
{
    std::uint32_t colours[8];
    for (std::uint32_t& c : colours) {
        // Each buffer is released before the next one is created, so the ring has to advance by
        // creations and not by the number of live buffers.
        ComPtr<IVornBuffer> b = newBuffer();
        b->get_Color(&c);
    }
    // Where the ring stands depends on how many buffers this process has created before, so the
    // test looks up the first colour and checks the others relative to it. With at = 5, the third
    // buffer must have entry (5 + 2) % 7 = 0.
    int at = -1;
    for (int i = 0; i < 7; ++i)
        if (zt::datrell::kColourRing[i] == colours[0])
            at = i;
    ASSERT_GE(at, 0) << std::hex << colours[0];
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(colours[i], zt::datrell::kColourRing[(at + i) % 7]) << i;
    // Seven creations later the ring is back at the same colour.
    EXPECT_EQ(colours[7], colours[0]);
}

TEST(Buffer, StorageCommitsWholePagesAndAddressesTheCurrentRecord)
{
    // One shape with the whole-page byte count it must commit and the distance in bytes from the
    // block's start to the current record.
    struct Row {
        dataType type;
        std::int32_t records;
        std::int64_t size;
        std::int16_t msc;
        std::int32_t current;
        std::int64_t committed; // 0: no memory
        std::int64_t dataOffset;
    };
    // The commit is records x size x samples per position x bytes per sample, rounded up to 4096.
    // The offset is the same product with the current record in place of the record count. For the
    // dtDouble row, 2 x 513 x 8 = 8208 bytes need three pages, 12288, and record 1 starts at 513 x
    // 8 = 4104.
    const Row rows[] = {
        {dtInt16, 1, 1000, 1, 0, 4096, 0},     // 2000 bytes
        {dtInt8, 3, 1000, 1, 2, 4096, 2000},   // 3000 bytes
        {dtInt12, 1, 2048, 1, 0, 4096, 0},     // exactly one page
        {dtInt32, 2, 1025, 1, 1, 12288, 4100}, // 8200 bytes
        {dtFloat, 1, 1024, 1, 0, 4096, 0},
        {dtDouble, 2, 513, 1, 1, 12288, 4104},
        {dtInt16, 2, 1000, 3, 1, 12288, 6000}, // three samples per position
        {dtInt16, 1, 1000, 0, 0, 0, 0},        // multi-sample count 0 needs nothing
        {dtInt32, 1, 0, 1, 0, 0, 0},           // size 0
        {dtInt20, 1, 1000, 1, 0, 0, 0},        // types without storage
        {dtBit, 1, 1000, 1, 0, 0, 0},
        {dtInt64, 1, 1000, 1, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "type " << r.type << " records " << r.records << " size " << r.size
                                        << " msc " << r.msc);
        ComPtr<IVornBuffer> b = newBuffer();
        // The size is still 0 during the first three puts, so memory is first needed at put_Size.
        // put_CurrentRecord must follow put_Records, because a new buffer has one record and would
        // refuse index 1 or 2.
        EXPECT_EQ(b->put_Type(r.type), S_OK);
        EXPECT_EQ(b->put_MultiSampleCount(r.msc), S_OK);
        EXPECT_EQ(b->put_Records(r.records), S_OK);
        EXPECT_EQ(b->put_Size(r.size), S_OK);
        EXPECT_EQ(b->put_CurrentRecord(r.current), S_OK);
        EXPECT_EQ(zt::datrell::bufferBytes(r.type, r.records, r.size, r.msc), r.committed);
        HRESULT status = S_OK;
        std::intptr_t data = dataOf(b.get(), &status);
        // A shape that needs no memory is accepted by all the puts. Only asking for the data
        // address fails, and there is no block left to measure.
        if (r.committed == 0) {
            EXPECT_EQ(status, E_FAIL);
            EXPECT_EQ(data, 0);
            continue;
        }
        ASSERT_EQ(status, S_OK);
        std::intptr_t base = baseOf(b.get());
        EXPECT_EQ(zt::win::committedSize(reinterpret_cast<void*>(base)), static_cast<std::size_t>(r.committed));
        EXPECT_EQ(data - base, r.dataOffset);
        // The zero check covers the whole commit, including the rounding beyond the last sample.
        EXPECT_TRUE(allZero(b.get(), static_cast<std::size_t>(r.committed)));
    }
}

TEST(Buffer, CreateEmptyCommitsAndDataEqualsBaseData)
{
    ComPtr<IVornBuffer> b = newBuffer();
    EXPECT_EQ(b->CreateEmpty(dtInt16, 1000), S_OK);
    std::intptr_t base = baseOf(b.get());
    EXPECT_NE(base, 0);
    // The current record of a new buffer is 0, so the record's address and the block's address
    // coincide.
    EXPECT_EQ(dataOf(b.get()), base);
    EXPECT_EQ(zt::win::committedSize(reinterpret_cast<void*>(base)), 4096u);
    EXPECT_EQ(b->CreateEmpty(dtInt16, -5), E_INVALIDARG);
}

TEST(Buffer, SamplesStayWhileThePageCountStaysAndAreZeroedWhenItChanges)
{
    ComPtr<IVornBuffer> b = newBuffer();
    ASSERT_EQ(b->CreateEmpty(dtInt16, 1000), S_OK);
    fillPattern(b.get(), 2000);
    std::intptr_t base = baseOf(b.get());

    EXPECT_EQ(b->put_Size(2048), S_OK); // 4096 bytes: still one page
    // The block is kept as long as the rounded byte count stays the same, so addresses a caller
    // holds remain valid across this put.
    EXPECT_EQ(baseOf(b.get()), base);
    EXPECT_TRUE(hasPattern(b.get(), 2000));

    // 3000 samples of 2 bytes are 6000 bytes, which round to 8192. The page count changes, so the
    // block is replaced by a zeroed one and the old samples are not carried over.
    EXPECT_EQ(b->put_Size(3000), S_OK); // two pages
    std::int64_t size = 0;
    b->get_Size(&size);
    EXPECT_EQ(size, 3000);
    EXPECT_EQ(zt::win::committedSize(reinterpret_cast<void*>(baseOf(b.get()))), 8192u);
    EXPECT_TRUE(allZero(b.get(), 8192));

    // Shrinking to nothing is a success, not an error. Afterwards the buffer has no data address.
    EXPECT_EQ(b->put_Size(0), S_OK); // nothing left to hold
    HRESULT status = S_OK;
    dataOf(b.get(), &status);
    EXPECT_EQ(status, E_FAIL);
}

TEST(Buffer, RecordCountBoundsTheCurrentRecord)
{
    ComPtr<IVornBuffer> b = newBuffer();
    ASSERT_EQ(b->put_Type(dtInt8), S_OK);
    ASSERT_EQ(b->put_Records(3), S_OK);
    ASSERT_EQ(b->put_Size(1000), S_OK);
    EXPECT_EQ(b->put_CurrentRecord(2), S_OK);
    // Record indexes count from 0, so with three records 2 is the last valid one. A refused index
    // leaves the earlier selection in place.
    EXPECT_EQ(b->put_CurrentRecord(3), E_FAIL);
    EXPECT_EQ(b->put_CurrentRecord(-1), E_FAIL);
    std::int32_t current = -1;
    b->get_CurrentRecord(&current);
    EXPECT_EQ(current, 2);

    // Dropping to two records pulls the selection from 2 back to 1, the last record left. Its data
    // then starts 1 x 1000 bytes into the block.
    EXPECT_EQ(b->put_Records(2), S_OK);
    b->get_CurrentRecord(&current);
    EXPECT_EQ(current, 1);
    EXPECT_EQ(dataOf(b.get()) - baseOf(b.get()), 1000);
}

TEST(Buffer, ByteCountsAreComputedIn64Bits)
{
    // 3 records of 2^31 32-bit samples: 24 GiB, computed without committing anything.
    EXPECT_EQ(zt::datrell::bufferBytes(dtInt32, 3, std::int64_t{1} << 31, 1), std::int64_t{24} << 30);
    // A single 8-byte sample already takes a whole page, while a size of 0 takes none.
    EXPECT_EQ(zt::datrell::bufferBytes(dtDouble, 1, 1, 1), 4096);
    EXPECT_EQ(zt::datrell::bufferBytes(dtInt8, 1, 0, 1), 0);
    // Past 64 bits, in the product or in the rounding to pages.
    EXPECT_EQ(zt::datrell::bufferBytes(dtInt32, 2, std::numeric_limits<std::int64_t>::max() / 4, 1), std::nullopt);
    // The byte count itself still fits in 64 bits here. Only rounding it up to the next page would
    // pass the maximum, so the rounding needs its own overflow check.
    EXPECT_EQ(zt::datrell::bufferBytes(dtInt8, 1, std::numeric_limits<std::int64_t>::max() - 10, 1), std::nullopt);
}

TEST(Buffer, RefusedShapesLeaveTheBufferUnchanged)
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Row {
        const char* what;
        bool withStorage; // dtInt16, 2 x 1000 samples; else no storage type with a huge size
        // The one call under test. It must answer E_INVALIDARG and change nothing.
        std::function<HRESULT(IVornBuffer*)> put;
    };
    // With 2 records of 2-byte samples the size is multiplied by 4. kMax / 3 overflows in that
    // product, whereas kMax / 4 - 100 gives 2^63 - 404, which fits but cannot be rounded up to a
    // page. In the rows without storage the size is kMax / 3 already, so 4 bytes per sample or 5
    // records overflow.
    const Row rows[] = {
        {"Records 0", true, [](IVornBuffer* b) { return b->put_Records(0); }},
        {"Records -3", true, [](IVornBuffer* b) { return b->put_Records(-3); }},
        {"Size -1", true, [](IVornBuffer* b) { return b->put_Size(-1); }},
        {"MultiSampleCount -2", true, [](IVornBuffer* b) { return b->put_MultiSampleCount(-2); }},
        {"Size overflowing the product", true, [](IVornBuffer* b) { return b->put_Size(kMax / 3); }},
        {"Size overflowing the page rounding", true, [](IVornBuffer* b) { return b->put_Size(kMax / 4 - 100); }},
        {"CreateEmpty with a negative size", true, [](IVornBuffer* b) { return b->CreateEmpty(dtInt16, -1); }},
        {"Type overflowing", false, [](IVornBuffer* b) { return b->put_Type(dtInt32); }},
        {"Records overflowing", false, [](IVornBuffer* b) { return b->put_Records(5); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ComPtr<IVornBuffer> b = newBuffer();
        if (r.withStorage) {
            ASSERT_EQ(b->put_Type(dtInt16), S_OK);
            ASSERT_EQ(b->put_Records(2), S_OK);
            ASSERT_EQ(b->put_Size(1000), S_OK);
            // Selecting record 1 instead of the default 0 makes a selection that was reset by a
            // refused put visible.
            ASSERT_EQ(b->put_CurrentRecord(1), S_OK);
            fillPattern(b.get(), 4000);
        } else {
            // A type without storage holds any size in no memory.
            ASSERT_EQ(b->put_Size(kMax / 3), S_OK);
        }
        Shape before = shapeOf(b.get());
        EXPECT_EQ(r.put(b.get()), E_INVALIDARG);
        EXPECT_EQ(shapeOf(b.get()), before);
        if (r.withStorage) {
            // The shape holds only the block's address, so the samples are compared as well. 4000
            // bytes are both records: 2 x 1000 x 2.
            EXPECT_TRUE(hasPattern(b.get(), 4000));
        }
    }
}

// Replaces the library's page service for one test and restores it afterwards.
class PageFaults : public ::testing::Test {
protected:
    // The service is shared by all buffers of the process. gtest runs TearDown even when an ASSERT
    // ended the test early, so a fault cannot leak into the next test.
    void TearDown() override { zt::datrell::pageMemory() = zt::datrell::defaultPageMemory(); }
    static void failCommits()
    {
        // Stands in for a system that is out of memory: the null result is how a failed commit is
        // reported.
        zt::datrell::pageMemory().commit = [](std::size_t) -> void* { return nullptr; };
    }
    static void failReleases()
    {
        // The block is not freed at all; false tells the buffer that its old memory is still
        // there.
        zt::datrell::pageMemory().release = [](void*) { return false; };
    }
};

TEST_F(PageFaults, AFailedCommitKeepsTheCountersWithoutMemory)
{
    ComPtr<IVornBuffer> b = newBuffer();
    ASSERT_EQ(b->put_Type(dtInt16), S_OK);
    failCommits();
    // The failure is reported, yet the new size is kept. The counters then describe a shape for
    // which there is no memory, so a caller must go by the status or by get_Data, not by get_Size.
    EXPECT_EQ(b->put_Size(1000), E_OUTOFMEMORY);
    std::int64_t size = 0;
    b->get_Size(&size);
    EXPECT_EQ(size, 1000);
    HRESULT status = S_OK;
    dataOf(b.get(), &status);
    EXPECT_EQ(status, E_FAIL);
    // The same shape again is not taken for memory that is there.
    EXPECT_EQ(b->put_Size(1000), E_OUTOFMEMORY);
    zt::datrell::pageMemory() = zt::datrell::defaultPageMemory();
    // Repeating the same put once memory is available again commits the block, so a failed commit
    // can be recovered from without changing the shape.
    EXPECT_EQ(b->put_Size(1000), S_OK);
    EXPECT_NE(baseOf(b.get()), 0);
}

TEST_F(PageFaults, AFailedCommitAfterAReleaseLeavesNoMemory)
{
    ComPtr<IVornBuffer> b = newBuffer();
    ASSERT_EQ(b->CreateEmpty(dtInt16, 1000), S_OK);
    failCommits();
    // 4 x 1000 x 2 = 8000 bytes need two pages instead of one. The old block is released before
    // the new commit is tried, so when that fails the old samples are gone and the record count is
    // already 4.
    EXPECT_EQ(b->put_Records(4), E_OUTOFMEMORY);
    std::int32_t records = 0;
    b->get_Records(&records);
    EXPECT_EQ(records, 4);
    std::intptr_t p = -1;
    EXPECT_EQ(b->get_BaseData(&p), E_FAIL);
    EXPECT_EQ(p, 0);
}

TEST_F(PageFaults, AFailedReleaseKeepsTheOldMemoryAndShape)
{
    ComPtr<IVornBuffer> b = newBuffer();
    ASSERT_EQ(b->CreateEmpty(dtInt16, 1000), S_OK);
    fillPattern(b.get(), 2000);
    Shape before = shapeOf(b.get());
    failReleases();
    // Each of these three puts needs more than the one page held: 10000, 6000 and 8000 bytes. They
    // stop at the release, before the counters change, so unlike after a failed commit the old
    // shape and samples both remain.
    EXPECT_EQ(b->put_Size(5000), E_OUTOFMEMORY);
    EXPECT_EQ(b->put_Records(3), E_OUTOFMEMORY);
    EXPECT_EQ(b->put_Type(dtDouble), E_OUTOFMEMORY);
    EXPECT_EQ(shapeOf(b.get()), before);
    EXPECT_TRUE(hasPattern(b.get(), 2000));
    // A change that keeps the block needs no release.
    EXPECT_EQ(b->put_Size(2048), S_OK);
    // Restored here and not left to TearDown, because the buffer goes out of scope before TearDown
    // runs and its memory should be given back through the real service.
    zt::datrell::pageMemory() = zt::datrell::defaultPageMemory();
}

TEST(Buffer, TimeStampsAreKeptOnlyWithTmbAndReadWithinTheirMemory)
{
    ComPtr<IVornBuffer> b = newBuffer();
    std::intptr_t p = -1;
    std::int32_t low = 0, high = 0;
    std::uint32_t bytes = 1;

    // S_FALSE tells the caller that the count was taken but no memory was set up for the stamps.
    EXPECT_EQ(b->put_TMBEventCount(100), S_FALSE);
    EXPECT_EQ(b->get_TMBData(&p), E_FAIL);
    EXPECT_EQ(b->get_TimeStamp(0, &low, &high), E_FAIL);

    ASSERT_EQ(b->put_TMB(1), S_OK);
    EXPECT_EQ(b->put_TMBEventCount(100), S_OK);
    b->get_TMBDataByteSize(&bytes);
    // Each stamp takes 8 bytes, so 100 of them make 800.
    EXPECT_EQ(bytes, 800u);
    ASSERT_EQ(b->get_TMBData(&p), S_OK);
    auto* stamps = reinterpret_cast<std::uint64_t*>(p);
    // The upper half of each stamp is its index and the lower half has its top bit set. Swapped
    // halves, a wrong stride or a sign extension of the low half into the high one would all show
    // in the values read back.
    for (std::uint64_t i = 0; i < 100; ++i)
        stamps[i] = (i << 32) | (0xFFFFFF00u + i);
    EXPECT_EQ(b->get_TimeStamp(99, &low, &high), S_OK);
    // The low half is returned in a signed integer, so it has to be cast back to unsigned before
    // the comparison.
    EXPECT_EQ(static_cast<std::uint32_t>(low), 0xFFFFFF00u + 99);
    EXPECT_EQ(high, 99);
    EXPECT_EQ(b->get_TimeStamp(100, &low, &high), E_FAIL);
    EXPECT_EQ(b->get_TimeStamp(-1, &low, &high), E_FAIL);

    // A count stored while TMB is off says more than the memory holds: reads stop at the memory.
    ASSERT_EQ(b->put_TMB(0), S_OK);
    EXPECT_EQ(b->put_TMBEventCount(1000), S_FALSE);
    // Switching TMB off does not discard stamps that are already there; the 100 in memory can
    // still be read.
    EXPECT_EQ(b->get_TimeStamp(99, &low, &high), S_OK);
    EXPECT_EQ(b->get_TimeStamp(100, &low, &high), E_FAIL);
    EXPECT_EQ(b->get_TimeStamp(999, &low, &high), E_FAIL);

    // More stamps than a 32-bit byte count can describe.
    ASSERT_EQ(b->put_TMB(1), S_OK);
    // 0x20000000 stamps of 8 bytes are 2^32 bytes, one more than a 32-bit count can hold. The
    // refusal leaves the earlier 800 bytes in place.
    EXPECT_EQ(b->put_TMBEventCount(0x20000000u), E_INVALIDARG);
    b->get_TMBDataByteSize(&bytes);
    EXPECT_EQ(bytes, 800u);
}

TEST(Buffer, ResolutionSignSetsPolarityAndSampleBitsFollowTheType)
{
    ComPtr<IVornBuffer> b = newBuffer();
    std::int32_t resolution = 0, polarity = -1, bits = 0;
    // The sign is split off: the magnitude becomes the resolution, and the polarity is 0 for a
    // negative value and 1 for a positive one.
    EXPECT_EQ(b->put_Resolution(-2048), S_OK);
    b->get_Resolution(&resolution);
    b->get_Polarity(&polarity);
    EXPECT_EQ(resolution, 2048);
    EXPECT_EQ(polarity, 0);
    EXPECT_EQ(b->put_Resolution(100), S_OK);
    b->get_Resolution(&resolution);
    b->get_Polarity(&polarity);
    EXPECT_EQ(resolution, 100);
    EXPECT_EQ(polarity, 1);
    // The magnitude of the smallest 32-bit integer, 2147483648, does not fit in the type, so the
    // result is clamped to 2147483647.
    EXPECT_EQ(b->put_Resolution(std::numeric_limits<std::int32_t>::min()), S_OK);
    b->get_Resolution(&resolution);
    EXPECT_EQ(resolution, std::numeric_limits<std::int32_t>::max());

    // The type is set first because it decides the upper limit: 16 bits are accepted for dtInt16,
    // 17 are refused and the stored 16 stays.
    ASSERT_EQ(b->put_Type(dtInt16), S_OK);
    EXPECT_EQ(b->put_SampleBits(16), S_OK);
    EXPECT_EQ(b->put_SampleBits(17), E_FAIL);
    b->get_SampleBits(&bits);
    EXPECT_EQ(bits, 16);
}

TEST(Buffer, ColourPutSeparatesTheBackgroundFlag)
{
    ComPtr<IVornBuffer> b = newBuffer();
    // The flag is read from the implementation class. The cast relies on CLSID_VornBuffer being
    // created in this process as a CVornBuffer.
    auto* impl = static_cast<CVornBuffer*>(b.get());
    std::uint32_t colour = 0;
    // 0x4000000 lies above the 24 colour bits. It is stripped from the colour and kept as the
    // flag.
    EXPECT_EQ(b->put_Color(0x0000FF | 0x4000000), S_OK);
    b->get_Color(&colour);
    EXPECT_EQ(colour, 0x0000FFu);
    EXPECT_TRUE(impl->backgroundFlag());
    EXPECT_EQ(b->put_Color(0x00FF00), S_OK);
    b->get_Color(&colour);
    EXPECT_EQ(colour, 0x00FF00u);
    // Every put decides the flag anew, so a colour without the bit clears it.
    EXPECT_FALSE(impl->backgroundFlag());
}

TEST(Buffer, ReferencesUnitsAndStringsAreCopies)
{
    ComPtr<IVornBuffer> b = newBuffer();
    // Valid types are 1 to 3, so 0 and 4 test both edges. A failed get leaves the caller's
    // variable alone, which is why it must still be 42.
    for (int t : {0, 4, -1}) {
        double v = 42;
        EXPECT_EQ(b->get_Reference(static_cast<enumRefType>(t), &v), E_FAIL) << t;
        EXPECT_EQ(b->put_Reference(static_cast<enumRefType>(t), 0.3), E_FAIL) << t;
        EXPECT_EQ(v, 42);
    }
    EXPECT_EQ(b->put_Reference(rtHighReference, 0.75), S_OK);
    double high = 0;
    b->get_Reference(rtHighReference, &high);
    EXPECT_EQ(high, 0.75);

    Bstr mv(u"mV");
    EXPECT_EQ(b->InUnits(mv.get(), 0.001), S_OK);
    BSTR out = SysAllocString(u"caller's old text");
    double factor = 0;
    EXPECT_EQ(b->OutUnits(&out, &factor), S_OK);
    EXPECT_EQ(zt::com::bstrToLatin1(out), "mV");
    // A different pointer with the same text shows that the caller got its own copy, so freeing it
    // leaves the string passed to InUnits intact.
    EXPECT_NE(out, mv.get());
    EXPECT_EQ(factor, 0.001);
    SysFreeString(out);

    Bstr name(u"Channel 1");
    ASSERT_EQ(b->put_Name(name.get()), S_OK);
    Bstr got;
    ASSERT_EQ(b->get_Name(got.put()), S_OK);
    EXPECT_EQ(got.view(), u"Channel 1");
    EXPECT_NE(got.get(), name.get());
    // Null is a valid name: it clears the stored one, and get_Name then returns null with no old
    // text.
    ASSERT_EQ(b->put_Name(nullptr), S_OK);
    b->get_Name(got.put());
    EXPECT_TRUE(got.isNull());
}

TEST(Buffer, BufferChangedOnlyCountsDataId)
{
    ComPtr<IVornBuffer> b = newBuffer();
    ASSERT_EQ(b->CreateEmpty(dtInt32, 100), S_OK);
    std::int32_t id0 = 0, id1 = 0;
    // Read after CreateEmpty, so that only the two BufferChanged calls lie between the readings.
    b->get_DataID(&id0);
    Shape before = shapeOf(b.get());
    EXPECT_EQ(b->BufferChanged(), S_OK);
    EXPECT_EQ(b->BufferChanged(), S_OK);
    b->get_DataID(&id1);
    EXPECT_EQ(id1, id0 + 2);
    EXPECT_EQ(shapeOf(b.get()), before);
    // Selecting a record is not a change of the data.
    b->get_DataID(&id0);
    b->put_CurrentRecord(0);
    b->get_DataID(&id1);
    EXPECT_EQ(id0, id1);
}

TEST(Buffer, InitialiseSetsUpOneRecordWithMemory)
{
    ComPtr<IVornBuffer> b = newBuffer();
    auto* impl = static_cast<CVornBuffer*>(b.get());
    Bstr name(u"Math 1");
    // The arguments are start, finish, min, max, type, size and name. The getters below check that
    // none of them were swapped.
    EXPECT_EQ(impl->Initialise(-1e-3, 1e-3, -5.0, 5.0, dtInt32, 5000, name.get()), S_OK);
    double start = 0, finish = 0, min = 0, max = 0;
    b->get_Start(&start);
    b->get_Finish(&finish);
    b->get_Min(&min);
    b->get_Max(&max);
    EXPECT_EQ(start, -1e-3);
    EXPECT_EQ(finish, 1e-3);
    EXPECT_EQ(min, -5.0);
    EXPECT_EQ(max, 5.0);
    Shape s = shapeOf(b.get());
    EXPECT_EQ(s.type, dtInt32);
    EXPECT_EQ(s.records, 1);
    EXPECT_EQ(s.size, 5000);
    // 5000 samples of 4 bytes are 20000 bytes, which round up to five pages.
    EXPECT_EQ(zt::win::committedSize(reinterpret_cast<void*>(s.base)), 20480u);
    Bstr got;
    b->get_Name(got.put());
    EXPECT_EQ(got.view(), u"Math 1");
    EXPECT_EQ(impl->Initialise(0, 1, 0, 1, dtInt32, -1, nullptr), E_INVALIDARG);
}

TEST(Buffer, DispatchReachesTheSameMembersAsTheTypedCalls)
{
    ComPtr<IVornBuffer> b = newBuffer();
    DispatchDriver d(b.get());
    namespace id = zt::datrell::dispid::buffer;
    // A type without storage, so that a size beyond 32 bits needs no memory.
    ASSERT_EQ(d.put(id::Type, std::int32_t{dtInt20}), S_OK);
    ASSERT_EQ(d.put(id::Records, std::int32_t{3}), S_OK);
    // 5000000000 does not fit in 32 bits. Passed through a 32-bit variant it would arrive as
    // 705032704.
    ASSERT_EQ(d.put(id::Size, std::int64_t{5000000000}), S_OK);
    std::int64_t size = 0;
    std::int32_t records = 0;
    b->get_Size(&size);
    b->get_Records(&records);
    EXPECT_EQ(size, 5000000000);
    EXPECT_EQ(records, 3);
    // The size has to come down before the type changes. With three records, dtInt16 at the old
    // size would ask for 30 GB.
    ASSERT_EQ(b->put_Size(1234), S_OK);
    ASSERT_EQ(b->put_Type(dtInt16), S_OK);
    std::int64_t viaDispatch = 0;
    EXPECT_EQ(d.get(id::Size, &viaDispatch), S_OK);
    EXPECT_EQ(viaDispatch, 1234);
    std::int32_t recordsViaDispatch = 0;
    EXPECT_EQ(d.get(id::Records, &recordsViaDispatch), S_OK);
    EXPECT_EQ(recordsViaDispatch, 3);
    // The member's own error code reaches the dispatch caller unchanged, not replaced by a general
    // dispatch error.
    EXPECT_EQ(d.put(id::Records, std::int32_t{0}), E_INVALIDARG);

    ASSERT_EQ(d.put(id::Name, Bstr(u"Trace A")), S_OK);
    Bstr name;
    b->get_Name(name.put());
    EXPECT_EQ(name.view(), u"Trace A");
    Bstr viaName;
    EXPECT_EQ(d.get(id::Name, &viaName), S_OK);
    EXPECT_EQ(viaName.view(), u"Trace A");

    // Addresses travel as 64-bit integers.
    std::int64_t base = 0;
    EXPECT_EQ(d.get(id::BaseData, &base), S_OK);
    EXPECT_EQ(base, baseOf(b.get()));
    // baseOf gives 0 when there is no memory, so without this check two zeros would pass as equal.
    EXPECT_NE(base, 0);
}

} // namespace
