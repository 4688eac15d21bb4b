#pragma once
// Dialog controls on Qt Widgets with the notification rules the pages were written against.
//
// A control reports to the nearest ancestor that is a NotifySink (a dialog or a docking bar) as
// (id, code). What the user does notifies; what code does notifies only where the platform's
// control would: a new edit text sends EN_CHANGE, list-view and tree state changes send their
// change notifications; selection, check, tab and slider position set by code send nothing.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include "ui/dlgtemplate.h"
#include "uicore/ids.h"
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>
#endif

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimeEdit>
#include <QTreeWidget>

namespace zt::gdi {
class Dc;
class ImageList;
}

namespace zt::ui {

class ImageList;

// WM_NOTIFY, for notifications that come as a notify header rather than a command.
inline constexpr std::uint32_t kNotifyMsg = 0x004E;

// Notification codes (the platform's values).
namespace nc {
inline constexpr int BN_CLICKED = 0;
inline constexpr int STN_CLICKED = 0;
inline constexpr int CBN_SELCHANGE = 1;
inline constexpr int CBN_SETFOCUS = 3;
inline constexpr int CBN_KILLFOCUS = 4;
inline constexpr int CBN_EDITCHANGE = 5;
inline constexpr int CBN_SELENDOK = 9;
inline constexpr int LBN_SELCHANGE = 1;
inline constexpr int LBN_DBLCLK = 2;
inline constexpr int CLBN_CHKCHANGE = 40;
inline constexpr int EN_SETFOCUS = 0x100;
inline constexpr int EN_KILLFOCUS = 0x200;
inline constexpr int EN_CHANGE = 0x300;
inline constexpr int NM_CLICK = -2;
inline constexpr int NM_DBLCLK = -3;
inline constexpr int LVN_ITEMCHANGED = -101;
inline constexpr int TVN_SELCHANGED = -402;
inline constexpr int TCN_SELCHANGE = -551;
inline constexpr int TCN_SELCHANGING = -552;
inline constexpr int UDN_DELTAPOS = -722;
} // namespace nc

// List-view item states.
namespace lvis {
inline constexpr std::uint32_t Focused = 0x1;
inline constexpr std::uint32_t Selected = 0x2;
inline constexpr std::uint32_t StateImageMask = 0xF000;
inline constexpr std::uint32_t stateImage(int index) { return std::uint32_t(index) << 12; }
} // namespace lvis

// One notification. Handlers may set `result` where the code has an answer (1 refuses an
// up-down step or a tab change).
struct Notify {
    std::uint32_t msg = msg::Command; // msg::Command, kNotifyMsg, msg::HScroll or msg::VScroll
    ControlId id;
    int code = 0;
    QWidget* control = nullptr;
    int item = -1;            // row, tab or list index where the code has one
    int pos = 0;              // up-down position before the step; slider position
    int delta = 0;            // up-down step
    std::uint32_t oldState = 0, newState = 0; // LVN_ITEMCHANGED
    std::intptr_t result = 0;
};

// Receives the notifications of the controls below it.
class NotifySink {
public:
    virtual ~NotifySink() = default;
    virtual void onControlNotify(Notify& n) = 0;
};

// Is told when a control below it shows a new text or value, so that its box can grow to show it
// whole (a dialog lays out again).
class ContentSink {
public:
    virtual ~ContentSink() = default;
    virtual void onContentChanged(QWidget* control) = 0;
};
// Tells the nearest ContentSink above the control that its text or items changed.
void contentChanged(QWidget* control);

// The id a control carries (0 when none).
ControlId controlId(const QWidget* w);
void setControlId(QWidget* w, ControlId id);
// Sends a notification from the control to the nearest sink above it; returns the answer (0 when
// no sink takes it).
std::intptr_t sendNotify(QWidget* control, Notify n);
std::intptr_t sendNotify(QWidget* control, int code, std::uint32_t msg = msg::Command);

// Text of any control as 8-bit model text. Label-font controls show the label convention and
// give back the text as it was set.
void setControlText(QWidget* w, const std::string& text);
std::string controlText(const QWidget* w);
// Marks a control as using the label font: its text shows '<' and '>' as the micro and
// plus-minus signs.
void setLabelFont(QWidget* w, bool on);
bool hasLabelFont(const QWidget* w);
// 8-bit model text as a widget shows it: by the label font's convention ('<' the micro sign, '>'
// the plus-minus sign) in a widget marked as drawing in that font, as Latin-1 elsewhere. Every
// text from the model reaches a widget, a tip or a status pane through this.
QString shownText(const QWidget* w, std::string_view text);

// Per-control colours (never desktop-wide).
void setControlColors(QWidget* w, std::optional<std::uint32_t> text, std::optional<std::uint32_t> background);

class PushButton : public QPushButton {
    Q_OBJECT
public:
    explicit PushButton(QWidget* parent = nullptr);
    bool isDefaultButton() const { return isDefault(); }

protected:
    // Enter on a focused push button clicks it (it is the default button while it has the focus).
    void keyPressEvent(QKeyEvent* e) override;
};

// Check boxes: two- or three-state, automatic or changed only by code, optionally push-like.
class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit CheckBox(std::uint32_t style = bs::AutoCheckBox, QWidget* parent = nullptr);
    // 0 unchecked, 1 checked, 2 indeterminate.
    int check() const;
    void setCheck(int state);
    // Run-time style change (bs kind and bs::PushLike), as BM_SETSTYLE.
    void setButtonStyle(std::uint32_t style);
    std::uint32_t buttonStyle() const { return style_; }
    bool isAuto() const;
    bool isThreeState() const;

protected:
    void nextCheckState() override;
    void paintEvent(QPaintEvent* e) override;
    bool hitButton(const QPoint& pos) const override;
    QSize sizeHint() const override;

private:
    std::uint32_t style_;
};

