/*
 * Declares two COM classes that pass themselves to their base templates, so the shared collection
 * code can work with the concrete type without further virtual hooks. The bases supply the
 * collection and error-info behaviour, while the overrides fill in the interface and are also what
 * the dispatch tables point to. Instances are made through the two creation functions at the end.
 */
#pragma once
// A record and the records collection: registered and creatable, but nothing adds records.
#include "vornbase.h" // first: it includes the dispatch adapter
#include "com/errorinfo.h"
#include "vornimpl.h"
#include "vornrecords.h"

namespace zt::datrell {

// Adds no data members of its own: position, neighbours and removal are all answered by the item
// base.
class CRecord final : public zt::com::Object<CRecord, IVornComCollectionItemImpl<CRecord, IRecord>,
                                             zt::com::SupportErrorInfoImpl<IRecord>> {
public:
    CRecord() = default;
    ~CRecord() override = default;

    // Static, so it serves every instance and can hold nothing that belongs to one object.
    static const zt::com::DispatchTable<CRecord>& dispatchTable();

    HRESULT get_Buffer(IVornBuffer** ppBuffer) override;
    HRESULT get_Index(std::int32_t* pIndex) override;
    HRESULT get_IsFirst(std::int32_t* pIsFirst) override;
    HRESULT get_IsLast(std::int32_t* pIsLast) override;
    HRESULT get_Next(IRecord** ppRecord) override;
    HRESULT get_Previous(IRecord** ppRecord) override;
    HRESULT Delete() override;
    HRESULT Activate() override;
    HRESULT get_Start(double* pStart) override;
    HRESULT get_Finish(double* pFinish) override;
    HRESULT get_Data(std::int32_t* pData) override;
    HRESULT get_Size(std::int32_t* pSize) override;
};

class CRecords final : public zt::com::Object<CRecords, IVornComCollectionImpl<CRecords, IRecords, IRecord>,
                                              zt::com::SupportErrorInfoImpl<IRecords>> {
    using Collection = IVornComCollectionImpl<CRecords, IRecords, IRecord>;

public:
    CRecords() = default;
    ~CRecords() override = default;

    static const zt::com::DispatchTable<CRecords>& dispatchTable();

    HRESULT get_Buffer(IVornBuffer** ppBuffer) override;
    HRESULT get_Item(std::int32_t Index, IRecord** ppRecord) override;
    HRESULT get_First(IRecord** ppRecord) override;
    HRESULT get_Last(IRecord** ppRecord) override;
    HRESULT get_ActiveItem(IRecord** ppRecord) override;
    HRESULT ClearAll() override;
};

// The function chosen fixes the class; riid selects the interface wanted, and the HRESULT must be
// checked before ppv's result is used.
HRESULT createRecord(REFIID riid, void** ppv);
HRESULT createRecords(REFIID riid, void** ppv);

} // namespace zt::datrell
