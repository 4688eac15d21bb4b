// Levels and windows: closed-form readings of a tone and of DC in every unit, zero fill, the
// result buffer's axis, and every window against a double-precision reference.
#include "dsp.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace fvtest;

TEST(FourvexLevels, ToneAndDcReadTheirClosedFormLevels)
{
    // 1000 codes at bin 64 of 1024 with Resolution 2048: 10 log10(A^2 / (2 r^2)) dBfs.
    struct Case {
        const char* what;
        FFTType type;
        std::uint32_t impedCoupling;
        double level;
    };
    // Over 50 ohm 0.0298 V^2 makes 0.596 mW, or -2.25 dBm; over 1 Mohm it is 43 dB less. The last
    // case sets neighbouring bits but not 0x20000, and must still read as 1 Mohm.
    const Case cases[] = {
        {"dBfs", fft_dBfs, 0, -9.2369},
        {"dBV", fft_dBV, 0, -15.2575},
        {"dBm 50 ohm", fft_dBm, 0x20000, -2.2472},
        {"dBm 1 Mohm", fft_dBm, 0x00000, -45.2575},
        {"dBm 1 Mohm, other bits", fft_dBm, 0x1F0000 & ~0x20000u, -45.2575},
    };
    for (const Case& c : cases) {
        SourceSpec shape;
        shape.impedCoupling = c.impedCoupling;
        // Differs from the default rate so that the axis end checked below, 1000000, has to come
        // from this source.
        shape.sampleRate = 2000000;
        Rig rig(tone(1024, 1000, 64, 1024), shape);
        rig.fft->put_Type(c.type);
        ASSERT_EQ(rig.calc(), S_OK) << c.what;
        std::vector<float> p = rig.points();
        ASSERT_EQ(p.size(), 513u) << c.what;
        EXPECT_NEAR(p[64], c.level, 0.01) << c.what;
        EXPECT_EQ(std::max_element(p.begin(), p.end()) - p.begin(), 64) << c.what;
        // The vertical range is exactly the extremes written, the axis ends at Nyquist.
        EXPECT_EQ(getDouble(rig.result.get(), &IVornBuffer::get_Max), *std::max_element(p.begin(), p.end()));
        EXPECT_EQ(getDouble(rig.result.get(), &IVornBuffer::get_Min), *std::min_element(p.begin(), p.end()));
        EXPECT_EQ(getDouble(rig.result.get(), &IVornBuffer::get_Finish), 1000000.0);
        EXPECT_EQ(getDouble(rig.result.get(), &IVornBuffer::get_Start), 0.0);
    }

    // DC of c codes reads 10 log10(2 c^2 / r^2): the same factor on every bin.
    Rig dc(Codes(1024, 512));
    ASSERT_EQ(dc.calc(), S_OK);
    EXPECT_NEAR(dc.points()[0], -9.0309, 0.01);
}

TEST(FourvexLevels, ZeroFilledStretchReadsTheSameLevel)
{
    // 1000 samples centred in 1024: the level is normalised by the samples analysed.
    Rig rig(tone(1000, 1000, 64, 1024));
    ASSERT_EQ(rig.calc(), S_OK);
    std::vector<float> p = rig.points();
    ASSERT_EQ(p.size(), 513u);
    EXPECT_NEAR(p[64], -9.2369, 0.01);
}

// A length n gives n / 2 + 1 points with the division rounded down, so 32 and 33 both give 17.
TEST(FourvexLevels, ResultPointsFollowTheLength)
{
    struct Case {
        std::int64_t size;
        std::size_t points;
    };
    for (const Case& c : {Case{32, 17}, Case{45, 23}, Case{33, 17}, Case{1000, 501}, Case{4096, 2049}}) {
        // The tone makes three periods over the whole length, which puts it on bin 3 for odd and
        // even lengths alike.
        Rig rig(tone(static_cast<std::size_t>(c.size), 300, 3, static_cast<double>(c.size)), {}, c.size);
        ASSERT_EQ(rig.calc(), S_OK) << c.size;
        EXPECT_EQ(rig.points().size(), c.points) << c.size;
        EXPECT_NEAR(rig.points()[3], 10 * std::log10(300.0 * 300.0 / (2 * 2048.0 * 2048.0)), 0.01) << c.size;
    }
}

