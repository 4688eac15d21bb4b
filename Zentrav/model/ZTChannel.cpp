/*
 * Presents a sample buffer as one channel, whether the samples come from a board input, a zoom
 * window, a file or a calculation on other channels. Constructors set defaults and hand the buffer
 * to SetBuffer, which ties buffer and channel together; UnlinkBuffer cuts those ties before the
 * channel goes. To read samples, the user-interface thread locks the buffer, TakeInfo copies its
 * description into cached fields, and the access methods work on these until the unlock. Input
 * setters write to the card's pending configuration. PublishLinkIdentity keeps a mutex-guarded
 * copy of name and save values for other threads.
 */
#include "model/ZTChannel.h"

#include "model/ZTSampleBlocks.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "com/bstr.h"
#include "engine/ZTAvgBuffer.h"
#include "engine/ZTMathBuffer.h"
#include "engine/ZTPieces.h"
#include "engine/ZTSubBuffer.h"
#include "model/ChannelAutoSaveInfo.h"
#include "model/ZTControlVertAvgInfo.h"
#include "model/ZTSubRangeCondition.h"
#include "uicore/uiservices.h"
#include "vornbuffer.h"

#include "drevik_loader.h"
#include "engine/IDirectVornBuffer.h"
#include "engine/IDirectZentravBuffer.h"
#include "model/ZTCard.h"
#include "model/ZTCardServices.h"
#include "model/ZTSystemLink.h"
#include "model/ZTTrigger.h"
#include "win/files.h"
#include "win/pages.h"

ZT_IMPLEMENT_DYNCREATE(ZTChannel, ZTObject)

namespace {
// Room set aside for each InputRangeEntry when pages are committed for a table. It must not be
// less than what GetRangeTable writes per entry.
constexpr size_t kEntryBytes = 40;
constexpr uint32_t kModeBits[4] = {1, 2, 4, 8};
// How long ResetData waits for a buffer that is being filled.
constexpr uint32_t kResetLockMs = 200;
// One try of TryLockAndGetInfo.
constexpr uint32_t kTryLockMs = 200;

constexpr zt::ui::StringId kStringNoMemory{450};
constexpr zt::ui::StringId kStringUnitless{33108};
constexpr const char* kNoMemoryText = "There is not enough memory to run this application.\nTry to exit other "
                                      "applications or increase the amount of the virtual memory.";

// The string table is asked first and the given text is used when it has no such entry, so a
// message box is not left blank for a missing resource.
std::string TextOf(zt::ui::StringId id, const char* fallback) { return zt::ui::findString(id).value_or(fallback); }

// Reads whether a channel buffer is moving data from the board; the buffer keeps the flag for
// its subclasses only.
int64_t RoundHalfAwayFromZero(double v) { return static_cast<int64_t>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }
} // namespace

ZTChannelInitError::ZTChannelInitError(int32_t status)
    : std::runtime_error("the board cannot report a channel's modes or input ranges (status " + std::to_string(status) +
                         ")"),
      m_status(status)
{
}

// Runs when the last channel sharing the tables lets go of them. An entry pointer is still null
// when the constructor threw before it had committed pages for that table.
ZTRangeTables::~ZTRangeTables()
{
    for (_InputRangeTable& t : tables)
        if (t.entries)
            zt::win::releasePages(t.entries);
}

// ---- construction ----------------------------------------------------------------------------

ZTChannel::ZTChannel() { InitDefaults(); }

// Hands out 1, 2, 3 and so on; the atomic increment gives two threads different numbers.
uint64_t ZTChannel::NextSerial()
{
    static std::atomic<uint64_t> last{0};
    return ++last;
}

void ZTChannel::InitDefaults()
{
    // The constructing thread becomes the one AssertGuiThread accepts, so a channel has to be
    // built on the user-interface thread.
    m_guiThread = std::this_thread::get_id();
    // Every constructor passes through here, so the object exists for the channel's whole life.
    // StartAutoSave and StopAutoSave count on that and use it without a test.
    m_autoSave = std::make_shared<ChannelAutoSaveInfo>(this);
    m_objectKind = 10;
    m_kind = 0;
    m_boardFed = false;
    m_currentRange = nullptr;
    m_zoom = false;
    m_zoomNumber = -1;
    m_color = 0;
    m_previousColor = 0;
    m_printColor = 0;
    m_name.clear();
    m_fileName.clear();
    // -1 stands for no number yet. GetNumber() then falls back on the board number, and ReadBlock
    // refuses a channel whose board number is below 1.
    m_boardChannelNumber = -1;
    m_channelNumber = -1;
    m_samplesPerRecord = 0;
    m_inputRange = 2000.0;
    m_dataInputRange = 2000.0;
    m_samplePeriod = 1.0;
    m_sampleBits = 1;
    m_sampleOffset = 0;
    m_resolution = 1;
    m_dataInvert = 0;
    m_unitFactor = 1.0;
    m_units = "V";
    m_recordCount = 1;
    m_invert = false;
    m_keptInputRange = 2000;
    m_keptImpedance = 50;
    m_valuesPerPoint = 1;
    m_linkNumber.store(-1);
}

// Built on assert, so the check disappears when NDEBUG is defined.
void ZTChannel::AssertGuiThread() const { assert(std::this_thread::get_id() == m_guiThread); }

