// Runs a fuzz target's entry function over its corpus with the ordinary compiler, as part of the tests:
// each file under the folders named on the command line, and the empty input. A target whose body no
// longer builds, or that crashes or aborts on an input once found or written as a seed, fails the tests.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        for (fs::recursive_directory_iterator it(argv[i], error), end; !error && it != end; it.increment(error))
            if (it->is_regular_file()) inputs.push_back(it->path());
        if (error) {
            std::fprintf(stderr, "cannot read the corpus %s: %s\n", argv[i], error.message().c_str());
            return 1;
        }
    }
    // An empty corpus would pass without running anything.
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs under the folders given\n");
        return 1;
    }
    std::sort(inputs.begin(), inputs.end());
    (void)LLVMFuzzerTestOneInput(nullptr, 0);
    for (const fs::path& input : inputs) {
        std::ifstream file(input, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (!file.good() && !file.eof()) {
            std::fprintf(stderr, "cannot read %s\n", input.c_str());
            return 1;
        }
        // A copy of exactly the input's size, so that a read past its end leaves the allocation.
        auto copy = std::make_unique<uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), copy.get());
        std::fprintf(stderr, "%s\n", input.c_str());
        (void)LLVMFuzzerTestOneInput(copy.get(), bytes.size());
    }
    std::printf("%zu inputs and the empty one ran\n", inputs.size());
    return 0;
}
