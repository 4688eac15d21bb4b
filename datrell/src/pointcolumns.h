#pragma once
// The points of a collection, held column by column: each point's kind (an exact type and reference)
// in collection order, one byte a point, and each kind's positions and values in the order its
// points come. A crossing search of a fast signal in a deep record makes tens of millions of points:
// a measurement walks one kind's positions straight through, and most kinds' values are the one
// level their points cross, kept once.
#include "vornenums.h"

#include <cstddef>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace zt::datrell {

// Values compare as stored: -0.0 is not 0.0, and a NaN keeps its bits.
inline bool sameBits(double a, double b)
{
    std::uint64_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

// What a point holds, as a plain value.
struct PointValue {
    double position = 0.0;
    double value = 0.0;
    PointType type = static_cast<PointType>(0);
    enumRefType ref = rtNone;
};

class PointColumns;
// The columns a collection let go of for a new search (see CVornPoints::GiveRoom), kept for that
// search's points: given and taken on the one thread that searches, so that a search another
// thread runs at the same time (another channel's) neither takes nor drops it.
void giveSearchRoom(PointColumns&& columns);
// Swaps the room given into `into`, whose kinds it numbers alike; false, `into` as it was, when none
// was given or its kinds are numbered otherwise.
bool takeSearchRoom(PointColumns& into);
// Room given and not taken goes back to the system.
void dropSearchRoom();
// Points of a kind a sample that a crossing search found, and whether their values differed;
// `told` is false for none. Aligned to its size: a compiler that cannot see an atomic's alignment
// from the type calls the atomic library instead, which the library is not linked with.
struct alignas(8) KindDensity {
    float perSample = 0.0f;
    bool values = false;
    bool told = false;
};
static_assert(sizeof(KindDensity) == alignof(KindDensity));
// A search's densities, kinds numbered as the search numbers them: the next search of the same
// range reserves its room by them. Given with the pieces' room; taken by the next search whether or
// not it takes the room, since it belongs to the points of the collection that gave it alone.
using FoundDensity = std::array<KindDensity, 8>;

// The room of the pieces the search before was worked out in, given like its columns (on the thread
// that searches, and dropped with them when not taken): each piece's columns are filled anew on
// every capture, and fresh pages cost a fault each, tens of thousands a search. Given emptied; taken
// all at once, those that number kinds as `like` does.
void givePieceRoom(std::vector<PointColumns>&& pieces, const FoundDensity& found);
void takePieceRoom(const PointColumns& like, std::vector<PointColumns>& into);
bool takeFoundDensity(FoundDensity& into);

// Room for a large column: a crossing search of a fast signal in a deep record fills hundreds of
// MiB of columns from several threads at once, and every small page a thread touches first costs
// a fault (and a lock the other threads wait on): such room comes in huge pages where the system
// gives them, and goes back to the system when let go of.
void* columnRoom(std::size_t bytes);
void freeColumnRoom(void* p, std::size_t bytes) noexcept;
inline constexpr std::size_t kLargeColumnBytes = std::size_t{256} << 10;

// Room for the columns of a crossing search's pieces, mapped at once in huge pages. A fast signal's
// pieces reserve hundreds of columns of a few hundred KiB each, each too small for huge pages of
// its own; in small pages the first search of a range faults each page in, several threads at
// once, and on a virtual machine that took four times as long as the search itself. Every bit of
// room handed out goes back to the system on its own when its column lets go of it (freeColumnRoom);
// what was never handed out goes with the arena. Shared by the pieces' threads.
class ColumnArena {
public:
    // Room for `bytes`, in address space only until written.
    explicit ColumnArena(std::size_t bytes);
    ~ColumnArena();
    ColumnArena(const ColumnArena&) = delete;
    ColumnArena& operator=(const ColumnArena&) = delete;

    // While one stands, columnRoom on this thread takes room from the arena, as long as it lasts.
    class Use {
    public:
        explicit Use(ColumnArena& arena);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        ColumnArena* was_;
    };

    // `whole` bytes aligned to `align`, or nullptr once the arena cannot hold them.
    void* take(std::size_t whole, std::size_t align);

private:
    std::mutex lock_;
    char* next_ = nullptr;
    char* end_ = nullptr;
};

// Storage whose new elements are left as they come: a column that is about to be written whole is
// not first filled with zeros.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        if (n >= kLargeColumnBytes / sizeof(T))
            return static_cast<T*>(columnRoom(n * sizeof(T)));
        return std::allocator<T>::allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (n >= kLargeColumnBytes / sizeof(T))
            freeColumnRoom(p, n * sizeof(T));
        else
            std::allocator<T>::deallocate(p, n);
    }
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// Ranks into a column, one a point: where each of a kind's positions starts, where points share
// positions.
using RankList = std::vector<std::uint32_t, UninitialisedAllocator<std::uint32_t>>;
// The rank lists a collection worked out of its columns, given and taken like the columns' room (on
// the thread that searches, and dropped with it when not taken): a fast signal's lists run to
// millions of ranks, made anew for every capture, and fresh pages cost a fault each. Given and
// taken emptied.
void giveRankRoom(std::vector<RankList>&& lists);
bool takeRankRoom(std::vector<RankList>& into);

