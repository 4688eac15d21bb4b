// Records: creatable by class identifier, always empty or alone; the reserved members write nothing.
#include "com/com.h"
#include "datrell.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace rd = zt::datrell::dispid::record;
namespace rsd = zt::datrell::dispid::records;

// Creates records and record collections by class identifier and checks what they answer with
// nothing behind them. Outputs are preset to recognizable values before the calls, which separates
// members that write null from reserved ones that succeed and write nothing. The same objects are
// then driven through IDispatch to check that codes and member numbers agree with the direct
// interface.
template <class I>
ComPtr<I> create(const CLSID& clsid)
{
    ComPtr<I> p;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, zt::com::iidOf<I>(), p.putVoid()), S_OK);
    return p;
}

// A marker that is never dereferenced. After a call, null means the member wrote its output, and
// this value means it left the output alone.
IRecord* const kPreset = reinterpret_cast<IRecord*>(0x1234);

// Item fails and ActiveItem succeeds, but both clear the output. The preset is restored before
// each call, since the call before may have changed it.
TEST(Records, EmptyCollection)
{
    ComPtr<IRecords> records = create<IRecords>(CLSID_Records);
    ASSERT_TRUE(records);
    std::int32_t count = -1;
    EXPECT_EQ(records->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
    IRecord* r = kPreset;
    EXPECT_EQ(records->get_Item(1, &r), E_FAIL);
    EXPECT_EQ(r, nullptr);
    r = kPreset;
    EXPECT_EQ(records->get_ActiveItem(&r), S_OK);
    EXPECT_EQ(r, nullptr);
    IVornBuffer* b = reinterpret_cast<IVornBuffer*>(0x1);
    EXPECT_EQ(records->get_Buffer(&b), S_OK);
    EXPECT_EQ(b, nullptr);
    // First and Last are reserved.
    for (auto get : {&IRecords::get_First, &IRecords::get_Last}) {
        r = kPreset;
        EXPECT_EQ((records.get()->*get)(&r), S_OK);
        EXPECT_EQ(r, kPreset);
        EXPECT_EQ((records.get()->*get)(nullptr), S_OK);
    }
    EXPECT_EQ(records->ClearAll(), S_OK);
    ComPtr<IUnknown> e;
    EXPECT_EQ(records->get__NewEnum(e.put()), S_OK);
    EXPECT_TRUE(e);
    // Outputs it would write refuse null.
    EXPECT_EQ(records->get_Count(nullptr), E_POINTER);
    EXPECT_EQ(records->get_Item(1, nullptr), E_POINTER);
    EXPECT_EQ(records->get_ActiveItem(nullptr), E_POINTER);
    EXPECT_EQ(records->get_Buffer(nullptr), E_POINTER);
}

// A record outside a collection has no index or neighbours, so those members fail, while Delete
// and Activate succeed with nothing to act on.
TEST(Records, StandAloneRecord)
{
    ComPtr<IRecord> record = create<IRecord>(CLSID_Record);
    ASSERT_TRUE(record);
    std::int32_t index = 77;
    EXPECT_EQ(record->get_Index(&index), E_FAIL);
    IRecord* r = kPreset;
    EXPECT_EQ(record->get_Next(&r), E_FAIL);
    EXPECT_EQ(r, nullptr);
    r = kPreset;
    EXPECT_EQ(record->get_Previous(&r), E_FAIL);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(record->Delete(), S_OK);
    EXPECT_EQ(record->Activate(), S_OK);
    IVornBuffer* b = reinterpret_cast<IVornBuffer*>(0x1);
    EXPECT_EQ(record->get_Buffer(&b), S_OK);
    EXPECT_EQ(b, nullptr);

    // The reserved members leave the caller's variable as it was (and accept null).
    for (auto get : {&IRecord::get_IsFirst, &IRecord::get_IsLast, &IRecord::get_Data, &IRecord::get_Size}) {
        std::int32_t v = 55;
        EXPECT_EQ((record.get()->*get)(&v), S_OK);
        EXPECT_EQ(v, 55);
        EXPECT_EQ((record.get()->*get)(nullptr), S_OK);
    }
    for (auto get : {&IRecord::get_Start, &IRecord::get_Finish}) {
        double v = 5.5;
        EXPECT_EQ((record.get()->*get)(&v), S_OK);
        EXPECT_EQ(v, 5.5);
    }
    EXPECT_EQ(record->get_Index(nullptr), E_POINTER);
    EXPECT_EQ(record->get_Next(nullptr), E_POINTER);
    EXPECT_EQ(record->get_Previous(nullptr), E_POINTER);
    EXPECT_EQ(record->get_Buffer(nullptr), E_POINTER);
}

// Reserved members are checked only for their return code here, as nothing meaningful comes back
// in the value.
TEST(Records, ByDispatch)
{
    ComPtr<IRecord> record = create<IRecord>(CLSID_Record);
    DispatchDriver disp(record.As<IDispatch>());
    std::int32_t v = 9;
    // Data and Size keep their own numbers, although Data comes first in the interface.
    EXPECT_EQ(disp.get(rd::Data, &v), S_OK);
    EXPECT_EQ(disp.get(rd::Size, &v), S_OK);
    EXPECT_EQ(disp.get(rd::Index, &v), E_FAIL);
    EXPECT_EQ(disp.call(rd::Delete), S_OK);
    EXPECT_EQ(disp.call(rd::Activate), S_OK);
    ComPtr<IDispatch> next;
    EXPECT_EQ(disp.get(rd::Next, &next), E_FAIL);
    DISPID ids[2] = {};
    LPOLESTR names[2] = {const_cast<LPOLESTR>(u"Data"), const_cast<LPOLESTR>(u"Size")};
    // Each name is looked up in its own call, because GetIDsOfNames treats names after the first
    // as argument names of that first member.
    ASSERT_EQ(record->GetIDsOfNames(IID_NULL, names, 1, 0, &ids[0]), S_OK);
    ASSERT_EQ(record->GetIDsOfNames(IID_NULL, names + 1, 1, 0, &ids[1]), S_OK);
    EXPECT_EQ(ids[0], 0x13);
    EXPECT_EQ(ids[1], 0x12);

    ComPtr<IRecords> records = create<IRecords>(CLSID_Records);
    DispatchDriver rdisp(records.As<IDispatch>());
    std::int32_t count = -1;
    // Count has a number shared outside the records namespace, unlike ActiveItem and ClearAll.
    EXPECT_EQ(rdisp.get(zt::datrell::dispid::Count, &count), S_OK);
    EXPECT_EQ(count, 0);
    ComPtr<IDispatch> active;
    EXPECT_EQ(rdisp.get(rsd::ActiveItem, &active), S_OK);
    EXPECT_FALSE(active);
    EXPECT_EQ(rdisp.call(rsd::ClearAll), S_OK);
}

} // namespace
