// The board configuration with the capability library's answers: the board families whose
// pre-trigger room and hardware time-out differ from the simulator's default boards.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "drevik_loader.h"
#include "drevik_sim.h"
#include "engine/ZTBoardConfig.h"
#include "engine/ZTEngineServices.h"

namespace {

// The simulator's configuration entry, reached in the library the loader bound.
decltype(&DrevikSimConfigure) SimConfigure() {
    static const auto fn = []() -> decltype(&DrevikSimConfigure) {
        std::string error;
        if (!drevik::LoadDriver(&error)) return nullptr;
        void* lib = dlopen(drevik::DriverPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
        return lib ? reinterpret_cast<decltype(&DrevikSimConfigure)>(dlsym(lib, "DrevikSimConfigure")) : nullptr;
    }();
    return fn;
}

class BoardConfigCapabilities : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(SimConfigure(), nullptr); }
    void TearDown() override { ZTSetEngineServices(nullptr); }

    uint32_t Open(const std::string& systemLines) {
        const std::string text = "[system 1]\n" + systemLines;
        EXPECT_EQ(SimConfigure()(text.c_str()), DREVIK_OK) << text;
        uint32_t h = 0;
        EXPECT_EQ(DrevikApi().OpenSystem(&h, 0, 0, 0, 1), DREVIK_OK);
        info_ = {};
        info_.size = sizeof info_;
        EXPECT_EQ(DrevikApi().QuerySystemInfo(h, &info_), DREVIK_OK);
        return h;
    }

    DrevikSystemInfo info_{};
};

TEST_F(BoardConfigCapabilities, LegacyBoardsKeepThePreTriggerRoomInTheSegment) {
    struct Case {
        const char* config;
        int64_t segment; // pre-trigger off: depth 8192 plus the room, or the depth alone when square
    } cases[] = {
        {"type = 3\nmode = 2\nmax_pre_mulrec = 4096\n", 8192 + 2048},  // the board's answer / 2
        {"type = 2\nmode = 1\nabsent = 0x4A0000\n", 8192 + 8192},        // table 32768, held to the depth
        {"type = 0x8007\nmode = 2\nabsent = 0x4A0000\n", 8192 + 32},     // table: 32 with two channels
        {"type = 1793\nmode = 2\nmax_pre_mulrec = 4096\n", 8192},        // not legacy: square
        {"type = 1793\nmode = 2\nabsent = 0x4A0000\n", 8192},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.config);
        const uint32_t h = Open(std::string("channels = 4\n") + k.config);
        ZTBoardConfig c(info_);
        c.InitAcquisition(h, false);
        EXPECT_EQ(c.GetPostTriggerSize(), 8192);
        EXPECT_EQ(c.GetPreTriggerField(), 0);
        EXPECT_EQ(c.GetSegmentSize(), k.segment);
    }
    // A non-legacy board without the capability takes the room of its type's table.
    const uint32_t h = Open("channels = 4\ntype = 1793\nmode = 4\nabsent = 0x4A0000\n");
    ZTBoardConfig c(info_);
    c.InitAcquisition(h, true);
    EXPECT_EQ(c.GetPreTriggerField(), 8192); // 130880 / 4, held to the depth
}

TEST_F(BoardConfigCapabilities, HardwareTimeOutOnlyWhereTheBoardSupportsIt) {
    struct Case {
        uint32_t type;
        bool supported;
    } cases[] = {{4097, false}, {3, false}, {0x800C, false}, {4096, true}, {1793, true}};
    ZTEngineServices services(true); // the `hwtimeout` switch is on
    ZTSetEngineServices(&services);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        Open("type = " + std::to_string(k.type) + "\n");
        ZTBoardConfig c(info_);
        EXPECT_EQ(c.IsHwTimeoutEnabled(), k.supported);
        c.SetTriggerTimeout(999999);
        EXPECT_EQ(c.GetHwTimeoutField(), k.supported ? 9999990 : -1);
    }
}

} // namespace
