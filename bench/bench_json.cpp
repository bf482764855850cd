// Reading and writing a generated scene of 10,000 objects with the JSON core,
// side by side with RapidJSON's DOM on the same bytes; prints the time ratios.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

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

// The road scene files take: records read straight from the bytes with typed
// reads, as the record readers do, without a tree.
struct SceneObject {
    uint32_t id = 0;
    std::string name;
    std::optional<uint32_t> parent;
    std::string primitive;
    float transform[3][3] = {};
    float color[3] = {};
    float metallic = 0, roughness = 0, emission = 0, opacity = 0;
    std::optional<std::string> base_color_texture, normal_texture;
    float texture_offset[2] = {};
    bool double_sided = false, visible = false, locked = false, collidable = false;
};

void write_optional_text(JsonWriter& w, const std::optional<std::string>& text) {
    if (text) {
        w.string_value(*text);
    } else {
        w.null_value();
    }
}

// The road scene files are saved on: records written in record order.
void write_scene_records(std::string& out, const std::vector<SceneObject>& objects) {
    JsonWriter w(out, JsonLayout::kPretty);
    w.begin_object();
    w.key("version");
    w.unsigned_value(3);
    w.key("name");
    w.string_value("Benchmark scene");
    w.key("objects");
    w.begin_array();
    for (const SceneObject& o : objects) {
        w.begin_object();
        w.key("id");
        w.unsigned_value(o.id);
        w.key("name");
        w.string_value(o.name);
        w.key("parent");
        if (o.parent) {
            w.unsigned_value(*o.parent);
        } else {
            w.null_value();
        }
        w.key("primitive");
        w.string_value(o.primitive);
        w.key("transform");
        w.begin_object();
        const char* keys[3] = {"position", "rotation", "scale"};
        for (int i = 0; i < 3; ++i) {
            w.key(keys[i]);
            float_array(w, {o.transform[i][0], o.transform[i][1], o.transform[i][2]});
        }
        w.end_object();
        w.key("material");
        w.begin_object();
        w.key("color");
        float_array(w, {o.color[0], o.color[1], o.color[2]});
        w.key("metallic");
        w.record_float(o.metallic);
        w.key("roughness");
        w.record_float(o.roughness);
        w.key("emission");
        w.record_float(o.emission);
        w.key("base_color_texture");
        write_optional_text(w, o.base_color_texture);
        w.key("normal_texture");
        write_optional_text(w, o.normal_texture);
        w.key("texture_offset");
        float_array(w, {o.texture_offset[0], o.texture_offset[1]});
        w.key("opacity");
        w.record_float(o.opacity);
        w.key("double_sided");
        w.bool_value(o.double_sided);
        w.end_object();
        w.key("visible");
        w.bool_value(o.visible);
        w.key("locked");
        w.bool_value(o.locked);
        w.key("collidable");
        w.bool_value(o.collidable);
        w.end_object();
    }
    w.end_array();
    w.end_object();
}

// A scene file as the scene writer lays it out: pretty, record order, f32 text.
std::string make_scene(int object_count) {
    std::vector<SceneObject> objects(static_cast<size_t>(object_count));
    for (int i = 0; i < object_count; ++i) {
        SceneObject& o = objects[static_cast<size_t>(i)];
        const float f = static_cast<float>(i);
        o.id = static_cast<uint32_t>(i + 1);
        o.name = "Object " + std::to_string(i);
        if (i % 4 != 0) o.parent = static_cast<uint32_t>(i);
        o.primitive = i % 3 == 0 ? "Cube" : "Sphere";
        const float transform[3][3] = {
            {f * 0.25f, 1.5f, -f * 0.1f}, {0.0f, f * 7.3f, 0.0f}, {1.0f, 1.0f, 1.0f}};
        std::copy(&transform[0][0], &transform[0][0] + 9, &o.transform[0][0]);
        o.color[0] = 0.8f;
        o.color[1] = 0.25f + f * 1e-5f;
        o.color[2] = 0.1f;
        o.roughness = 0.55f;
        o.opacity = 1.0f;
        o.base_color_texture = "Textures/bricks_albedo.png";
        o.visible = true;
        o.collidable = true;
    }
    std::string out;
    write_scene_records(out, objects);
    return out;
}

const std::string& scene() {
    static const std::string text = make_scene(10000);
    return text;
}

Status read_floats(JsonReader& r, float* out, int count) {
    ZEREL_TRY(r.begin_array("a sequence of 3 f32 values"));
    for (int i = 0; i < count; ++i) {
        if (!ZEREL_TRY(r.next_element())) return r.error_here("too short");
        out[i] = ZEREL_TRY(r.read_f32());
    }
    return r.end_array();
}

Result<std::optional<std::string>> read_optional_text(JsonReader& r) {
    if (ZEREL_TRY(r.read_null_if_present())) return std::optional<std::string>();
    return std::optional<std::string>(std::string(ZEREL_TRY(r.read_string())));
}