// Radio buttons. Exclusivity follows the template's groups (set by the dialog), not Qt's parent
// rule; non-automatic radios change only by code.
class RadioButton : public QRadioButton {
    Q_OBJECT
public:
    explicit RadioButton(bool automatic = true, QWidget* parent = nullptr);
    int check() const { return isChecked() ? 1 : 0; }
    void setCheck(int state) { setChecked(state != 0); }
    bool isAuto() const { return auto_; }
    // Drawn as a push button that stays down while checked (bs::PushLike).
    void setPushLike(bool on);
    bool isPushLike() const { return pushLike_; }
    void setGroup(std::vector<RadioButton*> mates) { mates_ = std::move(mates); }
    const std::vector<RadioButton*>& group() const { return mates_; }

protected:
    void nextCheckState() override;
    void paintEvent(QPaintEvent* e) override;
    bool hitButton(const QPoint& pos) const override;
    QSize sizeHint() const override;

private:
    bool auto_;
    bool pushLike_ = false;
    std::vector<RadioButton*> mates_;
};

class GroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit GroupBox(QWidget* parent = nullptr) : QGroupBox(parent) {}
};

class StaticText : public QLabel {
    Q_OBJECT
public:
    explicit StaticText(QWidget* parent = nullptr);
    // Every text set on the control (setControlText, the template's text) comes through here, so
    // a static class can rewrite a text before it is stored.
    virtual void setText8(const std::string& text);
    // The size of the text as this control draws it: on one line for wrapWidth 0, else wrapped
    // at that width where the control wraps its text.
    virtual QSize textExtent(int wrapWidth) const;
    // Whether the text breaks into lines at the control's width.
    virtual bool wrapsText() const { return wordWrap(); }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};

class Edit : public QLineEdit {
    Q_OBJECT
public:
    explicit Edit(QWidget* parent = nullptr);
    // Sets the text and sends EN_CHANGE, also when the text is the same.
    void setText8(const std::string& text);
    std::string text8() const;

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
};

