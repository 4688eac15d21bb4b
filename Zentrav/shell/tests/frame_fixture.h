#pragma once
// The main frame with an application, system documents on templates and simulated boards, for
// the frame's tests. Views are made by kind: a display, a decimated-like display (a display that
// reports the decimated kind), the spectrum view or a plain view.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QApplication>
#include <QImage>

#include "gdi/dc.h"
#include "model/ZTCard.h"
#include "model/ZTSystem.h"
#include "shell/ZTMainFrame.h"
#include "shell/ZTSignalFileDialogs.h"
#include "shell_sim.h"
#include "ui/application.h"
#include "ui/childframe.h"
#include "ui/scrollview.h"
#include "uicore/recording_ui.h"
#include "views/ZTAxView.h"
#include "views/ZTChildFrm.h"
#include "views/ZTDisplay.h"

namespace frametest {

enum class Kind { Display, DecDisplay, Spectrum, Plain };

// A display that counts its Arrange Channels commands and records its horizontal scroll requests.
class CountingDisplay : public ZTDisplay {
public:
    CountingDisplay()
    {
        on(ztframe::ArrangeChannels, [this] { ++arranges; });
    }
    std::intptr_t onMessage(const zt::ui::Message& m) override
    {
        if (m.msg == zt::ui::msg::HScroll)
            scrolls.push_back(static_cast<int>(m.wParam));
        return ZTDisplay::onMessage(m);
    }
    int arranges = 0;
    std::vector<int> scrolls;
};

class FakeDecDisplay : public ZTDisplay {
public:
    ZTViewKind GetViewKind() const override { return ZTViewKind::DecDisplay; }
};

// A plain child frame that, as the program's, lets its display release its traces before the view
// leaves the system (whose non-board channels go with it) and its widgets go later.
class PlainChildFrame : public zt::ui::ChildFrame {
public:
    using zt::ui::ChildFrame::ChildFrame;
    ~PlainChildFrame() override
    {
        if (auto* display = dynamic_cast<ZTDisplay*>(view()))
            display->OnDestroy();
    }
    void destroyFrame() override
    {
        if (auto* display = dynamic_cast<ZTDisplay*>(view()))
            display->OnDestroy();
        zt::ui::ChildFrame::destroyFrame();
    }
};

class PlainView : public zt::ui::ScrollView {
public:
    void onDraw(zt::gdi::Dc&) override {}
};

inline void ProcessAll()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        zt::ui::MessageLoop::instance().processPending();
    }
}

