#pragma once
// A still copy of a buffer to measure, so that a long measurement holds nothing the buffer's
// producer needs: the producer refills the buffer while the measurement reads the copy.
#include "vornbase.h"

#include <cstdint>

struct IVornBuffer;
struct IRange;

struct IVornMeasureCopy : IUnknown {
    static constexpr IID iid = zt::com::guid("{10C06E16-376C-42EA-8DCD-C739A952A9E0}");
    using Base = IUnknown;

    // Asked between the parts of the sample copy (a few MiB each); true ends the copy.
    using StopCheck = bool (*)(void* context);

    // Makes Target, a buffer of this library's class that the caller made and keeps for this
    // buffer, a copy of this buffer that every range and measurement answers as they answer on this
    // buffer: its samples (all records), time stamps and every attribute a measurement or its text
    // reads. Each range of this buffer has one range in Target, under MirrorCookie of the range,
    // with the same window (set as it is, outside the buffer's extent too); Target's other ranges
    // are removed.
    //
    // The samples are copied only when this buffer's data (DataID and shape) changed since the last
    // whole copy into Target; Target's DataID moves on whenever what it holds changed, so that its
    // measurements keep what they computed as long as they may. Target's sample memory is kept
    // across copies of one shape.
    //
    // The caller keeps this buffer's data still (its readers' lock) for the call; the buffer's
    // object lock is held only while the attributes and the windows are read, not while the samples
    // are copied. Stop (when given) is asked before each part: when it answers true the copy ends
    // with E_ABORT and Target holds nothing valid until a later copy is whole. E_INVALIDARG for a
    // target that is not of this library's class or is this buffer, E_FAIL when this buffer has no
    // sample memory for its shape, E_OUTOFMEMORY when Target's cannot be committed.
    virtual HRESULT CopyForMeasuring(IVornBuffer* Target, StopCheck Stop, void* StopContext) = 0;

protected:
    ~IVornMeasureCopy() = default;
};
inline constexpr IID IID_IVornMeasureCopy = IVornMeasureCopy::iid;

// The cookie of the copy's range that mirrors Range, a range of the copied buffer as its
// QueryInterface for IID_IRange answers it.
inline std::intptr_t MirrorCookie(IRange* Range) { return reinterpret_cast<std::intptr_t>(Range); }
