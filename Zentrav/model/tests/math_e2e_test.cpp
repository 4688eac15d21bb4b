// Math channels end to end: a simulated board whose pattern moves with every capture, a system with
// its refresh thread and a display showing Ch 01, Ch 02 and two math channels made from them (their
// sum and their difference). In Continuous each capture must be recomputed exactly once by each
// math buffer, from that capture's samples, on the buffers' own workers.
// The component model's headers come before Qt's, whose `slots` keyword they would meet.
#include "engine/ZTMathBuffer.h"

#include "board_system_fixture.h"

#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/IDirectZentravControl.h"
#include "ui/application.h"

using namespace trace_display;

namespace {

// Every capture moves the channels' patterns (by 777 and 4099 positions); channel 2 has half the
// range of channel 1, so the sum spans a range of its own.
constexpr int64_t kPatternStep[] = {777, 4099};
const std::string kBoard = SimPatternBoard("Sim1793 math board", kPatternStep[0], kPatternStep[1], 2000, 1000);
constexpr int kBits = 14;
constexpr double kPeriod = 1e-7;
constexpr int64_t kPre = 512;
constexpr int64_t kLength = 4096;
constexpr Geometry kWhole{512, -kPre * kPeriod, kLength * kPeriod};

// The board channel's code at index i of capture k (0-based), from the simulator's pattern.
int32_t PatternCode(int channel, int64_t capture, int64_t i)
{
    return SimPatternCode(channel, capture, i - kPre, kPatternStep[channel - 1], kBits, 2);
}

// What the sum or difference of two channel codes is, written out for the test from the channels'
// descriptions: microvolts V = c * range * 500 / res - dc * 1000, the result spanning both
// channels' ranges and offsets at the finer resolution.
struct Reference {
    ZTBufferInfo a, b;
    int opcode = 1;

    int64_t Value(const ZTBufferInfo& s, int32_t c) const
    {
        return static_cast<int64_t>(__int128(c) * (int64_t(s.inputRange) * 500) / s.resolution) -
               int64_t(s.dcOffset) * 1000;
    }
    int32_t Code(int32_t c1, int32_t c2) const
    {
        const int64_t m = a.inputRange / 2 + std::abs(a.dcOffset);
        const int64_t u = b.inputRange / 2 + std::abs(b.dcOffset);
        const int64_t resR = std::min(std::abs(int64_t(a.resolution)), std::abs(int64_t(b.resolution)));
        const int64_t v = opcode == 1 ? Value(a, c1) + Value(b, c2) : Value(a, c1) - Value(b, c2);
        return static_cast<int32_t>(__int128(v) * resR / ((2 * m + 2 * u) * 500));
    }
    std::vector<int32_t> Capture(int64_t k) const
    {
        std::vector<int32_t> out(static_cast<size_t>(kLength));
        for (int64_t i = 0; i < kLength; ++i)
            out[size_t(i)] = Code(PatternCode(1, k, i), PatternCode(2, k, i));
        return out;
    }
};

// One math buffer as the test follows it from the GUI thread.
struct Follow {
    ZTMathBuffer* buffer = nullptr;
    Reference reference;
    int32_t lastId = 0;
    std::vector<int64_t> shown;   // the capture of each new result seen
    int unmatched = 0;            // results that are no capture's

