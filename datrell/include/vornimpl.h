#pragma once
// The library's base templates that every data object (and the spectrum analysis object) is built
// from: parent and owning buffer, membership of an item in a collection, the collection itself, and
// the render item. A class combines the component root with one of them, for example
//
//   class CThing final : public zt::com::Object<CThing, IVornComCollectionItemImpl<CThing, IThing>,
//                                               zt::com::SupportErrorInfoImpl<IThing>> { ... };
//
// so that its error-information query answers S_OK for its own interface only, and builds its
// dispatch table with addBasicMembers (and addCollectionMembers for collections) first.
#include "vornbase.h" // first: it includes the dispatch adapter
#include "com/dispatch.h"
#include "com/enumerator.h"
#include "com/errorinfo.h"
#include "vornbase.h"
#include "vornbuffer.h"
#include "vornconv.h"
#include "vornitems.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace zt::datrell {

// The token of an object of this library (or of one built on these templates); empty for any
// other object.
inline std::weak_ptr<const void> lifeTokenOf(IUnknown* p)
{
    if (!p)
        return {};
    IVornComBasic* basic = nullptr;
    if (FAILED(p->QueryInterface(IID_IVornComBasic, reinterpret_cast<void**>(&basic))) || !basic)
        return {};
    std::weak_ptr<const void> token = basic->LifeToken();
    basic->Release();
    return token;
}

// A back-pointer held without a reference. When its target is one of ours the link keeps the
// target's life token and gives null once the target is gone; a foreign target is trusted as it is.
template <class T>
class WeakLink {
public:
    void set(T* p)
    {
        p_ = p;
        token_ = lifeTokenOf(p);
        tracked_ = p && !token_.expired();
    }
    void clear()
    {
        p_ = nullptr;
        token_.reset();
        tracked_ = false;
    }
    // The target while it lives; null when none was set or it is gone.
    T* get() const { return gone() ? nullptr : p_; }
    bool gone() const { return p_ && tracked_ && token_.expired(); }
    bool isSet() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
    std::weak_ptr<const void> token_;
    bool tracked_ = false;
};

// The members of a collection, in insertion order; the list holds one reference on each. Items
// keep only a weak pointer to it, so an item that outlives its collection finds no list.
struct MemberList {
    std::vector<IDispatch*> items;

    std::ptrdiff_t indexOf(const IDispatch* p) const
    {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i] == p)
                return static_cast<std::ptrdiff_t>(i);
        return -1;
    }
};

// Parent and owning buffer, both held without a reference.
template <class Derived, class I>
class IVornComBasicImpl : public zt::com::DispatchImpl<Derived, I> {
public:
    // Null (with E_FAIL) once the parent is gone.
    HRESULT get_Parent(IDispatch** ppParent) override
    {
        if (!ppParent)
            return E_POINTER;
        *ppParent = nullptr;
        if (parent_.gone())
            return E_FAIL;
        *ppParent = parent_.get();
        if (*ppParent)
            (*ppParent)->AddRef();
        return S_OK;
    }
    HRESULT get_Creator(std::int32_t*) override { return S_OK; }
    std::weak_ptr<const void> LifeToken() override { return life_; }

    // Stores the parent (no reference); when no owning buffer is known yet, looks for it from the
    // parent up.
    HRESULT SetParent(IDispatch* parent)
    {
        parent_.set(parent);
        if (parent && !buffer_.isSet())
            FindOwningBuffer(parent);
        return S_OK;
    }

    // Walks from start up the parent chain to the first object that is a buffer and keeps it as
    // the owning buffer. E_FAIL when the chain ends without one.
    HRESULT FindOwningBuffer(IDispatch* start)
    {
        if (!start)
            return E_FAIL;
        IVornBuffer* buffer = nullptr;
        if (SUCCEEDED(start->QueryInterface(IID_IVornBuffer, reinterpret_cast<void**>(&buffer))) && buffer) {
            buffer_.set(buffer);
            buffer->Release();
            return S_OK;
        }
        IVornComBasic* basic = nullptr;
        HRESULT h = start->QueryInterface(IID_IVornComBasic, reinterpret_cast<void**>(&basic));
        if (FAILED(h) || !basic)
            return FAILED(h) ? h : E_FAIL;
        IDispatch* parent = nullptr;
        h = basic->get_Parent(&parent);
        basic->Release();
        if (FAILED(h))
            return h;
        if (!parent)
            return E_FAIL;
        h = FindOwningBuffer(parent);
        parent->Release();
        return h;
    }

