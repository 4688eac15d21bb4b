#pragma once
// The channel-file dialogs as the system documents ask for them (IZTSystemServices): the save
// dialog, the open dialog and the partial-load dialog run modally over `parent` and translate
// their answers into the model's terms (full paths, type, channel, choices; the part to load).
#include <cstdint>
#include <string>
#include <vector>

#include "model/ZTSystemServices.h"

class QWidget;

// False for Cancel (and for Split, which hands over to the split-file save).
bool ZTRunSaveSignalDialog(const ZTSaveSignalRequest& request, ZTSaveSignalChoice* choice, QWidget* parent);
// The chosen files; empty for Cancel.
std::vector<std::string> ZTRunOpenSignalDialog(const std::string& folder, QWidget* parent);
// A file of `records` records, `preTrigger` samples before the trigger and `postTrigger` from it,
// over the budget of a deep-memory buffer of `bufferBytes`: the part to load, false for Cancel.
bool ZTRunPartialLoadDialog(int32_t records, int64_t preTrigger, int64_t postTrigger, int64_t bufferBytes,
                            ZTPartialLoadSelection* selection, QWidget* parent);
