#pragma once
// The base of every page of the property bars: a child dialog from a template that writes what
// the operator does into the model at once.
//
// - The page's font is the application's font (IZTViewServices::GetAppLogFont), set before
//   OnInitPage runs.
// - Typed values are applied by onOK, which runs OnApply and then clears the "typed, not applied"
//   underline of every ZTSmartEdit on the page. onOK is reached by Enter in the page, by a
//   ZTSmartEdit losing the focus and by ZTPrprtTabCtrl::kApplyPageMsg to the page's tab control.
//   It never closes the page; Esc (onCancel) does nothing.
// - F1 keeps the kit's help topic: 0x20000 + the template id.
// GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>

#include "gdi/objects.h"
#include "ui/dialog.h"
#endif

#include <QFont>

class ZTPropertyPage : public zt::ui::Dialog {
    Q_OBJECT
public:
    explicit ZTPropertyPage(std::uint32_t templateId, QWidget* parent = nullptr);
    ~ZTPropertyPage() override;

    // Builds the page (hidden) as a child of `parent`; false when it cannot be made.
    bool CreatePage(QWidget* parent);

    void onOK() override;
    void onCancel() override {}

    // A Qt font for a LOGFONT of the drawing layer.
    static QFont QtFont(const zt::gdi::LOGFONT& lf);

protected:
    // Applies the values typed into the page's edits; the standard page has none.
    virtual void OnApply() {}
    // After the controls exist and the application's font is set.
    virtual bool OnInitPage() { return true; }

private:
    bool onInitDialog() final;
};