// With no power in any bin there is no lowest level to borrow, so the points take the fixed floor
// of -150.
TEST(FourvexLevels, AllZeroInputSitsOnTheFloor)
{
    Rig rig(Codes(1024, 0));
    // A value that cannot be left over by accident: the Max of 0 checked below must have been
    // written by Calculate. That 0 is not the highest point, as it is for other inputs, but a
    // fixed upper end.
    rig.result->put_Max(5.0);
    ASSERT_EQ(rig.calc(), S_OK);
    std::vector<float> p = rig.points();
    ASSERT_EQ(p.size(), 513u);
    for (float v : p)
        ASSERT_EQ(v, -150.0f);
    EXPECT_EQ(getDouble(rig.result.get(), &IVornBuffer::get_Min), -150.0);
    EXPECT_EQ(getDouble(rig.result.get(), &IVornBuffer::get_Max), 0.0);
}

// An empty bin has no finite logarithm and takes the lowest level found among the bins with power.
// Here only bin 0 has any, about -23.2, so the whole spectrum is flat and Min equals Max.
TEST(FourvexLevels, BinsWithoutPowerTakeTheLowestLevel)
{
    // A pure DC input leaves every other bin exactly empty.
    Rig rig(Codes(64, 100), {}, 64);
    ASSERT_EQ(rig.calc(), S_OK);
    std::vector<float> p = rig.points();
    ASSERT_EQ(p.size(), 33u);
    const double dcLevel = 10 * std::log10(2.0 * 100 * 100 / (2048.0 * 2048.0));
    EXPECT_NEAR(p[0], dcLevel, 0.01);
    for (std::size_t k = 1; k < p.size(); ++k)
        ASSERT_EQ(p[k], p[0]) << k;
    EXPECT_EQ(getDouble(rig.result.get(), &IVornBuffer::get_Min), p[0]);
    EXPECT_EQ(getDouble(rig.result.get(), &IVornBuffer::get_Max), p[0]);
}

// Checks ends, centre and symmetry against values worked out from the formulas. For the flat top
// the centre is 1 + 1.93 + 1.29 + 0.388 + 0.0322 = 4.6402, and with alternating signs the ends are
// 0.0042.
TEST(FourvexWindows, WindowTablesHaveTheirAnchors)
{
    using zt::fourvex::fillWindow;
    auto table = [](int type, std::int64_t m) {
        std::vector<float> w(static_cast<std::size_t>(m));
        fillWindow(type, m, w.data());
        return w;
    };
    // Index 500 is the exact centre, where the cosine terms reach their extremes.
    const std::int64_t m = 1001; // odd: one sample sits on the centre
    struct Anchor {
        int type;
        double end, centre, tol;
    };
    for (const Anchor& a : {Anchor{fft_Rect, 1.0, 1.0, 0}, Anchor{fft_Barlett, 0.0, 2.0, 1e-6},
                            Anchor{fft_Hann, 0.0, 2.0, 1e-6}, Anchor{fft_Welch, 1.5 * (1 - std::pow(500.0 / 501.0, 2)), 1.5, 1e-6},
                            Anchor{fft_Hamming, 0.16, 1.84, 1e-6}, Anchor{fft_ExactBlackman, 0.0, 2.380952, 1e-6},
                            Anchor{fft_BlackmanHarris, 1.6725e-4, 2.7875, 1e-4}, Anchor{fft_Flattop, 0.0042, 4.6402, 1e-5}}) {
        std::vector<float> w = table(a.type, m);
        // The small extra allowance covers float storage and keeps the check meaningful for the
        // rectangle, whose own tolerance is 0.
        EXPECT_NEAR(w.front(), a.end, a.tol + 1e-7) << a.type;
        EXPECT_NEAR(w.back(), a.end, a.tol + 1e-7) << a.type;
        EXPECT_NEAR(w[500], a.centre, a.tol + 1e-6) << a.type;
        for (std::size_t i = 0; i < w.size(); ++i)
            ASSERT_NEAR(w[i], w[w.size() - 1 - i], 1e-6) << a.type << " at " << i; // symmetric
    }
    // The tolerance of 1e-4 in the table is nearly as large as this end value itself, so the end
    // is checked again more tightly.
    EXPECT_NEAR(table(fft_BlackmanHarris, m).front(), 1.6725e-4, 1e-7);
    // Unknown types are the rectangle.
    for (int type : {-1, 8, 9, 1000})
        EXPECT_EQ(table(type, 40), std::vector<float>(40, 1.0f)) << type;
}

