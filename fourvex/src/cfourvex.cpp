/*
 * Turns a stretch of a source buffer's samples into a spectrum in a result buffer, optionally
 * averaged over a block or a running window of spectra. The property puts only fit values to their
 * limits and store them under settingsLock_; Calculate holds calcLock_, copies the settings once
 * and works from that copy. Samples are scaled and windowed into input_, transformed into a slot
 * of list_, summed if averaging is on, and written out as levels or phases. The plan and its
 * arrays live on between calls and are rebuilt when the size changes. Where both locks are needed,
 * calcLock_ is taken before settingsLock_.
 */
#include "cfourvex.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace zt::fourvex {

namespace {

constexpr double kNoSourceNyquist = 500000.0;
constexpr double kZeroRateNyquist = 100000000.0;
// The range a new result buffer shows until the first finished calculation replaces it with the
// measured lowest and highest values.
constexpr double kResultMin = -150.0;
constexpr double kResultMax = 0.0;
// The bit of the source's ImpedCoupling that selects 50 ohm for dBm; without it 1 megohm is used.
constexpr std::uint32_t kFiftyOhm = 0x20000;

// Bytes per sample of the source types the object reads; 0 for the others.
int sampleWidth(dataType t)
{
    switch (t) {
    case dtInt8:
        return 1;
    case dtInt12:
    case dtInt16:
        return 2;
    case dtInt32:
        return 4;
    default:
        return 0;
    }
}

// Bias moves the zero code to 0: with 128, the bytes 0 and 255 become -128 and 127. The window is
// indexed from the first converted sample, not from the start of the source, so it must hold count
// values. The __restrict pointers promise that dst overlaps neither input, which lets the loops
// run in vector registers.
template <class T, int Bias>
void convertSamples(const void* base, std::int64_t first, std::int64_t count, float scale,
                    const float* __restrict window, float* __restrict dst)
{
    const T* __restrict src = static_cast<const T*>(base) + first;
    if (window) {
        for (std::int64_t i = 0; i < count; ++i)
            dst[i] = window[i] * (static_cast<float>(static_cast<std::int32_t>(src[i]) - Bias) * scale);
    } else {
        for (std::int64_t i = 0; i < count; ++i)
            dst[i] = static_cast<float>(static_cast<std::int32_t>(src[i]) - Bias) * scale;
    }
}

} // namespace

// Gives the upper end of the result's frequency axis, half the effective sample rate, with fixed
// values when there is no source or the rate is 0.
double nyquistOf(IVornBuffer* source)
{
    if (!source)
        return kNoSourceNyquist;
    std::int64_t rate = 0;
    std::int32_t ext = 0, skip = 0;
    source->get_SampleRate(&rate);
    source->get_ExtClock(&ext);
    source->get_SkipCount(&skip);
    if (ext != 0) {
        // A divider of 0 would give no rate at all; an external clock without one runs undivided.
        if (skip == 0)
            skip = 1000;
        // SkipCount is in thousandths: a rate of 1000000 with a skip of 2000 becomes 500000, so
        // the axis ends at 250000. The quotient is cut to a whole number, and one below 1 ends up
        // as rate 0.
        rate = static_cast<std::int64_t>(static_cast<double>(rate) / (static_cast<double>(skip) / 1000.0));
    }
    if (rate == 0)
        return kZeroRateNyquist;
    return static_cast<double>(rate) / 2.0;
}

// The name stands until a source is set; put_Buffer then replaces it with the source's name.
CFourvex::CFourvex() { name_ = zt::com::Bstr(u"FFT"); }

CFourvex::~CFourvex() = default;

