/*
 * Keeps a collection of points as one column of positions per kind (type and reference), with a
 * column of values beside it where one common value does not serve, and an order list naming the
 * kind of each point. An index in the collection becomes a rank in its kind's column by counting
 * the points of that kind before it, helped by running counts kept per block. Large columns are
 * mapped straight from the system or cut from an arena the thread has in use. Pieces are filled
 * through a Writer, which must be closed before they are read, and joined by appendAll or by an
 * Assembly. Emptied columns wait in a room per thread, where the next search can take them over.
 */
#include "pointcolumns.h"

#include "scankernels.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace zt::datrell {

namespace {

constexpr std::size_t kPage = std::size_t{4} << 10;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Room this large comes in huge pages: the part of the last one left unwritten is small beside it.
// (A fast signal's per-cycle values in a deep record come to just under 16 MiB a parameter.)
constexpr std::size_t kHugeRoom = std::size_t{4} << 20;

// Rounds up to 2 MiB pages from 4 MiB on and to 4 KiB pages below: 5000 bytes become 8192, 5 MiB
// become 6 MiB. Taking room and freeing it both round here, so the two lengths agree as long as
// the caller names the same byte count.
std::size_t wholePages(std::size_t bytes)
{
    const std::size_t page = bytes >= kHugeRoom ? kHugePage : kPage;
    return (bytes + page - 1) / page * page;
}

// `bytes` (whole huge pages) aligned to huge pages, which the room is asked to use; nullptr when
// the system has no room. With `reserve` false, address space alone, counted against the system's
// memory only as it is written.
char* hugeRoom(std::size_t bytes, bool reserve)
{
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (reserve ? 0 : MAP_NORESERVE);
    // mmap promises alignment to small pages only, so one huge page more is mapped and the surplus
    // cut off at both ends. A base 0.5 MiB past a boundary loses 1.5 MiB in front and 0.5 MiB
    // behind.
    void* mapped = mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    auto* base = static_cast<char*>(mapped);
    const auto at = reinterpret_cast<std::uintptr_t>(base);
    // The outer remainder turns a lead of a whole huge page into 0 when the base is aligned
    // already; all the surplus then lies behind.
    const std::size_t lead = (kHugePage - at % kHugePage) % kHugePage;
    if (lead > 0)
        munmap(base, lead);
    if (kHugePage - lead > 0)
        munmap(base + lead + bytes, kHugePage - lead);
#if defined(MADV_HUGEPAGE)
    // Only a hint: without huge pages the room is the same, in small pages.
    madvise(base + lead, bytes, MADV_HUGEPAGE);
#endif
    return base + lead;
}

// Set for the length of a ColumnArena::Use. Being the thread's own, it does not reach helper
// threads: one of those draws from the arena only under a Use of its own.
thread_local ColumnArena* arenaInUse = nullptr;

} // namespace

