#pragma once
// The channel link the engine tests hand to a channel buffer: a named channel that never
// auto-saves and has no hardware channel to copy from.
#include <cstdint>
#include <string>
#include <utility>

#include "engine/ZTChannelLink.h"

class ZTTestChannelLink : public IZTChannelLink {
public:
    ZTTestChannelLink(std::string name, uint32_t number) : name_(std::move(name)), number_(number) {}
    std::string GetName() const override { return name_; }
    uint32_t GetNumber() const override { return number_; }
    void CopyHardwareInputSettings() override {}
    bool IsAutoSaving() const override { return false; }
    void PostAutoSaveStatus(int) override {}
    bool TakeAutoSaveRecord(ZTAutoSaveRecord*) override { return false; }
    ZTAutoSavePause ReportAutoSaveRecord(const ZTAutoSaveRecord&, bool) override { return {}; }
    ZTChannelSaveValues GetSaveValues() const override { return {name_, 0, 2000.0, 1.0, "V", false}; }

private:
    std::string name_;
    uint32_t number_;
};
