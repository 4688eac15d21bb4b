// The "Trace" page of a spectrum trace, in the trace's channel bar on the main frame, with the
// spectrum view on a system of the simulated board and the real analysis object computing: the
// FFT size steps, averaging, offset, the update indicator and the main frame hiding it, "*", Esc,
// the tab caption and the look of the indicator.
// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "../../model/tests/signal_file.h"
#include "engine/IDirectZentravBuffer.h"
#include "engine/ZTFFTBuffer.h"
#include "fourvex.h"
#include "views/CAxTrace.h"

#include "frame_fixture.h"

#include <QImage>
#include <QTest>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "model/ZTChannel.h"
#include "panels/ZTChannelPrprtBar.h"
#include "panels/ZTFFTTracePrprtDlg.h"
#include "panels/ZTMainTabCtrl.h"
#include "panels/ZTSmartControls.h"
#include "testkit/testkit.h"
#include "ui/controls.h"

using namespace frametest;
using P = ZTFFTTracePrprtDlg;

namespace {

// A signal file of one record: n samples of a sine.
void WriteSine(const std::string& path, int32_t n)
{
    zt::com::ComPtr<IVornBuffer> b;
    ASSERT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, b.putVoid()), S_OK);
    ASSERT_EQ(b->put_Type(dtInt32), S_OK);
    ASSERT_EQ(b->put_Records(1), S_OK);
    ASSERT_EQ(b->put_Size(n), S_OK);
    b->put_Start(0.0);
    b->put_Finish(static_cast<double>(n) / 100000.0);
    b->put_Resolution(4096);
    b->put_SampleBits(12);
    b->put_SampleRate(100000);
    std::intptr_t p = 0;
    b->get_BaseData(&p);
    ASSERT_NE(p, 0);
    for (int32_t i = 0; i < n; ++i)
        reinterpret_cast<int32_t*>(p)[i] = static_cast<int32_t>(std::lround(1500.0 * std::sin(2.0 * M_PI * i / 32.0)));
    ASSERT_EQ(b->SaveAs(zt::com::bstrFromPath(path)->get()), S_OK);
}

// A board system of the simulator with a signal-file channel whose spectrum trace is shown in a
// spectrum view; the trace's page is the one under test.
struct PageFixture {
    FrameFixture fx;
    zt::testkit::TempDir dir{"fftpage"};
    ZTSystem* system = nullptr;
    ZTChannel* source = nullptr;
    ZTAxView* ax = nullptr;
    CAxTrace* trace = nullptr;
    P* page = nullptr;

    PageFixture()
    {
        fx.Boards({"Main"});
        if (::testing::Test::HasFatalFailure())
            return;
        system = fx.NewSystem(Kind::Display, fx.cards[0].get());
        const std::string path = (dir / "sine.sig").string();
        WriteSine(path, 4096);
        source = new ZTChannel(system, path, 0, 1, 0, 4096);
        if (source->GetRecordCount() < 1 || !system->AddChannel(source, ZTSystem::kNoView, false)) {
            delete source;
            source = nullptr;
            ADD_FAILURE() << "the signal-file channel was not made";
            return;
        }
        fx.nextKind = Kind::Spectrum;
        ax = dynamic_cast<ZTAxView*>(fx.frame->NewSpectrumView(system));
        if (!ax) {
            ADD_FAILURE() << "no spectrum view";
            return;
        }
        trace = ax->AddTrace(dynamic_cast<IDirectZentravBuffer*>(source->GetBuffer()), fft_ExactBlackman, fft_dBfs,
                             1000, 0, 1, 0);
        page = trace ? dynamic_cast<P*>(trace->GetFFTTracePrprtDlg()) : nullptr;
        if (!page) {
            ADD_FAILURE() << "the trace's bar has no spectrum page";
            return;
        }
        fx.frame->GetChannelsBar()->SetActiveView(ax, true);
        ProcessAll();
        Settle();
    }
    ~PageFixture()
    {
        fx.ReleaseViews<ZTAxView>();
    }

    // Waits until the trace computed and the frame hid the indicator.
    void Settle() { EXPECT_TRUE(PumpUntil([&] { return trace->HasData() && !page->IsUpdatePending(); }, 60000)); }

    template <class T>
    T* Item(std::uint32_t id) const
    {
        return dynamic_cast<T*>(page->item(id));
    }
    void Spin(std::uint32_t id, bool up)
    {
        auto* spin = Item<zt::ui::UpDown>(id);
        ASSERT_NE(spin, nullptr);
        QTest::mouseClick(spin, Qt::LeftButton, {}, (up ? spin->upRect() : spin->downRect()).center());
    }
    void Click(std::uint32_t id)
    {
        QWidget* w = page->item(id);
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    void Type(std::uint32_t id, const std::string& text, Qt::Key end)
    {
        auto* e = Item<ZTSmartEdit>(id);
        ASSERT_NE(e, nullptr);
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, QString::fromLatin1(text.c_str()));
        QTest::keyClick(e, end);
    }
    std::string Text(std::uint32_t id) const { return page->itemText(zt::ui::ControlId{id}); }
    bool IndicatorShown() const
    {
        return page->isItemVisibleTo(zt::ui::ControlId{P::kUpdateText}) &&
               page->isItemVisibleTo(zt::ui::ControlId{P::kUpdateButton}) &&
               page->isItemEnabled(zt::ui::ControlId{P::kUpdateButton});
    }
    bool IndicatorHidden() const
    {
        return !page->isItemVisibleTo(zt::ui::ControlId{P::kUpdateText}) &&
               !page->isItemVisibleTo(zt::ui::ControlId{P::kUpdateButton});
    }
};

