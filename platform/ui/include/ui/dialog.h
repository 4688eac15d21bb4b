#pragma once
// Dialogs built from templates and addressed by control id.
//
// A dialog is made on the GUI thread from its template: the font first, then the controls in
// template order (also the tab order), then bindControls() where a subclass takes its controls as
// their classes, then onInitDialog(). Keys reach the innermost dialog: Enter clicks its default
// button or else runs onOK(), Esc runs onCancel(), F1 asks for help with 0x20000 + the template
// id unless the dialog set its own context. A top-level dialog ends on OK and Cancel by default;
// a child dialog (a page or a pane) never closes itself, and closing it queues its Cancel.
//
// Layout: the template's dialog units become pixels through base units of the font the controls
// draw with (a dialog that sets its own font in onInitDialog is laid out again in it). Where a
// caption or value does not fit its box as the style draws it, the box grows and the controls
// beside and below it move along; the dialog grows with them. A dialog may grow, never clip, and
// its layout never shrinks while it lives. A child dialog made wider than its layout (a page in a
// wider bar) widens the controls that reach its right edge.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include "ui/controls.h"
#include "ui/dlgtemplate.h"
#include "ui/fit.h"
#include "uicore/command.h"
#include "uicore/message.h"
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>
#endif

#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QPointer>

namespace zt::ui {

// Standard dialog command ids.
inline constexpr std::uint32_t kIdOk = 1;
inline constexpr std::uint32_t kIdCancel = 2;
inline constexpr std::uint32_t kHelpDialogBase = 0x20000;

class Dialog : public QDialog, public CommandTarget, public MessageTarget, public NotifySink, public ContentSink {
    Q_OBJECT
public:
    // The template is looked up when the dialog is created.
    explicit Dialog(std::uint32_t templateId, QWidget* parent = nullptr);
    explicit Dialog(DialogTemplate tmpl, QWidget* parent = nullptr);
    ~Dialog() override;

    // Builds the dialog (hidden); false with a reason in createError() when the template is
    // unknown, a class is unknown or a bind failed. GUI thread only.
    bool create();
    // A modeless dialog: created and shown. topMost keeps it above the main window.
    bool createModeless(bool topMost = false);
    // Runs the dialog modally and returns the code given to endDialog (-1 when it could not be made).
    int doModal();
    void endDialog(int code);
    // Ends the dialog from any thread: queued to the GUI thread, dropped when the dialog is gone.
    void postEndDialog(int code) const;
    int result() const { return QDialog::result(); }
    bool isCreated() const { return created_; }
    const std::string& createError() const { return error_; }

    std::uint32_t templateId() const { return tmpl_.id; }
    const DialogTemplate& dialogTemplate() const { return tmpl_; }
    bool isChildDialog() const { return tmpl_.kind == DialogKind::Child; }
    BaseUnits baseUnits() const { return units_; }
    // A DLU rectangle in this dialog's pixels, as laid out (grown where captions needed room).
    QRect mapDialogRect(const QRect& dlu) const;
    // Lays the controls out again so that every caption and value shows whole. Runs after
    // onInitDialog, when the dialog is shown and when a control shows a text its box cannot hold.
    void fitControls();
    // The size the laid-out controls take (a child dialog's minimum size).
    QSize fittedSize() const { return fitted_; }
    void onContentChanged(QWidget* control) override;

    // Controls.
    QWidget* item(ControlId id) const;
    QWidget* item(std::uint32_t id) const { return item(ControlId{id}); }
    // Controls in tab (template) order.
    std::vector<QWidget*> controls() const;
    // The control as its class; a mismatch records an error naming the id and returns null. Made
    // during bindControls(), such an error fails the creation.
    template <class T>
    T* bind(ControlId id)
    {
        QWidget* w = item(id);
        T* t = dynamic_cast<T*>(w);
        if (!t) noteBindFailure(id, w, typeid(T).name());
        return t;
    }
    template <class T>
    T* bind(std::uint32_t id) { return bind<T>(ControlId{id}); }

