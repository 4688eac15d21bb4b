/*
 * Reads and writes signal files: a header, then sample codes of one, two or four bytes from byte
 * 512 on. readHeader turns the header and the caller's selection into a ReadPlan, and readSamples
 * follows that plan; load runs the two in that order around memory obtained through the caller's
 * page functions. Both passes take their sample runs from forEachRun, so the runs checked and the
 * runs read come from one piece of arithmetic. Record mode 1 places its records by board-specific
 * rules that may depend on values stored among the samples. For saving, writeFile plans a header
 * from a sample of the codes, packs them block by block, and starts over with the full span if a
 * code does not fit.
 */
#include "sigfile.h"

#include "win/files.h"

#include "sigformat.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <type_traits>
#include <vector>

namespace zt::datrell::sig {

namespace {

// Sample memory is sized in whole pages of this many bytes, and the padding written after 32-bit
// codes runs up to the same boundary.
constexpr std::int64_t kPage = 4096;
// Samples converted per block, in both directions.
constexpr std::int64_t kBlock = 65536;

// Remainder in 0 .. d - 1 for a positive d, where % would keep the sign of a: floorMod(-3, 10) is
// 7. Distances in a circular sample memory rely on this.
std::int64_t floorMod(std::int64_t a, std::int64_t d)
{
    std::int64_t r = a % d;
    return r < 0 ? r + d : r;
}

// If lo exceeds hi the result is lo, because the max is applied last.
std::int64_t clampTo(std::int64_t v, std::int64_t lo, std::int64_t hi) { return std::max(lo, std::min(v, hi)); }

} // namespace

// ---- Byte sources ----

bool MemorySource::read(std::int64_t offset, void* dst, std::size_t n)
{
    // n is compared with what is left after offset; adding offset and n instead could wrap. A read
    // of zero bytes exactly at the end succeeds.
    if (offset < 0 || static_cast<std::uint64_t>(offset) > size_ || n > size_ - static_cast<std::size_t>(offset))
        return false;
    // memcpy must not be given a null pointer even for zero bytes, so an empty read skips it.
    if (n)
        std::memcpy(dst, data_ + offset, n);
    return true;
}

std::unique_ptr<FileSource> FileSource::open(const std::string& path)
{
    // O_NONBLOCK: a FIFO given as a signal file must be refused, not waited on for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    struct stat st{};
    // Asked of the open descriptor, not of the path, so type and size belong to the very file that
    // will be read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // From here the object owns the descriptor and its destructor closes it. The size is the one
    // at opening; a file that shrinks later shows up as a failed read.
    return std::unique_ptr<FileSource>(new FileSource(fd, static_cast<std::int64_t>(st.st_size)));
}

FileSource::~FileSource() { ::close(fd_); }

// pread may deliver fewer bytes than asked for, so the loop goes on until all n are in. An
// interrupted call is retried; end of file counts as failure, and dst may then be partly filled.
bool FileSource::read(std::int64_t offset, void* dst, std::size_t n)
{
    if (offset < 0)
        return false;
    auto* p = static_cast<std::uint8_t*>(dst);
    while (n > 0) {
        ssize_t got = ::pread(fd_, p, n, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
}

// ---- Record mode 1 layouts ----

namespace {
// The mode bits that choose a layout. Within the low 16 bits the mask drops bits 2 to 6 and bit
// 13, so flags tested on their own, such as 0x08 and 0x20, do not disturb comparisons like mm ==
// 1: mode 0x21 gives 1.
constexpr std::uint32_t masked(const BoardLayout& l) { return l.mode & 0xDF83u; }
constexpr std::int64_t kMaxRecords = 0x1000000;

// Divisor with the floor that short segments get.
std::int64_t atLeast(std::int64_t v, std::int64_t floor) { return v < floor ? floor : v; }
} // namespace

// How many records fit in the memory, or 0 when the layout cannot be used. Each board divides the
// depth by its own spacing, made of the segment plus a gap or raised to a minimum, so short
// segments can yield fewer records than depth / segment.
std::int64_t layoutCount(const BoardLayout& l)
{
    const std::int64_t S = l.segment, D = l.depth;
    const std::uint32_t mm = masked(l);
    const double T = l.intervalNs;
    if (S <= 0 || D <= 0)
        return 0;
    std::int64_t n = 0;
    switch (l.boardType) {
    case 2:
        // A segment of 100 is counted as 256 samples, so a depth of 8192 gives 32 records.
        n = D / atLeast(S + 128, 256);
        if (n > kMaxRecords)
            n = 0x100000;
        break;
    case 14: {
        // Fast sampling adds 4 * k samples to each record: 4 in mode 2 below 40 ns, 8 in mode 1
        // below 20 ns. A segment of 1000 in mode 1 at 10 ns takes 1008. layoutRecord repeats this
        // rule, and the two must be changed together.
        std::int64_t k = (mm == 2 && T < 40) ? 1 : (mm == 1 && T < 20) ? 2 : 0;
        std::int64_t div = S + 4 * k;
        if (mm == 2)
            div = atLeast(div, 128);
        else if (mm == 1)
            div = atLeast(div, 256);
        n = D / div;
        break;
    }
    case 0x8006:
        // For a depth below 8 the dividend is negative; the clamp at the end turns that into 0.
        n = (D - 8) / atLeast(S, 128);
        break;
    case 0x1006: {
        std::int64_t sp = S;
        // Only with flag 0x20 is there a gap between records, and a minimum spacing with it;
        // otherwise they follow each other directly.
        if (l.mode & 0x20) {
            sp = S + (mm == 1 ? 128 : 64);
            sp = atLeast(sp, mm == 1 ? 256 : 128);
        }
        n = D / sp;
        break;
    }
    case 0x102: {
        static constexpr std::int64_t g[4] = {2, 16, 8, 4};
        // mm indexes a table of four, and bits such as 0x80 or 0x100 survive the mask, so this
        // test has to come before the lookup.
        if (mm > 3)
            return 0;
        n = D / (S + g[mm]);
        break;
    }
    case 0x82:
        // Without the stored trigger values the records cannot be placed one after another.
        if (!l.correct)
            return 0;
        n = D / (S + (mm == 1 ? 256 : 128));
        break;
    default:
        n = D / S;
        break;
    }
    // A memory too small for one record ends up as 0, which readHeader rejects.
    return std::max<std::int64_t>(0, std::min(n, kMaxRecords));
}

// Places record n, counted from 1, in sample addresses. n is not compared with layoutCount here;
// readHeader clamps the selection to that count first. The trigger set here is provisional when
// the file has stored trigger values: boardRecord uses it as the address of such a value and then
// lets correctRecord move it.
bool layoutRecord(const BoardLayout& l, std::int64_t n, Record& r)
{
    const std::int64_t S = l.segment, D = l.depth;
    const std::uint32_t mm = masked(l);
    const double T = l.intervalNs;
    if (S <= 0 || D <= 0 || n < 1)
        return false;
    switch (l.boardType) {
    case 2: {
        r.start = (n - 1) * S;
        std::int64_t d = 8;
        // With flag 0x8 the trigger distance follows the interval, for example 4 samples at 10 ns.
        // The exact comparisons can match because readHeader rounds table intervals to a
        // thousandth of a nanosecond.
        if (l.mode & 0x8)
            d = (T == 2 || T == 5) ? 9 : (T == 10 || T == 4) ? 4 : (T == 20 || T == 8) ? 2 : 1;
        r.trigger = r.start + d;
        r.end = floorMod(r.start + S, D) - 1;
        return true;
    }
    case 14: {
        std::int64_t k = (mm == 2 && T < 40) ? 1 : (mm == 1 && T < 20) ? 2 : 0;
        r.start = r.trigger = (n - 1) * (S + 4 * k);
        r.end = r.start + S - 1;
        return true;
    }
    case 0x8006: {
        r.start = (n - 1) * S;
        r.end = r.start + S - 1;
        // The flags win over the interval: 0x20 gives 2 and 0x4 gives 8 whatever the rate. Without
        // them 100 ns gives 8 and 150 ns gives 16. Changing a distance here also changes where the
        // stored trigger value is looked up.
        std::int64_t d = (l.mode & 0x20) ? 2 : (l.mode & 0x4) ? 8 : T < 50 ? 4 : T <= 100 ? 8 : T <= 200 ? 16 : 25;
        r.trigger = r.start + d;
        return true;
    }
    case 0x1006: {
        std::int64_t sp = (l.mode & 0x20) ? S + (mm == 1 ? 128 : 64) : S;
        r.start = (n - 1) * sp;
        r.trigger = r.start + (mm == 1 ? 4 : 0);
        // The last 4 or 8 samples of the spacing do not belong to the record. In mode 2 with flag
        // 0x20 and a segment of 1000, the spacing is 1064 and the record ends 1059 samples after
        // its start.
        r.end = r.start + sp - 1 - (mm == 2 ? 4 : 8);
        return true;
    }
    case 0x102: {
        static constexpr std::int64_t g[4] = {2, 16, 8, 4};
        // Samples a record extends past its segment into the gap g. In mode 1 with a segment of
        // 100 the spacing is 116, so record 2 runs from 116 to 223 and record 3 starts at 232.
        static constexpr std::int64_t h[4] = {0, 8, 4, 2};
        if (mm > 3)
            return false;
        r.start = r.trigger = (n - 1) * (S + g[mm]);
        r.end = r.start + S - 1 + h[mm];
        return true;
    }
    case 0x82:
        if (!l.correct)
            return false;
        // Not a sample position yet: n serves only as the address of the record's stored value.
        // correctRecord computes the real start, trigger and end from it, which is why a file
        // without correction is refused above.
        r.start = r.trigger = n;
        r.end = S - 1;
        return true;
    default:
        r.start = r.trigger = (n - 1) * S;
        r.end = r.start + S - 1;
        return true;
    }
}

// Refines a record that layoutRecord has filled for the same n, using the stored value v. Most
// boards take only its lowest bits and move just the trigger; board 0x82 uses all of v and
// replaces the start and end too. Boards without a case keep the layout's values.
void correctRecord(const BoardLayout& l, std::int64_t n, std::uint16_t v, Record& r)
{
    const std::uint32_t mm = masked(l);
    const double T = l.intervalNs;
    switch (l.boardType) {
    case 14:
        r.trigger = r.start;
        break;
    case 0x8006:
        // Outside mode 2 the lowest bit of v delays the trigger by one sample: v = 3 at 80 ns in
        // mode 1 puts it at start + 1 + 8.
        r.trigger = r.start + (mm == 2 ? 0 : (v & 1)) + (T <= 50 ? 4 : T <= 100 ? 8 : T <= 200 ? 16 : 24);
        break;
    case 0x1006:
        r.trigger = r.start + ((mm & 1) ? (v & 1) : 0);
        if (l.mode & 0x20)
            r.trigger += (mm & 2) ? 32 : 64;
        break;
    case 0x102: {
        // Three bits of v count samples in mode 1; modes 2 and 3 keep only the upper two bits or
        // the top one. For v = 6 the trigger lies 15, 8 or 4 samples after the start in modes 1, 2
        // and 3.
        std::int64_t k = v & 7;
        if (mm == 1)
            r.trigger = r.start + k + 9;
        else if (mm == 2)
            r.trigger = r.start + (k >> 1) + 5;
        else if (mm == 3)
            r.trigger = r.start + (k >> 2) + 3;
        else
            r.trigger = r.trigger + 1;
        break;
    }
    case 0x82: {
        std::int64_t g = mm == 1 ? 256 : 128;
        // v samples precede the trigger, and the spacing includes them. With segment 1000, g = 128
        // and v = 20, record 3 starts at 2 * 1148 = 2296, triggers at 2316 and ends at 3315.
        r.start = (n - 1) * (l.segment + g + v);
        r.trigger = r.start + v;
        r.end = r.trigger + l.segment - 1;
        break;
    }
    default:
        break;
    }
}

namespace {

// The stored value the trigger correction reads at a record's trigger address.
std::uint16_t storedTriggerValue(ByteSource& src, const BoardLayout& l, std::int64_t address)
{
    // Two neighbouring sample addresses then share one stored position: 6 and 7 both read position
    // 3.
    if (l.halveAddress)
        address /= 2;
    // The bound keeps the byte offset below from overflowing. A value that cannot be reached or
    // read counts as 0 and the correction carries on with that; whether the samples themselves are
    // in the file is settled later by runInside.
    if (address < 0 || address > (std::numeric_limits<std::int64_t>::max() - 512) / 4)
        return 0;
    std::uint8_t b[2] = {0, 0};
    if (l.width == 2) {
        if (!src.read(512 + address * 2, b, 2))
            return 0;
        return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    }
    if (l.width == 1) {
        if (!src.read(512 + address, b, 1))
            return 0;
        // The byte is sign-extended, so 0xFF becomes 0xFFFF. Boards that mask out the low bits see
        // no difference.
        return static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(b[0])));
    }
    return 0;
}

// Record n of a record-mode-1 file with its correction applied.
bool boardRecord(ByteSource& src, const BoardLayout& l, std::int64_t n, Record& r)
{
    if (!layoutRecord(l, n, r))
        return false;
    // r.trigger is still the layout's address when it is passed to storedTriggerValue;
    // correctRecord overwrites it only afterwards. Swapping these steps would read the wrong
    // value.
    if (l.correct)
        correctRecord(l, n, storedTriggerValue(src, l, r.trigger), r);
    return true;
}

// Whether samples a .. a + c - 1 lie inside the memory and inside the file's sample area.
bool runInside(const ReadPlan& p, std::int64_t a, std::int64_t c)
{
    // Comparing c with the room left after a avoids forming a + c before it is known to be small.
    // The run must not wrap round the memory; readHeader splits wrapping records into two runs
    // beforehand.
    if (a < 0 || c < 1 || a > p.depth || c > p.depth - a)
        return false;
    const std::int64_t w = p.width;
    if (!p.interleaved)
        return 512 + (a + c) * w <= p.fileSize;
    const std::int64_t b = a + c - 1;
    for (int parity = 0; parity < 2; ++parity) {
        // The highest address of this parity that is not above b: for b = 9 it is 8 for even and 9
        // for odd. Positions grow with the address, so checking the last one covers the rest.
        std::int64_t last = b - ((b - parity) & 1);
        if (last < a)
            continue;
        std::int64_t idx = last / 2;
        bool second = (parity ^ (p.swapHalves ? 1 : 0)) != 0;
        // The first half may reach only up to secondHalf, not to the end of the file, or its codes
        // would be taken from the other half.
        if (second ? p.secondHalf + (idx + 1) * w > p.fileSize : 512 + (idx + 1) * w > p.secondHalf)
            return false;
    }
    return true;
}

// Calls fn(record, address, count) for every run the data pass reads, in order; stops at the first
// false from fn or a record the layout cannot place.
template <class Fn>
bool forEachRun(ByteSource& src, const ReadPlan& p, Fn&& fn)
{
    // Record mode 0 has one record, in two runs if it wraps round the memory; the other modes have
    // one run per record, all of the same size.
    const std::int64_t size = p.desc.size;
    switch (p.recordMode) {
    case 0:
        // A count of zero marks a run that is not used.
        for (int i = 0; i < 2; ++i)
            if (p.runCount[i] > 0 && !fn(0, p.runStart[i], p.runCount[i]))
                return false;
        return true;
    case 2:
        for (std::int64_t k = 0; k < p.desc.records; ++k)
            if (!fn(k, p.firstAddress + k * p.stride, size))
                return false;
        return true;
    default:
        for (std::int64_t k = 0; k < p.desc.records; ++k) {
            Record r;
            // Records are worked out anew on each walk, including the read of the stored trigger
            // value, instead of being kept in the plan. Each run starts the same p.pre samples
            // before its own trigger.
            if (!boardRecord(src, p.layout, p.firstRecord + k, r) || !fn(k, r.trigger - p.pre, size))
                return false;
        }
        return true;
    }
}

// A selection window cut to a record. pre is negative when the window begins after the trigger;
// count is then still at least 1.
struct WindowRange {
    std::int64_t pre = 0; // samples before the trigger
    std::int64_t count = 0;
};

// Cuts the selected window to the record from s to e with its trigger at t, all addresses in a
// circular memory of D samples. For s = 100, t = 150, e = 299 the record has 50 samples before the
// trigger and 150 from it on, so a selection of 80 and 20 gives pre = 50 and count = 70.
WindowRange windowOf(std::int64_t s, std::int64_t t, std::int64_t e, std::int64_t D, const Selection& sel)
{
    std::int64_t pre = floorMod(t - s, D);
    std::int64_t post = floorMod(e - t, D) + 1;
    // The lower bound stops a window that begins far after the trigger at the record's last
    // sample: with post = 150, a sel.pre of -500 becomes -149. The next line then guarantees at
    // least one sample.
    std::int64_t p1 = std::max(std::min<std::int64_t>(sel.pre, pre), 1 - post);
    std::int64_t q1 = std::max(std::min<std::int64_t>(sel.post, post), 1 - p1);
    return {p1, p1 + q1};
}

// Half the input span for a range code. With the top bit set the code holds three decimal digits,
// the lowest counted in twos, and a power of ten: 0x8A80 has digits 500 and factor 10, giving 500
// * 10 / 1000 = 5.
double inputRange(std::uint16_t c)
{
    if (c & 0x8000) {
        static constexpr double pow10[4] = {1, 10, 100, 1000};
        double digits = (c & 7) * 2 + ((c >> 3) & 15) * 10 + ((c >> 7) & 15) * 100;
        return digits * pow10[(c >> 11) & 3] / 1000.0;
    }
    switch (c) {
    case 0:
        return 10;
    case 1:
        return 5;
    case 2:
        return 2;
    case 4:
        return 0.5;
    case 5:
        return 0.2;
    case 6:
        return 0.1;
    // Code 3, like codes without a case, means 1.
    default:
        return 1;
    }
}

// Negative codes carry the factor itself, so -25 means 25; 0 to 7 pick from the table, and larger
// ones fall back to 1. probeCode produces codes by the same rule.
double probeScale(std::int16_t p)
{
    static constexpr double kScale[8] = {1, 10, 20, 50, 100, 200, 500, 1000};
    if (p < 0)
        return -static_cast<double>(p);
    return p <= 7 ? kScale[p] : 1.0;
}

// Picks a board for a header that names none. The tests are in order of precedence: inversion,
// rate, range, then depth. rate and range must already be converted from the numbering of older
// versions, since they are compared with current codes.
std::uint16_t inferBoardType(int rate, std::uint16_t range, std::uint16_t inversion, std::int32_t D)
{
    if (inversion != 0)
        return 512;
    if (rate == 22 || rate == 24)
        return 2048;
    if (rate == 23 || rate == 25 || rate == 26)
        return 1024;
    if (range < 2)
        return 1024;
    switch (D) {
    case 0x4000:
    case 0x10000:
        return 2048;
    case 0x8000:
    case 0x20000:
        return 1024;
    case 0x40000:
    case 0x100000:
    case 0x200000:
    case 0x400000:
    case 0x800000:
        return 512;
    default:
        break;
    }
    // The answer switches back and forth with growing depth, so the order of these limits matters:
    // 100000 lies above 65536 and within 131072 and gives 1024, while 60000 gives 2048.
    if (D <= 16384)
        return 2048;
    if (D <= 32768)
        return 1024;
    if (D <= 65536)
        return 2048;
    if (D <= 131072)
        return 1024;
    if (D <= 8388608)
        return 512;
    return 2048;
}

bool positiveFinite(double v) { return std::isfinite(v) && v > 0; }

} // namespace

// Bytes for records x size 32-bit samples, rounded up to whole pages: 3 records of 1000 need 12000
// bytes and get 12288. Empty when the result cannot be represented.
std::optional<std::int64_t> sampleBytes(std::int32_t records, std::int64_t size)
{
    if (records < 1 || size < 0)
        return std::nullopt;
    // One page is kept in reserve so that the rounding up cannot overflow either. The limit is
    // divided rather than the sizes multiplied, for the same reason.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max() - kPage;
    if (size > kMax / 4 / records)
        return std::nullopt;
    std::int64_t n = static_cast<std::int64_t>(records) * size * 4;
    n = (n + kPage - 1) / kPage * kPage;
    if (static_cast<std::uint64_t>(n) > std::numeric_limits<std::size_t>::max())
        return std::nullopt;
    return n;
}

// Validates the header and works out everything the data pass needs. It fills a local plan and
// hands it over only at the very end, so a failure leaves the caller's plan as it was. The order
// of steps matters: codes are converted before the board is inferred, and width and interval are
// known before the records are placed.
HRESULT readHeader(ByteSource& src, const Selection& sel, ReadPlan& plan)
{
    ReadPlan p;
    std::uint8_t h[kHeaderSize];
    p.fileSize = src.size();
    if (p.fileSize < static_cast<std::int64_t>(kHeaderSize) || !src.read(0, h, kHeaderSize))
        return E_FAIL;
    if (getU16(h, field::Check) != kCheckWord)
        return E_FAIL;
    std::string_view magic = getText(h, field::Magic);
    // Text that fills its whole field is refused, as is a version outside the known list. What
    // remains can be compared by olderThan as plain text, where "ZT V.2.70" sorts before "ZT
    // V.2.80".
    if (magic.size() == field::Magic.width || std::find(kVersions.begin(), kVersions.end(), magic) == kVersions.end())
        return E_FAIL;
    auto olderThan = [&](std::string_view v) { return magic < v; };

    // Bring older headers up to the current meaning of their fields.
    int rate = getU16(h, field::RateCode);
    // Each step converts from one version's numbering to the next, so the steps must stay in this
    // order, and the oldest files pass through all of them. Code 24 goes to 26, then 27, and stays
    // there; code 26 goes to 29, 30 and finally 32.
    if (olderThan("ZT V.2.70")) {
        if (rate == 26)
            rate = 29;
        else if (rate >= 24)
            rate += 2;
        else if (rate >= 20)
            rate += 1;
    }
    if (olderThan("ZT V.2.80") && rate >= 39)
        rate += 1;
    if (olderThan("ZT V.2.85") && rate >= 23)
        rate += 1;
    if (olderThan("ZT V.3.00")) {
        if (rate >= 42)
            rate += 5;
        else if (rate >= 33)
            rate += 3;
        else if (rate >= 30)
            rate += 2;
    }
    const std::uint16_t widthCode = getU16(h, field::WidthCode);
    std::int16_t zeroOffset = getI16(h, field::ZeroOffset);
    std::int16_t fullScale = getI16(h, field::FullScale);
    std::uint16_t bits = getU16(h, field::SampleBits);
    // For these versions the width alone decides zero offset, full scale and bits; whatever those
    // header fields contain is ignored.
    if (olderThan("ZT V.2.70")) {
        if (widthCode != 0) {
            zeroOffset = -1;
            fullScale = 2048;
            bits = 12;
        } else {
            zeroOffset = 127;
            fullScale = 128;
            bits = 8;
        }
    }
    std::uint16_t range = getU16(h, field::RangeCode);
    // Version 1.20 also takes the adjustment that follows, being older than 2.15: code 0 becomes 3
    // and then 4, a half span of 0.5.
    if (magic == "ZT V.1.20")
        range = static_cast<std::uint16_t>(range * 2 + 3);
    if (olderThan("ZT V.2.15") && range > 2)
        range = static_cast<std::uint16_t>(range + 1);
    const std::uint16_t inversion = getU16(h, field::Inversion);
    const std::int32_t depth = getI32(h, field::Depth);
    std::uint16_t board = getU16(h, field::BoardType);
    if (board == 0)
        board = inferBoardType(rate, range, inversion, depth);
    if (bits == 0)
        bits = widthCode != 0 ? 12 : 8;

    Description& d = p.desc;
    float gain = getF32(h, field::Gain);
    if (gain == 0.0f) {
        d.unitsFactor = 1.0;
        d.units = std::string("V"); // move-assigned: GCC 12 misreports a literal assign here (-Wrestrict)
    } else {
        d.unitsFactor = gain;
        d.units = std::string(getText(h, field::Units));
    }

    const double R = inputRange(range);
    // The offset is stored in thousandths of the half span: with R = 5 a value of 100 shifts by
    // 0.5, giving -4.5 to 5.5. headerFor computes the inverse.
    const double offset = getI16(h, field::OffsetPerMille) * R / 1000.0;
    d.min = offset - R;
    d.max = offset + R;
    d.name = std::string(getText(h, field::Name));
    d.comment = std::string(getText(h, field::Comment));
    d.sampleBits = bits;
    const std::int32_t extResolution = getI32(h, field::ExtResolution);
    // A nonzero extended resolution takes precedence over the 16-bit full scale.
    d.resolution = extResolution != 0 ? extResolution : fullScale;
    d.scale = probeScale(getI16(h, field::ProbeCode));
    std::uint32_t timeWord = getU16(h, field::TimeWord);
    // A zero time word sends the reader to the packed field. With its top bit set, three
    // byte-aligned parts are squeezed into a word of 5, 6 and 5 bits, the last one halved: 14, 30
    // and 20 become 14 << 11 | 30 << 5 | 10. Otherwise the word is taken as it is from the middle
    // 16 bits.
    if (timeWord == 0) {
        std::uint32_t t = getU32(h, field::PackedTime);
        if (t & 0x80000000u)
            timeWord = (((t >> 24) & 0x1F) << 11) | (((t >> 16) & 0x3F) << 5) | ((t >> 9) & 0x1F);
        else
            timeWord = (t >> 8) & 0xFFFF;
    }
    d.dateTime = (static_cast<std::uint32_t>(getU16(h, field::DateWord)) << 16) | timeWord;
    // The low 16 bits are a factor that probeCode multiplies in on saving, so 1 is neutral. The
    // two flags above them hold impedance and coupling, and headerFor turns them back into field
    // values.
    d.impedCoupling = 1;
    if (getU16(h, field::Impedance) == 16)
        d.impedCoupling |= 0x20000;
    if (getU16(h, field::Coupling) == 2)
        d.impedCoupling |= 0x10000;

    // Sample interval in nanoseconds; a missing or unusable value falls back to 1000 ns.
    double T = 1000.0;
    if (rate >= 0 && rate < kExternalRateCode) {
        // The rounding matters to layoutRecord, which compares the interval with whole numbers
        // using ==.
        T = std::round(static_cast<double>(kRateTable[static_cast<std::size_t>(rate)]) * 1000.0) / 1000.0;
    } else if (rate == kExternalRateCode) {
        double interval = getF32(h, field::Interval);
        double sampleRate = getF32(h, field::SampleRate);
        // A usable interval wins over the sample rate; a rate of 1e6 per second becomes 1000 ns.
        if (positiveFinite(interval))
            T = interval;
        else if (positiveFinite(sampleRate) && positiveFinite(1e9 / sampleRate))
            T = 1e9 / sampleRate;
    }

    // How the codes are stored.
    if (widthCode != 0 && widthCode != 1 && widthCode != 3)
        return E_FAIL;
    p.width = widthCode + 1;
    const std::uint16_t channelMode = getU16(h, field::ChannelMode);
    p.interleaved = (channelMode & 1) != 0;
    // The extended zero-offset field is the codes' zero offset for 32-bit codes and a full-scale
    // code of 1; for every other file it carries the channel's sample offset.
    const bool extendedZero = static_cast<std::uint16_t>(fullScale) == 1 || widthCode == 3;
    p.zero = extendedZero ? getI32(h, field::ExtZeroOffset) : zeroOffset;
    if (!extendedZero)
        d.sampleOffset = getI32(h, field::ExtZeroOffset);
    // Inversion applies to one-byte codes only. When these are interleaved the zero offset is
    // reduced to 0 .. 255, so a field of -1 acts as 255.
    if (p.width == 1) {
        p.invert = inversion != 0;
        p.swapHalves = inversion == 2 && p.interleaved;
        if (p.interleaved)
            p.zero &= 0xFF;
    }
    // Interleaved files keep even addresses in one half of the sample area and odd ones in the
    // other. A file of 2512 bytes has its second half at 1512.
    p.secondHalf = 512 + (p.fileSize - 512) / 2;

    // Where the records lie.
    if (depth <= 0)
        return E_FAIL;
    const std::int64_t D = depth;
    p.depth = D;
    const std::int64_t s = getI32(h, field::StartAddr);
    const std::int64_t t = getI32(h, field::TrigAddr);
    const std::int64_t e = getI32(h, field::EndAddr);
    // The window applies only if both sides are below kWhole and not both negative; otherwise
    // whole records are taken.
    const bool window = sel.pre < kWhole && sel.post < kWhole && !(sel.pre < 0 && sel.post < 0);
    p.recordMode = getU16(h, field::RecordMode);
    std::int64_t size = 0, pre = 0;
    std::int64_t records = 1;
    switch (p.recordMode) {
    case 0: {
        if (s < 0 || s >= D || e < 0 || e >= D)
            return E_FAIL;
        // Distances from the trigger to both ends, taken round the circular memory. With D = 1000,
        // s = 900, t = 50 and e = 899, 150 samples lie before the trigger and 850 from it on.
        std::int64_t before = floorMod(t - s, D);
        std::int64_t after = floorMod(e - t, D) + 1;
        // The product is negative when the trigger lies outside the record, and plain signed
        // differences are used then. For s = 100, e = 199 and t = 50, before is -50, so the lower
        // bound on off further down is +50 and the window cannot start ahead of address 100.
        // Doubles are used because three 32-bit factors can exceed 64 bits.
        if (static_cast<double>(e - s) * static_cast<double>(e - t) * static_cast<double>(t - s) < 0) {
            before = t - s;
            after = e - t;
        }
        std::int64_t first = s, last = e;
        if (window) {
            WindowRange w = windowOf(s, t, e, D, sel);
            // The window starts pre samples before the trigger. Taking that distance from the start
            // address reduced modulo the depth would misplace windows of a wrapping record.
            std::int64_t off = std::max(std::min(-w.pre, after), -before);
            first = floorMod(t + off, D);
            last = floorMod(first + w.count - 1, D);
            // The window must not run past the end of the record. In a record that wraps, e is a
            // smaller number than addresses ahead of the wrap, so the limit is left out while last
            // is still at or above s.
            if (s < e || last < s)
                last = std::min(last, e);
        }
        bool wraps = last < first;
        if (!wraps) {
            size = last - first + 1;
            p.runStart[0] = first;
            p.runCount[0] = size;
        } else {
            // With D = 1000, first = 900 and last = 49, the runs hold 100 and 50 samples, read in
            // that order.
            size = D - first + last + 1;
            p.runStart[0] = first;
            p.runCount[0] = D - first;
            p.runStart[1] = 0;
            p.runCount[1] = last + 1;
        }
        // How many samples precede the trigger. If the trigger was reached after the wrap, the
        // depth is added back: t = 20 with first = 900 gives 120.
        pre = t - first + ((wraps && t < first) ? D : 0);
        break;
    }
    case 2: {
        // Records of L samples follow one another from address 0, and the trigger address serves
        // as the distance into each record. The selection window has no effect in this mode.
        const std::int64_t L = e - s + 1;
        if (L <= 0)
            return E_FAIL;
        const std::int64_t N = D / L;
        if (N < 1)
            return E_FAIL;
        // The selection is cut to what exists: of 5 records, a request for 10 starting at record 4
        // yields records 4 and 5.
        const std::int64_t first = clampTo(sel.startRecord, 1, N);
        records = clampTo(sel.records, 1, N - first + 1);
        size = L;
        pre = t;
        p.firstAddress = (first - 1) * L;
        p.stride = L;
        break;
    }
    case 1: {
        BoardLayout& l = p.layout;
        l.boardType = board;
        l.segment = static_cast<std::int64_t>(getI32(h, field::PostDepth)) + (t - s);
        l.depth = D;
        const std::uint16_t flags = getU16(h, field::RecordFlags);
        l.mode = channelMode;
        // Bit 4 of the board type decides whether the record flags count at all. Of the boards
        // with a layout of their own, 14, 0x8006 and 0x1006 have it. masked drops both bits added
        // here, so they do not alter the basic mode.
        if ((board & 4) && (flags & 1))
            l.mode |= 0x10;
        if ((board & 4) && flags >= 0x200)
            l.mode |= 0x20;
        l.intervalNs = T;
        l.correct = (getU32(h, field::RecordFlags2) & 8) != 0;
        l.halveAddress = channelMode == 1;
        l.width = p.width;
        if (l.segment <= 0)
            return E_FAIL;
        const std::int64_t N = layoutCount(l);
        if (N < 1)
            return E_FAIL;
        const std::int64_t first = clampTo(sel.startRecord, 1, N);
        records = clampTo(sel.records, 1, N - first + 1);
        std::int64_t minPre = std::numeric_limits<std::int64_t>::max();
        std::int64_t minPost = std::numeric_limits<std::int64_t>::max();
        // Every record is read at the same distance from its trigger, so triggers further apart
        // than the file has sample addresses cannot all be backed by it: stop there rather than
        // walk millions of records a small file claims.
        const std::int64_t addresses = (p.fileSize - 512) / p.width * (p.interleaved ? 2 : 1) + 2;
        std::int64_t lowTrigger = std::numeric_limits<std::int64_t>::max();
        std::int64_t highTrigger = std::numeric_limits<std::int64_t>::min();
        for (std::int64_t n = first; n < first + records; ++n) {
            Record r;
            if (!boardRecord(src, l, n, r))
                return E_FAIL;
            minPre = std::min(minPre, r.trigger - r.start);
            // Includes the trigger sample itself, so minPre + minPost is a whole record's length
            // when the records agree.
            minPost = std::min(minPost, r.end - r.trigger + 1);
            lowTrigger = std::min(lowTrigger, r.trigger);
            highTrigger = std::max(highTrigger, r.trigger);
            if (highTrigger - lowTrigger > addresses)
                return E_FAIL;
        }
        // Every record gives the same number of samples before its trigger: what all of them hold,
        // or fewer when the window asks for fewer.
        pre = minPre;
        std::int64_t limit = std::numeric_limits<std::int64_t>::max();
        if (window) {
            WindowRange w = windowOf(s, t, e, D, sel);
            pre = std::min(pre, w.pre);
            limit = w.count;
        }
        // Keeps a window that starts late from moving past the shortest record: with minPost = 10
        // a pre of -50 becomes -8, leaving two samples unless the window's own limit allows fewer.
        pre = std::max(pre, 2 - minPost);
        size = std::min(pre + minPost, limit);
        p.firstRecord = first;
        p.pre = pre;
        break;
    }
    default:
        return E_FAIL;
    }
    if (size < 1 || records < 1 || records > std::numeric_limits<std::int32_t>::max())
        return E_FAIL;
    d.records = static_cast<std::int32_t>(records);
    d.size = size;
    if (!sampleBytes(d.records, d.size))
        return E_FAIL;
    // Seconds from the trigger to the first sample: 100 samples ahead of it at 1000 ns give
    // -0.0001.
    d.start = -static_cast<double>(pre) * T * 1e-9;
    d.finish = d.start + static_cast<double>(size) * T * 1e-9;
    if (!std::isfinite(d.start) || !std::isfinite(d.finish) || !(d.start < d.finish))
        return E_FAIL;

    // Every run the data pass will read must be in the file.
    if (!forEachRun(src, p, [&](std::int64_t, std::int64_t a, std::int64_t c) { return runInside(p, a, c); }))
        return E_FAIL;
    plan = std::move(p);
    return S_OK;
}

namespace {

// Turns one stored code into a signed sample code. The arithmetic is unsigned so that taking off
// the zero offset wraps instead of overflowing. Inversion flips all 32 bits, which turns a code x
// into -1 - x: 100 becomes -101.
std::int32_t toCode(const ReadPlan& p, const std::uint8_t* b)
{
    std::uint32_t v;
    switch (p.width) {
    case 1:
        v = b[0];
        if (p.invert)
            v = ~v;
        break;
    case 2:
        v = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(b[0] | (b[1] << 8))));
        break;
    default:
        v = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
            (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
        break;
    }
    return static_cast<std::int32_t>(v - static_cast<std::uint32_t>(p.zero));
}

// A block of stored codes of one width into sample codes; the same arithmetic as toCode, in loops
// the compiler can widen. The file's codes are little-endian: on such a machine a 16-bit code is
// loaded whole, which the compiler widens into plain vector loads rather than shuffling bytes (32-bit
// codes are read straight into place there, see readRun).
void toCodes(const ReadPlan& p, const std::uint8_t* b, std::int64_t n, std::int32_t* dst)
{
    const auto zero = static_cast<std::uint32_t>(p.zero);
    constexpr bool little = std::endian::native == std::endian::little;
    switch (p.width) {
    case 1: {
        // XOR with all ones equals the ~ in toCode, and with 0 it changes nothing, so the loop
        // needs no branch.
        const std::uint32_t flip = p.invert ? 0xFFFFFFFFu : 0u;
        for (std::int64_t i = 0; i < n; ++i)
            dst[i] = static_cast<std::int32_t>((static_cast<std::uint32_t>(b[i]) ^ flip) - zero);
        break;
    }
    case 2:
        for (std::int64_t i = 0; i < n; ++i) {
            std::int16_t v;
            if constexpr (little)
                std::memcpy(&v, b + 2 * i, 2);
            else
                v = static_cast<std::int16_t>(b[2 * i] | (b[2 * i + 1] << 8));
            dst[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(v)) - zero);
        }
        break;
    default:
        for (std::int64_t i = 0; i < n; ++i) {
            const std::uint32_t v = static_cast<std::uint32_t>(b[4 * i]) | (static_cast<std::uint32_t>(b[4 * i + 1]) << 8) |
                                    (static_cast<std::uint32_t>(b[4 * i + 2]) << 16) |
                                    (static_cast<std::uint32_t>(b[4 * i + 3]) << 24);
            dst[i] = static_cast<std::int32_t>(v - zero);
        }
        break;
    }
}

