#pragma once
// Console output as usual, keeping each benchmark's real time per iteration (the median when the
// runs are repeated, else the mean, else the single run's; the fastest repetition apart) so that a
// program can print its ratios to a baseline measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Runs a case `n` times and reports the median and the fastest run (with mean and spread) rather
// than each run: a shared machine's load shows in the median and hardly in the minimum.
inline benchmark::internal::Benchmark* Repeated(benchmark::internal::Benchmark* b, int n = 5)
{
    return b->Repetitions(n)->ReportAggregatesOnly(true)->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); });
}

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
            else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                keep(median_, r);
            else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min")
                keep(min_, r);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // By name and arguments ("BM_Transfer/4") or by function name ("BM_Transfer"); 0 when it did
    // not run.
    double perIteration(const std::string& name) const
    {
        for (const auto* m : {&median_, &mean_, &single_})
            if (auto it = m->find(name); it != m->end())
                return it->second;
        return 0.0;
    }
    // The fastest repetition; the only run's time when the case was not repeated.
    double fastest(const std::string& name) const
    {
        auto it = min_.find(name);
        return it == min_.end() ? perIteration(name) : it->second;
    }

private:
    // By the full name, by the name and arguments alone (a repeated case's full name carries its
    // repetitions) and by the function name.
    static void keep(std::map<std::string, double>& into, const Run& r)
    {
        const double t = r.GetAdjustedRealTime();
        into[r.run_name.str()] = t;
        const std::string& f = r.run_name.function_name;
        into[r.run_name.args.empty() ? f : f + "/" + r.run_name.args] = t;
        into.emplace(f, t);
    }

    std::map<std::string, double> single_;
    std::map<std::string, double> mean_;
    std::map<std::string, double> median_;
    std::map<std::string, double> min_;
};

// A case's time as a ratio to its baseline's, with the bar it should stay under. `threads` says
// how the baseline runs ("one thread", "all threads"), as the case does.
struct RatioBar {
    std::string name;
    std::string baseline;
    double bar;
    std::string threads = {};
};

// Prints one line per case that ran ("<name> min <r>x median <r>x of <baseline> (<threads>) (bar
// <bar>) ok|OVER", the median against the bar); the number of cases over their bar.
inline int printRatios(const RatioReporter& reporter, const std::vector<RatioBar>& bars)
{
    int over = 0;
    for (const RatioBar& b : bars) {
        const double t = reporter.perIteration(b.name), base = reporter.perIteration(b.baseline);
        if (t <= 0 || base <= 0)
            continue;
        const double ratio = t / base;
        const double fast = reporter.fastest(b.baseline) > 0 ? reporter.fastest(b.name) / reporter.fastest(b.baseline) : 0;
        const std::string of = b.threads.empty() ? b.baseline : b.baseline + " (" + b.threads + ")";
        std::printf("%-34s min %6.2fx median %6.2fx of %s (bar %.1f) %s\n", b.name.c_str(), fast, ratio, of.c_str(),
                    b.bar, ratio <= b.bar ? "ok" : "OVER");
        over += ratio > b.bar;
    }
    return over;
}
