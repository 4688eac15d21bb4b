#pragma once
// The tab control inside one object's property bar (a system, a display, a channel), and the page
// selection that all those bars share.
//
// Each tab keeps its caption and, as its item data, the page shown under it. Pages are modeless
// child dialogs whose parent is this control; the control shows and places them but never owns
// them: the bar that made a page deletes it. Tabs are owner-drawn in the application's font.
//
// Selection protocol of an object's bar (call OnSelChanging / OnSelChange from the bar's
// TCN_SELCHANGING / TCN_SELCHANGE handlers, and OnSelChange once after the pages are inserted):
// - changing: the selected tab's page (tab 0 when none is selected) is hidden; the change is allowed;
// - changed: the selected tab's page moves to (2, T + 5), T = tab 0's item height (0 without tabs),
//   keeps its size, is shown and takes the focus.
// Without tabs both do nothing. GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <string>

#include "ui/tabctrl.h"
#include "uicore/ids.h"
#include "uicore/message.h"
#endif

namespace zt::ui {
class Dialog;
}

class ZTPrprtTabCtrl : public zt::ui::TabControl, public zt::ui::MessageTarget {
    Q_OBJECT
public:
    // Asks the page of tab wParam to apply its typed values, as Enter in the page does.
    static constexpr std::uint32_t kApplyPageMsg = zt::ui::msg::App + 12;
    // The item rectangle is moved by this much before the caption is centred in it.
    static constexpr int kTextOffsetX = 1;
    static constexpr int kTextOffsetY = 4;

    // Owner-drawn tabs on top that never take the focus, with no padding.
    explicit ZTPrprtTabCtrl(QWidget* parent = nullptr);
    ~ZTPrprtTabCtrl() override;

    // Inserts tab `index` with the caption as its text (any length) and the page as its data; no
    // image. Returns the tab's index, -1 on failure.
    int InsertPage(int index, const std::string& caption, zt::ui::Dialog* page);
    // The page of tab `index`; null for an index below 0 or not below the tab count.
    zt::ui::Dialog* GetPage(int index) const;

    // Height of tab 0's item rectangle; 0 without tabs.
    int TabRowHeight() const;
    void OnSelChanging();
    void OnSelChange();

    std::intptr_t onMessage(const zt::ui::Message& m) override;

private:
    void DrawItem(const zt::ui::ItemDraw& item);
};
