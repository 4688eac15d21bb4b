// Sub-range conditions in the settings tree and in a setup file, and a sub-range channel whose
// conditions are edited while its buffer's worker runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "com/bstr.h"
#include "com/create.h"
#include "engine/ZTSubBuffer.h"
#include "model/SetupConfiguration.h"
#include "model/ZTSubRangeCondition.h"
#include "model_doubles.h"
#include "setup_text.h"
#include "testkit/testkit.h"
#include "uicore/recording_ui.h"
#include "vornids.h"
#include "win/wait.h"

namespace {

// Takes the reference first, whereas Set takes condition, count, reference, offset. All four are
// int32_t, so a mix-up of the two orders compiles without complaint and shows only in the values.
ZTSubRangeCondition Cond(int32_t ref, int32_t cond, int32_t count, int32_t offset)
{
    ZTSubRangeCondition c;
    c.Set(cond, count, ref, offset);
    return c;
}

// ---- settings ----------------------------------------------------------------------------------

TEST(SubRangeCondition, SetFillsTheFieldsInItsArgumentOrder)
{
    // Four different values, one of them negative, so that any two swapped arguments change at
    // least two of the fields checked below.
    const ZTSubRangeCondition c = Cond(3, 5, -7, 11);
    EXPECT_EQ(c.reference, 3);
    EXPECT_EQ(c.condition, 5);
    EXPECT_EQ(c.count, -7);
    EXPECT_EQ(c.offset, 11);
    ZTSubRangeCondition copy;
    copy = c;
    EXPECT_EQ(copy, c);
    // Changing a single field has to break equality; otherwise the comparisons after a restore
    // would prove little.
    copy.offset = 12;
    EXPECT_FALSE(copy == c);
}

TEST(SubRangeCondition, SaveWritesTheFourKeysWithTheirKinds)
{
    // Count and offset are signed in the condition but stored in unsigned keys, so their bits are
    // kept and read differently: -1 becomes 2^32 - 1 = 4294967295 and -10 becomes 4294967286.
    // Condition and reference go into short keys.
    ZTCompositeSettingValue node("Start");
    Cond(2, 4, -1, -10).Save(&node);
    ASSERT_EQ(node.GetCount(), 4);
    // The order is part of what is checked: items come back by position in the order Save added
    // them, and the setup file lists them the same way.
    const std::vector<std::string> names = {"Count", "Offset", "Cond", "Ref"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(node.GetItemAt(i)->GetName(), names[static_cast<size_t>(i)]);
    uint32_t count = 0, offset = 0;
    int16_t cond = 0, ref = 0;
    node.GetItem("Count")->GetUInt(&count);
    node.GetItem("Offset")->GetUInt(&offset);
    node.GetItem("Cond")->GetShort(&cond);
    node.GetItem("Ref")->GetShort(&ref);
    EXPECT_EQ(count, 4294967295u);
    EXPECT_EQ(offset, 4294967286u);
    EXPECT_EQ(cond, 4);
    EXPECT_EQ(ref, 2);
    // Each key is of its one kind.
    int32_t asInt = 0;
    // A getter of another kind throws instead of converting, so code that reads these keys has to
    // use GetUInt for the first two and GetShort for the others.
    EXPECT_THROW(node.GetItem("Count")->GetInt(&asInt), CVornSettingException);
    EXPECT_THROW(node.GetItem("Cond")->GetUInt(&count), CVornSettingException);
    // Save adds its keys and does not update existing ones. A second Save into the same node
    // therefore throws, and each save needs a fresh node.
    EXPECT_THROW(Cond(1, 0, 1, 0).Save(&node), CVornCollectionException);
}

TEST(SubRangeCondition, DeclareSettingsAddsTheKeysWithoutValues)
{
    zt::testkit::TempDir dir("subrange");
    const std::string path = (dir / "setup.ini").string();
    {
        ZTSetupConfiguration cfg(path, "Application");
        // The new node is attached to the root by its constructor, which is why the next line can
        // find it there by name.
        ZTSubRangeCondition::DeclareSettings(new ZTCompositeSettingValue("Start", cfg.GetRoot()));
        ASSERT_EQ(static_cast<ZTCompositeSettingValue*>(cfg.GetRoot()->GetItem("Start"))->GetCount(), 4);
        ASSERT_TRUE(cfg.Save());
    }
    // Nothing was assigned, so nothing of the node reaches the file.
    EXPECT_EQ(zt::testkit::readFile(path).find("Count"), std::string::npos);
}

TEST(SubRangeCondition, ASetupFileKeepsSignedCountsAndOffsetsInUnsignedKeys)
{
    zt::testkit::TempDir dir("subrange");
    const std::string path = (dir / "setup.ini").string();
    const ZTSubRangeCondition start = Cond(3, 4, -1, -10);
    // The two ends of the int32_t range. The minimum is written as -2147483647 - 1 because
    // 2147483648 does not fit an int before the minus sign is applied.
    const ZTSubRangeCondition end = Cond(1, 8, 2147483647, -2147483647 - 1);
    {
        // The first configuration lives only in this block. The second one below starts from its
        // own tree, so the restored values can come from nowhere but the file.
        ZTSetupConfiguration cfg(path, "Application");
        auto* channel = new ZTCompositeSettingValue("Channel 00", cfg.GetRoot());
        start.Save(new ZTCompositeSettingValue("Start", channel));
        end.Save(new ZTCompositeSettingValue("End", channel));
        ASSERT_TRUE(cfg.Save());
    }
    // The unsigned keys are written as the signed reading of their bits, like every unsigned key.
    const std::string text = zt::testkit::readFile(path);
    EXPECT_NE(text.find("Count=-1\r\nOffset=-10\r\nCond=4\r\nRef=3\r\n"), std::string::npos) << text;

    ZTSetupConfiguration cfg(path, "Application");
    auto* channel = new ZTCompositeSettingValue("Channel 00", cfg.GetRoot());
    auto* startNode = new ZTCompositeSettingValue("Start", channel);
    auto* endNode = new ZTCompositeSettingValue("End", channel);
    // The keys are declared before Load so that the loaded text has nodes to go into; Restore then
    // reads those nodes.
    ZTSubRangeCondition::DeclareSettings(startNode);
    ZTSubRangeCondition::DeclareSettings(endNode);
    ASSERT_TRUE(cfg.Load());
    ZTSubRangeCondition s, e;
    s.Restore(startNode);
    e.Restore(endNode);
    EXPECT_EQ(s, start);
    EXPECT_EQ(e, end);
}

TEST(SubRangeCondition, AnUnsignedTextRestoresTheSignedValueWithTheSameBits)
{
    zt::testkit::TempDir dir("subrange");
    const std::string path = (dir / "setup.ini").string();
    // The file spells the values as unsigned numbers: 4294967295 has the bits of -1, and
    // 2147483648 those of the smallest int32_t. Both have to be accepted beside the signed
    // spelling that Save produces.
    zt::testkit::writeFile(path, Signed("[End]\r\nCount=4294967295\r\nOffset=2147483648\r\nCond=5\r\nRef=3\r\n"));
    ZTSetupConfiguration cfg(path, "End");
    ZTSubRangeCondition::DeclareSettings(cfg.GetRoot());
    ASSERT_TRUE(cfg.Load());
    ZTSubRangeCondition c;
    c.Restore(cfg.GetRoot());
    EXPECT_EQ(c, Cond(3, 5, -1, -2147483647 - 1));
}

TEST(SubRangeCondition, RestoreReadsOnlyTheKeysTheNodeHolds)
{
    zt::testkit::TempDir dir("subrange");
    const std::string path = (dir / "setup.ini").string();
    zt::testkit::writeFile(path, Signed("[Start]\r\nOffset=4294967295\r\n"));
    // The file holds only an offset of 4294967295, which is -1. The other three fields start at
    // values of their own, so a Restore that reset absent keys to zero would be noticed.
    const ZTSubRangeCondition before = Cond(2, 6, 3, 5);

    // Declared but absent from the file.
    {
        ZTSetupConfiguration cfg(path, "Start");
        ZTSubRangeCondition::DeclareSettings(cfg.GetRoot());
        ASSERT_TRUE(cfg.Load());
        ZTSubRangeCondition c = before;
        c.Restore(cfg.GetRoot());
        EXPECT_EQ(c, Cond(2, 6, 3, -1));
    }
    // Not even declared.
    {
        ZTSetupConfiguration cfg(path, "Start");
        // Only the offset has a node here, so Restore has to look for the other keys and cope with
        // finding none.
        new ZTUIntSettingValue(cfg.GetRoot(), "Offset");
        ASSERT_TRUE(cfg.Load());
        ZTSubRangeCondition c = before;
        c.Restore(cfg.GetRoot());
        EXPECT_EQ(c, Cond(2, 6, 3, -1));
    }
    ZTSubRangeCondition c = before;
    // A null node leaves the condition as it was.
    c.Restore(nullptr);
    EXPECT_EQ(c, before);
}

// ---- a sub-range channel -----------------------------------------------------------------------

// One record of 100 codes 0 .. 99 at 10 ns, the trigger at code 10.
void WriteRamp(const std::string& path)
{
    ComPtr<IVornBuffer> data;
    // A failed ASSERT leaves only this helper, and the calling test goes on. It notices the
    // failure when it asserts that the channel opened from the file has data.
    ASSERT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, data.putVoid()), S_OK);
    ASSERT_EQ(data->put_Type(dtInt32), S_OK);
    ASSERT_EQ(data->put_Size(100), S_OK);
    // The span from -1e-7 to 9e-7 is 1e-6 over 100 samples, hence 10 ns each, and the 1e-7 before
    // zero puts the trigger at index 10.
    data->put_Start(-1e-7);
    data->put_Finish(9e-7);
    data->put_Min(-1.0);
    data->put_Max(1.0);
    data->put_Resolution(2048);
    data->put_SampleBits(12);
    std::intptr_t p = 0;
    data->get_BaseData(&p);
    ASSERT_NE(p, 0);
    for (int i = 0; i < 100; ++i)
        reinterpret_cast<int32_t*>(p)[i] = i;
    ASSERT_EQ(data->SaveAs(zt::com::bstrFromPath(path)->get()), S_OK);
}

