#pragma once
// The control's property page: one "Grid" check box bound to GridVisible.
#include "vistrel.h" // first: it includes the dispatch adapter

#include <QPointer>

#include <memory>
#include <vector>

namespace zt::ui {
class Dialog;
}

namespace zt::vistrel {

class VistrelPropPage final : public zt::com::Object<VistrelPropPage, IVistrelPropertyPage> {
public:
    VistrelPropPage();
    ~VistrelPropPage() override;

    HRESULT SetObjects(std::uint32_t count, IUnknown** objects) override;
    HRESULT Activate(QWidget* parent, QWidget** ppPage) override;
    HRESULT Deactivate() override;
    HRESULT IsPageDirty() override;
    HRESULT Apply() override;

    zt::ui::Dialog* page() const;

private:
    std::vector<ComPtr<_DVistrel>> objects_;
    QPointer<QWidget> dialog_;
    int shown_ = 0; // the check state the page was filled with
};

} // namespace zt::vistrel
