// Driver answers the simulated board never gives, from a scripted driver loaded in its place:
// the builders must merge flags that differ by impedance, take whole entries only, never write
// past what the caller reserved, and bound the driver's texts.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brindex.h"
#include "fake_driver/fake_driver.h"

namespace {

// Replaces the driver with a scripted library found beside the test program and checks how the
// table builders handle its answers. An environment variable set during static initialisation
// selects the library, and Driver opens the same file to reach its control functions, so script
// and queries meet in one loaded copy. The fixture resets the script before each test and notes
// the staged configuration. The table tests then count, reserve and fill as a caller would, and
// confirm that the staged configuration is unchanged.
std::string FakePath() {
    char buf[PATH_MAX];
    // readlink adds no terminator, so the length it returns sets the end of the string; a failure
    // returns -1 and becomes an empty path on the next line.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string exe(buf, n > 0 ? size_t(n) : 0);
    return exe.substr(0, exe.rfind('/')) + "/libbrindex_fake_driver.so";
}

// The capability library loads its driver once per process, so the choice is made before any
// test runs.
const bool kDriverChosen = [] { return setenv("ZENTRAV_DRIVER", FakePath().c_str(), 1) == 0; }();

// The pointers stay null when the library or a symbol cannot be found.
struct Fake {
    FakeDriverResetFn reset = nullptr;
    FakeDriverSetFn set = nullptr;
    FakeDriverStagedFn staged = nullptr;
};

// Loads once, on first use, and never closes the library, so the function pointers stay valid for
// the whole run.
const Fake& Driver() {
    static const Fake f = [] {
        Fake x;
        void* lib = dlopen(FakePath().c_str(), RTLD_NOW | RTLD_LOCAL);
        // Returns null pointers instead of failing here, because SetUp tests reset and can report
        // the reason.
        if (!lib) return x;
        x.reset = reinterpret_cast<FakeDriverResetFn>(dlsym(lib, "FakeDriverReset"));
        x.set = reinterpret_cast<FakeDriverSetFn>(dlsym(lib, "FakeDriverSet"));
        x.staged = reinterpret_cast<FakeDriverStagedFn>(dlsym(lib, "FakeDriverStaged"));
        return x;
    }();
    return f;
}

// Copies at most the size of the text field. Shorter texts end in zeros from the initialisation,
// while a text that fills the field has no terminator, which one test needs.
DrevikRangeEntry Range(uint32_t mv, const char* text, uint32_t flags) {
    DrevikRangeEntry e{};
    e.millivolts = mv;
    std::memcpy(e.text, text, std::min<size_t>(std::strlen(text), sizeof e.text));
    e.flags = flags;
    return e;
}

DrevikRateEntry RateEntry(int64_t hz) {
    DrevikRateEntry e{};
    e.rate = hz;
    // The cast matches %lld on platforms where int64_t is long.
    std::snprintf(e.text, sizeof e.text, "%lld Hz", static_cast<long long>(hz));
    return e;
}

class DriverAnswers : public testing::Test {
protected:
    // The reset comes first so that every test starts from the same script; the default answers
    // and the snapshot follow it. A failed ASSERT here keeps the test body from running with null
    // pointers.
    void SetUp() override {
        ASSERT_TRUE(kDriverChosen);
        ASSERT_NE(Driver().reset, nullptr) << dlerror();
        DrevikSystemInfo info{};
        info.size = sizeof info;
        info.boardType = 1793;
        info.channels = 2;
        info.triggerEngines = 1;
        info.boards = 1;
        Driver().reset(&info);
        Scalar(DREVIK_CAP_CHANNEL_FLAGS, 0x4);
        // Ten 32-bit words make one 40-byte entry, so the second coupling starts at index 10.
        const uint32_t couplings[20] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}; // DC, AC: 40-byte entries
        Driver().set(DREVIK_CAP_COUPLINGS + 1, 0, couplings, sizeof couplings, sizeof couplings);
        Driver().set(DREVIK_CAP_EXTERNAL_CLOCK, 0, nullptr, 0, 0);
        // Taken before any query runs, as the reference for ExpectStagedAsBefore.
        Driver().staged(&acqBefore_, &ch1Before_);
    }

    // Passes the address of a parameter that ends with this call, so the driver must copy the
    // bytes at once. The lists passed as temporaries need the same.
    void Scalar(uint32_t id, uint32_t v) { Driver().set(id, 0, &v, sizeof v, sizeof v); }