// The table is built once, on the first call, and shared by all objects; the language makes that
// first initialisation thread-safe. Entries with a get but no put are read-only for scripting
// callers.
const zt::com::DispatchTable<CFourvex>& CFourvex::dispatchTable()
{
    namespace d = zt::fourvex::dispid;
    static const auto t = zt::com::DispatchTable<CFourvex>()
                              .get(d::Parent, "Parent", &CFourvex::get_Parent)
                              .get(d::Creator, "Creator", &CFourvex::get_Creator)
                              .get(d::Name, "Name", &CFourvex::get_Name)
                              .get(d::WindowType, "WindowType", &CFourvex::get_WindowType)
                              .put(d::WindowType, "WindowType", &CFourvex::put_WindowType)
                              .get(d::ResBuffer, "ResBuffer", &CFourvex::get_ResBuffer)
                              .put(d::ResBuffer, "ResBuffer", &CFourvex::put_ResBuffer)
                              .get(d::Size, "Size", &CFourvex::get_Size)
                              .put(d::Size, "Size", &CFourvex::put_Size)
                              .get(d::Type, "Type", &CFourvex::get_Type)
                              .put(d::Type, "Type", &CFourvex::put_Type)
                              .get(d::Buffer, "Buffer", &CFourvex::get_Buffer)
                              .put(d::Buffer, "Buffer", &CFourvex::put_Buffer)
                              .get(d::AverageRunning, "AverageRunning", &CFourvex::get_AverageRunning)
                              .put(d::AverageRunning, "AverageRunning", &CFourvex::put_AverageRunning)
                              .get(d::AverageCount, "AverageCount", &CFourvex::get_AverageCount)
                              .put(d::AverageCount, "AverageCount", &CFourvex::put_AverageCount)
                              .get(d::MinSize, "MinSize", &CFourvex::get_MinSize)
                              .get(d::MaxSize, "MaxSize", &CFourvex::get_MaxSize)
                              .get(d::MaxAvgCount, "MaxAvgCount", &CFourvex::get_MaxAvgCount)
                              .get(d::Offset, "Offset", &CFourvex::get_Offset)
                              .put(d::Offset, "Offset", &CFourvex::put_Offset)
                              .method(d::Calculate, "Calculate", &CFourvex::Calculate);
    return t;
}

// ---- Properties ----------------------------------------------------------------------------------

HRESULT CFourvex::get_Name(BSTR* pName)
{
    std::lock_guard lock(settingsLock_);
    return name_.copyTo(pName);
}

HRESULT CFourvex::get_WindowType(FFTWindowType* pType)
{
    if (!pType)
        return E_POINTER;
    std::lock_guard lock(settingsLock_);
    *pType = static_cast<FFTWindowType>(s_.windowType);
    return S_OK;
}

// Stored without a range check and without touching a running calculation. The next Calculate
// compares it with the window it last used and restarts the average if they differ.
HRESULT CFourvex::put_WindowType(FFTWindowType Type)
{
    std::lock_guard lock(settingsLock_);
    s_.windowType = Type;
    return S_OK;
}

HRESULT CFourvex::get_Type(FFTType* pType)
{
    if (!pType)
        return E_POINTER;
    std::lock_guard lock(settingsLock_);
    *pType = static_cast<FFTType>(s_.outputType);
    return S_OK;
}

HRESULT CFourvex::put_Type(FFTType Type)
{
    std::lock_guard lock(settingsLock_);
    s_.outputType = Type;
    return S_OK;
}

HRESULT CFourvex::get_Size(std::int64_t* pSize)
{
    if (!pSize)
        return E_POINTER;
    std::lock_guard lock(settingsLock_);
    *pSize = s_.size;
    return S_OK;
}

// An unsuitable length is not refused but replaced by what allowedLength makes of it for the
// current limit, so callers should read Size back to learn the value in effect.
HRESULT CFourvex::put_Size(std::int64_t Size)
{
    std::lock_guard lock(settingsLock_);
    s_.size = allowedLength(Size, maxSizeLocked());
    return S_OK;
}

HRESULT CFourvex::get_Offset(std::int64_t* pOffset)
{
    if (!pOffset)
        return E_POINTER;
    std::lock_guard lock(settingsLock_);
    *pOffset = s_.offset;
    return S_OK;
}