    void setItemText(ControlId id, const std::string& text);
    std::string itemText(ControlId id) const;
    void setItemInt(ControlId id, long long value) { setItemText(id, std::to_string(value)); }
    // Data exchange of a number field: the field's text as a whole integer (blanks around it
    // allowed). Anything else shows "Please enter an integer." as an error box, puts the focus on
    // the field and gives false: the action that asked stops there.
    bool exchangeInt(ControlId id, long long* out);
    bool showItem(ControlId id, bool show);
    bool enableItem(ControlId id, bool enable);
    bool isItemEnabled(ControlId id) const;
    // Whether the control would be seen if the dialog were shown.
    bool isItemVisibleTo(ControlId id) const;
    // 0, 1 or 2 (indeterminate) for check boxes and radios.
    void checkItem(ControlId id, int state);
    int isItemChecked(ControlId id) const;
    // Checks `checked` and clears every other radio of first..last.
    void checkRadioButton(ControlId first, ControlId last, ControlId checked);
    // Run-time button style (three-state to two-state, push-like).
    bool setButtonStyle(ControlId id, std::uint32_t style);
    bool setItemIcon(ControlId id, const QIcon& icon);

    // Help context for F1; 0 goes back to 0x20000 + the template id.
    void setHelpContext(std::uint32_t context) { helpContext_ = context; }
    std::uint32_t helpContext() const { return helpContext_ ? helpContext_ : kHelpDialogBase + tmpl_.id; }

    // Notification handlers with the full notification (answers, deltas, positions). Plain
    // (id, code) handlers go through CommandTarget::onNotify.
    using NotifyHandler = std::function<void(Notify&)>;
    void onNotifyEx(ControlId id, int code, NotifyHandler h);
    // Scroll notifications of sliders (and bars): code sb::*, position.
    void onScroll(ControlId id, std::function<void(int code, int pos)> h);
    // Sees every notification before it is handled (tests, tracing).
    void setNotifyObserver(std::function<void(const Notify&)> observer) { observer_ = std::move(observer); }

    void onControlNotify(Notify& n) override;
    std::intptr_t onMessage(const Message& m) override;

    // Commands: buttons (and IDOK / IDCANCEL) reach onCommand; the default runs onOK / onCancel
    // for IDOK / IDCANCEL and otherwise the command handlers of this dialog.
    virtual bool onCommand(std::uint32_t id);
    virtual void onOK();
    virtual void onCancel();

protected:
    // Takes the controls as their classes (bind<T>); a failed bind fails the creation.
    virtual void bindControls() {}
    // After the controls exist and the font is set; the dialog is not shown yet.
    virtual bool onInitDialog() { return true; }
    // F1: shows help for helpContext() through the UI services.
    virtual void onHelp();

    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void reject() override;
    void accept() override;

private:
    void init(QWidget* parent);
    QWidget* makeControl(const ControlTemplate& c);
    void buildRadioGroups();
    void giveMnemonicsBuddies();
    QRect designRect(const ControlTemplate& c, QWidget* w) const;
    void relayoutForFont();
    void placeControls();
    void noteBindFailure(ControlId id, QWidget* w, const char* wanted);
    PushButton* defaultButton() const;

    DialogTemplate tmpl_;
    bool haveTemplate_ = false;
    bool created_ = false;
    bool binding_ = false;
    std::string error_;
    BaseUnits units_;
    std::vector<std::pair<ControlId, QWidget*>> controls_;
    // Layout: each control's box as the template maps it, the most it has needed so far, the box
    // the layout gave it last, and the children placed by code (panes, tab windows) with their
    // design boxes.
    struct Placed {
        QPointer<QWidget> widget;
        QRect design;
        QSize need;
        QRect fitted;
        QRect given;
    };
    std::vector<Placed> placed_;
    QSize designSize_;
    QSize fitted_;
    EdgeMap fitX_, fitY_;
    QFont layoutFont_;
    bool fitting_ = false;
    bool laidOut_ = false;
    std::uint32_t helpContext_ = 0;
    std::map<std::pair<std::uint32_t, int>, NotifyHandler> exHandlers_;
    std::map<std::uint32_t, std::function<void(int, int)>> scrollHandlers_;
    std::function<void(const Notify&)> observer_;
    bool ending_ = false;
};

} // namespace zt::ui