    // The owning buffer while it lives, without a reference.
    IVornBuffer* owningBuffer() const { return buffer_.get(); }
    // The owning buffer with a reference: S_OK and null when there is none, E_FAIL and null once it
    // is gone.
    HRESULT getOwningBuffer(IVornBuffer** ppBuffer) const
    {
        if (!ppBuffer)
            return E_POINTER;
        *ppBuffer = nullptr;
        if (buffer_.gone())
            return E_FAIL;
        *ppBuffer = buffer_.get();
        if (*ppBuffer)
            (*ppBuffer)->AddRef();
        return S_OK;
    }
    IDispatch* parent() const { return parent_.get(); }

    // This object's own dispatch pointer, as collections list it.
    IDispatch* ownDispatch() { return static_cast<I*>(static_cast<Derived*>(this)); }

    template <class Table>
    static Table& addBasicMembers(Table& t)
    {
        return t.get(dispid::Parent, "Parent", &IVornComBasicImpl::get_Parent)
            .get(dispid::Creator, "Creator", &IVornComBasicImpl::get_Creator);
    }

protected:
    IVornComBasicImpl() = default;
    ~IVornComBasicImpl() = default;

    // Marks this object gone for everything that links to it. A class whose destructor releases
    // children calls it first, so no child reaches back into a half-destroyed parent.
    void endLife() { life_.reset(); }

private:
    std::shared_ptr<const void> life_ = std::make_shared<const int>(0);
    WeakLink<IDispatch> parent_;
    WeakLink<IVornBuffer> buffer_;
};

// An item of a collection: its membership, its neighbours and its owning buffer.
template <class Derived, class I>
class IVornComCollectionItemImpl : public IVornComBasicImpl<Derived, I> {
public:
    // Overrides the interface's `Buffer` where it has one.
    HRESULT get_Buffer(IVornBuffer** ppBuffer) { return this->getOwningBuffer(ppBuffer); }
    HRESULT GetBuffer(IVornBuffer** ppBuffer) { return this->getOwningBuffer(ppBuffer); }

    // Appends this item to list, which takes one reference on it.
    HRESULT AddToCollection(const std::shared_ptr<MemberList>& list)
    {
        if (!list)
            return E_POINTER;
        IDispatch* self = this->ownDispatch();
        list_ = list;
        list->items.push_back(self);
        self->AddRef();
        return S_OK;
    }

    // Erases this item from its collection's list and drops the list's reference (which may be the
    // last one). S_OK also when the item is not in the list.
    HRESULT RemoveFromCollection()
    {
        std::shared_ptr<MemberList> list = list_.lock();
        if (!list)
            return S_OK;
        IDispatch* self = this->ownDispatch();
        std::ptrdiff_t at = list->indexOf(self);
        if (at < 0)
            return S_OK;
        list->items.erase(list->items.begin() + at);
        self->Release();
        return S_OK;
    }

    // 1-based position in the collection; E_FAIL when the item is not in it.
    HRESULT IndexInCollection(std::int32_t* pIndex)
    {
        if (!pIndex)
            return E_POINTER;
        std::shared_ptr<MemberList> list = list_.lock();
        std::ptrdiff_t at = list ? list->indexOf(this->ownDispatch()) : -1;
        if (at < 0)
            return E_FAIL;
        *pIndex = saturate32(at + 1);
        return S_OK;
    }

    // The following and the preceding member, with a reference; E_FAIL (and null) at either end of
    // the list or when the item is not in one.
    HRESULT Next(I** ppItem) { return neighbour(+1, ppItem); }
    HRESULT Previous(I** ppItem) { return neighbour(-1, ppItem); }

    // Hooks a class may shadow; they do nothing here.
    HRESULT OnAddedToCollection() { return S_OK; }
    HRESULT OnRemovedFromCollection() { return S_OK; }
    HRESULT OnCollectionChanged() { return S_OK; }

protected:
    IVornComCollectionItemImpl() = default;
    ~IVornComCollectionItemImpl() = default;

private:
    HRESULT neighbour(std::ptrdiff_t step, I** ppItem)
    {
        if (!ppItem)
            return E_POINTER;
        *ppItem = nullptr;
        std::shared_ptr<MemberList> list = list_.lock();
        if (!list)
            return E_FAIL;
        std::ptrdiff_t at = list->indexOf(this->ownDispatch());
        if (at < 0)
            return E_FAIL;
        std::ptrdiff_t to = at + step;
        if (to < 0 || to >= static_cast<std::ptrdiff_t>(list->items.size()) || !list->items[to])
            return E_FAIL;
        HRESULT h = list->items[to]->QueryInterface(zt::com::iidOf<I>(), reinterpret_cast<void**>(ppItem));
        if (FAILED(h))
            *ppItem = nullptr;
        return h;
    }

