#pragma once
// A record and the records collection. Nothing adds records: a collection stays empty and a record
// stands alone; most members answer S_OK and write nothing.
#include "vornbase.h" // first: it includes the dispatch adapter

#include <cstdint>

struct IVornBuffer;

struct IRecord : IVornComCollectionItem {
    static constexpr IID iid = zt::com::guid("{1E523EC3-5712-11D2-9578-966404F3F75A}");
    using Base = IVornComCollectionItem;

    // The owning buffer with a reference, or null.
    virtual HRESULT get_Buffer(IVornBuffer** ppBuffer) = 0;
    // 1-based position in the collection; E_FAIL when in none.
    virtual HRESULT get_Index(std::int32_t* pIndex) = 0;
    virtual HRESULT get_IsFirst(std::int32_t* pIsFirst) = 0;
    virtual HRESULT get_IsLast(std::int32_t* pIsLast) = 0;
    // The neighbours with a reference; E_FAIL and null at either end or outside a collection.
    virtual HRESULT get_Next(IRecord** ppRecord) = 0;
    virtual HRESULT get_Previous(IRecord** ppRecord) = 0;
    // Leaves the collection; S_OK also when in none.
    virtual HRESULT Delete() = 0;
    virtual HRESULT Activate() = 0;
    virtual HRESULT get_Start(double* pStart) = 0;
    virtual HRESULT get_Finish(double* pFinish) = 0;
    virtual HRESULT get_Data(std::int32_t* pData) = 0;
    virtual HRESULT get_Size(std::int32_t* pSize) = 0;

protected:
    ~IRecord() = default;
};
inline constexpr IID IID_IRecord = IRecord::iid;

struct IRecords : IVornComCollection {
    static constexpr IID iid = zt::com::guid("{1E523EC5-5712-11D2-9578-966404F3F75A}");
    using Base = IVornComCollection;

    virtual HRESULT get_Buffer(IVornBuffer** ppBuffer) = 0;
    // The member at 1-based Index with a reference; E_FAIL and null outside 1..Count.
    virtual HRESULT get_Item(std::int32_t Index, IRecord** ppRecord) = 0;
    virtual HRESULT get_First(IRecord** ppRecord) = 0;
    virtual HRESULT get_Last(IRecord** ppRecord) = 0;
    // Item(1), S_OK whatever it answered.
    virtual HRESULT get_ActiveItem(IRecord** ppRecord) = 0;
    virtual HRESULT ClearAll() = 0;

protected:
    ~IRecords() = default;
};
inline constexpr IID IID_IRecords = IRecords::iid;

namespace zt::datrell::dispid::record {
inline constexpr DISPID Buffer = 0x64, Index = 9, IsFirst = 0xa, IsLast = 0xb, Next = 0xc, Previous = 0xd,
                        Delete = 0xe, Activate = 0xf, Start = 0x10, Finish = 0x11, Size = 0x12, Data = 0x13;
} // namespace zt::datrell::dispid::record

namespace zt::datrell::dispid::records {
inline constexpr DISPID Buffer = 0x64, Item = 0, First = 1, Last = 2, ActiveItem = 3, ClearAll = 4;
} // namespace zt::datrell::dispid::records