ZTChannel::ZTChannel(ZTCard* card, int index)
{
    InitDefaults();
    m_kind = kKindHardware;
    // The index counts from 0 and board channel numbers from 1, as the blocks of the configuration
    // do.
    m_boardChannelNumber = index + 1;
    m_card = card;
    m_system = card->GetSystem();
    m_objectKind = 6;

    const uint32_t handle = card->GetHandle();
    uint32_t modes = 0, size = sizeof modes;
    int32_t rc = DrevikApi().QueryCapability(handle, DREVIK_CAP_MODES, &modes, &size);
    if (rc < 0)
        throw ZTChannelInitError(rc);
    const bool flip = ::IsFlipClockAvailable(handle) != 0;
    // Held by a shared pointer from the start: when a later step throws, ~ZTChannel does not run,
    // yet this local still frees the pages committed so far.
    auto tables = std::make_shared<ZTRangeTables>();
    // One table is made for each mode the board reports, and a second one with the flip clock bit
    // where that clock exists. Modes 3 with a flip clock give four tables.
    for (uint32_t b : kModeBits) {
        if (!(modes & b))
            continue;
        tables->tables.push_back(_InputRangeTable{b, 0, nullptr});
        if (flip)
            tables->tables.push_back(_InputRangeTable{b | ZTCard::kModeFlipClock, 0, nullptr});
    }
    if (!tables->tables.empty()) {
        // The table is fetched in two passes: this call with true obtains the entry counts, the
        // loop commits pages to match, and the later call with false fills them in.
        if ((rc = ::GetRangeTable(handle, tables->tables, true)) < 0)
            throw ZTChannelInitError(rc);
        for (_InputRangeTable& t : tables->tables) {
            // An empty table still gets room for one entry, so a null pointer means that the
            // commit failed and nothing else. A count of 25 asks for 25 * 40 = 1000 bytes.
            t.entries = static_cast<InputRangeEntry*>(zt::win::commitPages(std::max<size_t>(t.count, 1) * kEntryBytes));
            if (!t.entries)
                throw ZTChannelInitError(DREVIK_ERR_MEMORY);
        }
        if ((rc = ::GetRangeTable(handle, tables->tables, false)) < 0)
            throw ZTChannelInitError(rc);
    }
    m_rangeTables = std::move(tables);

    if (IDirectZentravControl* control = card->GetControl()) {
        const ZTBoardConfig& config = control->GetPendingConfig();
        m_sampleBits = static_cast<int32_t>(config.GetSampleBits());
        m_resolution = config.GetSampleResolution();
        m_sampleOffset = config.GetSampleOffset();
        DrevikChannelConfig block{};
        // When the configuration has no block for this channel, the four input settings keep the
        // values they had before.
        if (config.GetChannel(static_cast<uint32_t>(m_boardChannelNumber), block)) {
            m_impedance = static_cast<int32_t>(block.impedance);
            m_coupling = static_cast<int32_t>(block.config & kConfigCouplingMask);
            m_differential = (block.config & kConfigDifferential) != 0;
            m_filter = block.filter != 0;
        }
    }
    m_boardFed = true;

    m_rangeFlags = 0;
    m_currentRange = nullptr;
    m_inputRange = 1000.0;
    // The flags of all entries are merged into m_rangeFlags, while m_currentRange points at the
    // entry whose millivolts match the configured range. That pointer leads into the shared tables
    // and lasts only as long as they do.
    if (const _InputRangeTable* t = CurrentTable()) {
        const uint32_t configured = ConfiguredRange();
        for (uint32_t i = 0; i < t->count; ++i) {
            m_rangeFlags |= t->entries[i].flags;
            if (t->entries[i].millivolts == configured)
                m_currentRange = &t->entries[i];
        }
        // Without a match the range stays at 1000.0 and m_currentRange null, and SetImpedance and
        // SetCoupling then refuse every value.
        if (m_currentRange)
            m_inputRange = m_currentRange->millivolts;
    }

    if (IDirectZentravControl* control = card->GetControl()) {
        std::shared_ptr<IDirectVornBuffer> buffer;
        // The control counts channel buffers from 0, although its configuration blocks are
        // numbered from 1.
        if (control->GetChannelBuffer(static_cast<uint32_t>(index), buffer) == 0 && buffer)
            SetBuffer(std::move(buffer));
    }
}

ZTChannel::ZTChannel(ZTCard* card, int channelNumber, int zoomIndex)
{
    InitDefaults();
    m_kind = kKindZoom;
    m_zoom = true;
    m_zoomNumber = zoomIndex;
    m_boardChannelNumber = channelNumber;
    m_card = card;
    m_system = card->GetSystem();
    m_objectKind = 6;
    m_boardFed = true;
    // Needs m_zoom, m_card and m_boardChannelNumber to be set already: it returns without copying
    // when the channel is not a zoom channel or has no card.
    CopyHardwareSettings();
    // The zoom window reads the same inputs: it shares the first hardware channel's tables, which
    // its copied range entry points into, also while the board has no zoom buffer for it.
    if (const ZTChannel* first = card->GetChannel(0))
        m_rangeTables = first->m_rangeTables;
    IDirectZentravControl* control = card->GetControl();
    if (!control || channelNumber < 1 || zoomIndex < 0)
        return;
    std::shared_ptr<IDirectVornBuffer> buffer =
        control->GetZoomBuffer(static_cast<uint32_t>(channelNumber), static_cast<uint32_t>(zoomIndex));
    // A zoom channel without a buffer keeps its copied settings but takes no channel number.
    if (!buffer)
        return;
    SetBuffer(std::move(buffer));
    if (IDirectZentravBuffer* b = ZentravBuffer())
        b->UpdateNow();
    TakeFirstFreeNumber();
}

ZTChannel::ZTChannel(IZTSystemLink* system, const std::string& path, int firstRecord, int recordCount,
                     int64_t preTrigger, int64_t postTrigger)
    : ZTChannel(DeferBufferLink{}, system, path, firstRecord, recordCount, preTrigger, postTrigger)
{
    // The delegated constructor fills in the channel with the link held back; the buffer gets its
    // channel link only now, when the fields are set. Whoever uses the DeferBufferLink form
    // directly has to call LinkBuffer in the same way.
    LinkBuffer();
}

ZTChannel::ZTChannel(DeferBufferLink, IZTSystemLink* system, const std::string& path, int firstRecord,
                     int recordCount, int64_t preTrigger, int64_t postTrigger)
{
    InitDefaults();
    m_bufferLinkDeferred = true;
    std::string name = path;
    // Quotes come off only as a pair. The length test keeps a name that is a single quote
    // character from counting as both the opening and the closing one.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    // The whole path is kept: a shortened one can name another file.
    m_fileName = name;
    m_system = system;
    m_objectKind = 8;
    m_kind = kKindFile;

    // The buffer takes 32-bit trigger sizes: 5000000000 becomes 2147483647 here instead of
    // wrapping to some unrelated number.
    auto clamp32 = [](int64_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                       std::numeric_limits<int32_t>::max()));
    };
    std::shared_ptr<IDirectZentravBuffer> buffer = IDirectVornBuffer::Create<IDirectZentravBuffer>(
        m_fileName, firstRecord, recordCount, clamp32(preTrigger), clamp32(postTrigger));
    // On this path m_buffer is not set, so UnlinkBuffer could not stop the thread later; it has to
    // be stopped here. The channel remains as an object with no records.
    if (!buffer || !buffer->HasData()) {
        m_recordCount = 0;
        if (buffer)
            buffer->StopThread();
        return;
    }
    SetBuffer(buffer);
    // The units and resolution are read while the shared lock is held, and the unlock at the end
    // of the block must use the same mode.
    if (LockAndGetInfo(kLockShared)) {
        if (!m_sampleData)
            zt::ui::messageBox(TextOf(kStringNoMemory, kNoMemoryText), std::string(), zt::ui::BoxButtons::Ok,
                               zt::ui::BoxIcon::Warning);
        // The data object's resolution replaces the one TakeInfo has just cached. If a call fails,
        // the value from before stays, which for the units means "V" with factor 1.0.
        if (IVornBuffer* data = buffer->GetDataObject()) {
            int32_t resolution = 0;
            if (SUCCEEDED(data->get_Resolution(&resolution)))
                m_resolution = resolution;
            zt::com::Bstr units;
            double factor = 1.0;
            if (SUCCEEDED(data->OutUnits(units.put(), &factor))) {
                m_units = zt::com::bstrToLatin1(units.get());
                m_unitFactor = factor;
            }
        }
        UnlockBuffer(kLockShared);
    }
    TakeFirstFreeNumber();
    buffer->SignalUpdate();
}

