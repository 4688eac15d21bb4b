#include "ui/barlayout.h"

#include <QCryptographicHash>

#include <cstring>

namespace zt::ui {

namespace {

constexpr char kMagic[4] = {'Z', 'T', 'B', 'L'};

void putU32(QByteArray& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xffu));
}

std::uint32_t getU32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

QByteArray digest(const char* data, qsizetype size)
{
    return QCryptographicHash::hash(QByteArrayView(data, size), QCryptographicHash::Sha256);
}

} // namespace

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
    return QByteArray(layout, static_cast<qsizetype>(length));
}

} // namespace zt::ui