// Tries the thread's arena first and maps the room itself otherwise; throws std::bad_alloc when
// the system refuses. The room must go back through freeColumnRoom with the same byte count,
// wherever it came from.
void* columnRoom(std::size_t bytes)
{
    // Mapped on its own, so that it goes back to the system as soon as it is let go of: a deep
    // search's columns are made anew for every capture, and the room of the last one must not
    // stay behind in the allocator's pools.
    const std::size_t whole = wholePages(bytes);
    // An arena with too little left answers nullptr, and the column is mapped on its own below.
    if (arenaInUse)
        if (void* p = arenaInUse->take(whole, whole < kHugeRoom ? kPage : kHugePage))
            return p;
    if (whole < kHugeRoom) {
        void* p = mmap(nullptr, whole, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        return p;
    }
    char* p = hugeRoom(whole, true);
    if (!p)
        throw std::bad_alloc();
    return p;
}

// Takes address space for all the columns to come in one mapping, rounded up to huge pages. It is
// not reserved memory, so a generous estimate costs little until pages are written.
ColumnArena::ColumnArena(std::size_t bytes)
{
    // Without the room the columns come from columnRoom as they would without an arena.
    const std::size_t whole = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    if (whole == 0)
        return;
    next_ = hugeRoom(whole, false);
    end_ = next_ ? next_ + whole : nullptr;
}

// Unmaps just the part not handed out. Columns cut from the arena own their pages, may outlive it
// and are unmapped one by one in freeColumnRoom.
ColumnArena::~ColumnArena()
{
    if (next_ && end_ > next_)
        munmap(next_, static_cast<std::size_t>(end_ - next_));
}

// Remembers the arena in use before, so uses can nest; they have to end in reverse order on the
// thread that began them.
ColumnArena::Use::Use(ColumnArena& arena) : was_(arenaInUse) { arenaInUse = &arena; }
ColumnArena::Use::~Use() { arenaInUse = was_; }

// Cuts the next piece off the front of the arena, under the lock because several threads may draw
// from one arena. Lengths are whole pages, which keeps next_ on a page boundary as munmap demands.
// A request that does not fit changes nothing, so a smaller one may still succeed later.
void* ColumnArena::take(std::size_t whole, std::size_t align)
{
    const std::lock_guard<std::mutex> hold(lock_);
    if (!next_)
        return nullptr;
    const auto from = reinterpret_cast<std::uintptr_t>(next_);
    char* at = next_ + ((align - from % align) % align);
    // The first test guards the second: with at beyond end_ the difference would be negative and
    // turn into a huge unsigned number.
    if (at > end_ || static_cast<std::size_t>(end_ - at) < whole)
        return nullptr;
    // The bit skipped to align is handed to nobody: it goes now.
    if (at > next_)
        munmap(next_, static_cast<std::size_t>(at - next_));
    next_ = at + whole;
    return at;
}

// Serves mapped and arena room alike, since munmap can release any run of whole pages inside a
// larger mapping.
void freeColumnRoom(void* p, std::size_t bytes) noexcept { munmap(p, wholePages(bytes)); }

// ---- One kind's column ------------------------------------------------------------------------------------

void PointColumns::KindColumn::spell() { values_.assign(positions_.size(), common_); }

// Puts a point at rank r of this kind. New neighbours arise on both sides, so what was known about
// equal neighbouring positions is void.
void PointColumns::KindColumn::insert(std::size_t r, double position, double value)
{
    repeats_ = Repeats::Unknown;
    if (values_.empty())
        admit(value);
    // Empty values still mean that the common value holds for the whole column; a slot is needed
    // only if the column has its values spelled out.
    if (!values_.empty())
        values_.insert(values_.begin() + static_cast<std::ptrdiff_t>(r), value);
    positions_.insert(positions_.begin() + static_cast<std::ptrdiff_t>(r), position);
}

// The points on either side of r become neighbours, so repeats are unknown again. A spelled column
// stays spelled even if the values left are all alike.
void PointColumns::KindColumn::erase(std::size_t r)
{
    repeats_ = Repeats::Unknown;
    positions_.erase(positions_.begin() + static_cast<std::ptrdiff_t>(r));
    if (!values_.empty())
        values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(r));
}

void PointColumns::KindColumn::setValue(std::size_t r, double value)
{
    // Writing the common value again costs nothing. A different one first needs a value for each
    // point, made by spell, before the one at r can change.
    if (values_.empty()) {
        if (sameBits(value, common_))
            return;
        spell();
    }
    values_[r] = value;
}

// ---- The collection's columns -----------------------------------------------------------------------------

PointColumns::PointColumns() { std::fill(std::begin(direct_), std::end(direct_), kNoKind); }

// Small types and references go through a table of 16 rows by 8: type 3 with reference 2 is slot
// 26. The unsigned casts send negative numbers past the limits and so to the linear search, as
// with other large ones.
PointColumns::Kind PointColumns::findKind(PointType type, enumRefType ref) const
{
    const auto t = static_cast<std::uint32_t>(type), f = static_cast<std::uint32_t>(ref);
    if (t < 16 && f < 8)
        return direct_[t * 8 + f];
    for (Kind k = 0; k < kinds_.size(); ++k)
        if (kinds_[k].type == type && kinds_[k].ref == ref)
            return k;
    return kNoKind;
}

// Gives an unknown kind the next free number. Columns, order entries and the table all refer to
// kinds by this number, so it must stay as it is while the collection holds points.
PointColumns::Kind PointColumns::kindNumber(PointType type, enumRefType ref)
{
    Kind k = findKind(type, ref);
    if (k != kNoKind)
        return k;
    k = static_cast<Kind>(kinds_.size());
    KindColumn& c = kinds_.emplace_back();
    c.type = type;
    c.ref = ref;
    const auto t = static_cast<std::uint32_t>(type), f = static_cast<std::uint32_t>(ref);
    if (t < 16 && f < 8)
        direct_[t * 8 + f] = k;
    // A byte holds the numbers 0 to 255; the 257th kind gets number 256 and forces the wider order
    // list before any point can carry it.
    if (!wide_ && kinds_.size() > 256)
        makeWide();
    // A new kind has no point before any block counted yet.
    before_.emplace_back(validBlocks_, 0);
    return k;
}

// Moves the order to the wider list and frees the byte list by swapping it with a fresh one, since
// clear alone would keep its room.
void PointColumns::makeWide()
{
    wideOrder_.assign(order_.begin(), order_.end());
    decltype(order_)().swap(order_);
    wide_ = true;
}

