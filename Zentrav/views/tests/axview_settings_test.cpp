// The spectrum view's "FFT View %02d" node through an in-memory storage: the keys and their order,
// a round trip, a channel that went, a missing node and its defaults, and stored values that are
// no numbers or put the window out of reach.
#include "axview_fixture.h"
#include "../../model/tests/memory_storage.h"

#include "model/SettingValue.h"
#include "views/ZTViewServices.h"
#include "win/sinks.h"

#include <QMdiArea>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
using namespace axtest;

const std::string kView = "System 00\\FFT View 00";

std::string TraceSection(int i)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s\\FFT Trace %02d", kView.c_str(), i);
    return buf;
}

class ProgressServices : public IZTViewServices {
public:
    void SetRestoreProgressText(const std::string& text) override { progress.push_back(text); }
    std::vector<std::string> progress;
};

class AxSettingsTest : public AxFixture {
protected:
    void SetUp() override
    {
        AxFixture::SetUp();
        ZTSetViewServices(&services);
    }
    void TearDown() override
    {
        AxFixture::TearDown();
        ZTSetViewServices(nullptr);
    }

    void Save(ZTAxView* view)
    {
        ZTCompositeSettingValue root("System 00");
        view->SaveSettings(0, &root);
        root.Save(&storage);
    }

    // Reads the storage into the declared tree of all 16 slots and restores the view from slot 0;
    // `settle` lets the queued feeds run afterwards.
    void Restore(ZTAxView* view, bool settle = true)
    {
        tree = std::make_unique<ZTCompositeSettingValue>("System 00");
        for (int i = 0; i < ZTAxView::kMaxStoredViews; ++i)
            ZTAxView::BuildSettingsTemplate(tree.get(), i);
        tree->Load(&storage);
        view->LoadSettings(0, tree.get());
        if (settle)
            processAll();
    }

    int BeepsOf(unsigned kind) const { return static_cast<int>(std::count(beeps.begin(), beeps.end(), kind)); }

    bool Progressed(const std::string& text) const
    {
        return std::find(services.progress.begin(), services.progress.end(), text) != services.progress.end();
    }

    static bool CursorOn(ZTAxView* view, std::int16_t i)
    {
        return CVistrelWrapper(view->GetControlItem()->GetDispatch().get()).IsCursorEnabled(i) != 0;
    }

    // A view with a trace on each of three new channels, the third hidden and with settings of its
    // own.
    ZTAxView* ViewWithThreeTraces()
    {
        ZTAxView* view = NewView();
        channels = {NewSineChannel(1, 16), NewSineChannel(2, 8), NewSineChannel(3, 32)};
        Add(view, channels[0]);
        Add(view, channels[1]);
        view->HideTrace(view->AddTrace(SourceOf(channels[2]), fft_Hann, fft_dBV, 512, 16, 4, 1));
        return view;
    }

    static zt::ui::ChildFrame* FrameOf(ZTAxView* view) { return dynamic_cast<zt::ui::ChildFrame*>(view->frame()); }

    ProgressServices services;
    MemoryStorage storage;
    std::unique_ptr<ZTCompositeSettingValue> tree;
    std::vector<unsigned> beeps;
    std::vector<ZTChannel*> channels;
    zt::win::ScopedBeepSink beepSink{[this](unsigned kind) { beeps.push_back(kind); }};
};