ZTChannel::ZTChannel(ZTChannel* source1, IZTSystemLink* system, int opcode, ZTChannel* source2)
{
    InitDefaults();
    m_system = system;
    m_boardFed = (source1 && source1->m_boardFed) || (source2 && source2->m_boardFed);
    m_kind = kKindMath;
    m_mathOpcode = opcode;
    // Opcodes 5 and 6 work on one operand: a second source is dropped, so it counts neither in
    // IsActive nor in DependsOn, and the resolution comes from the first.
    if (opcode == 5 || opcode == 6) {
        source2 = nullptr;
        if (source1)
            m_resolution = source1->m_resolution;
    }
    // An opcode outside the range or a missing first source leaves a math channel without buffer
    // and without sources. HasData then answers false.
    if (opcode < kMathOpcodeFirst || opcode > kMathOpcodeLast || !source1)
        return;
    // The sources are plain pointers that IsActive and DependsOn follow, so a source must stay
    // alive as long as this channel is used.
    m_source1 = source1;
    m_source2 = source2;
    m_objectKind = 10;
    SetBuffer(IDirectVornBuffer::Create<ZTMathBuffer>(source1->m_buffer, source2 ? source2->m_buffer : nullptr,
                                                      opcode));
    // The results of these opcodes are not in the source's units. The text is set after SetBuffer
    // because SetUnits also passes it to the buffer's data object where there is one.
    if (opcode == 5 || opcode == 6 || opcode == 7)
        SetUnits(TextOf(kStringUnitless, "Un"));
    CheckSampleMemory();
}

ZTChannel::ZTChannel(ZTChannel* source, IZTSystemLink* system, const ZTSubRangeCondition& start,
                     const ZTSubRangeCondition& end)
{
    InitDefaults();
    m_system = system;
    m_kind = kKindSubRange;
    // The caller's conditions are copied, so they need not outlive the call, and the buffer is
    // given these copies.
    m_startCondition = std::make_shared<ZTSubRangeCondition>(start);
    m_endCondition = std::make_shared<ZTSubRangeCondition>(end);
    // Without a source the channel exists with its conditions but has no buffer.
    if (!source)
        return;
    m_resolution = source->m_resolution;
    m_units = source->m_units;
    m_unitFactor = source->m_unitFactor;
    m_boardFed = source->m_boardFed;
    m_source1 = source;
    m_objectKind = 12;
    SetBuffer(IDirectVornBuffer::Create<ZTSubBuffer>(source->m_buffer, m_startCondition, m_endCondition));
    CheckSampleMemory();
}

ZTChannel::ZTChannel(ZTChannel* source, IZTSystemLink* system, const ZTControlVertAvgInfo& info)
{
    InitDefaults();
    m_system = system;
    m_kind = kKindAverage;
    if (!source)
        return;
    m_resolution = source->m_resolution;
    m_units = source->m_units;
    m_unitFactor = source->m_unitFactor;
    m_boardFed = source->m_boardFed;
    m_source1 = source;
    m_objectKind = 14;
    SetBuffer(IDirectVornBuffer::Create<ZTAvgBuffer>(source->m_buffer, info));
    CheckSampleMemory();
}

// Looks once at a derived channel's new buffer and warns when it can be locked but offers no
// sample memory. A buffer that has no data yet is passed over without a message.
void ZTChannel::CheckSampleMemory()
{
    if (!HasData() || !LockAndGetInfo(kLockShared))
        return;
    if (!m_sampleData)
        zt::ui::messageBox(TextOf(kStringNoMemory, kNoMemoryText), std::string(), zt::ui::BoxButtons::Ok,
                           zt::ui::BoxIcon::Warning);
    UnlockBuffer(kLockShared);
}

// Takes the lowest number not in use. Without a system the first one counts as free, so the
// channel becomes number 1; when all are taken it keeps -1.
void ZTChannel::TakeFirstFreeNumber()
{
    for (int n = 1; n <= kMaxChannelNumber; ++n)
        if (!m_system || !m_system->IsChannelNumberUsed(n)) {
            SetNumber(n);
            return;
        }
}

void ZTChannel::UnlinkBuffer()
{
    // May be called ahead of the destructor, which calls it again; the flag makes the second call
    // do nothing.
    if (m_bufferUnlinked)
        return;
    m_bufferUnlinked = true;
    // Ends a pause of the worker at once, and a record being written is not counted.
    if (m_autoSave)
        m_autoSave->Finish(ChannelAutoSaveInfo::kStatusDone);
    // The thread is stopped before the links are cleared, so it is not still working for this
    // channel while they go. A zoom channel leaves the thread of its buffer running and only cuts
    // the links.
    if (m_buffer) {
        if (!m_zoom)
            m_buffer->StopThread();
        if (IDirectZentravBuffer* b = ZentravBuffer())
            b->SetChannelLink(nullptr);
        m_buffer->SetChannel(nullptr);
    }
}

ZTChannel::~ZTChannel()
{
    // Comes first, while all members still exist, because the buffer may call back into this
    // object until its links are cleared.
    UnlinkBuffer();
    m_propertyBar.reset();
    m_parameters.clear();
    // A zoom channel only shares its tables; the hardware channel's reference frees them.
    m_rangeTables.reset();
    // A board or zoom channel's buffer belongs to the board control, which keeps its own reference;
    // a derived or file channel's reference is the last one.
    m_buffer.reset();
    m_autoSave.reset();
    m_startCondition.reset();
    m_endCondition.reset();
}

// ---- buffer and data -------------------------------------------------------------------------

void ZTChannel::SetBuffer(std::shared_ptr<IDirectVornBuffer> buffer)
{
    // The buffer given up may live on (a board control keeps its own reference and its worker
    // keeps running): it must stop reporting to this channel, which may go before it does.
    if (m_buffer && m_buffer != buffer) {
        if (IDirectZentravBuffer* b = ZentravBuffer())
            b->SetChannelLink(nullptr);
        m_buffer->SetChannel(nullptr);
    }
    m_buffer = std::move(buffer);
    if (!m_buffer)
        return;
    m_buffer->SetChannel(this);
    // A file channel under construction stops here, and LinkBuffer supplies the second link later.
    // SetChannel above is done in either case.
    if (m_bufferLinkDeferred)
        return;
    if (IDirectZentravBuffer* b = ZentravBuffer())
        b->SetChannelLink(this);
}

void ZTChannel::LinkBuffer()
{
    m_bufferLinkDeferred = false;
    if (IDirectZentravBuffer* b = ZentravBuffer())
        b->SetChannelLink(this);
}

// Gives null both when there is no buffer and when the buffer is of another kind, such as one that
// is not fed from a board or a file, so callers test the result.
IDirectZentravBuffer* ZTChannel::ZentravBuffer() const { return dynamic_cast<IDirectZentravBuffer*>(m_buffer.get()); }

bool ZTChannel::HasData() const { return m_buffer && m_buffer->HasData(); }

bool ZTChannel::HasData(uint32_t timeoutMs) const { return m_buffer && m_buffer->HasData(timeoutMs); }

// Asks the buffer for its description without taking a lock, so the caller has to hold one
// already, as TryLockAndGetInfo does around the same call.
bool ZTChannel::HoldsSamplesLocked() const
{
    ZTBufferInfo info;
    return m_buffer && m_buffer->GetInfo(&info) && info.samplesPerRecord != 0;
}

void ZTChannel::ResetData()
{
    if (m_buffer)
        m_buffer->ResetData(kResetLockMs);
}