// Calls `field(key)` for every key of an object.
template <typename Field>
Status read_object(JsonReader& r, std::string_view expected, Field field) {
    ZEREL_TRY(r.begin_object(expected));
    std::string_view key;
    while (ZEREL_TRY(r.next_key(key))) {
        ZEREL_TRY(r.read_colon());
        ZEREL_TRY(field(key));
    }
    return r.end_object();
}

Status read_scene_object(JsonReader& r, SceneObject& o) {
    return read_object(r, "struct Object", [&](std::string_view key) -> Status {
        if (key == "id") {
            o.id = static_cast<uint32_t>(ZEREL_TRY(r.read_unsigned(4294967295u, "u32")));
        } else if (key == "name") {
            o.name = ZEREL_TRY(r.read_string());
        } else if (key == "parent") {
            if (!ZEREL_TRY(r.read_null_if_present()))
                o.parent = static_cast<uint32_t>(ZEREL_TRY(r.read_unsigned(4294967295u, "u32")));
        } else if (key == "primitive") {
            o.primitive = ZEREL_TRY(r.read_string());
        } else if (key == "transform") {
            return read_object(r, "struct Transform", [&](std::string_view k) -> Status {
                const int index = k == "position" ? 0 : k == "rotation" ? 1 : 2;
                return read_floats(r, o.transform[index], 3);
            });
        } else if (key == "material") {
            return read_object(r, "struct Material", [&](std::string_view k) -> Status {
                if (k == "color") return read_floats(r, o.color, 3);
                if (k == "texture_offset") return read_floats(r, o.texture_offset, 2);
                if (k == "metallic")
                    o.metallic = ZEREL_TRY(r.read_f32());
                else if (k == "roughness")
                    o.roughness = ZEREL_TRY(r.read_f32());
                else if (k == "emission")
                    o.emission = ZEREL_TRY(r.read_f32());
                else if (k == "opacity")
                    o.opacity = ZEREL_TRY(r.read_f32());
                else if (k == "base_color_texture")
                    o.base_color_texture = ZEREL_TRY(read_optional_text(r));
                else if (k == "normal_texture")
                    o.normal_texture = ZEREL_TRY(read_optional_text(r));
                else if (k == "double_sided")
                    o.double_sided = ZEREL_TRY(r.read_bool());
                else
                    return r.skip_value();
                return {};
            });
        } else if (key == "visible") {
            o.visible = ZEREL_TRY(r.read_bool());
        } else if (key == "locked") {
            o.locked = ZEREL_TRY(r.read_bool());
        } else if (key == "collidable") {
            o.collidable = ZEREL_TRY(r.read_bool());
        } else {
            return r.skip_value();
        }
        return {};
    });
}

Status read_scene_records(JsonReader& r, std::vector<SceneObject>& objects) {
    ZEREL_TRY(read_object(r, "struct Scene", [&](std::string_view key) -> Status {
        if (key != "objects") return r.skip_value();
        ZEREL_TRY(r.begin_array("a sequence"));
        while (ZEREL_TRY(r.next_element())) ZEREL_TRY(read_scene_object(r, objects.emplace_back()));
        return r.end_array();
    }));
    return r.finish();
}

void BM_ZerelReadRecords(benchmark::State& state) {
    for (auto _ : state) {
        JsonReader reader = JsonReader::bytes(scene());
        std::vector<SceneObject> objects;
        Status s = read_scene_records(reader, objects);
        if (!s.ok() || objects.size() != 10000) state.SkipWithError("record read failed");
        benchmark::DoNotOptimize(objects);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * scene().size()));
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

void BM_ZerelWriteRecords(benchmark::State& state) {
    JsonReader reader = JsonReader::bytes(scene());
    std::vector<SceneObject> objects;
    if (!read_scene_records(reader, objects).ok()) state.SkipWithError("record read failed");
    for (auto _ : state) {
        std::string out;
        write_scene_records(out, objects);
        benchmark::DoNotOptimize(out);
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

BENCHMARK(BM_ZerelReadRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZerelReadValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZerelScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonReadDom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZerelWriteRecords)->Unit(benchmark::kMillisecond);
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
    auto ratio = [&](const char* ours, const char* theirs, const char* what, double aim = 1.5) {
        auto a = reporter.seconds.find(ours);
        auto b = reporter.seconds.find(theirs);
        if (a != reporter.seconds.end() && b != reporter.seconds.end() && b->second > 0) {
            std::printf("%s: %.2fx RapidJSON's time (aim: at most %.1fx)\n", what, a->second / b->second,
                        aim);
        }
    };
    ratio("BM_ZerelReadRecords", "BM_RapidJsonReadDom", "read as records (the scene file road)");
    ratio("BM_ZerelReadValue", "BM_RapidJsonReadDom", "read into a value tree");
    ratio("BM_ZerelWriteRecords", "BM_RapidJsonWritePretty", "write records pretty (the scene file road)");
    ratio("BM_ZerelWritePretty", "BM_RapidJsonWritePretty", "write a value tree pretty", 1.3);
    benchmark::Shutdown();
    return 0;
}