TEST_F(AxSettingsTest, WritesTheViewAndItsTracesInOrderAndNeverTheUnkeptKeys)
{
    ZTAxView* view = ViewWithThreeTraces();
    view->runCommand(ztaxcmd::Cursor1); // cursors are never kept
    Save(view);

    EXPECT_EQ(storage.KeysOf(kView),
              (std::vector<std::string>{"Persist", "GridLines", "GridColor", "BackgroundColor", "WindowRect",
                                        "VerticalMinimum", "VerticalMaximum", "HorizontalSpan", "HorizontalCenter"}));
    const std::vector<std::string> traceKeys{"ChannelName", "NumPoint",        "Offset",          "FFT_Type",
                                             "WindowType",  "FftAverageCount", "FftRunningAverage", "Visible"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(storage.KeysOf(TraceSection(i)), traceKeys) << i;
    EXPECT_TRUE(storage.KeysOf(TraceSection(3)).empty());
    EXPECT_EQ(storage.Read(TraceSection(2), "ChannelName"), channels[2]->GetName());
    EXPECT_EQ(storage.Read(TraceSection(2), "NumPoint"), "512");
    EXPECT_EQ(storage.Read(TraceSection(2), "Offset"), "16");
    EXPECT_EQ(storage.Read(TraceSection(2), "WindowType"), std::to_string(fft_Hann));
    EXPECT_EQ(storage.Read(TraceSection(2), "FFT_Type"), std::to_string(fft_dBV));
    EXPECT_EQ(storage.Read(TraceSection(2), "FftAverageCount"), "4");
    EXPECT_EQ(storage.Read(TraceSection(2), "Visible"), "0");
    for (const auto& [section, key, value] : storage.writes)
        EXPECT_TRUE(key != "Cursor1" && key != "Cursor2" && key != "StartPos") << section << "\\" << key;

    // The slots a restore counts are the nodes that were stored.
    tree = std::make_unique<ZTCompositeSettingValue>("System 00");
    for (int i = 0; i < ZTAxView::kMaxStoredViews; ++i)
        ZTAxView::BuildSettingsTemplate(tree.get(), i);
    storage.Write("System 00\\FFT View 04", "Persist", "0");
    tree->Load(&storage);
    EXPECT_EQ(ZTAxView::GetStoredViewCount(tree.get()), 5);
}

TEST_F(AxSettingsTest, RoundTripRebuildsTheTracesWithoutTheChannelThatWent)
{
    ZTAxView* saved = ViewWithThreeTraces();
    ZTChannel* a = channels[0];
    ZTChannel* b = channels[1];
    ZTChannel* c = channels[2];
    saved->SetGridVisible(0);
    saved->SetGridColor(0x123456);
    saved->SetBackColor(0x202020);
    saved->OnOverdrawMode();
    ASSERT_EQ(saved->GetPersistenceTime(), ZTAxView::kPersistenceInfinite);
    Save(saved);
    EXPECT_EQ(storage.Read(kView, "Persist"), "-1") << "the store writes 32-bit values as signed numbers";
    // Node 01's channel is gone by the time the setup comes back.
    storage.Write(TraceSection(1), "ChannelName", "Ch 77");

    ZTAxView* restored = NewView();
    Add(restored, b); // replaced by the stored traces
    beeps.clear();
    Restore(restored);

    const std::vector<CAxTrace*>& traces = restored->GetTraces();
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[0]->GetSourceChannel(), a);
    EXPECT_EQ(traces[0]->GetNumPoint(), 1024);
    EXPECT_EQ(traces[0]->GetWindowType(), fft_ExactBlackman);
    EXPECT_TRUE(traces[0]->IsShown());
    EXPECT_EQ(traces[1]->GetSourceChannel(), c);
    EXPECT_EQ(traces[1]->GetNumPoint(), 512);
    EXPECT_EQ(traces[1]->GetOffset(), 16);
    EXPECT_EQ(traces[1]->GetWindowType(), fft_Hann);
    EXPECT_EQ(traces[1]->GetFFTType(), fft_dBV);
    EXPECT_EQ(traces[1]->GetFFTBuffer()->GetAverageCount(), 4);
    EXPECT_EQ(traces[1]->GetFFTBuffer()->GetAverageRunning(), 1);
    EXPECT_FALSE(traces[1]->IsShown());
    EXPECT_TRUE(IsOpen(restored)) << "emptying the view on the way did not close it";
    EXPECT_TRUE(restored->GetCloseWhenEmpty());
    EXPECT_EQ(BeepsOf(15000), 1);

    EXPECT_EQ(restored->GetGridVisible(), 0);
    EXPECT_EQ(restored->GetGridColor(), 0x123456u);
    EXPECT_EQ(restored->GetBackColor(), 0x202020u);
    EXPECT_EQ(restored->GetPersistenceTime(), ZTAxView::kPersistenceInfinite);
    EXPECT_TRUE(services.progress.empty()) << "a present node restores without default lines";
}

