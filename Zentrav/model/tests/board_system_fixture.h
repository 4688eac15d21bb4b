#pragma once
// A card fixture whose simulated board gets a headless system with its refresh thread and one
// display on screen, as the end-to-end tests of derived and auto-saved channels open it. Include
// it after the component-model headers the test needs (Qt's `slots` keyword meets them).
#include "card_fixture.h"
#include "engine/IDirectZentravControl.h"

#include <QWindow>

#include <memory>
#include <string>

#include "model/ZTSystem.h"
#include "ui/application.h"

#include "trace_display.h"

// The two-channel pattern board the capture-to-disk tests record from: 10 MS/s, 14 bits in 2 bytes,
// records of 2048 samples with 256 before the trigger, shown whole by the display.
namespace pattern_capture {
constexpr int64_t kPatternStep[] = {1000, 5003};
constexpr int kBits = 14;
constexpr int kWidthBytes = 2;
constexpr int64_t kPre = 256;
constexpr int64_t kLength = 2048;
constexpr double kPeriod = 1e-7;
constexpr trace_display::Geometry kView{256, -kPre * kPeriod, kLength * kPeriod};

inline std::string PatternBoard(const std::string& name)
{
    return SimPatternBoard(name, kPatternStep[0], kPatternStep[1], 2000, 2000);
}

// The code of sample i of a record of board channel `channel` (from 1) in capture `capture`.
inline int32_t PatternCode(int channel, int64_t capture, int64_t i)
{
    return SimPatternCode(channel, capture, i - kPre, kPatternStep[channel - 1], kBits, kWidthBytes);
}
} // namespace pattern_capture

class BoardSystemFixture : public CardFixture {
protected:
    void SetUp() override
    {
        CardFixture::SetUp();
        app = std::make_unique<zt::ui::Application>();
    }
    void TearDown() override
    {
        display.reset();
        system.reset(); // deletes derived channels before their sources
        CardFixture::TearDown();
        app.reset();
    }

    // The board with its record (pre-trigger and total length) and a 10 s trigger time-out, its system
    // with the display (a trace per board channel), not yet on screen.
    void OpenSystem(const std::string& board, int64_t pre, int64_t length, const trace_display::Geometry& view)
    {
        Boot(board);
        ASSERT_TRUE(card->IsUsable());
        Pending().SetPreTriggerSize(pre, true);
        Pending().SetPostTriggerSize(length - pre);
        Pending().SetTriggerTimeout(10000);
        system = std::make_unique<ZTSystem>();
        system->setAutoDelete(false);
        display = std::make_unique<trace_display::TraceDisplay>(system.get(), view);
        system->addView(display.get());
        system->AttachCard(card.get());
        ASSERT_EQ(display->TraceCount(), 2u);
    }

    // Starts the capture thread and shows the display until it is exposed.
    void Show()
    {
        ASSERT_TRUE(card->GetControl()->StartCaptureThread());
        display->show();
        ASSERT_TRUE(trace_display::PumpUntil(
            [&] { return display->windowHandle() && display->windowHandle()->isExposed(); }));
    }

    std::unique_ptr<zt::ui::Application> app;
    std::unique_ptr<ZTSystem> system;
    std::unique_ptr<trace_display::TraceDisplay> display;
};
