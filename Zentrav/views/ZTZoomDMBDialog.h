#pragma once
// The two dialogs of Deep View: "Zoom Deep Memory Channels" (template 465), which turns a zoom
// window of the decimated display into zoom channels on a zoom display or edits the sample range
// of one that has a display (the window's band follows the edits live), and the Deep View notice
// (template 484) shown when the program enters or leaves Deep View.
//
// Sample numbers count from the trigger sample and are 64-bit throughout. GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <memory>
#include <string>

#include "engine/ZTZoomCondition.h"
#include "ui/dialog.h"
#endif

class IDirectZentravControl;
class ZTDecDisplay;
class ZTDisplay;
struct ZTZoomWindow;

namespace zt::ui {
class ListView;
class ToolTips;
}

// "Select a channel to zoom or cancel !"
inline constexpr zt::ui::StringId kZTStrSelectZoomChannel{451};
// "Cannot create channel.\nSystem has run out of virtual memory or an empty channel was defined."
inline constexpr zt::ui::StringId kZTStrCannotCreateChannel{33075};
inline constexpr zt::ui::StringId kZTStrEnteringDeepView{113};
inline constexpr zt::ui::StringId kZTStrLeavingDeepView{114};

// The sample range a zoom window may take in the captured record.
struct ZTZoomLimits {
    static constexpr int64_t kMinLength = 256;
    int64_t firstValid = 0;
    int64_t lastValid = -1;
    int64_t minLength = kMinLength;
    int64_t maxLength = 0;
    uint32_t records = 1; // records captured

    // The board's common window and memory limit; without a control, `fallbackMax` is the limit.
    static ZTZoomLimits FromControl(IDirectZentravControl* control, int64_t fallbackMax);
    // Whether a zoom condition (from a setup file) is one the dialog could have made.
    bool Accepts(const ZTZoomCondition& c) const;
};

class ZTDialogZoomDMBChannels : public zt::ui::Dialog {
    Q_OBJECT
public:
    static constexpr std::uint32_t IDD = 465;
    static constexpr std::uint32_t kFirst = 1392, kLast = 1393, kTrigger = 1394, kList = 1477, kListLabel = 1478,
                                   kFirstSpin = 1467, kLastSpin = 1474, kTriggerSpin = 1492, kFirstMin = 1479,
                                   kFirstMax = 1480, kLastMin = 1481, kLastMax = 1482, kTriggerMin = 1494,
                                   kTriggerMax = 1495, kSelected = 1475, kMinLength = 1496, kMaxLength = 1497;

    explicit ZTDialogZoomDMBChannels(ZTDecDisplay* owner, QWidget* parent = nullptr);
    ~ZTDialogZoomDMBChannels() override;

    bool IsEditMode() const { return m_editMode; }
    const ZTZoomLimits& GetLimits() const { return m_limits; }
    zt::ui::ListView* GetList() const { return m_list; }
    // The tool-tip text of a limit field (empty for other controls).
    std::string GetTipText(std::uint32_t id) const;
    zt::ui::ToolTips* GetToolTips() const { return m_tips.get(); }

    void onOK() override;
    void onCancel() override;

protected:
    void bindControls() override;
    bool onInitDialog() override;
    // The limits at opening: the board's (tests give their own).
    virtual ZTZoomLimits ReadLimits() const;

private:
    int64_t Read(std::uint32_t id) const;
    void Write(std::uint32_t id, int64_t value);
    void StepFirst(int delta);
    void StepLast(int delta);
    void StepTrigger(int delta);
    void OnLeaveEdit();
    void UpdateLimits();
    void UpdateZoomWindow();
    void FillList(const ZTDisplay* from);

    ZTDecDisplay* m_owner;
    zt::ui::ListView* m_list = nullptr;
    ZTZoomLimits m_limits;
    bool m_editMode = false;
    double m_savedStart = 0.0;
    double m_savedEnd = 0.0;
    double m_savedTrigger = 0.0;
    ZTDisplay* m_savedDisplay = nullptr;
    std::unique_ptr<zt::ui::ToolTips> m_tips;
};

class CDecimationInfoDlg : public zt::ui::Dialog {
    Q_OBJECT
public:
    static constexpr std::uint32_t IDD = 484;
    static constexpr std::uint32_t kMessage = 1525, kDoNotShow = 1365, kHelp = 57670;
    // Help of the Deep Memory Zoom command.
    static constexpr std::uint32_t kHelpContext = 0x10000 + 33161;

    CDecimationInfoDlg(bool entering, int64_t recordSize, int64_t limit, QWidget* parent = nullptr);
    bool GetShowAgain() const { return m_showAgain; }

protected:
    bool onInitDialog() override;

private:
    bool m_entering;
    int64_t m_recordSize;
    int64_t m_limit;
    bool m_showAgain = true;
};

// Registers templates 465 and 484 and their strings (once).
void ZTRegisterDeepViewResources();
