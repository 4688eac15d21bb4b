#pragma once
// Waveform measurements of live buffers, computed on a thread of their own.
//
// The GUI thread hands over what to measure after each refresh (Schedule) and reads the last text
// of each measurement (Read). The worker never measures a live buffer: it takes the buffer shared
// without waiting, makes its own still copy of the buffer's data object (samples, attributes and
// the windows of its ranges), lets go and measures the copy, so a fetch waits for no measurement
// however long it runs. A buffer that is being filled is passed over and copied after its fetch. A
// fetch that comes while a copy is made ends the copy, except right after a copy that gave way:
// that fetch waits for the rest of the copy, a few milliseconds, since a board that captures back
// to back leaves gaps between its fetches shorter than a copy.
//
// Each buffer's measurements are measured one after the other, different buffers (the channels of
// a board) at once. A copy is measured whole (every measurement of its buffer once) before the
// buffer is looked at again, which it is when it published newer data or a schedule came (a window
// may have moved): the measurements of one copy share what they compute in common instead of
// starting afresh with each capture. A schedule of other rows or another precision ends the pass
// at the next measurement, and the next pass starts, once every measurement of this one has ended,
// with the measurements that waited longest; a schedule of the same rows (the next capture's) lets
// the measurements under way go on. A measurement keeps its last text until it has a new one.
//
// The worker keeps one copy per buffer it measures, as large as the buffer's data, and lets it go
// once no measurement of the schedule reads that buffer (at the next schedule of other rows). A
// measurement that is not the data-object library's own (it has no counterpart on the copy) is
// asked as it is, with nothing held: it keeps what it reads still itself.
//
// The worker reaches the GUI only through the callback it was given (which posts; it never touches
// a widget).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "com/unknown.h"
#include "vornenums.h"
#include "win/thread.h"

class IDirectVornBuffer;
struct IVornParameter;

class ZTMeasureWorker {
public:
    struct Job {
        zt::com::ComPtr<IVornParameter> parameter;
        ParameterValue kind = pvStandard;
        // The engine buffer that fills the measurement's data object: its lock keeps fetches away
        // while the worker copies the data object.
        std::weak_ptr<IDirectVornBuffer> buffer;
    };

    // `published` runs on the worker after each new text was stored.
    explicit ZTMeasureWorker(std::function<void()> published);
    // Waits a bounded time for the worker's current measurement; a worker still measuring then
    // ends on its own with everything it holds (its copies too).
    ~ZTMeasureWorker();
    ZTMeasureWorker(const ZTMeasureWorker&) = delete;
    ZTMeasureWorker& operator=(const ZTMeasureWorker&) = delete;

    // Replaces what is measured; texts of measurements no longer listed are forgotten. The same rows
    // at the same precision tell the worker that the buffers may hold newer data.
    void Schedule(std::vector<Job> jobs, std::int32_t precision);
    // The stretch of the record a measurement reads: the window of its range (a display moves it
    // as it scrolls, zooms or first shows new data), none for a measurement outside any range.
    struct Window {
        double start = 0.0, finish = 0.0;
        bool operator==(const Window&) const = default;
    };
    static std::optional<Window> WindowOf(IVornParameter* parameter);
    // The last text of the measurement, as the measurement words it (units included; micro and
    // plus-minus as the label font's '<' and '>'), with what it was measured on: the buffer's
    // publication (its count of published results) that was copied and the window of the copied
    // range. For a measurement asked as it is, a window that moved while the text was being
    // measured leaves it unknown. Empty until it was measured once.
    struct Reading {
        std::string text;
        std::int64_t publication = 0;
        std::optional<Window> window;
        bool windowKnown = false;
        // Whether the text stands for what the measurement reads now: the buffer's data of that
        // publication, over the window the measurement has now.
        bool IsCurrent(std::int64_t publications, IVornParameter* parameter) const;
    };
    std::optional<Reading> Read(const IVornParameter* parameter, ParameterValue kind) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    zt::win::Thread m_thread;
};
