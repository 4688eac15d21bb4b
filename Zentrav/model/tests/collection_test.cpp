/*
 * Checks a keyed collection that hands out its items by name and by insertion index, and that owns
 * what it has accepted. Misuse is caught as an exception object, so that a test can compare its
 * code and message. Static counters in the item types record constructions and destructions, which
 * lets the destruction test see whether the collection deleted what it held.
 */
#include "model/VornCollection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Counts live items so that ownership can be checked.
struct Item {
    explicit Item(int v) : value(v) { ++alive; }
    virtual ~Item() { --alive; }
    int value;
    // Shared by all tests in the process and also raised by DerivedItem, whose inherited
    // constructor runs this base one.
    static int alive;
};
int Item::alive = 0;

struct DerivedItem : Item {
    using Item::Item;
    ~DerivedItem() override { ++derivedDestroyed; }
    static int derivedDestroyed;
};
int DerivedItem::derivedDestroyed = 0;

// Returns the exception by value so the caller can inspect it after the catch. If f throws
// nothing, ADD_FAILURE records the failure without stopping the test, and code 0 makes the
// caller's code check fail as well.
template <typename F>
CVornCollectionException expectThrow(F&& f)
{
    try {
        f();
    } catch (const CVornCollectionException& e) {
        return e;
    }
    ADD_FAILURE() << "no CVornCollectionException";
    return CVornCollectionException(0);
}

TEST(VornCollection, IndicesFollowInsertionOrder)
{
    CVornCollection<Item> c;
    const std::vector<std::string> names = {"Trace 03", "Common", "Alpha", "Trace 01"};
    for (size_t i = 0; i < names.size(); ++i)
        c.AddItem(names[i], new Item(static_cast<int>(i)));
    ASSERT_EQ(c.GetCount(), 4);
    for (int i = 0; i < c.GetCount(); ++i)
        EXPECT_EQ(c.GetItemAt(i)->value, i) << names[i];
    EXPECT_EQ(c.GetItem("Alpha")->value, 2);
    EXPECT_EQ(c.FindItem("Alpha")->value, 2);
    EXPECT_EQ(c.FindItem("alpha"), nullptr); // absent: no exception
}

TEST(VornCollection, MisuseRaisesNumberedExceptions)
{
    CVornCollection<Item> c;
    c.AddItem("Common", new Item(1));
    c.AddItem("Card", new Item(2));
    c.AddItem("Trigger1", new Item(3));

    auto e10 = expectThrow([&] { c.GetItem("Trace 03"); });
    EXPECT_EQ(e10.code, 10);
    EXPECT_EQ(e10.message, "Key Trace 03 not in collection\n");

    // With three items the valid indices are 0 to 2, so 3 is the first one past the end.
    auto e11 = expectThrow([&] { c.GetItemAt(3); });
    EXPECT_EQ(e11.code, 11);
    EXPECT_EQ(e11.message, "Index 3 out of range\n");

    auto e13 = expectThrow([&] { c.GetItemAt(-1); });
    EXPECT_EQ(e13.code, 13);
    EXPECT_EQ(e13.message, "");

    // A refused second add leaves the collection as it was and the item with the caller.
    Item* duplicate = new Item(9);
    // The refused item stays alive here, which is why the test deletes it itself further down.
    auto e12 = expectThrow([&] { c.AddItem("Card", duplicate); });
    EXPECT_EQ(e12.code, 12);
    EXPECT_EQ(e12.message, "Key Card already in collection\n");
    EXPECT_EQ(c.GetCount(), 3);
    EXPECT_EQ(c.GetItem("Card")->value, 2);
    EXPECT_EQ(c.GetItemAt(2)->value, 3);
    delete duplicate;

    // The index after a refused add is still the next one.
    c.AddItem("Trigger2", new Item(4));
    EXPECT_EQ(c.GetItemAt(3)->value, 4);
}

TEST(VornCollection, NamesAreCaseSensitive)
{
    CVornCollection<Item> c;
    c.AddItem("Common", new Item(1));
    c.AddItem("common", new Item(2));
    EXPECT_EQ(c.GetCount(), 2);
    EXPECT_EQ(c.GetItem("Common")->value, 1);
    EXPECT_EQ(c.GetItem("common")->value, 2);
    EXPECT_EQ(expectThrow([&] { c.GetItem("COMMON"); }).code, 10);
}

TEST(VornCollection, DestructionDeletesEveryItemThroughItsVirtualDestructor)
{
    // Leftover counts from other tests would spoil the totals below, so both start from zero.
    Item::alive = 0;
    DerivedItem::derivedDestroyed = 0;
    {
        CVornCollection<Item> c;
        c.AddItem("a", new Item(1));
        c.AddItem("b", new DerivedItem(2));
        c.AddItem("c", new DerivedItem(3));
        EXPECT_EQ(Item::alive, 3);
    }
    // The inner scope has ended, so the collection is gone. Of the three items two were derived,
    // hence 2 below.
    EXPECT_EQ(Item::alive, 0);
    EXPECT_EQ(DerivedItem::derivedDestroyed, 2);
}

TEST(VornCollection, IsAnObjectWithTheRootRecord)
{
    CVornCollection<Item> c;
    EXPECT_TRUE(c.IsKindOf(ZT_RUNTIME_CLASS(CObject)));
}

} // namespace
