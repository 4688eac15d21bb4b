#pragma once
// A range's 22 waveform measurements and their collection.
#include "vornbase.h" // first: it includes the dispatch adapter
#include "com/bstr.h"
#include "com/errorinfo.h"
#include "gdi/objects.h"
#include "vornimpl.h"
#include "vornitems.h"
#include "vornranges.h"
#include "points.h"
#include "win/sync.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zt::datrell {

class MeasureReads;

// Computes the standard value of one cycle (1-based) of a range into *out (VT_R8 or VT_I4). What it
// reads of the range's points and of the other measurements goes through `reads`.
using MeasureRoutine = HRESULT (*)(IRange* range, std::int32_t cycle, VARIANT* out, MeasureReads& reads);

// What a walk of many cycles reads: the points of one or two kinds after the range's start, found
// before it runs, so that the walk itself reads nothing else and walks may run on several threads.
struct RunInputs {
    const IVornPointsSearch::KindRun* a = nullptr;
    const IVornPointsSearch::KindRun* b = nullptr;
};
// Finds a walk's inputs; false when there are none (the cycles are then asked for one at a time).
using MeasureRunInputs = bool (*)(IRange* range, MeasureReads& reads, RunInputs& in);
// Appends to `out` the standard values (VT_R8) of cycles from, from + 1, ... of a range, each the
// value the measurement's routine gives for that cycle, and stops before any cycle the routine
// fails for; it may stop earlier, and the cycles after are then asked for one at a time.
// A measurement's values cycle by cycle: a fast signal's millions of them are written whole by a
// walk, so the room is not first filled with zeros.
using CycleValues = std::vector<double, UninitialisedAllocator<double>>;
using MeasureRun = void (*)(const RunInputs& in, std::int32_t from, CycleValues& out);

// What a measurement is: the row of the registration table.
struct MeasureKind {
    const char* name;
    std::int32_t unitKind; // ValueType: 0 ratio, 1 count, 2 seconds, 3 volts, 4 hertz, 5 dB, 6 hex
    std::int32_t icon;
    bool perCycle;
    MeasureRoutine routine;
    // Many cycles at once, where the measurement has such a walk.
    MeasureRunInputs runInputs = nullptr;
    MeasureRun run = nullptr;
    // Worked out from other measurements' values of the same cycle alone (and from values that hold
    // for the whole range): it keeps no values of its own, as those it is made of are kept.
    bool derived = false;
};

// The 22 rows in registration order; the order is stored data (trace bit masks, file entries).
const MeasureKind* measureKinds(std::size_t* count);

// The 16 x 16 icon with resource id (214 ... 289; odd ids are the selected forms); an empty bitmap
// for any other id.
zt::gdi::Bitmap measurementIcon(std::int32_t id);

