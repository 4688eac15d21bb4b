/*
 * Passes each trigger setting to the card together with this object, so that the card can tell
 * which engine is meant. Edited values come from the card, while the applied ones come from its
 * control by engine index. The source combo box is built from the current mode and board layout,
 * and filling it can change the source.
 */
#include "model/ZTTrigger.h"

#include <algorithm>

#include "engine/IDirectZentravControl.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/engunits.h"

ZT_IMPLEMENT_DYNAMIC(ZTTrigger, ZTObject)

ZTTrigger::ZTTrigger(ZTCard* card, ZTTriggerSource source) : m_card(card), m_source(source) {}

// The choice is remembered before the card is asked, so it stays remembered even if the card
// returns false.
bool ZTTrigger::SetSource(ZTTriggerSource source)
{
    m_source = source;
    return m_card->SetTriggerSource(this, source);
}

bool ZTTrigger::SetSlope(uint32_t condition) { return m_card->SetTriggerSlope(this, condition); }

bool ZTTrigger::SetLevel(int percent) { return m_card->SetTriggerLevel(percent, this); }

double ZTTrigger::GetLevel() const { return m_card->GetTriggerLevel(this); }

void ZTTrigger::GetLevelText(std::string* out) const { *out = FormatEngineeringValue("%", GetLevel()); }

// An engine the card does not know has a negative index; that case and a missing control both give
// 0, which is also a possible level.
int32_t ZTTrigger::GetAppliedLevel() const
{
    const int index = m_card->GetTriggerIndex(this);
    IDirectZentravControl* control = m_card->GetControl();
    return index >= 0 && control ? control->GetTriggerLevel(static_cast<uint32_t>(index)) : 0;
}

ZTTriggerSource ZTTrigger::GetAppliedSource() const
{
    const int index = m_card->GetTriggerIndex(this);
    IDirectZentravControl* control = m_card->GetControl();
    if (index < 0 || !control)
        return ZTItemData::Code(0);
    const int32_t code = control->GetTriggerSource(static_cast<uint32_t>(index));
    // Positive codes are channel numbers starting at 1, while GetChannel counts from 0: code 3 is
    // channel index 2. If that channel does not exist, the bare code is returned.
    if (code >= 1) {
        ZTChannel* channel = m_card->GetChannel(code - 1);
        return channel ? ZTItemData::Channel(channel) : ZTItemData::Code(code);
    }
    return ZTItemData::Code(code);
}

void ZTTrigger::GetSourceText(std::string* out) const
{
    const ZTTriggerSource source = m_card->GetTriggerSource(this);
    if (source.IsChannel())
        source.channel->GetName(out);
    else if (source.code < 0)
        *out = "External";
    else
        *out = "Disable";
}

void ZTTrigger::FillSourceComboBox(IZTComboList* combo)
{
    combo->ResetContent();
    IDirectZentravControl* control = m_card->GetControl();
    // Without a control the counts are all zero, so no channel is listed.
    const DrevikSystemInfo info = control ? control->GetPendingConfig().GetSystemInfo() : DrevikSystemInfo{};
    const uint32_t step =
        IDirectZentravControl::ComputeChannelIncrement(m_card->GetMode(), info.boards, static_cast<uint32_t>(m_card->GetChannelCount()));
    uint32_t n = info.channels;
    // Only the first board's channels can trigger, unless the engines are shared by all boards.
    if (!m_card->IsTriggerType100Or101() && m_card->GetTriggerType() != TRIGGER_TYPE_SIMPLE)
        n /= std::max<uint32_t>(info.boards, 1);

    const ZTTriggerSource source = m_card->GetTriggerSource(this);
    int selected = -1;
    // With 8 channels on 2 boards and a step of 2, a trigger type that divides leaves n at 4, and
    // numbers 1 and 3 are offered. The lower bound of 1 keeps a step of 0 from looping forever.
    for (uint32_t c = 1; c <= n; c += std::max<uint32_t>(step, 1)) {
        ZTChannel* channel = m_card->GetChannel(static_cast<int>(c) - 1);
        if (!channel)
            continue;
        const int item = combo->AddString(channel->GetName(), ZTItemData::Channel(channel));
        if (source.channel == channel)
            selected = item;
    }
    if (m_card->GetTriggerIndex(this) == 0 && ::GetExtTrigCapsEx(m_card->GetHandle()) != 0) {
        const int item = combo->AddString("External", ZTItemData::Code(kZTTriggerExternal));
        if (!source.IsChannel() && source.code == kZTTriggerExternal)
            selected = item;
    }
    // Added unconditionally, so the list has at least one item and the fallback to item 0 below
    // has something to select.
    const int disable = combo->AddString("Disable", ZTItemData::Code(kZTTriggerDisabled));
    if (!source.IsChannel() && source.code == kZTTriggerDisabled)
        selected = disable;
    // The current source is not on offer, for example a channel the present mode skips. Item 0 is
    // then written to the card as well, so that the setting and the display agree.
    if (selected < 0) {
        selected = 0;
        SetSource(combo->GetItemData(0));
    }
    combo->SetCurSel(selected);
}
