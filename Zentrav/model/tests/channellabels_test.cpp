// The texts a channel gives to pages, tool tips and print-outs, in the C and a German locale, and
// the input-range list.
#include "card_fixture.h"

#include <clocale>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/IDirectZentravBuffer.h"
#include "model/ZTChannel.h"
#include "model/ZTComboList.h"
#include "model/ZTControlVertAvgInfo.h"
#include "model/ZTSubRangeCondition.h"
#include "model/engunits.h"
#include "vornbuffer.h"
#include "vornranges.h"
#include "win/clock.h"
#include "win/pages.h"

namespace {

// A channel buffer without worker whose description the test writes.
class DescribedBuffer : public IDirectZentravBuffer {
public:
    // Only stores the description. The channel picks it up when it locks the buffer with
    // LockAndGetInfo, as Described does.
    void Describe(const ZTBufferInfo& info) { m_info = info; }
    // The buffer keeps ownership of the object. The result can be null, which the reference level
    // test checks before using it.
    IVornBuffer* Data() const { return m_data.get(); }
};

// A plain channel over a described buffer; the channel has taken the description.
struct Described {
    explicit Described(const ZTBufferInfo& info)
    {
        buffer = IDirectVornBuffer::Create<DescribedBuffer>();
        // The argument is const and its sample pointer must lead to this object's own array, hence
        // the copy. For the same reason a copied Described would still point into the original.
        ZTBufferInfo copy = info;
        copy.sampleData = samples;
        buffer->Describe(copy);
        channel.SetBuffer(buffer);
        // Locking is what makes the channel read the description. The lock is given back at once
        // because the text getters need the buffer themselves.
        EXPECT_TRUE(channel.LockAndGetInfo(ZTChannel::kLockShared));
        channel.UnlockBuffer(ZTChannel::kLockShared);
    }
    // Declared before the buffer and the channel, so it is destroyed after both and the sample
    // pointer stays valid as long as they exist.
    int32_t samples[4] = {};
    std::shared_ptr<DescribedBuffer> buffer;
    ZTChannel channel;
};

// The defaults describe 20000 ps per sample (50 MHz), no capture time, a 2 V range without offset,
// and one record of four samples, which fits the array in Described.
ZTBufferInfo Info(int64_t intervalPs = 20000, uint32_t dosTime = 0, uint32_t rangeMv = 2000, int32_t offsetMv = 0)
{
    ZTBufferInfo info;
    info.sampleInterval = intervalPs;
    info.captureDosTime = dosTime;
    info.inputRange = rangeMv;
    info.dcOffset = offsetMv;
    info.samplesPerRecord = 4;
    info.recordCount = 1;
    return info;
}

// Runs the body under the C locale and under a German one when the system has it.
template <typename Body>
void InLocales(Body body)
{
    body();
    // setlocale returns a pointer into storage that a later call may overwrite, so the name is
    // copied before the locale changes.
    const std::string old = std::setlocale(LC_ALL, nullptr);
    // A null result means the locale is not installed, and the second run is then skipped without
    // a failure. Where it runs, the expected texts are the same ones, so a decimal comma would be
    // caught.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        SCOPED_TRACE("de_DE.UTF-8");
        body();
    }
    // An ASSERT failing in the body returns from the body only, so the old locale is put back in
    // that case as well.
    std::setlocale(LC_ALL, old.c_str());
}

// The rate is 10^12 divided by the interval in picoseconds, shown with three digits: 20000 ps
// gives 50.0 MHz and 3000 ps gives 333 MHz. GHz is the largest unit, so 1 ps reads 1000.00 GHz. At
// 2000000000000 ps the rate is 0.5 Hz, and the text is just "Rate".
TEST(ChannelLabels, SampleRateText)
{
    InLocales([] {
        const struct {
            int64_t ps;
            const char* text;
        } rows[] = {{20000, "50.0 MHz"},      {1000, "1.00 GHz"},     {1, "1000.00 GHz"},     {1000000000000, "1.00 Hz"},
                    {2000000000000, "Rate"},  {3000, "333 MHz"},      {1000000, "1.00 MHz"}, {10000000, "100 kHz"},
                    {5000000000, "200 Hz"}};
        for (const auto& row : rows) {
            Described d(Info(row.ps));
            std::string text;
            d.channel.GetSampleRateText(&text);
            // The rate is that of whole picoseconds, so 1000 ps is exactly 1 GHz.
            EXPECT_EQ(text, row.text) << row.ps;
        }
    });
}