// Reads c samples from address a on into dst, at most kBlock at a time. The run must have passed
// runInside, since it is not checked here. The two buffers come from the caller so that their
// storage is reused from run to run.
bool readRun(ByteSource& src, const ReadPlan& p, std::int64_t a, std::int64_t c, std::int32_t* dst,
             std::vector<std::uint8_t>& buf, std::vector<std::uint8_t>& buf2)
{
    const std::int64_t w = p.width;
    while (c > 0) {
        const std::int64_t n = std::min(c, kBlock);
        if (!p.interleaved && w == 4 && std::endian::native == std::endian::little) {
            // Stored as the samples are held: read straight into their place, the offset taken
            // off there, rather than copied through a buffer.
            if (!src.read(512 + a * w, dst, static_cast<std::size_t>(n * w)))
                return false;
            if (const auto zero = static_cast<std::uint32_t>(p.zero); zero != 0)
                for (std::int64_t i = 0; i < n; ++i)
                    dst[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(dst[i]) - zero);
        } else if (!p.interleaved) {
            buf.resize(static_cast<std::size_t>(n * w));
            if (!src.read(512 + a * w, buf.data(), buf.size()))
                return false;
            toCodes(p, buf.data(), n, dst);
        } else {
            const std::int64_t b = a + n - 1;
            std::vector<std::uint8_t>* half[2] = {&buf, &buf2};
            std::int64_t firstIdx[2] = {0, 0};
            for (int parity = 0; parity < 2; ++parity) {
                // First and last address of this parity in the block. For addresses 5 to 8 the
                // even ones are 6 and 8, at positions 3 and 4 of their half, and the odd ones 5
                // and 7, at positions 2 and 3.
                std::int64_t x0 = a + ((parity - a) & 1);
                std::int64_t x1 = b - ((b - parity) & 1);
                // A block of a single sample has no address of the other parity.
                if (x1 < x0)
                    continue;
                firstIdx[parity] = x0 / 2;
                std::int64_t count = x1 / 2 - x0 / 2 + 1;
                bool second = (parity ^ (p.swapHalves ? 1 : 0)) != 0;
                std::int64_t base = second ? p.secondHalf : 512;
                half[parity]->resize(static_cast<std::size_t>(count * w));
                if (!src.read(base + firstIdx[parity] * w, half[parity]->data(), half[parity]->size()))
                    return false;
            }
            for (std::int64_t i = 0; i < n; ++i) {
                std::int64_t x = a + i;
                int parity = static_cast<int>(x & 1);
                // x / 2 is the position within the half; subtracting the first position read gives
                // the place in the buffer. In the block from 5 to 8, address 7 is at 3 - 2 = 1.
                dst[i] = toCode(p, half[parity]->data() + (x / 2 - firstIdx[parity]) * w);
            }
        }
        a += n;
        c -= n;
        dst += n;
    }
    return true;
}

} // namespace

