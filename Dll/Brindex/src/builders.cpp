// The table builders: they stage each mode (and impedance) on the board to ask for its lists.
#include <algorithm>
#include <cstring>
#include <limits>

#include "brindex.h"
#include "internal.h"
#include "win/pages.h"

using namespace brindex;

namespace {

// Size in bytes of one driver list entry. Byte counts divided by it give entry counts, and
// FillRates lets the driver write straight into the caller's SampleRateEntry array, so the two
// sizes must stay equal.
constexpr uint32_t kEntry = 40;
// Adding 1 to a list capability's id asks about channel 1. The bare id is what GetExtTrigCapsEx
// uses for the external trigger input.
constexpr uint32_t kChannel1Ranges = DREVIK_CAP_INPUT_RANGES + 1;
constexpr uint32_t kChannel1Couplings = DREVIK_CAP_COUPLINGS + 1;

// The staged acquisition block and channel 1's block as they were when a builder started. Once a
// builder has written a block, that block is written back as read, whatever path the builder
// leaves by, so the board is never left in a foreign mode or impedance.
class StagedBlocks {
public:
    explicit StagedBlocks(uint32_t handle) : handle_(handle) {}
    ~StagedBlocks() { Restore(); }
    StagedBlocks(const StagedBlocks&) = delete;
    StagedBlocks& operator=(const StagedBlocks&) = delete;

    // Must succeed before the matching Stage call. Restore writes back whatever this read left in
    // the member, so staging without a good read would put a zeroed block on the board.
    int32_t ReadAcquisitionBlock() { return ReadAcquisition(handle_, acq_); }
    int32_t ReadChannel1Block() { return ReadChannel(handle_, 1, ch1_); }
    const DrevikAcquisitionConfig& acquisition() const { return acq_; }
    const DrevikChannelConfig& channel1() const { return ch1_; }

    int32_t Stage(const DrevikAcquisitionConfig& acq) {
        // Set before the write, so a write that fails is still followed by a write-back.
        acqTouched_ = true;
        return WriteAcquisition(handle_, acq);
    }
    int32_t Stage(const DrevikChannelConfig& ch) {
        ch1Touched_ = true;
        return WriteChannel(handle_, ch);
    }

    // Writes back what was touched; the first failing status, or 0.
    int32_t Restore() {
        // The exported functions call Restore themselves to learn its status, and the destructor
        // calls it again. The flag goes up before the writes, so the blocks go back once and a
        // failed write-back is not retried.
        if (restored_) return 0;
        restored_ = true;
        int32_t rc = 0;
        if (acqTouched_) rc = WriteAcquisition(handle_, acq_);
        if (ch1Touched_) {
            const int32_t r = WriteChannel(handle_, ch1_);
            // The acquisition status wins when both writes fail, but channel 1 is written back
            // even if the acquisition write failed.
            if (rc >= 0 && r < 0) rc = r;
        }
        return rc < 0 ? rc : 0;
    }

private:
    uint32_t handle_;
    DrevikAcquisitionConfig acq_{};
    DrevikChannelConfig ch1_{};
    bool acqTouched_ = false;
    bool ch1Touched_ = false;
    bool restored_ = false;
};

// A working list of range entries in whole pages, released on every path.
class RangeList {
public:
    RangeList() = default;
    ~RangeList() {
        if (entries_) zt::win::releasePages(entries_);
    }
    RangeList(const RangeList&) = delete;
    RangeList& operator=(const RangeList&) = delete;

