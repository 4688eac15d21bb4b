#pragma once
// A card on a simulated board for the trigger page and the advanced trigger dialog: the driver
// loaded, the board configured from a profile text and opened, beeps recorded. Helpers read the
// board's pending trigger blocks and answer a modal dialog from inside its event loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "drevik.h"
#include "drevik_loader.h"
#include "drevik_sim.h"
#include "engine/IDirectZentravControl.h"
#include "model/ZTCard.h"
#include "model/ZTCommandLineInfo.h"
#include "uicore/recording_ui.h"
#include "ui/controls.h"
#include "ui/dialog.h"

namespace trigtest {

inline void ProcessAll()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        zt::ui::MessageLoop::instance().processPending();
    }
}

// A board profile: one system with these channels and trigger engines, then extra keys.
inline std::string Profile(int channels, int triggers, const std::string& extra = {})
{
    return "[simulator]\npace = fast\n[system 1]\nchannels = " + std::to_string(channels) +
           "\ntriggers = " + std::to_string(triggers) + "\n" + extra;
}

// Keys of the external trigger input that leave only the level and slope capabilities.
inline const std::string kLevelSlopeOnly = "couplings = 1\next_ranges = 2000\nimpedances = 50\n";

class CardFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(drevik::LoadDriver(&error)) << error;
    }
    void TearDown() override { Close(); }

    void Boot(const std::string& text, ZTCommandLineInfo options = {})
    {
        Close();
        ASSERT_EQ(DrevikSimConfigure(text.c_str()), DREVIK_OK) << text;
        ASSERT_EQ(DrevikOpenSystem(&handle, 0, 0, 0, 1), DREVIK_OK);
        card = std::make_unique<ZTCard>(&boardNumber, options, handle);
        ASSERT_TRUE(card->IsUsable());
    }
    virtual void Close()
    {
        card.reset();
        if (handle)
            DrevikCloseSystem(handle);
        handle = 0;
    }

    // Pending trigger block of engine `index` (from 0).
    DrevikTriggerConfig Block(int index) const
    {
        DrevikTriggerConfig b{};
        EXPECT_TRUE(card->GetControl()->GetPendingConfig().GetTrigger(static_cast<uint32_t>(index) + 1, b));
        return b;
    }

    zt::ui::RecordingUiServices ui;
    int16_t boardNumber = 0;
    uint32_t handle = 0;
    std::unique_ptr<ZTCard> card;
};

// Chooses the entry with that text as the operator does (the combo notifies its dialog).
inline bool ChooseText(zt::ui::ComboBox* combo, const std::string& text)
{
    for (int i = 0; i < combo->getCount(); ++i)
        if (combo->getLBText(i) == text) {
            combo->setCurrentIndex(i);
            emit combo->activated(i);
            ProcessAll();
            return true;
        }
    return false;
}

inline std::vector<std::string> ComboTexts(const zt::ui::ComboBox* combo)
{
    std::vector<std::string> out;
    for (int i = 0; i < combo->getCount(); ++i)
        out.push_back(combo->getLBText(i));
    return out;
}

// Runs `answer` on the modal dialog of class T once it is up (from inside its event loop); gives up
// after about 30 s of looking.
template <class T>
void AnswerModal(std::function<void(T*)> answer, int left)
{
    if (auto* d = dynamic_cast<T*>(QApplication::activeModalWidget())) {
        answer(d);
        return;
    }
    if (left > 0)
        QTimer::singleShot(10, [answer, left] { AnswerModal<T>(answer, left - 1); });
}
template <class T>
void WhenModal(std::function<void(T*)> answer)
{
    QTimer::singleShot(0, [answer] { AnswerModal<T>(answer, 3000); });
}

} // namespace trigtest
