#pragma once
// The settings of record averaging for one averaged channel: which part of each record (Depth
// samples from Start), which record (RecNum, counted only while Running), over how many
// acquisitions (NumAcq), by which method (AverageMethod: 0 average, 1 co-add), whether across the
// records of a multiple-record capture (AvgOnMulRec), and whether a restart is pending
// (ResetCount). The average buffer keeps the current and the last applied settings and restarts
// when IsDifferent says so; the averaging dialogs edit a copy; the channel keeps them in its node
// "AvgParam" under the keys "Depth", "Start", "RecNum", "NumAcq", "AverageMethod" (16-bit),
// "Running", "AvgOnMulRec" and "ResetCount".
#include "model/SettingValue.h"

#include <cstdint>

class ZTControlVertAvgInfo {
public:
    // RecNum 0, NumAcq 1, method 0, every flag clear, nothing accumulated; Depth and Start 0 until
    // the owner sets them from its source.
    ZTControlVertAvgInfo() = default;
    // Copies every field, the accumulated count and ResetCount included.
    ZTControlVertAvgInfo(const ZTControlVertAvgInfo&) = default;
    ZTControlVertAvgInfo& operator=(const ZTControlVertAvgInfo&) = default;
    // Reads the keys of node that were restored; every other field keeps its default. A key the
    // node does not hold is skipped.
    explicit ZTControlVertAvgInfo(const ZTCompositeSettingValue* node);
    virtual ~ZTControlVertAvgInfo() = default;

    // Adds the eight keys to node and assigns each its field. Throws CVornCollectionException 12
    // when node already holds one of them.
    void SaveSettings(ZTCompositeSettingValue* node) const;
    // Adds the eight keys to node without assigning them, for a restore.
    static void DeclareSettings(ZTCompositeSettingValue* node);

    // Takes src's settings as the ones applied: RecNum only when src is Running (else 0), and
    // with no reset pending and nothing accumulated.
    void Assign(const ZTControlVertAvgInfo& src);
    // 1 when a setting differs (RecNum only when both are Running) or this record has a reset
    // pending, else 0. The accumulated count is never compared.
    int IsDifferent(const ZTControlVertAvgInfo& other) const;

    int64_t Depth = 0;
    int64_t Start = 0;
    uint32_t RecNum = 0;
    bool Running = false;
    bool AvgOnMulRec = false;
    int32_t AverageMethod = 0;
    bool ResetCount = false;
    uint32_t NumAcq = 1;
    int32_t AccumulatedCount = 0; // run-time state, never stored
};
