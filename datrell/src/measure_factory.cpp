/*
 * Fills the table with the library's own makers and keeps one mutable copy, built on first use and
 * returned by reference, so an entry replaced there serves all later calls through it.
 */
#include "measure_factory.h"

#include "cycles.h"
#include "parameters.h"
#include "points.h"

namespace zt::datrell {

namespace {

HRESULT newPoint(IVornPoint** ppPoint) { return createVornPoint(IID_IVornPoint, reinterpret_cast<void**>(ppPoint)); }
HRESULT newPoints(IVornPoints** ppPoints)
{
    return createVornPoints(IID_IVornPoints, reinterpret_cast<void**>(ppPoints));
}

} // namespace

MeasureFactory defaultMeasureFactory() { return MeasureFactory{&newPoint, &newPoints, &buildCyclesOf, &newParametersOf}; }

MeasureFactory& measureFactory()
{
    static MeasureFactory factory = defaultMeasureFactory();
    return factory;
}

} // namespace zt::datrell