class PointColumns {
public:
    using Kind = std::uint32_t;
    using Column = std::vector<double, UninitialisedAllocator<double>>;
    static constexpr Kind kNoKind = ~Kind{0};

    PointColumns();

    // The points of one kind, in collection order.
    class KindColumn {
    public:
        PointType type = static_cast<PointType>(0);
        enumRefType ref = rtNone;

        std::size_t size() const { return positions_.size(); }
        const Column& positions() const { return positions_; }
        double position(std::size_t r) const { return positions_[r]; }
        double value(std::size_t r) const { return values_.empty() ? common_ : values_[r]; }
        // Every value, one a point; null while all of them equal common().
        const double* values() const { return values_.empty() ? nullptr : values_.data(); }
        double common() const { return common_; }
        // Whether two neighbouring points share a position, when that was followed as the column
        // grew: false with `known` false when it was not (a point went in or changed inside).
        bool repeats(bool& known) const
        {
            known = repeats_ != Repeats::Unknown;
            return repeats_ == Repeats::Some;
        }

    private:
        friend class PointColumns;
        void push(double position, double value)
        {
            if (values_.empty()) [[unlikely]]
                admit(value);
            if (!values_.empty())
                values_.push_back(value);
            if (repeats_ == Repeats::None && !positions_.empty() && positions_.back() == position)
                repeats_ = Repeats::Some;
            positions_.push_back(position);
        }
        void insert(std::size_t r, double position, double value);
        void erase(std::size_t r);
        void setValue(std::size_t r, double value);
        // Values one a point from here on: `v` differs from the common one.
        void spell();
        // Ready for one more point of value `value` while the values are common: the first point's
        // value becomes the common one, and one that differs has them spelled out.
        void admit(double value)
        {
            if (positions_.empty())
                common_ = value;
            else if (!sameBits(value, common_))
                spell();
        }

        // Followed across the column's points as they are appended; a point put in or changed
        // inside makes it unknown.
        enum class Repeats : std::uint8_t { None, Some, Unknown };

        Column positions_;
        Column values_;
        double common_ = 0.0;
        Repeats repeats_ = Repeats::None;
    };

    std::size_t size() const { return wide_ ? wideOrder_.size() : order_.size(); }
    bool empty() const { return size() == 0; }
    std::size_t kindCount() const { return kinds_.size(); }
    const KindColumn& kind(Kind k) const { return kinds_[k]; }
    Kind kindAt(std::size_t i) const { return wide_ ? wideOrder_[i] : order_[i]; }
    // Each point's kind number in collection order, while every number fits a byte; null beyond.
    const std::uint8_t* narrowOrder() const { return wide_ ? nullptr : order_.data(); }

    // The number of a kind; made when new.
    Kind kindNumber(PointType type, enumRefType ref);
    // The number of a kind; kNoKind when no point ever had it.
    Kind findKind(PointType type, enumRefType ref) const;

    // Where point i lies in its kind's column.
    std::size_t rankAt(std::size_t i) const;
    // How many points of kind k come before point i.
    std::size_t countBefore(Kind k, std::size_t i) const;
    // The collection place of the r-th point of kind k.
    std::size_t placeOf(Kind k, std::size_t r) const;
    PointValue at(std::size_t i) const;

