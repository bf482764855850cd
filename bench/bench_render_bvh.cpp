// BVH build time of our surface-area builder against Embree's rtcBuildBVH
// (binary, one primitive per leaf), over generated triangle soups and copies of
// a real model, with the SAH cost of both binary trees by one function of ours.
// Both sides do the same work: boxes in, our binary node list out.
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "bench/repetitions.h"
#include "core/thread/worker_pool.h"
#include "render/scene/bvh.h"

namespace {

using namespace zerel;

constexpr const char* kRealModel = "/usr/share/assimp/models/OBJ/WusonOBJ.obj";

// Positions and triangles of an OBJ file: "v x y z" and "f a b c ..." lines
// (indices may carry /uv/normal parts; polygons are fanned).
std::vector<std::array<Vec3, 3>> read_obj_triangles(const char* path) {
    std::ifstream in(path);
    std::vector<Vec3> positions;
    std::vector<std::array<Vec3, 3>> triangles;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "v") {
            Vec3 p;
            words >> p.x >> p.y >> p.z;
            positions.push_back(p);
        } else if (kind == "f") {
            std::vector<Vec3> corners;
            std::string corner;
            while (words >> corner) {
                const long index = std::stol(corner.substr(0, corner.find('/')));
                corners.push_back(positions[index > 0 ? index - 1 : long(positions.size()) + index]);
            }
            for (size_t k = 2; k < corners.size(); ++k)
                triangles.push_back({corners[0], corners[k - 1], corners[k]});
        }
    }
    return triangles;
}

BvhBox triangle_box(const std::array<Vec3, 3>& t) {
    return {component_min(component_min(t[0], t[1]), t[2]), component_max(component_max(t[0], t[1]), t[2])};
}

// Small triangles scattered through a cube, denser towards its centre.
std::vector<BvhBox> generated_soup(size_t count) {
    std::mt19937 rng(17);
    std::normal_distribution<float> centre(0.0f, 30.0f);
    std::uniform_real_distribution<float> corner(-0.6f, 0.6f);
    std::vector<BvhBox> boxes;
    boxes.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const Vec3 c{centre(rng), centre(rng), centre(rng)};
        boxes.push_back(triangle_box({c + Vec3{corner(rng), corner(rng), corner(rng)},
                                      c + Vec3{corner(rng), corner(rng), corner(rng)},
                                      c + Vec3{corner(rng), corner(rng), corner(rng)}}));
    }
    return boxes;
}

// Copies of the real model on a square grid until `count` triangles.
std::vector<BvhBox> model_copies(size_t count) {
    static const auto model = read_obj_triangles(kRealModel);
    if (model.empty()) return {};
    BvhBox bounds = triangle_box(model[0]);
    for (const auto& t : model) {
        const BvhBox b = triangle_box(t);
        bounds = {component_min(bounds.min, b.min), component_max(bounds.max, b.max)};
    }
    const Vec3 size = bounds.max - bounds.min;
    const size_t copies = (count + model.size() - 1) / model.size();
    const size_t side = size_t(std::ceil(std::sqrt(double(copies))));
    std::vector<BvhBox> boxes;
    boxes.reserve(count);
    for (size_t i = 0; boxes.size() < count; ++i) {
        const Vec3 shift{float(i % side) * size.x * 1.1f, 0.0f, float(i / side) * size.z * 1.1f};
        for (size_t t = 0; t < model.size() && boxes.size() < count; ++t) {
            const BvhBox b = triangle_box(model[t]);
            boxes.push_back({b.min + shift, b.max + shift});
        }
    }
    return boxes;
}

const std::vector<BvhBox>& dataset(int id) {
    static std::map<int, std::vector<BvhBox>> cache;
    auto [it, fresh] = cache.try_emplace(id);
    if (fresh) {
        const size_t count = (id % 2 == 0) ? 100'000 : 1'000'000;
        it->second = id < 2 ? generated_soup(count) : model_copies(count);
    }
    return it->second;
}

const char* dataset_name(int id) {
    static const char* names[] = {"generated 100k", "generated 1M", "model copies 100k", "model copies 1M"};
    return names[id];
}

