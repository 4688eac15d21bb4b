/*
 * Carries the grid setting between a check box and a set of controls. SetObjects collects the
 * controls, Activate builds the dialog and fills it from the first of them, IsPageDirty compares
 * the box with the state last shown, and Apply writes it to all of them. Objects have to be set
 * before Activate, or the box starts unchecked.
 */
#include "proppage.h"

#include "resources.h"

#include "ui/dialog.h"

namespace zt::vistrel {

VistrelPropPage::VistrelPropPage() = default;

// The QPointer reads null once a parent widget has destroyed the dialog, so this cannot delete it
// twice.
VistrelPropPage::~VistrelPropPage() { delete dialog_.data(); }

zt::ui::Dialog* VistrelPropPage::page() const { return static_cast<zt::ui::Dialog*>(dialog_.data()); }

HRESULT VistrelPropPage::SetObjects(std::uint32_t count, IUnknown** objects)
{
    if (count && !objects)
        return E_POINTER;
    objects_.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        // Objects without the control's interface are skipped without an error, so the list may
        // end up shorter than count.
        ComPtr<_DVistrel> c;
        if (objects[i] && SUCCEEDED(objects[i]->QueryInterface(DIID__DVistrel, c.putVoid())) && c)
            objects_.push_back(std::move(c));
    }
    return S_OK;
}

HRESULT VistrelPropPage::Activate(QWidget* parent, QWidget** ppPage)
{
    registerResources();
    if (!dialog_) {
        auto* dlg = new zt::ui::Dialog(kIddPropPage, parent);
        if (!dlg->create()) {
            delete dlg;
            return E_FAIL;
        }
        dialog_ = dlg;
    }
    bool grid = false;
    if (!objects_.empty())
        objects_.front()->get_GridVisible(&grid);
    shown_ = grid ? 1 : 0;
    page()->checkItem(zt::ui::ControlId{kIdcGrid}, shown_);
    if (ppPage)
        *ppPage = dialog_;
    return S_OK;
}

HRESULT VistrelPropPage::Deactivate()
{
    delete dialog_.data();
    dialog_ = nullptr;
    return S_OK;
}

HRESULT VistrelPropPage::IsPageDirty()
{
    if (!dialog_)
        return S_FALSE;
    return page()->isItemChecked(zt::ui::ControlId{kIdcGrid}) != shown_ ? S_OK : S_FALSE;
}

HRESULT VistrelPropPage::Apply()
{
    if (!dialog_)
        return E_UNEXPECTED;
    const int checked = page()->isItemChecked(zt::ui::ControlId{kIdcGrid});
    HRESULT result = S_OK;
    for (auto& c : objects_) {
        HRESULT h = c->put_GridVisible(checked != 0);
        if (FAILED(h))
            result = h;
    }
    // One failed control leaves shown_ as it was, so a changed box stays dirty and Apply can be
    // repeated.
    if (SUCCEEDED(result))
        shown_ = checked;
    return result;
}

} // namespace zt::vistrel
