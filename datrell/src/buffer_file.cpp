// Reading and writing a buffer as a signal file. Stand-ins until the signal-file reader and writer
// exist: loading, saving and reading a header answer E_NOTIMPL and change nothing.
#include "buffer.h"

namespace zt::datrell {

HRESULT CVornBuffer::Load(BSTR, std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return E_NOTIMPL; }

HRESULT CVornBuffer::SaveAs(BSTR) { return E_NOTIMPL; }

HRESULT CVornBuffer::Save() { return SaveAs(name_.get()); }

HRESULT CVornBuffer::GetBufferDescFromHeader(BSTR, BufferDesc*) { return E_NOTIMPL; }

} // namespace zt::datrell