// ---- identity --------------------------------------------------------------------------------

bool ZTChannel::SetNumber(int n)
{
    // A refused number leaves the name, the colours and the published copy untouched.
    if (n < 1 || n > kMaxChannelNumber)
        return false;
    m_channelNumber = n;
    char name[16];
    std::snprintf(name, sizeof name, "Ch %02d", n);
    m_name = name;
    // Name and number have both changed by now, so the copy for other threads is renewed before
    // the buffer and the views hear of it.
    PublishLinkIdentity();
    // Display colours repeat after 6 numbers and print colours after 4: channel 7 is named "Ch 07"
    // and takes display colour 0 and print colour 2.
    SetColor(kDisplayColors[(n - 1) % 6], true);
    m_printColor = kPrintColors[(n - 1) % 4];
    if (IDirectZentravBuffer* b = ZentravBuffer())
        b->SetName(m_name);
    if (m_system)
        m_system->UpdateAllViews(ZT_HINT_CHANNEL_RENAMED, this);
    return true;
}

// Settles the number at the first call by taking over the board number. The const overload only
// reads the published number and changes nothing.
int ZTChannel::GetNumber()
{
    if (m_channelNumber == -1) {
        m_channelNumber = m_boardChannelNumber;
        PublishLinkIdentity();
    }
    return m_channelNumber;
}

void ZTChannel::SetColor(uint32_t color, bool notify)
{
    if (IDirectZentravBuffer* b = ZentravBuffer())
        b->SetColor(color);
    m_previousColor = m_color;
    m_color = color;
    // Without notify the colour reaches the buffer and the fields, but no window is repainted.
    if (!notify)
        return;
    if (m_propertyBar)
        m_propertyBar->UpdateColors();
    IZTSystemLink* system = m_card ? m_card->GetSystem() : m_system;
    if (system)
        system->UpdateAllViews(ZT_HINT_COLOR_CHANGED, this);
}

void ZTChannel::AddParameter(int32_t id) { m_parameters.push_back(std::make_unique<ZTParameter>(id)); }

void ZTChannel::SetPropertyBar(std::unique_ptr<IZTChannelPropertyBar> bar) { m_propertyBar = std::move(bar); }

// ---- range tables ----------------------------------------------------------------------------

bool ZTChannel::HasSeveralRanges() const
{
    // Looks through the tables of all modes, so it can be true although the current mode offers a
    // single range.
    if (!m_rangeTables)
        return false;
    for (const _InputRangeTable& t : m_rangeTables->tables)
        if (t.count > 1)
            return true;
    return false;
}

// Answers 0 also when no table matches the card's mode. CurrentTable therefore checks the index
// against the list once more, since 0 lies outside an empty one.
int ZTChannel::GetRangeTableIndex() const
{
    if (!m_card || !m_rangeTables)
        return 0;
    const uint32_t mode = m_card->GetMode() & ZTCard::kModeMask;
    for (size_t i = 0; i < m_rangeTables->tables.size(); ++i)
        if (m_rangeTables->tables[i].mode == mode)
            return static_cast<int>(i);
    return 0;
}

// Only the four low bits of the argument take part in the comparison: 0x12 looks for the table of
// mode 2.
int ZTChannel::FindRangeTableIndex(uint32_t mode) const
{
    if (!m_rangeTables)
        return 0;
    for (size_t i = 0; i < m_rangeTables->tables.size(); ++i)
        if (m_rangeTables->tables[i].mode == (mode & 0xF))
            return static_cast<int>(i);
    return 0;
}

const _InputRangeTable* ZTChannel::CurrentTable() const
{
    if (!m_rangeTables)
        return nullptr;
    const size_t i = static_cast<size_t>(GetRangeTableIndex());
    return i < m_rangeTables->tables.size() ? &m_rangeTables->tables[i] : nullptr;
}

// ---- the channel block ------------------------------------------------------------------------

namespace {
bool ReadBlock(const ZTCard* card, int32_t number, DrevikChannelConfig& out)
{
    // The four readers below turn a false answer into 0. The number is tested before the cast, as
    // -1 would otherwise become 4294967295.
    return card && card->GetControl() && number >= 1 &&
           card->GetControl()->GetPendingConfig().GetChannel(static_cast<uint32_t>(number), out);
}
} // namespace

// Goes to the pending configuration at each call and not to a cached field, so the setters compare
// with what will really be sent.
uint32_t ZTChannel::ConfigWord() const
{
    DrevikChannelConfig b{};
    return ReadBlock(m_card, m_boardChannelNumber, b) ? b.config : 0;
}

uint32_t ZTChannel::ConfiguredRange() const
{
    DrevikChannelConfig b{};
    return ReadBlock(m_card, m_boardChannelNumber, b) ? b.rangeMv : 0;
}

uint32_t ZTChannel::ConfiguredImpedance() const
{
    DrevikChannelConfig b{};
    return ReadBlock(m_card, m_boardChannelNumber, b) ? b.impedance : 0;
}

uint32_t ZTChannel::ConfiguredFilter() const
{
    DrevikChannelConfig b{};
    return ReadBlock(m_card, m_boardChannelNumber, b) ? b.filter : 0;
}

// ---- input settings --------------------------------------------------------------------------

bool ZTChannel::SetRangeIndex(int index)
{
    if (!m_card || !m_card->GetControl())
        return false;
    const _InputRangeTable* t = CurrentTable();
    if (!t || t->count == 0)
        return false; // nothing to select
    // An index outside the table selects the nearest end: with 5 entries, 9 becomes 4 and -3
    // becomes 0.
    index = std::clamp(index, 0, static_cast<int>(t->count) - 1);
    const InputRangeEntry& entry = t->entries[index];
    // Choosing the range already configured succeeds without writing the configuration or
    // refreshing the trigger page.
    if (entry.millivolts != ConfiguredRange()) {
        m_card->GetControl()->GetPendingConfig().SetChannelRange(static_cast<uint32_t>(m_boardChannelNumber), entry.millivolts);
        m_inputRange = entry.millivolts;
        m_currentRange = &entry;
        PublishLinkIdentity();
        // The page shows the trigger level of its source, so it has to be read again when that
        // source's range changes. Only the first engine is looked at here.
        ZTTrigger* first = m_card->GetTrigger(0);
        if (first && m_card->GetTriggerSource(first).channel == this)
            if (IZTTriggerSourcePage* page = first->GetSourcePage())
                page->UpdateLevel();
    }
    return true;
}

bool ZTChannel::SetImpedance(int ohms)
{
    if (!m_card || !m_card->GetControl())
        return false;
    // Only the two impedances a range entry can offer reach the board (setup files can hold any
    // number here).
    uint32_t mask = 0;
    if (ohms == 50)
        mask = kFlags50Ohm;
    else if (ohms == 1000000)
        mask = kFlags1MOhm;
    else
        return false;
    // The current range entry decides which impedances are possible, so the range has to be chosen
    // before the impedance.
    if (!m_currentRange || !(m_currentRange->flags & mask))
        return false;
    if (ConfiguredImpedance() != static_cast<uint32_t>(ohms)) {
        m_card->GetControl()->GetPendingConfig().SetChannelImpedance(static_cast<uint32_t>(m_boardChannelNumber),
                                                                     static_cast<uint32_t>(ohms));
    }
    // Set even when the configuration already had the value, so the cached field agrees with it
    // afterwards.
    m_impedance = ohms;
    return true;
}