// Expected cost of a random ray that meets the root: every node visited costs
// one box test, every leaf one triangle test, weighted by surface area.
double binary_sah_cost(std::span<const Node> nodes) {
    const auto half_area = [](const Node& n) {
        const double ex = std::max(0.0f, n.high.x - n.low.x), ey = std::max(0.0f, n.high.y - n.low.y),
                     ez = std::max(0.0f, n.high.z - n.low.z);
        return ex * ey + ex * ez + ey * ez;
    };
    const double root = half_area(nodes[0]);
    double cost = 0.0;
    for (const Node& n : nodes) cost += half_area(n) * (is_leaf(n) ? 2.0 : 1.0);
    return cost / root;
}

// Embree's tree, walked back into our binary node list.
struct EmbreeNode {
    bool leaf = false;
    unsigned primitive = 0;
    RTCBounds bounds[2];
    EmbreeNode* children[2] = {nullptr, nullptr};
    RTCBounds own;
};

// Counts the threads that run Embree's build callbacks, when asked to.
struct ThreadTally {
    std::mutex lock;
    std::set<std::thread::id> threads;
};

void* create_node(RTCThreadLocalAllocator alloc, unsigned int, void* user) {
    if (user != nullptr) {
        auto* tally = static_cast<ThreadTally*>(user);
        const std::lock_guard hold(tally->lock);
        tally->threads.insert(std::this_thread::get_id());
    }
    return new (rtcThreadLocalAlloc(alloc, sizeof(EmbreeNode), 16)) EmbreeNode{};
}
void set_children(void* node, void** children, unsigned int count, void*) {
    for (unsigned i = 0; i < count; ++i)
        static_cast<EmbreeNode*>(node)->children[i] = static_cast<EmbreeNode*>(children[i]);
}
void set_bounds(void* node, const RTCBounds** bounds, unsigned int count, void*) {
    for (unsigned i = 0; i < count; ++i) static_cast<EmbreeNode*>(node)->bounds[i] = *bounds[i];
}
void* create_leaf(RTCThreadLocalAllocator alloc, const RTCBuildPrimitive* prims, size_t, void*) {
    auto* leaf = new (rtcThreadLocalAlloc(alloc, sizeof(EmbreeNode), 16)) EmbreeNode{};
    leaf->leaf = true;
    leaf->primitive = prims[0].primID;
    return leaf;
}

void append_embree(const EmbreeNode* n, const RTCBounds& b, std::vector<Node>& out) {
    const size_t at = out.size();
    out.push_back({{b.lower_x, b.lower_y, b.lower_z, 0}, {b.upper_x, b.upper_y, b.upper_z, 0}, {0, 0, 0, 0}});
    if (n->leaf) {
        out[at].data = {n->primitive, 0, 0, 1};
        return;
    }
    out[at].data.x = uint32_t(out.size());
    append_embree(n->children[0], n->bounds[0], out);
    out[at].data.y = uint32_t(out.size());
    append_embree(n->children[1], n->bounds[1], out);
}

// The same work as build_sah_bvh: boxes in, our binary node list out (Embree's
// primitive array, its build, the root box and the walk into our nodes).
std::vector<Node> embree_nodes(RTCDevice device, const std::vector<BvhBox>& boxes,
                               ThreadTally* tally = nullptr) {
    std::vector<RTCBuildPrimitive> prims(boxes.size());
    RTCBounds root{INFINITY, INFINITY, INFINITY, 0, -INFINITY, -INFINITY, -INFINITY, 0};
    for (size_t i = 0; i < boxes.size(); ++i) {
        const BvhBox& b = boxes[i];
        prims[i] = {b.min.x, b.min.y, b.min.z, 0, b.max.x, b.max.y, b.max.z, unsigned(i)};
        root.lower_x = std::min(root.lower_x, b.min.x), root.upper_x = std::max(root.upper_x, b.max.x);
        root.lower_y = std::min(root.lower_y, b.min.y), root.upper_y = std::max(root.upper_y, b.max.y);
        root.lower_z = std::min(root.lower_z, b.min.z), root.upper_z = std::max(root.upper_z, b.max.z);
    }
    RTCBuildArguments args = rtcDefaultBuildArguments();
    args.maxBranchingFactor = 2;
    args.minLeafSize = 1;
    args.maxLeafSize = 1;
    args.maxDepth = 1024;
    args.bvh = rtcNewBVH(device);
    args.primitives = prims.data();
    args.primitiveCount = prims.size();
    args.primitiveArrayCapacity = prims.size();
    args.createNode = create_node;
    args.setNodeChildren = set_children;
    args.setNodeBounds = set_bounds;
    args.createLeaf = create_leaf;
    args.userPtr = tally;
    const auto* tree = static_cast<EmbreeNode*>(rtcBuildBVH(&args));
    std::vector<Node> nodes;
    nodes.reserve(2 * boxes.size());
    append_embree(tree, root, nodes);
    rtcReleaseBVH(args.bvh);
    return nodes;
}

