// The capture control's board transfer against the simulated board, with scripted driver answers
// where a test needs data or answers the simulator does not give: sample conversion, windows,
// time stamps, decimation in pieces and the abort dialog of long transfers.
#include "transfer_fixture.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/ZTSampleConvert.h"

using namespace transfer_test;

namespace {

// `extra` goes in last, so its lines still belong to [system 1] unless they open a section of
// their own.
std::string SimText(uint32_t width, int32_t offset, const std::string& extra = "")
{
    // The stated resolution can be narrower than the bytes that carry it: 14 bits in 2 bytes, 24
    // in 4. Scripted codes use the full width regardless, 0x8000 at width 2 for instance, so the
    // expected points go by the width and not by these bits.
    const uint32_t bits = width == 1 ? 8 : width == 2 ? 14 : 24;
    return "[simulator]\npace = fast\n[system 1]\nbytes_per_sample = " + std::to_string(width) +
           "\nsample_bits = " + std::to_string(bits) + "\nsample_offset = " + std::to_string(offset) + "\n" + extra;
}

// Little-endian raw bytes of `values` at `width` bytes each.
std::shared_ptr<std::vector<uint8_t>> Pack(const std::vector<uint32_t>& values, uint32_t width)
{
    auto out = std::make_shared<std::vector<uint8_t>>();
    // Bytes above `width` are dropped: 0x12345678 at width 2 gives 78 56. That lets full 32-bit
    // noise serve for the narrower widths too.
    for (uint32_t v : values)
        for (uint32_t b = 0; b < width; ++b)
            out->push_back(uint8_t(v >> (8 * b)));
    return out;
}

// The points of `values` (codes of `width` bytes) by the plain sum of every `factor` codes minus the
// offset, a short last group scaled by factor / g; codes are unsigned with a positive offset.
std::vector<int32_t> PlainPoints(const std::vector<uint32_t>& values, uint32_t width, int32_t offset, uint32_t factor)
{
    // Reads a value back as the board's code: the cast cuts it to the bytes Pack kept, and the
    // sign of the offset picks signed or unsigned. With width 1, 0xFF is 255 at offset 3 but -1 at
    // offset 0 or -4.
    auto code = [&](int64_t i) -> int64_t {
        const uint32_t v = values[size_t(i)];
        if (offset > 0)
            return width == 1 ? int64_t(uint8_t(v)) : width == 2 ? int64_t(uint16_t(v)) : int64_t(v);
        return width == 1 ? int64_t(int8_t(v)) : width == 2 ? int64_t(int16_t(v)) : int64_t(int32_t(v));
    };
    const auto length = static_cast<int64_t>(values.size());
    // The number of points comes from the engine's ZTPointCount; the values are worked out here,
    // independently of the converter under test.
    std::vector<int32_t> want(static_cast<size_t>(ZTPointCount(length, factor)));
    for (int64_t p = 0; p < int64_t(want.size()); ++p) {
        // Samples left for this point: five samples at factor 4 give g = 4 for point 0 and g = 1
        // for point 1.
        const int64_t g = std::min<int64_t>(factor, length - p * factor);
        int64_t sum = 0;
        for (int64_t j = 0; j < g; ++j)
            sum += code(p * factor + j) - offset;
        // The multiplication comes before the division, so the truncation (towards zero) happens
        // once, at the end. Sums are kept in 64 bits and cut to 32 here, which gives the modulo
        // 2^32 result that large 4-byte codes need.
        want[size_t(p)] = static_cast<int32_t>(g == factor ? sum : sum * factor / g);
    }
    return want;
}

// `n` codes of a xorshift generator from `seed`: every bit pattern, no structure to hide a misplaced
// sample.
std::vector<uint32_t> NoiseValues(int64_t n, uint64_t seed)
{
    // The seed must not be 0, since a xorshift generator stays at 0 for good. It is taken by
    // value, so the same seed gives the same record on each call.
    std::vector<uint32_t> values(static_cast<size_t>(n));
    for (auto& v : values) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        v = uint32_t(seed);
    }
    return values;
}

class BoardTransferTest : public TransferFixture {};

// ---- GetData -------------------------------------------------------------------------------------

TEST_F(BoardTransferTest, GetDataConvertsEveryWidthOffsetAndSuperResFactor)
{
    // Indexed by the width itself, hence the empty entries 0 and 3. Each set holds the codes where
    // sign handling shows: 1, all bits set, the sign bit alone, the largest positive code, and an
    // ordinary one.
    const std::vector<uint32_t> raw[5] = {{},
                                          {0x01, 0xFF, 0x80, 0x7F, 0x10},
                                          {0x0001, 0xFFFF, 0x8000, 0x7FFF, 0x1234},
                                          {},
                                          {1, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0x12345678}};
    // `points` is the full answer to a read of the five codes. Width 1, offset -4, factor 4: 1,
    // -1, -128 and 127 become 5, 3, -124 and 131, sum 15; the lone last code 16 becomes 20 and is
    // scaled by 4 / 1 to 80.
    struct Case {
        uint32_t width;
        int32_t offset;
        uint32_t factor;
        std::vector<int32_t> points;
    } cases[] = {
        // Offset <= 0: raw codes signed; offset > 0: unsigned. Each point minus the offset; SuperRes
        // sums f of them, and the short last group is scaled by f / g.
        {1, -4, 1, {5, 3, -124, 131, 20}},
        {1, -4, 2, {8, 7, 40}},
        {1, -4, 4, {15, 80}},
        {1, 0, 1, {1, -1, -128, 127, 16}},
        {1, 0, 2, {0, -1, 32}},
        {1, 0, 4, {-1, 64}},
        {1, 3, 1, {-2, 252, 125, 124, 13}},
        {1, 3, 2, {250, 249, 26}},
        {1, 3, 4, {499, 52}},
        {2, -4, 1, {5, 3, -32764, 32771, 4664}},
        {2, -4, 2, {8, 7, 9328}},
        {2, -4, 4, {15, 18656}},
        {2, 0, 1, {1, -1, -32768, 32767, 4660}},
        {2, 0, 2, {0, -1, 9320}},
        {2, 0, 4, {-1, 18640}},
        {2, 3, 1, {-2, 65532, 32765, 32764, 4657}},
        {2, 3, 2, {65530, 65529, 9314}},
        {2, 3, 4, {131059, 18628}},
        {4, -4, 1, {5, 3, -2147483644, -2147483645, 305419900}},
        {4, -4, 2, {8, 7, 610839800}},
        {4, -4, 4, {15, 1221679600}},
        {4, 0, 1, {1, -1, INT32_MIN, 2147483647, 305419896}},
        {4, 0, 2, {0, -1, 610839792}},
        {4, 0, 4, {-1, 1221679584}},
        {4, 3, 1, {-2, -4, 2147483645, 2147483644, 305419893}},
        {4, 3, 2, {-6, -7, 610839786}},
        {4, 3, 4, {-13, 1221679572}},
    };
    // Values that match no case, so the first case boots a board.
    uint32_t bootedWidth = 0;
    int32_t bootedOffset = 1 << 30;
    for (const Case& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width) + " offset " + std::to_string(c.offset) + " f " +
                     std::to_string(c.factor));
        // Width and offset belong to the simulator's text and need a new boot; the factor needs
        // just a commit. The table is sorted by width and offset, so its 27 cases take 9 boots.
        if (c.width != bootedWidth || c.offset != bootedOffset) {
            // The control is released before the system handle is closed, and the handle is zeroed
            // so that the closed value is not left standing until Boot.
            control.reset();
            DrevikCloseSystem(handle);
            handle = 0;
            Boot(SimText(c.width, c.offset));
            bootedWidth = c.width;
            bootedOffset = c.offset;
        }
        Commit(c.factor);
        // Confirms that the simulator's text took effect. Under another width or offset the
        // expected points would mean nothing.
        ASSERT_EQ(control->GetActiveConfig().GetBytesPerSample(), c.width);
        ASSERT_EQ(control->GetActiveConfig().GetSampleOffset(), c.offset);
        // The image's first sample sits at position -2, where the read below starts, so the read
        // covers the five codes exactly.
        control->hook = ServeImage(Pack(raw[c.width], c.width), c.width, -2);
        // One element more than the points, filled with a marker that shows a write past the end.
        std::vector<int32_t> out(c.points.size() + 1, 0x5A5A5A5A);
        ASSERT_EQ(control->GetData(1, -2, 5, 1, out.data()), DREVIK_OK);
        EXPECT_EQ(std::vector<int32_t>(out.begin(), out.end() - 1), c.points);
        EXPECT_EQ(out.back(), 0x5A5A5A5A) << "written past the points";
    }
}

