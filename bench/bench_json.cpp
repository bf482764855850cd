// Reading and writing a generated scene of 10,000 objects with the JSON core,
// side by side with RapidJSON on the same bytes: its SAX reader and writer
// against the record road, its DOM against the value tree (at sizes from
// 1 KB to 100 MB, under raised malloc thresholds and again, in a second
// process, under glibc's defaults); prints the ratios and whether both sides'
// outputs are equal.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/repetitions.h"
#include "core/json/json_reader.h"
#include "core/json/json_text.h"
#include "core/json/json_value.h"
#include "core/json/json_writer.h"

namespace {

using namespace zerel;

// The values come as a braced list, so the caller picks the fields and the list's length is the
// array's length: three for a transform row or a colour, two for the texture offset.
void float_array(JsonWriter& w, std::initializer_list<float> values) {
    w.begin_array();
    for (float v : values) w.record_float(v);
    w.end_array();
}

// The road scene files take: records read straight from the bytes with typed
// reads, as the record readers do, without a tree.
// The reference writer gets its numbers as f64 (`WideSceneObject`).
template <typename Real>
struct BasicSceneObject {
    // The members have defaults, so a record read from a text that lacks a key still holds defined
    // values. The SAX handler relies on it too: it ignores nulls, and the optionals stay empty.
    uint32_t id = 0;
    std::string name;
    std::optional<uint32_t> parent;
    std::string primitive;
    // The rows are position, rotation and scale, in that order. make_scene, both readers and both
    // writers index them by number, so a new order has to be made in all of them together.
    Real transform[3][3] = {};
    Real color[3] = {};
    Real metallic = 0, roughness = 0, emission = 0, opacity = 0;
    std::optional<std::string> base_color_texture, normal_texture;
    Real texture_offset[2] = {};
    bool double_sided = false, visible = false, locked = false, collidable = false;
};
using SceneObject = BasicSceneObject<float>;
using WideSceneObject = BasicSceneObject<double>;

// The f64 that RapidJSON's shortest-digit writer prints as the f32's shortest
// text: the f32's record text read back as an f64.
double wide_as_written(float value) {
    // A plain cast would keep the f32's rounding error: 0.8f becomes 0.800000011920929 as an f64
    // and would be printed that way. Through the text "0.8" the result is the f64 nearest to 0.8,
    // which prints as 0.8 again.
    std::string text;
    append_record_float(text, value);
    return std::strtod(text.c_str(), nullptr);
}

// The records with every number widened as above: what the reference writer
// is given, so that both writers print the same digits.
std::vector<WideSceneObject> widened(const std::vector<SceneObject>& objects) {
    std::vector<WideSceneObject> wide;
    wide.reserve(objects.size());
    const auto copy = [](const float* from, double* to, int count) {
        for (int i = 0; i < count; ++i) to[i] = wide_as_written(from[i]);
    };
    for (const SceneObject& o : objects) {
        WideSceneObject& w = wide.emplace_back();
        w.id = o.id;
        w.name = o.name;
        w.parent = o.parent;
        w.primitive = o.primitive;
        // The 3 by 3 array lies in memory as nine floats in a row, so one copy from its first
        // element takes the three rows together.
        copy(&o.transform[0][0], &w.transform[0][0], 9);
        copy(o.color, w.color, 3);
        copy(o.texture_offset, w.texture_offset, 2);
        w.metallic = wide_as_written(o.metallic);
        w.roughness = wide_as_written(o.roughness);
        w.emission = wide_as_written(o.emission);
        w.opacity = wide_as_written(o.opacity);
        w.base_color_texture = o.base_color_texture;
        w.normal_texture = o.normal_texture;
        w.double_sided = o.double_sided;
        w.visible = o.visible;
        w.locked = o.locked;
        w.collidable = o.collidable;
    }
    return wide;
}

// An empty optional is written as null and its key is kept, so records have the same lines
// whichever textures they hold. read_optional_text turns the null back into an empty optional; an
// empty string would stay a string.
void write_optional_text(JsonWriter& w, const std::optional<std::string>& text) {
    if (text) {
        w.string_value(*text);
    } else {
        w.null_value();
    }
}

// The road scene files are saved on: records written in record order.
void write_scene_records(std::string& out, const std::vector<SceneObject>& objects) {
    // As the scene writer does: room for the text from the object count (these records are
    // about 850 bytes each), so the output grows without copies.
    out.reserve(out.size() + objects.size() * 1024 + 4096);
    // The text is added behind whatever out already holds. For 10,000 objects the reserve asks for
    // 10,000 * 1024 + 4096 = 10,244,096 bytes, against roughly 8.5 MB of records.
    JsonWriter w(out, JsonLayout::kPretty);
    w.begin_object();
    // write_scene_sax repeats these keys, their order and the scene's name. compare_texts walks
    // both texts line by line, so a key added, moved or renamed here must be changed there as
    // well, or the records check prints DIFFERENT.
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
        // The position of a name in this list is the row of the transform it labels;
        // read_scene_object maps the names back to the same rows.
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
        // Ids start at 1, so the value i is the id of the object made just before this one.
        // Objects 4 to 7 show the pattern: object 4 (id 5) is a root, object 5 (id 6) has parent
        // 5, object 6 has parent 6 and object 7 has parent 7, a chain of four before the next
        // root.
        if (i % 4 != 0) o.parent = static_cast<uint32_t>(i);
        o.primitive = i % 3 == 0 ? "Cube" : "Sphere";
        // Position and rotation change with the index, so the number text differs from object to
        // object and includes negative values. For i = 3 the position is about 0.75, 1.5, -0.3 and
        // the middle rotation about 21.9. For i = 0 the third position is a negative zero.
        const float transform[3][3] = {
            {f * 0.25f, 1.5f, -f * 0.1f}, {0.0f, f * 7.3f, 0.0f}, {1.0f, 1.0f, 1.0f}};
        std::copy(&transform[0][0], &transform[0][0] + 9, &o.transform[0][0]);
        o.color[0] = 0.8f;
        // A step of 1e-5 gives the objects different colours with several digits to read and
        // write: object 247 gets about 0.25247.
        o.color[1] = 0.25f + f * 1e-5f;
        o.color[2] = 0.1f;
        // Metallic, emission, the texture offset and the normal texture are left at their
        // defaults, so a record also carries zeros and a null texture for the readers to handle.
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

// The text is built at the first call and kept. main asks for its size before it runs the
// benchmarks, which keeps the building out of the first timed loop. The count of 10,000 is
// repeated in the benchmarks' size checks and in main's printed line, so they change together.
const std::string& scene() {
    static const std::string text = make_scene(10000);
    return text;
}

// Reads count values into out, which must have room for them. next_element is asked before each
// value, so an array that ends early gives the "too short" error instead of leaving the last
// places unread without notice; end_array then has to find the end.
Status read_floats(JsonReader& r, float* out, int count) {
    ZEREL_TRY(r.begin_array("a sequence of 3 f32 values"));
    for (int i = 0; i < count; ++i) {
        if (!ZEREL_TRY(r.next_element())) return r.error_here("too short");
        out[i] = ZEREL_TRY(r.read_f32());
    }
    return r.end_array();
}

// The null test comes first because a present null stands for "no texture". Otherwise the text is
// put into a std::string of its own, so the result does not hang on storage belonging to the
// reader.
Result<std::optional<std::string>> read_optional_text(JsonReader& r) {
    if (ZEREL_TRY(r.read_null_if_present())) return std::optional<std::string>();
    return std::optional<std::string>(std::string(ZEREL_TRY(r.read_string())));
}

// Calls `field(key)` for every key of an object.
template <typename Field>
Status read_object(JsonReader& r, std::string_view expected, Field field) {
    // When field is called the colon has been read and the value has not. The callback has to
    // consume exactly that one value, by a typed read or by skip_value, or next_key would go on
    // from the wrong place. An error from the callback ends the whole read, through nested objects
    // too.
    ZEREL_TRY(r.begin_object(expected));
    std::string_view key;
    while (ZEREL_TRY(r.next_key(key))) {
        ZEREL_TRY(r.read_colon());
        ZEREL_TRY(field(key));
    }
    return r.end_object();
}

// Fills a record that starts from its defaults, so a key that is absent leaves its default in
// place. Keys may come in any order, and unknown ones are skipped as whole values. The nested
// transform and material go through read_object again with the same reader, writing into the same
// record.
Status read_scene_object(JsonReader& r, SceneObject& o) {
    return read_object(r, "struct Object", [&](std::string_view key) -> Status {
        if (key == "id") {
            // 4294967295 is the largest u32, so a number within that limit goes through the cast
            // unchanged.
            o.id = static_cast<uint32_t>(ZEREL_TRY(r.read_unsigned(4294967295u, "u32")));
        } else if (key == "name") {
            o.name = ZEREL_TRY(r.read_string());
        } else if (key == "parent") {
            // A null leaves parent empty, as it was when the record was made; a number is read
            // only if no null was there.
            if (!ZEREL_TRY(r.read_null_if_present()))
                o.parent = static_cast<uint32_t>(ZEREL_TRY(r.read_unsigned(4294967295u, "u32")));
        } else if (key == "primitive") {
            o.primitive = ZEREL_TRY(r.read_string());
        } else if (key == "transform") {
            return read_object(r, "struct Transform", [&](std::string_view k) -> Status {
                // The row numbers are those of the transform array: 0 position, 1 rotation, and 2
                // for the remaining key, scale.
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
                // The single values come through here after their read went well; the two arrays
                // and the skipped keys have already returned a status of their own.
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
        // The scene's version and name are stepped over, so reading keeps the object records and
        // nothing else.
        if (key != "objects") return r.skip_value();
        // Each record is made at the end of the vector and filled in place, which spares a move. A
        // read that fails midway therefore leaves a partly filled last record behind;
        // scene_records clears the vector for that case.
        ZEREL_TRY(r.begin_array("a sequence"));
        while (ZEREL_TRY(r.next_element())) ZEREL_TRY(read_scene_object(r, objects.emplace_back()));
        return r.end_array();
    }));
    return r.finish();
}

// The vector starts empty in each round, so its growth and the freeing of the records count in the
// time. rapidjson_read_sax does the same, which keeps the two comparable.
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

// RapidJSON's SAX reader filling the same records: the equal work to the
// record road (no tree; every value typed into its field as it is read).
class SceneSaxHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, SceneSaxHandler> {
public:
    // The handler keeps a reference, so the vector has to outlive it. Events carry no path: depth_
    // and the last key together tell where a value belongs, and objects_.back() is the record
    // being filled.
    explicit SceneSaxHandler(std::vector<SceneObject>& objects) : objects_(objects) {}

    bool StartObject() {
        // Objects and arrays share one depth count. A record's brace takes it from 2 to 3, while
        // transform and material go from 3 to 4, so just the records add an element to the vector.
        if (++depth_ == 3) objects_.emplace_back();
        return true;
    }
    bool EndObject(rapidjson::SizeType) {
        --depth_;
        return true;
    }
    bool StartArray() {
        ++depth_;
        // The depth is raised first because float_target tests it. For a colour the array opens at
        // depth 5 and the last key was "color", so the numbers that follow go to o.color; for the
        // objects array, at depth 2, the target is null.
        floats_ = float_target();
        float_index_ = 0;
        return true;
    }
    bool EndArray(rapidjson::SizeType) {
        --depth_;
        // Without this reset the next single number would still go into the array: after "color"
        // comes "metallic", and Double looks at floats_ before it looks at the field.
        floats_ = nullptr;
        return true;
    }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        // The key is kept until the next one, whatever the depth. The name of the scene and the
        // name of an object give the same Field, and the depth test in String tells them apart.
        field_ = field_of(std::string_view(text, length));
        return true;
    }
    bool Null() { return true; }  // parent and textures stay empty
    bool Bool(bool value) {
        // Below depth 3 no record has been opened, and back() on the empty vector would be
        // undefined. The same test guards String and Double, where it drops the scene's name and
        // its version.
        if (depth_ < 3) return true;
        SceneObject& o = objects_.back();
        switch (field_) {
            case Field::DoubleSided:
                o.double_sided = value;
                break;
            case Field::Visible:
                o.visible = value;
                break;
            case Field::Locked:
                o.locked = value;
                break;
            case Field::Collidable:
                o.collidable = value;
                break;
            default:
                break;
        }
        return true;
    }
    bool Uint(unsigned value) {
        // The assignment binds tighter than the comma, so the value is stored and true is
        // returned. RapidJSON reports a number without a fraction as an integer event; sending the
        // other integers on to Double lets a float field written as a whole number still reach its
        // place.
        if (depth_ >= 3 && field_ == Field::Id) return objects_.back().id = value, true;
        if (depth_ >= 3 && field_ == Field::Parent) return objects_.back().parent = value, true;
        return Double(value);
    }
    bool Int(int value) { return Double(value); }
    bool Int64(int64_t value) { return Double(static_cast<double>(value)); }
    bool Uint64(uint64_t value) { return Double(static_cast<double>(value)); }
    bool Double(double value) {
        if (depth_ < 3) return true;
        const float f = static_cast<float>(value);
        if (floats_ != nullptr) {
            // The limit keeps a longer array from writing past its row: extra numbers are dropped,
            // and true is still returned so that parsing goes on.
            if (float_index_ < float_count_) floats_[float_index_++] = f;
            return true;
        }
        SceneObject& o = objects_.back();
        switch (field_) {
            case Field::Metallic:
                o.metallic = f;
                break;
            case Field::Roughness:
                o.roughness = f;
                break;
            case Field::Emission:
                o.emission = f;
                break;
            case Field::Opacity:
                o.opacity = f;
                break;
            default:
                break;
        }
        return true;
    }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        if (depth_ < 3) return true;
        SceneObject& o = objects_.back();
        switch (field_) {
            case Field::Name:
                o.name.assign(text, length);
                break;
            case Field::Primitive:
                o.primitive.assign(text, length);
                break;
            case Field::BaseColorTexture:
                o.base_color_texture.emplace(text, length);
                break;
            case Field::NormalTexture:
                o.normal_texture.emplace(text, length);
                break;
            default:
                break;
        }
        return true;
    }

private:
    enum class Field {
        Other,
        Id,
        Name,
        Parent,
        Primitive,
        Position,
        Rotation,
        Scale,
        Color,
        Metallic,
        Roughness,
        Emission,
        BaseColorTexture,
        NormalTexture,
        TextureOffset,
        Opacity,
        DoubleSided,
        Visible,
        Locked,
        Collidable,
    };
    // Looks the key up by a linear search, so each key of the text costs up to 19 comparisons
    // inside the timed read.
    static Field field_of(std::string_view key) {
        static constexpr std::pair<std::string_view, Field> kFields[] = {
            {"id", Field::Id},
            {"name", Field::Name},
            {"parent", Field::Parent},
            {"primitive", Field::Primitive},
            {"position", Field::Position},
            {"rotation", Field::Rotation},
            {"scale", Field::Scale},
            {"color", Field::Color},
            {"metallic", Field::Metallic},
            {"roughness", Field::Roughness},
            {"emission", Field::Emission},
            {"base_color_texture", Field::BaseColorTexture},
            {"normal_texture", Field::NormalTexture},
            {"texture_offset", Field::TextureOffset},
            {"opacity", Field::Opacity},
            {"double_sided", Field::DoubleSided},
            {"visible", Field::Visible},
            {"locked", Field::Locked},
            {"collidable", Field::Collidable},
        };
        for (const auto& [name, field] : kFields)
            if (name == key) return field;
        // The keys version, objects, transform and material have no entry and end here. Their own
        // values are not stored, and the keys inside the two nested objects replace this field as
        // they arrive.
        return Field::Other;
    }
    // Besides the target this sets float_count_, the limit Double obeys, so both always come from
    // the same key. The depth test has to precede back(): when the objects array opens, the vector
    // is still empty.
    float* float_target() {
        if (depth_ < 4) return nullptr;
        SceneObject& o = objects_.back();
        float_count_ = 3;
        switch (field_) {
            case Field::Position:
                return o.transform[0];
            case Field::Rotation:
                return o.transform[1];
            case Field::Scale:
                return o.transform[2];
            case Field::Color:
                return o.color;
            case Field::TextureOffset:
                float_count_ = 2;
                return o.texture_offset;
            default:
                return nullptr;
        }
    }

    std::vector<SceneObject>& objects_;
    int depth_ = 0;  // 1: the scene, 2: its objects array, 3: one object
    Field field_ = Field::Other;
    float* floats_ = nullptr;
    int float_index_ = 0, float_count_ = 0;
};

template <unsigned kFlags>
bool read_scene_sax(std::vector<SceneObject>& objects) {
    SceneSaxHandler handler(objects);
    rapidjson::Reader reader;
    // StringStream reads up to the closing null byte, which c_str() supplies. The callbacks of the
    // handler return true throughout, so an error here comes from the text and not from the
    // handler.
    rapidjson::StringStream stream(scene().c_str());
    return !reader.Parse<kFlags>(stream, handler).IsError();
}

template <unsigned kFlags>
void rapidjson_read_sax(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<SceneObject> objects;
        if (!read_scene_sax<kFlags>(objects) || objects.size() != 10000)
            state.SkipWithError("SAX read failed");
        benchmark::DoNotOptimize(objects);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * scene().size()));
}

