/*
 * Moves averaging settings between fields and a settings node, and tells whether two sets of them
 * differ. Saving and declaring share one helper that creates the keys, so both give the same
 * names, types and order. Restoring looks each key up by name, so it does not depend on that
 * order. Assign and IsDifferent work as a pair: what Assign resets is what the comparison ignores
 * or would otherwise report again.
 */
#include "model/ZTControlVertAvgInfo.h"

namespace {

constexpr char kDepth[] = "Depth";
constexpr char kStart[] = "Start";
constexpr char kRecNum[] = "RecNum";
constexpr char kNumAcq[] = "NumAcq";
constexpr char kAverageMethod[] = "AverageMethod";
constexpr char kRunning[] = "Running";
constexpr char kAvgOnMulRec[] = "AvgOnMulRec";
constexpr char kResetCount[] = "ResetCount";

// Typed handles to the new keys, so SaveSettings can set values without looking them up by name.
struct Keys {
    ZTInt64SettingValue* depth;
    ZTInt64SettingValue* start;
    ZTUIntSettingValue* recNum;
    ZTUIntSettingValue* numAcq;
    ZTShortSettingValue* averageMethod;
    ZTBoolSettingValue* running;
    ZTBoolSettingValue* avgOnMulRec;
    ZTBoolSettingValue* resetCount;
};

// The stored order of the keys.
Keys addKeys(ZTCompositeSettingValue* node)
{
    Keys k{};
    k.depth = new ZTInt64SettingValue(node, kDepth);
    k.start = new ZTInt64SettingValue(node, kStart);
    k.recNum = new ZTUIntSettingValue(node, kRecNum);
    k.numAcq = new ZTUIntSettingValue(node, kNumAcq);
    k.averageMethod = new ZTShortSettingValue(node, kAverageMethod);
    k.running = new ZTBoolSettingValue(node, kRunning);
    k.avgOnMulRec = new ZTBoolSettingValue(node, kAvgOnMulRec);
    k.resetCount = new ZTBoolSettingValue(node, kResetCount);
    return k;
}

} // namespace

ZTControlVertAvgInfo::ZTControlVertAvgInfo(const ZTCompositeSettingValue* node)
{
    if (!node)
        return;
    if (auto* v = node->GetRestoredItem(kDepth))
        v->GetInt64(&Depth);
    if (auto* v = node->GetRestoredItem(kStart))
        v->GetInt64(&Start);
    if (auto* v = node->GetRestoredItem(kRecNum))
        v->GetUInt(&RecNum);
    if (auto* v = node->GetRestoredItem(kNumAcq))
        v->GetUInt(&NumAcq);
    if (auto* v = node->GetRestoredItem(kAverageMethod)) {
        // The stored key is 16-bit and the field 32-bit, so the value passes through a local of
        // the key's type.
        int16_t method = 0;
        v->GetShort(&method);
        AverageMethod = method;
    }
    if (auto* v = node->GetRestoredItem(kRunning))
        v->GetBool(&Running);
    if (auto* v = node->GetRestoredItem(kAvgOnMulRec))
        v->GetBool(&AvgOnMulRec);
    if (auto* v = node->GetRestoredItem(kResetCount))
        v->GetBool(&ResetCount);
}

void ZTControlVertAvgInfo::SaveSettings(ZTCompositeSettingValue* node) const
{
    Keys k = addKeys(node);
    k.depth->SetInt64(&Depth);
    k.start->SetInt64(&Start);
    k.recNum->SetUInt(&RecNum);
    k.numAcq->SetUInt(&NumAcq);
    // Narrowing keeps the low 16 bits: 1 stays 1, but 70000 would be stored as 4464.
    const int16_t method = static_cast<int16_t>(AverageMethod);
    k.averageMethod->SetShort(&method);
    k.running->SetBool(&Running);
    k.avgOnMulRec->SetBool(&AvgOnMulRec);
    k.resetCount->SetBool(&ResetCount);
}

void ZTControlVertAvgInfo::DeclareSettings(ZTCompositeSettingValue* node)
{
    addKeys(node);
}

void ZTControlVertAvgInfo::Assign(const ZTControlVertAvgInfo& src)
{
    AverageMethod = src.AverageMethod;
    AvgOnMulRec = src.AvgOnMulRec;
    Running = src.Running;
    Depth = src.Depth;
    Start = src.Start;
    NumAcq = src.NumAcq;
    // A stopped source with RecNum 7 gives 0 here; IsDifferent still returns 0, since it skips
    // RecNum unless both run.
    RecNum = src.Running ? src.RecNum : 0;
    AccumulatedCount = 0;
    // Clears this copy's flag; src is const and keeps its own.
    ResetCount = false;
}

// Not symmetric: a reset pending in other alone does not count.
int ZTControlVertAvgInfo::IsDifferent(const ZTControlVertAvgInfo& other) const
{
    if (AverageMethod != other.AverageMethod || AvgOnMulRec != other.AvgOnMulRec || Depth != other.Depth ||
        Start != other.Start || NumAcq != other.NumAcq || Running != other.Running)
        return 1;
    if (Running && other.Running && RecNum != other.RecNum)
        return 1;
    return ResetCount ? 1 : 0;
}
