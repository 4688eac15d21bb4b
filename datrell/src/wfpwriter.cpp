#include "wfpwriter.h"

namespace zt::datrell {

HRESULT writeWaveformParameterFile(CVornBuffer&, BSTR) { return S_FALSE; }

} // namespace zt::datrell
