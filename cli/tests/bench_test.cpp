// `zerel_cli bench`: its four report lines, how it reads worker counts, and
// its default pool sized from the CPUs the program may run on.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "cli/cli.h"
#include "cli/tests/captured_output.h"
#include "cli/tests/cpu_masks.h"
#include "core/process/process.h"
#include "core/thread/usable_processors.h"

namespace zerel::cli {
namespace {

// Runs the bench command and checks the text it prints. Two tests call run_cli in this process and
// capture its output; timings differ from run to run, so their form is checked, not their value.
// The third starts the built program under taskset, so that the mask applies to that process
// alone, and compares only the first line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // After the loop start is just past the last line feed: "a\nb\n" gives two lines and start 4,
    // the size of the text. A tail without a line feed is left out and fails the expectation
    // below.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "output must end with a line feed";
    return lines;
}

bool has_two_decimals(const std::string& line, std::string_view prefix, std::string_view suffix) {
    if (!line.starts_with(prefix) || !line.ends_with(suffix)) return false;
    const std::string number = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
    const size_t dot = number.find('.');
    // The dot and two digits make 3: "12.34" has size 5 and its dot at 2. A dot at 0, as in ".50",
    // is refused.
    return dot != std::string::npos && dot > 0 && number.size() - dot == 3 &&
           number.find_first_not_of("0123456789.") == std::string::npos;
}

TEST(CliBench, PrintsFourLinesAndAgreesAtEveryWorkerCount) {
    struct Case {
        std::string argument;
        std::string first_line;
    };
    // Counts are held between 1 and 64, so 0 runs with 1 worker and 200 with 64; a leading plus
    // sign is accepted.
    const Case cases[] = {
        {"4", "4096 bodies \u00d7 600 steps \u00b7 4 workers"},
        {"1", "4096 bodies \u00d7 600 steps \u00b7 1 workers"},
        {"+2", "4096 bodies \u00d7 600 steps \u00b7 2 workers"},
        {"8", "4096 bodies \u00d7 600 steps \u00b7 8 workers"},
        {"0", "4096 bodies \u00d7 600 steps \u00b7 1 workers"},
        {"200", "4096 bodies \u00d7 600 steps \u00b7 64 workers"},
    };
    for (const auto& c : cases) {
        CapturedOutput output;
        ASSERT_EQ(run_cli({"bench", c.argument}, output), 0) << c.argument << ": " << output.stderr_text;
        EXPECT_EQ(output.stderr_text, "") << c.argument;
        const std::vector<std::string> lines = lines_of(output.stdout_text);
        ASSERT_EQ(lines.size(), 4u) << c.argument;
        EXPECT_EQ(lines[0], c.first_line);
        EXPECT_TRUE(has_two_decimals(lines[1], "Serial: ", " ms")) << lines[1];
        EXPECT_TRUE(has_two_decimals(lines[2], "Parallel: ", " ms")) << lines[2];
        EXPECT_TRUE(has_two_decimals(lines[3], "Speedup: ", "\u00d7")) << lines[3];
    }
}

TEST(CliBench, UnreadableCountsTakeTheDefault) {
    // The last argument is 2^64, one more than an unsigned 64-bit integer holds. The default
    // depends on the machine, so the check stops before the worker count.
    for (std::string argument : {"abc", "-3", "18446744073709551616"}) {
        CapturedOutput output;
        ASSERT_EQ(run_cli({"bench", argument}, output), 0) << argument;
        EXPECT_TRUE(output.stdout_text.starts_with("4096 bodies \u00d7 600 steps \u00b7 ")) << argument;
    }
}

// The real program under `taskset`: one worker fewer than the CPUs of the mask (at least one),
// however many the machine has. A cgroup quota below the mask lowers it further.
TEST(CliBench, DefaultWorkersFollowTheAffinityMask) {
    const std::vector<int> cpus = allowed_cpus();
    const std::optional<unsigned> quota = cgroup_cpu_limit("/");
    for (size_t count = 1; count <= std::min<size_t>(cpus.size(), 4); ++count) {
        const std::string mask = fmt::format("{}", fmt::join(cpus.begin(), cpus.begin() + count, ","));
        auto output = run_process({.program = "taskset",
                                   .args = {"-c", mask, ZEREL_CLI_PATH, "bench"},
                                   .timeout = std::chrono::minutes(5)});
        ASSERT_TRUE(output.ok()) << output.error().one_line();
        ASSERT_TRUE(output->success()) << mask << ": " << output->stderr_bytes;
        // A mask of 4 CPUs without a quota gives 4 usable and 3 workers; a quota of 2 lowers that
        // to 1. With a single CPU, 1 - 1 = 0 is raised to 1.
        const size_t usable = std::min<size_t>(count, quota.value_or(count));
        const size_t workers = std::max<size_t>(usable - 1, 1);
        EXPECT_TRUE(output->stdout_bytes.starts_with(
            fmt::format("4096 bodies \u00d7 600 steps \u00b7 {} workers\n", workers)))
            << "taskset -c " << mask << ": " << output->stdout_bytes;
    }
}

}  // namespace
}  // namespace zerel::cli