void BM_RapidJsonReadSax(benchmark::State& state) {
    rapidjson_read_sax<rapidjson::kParseDefaultFlags>(state);
}
// RapidJSON's default conversion may miss the nearest f64 by a few last digits, while the
// full-precision flag rounds correctly and takes longer. Both are timed so that our reader can be
// set against either one.
void BM_RapidJsonReadSaxFullPrecision(benchmark::State& state) {
    rapidjson_read_sax<rapidjson::kParseFullPrecisionFlag>(state);
}

// RapidJSON's SAX writer fed from the same records, widened: the equal work to our record writer.
void write_scene_sax(rapidjson::StringBuffer& buffer, const std::vector<WideSceneObject>& objects) {
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
    // The pretty writer would indent by four spaces. compare_texts compares whole lines, indent
    // included, so this width has to be the one of our own pretty layout.
    w.SetIndent(' ', 2);
    const auto floats = [&](const double* values, int count) {
        w.StartArray();
        for (int i = 0; i < count; ++i) w.Double(values[i]);
        w.EndArray();
    };
    const auto optional_text = [&](const std::optional<std::string>& text) {
        if (text) {
            // The length is passed along, so the writer does not have to search for the end of the
            // text and a null byte inside it would not cut it short.
            w.String(text->data(), static_cast<rapidjson::SizeType>(text->size()));
        } else {
            w.Null();
        }
    };
    w.StartObject();
    w.Key("version");
    w.Uint(3);
    w.Key("name");
    w.String("Benchmark scene");
    w.Key("objects");
    w.StartArray();
    for (const WideSceneObject& o : objects) {
        w.StartObject();
        w.Key("id");
        w.Uint(o.id);
        w.Key("name");
        w.String(o.name.data(), static_cast<rapidjson::SizeType>(o.name.size()));
        w.Key("parent");
        if (o.parent) {
            w.Uint(*o.parent);
        } else {
            w.Null();
        }
        w.Key("primitive");
        w.String(o.primitive.data(), static_cast<rapidjson::SizeType>(o.primitive.size()));
        w.Key("transform");
        w.StartObject();
        const char* keys[3] = {"position", "rotation", "scale"};
        for (int i = 0; i < 3; ++i) {
            w.Key(keys[i]);
            floats(o.transform[i], 3);
        }
        w.EndObject();
        w.Key("material");
        w.StartObject();
        w.Key("color");
        floats(o.color, 3);
        w.Key("metallic");
        w.Double(o.metallic);
        w.Key("roughness");
        w.Double(o.roughness);
        w.Key("emission");
        w.Double(o.emission);
        w.Key("base_color_texture");
        optional_text(o.base_color_texture);
        w.Key("normal_texture");
        optional_text(o.normal_texture);
        w.Key("texture_offset");
        floats(o.texture_offset, 2);
        w.Key("opacity");
        w.Double(o.opacity);
        w.Key("double_sided");
        w.Bool(o.double_sided);
        w.EndObject();
        w.Key("visible");
        w.Bool(o.visible);
        w.Key("locked");
        w.Bool(o.locked);
        w.Key("collidable");
        w.Bool(o.collidable);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

// A failed read gives an empty vector instead of a part of the scene, so a caller can notice it by
// the size, as the two record-writing benchmarks do.
std::vector<SceneObject> scene_records() {
    JsonReader reader = JsonReader::bytes(scene());
    std::vector<SceneObject> objects;
    if (!read_scene_records(reader, objects).ok()) objects.clear();
    return objects;
}

void BM_RapidJsonWriteRecords(benchmark::State& state) {
    // Reading and widening happen before the loop, because wide_as_written makes and parses a text
    // for every number and would swamp the time of the writer.
    const std::vector<WideSceneObject> objects = widened(scene_records());
    if (objects.size() != 10000) state.SkipWithError("record read failed");
    for (auto _ : state) {
        // A new buffer in each round makes its growth part of the time, as the reserve inside
        // write_scene_records is on our side.
        rapidjson::StringBuffer buffer;
        write_scene_sax(buffer, objects);
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * scene().size()));
}

// Whether a SAX read gives the records ours gives, compared by their written text.
template <unsigned kFlags>
bool sax_matches_records() {
    // Both sets of records are printed by the same writer, so a difference in the texts comes from
    // the values that were read. An f32's shortest text is its own, so even a difference in the
    // last bit shows.
    JsonReader reader = JsonReader::bytes(scene());
    std::vector<SceneObject> ours, theirs;
    if (!read_scene_records(reader, ours).ok() || !read_scene_sax<kFlags>(theirs)) return false;
    std::string a, b;
    write_scene_records(a, ours);
    write_scene_records(b, theirs);
    return a == b;
}

// Page faults per iteration, next to the time: fresh pages cost more than the
// instructions show.
class FaultCount {
public:
    // Create this after the input is ready and right before the timed loop: the count runs from
    // here to the destructor, and faults taken while a scene is built would be added to it
    // otherwise. The total is divided by the iterations, so 22,500 faults over 10 rounds are shown
    // as 2,250.
    explicit FaultCount(benchmark::State& state) : state_(state), start_(faults()) {}
    ~FaultCount() {
        state_.counters["faults"] =
            benchmark::Counter(static_cast<double>(faults() - start_), benchmark::Counter::kAvgIterations);
    }

private:
    static long faults() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        // Minor faults need no disk access and major ones do; the sum covers the whole process,
        // not just the calling thread.
        return usage.ru_minflt + usage.ru_majflt;
    }
    benchmark::State& state_;
    long start_;
};

