#pragma once
// Shared by the spectrum view's tests: a shown main frame, the spectrum template on a system
// document, recording user and shell services, and signal-file channels of a known sine whose
// spectrum traces compute on request.
#include "views/CAxCntrItem.h" // first: the control's header includes the dispatch adapter
#include "views/CAxSink.h"
#include "views/CAxTrace.h"
#include "views/CVistrelWrapper.h"
#include "views/ZTAxChildFrm.h"
#include "views/ZTAxView.h"

#include "com/apartment.h"
#include "com/bstr.h"
#include "com/create.h"
#include "engine/IDirectZentravBuffer.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTFileHelpers.h"
#include "model/ZTSystem.h"
#include "model/ZTSystemServices.h"
#include "model/ZTUpdateHint.h"
#include "testkit/testkit.h"
#include "ui/application.h"
#include "ui/mainframe.h"
#include "uicore/recording_ui.h"
#include "vornbuffer.h"
#include "vorngraphics.h"
#include "vornids.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace axtest {

using namespace std::chrono_literals;

inline void processAll()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        zt::ui::MessageLoop::instance().processPending();
    }
}

// Pumps until pred holds or the limit passes.
template <class Pred>
bool pumpUntil(Pred pred, std::chrono::milliseconds limit = 5000ms)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= until)
            return pred();
        processAll();
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Records what the system asks of the shell.
class ShellServices : public ZTSystemServices {
public:
    ShellServices() { ZTSetSystemServices(this); }
    ~ShellServices() override { ZTSetSystemServices(nullptr); }
    void SetActiveView(zt::ui::View* v, bool force) override { activeViews.push_back({v, force}); }
    void SelectPropertyBarsForView(zt::ui::View* v) override { selected.push_back(v); }
    std::vector<std::pair<zt::ui::View*, bool>> activeViews;
    std::vector<zt::ui::View*> selected;
};

// A signal file of one record: n samples of a sine with `period` samples at `rate` Hz.
inline void WriteSineFile(const std::string& path, int32_t n, double period, int64_t rate)
{
    ComPtr<IVornBuffer> b;
    ASSERT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, b.putVoid()), S_OK);
    ASSERT_EQ(b->put_Type(dtInt32), S_OK);
    ASSERT_EQ(b->put_Records(1), S_OK);
    ASSERT_EQ(b->put_Size(n), S_OK);
    b->put_Start(0.0);
    b->put_Finish(static_cast<double>(n) / static_cast<double>(rate));
    b->put_Resolution(4096);
    b->put_SampleBits(12);
    b->put_SampleRate(rate);
    std::intptr_t p = 0;
    b->get_BaseData(&p);
    ASSERT_NE(p, 0);
    for (int32_t i = 0; i < n; ++i)
        reinterpret_cast<int32_t*>(p)[i] = static_cast<int32_t>(std::lround(1500.0 * std::sin(2.0 * M_PI * i / period)));
    ASSERT_EQ(b->SaveAs(zt::com::bstrFromPath(path)->get()), S_OK);
}