// The word is a DOS date and time. In 0x586F6DAF the high half holds 44 years after 1980, month 3
// and day 15, and the low half 13 hours, 45 minutes and 15 two-second steps, hence 13:45:30. Flag
// 1 asks for the time, 2 for the date, and 0x80 drops the seconds. A zero word means no capture,
// whichever of these flags are set.
TEST(ChannelLabels, CaptureTimeText)
{
    InLocales([] {
        const struct {
            uint32_t word;
            int flags;
            const char* text;
        } rows[] = {{0, 1, "Not even once !"},          {0, 3, "Not even once !"},
                    {0, 0x82, "Not even once !"},       {0x586F6DAF, 1, "13:45:30"},
                    {0x586F6DAF, 2, "15/03/2024"},      {0x586F6DAF, 3, "15/03/2024 13:45:30"},
                    {0x586F6DAF, 0x81, "13:45"},        {0x586F6DAF, 0, ""}};
        for (const auto& row : rows) {
            Described d(Info(20000, row.word));
            std::string text;
            d.channel.GetAcquisitionTimeText(row.flags, &text);
            // std::hex stays in force, so the flags are printed in hexadecimal as well.
            EXPECT_EQ(text, row.text) << std::hex << row.word << " flags " << row.flags;
            EXPECT_EQ(d.channel.GetAcquisitionDateTime(), row.word);
        }
    });
}

// Ranges go over to volts between 999 and 2000 mV, with three decimals. The offset goes by its
// signed value: 1500 reads 1.50 V, while -1500 stays in millivolts.
TEST(ChannelLabels, InputRangeAndOffsetTexts)
{
    InLocales([] {
        const struct {
            uint32_t range;
            int32_t offset;
            const char* rangeText;
            const char* offsetText;
        } rows[] = {{500, 250, "500 mV pk-pk", "250 mV"},
                    {2000, 1500, "2.000 V pk-pk", "1.50 V"},
                    {2000, -1500, "2.000 V pk-pk", "-1500 mV"},
                    {999, 0, "999 mV pk-pk", "0 mV"}};
        for (const auto& row : rows) {
            Described d(Info(20000, 0, row.range, row.offset));
            std::string range;
            std::string offset;
            d.channel.GetInputRangeText(&range);
            d.channel.GetDcOffsetText(&offset);
            EXPECT_EQ(range, row.rangeText);
            EXPECT_EQ(offset, row.offsetText);
        }
    });
}

TEST(ChannelLabels, ImpedanceAndCouplingFollowTheData)
{
    ZTBufferInfo info = Info();
    info.impedCoupling = ZTChannel::kImpedCoupling50Ohm | ZTChannel::kImpedCouplingAc;
    Described fifty(info);
    std::string text;
    // True asks for the impedance and false for the coupling. Both come from the buffer's
    // description, and no board is involved.
    fifty.channel.GetImpedanceOrCouplingText(&text, true);
    EXPECT_EQ(text, "50 OHm");
    fifty.channel.GetImpedanceOrCouplingText(&text, false);
    EXPECT_EQ(text, "AC");
    Described high(Info());
    high.channel.GetImpedanceOrCouplingText(&text, true);
    EXPECT_EQ(text, "1 MOhm");
    high.channel.GetImpedanceOrCouplingText(&text, false);
    EXPECT_EQ(text, "DC");
}

TEST(ChannelLabels, ABufferHeldElsewhereGivesTheLockFailureTextsAtOnce)
{
    // The description holds a real time, range and offset, so a getter that did read the buffer
    // would give texts other than the failure texts below.
    Described d(Info(20000, 0x586F6DAF, 2000, 300));
    std::mutex m;
    std::condition_variable cv;
    bool held = false;
    bool release = false;
    // The lock is held by a second thread because the getters run on this one and have to find the
    // buffer taken by somebody else.
    std::thread holder([&] {
        ASSERT_TRUE(d.buffer->Lock(IDirectVornBuffer::kLockExclusive, 1000));
        {
            std::lock_guard<std::mutex> lock(m);
            held = true;
        }
        cv.notify_all();
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return release; });
        d.buffer->Unlock(IDirectVornBuffer::kLockExclusive);
    });
    {
        std::unique_lock<std::mutex> lock(m);
        // The getters must not start before the holder has the lock. The predicate also covers a
        // notification sent before this wait begins.
        cv.wait(lock, [&] { return held; });
    }
    const uint64_t start = zt::win::tickCount64();
    // The "x" shows that a failed getter clears the text instead of leaving the caller's old one.
    std::string range = "x";
    std::string offset = "x";
    std::string time;
    d.channel.GetInputRangeText(&range);
    d.channel.GetDcOffsetText(&offset);
    d.channel.GetAcquisitionTimeText(3, &time);
    EXPECT_EQ(d.channel.GetAcquisitionDateTime(), 0u);
    // The four calls together must stay under a second while the buffer remains locked, so none of
    // them may wait for its release.
    EXPECT_LT(zt::win::tickCount64() - start, 1000u);
    EXPECT_EQ(range, "");
    EXPECT_EQ(offset, "");
    EXPECT_EQ(time, "N/A N/A");
    {
        // Set under the mutex, since otherwise the holder could test the flag, miss the
        // notification and sleep on.
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    // The thread uses locals of this test by reference, so it has to end before they do.
    holder.join();
}