// Only negative values are corrected here. An offset too close to the source's end is kept as
// requested, and Calculate pulls it back for its own use.
HRESULT CFourvex::put_Offset(std::int64_t Offset)
{
    std::lock_guard lock(settingsLock_);
    s_.offset = std::max<std::int64_t>(0, Offset);
    return S_OK;
}

HRESULT CFourvex::get_AverageCount(std::int32_t* pCount)
{
    if (!pCount)
        return E_POINTER;
    std::lock_guard lock(settingsLock_);
    *pCount = s_.averageCount;
    return S_OK;
}

HRESULT CFourvex::put_AverageCount(std::int32_t Count)
{
    std::lock_guard lock(settingsLock_);
    s_.averageCount = std::clamp(Count, 1, maxAvgCountLocked());
    return S_OK;
}

HRESULT CFourvex::get_AverageRunning(std::int32_t* pRunning)
{
    if (!pRunning)
        return E_POINTER;
    std::lock_guard lock(settingsLock_);
    *pRunning = s_.running;
    return S_OK;
}

HRESULT CFourvex::put_AverageRunning(std::int32_t Running)
{
    std::lock_guard lock(settingsLock_);
    if (Running == s_.running)
        return S_OK;
    // Stored before the two limits are worked out, because they depend on the mode.
    s_.running = Running;
    // Both go through their puts again, so they fit the new mode's limits.
    s_.averageCount = std::clamp(s_.averageCount, 1, maxAvgCountLocked());
    s_.size = allowedLength(s_.size, maxSizeLocked());
    return S_OK;
}

HRESULT CFourvex::get_MinSize(std::int32_t* pSize)
{
    if (!pSize)
        return E_POINTER;
    *pSize = static_cast<std::int32_t>(kMinSize);
    return S_OK;
}

HRESULT CFourvex::get_MaxSize(std::int64_t* pSize)
{
    if (!pSize)
        return E_POINTER;
    std::lock_guard lock(settingsLock_);
    *pSize = maxSizeLocked();
    return S_OK;
}

HRESULT CFourvex::get_MaxAvgCount(std::int32_t* pCount)
{
    if (!pCount)
        return E_POINTER;
    std::lock_guard lock(settingsLock_);
    *pCount = maxAvgCountLocked();
    return S_OK;
}

HRESULT CFourvex::get_Buffer(IVornBuffer** ppBuffer)
{
    // The reference is handed out under the lock, so a put_Buffer on another thread cannot release
    // the buffer in between.
    std::lock_guard lock(settingsLock_);
    return s_.source.copyTo(ppBuffer);
}

HRESULT CFourvex::get_ResBuffer(IVornBuffer** ppBuffer)
{
    std::lock_guard lock(settingsLock_);
    return s_.result.copyTo(ppBuffer);
}

// Swaps the source under the lock, then does all calls on the buffers outside it. The result takes
// over the source's name, colour and frequency axis. A null source only clears the old one; name
// and result stay as they are.
HRESULT CFourvex::put_Buffer(IVornBuffer* pBuffer)
{
    ComPtr<IVornBuffer> old;
    ComPtr<IVornBuffer> source(pBuffer);
    {
        std::lock_guard lock(settingsLock_);
        old = std::move(s_.source);
        s_.source = source;
    }
    // The old source may be released only outside the lock: its last release runs foreign code.
    old.reset();
    if (!source)
        return S_OK;

    Bstr name;
    source->get_Name(name.put());
    ComPtr<IVornBuffer> result;
    {
        std::lock_guard lock(settingsLock_);
        name_ = name;
        result = s_.result;
        // Spectra of the old source must not mix with those of the new one; the next Calculate
        // picks this flag up and restarts the average.
        s_.resetRequested = true;
    }
    if (result) {
        result->put_Name(name.get());
        std::uint32_t color = 0;
        if (SUCCEEDED(source->get_Color(&color)))
            result->put_Color(color);
        result->put_Finish(nyquistOf(source.get()));
    }
    return S_OK;
}

