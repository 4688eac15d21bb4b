#pragma once
// Stands in for a channel's auto-save controller (saving every fetched acquisition to a numbered
// file sequence) until that controller is built: every channel has one, and it never saves, so a
// buffer's worker sees a channel that is not auto-saving.
class IDirectZentravBuffer;

struct ChannelAutoSaveInfo {
    bool IsAutoSaving() const { return false; }
    void PostStatus(int) {}
    bool SaveFetch(IDirectZentravBuffer&, bool, bool) { return false; }
    void Finish(int) {}
};