// A restore onto channels the view already shows (Load Setup keeps the board's channels) keeps
// their traces: the spectrum buffer and its worker stay, take the stored settings and compute
// again; the trace lists follow the stored order.
TEST_F(AxSettingsTest, ARestoreKeepsTheTracesOfChannelsTheViewShowsInTheStoredOrder)
{
    ZTChannel* a = NewSineChannel(1, 16);
    ZTChannel* b = NewSineChannel(2, 8);
    ZTChannel* c = NewSineChannel(3, 32);
    ZTAxView* model = NewView();
    model->AddTrace(SourceOf(b), fft_Hann, fft_dBV, 512, 16, 4, 1);
    Add(model, c);
    Save(model);

    ZTAxView* view = NewView();
    Add(view, a);
    CAxTrace* kept = Add(view, b);
    ASSERT_TRUE(Compute(view, kept));
    ZTFFTBuffer* buffer = kept->GetFFTBuffer();
    const auto resultSize = [&] {
        ComPtr<IVornBuffer> data;
        if (ComPtr<IStream> s = buffer->MarshalDataBuffer())
            CoGetInterfaceAndReleaseStream(s.detach(), IID_IVornBuffer, data.putVoid());
        int64_t size = -1;
        if (data)
            data->get_Size(&size);
        return size;
    };
    const int64_t before = resultSize();
    ASSERT_GT(before, 0);
    Restore(view);

    const std::vector<CAxTrace*>& traces = view->GetTraces();
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[0], kept);
    EXPECT_EQ(kept->GetFFTBuffer(), buffer);
    EXPECT_TRUE(buffer->IsWorkerRunning());
    EXPECT_FALSE(buffer->GetWorkerExitCode().has_value()) << "the kept trace's worker was stopped";
    EXPECT_EQ(kept->GetNumPoint(), 512);
    EXPECT_EQ(kept->GetOffset(), 16);
    EXPECT_EQ(kept->GetWindowType(), fft_Hann);
    EXPECT_EQ(kept->GetFFTType(), fft_dBV);
    EXPECT_EQ(buffer->GetAverageCount(), 4);
    EXPECT_EQ(buffer->GetAverageRunning(), 1);
    EXPECT_EQ(traces[1]->GetSourceChannel(), c);
    EXPECT_TRUE(pumpUntil([&] { return resultSize() > 0 && resultSize() < before; }))
        << "the kept trace computed its spectrum again with the stored size";
    view->Feed();
    std::int32_t graphics = 0;
    GraphicsOf(view)->get_Count(&graphics);
    EXPECT_EQ(graphics, 2);
    EXPECT_TRUE(Boxes().empty());
}

