// Injected faults, the call log, many threads on one system, and binding through the loader.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "drevik_loader.h"
#include "sim_fixture.h"
#include "testkit/testkit.h"

using namespace simtest;

namespace {

// Drives the simulated driver through injected faults, its call log, concurrent use and the
// dynamic loader. The tests load a configuration given as text, make driver calls, then compare
// the returned statuses with what the library recorded. That record lives in the library, so the
// loader test clears it before comparing exact contents. The helper below offers room for 4096
// entries and shrinks the vector to the number the library says it filled.
std::vector<DrevikSimCall> Log() {
    std::vector<DrevikSimCall> calls(4096);
    calls.resize(DrevikSimCallLog(calls.data(), uint32_t(calls.size())));
    return calls;
}

TEST(Faults, ConfiguredFaultAnswersOnceAndIsLogged) {
    // A fault names an operation, optionally a selector after the colon, then which matching call
    // fails and the status it returns. GetSystemCount 2 -9 therefore lets the first call through,
    // fails the second and lets the third through.
    uint32_t h = Boot("[simulator]\nfail = GetSystemCount 2 -9\n[system 1]\nfail = ExecuteAction:7 2 -11\n"
                      "fail = ReadConfig:10 1 -55\n");
    EXPECT_EQ(DrevikGetSystemCount(), 1);
    EXPECT_EQ(DrevikGetSystemCount(), DREVIK_ERR_MEMORY);
    EXPECT_EQ(DrevikGetSystemCount(), 1);
    EXPECT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_START), DREVIK_OK) << "another action is not counted";
    EXPECT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_ABORT), DREVIK_OK);
    EXPECT_EQ(Commit(h), DREVIK_OK);
    EXPECT_EQ(Commit(h), -11);
    EXPECT_EQ(Commit(h), DREVIK_OK);
    int64_t clock = 0;
    EXPECT_EQ(DrevikReadConfig(h, DREVIK_CFG_STAMP_CLOCK, DREVIK_SEL_STAMP_CLOCK, &clock), -55);
    EXPECT_EQ(clock, 0) << "a failed call does nothing";
    EXPECT_EQ(DrevikReadConfig(h, DREVIK_CFG_STAMP_CLOCK, DREVIK_SEL_STAMP_CLOCK, &clock), DREVIK_OK);

    int injected = 0;
    for (const DrevikSimCall& c : Log()) {
        if (!c.injected) continue;
        ++injected;
        const std::string op = c.operation;
        EXPECT_TRUE((op == "DrevikGetSystemCount" && c.status == -9) ||
                    (op == "DrevikExecuteAction" && c.selector == 7 && c.status == -11 && c.handle == h) ||
                    (op == "DrevikReadConfig" && c.selector == 10 && c.status == -55))
            << op;
    }
    EXPECT_EQ(injected, 3);
    // Start, abort and three commits make five; the commit that failed by injection counts as
    // well.
    EXPECT_EQ(DrevikSimCallCount("DrevikExecuteAction"), 5u);
}