    // Takes the bytes delivered and the size announced separately, so a test can make the two
    // disagree or cut an entry in half.
    template <class T>
    void List(uint32_t id, uint32_t impedance, const std::vector<T>& entries, uint32_t bytes, uint32_t sizeAnswer) {
        Driver().set(id, impedance, entries.data(), bytes, sizeAnswer);
    }
    template <class T>
    void List(uint32_t id, uint32_t impedance, const std::vector<T>& entries) {
        const uint32_t bytes = uint32_t(entries.size() * sizeof(T));
        List(id, impedance, entries, bytes, bytes);
    }

    // Compares whole structures byte by byte, so a query that switches a setting, such as the
    // impedance, and does not put it back is caught in whichever field it touched.
    void ExpectStagedAsBefore() {
        DrevikAcquisitionConfig acq{};
        DrevikChannelConfig ch1{};
        Driver().staged(&acq, &ch1);
        EXPECT_EQ(std::memcmp(&acq, &acqBefore_, sizeof acq), 0);
        EXPECT_EQ(std::memcmp(&ch1, &ch1Before_, sizeof ch1), 0);
    }

    const uint32_t h = kFakeHandle;
    DrevikAcquisitionConfig acqBefore_{};
    DrevikChannelConfig ch1Before_{};
};

TEST_F(DriverAnswers, SameRangeAtBothImpedancesOrsItsFlags) {
    List(DREVIK_CAP_INPUT_RANGES + 1, 50, std::vector{Range(10000, "10 V", 0x2), Range(2000, "2 V", 0x2)});
    List(DREVIK_CAP_INPUT_RANGES + 1, 1000000, std::vector{Range(10000, "10 V", 0x1), Range(5000, "5 V", 0x1)});
    std::vector<_InputRangeTable> t = {{1, 0, nullptr}};
    ASSERT_EQ(GetRangeTable(h, t, true), 1);
    // Four entries were scripted, but 10000 is in both lists and counts once.
    ASSERT_EQ(t[0].count, 3u);
    std::vector<InputRangeEntry> room(3);
    // The caller supplies the array between the two passes, sized by the first one.
    t[0].entries = room.data();
    ASSERT_EQ(GetRangeTable(h, t, false), 1);
    ASSERT_EQ(t[0].count, 3u);
    EXPECT_EQ(room[0].millivolts, 10000u);
    EXPECT_EQ(room[0].flags, 0xFFFFu); // offered at 50 Ohm by one list and at 1 MOhm by the other
    // The merged table runs from the largest range to the smallest, so the 5000 of the second list
    // lands between the two of the first.
    EXPECT_EQ(room[1].millivolts, 5000u);
    // Flag 0x1 at 1 MOhm becomes 0x0F0F and flag 0x2 at 50 Ohm becomes 0xF0F0; joined by OR they
    // give the 0xFFFF above.
    EXPECT_EQ(room[1].flags, 0x0F0Fu);
    EXPECT_EQ(room[2].millivolts, 2000u);
    EXPECT_EQ(room[2].flags, 0xF0F0u);
    ExpectStagedAsBefore();
}

TEST_F(DriverAnswers, PartialEntriesAreNotTaken) {
    // 100 bytes: two whole entries and half of a third.
    const std::vector ranges = {Range(10000, "10 V", 0x3), Range(2000, "2 V", 0x3), Range(777, "bad", 0x3)};
    List(DREVIK_CAP_INPUT_RANGES + 1, 50, ranges, 100, 100);
    List(DREVIK_CAP_INPUT_RANGES + 1, 1000000, ranges, 100, 100);
    std::vector<_InputRangeTable> t = {{1, 0, nullptr}};
    ASSERT_EQ(GetRangeTable(h, t, true), 1);
    ASSERT_EQ(t[0].count, 2u);
    std::vector<InputRangeEntry> room(2);
    t[0].entries = room.data();
    ASSERT_EQ(GetRangeTable(h, t, false), 1);
    // The entry of 777 was only half delivered and must appear in neither pass.
    ASSERT_EQ(t[0].count, 2u);
    EXPECT_EQ(room[0].millivolts, 10000u);
    EXPECT_EQ(room[1].millivolts, 2000u);

    const std::vector rates = {RateEntry(1000), RateEntry(2000), RateEntry(5000)};
    // Again 100 bytes of 40-byte entries, so the rate of 5000 is cut off.
    List(DREVIK_CAP_SAMPLE_RATES, 0, rates, 100, 100);
    std::vector<_SampleRateTable> r = {{1, 0, nullptr}};
    ASSERT_EQ(GetSRTable(h, r, true), 1);
    ASSERT_EQ(r[0].count, 3u); // two rates and the external clock
    std::vector<SampleRateEntry> rateRoom(3);
    r[0].entries = rateRoom.data();
    ASSERT_EQ(GetSRTable(h, r, false), 1);
    ASSERT_EQ(r[0].count, 3u);
    EXPECT_EQ(rateRoom[1].rate, 2000);
    // A rate of -1 marks the external clock, which follows the board's own rates.
    EXPECT_EQ(rateRoom[2].rate, -1);
    ExpectStagedAsBefore();
}