// Combo box: items with 64-bit data; selection -1 for none.
class ComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBox(std::uint32_t style = cs::CbsDropDownList, QWidget* parent = nullptr);
    void resetContent();
    // Returns the index the item got (sorted combos insert in order, without regard to case).
    int addString(const std::string& text, std::int64_t data = 0);
    int insertString(int index, const std::string& text, std::int64_t data = 0);
    int getCount() const { return count(); }
    int getCurSel() const { return currentIndex(); }
    // -1 clears the selection; an index out of range clears it and returns -1.
    int setCurSel(int index);
    std::int64_t getItemData(int index) const;
    bool setItemData64(int index, std::int64_t data);
    std::string getLBText(int index) const;
    // Selects the first item from `start + 1` (wrapping) whose text begins with `prefix`, compared
    // without regard to case; returns its index or -1 (selection unchanged).
    int selectString(int start, const std::string& prefix);
    int findStringPrefix(int start, const std::string& prefix) const;
    bool isSorted() const { return sorted_; }

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    bool sorted_;
};

class ListBox : public QListWidget {
    Q_OBJECT
public:
    explicit ListBox(std::uint32_t style = 0, QWidget* parent = nullptr);
    void resetContent();
    int addString(const std::string& text, std::int64_t data = 0);
    int getCount() const { return count(); }
    int getCurSel() const { return currentRow(); }
    int setCurSel(int index);
    std::int64_t getItemData(int index) const;
    std::string getText(int index) const;

protected:
    bool inCode_ = false;
    bool sorted_ = false;
    friend class CodeChange;
};

// A list box whose items carry check boxes; a toggle by the user sends CLBN_CHKCHANGE.
class CheckListBox : public ListBox {
    Q_OBJECT
public:
    explicit CheckListBox(std::uint32_t style = 0, QWidget* parent = nullptr);
    int addString(const std::string& text, std::int64_t data = 0);
    int getCheck(int index) const;
    void setCheck(int index, int state);
};

// Slider with the platform's scroll codes. Range, position, line and page size, ticks.
class Slider : public QSlider {
    Q_OBJECT
public:
    explicit Slider(std::uint32_t style = 0, QWidget* parent = nullptr);
    void setRange32(int lo, int hi) { inCode(true); setRange(lo, hi); inCode(false); }
    void setPos(int pos) { inCode(true); setValue(pos); inCode(false); }
    int getPos() const { return value(); }
    void setLineSize(int n) { setSingleStep(n); }
    void setPageSize(int n) { setPageStep(n); }
    void setTicFreq(int n);

protected:
    void keyReleaseEvent(QKeyEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void inCode(bool on) { inCode_ = on; }
    void deliver(int code, int pos);
    bool inCode_ = false;
    bool tracking_ = false;
};

class ProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget* parent = nullptr);
    void setStep(int s) { step_ = s; }
    // Moves by the step, wrapping to the bottom past the top as the platform's bar does.
    void stepIt();

private:
    int step_ = 10;
};

// Up-down control (spin). Position and range as the platform keeps them: the default range is
// 100 (low) .. 0 (high), so the up arrow steps towards 0 with a delta of -1; with an explicit range
// -100 .. 100 it steps +1. Every step asks UDN_DELTAPOS first; an answer of 1 refuses it. An arrow
// held down repeats its step (after kRepeatDelayMs, then every kRepeatMs) until it is let go.
class UpDown : public QWidget {
    Q_OBJECT
public:
    explicit UpDown(std::uint32_t style = 0, QWidget* parent = nullptr);
    void setRange32(int low, int high) { low_ = low; high_ = high; setPos(pos_); }
    int lower() const { return low_; }
    int upper() const { return high_; }
    void setPos(int pos);
    int getPos() const { return pos_; }
    void setBuddy(QWidget* buddy);
    QWidget* buddy() const { return buddy_; }
    bool isHorizontal() const { return style_ & cs::UdsHorz; }
    // One step as the up (right) or down (left) arrow gives it; false when it was refused.
    bool stepUp() { return step(true); }
    bool stepDown() { return step(false); }
    // The arrow rectangles in the control (up or right first).
    QRect upRect() const;
    QRect downRect() const;

