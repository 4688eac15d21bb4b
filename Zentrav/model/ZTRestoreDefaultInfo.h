#pragma once
// The record handed to every restore-default routine of the model and the views: the label that
// starts each progress text, the key whose stored value failed (or the object's "All"), which
// defaults to restore, and the settings node being restored (so the application can place its
// error messages in the restore log).
#include <string>

class ZTCompositeSettingValue;

struct ZTRestoreDefaultInfo {
    std::string context;
    std::string key;
    int selector = 15;
    const ZTCompositeSettingValue* node = nullptr;
};
