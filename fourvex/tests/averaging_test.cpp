// Vector averaging (block and running), what restarts it, the offset pull-back, and phase.
#include "fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace fvtest;

// A cosine of A codes over M samples gives a bin of magnitude A * M / 2, so with this scale its
// power over M^2 is A^2 / (2 * 2048^2). 1000 codes then read 10 log10(0.1192) = -9.24 dBfs. The
// 2048 must match the Resolution that SourceSpec gives the source by default.
const double kScale = std::sqrt(2.0) / 2048.0;

// Captures that differ in phase and content, so an average is not any single one of them.
Codes capture(int i, std::size_t count = 1024)
{
    // Between captures the main tone turns by 0.7 rad, the second tone moves up 13 bins and the DC
    // grows by 30 codes. Capture 0 has its second tone at bin 100, capture 3 at bin 139.
    // Frequencies are tied to 1024 points whatever the count, so a shorter capture keeps the same
    // tones.
    Codes c(count);
    for (std::size_t n = 0; n < count; ++n)
        c[n] = static_cast<std::int32_t>(std::lround(800 * std::cos(2 * kPi * 64 * n / 1024.0 + 0.7 * i) +
                                                     200 * std::sin(2 * kPi * (100 + 13 * i) * n / 1024.0) + 30 * i));
    return c;
}

// 10 log10(|sum X|^2 / (K^2 M^2)) of the given captures, rect window.
std::vector<double> referenceAverage(const std::vector<Codes>& caps, std::int64_t n = 1024)
{
    // The complex spectra are added before a level is taken, so phase differences between captures
    // can cancel power. Averaging the levels or the powers instead would give different numbers.
    std::vector<std::complex<double>> sum;
    for (const Codes& c : caps) {
        auto x = referenceSpectrum(c, n, fft_Rect, kScale);
        if (sum.empty())
            sum.assign(x.size(), 0.0);
        for (std::size_t k = 0; k < x.size(); ++k)
            sum[k] += x[k];
    }
    // Four captures of 1024 samples give 4096, and the summed power is divided by 4096^2. The
    // length comes from the first capture, so the list must not be empty and its captures must
    // share one length.
    const double km = static_cast<double>(caps.size()) * static_cast<double>(caps.front().size());
    std::vector<double> levels(sum.size());
    for (std::size_t k = 0; k < sum.size(); ++k)
        levels[k] = levelOf(sum[k], 1.0 / (km * km));
    return levels;
}

// Compares in dB only the bins within 60 dB of the reference peak. In weaker bins a tiny absolute
// rounding difference becomes a large one in dB. A failed ASSERT leaves this helper but not the
// calling test, so the text in what has to identify the call.
void expectLevels(const std::vector<float>& got, const std::vector<double>& ref, const std::string& what)
{
    ASSERT_EQ(got.size(), ref.size()) << what;
    const double peak = *std::max_element(ref.begin(), ref.end());
    for (std::size_t k = 0; k < ref.size(); ++k)
        if (ref[k] > peak - 60) {
            ASSERT_NEAR(got[k], ref[k], 0.01) << what << " bin " << k;
        }
}

// With a count of 4, the first three calls gather and answer S_FALSE, and the fourth publishes the
// average with S_OK.
TEST(FourvexAveraging, BlockAverageAnswersOnceEveryCountCalls)
{
    Rig rig(capture(0));
    rig.fft->put_AverageCount(4);
    std::vector<Codes> caps;
    for (int i = 0; i < 4; ++i) {
        caps.push_back(capture(i));
        rig.refill(caps.back());
        // Read after the refill and right before the calculation, so that a changed number can
        // come only from Calculate.
        const std::int32_t before = dataIdOf(rig.result.get());
        ASSERT_EQ(rig.calc(), i < 3 ? S_FALSE : S_OK) << i;
        if (i < 3) {
            EXPECT_EQ(dataIdOf(rig.result.get()), before) << "nothing is published while gathering";
        }
    }
    expectLevels(rig.points(), referenceAverage(caps), "first block");

    // The fifth call starts a new average of its own four captures.
    caps.clear();
    // The reference holds captures 4 to 7 alone, so a sum left over from the first block would
    // show up as wrong levels.
    for (int i = 4; i < 8; ++i) {
        caps.push_back(capture(i));
        rig.refill(caps.back());
        ASSERT_EQ(rig.calc(), i < 7 ? S_FALSE : S_OK) << i;
    }
    expectLevels(rig.points(), referenceAverage(caps), "second block");
}

