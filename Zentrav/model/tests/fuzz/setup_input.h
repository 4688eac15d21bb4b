#pragma once
// What the harnesses of the setup file's nodes share: the settings tree their reader restores,
// declared once for the process and loaded from each input in turn, and the stop on a broken
// promise. Declaring the tree (thousands of nodes for a system) and taking it down again cost far
// more than reading an input into it; Reset gives every input the tree as freshly declared.
#include "model/SettingLayout.h"
#include "model/SettingValue.h"
#include "model/SetupConfiguration.h"
#include "testkit/fuzz_scratch.h"
#include "win/sinks.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace zt_fuzz {

[[noreturn]] inline void Fail(const char* harness, const char* what)
{
    std::fprintf(stderr, "%s fuzz: %s\n", harness, what);
    std::abort();
}

class DeclaredSetup {
public:
    // `declare(root)` declares below the root what the reader restores and returns the node the
    // reader is handed.
    template <typename Declare>
    explicit DeclaredSetup(Declare&& declare)
        : m_path((zt::fuzz::ScratchFolder() / "setup.ini").string()), m_cfg(m_path, zt::layout::kRootApplication),
          m_node(declare(m_cfg.GetRoot()))
    {
    }
    DeclaredSetup(const DeclaredSetup&) = delete;
    DeclaredSetup& operator=(const DeclaredSetup&) = delete;

    // The input as the setup file, loaded into the tree as a fresh one would be; the reader's node.
    ZTCompositeSettingValue* Load(const std::uint8_t* data, std::size_t size)
    {
        zt::fuzz::WriteInput(data, size, "setup.ini");
        m_cfg.GetRoot()->Reset();
        // One storage for every input, as a program loads one setup file again: the load reads the
        // file anew whenever it may have changed. A storage takes a version it read within a second
        // of its last change for new each time, so an input written within one tick of the file
        // system's clock with the size of the one before is read all the same.
        m_cfg.Load();
        return m_node;
    }

private:
    // The restores report each refusal to the debug log; a million inputs keep it quiet.
    zt::win::ScopedDebugSink m_quiet{[](std::string_view) {}};
    std::string m_path;
    ZTSetupConfiguration m_cfg;
    ZTCompositeSettingValue* m_node;
};

} // namespace zt_fuzz