// Whether a RapidJSON tree holds what ours holds: the same kinds (an unsigned
// is not a float), values and keys; members are looked up by key, as
// RapidJSON keeps the text's order and ours sorts them.
bool same_tree(const JsonValue& ours, const rapidjson::Value& theirs) {
    switch (ours.kind()) {
        case JsonValue::Kind::kNull:
            return theirs.IsNull();
        case JsonValue::Kind::kBool:
            return theirs.IsBool() && theirs.GetBool() == ours.as_bool();
        case JsonValue::Kind::kUnsigned:
            return theirs.IsUint64() && theirs.GetUint64() == ours.as_unsigned();
        case JsonValue::Kind::kNegative:
            // IsInt64 also holds for positive integers that fit, so IsUint64 is ruled out to leave
            // the negative ones: -5 passes, 5 does not.
            return theirs.IsInt64() && !theirs.IsUint64() && theirs.GetInt64() == ours.as_negative();
        case JsonValue::Kind::kFloat:
            // IsDouble looks at how the number was stored, so a 1 in the text does not match a 1.0
            // even though their values are equal.
            return theirs.IsDouble() && theirs.GetDouble() == ours.as_float();
        case JsonValue::Kind::kString:
            return theirs.IsString() &&
                   std::string_view(theirs.GetString(), theirs.GetStringLength()) == ours.as_string();
        case JsonValue::Kind::kArray: {
            const JsonArray& array = ours.as_array();
            if (!theirs.IsArray() || theirs.Size() != array.size()) return false;
            for (rapidjson::SizeType i = 0; i < theirs.Size(); ++i)
                if (!same_tree(array[i], theirs[i])) return false;
            return true;
        }
        case JsonValue::Kind::kObject:
            break;
    }
    const JsonMap& map = ours.as_object();
    // The counts are compared first because the loop looks only from our side: a member that just
    // the other tree has would not be noticed by it.
    if (!theirs.IsObject() || theirs.MemberCount() != map.size()) return false;
    for (const JsonMember& member : map) {
        // StringRef points at our key's bytes without copying them, which is enough for a lookup.
        // The test against MemberEnd below has to come before found is followed.
        const auto found =
            theirs.FindMember(rapidjson::Value(rapidjson::StringRef(member.key.data(), member.key.size())));
        if (found == theirs.MemberEnd() || !same_tree(member.value, found->value)) return false;
    }
    return true;
}