// Offset -4 adds 4 to each code, so a full group gains 16: 1016 and 2616. The last group has two
// samples, 900 + 1000 + 8 = 1908, scaled by 4 / 2 to 3816.
TEST_F(BoardTransferTest, SuperResFourOverTenSamplesScalesTheShortLastGroup)
{
    Boot(SimText(2, -4));
    Commit(4);
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < 10; ++i)
        values.push_back(100 * (i + 1));
    control->hook = ServeImage(Pack(values, 2), 2, 0);
    std::vector<int32_t> out(4, 777);
    ASSERT_EQ(control->GetData(1, 0, 10, 1, out.data()), DREVIK_OK);
    EXPECT_EQ(out[0], 100 + 200 + 300 + 400 + 16);
    EXPECT_EQ(out[1], 500 + 600 + 700 + 800 + 16);
    EXPECT_EQ(out[2], (900 + 1000 + 8) * 4 / 2);
    EXPECT_EQ(out[3], 777);
}

// A record longer than one transfer piece: its points are the whole record's, for every width,
// offset and SuperRes factor, the short last group included.
TEST_F(BoardTransferTest, LongRecordsMoveInPiecesWithTheWholeRecordsPoints)
{
    // Two full pieces and a rest, so one transfer cannot carry it. The length is odd whatever the
    // piece size is, which leaves factors 2, 4 and 8 with a short last group.
    constexpr int64_t kLength = 2 * IDirectZentravControl::kTransferPieceSamples + 1003;
    for (uint32_t width : {1u, 2u, 4u})
        for (int32_t offset : {-4, 0, 3}) {
            control.reset();
            DrevikCloseSystem(handle);
            handle = 0;
            Boot(SimText(width, offset));
            // One record serves all the factors of this board, so differences between them come
            // from the folding and not from the data.
            const std::vector<uint32_t> values = NoiseValues(kLength, 88172645463325252ull);
            auto image = Pack(values, width);
            for (uint32_t factor : {1u, 2u, 3u, 4u, 8u}) {
                SCOPED_TRACE("width " + std::to_string(width) + " offset " + std::to_string(offset) + " f " +
                             std::to_string(factor));
                Commit(factor, 1, kLength + 100, 0);
                // Makes sure the engine took the factor as asked; the number and the values of the
                // expected points both depend on it.
                ASSERT_EQ(control->GetActiveConfig().GetSuperResFactor(), factor);
                int transfers = 0;
                auto serve = ServeImage(image, width, 0);
                control->hook = [&](const DrevikTransferRequest& rq, DrevikTransferResult& rs) {
                    ++transfers;
                    return serve(rq, rs);
                };
                const int64_t points = ZTPointCount(kLength, factor);
                std::vector<int32_t> out(size_t(points) + 1, 0x5A5A5A5A);
                ASSERT_EQ(control->GetData(1, 0, kLength, 1, out.data()), DREVIK_OK);
                // A lower bound, not an exact count: the hook is also entered for the window
                // question that goes before a transfer, and that is counted here too.
                EXPECT_GE(transfers, 3);
                EXPECT_EQ(std::vector<int32_t>(out.begin(), out.end() - 1), PlainPoints(values, width, offset, factor));
                EXPECT_EQ(out.back(), 0x5A5A5A5A) << "written past the points";
            }
        }
}

