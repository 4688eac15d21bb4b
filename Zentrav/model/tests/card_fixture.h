#pragma once
// Builds cards on the simulated board family with recording services installed.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drevik.h"
#include "drevik_loader.h"
#include "drevik_sim.h"
#include "engine/IDirectZentravBuffer.h"
#include "engine/IDirectZentravControl.h"
#include "engine/ZTCaptureServices.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model_doubles.h"
#include "uicore/recording_ui.h"

inline std::string SimErrorText(int32_t status)
{
    char text[260] = {};
    DrevikGetErrorText(status, text, sizeof text);
    return text;
}

// Calls of an operation with that selector in the simulator's call log.
inline int CountSimCalls(const char* operation, int64_t selector)
{
    std::vector<DrevikSimCall> log(4096);
    const uint32_t n = DrevikSimCallLog(log.data(), static_cast<uint32_t>(log.size()));
    int count = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (std::strcmp(log[i].operation, operation) == 0 && log[i].selector == selector)
            ++count;
    return count;
}

// The simulator's pattern waveform as a channel buffer holds it: the code of a channel (from 1)
// at `position` from the trigger of record 1 in capture `capture` (from 0), for a board with that
// pattern step, sample bits and bytes per sample.
inline int32_t SimPatternCode(int channel, int64_t capture, int64_t position, int64_t step, int bits, int widthBytes)
{
    const int64_t mod = int64_t(1) << bits;
    int64_t m = (channel * 4099 + 1 * 257 + capture * step + position) % mod;
    if (m < 0)
        m += mod;
    return static_cast<int32_t>((m - mod / 2) << (8 * widthBytes - bits));
}

// A simulated board of two channels with the pattern waveform at 10 MS/s, 14 bits in 2 bytes, whose
// trigger never comes (the capture control's software time-out triggers it).
inline std::string SimPatternBoard(const std::string& name, int64_t step1, int64_t step2, int range1, int range2)
{
    std::string text = "[simulator]\npace = fast\n[system 1]\nname = \"" + name +
                       "\"\nchannels = 2\ntriggers = 1\ntrigger = never\nrate = 10e6\nbytes_per_sample = 2\n"
                       "sample_bits = 14\n";
    const int64_t steps[] = {step1, step2};
    const int ranges[] = {range1, range2};
    for (int c = 0; c < 2; ++c)
        text += "[system 1 channel " + std::to_string(c + 1) + "]\nwaveform = pattern\npattern_step = " +
                std::to_string(steps[c]) + "\nrange = " + std::to_string(ranges[c]) + "\n";
    return text;
}

// UpdateMaxRecordCount reads the record overhead from the board: one call each time.
inline int CountMaxRecordUpdates() { return CountSimCalls("DrevikReadConfig", DREVIK_CFG_RECORD_OVERHEAD); }

inline int CountBeeps(const zt::ui::RecordingUiServices& ui)
{
    int n = 0;
    for (const auto& c : ui.callsOf(zt::ui::RecordedCall::Kind::Beep))
        n += c.value == kZTClampBeep;
    return n;
}

class CardFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(drevik::LoadDriver(&error)) << error;
        ZTSetCardServices(&services);
    }

    void TearDown() override
    {
        card.reset();
        if (handle)
            DrevikCloseSystem(handle);
        ZTSetCardServices(nullptr);
    }

    // Configures the simulator, opens system 1 and builds a card on it.
    void Boot(const std::string& text, ZTCommandLineInfo options = {})
    {
        Configure(text);
        card = std::make_unique<ZTCard>(&boardNumber, options, handle);
    }

    void Configure(const std::string& text)
    {
        card.reset();
        if (handle)
            DrevikCloseSystem(handle);
        handle = 0;
        ASSERT_EQ(DrevikSimConfigure(text.c_str()), DREVIK_OK) << SimErrorText(DREVIK_ERR_CONFIGURATION);
        ASSERT_EQ(DrevikOpenSystem(&handle, 0, 0, 0, 1), DREVIK_OK);
    }

    ZTBoardConfig& Pending() { return card->GetControl()->GetPendingConfig(); }

    // Every board channel the mode uses has fetched the last capture that ended (a fetch may still
    // be on its way: the control counts it).
    bool ChannelsHoldNewestCapture() const
    {
        IDirectZentravControl* control = card ? card->GetControl() : nullptr;
        if (!control)
            return false;
        for (int i = 0; i < card->GetChannelCount(); ++i) {
            ZTChannel* channel = card->GetChannel(i);
            auto* buffer = channel ? dynamic_cast<IDirectZentravBuffer*>(channel->GetBuffer()) : nullptr;
            if (buffer && control->IsChannelActive(static_cast<uint32_t>(i) + 1, card->GetMode()) &&
                !buffer->HoldsNewestCapture())
                return false;
        }
        return true;
    }
    // What a Stop or a single capture leaves is all there: every channel holds the last capture and
    // the board is at rest (nothing asked for, taken up or running, no fetch under way). The
    // capture count stands from here until the next command. A buffer takes the capture as its
    // own as its fetch begins, so the board is asked last.
    bool Settled() const { return ChannelsHoldNewestCapture() && card->GetControl()->IsAtRest(); }
    DrevikChannelConfig Block(uint32_t n)
    {
        DrevikChannelConfig b{};
        EXPECT_TRUE(Pending().GetChannel(n, b));
        return b;
    }
    DrevikTriggerConfig TriggerBlock(uint32_t n)
    {
        DrevikTriggerConfig b{};
        EXPECT_TRUE(Pending().GetTrigger(n, b));
        return b;
    }

    zt::ui::RecordingUiServices ui;
    RecordingCardServices services;
    int16_t boardNumber = 0;
    uint32_t handle = 0;
    std::unique_ptr<ZTCard> card;
};