// Adding a capture and its exact negative leaves nothing at the tone's bin. An average of powers
// would keep the level of the single shot, which is measured first for comparison.
TEST(FourvexAveraging, OppositeCapturesCancelInAVectorAverage)
{
    Codes c = tone(1024, 1000, 64, 1024, 0.4);
    Codes neg(c.size());
    // The finished codes are negated, not the cosine regenerated with a shifted phase, so the
    // pairs sum to exactly zero whatever the rounding was.
    std::transform(c.begin(), c.end(), neg.begin(), [](std::int32_t v) { return -v; });

    Rig single(c);
    ASSERT_EQ(single.calc(), S_OK);
    const float shot = single.points()[64];

    Rig rig(c);
    rig.fft->put_AverageCount(2);
    ASSERT_EQ(rig.calc(), S_FALSE);
    rig.refill(neg);
    ASSERT_EQ(rig.calc(), S_OK);
    EXPECT_LE(rig.points()[64], shot - 100.0f);
}

// A running average answers from the first call on, over as many captures as there are so far, up
// to the count.
TEST(FourvexAveraging, RunningAverageAlwaysAnswersWithTheLatestCaptures)
{
    Rig rig(capture(0));
    rig.fft->put_AverageRunning(1);
    rig.fft->put_AverageCount(4);
    std::vector<Codes> caps;
    for (int i = 0; i < 7; ++i) {
        caps.push_back(capture(i));
        rig.refill(caps.back());
        ASSERT_EQ(rig.calc(), S_OK) << i;
        // Takes at most the four newest captures. Call 2 expects the average of captures 0 and 1,
        // divided by two and not by four. Call 6 expects captures 2 to 5.
        std::vector<Codes> last(caps.end() - std::min<std::ptrdiff_t>(caps.size(), 4), caps.end());
        expectLevels(rig.points(), referenceAverage(last), "call " + std::to_string(i + 1));
    }
}

// Each case makes its change after the first call of an average of two. If the average goes on,
// the next call completes it; if it restarts, that call counts as the first of a new one and
// answers S_FALSE.
TEST(FourvexAveraging, SettingChangesRestartTheAverage)
{
    struct Case {
        const char* what;
        std::function<void(Rig&)> change;
        bool restarts;
    };
    // Putting a buffer restarts the average even when it is the same buffer, while putting an
    // equal window, unit, offset or count does not.
    const Case cases[] = {
        {"nothing", [](Rig&) {}, false},
        {"WindowType", [](Rig& r) { r.fft->put_WindowType(fft_Hann); }, true},
        {"Type", [](Rig& r) { r.fft->put_Type(fft_dBV); }, true},
        {"Offset", [](Rig& r) { r.fft->put_Offset(100); }, true},
        {"Buffer put", [](Rig& r) { r.fft->put_Buffer(r.source.get()); }, true},
        {"ResBuffer put", [](Rig& r) { r.fft->put_ResBuffer(r.result.get()); }, true},
        {"AverageCount", [](Rig& r) { r.fft->put_AverageCount(3); }, true},
        {"samples analysed", [](Rig& r) { fillSamples(r.source.get(), capture(1, 1000)); }, true},
        {"same values put again", [](Rig& r) {
             // The Rig leaves window, unit and offset as a new object has them, so these puts
             // repeat the values in effect, as does the count of 2.
             r.fft->put_WindowType(fft_Rect);
             r.fft->put_Type(fft_dBfs);
             r.fft->put_Offset(0);
             r.fft->put_AverageCount(2);
         }, false},
    };
    for (const Case& c : cases) {
        // 2048 samples leave room for the case with Offset 100, where 1024 points end at sample
        // 1123 and no pull-back interferes.
        Rig rig(capture(0, 2048));
        rig.fft->put_AverageCount(2);
        ASSERT_EQ(rig.calc(), S_FALSE) << c.what;
        c.change(rig);
        if (!c.restarts) {
            EXPECT_EQ(rig.calc(), S_OK) << c.what;
            continue;
        }
        EXPECT_EQ(rig.calc(), S_FALSE) << c.what;
        std::int32_t k = 0;
        rig.fft->get_AverageCount(&k);
        // The call above was the first of the new average. With a count of 2 this loop does not
        // run; with the changed count of 3 it runs once, and the third call completes.
        for (int i = 2; i < k; ++i)
            EXPECT_EQ(rig.calc(), S_FALSE) << c.what;
        EXPECT_EQ(rig.calc(), S_OK) << c.what;
    }
}

