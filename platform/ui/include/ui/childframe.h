#pragma once
// An MDI child window holding one view with optional bars at its left and bottom.
//
// Closing asks onClose() first; a frame that cannot decide now (a lock held elsewhere) vetoes and
// retries through postUnique(WM_CLOSE), so repeated requests leave one retry queued.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include "uicore/document.h"
#include "uicore/message.h"
#endif

#include <QMdiSubWindow>

class QGridLayout;

namespace zt::ui {

class MainFrame;

class ChildFrame : public QMdiSubWindow, public Frame, public MessageTarget {
    Q_OBJECT
public:
    explicit ChildFrame(MainFrame* main);
    ~ChildFrame() override;

    MainFrame* mainFrame() const { return main_; }

    // The view must be a widget (ScrollView); the frame owns it.
    void attachView(View* view) override;
    QWidget* viewWidget() const;

    void setLeftBar(QWidget* bar);
    void setBottomBar(QWidget* bar);
    QWidget* leftBar() const { return left_; }
    QWidget* bottomBar() const { return bottom_; }
    void showLeftBar(bool show);
    void showBottomBar(bool show);
    bool isLeftBarVisible() const;
    bool isBottomBarVisible() const;

    void setCaptionVisible(bool on);
    bool isCaptionVisible() const;

    // Geometry in the MDI area's coordinates.
    QRect geometryInArea() const { return geometry(); }
    void setGeometryInArea(const QRect& r) { setGeometry(r); }

    // Frame
    void setFrameTitle(const std::string& title) override;
    void activateFrame() override;
    void destroyFrame() override;

    // True lets the frame close. The default asks the document (saveModified) when this is its
    // last view.
    virtual bool onClose();
    // Runs once, the first time the frame is activated.
    virtual void onFirstActivation() {}

    std::intptr_t onMessage(const Message& m) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void noteActivated();

    friend class MainFrame;
    MainFrame* main_;
    QWidget* body_;
    QGridLayout* grid_;
    QWidget* left_ = nullptr;
    QWidget* bottom_ = nullptr;
    bool activatedOnce_ = false;
    bool destroying_ = false;
    bool placed_ = false;
};

} // namespace zt::ui
