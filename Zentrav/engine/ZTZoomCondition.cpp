/*
 * Copies and compares the five values of a zoom window; the header's copy constructor, assignment
 * and operator== run through these two methods, so a new value belongs in both.
 */
#include "engine/ZTZoomCondition.h"

void ZTZoomCondition::CopyFrom(const ZTZoomCondition& other)
{
    if (&other == this)
        return;
    triggerPosition = other.triggerPosition;
    recordCount = other.recordCount;
    firstRecord = other.firstRecord;
    length = other.length;
    firstSample = other.firstSample;
}

bool ZTZoomCondition::Equals(const ZTZoomCondition& other) const
{
    return triggerPosition == other.triggerPosition && recordCount == other.recordCount &&
           firstRecord == other.firstRecord && length == other.length && firstSample == other.firstSample;
}