TEST(Faults, TestInterfaceFaultsBySelector) {
    uint32_t h = Boot("[system 1]\n");
    // The same faults can be armed from code, with operation, selector, ordinal and status as
    // arguments. The modes query below has another selector and does not advance the count, so the
    // sample rate queries answer OK, -3, OK.
    ASSERT_EQ(DrevikSimFailCall("DrevikQueryCapability", DREVIK_CAP_SAMPLE_RATES, 2, -3), DREVIK_OK);
    ASSERT_EQ(DrevikSimFailCall("DrevikWriteConfig", DREVIK_SIM_ANY, 1, -77), DREVIK_OK);
    // Ordinals start at one, so zero is refused, and the fault armed just before stays in force,
    // as the -77 further down shows.
    EXPECT_EQ(DrevikSimFailCall("DrevikWriteConfig", DREVIK_SIM_ANY, 0, -77), DREVIK_ERR_ARGUMENT);
    uint32_t size = 0;
    EXPECT_EQ(DrevikQueryCapability(h, DREVIK_CAP_MODES, nullptr, &size), DREVIK_OK);
    EXPECT_EQ(DrevikQueryCapability(h, DREVIK_CAP_SAMPLE_RATES, nullptr, &size), DREVIK_OK);
    size = 1234;
    EXPECT_EQ(DrevikQueryCapability(h, DREVIK_CAP_SAMPLE_RATES, nullptr, &size), -3);
    EXPECT_EQ(size, 1234u);
    EXPECT_EQ(DrevikQueryCapability(h, DREVIK_CAP_SAMPLE_RATES, nullptr, &size), DREVIK_OK);
    DrevikAcquisitionConfig a = ReadAcq(h);
    a.recordCount = 9;
    EXPECT_EQ(DrevikWriteConfig(h, DREVIK_CFG_ACQUISITION, &a), -77);
    EXPECT_EQ(ReadAcq(h).recordCount, 1u) << "the failed write staged nothing";
    EXPECT_EQ(DrevikWriteConfig(h, DREVIK_CFG_ACQUISITION, &a), DREVIK_OK);
    EXPECT_EQ(ReadAcq(h).recordCount, 9u);
}

TEST(CallLog, IsBoundedAndKeepsTheNewest) {
    uint32_t h = Boot("[system 1]\n");
    for (int i = 0; i < 5000; ++i) DrevikGetAcquisitionStatus(h);
    DrevikExecuteAction(h, 99);
    // The 5001 calls exceed the 4096 entries fetched; finding the last action at the end shows
    // that the oldest entries were the ones dropped.
    auto log = Log();
    EXPECT_EQ(log.size(), 4096u);
    EXPECT_STREQ(log.back().operation, "DrevikExecuteAction");
    EXPECT_EQ(log.back().selector, 99);
    EXPECT_EQ(log.back().status, DREVIK_ERR_ACTION);
    // The per-operation counter is not bound by the log size, so it still knows all 5000 calls.
    EXPECT_EQ(DrevikSimCallCount("DrevikGetAcquisitionStatus"), 5000u);
    DrevikSimClearCallLog();
    EXPECT_TRUE(Log().empty());
}

TEST(Threads, EightThreadsOnOneSystem) {
    uint32_t h = Boot("[simulator]\npace = fast\n[system 1]\ntrigger = immediate\nrecords = 3\ndepth = 4096\nsegment = 8192\n"
                      "pretrigger = 256\n");
    const std::set<int32_t> allowed = {DREVIK_OK, DREVIK_ERR_BUSY, DREVIK_ERR_NO_DATA};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::vector<uint8_t> buf(2 * 8192);
            for (int i = 0; i < 300; ++i) {
                int32_t rc = DREVIK_OK;
                // Adding the thread number staggers the work: at the same i the eight threads are
                // in eight different cases.
                switch ((i + t) % 8) {
                case 0: rc = DrevikExecuteAction(h, DREVIK_ACTION_START); break;
                case 1: rc = DrevikExecuteAction(h, DREVIK_ACTION_FORCE_TRIGGER); break;
                case 2: rc = DrevikGetAcquisitionStatus(h) >= 0 ? DREVIK_OK : -1; break;
                case 3: {
                    DrevikTransferResult res{};
                    // Channels 1 and 2 and records 1 to 3 all exist here, and 4352 samples from
                    // -256 cover the pretrigger of 256 plus the depth of 4096.
                    rc = Transfer(h, uint16_t(1 + t % 2), 1 + i % 3, -256, 4352, buf.data(), res);
                    break;
                }
                case 4: {
                    DrevikAcquisitionConfig a = ReadAcq(h);
                    // Each thread writes back values it has just read, so the staged set stays
                    // valid and no commit rule should refuse the commits in the next case.
                    rc = DrevikWriteConfig(h, DREVIK_CFG_ACQUISITION, &a);
                    break;
                }
                case 5: rc = Commit(h); break;
                case 6: {
                    uint32_t size = 0;
                    rc = DrevikQueryCapability(h, 0x20001, nullptr, &size);
                    break;
                }
                // Case 7 needs (i + t) % 8 == 7, which together with i % 16 == 7 holds for thread
                // 0 alone: i = 7, 23 and so on up to 295, so 19 aborts in all.
                case 7: rc = i % 16 == 7 ? DrevikExecuteAction(h, DREVIK_ACTION_ABORT) : DREVIK_OK; break;
                }
                if (!allowed.count(rc)) ++unexpected;
            }
        });
    }
    // The lambdas refer to locals of this test, so the threads must end before the counter is read
    // and those locals go away.
    for (auto& th : threads) th.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_GT(DrevikSimCaptureCount(h), 0u);
}

