#pragma once
// Where a sub-range channel's part of each record starts or ends: a reference point (1 record
// start, 2 trigger, 3 record end), the feature looked for from there (0 the reference itself,
// 5 falling crossing, 6 any crossing, 7 top, 8 bottom, any other value a rising crossing), which
// occurrence of it (negative counts backward from the reference) and an offset in samples
// (negative moves the point earlier). The channel and its sub-range buffer share one record of
// each; the buffer changes them only under its exclusive lock (ZTSubBuffer::SetConditions).
//
// Stored keys: "Count" and "Offset" as unsigned 32-bit values holding the same bits as the signed
// fields (so "4294967295" is -1), "Cond" and "Ref" as 16-bit values.
#include <cstdint>

class ZTCompositeSettingValue;

struct ZTSubRangeCondition {
    int32_t reference = 0;
    int32_t condition = 0;
    int32_t count = 0;
    int32_t offset = 0;

    void Set(int32_t cond, int32_t cnt, int32_t ref, int32_t off);

    // Reads the keys of node that were restored; a field whose key is absent or was not restored
    // keeps its value.
    void Restore(const ZTCompositeSettingValue* node);
    // Adds the four keys to node and assigns them. Throws CVornCollectionException 12 when node
    // already holds one of them.
    void Save(ZTCompositeSettingValue* node) const;
    // Adds the four keys to node without assigning them, for a restore.
    static void DeclareSettings(ZTCompositeSettingValue* node);

    bool operator==(const ZTSubRangeCondition&) const = default;
};
