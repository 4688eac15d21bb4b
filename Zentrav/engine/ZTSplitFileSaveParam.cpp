/*
 * Writes a channel number into the folder, directory and file name texts of a split-file save
 * wherever they carry the channel mark.
 */
#include "engine/ZTSplitFileSaveParam.h"

#include <cstdio>
#include <cstring>

namespace {

void ReplaceMark(std::string& text, const std::string& with)
{
    const size_t markLength = std::strlen(ZTSplitFileSaveParam::kChannelMark);
    // The search resumes behind the inserted text, so replaced text is not scanned again.
    for (size_t at = text.find(ZTSplitFileSaveParam::kChannelMark); at != std::string::npos;
         at = text.find(ZTSplitFileSaveParam::kChannelMark, at + with.size()))
        text.replace(at, markLength, with);
}

} // namespace

void ZTSplitFileSaveParam::FormatWithChannel(uint32_t channel)
{
    char number[16];
    std::snprintf(number, sizeof number, "_CH%02u", channel);
    for (std::string* text : {&filePrefix, &directoryPrefix, &folderPath})
        ReplaceMark(*text, number);
}
