#pragma once
// The math pane of the New dialog's chooser: a channel computed from one or two channels of the
// active system. The plain pane ("Math channel") adds, subtracts, multiplies or divides two
// channels; the extended pane ("Extended math") integrates or differentiates one channel, or
// correlates or convolves two. Four push-like buttons choose the operation; the second operand's
// list is shown only while the operation takes two channels. The result list offers the free
// channel numbers. GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <memory>

#include "panels/ZTDialogNew.h"
#endif

class ZTChannel;
class ZTChannelsComboBox;
namespace zt::ui {
class ToolTips;
}

class ZTDialogNewChannelMath : public ZTDialogNewPane {
    Q_OBJECT
public:
    static constexpr std::uint32_t IDD = 346;
    static constexpr std::uint32_t kOperand1 = 1087;
    static constexpr std::uint32_t kOperand2 = 1033;
    static constexpr std::uint32_t kOperand2Group = 1249;
    static constexpr std::uint32_t kResult = 1088;
    static constexpr std::uint32_t kButtons[4] = {1137, 1151, 1153, 1155};
    // Help contexts of the plain and the extended pane.
    static constexpr std::uint32_t kHelpPlain = 131418;
    static constexpr std::uint32_t kHelpExtended = 131187;

    ZTDialogNewChannelMath(bool extended, QWidget* parent = nullptr);
    ~ZTDialogNewChannelMath() override;

    // The opcode of button i (0..3) in the plain or the extended column, its tip string and its
    // icon; whether the operation takes one channel.
    static int OpcodeOf(bool extended, int button);
    static zt::ui::StringId TipOf(bool extended, int button);
    static std::uint32_t IconOf(bool extended, int button);

    bool IsExtended() const { return extended_; }
    int Opcode() const { return opcode_; }
    bool SingleOperand() const { return single_; }
    zt::ui::ToolTips* Tips() const { return tips_.get(); }

    ZTNewResult CreateChannel() override;

protected:
    bool onInitDialog() override;
    void bindControls() override;

private:
    void OnButton(int button);
    void OnOperand1();
    void OnOperand2();
    void OnResult();
    void ShowOperand2(bool show);

    int result_ = -1;
    ZTChannel* operand1_ = nullptr;
    ZTChannel* operand2_ = nullptr;
    int opcode_;
    bool extended_;
    bool single_;
    ZTChannelsComboBox* list1_ = nullptr;
    ZTChannelsComboBox* list2_ = nullptr;
    ZTChannelsComboBox* results_ = nullptr;
    std::unique_ptr<zt::ui::ToolTips> tips_;
};
