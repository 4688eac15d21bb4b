// The base templates: membership, item access, enumeration, clearing, neighbours, the owning
// buffer found up the parent chain, and back-pointers that outlive their targets.
#include "com/com.h"
#include "datrell.h"
#include "vornimpl.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using zt::com::Bstr;

// Bare item and collection interfaces for exercising the templates alone.
struct ITestItem : IVornComCollectionItem {
    static constexpr IID iid = zt::com::guid("{4F0C2A61-8B7D-4E39-A1C5-2D9E7B3F6A10}");
    using Base = IVornComCollectionItem;
    virtual HRESULT get_Buffer(IVornBuffer** ppBuffer) = 0;

protected:
    // Protected and not virtual: nobody can delete an item through the interface, so its lifetime
    // is governed by Release alone.
    ~ITestItem() = default;
};

struct ITestItems : IVornComCollection {
    static constexpr IID iid = zt::com::guid("{4F0C2A62-8B7D-4E39-A1C5-2D9E7B3F6A10}");
    using Base = IVornComCollection;
    virtual HRESULT get_Buffer(IVornBuffer** ppBuffer) = 0;

protected:
    ~ITestItems() = default;
};

// A minimal item. It passes itself to the base template, which supplies the members, get_Buffer
// among them; only the dispatch table and the destruction hook are written here.
class Item final : public zt::com::Object<Item, IVornComCollectionItemImpl<Item, ITestItem>,
                                          zt::com::SupportErrorInfoImpl<ITestItem>> {
public:
    ~Item() override
    {
        // Runs at the start of destruction, while the base parts still exist, so the callback can
        // still call members such as RemoveFromCollection.
        if (onDestroy)
            onDestroy(this);
    }
    static const zt::com::DispatchTable<Item>& dispatchTable()
    {
        // Built on first use and then shared by all instances. The initialisation of a local
        // static is thread-safe in C++.
        static const auto t = [] {
            zt::com::DispatchTable<Item> t;
            addBasicMembers(t).get(zt::datrell::dispid::Buffer, "Buffer", &Item::get_Buffer);
            return t;
        }();
        return t;
    }
    std::function<void(Item*)> onDestroy;
};

// Adds nothing to the collection template but its dispatch table, so the tests below exercise the
// template's own behaviour.
class Collection final : public zt::com::Object<Collection, IVornComCollectionImpl<Collection, ITestItems, ITestItem>,
                                                zt::com::SupportErrorInfoImpl<ITestItems>> {
public:
    static const zt::com::DispatchTable<Collection>& dispatchTable()
    {
        static const auto t = [] {
            zt::com::DispatchTable<Collection> t;
            addCollectionMembers(t);
            return t;
        }();
        return t;
    }
};

class Render final : public zt::com::Object<Render, IVornRenderImpl<Render>, zt::com::SupportErrorInfoImpl<IVornRender>> {
public:
    // Fills the name held by the base template directly, so that get_Name has something to return.
    explicit Render(std::u16string_view name) { name_ = Bstr(name); }
    static const zt::com::DispatchTable<Render>& dispatchTable()
    {
        static const auto t = [] {
            zt::com::DispatchTable<Render> t;
            addRenderMembers(t);
            return t;
        }();
        return t;
    }
};

ComPtr<IVornBuffer> newBuffer()
{
    ComPtr<IVornBuffer> b;
    EXPECT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, b.putVoid()), S_OK);
    return b;
}

// A collection with three members, each held only by the collection.
struct Three {
    ComPtr<Collection> c = Collection::create();
    // Plain pointers without a reference. They are valid only while the collection still holds the
    // items.
    Item* items[3]{};
    Three()
    {
        for (Item*& i : items) {
            // This reference ends with each pass of the loop, which leaves the collection as the
            // sole owner.
            ComPtr<Item> made = Item::create();
            i = made.get();
            EXPECT_EQ(c->Append(i), S_OK);
        }
    }
};

IDispatch* dispatchOf(Item* i) { return i->ownDispatch(); }

TEST(Collection, ItemsAreOneBasedInInsertionOrder)
{
    Three t;
    std::int32_t count = 0;
    EXPECT_EQ(t.c->get_Count(&count), S_OK);
    EXPECT_EQ(count, 3);
    for (std::int32_t at : {0, 4, -1}) {
        // Starts as a non-null dummy, to show that a failed ItemAt sets the output to null.
        ITestItem* out = reinterpret_cast<ITestItem*>(0x1);
        EXPECT_EQ(t.c->ItemAt(at, &out), E_FAIL) << at;
        EXPECT_EQ(out, nullptr) << at;
    }
    for (std::int32_t at = 1; at <= 3; ++at) {
        ComPtr<ITestItem> out;
        ASSERT_EQ(t.c->ItemAt(at, out.put()), S_OK);
        // Compared by object identity, because two interface pointers to one object need not have
        // the same address.
        EXPECT_TRUE(zt::com::sameObject(out.get(), dispatchOf(t.items[at - 1])));
        std::int32_t index = 0;
        EXPECT_EQ(t.items[at - 1]->IndexInCollection(&index), S_OK);
        EXPECT_EQ(index, at);
    }
    // The list holds one reference on every member.
    t.items[0]->AddRef();
    // Release returns the count that remains, so the added reference is taken back and the 1 left
    // is the collection's.
    EXPECT_EQ(t.items[0]->Release(), 1u);

    ComPtr<Collection> empty = Collection::create();
    ComPtr<ITestItem> first;
    // On an empty collection FirstItem succeeds with a null item, whereas ItemAt fails for an
    // index out of range.
    EXPECT_EQ(empty->FirstItem(first.put()), S_OK);
    EXPECT_EQ(first, nullptr);
}