// Prepares a new result buffer as a single float record with the current name and axis. Its point
// count is not set here; ensureResultShape does that in the next Calculate. Without a source,
// nyquistOf supplies its fixed value for the axis.
HRESULT CFourvex::put_ResBuffer(IVornBuffer* pBuffer)
{
    ComPtr<IVornBuffer> old;
    ComPtr<IVornBuffer> result(pBuffer);
    ComPtr<IVornBuffer> source;
    Bstr name;
    {
        std::lock_guard lock(settingsLock_);
        old = std::move(s_.result);
        s_.result = result;
        if (result) {
            source = s_.source;
            name = name_;
            s_.resetRequested = true;
        }
    }
    old.reset();
    if (!result)
        return S_OK;
    result->put_Type(dtFloat);
    result->put_Records(1);
    result->put_Name(name.get());
    result->put_Start(0.0);
    result->put_Max(kResultMax);
    result->put_Min(kResultMin);
    result->put_Finish(nyquistOf(source.get()));
    return S_OK;
}

// ---- Calculation ---------------------------------------------------------------------------------

void CFourvex::addInto(float* __restrict sum, const float* __restrict x) const
{
    // Eight at a time in vector registers; both arrays are page aligned.
    typedef float Lanes __attribute__((vector_size(32), aligned(32)));
    // The length comes from the plan, so both arrays must belong to the current one. With 20
    // values, two vector steps take 16 and the second loop takes the last 4.
    const std::int64_t n = plannedSize_;
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        *reinterpret_cast<Lanes*>(sum + i) += *reinterpret_cast<const Lanes*>(x + i);
    for (; i < n; ++i)
        sum[i] += x[i];
}

// Starts a new average. With averaging on, list_[0] is the sum and spectra start at slot 1;
// without it, slot 0 takes the spectrum itself. Only a block sum needs clearing, as a running
// average rewrites list_[0] from runningSum_ for each result. plannedSize_ must already match the
// arrays, since it sets how much is cleared.
void CFourvex::resetAveraging()
{
    accumulated_ = 0;
    ring_ = 0;
    std::fill(runningSum_.begin(), runningSum_.end(), 0.0);
    if (countInEffect_ > 1 && !list_.empty()) {
        if (!listRunning_)
            std::memset(list_[0].data(), 0, static_cast<std::size_t>(plannedSize_) * sizeof(float));
        ring_ = 1;
    }
}

