#pragma once
#include "vornbase.h" // first: it includes the dispatch adapter
#include "com/errorinfo.h"
#include "vornbuffer.h"
#include "vornimpl.h"

namespace zt::datrell {

class CVornBuffers final
    : public zt::com::Object<CVornBuffers, IVornComCollectionImpl<CVornBuffers, IVornBuffers, IVornBuffer>,
                             zt::com::SupportErrorInfoImpl<IVornBuffers>> {
public:
    static const zt::com::DispatchTable<CVornBuffers>& dispatchTable();

    HRESULT get_Item(std::int32_t Index, IVornBuffer** ppBuffer) override;
    // Answer S_OK and do nothing: the collection stays empty.
    HRESULT Clear() override;
    HRESULT Remove(std::int16_t Index) override;
    HRESULT Add(dataType Type, double Start, double Finish, double Min, double Max, std::int64_t Size) override;
};

HRESULT createVornBuffers(REFIID riid, void** ppv);

} // namespace zt::datrell