// The size the analysis object makes of a request.
int64_t Accepted(int64_t request)
{
    ZTFFTBuffer reference(nullptr);
    reference.SetSize(request);
    return reference.GetSize();
}

} // namespace

TEST(SpectrumTracePage, TheFFTSizeSpinStepsAndShowsWhatTheTraceUses)
{
    PageFixture f;
    ASSERT_NE(f.page, nullptr);
    ASSERT_EQ(f.trace->GetNumPoint(), 1000);
    EXPECT_EQ(f.Text(P::kPointsEdit), "1000");

    struct Step {
        bool up;
        int64_t request;
    };
    // From 1000 up stops on 1024; from 1024 up asks 1126, which the analysis object makes 1125.
    const Step steps[] = {{true, 1024}, {true, 1126}, {false, 1024}, {false, 930}};
    for (const Step& s : steps) {
        const int64_t from = f.trace->GetNumPoint();
        f.Spin(P::kPointsSpin, s.up);
        EXPECT_EQ(f.trace->GetNumPoint(), Accepted(s.request)) << from << (s.up ? " up" : " down");
        EXPECT_EQ(f.Text(P::kPointsEdit), std::to_string(f.trace->GetNumPoint()));
        EXPECT_EQ(f.page->GetPointCount(), f.trace->GetNumPoint());
    }
    EXPECT_EQ(Accepted(1126), 1125);

    // A typed size is replaced by the one the analysis object rounds it to on Enter.
    f.Type(P::kPointsEdit, "1126", Qt::Key_Return);
    EXPECT_EQ(f.trace->GetNumPoint(), 1125);
    EXPECT_EQ(f.Text(P::kPointsEdit), "1125");
    EXPECT_FALSE(f.Item<ZTSmartEdit>(P::kPointsEdit)->IsMarkedModified());
}

TEST(SpectrumTracePage, AveragingOffsetTypeAndWindow)
{
    PageFixture f;
    ASSERT_NE(f.page, nullptr);
    ZTFFTBuffer* buffer = f.trace->GetFFTBuffer();
    ASSERT_EQ(buffer->GetAverageCount(), 1);
    EXPECT_EQ(f.Text(P::kAveragingBox), "1");
    EXPECT_FALSE(f.page->isItemVisibleTo(zt::ui::ControlId{P::kAverageSpin}));
    EXPECT_FALSE(f.page->isItemEnabled(zt::ui::ControlId{P::kRunningBox}));

    // Setting the box with a remembered count below 2 applies 2.
    f.Click(P::kAveragingBox);
    EXPECT_EQ(buffer->GetAverageCount(), 2);
    EXPECT_EQ(f.Text(P::kAveragingBox), "2");
    EXPECT_TRUE(f.page->isItemVisibleTo(zt::ui::ControlId{P::kAverageSpin}));
    EXPECT_TRUE(f.page->isItemEnabled(zt::ui::ControlId{P::kRunningBox}));
    f.Spin(P::kAverageSpin, true);
    EXPECT_EQ(buffer->GetAverageCount(), 3);
    f.Click(P::kRunningBox);
    EXPECT_EQ(buffer->GetAverageRunning(), 1);
    // Clearing the box goes back to one spectrum; the count is remembered for the next time.
    f.Click(P::kAveragingBox);
    EXPECT_EQ(buffer->GetAverageCount(), 1);
    EXPECT_FALSE(f.page->isItemVisibleTo(zt::ui::ControlId{P::kAverageSpin}));
    f.Click(P::kAveragingBox);
    EXPECT_EQ(buffer->GetAverageCount(), 3);

    // The offset spin steps one sample and never goes below 0.
    f.Spin(P::kOffsetSpin, false);
    EXPECT_EQ(f.trace->GetOffset(), 0);
    EXPECT_EQ(f.Text(P::kOffsetEdit), "0");
    f.Spin(P::kOffsetSpin, true);
    f.Spin(P::kOffsetSpin, true);
    EXPECT_EQ(f.trace->GetOffset(), 2);
    f.Spin(P::kOffsetSpin, false);
    EXPECT_EQ(f.trace->GetOffset(), 1);

    // Type and window apply on selection.
    auto* type = f.Item<zt::ui::ComboBox>(P::kTypeCombo);
    auto* window = f.Item<zt::ui::ComboBox>(P::kWindowCombo);
    ASSERT_TRUE(type && window);
    EXPECT_EQ(type->count(), 3);
    EXPECT_EQ(window->count(), 8);
    EXPECT_EQ(window->currentIndex(), 5);
    type->setFocus();
    QTest::keyClick(type, Qt::Key_Down);
    EXPECT_EQ(f.trace->GetFFTType(), 1);
    window->setFocus();
    QTest::keyClick(window, Qt::Key_Up);
    EXPECT_EQ(f.trace->GetWindowType(), 4);

    // A trace of a type without an item shows no selection.
    f.trace->SetFFTType(fft_Rad);
    f.page->UpdateControls();
    EXPECT_EQ(type->currentIndex(), -1);
}