size_t threads_used(RTCDevice device, const std::vector<BvhBox>& boxes) {
    ThreadTally tally;
    embree_nodes(device, boxes, &tally);
    return tally.threads.size();
}

WorkerPool* worker_pool() {
    static auto pool = build_worker_pool(std::nullopt);
    return pool.ok() ? pool->get() : nullptr;
}

// The threads of the "all threads" columns: the pool's, sized from the CPUs
// this process may run on.
size_t pool_threads() { return worker_pool() ? worker_pool()->thread_count() : 1; }

// Embree's thread count is one per process: the largest any live device asked
// for. So one device lives at a time, made for the thread count the next
// benchmark wants (outside its timing); `kEmbreeDefault` leaves the count to
// Embree, as a user's device would.
constexpr size_t kEmbreeDefault = 0;
RTCDevice embree_device(size_t threads) {
    static RTCDevice device = nullptr;
    static std::optional<size_t> device_threads;
    if (device == nullptr || device_threads != threads) {
        if (device != nullptr) rtcReleaseDevice(device);
        device = rtcNewDevice(threads == kEmbreeDefault ? "" : fmt::format("threads={}", threads).c_str());
        device_threads = threads;
    }
    return device;
}

// All threads: ours the pool's and the caller's, Embree's its own default.
size_t embree_threads_of(bool one_thread) { return one_thread ? 1 : kEmbreeDefault; }

std::string label(int id, bool one_thread) {
    return fmt::format("{}, {}", dataset_name(id), one_thread ? "one thread" : "all threads");
}

// Both sides are measured alike: in this process, interleaved, by the
// processor time of the whole process (the pool's and Embree's threads
// count), with the wall time beside it.
void BM_OurSahBuild(benchmark::State& state) {
    const int id = int(state.range(0));
    const bool one_thread = state.range(1) != 0;
    const auto& boxes = dataset(id);
    state.SetLabel(label(id, one_thread));
    for (auto _ : state) {
        auto tree = build_sah_bvh(boxes, one_thread ? nullptr : worker_pool());
        benchmark::DoNotOptimize(tree);
    }
}

void BM_EmbreeBuild(benchmark::State& state) {
    const int id = int(state.range(0));
    const bool one_thread = state.range(1) != 0;
    const auto& boxes = dataset(id);
    state.SetLabel(label(id, one_thread));
    RTCDevice device = embree_device(embree_threads_of(one_thread));
    for (auto _ : state) {
        std::vector<Node> nodes = embree_nodes(device, boxes);
        benchmark::DoNotOptimize(nodes.data());
    }
}

BENCHMARK(BM_OurSahBuild)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_EmbreeBuild)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime();

// The growth of both builds with size, on one thread: generated soups from
// 160k to 4M triangles. A build that stays n log n has a step exponent
// (log of the time ratio over log of the size ratio) near 1.1 here.
constexpr int64_t kSweepSizes[] = {160'000, 640'000, 2'560'000, 4'000'000};

