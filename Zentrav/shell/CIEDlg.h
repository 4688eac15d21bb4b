#pragma once
// "System requirements" (dialog 446): start-up shows it, modally, when system components are too
// old; the program ends after it. The caller puts the lines naming the components into
// m_strDetails before running it.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <string>

#include "ui/dialog.h"
#endif

class CHyperLink;
class CLabel;

class CIEDlg : public zt::ui::Dialog {
    Q_OBJECT
public:
    static constexpr std::uint32_t IDD = 446;
    static constexpr zt::ui::ControlId kLinkId{1368};
    static constexpr zt::ui::ControlId kMessageId{1369};
    static constexpr zt::ui::ControlId kDetailsId{1370};

    explicit CIEDlg(QWidget* parent = nullptr);

    std::string m_strDetails;

    CLabel* GetMessageLabel() const { return m_message; }
    CHyperLink* GetLink() const { return m_link; }

protected:
    void bindControls() override;
    bool onInitDialog() override;

private:
    CLabel* m_message = nullptr;
    CHyperLink* m_link = nullptr;
};
