#pragma once
// The "Parameter" tab of the New dialog: a tree of systems, their displays and the channels they
// show on the left, and on the right the "One Channel" page (ZTDialogNewParameter1) that edits
// the waveform measurements of the channel selected in the tree: which of the range's
// measurements are checked (shown in the watch tree), how the range finds its reference levels
// and the three levels in percent. Changes go into the data objects at once; Cancel takes back
// the check-box changes made in the page, OK rebuilds the watch tree. GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include "panels/ZTDialogNew.h"
#endif

namespace zt::ui {
class TreeCtrl;
}
class ZTDialogNewParameter1;

class ZTDialogNewParameter : public zt::ui::Dialog, public ZTNewDialogTab {
    Q_OBJECT
public:
    static constexpr std::uint32_t IDD = 303;
    static constexpr std::uint32_t kTree = 1125;
    static constexpr std::uint32_t kHelpContext = 131375;

    ZTDialogNewParameter(ZTDialogNew* owner, const zt::gdi::ImageList* treeImages, QWidget* parent = nullptr);
    ~ZTDialogNewParameter() override;

    zt::ui::TreeCtrl* Tree() const { return tree_; }
    ZTDialogNewParameter1* OneChannel() const { return page_; }
    zt::ui::TabWindow* Tabs() const { return tabs_; }

    // The New dialog's OK (the page's OK) and its cancel (the page's cancel, once).
    ZTNewResult RunOK() override;
    void RunCancel() override;
    void onOK() override;
    void onCancel() override;

protected:
    void bindControls() override;
    bool onInitDialog() override;

private:
    void OnSelChanged();

    ZTDialogNew* owner_;
    const zt::gdi::ImageList* treeImages_;
    zt::ui::TreeCtrl* tree_ = nullptr;
    zt::ui::TabWindow* tabs_ = nullptr;
    ZTDialogNewParameter1* page_ = nullptr;
    bool cancelling_ = false;
};
