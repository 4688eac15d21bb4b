#pragma once
// The buffer behind one spectrum trace: hands a source channel's data object to a spectrum
// analysis object and lets it compute into this buffer's own data object on the worker when a
// consumer asks (the refresh cycle's request, the update signal of the view that paints the trace
// or of its page), and then only when the source has new data or a spectrum setting changed. A
// new source or setting computes nothing by itself: a spectrum that nobody shows costs nothing.
// The view is told after each computation through IZTSpectrumView; it reads the result through
// MarshalDataBuffer on its own thread.
//
// Without an analysis object (its library could not be loaded) the setters do nothing, the getters
// answer the object's initial values and the first computation ends the worker.
#include "engine/ZTProducerConsumer.h"
#include "engine/ZTFFTViewLink.h"
#include "fourvex.h"

#include "com/stream.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class ZTFFTBuffer : public ZTProducerConsumer {
public:
    using SpectrumFactory = std::function<ComPtr<IFourvex>()>;

    // The analysis object by class identifier; null when it cannot be created.
    static ComPtr<IFourvex> CreateSpectrumObject();

    // `view` is not owned and may be null. The worker starts with the first source and waits to
    // be asked.
    explicit ZTFFTBuffer(IZTSpectrumView* view, const SpectrumFactory& factory = &CreateSpectrumObject);
    ~ZTFFTBuffer() override;

    // Replaces the source with the worker stopped; a new source gets a new worker (its spectrum is
    // computed at the next ask), null leaves the buffer without one.
    void SetSource(IDirectZentravBuffer* source);
    IDirectZentravBuffer* GetSource() const;

    // Each forwards to the analysis object, which clamps what it is given. When the object's
    // settings came out different, the next request computes a new result and the answer is true;
    // a value the object already has (as it clamps it) changes nothing.
    bool SetWindowType(FFTWindowType type);
    bool SetSize(int64_t size);
    bool SetOffset(int64_t offset);
    bool SetFFTType(FFTType type);
    bool SetAverageCount(int32_t count);
    bool SetAverageRunning(int32_t running);

    FFTWindowType GetWindowType() const;
    int64_t GetSize() const;
    int64_t GetOffset() const;
    FFTType GetFFTType() const;
    int32_t GetAverageCount() const;
    int32_t GetAverageRunning() const;
    int32_t GetMinSize() const;
    int64_t GetMaxSize() const;
    int32_t GetMaxAverageCount() const;

    // Signals the worker (SignalUpdate) when the source or a setting changed since the last time
    // this asked, and answers whether it did: whoever shows the result calls it each time it does,
    // and a result it has asked for already is not asked for again.
    bool RequestIfEdited();
    // True when no computation that the last RequestIfEdited asked for is still to end (published
    // or failed): a reader that asked may read what it will get.
    bool IsAskAnswered() const { return m_answeredEdit.load() >= m_askedEdit.load(); }
    // Waits until IsAskAnswered or the time comes; its answer.
    bool WaitAskAnswered(std::chrono::steady_clock::time_point until);

    // The data object in a one-shot stream for another thread (CoGetInterfaceAndReleaseStream);
    // null without a data object or while the buffer is quitting.
    ComPtr<IStream> MarshalDataBuffer();

    bool HasSpectrumObject() const { return static_cast<bool>(m_spectrum); }

    // What the analysis object answers before anything was set; the getters answer these without one.
    static constexpr int32_t kInitialMinSize = 32;
    static constexpr int64_t kInitialMaxSize = 4194304;
    static constexpr int32_t kInitialMaxAvgCount = 256;

protected:
    bool Compute() override;
    bool Publish() override;
    // Single-threaded apartment on the worker.
    bool OnThreadStart() override;

private:
    // A setting or the source changed: the next request computes again.
    void MarkEdited();
    struct Settings {
        FFTWindowType window;
        int64_t size;
        int64_t offset;
        FFTType type;
        int32_t averageCount;
        int32_t averageRunning;
        bool operator==(const Settings&) const = default;
    };
    Settings CurrentSettings() const;
    // Runs one put on the analysis object; true (and marked edited) when its settings changed.
    bool Put(const std::function<void()>& put);
    // A computation begun with the settings of edit `edit` has ended.
    void Answer(uint64_t edit);

    ComPtr<IFourvex> m_spectrum;
    std::atomic<uint64_t> m_edits{0};
    uint64_t m_computedEdit = 0; // m_edits when the last result was begun (worker only)
    std::atomic<uint64_t> m_askedEdit{0}; // m_edits at the last RequestIfEdited that signalled
    std::atomic<uint64_t> m_answeredEdit{0}; // m_edits when the last computation that ended began
    std::mutex m_answerLock;
    std::condition_variable m_answered;
    IZTSpectrumView* m_view;
    std::atomic<IDirectZentravBuffer*> m_source{nullptr}; // the first of m_sources, with its full type
};