// Our tree as a RapidJSON document, members in our (sorted) order: the
// reference's tree writer then writes the same tree as ours.
void copy_tree(const JsonValue& from, rapidjson::Value& to, rapidjson::Document::AllocatorType& allocator) {
    switch (from.kind()) {
        case JsonValue::Kind::kNull:
            to.SetNull();
            return;
        case JsonValue::Kind::kBool:
            to.SetBool(from.as_bool());
            return;
        case JsonValue::Kind::kUnsigned:
            to.SetUint64(from.as_unsigned());
            return;
        case JsonValue::Kind::kNegative:
            to.SetInt64(from.as_negative());
            return;
        case JsonValue::Kind::kFloat:
            to.SetDouble(from.as_float());
            return;
        case JsonValue::Kind::kString:
            // With the allocator given, RapidJSON copies the characters into the document.
            // BM_RapidJsonWritePretty needs that, as the tree it copies from is a temporary that
            // is gone before the document is written.
            to.SetString(from.as_string().data(), static_cast<rapidjson::SizeType>(from.as_string().size()),
                         allocator);
            return;
        case JsonValue::Kind::kArray:
            to.SetArray();
            for (const JsonValue& element : from.as_array()) {
                rapidjson::Value copy;
                copy_tree(element, copy, allocator);
                // PushBack moves the value into the array and leaves copy null, so each element
                // gets a new one; AddMember below treats the key and the value the same way.
                to.PushBack(copy, allocator);
            }
            return;
        case JsonValue::Kind::kObject:
            break;
    }
    to.SetObject();
    for (const JsonMember& member : from.as_object()) {
        rapidjson::Value key(member.key.data(), static_cast<rapidjson::SizeType>(member.key.size()),
                             allocator);
        rapidjson::Value copy;
        copy_tree(member.value, copy, allocator);
        to.AddMember(key, copy, allocator);
    }
}

