#pragma once
// Waveform measurements of live buffers, computed on a thread of their own.
//
// The GUI thread hands over what to measure after each refresh (Schedule) and reads the last text
// of each measurement (Read); the worker measures between captures, taking each buffer shared only
// for one measurement at a time, so a fetch never waits for more than one. Different buffers (the
// channels of a board) are measured at once, each buffer's measurements one after the other. A
// buffer that is being filled is passed over and tried again after its fetch; a new schedule (the
// next capture) ends the pass, and the next pass starts, once every measurement of this one has
// ended, with the measurements that waited longest, so each one gets its turn however long a pass
// is. A measurement keeps its last text until it has a new one.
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
        // The engine buffer whose lock keeps fetches away while the measurement reads.
        std::weak_ptr<IDirectVornBuffer> buffer;
    };

    // `published` runs on the worker after each new text was stored.
    explicit ZTMeasureWorker(std::function<void()> published);
    // Waits a bounded time for the worker's current measurement; a worker still measuring then
    // ends on its own with everything it holds.
    ~ZTMeasureWorker();
    ZTMeasureWorker(const ZTMeasureWorker&) = delete;
    ZTMeasureWorker& operator=(const ZTMeasureWorker&) = delete;

    // Replaces what is measured; texts of measurements no longer listed are forgotten.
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
    // publication (its count of published results) and the window. A window that moved while the
    // text was being measured leaves it unknown. Empty until it was measured once.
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