    // Asks channel 1's ranges at the impedance: 1, a driver status, or -9 when no room.
    int32_t Ask(uint32_t handle, StagedBlocks& staged, uint32_t impedance) {
        DrevikChannelConfig ch = staged.channel1();
        ch.impedance = impedance;
        int32_t rc = staged.Stage(ch);
        if (rc < 0) return rc;
        uint32_t size = 0;
        rc = QuerySize(handle, kChannel1Ranges, size);
        if (rc < 0) return rc;
        // Not an error: the other impedance may still offer ranges, and BuildRanges merges an
        // empty list like any other.
        if (size == 0) return 1; // nothing offered at this impedance
        entries_ = static_cast<DrevikRangeEntry*>(zt::win::commitPages(size));
        if (!entries_) return DREVIK_ERR_MEMORY;
        uint32_t got = 0;
        rc = QueryInto(handle, kChannel1Ranges, entries_, size, got);
        if (rc < 0) return rc;
        // Counts the bytes of the second answer, not the size asked first, so a list that shrank
        // between the two calls exposes no unfilled entries.
        count_ = got / kEntry; // whole entries only
        return 1;
    }

    uint32_t size() const { return count_; }
    const DrevikRangeEntry& operator[](uint32_t i) const { return entries_[i]; }
    bool Holds(uint32_t mv) const {
        for (uint32_t i = 0; i < count_; ++i)
            if (entries_[i].millivolts == mv) return true;
        return false;
    }

private:
    DrevikRangeEntry* entries_ = nullptr;
    uint32_t count_ = 0;
};

// Byte room for n entries, as the driver's u32 size word can say it.
uint32_t RoomBytes(uint64_t n) {
    // Keeps the product within 32 bits: the cap is 107374182 entries, or 4294967280 bytes. Without
    // it a huge count would wrap to a small size.
    const uint64_t cap = std::numeric_limits<uint32_t>::max() / kEntry;
    return static_cast<uint32_t>(std::min<uint64_t>(n, cap) * kEntry);
}

template <class Element>
void ReleaseEntries(Element& e) {
    zt::win::releasePages(e.entries);
    e.entries = nullptr;
    e.count = 0;
}

// Fill pass of one rate element; false when the board could not be asked.
bool FillRates(uint32_t handle, StagedBlocks& staged, _SampleRateTable& e, bool externalClock) {
    DrevikAcquisitionConfig acq = staged.acquisition();
    acq.mode = e.mode;
    if (staged.Stage(acq) < 0) return false;
    const uint32_t extra = externalClock ? 1 : 0;
    // Also keeps the subtraction below from wrapping when count is 0 and an external clock is
    // present.
    if (e.count < extra) return true; // no room reserved, nothing to fill
    const uint32_t room = e.count - extra;
    uint32_t n = 0;
    if (room > 0) {
        uint32_t got = 0;
        if (QueryInto(handle, DREVIK_CAP_SAMPLE_RATES, e.entries, RoomBytes(room), got) < 0) return false;
        n = std::min(got / kEntry, room);
    }
    if (externalClock) {
        SampleRateEntry& x = e.entries[n];
        x.rate = -1;
        // Clearing all 32 bytes first supplies the terminator, since the copy below brings only
        // the six letters.
        std::memset(x.text, 0, sizeof x.text);
        std::memcpy(x.text, "ExtClk", 6);
    }
    e.count = n + extra;
    return true;
}

// The flag word of a merged range entry.
uint32_t RangeFlags(uint32_t driverFlags, uint32_t channelFlags, uint32_t boardType, bool dc, bool ac) {
    if ((channelFlags & 0x8) && (boardType == 2 || boardType == 0x8002)) return 0x50;
    uint32_t w = 0xFFFF;
    if (!(driverFlags & DREVIK_RANGE_AT_50OHM)) w &= ~0xF0F0u;
    if (!(driverFlags & DREVIK_RANGE_AT_1MOHM)) w &= ~0x0F0Fu;
    if (!(channelFlags & 0x4)) w &= ~0xFF00u;
    if (!dc) w &= 0xAAAAAAAAu;
    if (!ac) w &= 0x55555555u;
    return w;
}

// One range element: 1 or a status.
int32_t BuildRanges(uint32_t handle, StagedBlocks& staged, _InputRangeTable& e, bool countPass) {
    if (!countPass && !e.entries) return -22;
    // Each element starts from the block as first read, so nothing staged for an earlier element
    // carries over.
    DrevikAcquisitionConfig acq = staged.acquisition();
    acq.mode = e.mode;
    int32_t rc = staged.Stage(acq);
    if (rc < 0) return rc;
    RangeList at50, at1M;
    if ((rc = at50.Ask(handle, staged, 50)) < 0) return rc;
    if ((rc = at1M.Ask(handle, staged, 1000000)) < 0) return rc;
    // On equal sizes the 50 Ohm list counts as the longer one. A range found in both lists keeps
    // the longer list's text.
    const RangeList& longer = at1M.size() > at50.size() ? at1M : at50;
    const RangeList& shorter = &longer == &at50 ? at1M : at50;

    if (countPass) {
        // With 4000, 2000 and 400 in one list and 2000 and 10000 in the other, the count is 3 + 1
        // = 4. A value repeated within the shorter list is counted each time but merged when
        // filling, so the fill pass may end with fewer.
        uint32_t count = longer.size();
        for (uint32_t i = 0; i < shorter.size(); ++i)
            if (!longer.Holds(shorter[i].millivolts)) ++count;
        e.count = count;
        return 1;
    }

    // Never more entries than the caller reserved, whatever the board answers now.
    const uint32_t room = e.count;
    uint32_t n = 0;
    for (uint32_t i = 0; i < longer.size() && n < room; ++i, ++n) {
        e.entries[n].millivolts = longer[i].millivolts;
        std::memcpy(e.entries[n].text, longer[i].text, sizeof e.entries[n].text);
        e.entries[n].flags = longer[i].flags;
    }
    for (uint32_t i = 0; i < shorter.size(); ++i) {
        InputRangeEntry* same = std::find_if(e.entries, e.entries + n, [&](const InputRangeEntry& x) {
            return x.millivolts == shorter[i].millivolts;
        });
        if (same != e.entries + n) {
            // The driver flags of both lists must be joined here, because RangeFlags later keeps
            // the 50 Ohm or 1 MOhm bits only if the matching driver flag is set.
            same->flags |= shorter[i].flags;
        } else if (n < room) {
            e.entries[n].millivolts = shorter[i].millivolts;
            std::memcpy(e.entries[n].text, shorter[i].text, sizeof e.entries[n].text);
            e.entries[n].flags = shorter[i].flags;
            ++n;
        }
    }
    // Largest span first. The appended entries of the shorter list sit at the end until now, so
    // 4000, 2000, 400, 10000 becomes 10000, 4000, 2000, 400.
    std::stable_sort(e.entries, e.entries + n,
                     [](const InputRangeEntry& a, const InputRangeEntry& b) { return a.millivolts > b.millivolts; });
    e.count = n;

    uint32_t codes[2];
    // Asked while the element's mode and 1 MOhm, the impedance staged last, are still on the
    // board.
    int32_t codeCount = QueryValues(handle, kChannel1Couplings, codes, 2);
    if (codeCount < 0) {
        codes[0] = 1; // a board that cannot say couples DC
        codeCount = 1;
    }
    bool dc = false, ac = false;
    for (int32_t i = 0; i < codeCount; ++i) {
        dc = dc || codes[i] == 1;
        ac = ac || (codes[i] & 0x2) != 0;
    }
    uint32_t channelFlags = 0;
    if ((rc = QueryU32(handle, DREVIK_CAP_CHANNEL_FLAGS, channelFlags)) < 0) return rc;
    DrevikSystemInfo info;
    if ((rc = ReadSystemInfo(handle, info)) < 0) return rc;
    // Replaces the driver's flags in place, so it has to run once and after the merge.
    for (uint32_t i = 0; i < n; ++i)
        e.entries[i].flags = RangeFlags(e.entries[i].flags, channelFlags, info.boardType, dc, ac);
    return 1;
}

} // namespace