// Writes the runs back to back in record order; dst must hold desc.records x desc.size samples. On
// failure part of it may already be filled.
HRESULT readSamples(ByteSource& src, const ReadPlan& p, std::int32_t* dst)
{
    std::vector<std::uint8_t> buf, buf2;
    std::int64_t done = 0;
    const std::int64_t total = static_cast<std::int64_t>(p.desc.records) * p.desc.size;
    bool ok = forEachRun(src, p, [&](std::int64_t, std::int64_t a, std::int64_t c) {
        // Runs of mode 1 are computed again here from values read from the source, so they are
        // checked again. The comparison with the remaining total keeps the writes inside dst.
        if (c > total - done || !runInside(p, a, c) || !readRun(src, p, a, c, dst + done, buf, buf2))
            return false;
        done += c;
        return true;
    });
    return ok && done == total ? S_OK : E_FAIL;
}

// Reads header and samples in one go. On success the memory passes to out; if the samples cannot
// be read it is released here, and on any failure out stays unchanged.
HRESULT load(ByteSource& src, const Selection& sel, const Pages& pages, Loaded& out)
{
    ReadPlan plan;
    HRESULT hr = readHeader(src, sel, plan);
    if (FAILED(hr))
        return hr;
    const std::optional<std::int64_t> bytes = sampleBytes(plan.desc.records, plan.desc.size);
    if (!bytes)
        return E_FAIL;
    void* memory = pages.commit(static_cast<std::size_t>(*bytes));
    if (!memory)
        return E_OUTOFMEMORY;
    // Backed all at once before the read fills it: page by page inside the read, a deep record's
    // faults cost more than the read itself.
    if (pages.prefault)
        pages.prefault(memory, static_cast<std::size_t>(*bytes));
    hr = readSamples(src, plan, static_cast<std::int32_t*>(memory));
    if (FAILED(hr)) {
        pages.release(memory);
        return hr;
    }
    out.plan = std::move(plan);
    out.memory = memory;
    out.bytes = *bytes;
    return S_OK;
}