std::string rapidjson_pretty_text(const rapidjson::Value& tree) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 2);
    tree.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Two written texts compared line by line: "equal", or how many number lines
// differ only in their digits (RapidJSON's Grisu2 digits are not always the
// shortest: "0.25247000000000005" for 0.25247), or "DIFFERENT".
std::string compare_texts(std::string_view ours, std::string_view theirs) {
    const auto number_of = [](std::string_view line) -> std::optional<double> {
        line = line.substr(line.find_first_not_of(' '));
        // The indent and the closing comma are taken off so that strtod can use up the whole rest:
        // "    0.25247," becomes "0.25247".
        if (line.ends_with(',')) line.remove_suffix(1);
        const std::string text(line);
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        // The line counts as a number only if nothing is left after it. A line such as "opacity":
        // 1.0 starts with its key and gives nothing, so a difference in digits is accepted for
        // array elements standing on their own line and nowhere else.
        if (text.empty() || end != text.c_str() + text.size()) return std::nullopt;
        return value;
    };
    size_t longer = 0, bytes = 0;
    while (!ours.empty() || !theirs.empty()) {
        const std::string_view a = ours.substr(0, ours.find('\n'));
        const std::string_view b = theirs.substr(0, theirs.find('\n'));
        if (a != b) {
            const std::optional<double> x = number_of(a), y = number_of(b);
            // The texts may differ but the values must not: both lines have to parse to the same
            // f64, or the comparison ends at once.
            if (!x || !y || *x != *y) return "DIFFERENT";
            ++longer;
            // For 0.25247000000000005 against 0.25247 this adds 19 - 7 = 12 bytes.
            bytes += b.size() - a.size();
        }
        // The 1 steps over the line break. The last line has none, and without the min the prefix
        // would be longer than the text that is left, which remove_prefix does not allow.
        ours.remove_prefix(std::min(ours.size(), a.size() + 1));
        theirs.remove_prefix(std::min(theirs.size(), b.size() + 1));
    }
    if (longer == 0) return "equal";
    return std::to_string(longer) + " numbers differ only in digits (RapidJSON's " + std::to_string(bytes) +
           " more bytes; the same values), the rest equal";
}