// Runs the window types 0 to 7 over each shape and compares magnitude, level and phase with the
// slow transform from the fixtures.
TEST(FourvexWindows, EveryWindowMatchesTheReferenceSpectrum)
{
    struct Shape {
        std::int64_t n, m;
    };
    // A full length, a zero-filled one with 12 zeros before the samples, an odd length, and the
    // shortest accepted one.
    const Shape shapes[] = {{1024, 1024}, {1024, 1000}, {45, 45}, {32, 32}};
    for (const Shape& sh : shapes) {
        // A tone between two bins on top of DC and a weaker second tone: leakage shows every window.
        Codes codes(static_cast<std::size_t>(sh.m));
        for (std::int64_t i = 0; i < sh.m; ++i)
            codes[i] = static_cast<std::int32_t>(std::lround(
                150 + 1200 * std::cos(2 * kPi * 5.37 * i / static_cast<double>(sh.n) + 0.3) +
                40 * std::sin(2 * kPi * (sh.n / 4 + 0.5) * i / static_cast<double>(sh.n))));
        const double scale = std::sqrt(2.0) / 2048.0;
        const double norm = 1.0 / (static_cast<double>(sh.m) * static_cast<double>(sh.m));
        for (int type = 0; type <= 7; ++type) {
            Rig rig(codes, {}, sh.n);
            rig.fft->put_WindowType(static_cast<FFTWindowType>(type));
            ASSERT_EQ(rig.calc(), S_OK);
            std::vector<float> got = rig.points();
            std::vector<std::complex<double>> ref = referenceSpectrum(codes, sh.n, type, scale);
            ASSERT_EQ(got.size(), ref.size());
            double peak = 0;
            for (auto& x : ref)
                peak = std::max(peak, std::abs(x));
            const double peakLevel = levelOf(peak, norm);
            for (std::size_t k = 0; k < ref.size(); ++k) {
                const double refLevel = levelOf(std::abs(ref[k]), norm);
                // Turns the level back into a magnitude by undoing the logarithm and the
                // normaliser. The error is then measured against the peak, which allows weak bins
                // to be checked as well, where a comparison in dB would be too strict.
                const double mag = std::sqrt(std::pow(10.0, got[k] / 10.0) / norm);
                ASSERT_NEAR(mag, std::abs(ref[k]), 1e-5 * peak)
                    << "n " << sh.n << " m " << sh.m << " window " << type << " bin " << k;
                if (refLevel > peakLevel - 60) {
                    ASSERT_NEAR(got[k], refLevel, 0.01)
                        << "n " << sh.n << " m " << sh.m << " window " << type << " bin " << k;
                }
            }

            // Phase places the samples exactly: centred with (N - M) / 2 zeros before them.
            rig.fft->put_Type(fft_Rad);
            ASSERT_EQ(rig.calc(), S_OK);
            std::vector<float> phase = rig.points();
            // The first and last bins are left out, since the last point of an even length may
            // read a full turn below zero.
            for (std::size_t k = 1; k + 1 < ref.size(); ++k) {
                // A bin this weak has a phase made up largely of rounding error, so it says
                // nothing about where the samples were placed.
                if (std::abs(ref[k]) < 1e-3 * peak)
                    continue;
                // Removes whole turns before comparing: 3.141 against -3.141 differs by 6.282,
                // which becomes about -0.001 and passes.
                double diff = std::remainder(phase[k] - std::arg(ref[k]), 2 * kPi);
                ASSERT_NEAR(diff, 0.0, 2e-3) << "n " << sh.n << " m " << sh.m << " window " << type << " bin " << k;
            }
        }
    }
}

// The stored type stays 9 and reads back as 9, while the analysis treats it as the rectangle.
TEST(FourvexWindows, UnknownWindowTypeAnalysesAsTheRectangle)
{
    // Ten and a half periods fall between two bins, so the leakage would show any other window at
    // once.
    Codes codes = tone(1024, 900, 10.5, 1024);
    Rig rect(codes), odd(codes);
    odd.fft->put_WindowType(static_cast<FFTWindowType>(9));
    ASSERT_EQ(rect.calc(), S_OK);
    ASSERT_EQ(odd.calc(), S_OK);
    EXPECT_EQ(rect.points(), odd.points());
    FFTWindowType w{};
    odd.fft->get_WindowType(&w);
    EXPECT_EQ(w, 9);

    // A second calculation after the stored type changed to a known one really windows.
    odd.fft->put_WindowType(fft_Hann);
    ASSERT_EQ(odd.calc(), S_OK);
    EXPECT_NE(rect.points(), odd.points());
}

} // namespace