    static constexpr std::uint32_t kRepeatDelayMs = 400;
    static constexpr std::uint32_t kRepeatMs = 100;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    QSize sizeHint() const override { return isHorizontal() ? QSize(32, 16) : QSize(16, 24); }

private:
    bool step(bool up);
    void scheduleRepeat(std::uint32_t ms);
    void stopRepeat() { ++repeatGeneration_; held_ = 0; }
    std::uint32_t style_;
    int held_ = 0; // +1 up arrow held, -1 down arrow held
    std::uint64_t repeatGeneration_ = 0;
    int low_ = 100;
    int high_ = 0;
    int pos_ = 0;
    QWidget* buddy_ = nullptr;
};

// An owner-draw hook: the drawing layer's context over the item's painter, the item rectangle,
// the row, and whether the row is selected / focused.
struct ItemDraw {
    gdi::Dc* dc = nullptr;
    QRect rect;
    int row = -1;
    bool selected = false;
    bool focused = false;
};

struct ListColumn {
    std::string caption;
    int width = 80;
    Qt::Alignment align = Qt::AlignLeft;
};

// List view (report or list kind) over a Qt item view. Items are rows with per-column text, 64-bit
// data, an image and a state image (1 unchecked, 2 checked where check boxes are on). A column
// widens to show its caption and every text put in it whole (owner-drawn lists excepted).
class ListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit ListView(std::uint32_t style = cs::LvsReport, QWidget* parent = nullptr);

    int insertColumn(int index, const ListColumn& column);
    int columnCount() const { return QTreeWidget::columnCount(); }
    void setColumnWidth(int col, int width) { header()->resizeSection(col, width); }

    // Returns the row the item got: sorted lists (cs::LvsSortAscending) place it by its text,
    // compared without regard to case, after rows of equal text.
    int insertItem(int index, const std::string& text, int image = -1, std::int64_t data = 0);
    bool setItemText(int row, int col, const std::string& text);
    std::string itemText(int row, int col) const;
    bool setItemData64(int row, std::int64_t data);
    std::int64_t itemData(int row) const;
    bool setItemImage(int row, int image);
    // Overlay number (1..15) of the small-image list drawn over the row's image; 0 for none.
    bool setItemOverlay(int row, int overlay);
    int itemCount() const { return topLevelItemCount(); }
    bool deleteItem(int row);
    void deleteAllItems();

    // Check boxes as state images (LVS_EX_CHECKBOXES).
    void setCheckBoxes(bool on);
    bool hasCheckBoxes() const { return checkBoxes_; }
    bool getCheck(int row) const;
    void setCheck(int row, bool checked);
    int stateImage(int row) const;

    // Selection and focus (LVIS_SELECTED / LVIS_FOCUSED). Code changes notify as the platform's list.
    std::uint32_t itemState(int row) const;
    void setItemState(int row, std::uint32_t state, std::uint32_t mask);
    int selectedRow() const;
    int countPerPage() const;

    enum class Hit { Nowhere, Item, StateIcon };
    struct HitInfo {
        Hit hit = Hit::Nowhere;
        int row = -1;
    };
    HitInfo hitTest(QPoint viewportPos) const;
    QRect itemRect(int row) const;

    void setImageList(const ImageList* images);
    // State images drawn in place of the check boxes (image 1 unchecked, 2 checked; index 0 unused).
    void setStateImageList(const gdi::ImageList* images);
    void setScrollBarsShown(bool on);
    void setBackground(std::uint32_t colour);

    // Owner draw: every painted row calls the hook instead of the default drawing.
    void setOwnerDraw(int itemHeight, std::function<void(const ItemDraw&)> hook);
    // Info tips: the text for a row, asked when the tip is about to show.
    void setInfoTip(std::function<std::string(int row)> tip) { infoTip_ = std::move(tip); }

