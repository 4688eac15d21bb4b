#pragma once
// What a channel buffer's worker needs of the channel that owns it: its name and number, the zoom
// channel's copy of its hardware channel's input settings, and auto-save (status posts, the record
// to write for each fresh acquisition and its outcome). The channel implements it and hands it to its buffer with
// IDirectZentravBuffer::SetChannelLink; every call is made with the buffer's channel mutex held.
#include <cstdint>
#include <string>

#include "win/sync.h"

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

// One record of an auto-save sequence as the worker writes it.
struct ZTAutoSaveRecord {
    // In: the capture serial of the data to write (IDirectZentravControl::GetCaptureSerial), 0
    // for data that are no board capture.
    uint64_t capture = 0;
    std::string path;
    uint64_t generation = 0;
    // The sequence keeps a pause (InterSampleDelay) after each record.
    bool pauses = false;
    ZTChannelSaveValues values;
};

// The wait after a saved record: at most `ms` on `stop` (and the worker's quit).
struct ZTAutoSavePause {
    uint32_t ms = 0;
    zt::win::Event stop;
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
    // The next record of a running auto-save sequence, for a fresh acquisition only: posts status
    // 3, makes the record's folder and hands out the full path, the sequence's generation and the
    // values a save of the channel writes. False when no sequence runs or when the record's
    // capture ended before the sequence's first one.
    virtual bool TakeAutoSaveRecord(ZTAutoSaveRecord* record) = 0;
    // The outcome of writing that record: counted when it was written and its sequence still
    // runs, the sequence ended with status 5 when it was not. The answer is the pause to keep
    // before the next acquisition (the worker waits on the stop event, with no lock held).
    virtual ZTAutoSavePause ReportAutoSaveRecord(const ZTAutoSaveRecord& record, bool written) = 0;
    // The values a save of this channel's data writes, as last published for the worker; the
    // deep-memory flag is the worker's to set from its buffer (IDirectZentravBuffer::IsDeepMemory).
    virtual ZTChannelSaveValues GetSaveValues() const = 0;
};
