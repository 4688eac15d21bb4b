/*
 * Holds settings as a tree of named nodes and moves them to and from a storage as text. Composites
 * pass Save, Load and Reset down to their children, and each typed leaf converts one value, using
 * its parent's path as the section and its own name as the key. A setter or a load that finds text
 * flags the leaf and its ancestors as modified, and Save and Reset follow those flags to skip
 * untouched branches. Parents must exist before their children, because a node attaches itself
 * while it is being constructed.
 */
#include "model/SettingValue.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <locale.h>
#include <system_error>

using zt::gdi::RECT;

namespace {

// Number text is the same whatever locale the process runs in (some use a decimal comma).
locale_t cLocale()
{
    // Made once, on first use, and kept for the life of the process. newlocale returns null when
    // it fails, so callers test the result and fall back to the functions that follow the process
    // locale.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Decimal text as a signed 64-bit number: leading blanks and a sign allowed, stops at the first
// character that is not a digit, 0 when there is no number, clamped when out of range.
int64_t parseInt64(const std::string& text)
{
    if (locale_t loc = cLocale())
        return strtoll_l(text.c_str(), nullptr, 10, loc);
    return std::strtoll(text.c_str(), nullptr, 10);
}

// Out-of-range text ends at the nearest limit instead of wrapping: "3000000000" gives 2147483647.
int32_t parseInt32Clamped(const std::string& text)
{
    int64_t v = parseInt64(text);
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

double parseDouble(const std::string& text)
{
    if (locale_t loc = cLocale())
        return strtod_l(text.c_str(), nullptr, loc);
    return std::strtod(text.c_str(), nullptr);
}

// The whole text (blanks around it allowed) is one decimal integer within [lo, hi].
bool wellFormedInt(const std::string& text, int64_t lo, int64_t hi)
{
    size_t b = text.find_first_not_of(" \t");
    size_t e = text.find_last_not_of(" \t");
    // Both searches fail together on empty or blank text, so testing b also covers e.
    if (b == std::string::npos)
        return false;
    const char* first = text.data() + b;
    const char* last = text.data() + e + 1;
    // from_chars takes a minus sign but no plus, while strtoll takes both; the plus is stepped
    // over so that "+5" counts as well formed.
    if (*first == '+')
        ++first;
    int64_t v = 0;
    auto res = std::from_chars(first, last, v);
    // Reaching last rules out trailing characters, as in "12x", and ec rules out text without
    // digits and numbers beyond 64 bits.
    return res.ec == std::errc() && res.ptr == last && v >= lo && v <= hi;
}

// The whole text is one finite decimal number.
bool wellFormedDouble(const std::string& text)
{
    size_t b = text.find_first_not_of(" \t");
    size_t e = text.find_last_not_of(" \t");
    if (b == std::string::npos)
        return false;
    const std::string core = text.substr(b, e - b + 1);
    // Only digits, one sign, a point and an exponent: "nan" and "inf" are no stored values.
    if (core.find_first_not_of("0123456789+-.eE") != std::string::npos)
        return false;
    char* end = nullptr;
    locale_t loc = cLocale();
    const double v = loc ? strtod_l(core.c_str(), &end, loc) : std::strtod(core.c_str(), &end);
    // The character filter lets "1.2.3" and "1e999" through. The first fails here because parsing
    // stops at the second point, the second because it parses to infinity.
    return end == core.c_str() + core.size() && std::isfinite(v);
}

template <typename Int>
std::string intText(Int v)
{
    // The longest 64-bit text, "-9223372036854775808", has 20 characters, so the conversion cannot
    // run out of room and its error code needs no test.
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

// Twenty fixed decimals keep the files as they always looked; values that this would distort
// (very small ones, or ones with more significant digits than the decimals hold) are written as
// the shortest text that reads back exactly.
std::string doubleText(double v)
{
    // The largest double has 309 digits before the point; with a sign, the point and twenty
    // decimals that makes 331 characters, so the fixed form fits.
    char buf[400];
    auto fixed = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 20);
    if (fixed.ec == std::errc()) {
        std::string text(buf, fixed.ptr);
        // Parsing the text back decides between the two forms. 0.5 stays "0.50000000000000000000",
        // but 1e-30 would become all zeros, so it is written in the shortest form, "1e-30".
        if (parseDouble(text) == v)
            return text;
    }
    auto shortest = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, shortest.ptr);
}

// Cuts text at its last comma: returns what follows it and leaves what precedes it in text
// (with no comma, returns the whole text and leaves text empty).
std::string cutLastField(std::string& text)
{
    // "2,4,1,3" returns "3" and leaves "2,4,1", so repeated calls take the fields from right to
    // left.
    size_t comma = text.rfind(',');
    std::string field;
    if (comma == std::string::npos) {
        field = std::move(text);
        text.clear();
    } else {
        field = text.substr(comma + 1);
        text.erase(comma);
    }
    return field;
}

// Shared end of the base accessors below: asking a node for a type it does not implement throws
// instead of converting the value.
[[noreturn]] void illegalAccess()
{
    throw CVornSettingException(30);
}

} // namespace

// ---- base node ----

ZTBaseSettingValue::ZTBaseSettingValue(ZTBaseSettingValue* parent, const std::string& name)
    : m_name(name)
{
    // A node without a parent is a root: it has no section to live in, so SaveText and LoadText do
    // nothing for it.
    if (!parent)
        return;
    auto* composite = dynamic_cast<ZTCompositeSettingValue*>(parent);
    if (!composite)
        throw CVornSettingException(32, {parent->GetPath()});
    // The derived part of this node is not constructed yet, so a virtual call made on it from
    // AddItem would reach the base versions.
    composite->AddItem(m_name, this);
    // Has to be set before the first GetPath on this node, which would otherwise keep a path
    // without the parent's part for good.
    m_parent = composite;
}

void ZTBaseSettingValue::GetRect(RECT*) const { illegalAccess(); }
void ZTBaseSettingValue::GetBool(bool*) const { illegalAccess(); }
void ZTBaseSettingValue::GetByte(uint8_t*) const { illegalAccess(); }
void ZTBaseSettingValue::GetUShort(uint16_t*) const { illegalAccess(); }
void ZTBaseSettingValue::GetUInt(uint32_t*) const { illegalAccess(); }
void ZTBaseSettingValue::GetDouble(double*) const { illegalAccess(); }
void ZTBaseSettingValue::GetFloat(float*) const { illegalAccess(); }
void ZTBaseSettingValue::GetInt64(int64_t*) const { illegalAccess(); }
void ZTBaseSettingValue::GetShort(int16_t*) const { illegalAccess(); }
void ZTBaseSettingValue::GetInt(int32_t*) const { illegalAccess(); }
void ZTBaseSettingValue::GetString(std::string*) const { illegalAccess(); }

void ZTBaseSettingValue::SetRect(const RECT*) { illegalAccess(); }
void ZTBaseSettingValue::SetBool(const bool*) { illegalAccess(); }
void ZTBaseSettingValue::SetByte(const uint8_t*) { illegalAccess(); }
void ZTBaseSettingValue::SetUShort(const uint16_t*) { illegalAccess(); }
void ZTBaseSettingValue::SetUInt(const uint32_t*) { illegalAccess(); }
void ZTBaseSettingValue::SetDouble(const double*) { illegalAccess(); }
void ZTBaseSettingValue::SetFloat(const float*) { illegalAccess(); }
void ZTBaseSettingValue::SetInt64(const int64_t*) { illegalAccess(); }
void ZTBaseSettingValue::SetShort(const int16_t*) { illegalAccess(); }
void ZTBaseSettingValue::SetInt(const int32_t*) { illegalAccess(); }
void ZTBaseSettingValue::SetString(const std::string*) { illegalAccess(); }

const std::string& ZTBaseSettingValue::GetPath() const
{
    // A node's name and parent never change: the path is made once, and every leaf of a node
    // reads its section from it.
    if (m_pathKnown)
        return m_path;
    // Recursion goes up to the root, and each ancestor keeps its own path on the way. A node
    // "Channel 03" below "System 00" below "Application" gets "Application\System 00\Channel 03";
    // an empty parent path adds no leading backslash.
    if (m_parent) {
        m_path = m_parent->GetPath();
        if (!m_path.empty())
            m_path += '\\';
    }
    m_path += m_name;
    m_pathKnown = true;
    return m_path;
}

// The flag goes all the way up because a composite's Save and Reset stop at an unmodified node:
// with one ancestor left unmarked, a changed leaf below it would be neither saved nor put back.
void ZTBaseSettingValue::MarkModified()
{
    for (ZTBaseSettingValue* node = this; node; node = node->m_parent)
        node->m_modified = true;
}

// Restored tells loaded values from those set by the program. Loaded nodes count as modified too,
// so the next save writes them again and Reset reaches them.
void ZTBaseSettingValue::MarkRestored()
{
    for (ZTBaseSettingValue* node = this; node; node = node->m_parent)
        node->m_restored = true;
    MarkModified();
}

// Clears the flags of this node alone and leaves its ancestors marked; a later Save or Reset may
// then walk a branch with nothing left to do. Leaves add the return to their declared value.
void ZTBaseSettingValue::Reset()
{
    m_modified = false;
    m_restored = false;
    m_malformed = false;
}

void ZTBaseSettingValue::SaveText(ZTPersistentSettingStorage* storage, const std::string& text) const
{
    // A leaf still at its declared value is not written, so the store holds just what was set or
    // loaded.
    if (m_parent && m_modified)
        storage->Write(m_parent->GetPath(), m_name, text);
}

// Empty text stands for "no entry": the leaves' Load methods then return early and keep the value
// and flags they have.
std::string ZTBaseSettingValue::LoadText(ZTPersistentSettingStorage* storage) const
{
    if (!m_parent)
        return {};
    return storage->Read(m_parent->GetPath(), m_name);
}

// ---- composite ----

ZTCompositeSettingValue::ZTCompositeSettingValue(const std::string& name, ZTBaseSettingValue* parent)
    : ZTBaseSettingValue(parent, name)
{
}

// Null means either that no item has this key or that the item was not filled by a load. For a
// composite, restored means that something below it was loaded.
const ZTBaseSettingValue* ZTCompositeSettingValue::GetRestoredItem(const std::string& key) const
{
    const ZTBaseSettingValue* value = FindItem(key);
    return value && value->IsRestored() ? value : nullptr;
}

// The modified flags stay set afterwards, so a second save writes the same entries again. A
// storage replace relies on that, since it starts from empty content.
void ZTCompositeSettingValue::Save(ZTPersistentSettingStorage* storage)
{
    if (!m_modified)
        return;
    for (int32_t i = 0; i < GetCount(); ++i)
        GetItemAt(i)->Save(storage);
}

// Entry point of a load; the walk below goes through LoadPresent, so the file is looked for once
// and not per branch. Nothing is reset first: nodes without a stored entry keep their current
// values.
void ZTCompositeSettingValue::Load(ZTPersistentSettingStorage* storage)
{
    const std::string& path = storage->GetPath();
    if (!path.empty()) {
        std::error_code ec;
        // With an error code passed in, exists does not throw; a path that cannot be examined
        // counts as absent and the tree stays as it is. Storages without a path, such as the
        // registry, skip this test.
        if (!std::filesystem::exists(std::filesystem::path(path), ec))
            return;
    }
    LoadPresent(storage, true);
}

void ZTCompositeSettingValue::LoadPresent(ZTPersistentSettingStorage* storage, bool)
{
    // A setup declares every slot a system may fill and a file holds the few it uses: a branch the
    // file has no section of is not walked, and the keys of a section the file lacks are not asked
    // for one by one.
    if (!storage->MayHoldSectionOrBelow(GetPath()))
        return;
    // Concerns the keys directly in this node's section; child composites have sections of their
    // own and ask again, which is why the flag from the parent is ignored. A file with
    // "[Application\System 00\Card]" but no "[Application\System 00]" gives false here, and the
    // loop must still run to reach "Card".
    const bool held = storage->MayHoldSection(GetPath());
    for (int32_t i = 0; i < GetCount(); ++i)
        GetItemAt(i)->LoadPresent(storage, held);
}

void ZTCompositeSettingValue::Reset()
{
    // Whatever changes a node below (a setter, a load that finds text) marks this node modified:
    // a node that is not has nothing below it to put back.
    if (!m_modified)
        return;
    // Stopping at the modified flag misses no malformed leaf either, because a load that sets
    // m_malformed goes on to MarkRestored, which marks the whole chain modified.
    ZTBaseSettingValue::Reset();
    for (int32_t i = 0; i < GetCount(); ++i)
        GetItemAt(i)->Reset();
}

// ---- typed leaves ----

ZTRectSettingValue::ZTRectSettingValue(ZTBaseSettingValue* parent, const std::string& name, int32_t left,
                                       int32_t top, int32_t right, int32_t bottom)
    : ZTBaseSettingValue(parent, name), m_value{left, top, right, bottom}, m_declared(m_value)
{
}

// As with the other leaves' getters and setters, the pointer must not be null.
void ZTRectSettingValue::GetRect(RECT* out) const { *out = m_value; }

void ZTRectSettingValue::SetRect(const RECT* value)
{
    m_value = *value;
    // Marked even when the new value equals the old one, so a value set explicitly is stored
    // although it matches the declared one.
    MarkModified();
}

void ZTRectSettingValue::Save(ZTPersistentSettingStorage* storage)
{
    // The stored order is top, bottom, left, right, which differs from the constructor's order:
    // left 1, top 2, right 3, bottom 4 is written as "2,4,1,3". Load depends on the same order.
    SaveText(storage, intText(m_value.top) + ',' + intText(m_value.bottom) + ',' + intText(m_value.left) +
                          ',' + intText(m_value.right));
}

void ZTRectSettingValue::Load(ZTPersistentSettingStorage* storage)
{
    std::string text = LoadText(storage);
    if (text.empty())
        return;
    RECT r{};
    // Fields are taken from the end, the reverse of the order Save writes. Missing leading fields
    // become 0, since empty text parses as 0: "7" alone sets right to 7 and the rest to 0.
    r.right = parseInt32Clamped(cutLastField(text));
    r.left = parseInt32Clamped(cutLastField(text));
    r.bottom = parseInt32Clamped(cutLastField(text));
    r.top = parseInt32Clamped(text);
    m_value = r;
    MarkRestored();
}

void ZTRectSettingValue::Reset()
{
    ZTBaseSettingValue::Reset();
    m_value = m_declared;
}

ZTBoolSettingValue::ZTBoolSettingValue(ZTBaseSettingValue* parent, const std::string& name)
    : ZTBaseSettingValue(parent, name)
{
}

void ZTBoolSettingValue::GetBool(bool* out) const { *out = m_value; }

void ZTBoolSettingValue::SetBool(const bool* value)
{
    m_value = *value;
    MarkModified();
}

void ZTBoolSettingValue::Save(ZTPersistentSettingStorage* storage) { SaveText(storage, m_value ? "1" : "0"); }

void ZTBoolSettingValue::Load(ZTPersistentSettingStorage* storage)
{
    std::string text = LoadText(storage);
    if (text.empty())
        return;
    // Malformed text is flagged but still used: "yes" has no number, parses as 0 and gives false.
    // Any nonzero integer gives true.
    m_malformed = !(wellFormedInt(text, INT64_MIN, INT64_MAX));
    m_value = parseInt64(text) != 0;
    MarkRestored();
}

void ZTBoolSettingValue::Reset()
{
    ZTBaseSettingValue::Reset();
    // This type takes no initial value in its constructor, so its nodes share one declared value;
    // leaves that do take one keep it in m_declared.
    m_value = kDeclared;
}

ZTByteSettingValue::ZTByteSettingValue(ZTBaseSettingValue* parent, const std::string& name)
    : ZTBaseSettingValue(parent, name)
{
}

void ZTByteSettingValue::GetByte(uint8_t* out) const { *out = m_value; }

void ZTByteSettingValue::SetByte(const uint8_t* value)
{
    m_value = *value;
    MarkModified();
}

void ZTByteSettingValue::Save(ZTPersistentSettingStorage* storage) { SaveText(storage, intText(unsigned{m_value})); }

void ZTByteSettingValue::Load(ZTPersistentSettingStorage* storage)
{
    std::string text = LoadText(storage);
    if (text.empty())
        return;
    m_malformed = !(wellFormedInt(text, 0, 255));
    // The cast keeps the low eight bits: "300" is flagged as malformed and loads as 44.
    m_value = static_cast<uint8_t>(parseInt64(text));
    MarkRestored();
}

void ZTByteSettingValue::Reset()
{
    ZTBaseSettingValue::Reset();
    m_value = kDeclared;
}

ZTUShortSettingValue::ZTUShortSettingValue(ZTBaseSettingValue* parent, const std::string& name, uint16_t initial)
    : ZTBaseSettingValue(parent, name), m_value(initial), m_declared(initial)
{
}

void ZTUShortSettingValue::GetUShort(uint16_t* out) const { *out = m_value; }

void ZTUShortSettingValue::SetUShort(const uint16_t* value)
{
    m_value = *value;
    MarkModified();
}

void ZTUShortSettingValue::Save(ZTPersistentSettingStorage* storage)
{
    // Written as the signed number with the same bits: 65535 becomes "-1" and 40000 becomes
    // "-25536".
    SaveText(storage, intText(static_cast<int16_t>(m_value)));
}

void ZTUShortSettingValue::Load(ZTPersistentSettingStorage* storage)
{
    std::string text = LoadText(storage);
    if (text.empty())
        return;
    // The range spans the signed and unsigned readings, so "-1" and "65535" are both well formed,
    // and the cast below turns either into 65535.
    m_malformed = !(wellFormedInt(text, INT16_MIN, UINT16_MAX));
    m_value = static_cast<uint16_t>(parseInt64(text));
    MarkRestored();
}

void ZTUShortSettingValue::Reset()
{
    ZTBaseSettingValue::Reset();
    m_value = m_declared;
}

ZTUIntSettingValue::ZTUIntSettingValue(ZTBaseSettingValue* parent, const std::string& name)
    : ZTBaseSettingValue(parent, name)
{
}

void ZTUIntSettingValue::GetUInt(uint32_t* out) const { *out = m_value; }

void ZTUIntSettingValue::SetUInt(const uint32_t* value)
{
    m_value = *value;
    MarkModified();
}

void ZTUIntSettingValue::Save(ZTPersistentSettingStorage* storage)
{
    // Signed here too: 4000000000 is written as "-294967296", and Load's cast to 32 bits brings
    // the original back.
    SaveText(storage, intText(static_cast<int32_t>(m_value)));
}

void ZTUIntSettingValue::Load(ZTPersistentSettingStorage* storage)
{
    std::string text = LoadText(storage);
    if (text.empty())
        return;
    m_malformed = !(wellFormedInt(text, INT32_MIN, UINT32_MAX));
    m_value = static_cast<uint32_t>(parseInt64(text));
    MarkRestored();
}

void ZTUIntSettingValue::Reset()
{
    ZTBaseSettingValue::Reset();
    m_value = kDeclared;
}

ZTDoubleSettingValue::ZTDoubleSettingValue(ZTBaseSettingValue* parent, const std::string& name, double initial)
    : ZTBaseSettingValue(parent, name), m_value(initial), m_declared(initial)
{
}

void ZTDoubleSettingValue::GetDouble(double* out) const { *out = m_value; }

void ZTDoubleSettingValue::SetDouble(const double* value)
{
    m_value = *value;
    MarkModified();
}

void ZTDoubleSettingValue::Save(ZTPersistentSettingStorage* storage) { SaveText(storage, doubleText(m_value)); }

void ZTDoubleSettingValue::Load(ZTPersistentSettingStorage* storage)
{
    std::string text = LoadText(storage);
    if (text.empty())
        return;
    // A decimal comma is malformed: "1,5" is flagged, and parsing stops at the comma and yields 1.
    m_malformed = !(wellFormedDouble(text));
    m_value = parseDouble(text);
    MarkRestored();
}

void ZTDoubleSettingValue::Reset()
{
    ZTBaseSettingValue::Reset();
    m_value = m_declared;
}

ZTInt64SettingValue::ZTInt64SettingValue(ZTBaseSettingValue* parent, const std::string& name)
    : ZTBaseSettingValue(parent, name)
{
}

void ZTInt64SettingValue::GetInt64(int64_t* out) const { *out = m_value; }

void ZTInt64SettingValue::SetInt64(const int64_t* value)
{
    m_value = *value;
    MarkModified();
}

void ZTInt64SettingValue::Save(ZTPersistentSettingStorage* storage) { SaveText(storage, intText(m_value)); }

void ZTInt64SettingValue::Load(ZTPersistentSettingStorage* storage)
{
    std::string text = LoadText(storage);
    if (text.empty())
        return;
    // The range test excludes nothing by itself; a number beyond 64 bits is caught as a conversion
    // error, and the value is then clamped to the nearest limit.
    m_malformed = !(wellFormedInt(text, INT64_MIN, INT64_MAX));
    m_value = parseInt64(text);
    MarkRestored();
}

void ZTInt64SettingValue::Reset()
{
    ZTBaseSettingValue::Reset();
    m_value = kDeclared;
}

ZTShortSettingValue::ZTShortSettingValue(ZTBaseSettingValue* parent, const std::string& name)
    : ZTBaseSettingValue(parent, name)
{
}

void ZTShortSettingValue::GetShort(int16_t* out) const { *out = m_value; }

void ZTShortSettingValue::SetShort(const int16_t* value)
{
    m_value = *value;
    MarkModified();
}

void ZTShortSettingValue::Save(ZTPersistentSettingStorage* storage) { SaveText(storage, intText(m_value)); }

void ZTShortSettingValue::Load(ZTPersistentSettingStorage* storage)
{
    std::string text = LoadText(storage);
    if (text.empty())
        return;
    m_malformed = !(wellFormedInt(text, INT16_MIN, INT16_MAX));
    // Out-of-range text wraps to 16 bits: "40000" is flagged and loads as -25536. Unlike the
    // unsigned leaf, this one does not accept the upper half of the range as well formed.
    m_value = static_cast<int16_t>(static_cast<uint16_t>(parseInt64(text)));
    MarkRestored();
}

void ZTShortSettingValue::Reset()
{
    ZTBaseSettingValue::Reset();
    m_value = kDeclared;
}

ZTIntSettingValue::ZTIntSettingValue(ZTBaseSettingValue* parent, const std::string& name)
    : ZTBaseSettingValue(parent, name)
{
}

void ZTIntSettingValue::GetInt(int32_t* out) const { *out = m_value; }

void ZTIntSettingValue::SetInt(const int32_t* value)
{
    m_value = *value;
    MarkModified();
}

void ZTIntSettingValue::Save(ZTPersistentSettingStorage* storage) { SaveText(storage, intText(m_value)); }

void ZTIntSettingValue::Load(ZTPersistentSettingStorage* storage)
{
    std::string text = LoadText(storage);
    if (text.empty())
        return;
    m_malformed = !(wellFormedInt(text, INT32_MIN, INT32_MAX));
    // Clamps where the narrower leaves wrap: "3000000000" is flagged and loads as 2147483647.
    m_value = parseInt32Clamped(text);
    MarkRestored();
}

void ZTIntSettingValue::Reset()
{
    ZTBaseSettingValue::Reset();
    m_value = kDeclared;
}

ZTStringSettingValue::ZTStringSettingValue(ZTBaseSettingValue* parent, const std::string& name,
                                           const std::string& initial)
    : ZTBaseSettingValue(parent, name), m_value(initial), m_declared(initial)
{
}

void ZTStringSettingValue::GetString(std::string* out) const { *out = m_value; }

void ZTStringSettingValue::SetString(const std::string* value)
{
    m_value = *value;
    MarkModified();
}

// The text goes out as it is; quoting values and replacing line breaks is left to the storage,
// whose rules depend on its format.
void ZTStringSettingValue::Save(ZTPersistentSettingStorage* storage) { SaveText(storage, m_value); }

void ZTStringSettingValue::Load(ZTPersistentSettingStorage* storage)
{
    std::string text = LoadText(storage);
    if (text.empty())
        return;
    // No form to check here: any text that is not empty is a valid value, so m_malformed is left
    // alone.
    m_value = std::move(text);
    MarkRestored();
}

void ZTStringSettingValue::Reset()
{
    ZTBaseSettingValue::Reset();
    m_value = m_declared;
}
