#pragma once
// "One Channel", the only page of the New dialog's Parameter tab: the measurements of the channel
// selected in the tab's tree, for the range the channel's data object keeps for the selected
// display. Check boxes, Select All / Deselect All, the reference method and the high, middle and
// low reference levels in percent all write into the range at once. The check-box changes made by
// hand are logged (each measurement with a counted reference and its flag before the change) so
// that Cancel can take them back, newest first, exactly once. GUI thread only.

// The data-object interfaces come before any Qt header: Qt defines "slots" as a keyword.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <utility>
#include <vector>

#include "com/unknown.h"
#include "vornbuffer.h"
#include "vornitems.h"
#include "vornparameters.h"
#include "vornranges.h"
#include "views/ZTSystemsTree.h"
#include "ui/dialog.h"
#endif

class CLabel;
class ZTDialogNewParameter;

class ZTDialogNewParameter1 : public zt::ui::Dialog {
    Q_OBJECT
public:
    static constexpr std::uint32_t IDD = 314;
    static constexpr std::uint32_t kList = 1126;
    static constexpr std::uint32_t kSelectAll = 1123;
    static constexpr std::uint32_t kDeselectAll = 1124;
    static constexpr std::uint32_t kMethod = 1128;
    static constexpr std::uint32_t kHigh = 1132, kHighSpin = 1134;
    static constexpr std::uint32_t kMiddle = 1133, kMiddleSpin = 1067;
    static constexpr std::uint32_t kLow = 1040, kLowSpin = 1070;
    static constexpr std::uint32_t kGroup = 1127, kGroupLabel = 1517;
    static constexpr std::uint32_t kNoData = 1516, kSelectHint = 1370;

    explicit ZTDialogNewParameter1(ZTDialogNewParameter* owner, QWidget* parent = nullptr);
    ~ZTDialogNewParameter1() override;

    // The Parameter tab's tree tells the page of its active tab of a new selection with this
    // message: wParam the selected row's ZTTreeItemData (0 for no row), lParam its parent row's,
    // both by address and valid only while the message is handled (it is sent, never posted).
    static constexpr std::uint32_t kSelectionMessage = zt::ui::msg::App + 11;

    // The tree's selection: which kind of row it is comes from the row's own tag; a display row
    // or a system row shows the no-channel state.
    void SelectRow(const ZTTreeItemData& row, const ZTTreeItemData& parent);
    std::intptr_t onMessage(const zt::ui::Message& m) override;
    bool HasChannel() const { return dataObject_ != nullptr; }
    // Reference levels in percent: rtLowReference (1), rtMiddleReference (2), rtHighReference (3).
    int Level(int refType) const;

    // OK: the watch tree is rebuilt. Cancel of the New dialog: the logged check-box changes are
    // taken back, on the first call only.
    void RunOK();
    void RestoreChanges();
    std::size_t LoggedChanges() const { return log_.size(); }

    void onOK() override;
    void onCancel() override;

protected:
    void bindControls() override;
    bool onInitDialog() override;
    void onHelp() override;

private:
    zt::com::ComPtr<IRange> Range() const;
    zt::com::ComPtr<IVornParameters> Parameters() const;
    void ShowChannelState(bool channel);
    void FillList();
    void ReadRange();
    void OnCheckChange();
    void CheckAll(bool on);
    void OnMethod();
    void StepLevel(int refType, int delta);
    void ReadLevel(int refType);
    void WriteLevel(int refType);
    static std::uint32_t EditOf(int refType);

    ZTDialogNewParameter* owner_;
    zt::ui::CheckListBox* list_ = nullptr;
    zt::ui::ComboBox* method_ = nullptr;
    CLabel* noData_ = nullptr;
    CLabel* hint_ = nullptr;
    int levels_[4] = {0, 10, 50, 90}; // by reference type; index 0 unused
    std::vector<std::pair<zt::com::ComPtr<IVornParameter>, std::int32_t>> log_;
    bool cancelling_ = false;
    zt::com::ComPtr<IVornBuffer> dataObject_;
    std::intptr_t cookie_ = 0;
};