// ---- Writing ----

namespace {

// A view into the caller's sample buffer, usable only while that buffer lives. step is larger than
// bytesPerSample when a point holds several samples, and then just the first of each point is
// used.
struct Codes {
    const std::uint8_t* base;
    std::int32_t type;
    std::int64_t bytesPerSample;
    std::int64_t step;   // bytes between two sample positions
    std::int64_t stride; // bytes between two records
};

// The buffer's codes, or nothing when its memory does not hold Records x Size samples.
std::optional<Codes> codesOf(const SaveSource& s)
{
    const std::int64_t bps = s.type == 8 ? 1 : s.type == 32 ? 4 : 2;
    const std::int64_t msc = s.multiSampleCount > 0 ? s.multiSampleCount : 1;
    if (!s.samples || s.size < 1 || s.records < 1)
        return std::nullopt;
    const std::int64_t step = bps * msc;
    // Dividing the limit first shows that size x step x records fits in 64 bits before any of it
    // is multiplied.
    if (s.size > std::numeric_limits<std::int64_t>::max() / step / s.records)
        return std::nullopt;
    const std::int64_t stride = s.size * step;
    if (stride * s.records > s.sampleBytes)
        return std::nullopt;
    return Codes{static_cast<const std::uint8_t*>(s.samples), s.type, bps, step, stride};
}

// Five decimals, so that a span that is only rounding noise counts as zero in headerFor.
double round5(double v) { return std::round(v * 1e5) / 1e5; }

std::uint16_t rangeCode(double span, std::int64_t& multiplier)
{
    // Half the span in thousandths, rounded to the nearest: a span of 10 gives 5000. The cap in
    // the next line keeps the conversion to an integer defined for huge values.
    double mv = std::floor(span * 1000.0 / 2.0 + 0.5);
    std::int64_t r = mv < 1 ? 0 : mv > 4e18 ? 4000000000000000000LL : static_cast<std::int64_t>(mv);
    return halfRangeCode(r, multiplier);
}

// Stores the combined probe factor. The eight factors known to probeScale get codes 0 to 7; others
// are stored negated, so 25 is written as -25 and read back as 25.
std::int16_t probeCode(double scale, std::int64_t multiplier, std::uint32_t impedCoupling)
{
    double ms = std::trunc(static_cast<double>(multiplier) * scale);
    // Converting a double beyond the integer's range is undefined, hence the clamp ahead of the
    // cast.
    std::int64_t v = std::isfinite(ms) ? static_cast<std::int64_t>(std::clamp(ms, -1e15, 1e15)) : 0;
    std::int64_t factor = impedCoupling & 0xFFFF;
    v *= factor == 0 ? 1 : factor;
    switch (v) {
    case 1:
        return 0;
    case 10:
        return 1;
    case 20:
        return 2;
    case 50:
        return 3;
    case 100:
        return 4;
    case 200:
        return 5;
    case 500:
        return 6;
    case 1000:
        return 7;
    default:
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(-static_cast<std::uint64_t>(v)));
    }
}

