#pragma once
// One trigger engine of a board. Its settings live in the card's edited configuration (trigger
// block number index + 1); every operation goes through the card, which validates it. The object
// remembers the source last chosen through it and the source page that shows it.
#include <cstdint>
#include <string>

#include "model/ZTComboList.h"
#include "model/ZTObject.h"

class ZTCard;
class ZTChannel;
class IZTTriggerSourcePage;

// A trigger source: a channel of the card, or the code -1 (external input) or 0 (disabled).
using ZTTriggerSource = ZTItemData;
inline constexpr int64_t kZTTriggerExternal = -1;
inline constexpr int64_t kZTTriggerDisabled = 0;

class ZTTrigger : public ZTObject {
    ZT_DECLARE_DYNAMIC(ZTTrigger)

public:
    ZTTrigger(ZTCard* card, ZTTriggerSource source);
    ~ZTTrigger() override = default;
    ZTTrigger(const ZTTrigger&) = delete;
    ZTTrigger& operator=(const ZTTrigger&) = delete;

    ZTCard* GetCard() const { return m_card; }
    // Remembers the source, then the card's SetTriggerSource.
    bool SetSource(ZTTriggerSource source);
    ZTTriggerSource GetRememberedSource() const { return m_source; }
    bool SetSlope(uint32_t condition);
    bool SetLevel(int percent);
    double GetLevel() const;
    void GetLevelText(std::string* out) const;
    // The level and source of the configuration last committed to the board; 0 for a foreign
    // trigger.
    int32_t GetAppliedLevel() const;
    ZTTriggerSource GetAppliedSource() const;
    // "External", "Disable", or the source channel's name.
    void GetSourceText(std::string* out) const;
    // The channels that may trigger in the current mode, "External" (first engine only, when the
    // board has an external input) and "Disable"; selects the source, or item 0 when none
    // matches, which then becomes the source.
    void FillSourceComboBox(IZTComboList* combo);

    // The page that shows this engine, while its window exists (null: none).
    void SetSourcePage(IZTTriggerSourcePage* page) { m_sourcePage = page; }
    IZTTriggerSourcePage* GetSourcePage() const { return m_sourcePage; }

private:
    ZTCard* m_card;
    ZTTriggerSource m_source;
    IZTTriggerSourcePage* m_sourcePage = nullptr;
};
