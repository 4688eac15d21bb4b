#include "uitest.h"

#include "gdi/objects.h"

#include <QMdiArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zt::ui::test {
namespace {

std::vector<std::string> titles(MainFrame& m)
{
    std::vector<std::string> out;
    for (ChildFrame* c : m.childFrames())
        out.push_back(c->windowTitle().toStdString());
    return out;
}

TEST(Frames, WindowNewNumbersTitlesAndClosingRenumbers)
{
    MdiFixture fx;
    TestDoc* doc = fx.newDoc("Doc");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(titles(*fx.main), std::vector<std::string>{"Doc"});
    EXPECT_EQ(fx.main->activeDocument(), doc);

    fx.main->execute(cmd::WindowNew);
    processAll();
    EXPECT_EQ(titles(*fx.main), (std::vector<std::string>{"Doc:1", "Doc:2"}));
    EXPECT_EQ(doc->views().size(), 2u);

    fx.main->childFrames()[0]->close();
    processAll();
    EXPECT_EQ(titles(*fx.main), std::vector<std::string>{"Doc"});
    ASSERT_EQ(doc->views().size(), 1u) << "the document stays with its other view";

    // Closing the last view closes the document.
    fx.main->childFrames()[0]->close();
    processAll();
    EXPECT_TRUE(fx.tmpl->documents().empty());
    EXPECT_TRUE(fx.main->childFrames().empty());
}

TEST(Frames, TileRectangles)
{
    const QRect area(0, 0, 600, 400);
    struct Case {
        int n;
        bool sideBySide;
        std::vector<QRect> rects;
    };
    const std::vector<Case> cases{
        {1, true, {QRect(0, 0, 600, 400)}},
        {2, true, {QRect(0, 0, 300, 400), QRect(300, 0, 300, 400)}},
        {3, true, {QRect(0, 0, 200, 400), QRect(200, 0, 200, 400), QRect(400, 0, 200, 400)}},
        {4, true, {QRect(0, 0, 300, 200), QRect(0, 200, 300, 200), QRect(300, 0, 300, 200), QRect(300, 200, 300, 200)}},
        {1, false, {QRect(0, 0, 600, 400)}},
        {2, false, {QRect(0, 0, 600, 200), QRect(0, 200, 600, 200)}},
        {3, false, {QRect(0, 0, 600, 133), QRect(0, 133, 600, 133), QRect(0, 266, 600, 134)}},
        {4, false, {QRect(0, 0, 300, 200), QRect(300, 0, 300, 200), QRect(0, 200, 300, 200), QRect(300, 200, 300, 200)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + (c.sideBySide ? " side by side" : " stacked"));
        EXPECT_EQ(tileRects(c.n, area, c.sideBySide), c.rects);
    }
    EXPECT_TRUE(tileRects(0, area, true).empty());
}

TEST(Frames, TileVerticallyPlacesChildrenSideBySide)
{
    MdiFixture fx;
    TestDoc* doc = fx.newDoc("Doc");
    fx.main->execute(cmd::WindowNew);
    fx.main->execute(cmd::WindowNew);
    processAll();
    ASSERT_EQ(doc->views().size(), 3u);
    ASSERT_TRUE(fx.main->execute(cmd::WindowTileVert));
    const auto expected = tileRects(3, fx.main->mdiArea()->viewport()->rect(), true);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(fx.main->childFrames()[i]->geometryInArea(), expected[i]) << i;
}

TEST(Frames, VetoedCloseStaysAndOneQueuedRetryCloses)
{
    MdiFixture fx;
    TestDoc* doc = fx.newDoc("Doc");
    fx.main->execute(cmd::WindowNew);
    processAll();
    auto* child = static_cast<TestChild*>(fx.main->childFrames()[1]);
    bool busy = true;
    child->closeRule = [&] {
        if (busy) {
            postUnique(child->handle(), msg::Close); // try again later
            return false;
        }
        return true;
    };
    child->close();
    child->close();
    EXPECT_EQ(child->closeAsks, 2);
    EXPECT_EQ(MessageLoop::instance().pendingCount(), 1u) << "two vetoes leave one retry";
    EXPECT_EQ(fx.main->childFrames().size(), 2u);
    busy = false;
    processAll();
    EXPECT_EQ(fx.main->childFrames().size(), 1u);
    EXPECT_EQ(doc->views().size(), 1u);
}

TEST(Frames, MdiNextVisitsEveryChildOnce)
{
    MdiFixture fx;
    fx.newDoc("A");
    fx.newDoc("B");
    fx.newDoc("C");
    const auto children = fx.main->childFrames();
    ASSERT_EQ(children.size(), 3u);
    fx.main->activateChild(children[0]);
    std::vector<ChildFrame*> seen;
    for (int i = 0; i < 3; ++i) {
        fx.main->mdiNext();
        processAll();
        seen.push_back(fx.main->activeChild());
    }
    EXPECT_EQ(seen, (std::vector<ChildFrame*>{children[1], children[2], children[0]}));
    EXPECT_EQ(fx.main->activeDocument()->title(), "A");
}

struct ScrollRecorder : TestView {
    std::vector<std::pair<int, std::int64_t>> got;
    void onScroll(Qt::Orientation, int code, std::int64_t pos) override { got.emplace_back(code, pos); }
};

TEST(ScrollViewTest, ScrollInfoSemantics)
{
    ScrollRecorder v;
    v.resize(200, 200);
    v.showScrollBar(Qt::Vertical, true);
    v.show();
    v.setScrollInfo(Qt::Vertical, -141, 241, 100, 0);
    QScrollBar* bar = v.verticalScrollBar();
    EXPECT_EQ(bar->minimum(), -141);
    EXPECT_EQ(bar->maximum(), 142) << "last position is max - page + 1";
    EXPECT_EQ(bar->pageStep(), 100);
    EXPECT_EQ(bar->value(), 0);

    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    ASSERT_EQ(v.got.size(), 3u);
    EXPECT_EQ(v.got[0].first, sb::LineDown);
    EXPECT_EQ(v.got[1].first, sb::PageUp);
    EXPECT_EQ(v.got[2].first, sb::Bottom);
    EXPECT_EQ(bar->value(), 0) << "the bar waits for the view to set a position";

    // Positions are kept within min .. max - page + 1.
    v.setScrollPos(Qt::Vertical, 500);
    EXPECT_EQ(v.scrollInfo(Qt::Vertical).pos, 142);

    // A range beyond 32 bits: 10 s at 1 ns per unit.
    const std::int64_t span = 100'000'000'000;
    v.setScrollInfo(Qt::Horizontal, -span / 2, span / 2, span / 10, 12'345'678'901);
    EXPECT_EQ(v.scrollInfo(Qt::Horizontal),
              (ScrollInfo{-span / 2, span / 2, span / 10, 12'345'678'901, 12'345'678'901}));
    QScrollBar* h = v.horizontalScrollBar();
    EXPECT_LE(h->maximum() - h->minimum(), 1 << 30);
    v.got.clear();
    h->setSliderPosition(h->maximum());
    ASSERT_FALSE(v.got.empty());
    EXPECT_EQ(v.got.back().first, sb::ThumbTrack);
    EXPECT_EQ(v.got.back().second, span / 2 - span / 10 + 1) << "the end of the bar is the last position";
    h->setSliderPosition((h->maximum() + h->minimum()) / 2);
    EXPECT_NEAR(static_cast<double>(v.got.back().second), static_cast<double>(-span / 20 + 1), span * 1e-6);

    // Posted scroll messages (accelerators) arrive with their code.
    v.got.clear();
    send(v.handle(), msg::HScroll, sb::Right, 0);
    ASSERT_EQ(v.got.size(), 1u);
    EXPECT_EQ(v.got[0].first, sb::Right);
}

TEST(ScrollViewTest, DrawsThroughDeviceContext)
{
    TestView v;
    v.draw = [](gdi::Dc& dc) {
        gdi::Brush red(gdi::RGB(255, 0, 0));
        dc.FillRect(gdi::RECT{0, 0, 1000, 1000}, &red);
    };
    v.resize(64, 48);
    v.show();
    processAll();
    EXPECT_EQ(pixel(v.viewport(), 10, 10), QColor(255, 0, 0));
    EXPECT_EQ(pixel(v.viewport(), 63, 47), QColor(255, 0, 0));
}

TEST(ScrollViewTest, NestedRedrawIsScheduledNotLost)
{
    TestView a, b;
    a.resize(40, 40);
    b.resize(40, 40);
    a.show();
    b.show();
    processAll();
    const int before = b.draws;
    a.draw = [&](gdi::Dc&) {
        EXPECT_TRUE(ScrollView::paintInProgress());
        b.redrawNow(); // inside a's paint: must not be dropped
    };
    a.redrawNow();
    EXPECT_EQ(b.draws, before) << "not painted inside another paint";
    a.draw = nullptr;
    processAll();
    EXPECT_GT(b.draws, before) << "painted afterwards";
}

TEST(ScrollViewTest, RedrawRequestFromWorkerSetsEventAfterDraw)
{
    Application app;
    TestView v;
    v.resize(50, 50);
    v.show();
    processAll();
    std::atomic<bool> painted{false};
    std::atomic<int> drawsWhenPainted{-1};
    const int before = v.draws;
    std::thread([&] {
        requestRedraw(v.handle(), [&] {
            drawsWhenPainted = v.draws;
            painted = true;
        });
    }).join();
    for (int i = 0; i < 50 && !painted; ++i)
        processAll();
    ASSERT_TRUE(painted);
    EXPECT_EQ(drawsWhenPainted, before + 1) << "released after onDraw ran";

    // Hidden and gone views answer at once.
    v.hide();
    painted = false;
    requestRedraw(v.handle(), [&] { painted = true; });
    processAll();
    EXPECT_TRUE(painted);
    WindowHandle gone;
    {
        TestView tmp;
        gone = tmp.handle();
    }
    painted = false;
    std::thread([&] { requestRedraw(gone, [&] { painted = true; }); }).join();
    EXPECT_TRUE(painted);
}

} // namespace
} // namespace zt::ui::test