// The codes the channel's buffer holds.
std::vector<int32_t> Codes(IDirectVornBuffer& buffer)
{
    // The codes are copied while the shared lock is held, because the worker may change the buffer
    // once it is released. A failed lock and a buffer without samples both give an empty vector.
    ZTBufferInfo info;
    std::vector<int32_t> out;
    if (!buffer.LockAndGetInfo(&info, IDirectVornBuffer::kLockShared, zt::win::INFINITE))
        return out;
    if (info.sampleData)
        out.assign(static_cast<const int32_t*>(info.sampleData),
                   static_cast<const int32_t*>(info.sampleData) + info.samplesPerRecord);
    buffer.Unlock(IDirectVornBuffer::kLockShared);
    return out;
}

// Both ends are included, so Range(10, 99) has 90 entries.
std::vector<int32_t> Range(int32_t from, int32_t to)
{
    std::vector<int32_t> v;
    for (int32_t i = from; i <= to; ++i)
        v.push_back(i);
    return v;
}

TEST(SubRangeChannel, AnEditFromAnotherThreadReachesTheChannelAndTheNextResult)
{
    zt::ui::RecordingUiServices ui;
    RecordingSystemLink system;
    zt::testkit::TempDir dir("subrange");
    const std::string path = (dir / "ramp.sig").string();
    WriteRamp(path);
    ZTChannel file(&system, path, 1, 1, -1, -1);
    ASSERT_TRUE(file.HasData());

    // Each code equals its index, so the result shows where the conditions landed: reference 2 is
    // the trigger at 10 and reference 3 the last sample, 99. After the edit, reference 1 gives the
    // first sample, 0, and reference 2 with an offset of 5 gives 15.
    ZTChannel sub(&file, &system, Cond(2, 0, 1, 0), Cond(3, 0, 1, 0));
    auto* buffer = dynamic_cast<ZTSubBuffer*>(sub.GetBuffer());
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetSource(), file.GetBuffer());
    ASSERT_TRUE(zt::win::waitOne(buffer->Request(1), 30000).isObject(0));
    EXPECT_EQ(Codes(*buffer), Range(10, 99));
    EXPECT_TRUE(ui.callsOf(zt::ui::RecordedCall::Kind::MessageBox).empty());

    // A file never produces new data: only the edit can make the buffer compute again.
    std::thread editor([&] { EXPECT_TRUE(buffer->SetConditions(Cond(1, 0, 1, 0), Cond(2, 0, 1, 5))); });
    // Joining first guarantees that the edit is complete before the channel's conditions are read
    // on this thread.
    editor.join();
    ASSERT_NE(sub.GetStartCondition(), nullptr);
    EXPECT_EQ(*sub.GetStartCondition(), Cond(1, 0, 1, 0));
    EXPECT_EQ(*sub.GetEndCondition(), Cond(2, 0, 1, 5));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Waits at most three seconds for the buffer to publish again. Running out of time is no
    // failure in itself; the request for sequence 2 below decides that.
    while (buffer->IsNeverPublished() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(zt::win::waitOne(buffer->Request(2), 30000).isObject(0));
    EXPECT_EQ(Codes(*buffer), Range(0, 15));
}

} // namespace
