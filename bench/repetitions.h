// Each run of a benchmark, every repetition, for the summary lines a benchmark program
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

// Keeps every run of each benchmark that ran to its end (no errors), by the benchmark's name with its
// arguments ("BM_Build/2/1", without the run's options), and the library's median of its repetitions;
// the runs are shown by the reporter the command line chooses.
class RepetitionReporter : public benchmark::BenchmarkReporter {
public:
    using Figure = std::function<std::optional<double>(const Run& run)>;
    static std::optional<double> cpu_time(const Run& run) { return run.GetAdjustedCPUTime(); }
    static std::optional<double> real_time(const Run& run) { return run.GetAdjustedRealTime(); }

    // `figure`: what median() and runs() tell of where they are given no other.
    explicit RepetitionReporter(Figure figure = cpu_time) : figure_(std::move(figure)) {}

    bool ReportContext(const Context& context) override { return display_->ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string& args = run.run_name.args;
            Kept& kept = kept_[run.run_name.function_name + (args.empty() ? "" : "/" + args)];
            if (run.run_type == Run::RT_Iteration) kept.runs.push_back(run);
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") kept.median = run;
        }
        display_->ReportRuns(runs);
    }
    void Finalize() override { display_->Finalize(); }

    // The median of `figure` over the benchmark's runs; for one that showed only its aggregates, the
    // figure of the library's median.
    std::optional<double> median(const std::string& name) const { return median(name, figure_); }
    std::optional<double> median(const std::string& name, const Figure& figure) const {
        const auto found = kept_.find(name);
        if (found == kept_.end()) return std::nullopt;
        if (found->second.runs.empty())
            return found->second.median ? figure(*found->second.median) : std::nullopt;
        std::vector<double> values;
        for (const Run& run : found->second.runs)
            if (const std::optional<double> value = figure(run)) values.push_back(*value);
        return bench::median(std::move(values));
    }
    // The runs whose figure is known.
    size_t runs(const std::string& name) const {
        const auto found = kept_.find(name);
        if (found == kept_.end()) return 0;
        return size_t(std::count_if(found->second.runs.begin(), found->second.runs.end(),
                                    [&](const Run& run) { return figure_(run).has_value(); }));
    }

private:
    Figure figure_;
    struct Kept {
        std::vector<Run> runs;
        std::optional<Run> median;
    };
    // The library's own, kept by it.
    benchmark::BenchmarkReporter* display_ = benchmark::CreateDefaultDisplayReporter();
    std::map<std::string, Kept> kept_;
};

}  // namespace zerel::bench