// Analysis from sample 1500 would need samples up to 2523 of 2048. The start moves back to 2048 -
// 1024 = 1024, exactly where the tone begins.
TEST(FourvexAveraging, OffsetBeyondTheSourceIsPulledBackAndAveragesComplete)
{
    // Only the last 1024 of 2048 samples carry the tone.
    Codes codes(2048, 0);
    Codes t = tone(1024, 1000, 64, 1024);
    std::copy(t.begin(), t.end(), codes.begin() + 1024);
    Rig rig(codes);
    rig.fft->put_Offset(1500);
    rig.fft->put_AverageCount(2);
    ASSERT_EQ(rig.calc(), S_FALSE);
    ASSERT_EQ(rig.calc(), S_OK);
    std::vector<float> p = rig.points();
    EXPECT_NEAR(p[64], -9.2369, 0.01);
    EXPECT_LT(p[63], -70.0f); // a stretch from sample 1500 would leak far above this
    // The pull-back applies to the calculation alone: the getter still returns the offset that was
    // put.
    std::int64_t off = 0;
    rig.fft->get_Offset(&off);
    EXPECT_EQ(off, 1500);
    // And keeps completing.
    EXPECT_EQ(rig.calc(), S_FALSE);
    EXPECT_EQ(rig.calc(), S_OK);
}

// Phase is measured against a cosine starting at the first sample, so a cosine reads 0 and a sine,
// which lags it by a quarter period, reads -90 degrees.
TEST(FourvexPhase, ToneAtABinReadsItsPhase)
{
    Rig cosine(tone(1024, 1000, 8, 1024));
    cosine.fft->put_Type(fft_Rad);
    ASSERT_EQ(cosine.calc(), S_OK);
    EXPECT_NEAR(cosine.points()[8], 0.0, 1e-3);

    Rig sine(tone(1024, 1000, 8, 1024, -kPi / 2));
    sine.fft->put_Type(fft_Deg);
    ASSERT_EQ(sine.calc(), S_OK);
    EXPECT_NEAR(sine.points()[8], -90.0, 0.05);
    EXPECT_EQ(sine.points()[0], 0.0f);
}

// Even and odd lengths are both covered, because an even length ends on a bin at half the sample
// rate whose phase follows its own rule.
TEST(FourvexPhase, PhaseStaysWrappedExceptAnEvenLengthsLastPoint)
{
    for (std::int64_t n : {1024, 45, 32, 1000}) {
        // Many tones with scattered phases, so the running offset moves both ways.
        Codes c(static_cast<std::size_t>(n), 0);
        // Tones sit at bins 1, 4, 7 and so on below n / 2, with phases growing by the square of k
        // so that neighbours differ irregularly.
        for (std::int64_t i = 0; i < n; ++i) {
            double v = 0;
            for (int k = 1; k < n / 2; k += 3)
                v += 50 * std::cos(2 * kPi * k * i / static_cast<double>(n) + 1.7 * k * k);
            c[i] = static_cast<std::int32_t>(std::lround(v));
        }
        for (FFTType type : {fft_Deg, fft_Rad}) {
            Rig rig(c, {}, n);
            rig.fft->put_Type(type);
            ASSERT_EQ(rig.calc(), S_OK) << n;
            std::vector<float> p = rig.points();
            const double half = type == fft_Deg ? 180.0 : kPi;
            ASSERT_EQ(p.size(), static_cast<std::size_t>(n / 2 + 1));
            // 1024 points give 513 results, of which 512 are checked for the wrapped range. 45
            // points give 23, and the range applies to all of them.
            const std::size_t wrapped = n % 2 == 0 ? p.size() - 1 : p.size();
            for (std::size_t k = 0; k < wrapped; ++k)
                ASSERT_TRUE(p[k] >= -half - 1e-4 && p[k] <= half + 1e-4) << n << " bin " << k << " " << p[k];
            // The last point of an even length is either 0 or a full turn below it, -360 degrees
            // or -2 pi, which lies outside the range checked above.
            if (n % 2 == 0) {
                EXPECT_TRUE(p.back() == 0.0f || std::fabs(p.back() + 2 * half) < 1e-4) << n << " last " << p.back();
            }
            EXPECT_EQ(getDouble(rig.result.get(), &IVornBuffer::get_Min), *std::min_element(p.begin(), p.end()));
            EXPECT_EQ(getDouble(rig.result.get(), &IVornBuffer::get_Max), *std::max_element(p.begin(), p.end()));
        }
    }
}

// Equal cosines at 0.5 and -0.3 rad add up to one cosine at (0.5 - 0.3) / 2 = 0.1 rad.
TEST(FourvexPhase, AveragedPhaseIsThePhaseOfTheSum)
{
    // Two captures whose sum is a cosine at bin 8 shifted by a known angle.
    Rig rig(tone(1024, 1000, 8, 1024, 0.5));
    rig.fft->put_Type(fft_Rad);
    rig.fft->put_AverageCount(2);
    ASSERT_EQ(rig.calc(), S_FALSE);
    rig.refill(tone(1024, 1000, 8, 1024, -0.3));
    ASSERT_EQ(rig.calc(), S_OK);
    EXPECT_NEAR(rig.points()[8], 0.1, 2e-3);
}

} // namespace
