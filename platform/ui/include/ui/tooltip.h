#pragma once
// Tool tips. A tip window is frameless, never takes the focus, wraps its text (of any length) at
// a maximum width and takes a background colour and a font. ToolTips gives controls tips whose
// text is asked for (or loaded from the string table) when the tip is about to show.
// TrackingToolTip is the tip a view moves itself: activate, track to a screen point, deactivate.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include "uicore/ids.h"
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#endif

#include <QLabel>
#include <QObject>
#include <QPointer>

namespace zt::ui {

class TipWindow : public QLabel {
    Q_OBJECT
public:
    explicit TipWindow(QWidget* owner = nullptr);
    // 8-bit text; wrapped at the maximum width (0: no limit). In the label font '<' and '>' show
    // as the micro and plus-minus signs.
    void setTipText(const std::string& text);
    void setLabelFont(bool on);
    std::string tipText() const { return text_; }
    void setMaxTipWidth(int width);
    int maxTipWidth() const { return maxWidth_; }
    void setTipBkColor(std::uint32_t colour);
    std::uint32_t tipBkColor() const { return bk_; }
    // Shows the tip with its top-left corner at a screen point.
    void showAt(QPoint globalPos);

private:
    void relayout();
    std::string text_;
    int maxWidth_ = 0;
    std::uint32_t bk_;
};

class ToolTips : public QObject {
    Q_OBJECT
public:
    explicit ToolTips(QObject* parent = nullptr);
    ~ToolTips() override;

    void addTool(QWidget* control, std::function<std::string()> text);
    void addTool(QWidget* control, StringId text);
    void removeTool(QWidget* control);
    void setMaxTipWidth(int width);
    void setEnabled(bool on) { enabled_ = on; if (!on) hide(); }
    TipWindow* window() const { return tip_.get(); }
    QWidget* shownFor() const { return shownFor_; }
    void hide();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    std::map<QObject*, std::function<std::string()>> tools_;
    std::unique_ptr<TipWindow> tip_;
    QPointer<QWidget> shownFor_;
    int maxWidth_ = 0;
    bool enabled_ = true;
};

class TrackingToolTip {
public:
    // The owner's text, asked each time the tip shows or is told to update.
    using TextSource = std::function<std::string()>;

    // The tip for `owner`; null (and the user told "Couldn't create the tooltip control.", caption
    // "Error") when it cannot be made, and the owner then goes without tips. The tip window has no
    // parent, so the owner and the tip may go in either order; once the owner is gone the tip
    // hides and shows nothing.
    static std::unique_ptr<TrackingToolTip> create(QWidget* owner, TextSource text = {});
    // Test hook: the next `n` creations fail.
    static void failNextCreations(int n = 1);

    ~TrackingToolTip();

    // On: the tip shows at the tracked point whenever it has text (asked of the owner now).
    void activate(bool on);
    bool isActive() const { return active_; }
    void trackPosition(QPoint globalPos);
    // Asks the owner's text source again.
    void updateText();
    void setText(const std::string& text);
    void setMaxTipWidth(int width) { tip_->setMaxTipWidth(width); }
    void setTipBkColor(std::uint32_t colour) { tip_->setTipBkColor(colour); }
    // The tip's font; `labelFont` when it is the label font, whose convention the text then follows.
    void setFont(const QFont& font, bool labelFont = false);
    TipWindow* window() const { return tip_.get(); }
    QWidget* owner() const { return owner_; }

private:
    TrackingToolTip(QWidget* owner, TextSource text);
    void showIfActive();
    std::unique_ptr<TipWindow> tip_;
    QPointer<QWidget> owner_;
    TextSource text_;
    QPoint pos_;
    bool active_ = false;
};

} // namespace zt::ui
