// A trace's "Trace %02d" node over a real channel and the analysis range its display keeps in the
// channel's data object: the keys and their order, the waveform-parameter selection and reference
// levels, the defaults, stored values the drawing must not take, and the last restored trace.
#include "model/ZTTraceChannelLink.h"
#include "memory_storage.h"
#include "restore_recorder.h"
#include "trace_fakes.h"

#include "com/variant.h"
#include "engine/IDirectZentravBuffer.h"
#include "model/SettingValue.h"
#include "model/ZTChannel.h"
#include "vornitems.h"
#include "vornparameters.h"
#include "vornranges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

namespace {

// Opens the base class's protected description and data object to the tests, so no hardware has to
// fill them.
class FixtureBuffer : public IDirectZentravBuffer {
public:
    void Describe(const ZTBufferInfo& info) { m_info = info; }
    IVornBuffer* Data() const { return m_data.get(); }
};


// Nested nodes become one section path joined by a backslash; the 03 comes from the channel number
// set in SetUp.
const std::string kSection = "Display 00\\Trace 03";

// Joins a real channel, its buffer and a fake display around one trace. Save and Restore pass
// through a MemoryStorage, so a test can inspect or alter the stored text between the two.
class TraceSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The buffer description only points at the samples, so this vector must stay alive and
        // must not be resized while the buffer is in use.
        info.sampleData = samples.data();
        info.samplesPerRecord = 64;
        info.recordCount = 1;
        info.multiSampleCount = 1;
        info.resolution = 32768;
        info.sampleInterval = 1000;
        buffer = IDirectVornBuffer::Create<FixtureBuffer>();
        buffer->Describe(info);
        ASSERT_NE(buffer->Data(), nullptr) << "the data-object server is not there";
        channel.SetBuffer(buffer);
        // The channel number has to be set before anything is saved or restored: it gives the
        // names "Trace 03" and "Ch 03" and the default colours.
        ASSERT_TRUE(channel.SetNumber(3));
        trace = std::make_unique<ZTTrace>(&link, &display);
    }

    // Kept out of SetUp because a trace without an analysis range is a case of its own. The range
    // is added under the display's cookie, which is how the trace finds it.
    void AddRange()
    {
        zt::com::ComPtr<IRanges> ranges;
        ASSERT_EQ(buffer->Data()->get_Ranges(ranges.put()), S_OK);
        ASSERT_EQ(ranges->Add(display.GetRangeCookie(), 0.0, 0.0, range.put()), S_OK);
        ASSERT_EQ(range->get_Parameters(parameters.put()), S_OK);
    }

    // Places count from 1. The result is 1 or 0, or -1 when the parameter cannot be had, which
    // matches neither expected state.
    int32_t Checked(int32_t place)
    {
        zt::com::ComPtr<IVornParameter> p;
        EXPECT_EQ(parameters->get_Item(Variant(place), p.put()), S_OK);
        int32_t checked = -1;
        if (p)
            p->get_Checked(&checked);
        return checked;
    }
    void Check(int32_t place, bool on)
    {
        zt::com::ComPtr<IVornParameter> p;
        ASSERT_EQ(parameters->get_Item(Variant(place), p.put()), S_OK);
        ASSERT_EQ(p->put_Checked(on ? 1 : 0), S_OK);
    }

    MemoryStorage Save()
    {
        MemoryStorage storage;
        ZTCompositeSettingValue root("Display 00");
        trace->Save(&root);
        root.Save(&storage);
        return storage;
    }

    // Loads the storage into a declared display node and restores the trace from it.
    void Restore(MemoryStorage& storage)
    {
        // A new node for each restore, so values loaded by an earlier one cannot leak in. The
        // children are declared before Load, which fills only declared nodes.
        node = std::make_unique<ZTCompositeSettingValue>("Display 00");
        for (int i = 0; i < 64; ++i)
            ZTTrace::DeclareSettings(node.get(), i);
        node->Load(&storage);
        trace->Restore(node.get());
    }

    // Records the progress and error messages of a restore, and supplies the answers to its error
    // prompts from a list.
    RestoreRecorder shell;
    std::vector<int32_t> samples = std::vector<int32_t>(64, 0);
    ZTBufferInfo info;
    std::shared_ptr<FixtureBuffer> buffer;
    ZTChannel channel;
    ZTTraceChannelLink link{&channel};
    FakeTraceDisplay display;
    // Declared after the link and the display, so it is destroyed before them; the trace holds
    // pointers to both.
    std::unique_ptr<ZTTrace> trace;
    zt::com::ComPtr<IRange> range;
    zt::com::ComPtr<IVornParameters> parameters;
    std::unique_ptr<ZTCompositeSettingValue> node;
};

// The order counts: the tests compare it with the order in which the keys were saved.
const std::vector<std::string> kDrawingKeys = {
    "ChannelName", "VerticalScale", "Visible",  "VerticalPosition", "TraceColor", "TraceColorForPrint",
    "ConnectDots", "DrawStyle",     "PenWidth", "PenStyle",         "RangeShade", "AlphaConstant"};

