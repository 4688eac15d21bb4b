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
    // 8-bit text; wrapped at the maximum width (0: no limit).
    void setTipText(const std::string& text);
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
    // The tip for `owner`; null (and the user told "Couldn't create the tooltip control.") when it
    // cannot be made, and the owner then goes without tips.
    static std::unique_ptr<TrackingToolTip> create(QWidget* owner);
    // Test hook: the next `n` creations fail.
    static void failNextCreations(int n = 1);

    ~TrackingToolTip();

    void activate(bool on);
    bool isActive() const { return active_; }
    void trackPosition(QPoint globalPos);
    void setText(const std::string& text);
    void setMaxTipWidth(int width) { tip_->setMaxTipWidth(width); }
    void setTipBkColor(std::uint32_t colour) { tip_->setTipBkColor(colour); }
    void setFont(const QFont& font);
    TipWindow* window() const { return tip_.get(); }

private:
    explicit TrackingToolTip(QWidget* owner);
    std::unique_ptr<TipWindow> tip_;
    QPoint pos_;
    bool active_ = false;
};

} // namespace zt::ui
