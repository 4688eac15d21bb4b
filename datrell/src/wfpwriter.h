#pragma once
// The waveform-parameter file (".wfp") that SaveAs writes beside or instead of the signal file.
#include "com/bstr.h"
#include "vornbuffer.h"

#include <cstdint>
#include <string>

namespace zt::datrell {

class CVornBuffer;

// Writes the measurements checked on the buffer into the parameter file for fileName (the name as
// SaveAs received it). S_FALSE when no measurement is checked and nothing was written.
HRESULT writeWaveformParameterFile(CVornBuffer& buffer, BSTR fileName);

namespace wfp {

inline constexpr std::uint32_t kHeaderBytes = 332;
inline constexpr std::uint32_t kEntryBytes = 56;

// The parameter file's name for a requested name: ".wfp" kept, ".sig" replaced, else ".wfp" added.
std::string parameterFileName(const std::string& requested);

struct WriteOptions {
    // Tests: the writer behaves as if the disk took only this many bytes.
    std::int64_t failAfterBytes = -1;
};

HRESULT writeFile(IVornBuffer* buffer, BSTR fileName, const WriteOptions& opt = {});

} // namespace wfp

} // namespace zt::datrell
