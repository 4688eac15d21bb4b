#pragma once
// The parameters of one split-file save: where the set goes, how its folders and files are named
// and how many samples each file holds.
#include <cstdint>
#include <string>

struct ZTSplitFileSaveParam {
    ZTSplitFileSaveParam() = default;
    ZTSplitFileSaveParam(const ZTSplitFileSaveParam&) = default;
    ZTSplitFileSaveParam& operator=(const ZTSplitFileSaveParam&) = default;
    virtual ~ZTSplitFileSaveParam() = default;

    // The mark a name pattern carries where the board channel number goes.
    static constexpr const char kChannelMark[] = "_CH%02d";

    // Puts the channel number (two digits at least) in place of the mark in the file prefix, the
    // directory prefix and the folder. Nothing else in the texts is interpreted: a '%' elsewhere
    // stays text.
    void FormatWithChannel(uint32_t channel);

    std::string folderPath;      // the complete folder of the set: target folder, directory prefix
    std::string directoryPrefix;
    std::string filePrefix;
    int32_t filesPerFolder = 0;
    int32_t fileSize = 0;        // samples per file
    int32_t filesToCreate = 0;
    std::string comment;
    bool includeSequentialNumber = false;

    // Out: the operator cancelled the save, which then ends without a failure message.
    bool cancelled = false;
};