    int32_t DataId() const
    {
        int32_t id = 0;
        buffer->GetDataObject()->get_DataID(&id);
        return id;
    }
    std::vector<int32_t> Codes() const
    {
        ZTBufferInfo info;
        std::vector<int32_t> codes;
        if (!buffer->LockAndGetInfo(&info, IDirectVornBuffer::kLockShared, 1000))
            return codes;
        if (info.sampleData)
            codes.assign(static_cast<const int32_t*>(info.sampleData),
                         static_cast<const int32_t*>(info.sampleData) + info.samplesPerRecord * info.recordCount);
        buffer->Unlock(IDirectVornBuffer::kLockShared);
        return codes;
    }
    // Looks at a result that is new since the last look and finds its capture. The identity and
    // the codes are read under one lock, which a publication needs exclusively, so they are of one
    // result; the capture count is read after them, so it includes the capture they came from.
    template <typename CaptureCount>
    void Observe(CaptureCount captures)
    {
        ZTBufferInfo info;
        if (!buffer->LockAndGetInfo(&info, IDirectVornBuffer::kLockShared, 1000))
            return;
        int32_t id = 0;
        buffer->GetDataObject()->get_DataID(&id);
        std::vector<int32_t> codes;
        if (id != lastId && info.sampleData)
            codes.assign(static_cast<const int32_t*>(info.sampleData),
                         static_cast<const int32_t*>(info.sampleData) + info.samplesPerRecord * info.recordCount);
        buffer->Unlock(IDirectVornBuffer::kLockShared);
        if (id == lastId)
            return;
        lastId = id;
        if (codes.empty())
            return;
        for (int64_t k = static_cast<int64_t>(captures()) - 1; k >= 0; --k)
            if (codes == reference.Capture(k)) {
                shown.push_back(k);
                return;
            }
        ++unmatched;
    }
};

class MathEndToEnd : public BoardSystemFixture {
protected:
    void Start()
    {
        OpenSystem(kBoard, kPre, kLength, kWhole);
        ASSERT_FALSE(HasFatalFailure());
        for (int opcode : {1, 2}) {
            auto* math = new ZTChannel(card->GetChannel(0), system.get(), opcode, card->GetChannel(1));
            ASSERT_TRUE(system->AddChannel(math)) << opcode;
            auto* buffer = dynamic_cast<ZTMathBuffer*>(math->GetBuffer());
            ASSERT_NE(buffer, nullptr);
            Follow f;
            f.buffer = buffer;
            f.reference.opcode = opcode;
            follows.push_back(f);
        }
        ASSERT_EQ(display->TraceCount(), 4u);
        ASSERT_TRUE(display->TraceAt(2)->IsShown());
        Show();
    }

    uint64_t Captures() const { return DrevikSimCaptureCount(handle); }

