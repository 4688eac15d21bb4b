#pragma once
// Helpers of the channel-file dialogs' tests: act on a modal dialog of a class once it is up, read
// a control's state by id, and drive the file dialog inside the save and open dialogs.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include "ui/controls.h"
#include "ui/filedialog.h"

namespace sigtest {

// Runs `act` on the first modal dialog of class D; a dialog the action left open is cancelled.
// Returns a flag that tells whether the action ran.
template <class D>
std::shared_ptr<bool> WhenModal(std::function<void(D&)> act)
{
    auto ran = std::make_shared<bool>(false);
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, act, ran] {
        auto* d = dynamic_cast<D*>(QApplication::activeModalWidget());
        if (!d)
            return;
        poll->stop();
        poll->deleteLater();
        *ran = true;
        act(*d);
        if (d->isVisible())
            d->endDialog(zt::ui::kIdCancel);
    });
    poll->start();
    return ran;
}

// A control's state: "V" visible, "E" enabled, "C" checked, each or "-".
inline std::string State(const zt::ui::Dialog& d, std::uint32_t id)
{
    const zt::ui::ControlId c{id};
    return std::string(d.isItemVisibleTo(c) ? "V" : "-") + (d.isItemEnabled(c) ? "E" : "-") +
           (d.isItemChecked(c) ? "C" : "-");
}

// The operator picks the type at `index` of the file dialog's list.
inline void ChooseType(zt::ui::ExtendedFileDialog& d, int index)
{
    auto* types = d.fileDialog()->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(types, nullptr);
    types->setCurrentIndex(index);
    // What the combo box tells when the operator picks an entry.
    emit types->activated(index);
    emit types->textActivated(types->itemText(index));
}

inline std::vector<std::string> TypeTexts(zt::ui::ExtendedFileDialog& d)
{
    std::vector<std::string> out;
    if (auto* types = d.fileDialog()->findChild<QComboBox*>("fileTypeCombo"))
        for (int i = 0; i < types->count(); ++i)
            out.push_back(types->itemText(i).toStdString());
    return out;
}

// Types a name into the file dialog and presses Enter.
inline void Accept(zt::ui::ExtendedFileDialog& d, const std::string& name)
{
    auto* edit = d.fileDialog()->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setText(QString::fromStdString(name));
    d.onOK();
}

// A click on a check box or button of the template.
inline void Click(zt::ui::Dialog& d, std::uint32_t id)
{
    auto* b = qobject_cast<QAbstractButton*>(d.item(id));
    ASSERT_NE(b, nullptr);
    b->click();
}

} // namespace sigtest
