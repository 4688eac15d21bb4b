// Window-message posting and command-state queries: capture threads post once per capture, and
// the idle pass asks the route for the state of every button and menu item.
#include "uicore/command.h"
#include "uicore/ids.h"
#include "uicore/message.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace zt::ui;

class Sink : public MessageTarget {
public:
    std::intptr_t onMessage(const Message&) override
    {
        ++count;
        return 0;
    }
    std::size_t count = 0;
};

// Posts from `threads` workers while this thread drains, as the GUI thread does.
void BM_PostAndDeliver(benchmark::State& state)
{
    MessageLoop::instance().bindToCurrentThread();
    const int threads = static_cast<int>(state.range(0));
    constexpr int perThread = 10000;
    for (auto _ : state) {
        Sink sink;
        std::vector<std::thread> ts;
        for (int t = 0; t < threads; ++t)
            ts.emplace_back([&] {
                for (int i = 0; i < perThread; ++i)
                    post(sink.handle(), msg::App + 6, 0, i);
            });
        while (sink.count < std::size_t(threads) * perThread)
            MessageLoop::instance().processPending();
        for (auto& t : ts)
            t.join();
    }
    state.SetItemsProcessed(state.iterations() * threads * perThread);
}
BENCHMARK(BM_PostAndDeliver)->Arg(1)->Arg(4)->Arg(8)->UseRealTime();

// The state of 46 tool-bar commands over a five-level route with 40 handlers per level.
void BM_QueryStateOfToolBar(benchmark::State& state)
{
    CommandTarget levels[5];
    for (int l = 0; l < 5; ++l)
        for (std::uint32_t i = 0; i < 40; ++i) {
            const CommandId id{32900 + static_cast<std::uint32_t>(l) * 40 + i};
            levels[l].on(id, [] {});
            if (i % 2)
                levels[l].onUpdate(id, [](CmdUI& ui) { ui.setCheck(1); });
        }
    StaticRouter router({&levels[0], &levels[1], &levels[2], &levels[3], &levels[4]});
    for (auto _ : state) {
        int enabled = 0;
        for (std::uint32_t i = 0; i < 46; ++i)
            enabled += router.queryState(CommandId{32900 + i * 4}).enabled;
        benchmark::DoNotOptimize(enabled);
    }
    state.SetItemsProcessed(state.iterations() * 46);
}
BENCHMARK(BM_QueryStateOfToolBar);

} // namespace

BENCHMARK_MAIN();