// A restore onto a trace the view keeps computes its spectrum again only when the stored settings
// come out different from the ones it has: values the spectrum clamps to its own (a hand-edited
// size beyond the limit, a negative offset) leave it as it is. The averaging mode is given before
// the size and the count, so a trace leaving running averages takes the stored size whole.
TEST_F(AxSettingsTest, AKeptTraceComputesAgainOnlyForSettingsThatComeOutDifferent)
{
    ZTChannel* a = NewSineChannel(1, 16);
    ZTAxView* view = NewView();
    CAxTrace* trace = view->AddTrace(SourceOf(a), fft_Hann, fft_dBfs, 4096, 0, 16, 1);
    ASSERT_TRUE(Compute(view, trace));
    ZTFFTBuffer* buffer = trace->GetFFTBuffer();
    ASSERT_TRUE(pumpUntil([&] { return !buffer->IsNeverPublished(); }));
    Save(view);

    struct Step {
        const char* name;
        std::vector<std::pair<std::string, std::string>> stored;
        bool computes;
        int64_t size;
        int32_t count;
        int32_t running;
    };
    const Step steps[] = {
        {"values clamped to the ones it has",
         {{"NumPoint", "9223372036854775807"}, {"Offset", "-5"}, {"FftAverageCount", "1000"}},
         false, 4096, 16, 1},
        {"block averaging with a size and count above the running limits",
         {{"NumPoint", "65536"}, {"FftAverageCount", "100"}, {"FftRunningAverage", "0"}},
         true, 65536, 100, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        for (const auto& [key, value] : step.stored)
            storage.Write(TraceSection(0), key, value);
        // Held shared, the buffer cannot compute: what the restore asked for stays to be seen.
        ASSERT_TRUE(buffer->Lock(IDirectVornBuffer::kLockShared, zt::win::INFINITE));
        Restore(view);
        ASSERT_EQ(view->GetTraces(), std::vector<CAxTrace*>{trace});
        EXPECT_EQ(buffer->IsNeverPublished(), step.computes);
        EXPECT_EQ(trace->GetNumPoint(), step.size);
        EXPECT_EQ(buffer->GetAverageCount(), step.count);
        EXPECT_EQ(buffer->GetAverageRunning(), step.running);
        buffer->Unlock(IDirectVornBuffer::kLockShared);
        EXPECT_TRUE(pumpUntil([&] { return !buffer->IsNeverPublished(); }));
    }
}

// What is painted asks for spectra. A restore into a view that is not painted (its frame
// minimised, or a harness that restores views by the thousand) computes none: not for the trace
// it adds, not for the one it keeps with other settings. Shown again, the view asks for each once.
TEST_F(AxSettingsTest, ARestoreComputesNoSpectrumUntilTheViewIsPaintedAgain)
{
    ZTChannel* a = NewSineChannel(1, 16);
    ZTChannel* b = NewSineChannel(2, 8);
    ZTAxView* view = NewView();
    CAxTrace* kept = view->AddTrace(SourceOf(a), fft_Hann, fft_dBfs, 4096, 0, 1, 0);
    ASSERT_TRUE(pumpUntil([&] { return !kept->GetFFTBuffer()->IsNeverPublished(); })) << "painted, it computes";
    Save(view);
    storage.Write(kView, "WindowRect", "0,0,0,0"); // a stored place would show the frame again
    storage.Write(TraceSection(0), "NumPoint", "2048");
    storage.Write(TraceSection(1), "ChannelName", b->GetName());
    FrameOf(view)->showMinimized();
    processAll();
    Restore(view);
    view->Feed();
    processAll();

    const std::vector<CAxTrace*> traces = view->GetTraces();
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[0], kept);
    EXPECT_EQ(kept->GetNumPoint(), 2048);
    EXPECT_TRUE(FrameOf(view)->isMinimized());
    EXPECT_FALSE(traces[1]->HasData()) << "the added trace has no spectrum";
    for (CAxTrace* t : traces)
        EXPECT_TRUE(t->GetFFTBuffer()->IsNeverPublished()) << t->GetChannelName() << ": nothing computed";

    FrameOf(view)->showNormal();
    ASSERT_TRUE(pumpUntil([&] {
        return !traces[0]->GetFFTBuffer()->IsNeverPublished() && !traces[1]->GetFFTBuffer()->IsNeverPublished();
    }));
    for (CAxTrace* t : traces)
        EXPECT_FALSE(t->GetFFTBuffer()->RequestIfEdited()) << t->GetChannelName() << ": the paint asked already";
    view->Feed();
    std::int32_t graphics = 0;
    GraphicsOf(view)->get_Count(&graphics);
    EXPECT_EQ(graphics, 2);
}

TEST_F(AxSettingsTest, AStoredPersistOfZeroLeavesThePersistence)
{
    ZTAxView* view = NewView();
    Add(view, NewSineChannel(1, 16));
    Save(view);
    EXPECT_EQ(storage.Read(kView, "Persist"), "0");
    view->OnOverdrawMode();
    Restore(view);
    EXPECT_EQ(view->GetPersistenceTime(), ZTAxView::kPersistenceInfinite);
}