TEST_F(TraceSettings, SavesItsKeysInOrderAndTheRangeOnlyWhenThereIsOne)
{
    EXPECT_EQ(Save().KeysOf(kSection), kDrawingKeys);
    AddRange();
    std::vector<std::string> all = kDrawingKeys;
    // These five are stored on the range, not the trace, so they appear only after AddRange and
    // follow the drawing keys.
    for (const char* key : {"WFP Param", "WFP Method", "WFP Ref High", "WFP Ref Mid", "WFP Ref Low"})
        all.push_back(key);
    MemoryStorage storage = Save();
    EXPECT_EQ(storage.KeysOf(kSection), all);
    EXPECT_EQ(storage.Read(kSection, "ChannelName"), "Ch 03");
    // Nothing has set the opacity here, so this is the value a new trace starts with.
    EXPECT_EQ(storage.Read(kSection, "AlphaConstant"), "192");
}

TEST_F(TraceSettings, WaveformParametersComeBackBitByBit)
{
    AddRange();
    MemoryStorage storage = Save();
    // Places 2 and 4 start checked, the others clear, so that setting, clearing and keeping can be
    // told apart.
    for (int place : {1, 2, 3, 4, 5})
        Check(place, place == 2 || place == 4);
    // 5 is binary 101: places 1 and 3 are to be checked and place 2 cleared. Places 4 and 5 lie
    // above the highest set bit and keep their state.
    storage.values[{kSection, "WFP Param"}] = "5";
    Restore(storage);
    EXPECT_EQ(Checked(1), 1);
    EXPECT_EQ(Checked(2), 0);
    EXPECT_EQ(Checked(3), 1);
    EXPECT_EQ(Checked(4), 1); // above the highest set bit: kept
    EXPECT_EQ(Checked(5), 0);

    // Zero has no set bit, so nothing is changed: place 2 stays clear from the restore before, not
    // because of this value.
    storage.values[{kSection, "WFP Param"}] = "0";
    Restore(storage);
    EXPECT_EQ(Checked(1), 1);
    EXPECT_EQ(Checked(2), 0);
    EXPECT_EQ(Checked(4), 1);
    EXPECT_TRUE(shell.errors.empty());
}

TEST_F(TraceSettings, ReferenceLevelsInHundredthsAndAStableRoundTrip)
{
    AddRange();
    // 90.004 is 9000.4 hundredths and is stored as 9000, so it comes back as exactly 90.0. The
    // extra digits are there to show the rounding.
    ASSERT_EQ(range->put_Reference(rtHighReference, 90.004), S_OK);
    ASSERT_EQ(range->put_Reference(rtMiddleReference, 50.0), S_OK);
    ASSERT_EQ(range->put_Reference(rtLowReference, 10.0), S_OK);
    ASSERT_EQ(range->put_CalculateReferencesMethod(crmHistogram), S_OK);
    Check(2, true);
    trace->SetVerticalScale(0.5);
    trace->SetPosition(1.5);
    trace->SetPenStyle(2);
    trace->SetPenWidth(3);
    trace->SetDrawStyle(0);
    trace->SetDisplayFlag(2, 1);
    trace->SetAlpha(100);
    channel.SetColor(0x102030, true);
    channel.SetPrintColor(0x405060);
    MemoryStorage storage = Save();
    EXPECT_EQ(storage.Read(kSection, "WFP Ref High"), "9000");
    EXPECT_EQ(storage.Read(kSection, "WFP Method"), "1");

    // Everything elsewhere, then the restore brings it back.
    ASSERT_EQ(range->put_Reference(rtHighReference, 70.0), S_OK);
    ASSERT_EQ(range->put_CalculateReferencesMethod(crmMinMax), S_OK);
    Check(2, false);
    trace->RestoreAllDefaults();
    Restore(storage);
    EXPECT_TRUE(shell.errors.empty());
    double high = 0.0;
    ASSERT_EQ(range->get_Reference(rtHighReference, &high), S_OK);
    EXPECT_DOUBLE_EQ(high, 90.0);
    EXPECT_EQ(Checked(2), 1);
    EXPECT_EQ(channel.GetColor(), 0x102030u);
    EXPECT_EQ(channel.GetPrintColor(), 0x405060u);
    EXPECT_EQ(trace->GetPenStyle(), 2);
    EXPECT_EQ(trace->GetAlpha(), 100);
    EXPECT_EQ(trace->GetDisplayFlag(2), 1);
    // Saving the restored trace must give the same text, so repeated saves and restores do not
    // drift.
    EXPECT_EQ(Save().Text(), storage.Text());
}