TEST(ChannelLabels, ReferenceLevelTextOfTheRangeWithTheCookie)
{
    ZTBufferInfo info = Info();
    info.multiSampleCount = 1;
    info.resolution = 32768;
    Described d(info);
    ASSERT_NE(d.buffer->Data(), nullptr) << "the data-object server is not there";
    d.channel.SetUnits("A");
    // The factor scales the raw value for display, which is why the last expectation multiplies by
    // 1e-3.
    d.channel.SetUnitFactor(1e-3);
    zt::com::ComPtr<IRanges> ranges;
    ASSERT_EQ(d.buffer->Data()->get_Ranges(ranges.put()), S_OK);
    zt::com::ComPtr<IRange> range;
    // 77 is the cookie under which the text getter finds this range again.
    ASSERT_EQ(ranges->Add(77, 0.0, 0.0, range.put()), S_OK);
    ASSERT_EQ(range->put_Reference(rtLowReference, 0.1), S_OK);
    ASSERT_EQ(range->put_Reference(rtHighReference, 0.9), S_OK);
    double high = 0.0;
    // The level is read back from the range, so the expectation follows the data object instead of
    // a fixed number.
    ASSERT_EQ(range->get_ReferenceValue(rtHighReference, &high), S_OK);

    std::string text;
    // Kind 1 is the low and kind 3 the high reference. With an unknown cookie only the label
    // remains.
    d.channel.GetReferenceLevelText(&text, 1, 78); // no range with that cookie
    EXPECT_EQ(text, "Low: ");
    d.channel.GetReferenceLevelText(&text, 1, 77);
    // The first ten characters run up to and including the line break. The fraction 0.1 appears as
    // 10%, and the value after it is left to the high reference.
    EXPECT_EQ(text.substr(0, 10), "Low: 10%,\n");
    d.channel.GetReferenceLevelText(&text, 3, 77);
    EXPECT_EQ(text, "High: 90%,\n" + FormatScaledEngineeringValue("A", high * 1e-3));
}

// Without a buffer these getters return a single blank and not an empty string.
TEST(ChannelLabels, ZoomToolTipsWithoutBufferAreOneBlank)
{
    ZTChannel plain;
    std::string text;
    plain.GetVirtualTriggerText(&text);
    EXPECT_EQ(text, " ");
    plain.GetFirstSampleText(&text);
    EXPECT_EQ(text, " ");
    plain.GetLastSampleText(&text);
    EXPECT_EQ(text, " ");
    plain.GetTotalLengthText(&text);
    EXPECT_EQ(text, " ");
    plain.GetDescription(&text, false);
    EXPECT_EQ(text, "Unknown");
}

// Ends inside [system 1], so a test can append further keys for that system, as the differential
// one does.
constexpr const char* kBoard = R"(
[simulator]
pace = fast
[system 1]
name = "Sim bench"
channels = 2
triggers = 1
)";