TEST_F(AxSettingsTest, ScalesComeBackAndValuesThatAreNoNumbersLeaveThem)
{
    ZTAxView* view = NewView();
    CAxTrace* t = Add(view, NewSineChannel(1, 16));
    ASSERT_TRUE(Compute(view, t));
    const double whole = view->GetHorizontalSpan();
    view->SetHorizontalSpan(whole / 4);
    view->SetHorizontalCenter(view->GetHorizontalCenter() + whole / 8);
    view->SetVerticalMinimum(-90);
    view->SetVerticalMaximum(-10);
    const double span = view->GetHorizontalSpan();
    const double centre = view->GetHorizontalCenter();
    ASSERT_LT(span, whole);
    Save(view);
    view->SetHorizontalSpan(whole);
    view->SetVerticalMinimum(-120);
    view->SetVerticalMaximum(0);
    // Read as the restore leaves them, before the restored traces bring spectra of their own.
    Restore(view, false);
    ASSERT_EQ(view->GetTraces().size(), 1u);
    EXPECT_NEAR(view->GetHorizontalSpan(), span, 1e-9 * whole);
    EXPECT_NEAR(view->GetHorizontalCenter(), centre, 1e-9 * whole);
    EXPECT_DOUBLE_EQ(view->GetVerticalMinimum(), -90);
    EXPECT_DOUBLE_EQ(view->GetVerticalMaximum(), -10);
    processAll();

    // A value that is no number counts as absent: it never reaches the control (which would show
    // it), while the other keys still apply.
    for (const char* text : {"nan", "inf", "-inf", "1e999", "wide"}) {
        SCOPED_TRACE(text);
        storage.Write(kView, "HorizontalSpan", text);
        storage.Write(kView, "VerticalMinimum", text);
        Restore(view, false);
        EXPECT_TRUE(std::isfinite(view->GetHorizontalSpan()));
        EXPECT_TRUE(std::isfinite(view->GetHorizontalCenter()));
        EXPECT_TRUE(std::isfinite(view->GetVerticalMinimum()));
        EXPECT_DOUBLE_EQ(view->GetVerticalMaximum(), -10);
        processAll();
    }

    // Numbers near the doubles' limit are numbers, but a window made of them is none: its span,
    // centre or height would be infinite. Such a scale leaves the window as it was.
    const std::pair<const char*, const char*> edges[] = {
        {"HorizontalSpan", "1.7e308"}, {"HorizontalCenter", "1.7e308"},
        {"VerticalMinimum", "-1.7e308"}, {"VerticalMaximum", "1.7e308"}};
    for (const auto& [key, text] : edges)
        storage.Write(kView, key, text);
    Restore(view, false);
    const double values[] = {view->GetHorizontalSpan(), view->GetHorizontalCenter(), view->GetVerticalMinimum(),
                             view->GetVerticalMaximum(), view->GetVerticalMaximum() - view->GetVerticalMinimum()};
    for (double v : values)
        EXPECT_TRUE(std::isfinite(v)) << v;
    processAll();
}

TEST_F(AxSettingsTest, TheWindowComesBackWhereItWasAndNeverOutOfReach)
{
    ZTAxView* view = NewView();
    Add(view, NewSineChannel(1, 16));
    zt::ui::ChildFrame* frame = FrameOf(view);
    frame->setGeometryInArea(QRect(37, 21, 420, 300));
    processAll();
    const QRect placed = frame->geometryInArea();
    Save(view);
    frame->setGeometryInArea(QRect(0, 0, 200, 150));
    frame->showMaximized();
    processAll();
    Restore(view);
    EXPECT_FALSE(frame->isMaximized());
    EXPECT_EQ(frame->geometryInArea(), placed) << "a saved and restored rectangle is unchanged";

    const QRect area = main->mdiArea()->viewport()->rect();
    // Stored as top, bottom, left, right.
    storage.Write(kView, "WindowRect", "-4000,-3700,5000,5400");
    Restore(view);
    EXPECT_TRUE(area.contains(frame->geometryInArea())) << frame->geometryInArea().x() << "," << frame->geometryInArea().y();
    EXPECT_EQ(frame->geometryInArea().size(), QSize(400, 300));
}