TEST_F(TraceSettings, NodeNeverReadGivesEveryDefault)
{
    channel.SetColor(0x010203, true);
    channel.SetPrintColor(0x040506);
    trace->SetPenWidth(4);
    trace->SetAlpha(7);
    trace->SetVisible(false);
    MemoryStorage empty;
    // With nothing stored, the restore takes the path that resets the trace to its defaults.
    Restore(empty);
    ASSERT_FALSE(shell.progress.empty());
    EXPECT_EQ(shell.progress.front(), "Trace 03: Restoring Restoring default values.");
    // One more than the twelve drawing keys; no range was added, so no waveform keys take part.
    EXPECT_EQ(shell.progress.size(), 13u);
    // Channel numbers start at 1 and the colour tables at 0, so channel 3 uses entry 2.
    EXPECT_EQ(channel.GetColor(), ZTChannel::kDisplayColors[2]);
    EXPECT_EQ(channel.GetPrintColor(), ZTChannel::kPrintColors[2]);
    std::string name;
    channel.GetName(&name);
    EXPECT_EQ(name, "Ch 03");
    EXPECT_EQ(trace->GetPenWidth(), 0);
    EXPECT_EQ(trace->GetAlpha(), ZTTrace::kDefaultAlpha);
    EXPECT_TRUE(trace->IsVisible());
    EXPECT_DOUBLE_EQ(trace->GetVerticalScale(), 1.0);
}

TEST_F(TraceSettings, ValuesTheDrawingCannotUseAreReportedNotApplied)
{
    struct Row {
        const char* key;
        const char* value;
    } rows[] = {{"VerticalScale", "nan"}, {"VerticalScale", "-1"}, {"VerticalPosition", "inf"},
                {"DrawStyle", "2"},       {"PenStyle", "7"},       {"PenWidth", "99"},
                {"VerticalScale", "abc"}};
    trace->SetVerticalScale(0.5);
    trace->SetPosition(0.5);
    trace->SetDrawStyle(0);
    trace->SetPenStyle(3);
    trace->SetPenWidth(2);
    // Saved after the setters, so the base holds exactly the trace's current values. A restore
    // from it changes nothing, and a later difference can only come from the one bad entry.
    const MemoryStorage base = Save();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.key) + "=" + row.value);
        MemoryStorage storage = base;
        storage.values[{kSection, row.key}] = row.value;
        shell.errors.clear();
        // One answer is supplied for the one prompt that a bad value raises.
        shell.answers = {3}; // keep the current value
        Restore(storage);
        EXPECT_EQ(shell.errors, std::vector<std::string>{"Trace 03 - could not reset " + std::string(row.key) + "."});
        EXPECT_DOUBLE_EQ(trace->GetVerticalScale(), 0.5);
        EXPECT_DOUBLE_EQ(trace->GetPosition(), 0.5);
        EXPECT_EQ(trace->GetDrawStyle(), 0);
        EXPECT_EQ(trace->GetPenStyle(), 3);
        EXPECT_EQ(trace->GetPenWidth(), 2);
    }
    // Answer 2 restores that key's default; answer 1 every default, and nothing stored after it.
    MemoryStorage storage = base;
    // PenStyle falls back to 0 while PenWidth keeps its stored 2, so answer 2 touches only the
    // failing key.
    storage.values[{kSection, "PenStyle"}] = "7";
    shell.answers = {2};
    Restore(storage);
    EXPECT_EQ(trace->GetPenStyle(), 0);
    EXPECT_EQ(trace->GetPenWidth(), 2);
    trace->SetPenStyle(3);
    // DrawStyle comes before PenWidth and PenStyle in the key order. After answer 1 the stored
    // width of 2 is no longer applied and the bad pen style 7 no longer read, so both end at 0.
    storage.values[{kSection, "DrawStyle"}] = "2";
    shell.answers = {1};
    Restore(storage);
    EXPECT_EQ(trace->GetDrawStyle(), 1);
    EXPECT_EQ(trace->GetPenStyle(), 0);
    EXPECT_EQ(trace->GetPenWidth(), 0);
}

TEST(FindLastRestoredTrace, HighestReadNumberAndNoThrowOnMissingChildren)
{
    MemoryStorage storage;
    storage.values[{"Display 00\\Trace 05", "Visible"}] = "1";
    // A trace stored as hidden still counts: what matters is that its node was read, not its
    // visibility.
    storage.values[{"Display 00\\Trace 17", "Visible"}] = "0";
    ZTCompositeSettingValue node("Display 00");
    for (int i = 0; i < 64; ++i)
        ZTTrace::DeclareSettings(&node, i);
    // Declared but not yet loaded children do not count, so the result is 0.
    EXPECT_EQ(FindLastRestoredTrace(&node), 0);
    node.Load(&storage);
    EXPECT_EQ(FindLastRestoredTrace(&node), 17);

    // A node holding only some of the children.
    ZTCompositeSettingValue partial("Display 00");
    // Trace 17 is in the storage but not declared here, so the highest one read is 5 and the gaps
    // around it must not throw.
    ZTTrace::DeclareSettings(&partial, 5);
    partial.Load(&storage);
    EXPECT_NO_THROW(EXPECT_EQ(FindLastRestoredTrace(&partial), 5));
    EXPECT_EQ(FindLastRestoredTrace(nullptr), 0);
}

} // namespace