// A record long enough to be read in two halves at once: every point is where it belongs (SuperRes
// groups that do not divide the pieces included), and a driver error in either half is the answer.
TEST_F(BoardTransferTest, RecordsReadInTwoHalvesAtOnceGiveTheWholeRecordsPointsOrTheDriversError)
{
    // Above the split threshold by three pieces and an odd rest, so the record is long enough to
    // be divided and still takes several transfers.
    constexpr int64_t kLength =
        IDirectZentravControl::kSplitRecordSamples + 3 * IDirectZentravControl::kTransferPieceSamples + 1003;
    const std::vector<uint32_t> values = NoiseValues(kLength, 0x9E3779B97F4A7C15ull);
    const auto image = Pack(values, 2);
    for (int32_t offset : {-4, 3}) {
        control.reset();
        DrevikCloseSystem(handle);
        handle = 0;
        Boot(SimText(2, offset));
        for (uint32_t factor : {1u, 3u, 8u}) {
            SCOPED_TRACE("offset " + std::to_string(offset) + " f " + std::to_string(factor));
            Commit(factor, 1, kLength + 100, 0);
            ASSERT_EQ(control->GetActiveConfig().GetSuperResFactor(), factor);
            control->hook = ServeImage(image, 2, 0);
            const int64_t points = ZTPointCount(kLength, factor);
            std::vector<int32_t> out(size_t(points) + 1, 0x5A5A5A5A);
            ASSERT_EQ(control->GetData(1, 0, kLength, 1, out.data()), DREVIK_OK);
            // Compared with == inside EXPECT_TRUE, so a mismatch reports a plain failure without
            // the contents of these very long vectors.
            EXPECT_TRUE(std::vector<int32_t>(out.begin(), out.end() - 1) == PlainPoints(values, 2, offset, factor));
            EXPECT_EQ(out.back(), 0x5A5A5A5A) << "written past the points";
        }
        // The failing sample is placed at the very start, just past the middle and near the end.
        // The error must come through from whichever half meets it, even when the other half
        // succeeds.
        for (int64_t failFrom : {int64_t{0}, kLength / 2 + 1, kLength - 10}) {
            SCOPED_TRACE("driver fails from sample " + std::to_string(failFrom));
            auto serve = ServeImage(image, 2, 0);
            control->hook = [&, serve](const DrevikTransferRequest& rq, DrevikTransferResult& rs) -> int32_t {
                // Refuses a request whose range contains `failFrom`; requests entirely before or
                // entirely after it are still served. With failFrom = 0 it is the one that covers
                // sample 0.
                if (rq.first + rq.length > failFrom && rq.first <= failFrom)
                    return DREVIK_ERR_BUSY;
                return serve(rq, rs);
            };
            // Factor 8 from the last commit is still in force, so one element per sample is more
            // room than the points need.
            std::vector<int32_t> out(static_cast<size_t>(kLength));
            EXPECT_EQ(control->GetData(1, 0, kLength, 1, out.data()), DREVIK_ERR_BUSY);
        }
    }
}

// Each refusal has to come back as a negative result with the destination left alone. Where the
// request itself is at fault, the driver must not be called at all, which the transfer counter
// shows.
TEST_F(BoardTransferTest, GetDataRefusesWhatTheDriverOrTheStagingBlockCannotGive)
{
    Boot(SimText(2, 0));
    Commit();
    std::vector<uint32_t> values(100, 7);
    auto image = Pack(values, 2);
    std::vector<int32_t> out(200, -1);

    // Nothing asked: nothing called.
    control->hook = ServeImage(image, 2, 0);
    // Cleared right before the call, so that the check counts this read alone.
    control->transfers = 0;
    EXPECT_EQ(control->GetData(1, 0, 0, 1, out.data()), DREVIK_OK);
    EXPECT_EQ(control->transfers.load(), 0);

    // The image holds 100 samples. The first case asks for 50 to 109 and gets data up to 99; the
    // second starts 5 samples before the data; the third lies entirely before it.
    struct Case {
        const char* what;
        int64_t imageFirst; // where the scripted board's valid samples start
        int64_t first, length;
    } cases[] = {
        {"answer ends early", 0, 50, 60},
        {"answer starts late", 10, 5, 20},
        {"negative first before the data", 0, -30, 10},
    };
    for (const Case& c : cases) {
        control->hook = ServeImage(image, 2, c.imageFirst);
        std::fill(out.begin(), out.end(), -1);
        // The staging block may still hold bytes of an earlier read. Converting them would give
        // plausible but wrong points, so the read has to fail and out[0] has to keep its -1.
        EXPECT_LT(control->GetData(1, c.first, c.length, 1, out.data()), 0) << c.what;
        EXPECT_EQ(out[0], -1) << c.what << ": stale bytes converted";
    }

    // More than the staging block holds: refused with the largest length that fits.
    const int64_t fits = control->GetStagingBytes(1) / 2 - control->GetTransferMargin();
    // The transfer margin is part of each request, so it comes off the block's capacity: a block
    // of 4096 bytes holds 2048 samples of 2 bytes, less the margin.
    ASSERT_GT(fits, 0);
    control->transfers = 0;
    // One sample above the limit is refused before the driver is reached, and the user's message
    // names the limit itself, not the length asked for.
    EXPECT_LT(control->GetData(1, 0, fits + 1, 1, out.data()), 0);
    EXPECT_EQ(control->transfers.load(), 0);
    const auto messages = services.Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Capture size cannot exceed " + std::to_string(fits) + " samples");

    // A channel without a staging block, and one outside the board.
    EXPECT_LT(control->GetData(99, 0, 10, 1, out.data()), 0);
}

TEST_F(BoardTransferTest, StagingBlocksFollowTheSegmentAndTheMemoryLimit)
{
    Boot(SimText(2, 0));
    services.bufferSize = 4 * 1000; // a limit of 1000 samples
    Commit(1, 1, 20000, 100);
    const int64_t segment = control->GetActiveConfig().GetSegmentSize();
    // The segment has to be longer than the limit, or the block's size below would not show which
    // of the two decided it.
    ASSERT_GT(segment, 1000);
    EXPECT_EQ(control->GetMemoryLimit(), 1000);
    // The block follows the limit of 1000 samples and not the 20000 committed: at least 2000 +
    // 2048 = 4048 bytes and less than 4048 + 4096 = 8144.
    EXPECT_GE(control->GetStagingBytes(1), 1000 * 2 + 2048);
    EXPECT_LT(control->GetStagingBytes(1), 1000 * 2 + 2048 + 4096);

    // A stored buffer size below one sample is taken as one sample.
    services.bufferSize = 2;
    // The buffer size is counted in 4-byte points, so 2 bytes would come to 0 samples. The limit
    // is raised to 1, and the new commit is what makes the control take the changed size.
    Commit(1, 1, 20000, 100);
    EXPECT_EQ(control->GetMemoryLimit(), 1);
}

// ---- windows -------------------------------------------------------------------------------------

