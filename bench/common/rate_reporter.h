// The console reporter of Google Benchmark that also keeps one rate counter
// per run ("function" or "function/args"), so that a benchmark program can
// print the ratio of two runs after the table.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace qel::bench {

class RateReporter : public benchmark::ConsoleReporter {
public:
    explicit RateReporter(std::string counter = "items_per_second") : counter_(std::move(counter)) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const auto it = run.counters.find(counter_);
            if (run.error_occurred || it == run.counters.end())
                continue;
            const std::string &args = run.run_name.args;
            rates_[run.run_name.function_name + (args.empty() ? "" : "/" + args)] = it->second;
        }
    }

    // 0 when the run did not report.
    double rate(const std::string &name) const
    {
        const auto it = rates_.find(name);
        return it == rates_.end() ? 0 : it->second;
    }

private:
    std::string counter_;
    std::map<std::string, double> rates_;
};

} // namespace qel::bench