class CVornParameter final
    : public zt::com::Object<CVornParameter, IVornComCollectionItemImpl<CVornParameter, IVornParameter>,
                             zt::com::SupportErrorInfoImpl<IVornParameter>> {
public:
    explicit CVornParameter(const MeasureKind* kind = nullptr) : kind_(kind) {}
    ~CVornParameter() override { endLife(); }
    static const zt::com::DispatchTable<CVornParameter>& dispatchTable();

    HRESULT get_Buffer(IVornBuffer** pp) override { return getOwningBuffer(pp); }
    HRESULT get_Name(BSTR* pName) override;
    HRESULT get_Value(ParameterValue Type, VARIANT varIndex, VARIANT* pValue) override;
    HRESULT get_Checked(std::int32_t* pChecked) override;
    HRESULT put_Checked(std::int32_t Checked) override;
    HRESULT get_Index(std::int32_t* pIndex) override;
    HRESULT get_Commentary(BSTR* pCommentary) override;
    HRESULT get_String(ParameterValue Type, VARIANT Cycle, BSTR* pText) override;
    HRESULT get_IsAverage(std::int32_t* pIsAverage) override;
    HRESULT get_Icon(std::int32_t* pIcon) override;
    HRESULT get_Picture(std::int32_t bSel, IUnknown** ppPicture) override;
    HRESULT get_UnitName(BSTR* pUnitName) override;
    HRESULT get_ValueWithUnitName(VARIANT varIndex, VARIANT* pvarValue, BSTR* pbstrUnitName) override;
    HRESULT put_Precision(std::int32_t Precision) override;

    // Shares the lock of the buffer the measurement belongs to.
    void useLock(std::shared_ptr<zt::win::CriticalSection> lock) { lock_ = std::move(lock); }
    // The members of the collection that registered it, where the measurements it reads are found.
    void joinSiblings(std::weak_ptr<MemberList> members) { siblings_ = std::move(members); }
    const MeasureKind* kind() const { return kind_; }

private:
    friend class MeasureReads;

    struct Key {
        std::int32_t dataId = 0, record = 0;
        double levels[3] = {0, 0, 0};
        double start = 0, finish = 0;
        bool operator==(const Key&) const = default;
    };
    struct Entry {
        bool isInt = false;
        double d = 0.0;
        std::int32_t l = 0;
    };
    // Results for the current key: the standard values of cycles 1, 2, ... in a flat list (an
    // average reads millions in order), anything else by (cycle, value type).
    class Cache {
    public:
        bool find(std::int32_t cycle, std::int32_t type, Entry& out) const;
        void put(std::int32_t cycle, std::int32_t type, const Entry& e);
        void clear();
        // How many cycles from 1 on the flat list holds, and their values.
        std::int32_t known() const { return static_cast<std::int32_t>(standard_.size()); }
        const double* flat() const { return standard_.data(); }
        // Whether a standard value is kept aside for a cycle after the flat list's last.
        bool asideAfter() const;
        // The flat list, for values of the cycles after its last to be appended straight to it; only
        // while none is kept aside.
        CycleValues& tail() { return standard_; }
        // Appends values for the cycles after the flat list's last, each but those whose value was
        // kept aside (asked for alone), which move into the list in their stead.
        void append(const CycleValues& values);
        // Moves the standard value of the cycle after the flat list's last, when it was kept aside,
        // into the list; false when there is none.
        bool adopt(std::int32_t cycle);

    private:
        CycleValues standard_;
        std::map<std::pair<std::int32_t, std::int32_t>, Entry> other_;
    };

    IRange* owningRange(ComPtr<IRange>& hold);
    // The cached values hold for `key` from now on: kept when it is the key they were made for.
    void useKey(const Key& key);
    // With the lock held and the key in use. A failed routine's value goes to *failed when given.
    HRESULT standard(IRange* range, std::int32_t cycle, Entry& out, MeasureReads& reads, VARIANT* failed = nullptr);
    // With the lock held and the key in use: the standard values of cycles 1, 2, ... up to the first
    // that has none, all in the flat list from now on; how many there are.
    std::int32_t fill(IRange* range, MeasureReads& reads);
    // The same in three steps, so that the walks of several measurements run on several threads:
    // the walk's inputs (false when there is no walk to run), the walk itself (reading nothing but
    // its inputs, writing nothing but its list), and the cycles past it.
    struct FillJob {
        CVornParameter* parameter = nullptr;
        RunInputs inputs;
        std::int32_t from = 1;
        bool aside = false;
        CycleValues fresh;
    };
    bool beginFill(IRange* range, MeasureReads& reads, FillJob& job);
    static void runFill(FillJob& job);
    std::int32_t endFill(IRange* range, MeasureReads& reads, FillJob* job);
    // With the lock held and the key in use: the average and the deviation over the cycles, both
    // kept from now on; E_FAIL when cycle 1 has no value. Those of the collection's other
    // measurements that have none yet are worked out at the same time, on a few threads, and kept
    // ahead (see settle()).
    HRESULT statistics(IRange* range, MeasureReads& reads);
    // With the lock held and the key in use: values kept ahead of being read hold only while the
    // range's points are those they were worked out from; else the cache is put back as it was,
    // and they are worked out again when read. Reading them makes them the measurement's own
    // (`read`).
    void settle(std::uint64_t pointsVersion, bool read);
    HRESULT text(ParameterValue type, VARIANT cycle, std::string& out);

    const MeasureKind* kind_;
    std::shared_ptr<zt::win::CriticalSection> lock_ = std::make_shared<zt::win::CriticalSection>();
    std::atomic<std::int32_t> precision_{3};
    std::atomic<std::int32_t> checked_{0};
    bool keyValid_ = false;
    Key key_;
    Cache cache_;
    // The flat list holds every cycle up to the first without a value, as fill() left it.
    bool filled_ = false;
    // Nonzero while values were worked out ahead of being read, from points version ahead_ - 1; the
    // cache as it was before them.
    std::uint64_t ahead_ = 0;
    Cache beforeAhead_;
    std::weak_ptr<MemberList> siblings_;
};

class CVornParameters final
    : public zt::com::Object<CVornParameters,
                             IVornComCollectionImpl<CVornParameters, IVornParameters, IVornParameter>,
                             zt::com::SupportErrorInfoImpl<IVornParameters>> {
public:
    static const zt::com::DispatchTable<CVornParameters>& dispatchTable();

    HRESULT get_Count(std::int32_t* pCount) override;
    HRESULT get__NewEnum(IUnknown** ppEnum) override;
    HRESULT get_Buffer(IVornBuffer** pp) override { return getOwningBuffer(pp); }
    HRESULT get_Item(VARIANT Index, IVornParameter** pp) override;
    HRESULT CheckAll(std::int32_t Check) override;
    HRESULT get_Value(VARIANT Index, VARIANT Cycle, VARIANT* pValue) override;

    // Takes range as parent and registers the measurements (none for a dtFloat buffer).
    HRESULT Register(IRange* range);

private:
    std::shared_ptr<zt::win::CriticalSection> lock_ = std::make_shared<zt::win::CriticalSection>();
};

// The factory's maker.
HRESULT newParametersOf(IRange* range, IVornParameters** ppParameters);

HRESULT createVornParameter(REFIID riid, void** ppv);
HRESULT createVornParameters(REFIID riid, void** ppv);

} // namespace zt::datrell