TEST_F(BoardTransferTest, ClampFetchWindowTable)
{
    Boot(SimText(2, 0));
    // With 1000 common samples and 100 before the trigger, the valid positions run from -100 to
    // 899. A start at -300 moves to -100 and keeps its length of 500; a length of 5000 is cut to
    // 1000. A start at 899, the last position, already counts as a failure. On failure the window
    // comes back as 0, 0, record 0, count 1.
    struct Case {
        const char* what;
        uint32_t factor;
        int64_t common, pre; // the common window
        int64_t first, length;
        uint32_t firstRecord, count;
        int32_t result; // 0 unchanged, 1 changed, -1 any failure
        int64_t outFirst, outLength;
        uint32_t outRecord, outCount;
    } cases[] = {
        {"inside", 1, 1000, 100, -50, 200, 1, 1, 0, -50, 200, 1, 1},
        {"before valid data", 1, 1000, 100, -300, 500, 1, 1, 1, -100, 500, 1, 1},
        {"past the end of the data", 1, 1000, 100, -100, 5000, 1, 1, 1, -100, 1000, 1, 1},
        {"at the end", 1, 1000, 100, 899, 10, 1, 1, -1, 0, 0, 0, 1},
        {"after the end", 1, 1000, 100, 5000, 10, 2, 3, -1, 0, 0, 0, 1},
        {"no common window", 1, 0, 0, 0, 10, 1, 1, -1, 0, 0, 0, 1},
        {"record 0 and too many", 1, 1000, 100, -100, 1000, 0, 10, 1, -100, 1000, 1, 4},
        {"record above the count", 1, 1000, 100, -100, 1000, 9, 2, 1, -100, 1000, 4, 1},
        {"SuperRes 2 gives points", 2, 1000, 100, -100, 1000, 1, 1, 1, -50, 500, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Four records in every case: record 0 with count 10 becomes records 1 to 4, and record 9
        // becomes record 4 with count 1.
        Commit(c.factor, 4);
        ASSERT_EQ(control->GetActiveRecordCount(), 4u);
        control->SetCommonWindow(c.common, c.pre);
        // The clamp changes its arguments in place, so it gets copies and the table's row stays
        // whole for the comparison. At factor 2 it takes samples and gives back points, -100 and
        // 1000 becoming -50 and 500, and this counts as changed although the window was valid.
        int64_t first = c.first, length = c.length;
        uint32_t record = c.firstRecord, count = c.count;
        const int32_t rc = control->ClampFetchWindow(first, length, record, count);
        // The table fixes no error code for failures, just a negative one; 0 and 1 are compared
        // exactly.
        if (c.result < 0)
            EXPECT_LT(rc, 0);
        else
            EXPECT_EQ(rc, c.result);
        EXPECT_EQ(first, c.outFirst);
        EXPECT_EQ(length, c.outLength);
        EXPECT_EQ(record, c.outRecord);
        EXPECT_EQ(count, c.outCount);
    }
}

// Scripted window answers per record: {first, length}; a zero length fails with a driver error.
ScriptedControl::Hook Windows(std::vector<std::pair<int64_t, int64_t>> perRecord, std::vector<DrevikTransferRequest>* log)
{
    // The windows are captured by value, but `log` is a plain pointer: the vector behind it has to
    // outlive the hook. Null means no logging.
    return [perRecord, log](const DrevikTransferRequest& rq, DrevikTransferResult& rs) -> int32_t {
        if (log)
            log->push_back(rq);
        // The answer is cleared before any error return, so a failing record leaves zeros and not
        // the values of the record before it.
        std::memset(&rs, 0, sizeof rs);
        // Records are numbered from 1, so record 1 reads entry 0; number 0 and numbers past the
        // list get the driver's record error.
        if (rq.record < 1 || rq.record > perRecord.size())
            return DREVIK_ERR_RECORD;
        const auto& w = perRecord[rq.record - 1];
        if (w.second == 0)
            return DREVIK_ERR_MEMORY;
        rs.actualFirst = w.first;
        rs.actualLength = w.second;
        return DREVIK_OK;
    };
}

// Each side of the trigger is narrowed on its own. The windows below run -100 to 1000, -80 to 920
// and -120 to 1080: the least before the trigger is 80, the least after it 920, and the common
// length is their sum, 1000.
TEST_F(BoardTransferTest, CommonWindowIsTheSmallestOfAllRecords)
{
    Boot(SimText(2, 0));
    Commit(1, 3, 2000, 500);
    std::vector<DrevikTransferRequest> log;
    control->hook = Windows({{-100, 1100}, {-80, 1000}, {-120, 1200}}, &log);
    control->ComputeCommonWindow();
    EXPECT_EQ(control->GetCommonPreTrigger(), 80);
    EXPECT_EQ(control->GetCommonLength(), 80 + 920);
    ASSERT_EQ(log.size(), 3u);
    const int64_t segment = control->GetActiveConfig().GetSegmentSize();
    const int64_t depth = control->GetActiveConfig().GetPostTriggerSize();
    // The question for each record covers the whole segment from its earliest pre-trigger sample,
    // plus the margin. Destination 0 marks it as a question: the driver reports the window and
    // moves no data.
    for (uint32_t r = 0; r < 3; ++r) {
        EXPECT_EQ(log[r].record, r + 1);
        EXPECT_EQ(log[r].channel, 1);
        EXPECT_EQ(log[r].first, -(segment - depth));
        EXPECT_EQ(log[r].length, segment + control->GetTransferMargin());
        EXPECT_EQ(log[r].destination, 0u);
    }

    // A failing record does not narrow the window, ends continuous capture and shows the text.
    control->SetContinuous(true);
    // The second record fails, so its -10 must not count. Records 1 and 3 leave 100 before the
    // trigger and 1000 after it.
    control->hook = Windows({{-100, 1100}, {-10, 0}, {-120, 1200}}, nullptr);
    control->ComputeCommonWindow();
    EXPECT_EQ(control->GetCommonPreTrigger(), 100);
    EXPECT_EQ(control->GetCommonLength(), 100 + 1000);
    EXPECT_FALSE(control->IsContinuous());
    const auto messages = services.Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), ErrorText(DREVIK_ERR_MEMORY));
}

// Unlike the common window, the extents depend on every record answering: one failure makes the
// whole call return the driver's error.
TEST_F(BoardTransferTest, RecordExtentsIntersectAllRecords)
{
    Boot(SimText(2, 0));
    Commit(1, 3, 2000, 500);
    // These run from -100 to 1000, -80 to 1100 and -120 to 900, so together they leave -80 to 900,
    // the end being one past the last sample.
    control->hook = Windows({{-100, 1100}, {-80, 1180}, {-120, 1020}}, nullptr);
    struct Case {
        int64_t pre, first, end;
    } cases[] = {{90, -80, 900}, {50, -50, 900}};
    // The common pre-trigger bounds the start as well. At 90 the second record's -80 is the
    // tighter limit; at 50 the start moves up to -50. The end stays at 900 in both cases.
    for (const Case& c : cases) {
        control->SetCommonWindow(1000, c.pre);
        int64_t first = 0, end = 0;
        ASSERT_EQ(control->GetRecordExtents(1, first, end), DREVIK_OK);
        EXPECT_EQ(first, c.first) << "pre " << c.pre;
        EXPECT_EQ(end, c.end) << "pre " << c.pre;
    }
    control->hook = Windows({{-100, 1100}, {-80, 0}, {-120, 1020}}, nullptr);
    int64_t first = 0, end = 0;
    EXPECT_EQ(control->GetRecordExtents(1, first, end), DREVIK_ERR_MEMORY);
}

// The driver-access lock as the engine sees it: granted or timed out, counted.
class CountingDriverLock : public IZTEngineServices {
public:
    // The answer to the next lock request; false plays a wait that timed out.
    bool grant = true;
    std::atomic<int> locks{0}, unlocks{0};
    bool IsHwTimeoutSwitch() const override { return false; }
    // Counts the request whatever the answer, so a transfer that went ahead without the lock can
    // still be seen to have asked for it.
    bool LockDriverAccess() override
    {
        ++locks;
        return grant;
    }
    void UnlockDriverAccess() override { ++unlocks; }
};