std::size_t PointColumns::countIn(Kind k, std::size_t from, std::size_t to) const
{
    std::size_t c = 0;
    if (!wide_) {
        const std::uint8_t* o = order_.data();
        const auto want = static_cast<std::uint8_t>(k);
        for (std::size_t j = from; j < to; ++j)
            c += o[j] == want;
    } else {
        for (std::size_t j = from; j < to; ++j)
            c += wideOrder_[j] == k;
    }
    return c;
}

// Fills before_[k][b], the number of points of kind k ahead of index b * kBlock, up to the given
// block. That index must not lie beyond the collection's end. It writes the counts although it is
// const, so threads reading one collection together must not reach it at the same time.
void PointColumns::countThrough(std::size_t block) const
{
    if (block < validBlocks_)
        return;
    const std::size_t kinds = kinds_.size();
    // After emptyKeepingRoom the kinds are still there but their count lists are gone, so the
    // lists are made again here.
    before_.resize(kinds);
    for (std::vector<std::uint32_t>& v : before_)
        if (v.size() < block + 1)
            v.resize(block + 1);
    if (validBlocks_ == 0) {
        for (std::vector<std::uint32_t>& v : before_)
            v[0] = 0;
        validBlocks_ = 1;
    }
    // One pass over a block counts all kinds together; the totals then build on the block before.
    // With 10 of a kind ahead of block 3 and 4 inside it, block 4 gets 14.
    std::vector<std::uint32_t> in(kinds);
    for (std::size_t b = validBlocks_; b <= block; ++b) {
        std::fill(in.begin(), in.end(), 0);
        for (std::size_t i = (b - 1) * kBlock; i < b * kBlock; ++i)
            ++in[kindAt(i)];
        for (Kind c = 0; c < kinds; ++c)
            before_[c][b] = before_[c][b - 1] + in[c];
    }
    validBlocks_ = block + 1;
}

// The rank a point of kind k at index i has, or would get if inserted there. An index at or past
// the end gives the whole column's size.
std::size_t PointColumns::countBefore(Kind k, std::size_t i) const
{
    const std::size_t n = size();
    if (i >= n)
        return kinds_[k].size();
    const std::size_t b = i / kBlock;
    // Near the end, what lies after i tells as well: a point added just before the last needs no
    // counts of the whole collection.
    if (b >= validBlocks_ && n - i < kBlock)
        return kinds_[k].size() - countIn(k, i, n);
    countThrough(b);
    return before_[k][b] + countIn(k, b * kBlock, i);
}

std::size_t PointColumns::rankAt(std::size_t i) const { return countBefore(kindAt(i), i); }

// The reverse of rankAt: the index in the collection of the r-th point of kind k, counted from 0.
// The collection's size is the answer when the kind has no such point.
std::size_t PointColumns::placeOf(Kind k, std::size_t r) const
{
    if (empty())
        return 0;
    countThrough((size() - 1) / kBlock);
    // For counts 0, 3, 3, 7 and r = 3 the first larger count is the fourth, so the third block is
    // searched, with 3 already seen. The first count is 0 and never exceeds r, so taking one off
    // cannot go below the first block.
    const std::vector<std::uint32_t>& b = before_[k];
    // The last block with at most r of the kind before it holds the r-th.
    const auto block = static_cast<std::size_t>(std::upper_bound(b.begin(), b.end(), static_cast<std::uint32_t>(r)) -
                                                b.begin()) -
                       1;
    std::size_t seen = b[block];
    const std::size_t n = size();
    // The scan is not stopped at the block's end: a rank beyond the kind's points runs on to n.
    for (std::size_t i = block * kBlock; i < n; ++i)
        if (kindAt(i) == k && seen++ == r)
            return i;
    return n;
}

PointValue PointColumns::at(std::size_t i) const
{
    const Kind k = kindAt(i);
    const KindColumn& c = kinds_[k];
    const std::size_t r = countBefore(k, i);
    return PointValue{c.position(r), c.value(r), c.type, c.ref};
}

// An index at or past the end appends. Otherwise the point goes into its column and its kind into
// the order list, and both must happen for ranks to stay true.
void PointColumns::insert(std::size_t i, const PointValue& v)
{
    const Kind k = kindNumber(v.type, v.ref);
    if (i >= size()) {
        append(k, v.position, v.value);
        return;
    }
    kinds_[k].insert(countBefore(k, i), v.position, v.value);
    if (wide_)
        wideOrder_.insert(wideOrder_.begin() + static_cast<std::ptrdiff_t>(i), k);
    else
        order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(i), static_cast<std::uint8_t>(k));
    // Counts for blocks that start after i are now out of date.
    changedAt(i);
}

// Changes the position in place; the point keeps its index, and nothing is sorted. The new
// position may equal a neighbour's or part two that were equal, so repeats are unknown.
void PointColumns::setPosition(std::size_t i, double position)
{
    const Kind k = kindAt(i);
    kinds_[k].positions_[countBefore(k, i)] = position;
    kinds_[k].repeats_ = KindColumn::Repeats::Unknown;
}