protected:
    bool viewportEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    friend class ListDelegate;
    void noteStates();
    void emitChanges();
    void fitColumns(int firstRow, int lastRow, int firstColumn, int lastColumn);
    std::uint32_t stateOf(int row) const;
    std::uint32_t style_;
    bool checkBoxes_ = false;
    bool inCode_ = false;
    const ImageList* images_ = nullptr;
    const gdi::ImageList* stateImages_ = nullptr;
    std::vector<std::uint32_t> lastStates_;
    int itemHeight_ = 0;
    std::function<void(const ItemDraw&)> ownerDraw_;
    std::function<std::string(int)> infoTip_;
};

// Tree: items with images, a selected image, 64-bit data and a parent; single or multiple
// selection; extra columns whose text a callback gives at paint time.
class TreeCtrl : public QTreeWidget {
    Q_OBJECT
public:
    using Item = QTreeWidgetItem*;
    explicit TreeCtrl(std::uint32_t style = 0, QWidget* parent = nullptr);

    Item insertItem(const std::string& text, Item parent = nullptr, int image = -1, int selectedImage = -1,
                    std::int64_t data = 0);
    std::int64_t itemData(Item item) const;
    // A value of the caller's type beside the integer data; it goes with the row, so a counted
    // reference held in it lives exactly as long as the row.
    void setItemValue(Item item, const QVariant& value);
    QVariant itemValue(Item item) const;
    // The row's image and selected image in the image list (-1: none).
    int itemImage(Item item) const;
    int itemSelectedImage(Item item) const;
    void setItemText(Item item, const std::string& text);
    std::string itemText(Item item) const;
    void setItemBold(Item item, bool bold);
    // Removes the item with everything under it.
    void deleteItem(Item item);
    Item parentItem(Item item) const { return item ? item->parent() : nullptr; }
    Item selectedItem() const { return currentItem(); }
    // Selects (and notifies TVN_SELCHANGED, as the platform's tree does for code too).
    void selectItem(Item item);
    void expand(Item item, bool on = true) { if (item) item->setExpanded(on); }
    void setMultipleSelection(bool on);
    void setImageList(const gdi::ImageList* images);
    void setColors(std::optional<std::uint32_t> text, std::optional<std::uint32_t> background);

    // State images drawn before each row's image (index 0: none; with check boxes 1 unchecked,
    // 2 checked), as the platform's tree keeps them beside the item images.
    void setStateImageList(const gdi::ImageList* images);
    const gdi::ImageList* stateImageList() const { return stateImages_; }
    void setItemStateImage(Item item, int index);
    int itemStateImage(Item item) const;
    // Where the row's state image lies, in viewport pixels (empty without state images).
    QRect stateImageRect(Item item) const;
    enum class Hit { Nowhere, Item, StateIcon };
    struct HitInfo {
        Hit hit = Hit::Nowhere;
        Item item = nullptr;
    };
    HitInfo hitTest(QPoint viewportPos) const;

    // Columns after the first whose text comes from `text(item, column)` while the row paints.
    // Shown with its header, the tree keeps the first column as wide as the names of its rows at
    // their depths (the operator may widen it further).
    void setCallbackColumns(const std::vector<ListColumn>& columns,
                            std::function<std::string(Item item, int column)> text);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    friend class TreeDelegate;
    void applyImage(Item item);
    void fitNames(const QModelIndex& parent, int first, int last);
    const gdi::ImageList* images_ = nullptr;
    const gdi::ImageList* stateImages_ = nullptr;
    std::function<std::string(Item, int)> columnText_;
};

// Time picker (a date-time picker in time format with spin buttons): a time of day from 00:00:00
// to 23:59:59 shown as "HH 'h' mm 'm' s 's'". Templates name it as the custom class
// "SysDateTimePick32".
class TimePicker : public QTimeEdit {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "SysDateTimePick32";
    explicit TimePicker(QWidget* parent = nullptr);
    void setHms(int hours, int minutes, int seconds);
    int hours() const { return time().hour(); }
    int minutes() const { return time().minute(); }
    int seconds() const { return time().second(); }
    // Makes the class known to templates (once).
    static void registerClass();
};

} // namespace zt::ui
