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
