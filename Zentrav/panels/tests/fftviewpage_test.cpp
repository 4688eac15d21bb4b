// The spectrum view's "General" page on a real spectrum view with a computed sine spectrum: the
// vertical spins move the limits on a 5 dB grid, span and centre step by a tenth of their decade,
// and the trace list follows the view.
#include "../../views/tests/axview_fixture.h"

#include <QMouseEvent>

#include "panels/ZTChannelsListCtrl.h"
#include "panels/ZTDisplayPages.h"
#include "ui/controls.h"
#include "win/sinks.h"

using namespace axtest;
using namespace ztdisppage;
using zt::ui::ControlId;

namespace {

class FFTViewPage : public AxFixture {
protected:
    // The page of a view with one computed trace, shown in a host window.
    bool Build()
    {
        view = NewView();
        if (!view)
            return false;
        ZTChannel* c = NewSineChannel(1, 16);
        trace = Add(view, c);
        if (!trace || !Compute(view, trace))
            return false;
        host = std::make_unique<QWidget>();
        page = std::make_unique<ZTFFTViewGeneralPrprtDlg>(view);
        if (!page->CreatePage(host.get()))
            return false;
        host->resize(400, 300);
        host->show();
        page->show();
        processAll();
        return true;
    }
    void Spin(std::uint32_t id, bool up)
    {
        auto* spin = dynamic_cast<zt::ui::UpDown*>(page->item(ControlId{id}));
        ASSERT_NE(spin, nullptr) << id;
        const QPoint at = (up ? spin->upRect() : spin->downRect()).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, spin->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(spin, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, spin->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(spin, &release);
        processAll();
    }
    void TearDown() override
    {
        page.reset();
        host.reset();
        AxFixture::TearDown();
    }

    ZTAxView* view = nullptr;
    CAxTrace* trace = nullptr;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<ZTFFTViewGeneralPrprtDlg> page;
};

} // namespace

TEST_F(FFTViewPage, VerticalSpinsMoveTheLimitsOnAFiveDecibelGrid)
{
    ASSERT_TRUE(Build());
    struct Case {
        const char* what;
        std::uint32_t id;
        bool up;
        double wantMax, wantMin;
    };
    // From a maximum of -3.2 dB and a minimum of -83.7 dB each time.
    const Case cases[] = {
        {"max up", kSpectrumMaxSpin, true, 0.0, -85.0},     {"max down", kSpectrumMaxSpin, false, -10.0, -85.0},
        {"min up", kSpectrumMinSpin, true, -5.0, -80.0},    {"min down", kSpectrumMinSpin, false, -5.0, -90.0},
        {"both up", kSpectrumBothSpin, true, 0.0, -80.0},   {"both down", kSpectrumBothSpin, false, -10.0, -90.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view->SetVerticalMinimum(-83.7);
        view->SetVerticalMaximum(-3.2);
        ASSERT_NEAR(view->GetVerticalMaximum(), -3.2, 1e-9);
        ASSERT_NEAR(view->GetVerticalMinimum(), -83.7, 1e-9);
        Spin(c.id, c.up);
        EXPECT_NEAR(view->GetVerticalMaximum(), c.wantMax, 1e-9);
        EXPECT_NEAR(view->GetVerticalMinimum(), c.wantMin, 1e-9);
    }
}

TEST_F(FFTViewPage, SpanAndCentreStepByATenthOfTheirDecade)
{
    EXPECT_DOUBLE_EQ(ZTSpectrumStep(10000.0), 1000.0);
    EXPECT_DOUBLE_EQ(ZTSpectrumStep(150.0), 10.0);
    EXPECT_DOUBLE_EQ(ZTSpectrumStep(95.0), 1.0);
    EXPECT_DOUBLE_EQ(ZTSpectrumStep(99.0), 1.0);
    EXPECT_DOUBLE_EQ(ZTSpectrumStep(10.0), 1.0);
    EXPECT_DOUBLE_EQ(ZTSpectrumStep(-200.0), 1.0);

    ASSERT_TRUE(Build());
    // Steps inside the spectrum, down and back up, then the centre one step up.
    const double span = view->GetHorizontalSpan() * 20.0;
    view->SetHorizontalSpan(span);
    const double s0 = view->GetHorizontalSpan();
    ASSERT_GT(s0, 10.0);
    Spin(kSpectrumSpanSpin, false);
    const double s1 = view->GetHorizontalSpan();
    EXPECT_NEAR(s1, s0 - ZTSpectrumStep(s0), 1e-6);
    Spin(kSpectrumSpanSpin, true);
    EXPECT_NEAR(view->GetHorizontalSpan(), s1 + ZTSpectrumStep(s1), 1e-6);
    const double centre = view->GetHorizontalCenter();
    Spin(kSpectrumCenterSpin, false);
    EXPECT_NEAR(view->GetHorizontalCenter(), centre - ZTSpectrumStep(centre), 1e-6);
}

TEST_F(FFTViewPage, TheSpanSpinStopsAtTheSpectrumsEdgeWithABeep)
{
    ASSERT_TRUE(Build());
    std::vector<unsigned> beeps;
    zt::win::ScopedBeepSink sink{[&](unsigned kind) { beeps.push_back(kind); }};
    // The widest span the spectrum allows around the centre.
    view->SetHorizontalSpan(1e12);
    const double widest = view->GetHorizontalSpan();
    ASSERT_GT(widest, 10.0);
    ASSERT_LT(widest, 1e12);
    beeps.clear();
    // One step up from there is refused: the span stays, and the operator hears why.
    Spin(kSpectrumSpanSpin, true);
    EXPECT_NEAR(view->GetHorizontalSpan(), widest, widest * 1e-9);
    EXPECT_EQ(beeps, std::vector<unsigned>{kZTClampBeep});
    // One step down is taken.
    Spin(kSpectrumSpanSpin, false);
    EXPECT_NEAR(view->GetHorizontalSpan(), widest - ZTSpectrumStep(widest), 1e-6);
    EXPECT_EQ(beeps.size(), 1u);
}

TEST_F(FFTViewPage, TheListFollowsTheViewsTraces)
{
    ASSERT_TRUE(Build());
    ZTChannelsListCtrl* list = page->GetTraceList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->itemCount(), 1);
    EXPECT_EQ(list->stateImage(0), trace->IsShown() ? 2 : 1);
    view->HideTrace(trace);
    page->Refresh();
    EXPECT_EQ(list->stateImage(0), 1);
}