void PointColumns::setValue(std::size_t i, double value)
{
    const Kind k = kindAt(i);
    kinds_[k].setValue(countBefore(k, i), value);
}

// Moves the point's position and value to another column while its index in the collection stays.
void PointColumns::setKind(std::size_t i, PointType type, enumRefType ref)
{
    const Kind from = kindAt(i);
    const Kind to = kindNumber(type, ref);
    if (from == to)
        return;
    const std::size_t r = countBefore(from, i);
    const double position = kinds_[from].position(r), value = kinds_[from].value(r);
    // Both ranks are taken before either column changes: near the end countBefore works back from
    // the column's size, which an earlier erase or insert would make wrong.
    const std::size_t r2 = countBefore(to, i);
    kinds_[from].erase(r);
    kinds_[to].insert(r2, position, value);
    if (wide_)
        wideOrder_[i] = to;
    else
        order_[i] = static_cast<std::uint8_t>(to);
    changedAt(i);
}

// Whether neighbours share a position once a column whose neighbours stand as `before` and whose
// last position is `last` has the non-empty column `from` after it.
PointColumns::KindColumn::Repeats PointColumns::joined(KindColumn::Repeats before, double last,
                                                       const KindColumn& from)
{
    using R = KindColumn::Repeats;
    // One known repeat settles it even if the other side is unknown, so this test comes before the
    // one for Unknown.
    if (before == R::Some || from.repeats_ == R::Some)
        return R::Some;
    if (before == R::Unknown || from.repeats_ == R::Unknown)
        return R::Unknown;
    // Neither side has repeats inside, which leaves the pair at the seam: 2.5 followed by 2.5
    // makes Some.
    return last == from.positions_.front() ? R::Some : R::None;
}

// Moves the other collection's points behind ours and leaves it empty. Its kinds may be numbered
// differently, so each number is translated.
void PointColumns::appendAll(PointColumns& other)
{
    // Only without kinds of our own may everything be swapped in; an empty collection that has
    // kinds keeps its numbering.
    if (empty() && kinds_.empty()) {
        swap(other);
        return;
    }
    std::vector<Kind> number(other.kinds_.size());
    // All numbers are settled before the loop below takes references to columns, because adding a
    // kind can move them.
    for (Kind k = 0; k < other.kinds_.size(); ++k)
        number[k] = kindNumber(other.kinds_[k].type, other.kinds_[k].ref);
    for (Kind k = 0; k < other.kinds_.size(); ++k) {
        KindColumn& from = other.kinds_[k];
        KindColumn& to = kinds_[number[k]];
        if (from.positions_.empty())
            continue;
        // An empty column takes over the other's room without a copy.
        if (to.positions_.empty()) {
            to.common_ = from.common_;
            to.repeats_ = from.repeats_;
            to.positions_.swap(from.positions_);
            to.values_.swap(from.values_);
            continue;
        }
        // Joined before the positions are added, while back() is still our last one.
        to.repeats_ = joined(to.repeats_, to.positions_.back(), from);
        // Also before the positions grow, since spell makes one value per position. Three points
        // at 1.0 joined by two at 2.0 become 1, 1, 1, 2, 2.
        if (to.values_.empty() && (!from.values_.empty() || !sameBits(from.common_, to.common_)))
            to.spell();
        if (!to.values_.empty()) {
            if (from.values_.empty())
                to.values_.insert(to.values_.end(), from.positions_.size(), from.common_);
            else
                to.values_.insert(to.values_.end(), from.values_.begin(), from.values_.end());
        }
        to.positions_.insert(to.positions_.end(), from.positions_.begin(), from.positions_.end());
        // Gives each source column's room back at once, so that at most one kind at a time is held
        // twice.
        Column().swap(from.positions_);
        Column().swap(from.values_);
    }
    if (!wide_ && other.wide_)
        makeWide();
    const std::size_t n = other.size();
    if (wide_) {
        wideOrder_.reserve(wideOrder_.size() + n);
        for (std::size_t i = 0; i < n; ++i)
            wideOrder_.push_back(number[other.kindAt(i)]);
    } else {
        bool same = true;
        for (Kind k = 0; k < number.size(); ++k)
            same = same && number[k] == k;
        // With equal numbering the order bytes can be copied as they are. The other list is a byte
        // list too here, as a wide one has made ours wide above.
        if (same) {
            order_.insert(order_.end(), other.order_.begin(), other.order_.end());
        } else {
            order_.reserve(order_.size() + n);
            for (std::size_t i = 0; i < n; ++i)
                order_.push_back(static_cast<std::uint8_t>(number[other.kindAt(i)]));
        }
    }
    other.clear();
}

