#include "measure_factory.h"

namespace zt::datrell {

MeasureFactory& measureFactory()
{
    static MeasureFactory factory = defaultMeasureFactory();
    return factory;
}

} // namespace zt::datrell