int32_t GetSRTable(uint32_t h, std::vector<_SampleRateTable>& table, bool countPass) {
    DrevikSystemInfo info;
    // If the system information cannot be read, an external clock is assumed, and the table gets
    // its extra entry.
    const bool externalClock = ReadSystemInfo(h, info) < 0 ? true : ExternalClockFromInfo(h, info);
    StagedBlocks staged(h);
    int32_t rc = staged.ReadAcquisitionBlock();
    if (rc < 0) return rc;
    int32_t result = 1;
    for (_SampleRateTable& e : table) {
        if (countPass) {
            DrevikAcquisitionConfig acq = staged.acquisition();
            acq.mode = e.mode;
            uint32_t size = 0;
            // A mode the board refuses gets count 0 and the loop goes on, so one refusal does not
            // cost the other modes their counts.
            if (staged.Stage(acq) < 0 || QuerySize(h, DREVIK_CAP_SAMPLE_RATES, size) < 0) {
                e.count = 0;
                continue;
            }
            // An answer of 400 bytes gives 10 rates, or 11 entries with the external clock.
            // FillRates relies on that extra place.
            e.count = size / kEntry + (externalClock ? 1 : 0);
            continue;
        }
        if (!e.entries) {
            result = -22;
            break;
        }
        // A failed element is emptied and the remaining ones are still filled. The function can
        // therefore return 1 with some arrays null, and callers must check each element.
        if (!FillRates(h, staged, e, externalClock)) ReleaseEntries(e);
    }
    // Restored explicitly so that a failed write-back reaches the caller, though an error from the
    // loop takes precedence.
    rc = staged.Restore();
    if (result < 0) return result;
    return rc < 0 ? rc : 1;
}

