#pragma once
// Handing an interface to another thread: the object travels, with a reference of its own, in a
// one-shot stream that the receiving thread reads once.
#include "com/unknown.h"

// The stream of a hand-over. Only the hand-over travels in streams here; the byte-stream members
// are not declared because nothing reads or writes bytes through them.
struct IStream : IUnknown {
    static constexpr IID iid = zt::com::guid("{0000000C-0000-0000-C000-000000000046}");
    using Base = IUnknown;

protected:
    ~IStream() = default;
};

inline constexpr IID IID_IStream = IStream::iid;

// Queries pUnk for riid and keeps that reference in a new stream (E_NOINTERFACE when the object
// lacks riid). Releasing a stream that was never read releases the object.
HRESULT CoMarshalInterThreadInterfaceInStream(REFIID riid, IUnknown* pUnk, IStream** ppStm);
// On any thread: queries the object in the stream for riid, then releases the stream (the caller's
// reference to it is used up, whatever the result). A stream that was read already gives
// CO_E_OBJNOTCONNECTED.
HRESULT CoGetInterfaceAndReleaseStream(IStream* pStm, REFIID riid, void** ppv);
