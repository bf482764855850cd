// The glTF property types, described once as tables and walked.
#include "assets/gltf_import/gltf_schema.h"

#include <cstring>
#include <optional>
#include <span>

#include "core/json/json_value.h"
#include "core/json/json_writer.h"

namespace zerel {

namespace {

// Each value needs a case in both matches, which tests it, and expectation, which words the error.
// Only Object and Objects make check_object descend further.
enum class Kind : uint8_t {
    Index,
    Number,
    String,
    Bool,
    Object,
    Indices,
    Numbers,
    Strings,
    Objects,
    IndexMap
};

// One known key and the shape its value must have. No entry is marked as required, because
// check_object accepts an absent key.
struct Property {
    std::string_view key;
    Kind kind;
    std::span<const Property> members = {};  // of an Object, or of each element of Objects
};

using Table = std::span<const Property>;

// Tables are written from the innermost outwards, since a table can only refer to one already
// defined. This one serves all five texture slots, so scale and strength are type-checked on each
// of them, not just where glTF gives them a meaning.
constexpr Property kTextureInfo[] = {
    {"index", Kind::Index}, {"texCoord", Kind::Index}, {"scale", Kind::Number}, {"strength", Kind::Number}};
constexpr Property kPbr[] = {{"baseColorFactor", Kind::Numbers},
                             {"metallicFactor", Kind::Number},
                             {"roughnessFactor", Kind::Number},
                             {"baseColorTexture", Kind::Object, kTextureInfo},
                             {"metallicRoughnessTexture", Kind::Object, kTextureInfo}};
constexpr Property kMaterial[] = {{"name", Kind::String},
                                  {"pbrMetallicRoughness", Kind::Object, kPbr},
                                  {"normalTexture", Kind::Object, kTextureInfo},
                                  {"occlusionTexture", Kind::Object, kTextureInfo},
                                  {"emissiveTexture", Kind::Object, kTextureInfo},
                                  {"emissiveFactor", Kind::Numbers},
                                  {"alphaMode", Kind::String},
                                  {"alphaCutoff", Kind::Number},
                                  {"doubleSided", Kind::Bool}};
// The targets carry no member table, so their elements need only be objects and have their
// extensions checked; the attribute names inside are not looked at.
constexpr Property kPrimitive[] = {{"attributes", Kind::IndexMap},
                                   {"indices", Kind::Index},
                                   {"material", Kind::Index},
                                   {"mode", Kind::Index},
                                   {"targets", Kind::Objects}};
constexpr Property kMesh[] = {
    {"name", Kind::String}, {"primitives", Kind::Objects, kPrimitive}, {"weights", Kind::Numbers}};
constexpr Property kNode[] = {{"name", Kind::String},         {"mesh", Kind::Index},
                              {"skin", Kind::Index},          {"camera", Kind::Index},
                              {"children", Kind::Indices},    {"matrix", Kind::Numbers},
                              {"translation", Kind::Numbers}, {"rotation", Kind::Numbers},
                              {"scale", Kind::Numbers},       {"weights", Kind::Numbers}};
constexpr Property kScene[] = {{"name", Kind::String}, {"nodes", Kind::Indices}};
constexpr Property kTexture[] = {{"name", Kind::String}, {"source", Kind::Index}, {"sampler", Kind::Index}};
constexpr Property kImage[] = {
    {"name", Kind::String}, {"uri", Kind::String}, {"mimeType", Kind::String}, {"bufferView", Kind::Index}};
// Shared by the indices and the values of a sparse accessor. Only the indices have a componentType
// in glTF, and its absence from the values passes.
constexpr Property kSparsePart[] = {
    {"bufferView", Kind::Index}, {"byteOffset", Kind::Index}, {"componentType", Kind::Index}};
constexpr Property kSparse[] = {
    {"count", Kind::Index}, {"indices", Kind::Object, kSparsePart}, {"values", Kind::Object, kSparsePart}};
constexpr Property kAccessor[] = {{"name", Kind::String},      {"bufferView", Kind::Index},
                                  {"byteOffset", Kind::Index}, {"componentType", Kind::Index},
                                  {"normalized", Kind::Bool},  {"count", Kind::Index},
                                  {"type", Kind::String},      {"sparse", Kind::Object, kSparse}};
constexpr Property kBufferView[] = {{"buffer", Kind::Index},     {"byteOffset", Kind::Index},
                                    {"byteLength", Kind::Index}, {"byteStride", Kind::Index},
                                    {"target", Kind::Index},     {"name", Kind::String}};
constexpr Property kBuffer[] = {{"name", Kind::String}, {"uri", Kind::String}, {"byteLength", Kind::Index}};
constexpr Property kSkin[] = {{"name", Kind::String},
                              {"joints", Kind::Indices},
                              {"inverseBindMatrices", Kind::Index},
                              {"skeleton", Kind::Index}};
constexpr Property kTarget[] = {{"node", Kind::Index}, {"path", Kind::String}};
constexpr Property kChannel[] = {{"sampler", Kind::Index}, {"target", Kind::Object, kTarget}};
constexpr Property kSampler[] = {
    {"input", Kind::Index}, {"output", Kind::Index}, {"interpolation", Kind::String}};
constexpr Property kAnimation[] = {
    {"name", Kind::String}, {"channels", Kind::Objects, kChannel}, {"samplers", Kind::Objects, kSampler}};
// The root of the walk. Its order decides which error is reported when a document has several: a
// bad node is named before a bad mesh, wherever they stand in the file.
constexpr Property kDocument[] = {{"scene", Kind::Index},
                                  {"extensionsUsed", Kind::Strings},
                                  {"extensionsRequired", Kind::Strings},
                                  {"scenes", Kind::Objects, kScene},
                                  {"nodes", Kind::Objects, kNode},
                                  {"meshes", Kind::Objects, kMesh},
                                  {"materials", Kind::Objects, kMaterial},
                                  {"textures", Kind::Objects, kTexture},
                                  {"images", Kind::Objects, kImage},
                                  {"accessors", Kind::Objects, kAccessor},
                                  {"bufferViews", Kind::Objects, kBufferView},
                                  {"buffers", Kind::Objects, kBuffer},
                                  {"skins", Kind::Objects, kSkin},
                                  {"animations", Kind::Objects, kAnimation}};

// The upper bound is 2147483647, so an accepted value fits a signed 32-bit int. A negative number
// is not held as unsigned and fails, which means that an explicit -1 cannot stand for "none".
bool is_index(const JsonValue& value) {
    return value.kind() == JsonValue::Kind::kUnsigned && value.as_unsigned() <= INT32_MAX;
}

// A value that is not an array fails, while an empty array passes because no element contradicts
// the test.
bool all_of(const JsonValue& value, bool (*test)(const JsonValue&)) {
    if (value.kind() != JsonValue::Kind::kArray) return false;
    for (const JsonValue& element : value.as_array())
        if (!test(element)) return false;
    return true;
}

bool is_number(const JsonValue& value) { return value.is_number(); }
bool is_string(const JsonValue& value) { return value.kind() == JsonValue::Kind::kString; }
bool is_object(const JsonValue& value) { return value.kind() == JsonValue::Kind::kObject; }

// Completes the sentence "glTF ... must be ..." in check_object, hence the article in each phrase.
// The empty string after the switch is reached only by a value outside the enum.
std::string_view expectation(Kind kind) {
    switch (kind) {
        case Kind::Index:
            return "an index";
        case Kind::Number:
            return "a number";
        case Kind::String:
            return "a string";
        case Kind::Bool:
            return "a boolean";
        case Kind::Object:
            return "an object";
        case Kind::Indices:
            return "an array of indices";
        case Kind::Numbers:
            return "an array of numbers";
        case Kind::Strings:
            return "an array of strings";
        case Kind::Objects:
            return "an array of objects";
        case Kind::IndexMap:
            return "an object of indices";
    }
    return "";
}

// Tests the value and, for arrays and index maps, its direct elements. What lies inside an object
// is left to check_object, which may use as_object and as_array freely once this has returned
// true.
bool matches(const JsonValue& value, Kind kind) {
    switch (kind) {
        case Kind::Index:
            return is_index(value);
        case Kind::Number:
            return is_number(value);
        case Kind::String:
            return is_string(value);
        case Kind::Bool:
            return value.kind() == JsonValue::Kind::kBool;
        case Kind::Object:
            return is_object(value);
        case Kind::Indices:
            return all_of(value, is_index);
        case Kind::Numbers:
            return all_of(value, is_number);
        case Kind::Strings:
            return all_of(value, is_string);
        case Kind::Objects:
            return all_of(value, is_object);
        case Kind::IndexMap:
            // Here the keys are free and only the values are tested, as suits primitive attributes
            // such as POSITION or TEXCOORD_0.
            if (!is_object(value)) return false;
            for (const auto& member : value.as_object())
                if (!is_index(member.value)) return false;
            return true;
    }
    return false;
}

// Where a value stands in the document, as a chain of keys and array
// positions from the root, spelled out only for an error message.
struct Place {
    // Points to the place one level up, which lives on the stack of the check_object call that
    // built it. The chain is therefore valid only while that walk is running and must not be
    // stored.
    const Place* parent = nullptr;
    std::string_view key;  // empty for an array element
    std::size_t index = 0;
};

// Builds the path from the root down by recursing first. A bad mode in the second primitive of the
// first mesh reads "meshes[0].primitives[1].mode": a key adds a dot unless it comes first, and an
// array position adds brackets.
std::string spelled(const Place* place) {
    if (place == nullptr) return "";
    const std::string above = spelled(place->parent);
    if (place->key.empty()) return fmt::format("{}[{}]", above, place->index);
    return above.empty() ? std::string(place->key) : fmt::format("{}.{}", above, place->key);
}

Status check_object(const JsonValue& object, Table table, const Place* place);

// Every "extensions" member is an object of objects, wherever it stands.
Status check_extensions(const JsonValue& object, const Place* place) {
    // Extensions are tested apart from the tables because any object may carry them and their
    // names are open. Just two levels are checked, the member itself and each extension in it;
    // their contents stay unexamined.
    const JsonValue* extensions = object.as_object().find("extensions");
    if (extensions == nullptr) return {};
    if (!is_object(*extensions)) return make_error("glTF {}.extensions must be an object", spelled(place));
    for (const auto& member : extensions->as_object())
        if (!is_object(member.value))
            return make_error("glTF {}.extensions.{} must be an object", spelled(place), member.key);
    return {};
}

// Checks one object against its table and descends where the table does. The depth is bounded by
// the nesting of the tables and not by the input, since nodes refer to their children by index.
// The first mismatch ends the whole walk.
Status check_object(const JsonValue& object, Table table, const Place* place) {
    ZEREL_TRY(check_extensions(object, place));
    for (const Property& property : table) {
        // The lookup goes from the table to the document, so keys that the table does not list are
        // ignored and absent ones are accepted.
        const JsonValue* value = object.as_object().find(property.key);
        if (value == nullptr) continue;
        const Place at{.parent = place, .key = property.key};
        if (!matches(*value, property.kind))
            return make_error("glTF {} must be {}", spelled(&at), expectation(property.kind));
        if (property.kind == Kind::Object)
            ZEREL_TRY(check_object(*value, property.members, &at));
        else if (property.kind == Kind::Objects)
            for (std::size_t i = 0; i < value->as_array().size(); ++i) {
                // The empty key marks an array element, which spelled then writes as its position.
                const Place element{.parent = &at, .key = {}, .index = i};
                ZEREL_TRY(check_object(value->as_array()[i], property.members, &element));
            }
    }
    return {};
}

}  // namespace

// Finds the JSON text in a binary glTF file: a 12-byte header, then the chunk's length in bytes 12
// to 15 and its type in bytes 16 to 19. The result is a view into the caller's bytes and must not
// outlive them.
std::optional<std::string_view> glb_json_chunk(std::string_view bytes) {
    if (bytes.size() < 20 || bytes.compare(12 + 4, 4, "JSON") != 0) return std::nullopt;
    uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 12, 4);
    // The size test above guarantees at least 20 bytes, so this subtraction cannot wrap. A file of
    // 100 bytes allows a chunk of up to 80; a longer claim gives nullopt instead of a shortened
    // text.
    if (length > bytes.size() - 20) return std::nullopt;
    return bytes.substr(20, length);
}

