#pragma once
// Set-up shared by the benches that run the whole program offscreen on the simulated board:
// a private registry store that goes with the bench, no splash delay, the driver loaded once.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <QApplication>
#include <benchmark/benchmark.h>

#include "drevik_loader.h"
#include "ratio_reporter.h"
#include "shell/ZTStartupEnvironment.h"

class ProgramBenchEnvironment
{
public:
    // Call before the QApplication is made: the platform plugin is chosen there.
    explicit ProgramBenchEnvironment(const char* name)
        : m_name(name),
          m_registry(std::filesystem::temp_directory_path() /
                     ("zt-" + std::string(name) + "-" + std::to_string(::getpid()) + ".reg"))
    {
        if (!std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("ZENTRAV_REGISTRY", m_registry.c_str(), 1);
        setenv(kZTTestSplashMs, "0", 1);
    }
    ~ProgramBenchEnvironment()
    {
        std::error_code ignored;
        std::filesystem::remove(m_registry, ignored);
    }
    ProgramBenchEnvironment(const ProgramBenchEnvironment&) = delete;
    ProgramBenchEnvironment& operator=(const ProgramBenchEnvironment&) = delete;

    bool LoadDriver() const
    {
        std::string error;
        if (drevik::LoadDriver(&error))
            return true;
        std::fprintf(stderr, "%s: %s\n", m_name.c_str(), error.c_str());
        return false;
    }

private:
    std::string m_name;
    std::filesystem::path m_registry;
};

// The main of a whole-program bench: runs its registered cases, then `judge` prints the bars from
// the reporter's timings and answers how many were missed (exit status 2 when any was).
template <class Judge>
int RunProgramBenches(const char* name, int argc, char** argv, Judge judge)
{
    ProgramBenchEnvironment environment(name);
    QApplication qt(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!environment.LoadDriver())
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const int over = judge(reporter);
    benchmark::Shutdown();
    return over ? 2 : 0;
}