bool ZTChannel::SetCoupling(int coupling)
{
    if (!m_card || !m_card->GetControl())
        return false;
    uint32_t mask = 0;
    if (coupling == 1)
        mask = kFlagsDc;
    else if (coupling == 2)
        mask = kFlagsAc;
    else
        return false;
    // As with the impedance, the selected range must offer the coupling, and without a selected
    // range both are refused.
    if (!m_currentRange || !(m_currentRange->flags & mask))
        return false;
    // The word also carries the differential and direct ADC bits. Only the coupling bits are
    // exchanged and the rest is written back as read.
    const uint32_t word = ConfigWord();
    if ((word & kConfigCouplingMask) != static_cast<uint32_t>(coupling)) {
        m_card->GetControl()->GetPendingConfig().SetChannelConfigWord(
            static_cast<uint32_t>(m_boardChannelNumber), (word & ~kConfigCouplingMask) | static_cast<uint32_t>(coupling));
    }
    m_coupling = coupling;
    return true;
}

uint32_t ZTChannel::GetCouplingMask() const
{
    if (!m_currentRange)
        return 0;
    const uint32_t flags = m_currentRange->flags;
    // The flags hold separate bits for 50 ohm and for the other impedance. Flags 0x0012 give
    // 0x0010 under 0x5050, so DC at 50 ohm, but 0x0002 under 0x0A0A, so AC otherwise.
    const bool at50 = m_impedance == 50;
    uint32_t mask = 0;
    if (flags & (at50 ? 0x5050u : 0x0505u))
        mask |= kFlagsDc;
    if (flags & (at50 ? 0xA0A0u : 0x0A0Au))
        mask |= kFlagsAc;
    return mask;
}

bool ZTChannel::SetDifferentialInput(bool on)
{
    if (!m_card || !m_card->GetControl())
        return false;
    // Switching on needs one entry of the current table that offers it, not necessarily the
    // selected one. Switching off is not tied to that test.
    if (on) {
        const _InputRangeTable* t = CurrentTable();
        bool offered = false;
        for (uint32_t i = 0; t && i < t->count; ++i)
            offered = offered || (t->entries[i].flags & kFlagsDifferential) != 0;
        if (!offered)
            return false;
    }
    const uint32_t word = ConfigWord();
    // Setting or clearing the one bit leaves the coupling and direct ADC bits as they are.
    const uint32_t next = on ? (word | kConfigDifferential) : (word & ~kConfigDifferential);
    if (next != word)
        m_card->GetControl()->GetPendingConfig().SetChannelConfigWord(static_cast<uint32_t>(m_boardChannelNumber), next);
    m_differential = on;
    return true;
}

bool ZTChannel::SetFilter(bool on)
{
    if (!m_card || !m_card->GetControl())
        return false;
    // A board without the filter refuses only the request to switch it on; off is accepted, so a
    // setup that has it off restores without a failure.
    if (on && !::IsChannelFilterAvailable(m_card->GetHandle()))
        return false;
    if ((ConfiguredFilter() != 0) != on)
        m_card->GetControl()->GetPendingConfig().SetChannelFilter(static_cast<uint32_t>(m_boardChannelNumber), on ? 1 : 0);
    m_filter = on;
    return true;
}

bool ZTChannel::SetDirectAdc(bool on)
{
    if (!m_card || !m_card->GetControl())
        return false;
    ZTBoardConfig& config = m_card->GetControl()->GetPendingConfig();
    const uint32_t n = static_cast<uint32_t>(m_boardChannelNumber);
    const uint32_t word = ConfigWord();
    if (on) {
        if (!m_card->IsDirectAdcAvailable())
            return false;
        if (word & kConfigDirectAdc)
            return true; // already on: the kept settings stay those from before
        // Saved before the bit is set, so that switching off can write back the range and
        // impedance the input had.
        m_keptInputRange = static_cast<int32_t>(ConfiguredRange());
        m_keptImpedance = static_cast<int32_t>(ConfiguredImpedance());
        config.SetChannelConfigWord(n, word | kConfigDirectAdc);
        return true;
    }
    // Switching off what is not on keeps the input's range and impedance.
    if (!(word & kConfigDirectAdc))
        return true;
    // Range and impedance go back before the direct ADC bit is cleared, using the word read at the
    // start with all its other bits.
    config.SetChannelRange(n, static_cast<uint32_t>(m_keptInputRange));
    config.SetChannelImpedance(n, static_cast<uint32_t>(m_keptImpedance));
    m_impedance = m_keptImpedance;
    config.SetChannelConfigWord(n, word & ~kConfigDirectAdc);
    return true;
}

bool ZTChannel::IsDirectAdc() const
{
    return m_card && m_card->IsDirectAdcAvailable() && (ConfigWord() & kConfigDirectAdc) != 0;
}

bool ZTChannel::SetDcOffset(int value)
{
    if (!m_card)
        return false;
    // A board without an adjustable offset still answers true: there is nothing to set, and that
    // is not treated as a failure.
    if (m_card->IsChannelOffsetAvailable())
        m_card->GetControl()->SetChannelDcOffset(static_cast<uint32_t>(m_boardChannelNumber), value);
    return true;
}

int ZTChannel::GetDcOffset() const
{
    if (!m_card || !m_card->IsChannelOffsetAvailable())
        return 0;
    return m_card->GetControl()->GetChannelDcOffset(static_cast<uint32_t>(m_boardChannelNumber));
}

void ZTChannel::SetInvert(bool on)
{
    // The invert call counts channels from 0, while the offset calls above take the board number
    // from 1, hence the - 1 and the test for at least 1.
    if (m_card && m_card->GetControl() && m_boardChannelNumber >= 1)
        m_card->GetControl()->SetChannelInvert(on ? 1u : 0u, static_cast<uint32_t>(m_boardChannelNumber - 1));
    // Also kept without a board. TakeInfo uses it to turn the sign of the offset at the next look
    // at the buffer.
    m_invert = on;
    if (m_propertyBar)
        m_propertyBar->SetInvertCheck(on ? 1 : 0);
}

void ZTChannel::CopyHardwareSettings()
{
    if (!m_zoom || !m_card)
        return;
    const ZTChannel* hw = m_card->GetChannel(m_boardChannelNumber - 1);
    if (!hw)
        return;
    // A snapshot, not a link: later changes on the hardware channel reach the zoom channel only
    // through another call, which CopyHardwareInputSettings can ask for.
    m_sampleBits = hw->m_sampleBits;
    m_sampleOffset = hw->m_sampleOffset;
    m_impedance = hw->m_impedance;
    m_coupling = hw->m_coupling;
    m_differential = hw->m_differential;
    m_filter = hw->m_filter;
    m_currentRange = hw->m_currentRange;
    m_rangeFlags = hw->m_rangeFlags;
    m_inputRange = hw->m_inputRange;
    m_resolution = hw->m_resolution;
    PublishLinkIdentity();
}

