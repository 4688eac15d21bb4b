#pragma once
// How a range makes the objects it hands out: window markers, its reference-crossing collection, its
// cycles and its waveform measurements. Ranges call only through this table, so tests swap in
// counting fakes and the point, cycle and parameter classes take their place by filling it.
#include "vornbase.h" // first: it includes the dispatch adapter
#include "vornitems.h"
#include "vornparameters.h"
#include "vornpoints.h"
#include "vornranges.h"

namespace zt::datrell {

struct MeasureFactory {
    // A bare point, with a reference.
    HRESULT (*newPoint)(IVornPoint** ppPoint);
    // An empty point collection with no parent, with a reference; the range fills it by its crossing
    // search.
    HRESULT (*newPoints)(IVornPoints** ppPoints);
    // A new cycle collection built from range (its parent), with a reference. *ppCycles is set
    // whenever the collection could be made; the result is the building's status.
    HRESULT (*buildCycles)(IRange* range, ICycles** ppCycles);
    // The parameter collection of range (its parent) with its measurements registered, with a
    // reference.
    HRESULT (*newParameters)(IRange* range, IVornParameters** ppParameters);
};

// The table the ranges use.
MeasureFactory& measureFactory();
// The library's own makers.
MeasureFactory defaultMeasureFactory();

} // namespace zt::datrell
