#pragma once
// Test-only composer of signal files, byte by byte. It keeps its own table of the header fields so
// that the reader's tests and the writer's byte checks share nothing with the production code.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sigtest {

struct FieldDef {
    const char* name;
    std::size_t offset;
    std::size_t width;
};

inline constexpr FieldDef kFields[] = {
    {"magic", 0, 14},          {"crlf1", 14, 2},         {"name", 16, 9},          {"crlf2", 25, 2},
    {"comment", 27, 256},      {"crlf3", 283, 2},        {"check", 285, 2},        {"rate", 287, 2},
    {"channelMode", 289, 2},   {"postDepth", 291, 4},    {"slope", 295, 2},        {"source", 297, 2},
    {"level", 299, 2},         {"depth", 301, 4},        {"range", 305, 2},        {"coupling", 307, 2},
    {"trigIndex16", 309, 4},   {"start", 313, 4},        {"trigger", 317, 4},      {"end", 321, 4},
    {"time", 325, 2},          {"date", 327, 2},         {"one", 329, 2},          {"three", 331, 2},
    {"probe", 333, 2},         {"inversion", 335, 2},    {"board", 337, 2},        {"widthCode", 339, 2},
    {"recordMode", 341, 2},    {"spare343", 343, 2},     {"zero", 345, 2},         {"fullScale", 347, 2},
    {"bits", 349, 2},          {"packedTime", 351, 4},   {"impedance", 355, 2},    {"sixteen", 357, 2},
    {"interval", 359, 4},      {"sampleRate", 363, 4},   {"spare367", 367, 4},     {"recordFlags", 371, 2},
    {"recordFlags2", 373, 4},  {"spare377", 377, 4},     {"recordSize", 381, 4},   {"extZero", 385, 4},
    {"extResolution", 389, 4}, {"recordCount", 393, 4},  {"perMille", 397, 2},     {"gain", 399, 4},
    {"units", 403, 5},         {"tail", 408, 104},
};

inline const FieldDef& fieldDef(std::string_view name)
{
    for (const FieldDef& f : kFields)
        if (name == f.name)
            return f;
    throw std::invalid_argument("no header field " + std::string(name));
}

class Composer {
public:
    Composer() : bytes_(512, 0) {}

    // Integer fields of width 2 or 4, little-endian; the value is cut to the field.
    Composer& set(std::string_view name, std::int64_t value)
    {
        const FieldDef& f = fieldDef(name);
        for (std::size_t i = 0; i < f.width; ++i)
            bytes_[f.offset + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
        return *this;
    }
    Composer& setFloat(std::string_view name, float v)
    {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        return set(name, u);
    }
    // Raw bytes into a character field; no terminator is added beyond what the field's zeros give.
    Composer& text(std::string_view name, std::string_view s)
    {
        const FieldDef& f = fieldDef(name);
        if (s.size() > f.width)
            throw std::invalid_argument("text longer than its field");
        std::memset(&bytes_[f.offset], 0, f.width);
        std::memcpy(&bytes_[f.offset], s.data(), s.size());
        return *this;
    }

    std::uint64_t get(std::string_view name) const { return getAt(bytes_, fieldDef(name)); }
    static std::uint64_t getAt(const std::vector<std::uint8_t>& b, const FieldDef& f)
    {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < f.width && i < 8; ++i)
            v |= static_cast<std::uint64_t>(b[f.offset + i]) << (8 * i);
        return v;
    }

    // Appends stored codes of `width` bytes each to the sample area.
    Composer& samples(const std::vector<std::int64_t>& stored, int width)
    {
        for (std::int64_t v : stored)
            for (int i = 0; i < width; ++i)
                bytes_.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
        return *this;
    }
    // Overwrites the stored code at sample address a.
    Composer& sampleAt(std::int64_t a, std::int64_t v, int width)
    {
        for (int i = 0; i < width; ++i)
            bytes_.at(static_cast<std::size_t>(512 + a * width + i)) =
                static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
        return *this;
    }
    Composer& truncate(std::size_t n)
    {
        bytes_.resize(n);
        return *this;
    }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t>& bytes() { return bytes_; }
    std::string str() const { return std::string(bytes_.begin(), bytes_.end()); }

private:
    std::vector<std::uint8_t> bytes_;
};

// A current-version, single-record, 16-bit file header over `depth` samples, trigger at `trigger`:
// 10 ns per sample, +-1 V, codes stored as they are (zero offset 0).
inline Composer standard(std::int64_t depth, std::int64_t trigger = 0, std::string_view version = "ZT V.3.00")
{
    Composer c;
    c.text("magic", version);
    c.set("crlf1", 0x0A0D).set("crlf2", 0x0A0D).set("crlf3", 0x0A0D);
    c.set("check", 26).set("rate", 32).set("channelMode", 2).set("widthCode", 1).set("recordMode", 0);
    c.set("depth", depth).set("start", 0).set("trigger", trigger).set("end", depth - 1);
    c.set("postDepth", depth - trigger).set("range", 3).set("zero", 0).set("fullScale", 2048);
    c.set("bits", 12).set("extResolution", 2048).set("recordCount", 1).setFloat("gain", 1.0f);
    c.text("units", "V");
    return c;
}

// Stored codes 0, 1, 2, ...: each sample's value is its address.
inline std::vector<std::int64_t> ramp(std::int64_t n, std::int64_t from = 0)
{
    std::vector<std::int64_t> v;
    for (std::int64_t i = 0; i < n; ++i)
        v.push_back(from + i);
    return v;
}

} // namespace sigtest
