/*
 * Moves a sub-range condition between its four fields and four keys of a settings node. Save and
 * DeclareSettings both create the keys through addKeys, so their names and order agree; Restore
 * looks each key up by the same name. Count and offset travel as raw 32-bit patterns, condition
 * and reference as 16-bit numbers.
 */
#include "model/ZTSubRangeCondition.h"

#include "model/SettingValue.h"

namespace {

constexpr char kCount[] = "Count";
constexpr char kOffset[] = "Offset";
constexpr char kCond[] = "Cond";
constexpr char kRef[] = "Ref";

struct Keys {
    ZTUIntSettingValue* count;
    ZTUIntSettingValue* offset;
    ZTShortSettingValue* cond;
    ZTShortSettingValue* ref;
};

// The stored order of the keys.
Keys addKeys(ZTCompositeSettingValue* node)
{
    // Each key is built with node as its parent and stays there; Keys only borrows the pointers,
    // which is why DeclareSettings can drop the result.
    Keys k{};
    k.count = new ZTUIntSettingValue(node, kCount);
    k.offset = new ZTUIntSettingValue(node, kOffset);
    k.cond = new ZTShortSettingValue(node, kCond);
    k.ref = new ZTShortSettingValue(node, kRef);
    return k;
}

// The signed fields keep their bits in the unsigned keys, so files stay readable both ways.
int32_t signedOf(const ZTBaseSettingValue* v)
{
    // Starts at 0 so that the result is defined even when nothing is written to it. 4294967293
    // comes back as -3.
    uint32_t bits = 0;
    v->GetUInt(&bits);
    return static_cast<int32_t>(bits);
}

int32_t shortOf(const ZTBaseSettingValue* v)
{
    int16_t value = 0;
    v->GetShort(&value);
    return value;
}

} // namespace

void ZTSubRangeCondition::Set(int32_t cond, int32_t cnt, int32_t ref, int32_t off)
{
    condition = cond;
    count = cnt;
    reference = ref;
    offset = off;
}

void ZTSubRangeCondition::Restore(const ZTCompositeSettingValue* node)
{
    if (!node)
        return;
    // Each key is handled on its own, so a node holding only some of them changes only those
    // fields.
    if (auto* v = node->GetRestoredItem(kCount))
        count = signedOf(v);
    if (auto* v = node->GetRestoredItem(kOffset))
        offset = signedOf(v);
    if (auto* v = node->GetRestoredItem(kCond))
        condition = shortOf(v);
    if (auto* v = node->GetRestoredItem(kRef))
        reference = shortOf(v);
}

void ZTSubRangeCondition::Save(ZTCompositeSettingValue* node) const
{
    Keys k = addKeys(node);
    const uint32_t countBits = static_cast<uint32_t>(count);
    const uint32_t offsetBits = static_cast<uint32_t>(offset);
    // Only the low 16 bits are kept; the condition and reference codes in use are far smaller.
    const int16_t cond = static_cast<int16_t>(condition);
    const int16_t ref = static_cast<int16_t>(reference);
    k.count->SetUInt(&countBits);
    k.offset->SetUInt(&offsetBits);
    k.cond->SetShort(&cond);
    k.ref->SetShort(&ref);
}

void ZTSubRangeCondition::DeclareSettings(ZTCompositeSettingValue* node) { addKeys(node); }