    void append(Kind k, double position, double value)
    {
        kinds_[k].push(position, value);
        pushOrder(k);
    }
    void append(const PointValue& v) { append(kindNumber(v.type, v.ref), v.position, v.value); }
    void insert(std::size_t i, const PointValue& v);
    void setPosition(std::size_t i, double position);
    void setValue(std::size_t i, double value);
    void setKind(std::size_t i, PointType type, enumRefType ref);
    // Appends every point of `other` after the last, leaving `other` empty.
    void appendAll(PointColumns& other);
    // Appends every point of each part after the last, in order, the parts copied on a few threads
    // at once, leaving them empty.
    void appendAll(const std::vector<PointColumns*>& parts);
    // Parts appended in order while later ones are still being written. Each part is placed (its
    // points' ranks settled) as soon as the parts before it are, one part at a time, and then copied
    // to its place on any thread while others are placed or copied. Room is set aside for the points
    // expected: a part that does not fit is not placed, and it and the parts after it are appended
    // with appendAll once the copies have ended.
    class Assembly {
    public:
        static constexpr std::size_t kMostKinds = 8;
        struct Place {
            std::size_t order = 0;
            std::size_t kind[kMostKinds] = {};
            bool spelled[kMostKinds] = {};
        };
        // Columns with no points, numbered as the parts will be, and room for about points[k]
        // points of kind k. False where they cannot be assembled so.
        bool open(PointColumns& to, const std::vector<std::size_t>& points);
        // Where the next part goes; false, with nothing placed, where it does not fit.
        bool place(const PointColumns& part, Place& at);
        // Copies a placed part to its place and empties it, keeping its room.
        void copy(PointColumns& part, const Place& at) const;
        // Once every copy has ended: the columns hold the parts placed.
        void close();
        bool isOpen() const { return to_ != nullptr; }

    private:
        // Kind k's values spelled out, those placed before taking the common value.
        void spell(Kind k);

        PointColumns* to_ = nullptr;
        std::size_t placed_ = 0, orderRoom_ = 0;
        std::vector<std::size_t> kindPlaced_, kindRoom_;
        std::vector<double> last_; // each kind's last position placed
    };
    void clear();
    // No points from now on, and their room kept for the next ones.
    void emptyKeepingRoom();
    void swap(PointColumns& other) noexcept;
    void reserve(std::size_t points);
    // Points the order holds without growing.
    std::size_t room() const { return wide_ ? wideOrder_.capacity() : order_.capacity(); }
    // Whether reserve(points) on empty columns keeps the order's room as it is, neither growing it
    // nor letting it go.
    bool roomFits(std::size_t points) const { return room() >= points && keeps(room(), points); }
    // Room for a kind's points, and for their values when they differ. Room kept from before (see
    // takePieceRoom) that is far more than that goes: a slow signal's search after a fast one's
    // does not hold on to the fast one's room.
    void reserveKind(Kind k, std::size_t points, bool values)
    {
        fit(kinds_[k].positions_, points);
        if (values)
            fit(kinds_[k].values_, points);
    }

    // Appends points at the columns' ends through cursors into their room: a crossing search puts
    // out tens of millions of points, and a vector's bookkeeping per point costs more than the
    // point. While a writer is open its columns hold their whole room, written or not, and only the
    // writer touches them; close() gives them back the sizes written. The columns are passed to each
    // call rather than held: they may move while the writer is open, their room does not.
    class Writer {
    public:
        static constexpr std::size_t kMostKinds = 8;
        bool isOpen() const { return open_; }
        // Columns of at most kMostKinds kinds, their order one byte a point.
        void open(PointColumns& c);
        void close(PointColumns& c);
        // A point of kind k at the end of its column; its place in the order comes with order().
        [[gnu::always_inline]] void put(PointColumns& c, Kind k, double position, double value)
        {
            Cursor& w = cursors_[k];
            if (w.at == w.end || (!w.value && !sameBits(value, w.common))) [[unlikely]]
                makeWay(c, k, value);
            *w.at++ = position;
            // Branch-free: whether neighbours share a position is a coin flip for a noisy signal's
            // extremes.
            w.repeats |= position == w.last;
            w.last = position;
            if (w.value)
                *w.value++ = value;
        }
        // The kinds of the last n points put (n at most 8), the i-th in byte i of `kinds`: stored
        // at once, as a byte stored may alias anything and a store per point would have every
        // cursor read again.
        [[gnu::always_inline]] void order(PointColumns& c, std::uint64_t kinds, std::size_t n)
        {
            static_assert(std::endian::native == std::endian::little, "byte i of the word is the i-th kind");
            if (orderEnd_ - orderAt_ < 8) [[unlikely]]
                makeOrderRoom(c);
            std::memcpy(orderAt_, &kinds, 8);
            orderAt_ += n;
        }