TEST(SpectrumTracePage, TheIndicatorShowsUntilTheNextSpectrumAndTheChangeTestFollowsThePage)
{
    PageFixture f;
    ASSERT_NE(f.page, nullptr);
    EXPECT_TRUE(f.IndicatorHidden());
    EXPECT_FALSE(f.page->IsChanged());
    f.page->checkItem(zt::ui::ControlId{P::kAveragingBox}, 1);
    EXPECT_TRUE(f.page->IsChanged());
    f.page->checkItem(zt::ui::ControlId{P::kAveragingBox}, 0);
    EXPECT_FALSE(f.page->IsChanged());

    // A changing Apply shows the indicator; the computation that follows hides it through the frame.
    f.Spin(P::kPointsSpin, true);
    EXPECT_TRUE(f.IndicatorShown());
    EXPECT_TRUE(f.page->IsUpdatePending());
    EXPECT_TRUE(PumpUntil([&] { return f.IndicatorHidden(); }, 60000));

    // Enter with nothing changed posts the hide at once; the indicator stays hidden.
    f.Type(P::kOffsetEdit, "0", Qt::Key_Return);
    ProcessAll();
    EXPECT_TRUE(f.IndicatorHidden());

    // A size the spectrum takes to the one it has asks for no computation, and none would come to
    // take the indicator down: it goes at once.
    const int64_t held = f.trace->GetNumPoint();
    ASSERT_EQ(Accepted(held + 1), held);
    f.Type(P::kPointsEdit, std::to_string(held + 1), Qt::Key_Return);
    EXPECT_EQ(f.trace->GetNumPoint(), held);
    EXPECT_TRUE(PumpUntil([&] { return f.IndicatorHidden(); }, 60000));

    // Esc leaves the typed text unapplied.
    const int64_t size = f.trace->GetNumPoint();
    f.Type(P::kPointsEdit, "4096", Qt::Key_Escape);
    EXPECT_EQ(f.trace->GetNumPoint(), size);
    EXPECT_EQ(f.Text(P::kPointsEdit), "4096");
    f.page->UpdateControls();

    // "*" asks for a computation and applies nothing: the typed size stays typed.
    f.Spin(P::kOffsetSpin, true);
    ASSERT_TRUE(f.IndicatorShown());
    auto* edit = f.Item<ZTSmartEdit>(P::kPointsEdit);
    edit->setText8("2048");
    f.Click(P::kUpdateButton);
    EXPECT_EQ(f.trace->GetNumPoint(), size);
    EXPECT_EQ(f.Text(P::kPointsEdit), "2048");
    EXPECT_TRUE(PumpUntil([&] { return f.IndicatorHidden(); }, 60000));
}

TEST(SpectrumTracePage, AHideForARemovedTraceReachesNothing)
{
    PageFixture f;
    ASSERT_NE(f.page, nullptr);
    f.Spin(P::kPointsSpin, true);
    ASSERT_TRUE(f.IndicatorShown());
    P::PostHideUpdate(f.page);
    QPointer<QWidget> gone(f.page);
    f.ax->RemoveTrace(f.trace);
    f.trace = nullptr;
    EXPECT_TRUE(gone.isNull());
    ProcessAll(); // the posted handle no longer resolves: nothing is called
    SUCCEED();
}

TEST(SpectrumTracePage, TheTabIsNamedAfterTheSourceAndTheIndicatorOnlyChangesItsOwnPlace)
{
    PageFixture f;
    ASSERT_NE(f.page, nullptr);
    ZTMainTabCtrl* tabs = f.fx.frame->GetChannelsBar()->GetTabCtrl();
    ASSERT_EQ(tabs->getItemCount(), 1);
    EXPECT_EQ(tabs->itemText(0), f.source->GetName());
    EXPECT_EQ(f.page->GetChannelName(), f.source->GetName());
    EXPECT_EQ(f.page->helpContext(), 0x20000u + 360u);

    const QImage hidden = f.page->grab().toImage();
    f.page->ShowUpdate();
    const QImage shown = f.page->grab().toImage();
    ASSERT_EQ(hidden.size(), shown.size());
    const QRect own = f.page->item(P::kUpdateText)->geometry().united(f.page->item(P::kUpdateButton)->geometry());
    int inside = 0, outside = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (hidden.pixel(x, y) != shown.pixel(x, y))
                ++(own.contains(x, y) ? inside : outside);
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
}
