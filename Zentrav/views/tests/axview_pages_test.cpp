// The spectrum view with property bars that have spectrum pages: a worker's notice reaches the
// main window as a reference to the page that stays safe after the page is gone, a changed point
// count refreshes the page once, a busy trace is skipped and fed later, and a redraw asked for
// inside another widget's paint does not repaint synchronously.
#include "axview_fixture.h"
#include "recording_window.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <atomic>
#include <thread>

using namespace axtest;

namespace {

class Page : public IZTAxTracePage {
public:
    void UpdateControls() override { ++updates; }
    zt::ui::WindowHandle GetHandle() const override { return window ? window->handle() : zt::ui::WindowHandle(); }
    std::unique_ptr<RecordingWindow> window = std::make_unique<RecordingWindow>();
    int updates = 0;
};

class ChannelBar : public IZTAxChannelBar {
public:
    void Invalidate() override {}
    IZTAxTracePage* GetTracePage() override { return &page; }
    Page page;
};

// Bars whose channel bars carry a page each; the last made is kept for the test.
class PagedBars : public ZTAxRecordingBars {
public:
    PagedBars() { ZTAxSetViewBars(this); }
    ~PagedBars() override { ZTAxSetViewBars(nullptr); }
    std::unique_ptr<IZTAxChannelBar> CreateChannelBar(CAxTrace*) override
    {
        auto bar = std::make_unique<ChannelBar>();
        last = bar.get();
        return bar;
    }
    ChannelBar* last = nullptr;
};

class AxPagesTest : public AxFixture {
protected:
    void SetUp() override
    {
        AxFixture::SetUp();
        previousMain = zt::ui::mainWindowHandle();
        zt::ui::setMainWindowHandle(mainWindow.handle());
    }
    void TearDown() override
    {
        AxFixture::TearDown();
        zt::ui::setMainWindowHandle(previousMain);
    }
    PagedBars bars;
    RecordingWindow mainWindow;
    zt::ui::WindowHandle previousMain;
};

// A widget that asks the view for an erase from inside its own paint.
class PaintingWidget : public QWidget {
public:
    std::function<void()> duringPaint;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        QPainter painter(this);
        painter.fillRect(rect(), Qt::gray);
        if (duringPaint)
            duringPaint();
    }
};

} // namespace

TEST_F(AxPagesTest, AWorkersNoticeReachesTheMainWindowAsAPageReference)
{
    ZTAxView* view = NewView();
    ZTChannel* a = NewSineChannel(1, 16);
    CAxTrace* t = Add(view, a);
    ASSERT_NE(bars.last, nullptr);
    Page& page = bars.last->page;
    ASSERT_EQ(t->GetFFTTracePrprtDlg(), &page);

    ASSERT_TRUE(pumpUntil([&] { return t->HasData(); }));
    processAll();
    mainWindow.messages.clear();
    view->OnTraceBufferUpdated(SourceOf(a));
    processAll();
    ASSERT_EQ(mainWindow.messages.size(), 1u);
    const zt::ui::Message m = mainWindow.messages[0];
    EXPECT_EQ(m.msg, ZTAxView::kMsgTracePageUpdated);
    EXPECT_EQ(zt::ui::WindowHandle::fromParam(m.wParam), page.GetHandle());
    // The page goes before the main window handles a notice: the reference then finds nothing.
    page.window.reset();
    EXPECT_EQ(zt::ui::WindowHandle::fromParam(m.wParam).resolve(), nullptr);
}

TEST_F(AxPagesTest, APointCountTheAnalysisObjectRoundedRefreshesThePageOnce)
{
    ZTAxView* view = NewView();
    ZTChannel* a = NewSineChannel(1, 16);
    CAxTrace* t = Add(view, a, 8);
    ASSERT_NE(bars.last, nullptr);
    Page& page = bars.last->page;
    EXPECT_EQ(t->GetNumPoint(), t->GetFFTBuffer()->GetMinSize()) << "the analysis object uses an allowed size";
    const int64_t used = t->GetNumPoint();
    ASSERT_TRUE(Compute(view, t));
    // The worker's notice may come a moment after its data.
    EXPECT_TRUE(pumpUntil([&] { return page.updates >= 1; }));
    EXPECT_EQ(page.updates, 1);
    view->Feed();
    EXPECT_EQ(page.updates, 1) << "the stored count now is the used one";
    EXPECT_FALSE(t->PointCountChanged());
    EXPECT_EQ(t->GetNumPoint(), used);
}

TEST_F(AxPagesTest, ABusyTraceIsSkippedAndFedLater)
{
    ZTAxView* view = NewView();
    ZTChannel* a = NewSineChannel(1, 16);
    CAxTrace* t = Add(view, a);
    ASSERT_TRUE(pumpUntil([&] { return t->HasData(); }));
    processAll();

    // Another thread keeps the trace's buffer as a long computation would.
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        ZTFFTBuffer* b = t->GetFFTBuffer();
        if (b->Lock(IDirectVornBuffer::kLockExclusive, zt::win::INFINITE)) {
            held = true;
            while (!release.load())
                std::this_thread::sleep_for(1ms);
            b->Unlock(IDirectVornBuffer::kLockExclusive);
        }
        held = true;
    });
    while (!held.load())
        std::this_thread::sleep_for(1ms);
    ComPtr<IVornGraphics> g = GraphicsOf(view);
    ASSERT_TRUE(g);
    g->ClearAll();
    const int feeds = view->GetFeedCount();
    view->Feed(); // returns although the buffer is held
    EXPECT_EQ(view->GetFeedCount(), feeds + 1);
    int32_t count = -1;
    g->get_Count(&count);
    EXPECT_EQ(count, 0) << "the busy trace was skipped";
    release = true;
    holder.join();
    EXPECT_TRUE(pumpUntil([&] {
        int32_t n = 0;
        g->get_Count(&n);
        return n == 1;
    })) << "a later feed hands the trace over";
}

TEST_F(AxPagesTest, ARedrawAskedForInsideAPaintIsScheduled)
{
    ZTAxView* view = NewView();
    ZTChannel* a = NewSineChannel(1, 16);
    CAxTrace* t = Add(view, a);
    ASSERT_TRUE(Compute(view, t));
    view->runCommand(ztaxcmd::OverdrawMode); // Erase is offered with persistence on

    static std::vector<std::string> warnings;
    warnings.clear();
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        warnings.push_back(text.toStdString());
    });
    PaintingWidget w;
    w.setParent(main.get()); // in the same window as the control, as a bar would be
    w.setGeometry(0, 0, 50, 50);
    const int feeds = view->GetFeedCount();
    w.duringPaint = [&] { view->runCommand(ztaxcmd::EraseDisplay); };
    w.show();
    w.repaint();
    w.duringPaint = nullptr;
    processAll();
    qInstallMessageHandler(previous);
    w.setParent(nullptr);
    EXPECT_GT(w.paints, 0);
    EXPECT_GT(view->GetFeedCount(), feeds);
    for (const std::string& text : warnings)
        EXPECT_EQ(text.find("Recursive repaint"), std::string::npos) << text;
}
