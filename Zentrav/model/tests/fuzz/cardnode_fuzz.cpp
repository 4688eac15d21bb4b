// Fuzz harness of a board's restore from a setup file, on the simulated board (two channels, two
// trigger engines, an external clock input). For any file contents, with every refusal answered
// by restoring that key's default:
// - the SuperRes factor is a power of two the board's sample bits leave room for;
// - the trigger time-out is -1 or more;
// - every trigger block holds a source of -1, 0 or one of the card's channels, and a slope,
//   coupling and impedance that are either the board's default or one the driver block takes.
#include "drevik.h"
#include "known_keys.h"
#include "drevik_loader.h"
#include "drevik_sim.h"
#include "model/SettingValue.h"
#include "model/ZTCard.h"
#include "setup_input.h"
#include "uicore/recording_ui.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr const char* kBoard = R"(
[simulator]
pace = fast
[system 1]
name = "Sim fuzz"
channels = 2
triggers = 2
trigger = never
sample_bits = 12
external_clock_input = present
ext_clock_min = 1e6
ext_clock_max = 100e6
)";

[[noreturn]] void fail(const char* what) { zt_fuzz::Fail("card node", what); }

ZTCompositeSettingValue* Declare(ZTCompositeSettingValue* root)
{
    auto* node = new ZTCompositeSettingValue("System 00", root);
    ZTCard::DeclareSettings(node);
    return node;
}

// The board opened once for the process. Every key of the board's node takes its default when the
// setup does not hold it, so a restore leaves nothing of the input before.
struct Board {
    zt::ui::RecordingUiServices ui;
    uint32_t handle = 0;
    int16_t number = 0;
    std::unique_ptr<ZTCard> card;
    Board()
    {
        std::string error;
        if (!drevik::LoadDriver(&error))
            fail("the simulated driver cannot be loaded");
        if (DrevikSimConfigure(kBoard) != DREVIK_OK)
            fail("the simulator refuses its configuration");
        if (DrevikOpenSystem(&handle, 0, 0, 0, 1) != DREVIK_OK)
            fail("the simulated board does not open");
        card = std::make_unique<ZTCard>(&number, ZTCommandLineInfo{}, handle);
    }
};

} // namespace

extern "C" const char* ZtFuzzKnownKeys()
{
    static const std::string text = zt_fuzz::KnownKeysOf(Declare);
    return text.c_str();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Kept to the end of the process, as the driver it holds.
    static Board* board = new Board;
    static zt_fuzz::DeclaredSetup setup(Declare);
    ZTCard& card = *board->card;
    card.RestoreSettings(setup.Load(data, size));

    const uint32_t factor = card.GetSuperResFactor();
    if (!std::has_single_bit(factor) || std::countr_zero(factor) > 24 - static_cast<int>(card.GetSampleBits()))
        fail("a SuperRes factor the board cannot offer");
    if (card.GetTriggerTimeout() < -1)
        fail("a trigger time-out below -1");
    const ZTBoardConfig& pending = card.GetControl()->GetPendingConfig();
    for (int i = 0; i < card.GetTriggerCount(); ++i) {
        DrevikTriggerConfig t{}, d{};
        pending.GetTrigger(static_cast<uint32_t>(i) + 1, t);
        card.GetDefaultConfig()->GetTrigger(static_cast<uint32_t>(i) + 1, d);
        if (t.source < -1 || t.source > card.GetChannelCount())
            fail("a trigger source without a channel");
        if (t.condition != d.condition && t.condition > 1)
            fail("a trigger slope the board does not know");
        if (t.extCoupling != d.extCoupling && t.extCoupling != 1 && t.extCoupling != 2)
            fail("a trigger coupling the board does not know");
        if (t.extImpedance != d.extImpedance && t.extImpedance != 50 && t.extImpedance != 1000000)
            fail("a trigger impedance the board does not know");
    }
    board->ui.clear();
    return 0;
}

