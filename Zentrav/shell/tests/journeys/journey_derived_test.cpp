// Journey 4: derived channels made through the New dialog as an operator makes them - channel 1
// minus channel 2, a running average of channel 2 over 16 acquisitions, a sub-range of channel 1
// and a spectrum of channel 2 - each checked against its sources and the board's known signals.
// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "engine/ZTAvgBuffer.h"
#include "engine/ZTFFTBuffer.h"
#include "views/CAxTrace.h"

#include "journey_fixture.h"

#include <QComboBox>
#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTControlVertAvgInfo.h"
#include "model/ZTSystem.h"
#include "model/ZTTrace.h"
#include "panels/ZTChannelsComboBox.h"
#include "panels/ZTDialogNew.h"
#include "panels/ZTDialogNewAvgChannel.h"
#include "panels/ZTDialogNewChannelFFT.h"
#include "panels/ZTDialogNewChannelMath.h"
#include "panels/ZTDialogNewSubChannel.h"
#include "panels/ZTDisplayPages.h"
#include "panels/ZTFFTTracePrprtDlg.h"
#include "panels/ZTSystemPrprtBar.h"
#include "panels/ZTTriggerSourcePrprtDlg.h"
#include "uitest/captions.h"
#include "views/ZTAxView.h"
#include "views/ZTDisplay.h"

namespace {

using journeys::Journey;
using journeys::ProcessEvents;
using journeys::PumpUntil;
using journeys::Read;
using journeys::Record;
namespace sim = journeys::sim;

// The least-squares fit of a sine of the board's sine frequency and a constant; answers the rms
// of what the fit leaves (the noise) and the fitted amplitude.
struct SineFit {
    double amplitude = 0, residual = 0;
};
SineFit FitSine(const std::vector<double>& v)
{
    const double w = 2.0 * std::numbers::pi * sim::kSineFrequency / sim::kRate;
    // Normal equations of y = a sin + b cos + c.
    double m[3][4] = {};
    for (size_t n = 0; n < v.size(); ++n) {
        const double f[3] = {std::sin(w * double(n)), std::cos(w * double(n)), 1.0};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                m[i][j] += f[i] * f[j];
            m[i][3] += f[i] * v[n];
        }
    }
    for (int i = 0; i < 3; ++i)
        for (int k = i + 1; k < 3; ++k) {
            const double q = m[k][i] / m[i][i];
            for (int j = i; j < 4; ++j)
                m[k][j] -= q * m[i][j];
        }
    double x[3];
    for (int i = 2; i >= 0; --i) {
        double s = m[i][3];
        for (int j = i + 1; j < 3; ++j)
            s -= m[i][j] * x[j];
        x[i] = s / m[i][i];
    }
    double sum = 0;
    for (size_t n = 0; n < v.size(); ++n) {
        const double e = v[n] - (x[0] * std::sin(w * double(n)) + x[1] * std::cos(w * double(n)) + x[2]);
        sum += e * e;
    }
    return {std::hypot(x[0], x[1]), v.empty() ? 0.0 : std::sqrt(sum / double(v.size()))};
}