// Adds no terminator; the bytes after the text stay as the header already has them.
void putText(std::uint8_t* h, Field f, const std::string& text, std::size_t maxLen)
{
    std::size_t n = std::min(text.size(), maxLen);
    std::memcpy(h + f.offset, text.data(), n);
}

} // namespace

namespace {

// Calls f(record, contiguous, base) with the record's samples typed as their storage: the codes
// of a buffer of several samples per point sit `step` bytes apart.
template <class F>
void visitRecords(const SaveSource& s, const Codes& codes, F&& f)
{
    // f gets the record number, the address of its first code and a dummy value. Only the type of
    // that last argument matters: callers recover it with decltype, and so each storage type has
    // its own compiled loop.
    for (std::int64_t r = 0; r < s.records; ++r) {
        const std::uint8_t* base = codes.base + r * codes.stride;
        switch (codes.type) {
        case 8:
            f(r, base, std::uint8_t{});
            break;
        case 12:
        case 16:
            f(r, base, std::int16_t{});
            break;
        default:
            f(r, base, std::int32_t{});
            break;
        }
    }
}

// Buffers hold their samples in the host's order, which the file's (little-endian) must be.
static_assert(std::endian::native == std::endian::little);

template <class S>
inline std::int32_t codeAt(const std::uint8_t* base, std::int64_t step, std::int64_t i)
{
    S v;
    // Copied rather than dereferenced, since the buffer is addressed as bytes and need not be
    // aligned for S.
    std::memcpy(&v, base + i * step, sizeof v);
    // One-byte codes are unsigned with their middle at 128, so 200 becomes 72.
    if constexpr (std::is_same_v<S, std::uint8_t>)
        return static_cast<std::int32_t>(v) - 128;
    else
        return static_cast<std::int32_t>(v);
}

// The smallest and largest code of every record.
void codeSpan(const SaveSource& s, const Codes& codes, std::int64_t& lo, std::int64_t& hi)
{
    std::int32_t a = std::numeric_limits<std::int32_t>::max(), b = std::numeric_limits<std::int32_t>::min();
    visitRecords(s, codes, [&](std::int64_t, const std::uint8_t* base, auto tag) {
        using S = decltype(tag);
        auto scan = [&](std::int64_t step) {
            for (std::int64_t i = 0; i < s.size; ++i) {
                const std::int32_t c = codeAt<S>(base, step, i);
                a = std::min(a, c);
                b = std::max(b, c);
            }
        };
        // A constant step lets the compiler take the usual case in vector registers.
        if (codes.step == static_cast<std::int64_t>(sizeof(S)))
            scan(sizeof(S));
        else
            scan(codes.step);
    });
    lo = a;
    hi = b;
}

// The header for codes that lie in [lo, hi].
HRESULT headerFor(const SaveSource& s, std::int64_t lo, std::int64_t hi, HeaderPlan& out);

} // namespace