const std::vector<BvhBox>& sweep_soup(int64_t count) {
    static std::map<int64_t, std::vector<BvhBox>> cache;
    auto [it, fresh] = cache.try_emplace(count);
    if (fresh) it->second = generated_soup(size_t(count));
    return it->second;
}

void BM_OurSahBuildSweep(benchmark::State& state) {
    const auto& boxes = sweep_soup(state.range(0));
    for (auto _ : state) {
        auto tree = build_sah_bvh(boxes, nullptr);
        benchmark::DoNotOptimize(tree);
    }
}

void BM_EmbreeBuildSweep(benchmark::State& state) {
    const auto& boxes = sweep_soup(state.range(0));
    RTCDevice device = embree_device(1);
    for (auto _ : state) {
        std::vector<Node> nodes = embree_nodes(device, boxes);
        benchmark::DoNotOptimize(nodes.data());
    }
}

// Two runs of two builds per size, the median of three repetitions.
void sweep_options(benchmark::internal::Benchmark* b) {
    for (int64_t count : kSweepSizes) b->Arg(count);
    b->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3)->DisplayAggregatesOnly(true);
    b->MeasureProcessCPUTime();
}

BENCHMARK(BM_OurSahBuildSweep)->Apply(sweep_options);
BENCHMARK(BM_EmbreeBuildSweep)->Apply(sweep_options);

// Whether a binary tree holds every box once, in a leaf whose box encloses it,
// under parents whose boxes enclose their children's.
bool holds_every_box(std::span<const Node> nodes, const std::vector<BvhBox>& boxes) {
    const auto encloses = [](const Node& outer, const Vec3& low, const Vec3& high) {
        return outer.low.x <= low.x && outer.low.y <= low.y && outer.low.z <= low.z &&
               outer.high.x >= high.x && outer.high.y >= high.y && outer.high.z >= high.z;
    };
    std::vector<uint8_t> seen(boxes.size(), 0);
    std::vector<uint32_t> pending{0};
    while (!pending.empty()) {
        const Node& node = nodes[pending.back()];
        pending.pop_back();
        if (is_leaf(node)) {
            const uint32_t item = node.data.x;
            if (item >= boxes.size() || seen[item]++ != 0) return false;
            if (!encloses(node, boxes[item].min, boxes[item].max)) return false;
            continue;
        }
        for (const uint32_t child : {node.data.x, node.data.y}) {
            if (child >= nodes.size()) return false;
            const Node& inner = nodes[child];
            if (!encloses(node, {inner.low.x, inner.low.y, inner.low.z},
                          {inner.high.x, inner.high.y, inner.high.z}))
                return false;
            pending.push_back(child);
        }
    }
    return std::all_of(seen.begin(), seen.end(), [](uint8_t count) { return count == 1; });
}

