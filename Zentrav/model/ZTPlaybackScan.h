#pragma once
// Finds the record sets a folder holds for playback, without loading any of them:
//
// - auto-save sets: flat runs of short names prefix + index + channel + ".sig" (index zero-padded
//   to the auto-save index width, channel two digits 00..64), in the folder and in each of its
//   immediate sub-folders; a set is listed when it has more than one consecutive file from index 0;
// - split-file sets: each immediate sub-folder that holds a numbered long-name set whose first
//   file's name begins with the prefix.
//
// Folder contents are outside input: names are compared as bytes (prefix as literal text, prefix
// and extension without regard to case), entries that are not regular files or folders are passed
// over, and unreadable folders give no sets. Folders are visited in sorted order, so the result
// does not depend on the order the file system lists them. The folder is taken in its plain form
// (NormalizePath: backslashes made "/", a leading "." from the current folder); results use "/". Qt-free.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ZTPlaybackSet {
    enum class Kind { AutoSave, SplitFile };
    Kind kind = Kind::AutoSave;
    // The text of the set's row: for an auto-save set the folder (with '/') followed by "Ch " and
    // the two-digit channel; for a split-file set the sub-folder's name.
    std::string name;
    // The folder holding the set's files (auto-save, ends in '/') or the set's sub-folder (split).
    std::string folder;
    int channel = -1;      // auto-save: the channel number in the names
    std::string firstFile; // full path of the set's first file, as it is named on disk
    std::string mask;      // auto-save: the first file's name with '*' for the index digits
    int files = 0;         // consecutive files (auto-save) or the set's file count (split)
};

// Digits of the auto-save index: those of (largest record count - 1), at least 1.
int ZTAutoSaveIndexDigits(int maxRecords);

// The folder with exactly one trailing '/'; empty stays empty.
std::string ZTFolderWithSlash(std::string folder);

// The channel and index of an auto-save file name, or false when the name is not one: prefix
// (any case) + `indexDigits` decimal digits + two decimal digits of value 0..64 + ".sig" (any case).
// A name holding '*' or '?' is none: the set's mask could not name it.
bool ZTParseAutoSaveName(std::string_view name, std::string_view prefix, int indexDigits, int* index, int* channel);

// The auto-save sets of `folder` and of its immediate sub-folders, folder first, then sub-folders
// by name; within a folder by channel.
std::vector<ZTPlaybackSet> ZTScanAutoSaveSets(const std::string& folder, const std::string& prefix, int indexDigits);

// The split-file sets among the immediate sub-folders of `folder`, by name.
std::vector<ZTPlaybackSet> ZTScanSplitFileSets(const std::string& folder, const std::string& prefix);

// The auto-save file name of `index` in a set: the mask with its '*' replaced by the zero-padded
// index; empty when the mask has no '*'.
std::string ZTAutoSaveFileName(const std::string& mask, int index, int indexDigits);
