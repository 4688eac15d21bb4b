#include "model/ZTChannel.h"

#include <algorithm>
#include <cstdio>

#include "drevik_loader.h"
#include "engine/IDirectVornBuffer.h"
#include "engine/IDirectZentravBuffer.h"
#include "model/ZTCard.h"
#include "model/ZTCardServices.h"
#include "model/ZTSystemLink.h"
#include "model/ZTTrigger.h"
#include "win/pages.h"

ZT_IMPLEMENT_DYNCREATE(ZTChannel, ZTObject)

namespace {
constexpr size_t kEntryBytes = 40;
constexpr uint32_t kModeBits[4] = {1, 2, 4, 8};
// How long ResetData waits for a buffer that is being filled.
constexpr uint32_t kResetLockMs = 200;
} // namespace

ZTChannelInitError::ZTChannelInitError(int32_t status)
    : std::runtime_error("the board cannot report a channel's modes or input ranges (status " + std::to_string(status) +
                         ")"),
      m_status(status)
{
}

ZTRangeTables::~ZTRangeTables()
{
    for (_InputRangeTable& t : tables)
        if (t.entries)
            zt::win::releasePages(t.entries);
}

// ---- construction ----------------------------------------------------------------------------

ZTChannel::ZTChannel() { InitDefaults(); }

void ZTChannel::InitDefaults()
{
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
}

ZTChannel::ZTChannel(ZTCard* card, int index)
{
    InitDefaults();
    m_kind = kKindHardware;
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
    auto tables = std::make_shared<ZTRangeTables>();
    for (uint32_t b : kModeBits) {
        if (!(modes & b))
            continue;
        tables->tables.push_back(_InputRangeTable{b, 0, nullptr});
        if (flip)
            tables->tables.push_back(_InputRangeTable{b | ZTCard::kModeFlipClock, 0, nullptr});
    }
    if (!tables->tables.empty()) {
        if ((rc = ::GetRangeTable(handle, tables->tables, true)) < 0)
            throw ZTChannelInitError(rc);
        for (_InputRangeTable& t : tables->tables) {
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
    if (const _InputRangeTable* t = CurrentTable()) {
        const uint32_t configured = ConfiguredRange();
        for (uint32_t i = 0; i < t->count; ++i) {
            m_rangeFlags |= t->entries[i].flags;
            if (t->entries[i].millivolts == configured)
                m_currentRange = &t->entries[i];
        }
        if (m_currentRange)
            m_inputRange = m_currentRange->millivolts;
    }

    if (IDirectZentravControl* control = card->GetControl()) {
        std::shared_ptr<IDirectVornBuffer> buffer;
        if (control->GetChannelBuffer(static_cast<uint32_t>(index), buffer) == 0 && buffer)
            SetBuffer(std::move(buffer));
    }
}

ZTChannel::~ZTChannel()
{
    m_propertyBar.reset();
    if (m_buffer) {
        if (!m_zoom)
            m_buffer->StopThread();
        m_buffer->SetChannel(nullptr);
    }
    m_parameters.clear();
    m_rangeTables.reset();
    m_buffer.reset();
    m_autoSave.reset();
    m_startCondition.reset();
    m_endCondition.reset();
}

// ---- buffer and data -------------------------------------------------------------------------

void ZTChannel::SetBuffer(std::shared_ptr<IDirectVornBuffer> buffer)
{
    m_buffer = std::move(buffer);
    if (m_buffer)
        m_buffer->SetChannel(this);
}

IDirectZentravBuffer* ZTChannel::ZentravBuffer() const { return dynamic_cast<IDirectZentravBuffer*>(m_buffer.get()); }

bool ZTChannel::HasData() const { return m_buffer && m_buffer->HasData(); }

void ZTChannel::ResetData()
{
    if (m_buffer)
        m_buffer->ResetData(kResetLockMs);
}

// ---- identity --------------------------------------------------------------------------------

bool ZTChannel::SetNumber(int n)
{
    if (n < 1 || n > kMaxChannelNumber)
        return false;
    m_channelNumber = n;
    char name[16];
    std::snprintf(name, sizeof name, "Ch %02d", n);
    m_name = name;
    SetColor(kDisplayColors[(n - 1) % 6], true);
    m_printColor = kPrintColors[(n - 1) % 4];
    if (IDirectZentravBuffer* b = ZentravBuffer())
        b->SetName(m_name);
    if (m_system)
        m_system->UpdateAllViews(ZT_HINT_CHANNEL_RENAMED, this);
    return true;
}

int ZTChannel::GetNumber()
{
    if (m_channelNumber == -1)
        m_channelNumber = m_boardChannelNumber;
    return m_channelNumber;
}

void ZTChannel::SetColor(uint32_t color, bool notify)
{
    if (IDirectZentravBuffer* b = ZentravBuffer())
        b->SetColor(color);
    m_previousColor = m_color;
    m_color = color;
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
    if (!m_rangeTables)
        return false;
    for (const _InputRangeTable& t : m_rangeTables->tables)
        if (t.count > 1)
            return true;
    return false;
}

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
    return card && card->GetControl() && number >= 1 &&
           card->GetControl()->GetPendingConfig().GetChannel(static_cast<uint32_t>(number), out);
}
} // namespace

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
    index = std::clamp(index, 0, static_cast<int>(t->count) - 1);
    const InputRangeEntry& entry = t->entries[index];
    if (entry.millivolts != ConfiguredRange()) {
        m_card->GetControl()->GetPendingConfig().SetChannelRange(static_cast<uint32_t>(m_boardChannelNumber), entry.millivolts);
        m_inputRange = entry.millivolts;
        m_currentRange = &entry;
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
    if (!m_currentRange || !(m_currentRange->flags & mask))
        return false;
    if (ConfiguredImpedance() != static_cast<uint32_t>(ohms)) {
        m_card->GetControl()->GetPendingConfig().SetChannelImpedance(static_cast<uint32_t>(m_boardChannelNumber),
                                                                     static_cast<uint32_t>(ohms));
    }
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
    if (!m_currentRange || !(m_currentRange->flags & mask))
        return false;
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
    if (on) {
        const _InputRangeTable* t = CurrentTable();
        bool offered = false;
        for (uint32_t i = 0; t && i < t->count; ++i)
            offered = offered || (t->entries[i].flags & kFlagsDifferential) != 0;
        if (!offered)
            return false;
    }
    const uint32_t word = ConfigWord();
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
        m_keptInputRange = static_cast<int32_t>(ConfiguredRange());
        m_keptImpedance = static_cast<int32_t>(ConfiguredImpedance());
        config.SetChannelConfigWord(n, word | kConfigDirectAdc);
        return true;
    }
    // Switching off what is not on keeps the input's range and impedance.
    if (!(word & kConfigDirectAdc))
        return true;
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
    if (m_card && m_card->GetControl() && m_boardChannelNumber >= 1)
        m_card->GetControl()->SetChannelInvert(on ? 1u : 0u, static_cast<uint32_t>(m_boardChannelNumber - 1));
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
    for (int i = 0; i < m_card->GetTriggerCount(); ++i) {
        ZTTrigger* t = m_card->GetTrigger(i);
        if (m_card->GetTriggerSource(t).channel == this)
            return t;
    }
    return nullptr;
}
