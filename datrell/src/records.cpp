/*
 * Implements a record object and its collection as thin forwarders: buffer, index, neighbour,
 * removal and lookup calls go to the inherited collection templates, whose HRESULTs are returned
 * unchanged. The remaining members are stubs that report success and leave their arguments alone.
 * Each class also pairs dispatch ids and names with these same methods in one table shared by its
 * instances.
 */
#include "records.h"

namespace zt::datrell {

HRESULT CRecord::get_Buffer(IVornBuffer** ppBuffer) { return getOwningBuffer(ppBuffer); }

// A record outside any collection has no position and no neighbours.
HRESULT CRecord::get_Index(std::int32_t* pIndex) { return IndexInCollection(pIndex); }
HRESULT CRecord::get_Next(IRecord** ppRecord) { return Next(ppRecord); }
HRESULT CRecord::get_Previous(IRecord** ppRecord) { return Previous(ppRecord); }
HRESULT CRecord::Delete() { return RemoveFromCollection(); }

// Reserved members: they answer S_OK and write nothing.
HRESULT CRecord::get_IsFirst(std::int32_t*) { return S_OK; }
HRESULT CRecord::get_IsLast(std::int32_t*) { return S_OK; }
HRESULT CRecord::Activate() { return S_OK; }
// The caller's variable keeps whatever it held, so it must be set before the call; S_OK here is no
// proof that a value arrived.
HRESULT CRecord::get_Start(double*) { return S_OK; }
HRESULT CRecord::get_Finish(double*) { return S_OK; }
HRESULT CRecord::get_Data(std::int32_t*) { return S_OK; }
HRESULT CRecord::get_Size(std::int32_t*) { return S_OK; }

const zt::com::DispatchTable<CRecord>& CRecord::dispatchTable()
{
    using T = CRecord;
    namespace d = dispid::record;
    // Built on the first call and shared from then on: the language makes this initialisation
    // thread-safe, and the static keeps the returned reference valid after the call.
    static const auto table = [] {
        zt::com::DispatchTable<T> t;
        IVornComCollectionItemImpl<T, IRecord>::addBasicMembers(t);
        t.get(d::Buffer, "Buffer", &T::get_Buffer)
            .get(d::Index, "Index", &T::get_Index)
            .get(d::IsFirst, "IsFirst", &T::get_IsFirst)
            .get(d::IsLast, "IsLast", &T::get_IsLast)
            .get(d::Next, "Next", &T::get_Next)
            .get(d::Previous, "Previous", &T::get_Previous)
            .method(d::Delete, "Delete", &T::Delete)
            .method(d::Activate, "Activate", &T::Activate)
            .get(d::Start, "Start", &T::get_Start)
            .get(d::Finish, "Finish", &T::get_Finish)
            .get(d::Data, "Data", &T::get_Data)
            .get(d::Size, "Size", &T::get_Size);
        return t;
    }();
    return table;
}

HRESULT CRecords::get_Buffer(IVornBuffer** ppBuffer) { return getOwningBuffer(ppBuffer); }
HRESULT CRecords::get_Item(std::int32_t Index, IRecord** ppRecord) { return ItemAt(Index, ppRecord); }

// No active record is stored: the first item stands in for it, so CRecord::Activate has no effect
// on the answer.
HRESULT CRecords::get_ActiveItem(IRecord** ppRecord)
{
    if (!ppRecord)
        return E_POINTER;
    return FirstItem(ppRecord);
}

// Reserved members: they answer S_OK and write nothing.
HRESULT CRecords::get_First(IRecord**) { return S_OK; }
// A caller's pointer stays as it was, so it has to start out null to be testable afterwards.
HRESULT CRecords::get_Last(IRecord**) { return S_OK; }

// The qualifier is needed: a plain ClearAll() would name this override and recurse without end.
HRESULT CRecords::ClearAll() { return Collection::ClearAll(); }

const zt::com::DispatchTable<CRecords>& CRecords::dispatchTable()
{
    using T = CRecords;
    namespace d = dispid::records;
    static const auto table = [] {
        zt::com::DispatchTable<T> t;
        Collection::addCollectionMembers(t);
        t.get(d::Buffer, "Buffer", &T::get_Buffer)
            .get(d::Item, "Item", &T::get_Item)
            .get(d::First, "First", &T::get_First)
            .get(d::Last, "Last", &T::get_Last)
            .get(d::ActiveItem, "ActiveItem", &T::get_ActiveItem)
            .method(d::ClearAll, "ClearAll", &T::ClearAll);
        return t;
    }();
    return table;
}

HRESULT createRecord(REFIID riid, void** ppv) { return CRecord::createInstance(riid, ppv); }
HRESULT createRecords(REFIID riid, void** ppv) { return CRecords::createInstance(riid, ppv); }

} // namespace zt::datrell
