#pragma once
// The main frame's menu bar. It lays out and draws as the toolkit's bar does; when the MDI area
// changes what the bar carries (a maximised child's window buttons placed in its corner, or
// moved to another child's), the bar lays itself out again so the buttons show at once.
#include <QMenuBar>

class ZTMenuBar : public QMenuBar {
    Q_OBJECT
public:
    explicit ZTMenuBar(QWidget* parent = nullptr);

protected:
    bool event(QEvent* e) override;

private:
    void SyncButtons();
};
