#pragma once
// The library's other item and collection interfaces. Each carries its identifier and its place in
// the hierarchy now; the members beyond `Buffer` arrive with the class that implements it.
#include "vornbase.h"
#include "vorngraphic.h" // the graphic, declared with all its members

struct IVornBuffer;

#define ZT_VORN_ITEM_INTERFACE(Name, Guid)                                                          \
    struct Name : IVornComCollectionItem {                                                          \
        static constexpr IID iid = zt::com::guid(Guid);                                             \
        using Base = IVornComCollectionItem;                                                        \
        /* DISPID 0x64: the owning buffer, with a reference (null when none). */                    \
        virtual HRESULT get_Buffer(IVornBuffer** ppBuffer) = 0;                                     \
                                                                                                    \
    protected:                                                                                      \
        ~Name() = default;                                                                          \
    };                                                                                              \
    inline constexpr IID IID_##Name = Name::iid;

#define ZT_VORN_COLLECTION_INTERFACE(Name, Guid)                                                    \
    struct Name : IVornComCollection {                                                              \
        static constexpr IID iid = zt::com::guid(Guid);                                             \
        using Base = IVornComCollection;                                                            \
        virtual HRESULT get_Buffer(IVornBuffer** ppBuffer) = 0;                                     \
                                                                                                    \
    protected:                                                                                      \
        ~Name() = default;                                                                          \
    };                                                                                              \
    inline constexpr IID IID_##Name = Name::iid;

ZT_VORN_ITEM_INTERFACE(ICycle, "{1E523EB3-5712-11D2-9578-966404F3F75A}")
ZT_VORN_ITEM_INTERFACE(IVornParameter, "{1E523EBF-5712-11D2-9578-966404F3F75A}")

ZT_VORN_COLLECTION_INTERFACE(ICycles, "{1E523EB5-5712-11D2-9578-966404F3F75A}")

#undef ZT_VORN_ITEM_INTERFACE
#undef ZT_VORN_COLLECTION_INTERFACE

// Declared with all their members.
#include "vornparameters.h"
#include "vornpoints.h"

// Declared with all their members: the graphics container and its embedding, the global object,
// the records.
#include "vornglobal.h"
#include "vorngraphics.h"
#include "vornrecords.h"

// A render object (the spectrum analysis object is one): an item with a read-only name.
struct IVornRender : IVornComCollectionItem {
    static constexpr IID iid = zt::com::guid("{44779453-429F-11D2-9578-CAFD1B3B3054}");
    using Base = IVornComCollectionItem;

    // DISPID 0: a copy of the name (null when unset).
    virtual HRESULT get_Name(BSTR* pName) = 0;

protected:
    ~IVornRender() = default;
};
inline constexpr IID IID_IVornRender = IVornRender::iid;

// Declared by the type library only: a collection of render objects.
struct IVornRenders : IVornComCollection {
    static constexpr IID iid = zt::com::guid("{1E523ECD-5712-11D2-9578-966404F3F75A}");
    using Base = IVornComCollection;

    // DISPID 0: the member at 1-based Index, with a reference; E_FAIL and null outside 1..Count.
    virtual HRESULT get_Item(std::int32_t Index, IVornRender** ppItem) = 0;

protected:
    ~IVornRenders() = default;
};
inline constexpr IID IID_IVornRenders = IVornRenders::iid;