TEST_F(DriverAnswers, AnswersGrownBetweenPassesStayInsideTheCallersArray) {
    // The size query promises two rates; the fetch would deliver five.
    std::vector<DrevikRateEntry> rates;
    for (int64_t hz : {1000, 2000, 5000, 10000, 20000}) rates.push_back(RateEntry(hz));
    // Delivers 200 bytes after announcing 80.
    List(DREVIK_CAP_SAMPLE_RATES, 0, rates, 5 * 40, 2 * 40);
    std::vector<_SampleRateTable> r = {{1, 0, nullptr}};
    ASSERT_EQ(GetSRTable(h, r, true), 1);
    ASSERT_EQ(r[0].count, 3u);
    std::vector<SampleRateEntry> rateRoom(3); // exactly what was counted
    r[0].entries = rateRoom.data();
    ASSERT_EQ(GetSRTable(h, r, false), 1);
    ASSERT_EQ(r[0].count, 3u);
    EXPECT_EQ(rateRoom[0].rate, 1000);
    EXPECT_EQ(rateRoom[1].rate, 2000);
    // The external clock keeps its place at the end; extra rates must not push it out.
    EXPECT_EQ(rateRoom[2].rate, -1);

    // Ranges counted at one entry per impedance; by the fill pass the board offers three each.
    List(DREVIK_CAP_INPUT_RANGES + 1, 50, std::vector{Range(10000, "10 V", 0x2)});
    List(DREVIK_CAP_INPUT_RANGES + 1, 1000000, std::vector{Range(5000, "5 V", 0x1)});
    std::vector<_InputRangeTable> t = {{1, 0, nullptr}};
    ASSERT_EQ(GetRangeTable(h, t, true), 1);
    ASSERT_EQ(t[0].count, 2u);
    // The script changes after counting, so the fill pass meets six ranges with room for two.
    List(DREVIK_CAP_INPUT_RANGES + 1, 50,
         std::vector{Range(10000, "10 V", 0x2), Range(2000, "2 V", 0x2), Range(1000, "1 V", 0x2)});
    List(DREVIK_CAP_INPUT_RANGES + 1, 1000000,
         std::vector{Range(5000, "5 V", 0x1), Range(500, "500 mV", 0x1), Range(200, "200 mV", 0x1)});
    std::vector<InputRangeEntry> room(2);
    t[0].entries = room.data();
    ASSERT_EQ(GetRangeTable(h, t, false), 1);
    EXPECT_EQ(t[0].count, 2u);
    ExpectStagedAsBefore();
}

TEST_F(DriverAnswers, DirectAdcTextOfAllThirtyTwoBytes) {
    // Replaces the 0x4 set by the fixture, so that the channel counts as having a direct range.
    Scalar(DREVIK_CAP_CHANNEL_FLAGS, 0x8);
    const char full[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"; // 32 characters, no room for a NUL
    List(DREVIK_CAP_INPUT_RANGES + 1, 1000000,
         std::vector{Range(1000, "1 V", 0x1), Range(800, full, 0x8), Range(400, "short", 0x8)});
    // The guard follows the text without a gap, since both are char arrays, so a write past 32
    // bytes lands in it.
    struct {
        char text[32];
        char guard[8];
    } out;
    std::memset(&out, '#', sizeof out);
    // The last flagged entry wins.
    EXPECT_EQ(GetDirectAdcRange(h, out.text), 400u);
    EXPECT_STREQ(out.text, "short");

    List(DREVIK_CAP_INPUT_RANGES + 1, 1000000, std::vector{Range(1000, "1 V", 0x1), Range(800, full, 0x8)});
    std::memset(&out, '#', sizeof out);
    EXPECT_EQ(GetDirectAdcRange(h, out.text), 800u);
    // The last character gives way to the terminator: 31 of the 32 are kept.
    EXPECT_EQ(std::string(out.text), std::string(full, 31));
    EXPECT_EQ(std::string(out.guard, 8), "########");
    // A null buffer asks for the number alone.
    EXPECT_EQ(GetDirectAdcRange(h, nullptr), 800u);
}

} // namespace