TEST_F(BoardTransferTest, TransfersHoldTheDriverLockAndGoAheadWhenItsWaitTimesOut)
{
    Boot(SimText(2, 0));
    Commit(1, 3);
    CountingDriverLock lock;
    ZTSetEngineServices(&lock);
    // Takes the services back out on leaving the test. It is declared after `lock`, so it is
    // destroyed first and the engine does not keep a pointer to a dead object.
    struct Restore {
        ~Restore() { ZTSetEngineServices(nullptr); }
    } restore;
    for (bool grant : {true, false}) {
        SCOPED_TRACE(grant ? "granted" : "timed out");
        lock.grant = grant;
        lock.locks = lock.unlocks = 0;
        // No hook is set, so the queries reach the simulator, and its own call counter shows
        // whether they were really made.
        const uint64_t calls = DrevikSimCallCount("DrevikTransferData");
        control->ComputeCommonWindow(); // one window query per record
        EXPECT_EQ(DrevikSimCallCount("DrevikTransferData"), calls + 3);
        EXPECT_EQ(lock.locks.load(), 3);
        // A lock that was not granted must not be released, or the count of the real lock would go
        // out of balance.
        EXPECT_EQ(lock.unlocks.load(), grant ? 3 : 0);
    }
}

// ---- time stamps ---------------------------------------------------------------------------------

TEST_F(BoardTransferTest, TimeStampsOfEveryRecordAndOnlyForTheRightCount)
{
    // A real capture is needed here, because the stamps are read back from the simulator; the
    // immediate trigger lets it finish without a signal.
    Boot("[simulator]\npace = fast\n[system 1]\ntrigger = immediate\n");
    ASSERT_TRUE(control->AreTimeStampsPresent());
    control->SetRecordCount(4);
    ASSERT_TRUE(control->StartCaptureThread());
    // The completion event is fetched before the capture event is set, so the capture cannot
    // finish before there is something to wait on.
    zt::win::Event done = control->Request(1);
    control->GetCaptureEvent().set();
    ASSERT_TRUE(zt::win::waitOne(done, 10000).isObject(0));
    ASSERT_EQ(control->GetActiveRecordCount(), 4u);
    EXPECT_EQ(control->GetTimeStampCount(), 4u);

    // The fifth element is a guard behind the four stamps.
    uint64_t stamps[5] = {0, 0, 0, 0, 0xABCDEF};
    control->transfers = 0;
    // The count has to match the stamps present. Asking for 3 of 4 is refused before the driver is
    // called, not answered with the first three.
    EXPECT_LT(control->ReadTimeStamps(3, stamps), 0);
    EXPECT_EQ(control->transfers.load(), 0);
    ASSERT_EQ(control->ReadTimeStamps(4, stamps), DREVIK_OK);
    for (uint32_t r = 1; r <= 4; ++r) {
        uint64_t expected = 0;
        // The simulator's own stamp for each record is the reference; record r belongs at index r
        // - 1.
        ASSERT_EQ(DrevikSimStampAt(handle, r, &expected), DREVIK_OK);
        EXPECT_EQ(stamps[r - 1], expected) << "record " << r;
    }
    EXPECT_EQ(stamps[4], 0xABCDEFu);

    // A failed transfer says the board has no time stamps from then on.
    ASSERT_EQ(DrevikSimFailCall("DrevikTransferData", DREVIK_TRANSFER_STAMPS, 1, DREVIK_ERR_MEMORY), DREVIK_OK);
    EXPECT_LT(control->ReadTimeStamps(4, stamps), 0);
    EXPECT_FALSE(control->AreTimeStampsPresent());
    EXPECT_EQ(control->GetTimeStampCount(), 0u);
    EXPECT_EQ(control->ReadTimeStamps(4, stamps), DREVIK_OK); // nothing to do
}

// ---- records -------------------------------------------------------------------------------------

TEST_F(BoardTransferTest, TransferRecordsPlacesRecordAfterRecord)
{
    // Three records are committed, but two are fetched, starting with the second. This shows that
    // record 2 lands at the start of the destination and not at its own position in the capture.
    Boot(SimText(2, 0));
    Commit(1, 3, 2000, 0);
    std::vector<DrevikTransferRequest> log;
    auto image = Pack(std::vector<uint32_t>(2000, 9), 2);
    auto serve = ServeImage(image, 2, 0);
    // The transfers that write (each is asked for its window first).
    control->hook = [&](const DrevikTransferRequest& rq, DrevikTransferResult& rs) {
        if (rq.destination)
            log.push_back(rq);
        return serve(rq, rs);
    };
    std::vector<int32_t> out(3 * 10 + 1, -1);
    // Start 5, 10 samples each, 2 records from record 2, and room for 30 values. Values 0 to 9
    // come from record 2 and 10 to 19 from record 3; out[20] must stay as it was.
    ASSERT_EQ(control->TransferRecords(1, out.data(), 5, 10, 2, 2, 30), DREVIK_OK);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].record, 2u);
    EXPECT_EQ(log[1].record, 3u);
    EXPECT_EQ(log[0].first, 5);
    // The driver is asked for the margin on top of the 10 samples, while the destination receives
    // just the 10.
    EXPECT_EQ(log[0].length, 10 + control->GetTransferMargin());
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(out[i], 9) << i;
    EXPECT_EQ(out[20], -1);

    // More than the destination holds, and an abort request, fail before anything moves.
    log.clear();
    // 3 records of 11 samples need 33 values and the stated room is 30.
    EXPECT_LT(control->TransferRecords(1, out.data(), 0, 11, 3, 1, 30), 0);
    // The next call asks for 3 x 10 = 30 values, which fit, so it is the pending abort that makes
    // it fail.
    control->RequestAbort();
    EXPECT_LT(control->TransferRecords(1, out.data(), 0, 10, 3, 1, 30), 0);
    EXPECT_TRUE(log.empty());
}

