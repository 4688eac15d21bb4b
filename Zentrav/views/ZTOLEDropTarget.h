#pragma once
// The drop target a view registers on its plot: every drag that enters, moves over or drops on
// the plot is answered by the view (ZTView::OnDragEnter, OnDragOver, OnDrop) and goes no further,
// so a view that answers "none" refuses it outright (the forbidden cursor) instead of letting the
// child frame or the main frame take it. Dropped names are never read here.
#include <QObject>

class QWidget;
class ZTView;

class ZTOLEDropTarget : public QObject {
    Q_OBJECT
public:
    ZTOLEDropTarget() = default;
    ~ZTOLEDropTarget() override;

    // Starts answering drags over the view's plot for the view; false when already registered.
    bool Register(ZTView* view);
    void Revoke();
    bool IsRegistered() const { return view_ != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ZTView* view_ = nullptr;
    QWidget* target_ = nullptr;
};
