#pragma once
// System services for restore tests: they record the progress lines and the restore errors and
// answer each error from a script (2, this key's default, when the script is empty).
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "model/ZTSystemServices.h"

class RestoreRecorder : public IZTSystemServices {
public:
    RestoreRecorder() { ZTSetSystemServices(this); }
    ~RestoreRecorder() override { ZTSetSystemServices(nullptr); }

    ZTCard* GetNextFreeCard() override { return nullptr; }
    int64_t GetSampleMemoryBudget() const override { return int64_t{1} << 30; }
    std::unique_ptr<IZTSystemPropertyBar> AddSystemBar(ZTSystem*) override { return nullptr; }
    std::unique_ptr<IZTChannelPropertyBar> CreateChannelBar(ZTChannel*) override { return nullptr; }
    void RemoveChannelBar(ZTChannel*) override {}
    void SetActiveView(zt::ui::View*, bool) override {}
    void SelectPropertyBarsForView(zt::ui::View*) override {}
    void RemoveWatchedChannel(ZTChannel*) override {}
    bool IsFullScreen() const override { return false; }
    void SetRestoreProgressText(const std::string& text) override { progress.push_back(text); }
    int HandleRestoreError(const std::string& message, const ZTCompositeSettingValue*) override
    {
        errors.push_back(message);
        if (answers.empty())
            return 2;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }

    std::vector<std::string> progress;
    std::vector<std::string> errors;
    std::deque<int> answers;
};