// What each pair of benchmarks made, compared once outside the timing.
void print_output_checks() {
    // Our tree is parsed once and serves twice: here against the DOM of the same bytes, and
    // further down as the source of the copy that RapidJSON's writer prints.
    const JsonValue ours = parse_json_bytes(scene()).value();
    rapidjson::Document theirs;
    theirs.Parse(scene().data(), scene().size());
    std::printf("value tree equals the DOM (kinds, values, keys): %s\n",
                same_tree(ours, theirs) ? "yes" : "no");

    const std::vector<SceneObject> records = scene_records();
    std::string our_records;
    write_scene_records(our_records, records);
    rapidjson::StringBuffer buffer;
    write_scene_sax(buffer, widened(records));
    std::printf("records written: %s (ours %zu bytes, RapidJSON's %zu bytes)\n",
                compare_texts(our_records, std::string_view(buffer.GetString(), buffer.GetSize())).c_str(),
                our_records.size(), buffer.GetSize());

    rapidjson::Document copy;
    copy_tree(ours, copy, copy.GetAllocator());
    const std::string our_tree = json_to_pretty_text(ours);
    const std::string their_tree = rapidjson_pretty_text(copy);
    std::printf("value tree written: %s (ours %zu bytes, RapidJSON's %zu bytes)\n",
                compare_texts(our_tree, their_tree).c_str(), our_tree.size(), their_tree.size());
}

