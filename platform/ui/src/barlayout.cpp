/*
 * Wraps a saved main-window layout for storage and tests it on the way back, so that damaged or
 * odd bytes can be refused before a restore. wrapBarLayout puts magic, format number, length and
 * SHA-256 digest in front of the bytes; unwrapBarLayout returns the bytes only when all four
 * agree. isBarLayoutSound then has LayoutCheck read the stream front to back, building no widgets.
 * The digest shows only that the bytes are the ones once wrapped; the walk shows that their
 * numbers, names and nesting keep to the limits.
 */
#include "ui/barlayout.h"

#include <QCryptographicHash>
#include <QString>
#include <qnamespace.h>

#include <algorithm>
#include <cstring>

namespace zt::ui {

namespace {

constexpr char kMagic[4] = {'Z', 'T', 'B', 'L'};

void putU32(QByteArray& out, std::uint32_t v)
{
    // Lowest byte first, whatever the host's byte order: 0x0102 is written as 02 01 00 00. getU32
    // is the inverse.
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xffu));
}

std::uint32_t getU32(const std::uint8_t* p)
{
    // Each byte is widened before its shift; a plain int could overflow when a byte of 0x80 or
    // more moves up by 24.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

QByteArray digest(const char* data, qsizetype size)
{
    return QCryptographicHash::hash(QByteArrayView(data, size), QCryptographicHash::Sha256);
}

// Qt 6.4's main-window state (QMainWindow::saveState): a QDataStream of stream version Qt 5.0,
// big-endian. Markers and limits of that format:
constexpr std::uint32_t kVersionMarker = 0xff;
constexpr std::uint8_t kDockStateMarker = 0xfd;
constexpr std::uint8_t kFloatingTabsMarker = 0xf9;
constexpr std::uint8_t kToolBarStateMarker = 0xfc; // the form with geometry, the only one Qt 6 writes
// Same value as kToolBarStateMarker. Only the place in the stream tells them apart: this one is
// read inside a dock sequence, the other between top-level sections.
constexpr std::uint8_t kSequenceMarker = 0xfc;
constexpr std::uint8_t kTabMarker = 0xfa;
constexpr std::uint8_t kWidgetMarker = 0xfb;
constexpr std::int32_t kDockAreas = 4;        // left, right, top, bottom
constexpr std::uint8_t kVisibleFlag = 0x01;
// Shares its bit with kVerticalFlag; the kind of item being read decides which is meant.
constexpr std::uint8_t kFloatingFlag = 0x02;
constexpr std::uint8_t kVerticalFlag = 0x02;  // of a tool bar
// Bounds no layout of a real screen comes near; they keep Qt's arithmetic and loops small.
constexpr std::int32_t kMaxExtent = 1 << 16;
constexpr int kMaxDepth = 16;
constexpr int kMaxItems = 256;
constexpr std::uint32_t kMaxNameBytes = 1024;
constexpr qsizetype kMaxLayoutBytes = qsizetype{1} << 20;

// A single forward pass over the bytes. Every read goes through take, and the first failure ends
// the walk with false. It keeps a pointer into the layout and a reference to the names, so both
// must outlive it.
class LayoutCheck {
public:
    LayoutCheck(const QByteArray& layout, const BarLayoutNames& names)
        : p_(reinterpret_cast<const std::uint8_t*>(layout.constData())), left_(layout.size()), names_(names)
    {
    }

    // Call once per object: it uses up the input and fills the lists of names seen.
    bool whole(int version)
    {
        std::uint32_t marker = 0, stored = 0;
        std::uint8_t section = 0;
        if (!u32(marker) || marker != kVersionMarker || !u32(stored) || stored != static_cast<std::uint32_t>(version))
            return false;
        if (!u8(section) || section != kDockStateMarker || !dockAreas())
            return false;
        // Zero or more floating tab groups, each a rectangle and a sequence. The first other
        // marker ends the loop. If the bytes run out, section keeps its last value, 0xfd or 0xf9,
        // and the comparison below fails.
        while (u8(section) && section == kFloatingTabsMarker)
            if (!rect() || !dockSequence(0))
                return false;
        // Bytes left after the tool bars make the layout unsound too.
        return section == kToolBarStateMarker && toolBarLines() && left_ == 0;
    }

private:
    bool take(std::size_t n, const std::uint8_t*& at)
    {
        // Tested before the pointer moves, so a short input consumes nothing and left_ never goes
        // below zero.
        if (left_ < static_cast<qsizetype>(n))
            return false;
        at = p_;
        p_ += n;
        left_ -= static_cast<qsizetype>(n);
        return true;
    }
    bool u8(std::uint8_t& v)
    {
        const std::uint8_t* at = nullptr;
        if (!take(1, at))
            return false;
        v = *at;
        return true;
    }
    bool u32(std::uint32_t& v)
    {
        const std::uint8_t* at = nullptr;
        if (!take(4, at))
            return false;
        // Highest byte first, as QDataStream writes it; the header's own numbers, read by getU32,
        // run the other way.
        v = std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
        return true;
    }
    bool i32(std::int32_t& v)
    {
        std::uint32_t u = 0;
        if (!u32(u))
            return false;
        v = static_cast<std::int32_t>(u);
        return true;
    }
    bool within(std::int32_t low, std::int32_t high)
    {
        std::int32_t v = 0;
        return i32(v) && v >= low && v <= high;
    }
    bool ints(int n)
    {
        std::int32_t ignored = 0;
        for (int i = 0; i < n; ++i)
            if (!i32(ignored))
                return false;
        return true;
    }
    bool position() { return within(-kMaxExtent, kMaxExtent); }
    // -1 is let through because an invalid QSize is stored as -1 by -1.
    bool length() { return within(-1, kMaxExtent); }
    bool size() { return length() && length(); }
    // QDataStream writes a QRect as left, top, right, bottom, so each of the four may be negative.
    bool rect() { return position() && position() && position() && position(); }

    // A bar's object name (a QString: byte count, then UTF-16): one of `allowed`, not named before.
    bool name(const QStringList& allowed, QStringList& named)
    {
        std::uint32_t bytes = 0;
        const std::uint8_t* at = nullptr;
        // A null QString is stored as byte count 0xffffffff and fails the upper limit; an empty
        // one fails the zero test. An odd count cannot be UTF-16.
        if (!u32(bytes) || bytes == 0 || bytes % 2 != 0 || bytes > kMaxNameBytes || !take(bytes, at))
            return false;
        QString text(static_cast<qsizetype>(bytes / 2), Qt::Uninitialized);
        for (std::uint32_t i = 0; i < bytes / 2; ++i)
            text[i] = QChar(static_cast<char16_t>(at[2 * i] << 8 | at[2 * i + 1]));
        if (!allowed.contains(text) || named.contains(text))
            return false;
        named.push_back(text);
        return true;
    }

    // One budget for the whole layout, shared by dock items, tool bar lines and tool bars. The
    // limit on each count alone would let nested sequences multiply: 256 sequences of 256 items
    // each pass that test, but the 257th item fails here.
    bool counted()
    {
        return ++items_ <= kMaxItems;
    }

    // Each area at most once and in range: Qt indexes its array of four areas by this number.
    bool dockAreas()
    {
        std::int32_t count = 0;
        if (!i32(count) || count < 0 || count > kDockAreas)
            return false;
        bool seen[kDockAreas] = {};
        for (std::int32_t i = 0; i < count; ++i) {
            std::int32_t area = -1;
            if (!i32(area) || area < 0 || area >= kDockAreas || seen[area] || !size() || !dockSequence(0))
                return false;
            seen[area] = true;
        }
        if (!size())
            return false;
        // Corners hold Qt's flag values 1, 2, 4 and 8, not the 0 to 3 index used for the areas
        // above. An area may own several corners, so repeats are fine.
        for (int corner = 0; corner < 4; ++corner) {
            std::int32_t area = 0;
            if (!i32(area) || (area != Qt::LeftDockWidgetArea && area != Qt::RightDockWidgetArea &&
                               area != Qt::TopDockWidgetArea && area != Qt::BottomDockWidgetArea))
                return false;
        }
        return true;
    }

    // A sequence of docking bars and nested sequences, or a tab group with the index of its
    // current tab.
    bool dockSequence(int depth)
    {
        std::uint8_t marker = 0, orientation = 0;
        std::int32_t current = -1, count = 0;
        // The outermost sequence has depth 0, so depth 16 is the last one accepted. This bounds
        // the recursion, and with it the stack.
        if (depth > kMaxDepth || !u8(marker) || (marker != kSequenceMarker && marker != kTabMarker))
            return false;
        if (marker == kTabMarker && !i32(current))
            return false;
        if (!u8(orientation) || (orientation != Qt::Horizontal && orientation != Qt::Vertical))
            return false;
        // A plain sequence keeps current at -1 and passes. A tab group of 3 may name tab 0 to 2 or
        // -1 for none; an empty group only -1.
        if (!i32(count) || count < 0 || count > kMaxItems || current < -1 || current >= count)
            return false;
        for (std::int32_t i = 0; i < count; ++i) {
            std::uint8_t kind = 0, flags = 0;
            if (!counted() || !u8(kind))
                return false;
            if (kind == kWidgetMarker) {
                if (!name(names_.docks, docks_) || !u8(flags) || (flags & ~(kVisibleFlag | kFloatingFlag)) != 0)
                    return false;
                // Floating: its window's x, y, width, height; docked: place and size in the
                // sequence, and two numbers a restore does not read.
                const bool ok = (flags & kFloatingFlag) ? position() && position() && within(0, kMaxExtent) &&
                                                              within(0, kMaxExtent)
                                                        : position() && length() && ints(2);
                if (!ok)
                    return false;
            } else if (kind == kSequenceMarker) {
                // A nested sequence carries the same four numbers as a docked bar, then its own
                // marker and items.
                if (!position() || !length() || !ints(2) || !dockSequence(depth + 1))
                    return false;
            } else {
                return false;
            }
        }
        return true;
    }

    bool toolBarLines()
    {
        std::int32_t lines = 0;
        if (!i32(lines) || lines < 0 || lines > kMaxItems)
            return false;
        for (std::int32_t line = 0; line < lines; ++line) {
            std::int32_t area = -1, count = 0;
            // Unlike a dock area, an area may come up again here, since several lines of tool bars
            // can share an edge.
            if (!counted() || !i32(area) || area < 0 || area >= kDockAreas || !i32(count) || count < 0 ||
                count > kMaxItems)
                return false;
            for (std::int32_t i = 0; i < count; ++i) {
                std::uint8_t shown = 0;
                // Shown and vertical bits, place in the line, preferred size, packed floating geometry.
                if (!counted() || !name(names_.toolBars, toolBars_) || !u8(shown) ||
                    (shown & ~(kVisibleFlag | kVerticalFlag)) != 0 || !position() || !length() || !ints(2))
                    return false;
            }
        }
        return true;
    }

    const std::uint8_t* p_;
    qsizetype left_;
    const BarLayoutNames& names_;
    // Names met so far, over all areas and floating groups, so a bar cannot turn up in two places.
    QStringList docks_;
    QStringList toolBars_;
    int items_ = 0;
};

} // namespace