// Plans the header from every code in the buffer, so the resulting width and zero offset hold for
// all of them. writeFile turns to this when its quicker plan proved too narrow.
HRESULT buildHeader(const SaveSource& s, HeaderPlan& out)
{
    const std::optional<Codes> codes = codesOf(s);
    if (!codes)
        return E_FAIL;
    std::int64_t lo = 0, hi = 0;
    codeSpan(s, *codes, lo, hi);
    return headerFor(s, lo, hi, out);
}

namespace {

HRESULT headerFor(const SaveSource& s, std::int64_t lo, std::int64_t hi, HeaderPlan& out)
{
    if (s.type != 8 && s.type != 12 && s.type != 16 && s.type != 32)
        return E_FAIL;
    // The size is limited first, which keeps the product that follows within 64 bits. That product
    // is stored in the 32-bit depth field.
    if (s.records < 1 || s.size < 1 || s.size > std::numeric_limits<std::int32_t>::max() ||
        s.size * s.records > std::numeric_limits<std::int32_t>::max())
        return E_FAIL;
    const double T = (s.finish - s.start) / static_cast<double>(s.size);
    if (!positiveFinite(T) || s.resolution == 0 || !std::isfinite(s.min) || !std::isfinite(s.max))
        return E_FAIL;
    // Samples ahead of the trigger: a start of -0.001 s at 1 microsecond per sample gives 1000.
    // The negated range test below also rejects NaN.
    const double hd = std::round(-s.start / T);
    if (!(hd >= INT32_MIN && hd <= INT32_MAX))
        return E_FAIL;
    const std::int64_t trig = static_cast<std::int64_t>(hd);
    const std::optional<Codes> codes = codesOf(s);
    if (!codes)
        return E_FAIL;

    // Extra bits that the probe scale calls for: a scale of 10 gives 4, a scale of 1 gives none.
    const int P = positiveFinite(s.scale) ? static_cast<int>(std::ceil(std::log2(s.scale))) : 0;
    const std::int64_t res = s.resolution < 0 ? -static_cast<std::int64_t>(s.resolution) : s.resolution;
    int width = 1;
    if (s.type == 32) {
        // Bits for the resolution, one for the sign, and the probe bits. A resolution of 2048
        // needs 12 and so two bytes; with a scale of 10 it needs 16, which still fits two.
        int F = static_cast<int>(std::ceil(std::log2(static_cast<double>(res)))) + 1 + P;
        width = F > 16 ? 4 : F > 8 ? 2 : 1;
    }

    // Never wrap a code: move the zero offset, then widen, until every stored code fits.
    auto fits = [&](int w, std::int64_t z) {
        std::int64_t minStored = w == 1 ? 0 : -32768, maxStored = w == 1 ? 255 : 32767;
        return lo + z >= minStored && hi + z <= maxStored;
    };
    std::int32_t zero = 0;
    // Codes from -127 to 128 take offset 127 and codes from -128 to 127 take 128. A span that fits
    // neither moves on to two bytes, where the choice is repeated with -1 and 0.
    if (width == 1) {
        if (fits(1, 127))
            zero = 127;
        else if (fits(1, 128))
            zero = 128;
        else
            width = 2;
    }
    if (width == 2) {
        if (fits(2, -1))
            zero = -1;
        else if (fits(2, 0))
            zero = 0;
        else
            width = 4;
    }
    // Four bytes hold the codes unchanged, so there is nothing to shift.
    if (width == 4)
        zero = 0;

    std::uint16_t fullScale;
    if (width == 4) {
        fullScale = s.type == 8 ? 128 : s.type == 12 ? 2048 : s.type == 16 ? 0x8000 : 1;
    } else {
        int e = s.sampleBits + P - 1;
        // Half of the code range: 12 bits without probe bits give 2048. An exponent that does not
        // fit the 16-bit field is stored as 0.
        fullScale = (e >= 0 && e < 16) ? static_cast<std::uint16_t>(1u << e) : 0;
        if (s.polarity == 0 && s.type == 32)
            fullScale = static_cast<std::uint16_t>(-fullScale);
    }

    const double Tns = T * 1e9;
    int rate = kExternalRateCode;
    // The first table rate within 0.01 percent is taken, so 1000.05 ns matches an entry of 1000.
    // Without a match the external code stays, which makes readHeader use the Interval field.
    for (int i = 0; i < kExternalRateCode; ++i)
        if (std::fabs(static_cast<double>(kRateTable[static_cast<std::size_t>(i)]) - Tns) < Tns * 0.0001) {
            rate = i;
            break;
        }
    std::int64_t multiplier = 1;
    const std::uint16_t range = rangeCode(s.max - s.min, multiplier);
    std::int16_t perMille = 0;
    const double span5 = round5(s.max - s.min);
    if (span5 != 0) {
        // The centre of the range in thousandths of the half span: -4.5 to 5.5 gives 1000 * 1 / 10
        // = 100, which readHeader turns back into the same limits.
        double q = std::trunc(1000.0 * round5(s.min + s.max) / span5);
        perMille = std::isfinite(q) ? static_cast<std::int16_t>(std::clamp(q, -32768.0, 32767.0)) : 0;
    }

    HeaderPlan p;
    std::uint8_t* h = p.header;
    std::memcpy(h, kWriteVersion.data(), kWriteVersion.size());
    for (Field f : {field::Break1, field::Break2, field::Break3}) {
        h[f.offset] = 0x0D;
        h[f.offset + 1] = 0x0A;
    }
    putText(h, field::Name, s.name, 8);
    putText(h, field::Comment, s.comment, 256);
    putU16(h, field::Check, kCheckWord);
    putU16(h, field::RateCode, static_cast<std::uint16_t>(rate));
    // The low bit is clear, so readHeader takes the samples as one sequence and not as two
    // interleaved halves.
    putU16(h, field::ChannelMode, 2);
    putI32(h, field::PostDepth, static_cast<std::int32_t>(s.size - trig));
    putU16(h, field::TrigSlope, (s.trigConfig & 0x80000000u) ? 1 : 2);
    putU16(h, field::TrigSource, static_cast<std::uint16_t>((s.trigConfig >> 24) & 0x7F));
    putU16(h, field::TrigLevel, static_cast<std::uint16_t>((s.trigConfig >> 16) & 0xFF));
    // With the start at 0 and the end at size - 1, readHeader divides this depth by the record
    // length and arrives at the same number of records.
    putI32(h, field::Depth, static_cast<std::int32_t>(s.size * s.records));
    putU16(h, field::RangeCode, range);
    putU16(h, field::Coupling, (s.impedCoupling & 0x10000) ? 2 : 1);
    putU32(h, field::TrigIndex16, static_cast<std::uint32_t>(trig) & 0xFFFF);
    putI32(h, field::StartAddr, 0);
    putI32(h, field::TrigAddr, static_cast<std::int32_t>(trig));
    putI32(h, field::EndAddr, static_cast<std::int32_t>(s.size - 1));
    putU16(h, field::TimeWord, static_cast<std::uint16_t>(s.dateTime));
    putU16(h, field::DateWord, static_cast<std::uint16_t>(s.dateTime >> 16));
    putU16(h, field::Fixed1, 1);
    putU16(h, field::Fixed3, 3);
    putI16(h, field::ProbeCode, probeCode(s.scale, multiplier, s.impedCoupling));
    putU16(h, field::Inversion, 0);
    putU16(h, field::BoardType, static_cast<std::uint16_t>(s.trigConfig));
    putU16(h, field::WidthCode, static_cast<std::uint16_t>(width - 1));
    // Several records are read back as equal pieces from address 0; a single one becomes a run
    // that does not wrap.
    putU16(h, field::RecordMode, s.records > 1 ? 2 : 0);
    putI16(h, field::ZeroOffset, static_cast<std::int16_t>(zero));
    putU16(h, field::FullScale, fullScale);
    putU16(h, field::SampleBits, static_cast<std::uint16_t>(s.sampleBits + P));
    // Moves flag 0x20000 down to the value 16 that readHeader tests for.
    putU16(h, field::Impedance, static_cast<std::uint16_t>((s.impedCoupling >> 13) & 0x10));
    putU16(h, field::Fixed16, 16);
    putF32(h, field::Interval, static_cast<float>(Tns));
    putF32(h, field::SampleRate, static_cast<float>(s.sampleRate));
    putI32(h, field::RecordSize, static_cast<std::int32_t>(s.size));
    // The reader takes the extended zero offset for width 4 and for a full-scale code of 1: it must
    // be exactly what the writer added. Elsewhere the field keeps the sample offset, which a file
    // without probe bits carries so that a reload restores it.
    std::int32_t extZero = 0;
    if (width == 4 || fullScale == 1)
        extZero = zero;
    else if (P == 0)
        extZero = s.sampleOffset;
    putI32(h, field::ExtZeroOffset, extZero);
    // Zero makes the reader use the 16-bit full scale instead, so only 32-bit sources store their
    // signed resolution here.
    putI32(h, field::ExtResolution,
           s.type == 32 ? static_cast<std::int32_t>(s.polarity == 0 ? -res : res) : 0);
    putI32(h, field::RecordCount, s.records);
    putI16(h, field::OffsetPerMille, perMille);
    putF32(h, field::Gain, static_cast<float>(s.unitsFactor));
    putText(h, field::Units, s.units, 4);
    // The packing must use exactly the width and offset stated in the header, so they travel with
    // it.
    p.width = width;
    p.zero = zero;
    out = p;
    return S_OK;
}

} // namespace

