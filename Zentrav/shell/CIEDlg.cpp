/*
 * Builds the modal notice about outdated system components from a template made in code. The
 * constructor makes sure the template is registered, bindControls then fetches the two custom
 * controls, and onInitDialog sets fonts and copies the caller's details into the dialog. The
 * details are read just once, at that point, so a later change to m_strDetails does not show.
 */
#include "shell/CIEDlg.h"

#include <mutex>

#include "gdi/text.h"
#include "panels/ZTPanelControls.h"
#include "shell/ZTShellDialogs.h"
#include "views/ZTViewServices.h"
#include "win/files.h"

namespace {

using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;
namespace ws = zt::ui::ws;

void RegisterTemplate()
{
    // One registration serves every instance. If the lambda throws, the flag stays unset and the
    // next constructor tries again.
    static std::once_flag once;
    std::call_once(once, [] {
        // The link leads to the program's README, installed beside it.
        const std::string readme = ZTReadmePath();
        constexpr std::uint32_t kChild = ws::Visible | ws::Child;
        zt::ui::DialogTemplate t;
        t.id = CIEDlg::IDD;
        t.caption = "System requirements";
        t.dlu = QSize(250, 148);
        t.controls = {
            ControlTemplate{CIEDlg::kMessageId, ControlClass::Custom, "CLabel",
                            "Some of the system DLLs are not of required version.\nThe application will be terminated.",
                            QRect(7, 7, 236, 20), kChild},
            ControlTemplate{ControlId{0xFFFF}, ControlClass::Group, {}, "Details:", QRect(7, 31, 236, 52), kChild},
            ControlTemplate{CIEDlg::kDetailsId, ControlClass::Static, {}, {}, QRect(14, 42, 222, 37), kChild},
            ControlTemplate{ControlId{0xFFFF}, ControlClass::Static, {},
                            "NOTE: System DLLs can be upgraded by installing Microsoft(r) Internet Explorer(r) "
                            "version 4.01 or higher.",
                            QRect(7, 88, 236, 18), kChild},
            ControlTemplate{CIEDlg::kLinkId, ControlClass::Custom, "CHyperLink", readme, QRect(7, 109, 236, 10),
                            kChild | ws::TabStop},
            ControlTemplate{ControlId{zt::ui::kIdOk}, ControlClass::Button, {}, "OK", QRect(100, 127, 50, 14),
                            kChild | ws::TabStop | zt::ui::bs::DefPushButton},
        };
        zt::ui::registerDialogTemplate(std::move(t));
    });
}

} // namespace

// The base gets only the id here; the template is registered before the constructor returns, and
// so before a caller can run the dialog.
CIEDlg::CIEDlg(QWidget* parent) : zt::ui::Dialog(IDD, parent) { RegisterTemplate(); }

void CIEDlg::bindControls()
{
    m_message = bind<CLabel>(kMessageId);
    m_link = bind<CHyperLink>(kLinkId);
}

bool CIEDlg::onInitDialog()
{
    ZTApplyAppFont(*this);
    // Needs the pointer from bindControls, and comes after the application font so that bold is
    // applied on top of it.
    m_message->SetFontBold();
    setItemText(kDetailsId, m_strDetails);
    return true;
}