// The fields come to 4 + 4 + 4 + 32 = 44 bytes. kBarLayoutHeaderSize must equal that, because
// unwrapBarLayout finds the layout by it and the digest at offset 12.
QByteArray wrapBarLayout(const QByteArray& layout)
{
    QByteArray out;
    out.reserve(static_cast<qsizetype>(kBarLayoutHeaderSize) + layout.size());
    out.append(kMagic, sizeof kMagic);
    putU32(out, kBarLayoutFormat);
    putU32(out, static_cast<std::uint32_t>(layout.size()));
    out.append(digest(layout.constData(), layout.size()));
    out.append(layout);
    return out;
}

std::optional<QByteArray> unwrapBarLayout(std::span<const std::uint8_t> stored)
{
    // The size test comes first: the reads at offsets 4, 8 and 12 and the subtraction below rely
    // on it.
    if (stored.size() < kBarLayoutHeaderSize || std::memcmp(stored.data(), kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    if (getU32(stored.data() + 4) != kBarLayoutFormat)
        return std::nullopt;
    // The length must be exactly what follows the header: neither trusted for an allocation nor
    // allowed to leave bytes unchecked.
    const std::size_t length = getU32(stored.data() + 8);
    if (length != stored.size() - kBarLayoutHeaderSize)
        return std::nullopt;
    const char* layout = reinterpret_cast<const char*>(stored.data() + kBarLayoutHeaderSize);
    const QByteArray expected = digest(layout, static_cast<qsizetype>(length));
    if (std::memcmp(expected.constData(), stored.data() + 12, 32) != 0)
        return std::nullopt;
    // Copies the bytes, so the result does not depend on the stored buffer.
    return QByteArray(layout, static_cast<qsizetype>(length));
}

bool isBarLayoutSound(const QByteArray& layout, int version, const BarLayoutNames& names)
{
    // The size limit is tested before the walk starts. An empty layout fails at its first marker.
    return layout.size() <= kMaxLayoutBytes && LayoutCheck(layout, names).whole(version);
}

} // namespace zt::ui
