/*
 * Measures and paints a strip of tabs through two callbacks that the constructor hands to the base
 * control. Both cut the caption to kDrawnTextLimit and start from the application's font, so the
 * room reserved for a tab fits what DrawItem later puts there. The font is asked for again on each
 * call, so nothing about it is kept here. The image list is borrowed and may be null; tabs then
 * show text only.
 */
#include "panels/ZTMainTabCtrl.h"

#include "gdi/dc.h"
#include "gdi/imagelist.h"
#include "gdi/objects.h"

#include <algorithm>
#include "views/ZTViewServices.h"

ZTMainTabCtrl::ZTMainTabCtrl(const zt::gdi::ImageList* images, QWidget* parent, std::uint32_t style)
    : zt::ui::TabControl(style, parent), images_(images)
{
    setObjectName("ZTMainTabCtrl");
    setImageList(images_);
    setOwnerDraw([this](const zt::ui::ItemDraw& item) { DrawItem(item); });
    // A tab holds its icon and its caption in bold, as DrawItem draws the selected one.
    setOwnerMeasure([this](int index) {
        std::string text = itemText(index);
        if (text.size() > kDrawnTextLimit)
            text.resize(kDrawnTextLimit);
        zt::gdi::LOGFONT lf = ZTGetViewServices().GetAppLogFont();
        lf.lfWeight = 700;
        zt::gdi::Dc dc;
        if (!dc.CreateIC())
            return QSize();
        zt::gdi::Font font(lf);
        dc.SelectObject(&font);
        const zt::gdi::SIZE extent = dc.GetTextExtent(text);
        // The font is declared after the context and so is destroyed before it; the context must
        // let go of it first.
        dc.DeleteDC();
        int imageHeight = 0;
        if (images_)
            imageHeight = images_->GetImageSize().cy;
        // The caption is centred in the room right of the icon, with a little air at both ends.
        return QSize(kTextIndent + extent.cx + 2 * kImageIndent, std::max<int>(extent.cy, imageHeight));
    });
}

int ZTMainTabCtrl::InsertTab(int index, std::int64_t itemData, const std::string& text, int image)
{
    // Board names come from the driver: the caption is kept whole, whatever its length.
    return insertItem(index, text, image, itemData);
}

void ZTMainTabCtrl::DrawItem(const zt::ui::ItemDraw& item)
{
    zt::gdi::Dc* dc = item.dc;
    if (!dc || item.row < 0)
        return;
    // The rectangle's right and bottom are inclusive: a tab at 0 that is 80 wide has right() 79,
    // and 79 + 1 gives the exclusive edge 80.
    const zt::gdi::RECT rc{item.rect.left(), item.rect.top(), item.rect.right() + 1, item.rect.bottom() + 1};
    zt::gdi::Brush face;
    face.CreateSysColorBrush(zt::gdi::COLOR_BTNFACE);
    dc->FillRect(rc, &face);

    const int image = itemImage(item.row);
    if (images_ && image >= 0)
        images_->Draw(dc, item.selected ? image + 1 : image, zt::gdi::POINT{rc.left + kImageIndent, rc.top},
                      zt::gdi::ILD_TRANSPARENT);

    std::string text = itemText(item.row);
    if (text.empty())
        return;
    if (text.size() > kDrawnTextLimit)
        text.resize(kDrawnTextLimit);
    const zt::gdi::COLORREF oldText = dc->SetTextColor(kTextColour);
    const zt::gdi::COLORREF oldBk = dc->SetBkColor(zt::gdi::GetSysColor(zt::gdi::COLOR_BTNFACE));
    zt::gdi::LOGFONT lf = ZTGetViewServices().GetAppLogFont();
    if (item.selected)
        lf.lfWeight = 700;
    zt::gdi::Font font(lf);
    const zt::gdi::Font* oldFont = dc->SelectObject(&font);
    zt::gdi::RECT textRect = rc;
    // A bold caption 60 wide was measured as 21 + 60 + 6 = 87, which leaves 66 here: 3 free at
    // either end once centred.
    textRect.left += kTextIndent;
    dc->DrawText(text, &textRect, zt::gdi::DT_CENTER | zt::gdi::DT_SINGLELINE);
    // The local font dies with this call while the context belongs to the caller, so the old font
    // goes back in first.
    if (oldFont)
        dc->SelectObject(oldFont);
    dc->SetTextColor(oldText);
    dc->SetBkColor(oldBk);
}