    std::vector<Follow> follows;
};

TEST_F(MathEndToEnd, ContinuousRecomputesEveryCaptureOnceFromItsOwnSamples)
{
    Start();
    // Each worker's first cycle publishes the empty result; only what follows counts. On a loaded
    // machine that cycle can come late, and counted here it would look like a second computation.
    // The refresh cycle waiting for the first capture was gathered before the math channels came;
    // they joined it as their traces were shown, and are asked for the sequence it waits on.
    IDirectVornBuffer* board = card->GetChannel(0)->GetBuffer();
    ASSERT_TRUE(PumpUntil([&] {
        return board->GetRequestedSequence() > 0 &&
               std::none_of(follows.begin(), follows.end(), [&](const Follow& f) {
                   return f.buffer->IsNeverPublished() ||
                          f.buffer->GetRequestedSequence() != board->GetRequestedSequence();
               });
    }));
    ASSERT_EQ(Captures(), 0u);
    for (Follow& f : follows) {
        EXPECT_FALSE(f.buffer->HasData()) << "nothing captured yet";
        f.lastId = f.DataId();
    }
    std::vector<int32_t> startIds;
    for (const Follow& f : follows)
        startIds.push_back(f.DataId());

    // The channels' descriptions, once they hold a capture.
    bool described = false;
    auto describe = [&] {
        ZTBufferInfo ch[2];
        for (int c = 0; c < 2; ++c) {
            IDirectVornBuffer* b = card->GetChannel(c)->GetBuffer();
            if (!b->LockAndGetInfo(&ch[c], IDirectVornBuffer::kLockShared, 1000))
                return false;
            b->Unlock(IDirectVornBuffer::kLockShared);
            // The description stands once the first capture moved in: before it, only defaults.
            if (!ch[c].sampleData)
                return false;
        }
        EXPECT_EQ(ch[0].inputRange, 2000u);
        EXPECT_EQ(ch[1].inputRange, 1000u);
        for (Follow& f : follows) {
            f.reference.a = ch[0];
            f.reference.b = ch[1];
        }
        return true;
    };

    system->StartContinuous();
    ASSERT_TRUE(PumpUntil([&] {
        if (!described && !(described = describe()))
            return false;
        for (Follow& f : follows)
            f.Observe([&] { return Captures(); });
        return std::all_of(follows.begin(), follows.end(), [](const Follow& f) { return f.shown.size() >= 6; });
    }));
    system->StopCapture();
    // The capture under way at Stop ends, is fetched and computed: each math buffer has a result
    // of what its sources hold now.
    ASSERT_TRUE(PumpUntil([&] {
        return Settled() && std::none_of(follows.begin(), follows.end(), [](const Follow& f) {
                   return f.buffer->IsNeverPublished() || f.buffer->SourcesChanged();
               });
    }));
    const uint64_t captures = Captures();
    PumpFor(300);
    ASSERT_EQ(Captures(), captures);
    for (Follow& f : follows)
        f.Observe([&] { return captures; });

    // The last capture once more, now from the simulator's own record of it.
    for (Follow& f : follows) {
        SCOPED_TRACE(f.reference.opcode == 1 ? "Ch 01 + Ch 02" : "Ch 01 - Ch 02");
        const ZTBufferInfo& a = f.reference.a;
        const ZTBufferInfo& b = f.reference.b;
        const std::vector<int32_t> codes = f.Codes();
        ASSERT_EQ(codes.size(), size_t(kLength));
        for (int64_t i = 0; i < kLength; i += 3) {
            int32_t raw1 = 0, raw2 = 0;
            ASSERT_EQ(DrevikSimCodeAt(handle, 1, 1, i - kPre, &raw1), DREVIK_OK);
            ASSERT_EQ(DrevikSimCodeAt(handle, 2, 1, i - kPre, &raw2), DREVIK_OK);
            ASSERT_EQ(codes[size_t(i)],
                      f.reference.Code(raw1 - a.sampleOffset, raw2 - b.sampleOffset))
                << "sample " << i;
        }

        // Every result seen was one capture's, in capture order, the last one the last capture;
        // and the data changed exactly once per capture.
        EXPECT_EQ(f.unmatched, 0);
        ASSERT_FALSE(f.shown.empty());
        EXPECT_TRUE(std::is_sorted(f.shown.begin(), f.shown.end()));
        EXPECT_EQ(std::adjacent_find(f.shown.begin(), f.shown.end()), f.shown.end()) << "a capture computed twice";
        EXPECT_EQ(f.shown.back(), static_cast<int64_t>(captures) - 1);
    }
    for (size_t i = 0; i < follows.size(); ++i)
        EXPECT_EQ(follows[i].DataId() - startIds[i], static_cast<int32_t>(captures)) << "one computation per capture";
}

// A math channel removed by the model while the capture runs continuously (as a restore or a
// closing system removes it): the board and the other math channel go on with every capture.
TEST_F(MathEndToEnd, RemovingAMathChannelDuringContinuousCaptureLeavesTheOthersRunning)
{
    Start();
    system->StartContinuous();
    ASSERT_TRUE(PumpUntil([&] { return Captures() >= 3; }, 60000));
    ZTChannel* sum = system->GetChannelAt(system->GetChannelCount() - 2);
    ASSERT_EQ(sum->GetBuffer(), follows[0].buffer);
    system->RemoveChannel(sum);
    follows.erase(follows.begin());
    Follow& difference = follows.front();

    const uint64_t before = Captures();
    const int32_t id = difference.DataId();
    ASSERT_TRUE(PumpUntil([&] { return Captures() >= before + 3 && difference.DataId() != id; }, 60000))
        << Captures() - before << " captures after the removal";
    EXPECT_TRUE(card->GetControl()->IsContinuous());
    system->StopCapture();
    ASSERT_TRUE(PumpUntil([&] { return !card->GetControl()->IsContinuous(); }));
}

} // namespace