// Gives files of another glTF version a message of their own. Input too damaged to show a version
// passes, so success here does not mean that the file is readable.
Status check_gltf_version(std::string_view bytes, bool binary) {
    constexpr std::string_view kOnly = "only glTF 2.0 files can be imported";
    if (binary) {
        // Starting at 2 lets a file too short to hold the field pass this check. The version
        // stands in bytes 4 to 7 of the header.
        uint32_t version = 2;
        if (bytes.size() >= 8) std::memcpy(&version, bytes.data() + 4, 4);
        if (version != 2) return make_error("This is a glTF {} binary file: {}", version, kOnly);
        return {};
    }
    // Text that does not parse, or is not an object, is no version problem; check_gltf_schema
    // reports both.
    const Result<JsonValue> document = parse_json_text(bytes);
    if (!document || !is_object(*document)) return {};
    const JsonValue* asset = document->as_object().find("asset");
    // An asset member that is missing or not an object counts as having no version, and so ends in
    // the error below.
    const JsonValue* version =
        asset != nullptr && is_object(*asset) ? asset->as_object().find("version") : nullptr;
    if (version == nullptr) return make_error("This file has no glTF 2.0 \"asset\" version: {}", kOnly);
    // A version that is not a string is turned into JSON text, so that the message can still show
    // it. The prefix test accepts "2.0" as well as "2.1" and refuses "1.0".
    const std::string text =
        version->kind() == JsonValue::Kind::kString ? version->as_string() : json_to_compact_text(*version);
    if (!text.starts_with("2.")) return make_error("This is a glTF {} file: {}", text, kOnly);
    return {};
}

// Checks types and shapes only: whether an index points at an existing element is not tested here.
// The null place marks the root, so paths in messages begin with the first key.
Status check_gltf_schema(std::string_view json) {
    const JsonValue document = ZEREL_TRY(parse_json_text(json));
    if (!is_object(document)) return make_error("A glTF document must be a JSON object");
    return check_object(document, kDocument, nullptr);
}

}  // namespace zerel
