// Enumerators over a snapshot.
#include "com/com.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using zt::com::ComPtr;

struct IItem : IDispatch {
    static constexpr IID iid = zt::com::guid("{5C2D7E31-0001-4B7A-8E9F-0A1B2C3D4E5F}");
    using Base = IDispatch;
};

class Item final : public zt::com::Object<Item, zt::com::DispatchImpl<Item, IItem>> {
public:
    explicit Item(int n) : n(n) {}
    static const zt::com::DispatchTable<Item>& dispatchTable()
    {
        // The table is empty because the items are only carried inside variants and never invoked.
        static const zt::com::DispatchTable<Item> t;
        return t;
    }
    int n;
};

// The casts retrace how SetUp stored the pointer, from IDispatch to IItem to Item. They hold only
// for variants that carry an Item. Anything that is not VT_DISPATCH gives -1, which no item has as
// its number.
int numberOf(const VARIANT& v) { return v.vt == VT_DISPATCH ? static_cast<Item*>(static_cast<IItem*>(v.pdispVal))->n : -1; }

class Enum : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 1; i <= 3; ++i) {
            items.push_back(Item::create(i));
            source.push_back(Variant(static_cast<IDispatch*>(items.back().As<IItem>().get())));
        }
        ASSERT_EQ(zt::com::createVariantEnumerator(std::span<const Variant>(source), e.put()), S_OK);
    }
    // The tests keep their own references here, so the items outlive source and the enumerators
    // and their counts can be read at the end.
    std::vector<ComPtr<Item>> items;
    std::vector<Variant> source;
    ComPtr<IEnumVARIANT> e;
};

TEST_F(Enum, NextGivesWhatRemainsThenFalse)
{
    // Changes after creation do not reach the snapshot.
    source.clear();
    Variant out[4];
    // Four items are asked for and three exist, so the call returns S_FALSE and must replace 99
    // with 3.
    std::uint32_t fetched = 99;
    EXPECT_EQ(e->Next(4, out, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 3u);
    EXPECT_EQ(numberOf(out[0]), 1);
    EXPECT_EQ(numberOf(out[1]), 2);
    EXPECT_EQ(numberOf(out[2]), 3);
    EXPECT_EQ(out[3].vt, VT_EMPTY) << "nothing written past the items";
    EXPECT_EQ(items[0]->refCount(), 3u) << "ours, the snapshot's and the one handed out";

    Variant more;
    EXPECT_EQ(e->Next(1, &more, nullptr), S_FALSE);
    EXPECT_EQ(more.vt, VT_EMPTY);
    EXPECT_EQ(e->Skip(1), S_FALSE);

    EXPECT_EQ(e->Reset(), S_OK);
    EXPECT_EQ(e->Next(1, &more, nullptr), S_OK);
    EXPECT_EQ(numberOf(more), 1);
    // Without a count the caller could not tell how many of the two were delivered. For a single
    // item the return code says it, so null is accepted above.
    EXPECT_EQ(e->Next(2, out, nullptr), E_POINTER) << "several items need a count";
}

TEST_F(Enum, CloneKeepsThePosition)
{
    // Skipping one of three leaves two, so the clone delivers items 2 and 3.
    EXPECT_EQ(e->Skip(1), S_OK);
    ComPtr<IEnumVARIANT> c;
    ASSERT_EQ(e->Clone(c.put()), S_OK);
    Variant out[3];
    std::uint32_t fetched = 0;
    EXPECT_EQ(c->Next(3, out, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(numberOf(out[0]), 2);
    EXPECT_EQ(numberOf(out[1]), 3);
    // The original keeps its own position.
    Variant one;
    EXPECT_EQ(e->Next(1, &one, nullptr), S_OK);
    EXPECT_EQ(numberOf(one), 2);
}

TEST_F(Enum, SnapshotReferencesEndWithTheLastEnumerator)
{
    ComPtr<IEnumVARIANT> c;
    ASSERT_EQ(e->Clone(c.put()), S_OK);
    source.clear();
    // One reference is the test's and one the snapshot's. A clone that copied the items would make
    // it 3.
    EXPECT_EQ(items[2]->refCount(), 2u);
    e.reset();
    EXPECT_EQ(items[2]->refCount(), 2u) << "the clone shares the snapshot";
    c.reset();
    EXPECT_EQ(items[2]->refCount(), 1u);
}

} // namespace