// A scene of `state.range(0)` objects, from one (about 1 KB) to 118,000 (about 100 MB).
const std::string& sized_scene(benchmark::State& state) {
    // The map keeps each text for the life of the process, so both libraries and all repetitions
    // read the same bytes and the building is done once, before a timed loop begins. References
    // into a std::map stay valid when other sizes are added later.
    static std::map<int64_t, std::string> scenes;
    std::string& text = scenes[state.range(0)];
    if (text.empty()) text = make_scene(static_cast<int>(state.range(0)));
    state.counters["text_bytes"] = static_cast<double>(text.size());
    return text;
}

void BM_ZerelReadValue(benchmark::State& state) {
    const std::string& text = sized_scene(state);
    FaultCount faults(state);
    for (auto _ : state) {
        Result<JsonValue> value = parse_json_bytes(text);
        if (!value.ok()) state.SkipWithError(value.error().message().c_str());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Steps over the whole scene as one value without storing it. No ratio uses this; it shows how
// much of a read goes into walking the text, next to the reads that keep what they find.
void BM_ZerelScan(benchmark::State& state) {
    for (auto _ : state) {
        JsonReader reader = JsonReader::bytes(scene());
        Status s = reader.skip_value();
        if (!s.ok()) state.SkipWithError(s.error().message().c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * scene().size()));
}

void BM_RapidJsonReadDom(benchmark::State& state) {
    const std::string& text = sized_scene(state);
    FaultCount faults(state);
    for (auto _ : state) {
        // The document is made and destroyed within the round, so the taking and freeing of its
        // pool memory is timed, as the building and freeing of our tree is.
        rapidjson::Document document;
        document.Parse(text.data(), text.size());
        if (document.HasParseError()) state.SkipWithError("RapidJSON parse error");
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ZerelWritePretty(benchmark::State& state) {
    // The tree is parsed outside the loop and the fault count starts after it, so both figures
    // stand for writing alone.
    const JsonValue value = parse_json_bytes(scene()).value();
    FaultCount faults(state);
    for (auto _ : state) {
        std::string text = json_to_pretty_text(value);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * scene().size()));
}

void BM_ZerelWriteRecords(benchmark::State& state) {
    const std::vector<SceneObject> objects = scene_records();
    if (objects.size() != 10000) state.SkipWithError("record read failed");
    for (auto _ : state) {
        std::string out;
        write_scene_records(out, objects);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * scene().size()));
}

void BM_RapidJsonWritePretty(benchmark::State& state) {
    rapidjson::Document document;
    // Copying our tree instead of parsing the text gives this writer the members in our sorted
    // order, so both writers walk the same sequence.
    copy_tree(parse_json_bytes(scene()).value(), document, document.GetAllocator());
    FaultCount faults(state);
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        writer.SetIndent(' ', 2);
        document.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * scene().size()));
}

// main looks these benchmarks up by name, as strings. After a rename here the strings there must
// follow, or the ratio finds no median and its line is left out without a message.
BENCHMARK(BM_ZerelReadRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZerelScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonReadSax)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonReadSaxFullPrecision)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZerelWriteRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZerelWritePretty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonWritePretty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonWriteRecords)->Unit(benchmark::kMillisecond);

// The value tree against the DOM at every size, registered by main under the
// memory settings of its process. Under glibc's defaults the first large frees
// move its mmap threshold, so the first parses fault in pages that later ones
// find in the heap, and a 100 MB read gets two or three iterations: a warm-up
// and the median of five repetitions keep the ratio from following the heap's
// state (it swung from 1.19x to 1.76x without them).
constexpr int64_t kSizedObjectCounts[] = {1, 12, 118, 1180, 11800, 118000};
// Sets the names of the second process's runs apart from the first's, so that results from both
// can stand side by side.
const char* const kGlibcDefaultsSuffix = "_GlibcMalloc";

void register_sized_reads(const std::string& suffix) {
    for (auto [name, function] : {std::pair{"BM_ZerelReadValue", &BM_ZerelReadValue},
                                  std::pair{"BM_RapidJsonReadDom", &BM_RapidJsonReadDom}}) {
        benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark((name + suffix).c_str(), function);
        // ArgName puts "objects:" before the count in the name of a run. main builds the same
        // piece to find the medians, for example "_GlibcMalloc/objects:118", so the two have to
        // agree.
        b->ArgName("objects")->Unit(benchmark::kMicrosecond)->MinWarmUpTime(0.5)->Repetitions(5);
        b->DisplayAggregatesOnly(true);
        for (int64_t count : kSizedObjectCounts) b->Arg(count);
    }
}