TEST_F(AxSettingsTest, AMissingNodeResetsTheViewToOneDefaultTrace)
{
    ZTChannel* first = NewSineChannel(1, 16);
    ZTChannel* second = NewSineChannel(2, 8);
    ZTAxView* view = NewView();
    view->AddTrace(SourceOf(second), fft_Hann, fft_dBV, 512, 16, 4, 1);
    CAxTrace* t = Add(view, first);
    ASSERT_TRUE(Compute(view, t));
    view->runCommand(ztaxcmd::Cursor1);
    view->runCommand(ztaxcmd::Cursor2);
    view->OnOverdrawMode();
    view->SetGridVisible(0);
    view->SetGridColor(0x010101);
    view->SetBackColor(0x404040);
    FrameOf(view)->showMaximized();
    processAll();
    ASSERT_TRUE(CursorOn(view, 0));
    // Another view's node is stored, this one's is not.
    storage.Write("System 00\\FFT View 03", "Persist", "0");
    Restore(view);

    EXPECT_TRUE(Progressed("FFT View 00: Restoring Restoring default values.")) << services.progress.front();
    EXPECT_TRUE(Progressed("FFT View 00: Restoring default value for All"));
    ASSERT_EQ(view->GetTraces().size(), 1u);
    CAxTrace* d = view->GetTraces()[0];
    EXPECT_EQ(d->GetSourceChannel(), first);
    EXPECT_EQ(d->GetWindowType(), fft_ExactBlackman);
    EXPECT_EQ(d->GetFFTType(), fft_dBfs);
    EXPECT_EQ(d->GetNumPoint(), 1024);
    EXPECT_EQ(d->GetOffset(), 0);
    EXPECT_EQ(d->GetFFTBuffer()->GetAverageCount(), 1);
    EXPECT_EQ(d->GetFFTBuffer()->GetAverageRunning(), 0);
    EXPECT_TRUE(d->IsShown());
    EXPECT_TRUE(Progressed("Trace: Restoring default value for All"));
    EXPECT_TRUE(IsOpen(view));

    EXPECT_NE(view->GetGridVisible(), 0);
    EXPECT_EQ(view->GetGridColor(), 0x00FFFFu);
    EXPECT_EQ(view->GetBackColor(), 0u);
    EXPECT_FALSE(CursorOn(view, 0));
    EXPECT_FALSE(CursorOn(view, 1));
    EXPECT_EQ(view->GetPersistenceTime(), ZTAxView::kPersistenceOff);
    EXPECT_FALSE(FrameOf(view)->isMaximized());
    EXPECT_FALSE(FrameOf(view)->isMinimized());
    EXPECT_TRUE(beeps.empty()) << "only a restored node beeps";
}

TEST_F(AxSettingsTest, DefaultsWithoutChannelsStillResetTheRest)
{
    ZTAxView* view = NewView();
    view->OnOverdrawMode();
    view->SetGridColor(0x010101);
    view->SetBackColor(0x404040);
    view->SetGridVisible(0);
    view->RestoreAllDefaults();
    processAll();
    EXPECT_TRUE(view->GetTraces().empty());
    EXPECT_TRUE(IsOpen(view));
    EXPECT_EQ(view->GetPersistenceTime(), ZTAxView::kPersistenceOff);
    EXPECT_NE(view->GetGridVisible(), 0);
    EXPECT_EQ(view->GetGridColor(), 0x00FFFFu);
    EXPECT_EQ(view->GetBackColor(), 0u);
    EXPECT_TRUE(Progressed("View: Restoring default value for All"));

    // One selector resets its own item only.
    view->SetGridColor(0x010101);
    view->SetBackColor(0x404040);
    view->RestoreDefault({"FFT View 02", "GridColor", 4, nullptr});
    EXPECT_EQ(view->GetGridColor(), 0x00FFFFu);
    EXPECT_EQ(view->GetBackColor(), 0x404040u);
    EXPECT_TRUE(Progressed("FFT View 02: Restoring default value for GridColor"));
}

TEST_F(AxSettingsTest, AMissingTraceNodeShowsItsTrace)
{
    ZTAxView* view = NewView();
    CAxTrace* t = Add(view, NewSineChannel(1, 16));
    view->HideTrace(t);
    ZTCompositeSettingValue viewNode("FFT View 00");
    CAxTrace::DeclareSettings(&viewNode, 0);
    t->RestoreSettings(0, &viewNode);
    EXPECT_TRUE(t->IsShown());
    EXPECT_TRUE(Progressed("FFT Trace 00: Restoring Restoring default values."));
    EXPECT_TRUE(Progressed("FFT Trace 00: Restoring default value for All"));
}

} // namespace
