#pragma once
// The parameters of one split-file save: where the set goes, how its folders and files are named
// and how many samples each file holds.
#include <cstdint>
#include <string>

struct ZTSplitFileSaveParam {
    virtual ~ZTSplitFileSaveParam() = default;

    std::string folderPath;      // target folder, directory prefix; may hold the mark "_CH%02d"
    std::string directoryPrefix;
    std::string filePrefix;
    int32_t filesPerFolder = 0;
    int32_t fileSize = 0;        // samples per file
    int32_t filesToCreate = 0;
    std::string comment;
    bool includeSequentialNumber = false;
};