bool ZTChannel::SelectRangeByFlags(uint32_t flags)
{
    if (!m_card || !m_card->GetControl())
        return false;
    const _InputRangeTable* t = CurrentTable();
    const uint32_t configured = ConfiguredRange();
    for (uint32_t i = 0; t && i < t->count; ++i)
        if (t->entries[i].millivolts == configured && (t->entries[i].flags & flags))
            return SetRangeIndex(static_cast<int>(i));
    return false;
}

ZTTrigger* ZTChannel::FindTriggerBySource() const
{
    if (!m_card)
        return nullptr;
    // Engines are tried in order, so the lowest index is returned when several use this channel.
    for (int i = 0; i < m_card->GetTriggerCount(); ++i) {
        ZTTrigger* t = m_card->GetTrigger(i);
        if (m_card->GetTriggerSource(t).channel == this)
            return t;
    }
    return nullptr;
}

// ---- cached description ----------------------------------------------------------------------

bool ZTChannel::LockAndGetInfo(int mode)
{
    AssertGuiThread();
    if (!m_buffer)
        return false;
    ZTBufferInfo info;
    // Waits without a time limit. After true the caller holds the lock and must give it back
    // through UnlockBuffer with the same mode; after false there is nothing to unlock.
    if (!m_buffer->LockAndGetInfo(&info, static_cast<uint32_t>(mode), zt::win::INFINITE))
        return false;
    TakeInfo(info);
    return true;
}

void ZTChannel::TakeInfo(const ZTBufferInfo& info)
{
    // Reading and clearing the request in one atomic step means that a request made during the
    // copy is kept for the next call.
    if (m_hardwareSettingsPending.exchange(false))
        CopyHardwareSettings();
    m_resolution = info.resolution;
    m_dataInvert = static_cast<int32_t>(info.invert);
    // An interval of 10000 becomes 1e-8 here.
    m_samplePeriod = static_cast<double>(info.sampleInterval) * 1e-12;
    m_dataInputRange = info.inputRange;
    // On a board channel m_inputRange is the range selected for the input, which may have changed
    // since the capture; the range of the data is in m_dataInputRange. Without a card there is no
    // selection and both are the same.
    if (!m_card)
        m_inputRange = info.inputRange;
    m_triggerIndex = info.triggerIndex;
    m_sampleData = static_cast<int32_t*>(info.sampleData);
    // The fields below keep their earlier values when there are no samples; SpanOf refuses on the
    // null pointer, so these are not used to read data.
    if (!m_sampleData) {
        PublishLinkIdentity();
        return;
    }
    m_sampleBits = info.sampleBits;
    m_sampleOffset = info.sampleOffset;
    m_samplesPerRecord = info.samplesPerRecord;
    m_dcOffset = m_invert ? -info.dcOffset : info.dcOffset;
    m_recordCount = static_cast<int32_t>(info.recordCount);
    m_valuesPerPoint = static_cast<int16_t>(info.multiSampleCount);
    // Uses the same codes as the setters, 1 for DC and 2 for AC, but describes the captured data
    // and not the present input settings.
    m_dataCoupling = (info.impedCoupling & kImpedCouplingAc) ? 2 : 1;
    m_dataImpedance = (info.impedCoupling & kImpedCoupling50Ohm) ? 50 : 1000000;
    PublishLinkIdentity();
}

bool ZTChannel::TryLockAndGetInfo()
{
    AssertGuiThread();
    if (!m_buffer)
        return false;
    const IDirectZentravBuffer* zentrav = ZentravBuffer();
    for (;;) {
        // The time spent tells a refusal from a timeout: a try that ends after 5 ms is below the
        // 100 ms limit and gives up, while one that waited the full 200 ms may go round again.
        const auto start = std::chrono::steady_clock::now();
        if (m_buffer->Lock(IDirectVornBuffer::kLockShared, kTryLockMs)) {
            ZTBufferInfo info;
            // The lock was obtained but there is no description, so it is released here; the
            // caller unlocks only after true.
            if (!m_buffer->GetInfo(&info)) {
                m_buffer->Unlock(IDirectVornBuffer::kLockShared);
                return false;
            }
            TakeInfo(info);
            return true;
        }
        // A lock refused at once (the buffer is stopping) will not come; a buffer that is not a
        // channel buffer never moves board data; a channel buffer gives up while it does, since
        // the reader would wait for the whole transfer.
        if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kTryLockMs / 2) || !zentrav ||
            zentrav->IsTransferRunning())
            return false;
    }
}

void ZTChannel::UnlockBuffer(int mode)
{
    if (m_buffer)
        m_buffer->Unlock(static_cast<uint32_t>(mode));
}

int ZTChannel::GetCurrentRecord() const
{
    IDirectZentravBuffer* b = ZentravBuffer();
    if (!b)
        return 0;
    // Deep memory counts records from 1 and this method from 0, so fetched record 3 is reported as
    // 2 and a value of 0 as -1.
    if (b->IsDeepMemory())
        return static_cast<int>(b->GetLastFetchedRecord()) - 1;
    int32_t record = 0;
    if (IVornBuffer* data = b->GetDataObject())
        data->get_CurrentRecord(&record);
    return record;
}

void ZTChannel::SetCurrentRecord(int record, int flag)
{
    IDirectZentravBuffer* b = ZentravBuffer();
    if (!b)
        return;
    if (b->IsDeepMemory()) {
        // A negative record is ignored in deep memory, where the cast would make a huge number of
        // it. For other buffers it goes to the data object unchanged.
        if (record >= 0)
            b->SelectDeepMemoryRecord(static_cast<uint32_t>(record) + 1, flag != 0);
        return;
    }
    if (IVornBuffer* data = b->GetDataObject())
        data->put_CurrentRecord(record);
}

int ZTChannel::GetTotalRecordCount()
{
    IDirectZentravBuffer* b = ZentravBuffer();
    // A channel without a buffer counts as one record. In deep memory the count is that of the
    // board's memory and not of what is loaded.
    if (!m_buffer)
        return 1;
    if (b && b->IsDeepMemory())
        return static_cast<int>(b->GetDeepMemoryRecordCount());
    return GetRecordCount();
}

int64_t ZTChannel::SampleToValue(int raw) const
{
    AssertGuiThread();
    const int64_t range = static_cast<int64_t>(m_dataInputRange * 500.0);
    // A resolution of 0 has no scale; a negative one (inverted data) turns the sign.
    const int64_t resolution = m_resolution != 0 ? m_resolution : 1;
    // Range 2000 gives 1000000, so raw 4096 at resolution 8192 is 500000, and an offset of 100
    // brings it to 400000 before the unit factor. The product needs 64 bits: raw 4096 alone makes
    // it 4096000000.
    const int64_t value = int64_t{raw} * range / resolution - int64_t{m_dcOffset} * 1000;
    return RoundHalfAwayFromZero(static_cast<double>(value) * m_unitFactor);
}

