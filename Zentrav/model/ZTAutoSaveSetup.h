#pragma once
// The auto-save settings as a settings node: the five leaves that the auto-save dialog keeps per
// system in memory and in auto-save setup files (".asf", root "AutoSave").
//
// Reading a file goes through ChannelAutoSaveInfo::LoadSettings on the node that
// ZTLoadAutoSaveFile gives back, so that a missing key keeps its default.
#include <cstdint>
#include <memory>
#include <string>

class ZTCompositeSettingValue;

struct ZTAutoSaveSettings {
    std::string path;
    std::string prefix;
    int32_t interSampleDelay = 0; // milliseconds
    uint32_t records = 0;
    std::string channels;         // channel names joined by ","
};

// A new "AutoSave" node holding the five leaves with the given values, all marked as holding a
// value (LoadSettings reads them).
std::unique_ptr<ZTCompositeSettingValue> ZTMakeAutoSaveNode(const ZTAutoSaveSettings& settings);
// Writes the values into the node's five leaves, making the leaves that are missing.
void ZTWriteAutoSaveNode(ZTCompositeSettingValue* node, const ZTAutoSaveSettings& settings);
// Saves the settings as an auto-save setup file at `path` (a bare name lives in the per-user
// configuration folder); the file is replaced whole or left as it was. False when it could not
// be written.
bool ZTSaveAutoSaveFile(const std::string& path, const ZTAutoSaveSettings& settings);
// Reads an auto-save setup file into a new "AutoSave" node whose leaves are restored where the
// file holds a well-formed value. A missing file gives a node with nothing restored; a file that
// exists but cannot be read gives null.
std::unique_ptr<ZTCompositeSettingValue> ZTLoadAutoSaveFile(const std::string& path);
