// Opening the boards on the simulated driver: the failure texts of the system count, refused
// systems, a single card index, boards that throw or are not usable, and that no driver system
// stays open on any path.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "model/ZTCard.h"
#include "shell/ZTAppServices.h"
#include "shell_sim.h"

namespace {

// Each scenario configures the simulated driver, optionally makes the nth call of one driver
// function fail, runs ZTAppServices::OpenBoards, and then compares its return value, the start-up
// error text, the cards kept and the driver's call counts. The simulator is state shared by the
// whole process, so ConfigureSim comes first in a scenario and failures are injected after it,
// before OpenBoards. Expected driver texts are fetched from the driver itself by DriverText, which
// therefore also needs a configured simulator. The exact call counts hold only if each
// ConfigureSim starts them again from zero.
std::string DriverText(int32_t status)
{
    // Zeroed, so a driver call that writes nothing yields an empty string, which the callers
    // assert against.
    char text[260] = {};
    DrevikGetErrorText(status, text, sizeof text);
    return text;
}

TEST(OpenBoards, SystemCountFailuresHaveTheirTexts)
{
    // Fetched while no failure is injected, since one row below makes DrevikGetErrorText itself
    // fail. The loop configures the simulator again for each row.
    const std::string otherText = [] {
        ConfigureSim(SimSystems({"A"}));
        return DriverText(DREVIK_ERR_NO_FREE_SYSTEM);
    }();
    // With an empty text here, the "other" row would also pass if OpenBoards reported nothing at
    // all.
    ASSERT_FALSE(otherText.empty());
    const struct {
        const char* name;
        int32_t status;
        bool errorTextFails;
        std::string text;
    } cases[] = {
        {"-3", DREVIK_ERR_SERVICE, false, kZTTextNoResourceService},
        {"-8", DREVIK_ERR_NO_SYSTEM, false, kZTTextNoSystem},
        {"-9", DREVIK_ERR_MEMORY, false, kZTTextDriverMemory},
        {"no system configured", 0, false, kZTTextNoSystem},
        {"other", DREVIK_ERR_NO_FREE_SYSTEM, false, otherText},
        {"other without text", DREVIK_ERR_NO_FREE_SYSTEM, true, kZTTextUnknownError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A status of 0 means the count call succeeds and reports zero systems. The other rows
        // have one good system, so only the injected status can make them fail.
        ConfigureSim(c.status ? SimSystems({"A"}) : "[simulator]\nsystem_count = 0\n");
        if (c.errorTextFails)
            DrevikSimFailCall("DrevikGetErrorText", DREVIK_SIM_ANY, 1, DREVIK_ERR_ARGUMENT);
        if (c.status)
            DrevikSimFailCall("DrevikGetSystemCount", DREVIK_SIM_ANY, 1, c.status);
        ZTAppServices services;
        EXPECT_FALSE(services.OpenBoards({}));
        EXPECT_EQ(services.GetStartupErrorText(), c.text);
        EXPECT_EQ(services.GetCardCount(), 0);
        // The count is asked for before any system is opened, so a failure there must leave no
        // open attempt behind.
        EXPECT_EQ(DrevikSimCallCount("DrevikOpenSystem"), 0u);
    }
}

TEST(OpenBoards, EveryFreeBoardIsOpenedInOrderWithSlotsAndNumberedNames)
{
    ConfigureSim(SimSystems({"A", "A", "A"}));
    ZTAppServices services;
    ASSERT_TRUE(services.OpenBoards({}));
    EXPECT_TRUE(services.GetStartupErrorText().empty());
    ASSERT_EQ(services.GetCardCount(), 3);
    // Slots count from 0 but the numbers in equal names from 1: the card at i = 0 has slot 0 and
    // the name "A-1".
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(services.GetCard(i)->GetCardSlot(), i);
        EXPECT_EQ(services.GetCard(i)->GetName(), "A-" + std::to_string(i + 1));
    }
    // With equal names, only the handles show that different systems were opened and not one of
    // them twice.
    EXPECT_NE(services.GetCard(0)->GetHandle(), services.GetCard(1)->GetHandle());
    services.FreeBoards();
    EXPECT_EQ(services.GetCardCount(), 0);
    EXPECT_EQ(DrevikSimCallCount("DrevikCloseSystem"), 3u);
    ExpectAllSystemsFree(3);
}

TEST(OpenBoards, RefusedSystemsAreSkippedAndAllRefusedIsReported)
{
    // The middle system refuses: the other two open.
    ConfigureSim("[simulator]\npace = fast\nsystem_count = 3\n[system 1]\nname = \"A\"\n[system 2]\nname = \"B\"\n"
                 "open = refuse\n[system 3]\nname = \"C\"\n");
    {
        ZTAppServices services;
        // One refusal among three is no failure: the call still returns true and leaves no error
        // text.
        ASSERT_TRUE(services.OpenBoards({}));
        EXPECT_EQ(services.GetCardCount(), 2);
        EXPECT_TRUE(services.GetStartupErrorText().empty());
    } // the destructor frees the boards
    EXPECT_EQ(DrevikSimCallCount("DrevikCloseSystem"), 2u);

    // Every attempt refused: 112.
    ConfigureSim(SimSystems({"A", "B"}));
    // One injected failure for each of the two systems, by attempt number. With only the first,
    // system B would open and the result would be true.
    DrevikSimFailCall("DrevikOpenSystem", DREVIK_SIM_ANY, 1, DREVIK_ERR_OPEN_REFUSED);
    DrevikSimFailCall("DrevikOpenSystem", DREVIK_SIM_ANY, 2, DREVIK_ERR_OPEN_REFUSED);
    ZTAppServices services;
    EXPECT_FALSE(services.OpenBoards({}));
    EXPECT_EQ(services.GetStartupErrorText(), kZTTextAllInUse);
    // Checked while `services` is still alive, so the systems must be free without help from its
    // destructor.
    ExpectAllSystemsFree(2);
}

TEST(OpenBoards, CardIndexOpensOnlyThatSystem)
{
    ConfigureSim(SimSystems({"A", "B", "C"}));
    DrevikSimClearCallLog();
    ZTCommandLineInfo info;
    // The index counts from 1: with A, B and C, index 2 opens "B". A name held by one card carries
    // no number.
    info.cardindex = 2;
    ZTAppServices services;
    ASSERT_TRUE(services.OpenBoards(info));
    ASSERT_EQ(services.GetCardCount(), 1);
    EXPECT_EQ(services.GetCard(0)->GetName(), "B");
    EXPECT_EQ(DrevikSimCallCount("DrevikOpenSystem"), 1u);
}

// Mode-capability queries of one good board construction; the board's own one is the last but
// one (the flip-clock question follows it).
uint32_t ModeQueriesOfOneBoard()
{
    ConfigureSim(SimSystems({"A"}));
    ZTAppServices services;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns a count.
    EXPECT_TRUE(services.OpenBoards({}));
    services.FreeBoards();
    std::vector<DrevikSimCall> log(4096);
    const uint32_t n = DrevikSimCallLog(log.data(), static_cast<uint32_t>(log.size()));
    uint32_t count = 0;
    // Each match adds 1. The selector is tested too, as DrevikQueryCapability also serves other
    // questions, such as the input ranges.
    for (uint32_t i = 0; i < n; ++i)
        count += std::string(log[i].operation) == "DrevikQueryCapability" && log[i].selector == DREVIK_CAP_MODES;
    return count;
}

TEST(OpenBoards, UnusableBoardsAreSkippedAThrowingOneStopsAndNoSystemStaysOpen)
{
    // Measured on a good board, so the failures below can hit one exact query. If a board makes 3
    // queries, the first board's own is call 2 and the second board's is call 3 + 3 - 1 = 5.
    const uint32_t modeQueries = ModeQueriesOfOneBoard();
    // Call numbers start at 1, so `modeQueries - 1` needs at least two queries.
    ASSERT_GE(modeQueries, 2u);
    char versionText[128];
    std::snprintf(versionText, sizeof versionText, kZTTextDriverVersion, 4, 50);
    ASSERT_EQ(std::string(versionText), "This program requires Kyrotan Driver version 4.50 or higher.");
    const std::string memoryErrorText = [] {
        ConfigureSim(SimSystems({"A"}));
        return DriverText(DREVIK_ERR_MEMORY);
    }();
    ASSERT_FALSE(memoryErrorText.empty());
    const std::string three = SimSystems({"A", "B", "C"});
    const std::string digitalFirst = "[simulator]\npace = fast\nsystem_count = 2\n[system 1]\nname = \"A\"\n"
                                     "type = 11\n[system 2]\nname = \"B\"\n";
    const std::string digitalOnly = "[simulator]\npace = fast\nsystem_count = 1\n[system 1]\nname = \"A\"\ntype = 11\n";

    struct Case {
        const char* name;
        std::string setup;
        std::function<void()> inject;
        int kept;
        const char* firstKept; // name of the first board kept
        int opened;            // systems the driver was asked for
        std::string text;      // shown only when no board was kept
    };
    // The opened count tells stopping from skipping: of three systems, a throwing first board
    // leaves 1 opened, while a skipped first board leaves 3 opened and 2 kept.
    const Case cases[] = {
        // A driver too old for the program stops the opening: the next board would fail alike.
        {"first board throws", three, [&] { DrevikSimFailCall("DrevikQueryCapability", DREVIK_CAP_MODES,
                                                              modeQueries - 1, DREVIK_ERR_NO_CAPABILITY); },
         0, "", 1, versionText},
        {"second board throws", three, [&] { DrevikSimFailCall("DrevikQueryCapability", DREVIK_CAP_MODES,
                                                               modeQueries + modeQueries - 1, DREVIK_ERR_NO_CAPABILITY); },
         1, "A", 2, ""},
        // A board that cannot be used is skipped and the next ones open.
        {"first board without channel ranges", three,
         [] { DrevikSimFailCall("DrevikQueryCapability", DREVIK_CAP_INPUT_RANGES + 1, 1, DREVIK_ERR_NO_CAPABILITY); },
         2, "B", 3, ""},
        {"first board without control", three,
         [] { DrevikSimFailCall("DrevikQuerySystemInfo", DREVIK_SIM_ANY, 1, DREVIK_ERR_MEMORY); }, 2, "B", 3, ""},
        {"digital board first", digitalFirst, [] {}, 1, "B", 2, ""},
        // None left: the start says why, with the driver's own text where it gave one.
        {"only board without control", SimSystems({"A"}),
         [] { DrevikSimFailCall("DrevikQuerySystemInfo", DREVIK_SIM_ANY, 1, DREVIK_ERR_MEMORY); }, 0, "", 1,
         memoryErrorText},
        {"only board without channel ranges", SimSystems({"A"}),
         [] { DrevikSimFailCall("DrevikQueryCapability", DREVIK_CAP_INPUT_RANGES + 1, 1, DREVIK_ERR_NO_CAPABILITY); },
         0, "", 1, kZTTextNotEnoughMemory},
        {"only a digital board", digitalOnly, [] {}, 0, "", 1, kZTTextDigitalSkipped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigureSim(c.setup);
        c.inject();
        {
            ZTAppServices services;
            // A board kept before a later one throws still makes the call succeed, as in "second
            // board throws" with 1 kept.
            EXPECT_EQ(services.OpenBoards({}), c.kept > 0);
            EXPECT_EQ(services.GetCardCount(), c.kept);
            EXPECT_EQ(services.GetStartupErrorText(), c.text);
            if (c.kept > 0) {
                EXPECT_EQ(services.GetCard(0)->GetName(), c.firstKept);
                // Slots number the boards kept, not the systems: when A is skipped, B is the
                // second system but has slot 0.
                EXPECT_EQ(services.GetCard(0)->GetCardSlot(), 0);
            }
            EXPECT_EQ(DrevikSimCallCount("DrevikOpenSystem"), static_cast<uint64_t>(c.opened));
        }
        // Runs after the inner block, when the destructor has freed the kept boards; skipped and
        // throwing ones must have been closed too. The number of systems follows from the set-up
        // string.
        ExpectAllSystemsFree(c.setup == three ? 3 : c.setup == digitalFirst ? 2 : 1);
    }
}

} // namespace