void ZTChannel::SetUnitFactor(double factor)
{
    m_unitFactor = factor;
    PublishLinkIdentity();
    // InUnits takes text and factor together, so this setter and SetUnits each pass on the pair,
    // with the half that did not change.
    if (IDirectZentravBuffer* b = ZentravBuffer())
        if (IVornBuffer* data = b->GetDataObject())
            data->InUnits(zt::com::bstrFromLatin1(m_units).get(), m_unitFactor);
}

void ZTChannel::SetUnits(const std::string& units)
{
    m_units = units;
    PublishLinkIdentity();
    if (IDirectZentravBuffer* b = ZentravBuffer())
        if (IVornBuffer* data = b->GetDataObject())
            data->InUnits(zt::com::bstrFromLatin1(m_units).get(), m_unitFactor);
}

void ZTChannel::GetComment(std::string* out) const
{
    // Emptied first, so a buffer without a data object or a failing call yields an empty string
    // and not the caller's old text.
    out->clear();
    IDirectZentravBuffer* b = ZentravBuffer();
    IVornBuffer* data = b ? b->GetDataObject() : nullptr;
    zt::com::Bstr comment;
    if (data && SUCCEEDED(data->get_Comment(comment.put())))
        *out = zt::com::bstrToLatin1(comment.get());
}

void ZTChannel::SetComment(const std::string& comment)
{
    IDirectZentravBuffer* b = ZentravBuffer();
    if (IVornBuffer* data = b ? b->GetDataObject() : nullptr)
        data->put_Comment(zt::com::bstrFromLatin1(comment).get());
}

bool ZTChannel::IsDeepMemory() const
{
    const IDirectZentravBuffer* b = ZentravBuffer();
    return m_card && !m_zoom && b && b->IsDeepMemory();
}

// IsDeepMemory has already established that ZentravBuffer() is not null, so the order of the two
// operands matters.
bool ZTChannel::IsDecimated() const { return IsDeepMemory() && ZentravBuffer()->IsDecimated(); }

void ZTChannel::RefreshBuffer()
{
    if (IDirectZentravBuffer* b = ZentravBuffer())
        b->UpdateNow();
}

// ---- sample access ---------------------------------------------------------------------------

bool ZTChannel::SpanOf(int record, int64_t* begin, int64_t* length) const
{
    AssertGuiThread();
    // With a null pointer or no samples the length would be 0, and the callers' clamp to length -
    // 1 would have its limits reversed. A success therefore always means at least one value.
    if (!m_sampleData || record < -1 || m_samplesPerRecord <= 0 || m_recordCount <= 0)
        return false;
    // A record of value pairs holds two values per sample: records follow each other at that
    // stride.
    const int64_t stride = int64_t{std::max<int16_t>(m_valuesPerPoint, 1)} * m_samplesPerRecord;
    // With 2 values per point, 1000 samples and 5 records, record 3 begins at 6000 with length
    // 2000, record 9 is taken as the last one and begins at 8000, and -1 spans all 10000 values.
    if (record == -1) {
        *begin = 0;
        *length = stride * m_recordCount;
    } else {
        *begin = int64_t{std::min(record, m_recordCount - 1)} * stride;
        *length = stride;
    }
    return true;
}

HRESULT ZTChannel::GetMinMax(int record, int64_t first, int64_t last, int* min, int* max)
{
    int64_t begin = 0, length = 0;
    if (!SpanOf(record, &begin, &length))
        return E_FAIL;
    // Both ends are inclusive and pulled into the span: -5 to 99999 on 1000 samples reads 0 to
    // 999, and a range wholly past the end reads the last sample. Reversed ends fail and leave min
    // and max untouched.
    first = std::clamp<int64_t>(first, 0, length - 1);
    last = std::clamp<int64_t>(last, 0, length - 1);
    if (last < first)
        return E_FAIL;
    int32_t lo = 0, hi = 0;
    ZTBlockMinMax(m_sampleData + begin + first, last - first + 1, &lo, &hi);
    *min = lo;
    *max = hi;
    return S_OK;
}

int ZTChannel::GetColumnsMinMax(int record, const int64_t* bounds, int columns, int* min, int* max)
{
    int64_t begin = 0, length = 0;
    // The caller supplies columns + 1 bounds. Column k reads from bounds[k] to bounds[k + 1]
    // inclusive, so with 0, 10, 20 the sample at 10 belongs to both columns.
    if (columns <= 0 || !SpanOf(record, &begin, &length))
        return 0;
    // The spans GetMinMax would read, clamped as it clamps them; the read stops at the first empty one.
    int good = 0;
    int64_t samples = 0;
    for (; good < columns; ++good) {
        const int64_t first = std::clamp<int64_t>(bounds[good], 0, length - 1);
        const int64_t last = std::clamp<int64_t>(bounds[good + 1], 0, length - 1);
        if (last < first)
            break;
        // The total only decides into how many pieces the work is divided; a piece is at least one
        // column, so there are no more pieces than good columns.
        samples += last - first + 1;
    }
    // SpanOf asserts the user-interface thread, so it is called once before the split and the
    // pieces use this pointer directly.
    const int32_t* data = m_sampleData + begin;
    // Each span's first and last sample are worked out again in the piece that reads it: the
    // pieces share nothing but the bounds they read.
    ZTInNumberedPieces(good, std::min<int64_t>(ZTPiecesOf(samples), good), [&](int64_t, int64_t from, int64_t to) {
        for (int64_t k = from; k < to; ++k) {
            const int64_t first = std::clamp<int64_t>(bounds[k], 0, length - 1);
            const int64_t last = std::clamp<int64_t>(bounds[k + 1], 0, length - 1);
            ZTBlockMinMax(data + first, last - first + 1, &min[k], &max[k]);
        }
    });
    // Only the first good entries of min and max have been written; the caller must not read those
    // after them.
    return good;
}

HRESULT ZTChannel::GetMean(int record, int64_t first, int64_t last, int* mean)
{
    int64_t begin = 0, length = 0;
    if (!SpanOf(record, &begin, &length))
        return E_FAIL;
    // Same treatment of the ends as in GetMinMax, so both methods describe the same samples for
    // the same arguments.
    first = std::clamp<int64_t>(first, 0, length - 1);
    last = std::clamp<int64_t>(last, 0, length - 1);
    if (last < first)
        return E_FAIL;
    *mean = ZTBlockMean(m_sampleData + begin + first, last - first + 1);
    return S_OK;
}

// An index outside the record reads the nearest sample and still answers S_OK, unlike SetSample,
// which refuses it.
HRESULT ZTChannel::GetSample(int record, int64_t index, int* value)
{
    int64_t begin = 0, length = 0;
    if (!SpanOf(record, &begin, &length))
        return E_FAIL;
    *value = m_sampleData[begin + std::clamp<int64_t>(index, 0, length - 1)];
    return S_OK;
}

