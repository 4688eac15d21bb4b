/*
 * Shows one page at a time under a row of owner-drawn tabs. InsertPage stores the page's address
 * as the tab's item data and GetPage turns it back into a pointer; selection changes and the apply
 * message both find their page that way. OnSelChanging has to run while the old tab is still
 * current and OnSelChange once the new one is, because both ask getCurSel.
 */
#include "panels/ZTPrprtTabCtrl.h"

#include "gdi/dc.h"
#include "gdi/objects.h"
#include "ui/dialog.h"
#include "views/ZTViewServices.h"

ZTPrprtTabCtrl::ZTPrprtTabCtrl(QWidget* parent)
    : zt::ui::TabControl(zt::ui::cs::TcsOwnerDrawFixed, parent)
{
    setObjectName("ZTPrprtTabCtrl");
    setPadding(QSize(0, 0));
    setOwnerDraw([this](const zt::ui::ItemDraw& item) { DrawItem(item); });
    // A tab holds its caption as DrawItem places it, in the font it draws with.
    setOwnerMeasure([this](int index) {
        const zt::gdi::LOGFONT lf = ZTGetViewServices().GetAppLogFont();
        zt::gdi::Dc dc;
        if (lf.faceName().empty() || !dc.CreateIC())
            return QSize();
        zt::gdi::Font font(lf);
        dc.SelectObject(&font);
        const zt::gdi::SIZE extent = dc.GetTextExtent(itemText(index));
        dc.DeleteDC();
        // A caption 50 wide and 14 high gives 60 by 22. Centred and then shifted by (1, 4), it
        // keeps 6 free on the left and 4 on the right, and its lower edge just reaches the tab's.
        return QSize(extent.cx + 2 * (kTextOffsetX + 4), extent.cy + 2 * kTextOffsetY);
    });
}

ZTPrprtTabCtrl::~ZTPrprtTabCtrl() { releaseHandle(); }

int ZTPrprtTabCtrl::InsertPage(int index, const std::string& caption, zt::ui::Dialog* page)
{
    // The image index -1 means no icon. A null page is stored as 0 and comes back from GetPage as
    // null, which the callers check.
    return insertItem(index, caption, -1, static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(page)));
}

zt::ui::Dialog* ZTPrprtTabCtrl::GetPage(int index) const
{
    if (index < 0 || index >= getItemCount())
        return nullptr;
    return reinterpret_cast<zt::ui::Dialog*>(static_cast<std::intptr_t>(getItemData(index)));
}

int ZTPrprtTabCtrl::TabRowHeight() const { return getItemCount() > 0 ? itemRect(0).height() : 0; }

void ZTPrprtTabCtrl::OnSelChanging()
{
    const int sel = getCurSel();
    if (zt::ui::Dialog* page = GetPage(sel < 0 ? 0 : sel))
        page->hide();
}

void ZTPrprtTabCtrl::OnSelChange()
{
    zt::ui::Dialog* page = GetPage(getCurSel());
    if (!page)
        return;
    page->move(2, TabRowHeight() + 5);
    page->show();
    page->setFocus(Qt::OtherFocusReason);
}

std::intptr_t ZTPrprtTabCtrl::onMessage(const zt::ui::Message& m)
{
    if (m.msg != kApplyPageMsg)
        return zt::ui::MessageTarget::onMessage(m);
    // The page gets an ordinary OK command, so its own handling decides what applying means. An
    // index without a page is ignored and still answers 0.
    if (zt::ui::Dialog* page = GetPage(static_cast<int>(m.wParam)))
        zt::ui::send(page->handle(), zt::ui::msg::Command, zt::ui::makeCommandWParam(zt::ui::kIdOk, 0), 0);
    return 0;
}

void ZTPrprtTabCtrl::DrawItem(const zt::ui::ItemDraw& item)
{
    zt::gdi::Dc* dc = item.dc;
    if (!dc || item.row < 0)
        return;
    const zt::gdi::LOGFONT lf = ZTGetViewServices().GetAppLogFont();
    if (lf.faceName().empty())
        return;
    const std::string text = itemText(item.row);
    // The rectangle is moved, not shrunk: a 60 by 24 tab at the origin becomes (1, 4) to (61, 28).
    zt::gdi::RECT rc{item.rect.left() + kTextOffsetX, item.rect.top() + kTextOffsetY,
                     item.rect.right() + 1 + kTextOffsetX, item.rect.bottom() + 1 + kTextOffsetY};
    zt::gdi::Font font(lf);
    const zt::gdi::Font* oldFont = dc->SelectObject(&font);
    const zt::gdi::COLORREF oldText = dc->SetTextColor(zt::gdi::GetSysColor(zt::gdi::COLOR_BTNTEXT));
    // Transparent mode keeps the text from painting a background box over the tab. The mode,
    // colour and font are put back below because the context is the caller's.
    const int oldMode = dc->SetBkMode(zt::gdi::TRANSPARENT);
    dc->DrawText(text, &rc, zt::gdi::DT_CENTER | zt::gdi::DT_VCENTER | zt::gdi::DT_SINGLELINE);
    dc->SetBkMode(oldMode);
    dc->SetTextColor(oldText);
    if (oldFont)
        dc->SelectObject(oldFont);
}