    std::weak_ptr<MemberList> list_;
};

// A collection: its members in insertion order, one reference held on each.
template <class Derived, class I, class ItemI>
class IVornComCollectionImpl : public IVornComBasicImpl<Derived, I> {
public:
    HRESULT get_Count(std::int32_t* pCount) override
    {
        if (!pCount)
            return E_POINTER;
        *pCount = saturate32(static_cast<std::int64_t>(list_->items.size()));
        return S_OK;
    }

    // An enumerator over a snapshot: later changes to the collection do not reach it.
    HRESULT get__NewEnum(IUnknown** ppEnum) override
    {
        if (!ppEnum)
            return E_POINTER;
        *ppEnum = nullptr;
        std::vector<VARIANT> items(list_->items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            VariantInit(&items[i]);
            items[i].vt = VT_DISPATCH;
            items[i].pdispVal = list_->items[i];
        }
        IEnumVARIANT* e = nullptr;
        HRESULT h = zt::com::createVariantEnumerator(items, &e);
        if (FAILED(h))
            return h;
        h = e->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppEnum));
        e->Release();
        return h;
    }

    // Overrides the interface's `Buffer` where it has one.
    HRESULT get_Buffer(IVornBuffer** ppBuffer) { return this->getOwningBuffer(ppBuffer); }

    // The member at 1-based index with a reference; E_FAIL and null outside 1..Count.
    HRESULT ItemAt(std::int32_t index, ItemI** ppItem)
    {
        if (!ppItem)
            return E_POINTER;
        *ppItem = nullptr;
        if (index < 1 || static_cast<std::size_t>(index) > list_->items.size() || !list_->items[index - 1])
            return E_FAIL;
        HRESULT h =
            list_->items[index - 1]->QueryInterface(zt::com::iidOf<ItemI>(), reinterpret_cast<void**>(ppItem));
        if (FAILED(h))
            *ppItem = nullptr;
        return h;
    }
    // The first member; S_OK also for an empty collection (with null).
    HRESULT FirstItem(ItemI** ppItem)
    {
        ItemAt(1, ppItem);
        return S_OK;
    }

    // Empties the list before releasing the members, so a member that removes itself while it is
    // released finds the list already empty.
    HRESULT ClearAll()
    {
        std::vector<IDispatch*> old;
        old.swap(list_->items);
        for (IDispatch* p : old)
            if (p)
                p->Release();
        return S_OK;
    }

    // Makes item a member: this collection becomes its parent and the list takes a reference.
    template <class Item>
    HRESULT Append(Item* item)
    {
        if (!item)
            return E_POINTER;
        item->SetParent(this->ownDispatch());
        return item->AddToCollection(list_);
    }

    const std::shared_ptr<MemberList>& members() const { return list_; }

    template <class Table>
    static Table& addCollectionMembers(Table& t)
    {
        return IVornComBasicImpl<Derived, I>::addBasicMembers(t)
            .get(dispid::Count, "Count", &IVornComCollectionImpl::get_Count)
            .get(dispid::NewEnum, "_NewEnum", &IVornComCollectionImpl::get__NewEnum);
    }

protected:
    IVornComCollectionImpl() = default;
    ~IVornComCollectionImpl()
    {
        this->endLife();
        ClearAll();
    }

private:
    std::shared_ptr<MemberList> list_ = std::make_shared<MemberList>();
};

// A render object: an item with a read-only name (DISPID 0).
template <class Derived, class I = IVornRender>
class IVornRenderImpl : public IVornComCollectionItemImpl<Derived, I> {
public:
    HRESULT get_Name(BSTR* pName) override { return name_.copyTo(pName); }

    template <class Table>
    static Table& addRenderMembers(Table& t)
    {
        return IVornComBasicImpl<Derived, I>::addBasicMembers(t).get(0, "Name", &IVornRenderImpl::get_Name);
    }

protected:
    IVornRenderImpl() = default;
    ~IVornRenderImpl() = default;

    zt::com::Bstr name_;
};

} // namespace zt::datrell

using zt::datrell::IVornComBasicImpl;
using zt::datrell::IVornComCollectionImpl;
using zt::datrell::IVornComCollectionItemImpl;
using zt::datrell::IVornRenderImpl;
