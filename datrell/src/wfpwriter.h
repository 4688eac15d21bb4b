#pragma once
// The waveform-parameter file (".wfp") that SaveAs writes beside or instead of the signal file.
#include "com/bstr.h"

namespace zt::datrell {

class CVornBuffer;

// Writes the measurements checked on the buffer into the parameter file for fileName (the name as
// SaveAs received it). S_FALSE when no measurement is checked and nothing was written.
//
// Stand-in until the waveform-parameter writer exists: no measurement can be checked yet, so it
// writes nothing and answers S_FALSE.
HRESULT writeWaveformParameterFile(CVornBuffer& buffer, BSTR fileName);

} // namespace zt::datrell