TEST_F(CardFixture, DescriptionPerKind)
{
    Boot(kBoard);
    const std::string cardName = card->GetName();
    ZTChannel* a = card->GetChannel(0);
    ZTChannel* b = card->GetChannel(1);
    // The zoom buffer is named by window, then channel, but the channel constructor below takes
    // channel, then window. Both mean window 0 of channel 2.
    card->GetControl()->CreateZoomBuffer(0, 2);
    ZTChannel zoom(card.get(), 2, 0);
    // Declared before the derived channels that receive its address, so it is destroyed after
    // them.
    RecordingSystemLink link;
    // The operation code picks the wording: 1 is the sum, 8 the "@" form, 5 the derivative, 6 the
    // integral and 7 the autocorrelation. The last three work on one source and get a null second
    // one.
    ZTChannel sum(a, &link, 1, b);
    ZTChannel mul(a, &link, 8, b);
    ZTChannel derivative(a, &link, 5, nullptr);
    ZTChannel integral(a, &link, 6, nullptr);
    ZTChannel autocorrelation(a, &link, 7, nullptr);
    ZTChannel sub(b, &link, ZTSubRangeCondition{}, ZTSubRangeCondition{});
    ZTChannel average(a, &link, ZTControlVertAvgInfo());
    a->SetNumber(1);
    b->SetNumber(2);
    // The board's own channel and its zoom show the bare number, "Ch 1", with the card name. The
    // other kinds quote the source's name with two digits, "Ch 01".
    const struct {
        ZTChannel* channel;
        std::string text;
    } rows[] = {{a, "Ch 1 of " + cardName},
                {&zoom, "Subset of Ch 2 of " + cardName},
                {&sum, "Ch 01 + Ch 02"},
                {&mul, "Ch 01 @ Ch 02"},
                {&derivative, "Derivative of Ch 01"},
                {&integral, "Integral of Ch 01"},
                {&autocorrelation, "Autocorrelation of Ch 01"},
                {&sub, "Subset of the Ch 02"},
                {&average, "Average of Ch 01"}};
    for (const auto& row : rows) {
        std::string text;
        row.channel->GetDescription(&text, true);
        EXPECT_EQ(text, row.text);
    }
}

TEST_F(CardFixture, ADifferentialInputAt50OhmSaysSo)
{
    Boot(std::string(kBoard) + "channel_flags = 4\n");
    ZTChannel* ch = card->GetChannel(0);
    ASSERT_TRUE(ch->SetDifferentialInput(true));
    // Kept so that the channel can get its own buffer back at the end, because the substitute
    // points at samples on this test's stack.
    const std::shared_ptr<IDirectVornBuffer> own = ch->GetBufferOwner();
    auto buffer = IDirectVornBuffer::Create<DescribedBuffer>();
    int32_t samples[4] = {};
    ZTBufferInfo info = Info();
    info.sampleData = samples;
    info.impedCoupling = ZTChannel::kImpedCoupling50Ohm;
    buffer->Describe(info);
    ch->SetBuffer(buffer);
    ASSERT_TRUE(ch->LockAndGetInfo(ZTChannel::kLockShared));
    ch->UnlockBuffer(ZTChannel::kLockShared);
    std::string text;
    ch->GetImpedanceOrCouplingText(&text, true);
    // "50 OHm" comes from the substituted buffer, "Diff" from the channel's own input setting.
    EXPECT_EQ(text, "Diff 50 OHm");
    ch->GetImpedanceOrCouplingText(&text, false);
    EXPECT_EQ(text, "DC");
    ch->SetBuffer(own); // the board's buffer goes with its channel
}

// The simulator's ranges: 20 V .. 100 mV at 1 MOhm, up to 5 V also at 50 Ohm, DC and AC.
TEST_F(CardFixture, RangeListFollowsImpedanceAndCoupling)
{
    Boot(kBoard);
    ZTChannel* ch = card->GetChannel(0);
    const _InputRangeTable& table = ch->GetRangeTables()->tables[static_cast<size_t>(ch->GetRangeTableIndex())];
    services.hasFont = true;
    services.font = ZTLabelFont{"DejaVu Sans", -11, 400};
    struct Row {
        const char* name;
        int impedance;
        int coupling;
    };
    for (const Row& row : {Row{"1 MOhm DC", 1000000, 1}, Row{"50 Ohm DC", 50, 1}, Row{"1 MOhm AC", 1000000, 2}}) {
        SCOPED_TRACE(row.name);
        // The rows share one board, so each must start again from 1 MOhm and DC. Otherwise the 50
        // Ohm of the second row would carry over into the AC row.
        ch->RestoreDefaultValues();
        if (row.impedance == 50) {
            ASSERT_TRUE(ch->SetImpedance(50));
        }
        if (row.coupling == 2) {
            ASSERT_TRUE(ch->SetCoupling(2));
        }
        ZTMemoryComboList box;
        // Filling must empty the list first. A surviving entry would raise the count and show up
        // as code 99.
        box.AddString("stale", ZTItemData::Code(99));
        ch->FillRangeComboBox(&box);
        const uint32_t imp = row.impedance == 50 ? ZTChannel::kFlags50Ohm : ZTChannel::kFlags1MOhm;
        const uint32_t cpl = row.coupling == 2 ? ZTChannel::kFlagsAc : ZTChannel::kFlagsDc;
        // Collects the table indices of the entries that offer both the impedance and the
        // coupling. The list items carry these indices as codes, which differ from the list
        // positions once an entry is left out.
        std::vector<int64_t> expected;
        for (uint32_t i = 0; i < table.count; ++i)
            if ((table.entries[i].flags & imp) && (table.entries[i].flags & cpl))
                expected.push_back(i);
        ASSERT_EQ(box.GetCount(), static_cast<int>(expected.size()));
        for (int i = 0; i < box.GetCount(); ++i) {
            EXPECT_EQ(box.GetItemData(i), ZTItemData::Code(expected[static_cast<size_t>(i)]));
            const std::string text = box.GetText(i);
            // The bytes 0xB5 and 0xB1, micro and plus-minus in Latin-1, must not reach the list
            // text.
            EXPECT_EQ(text.find('\xB5'), std::string::npos);
            EXPECT_EQ(text.find('\xB1'), std::string::npos);
        }
        ASSERT_GE(box.GetCurSel(), 0);
        // The distance from the table's start is the index of the current entry, so the selected
        // item has to carry that code.
        EXPECT_EQ(box.GetItemData(box.GetCurSel()).code, ch->GetCurrentRange() - table.entries);
        EXPECT_EQ(box.font, services.font);
    }
}