// The goal: our build within 2x of Embree's. The two trees differ (two
// builders); both are checked to hold every box and their SAH costs are shown.
void print_summary(const bench::RepetitionReporter& reporter) {
    std::printf(
        "\nRatios ours / Embree's for the same work (boxes in, our binary node list out), medians of the "
        "runs above, processor time of the whole process (wall time in brackets); all threads: ours %zu "
        "pool threads and the caller, from the CPUs this process may run on, Embree's its own default.\n",
        pool_threads());
    std::printf("%-18s %-20s %-20s %9s %10s %7s %7s\n", "triangles", "ratio all threads", "ratio one thread",
                "our SAH", "embree SAH", "trees", "threads");
    // Ours over theirs of the figure's medians, where both ran.
    const auto ratio = [&](const std::string& ours, const std::string& theirs,
                           const bench::RepetitionReporter::Figure& figure) -> std::optional<double> {
        const auto a = reporter.median(ours, figure), b = reporter.median(theirs, figure);
        if (!a || !b) return std::nullopt;
        return *a / *b;
    };
    for (int id = 0; id < 4; ++id) {
        const auto& boxes = dataset(id);
        if (boxes.empty()) {
            std::printf("%-18s (model not found: %s)\n", dataset_name(id), kRealModel);
            continue;
        }
        std::string ratios[2] = {"-", "-"};
        for (int one = 0; one < 2; ++one) {
            const std::string ours = fmt::format("BM_OurSahBuild/{}/{}", id, one),
                              theirs = fmt::format("BM_EmbreeBuild/{}/{}", id, one);
            const auto cpu = ratio(ours, theirs, bench::RepetitionReporter::cpu_time),
                       real = ratio(ours, theirs, bench::RepetitionReporter::real_time);
            if (cpu && real) ratios[one] = fmt::format("{:.2f} ({:.2f})", *cpu, *real);
        }
        const BvhNodes ours = *build_sah_bvh(boxes, worker_pool());
        const std::vector<Node> theirs = embree_nodes(embree_device(kEmbreeDefault), boxes);
        const size_t threads = threads_used(embree_device(kEmbreeDefault), boxes);
        const size_t one_thread = threads_used(embree_device(1), boxes);
        const bool valid = holds_every_box(ours, boxes) && holds_every_box(theirs, boxes);
        std::printf("%-18s %-20s %-20s %9.2f %10.2f %7s %4zu/%zu\n", dataset_name(id), ratios[0].c_str(),
                    ratios[1].c_str(), binary_sah_cost(ours), binary_sah_cost(theirs),
                    valid ? "valid" : "BROKEN", threads, one_thread);
        if (one_thread != 1)
            std::printf("WARNING: %s: Embree's one-thread build ran on %zu threads\n", dataset_name(id),
                        one_thread);
    }
    std::printf(
        "(trees: both hold every box once under enclosing boxes; threads: those Embree's build ran on with "
        "all threads / with one)\n");

    std::printf(
        "\nGrowth on one thread, generated soups (processor time, medians; exponent: against the size "
        "before; aims: ours at most 0.55x Embree's, exponent at most 1.12 from 640k up)\n");
    std::printf("%-10s %10s %11s %7s %9s %11s %9s %10s\n", "triangles", "ours ms", "embree ms", "ratio",
                "exponent", "embree exp", "our SAH", "embree SAH");
    double last_ours = 0, last_theirs = 0, last_count = 0;
    for (int64_t count : kSweepSizes) {
        const auto ours = reporter.median(fmt::format("BM_OurSahBuildSweep/{}", count));
        const auto theirs = reporter.median(fmt::format("BM_EmbreeBuildSweep/{}", count));
        if (!ours || !theirs) continue;
        const double a = *ours, b = *theirs;
        const auto exponent = [&](double now, double before) {
            return last_count > 0
                       ? fmt::format("{:.2f}", std::log(now / before) / std::log(count / last_count))
                       : std::string("-");
        };
        const auto& boxes = sweep_soup(count);
        std::printf("%-10lld %10.0f %11.0f %7.2f %9s %11s %9.2f %10.2f\n", static_cast<long long>(count), a,
                    b, a / b, exponent(a, last_ours).c_str(), exponent(b, last_theirs).c_str(),
                    binary_sah_cost(*build_sah_bvh(boxes, nullptr)),
                    binary_sah_cost(embree_nodes(embree_device(1), boxes)));
        last_ours = a, last_theirs = b, last_count = double(count);
    }
    // The whole span the aim speaks of, from 640k to the largest size.
    const auto span = [&](const char* name) -> std::optional<double> {
        const auto from = reporter.median(fmt::format("{}/{}", name, kSweepSizes[1]));
        const auto to = reporter.median(fmt::format("{}/{}", name, kSweepSizes[3]));
        if (!from || !to) return std::nullopt;
        return std::log(*to / *from) / std::log(double(kSweepSizes[3]) / kSweepSizes[1]);
    };
    if (const auto ours = span("BM_OurSahBuildSweep"), theirs = span("BM_EmbreeBuildSweep"); ours && theirs)
        std::printf("exponent from %lld to %lld triangles: ours %.2f, Embree's %.2f\n",
                    static_cast<long long>(kSweepSizes[1]), static_cast<long long>(kSweepSizes[3]), *ours,
                    *theirs);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Each build's processor and wall time per iteration, every repetition, for the summary.
    bench::RepetitionReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_summary(reporter);
    benchmark::Shutdown();
    return 0;
}
