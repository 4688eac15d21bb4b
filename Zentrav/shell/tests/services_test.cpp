// The application's process-wide services on simulated boards: continuous pause, deep-memory
// size and bounds with injected memory, board names, the next free board and the driver lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "model/ZTCard.h"
#include "model/ZTSystemLink.h"
#include "shell/ZTAppServices.h"
#include "shell_sim.h"

namespace {

// Runs the services object against a configured simulator and checks what callers can observe:
// return values, stored sizes and request flags on the board controls. The board tests configure
// the simulator first, then open boards through OpenBoards or InitBoards, since the services find
// their cards there. The memory test injects a fake provider so that the machine running the tests
// has no influence on the bounds. The lock tests use extra threads because ownership belongs to a
// thread.
constexpr int64_t MiB = int64_t{1} << 20;

// Memory answers set by the test; the working-set calls remember what was set.
class FakeMemory : public IZTMemoryProvider {
public:
    // The defaults are large enough that neither memory figure limits the buffer; a case lowers
    // one of them to make it the deciding limit.
    int64_t physical = int64_t{8} << 30;
    int64_t available = int64_t{1} << 40;
    bool hasWorkingSet = false;
    bool setSucceeds = true;
    bool keepsSet = true; // a read after a set answers what was set
    // The 8 MiB maximum is what a later read still gives when a set has no effect, so it decides
    // the "working set stays small" case.
    uint64_t minimum = MiB, maximum = 8 * MiB;
    int sets = 0;