TEST(Collection, EnumeratorYieldsASnapshot)
{
    Three t;
    ComPtr<IUnknown> unk;
    ASSERT_EQ(t.c->get__NewEnum(unk.put()), S_OK);
    ComPtr<IEnumVARIANT> e = unk.As<IEnumVARIANT>();
    ASSERT_TRUE(e);
    // Added after the snapshot: not enumerated.
    ComPtr<Item> late = Item::create();
    t.c->Append(late.get());

    for (int i = 0; i < 3; ++i) {
        // A fresh variant per pass, so the reference received in it is dropped before the next
        // item is fetched.
        Variant v;
        std::uint32_t fetched = 0;
        ASSERT_EQ(e->Next(1, &v, &fetched), S_OK);
        EXPECT_EQ(v.vt, VT_DISPATCH);
        EXPECT_EQ(v.pdispVal, dispatchOf(t.items[i]));
    }
    Variant v;
    std::uint32_t fetched = 9;
    // At the end Next answers S_FALSE and sets the fetched count to 0, overwriting the 9 put there
    // beforehand.
    EXPECT_EQ(e->Next(1, &v, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    // The same through dispatch.
    DispatchDriver d(t.c->ownDispatch());
    ComPtr<IUnknown> viaDispatch;
    EXPECT_EQ(d.get(zt::datrell::dispid::NewEnum, &viaDispatch), S_OK);
    EXPECT_TRUE(viaDispatch.As<IEnumVARIANT>());
    std::int32_t count = 0;
    EXPECT_EQ(d.get(zt::datrell::dispid::Count, &count), S_OK);
    // The collection itself has the late item; only the enumerator made earlier stays at three.
    EXPECT_EQ(count, 4);
}

TEST(Collection, ClearAllSurvivesAMemberThatRemovesItselfWhileReleased)
{
    Three t;
    int destroyed = 0;
    // The collection holds the last references, so ClearAll destroys the items, and each calls
    // back into the collection from its destructor. The list must therefore be in a consistent
    // state before any member is released.
    for (Item* i : t.items)
        i->onDestroy = [&destroyed](Item* self) {
            ++destroyed;
            EXPECT_EQ(self->RemoveFromCollection(), S_OK);
        };
    EXPECT_EQ(t.c->ClearAll(), S_OK);
    EXPECT_EQ(destroyed, 3);
    std::int32_t count = -1;
    t.c->get_Count(&count);
    EXPECT_EQ(count, 0);
}

TEST(Collection, NeighboursStopAtBothEnds)
{
    Three t;
    ComPtr<ITestItem> n;
    EXPECT_EQ(t.items[0]->Previous(n.put()), E_FAIL);
    EXPECT_EQ(n, nullptr);
    EXPECT_EQ(t.items[2]->Next(n.put()), E_FAIL);
    EXPECT_EQ(n, nullptr);
    ASSERT_EQ(t.items[0]->Next(n.put()), S_OK);
    // The cast selects the item's ITestItem part, so that both sides are the same kind of pointer.
    EXPECT_EQ(n.get(), static_cast<ITestItem*>(t.items[1]));
    ASSERT_EQ(t.items[2]->Previous(n.put()), S_OK);
    EXPECT_EQ(n.get(), static_cast<ITestItem*>(t.items[1]));

    // Removal closes the gap; a removed item has no place and no neighbours.
    ComPtr<Item> middle(t.items[1]);
    // The extra reference in middle keeps the item alive once the collection has let go of it.
    EXPECT_EQ(middle->RemoveFromCollection(), S_OK);
    ASSERT_EQ(t.items[0]->Next(n.put()), S_OK);
    EXPECT_EQ(n.get(), static_cast<ITestItem*>(t.items[2]));
    std::int32_t index = 0;
    EXPECT_EQ(middle->IndexInCollection(&index), E_FAIL);
    EXPECT_EQ(middle->Next(n.put()), E_FAIL);
    // Removing an item that is in no collection succeeds and changes nothing. The count of 1
    // checked next shows that the list's reference was released exactly once.
    EXPECT_EQ(middle->RemoveFromCollection(), S_OK);
    EXPECT_EQ(middle->refCount(), 1u);
    std::int32_t count = 0;
    t.c->get_Count(&count);
    EXPECT_EQ(count, 2);
}

TEST(Collection, OwningBufferIsFoundUpTheParentChain)
{
    ComPtr<IVornBuffer> buffer = newBuffer();
    ComPtr<Collection> c = Collection::create();
    c->SetParent(buffer.get());
    ComPtr<Item> item = Item::create();
    c->Append(item.get());

    ComPtr<IVornBuffer> found;
    // The item knows only its collection, and the collection knows the buffer. The search climbs
    // from parent to parent until it meets an object that is a buffer.
    EXPECT_EQ(item->get_Buffer(found.put()), S_OK);
    EXPECT_EQ(found, buffer);
    EXPECT_EQ(c->get_Buffer(found.put()), S_OK);
    EXPECT_EQ(found, buffer);
    ComPtr<IDispatch> parent;
    EXPECT_EQ(item->get_Parent(parent.put()), S_OK);
    EXPECT_EQ(parent.get(), c->ownDispatch());

    // Through dispatch, as other deliverables reach it.
    DispatchDriver d(item->ownDispatch());
    ComPtr<IVornBuffer> viaDispatch;
    EXPECT_EQ(d.get(zt::datrell::dispid::Buffer, &viaDispatch), S_OK);
    EXPECT_EQ(viaDispatch, buffer);

    // A chain that ends without a buffer.
    ComPtr<Collection> orphanCollection = Collection::create();
    ComPtr<Item> orphan = Item::create();
    orphanCollection->Append(orphan.get());
    // Without a buffer in the chain get_Buffer still succeeds and overwrites the earlier result
    // with null, while FindOwningBuffer called directly reports E_FAIL.
    EXPECT_EQ(orphan->get_Buffer(found.put()), S_OK);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(orphan->FindOwningBuffer(orphanCollection->ownDispatch()), E_FAIL);
    EXPECT_EQ(orphan->FindOwningBuffer(nullptr), E_FAIL);
}

TEST(Collection, BackPointersOfADeadParentAnswerFailure)
{
    ComPtr<Item> survivor;
    {
        // The block ends the life of the buffer and the collection. Only survivor, declared
        // outside, outlasts them, with a back-pointer to a parent that is gone.
        ComPtr<IVornBuffer> buffer = newBuffer();
        ComPtr<Collection> c = Collection::create();
        c->SetParent(buffer.get());
        survivor = Item::create();
        c->Append(survivor.get());
        ComPtr<Item> other = Item::create();
        c->Append(other.get());
    }
    ComPtr<IDispatch> parent;
    EXPECT_EQ(survivor->get_Parent(parent.put()), E_FAIL);
    EXPECT_EQ(parent, nullptr);
    ComPtr<IVornBuffer> buffer;
    // A dead parent is an error here, unlike a chain that merely ends without a buffer, which
    // gives S_OK and null.
    EXPECT_EQ(survivor->get_Buffer(buffer.put()), E_FAIL);
    EXPECT_EQ(buffer, nullptr);
    ComPtr<ITestItem> n;
    EXPECT_EQ(survivor->Next(n.put()), E_FAIL);
    std::int32_t index = 0;
    EXPECT_EQ(survivor->IndexInCollection(&index), E_FAIL);
    // Removal still succeeds, as there is no list left to leave, and it must not release a
    // reference the dead collection has already given up.
    EXPECT_EQ(survivor->RemoveFromCollection(), S_OK);
    EXPECT_EQ(survivor->refCount(), 1u);
}

TEST(Collection, ErrorInfoCreatorAndRenderName)
{
    ComPtr<Item> item = Item::create();
    ComPtr<ISupportErrorInfo> info = ComPtr<ITestItem>(item.get()).As<ISupportErrorInfo>();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(ITestItem::iid), S_OK);
    // Only the interface named in the template argument is supported, not other interfaces and not
    // even its own base.
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(ITestItems::iid), S_FALSE);
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IVornComCollectionItem), S_FALSE);

    std::int32_t creator = 1234;
    EXPECT_EQ(item->get_Creator(&creator), S_OK);
    // get_Creator returns S_OK without touching the output, so the caller's value stays.
    EXPECT_EQ(creator, 1234);

    ComPtr<Render> render = Render::create(u"Spectrum");
    Bstr name;
    EXPECT_EQ(render->get_Name(name.put()), S_OK);
    EXPECT_EQ(name.view(), u"Spectrum");
    DispatchDriver d(render->ownDispatch());
    Bstr viaDispatch;
    // Member 0 is the default member in COM dispatch, and here it is the name.
    EXPECT_EQ(d.get(0, &viaDispatch), S_OK);
    EXPECT_EQ(viaDispatch.view(), u"Spectrum");
    // The name can only be read through dispatch, so a put is answered as if the member did not
    // exist.
    EXPECT_EQ(d.put(0, Bstr(u"x")), DISP_E_MEMBERNOTFOUND);
    // Goes through the object's IUnknown, so the query itself has to find IVornRender.
    ComPtr<IVornRender> asRender = ComPtr<IUnknown>(render->identity()).As<IVornRender>();
    EXPECT_TRUE(asRender);
}

} // namespace