// Runs this program again with glibc's malloc settings untouched (they
// cannot be restored once changed) for the sized reads; a report file asked
// for gets a second one beside it, "<name>.glibc_defaults". Gives the run's
// exit status.
int run_with_glibc_defaults(const std::vector<std::string>& given) {
    // /proc/self/exe leads to the running program whatever path it was started by. The flag has to
    // stay the first argument, because main looks for it in that place alone.
    std::vector<std::string> args{"/proc/self/exe", "--glibc_malloc_defaults"};
    const std::string_view out_flag = "--benchmark_out=";
    for (const std::string& arg : given)
        args.push_back(arg.starts_with(out_flag) ? arg + ".glibc_defaults" : arg);
    std::vector<char*> pointers;
    // The pointers are taken after args is complete, since a push_back could move the strings.
    // They point into args, which has to live until the child has been started; the null added
    // below ends the list, as argv requires.
    for (std::string& arg : args) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    // Without the flush, text still held in this process's buffer would come out after the child's
    // output when stdout is a file or a pipe.
    std::fflush(stdout);
    pid_t child = 0;
    if (posix_spawn(&child, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0) return 1;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return 1;
    // A child ended by a signal has no exit status of its own and counts as 1, like a failed
    // start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Both sides keep the memory they free. Our value tree keeps its blocks
    // for the next document; RapidJSON's DOM frees its pool chunks, and with
    // the C library's defaults the heap top is then trimmed and the next
    // parse faults every page back in (about 2,250 faults per parse at 8 MB),
    // which measures the kernel. Raised thresholds leave freed memory in the
    // heap for the next iteration, as our store does; a program that reads
    // one document has the defaults, so the sized reads run under both.
    const bool glibc_defaults = argc > 1 && std::string_view(argv[1]) == "--glibc_malloc_defaults";
    if (glibc_defaults) {
        // Takes the flag out before the benchmark library sees the arguments and keeps the
        // program's name in front: {program, flag, x} with argc 3 becomes {program, x} with argc
        // 2.
        argv[1] = argv[0];
        --argc;
        ++argv;
    } else {
        // The heap's top is given back only above 1 GiB, and requests below 32 MiB are no longer
        // handed to mmap. Setting these also stops glibc from adjusting the thresholds itself, so
        // they hold for the whole run; that is why it happens before the first scene is built.
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
    }
    const std::string suffix = glibc_defaults ? kGlibcDefaultsSuffix : "";
    const std::string memory = glibc_defaults ? "glibc's defaults" : "raised thresholds";
    // The BENCHMARK lines have registered their runs before main starts. The second process drops
    // them and keeps the sized reads, so the clearing has to come before register_sized_reads.
    if (glibc_defaults) benchmark::ClearRegisteredBenchmarks();
    register_sized_reads(suffix);
    const std::vector<std::string> given(argv + 1, argv + argc);  // before Initialize takes its flags
    benchmark::Initialize(&argc, argv);
    if (!glibc_defaults) std::printf("scene: 10000 objects, %zu bytes\n", scene().size());
    std::printf("memory settings: %s\n", memory.c_str());
    // Each benchmark's processor time per iteration for the ratio lines (all of them run on one
    // thread; on a shared machine the wall clock also counts the time other programs hold the
    // processor): the median of repetitions where there are several, as one slow repetition says
    // nothing of the code.
    bench::RepetitionReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const std::string& ours, const std::string& theirs, const std::string& what,
                     double aim) {
        // A benchmark left out by a filter has no median, and its line is then not printed. With
        // medians of 2.6 and 2.0 the ratio shown is 1.30x.
        const auto a = reporter.median(ours), b = reporter.median(theirs);
        if (a && b && *b > 0)
            std::printf("%s: %.2fx RapidJSON's time (aim: at most %.1fx)\n", what.c_str(), *a / *b, aim);
    };
    bool ran_sized = false;
    for (int64_t count : kSizedObjectCounts) {
        const std::string arg = suffix + "/objects:" + std::to_string(count);
        // Remembers whether at least one sized read ran here, so that a filter that leaves them
        // out does not start a second process for nothing.
        ran_sized = ran_sized || reporter.median("BM_ZerelReadValue" + arg).has_value();
        ratio("BM_ZerelReadValue" + arg, "BM_RapidJsonReadDom" + arg,
              "read into a value tree, " + std::to_string(count) + " objects (" + memory + ")", 1.3);
    }
    // The second process ends here: the benchmarks behind the remaining ratios were cleared, the
    // output checks belong to the first process, and going on could start yet another child.
    if (glibc_defaults) {
        benchmark::Shutdown();
        return 0;
    }
    ratio("BM_ZerelReadRecords", "BM_RapidJsonReadSax",
          "read as records (the scene file road) vs SAX into records", 1.0);
    ratio("BM_ZerelReadRecords", "BM_RapidJsonReadSaxFullPrecision",
          "read as records vs SAX into records, full-precision numbers", 1.0);
    std::printf("SAX records equal ours: %s (default numbers), %s (full precision)\n",
                sax_matches_records<rapidjson::kParseDefaultFlags>() ? "yes" : "no",
                sax_matches_records<rapidjson::kParseFullPrecisionFlag>() ? "yes" : "no");
    print_output_checks();
    ratio("BM_ZerelWriteRecords", "BM_RapidJsonWriteRecords",
          "write records pretty (the scene file road) vs SAX writer from records", 1.2);
    ratio("BM_ZerelWritePretty", "BM_RapidJsonWritePretty", "write a value tree pretty", 1.2);
    benchmark::Shutdown();
    // The rerun comes last, after this process's own results are printed, and its exit status
    // becomes that of the whole program.
    return ran_sized ? run_with_glibc_defaults(given) : 0;
}
