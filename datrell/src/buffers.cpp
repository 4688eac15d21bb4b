// CVornBuffers: a buffer collection that nothing fills.
#include "buffers.h"

namespace zt::datrell {

HRESULT CVornBuffers::get_Item(std::int32_t Index, IVornBuffer** ppBuffer) { return ItemAt(Index, ppBuffer); }
HRESULT CVornBuffers::Clear() { return S_OK; }
HRESULT CVornBuffers::Remove(std::int16_t) { return S_OK; }
HRESULT CVornBuffers::Add(dataType, double, double, double, double, std::int64_t) { return S_OK; }

// Built on the first call and shared by all instances; the language makes initialising the local
// static thread-safe. The common collection members go in first, then the four declared here.
const zt::com::DispatchTable<CVornBuffers>& CVornBuffers::dispatchTable()
{
    using T = CVornBuffers;
    static const auto table = [] {
        zt::com::DispatchTable<T> t;
        IVornComCollectionImpl<T, IVornBuffers, IVornBuffer>::addCollectionMembers(t);
        // Identifier 0 is the automation default member, so a client can index the collection
        // without naming Item.
        t.get(0, "Item", &T::get_Item).method(2, "Clear", &T::Clear).method(3, "Remove", &T::Remove)
            .method(6, "Add", &T::Add);
        return t;
    }();
    return table;
}

HRESULT createVornBuffers(REFIID riid, void** ppv) { return CVornBuffers::createInstance(riid, ppv); }

} // namespace zt::datrell
