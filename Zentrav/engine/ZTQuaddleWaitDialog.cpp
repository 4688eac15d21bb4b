/*
 * Keeps the state of a wait dialog and forwards changes to the presenter that the installed
 * factory returned. The constructors fill caption and text before the factory gets the dialog.
 * Progress and text are stored first and passed on only while the dialog is open and has a
 * presenter. Cancel and the destructor both end in Close, and a caller's loop learns of a cancel
 * through the flag it supplied.
 */
#include "engine/ZTQuaddleWaitDialog.h"

#include <algorithm>
#include <utility>

#include "uicore/uiservices.h"

namespace {

ZTQuaddleWaitDialog::PresenterFactory& Factory()
{
    // Built on first use, so a factory can be installed even during static initialisation.
    static ZTQuaddleWaitDialog::PresenterFactory factory;
    return factory;
}

// The wait texts as the program's string table holds them, for a table that lacks them.
std::string WaitString(uint32_t id)
{
    if (auto text = zt::ui::findString(zt::ui::StringId{id}))
        return *text;
    switch (id) {
    case 59402:
        return "Saving Undecimated Data in Split Files";
    case 59403:
        return "Click 'Cancel' to abort save of remaining files.";
    case 59404:
        return "Saving Undecimated Data";
    case 59405:
        return "Saving split multiple record";
    default:
        return {};
    }
}

bool (*g_pump)() = nullptr;

} // namespace

ZTQuaddleWaitDialog::ZTQuaddleWaitDialog(int* continueFlag, uint32_t captionId, int32_t textId)
    : m_continue(continueFlag), m_caption(WaitString(captionId)),
      m_text(textId == -1 ? std::string() : WaitString(static_cast<uint32_t>(textId)))
{
    // m_presenter is still null while the factory runs, so a SetText from inside it only stores
    // the text.
    if (Factory())
        m_presenter = Factory()(*this);
}

ZTQuaddleWaitDialog::ZTQuaddleWaitDialog(int* continueFlag, const char* caption, const char* text)
    : m_continue(continueFlag), m_caption(caption ? caption : ""), m_text(text ? text : "")
{
    if (Factory())
        m_presenter = Factory()(*this);
}

ZTQuaddleWaitDialog::~ZTQuaddleWaitDialog() { Close(); }

void ZTQuaddleWaitDialog::SetProgress(int percent)
{
    m_progress = std::clamp(percent, 0, 100);
    if (m_open && m_presenter)
        m_presenter->ShowProgress(m_progress);
}

void ZTQuaddleWaitDialog::SetText(const std::string& text)
{
    m_text = text;
    if (m_open && m_presenter)
        m_presenter->ShowText(m_text);
}

void ZTQuaddleWaitDialog::Close()
{
    if (!m_open)
        return;
    // Cleared first, so a Close or Cancel that comes back from the presenter's Close does not call
    // it again.
    m_open = false;
    if (m_presenter)
        m_presenter->Close();
}

void ZTQuaddleWaitDialog::Cancel()
{
    if (m_continue)
        *m_continue = 0;
    Close();
}

bool ZTQuaddleWaitDialog::PumpMessages()
{
    if (g_pump)
        return g_pump();
    zt::ui::UiServices* services = zt::ui::uiServices();
    return services ? services->pumpPendingMessages() : true;
}

void ZTQuaddleWaitDialog::SetPresenterFactory(PresenterFactory factory) { Factory() = std::move(factory); }

void ZTQuaddleWaitDialog::SetPump(bool (*pump)()) { g_pump = pump; }
