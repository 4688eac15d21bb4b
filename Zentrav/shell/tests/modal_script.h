#pragma once
// Answers the modal dialogs a test runs into: a timer hands the active modal widget to the test's
// handler, which acts on it through its controls (and says whether it did).
#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <functional>

#include "ui/dialog.h"

class ModalScript {
public:
    using Handler = std::function<bool(QWidget*)>;
    explicit ModalScript(Handler handler) : handler_(std::move(handler))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // Each dialog once: a new one may come up at the address of the last.
            if (modal && !modal->property("zt-scripted").toBool() && handler_(modal)) {
                modal->setProperty("zt-scripted", true);
                ++handled_;
            }
        });
        timer_.start(10);
    }
    int handled() const { return handled_; }

private:
    Handler handler_;
    QTimer timer_;
    int handled_ = 0;
};

// Clicks a dialog's button (OK, Cancel, Help, a check box) as the mouse would.
inline bool ClickItem(zt::ui::Dialog* dialog, std::uint32_t id)
{
    auto* button = dialog ? dynamic_cast<QAbstractButton*>(dialog->item(id)) : nullptr;
    if (!button)
        return false;
    button->click();
    return true;
}

// A handler that answers each dialog of kind D with OK: for notices a test only has to get past
// (the Deep View notice, say: ModalScript notices(ConfirmWithOk<CDecimationInfoDlg>)).
template <class D>
bool ConfirmWithOk(QWidget* modal)
{
    auto* dialog = dynamic_cast<D*>(modal);
    return dialog && ClickItem(dialog, zt::ui::kIdOk);
}
