#pragma once
// The three base interfaces every data object carries: parent and creator, membership of an item
// in a collection, and the collection itself.
#include "com/dispatch.h"

#include <cstdint>
#include <memory>

struct IVornBuffer;

struct IVornComBasic : IDispatch {
    static constexpr IID iid = zt::com::guid("{4F770883-429F-11D2-9578-CAFD1B3B3044}");
    using Base = IDispatch;

    // DISPID 0x65: the object that made or holds this one, with a reference (null when none).
    virtual HRESULT get_Parent(IDispatch** ppParent) = 0;
    // DISPID 0x66: reserved; answers S_OK and writes nothing.
    virtual HRESULT get_Creator(std::int32_t* pCreator) = 0;

    // In-process only, never reached by dispatch. Parents and owning buffers are held without a
    // reference; a holder keeps this token beside the pointer and trusts the pointer only while the
    // token has not expired, so an object that outlives its parent or buffer sees it gone instead of
    // reaching freed memory.
    virtual std::weak_ptr<const void> LifeToken() = 0;

protected:
    ~IVornComBasic() = default;
};

struct IVornComCollectionItem : IVornComBasic {
    static constexpr IID iid = zt::com::guid("{44779453-429F-11D2-9578-CAFD1B3B3044}");
    using Base = IVornComBasic;

protected:
    ~IVornComCollectionItem() = default;
};

struct IVornComCollection : IVornComBasic {
    static constexpr IID iid = zt::com::guid("{4F779453-429F-11D2-9578-CAFD1B3B3044}");
    using Base = IVornComBasic;

    // DISPID 0x67: the number of members.
    virtual HRESULT get_Count(std::int32_t* pCount) = 0;
    // DISPID -4: an enumerator of VARIANTs (VT_DISPATCH) over a snapshot of the members.
    virtual HRESULT get__NewEnum(IUnknown** ppEnum) = 0;

protected:
    ~IVornComCollection() = default;
};

inline constexpr IID IID_IVornComBasic = IVornComBasic::iid;
inline constexpr IID IID_IVornComCollectionItem = IVornComCollectionItem::iid;
inline constexpr IID IID_IVornComCollection = IVornComCollection::iid;

// DISPIDs shared by every data object.
namespace zt::datrell::dispid {
inline constexpr DISPID Parent = 0x65;
inline constexpr DISPID Creator = 0x66;
inline constexpr DISPID Count = 0x67;
inline constexpr DISPID NewEnum = -4;
inline constexpr DISPID Buffer = 0x64;
} // namespace zt::datrell::dispid
