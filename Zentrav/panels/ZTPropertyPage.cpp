#include "panels/ZTPropertyPage.h"

#include <cstdlib>

#include "gdi/text.h"
#include "panels/ZTSmartControls.h"
#include "views/ZTViewServices.h"

ZTPropertyPage::ZTPropertyPage(std::uint32_t templateId, QWidget* parent) : zt::ui::Dialog(templateId, parent) {}

ZTPropertyPage::~ZTPropertyPage() { releaseHandle(); }

bool ZTPropertyPage::CreatePage(QWidget* parent)
{
    if (parent)
        setParent(parent);
    if (!isChildDialog())
        setWindowFlags(Qt::Widget);
    if (!create())
        return false;
    // Hidden until its tab is chosen, also once the bar around it is shown.
    hide();
    return true;
}

QFont ZTPropertyPage::QtFont(const zt::gdi::LOGFONT& lf)
{
    // A positive height is the cell's (ascent + descent), as the drawing layer reads it: the
    // controls then draw in the size the page's own painting uses.
    QFont font = ZTQFontFromLogFont(lf);
    font.setBold(lf.lfWeight >= 600);
    return font;
}

bool ZTPropertyPage::onInitDialog()
{
    const zt::gdi::LOGFONT lf = ZTGetViewServices().GetAppLogFont();
    if (!lf.faceName().empty())
        setFont(QtFont(lf));
    return OnInitPage();
}

void ZTPropertyPage::onOK()
{
    OnApply();
    for (ZTSmartEdit* edit : findChildren<ZTSmartEdit*>())
        edit->MarkModified(false);
}