// Fits the number of spectrum arrays to the averaging mode and restarts the average if anything
// about it changed. Existing arrays are kept whatever their length, so a caller with a new n has
// to empty list_ first.
bool CFourvex::buildList(std::int64_t n, std::int32_t averageCount, bool running)
{
    const std::int32_t k = std::max(1, averageCount);
    // One array without averaging; sum and work array for a block of any length; sum plus one slot
    // per spectrum for a running average. A count of 4 thus needs 2 arrays as a block and 5 when
    // running.
    const std::size_t required = k == 1 ? 1 : running ? static_cast<std::size_t>(k) + 1 : 2;
    const std::size_t before = list_.size();
    const std::size_t sumBefore = runningSum_.size();
    try {
        list_.reserve(required);
        runningSum_.resize(running && k > 1 ? static_cast<std::size_t>(n) : 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Arrays go from the back, so slot 0, which the transform was planned with, stays.
    while (list_.size() > required)
        list_.pop_back();
    while (list_.size() < required) {
        PageArray a;
        if (!a.allocate(static_cast<std::size_t>(n) + 1))
            return false;
        list_.push_back(std::move(a));
    }
    // The array count alone does not show every change: a block of 3 and a block of 5 both use two
    // arrays, so count and mode are compared too.
    if (before != required || sumBefore != runningSum_.size() || countInEffect_ != k || listRunning_ != running) {
        countInEffect_ = k;
        listRunning_ = running;
        resetAveraging();
    }
    return true;
}

bool CFourvex::ensureResultShape(IVornBuffer* result, std::int64_t points)
{
    // A result buffer set (or reshaped by someone else) since the last plan gets float samples and
    // the point count before anything is written into it.
    dataType type = dataType(0);
    if (FAILED(result->get_Type(&type)))
        return false;
    if (type != dtFloat && FAILED(result->put_Type(dtFloat)))
        return false;
    std::int64_t size = -1;
    if (FAILED(result->get_Size(&size)))
        return false;
    if (size != points && FAILED(result->put_Size(points)))
        return false;
    // A buffer without memory counts as a failure even if type and size were accepted, since
    // Calculate writes straight through this address.
    std::intptr_t base = 0;
    return SUCCEEDED(result->get_BaseData(&base)) && base != 0;
}

// Builds everything for a new length. It can fail halfway with part of the arrays in place, so the
// caller must follow a false return with dropPlan.
bool CFourvex::replan(std::int64_t n, std::int32_t averageCount, bool running, IVornBuffer* result)
{
    if (!ensureResultShape(result, resultPoints(n)))
        return false;
    fft_.destroy();
    list_.clear();
    // A count of 0 matches no real one, so buildList is sure to see a change and reset the
    // average. plannedSize_ has to be set before that call because the reset clears by it.
    countInEffect_ = 0;
    plannedSize_ = n;
    if (!buildList(n, averageCount, running))
        return false;
    if (!input_.allocate(static_cast<std::size_t>(n) + 1) || !window_.allocate(static_cast<std::size_t>(n) + 1))
        return false;
    // The new window array holds no window yet; this key makes the next use fill it.
    windowKeyType_ = -1;
    windowKeyCount_ = 0;
    if (!fft_.plan(n, input_.data(), list_[0].data()))
        return false;
    // list_[0] was handed to the planner, so a block sum is cleared again in case planning wrote
    // to it.
    resetAveraging();
    return true;
}

// Gives up the plan and its memory and empties the result, so that no old spectrum stays on show.
// Setting the stored size to 0 makes later Calculate calls return S_FALSE at once until a new Size
// is put, instead of trying the same failing plan each time.
void CFourvex::dropPlan(IVornBuffer* result, std::int64_t requestedSize)
{
    fft_.destroy();
    list_.clear();
    runningSum_.clear();
    input_.release();
    window_.release();
    windowKeyType_ = -1;
    windowKeyCount_ = 0;
    plannedSize_ = 0;
    accumulated_ = 0;
    countInEffect_ = 0;
    ring_ = 0;
    result->put_Size(0);
    std::lock_guard lock(settingsLock_);
    // A Size put that arrived meanwhile is the user's newer choice and stays.
    if (s_.size == requestedSize) {
        s_.size = 0;
        s_.offset = 0;
    }
}

// Runs one transform. S_OK means that the result holds a new spectrum; S_FALSE that there is none,
// because the size is 0, the plan could not be made or a block average is not full yet; E_FAIL
// that source or result cannot be used.
HRESULT CFourvex::Calculate()
{
    std::lock_guard calc(calcLock_);

    Settings snap;
    {
        std::lock_guard lock(settingsLock_);
        // The copy holds its own references, so both buffers outlive a put that replaces them
        // meanwhile. The reset flag is cleared under the same lock, so a request arriving later is
        // kept for the next call.
        snap = s_;
        s_.resetRequested = false;
    }
    const std::int64_t n = snap.size;
    if (n <= 0)
        return S_FALSE;
    IVornBuffer* source = snap.source.get();
    IVornBuffer* result = snap.result.get();
    // One buffer as both source and result would be reshaped under the samples being read.
    if (!source || !result || zt::com::sameObject(source, result))
        return E_FAIL;

    // The source: what it holds and where, read once for this calculation.
    std::int64_t available = 0;
    dataType type = dataType(0);
    std::int32_t resolution = 0;
    if (FAILED(source->get_Size(&available)) || FAILED(source->get_Type(&type)) ||
        FAILED(source->get_Resolution(&resolution)))
        return E_FAIL;
    const int width = sampleWidth(type);
    if (width == 0 || resolution == 0)
        return E_FAIL;
    // Pulls the start back so that a full length fits. With 10000 samples, n = 4096 and offset
    // 8000, only 2000 would remain, so first becomes 5904. If the source is shorter than n, first
    // is 0 and count is all it has.
    std::int64_t first = snap.offset;
    if (available - first < n)
        first = std::max<std::int64_t>(0, available - n);
    const std::int64_t count = std::min(available - first, n);
    if (count < kMinSize)
        return E_FAIL;
    std::intptr_t sourceBase = 0;
    if (FAILED(source->get_BaseData(&sourceBase)) || sourceBase == 0)
        return E_FAIL;

    // Plan, buffers and the result's shape.
    const bool running = snap.running != 0;
    // The usual case keeps the plan and only adjusts the averaging arrays. The result is still
    // checked on each call, as it may have been exchanged or resized since.
    if (plannedSize_ == n && fft_.valid()) {
        if (!buildList(n, snap.averageCount, running))
            return S_FALSE;
        if (!ensureResultShape(result, resultPoints(n))) {
            dropPlan(result, n);
            return S_FALSE;
        }
    } else if (!replan(n, snap.averageCount, running, result)) {
        dropPlan(result, n);
        return S_FALSE;
    }

    bool restart = snap.resetRequested;
    if (snap.windowType != usedWindow_ || snap.outputType != usedType_ || snap.offset != usedRequestedOffset_) {
        usedWindow_ = snap.windowType;
        usedType_ = snap.outputType;
        // Compared with the requested offset, not the pulled-back one, so an offset beyond the
        // source's end does not restart a block average on every call.
        usedRequestedOffset_ = snap.offset;
        restart = true;
    }
    if (count != usedCount_) {
        // The normaliser depends on the count, so spectra of different counts do not mix.
        usedCount_ = count;
        restart = true;
    }
    if (restart)
        resetAveraging();

    // Scale factor: full scale (Resolution codes) reads as a sine of 0 dBfs.
    double s = std::sqrt(2.0) / std::fabs(static_cast<double>(resolution));
    // dBm and dBV refer to volts, so the factor also takes in the source's input range. For -1 to
    // 1 V it is multiplied by 1 for dBV, and for dBm into 50 ohm by 2 / (2 * sqrt(0.05)), about
    // 4.47.
    if (snap.outputType == fft_dBm || snap.outputType == fft_dBV) {
        double vmin = 0.0, vmax = 0.0;
        source->get_Min(&vmin);
        source->get_Max(&vmax);
        if (snap.outputType == fft_dBm) {
            std::uint32_t ic = 0;
            source->get_ImpedCoupling(&ic);
            double r = (ic & kFiftyOhm) ? 50.0 : 1000000.0;
            s = s * (vmax - vmin) / (2.0 * std::sqrt(r * 0.001));
        } else {
            s = s * (vmax - vmin) * 0.5;
        }
    }
    const float scale = static_cast<float>(s);

    float* in = input_.data();
    // A short stretch is centred between zeros: with n = 4096 and count = 3000, 548 zeros go in
    // front and the rest behind, including the one extra element of the array. This is redone on
    // each call since count can change while the plan stays.
    const std::int64_t lead = (n - count) / 2;
    std::fill(in, in + lead, 0.0f);
    std::fill(in + lead + count, in + n + 1, 0.0f);
    const float* window = nullptr;
    if (windowMultiplies(snap.windowType)) {
        // The window spans the samples present, not the transform length, so it is recomputed when
        // either its type or count changes.
        if (windowKeyType_ != snap.windowType || windowKeyCount_ != count) {
            fillWindow(snap.windowType, count, window_.data());
            windowKeyType_ = snap.windowType;
            windowKeyCount_ = count;
        }
        window = window_.data();
    }
    const void* base = reinterpret_cast<const void*>(sourceBase);
    // sampleWidth has already refused other types, so the default case is dtInt32. dtInt8 samples
    // are read as unsigned bytes centred on 128.
    switch (type) {
    case dtInt8:
        convertSamples<std::uint8_t, 128>(base, first, count, scale, window, in + lead);
        break;
    case dtInt12:
    case dtInt16:
        convertSamples<std::int16_t, 0>(base, first, count, scale, window, in + lead);
        break;
    default:
        convertSamples<std::int32_t, 0>(base, first, count, scale, window, in + lead);
        break;
    }

    float* current = list_[ring_].data();
    const bool runningAverage = listRunning_ && countInEffect_ > 1;
    // A full ring: the slot about to be overwritten holds the oldest spectrum, which leaves the sum.
    if (runningAverage && accumulated_ == countInEffect_)
        for (std::int64_t i = 0; i < n; ++i)
            runningSum_[static_cast<std::size_t>(i)] -= current[i];
    // Must come after the subtraction above, as it overwrites the slot. The plan was made with
    // list_[0] but runs on whichever slot is current; all slots come from the same PageArray
    // allocation.
    fft_.execute(in, current);
    accumulated_ = std::min(accumulated_ + 1, countInEffect_);
    if (runningAverage)
        for (std::int64_t i = 0; i < n; ++i)
            runningSum_[static_cast<std::size_t>(i)] += current[i];
    // An unfinished block only adds to its sum: with a count of 4, three calls return S_FALSE and
    // the fourth delivers. A running average delivers from its first spectrum on.
    if (accumulated_ != countInEffect_ && !runningAverage) {
        addInto(list_[0].data(), current);
        return S_FALSE;
    }

    std::intptr_t resultBase = 0;
    if (FAILED(result->get_BaseData(&resultBase)) || resultBase == 0)
        return E_FAIL;
    float* out = reinterpret_cast<float*>(resultBase);

    const float* x = current;
    if (countInEffect_ > 1) {
        // In block mode the last spectrum has not been added yet, so it is added here; in running
        // mode the sum is already complete and only copied to float.
        float* sum = list_[0].data();
        if (runningAverage) {
            for (std::int64_t i = 0; i < n; ++i)
                sum[i] = static_cast<float>(runningSum_[static_cast<std::size_t>(i)]);
        } else {
            addInto(sum, current);
        }
        x = sum;
    }

    double lo = 0.0, hi = 0.0;
    if (snap.outputType == fft_Rad || snap.outputType == fft_Deg) {
        phaseLevels(x, n, snap.outputType == fft_Deg ? kDegPerRad : 1.0, out, lo, hi);
    } else {
        // Normalised by the samples actually analysed, so a zero-filled stretch reads the same
        // level as a full one.
        const double km = static_cast<double>(accumulated_) * static_cast<double>(count);
        magnitudeLevels(x, n, 1.0 / (km * km), out, lo, hi);
    }
    result->put_Min(lo);
    result->put_Max(hi);
    result->put_Finish(nyquistOf(source));
    // Comes last, so whoever reacts to the change finds the samples, range and axis already in
    // place.
    result->BufferChanged();

    if (runningAverage) {
        // Slot 0 holds the sum, so the ring wraps to 1: with a count of 3 the slots go 1, 2, 3, 1.
        if (++ring_ >= list_.size())
            ring_ = 1;
    } else if (accumulated_ == countInEffect_) {
        // A finished block starts the next one from an empty sum; without averaging this merely
        // sets the counter back for the next call.
        resetAveraging();
    }
    return S_OK;
}

} // namespace zt::fourvex
