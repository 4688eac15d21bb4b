// Fuzz harness of a spectrum view's restore from a setup file. For any file contents the view ends
// with at most one trace per channel of its system (two here), each on a channel of the system,
// finite scales, and its frame inside the main window's MDI area.
#include "../axview_fixture.h"

#include "../../../model/tests/fuzz/known_keys.h"
#include "../../../model/tests/fuzz/setup_input.h"
#include "model/SettingLayout.h"
#include "model/SettingValue.h"
#include "model/SetupConfiguration.h"
#include "views/ZTViewServices.h"
#include "testkit/fuzz_scratch.h"
#include "win/sinks.h"

#include <QApplication>
#include <QMdiArea>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fft view node fuzz: %s\n", what);
    std::abort();
}

// The spectrum views' test fixture, set up once for the process: a shown main frame, a system with
// channels "Ch 01" and "Ch 02" and one spectrum view.
// The node of the view restored (the first spectrum view) below the system's: a restore reads
// only its own view's node, so the other views' nodes would only cost time.
ZTCompositeSettingValue* Declare(ZTCompositeSettingValue* root)
{
    auto* systemNode = new ZTCompositeSettingValue(zt::layout::SystemNodeName(0), root);
    ZTAxView::BuildSettingsTemplate(systemNode, 0);
    return systemNode;
}

class Harness : public axtest::AxFixture {
public:
    Harness()
    {
        // The view's drawing reads none of its settings' values that the checks below do not see.
        painted_ = false;
        SetUp();
        a = NewSineChannel(1, 16);
        b = NewSineChannel(2, 8);
        view = NewView();
        if (!view)
            fail("no spectrum view");
    }
    void TestBody() override {}
    void Close() { TearDown(); }

    void Run(ZTCompositeSettingValue* systemNode)
    {
        view->LoadSettings(0, systemNode);
        axtest::processAll();
        Check();
    }

private:
    void Check()
    {
        if (!IsOpen(view))
            fail("the view closed");
        const std::vector<CAxTrace*>& traces = view->GetTraces();
        if (traces.size() > 2)
            fail("more traces than channels");
        std::set<ZTChannel*> sources;
        for (CAxTrace* t : traces) {
            ZTChannel* c = t->GetSourceChannel();
            if (c != a && c != b)
                fail("a trace on no channel of the system");
            if (!sources.insert(c).second)
                fail("two traces on one channel");
        }
        for (double v : {view->GetHorizontalSpan(), view->GetHorizontalCenter(), view->GetVerticalMinimum(),
                         view->GetVerticalMaximum()})
            if (!std::isfinite(v))
                fail("a scale that is no number");
        auto* frame = dynamic_cast<zt::ui::ChildFrame*>(view->frame());
        const QRect area = main->mdiArea()->viewport()->rect();
        if (!frame || (!frame->isMaximized() && !area.contains(frame->geometryInArea())))
            fail("the frame out of reach");
    }

    ZTChannel* a = nullptr;
    ZTChannel* b = nullptr;
    ZTAxView* view = nullptr;
};

} // namespace

extern "C" const char* ZtFuzzKnownKeys()
{
    static const std::string text = [] {
        ZTCompositeSettingValue root(zt::layout::kRootApplication);
        Declare(&root);
        return zt_fuzz::KnownKeysText(&root);
    }();
    return text.c_str();
}

// Inputs of at most 3 KB: the view's section and its traces' sections are read each on its own,
// and the seeds hold every section and key in inputs of this size; longer inputs only repeated
// the same reads. Without the entropic schedule: its count of every feature an input hits, over
// the view's code and the control's, took a third of the time; the plain schedule still keeps
// each input that finds new coverage.
extern "C" const char* ZtFuzzDefaultFlags() { return "-max_len=3072 -entropic=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zt::win::ScopedDebugSink quiet([](std::string_view) {});
    // Both live as long as the process.
    static int argc = 1;
    static char name[] = "views_fuzz_fftviewnode";
    static char* argv[] = {name, nullptr};
    static QApplication* qt = new QApplication(argc, argv);
    (void)qt;
    static Harness* harness = [] {
        auto* made = new Harness;
        // The spectrum workers end before the process's static objects go (the window handles
        // they post to among them): libFuzzer leaves through exit().
        std::atexit([] { harness->Close(); });
        return made;
    }();
    static zt_fuzz::DeclaredSetup* setup = new zt_fuzz::DeclaredSetup(Declare);
    harness->Run(setup->Load(data, size));
    return 0;
}