// Pixels of a colour (0x00BBGGRR) in a picture.
int CountColour(const QImage& image, uint32_t colour)
{
    const QRgb want = qRgb(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (want & 0xFFFFFF);
    return n;
}

// The strongest bin of a spectrum trace's published result and the frequency of a bin.
struct Peak {
    int64_t bin = -1;
    double level = 0, binWidth = 0;
};
Peak PeakOf(CAxTrace* trace)
{
    Peak p;
    ZTFFTBuffer* buffer = trace ? trace->GetFFTBuffer() : nullptr;
    if (!buffer || !buffer->Lock(ZTReaderWriterLock::kShared, 5000))
        return p;
    if (IVornBuffer* data = buffer->GetDataObject()) {
        int64_t size = 0;
        std::intptr_t base = 0;
        double finish = 0;
        data->get_Size(&size);
        data->get_BaseData(&base);
        data->get_Finish(&finish);
        if (base && size > 2) {
            const float* bins = reinterpret_cast<const float*>(base);
            p.bin = 1;
            for (int64_t i = 1; i < size; ++i)
                if (bins[i] > bins[p.bin])
                    p.bin = i;
            p.level = bins[p.bin];
            p.binWidth = finish / double(size - 1);
        }
    }
    buffer->Unlock(ZTReaderWriterLock::kShared);
    return p;
}

class Derived : public Journey {
protected:
    // The New dialog of a Tools command, answered by `script` on its pane of `kind`; the script
    // ends with the dialog's OK.
    template <class Pane>
    void NewChannel(zt::ui::CommandId command, bool analysis, std::uint32_t kind, std::function<void(Pane&)> script)
    {
        bool ran = false;
        modals_.Expect<ZTDialogNew>([&, analysis, kind](ZTDialogNew& d) {
            ZTDialogNewChannel* chooser = analysis ? d.AnalysisPane() : d.ChannelPane();
            ASSERT_NE(chooser, nullptr);
            ASSERT_EQ(chooser->ShownKind(), kind);
            auto* pane = dynamic_cast<Pane*>(chooser->Pane(kind));
            ASSERT_NE(pane, nullptr);
            script(*pane);
            if (HasFatalFailure())
                return;
            ran = true;
            Click(&d, zt::ui::kIdOk);
        });
        Menu(command);
        ProcessEvents();
        EXPECT_TRUE(ran) << "the New dialog of command " << command.value << " did not run its script";
        EXPECT_FALSE(ZTDialogNew::IsOpen());
    }

    // Picks a channel in a channel list as the operator does.
    void PickChannel(zt::ui::Dialog* pane, std::uint32_t id, ZTChannel* channel)
    {
        auto* list = dynamic_cast<ZTChannelsComboBox*>(pane->item(id));
        ASSERT_NE(list, nullptr) << id;
        for (int i = 0; i < list->GetCount(); ++i)
            if (list->GetItemData(i).channel == channel) {
                Pick(pane, id, list->GetText(i));
                return;
            }
        FAIL() << "no row for " << channel->GetName() << " in list " << id;
    }

    // The one channel the system gained since it had `before`; null when it gained none or more.
    ZTChannel* NewestChannel(int before) const
    {
        ZTSystem* s = FirstSystem();
        return s && s->GetChannelCount() == before + 1 ? s->GetChannelAt(before) : nullptr;
    }

    // Every derived buffer has published what the board's last capture gave its sources.
    bool DerivedCaughtUp(const std::vector<ZTChannel*>& derived) const
    {
        int64_t board = 0;
        for (int n : {1, 2})
            if (IDirectVornBuffer* b = Channel(n)->GetBuffer())
                board = std::max(board, b->GetProducedSequence());
        for (ZTChannel* c : derived)
            if (!c->GetBuffer() || c->GetBuffer()->GetProducedSequence() < board)
                return false;
        return board > 0;
    }
};

TEST_F(Derived, MathAverageSubRangeAndSpectrumThroughTheNewDialog)
{
    ZTSystem* system = FirstSystem();
    ZTDisplay* display = ActiveDisplay();
    ASSERT_NE(display, nullptr);
    ZTChannel* ch1 = Channel(1);
    ZTChannel* ch2 = Channel(2);

    // The trigger on the sine's rising zero crossing, so that every capture holds the sine at the
    // same phase and an average of them keeps it.
    auto* bar = dynamic_cast<ZTSystemPrprtBar*>(system->GetSystemPropertyBar());
    ASSERT_NE(bar, nullptr);
    auto* trigger = bar->GetTriggerPage();
    ASSERT_NO_FATAL_FAILURE(ShowPage(trigger));
    ASSERT_NO_FATAL_FAILURE(Pick(trigger, ztrig::kSource, ch2->GetName()));
    ASSERT_TRUE(WaitForCaptures(2));

    // Tools > Math: Ch 01 - Ch 02.
    int before = system->GetChannelCount();
    NewChannel<ZTDialogNewChannelMath>(ztframe::Math, false, ztnew::kMath, [&](ZTDialogNewChannelMath& pane) {
        PickChannel(&pane, ZTDialogNewChannelMath::kOperand1, ch1);
        Click(&pane, ZTDialogNewChannelMath::kButtons[1]); // "-"
        PickChannel(&pane, ZTDialogNewChannelMath::kOperand2, ch2);
    });
    ZTChannel* math = NewestChannel(before);
    ASSERT_NE(math, nullptr) << "Math made no channel";
    EXPECT_EQ(math->GetKind(), ZTChannel::kKindMath);
    EXPECT_EQ(math->GetMathOpcode(), 2);

    // Tools > Averaged Channel: Ch 02 over 16 acquisitions, running.
    before = system->GetChannelCount();
    using A = ZTDialogNewAvgChannel;
    NewChannel<A>(ztframe::AveragedChannel, false, ztnew::kAverage, [&](A& pane) {
        PickChannel(&pane, A::kSource, ch2);
        Type(&pane, A::kCountEdit, "16", true);
        EXPECT_EQ(Text(&pane, A::kCountEdit), "16");
        EXPECT_EQ(pane.isItemChecked(zt::ui::ControlId{A::kRunningBox}), 1);
    });
    ZTChannel* average = NewestChannel(before);
    ASSERT_NE(average, nullptr) << "Averaged Channel made no channel";
    EXPECT_EQ(average->GetKind(), ZTChannel::kKindAverage);
    {
        auto* buffer = dynamic_cast<ZTAvgBuffer*>(average->GetBuffer());
        ASSERT_NE(buffer, nullptr);
        ZTControlVertAvgInfo asked;
        ASSERT_TRUE(buffer->GetRequested(asked));
        EXPECT_EQ(asked.NumAcq, 16u);
        EXPECT_TRUE(asked.Running);
    }
    const std::uint64_t averageFrom = CaptureSerial();

    // Tools > Sub Channel: Ch 01 from 100 to 600 samples after the trigger.
    before = system->GetChannelCount();
    using S = ZTDialogNewSubChannel;
    NewChannel<S>(ztframe::SubChannel, false, ztnew::kSub, [&](S& pane) {
        PickChannel(&pane, S::kSource, ch1);
        Type(&pane, S::kStart.offset, "100", true);
        Type(&pane, S::kEnd.offset, "600", true);
    });
    ZTChannel* sub = NewestChannel(before);
    ASSERT_NE(sub, nullptr) << "Sub Channel made no channel";
    EXPECT_EQ(sub->GetKind(), ZTChannel::kKindSubRange);

    // Each derived channel is a trace of its own on the display.
    for (ZTChannel* c : {math, average, sub}) {
        ZTTrace* trace = display->FindTrace(c);
        ASSERT_NE(trace, nullptr) << c->GetName() << " is on no display";
        EXPECT_TRUE(trace->IsShown()) << c->GetName();
    }

    // Tools > FFT: the spectrum of Ch 02 in a new spectrum view, 1024 points, in dBfs.
    using F = ZTDialogNewChannelFFT;
    NewChannel<F>(ztframe::Fft, true, ztnew::kFFT, [&](F& pane) {
        PickChannel(&pane, F::kSource, ch2);
        EXPECT_EQ(Text(&pane, F::kPointsEdit), "1024");
        EXPECT_EQ(qobject_cast<QComboBox*>(pane.item(F::kFFTType))->currentText().toStdString(),
                  "Full Scale (dBfs)");
    });
    ZTAxView* spectrum = nullptr;
    for (zt::ui::View* v : system->views())
        if (auto* s = dynamic_cast<ZTAxView*>(v))
            spectrum = s;
    ASSERT_NE(spectrum, nullptr) << "FFT opened no spectrum view";
    ASSERT_EQ(spectrum->GetTraces().size(), 1u);
    CAxTrace* fft = spectrum->GetTraces()[0];
    EXPECT_EQ(fft->GetSourceChannel(), ch2);
    ASSERT_TRUE(PumpUntil([&] { return PeakOf(fft).bin > 0; })) << "the spectrum was never computed";
    // The sine's level in dBfs: the mean power of its samples against a full-scale sine's.
    const double sineDb = 20.0 * std::log10(sim::kSineAmplitude / (sim::kRangeMv / 2000.0) / std::sqrt(2.0));
    {
        const Peak p = PeakOf(fft);
        EXPECT_NEAR(double(p.bin) * p.binWidth, sim::kSineFrequency, p.binWidth);
        EXPECT_NEAR(p.level, sineDb, 0.5) << "dBfs";
    }

    // On the trace's page: dBm instead, and the whole record of 8192 points.
    auto* page = dynamic_cast<zt::ui::Dialog*>(fft->GetFFTTracePrprtDlg());
    ASSERT_NO_FATAL_FAILURE(ShowPage(page));
    ASSERT_NO_FATAL_FAILURE(Pick(page, ZTFFTTracePrprtDlg::kTypeCombo, "1 milliwatt (dBm)"));
    ASSERT_NO_FATAL_FAILURE(Type(page, ZTFFTTracePrprtDlg::kPointsEdit, "8192"));
    EXPECT_EQ(fft->GetFFTType(), 1);
    EXPECT_EQ(fft->GetNumPoint(), 8192);

    // Sixteen acquisitions and more for the average, checked while the board still runs: Stop
    // ends a capture that waits for its trigger by forcing it, and that capture, at any phase of
    // the sine, would join the average.
    ASSERT_TRUE(PumpUntil([&] { return CaptureSerial() >= averageFrom + 20; }, 120000))
        << "the board stopped capturing";
    {
        // The average keeps the sine and leaves a quarter of one acquisition's noise (16 = 4 squared).
        const Record single = Read(ch2), ra = Read(average);
        ASSERT_GT(single.volts.size(), 4000u);
        ASSERT_GT(ra.volts.size(), 1000u);
        const SineFit one = FitSine(single.volts);
        const SineFit averaged = FitSine(ra.volts);
        EXPECT_NEAR(one.amplitude, sim::kSineAmplitude, 0.01);
        EXPECT_NEAR(averaged.amplitude, sim::kSineAmplitude, 0.01) << "the average lost the sine";
        // Uniform noise of +-20 mV: 11.5 mV rms.
        EXPECT_NEAR(one.residual, sim::kSineNoise / std::sqrt(3.0), 0.002);
        const double ratio = one.residual / averaged.residual;
        EXPECT_GT(ratio, 3.4) << one.residual << " V rms in one acquisition, " << averaged.residual << " V averaged";
        EXPECT_LT(ratio, 4.7) << one.residual << " V rms in one acquisition, " << averaged.residual << " V averaged";
    }

    // One last capture that every derived channel takes up before the checks against its sources.
    Menu(ztcmd::StopCapture);
    ASSERT_NO_FATAL_FAILURE(OneShot());
    const std::vector<ZTChannel*> derived{math, average, sub};
    ASSERT_TRUE(PumpUntil([&] { return DerivedCaughtUp(derived) && PeakOf(fft).bin > 0; }))
        << "the derived channels did not take up the last capture";
    ASSERT_TRUE(PumpUntil([&] {
        ZTFFTBuffer* b = fft->GetFFTBuffer();
        return b->GetProducedSequence() >= ch2->GetBuffer()->GetProducedSequence();
    })) << "the spectrum did not take up the last capture";

    const Record r1 = Read(ch1), r2 = Read(ch2);
    ASSERT_GT(r1.codes.size(), 4000u);
    ASSERT_EQ(r2.codes.size(), r1.codes.size());

    // The math trace is the sample-wise difference, within one step of its own codes.
    const Record rm = Read(math);
    ASSERT_EQ(rm.codes.size(), r1.codes.size());
    ASSERT_EQ(rm.trigger, r1.trigger);
    int wrong = 0;
    for (size_t n = 0; n < rm.volts.size(); ++n)
        wrong += std::abs(rm.volts[n] - (r1.volts[n] - r2.volts[n])) > rm.step + 1e-6;
    EXPECT_EQ(wrong, 0) << "math samples that are not Ch 01 - Ch 02";

    // The sub-range holds Ch 01's samples from trigger + 100 to trigger + 600.
    const Record rs = Read(sub);
    ASSERT_EQ(rs.codes.size(), 501u);
    EXPECT_EQ(rs.trigger, -100);
    EXPECT_TRUE(std::equal(rs.codes.begin(), rs.codes.end(), r1.codes.begin() + r1.trigger + 100))
        << "the sub-range's samples are not Ch 01's";

    // The spectrum's peak at the sine's frequency, in dBm now.
    const Peak p = PeakOf(fft);
    EXPECT_LT(p.binWidth, 1300.0) << "8192 points over 5 MHz";
    EXPECT_NEAR(double(p.bin) * p.binWidth, sim::kSineFrequency, p.binWidth);
    const int32_t ohms = ch2->GetDataImpedance() == 50 ? 50 : 1000000;
    EXPECT_NEAR(p.level, sineDb - 10.0 * std::log10(ohms * 0.001), 0.5) << "dBm into " << ohms << " ohms";

    // What the display shows: a trace in each derived channel's colour.
    ASSERT_NO_FATAL_FAILURE(Grab("derived"));
    const QImage shown = dynamic_cast<QWidget*>(static_cast<zt::ui::View*>(display))->grab().toImage();
    for (ZTChannel* c : {math, average, sub})
        EXPECT_GT(CountColour(shown, c->GetColor()), 100) << c->GetName() << " is not drawn";

    // The spectrum view's page and its trace's page, brought up with the values they hold now,
    // show every caption and value whole.
    const auto viewPages = Frame().findChildren<ZTFFTViewGeneralPrprtDlg*>();
    ASSERT_EQ(viewPages.size(), qsizetype{1});
    for (zt::ui::Dialog* p : {static_cast<zt::ui::Dialog*>(viewPages[0]), page}) {
        ASSERT_NO_FATAL_FAILURE(ShowPage(p));
        EXPECT_TRUE(zt::uitest::ClippedCaptions(p).empty())
            << p->metaObject()->className() << ": " << ::testing::PrintToString(zt::uitest::ClippedCaptions(p));
    }
}

} // namespace