TEST(Loader, BindsTheLibraryBesideTheProgramAndItsCallsAreLogged) {
    // libdrevik.so sits beside the test program, as beside the real one.
    testing::internal::CaptureStderr();
    zt::testkit::ScopedEnv env("ZENTRAV_DRIVER", std::nullopt);
    // This call goes through the linked library, not the loader. The three channels read back
    // through the table below show that both use the same instance.
    ASSERT_EQ(DrevikSimConfigure("[system 1]\nchannels = 3\n"), DREVIK_OK);
    std::string error;
    ASSERT_TRUE(drevik::LoadDriver(&error)) << error;
    EXPECT_TRUE(drevik::IsDriverLoaded());
    DrevikSimClearCallLog();
    EXPECT_EQ(DrevikApi().GetSystemCount(), 1);
    uint32_t h = 0;
    ASSERT_EQ(DrevikApi().OpenSystem(&h, 0, 0, 0, 0), DREVIK_OK);
    DrevikSystemInfo info{};
    info.size = sizeof info;
    ASSERT_EQ(DrevikApi().QuerySystemInfo(h, &info), DREVIK_OK);
    EXPECT_EQ(info.channels, 3u);
    auto log = Log();
    ASSERT_EQ(log.size(), 3u) << "the loader reached the same library instance";
    EXPECT_STREQ(log[0].operation, "DrevikGetSystemCount");
    EXPECT_STREQ(log[1].operation, "DrevikOpenSystem");
    EXPECT_STREQ(log[2].operation, "DrevikQuerySystemInfo");
    EXPECT_EQ(log[2].handle, h);
    testing::internal::GetCapturedStderr();
}

TEST(LoaderDeathTest, RefusesRelativeMissingAndIncompleteLibraries) {
    // The threadsafe style runs the program anew for each death statement, so a driver bound by an
    // earlier test is not inherited by the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A library of our own that is not a driver: the platform layer beside the test program.
    const std::string notADriver = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libzt_win.so";
    ASSERT_TRUE(std::filesystem::exists(notADriver));
    struct Case {
        std::string path;
        const char* message;
    } cases[] = {
        {"libdrevik.so", "must be an absolute path"},
        {"/nonexistent/libdrevik.so", "cannot load the driver library /nonexistent/libdrevik.so"},
        {notADriver, "has no entry DrevikGetSystemCount"},
    };
    // A failed load leaves fallbacks that answer "service unreachable".
    EXPECT_EXIT(
        {
            setenv("ZENTRAV_DRIVER", "/nonexistent/libdrevik.so", 1);
            uint32_t h = 0;
            std::exit(DrevikApi().GetSystemCount() == DREVIK_ERR_SERVICE &&
                              DrevikApi().OpenSystem(&h, 0, 0, 0, 0) == DREVIK_ERR_SERVICE && !drevik::IsDriverLoaded()
                          ? 3
                          : 0);
        },
        testing::ExitedWithCode(3), "");
    for (const Case& c : cases) {
        // The matcher reads the child's stderr, so the child prints the loader's message there;
        // exit code 3 stands for a refused load and 0 for an unexpected success.
        EXPECT_EXIT(
            {
                setenv("ZENTRAV_DRIVER", c.path.c_str(), 1);
                std::string error;
                bool ok = drevik::LoadDriver(&error);
                fprintf(stderr, "%s\n", error.c_str());
                std::exit(ok ? 0 : 3);
            },
            testing::ExitedWithCode(3), c.message);
    }
}

} // namespace
