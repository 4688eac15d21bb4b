/*
 * Stands in for what the model calls outside itself and keeps a log that a test can compare
 * afterwards. Calls append to public vectors or raise public counters, and the answers come from
 * public fields that a test sets beforehand. Hooks such as onStop, onMessage and onSleep run
 * inside the call, after it has been logged, so a test can act in the middle of a model operation.
 * Channel and object pointers are stored raw and are not owned here.
 */
#pragma once
// Recording doubles of what the board object and its channels reach outside the model: the
// system link, the card services (Deep View notice, main-window messages, deep-memory size,
// label font, pauses), a trigger's source page and a channel's property bar.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model/ZTCardServices.h"
#include "model/ZTChannel.h"
#include "model/ZTSystemLink.h"

class RecordingSystemLink : public IZTSystemLink {
public:
    struct Hint {
        ZTUpdateHint hint;
        ZTObject* object;
    };

    bool AddChannel(ZTChannel* channel) override
    {
        // Refused calls count too, so addCalls can exceed channels.size().
        ++addCalls;
        // A negative refuseAfter turns refusal off. With 2, two channels are taken and the third
        // call answers false, leaving the channel without a system set here.
        if (refuseAfter >= 0 && static_cast<int>(channels.size()) >= refuseAfter)
            return false;
        channels.push_back(channel);
        channel->SetSystem(this);
        return true;
    }
    void RemoveChannel(ZTChannel* channel) override
    {
        // The log keeps the pointer even if the channel was not in the list; it may dangle later,
        // so compare it but do not dereference it.
        removed.push_back(channel);
        std::erase(channels, channel);
    }
    void UpdateAllViews(ZTUpdateHint hint, ZTObject* object) override { hints.push_back({hint, object}); }
    bool IsChannelNumberUsed(int n) const override { return usedNumbers.count(n) != 0; }
    void ClearSuperResMode() override { ++superResClears; }
    void StopCapture() override
    {
        ++stops;
        // Runs after the count is raised, so the hook already sees this stop in stops.
        if (onStop)
            onStop();
    }

    int HintCount(ZTUpdateHint hint) const
    {
        int n = 0;
        for (const Hint& h : hints)
            n += h.hint == hint;
        return n;
    }

    int refuseAfter = -1; // refuse once this many channels are in
    int addCalls = 0;
    std::vector<ZTChannel*> channels;
    std::vector<ZTChannel*> removed;
    std::vector<Hint> hints;
    std::set<int> usedNumbers;
    int superResClears = 0;
    int stops = 0;
    std::function<void()> onStop;
};

class RecordingCardServices : public IZTCardServices {
public:
    struct Notice {
        bool entering;
        int64_t recordSize;
        int64_t limit;
    };
    struct Message {
        uint32_t message;
        IZTSystemLink* system;
    };

    int RunDecimationInfoDialog(bool entering, int64_t recordSize, int64_t limit, bool* showAgain) override
    {
        // The arguments are logged before the answer is written through showAgain, which must not
        // be null.
        notices.push_back({entering, recordSize, limit});
        *showAgain = showAgainAnswer;
        return kZTDialogOk;
    }
    // The main frame's answer to the Deep View switch: 1 when the views switched.
    intptr_t switchAnswer = 1;
    intptr_t SendMainWindowMessage(uint32_t message, IZTSystemLink* system) override
    {
        messages.push_back({message, system});
        // The hook runs before the answer is picked, so it can still change switchAnswer for the
        // message being sent.
        if (onMessage)
            onMessage(message);
        return message == kZTMsgDeepViewSwitch ? switchAnswer : 0;
    }
    int64_t GetDeepMemoryBufferSize() const override { return bufferSize; }
    bool GetLabelFont(ZTLabelFont* f) const override
    {
        // Without a font, *f stays as the caller had it.
        if (!hasFont)
            return false;
        *f = font;
        return true;
    }
    void FillSuperResCombo(ZTCard*) override { ++superResFills; }
    void Sleep(uint32_t ms) override
    {
        // Logs the pause and returns at once, so tests lose no time; onSleep can play what happens
        // meanwhile.
        sleeps.push_back(ms);
        if (onSleep)
            onSleep();
    }

    int Count(uint32_t message) const
    {
        int n = 0;
        for (const Message& m : messages)
            n += m.message == message;
        return n;
    }

    bool showAgainAnswer = true;
    // 128 * 1048576 = 134217728; the shift is done in 64 bits, so larger sizes do not overflow an
    // int.
    int64_t bufferSize = int64_t{128} << 20;
    bool hasFont = false;
    ZTLabelFont font{"ZTArial", 15, 400};
    std::vector<Notice> notices;
    std::vector<Message> messages;
    std::vector<uint32_t> sleeps;
    int superResFills = 0;
    std::function<void(uint32_t)> onMessage;
    std::function<void()> onSleep;
};

class RecordingSourcePage : public IZTTriggerSourcePage {
public:
    void UpdateSourceList() override { ++sourceLists; }
    void UpdateLevel() override { ++levels; }
    int sourceLists = 0;
    int levels = 0;
};

// Owned by its channel; what it saw stays in a log the test keeps.
class RecordingChannelBar : public IZTChannelPropertyBar {
public:
    struct Log {
        int colorUpdates = 0;
        std::vector<uint8_t> invertChecks;
        int inputRefreshes = 0;
    };
    // The log must not be null: the updates write through it unchecked.
    explicit RecordingChannelBar(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    void UpdateColors() override { ++log_->colorUpdates; }
    void SetInvertCheck(uint8_t state) override { log_->invertChecks.push_back(state); }
    void RefreshInputPage() override { ++log_->inputRefreshes; }

private:
    std::shared_ptr<Log> log_;
};
