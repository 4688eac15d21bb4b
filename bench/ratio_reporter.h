#pragma once
// Console output as usual, keeping each benchmark's real time per iteration (the mean when the
// runs are repeated) so that a program can print its ratios to a baseline measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.error_occurred)
                continue;
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                keep(single_, r);
            else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "mean")
                keep(mean_, r);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // By full name ("BM_Transfer/4") or by function name ("BM_Transfer"); 0 when it did not run.
    double perIteration(const std::string& name) const
    {
        if (auto m = mean_.find(name); m != mean_.end())
            return m->second;
        auto s = single_.find(name);
        return s == single_.end() ? 0.0 : s->second;
    }

private:
    static void keep(std::map<std::string, double>& into, const Run& r)
    {
        into[r.run_name.str()] = r.GetAdjustedRealTime();
        into.emplace(r.run_name.function_name, r.GetAdjustedRealTime());
    }

    std::map<std::string, double> single_;
    std::map<std::string, double> mean_;
};

// A benchmark's time against a baseline of the same run, and the ratio it must not pass.
struct RatioBar {
    const char* name;
    const char* baseline;
    double bar;
};

// Prints each ratio against its bar (a pair that did not run, as under a filter, is left out) and
// answers how many are over their bar.
inline int PrintRatios(const RatioReporter& reporter, std::initializer_list<RatioBar> bars)
{
    int over = 0;
    for (const RatioBar& b : bars) {
        const double t = reporter.perIteration(b.name), base = reporter.perIteration(b.baseline);
        if (t <= 0 || base <= 0)
            continue;
        const double ratio = t / base;
        std::printf("%-32s %6.2fx of %s (bar %.1fx) %s\n", b.name, ratio, b.baseline, b.bar,
                    ratio <= b.bar ? "ok" : "OVER");
        over += ratio > b.bar;
    }
    return over;
}