    private:
        struct Cursor {
            double* at = nullptr;
            double* end = nullptr;
            double* value = nullptr; // null while every value is `common`
            double last = 0.0;
            double common = 0.0;
            bool repeats = false;
        };
        // Room for one more point of kind k, whose value is `value`: the column grown, its common
        // value taken or its values spelled out.
        void makeWay(PointColumns& c, Kind k, double value);
        void makeOrderRoom(PointColumns& c);
        // The room for n points of `size` bytes each grows to, once it is full.
        static std::size_t grownRoom(std::size_t n, std::size_t size);
        void openKind(PointColumns& c, Kind k);
        void closeKind(PointColumns& c, Kind k);

        Cursor cursors_[kMostKinds];
        std::uint8_t* orderAt_ = nullptr;
        std::uint8_t* orderEnd_ = nullptr;
        std::size_t kinds_ = 0;
        bool open_ = false;
    };

    // Walks points [from, size()) in collection order, knowing each one's rank in its kind, and
    // stops where take(i, kind, rank) answers false.
    template <class Take>
    void walk(std::size_t from, Take&& take) const
    {
        std::vector<std::size_t> ranks(kinds_.size());
        for (Kind k = 0; k < kinds_.size(); ++k)
            ranks[k] = countBefore(k, from);
        const std::size_t n = size();
        for (std::size_t i = from; i < n; ++i) {
            const Kind k = kindAt(i);
            if (!take(i, k, ranks[k]++))
                return;
        }
    }

private:
    static constexpr std::size_t kBlock = 256;
    // Whether room for `room` points is kept for `points`: a search's pieces differ fourfold in
    // size, and one piece's room serves another; room beyond that goes.
    static constexpr bool keeps(std::size_t room, std::size_t points) { return room <= 8 * points + kBlock; }
    template <class C>
    static void fit(C& column, std::size_t points)
    {
        if (column.empty() && !keeps(column.capacity(), points))
            C().swap(column);
        column.reserve(points);
    }
    void pushOrder(Kind k)
    {
        if (wide_) [[unlikely]]
            wideOrder_.push_back(k);
        else
            order_.push_back(static_cast<std::uint8_t>(k));
    }
    void makeWide();
    static KindColumn::Repeats joined(KindColumn::Repeats before, double last, const KindColumn& from);
    // Copies a part's points to their places (its order from `order` on, kind k's from kindAt[k] on,
    // values where spelled(k)) and empties it, keeping its room. Every column sized already.
    template <class Spelled>
    void copyIn(PointColumns& part, std::size_t order, const std::size_t* kindAt, Spelled spelled);
    // How many points of kind k lie in [from, to).
    std::size_t countIn(Kind k, std::size_t from, std::size_t to) const;
    // Makes the counts before blocks 0 .. `block` hold.
    void countThrough(std::size_t block) const;
    // The counts before the blocks from `block` on no longer hold: a point went in or changed kind there.
    void changedAt(std::size_t i) { validBlocks_ = std::min(validBlocks_, i / kBlock + 1); }

    std::vector<KindColumn> kinds_;
    std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>> order_;
    std::vector<Kind> wideOrder_;
    bool wide_ = false;
    // Kinds whose type is below 16 and reference below 8, found without a search: a crossing
    // search makes eight of them, point after point.
    Kind direct_[16 * 8];
    // For each kind and each block of kBlock points: how many points of the kind come before the
    // block, for the first validBlocks_ blocks. Counted on when asked for: appending keeps them,
    // a point put in or changed before the end drops those after it.
    mutable std::vector<std::vector<std::uint32_t>> before_;
    mutable std::size_t validBlocks_ = 0;
};

} // namespace zt::datrell