void PointColumns::appendAll(const std::vector<PointColumns*>& parts)
{
    // Parts whose kinds are numbered as ours, each column one value a point or none, are copied in
    // place on a few threads; any other part one after another.
    bool plain = !wide_;
    for (const PointColumns* p : parts) {
        plain = plain && !p->wide_ && p->kinds_.size() <= kinds_.size();
        for (Kind k = 0; plain && k < p->kinds_.size(); ++k) {
            const KindColumn& from = p->kinds_[k];
            const KindColumn& to = kinds_[k];
            plain = from.type == to.type && from.ref == to.ref;
        }
    }
    if (!plain) {
        for (PointColumns* p : parts)
            appendAll(*p);
        return;
    }
    // Every column with a value a point where any part has one, or where the common values differ.
    std::vector<bool> spelledKinds(kinds_.size());
    for (Kind k = 0; k < kinds_.size(); ++k) {
        KindColumn& to = kinds_[k];
        bool spelled = !to.values_.empty(), any = !to.positions_.empty();
        double common = to.common_;
        for (const PointColumns* p : parts) {
            if (k >= p->kinds_.size() || p->kinds_[k].positions_.empty())
                continue;
            const KindColumn& from = p->kinds_[k];
            // Without points of our own, the first part that has some sets the value the others
            // are compared with.
            if (!any) {
                common = from.common_;
                any = true;
            }
            spelled = spelled || !from.values_.empty() || !sameBits(from.common_, common);
        }
        if (!spelled && to.positions_.empty())
            to.common_ = common;
        if (spelled && to.values_.empty())
            to.spell();
        // Noted apart, because spelling an empty column leaves its values empty and so cannot be
        // told from one that uses the common value.
        spelledKinds[k] = spelled;
    }
    // Where each part's points go.
    struct Offsets {
        std::size_t order = 0;
        std::vector<std::size_t> kind;
    };
    std::vector<Offsets> at(parts.size());
    std::size_t order = size();
    std::vector<std::size_t> kind(kinds_.size());
    for (Kind k = 0; k < kinds_.size(); ++k)
        kind[k] = kinds_[k].positions_.size();
    // Running sums: with 10 points here and parts of 4 and 6, the parts start at 10 and 14 and the
    // total is 20. The same is done per kind.
    for (std::size_t j = 0; j < parts.size(); ++j) {
        at[j].order = order;
        at[j].kind = kind;
        order += parts[j]->size();
        for (Kind k = 0; k < parts[j]->kinds_.size(); ++k)
            kind[k] += parts[j]->kinds_[k].positions_.size();
    }
    // The seams are judged before the columns are resized, while back() still names a real point.
    // Parts without points of a kind are passed over, so the seam is with the last part that had
    // some.
    for (Kind k = 0; k < kinds_.size(); ++k) {
        KindColumn& to = kinds_[k];
        const double* last = to.positions_.empty() ? nullptr : &to.positions_.back();
        for (const PointColumns* p : parts) {
            if (k >= p->kinds_.size() || p->kinds_[k].positions_.empty())
                continue;
            const KindColumn& from = p->kinds_[k];
            to.repeats_ = last ? joined(to.repeats_, *last, from) : from.repeats_;
            last = &from.positions_.back();
        }
    }
    // All lists get their final size before the threads start, as growing one later would move it
    // under a thread that is writing.
    order_.resize(order);
    for (Kind k = 0; k < kinds_.size(); ++k) {
        kinds_[k].positions_.resize(kind[k]);
        if (spelledKinds[k])
            kinds_[k].values_.resize(kind[k]);
    }
    // Each part writes its own stretch of every list, so the threads need no lock.
    scan::runPieces(static_cast<unsigned>(parts.size()), [&](unsigned j) {
        copyIn(*parts[j], at[j].order, at[j].kind.data(), [&](Kind k) { return spelledKinds[k]; });
    });
}

// Copies a part to the given starts in lists that are already large enough, then empties it but
// keeps its room. Order bytes are not translated, so the kinds must be numbered alike. The
// parameter kindAt is the array of starts per kind and hides the method of that name.
template <class Spelled>
void PointColumns::copyIn(PointColumns& part, std::size_t order, const std::size_t* kindAt, Spelled spelled)
{
    // Lengths are in bytes: an order entry is one byte, positions and values are multiplied by the
    // size of a double.
    scan::copyPastCaches(order_.data() + order, part.order_.data(), part.order_.size());
    for (Kind k = 0; k < part.kinds_.size(); ++k) {
        const KindColumn& from = part.kinds_[k];
        KindColumn& to = kinds_[k];
        const std::size_t r = kindAt[k];
        scan::copyPastCaches(to.positions_.data() + r, from.positions_.data(), from.positions_.size() * sizeof(double));
        if (spelled(k)) {
            if (from.values_.empty())
                std::fill_n(to.values_.begin() + static_cast<std::ptrdiff_t>(r), from.positions_.size(), from.common_);
            else
                scan::copyPastCaches(to.values_.data() + r, from.values_.data(), from.values_.size() * sizeof(double));
        }
    }
    part.emptyKeepingRoom();
}

