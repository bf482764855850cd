// A figure of each run of a benchmark, every repetition, for the summary lines a benchmark program
// prints after its table: beside other work one run's figures swing by a fifth, their median less.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zerel::bench {

// The middle value, or the mean of the middle two; none of none.
inline std::optional<double> median(std::vector<double> values) {
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Keeps `figure` of every run that ran to its end (no aggregates, no errors), by the benchmark's
// name, where the figure has one; the runs are shown by the reporter the command line chooses.
class RepetitionReporter : public benchmark::BenchmarkReporter {
public:
    using Figure = std::function<std::optional<double>(const Run& run)>;
    explicit RepetitionReporter(Figure figure) : figure_(std::move(figure)) {}

    bool ReportContext(const Context& context) override { return display_->ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            if (const std::optional<double> value = figure_(run))
                figures_[run.run_name.function_name].push_back(*value);
        }
        display_->ReportRuns(runs);
    }
    void Finalize() override { display_->Finalize(); }
    std::optional<double> median(const std::string& name) const {
        const auto found = figures_.find(name);
        return found == figures_.end() ? std::nullopt : bench::median(found->second);
    }
    size_t runs(const std::string& name) const {
        const auto found = figures_.find(name);
        return found == figures_.end() ? 0 : found->second.size();
    }

private:
    Figure figure_;
    // The library's own, kept by it.
    benchmark::BenchmarkReporter* display_ = benchmark::CreateDefaultDisplayReporter();
    std::map<std::string, std::vector<double>> figures_;
};

}  // namespace zerel::bench
