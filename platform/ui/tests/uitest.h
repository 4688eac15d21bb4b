#pragma once
// A small MDI program for the framework's tests: an application, a shown main frame and a
// template whose documents are TestDoc, frames TestChild and views TestView.
#include "gdi/dc.h"
#include "ui/application.h"
#include "ui/childframe.h"
#include "ui/mainframe.h"
#include "ui/scrollview.h"
#include "uicore/message.h"

#include <QApplication>
#include <QColor>
#include <QImage>

#include <cstdlib>
#include <functional>
#include <memory>

namespace zt::ui::test {

// Test discovery starts the program without the test environment; without a display it must
// still come up, so it defaults to Qt's offscreen platform before the application is made.
inline const bool kOffscreenByDefault = [] {
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return true;
}();

class TestDoc : public Document {};

class TestView : public ScrollView {
public:
    std::function<void(gdi::Dc&)> draw;
    void onDraw(gdi::Dc& dc) override
    {
        ++draws;
        if (draw)
            draw(dc);
    }
    int draws = 0;
};

class TestChild : public ChildFrame {
public:
    using ChildFrame::ChildFrame;
    std::function<bool()> closeRule;
    int closeAsks = 0;
    bool onClose() override
    {
        ++closeAsks;
        return closeRule ? closeRule() : ChildFrame::onClose();
    }
};

inline void processAll()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        MessageLoop::instance().processPending();
    }
}

struct MdiFixture {
    std::unique_ptr<Application> app = std::make_unique<Application>();
    std::unique_ptr<MainFrame> main = std::make_unique<MainFrame>();
    DocTemplate* tmpl;

    MdiFixture()
    {
        tmpl = app->addDocTemplate(std::make_unique<DocTemplate>(
            "Doc", [] { return new TestDoc; }, [this](Document&, Frame*) { return new TestChild(main.get()); },
            [](Document&, Frame&) { return new TestView; }));
        main->resize(800, 600);
        main->show();
        processAll();
    }
    ~MdiFixture()
    {
        // Documents and their frames go before the main window.
        for (DocTemplate* t : app->docTemplates())
            t->closeAllDocuments();
        processAll();
        main.reset();
        processAll();
        app.reset();
    }

    TestDoc* newDoc(const std::string& title)
    {
        auto* d = static_cast<TestDoc*>(tmpl->openDocumentFile(std::nullopt));
        if (d)
            d->setTitle(title);
        processAll();
        return d;
    }
    static TestView* viewOf(ChildFrame* f) { return dynamic_cast<TestView*>(f->view()); }
};

inline QColor pixel(QWidget* w, int x, int y) { return w->grab().toImage().pixelColor(x, y); }

} // namespace zt::ui::test