// Prepares an empty collection for parts whose number of points is known only as an upper limit
// per kind. The steps are open, then place for the parts in their order, copy for each of them,
// and close. False means the collection was left as it was.
bool PointColumns::Assembly::open(PointColumns& to, const std::vector<std::size_t>& points)
{
    if (!to.empty() || to.wide_ || to.kinds_.size() > kMostKinds || points.size() != to.kinds_.size())
        return false;
    to_ = &to;
    placed_ = 0;
    orderRoom_ = 0;
    kindRoom_ = points;
    kindPlaced_.assign(points.size(), 0);
    last_.assign(points.size(), 0.0);
    // Sized, not written: the room's pages are touched only where points are copied.
    for (Kind k = 0; k < to.kinds_.size(); ++k) {
        to.kinds_[k].positions_.resize(points[k]);
        to.kinds_[k].values_.clear();
        orderRoom_ += points[k];
    }
    to.order_.resize(orderRoom_);
    return true;
}

// Gives the column values of its own midway. The parts placed so far were told not to write
// values, so their stretch is filled with the common value here.
void PointColumns::Assembly::spell(Kind k)
{
    KindColumn& to = to_->kinds_[k];
    to.values_.resize(kindRoom_[k]);
    std::fill_n(to.values_.begin(), kindPlaced_[k], to.common_);
}

// Reserves a part's stretch without copying it; at then tells copy where to write. Calls must come
// one at a time and in the order of the points.
bool PointColumns::Assembly::place(const PointColumns& part, Place& at)
{
    PointColumns& to = *to_;
    if (part.wide_ || part.kinds_.size() > to.kinds_.size() || placed_ + part.size() > orderRoom_)
        return false;
    // All kinds are checked before anything is changed, so a part that is refused leaves no trace.
    for (Kind k = 0; k < part.kinds_.size(); ++k) {
        const KindColumn& from = part.kinds_[k];
        if (from.type != to.kinds_[k].type || from.ref != to.kinds_[k].ref ||
            kindPlaced_[k] + from.positions_.size() > kindRoom_[k])
            return false;
    }
    for (Kind k = 0; k < part.kinds_.size(); ++k) {
        const KindColumn& from = part.kinds_[k];
        KindColumn& col = to.kinds_[k];
        at.kind[k] = kindPlaced_[k];
        if (!from.positions_.empty()) {
            // Values spelled out as appendAll spells them: where any part has values of its own, or
            // where two parts' common values differ.
            if (kindPlaced_[k] == 0) {
                col.repeats_ = from.repeats_;
                if (from.values_.empty())
                    col.common_ = from.common_;
                else
                    spell(k);
            } else {
                // The seam uses the remembered last position, because the part before may be
                // placed but not copied yet.
                col.repeats_ = joined(col.repeats_, last_[k], from);
                if (col.values_.empty() && (!from.values_.empty() || !sameBits(from.common_, col.common_)))
                    spell(k);
            }
            last_[k] = from.positions_.back();
            kindPlaced_[k] += from.positions_.size();
        }
        // Read after any spelling above, so this part writes its values exactly if the column has
        // them by now.
        at.spelled[k] = !col.values_.empty();
    }
    at.order = placed_;
    placed_ += part.size();
    return true;
}

// Writes inside the part's own stretch alone, so parts placed already can be copied on different
// threads. The part must not have changed since it was placed, and it is empty afterwards.
void PointColumns::Assembly::copy(PointColumns& part, const Place& at) const
{
    to_->copyIn(part, at.order, at.kind, [&](Kind k) { return at.spelled[k]; });
}

// Cuts the lists back from the upper limits to what was placed. It has to follow the last copy,
// since room placed but not copied would count as points.
void PointColumns::Assembly::close()
{
    if (!to_)
        return;
    PointColumns& to = *to_;
    to.order_.resize(placed_);
    for (Kind k = 0; k < to.kinds_.size(); ++k) {
        to.kinds_[k].positions_.resize(kindPlaced_[k]);
        if (!to.kinds_[k].values_.empty())
            to.kinds_[k].values_.resize(kindPlaced_[k]);
    }
    to_ = nullptr;
}

// ---- Writing at the columns' ends ------------------------------------------------------------------------