HRESULT ZTChannel::SetSample(int record, int64_t index, int value)
{
    AssertGuiThread();
    // Writing is strict where reading clamps: an index or record pulled into range would change a
    // sample the caller did not name.
    if (!m_sampleData || index < 0 || record < -1 || m_samplesPerRecord <= 0)
        return E_FAIL;
    const int64_t stride = int64_t{std::max<int16_t>(m_valuesPerPoint, 1)} * m_samplesPerRecord;
    int64_t position = index;
    if (record == -1) {
        if (index >= stride * m_recordCount)
            return E_FAIL;
    } else {
        // The index must stay within the record's own stride, since a larger one would land in the
        // next record.
        if (record >= m_recordCount || index >= stride)
            return E_FAIL;
        position += int64_t{record} * stride;
    }
    // 2^(bits-1) in 64 bits: a 32-bit width reaches 2^31, which only the int32 range limits.
    const int bits = std::clamp(m_sampleBits, 1, 63);
    const int64_t m = int64_t{1} << (bits - 1);
    // With 12 bits m is 2048, so 3000 is stored as 2048 and -3000 as -2048.
    int64_t v = std::clamp<int64_t>(value, -m, m);
    v = std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    m_sampleData[position] = static_cast<int32_t>(v);
    return S_OK;
}

// ---- activity and dependencies ---------------------------------------------------------------

bool ZTChannel::IsActive()
{
    // A zoom window reads its board channel: it is active when that channel is (its own number
    // is no input of the board).
    if (m_card && m_zoom) {
        ZTChannel* board = m_card->GetChannel(m_boardChannelNumber - 1);
        // The comparison with this stops an endless recursion should the card return this same
        // channel.
        return board && board != this && board->IsActive();
    }
    if (m_card)
        return m_card->IsChannelInMode(this);
    if (!m_fileName.empty())
        return true;
    // A calculated channel is active only while all its sources are, which carries through chains
    // of calculations down to the board or file channels.
    if (m_source1)
        return m_source1->IsActive() && (!m_source2 || m_source2->IsActive());
    return false;
}

// A channel counts as depending on itself. For a calculated channel the search goes down through
// both sources, so an indirect use is found as well.
bool ZTChannel::DependsOn(const ZTChannel* other) const
{
    if (other == this)
        return true;
    if (m_source1 || m_source2) {
        if (m_source1 && (other == m_source1 || m_source1->DependsOn(other)))
            return true;
        return m_source2 && (other == m_source2 || m_source2->DependsOn(other));
    }
    // A zoom channel has no source pointers; its dependence is on the hardware channel with the
    // same board number.
    return m_zoom && other && other->m_card && !other->m_zoom &&
           other->m_boardChannelNumber == m_boardChannelNumber;
}

// ---- channel link ----------------------------------------------------------------------------

void ZTChannel::PublishLinkIdentity()
{
    // Collected before the mutex is taken, so other threads are held up only for the assignments.
    // Has to be called after each change to the name, number, offset, range or units, or they keep
    // seeing the old values.
    ZTChannelSaveValues values = MakeSaveValues();
    std::lock_guard<std::mutex> hold(m_linkMutex);
    m_linkName = m_name;
    m_linkNumber.store(m_channelNumber);
    m_linkSaveValues = std::move(values);
    // The deep-memory state changes with every capture: a worker takes it from its own buffer.
    m_linkSaveValues.deepMemory = false;
}

ZTChannelSaveValues ZTChannel::MakeSaveValues() const
{
    return {m_name, m_dcOffset, m_inputRange, m_unitFactor, m_units, IsDeepMemory()};
}

ZTChannelSaveValues ZTChannel::GetSaveValues() const
{
    std::lock_guard<std::mutex> hold(m_linkMutex);
    return m_linkSaveValues;
}

std::string ZTChannel::GetName() const
{
    std::lock_guard<std::mutex> hold(m_linkMutex);
    return m_linkName;
}

uint32_t ZTChannel::GetNumber() const
{
    // Reads the atomic copy without the mutex. Before a number is set the board number is used,
    // and a channel that has neither reports 0.
    const int32_t n = m_linkNumber.load();
    return static_cast<uint32_t>(n >= 1 ? n : std::max(m_boardChannelNumber, 0));
}

// The worker must not touch the user-interface fields: the zoom channel takes its hardware
// channel's settings on the user-interface thread, at its next look at the buffer.
void ZTChannel::CopyHardwareInputSettings() { m_hardwareSettingsPending.store(true); }

bool ZTChannel::IsAutoSaving() const { return m_autoSave && m_autoSave->IsActive(); }

void ZTChannel::PostAutoSaveStatus(int status)
{
    if (m_autoSave)
        m_autoSave->PostStatus(status);
}

bool ZTChannel::TakeAutoSaveRecord(ZTAutoSaveRecord* record)
{
    ChannelAutoSaveInfo::Record taken;
    // False means that there is nothing to write now, and the caller's record keeps its old path
    // and generation.
    if (!m_autoSave || !m_autoSave->TakeRecord(&taken, record->capture))
        return false;
    record->path = std::move(taken.path);
    // The caller hands this number back in ReportAutoSaveRecord, so the result can be matched with
    // the run that issued the record.
    record->generation = taken.generation;
    record->pauses = taken.pauses;
    // Taken from the published copy and not from the live fields, because this runs on the writing
    // thread.
    record->values = GetSaveValues();
    // The worker writes the record on this thread next; a failure it meets is its own.
    zt::win::clearFileWriteFailure();
    return true;
}

ZTAutoSavePause ZTChannel::ReportAutoSaveRecord(const ZTAutoSaveRecord& record, bool written)
{
    // Returned as constructed when there is no auto-save object or the write failed, so a pause is
    // asked for only after a record that was saved.
    ZTAutoSavePause pause;
    if (!m_autoSave)
        return pause;
    if (!written) {
        // On the thread that wrote: the file and the system's reason when the write itself failed.
        const std::optional<zt::win::FileWriteFailure> failure = zt::win::lastFileWriteFailure();
        m_autoSave->OnRecordFailed(record.generation,
                                   failure ? failure->text() : record.path + ": the record could not be written");
        return pause;
    }
    // The stop event goes along with the length, so the wait can be cut short when the auto-save
    // is finished.
    pause.ms = m_autoSave->OnRecordSaved(record.generation);
    pause.stop = m_autoSave->GetStopEvent();
    return pause;
}

void ZTChannel::StartAutoSave(const ChannelAutoSaveInfo& settings)
{
    ChannelAutoSaveInfo& info = *m_autoSave;
    info.Lock();
    // The settings are assigned into the existing object, which stays the same for anyone who
    // already holds it; the lock covers the copy, the limit and the start as one change.
    info = settings;
    // Short names count with four digits: more records would give names no reader counts.
    if (!info.GetLongFileNames())
        info.SetRecords(std::min(info.GetRecords(), ChannelAutoSaveInfo::kMaxRecords));
    // Without a card there is no capture count to go by, and the start is at 0.
    info.Start(m_card ? m_card->GetAutoSaveFirstCapture() : 0);
    info.Unlock();
}

void ZTChannel::StopAutoSave() { m_autoSave->Finish(ChannelAutoSaveInfo::kStatusDone); }

bool ZTChannel::WaitForAutoSaveWrite(uint32_t ms) const
{
    // Without an auto-save object nothing can be in the middle of a write, so the answer is true
    // at once.
    return !m_autoSave || m_autoSave->WaitUntilNoRecordIsWritten(ms);
}
