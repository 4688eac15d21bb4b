// The spectrum view's settings node.
#include "views/ZTAxView.h"

#include <cstdio>

#include "model/SettingValue.h"
#include "model/ZTSettingRead.h"

namespace {

std::string ViewNodeName(int index)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "FFT View %02d", index);
    return buf;
}

} // namespace

void ZTAxView::SaveSettings(int index, ZTCompositeSettingValue* parent)
{
    auto* node = new ZTCompositeSettingValue(ViewNodeName(index), parent);
    const uint32_t persist = static_cast<uint32_t>(m_persistenceTime);
    (new ZTUIntSettingValue(node, "Persist"))->SetUInt(&persist);
}

void ZTAxView::BuildSettingsTemplate(ZTCompositeSettingValue* parent, int index)
{
    auto* node = new ZTCompositeSettingValue(ViewNodeName(index), parent);
    new ZTUIntSettingValue(node, "Persist");
}

int ZTAxView::GetStoredViewCount(ZTCompositeSettingValue* systemNode)
{
    int count = 0;
    for (int i = 0; i < kMaxStoredViews; ++i)
        if (const ZTCompositeSettingValue* node = ZTFindChildNode(systemNode, ViewNodeName(i)); node && node->IsRestored())
            count = i + 1;
    return count;
}