void PointColumns::Writer::open(PointColumns& c)
{
    if (open_)
        return;
    // There is a fixed number of cursors, one per kind. Kinds are counted here, so they must all
    // have been added before opening.
    if (c.wide_ || c.kinds_.size() > kMostKinds)
        throw std::logic_error("a point writer takes at most eight kinds");
    kinds_ = c.kinds_.size();
    for (Kind k = 0; k < kinds_; ++k)
        openKind(c, k);
    const std::size_t n = c.order_.size();
    // The list is stretched to its full capacity so that points can be written through bare
    // pointers. Until close its size covers unwritten entries and does not tell the number of
    // points.
    c.order_.resize(std::max(c.order_.capacity(), n + kBlock));
    orderAt_ = c.order_.data() + n;
    orderEnd_ = c.order_.data() + c.order_.size();
    open_ = true;
}

// Stretches one column to its capacity and sets the cursor behind its points: 10 points in room
// for 64 leave 54 to write.
void PointColumns::Writer::openKind(PointColumns& c, Kind k)
{
    KindColumn& col = c.kinds_[k];
    Cursor& w = cursors_[k];
    const std::size_t n = col.positions_.size();
    col.positions_.resize(col.positions_.capacity());
    w.at = col.positions_.data() + n;
    w.end = col.positions_.data() + col.positions_.size();
    // A null value pointer marks a column that still lives by its common value.
    w.value = nullptr;
    if (!col.values_.empty()) {
        col.values_.resize(col.positions_.size());
        w.value = col.values_.data() + n;
    }
    w.common = col.common_;
    // NaN equals no position, so the first point of an empty column cannot pass for a repeat.
    w.last = n == 0 ? std::numeric_limits<double>::quiet_NaN() : col.positions_[n - 1];
    w.repeats = false;
}

void PointColumns::Writer::closeKind(PointColumns& c, Kind k)
{
    KindColumn& col = c.kinds_[k];
    Cursor& w = cursors_[k];
    // The cursor alone knows how many points were written, so the count comes from its distance to
    // the column's start.
    const auto n = static_cast<std::size_t>(w.at - col.positions_.data());
    col.positions_.resize(n);
    if (w.value)
        col.values_.resize(n);
    // A repeat seen while writing corrects None; Unknown stays, as the older points were not
    // looked at.
    if (w.repeats && col.repeats_ == KindColumn::Repeats::None)
        col.repeats_ = KindColumn::Repeats::Some;
}

void PointColumns::Writer::close(PointColumns& c)
{
    if (!open_)
        return;
    for (Kind k = 0; k < kinds_; ++k)
        closeKind(c, k);
    c.order_.resize(static_cast<std::size_t>(orderAt_ - c.order_.data()));
    open_ = false;
}

std::size_t PointColumns::Writer::grownRoom(std::size_t n, std::size_t size)
{
    // Past a few pages the room is mapped on its own (see columnRoom) at once. Room of a few
    // hundred KiB comes from the allocator's pool of the thread that grows it, a helper's for
    // a search's pieces, and stays in that pool once let go: the steps of a first search, which
    // starts from no room, would keep tens of MiB there.
    const std::size_t doubled = 2 * n + kBlock;
    if (doubled * size <= (std::size_t{64} << 10))
        return doubled;
    // In elements, not bytes; the division rounds up so that the room reaches kLargeColumnBytes.
    return std::max(doubled, (kLargeColumnBytes + size - 1) / size);
}

void PointColumns::Writer::makeOrderRoom(PointColumns& c)
{
    const auto n = static_cast<std::size_t>(orderAt_ - c.order_.data());
    // Cut to the written entries first, so that growing copies nothing else. The pointers are set
    // anew afterwards because the list may have moved.
    c.order_.resize(n);
    c.order_.reserve(grownRoom(n, 1));
    c.order_.resize(c.order_.capacity());
    orderAt_ = c.order_.data() + n;
    orderEnd_ = c.order_.data() + c.order_.size();
}

// Readies a kind's column for a point its cursor cannot take, for want of room or because the
// value differs from the common one. The column is closed first so that its sizes are true, then
// opened again with new pointers; the point itself is not written here.
void PointColumns::Writer::makeWay(PointColumns& c, Kind k, double value)
{
    closeKind(c, k);
    KindColumn& col = c.kinds_[k];
    if (col.values_.empty())
        col.admit(value);
    const std::size_t n = col.positions_.size();
    if (n == col.positions_.capacity()) {
        const std::size_t room = grownRoom(n, sizeof(double));
        col.positions_.reserve(room);
        // Values get the same room as positions, so openKind can stretch both without another
        // allocation.
        if (!col.values_.empty())
            col.values_.reserve(room);
    }
    openKind(c, k);
}

