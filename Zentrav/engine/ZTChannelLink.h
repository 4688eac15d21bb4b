#pragma once
// What a channel buffer's worker needs of the channel that owns it: its name and number, the zoom
// channel's copy of its hardware channel's input settings, and auto-save (status posts and saving
// each fetched acquisition). The channel implements it and hands it to its buffer with
// IDirectZentravBuffer::SetChannelLink; every call is made with the buffer's channel mutex held.
#include <cstdint>
#include <string>

class IDirectZentravBuffer;

// What a signal-file save takes from the channel: filled on the user-interface thread from the
// channel's own fields, on a buffer worker from the copies the channel keeps for it.
struct ZTChannelSaveValues {
    std::string name;
    int32_t offsetMv = 0;        // DC offset, negated for an inverted channel
    double inputRangeMv = 0.0;   // full span
    double unitFactor = 1.0;
    std::string units;
    bool deepMemory = false;     // the channel's buffer holds a deep-memory acquisition (ZTChannel::IsDeepMemory)
};

class IZTChannelLink {
public:
    // Auto-save status codes posted to the auto-save window.
    static constexpr int kStatusPausing = 1;
    static constexpr int kStatusWaiting = 2;
    static constexpr int kStatusSaving = 3;
    static constexpr int kStatusDone = 4;
    static constexpr int kStatusError = 5;

    virtual ~IZTChannelLink() = default;
    virtual std::string GetName() const = 0;
    virtual uint32_t GetNumber() const = 0;
    // A zoom channel takes the input settings (range, offset, units) of its hardware channel.
    virtual void CopyHardwareInputSettings() = 0;
    virtual bool IsAutoSaving() const = 0;
    virtual void PostAutoSaveStatus(int status) = 0;
    // Saves what the buffer holds now as the next record of the sequence. `fresh` is false when
    // this pass moved no capture that the buffer had not moved before: nothing new to save.
    // False when saving failed.
    virtual bool SaveFetch(IDirectZentravBuffer& buffer, bool decimated, bool fresh) = 0;
    // Ends the sequence with a status (5: a save failed).
    virtual void FinishAutoSave(int status) = 0;
    // The values a save of this channel's data writes, as last published for the worker; the
    // deep-memory flag is the worker's to set from its buffer (IDirectZentravBuffer::IsDeepMemory).
    virtual ZTChannelSaveValues GetSaveValues() const = 0;
};
