// A buffer's still copy for measuring: its producer refills the buffer while the measurements read
// the copy.
#include "buffer.h"
#include "pages.h"
#include "ranges.h"

#include <algorithm>
#include <cstring>

namespace zt::datrell {

namespace {

using Hold = zt::win::CriticalSectionLock;

// Samples copied between two looks at the caller's stop check: a waiting producer waits for one
// part at most (well under a millisecond).
constexpr std::int64_t kCopyPart = std::int64_t{4} << 20;

// Finds the CVornBuffer behind an interface by query and then dynamic_cast, so a foreign
// implementation gives null instead of a bad cast. The reference the query added is released
// before returning, so the result is borrowed: it stays valid only while the caller's own
// reference to the buffer lives.
CVornBuffer* ourBuffer(IVornBuffer* buffer)
{
    IVornBufferInternal* internal = nullptr;
    if (!buffer || FAILED(buffer->QueryInterface(IVornBufferInternal::iid, reinterpret_cast<void**>(&internal))) ||
        !internal)
        return nullptr;
    auto* ours = dynamic_cast<CVornBuffer*>(internal);
    internal->Release();
    return ours;
}

} // namespace

// Calls f(attribute, field) for each attribute a copy for measuring takes over as it is; the units
// and the current record are taken apart.
template <class Attributes, class Buffer, class F>
void CVornBuffer::eachAttribute(Attributes& a, Buffer& b, F f)
{
    // One list serves both directions, reading and writing, with the lambda deciding which side is
    // assigned. A field left out here would be neither copied nor noticed as changed by
    // CopyForMeasuring.
    f(a.start, b.start_);
    f(a.finish, b.finish_);
    f(a.min, b.min_);
    f(a.max, b.max_);
    f(a.scale, b.scale_);
    f(a.resolution, b.resolution_);
    f(a.polarity, b.polarity_);
    f(a.sampleBits, b.sampleBits_);
    for (int k = 0; k < 3; ++k)
        f(a.references[k], b.references_[k]);
    f(a.refMethod, b.refMethod_);
    f(a.unitsFactor, b.unitsFactor_);
    f(a.impedCoupling, b.impedCoupling_);
    f(a.dateTime, b.dateTime_);
    f(a.trigConfig, b.trigConfig_);
    f(a.tmb, b.tmb_);
    f(a.tmbCounterBits, b.tmbCounterBits_);
    f(a.tmbEventCount, b.tmbEventCount_);
    f(a.timeStampInc, b.timeStampInc_);
    f(a.sampleRate, b.sampleRate_);
    f(a.sampleOffset, b.sampleOffset_);
    f(a.skipCount, b.skipCount_);
    f(a.extClock, b.extClock_);
}

// Takes no lock itself; CopyForMeasuring calls it on the source with the object lock held. Null
// units become an empty optional, which keeps them distinct from units that are an empty string.
CVornBuffer::MeasuredAttributes CVornBuffer::measuredAttributes() const
{
    MeasuredAttributes a;
    eachAttribute(a, *this, [](auto& attribute, const auto& field) { attribute = field; });
    a.currentRecord = currentRecord_;
    if (!units_.isNull())
        a.units = std::u16string(units_.view());
    return a;
}

// Must run after applyStorage, because the clamp reads the new records_: with 5 records a current
// record of 7 becomes 4, and with 0 records it becomes 0.
void CVornBuffer::takeAttributes(const MeasuredAttributes& a)
{
    eachAttribute(a, *this, [](const auto& attribute, auto& field) { field = attribute; });
    // Within the records the shape gave; the source's own is always within the same count.
    currentRecord_ = std::clamp(a.currentRecord, 0, std::max(0, records_.load() - 1));
    units_ = a.units ? zt::com::Bstr(*a.units) : zt::com::Bstr();
}

bool CVornBuffer::takeTimeStamps(const void* from, std::uint32_t bytes)
{
    if (!from)
        bytes = 0;
    // A block of the right size is reused. If the release fails, pointer and size stay as they
    // were and still describe the old block.
    if (tsMemory_ && tsBytes_ != bytes) {
        if (!pageMemory().release(tsMemory_))
            return false;
        // Cleared before the commit below, so a failed commit leaves no stamps rather than a
        // pointer to released memory.
        tsMemory_ = nullptr;
        tsBytes_ = 0;
    }
    if (bytes == 0)
        return true;
    if (!tsMemory_) {
        tsMemory_ = pageMemory().commit(bytes);
        if (!tsMemory_)
            return false;
        tsBytes_ = bytes;
    }
    std::memcpy(tsMemory_, from, bytes);
    return true;
}

HRESULT CVornBuffer::mirrorRanges(const std::vector<MirroredWindow>& windows)
{
    Hold hold(*lock_);
    if (!ranges_) {
        // Made bare: a copy has only the ranges it mirrors, not the whole-buffer range of a first
        // get_Ranges.
        ComPtr<CRanges> made = CRanges::create();
        if (!made)
            return E_OUTOFMEMORY;
        made->SetParent(ownDispatch());
        ranges_ = made;
    }
    auto* ranges = dynamic_cast<CRanges*>(ranges_.get());
    if (!ranges)
        return E_FAIL;
    // References are held in a separate list, so removing members from the collection at the end
    // neither disturbs a running iteration nor destroys a range still being looked at.
    std::vector<ComPtr<CRange>> kept;
    for (IDispatch* member : ranges->members()->items)
        if (auto* range = dynamic_cast<CRange*>(member))
            kept.emplace_back(range);
    // Marks each existing range as used once. When two windows share a cookie, the second takes
    // another range with that cookie or gets a new one. Ranges created below are not in this list,
    // so the final loop cannot remove them.
    std::vector<bool> mirrors(kept.size(), false);
    for (const MirroredWindow& w : windows) {
        bool found = false;
        for (std::size_t i = 0; i < kept.size() && !found; ++i) {
            std::intptr_t cookie = 0;
            kept[i]->get_Cookie(&cookie);
            if (cookie == w.cookie && !mirrors[i]) {
                kept[i]->setWindow(w.start, w.finish);
                mirrors[i] = found = true;
            }
        }
        if (found)
            continue;
        ComPtr<CRange> range = CRange::create();
        if (!range)
            return E_OUTOFMEMORY;
        range->SetParent(ranges->ownDispatch());
        range->setWindow(w.start, w.finish);
        range->put_Cookie(w.cookie);
        if (HRESULT h = range->AddToCollection(ranges->members()); FAILED(h))
            return h;
    }
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (!mirrors[i])
            kept[i]->RemoveFromCollection();
    return S_OK;
}

// The sample address is read under the source's lock but the samples are copied after it is
// released, so the caller must keep the source's memory from being released or refilled until this
// returns. A null Stop means the copy runs to its end.
HRESULT CVornBuffer::CopyForMeasuring(IVornBuffer* Target, StopCheck Stop, void* StopContext)
{
    CVornBuffer* target = ourBuffer(Target);
    if (!target || target == this)
        return E_INVALIDARG;

    // What the copy takes, read at once under the object lock; the samples after it.
    MeasuredAttributes attributes;
    CopiedData data;
    const void* samples = nullptr;
    std::int64_t sampleBytes = 0;
    std::vector<MirroredWindow> windows;
    bool stampsTaken = false;
    bool stampsChanged = false;
    {
        Hold hold(*lock_);
        attributes = measuredAttributes();
        // The data ID and shape form the key that decides later whether the samples must be copied
        // again.
        data = CopiedData{this, dataId_.load(), type_.load(), records_.load(), size_.load(), multiSampleCount_.load()};
        samples = memory_;
        sampleBytes = static_cast<std::int64_t>(data.records) * recordStride();
        if (auto* ranges = dynamic_cast<CRanges*>(ranges_.get())) {
            for (IDispatch* member : ranges->members()->items) {
                ComPtr<IRange> range;
                if (!member || FAILED(member->QueryInterface(IID_IRange, range.putVoid())) || !range)
                    continue;
                MirroredWindow w{MirrorCookie(range.get())};
                range->get_Start(&w.start);
                range->get_Finish(&w.finish);
                windows.push_back(w);
            }
        }
        // A few bytes a record: taken here rather than held apart from the samples' copy.
        stampsChanged = target->tsBytes_ != (tsMemory_ ? tsBytes_ : 0) ||
                        (tsMemory_ && std::memcmp(target->tsMemory_, tsMemory_, tsBytes_) != 0);
        stampsTaken = target->takeTimeStamps(tsMemory_, tsMemory_ ? tsBytes_ : 0);
    }
    if (sampleBytes > 0 && !samples)
        return E_FAIL;
    if (!stampsTaken) {
        target->copiedFrom_.reset();
        target->BufferChanged();
        return E_OUTOFMEMORY;
    }

    // Has to come before the copy and takeAttributes: it provides the target's memory for the
    // samples and the record count for the clamp.
    if (HRESULT h = target->applyStorage(data.type, data.records, data.size, data.multiSampleCount); FAILED(h)) {
        target->copiedFrom_.reset();
        target->BufferChanged();
        return h;
    }
    bool changed = stampsChanged;
    if (target->copiedFrom_ != data) {
        // Forgotten before the first part is written, so a stopped copy is never taken for a whole
        // one and the next call starts again.
        target->copiedFrom_.reset();
        changed = true;
        auto* to = static_cast<char*>(target->memory_);
        const auto* from = static_cast<const char*>(samples);
        // For 10 MiB the parts are 4, 4 and 2 MiB, with the stop check asked before each. With no
        // bytes it is never asked.
        for (std::int64_t at = 0; at < sampleBytes; at += kCopyPart) {
            if (Stop && Stop(StopContext)) {
                target->BufferChanged();
                return E_ABORT;
            }
            std::memcpy(to + at, from + at, static_cast<std::size_t>(std::min(kCopyPart, sampleBytes - at)));
        }
        target->copiedFrom_ = data;
    }
    if (target->measuredAttributes() != attributes) {
        target->takeAttributes(attributes);
        changed = true;
    }
    if (HRESULT h = target->mirrorRanges(windows); FAILED(h))
        return h;
    // Comes last, once samples, attributes and ranges agree. A difference in the ranges alone does
    // not set the flag.
    if (changed)
        target->BufferChanged();
    return S_OK;
}

} // namespace zt::datrell