// A zoom window's fetch, the decimated overview's and a reader on the user-interface thread may
// read one channel at the same time, all under the control's shared lock, through that channel's
// staging block. The first read is held between the driver's write and its samples' conversion
// until the second one reaches the driver (or a while has passed): each must still get its own
// samples, never the other one's.
TEST_F(BoardTransferTest, ReadsOfOneChannelAtOnceEachGetTheirOwnSamples)
{
    Boot(SimText(2, 0));
    Commit(1, 1, 2000, 0);
    control->SetCommonWindow(2000, 0);
    // Each sample's value is its own position, so a wrong point tells which place in the record it
    // was taken from.
    std::vector<uint32_t> ramp(2000);
    for (uint32_t i = 0; i < ramp.size(); ++i)
        ramp[i] = i;
    auto serve = ServeImage(Pack(ramp, 2), 2, 0);

    // A read: a record window of 50 samples from `first`, or (first < 0) the whole record
    // decimated by 1, which is every sample. Each answers its points; the ramp says which they are.
    struct Read {
        int64_t first;
        std::vector<int32_t> Run(ScriptedControl& c) const
        {
            if (first < 0) {
                std::vector<int32_t> out(2000, -1);
                // Step 1 with method 1 keeps the first sample of each group of one, which is the
                // whole record unchanged.
                EXPECT_EQ(c.TransferDecimated(1, out.data(), 1, 1, 1, 2000), DREVIK_OK);
                return out;
            }
            std::vector<int32_t> out(50, -1);
            EXPECT_EQ(c.GetData(1, first, 50, 1, out.data()), DREVIK_OK);
            return out;
        }
        bool Holds(const std::vector<int32_t>& out) const
        {
            // A whole-record read is marked by first = -1 but starts at sample 0.
            const int64_t from = std::max<int64_t>(first, 0);
            for (size_t i = 0; i < out.size(); ++i)
                if (out[i] != int32_t(from + int64_t(i)))
                    return false;
            return true;
        }
    };
    struct Case {
        const char* name;
        Read held, second;
    };
    const Case cases[] = {
        {"two record windows", {100}, {1000}},
        {"a record window, then the decimated record", {100}, {-1}},
        {"the decimated record, then a record window", {-1}, {1000}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::atomic<int> calls{0};
        // Atomics, because the hook runs on both reading threads while the test's own thread polls
        // them.
        std::atomic<bool> heldWrote{false}, secondCame{false};
        control->hook = [&](const DrevikTransferRequest& rq, DrevikTransferResult& rs) {
            if (!rq.destination)
                return serve(rq, rs); // the window asked before the transfer
            // The counter tells the two reads apart: 0 is the held one, 1 the second. The window
            // questions were answered above and do not disturb the numbering.
            const int n = calls++;
            if (n == 1)
                secondCame = true;
            // The samples are written before the hold begins. A second read that got into the same
            // staging block during the hold would overwrite them, and the first read would then
            // convert the wrong samples.
            const int32_t rc = serve(rq, rs);
            if (n == 0) {
                heldWrote = true;
                // The wait has to be bounded. If the control lets one read at a time use the
                // block, the second cannot reach the driver until this one returns, and an endless
                // wait would deadlock.
                WaitFor([&] { return secondCame.load(); }, 300);
            }
            return rc;
        };
        std::vector<int32_t> heldOut;
        std::thread held([&] { heldOut = k.held.Run(*control); });
        const bool wrote = WaitFor([&] { return heldWrote.load(); });
        // Started after the first read has written, which fixes the order of the two. If that
        // never happened, the second read is left out.
        const std::vector<int32_t> secondOut = wrote ? k.second.Run(*control) : std::vector<int32_t>{0};
        // Joined before the assertion: an early return with the thread still joinable would end
        // the whole program, and `heldOut` may be read only once the thread is done.
        held.join();
        ASSERT_TRUE(wrote);
        EXPECT_TRUE(k.held.Holds(heldOut)) << "first point " << heldOut.front();
        EXPECT_TRUE(k.second.Holds(secondOut)) << "first point " << secondOut.front();
        EXPECT_EQ(calls.load(), 2);
    }
    // The hook refers to flags local to the loop body, which no longer exist, so it is removed.
    control->hook = nullptr;
}

// ---- decimation ----------------------------------------------------------------------------------

constexpr int64_t kDeepLength = 10'000'000;
constexpr int64_t kStep = 21;
// Rounded up: 476,190 full groups cover 9,999,990 samples and the last group has the remaining 10.
constexpr int64_t kPoints = (kDeepLength + kStep - 1) / kStep; // 476,191

std::shared_ptr<std::vector<uint8_t>> NoiseImage(int64_t samples, uint32_t width)
{
    auto image = std::make_shared<std::vector<uint8_t>>(size_t(samples) * width);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (auto& b : *image) {
        // Bytes come from the top of a linear congruential generator's state, because its low bits
        // repeat after short periods.
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        b = uint8_t(x >> 56);
    }
    return image;
}

int64_t RawAt(const std::vector<uint8_t>& image, uint32_t width, bool isUnsigned, int64_t i)
{
    uint32_t v = 0;
    // A copy into the zeroed low bytes avoids an unaligned read and leaves the value unsigned, as
    // a little-endian host lays it out. The casts below bring back the sign: byte 0xFF is 255
    // unsigned and -1 signed.
    std::memcpy(&v, image.data() + i * width, width);
    if (isUnsigned)
        return v;
    if (width == 1)
        return int8_t(v);
    if (width == 2)
        return int16_t(v);
    return int32_t(v);
}

class DecimationTest : public TransferFixture,
                       public ::testing::WithParamInterface<std::tuple<uint32_t, int32_t>> {};

TEST_P(DecimationTest, WholeRecordOracleWithPiecesNotAMultipleOfTheStep)
{
    const auto [width, offset] = GetParam();
    Boot(SimText(width, offset));
    services.pieceSize = 1024 + 100'003 * width; // at most 100,003 samples: 100,003 mod 21 = 17
    Commit(1, 1, 200'000, 0);
    auto image = NoiseImage(kDeepLength, width);
    // The record starts 1234 samples before the trigger, and so does the image. Group 0 has to
    // begin there and not at the trigger.
    const int64_t pre = 1234;
    control->SetCommonWindow(kDeepLength, pre);
    control->hook = ServeImage(image, width, -pre);
    const bool isUnsigned = offset > 0;
    // A piece is bounded by the staging block and by the configured piece size, whichever is
    // smaller, less 1024 spare bytes. It is worked out again here so that the exact number of
    // transfers can be checked below.
    const int64_t piece = (std::min<int64_t>(control->GetStagingBytes(1), services.pieceSize) - 1024) / width;
    ASSERT_NE(piece % kStep, 0) << "pieces must cut the groups";
    const int64_t pieces = (kDeepLength + piece - 1) / piece;

    for (uint32_t method : {0u, 1u}) {
        SCOPED_TRACE("method " + std::to_string(method));
        // Method 0 gives two values for a group, its lowest and its highest; method 1 gives one,
        // its first sample. For this record that is 952,382 or 476,191 values.
        const int64_t values = kPoints * (method == 0 ? 2 : 1);
        std::vector<int32_t> out(size_t(values) + 8, 0x77777777);
        control->transfers = 0;
        ASSERT_EQ(control->TransferDecimated(1, out.data(), 1, kStep, method, values), DREVIK_OK);
        EXPECT_EQ(control->transfers.load(), pieces);
        // Stops after five bad points, since one misplaced sample can spoil hundreds of thousands
        // of them.
        int64_t bad = 0;
        for (int64_t p = 0; p < kPoints && bad < 5; ++p) {
            // The last group is cut at the end of the record: it runs from 9,999,990 to
            // 10,000,000.
            const int64_t a = p * kStep, b = std::min(a + kStep, kDeepLength);
            if (method == 1) {
                if (out[p] != int32_t(RawAt(*image, width, isUnsigned, a) - offset)) {
                    ADD_FAILURE() << "point " << p;
                    ++bad;
                }
                continue;
            }
            // Lowest and highest are found among the raw 64-bit codes, before the offset is taken
            // off and the result cut to 32 bits. Unsigned 4-byte codes above 2^31 would otherwise
            // turn negative and change their order.
            int64_t lo = INT64_MAX, hi = INT64_MIN;
            for (int64_t i = a; i < b; ++i) {
                lo = std::min(lo, RawAt(*image, width, isUnsigned, i));
                hi = std::max(hi, RawAt(*image, width, isUnsigned, i));
            }
            if (out[2 * p] != int32_t(lo - offset) || out[2 * p + 1] != int32_t(hi - offset)) {
                ADD_FAILURE() << "pair " << p << ": " << out[2 * p] << "/" << out[2 * p + 1] << " want " << lo - offset
                              << "/" << hi - offset;
                ++bad;
            }
        }
        for (size_t g = size_t(values); g < out.size(); ++g)
            EXPECT_EQ(out[g], 0x77777777) << "guard " << g - size_t(values);
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, DecimationTest,
                         ::testing::Values(std::make_tuple(1u, 0), std::make_tuple(1u, 3), std::make_tuple(2u, -4),
                                           std::make_tuple(2u, 5), std::make_tuple(4u, 0), std::make_tuple(4u, 7)));

class DecimationDialogTest : public TransferFixture {
protected:
    // A record of `length` samples served in pieces of `piece` samples; every transfer of a piece
    // advances the fake clock by `msPerPiece` (its window's question takes no time).
    void Prepare(int64_t length, int64_t piece, uint64_t msPerPiece)
    {
        Boot(SimText(2, 0));
        // 1024 spare bytes plus 2 bytes for each sample, so that a transfer carries `piece`
        // samples.
        services.pieceSize = 1024 + piece * 2;
        Commit();
        control->SetCommonWindow(length, 0);
        auto serve = ServeImage(NoiseImage(length, 2), 2, 0);
        // The clock moves just when the hook moves it, so delays of many seconds are played
        // through without waiting, and the dialog comes at the same piece on each run.
        control->hook = [this, serve, msPerPiece](const DrevikTransferRequest& rq, DrevikTransferResult& rs) {
            if (rq.destination)
                services.clock += msPerPiece;
            return serve(rq, rs);
        };
        // Two values for each sample, enough for the lowest and highest pairs at any step.
        out.assign(size_t(length) * 2, 0);
    }
    std::vector<int32_t> out;
};

TEST_F(DecimationDialogTest, DialogComesAtTheFirstDuePieceAndProgressOnlyOnRisesAboveTwoPercent)
{
    // 100 pieces of 1 %, 10 ms each, delay 10 s: (100 - k) x 10 k > 10000 first at k = 12.
    Prepare(10000, 100, 10);
    services.abortDelay = 10000;
    int transfersAtShow = -1;
    // Notes how many pieces had been moved when the dialog was asked for. At k = 11 the estimate
    // is 89 x 110 = 9,790, still within the delay; at k = 12 it is 88 x 120 = 10,560.
    services.onShow = [&] { transfersAtShow = control->transfers.load(); };
    ASSERT_EQ(control->TransferDecimated(1, out.data(), 1, 7, 0, int64_t(out.size())), DREVIK_OK);
    EXPECT_EQ(services.showRequests.load(), 1);
    EXPECT_EQ(transfersAtShow, 12);
    // The dialog comes at 12 %. 13 and 14 are rises of 1 and 2 and are not reported; 15 is a rise
    // of 3 and is. So it goes on to 99, after which 100 is a rise of just 1.
    std::vector<int32_t> expected;
    for (int32_t p = 15; p < 100; p += 3)
        expected.push_back(p);
    EXPECT_EQ(services.dialog.Progress(), expected);
    EXPECT_EQ(services.dialog.closes.load(), 1) << "the transfer's end closes the dialog";
    EXPECT_EQ(control->GetAbortDialog().GetTotal(), ZTAbortDialog::kTotalPercent);

    // The window closes: the answers become the control's and the application's.
    control->SetContinuous(true);
    control->OnAbortDialogClosed(true, ZTAbortDialog::kDoNotAskThisMode, 1, control->GetAbortDialogGeneration());
    EXPECT_FALSE(control->IsAbortDialogUp());
    EXPECT_TRUE(control->GetRequestFlags() & IDirectZentravControl::kRequestAbort);
    EXPECT_FALSE(control->IsContinuous());
    EXPECT_TRUE(services.GetNoDialog());
    EXPECT_TRUE(services.GetAlwaysAbort());
}

TEST_F(DecimationDialogTest, AbortRequestedAfterThePiecesSecondEndsWithinOnePiece)
{
    Prepare(100000, 1000, 0);
    auto inner = control->hook;
    control->hook = [this, inner](const DrevikTransferRequest& rq, DrevikTransferResult& rs) {
        // Raises the abort in the middle of a transfer out of 100 pieces. The limit of 3 below
        // allows at most one more piece before the transfer gives up.
        if (control->transfers.load() == 2)
            control->RequestAbort();
        return inner(rq, rs);
    };
    EXPECT_LT(control->TransferDecimated(1, out.data(), 1, 10, 0, int64_t(out.size())), 0);
    EXPECT_LE(control->transfers.load(), 3);
    // The clock stands still in this test, so the dialog never falls due and the abort request
    // alone ends the transfer.
    EXPECT_EQ(services.showRequests.load(), 0);
}

TEST_F(DecimationDialogTest, DoNotAskWithAlwaysAbortAbortsWithoutShowing)
{
    Prepare(100000, 1000, 5);
    services.SetNoDialog(true);
    services.SetAlwaysAbort(true);
    // No delay at all, so the question is due as soon as any time has passed; the remembered
    // answer then takes the dialog's place.
    services.abortDelay = 0;
    ASSERT_TRUE(control->ApplyConfiguration()); // reloads the remembered answers
    EXPECT_LT(control->TransferDecimated(1, out.data(), 1, 10, 0, int64_t(out.size())), 0);
    EXPECT_EQ(services.showRequests.load(), 0);
    EXPECT_LE(control->transfers.load(), 2);

    // Without always-abort the transfer simply runs on, unshown.
    services.SetAlwaysAbort(false);
    ASSERT_TRUE(control->ApplyConfiguration());
    control->transfers = 0;
    EXPECT_EQ(control->TransferDecimated(1, out.data(), 1, 10, 0, int64_t(out.size())), DREVIK_OK);
    // 100000 samples in pieces of 1000: the transfer ran to its end.
    EXPECT_EQ(control->transfers.load(), 100);
    EXPECT_EQ(services.showRequests.load(), 0);
}

TEST_F(DecimationDialogTest, TooSmallADestinationAndTinyPiecesAreSafe)
{
    // 142 full groups of 7 cover 994 samples and a group of 6 follows. One value short of the 286
    // needed is refused before the first transfer.
    Prepare(1000, 1000, 0);
    // The record gives ceil(1000 / 7) = 143 pairs.
    EXPECT_LT(control->TransferDecimated(1, out.data(), 1, 7, 0, 2 * 143 - 1), 0);
    EXPECT_EQ(control->transfers.load(), 0);
    services.pieceSize = 1; // below the spare bytes: one sample per piece
    // The new piece size counts without another commit. Each transfer carries a single sample, so
    // each group of 7 has to be put together across transfers.
    EXPECT_EQ(control->TransferDecimated(1, out.data(), 1, 7, 1, 143), DREVIK_OK);
    EXPECT_EQ(control->transfers.load(), 1000);
}

// ---- conversion alone ----------------------------------------------------------------------------

// The codes at the ends of each width's range, signed and unsigned, through every folding path
// (four points at a time and the rest one by one) and from a block that is not aligned for them,
// into points written through the cache or past it at any alignment: each point is the plain sum
// of its samples minus the offset, modulo 2^32, and nothing beyond the points is written.
TEST(SampleConversion, ExtremeCodesGiveThePlainSumsForEveryWidthOffsetAndFactor)
{
    constexpr int64_t kLength = 4 * 8 * 3 + 5; // three vectors of the widest fold and a short group
    for (uint32_t width : {1u, 2u, 4u}) {
        // Width 4 is written out because shifting a 32-bit 1 by 32 is undefined.
        const uint32_t top = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
        // The code with the sign bit alone. At width 1 the list below is 0, 127, 128, 255, 1, 129,
        // 254: both sides of the signed and of the unsigned limits.
        const uint32_t half = top / 2 + 1;
        const uint32_t codes[] = {0, half - 1, half, top, 1, half + 1, top - 1};
        std::vector<uint32_t> values(kLength);
        // Steps of 5 visit all seven codes in each run of seven, and i / 7 shifts the start of the
        // next run, so the groups do not keep meeting the same codes in the same places.
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = codes[(i * 5 + i / 7) % std::size(codes)];
        auto packed = Pack(values, width);
        // One byte longer, with the samples from index 1 on, so the 2-byte and 4-byte codes start
        // at an odd distance from the block's beginning.
        std::vector<uint8_t> block(packed->size() + 1);
        std::copy(packed->begin(), packed->end(), block.begin() + 1);
        for (int32_t offset : {-4, 0, 3, 32768})
            for (uint32_t factor : {1u, 2u, 4u, 8u, 3u})
                for (ZTPointWrite write : {ZTPointWrite::Cached, ZTPointWrite::PastCache})
                    for (size_t shift : {0, 1, 2, 3}) {
                        SCOPED_TRACE("width " + std::to_string(width) + " offset " + std::to_string(offset) + " f " +
                                     std::to_string(factor) + (write == ZTPointWrite::Cached ? " cached" : " streamed") +
                                     " at +" + std::to_string(shift));
                        // 101 samples: factor 8 gives 12 full groups and one of 5, factor 3 gives
                        // 33 and one of 2, while factors 2 and 4 leave a single sample over.
                        const int64_t points = ZTPointCount(kLength, factor);
                        // Allocated 16-byte aligned: the shifts start the points at each alignment.
                        std::vector<int32_t> out(size_t(points) + 5, 0x5A5A5A5A);
                        ASSERT_TRUE(ZTConvertSamples(block.data() + 1, ZTRawFormat{width, offset}, kLength, factor,
                                                     out.data() + shift, write));
                        EXPECT_EQ(std::vector<int32_t>(out.begin() + long(shift), out.begin() + long(shift) + points),
                                  PlainPoints(values, width, offset, factor));
                        // Checks both sides of the points. The 5 extra elements leave at least 2
                        // behind them even at the largest shift of 3.
                        for (size_t i = 0; i < out.size(); ++i) {
                            if (i < shift || i >= shift + size_t(points)) {
                                EXPECT_EQ(out[i], 0x5A5A5A5A) << "written outside the points at " << i;
                            }
                        }
                    }
    }
}

// ---- the decimator alone -------------------------------------------------------------------------

TEST(Decimator, PiecesOfAnyLengthGiveTheWholeRecordAnswer)
{
    std::vector<int16_t> raw(1000);
    // Values from -1000 to 1000. 7919 and 2001 have no common factor, so the 1000 samples all
    // differ and a sample taken from the wrong place shows.
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = int16_t((i * 7919) % 2001) - 1000;
    const ZTRawFormat format{2, 0};
    for (uint32_t method : {0u, 1u}) {
        // Step 13 over 1000 samples gives 77 groups, the last one of 12 samples: 154 values for
        // method 0 and 77 for method 1. This answer, fed in one call, is the reference for the
        // pieces.
        ZTDecimator whole(format, 13, method, 1000);
        std::vector<int32_t> a(size_t(whole.OutputValues()));
        ASSERT_TRUE(whole.Feed(raw.data(), 1000, a.data()));
        // Pieces shorter than a group, one sample either side of its size, exactly its size, and
        // many groups long. 333 leaves a last piece of one sample.
        for (int64_t piece : {1, 5, 12, 13, 14, 333}) {
            ZTDecimator cut(format, 13, method, 1000);
            std::vector<int32_t> b(a.size() + 1, 42);
            // Each call gets the start of the same output. The decimator keeps its own place in
            // it, as well as the group left open by the piece before, so the pieces have to be fed
            // in order to one object.
            for (int64_t at = 0; at < 1000; at += piece)
                ASSERT_TRUE(cut.Feed(raw.data() + at, std::min<int64_t>(piece, 1000 - at), b.data()));
            EXPECT_EQ(cut.Written(), int64_t(a.size())) << "method " << method << " piece " << piece;
            EXPECT_EQ(std::vector<int32_t>(b.begin(), b.end() - 1), a) << "method " << method << " piece " << piece;
            EXPECT_EQ(b.back(), 42);
        }
    }
}

} // namespace