int32_t GetRangeTable(uint32_t h, std::vector<_InputRangeTable>& table, bool countPass) {
    StagedBlocks staged(h);
    int32_t rc = staged.ReadAcquisitionBlock();
    if (rc < 0) return rc;
    if ((rc = staged.ReadChannel1Block()) < 0) return rc;
    int32_t result = 1;
    for (_InputRangeTable& e : table) {
        result = BuildRanges(h, staged, e, countPass);
        if (result >= 0) continue;
        if (countPass) e.count = 0;
        else if (e.entries) ReleaseEntries(e);
        // Unlike GetSRTable, the first failure ends the loop. Earlier elements keep their results,
        // and later ones are left as the caller passed them, arrays included.
        break;
    }
    rc = staged.Restore();
    if (result < 0) return result;
    return rc < 0 ? rc : 1;
}

int32_t GetSkipCountTable(uint32_t h, std::vector<_SkipCountTable>& table) {
    DrevikSystemInfo info;
    int32_t rc = ReadSystemInfo(h, info);
    if (rc < 0) return rc;
    StagedBlocks staged(h);
    if ((rc = staged.ReadAcquisitionBlock()) < 0) return rc;
    const uint32_t type = info.boardType;
    for (_SkipCountTable& e : table) {
        // Legacy boards are answered from the table with nothing staged, so Restore has nothing to
        // write for them.
        if (IsLegacy(type)) {
            e.skipCount = LegacySkipCount(type, e.mode, info.optionFlags);
            continue;
        }
        DrevikAcquisitionConfig acq = staged.acquisition();
        acq.mode = e.mode;
        acq.externalClock = 1000000; // the board answers the skip count of its external clock
        // When staging or the query below fails, skipCount keeps the value the caller put there,
        // so callers should preset it.
        if (staged.Stage(acq) < 0) continue;
        uint32_t skip = 0;
        if (QueryU32(h, DREVIK_CAP_SKIP_COUNT, skip) >= 0) e.skipCount = skip;
    }
    rc = staged.Restore();
    return rc < 0 ? rc : 1;
}
