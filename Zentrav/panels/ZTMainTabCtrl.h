#pragma once
// The owner-drawn tab strip of the property bars: one tab per system, display or channel, each
// with an icon of the application's board and channel list (the next icon while selected) and a
// dark blue caption, bold on the selected tab. The bars give it their image list when they create
// it, so this class never reaches the shell.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <string>

#include "gdi/types.h"
#include "ui/tabctrl.h"
#endif

class ZTMainTabCtrl : public zt::ui::TabControl {
    Q_OBJECT
public:
    // Captions longer than this are cut for drawing (the whole text stays the item's).
    static constexpr std::size_t kDrawnTextLimit = 20;
    // The caption is centred in the tab with its left edge this far right, clear of the icon.
    static constexpr int kTextIndent = 21;
    static constexpr int kImageIndent = 3;
    static constexpr zt::gdi::COLORREF kTextColour = zt::gdi::RGB(0, 0, 170);

    // images: the board and channel icons (not owned; must outlive the control).
    explicit ZTMainTabCtrl(const zt::gdi::ImageList* images, QWidget* parent = nullptr, std::uint32_t style = 0);

    // Inserts a tab with the caption as it is (any length), the item data and the image index.
    // Returns the new tab's index, -1 on failure.
    int InsertTab(int index, std::int64_t itemData, const std::string& text, int image);

private:
    void DrawItem(const zt::ui::ItemDraw& item);
    const zt::gdi::ImageList* images_;
};
