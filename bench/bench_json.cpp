// Reading and writing a generated scene of 10,000 objects with the JSON core,
// side by side with RapidJSON's DOM on the same bytes; prints the time ratios.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <cstdio>
#include <map>
#include <string>

#include "core/json/json_reader.h"
#include "core/json/json_value.h"
#include "core/json/json_writer.h"

namespace {

using namespace zerel;

void float_array(JsonWriter& w, std::initializer_list<float> values) {
    w.begin_array();
    for (float v : values) w.record_float(v);
    w.end_array();
}

// A scene file as the scene writer lays it out: pretty, record order, f32 text.
std::string make_scene(int object_count) {
    std::string out;
    JsonWriter w(out, JsonLayout::kPretty);
    w.begin_object();
    w.key("version");
    w.unsigned_value(3);
    w.key("name");
    w.string_value("Benchmark scene");
    w.key("objects");
    w.begin_array();
    for (int i = 0; i < object_count; ++i) {
        const float f = static_cast<float>(i);
        w.begin_object();
        w.key("id");
        w.unsigned_value(static_cast<uint64_t>(i + 1));
        w.key("name");
        w.string_value("Object " + std::to_string(i));
        w.key("parent");
        if (i % 4 == 0) {
            w.null_value();
        } else {
            w.unsigned_value(static_cast<uint64_t>(i));
        }
        w.key("primitive");
        w.string_value(i % 3 == 0 ? "Cube" : "Sphere");
        w.key("transform");
        w.begin_object();
        w.key("position");
        float_array(w, {f * 0.25f, 1.5f, -f * 0.1f});
        w.key("rotation");
        float_array(w, {0.0f, f * 7.3f, 0.0f});
        w.key("scale");
        float_array(w, {1.0f, 1.0f, 1.0f});
        w.end_object();
        w.key("material");
        w.begin_object();
        w.key("color");
        float_array(w, {0.8f, 0.25f + f * 1e-5f, 0.1f});
        w.key("metallic");
        w.record_float(0.0f);
        w.key("roughness");
        w.record_float(0.55f);
        w.key("emission");
        w.record_float(0.0f);
        w.key("base_color_texture");
        w.string_value("Textures/bricks_albedo.png");
        w.key("normal_texture");
        w.null_value();
        w.key("texture_offset");
        float_array(w, {0.0f, 0.0f});
        w.key("opacity");
        w.record_float(1.0f);
        w.key("double_sided");
        w.bool_value(false);
        w.end_object();
        w.key("visible");
        w.bool_value(true);
        w.key("locked");
        w.bool_value(false);
        w.key("collidable");
        w.bool_value(true);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return out;
}

const std::string& scene() {
    static const std::string text = make_scene(10000);
    return text;
}

void BM_ZerelReadValue(benchmark::State& state) {
    for (auto _ : state) {
        Result<JsonValue> value = parse_json_bytes(scene());
        if (!value.ok()) state.SkipWithError(value.error().message().c_str());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * scene().size()));
}

void BM_ZerelScan(benchmark::State& state) {
    for (auto _ : state) {
        JsonReader reader = JsonReader::bytes(scene());
        Status s = reader.skip_value();
        if (!s.ok()) state.SkipWithError(s.error().message().c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * scene().size()));
}

void BM_RapidJsonReadDom(benchmark::State& state) {
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse(scene().data(), scene().size());
        if (document.HasParseError()) state.SkipWithError("RapidJSON parse error");
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * scene().size()));
}

void BM_ZerelWritePretty(benchmark::State& state) {
    const JsonValue value = parse_json_bytes(scene()).value();
    for (auto _ : state) {
        std::string text = json_to_pretty_text(value);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * scene().size()));
}

void BM_RapidJsonWritePretty(benchmark::State& state) {
    rapidjson::Document document;
    document.Parse(scene().data(), scene().size());
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        writer.SetIndent(' ', 2);
        document.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * scene().size()));
}

BENCHMARK(BM_ZerelReadValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZerelScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonReadDom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZerelWritePretty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonWritePretty)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::printf("scene: 10000 objects, %zu bytes\n", scene().size());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* ours, const char* theirs, const char* what) {
        auto a = reporter.seconds.find(ours);
        auto b = reporter.seconds.find(theirs);
        if (a != reporter.seconds.end() && b != reporter.seconds.end() && b->second > 0) {
            std::printf("%s: %.2fx RapidJSON's time (aim: at most 1.5x)\n", what, a->second / b->second);
        }
    };
    ratio("BM_ZerelReadValue", "BM_RapidJsonReadDom", "read into a value tree");
    ratio("BM_ZerelWritePretty", "BM_RapidJsonWritePretty", "write pretty");
    benchmark::Shutdown();
    return 0;
}