// A channel without board over a range table of its own; the input settings are set directly.
class TableChannel : public ZTChannel {
public:
    struct Entry {
        uint32_t mv;
        const char* text;
        uint32_t flags;
    };
    TableChannel(std::initializer_list<Entry> entries, int impedance, int coupling, double inputRange, int current)
    {
        auto* e = static_cast<InputRangeEntry*>(zt::win::commitPages(entries.size(), sizeof(InputRangeEntry)));
        int i = 0;
        for (const Entry& x : entries) {
            e[i].millivolts = x.mv;
            // snprintf cuts a text that is too long for the field and still terminates it.
            std::snprintf(e[i].text, sizeof e[i].text, "%s", x.text);
            e[i].flags = x.flags;
            ++i;
        }
        m_rangeTables = std::make_shared<ZTRangeTables>();
        m_rangeTables->tables.push_back({0, static_cast<uint32_t>(entries.size()), e});
        m_impedance = impedance;
        m_coupling = coupling;
        m_inputRange = inputRange;
        // A negative index stands for a channel without a current entry, which makes the list fall
        // back on the input range.
        m_currentRange = current >= 0 ? &e[current] : nullptr;
    }
};

TEST(ChannelLabels, RangeListTable)
{
    const uint32_t dc1M = 0x0001;
    const uint32_t ac1M = 0x0002;
    const uint32_t dc50 = 0x0010;
    const struct Row {
        const char* name;
        int impedance;
        int coupling;
        double inputRange;
        int current;
        // These are indices into the table, whereas selected is a position in the list.
        std::vector<int64_t> listed;
        int selected;
    } rows[] = {
        {"current entry listed", 1000000, 1, 500, 2, {0, 2, 3}, 1},
        {"not listed: entries above the range", 1000000, 1, 700, -1, {0, 2, 3}, 1},
        {"every entry above: clamped to the last", 1000000, 1, 10, -1, {0, 2, 3}, 2},
        {"one listed entry", 50, 1, 10, -1, {1}, 0},
        {"AC at 1 MOhm", 1000000, 2, 2000, -1, {3}, 0},
        {"nothing listed", 50, 2, 2000, -1, {}, -1},
    };
    // With a current entry its position is selected. Without one the position is the number of
    // listed entries above the input range: at 700 only 2000 is above, giving 1, the 500 entry. At
    // 10 all three are above, and 3 is clamped to the last position, 2. An empty list selects -1.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The literals are split because a hex escape takes in every hex digit that follows, so
        // "\xB11" would not be the sign and a 1.
        TableChannel ch({{2000, "\xB1" "1 V", dc1M}, {1000, "\xB1" "500 mV", dc50}, {500, "\xB1" "250 mV", dc1M},
                         {100, "\xB1" "50 \xB5" "V", dc1M | ac1M}},
                        row.impedance, row.coupling, row.inputRange, row.current);
        ZTMemoryComboList box;
        ch.FillRangeComboBox(&box);
        std::vector<int64_t> codes;
        for (int i = 0; i < box.GetCount(); ++i)
            codes.push_back(box.GetItemData(i).code);
        EXPECT_EQ(codes, row.listed);
        EXPECT_EQ(box.GetCurSel(), row.selected);
        for (int i = 0; i < box.GetCount(); ++i)
            EXPECT_EQ(box.GetText(i).substr(0, 1), ">");
        if (!row.listed.empty() && row.listed.back() == 3) {
            // In the list '>' stands for plus-minus and '<' for micro, so the last entry reads
            // ">50 <V".
            EXPECT_EQ(box.GetText(box.GetCount() - 1), ">50 <V");
        }
    }
}

} // namespace
