#pragma once
// Console output as usual, keeping each benchmark's real time per iteration (the mean when the
// runs are repeated) so that a program can print its ratios to a baseline measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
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

    // Prints the time of `name` over that of `baseline` against its bar, "ok" or "OVER"; true when
    // over. Nothing, and false, when either did not run.
    bool PrintRatio(const std::string& name, const std::string& baseline, const char* what, double bar) const
    {
        const double t = perIteration(name), base = perIteration(baseline);
        if (t <= 0 || base <= 0)
            return false;
        const double ratio = t / base;
        std::printf("%-26s %6.2fx of %s (bar %.1fx) %s\n", name.c_str(), ratio, what, bar, ratio <= bar ? "ok" : "OVER");
        return ratio > bar;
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