// Gives the name the .sig ending: run.wfp becomes run.sig, and run.dat becomes run.dat.sig. The
// comparison is case-sensitive, so RUN.SIG becomes RUN.SIG.sig.
std::string signalFileName(const std::string& requested)
{
    auto endsWith = [&](std::string_view tail) {
        return requested.size() >= tail.size() && requested.compare(requested.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (endsWith(".sig"))
        return requested;
    if (endsWith(".wfp"))
        return requested.substr(0, requested.size() - 4) + ".sig";
    return requested + ".sig";
}

namespace {

// Codes + zero offset, low W bytes of each, little-endian, and the span of the codes packed. A code
// the plan's width cannot hold wraps here; the caller sees it in the span and writes again.
template <int W, class S>
void pack(const std::uint8_t* base, std::int64_t step, std::int64_t n, std::int32_t zero, std::uint8_t* out,
          std::int32_t& lo, std::int32_t& hi)
{
    const auto z = static_cast<std::uint32_t>(zero);
    auto run = [&](std::int64_t stride) {
        // lo and hi only ever widen, so the caller sets them to the extremes first. Local copies
        // are used in the loop because out is a byte pointer that might alias them.
        std::int32_t a = lo, b = hi;
        for (std::int64_t i = 0; i < n; ++i) {
            const std::int32_t c = codeAt<S>(base, stride, i);
            a = std::min(a, c);
            b = std::max(b, c);
            const std::uint32_t v = static_cast<std::uint32_t>(c) + z;
            if constexpr (W == 1) {
                out[i] = static_cast<std::uint8_t>(v);
            } else if constexpr (W == 2) {
                const auto x = static_cast<std::uint16_t>(v);
                std::memcpy(out + i * 2, &x, 2);
            } else {
                std::memcpy(out + i * 4, &v, 4);
            }
        }
        lo = a;
        hi = b;
    };
    // A constant step lets the compiler take the usual case in vector registers.
    if (step == static_cast<std::int64_t>(sizeof(S)))
        run(sizeof(S));
    else
        run(step);
}

// Whether the plan's width and zero offset store every code of [lo, hi] without wrapping.
bool planHolds(const HeaderPlan& hp, std::int64_t lo, std::int64_t hi)
{
    // Uses the same limits as the fits test in headerFor, and the two must agree; otherwise a plan
    // made from every code could still be turned down here.
    if (hp.width == 4)
        return true;
    const std::int64_t minStored = hp.width == 1 ? 0 : -32768, maxStored = hp.width == 1 ? 255 : 32767;
    return lo + hp.zero >= minStored && hi + hp.zero <= maxStored;
}

// The span of a few thousand codes spread evenly over the records. The header for it is the file's
// whenever the whole span fits the same plan, which the codes seldom leave: a clipped signal
// reaches its extremes many times over.
void sampledSpan(const SaveSource& s, const Codes& codes, std::int64_t& lo, std::int64_t& hi)
{
    constexpr std::int64_t kProbes = 4096;
    // The probes are shared among the records: 4 records get 1024 each, so one of 1000000 samples
    // is read at every 976th. With more than 4096 records only the first code of each is looked
    // at.
    const std::int64_t step = std::max<std::int64_t>(1, s.size / std::max<std::int64_t>(1, kProbes / s.records));
    std::int32_t a = std::numeric_limits<std::int32_t>::max(), b = std::numeric_limits<std::int32_t>::min();
    visitRecords(s, codes, [&](std::int64_t, const std::uint8_t* base, auto tag) {
        using S = decltype(tag);
        for (std::int64_t i = 0; i < s.size; i += step) {
            const std::int32_t c = codeAt<S>(base, codes.step, i);
            a = std::min(a, c);
            b = std::max(b, c);
        }
    });
    lo = a;
    hi = b;
}

// Failed ends the save, while Beyond asks writeFile for a second attempt with a wider plan.
enum class Packed { Written, Failed, Beyond };

// Packs and writes the samples block by block, one write per block, finding their span on the way.
// Beyond (nothing more written) at the first block with a code the plan cannot hold.
Packed writeSamples(zt::win::AtomicFileWriter& out, const SaveSource& s, const Codes& codes, const HeaderPlan& hp)
{
    std::vector<std::uint8_t> block;
    const std::int64_t w = hp.width;
    Packed result = Packed::Written;
    visitRecords(s, codes, [&](std::int64_t, const std::uint8_t* base, auto tag) {
        using S = decltype(tag);
        // visitRecords cannot be stopped early; once the result changes, this condition makes the
        // remaining records pass without work.
        for (std::int64_t i0 = 0; i0 < s.size && result == Packed::Written; i0 += kBlock) {
            const std::int64_t n = std::min(kBlock, s.size - i0);
            block.resize(static_cast<std::size_t>(n * w));
            const std::uint8_t* from = base + i0 * codes.step;
            std::int32_t lo = std::numeric_limits<std::int32_t>::max(), hi = std::numeric_limits<std::int32_t>::min();
            if (w == 1)
                pack<1, S>(from, codes.step, n, hp.zero, block.data(), lo, hi);
            else if (w == 2)
                pack<2, S>(from, codes.step, n, hp.zero, block.data(), lo, hi);
            else
                pack<4, S>(from, codes.step, n, hp.zero, block.data(), lo, hi);
            // Tested before the block is written, since its packed codes have already wrapped if
            // the plan does not hold them.
            if (!planHolds(hp, lo, hi))
                result = Packed::Beyond;
            else if (!out.write(block.data(), block.size()))
                result = Packed::Failed;
        }
    });
    if (result != Packed::Written)
        return result;
    // 32-bit codes are the whole sample memory, up to its last page.
    if (w == 4) {
        // 3 records of 1000 samples take 12000 bytes, so 288 zero bytes follow, the same rounding
        // as in sampleBytes.
        const std::int64_t used = s.records * s.size * 4;
        const std::int64_t padding = (used + kPage - 1) / kPage * kPage - used;
        block.assign(static_cast<std::size_t>(padding), 0);
        if (padding > 0 && !out.write(block.data(), block.size()))
            return Packed::Failed;
    }
    return Packed::Written;
}

// Makes one complete attempt with the given plan. An early return skips commit, the step that
// completes the file, and the writer goes out of scope uncommitted.
Packed writeWhole(const std::string& path, const SaveSource& s, const Codes& codes, const HeaderPlan& hp,
                  const WriteOptions& opt)
{
    zt::win::AtomicFileWriter out(path);
    if (opt.failAfterBytes >= 0)
        out.failAfterBytes(opt.failAfterBytes);
    if (!out.write(hp.header, sizeof hp.header))
        return Packed::Failed;
    const Packed p = writeSamples(out, s, codes, hp);
    if (p != Packed::Written)
        return p;
    return out.commit() ? Packed::Written : Packed::Failed;
}

} // namespace

HRESULT writeFile(const std::string& path, const SaveSource& s, const WriteOptions& opt)
{
    const std::optional<Codes> codes = codesOf(s);
    if (!codes || path.empty())
        return E_FAIL;
    // The zero offset and width follow the codes' span, which the packing finds as it goes: the
    // header is planned from a sample of the codes, and only a code beyond that plan (which leaves
    // nothing behind) costs a pass for the whole span and a second writing.
    std::int64_t lo = 0, hi = 0;
    sampledSpan(s, *codes, lo, hi);
    HeaderPlan hp;
    if (FAILED(headerFor(s, lo, hi, hp)))
        return E_FAIL;
    Packed p = writeWhole(path, s, *codes, hp, opt);
    // The new plan covers every code, so a second Beyond cannot occur while the buffer stays the
    // same; the caller must not change it during the save.
    if (p == Packed::Beyond) {
        if (FAILED(buildHeader(s, hp)))
            return E_FAIL;
        p = writeWhole(path, s, *codes, hp, opt);
    }
    return p == Packed::Written ? S_OK : E_FAIL;
}

} // namespace zt::datrell::sig