// The default time is a guard for a loaded machine, never a measurement.
inline bool PumpUntil(const std::function<bool()>& done, int ms = 30000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        ProcessAll();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// The display drawn into an image of w x h pixels.
inline QImage RenderDisplay(ZTDisplay& view, int w, int h)
{
    zt::gdi::Dc dc;
    zt::gdi::Bitmap bitmap;
    EXPECT_TRUE(dc.CreateCompatibleDC(nullptr));
    EXPECT_TRUE(bitmap.CreateCompatibleBitmap(&dc, w, h));
    dc.SelectObject(&bitmap);
    view.OnDraw(dc);
    dc.DeleteDC();
    return bitmap.toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels of that colour in the image.
inline int CountColour(const QImage& image, zt::gdi::COLORREF c)
{
    const QRgb rgb = qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF) & 0xFFFFFF;
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == rgb;
    return n;
}

// The spectrum views of a system, in its view order.
inline std::vector<ZTAxView*> SpectrumViewsOf(ZTSystem* system)
{
    std::vector<ZTAxView*> out;
    for (zt::ui::View* v : system->views())
        if (auto* s = dynamic_cast<ZTAxView*>(v))
            out.push_back(s);
    return out;
}

// The frame with its board and system calls recorded (and still made unless told otherwise).
class TestFrame : public ZTMainFrame {
public:
    std::vector<std::string> calls;
    std::vector<uint32_t> factorsApplied;
    bool fakeInputs = false;
    SuperResInputs inputs;
    // When set, the first target of the route: it takes every command.
    zt::ui::CommandTarget* spy = nullptr;
    // Drops that reached the frame's loading of dropped files.
    int dropCalls = 0;

    void onDropFiles(const std::vector<std::string>& paths) override
    {
        ++dropCalls;
        ZTMainFrame::onDropFiles(paths);
    }

    std::vector<zt::ui::CommandTarget*> commandRoute() const override
    {
        std::vector<zt::ui::CommandTarget*> route = ZTMainFrame::commandRoute();
        if (spy)
            route.insert(route.begin(), spy);
        return route;
    }

    // What the recorded Deep View switch answers.
    bool switchAnswer = true;

protected:
    SuperResInputs ReadSuperResInputs(ZTCard* card) const override
    {
        return fakeInputs ? inputs : ZTMainFrame::ReadSuperResInputs(card);
    }
    void ApplySuperResFactor(ZTCard* card, uint32_t factor) override
    {
        factorsApplied.push_back(factor);
        ZTMainFrame::ApplySuperResFactor(card, factor);
    }
    void StopSystemCapture(ZTSystem* system) override
    {
        calls.push_back("StopCapture");
        ZTMainFrame::StopSystemCapture(system);
    }
    void UpdateBoardDeepViewMode(ZTCard*, int64_t pre, int64_t post, int64_t limit) override
    {
        calls.push_back("UpdateDeepViewMode(" + std::to_string(pre) + "," + std::to_string(post) + "," +
                        std::to_string(limit) + ")");
    }
    bool EnterDeepViewMode(ZTSystem*) override
    {
        calls.push_back("EnterDeepViewMode");
        return switchAnswer;
    }
    bool LeaveDeepViewMode(ZTSystem*) override
    {
        calls.push_back("LeaveDeepViewMode");
        return switchAnswer;
    }
    void FitDecDisplayTimeBase(zt::ui::View*) override { calls.push_back("FitTimeBase"); }
};

// Takes every command it is offered and remembers its id.
class RouterSpy : public zt::ui::CommandTarget {
public:
    std::vector<uint32_t> ran;
    bool hasCommandHandler(zt::ui::CommandId) const override { return true; }
    bool runCommand(zt::ui::CommandId id) override
    {
        ran.push_back(id.value);
        return true;
    }
    bool runUpdate(zt::ui::CmdUI& ui) override
    {
        ui.enable(true);
        return true;
    }
};

// The application side of the frame.
class TestHost : public IZTFrameHost {
public:
    std::vector<ZTCard*> cards;
    std::vector<std::pair<int, std::thread::id>> rearms;
    int64_t dmSize = int64_t{128} << 20;
    zt::ui::DocTemplate* spectrum = nullptr;

    int GetCardCount() const override { return static_cast<int>(cards.size()); }
    int RearmCapture(int slot) override
    {
        rearms.emplace_back(slot, std::this_thread::get_id());
        return 0;
    }
    ZTCard* GetCardOfSystem(ZTSystem* system) const override
    {
        if (system)
            return system->GetCard();
        return cards.empty() ? nullptr : cards.front();
    }
    int64_t GetDMBufferSize() const override { return dmSize; }
    zt::ui::DocTemplate* GetSpectrumTemplate() const override { return spectrum; }
};

// The system documents ask the frame for their pages, as the application's services do.
class FrameSystemServices : public ZTSystemServices {
public:
    explicit FrameSystemServices(ZTMainFrame* frame) : frame_(frame) { ZTSetSystemServices(this); }
    ~FrameSystemServices() override { ZTSetSystemServices(nullptr); }
    std::unique_ptr<IZTSystemPropertyBar> AddSystemBar(ZTSystem* s) override { return frame_->AddSystemBar(s); }
    std::unique_ptr<IZTChannelPropertyBar> CreateChannelBar(ZTChannel* c) override
    {
        return frame_->CreateChannelBar(c);
    }
    bool IsFullScreen() const override { return frame_->IsFullScreen(); }
    void SelectPropertyBarsForView(zt::ui::View* v) override { frame_->SelectPropertyBarsForView(v); }
    // Every view gets its tab in the displays bar, as in the program.
    std::unique_ptr<IZTDisplayBar> AddDisplayBar(zt::ui::View* v) override
    {
        ZTDisplaysPrprtBar* bar = frame_->GetDisplaysBar();
        return bar ? bar->AddDisplayBar(v) : nullptr;
    }
    void RemoveDisplayBar(zt::ui::View* v) override
    {
        if (ZTDisplaysPrprtBar* bar = frame_->GetDisplaysBar())
            bar->RemoveDisplayBar(v);
    }
    void UpdateDisplayTitle(zt::ui::View* v) override
    {
        if (ZTDisplaysPrprtBar* bar = frame_->GetDisplaysBar(); bar && bar->FindTab(v) >= 0)
            bar->UpdateDisplayTitle(v);
    }
    void UpdateTimeBasePage(zt::ui::View* v) override
    {
        if (ZTDisplaysPrprtBar* bar = frame_->GetDisplaysBar())
            bar->UpdateTimeBase(v);
    }
    int64_t GetSampleMemoryBudget() const override
    {
        return budget >= 0 ? budget : ZTSystemServices::GetSampleMemoryBudget();
    }
    int64_t budget = -1; // -1: the standard budget
    // The channel-file dialogs are the program's own, modal over the frame.
    bool RunSaveSignalDialog(const ZTSaveSignalRequest& request, ZTSaveSignalChoice* choice) override
    {
        return ZTRunSaveSignalDialog(request, choice, frame_);
    }
    std::vector<std::string> RunOpenSignalDialog(const std::string& folder) override
    {
        return ZTRunOpenSignalDialog(folder, frame_);
    }
    bool RunPartialLoad(int32_t records, int64_t pre, int64_t post, ZTPartialLoadSelection* selection) override
    {
        return ZTRunPartialLoadDialog(records, pre, post, GetSampleMemoryBudget(), selection, frame_);
    }
    // The board the next system takes when it is made, as the application hands out free boards.
    ZTCard* GetNextFreeCard() override { return std::exchange(freeCard, nullptr); }
    zt::ui::View* NewSpectrumViewFor(ZTSystem* system) override { return frame_->NewSpectrumView(system); }
    ZTCard* freeCard = nullptr;

private:
    ZTMainFrame* frame_;
};

struct FrameFixture {
    zt::ui::RecordingUiServices ui;
    std::unique_ptr<zt::ui::Application> app = std::make_unique<zt::ui::Application>();
    std::unique_ptr<TestFrame> frame = std::make_unique<TestFrame>();
    FrameSystemServices services{frame.get()};
    TestHost host;
    zt::ui::DocTemplate* tmpl = nullptr;
    zt::ui::DocTemplate* spectrumTmpl = nullptr;
    Kind nextKind = Kind::Display;
    bool failFrames = false;
    bool programFrames = false; // child frames as the program makes them
    // NewSystem hands its board to the system as it is made (as the program does: the system's
    // property bar then has its pages, and the board's capture thread runs), rather than after.
    bool cardsAtCreation = false;
    std::vector<uint32_t> handles;
    std::vector<std::unique_ptr<ZTCard>> cards;

    // The views of the kinds named, in every document, let go of their traces now, while the
    // channels exist: the test frames are deleted later than their documents.
    template <class... Kinds>
    void ReleaseViews()
    {
        for (zt::ui::DocTemplate* t : app->docTemplates())
            for (zt::ui::Document* d : t->documents())
                for (zt::ui::View* v : d->views())
                    (ReleaseIf<Kinds>(v) || ...);
    }
    template <class ViewKind>
    static bool ReleaseIf(zt::ui::View* v)
    {
        auto* view = dynamic_cast<ViewKind*>(v);
        if (view)
            view->OnDestroy();
        return view != nullptr;
    }

    FrameFixture()
    {
        app->setMainFrame(frame.get());
        frame->SetHost(&host);
        auto makeDoc = [] { return new ZTSystem; };
        auto makeFrame = [this](zt::ui::Document&, zt::ui::Frame*) -> zt::ui::Frame* {
            if (failFrames)
                return nullptr;
            return programFrames ? static_cast<zt::ui::ChildFrame*>(new ZTChildFrm(frame.get()))
                                 : new PlainChildFrame(frame.get());
        };
        auto makeView = [this](zt::ui::Document&, zt::ui::Frame&) { return MakeView(nextKind); };
        tmpl = app->addDocTemplate(std::make_unique<zt::ui::DocTemplate>("Zentrav", makeDoc, makeFrame, makeView));
        spectrumTmpl = app->addDocTemplate(std::make_unique<zt::ui::DocTemplate>(
            "Spectrum", makeDoc, makeFrame, [this](zt::ui::Document&, zt::ui::Frame&) { return MakeView(nextKind); }));
        host.spectrum = spectrumTmpl;
        EXPECT_TRUE(frame->LoadFrame());
        // Shown first: a frame shown the first time comes onto the screen, and the tests want
        // room for the whole tool bar and the bars.
        frame->show();
        frame->resize(1000, 700);
        ProcessAll();
    }

    ~FrameFixture()
    {
        for (zt::ui::DocTemplate* t : app->docTemplates())
            t->closeAllDocuments();
        ProcessAll();
        // The closed frames go now, while the boards' channels their displays show still exist;
        // left to a later test's nested loop (a menu, a dialog), they would touch freed channels.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        cards.clear();
        for (uint32_t h : handles)
            DrevikCloseSystem(h);
        frame.reset();
        ProcessAll();
        app.reset();
    }

    static zt::ui::View* MakeView(Kind kind)
    {
        switch (kind) {
        case Kind::Display:
            return new CountingDisplay;
        case Kind::DecDisplay:
            return new FakeDecDisplay;
        case Kind::Spectrum:
            return new ZTAxView;
        case Kind::Plain:
        default:
            return new PlainView;
        }
    }

    // Boards named as given, on the simulator (system n is the n-th name), configured by `config`
    // when given.
    void Boards(const std::vector<std::string>& names, const std::string& config = {})
    {
        ConfigureSim(config.empty() ? SimSystems(names) : config);
        int16_t boardNumber = 0;
        for (size_t i = 0; i < names.size(); ++i) {
            uint32_t h = 0;
            ASSERT_EQ(DrevikOpenSystem(&h, 0, 0, 0, static_cast<uint16_t>(i + 1)), DREVIK_OK);
            handles.push_back(h);
            cards.push_back(std::make_unique<ZTCard>(&boardNumber, ZTCommandLineInfo{}, h));
            ASSERT_TRUE(cards.back()->IsUsable());
            cards.back()->SetName(names[i]);
            cards.back()->SetCardSlot(static_cast<int32_t>(i));
            host.cards.push_back(cards.back().get());
        }
    }

    // A system document with one view of the kind, made active; with a board when given.
    ZTSystem* NewSystem(Kind kind, ZTCard* card = nullptr)
    {
        nextKind = kind;
        services.freeCard = cardsAtCreation ? card : nullptr;
        auto* system = dynamic_cast<ZTSystem*>(tmpl->openDocumentFile(std::nullopt));
        services.freeCard = nullptr;
        EXPECT_NE(system, nullptr);
        if (system && card && system->GetCard() != card)
            system->AttachCard(card);
        ProcessAll();
        return system;
    }

    std::vector<zt::ui::RecordedCall> Boxes() const { return ui.callsOf(zt::ui::RecordedCall::Kind::MessageBox); }
};

} // namespace frametest