    int64_t TotalPhysicalBytes() override { return physical; }
    int64_t AvailableVirtualBytes() override { return available; }
    int64_t PageSize() override { return 4096; }
    bool HasWorkingSetCalls() override { return hasWorkingSet; }
    bool GetWorkingSetSize(uint64_t* mn, uint64_t* mx) override
    {
        *mn = minimum;
        *mx = maximum;
        return true;
    }
    bool SetWorkingSetSize(uint64_t mn, uint64_t mx) override
    {
        // Counted before the failure exit, so a refused attempt is counted too and the test can
        // tell one try from a retry.
        ++sets;
        if (!setSucceeds)
            return false;
        if (keepsSet) {
            minimum = mn;
            maximum = mx;
        }
        // With keepsSet false this still reports success although nothing changed, so a caller
        // learns the real size only by reading it back.
        return true;
    }
};

// Tests the single reconfigure bit, so other pending requests on the same control do not affect
// the answer.
bool ReconfigureRequested(ZTCard* card)
{
    return (card->GetControl()->GetRequestFlags() & IDirectZentravControl::kRequestReconfigure) != 0;
}

TEST(AppServices, ContinuousDelayFollowsTheNumberOfContinuousBoards)
{
    ConfigureSim(SimSystems({"A", "B", "C", "D"}));
    ZTAppServices services;
    ASSERT_TRUE(services.OpenBoards({}));
    ASSERT_EQ(services.GetCardCount(), 4);
    // The delay is not proportional to the count: none for zero or one board, then 80, 150 and
    // 200, so the steps shrink from 80 to 70 to 50.
    const struct {
        int continuous;
        uint32_t delay;
    } cases[] = {{0, 0}, {1, 0}, {2, 80}, {3, 150}, {4, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.continuous);
        for (int i = 0; i < 4; ++i)
            services.GetCard(i)->GetControl()->SetContinuous(i < c.continuous);
        EXPECT_EQ(services.GetContinuousCaptureDelay(), c.delay);
    }
    // Which boards capture continuously does not matter, only how many.
    services.GetCard(0)->GetControl()->SetContinuous(false);
    // The loop left all four boards continuous; dropping the first and last leaves boards 1 and 2,
    // and a count of two gives 80 again.
    services.GetCard(3)->GetControl()->SetContinuous(false);
    EXPECT_EQ(services.GetContinuousCaptureDelay(), 80u);
    services.FreeBoards();
}

TEST(AppServices, BufferSizeStaysWithinBoundsAndMarksControlsOnlyOnChange)
{
    ConfigureSim(SimSystems({"A", "B"}));
    ZTAppServices services;
    ASSERT_TRUE(services.OpenBoards({}));
    ASSERT_FALSE(ReconfigureRequested(services.GetCard(0)));
    ASSERT_FALSE(ReconfigureRequested(services.GetCard(1)));

    services.SetDMBufferSize(ZTAppServices::kDefaultDMBufferSize); // no change: nobody marked
    EXPECT_FALSE(ReconfigureRequested(services.GetCard(0)));
    EXPECT_FALSE(ReconfigureRequested(services.GetCard(1)));

    // The bounds here are 16 and 256 MiB. 8 GiB is 2^33, whose low 32 bits are zero, so a narrowed
    // value would end up at 16 MiB instead of 256 MiB.
    const struct {
        int64_t asked, stored;
    } cases[] = {
        {1, 16 * MiB},                     // below: the lower bound
        {-5, 16 * MiB},
        {64 * MiB, 64 * MiB},              // inside
        {int64_t{8} << 30, 256 * MiB},     // above: the upper bound, no 32-bit wrap
        {256 * MiB + 1, 256 * MiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        services.SetDMBufferSize(c.asked);
        EXPECT_EQ(services.GetDMBufferSize(), c.stored);
        EXPECT_EQ(services.GetBufferSize(), c.stored);
        EXPECT_EQ(services.GetDeepMemoryBufferSize(), c.stored);
    }
    // Checked once after the loop, so this proves that the changes marked both controls, not which
    // of them did.
    EXPECT_TRUE(ReconfigureRequested(services.GetCard(0)));
    EXPECT_TRUE(ReconfigureRequested(services.GetCard(1)));

    // When the bounds cross, the upper one wins: with lower 300 MiB and upper 256 MiB the size
    // remains 256 MiB.
    services.RaiseDMBufferLowerBound(300 * MiB); // above the upper bound: the size stays at it
    EXPECT_EQ(services.GetDMLowerBound(), 300 * MiB);
    EXPECT_EQ(services.GetDMBufferSize(), 256 * MiB);
    services.RaiseDMBufferLowerBound(MiB); // never lowered
    EXPECT_EQ(services.GetDMLowerBound(), 300 * MiB);
    services.FreeBoards();
}

TEST(AppServices, DeepMemoryBoundsFromBoardsAndMachine)
{
    // One row holds the machine's answers followed by the four results expected after InitBoards.
    // The three flags matter only as far as the calls are reached: setSucceeds and keepsSet have
    // no effect while workingSetCalls is false.
    struct Case {
        const char* name;
        std::string config;
        int64_t physical, available;
        bool workingSetCalls, setSucceeds, keepsSet;
        int64_t upper, lower, size, workingSet;
    };
    const int64_t page = 4096;
    // A small board (8 Mi samples) raises the lower bound to 32 MiB; a deep one (1 Gi samples,
    // two channels) counts its channels against the available memory.
    const std::string small = SimSystems({"S"}, "8Mi");
    const std::string deep = SimSystems({"D"}, "1Gi");
    // Written out by hand because the two boards need different memory sizes: the small one raises
    // the lower bound while the deep one pulls the upper bound down.
    std::string both = "[simulator]\npace = fast\nsystem_count = 2\n[system 1]\nname = \"S\"\nmemory = 8Mi\n"
                       "channels = 2\n[system 2]\nname = \"D\"\nmemory = 1Gi\nchannels = 2\n";
    const int64_t big = int64_t{1} << 40, eightG = int64_t{8} << 30;
    // The deep-board figures fit taking 20 MiB off the virtual memory and quartering the rest:
    // (440 - 20) / 4 = 105 and (100 - 20) / 4 = 20. Physical memory is quartered directly, 200 / 4
    // = 50. Without working-set calls the budget equals the lower bound. With them it is the
    // maximum read back less 10 pages, or the full 256 MiB plus 10 pages if the set fails; a
    // maximum stuck at 8 MiB also drags the upper bound and size down.
    const Case cases[] = {
        {"small board", small, eightG, big, false, true, true, 256 * MiB, 32 * MiB, 128 * MiB, 32 * MiB},
        {"deep board, little virtual memory", deep, eightG, 420 * MiB + 20 * MiB, false, true, true, 105 * MiB,
         16 * MiB, 105 * MiB, 16 * MiB},
        {"deep board, virtual memory capped at 1 GiB", deep, eightG, big, false, true, true, 256 * MiB, 16 * MiB,
         128 * MiB, 16 * MiB},
        {"deep board, little physical memory", deep, 200 * MiB, big, false, true, true, 50 * MiB, 16 * MiB,
         50 * MiB, 16 * MiB},
        {"upper below lower", both, eightG, 100 * MiB, false, true, true, 20 * MiB, 32 * MiB, 20 * MiB, 32 * MiB},
        {"working set grows", small, eightG, big, true, true, true, 256 * MiB, 32 * MiB, 128 * MiB, 256 * MiB},
        {"working set cannot be set", small, eightG, big, true, false, true, 256 * MiB, 32 * MiB, 128 * MiB,
         256 * MiB + 10 * page},
        {"working set stays small", small, eightG, big, true, true, false, 8 * MiB - 10 * page, 32 * MiB,
         8 * MiB - 10 * page, 8 * MiB - 10 * page},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigureSim(c.config);
        FakeMemory memory;
        memory.physical = c.physical;
        memory.available = c.available;
        memory.hasWorkingSet = c.workingSetCalls;
        memory.setSucceeds = c.setSucceeds;
        memory.keepsSet = c.keepsSet;
        // The services receive a pointer to the fake, so it is declared first and outlives them.
        ZTAppServices services(&memory);
        ASSERT_TRUE(services.InitBoards({}));
        EXPECT_EQ(services.GetDMUpperBound(), c.upper);
        EXPECT_EQ(services.GetDMLowerBound(), c.lower);
        EXPECT_EQ(services.GetDMBufferSize(), c.size);
        EXPECT_EQ(services.GetWorkingSetBudget(), c.workingSet);
        // One attempt at most: neither a failed set nor one without effect leads to a second.
        EXPECT_EQ(memory.sets, c.workingSetCalls ? 1 : 0);
        services.FreeBoards();
    }
}

TEST(AppServices, DuplicateNamesAreNumberedPerName)
{
    using Names = std::vector<std::string>;
    // A name gets a number only if it occurs more than once, so even its first occurrence depends
    // on later entries: in A, B, B the A stays bare and the first B becomes B-1. Order is kept.
    const struct {
        Names in, out;
    } cases[] = {
        {{"A", "A", "A"}, {"A-1", "A-2", "A-3"}},
        {{"A", "B", "A", "B"}, {"A-1", "B-1", "A-2", "B-2"}},
        {{"A", "B", "C"}, {"A", "B", "C"}},
        {{"A"}, {"A"}},
        {{}, {}},
        {{"A", "B", "B"}, {"A", "B-1", "B-2"}},
    };
    for (const auto& c : cases) {
        Names names = c.in;
        ZTNumberDuplicateNames(names);
        EXPECT_EQ(names, c.out);
    }
}

TEST(AppServices, NextFreeCardWalksOnceAndEndsInNull)
{
    ConfigureSim(SimSystems({"A", "B", "C"}));
    ZTAppServices services;
    ASSERT_TRUE(services.OpenBoards({}));
    // A null system matches a board that nobody owns, here the first.
    EXPECT_EQ(services.GetCardOfSystem(nullptr), services.GetCard(0));
    // The walk keeps its position between calls: no board is attached here, yet each call moves
    // on, and after the last board it stays at null rather than starting over.
    EXPECT_EQ(services.GetNextFreeCard(), services.GetCard(0));
    EXPECT_EQ(services.GetNextFreeCard(), services.GetCard(1));
    EXPECT_EQ(services.GetNextFreeCard(), services.GetCard(2));
    EXPECT_EQ(services.GetNextFreeCard(), nullptr);
    EXPECT_EQ(services.GetNextFreeCard(), nullptr);
    services.FreeBoards();
    EXPECT_EQ(services.GetCardOfSystem(nullptr), nullptr);
    EXPECT_EQ(services.GetNextFreeCard(), nullptr);
    ExpectAllSystemsFree(3);
}

TEST(AppServices, DriverLockIsRecursiveForItsOwnerAndTimesOutForOthers)
{
    ZTCommandLineInfo info;
    // Short enough to keep the test quick, long enough to be told apart from an immediate refusal.
    info.drvtimeout = 150;
    ZTAppServices services;
    services.ApplyCommandLine(info);
    ASSERT_TRUE(services.LockDriverAccess());
    ASSERT_TRUE(services.LockDriverAccess()); // the owner locks again

    // A second attempt on the owning thread would simply succeed, so contention has to come from
    // another one. The join makes both results complete before they are read.
    auto tryFromOtherThread = [&] {
        bool got = true;
        std::chrono::steady_clock::duration waited{};
        std::thread t([&] {
            const auto start = std::chrono::steady_clock::now();
            got = services.LockDriverAccess();
            waited = std::chrono::steady_clock::now() - start;
            // Released on the thread that got it, or the thread would end still holding the lock.
            if (got)
                services.UnlockDriverAccess();
        });
        t.join();
        return std::make_pair(got, waited);
    };
    auto [got, waited] = tryFromOtherThread();
    EXPECT_FALSE(got);
    // Allows 10 ms below the configured 150 for timer granularity.
    EXPECT_GE(waited, std::chrono::milliseconds(140)); // it waited for the time-out

    // Two locks need two unlocks; after this first one the other thread must still time out.
    services.UnlockDriverAccess();
    EXPECT_FALSE(tryFromOtherThread().first); // still held once
    services.UnlockDriverAccess();
    EXPECT_TRUE(tryFromOtherThread().first);
}

TEST(AppServices, DriverLockOfADeadOwnerIsAcquiredAndReleasedNormally)
{
    ZTAppServices services;
    // A failed ASSERT inside the lambda leaves only the lambda, so the test itself would carry on.
    std::thread([&] { ASSERT_TRUE(services.LockDriverAccess()); }).join(); // ends holding it
    ASSERT_TRUE(services.LockDriverAccess());
    services.UnlockDriverAccess();
    // Taken from a new thread because the main thread could lock again even if its unlock had not
    // released anything.
    bool got = false;
    std::thread([&] {
        got = services.LockDriverAccess();
        if (got)
            services.UnlockDriverAccess();
    }).join();
    EXPECT_TRUE(got);
}

} // namespace

namespace {

TEST(AppServices, AppFontIsTheLabelFaceOnceCreated)
{
    ZTAppServices services;
    zt::gdi::LOGFONT lf;
    ZTLabelFont label;
    EXPECT_FALSE(services.GetAppLogFont(&lf)); // never created
    EXPECT_FALSE(services.GetLabelFont(&label));

    ASSERT_TRUE(services.CreateAppFont());
    ASSERT_TRUE(services.GetAppLogFont(&lf));
    EXPECT_EQ(lf.faceName(), "ZTArial");
    EXPECT_EQ(lf.lfHeight, 15);
    EXPECT_EQ(lf.lfWeight, 400);
    EXPECT_EQ(lf.lfCharSet, zt::gdi::ANSI_CHARSET);
    ASSERT_TRUE(services.GetLabelFont(&label));
    // The extra parentheses keep the commas of the braced value from splitting the macro's
    // arguments.
    EXPECT_EQ(label, (ZTLabelFont{"ZTArial", 15, 400}));
}

} // namespace

namespace {

// Replaces only the probe, so InitBoards runs its own code up to the point where the answer is no.
class NoDataObjects : public ZTAppServices {
protected:
    bool ProbeDataObjectLibrary() override { return false; }
};

TEST(AppServices, InitBoardsWithoutDataObjectsOpensNothing)
{
    ConfigureSim(SimSystems({"A"}));
    {
        ZTAppServices services;
        EXPECT_TRUE(services.InitBoards({})); // the real data-object server answers
        EXPECT_EQ(services.GetCardCount(), 1);
    }
    // The block above has ended the first services object before the simulator is configured
    // again. The call count must start afresh here, or calls from that first run would show up in
    // the zero check below.
    ConfigureSim(SimSystems({"A"}));
    NoDataObjects services;
    EXPECT_FALSE(services.InitBoards({}));
    EXPECT_EQ(services.GetStartupErrorText(),
              "One or more components missing.\nProgram can not continue.\nTry to reinstall program.");
    EXPECT_EQ(services.GetCardCount(), 0);
    // The probe comes before any board access: on failure the driver is not even asked how many
    // systems exist.
    EXPECT_EQ(DrevikSimCallCount("DrevikGetSystemCount"), 0u);
}

} // namespace

namespace {

// A system that takes every channel offered.
class OwningSystem : public IZTSystemLink {
public:
    bool AddChannel(ZTChannel*) override { return true; }
    void RemoveChannel(ZTChannel*) override {}
    void UpdateAllViews(ZTUpdateHint, ZTObject*) override {}
    bool IsChannelNumberUsed(int) const override { return false; }
    void ClearSuperResMode() override {}
};

TEST(AppServices, NextFreeCardSkipsOwnedBoardsAndSystemsFindTheirBoard)
{
    ConfigureSim(SimSystems({"A", "B", "C"}));
    ZTAppServices services;
    ASSERT_TRUE(services.OpenBoards({}));
    // Only owner is attached; stranger shows that an unknown system yields null and not a free
    // board.
    OwningSystem owner, stranger;
    services.GetCard(1)->AttachSystem(&owner);
    EXPECT_EQ(services.GetCardOfSystem(&owner), services.GetCard(1));
    EXPECT_EQ(services.GetCardOfSystem(&stranger), nullptr);
    EXPECT_EQ(services.GetNextFreeCard(), services.GetCard(0));
    // The walk goes from board 0 straight to board 2, because board 1 has a system attached.
    EXPECT_EQ(services.GetNextFreeCard(), services.GetCard(2));
    EXPECT_EQ(services.GetNextFreeCard(), nullptr);
    // The system is declared after the services and so destroyed before them; detaching keeps the
    // card from holding a pointer to a dead object.
    services.GetCard(1)->AttachSystem(nullptr);
    services.FreeBoards();
}

} // namespace