// Drops the points but keeps the kinds, their numbers and the lists' capacity, which lets the
// columns be filled again under the same numbering.
void PointColumns::emptyKeepingRoom()
{
    for (KindColumn& k : kinds_) {
        k.positions_.clear();
        k.values_.clear();
        k.common_ = 0.0;
        k.repeats_ = KindColumn::Repeats::None;
    }
    order_.clear();
    wideOrder_.clear();
    before_.clear();
    validBlocks_ = 0;
}

namespace {

// What one search leaves for the next on the same thread. The flag given tells whether columns
// holds room that may be taken.
struct SearchRoom {
    PointColumns columns;
    bool given = false;
    std::vector<PointColumns> pieces;
    FoundDensity found;
    std::vector<RankList> ranks;
};

// Whether `room` numbers kinds as `into` does, so that it may stand in for it.
bool numberedAlike(const PointColumns& room, const PointColumns& into)
{
    // The room may have further kinds behind the shared ones; the shared ones must match number by
    // number.
    bool same = room.kindCount() >= into.kindCount();
    for (PointColumns::Kind k = 0; same && k < into.kindCount(); ++k)
        same = room.kind(k).type == into.kind(k).type && room.kind(k).ref == into.kind(k).ref;
    return same;
}

SearchRoom& searchRoom()
{
    // The thread's own: a range gives room and its search takes it on the thread that measures.
    thread_local SearchRoom room;
    return room;
}

} // namespace

// Keeps one set of columns a thread: the set held before moves into old and is freed on return,
// and the caller's columns are left without kinds or room.
void giveSearchRoom(PointColumns&& columns)
{
    PointColumns old;
    SearchRoom& r = searchRoom();
    columns.emptyKeepingRoom();
    old.swap(r.columns);
    r.columns.swap(columns);
    r.given = true;
}

void givePieceRoom(std::vector<PointColumns>&& pieces, const FoundDensity& found)
{
    SearchRoom& r = searchRoom();
    // The pieces are not emptied here and are later handed out as they are, so they must arrive
    // empty, as copyIn leaves them.
    r.pieces.swap(pieces);
    r.found = found;
}

// Can be taken once: the stored density is reset, and a second call answers false until a new one
// is given.
bool takeFoundDensity(FoundDensity& into)
{
    SearchRoom& r = searchRoom();
    into = std::exchange(r.found, FoundDensity{});
    // A search tells every kind at once.
    return into.back().told;
}

void giveRankRoom(std::vector<RankList>&& lists)
{
    for (RankList& l : lists)
        l.clear();
    searchRoom().ranks.swap(lists);
}

bool takeRankRoom(std::vector<RankList>& into)
{
    SearchRoom& r = searchRoom();
    if (r.ranks.empty())
        return false;
    // The caller's former lists land in the store by the swap and are freed by the next line.
    into.swap(r.ranks);
    std::vector<RankList>().swap(r.ranks);
    return true;
}

bool takeSearchRoom(PointColumns& into)
{
    SearchRoom& r = searchRoom();
    if (!r.given)
        return false;
    // Kinds numbered as the search numbers them, or no use.
    if (!numberedAlike(r.columns, into))
        return false;
    into.swap(r.columns);
    r.given = false;
    return true;
}

// Frees what this thread holds. Fresh objects are swapped in because merely emptying the lists
// would keep their memory.
void dropSearchRoom()
{
    SearchRoom& r = searchRoom();
    r.columns.clear();
    r.given = false;
    std::vector<PointColumns>().swap(r.pieces);
    r.found = FoundDensity{};
    std::vector<RankList>().swap(r.ranks);
}

// Adds the pieces numbered like the model to the list; those that differ are freed with the rest
// of the store.
void takePieceRoom(const PointColumns& like, std::vector<PointColumns>& into)
{
    SearchRoom& r = searchRoom();
    for (PointColumns& room : r.pieces)
        if (numberedAlike(room, like)) {
            into.emplace_back();
            into.back().swap(room);
        }
    std::vector<PointColumns>().swap(r.pieces);
}

// Unlike emptyKeepingRoom, this gives up the kinds, their numbering and all the room.
void PointColumns::clear()
{
    PointColumns empty;
    swap(empty);
}

void PointColumns::swap(PointColumns& other) noexcept
{
    kinds_.swap(other.kinds_);
    order_.swap(other.order_);
    wideOrder_.swap(other.wideOrder_);
    std::swap(wide_, other.wide_);
    // The table holds kind numbers, so it has to travel with the kinds it points to.
    std::swap(direct_, other.direct_);
    before_.swap(other.before_);
    std::swap(validBlocks_, other.validBlocks_);
}

// Makes room in the order list alone; how the points will divide among the kinds is not known
// here.
void PointColumns::reserve(std::size_t points)
{
    if (wide_)
        fit(wideOrder_, points);
    else
        fit(order_, points);
}

} // namespace zt::datrell