class AxFixture : public ::testing::Test {
protected:
    // False: the main frame is shown and laid out but never painted (a harness that restores views
    // by the thousand and reads no pixel).
    bool painted_ = true;
    static constexpr int64_t kRate = 100000; // Nyquist 50 kHz
    static constexpr int32_t kSamples = 2048;

    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ZTAxDefaultBars().Reset();
        app = std::make_unique<zt::ui::Application>();
        main = std::make_unique<zt::ui::MainFrame>();
        app->setMainFrame(main.get());
        zt::ui::setActiveViewSource(main.get());
        tmpl = std::make_unique<zt::ui::DocTemplate>(
            "Spectrum", [] { return new ZTSystem; },
            [this](zt::ui::Document&, zt::ui::Frame*) { return new ZTAxChildFrm(main.get()); },
            [](zt::ui::Document&, zt::ui::Frame& f) -> zt::ui::View* {
                auto* c = dynamic_cast<ZTAxChildFrm*>(&f);
                return c && !c->IsValid() ? nullptr : new ZTAxView;
            });
        main->resize(900, 700);
        main->show();
        main->setUpdatesEnabled(painted_);
        system = std::make_unique<ZTSystem>();
        system->setAutoDelete(false);
        processAll();
    }

    void TearDown() override
    {
        for (zt::ui::ChildFrame* c : main->childFrames())
            c->destroyFrame();
        processAll();
        system.reset();
        tmpl.reset();
        zt::ui::setActiveViewSource(nullptr);
        app->setMainFrame(nullptr);
        main.reset();
        processAll();
        app.reset();
        CoUninitialize();
    }

    ZTAxView* NewView()
    {
        zt::ui::Frame* f = tmpl->createNewFrame(*system, nullptr);
        if (!f)
            return nullptr;
        tmpl->initialUpdateFrame(*f, *system, true);
        if (auto* c = dynamic_cast<zt::ui::ChildFrame*>(f))
            c->resize(600, 400);
        processAll();
        return dynamic_cast<ZTAxView*>(f->view());
    }

    bool IsOpen(ZTAxView* view) const
    {
        for (zt::ui::View* v : system->views())
            if (v == view)
                return true;
        return false;
    }

    // A file channel "Ch nn" of a sine with `period` samples, listed in the system.
    ZTChannel* NewSineChannel(int number, double period)
    {
        const std::string path = (dir / ("sine" + std::to_string(number) + ".sig")).string();
        WriteSineFile(path, kSamples, period, kRate);
        int64_t pre = 0, post = 0;
        int32_t records = 0;
        EXPECT_TRUE(ProbeSignalFileHeader(path, &pre, &post, &records));
        auto* c = new ZTChannel(system.get(), path, 0, records, pre, post);
        EXPECT_GE(c->GetRecordCount(), 1);
        c->SetNumber(number);
        EXPECT_TRUE(system->AddChannel(c, ZTSystem::kNoView, false));
        return c;
    }

    static IDirectZentravBuffer* SourceOf(ZTChannel* c) { return dynamic_cast<IDirectZentravBuffer*>(c->GetBuffer()); }

    static CAxTrace* Add(ZTAxView* view, ZTChannel* c, int64_t points = 1024)
    {
        return view->AddTrace(SourceOf(c), fft_ExactBlackman, fft_dBfs, points, 0, 1, 0);
    }

    // Asks the trace's buffer for a spectrum, waits until it holds one and feeds the view.
    bool Compute(ZTAxView* view, CAxTrace* trace)
    {
        trace->GetFFTBuffer()->Request(++sequence);
        if (!pumpUntil([&] { return trace->HasData(); }))
            return false;
        processAll();
        view->Feed();
        return true;
    }

    // The graphics container of the view's control.
    static ComPtr<IVornGraphics> GraphicsOf(ZTAxView* view)
    {
        CVistrelWrapper control(view->GetControlItem()->GetDispatch().get());
        ComPtr<IDispatch> d = control.GetGraphics();
        ComPtr<IVornGraphics> g;
        if (d)
            d->QueryInterface(IID_IVornGraphics, g.putVoid());
        return g;
    }

    // The identity of a trace's result data object.
    static ComPtr<IUnknown> DataIdentity(CAxTrace* trace)
    {
        ComPtr<IStream> s = trace->GetFFTBuffer()->MarshalDataBuffer();
        ComPtr<IUnknown> u;
        if (s)
            CoGetInterfaceAndReleaseStream(s.detach(), IID_IUnknown, u.putVoid());
        return u;
    }

    int CountBeeps() const
    {
        int n = 0;
        for (const auto& c : ui.callsOf(zt::ui::RecordedCall::Kind::Beep))
            n += c.value == kZTClampBeep;
        return n;
    }

    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> out;
        for (const auto& c : ui.callsOf(zt::ui::RecordedCall::Kind::MessageBox))
            out.push_back(c.text);
        return out;
    }

    zt::testkit::TempDir dir;
    zt::ui::RecordingUiServices ui;
    ShellServices shell;
    std::unique_ptr<zt::ui::Application> app;
    std::unique_ptr<zt::ui::MainFrame> main;
    std::unique_ptr<zt::ui::DocTemplate> tmpl;
    std::unique_ptr<ZTSystem> system;
    int64_t sequence = 0;
};

} // namespace axtest
