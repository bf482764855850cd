// Loading the project generator list and evaluating a project generator op.
#include "procgen/project/project_generators.h"

#include <charconv>

#include "core/fs/read_file.h"
#include "core/hash.h"
#include "core/json/json_messages.h"
#include "core/json/json_writer.h"
#include "core/model/model_validation.h"
#include "core/records/value/object_conversions.h"
#include "core/scene/scene.h"
#include "procgen/project/generator_runner.h"
#include "procgen/project/project_scaffolding.h"
#include "procgen/records/model_asset_value.h"

namespace zerel {

namespace {

const JsonValue* member(const JsonValue& value, std::string_view key) {
    return value.kind() == JsonValue::Kind::kObject ? value.as_object().find(key) : nullptr;
}

std::string text_member(const JsonValue& value, std::string_view key, std::string fallback = {}) {
    const JsonValue* found = member(value, key);
    return found != nullptr && found->kind() == JsonValue::Kind::kString ? found->as_string() : fallback;
}

int64_t integer_member(const JsonValue& value, std::string_view key) {
    const JsonValue* found = member(value, key);
    if (found == nullptr) return 0;
    if (found->kind() == JsonValue::Kind::kNegative) return found->as_negative();
    if (found->kind() == JsonValue::Kind::kUnsigned && found->as_unsigned() <= uint64_t{INT64_MAX}) {
        return static_cast<int64_t>(found->as_unsigned());
    }
    return 0;
}

double number_member(const JsonValue& value, std::string_view key) {
    const JsonValue* found = member(value, key);
    if (found == nullptr) return 0.0;
    switch (found->kind()) {
        case JsonValue::Kind::kUnsigned:
            return static_cast<double>(found->as_unsigned());
        case JsonValue::Kind::kNegative:
            return static_cast<double>(found->as_negative());
        case JsonValue::Kind::kFloat:
            return found->as_float();
        default:
            return 0.0;
    }
}

// The decimal after "mesh:": digits only, one optional leading "+", no overflow.
std::optional<uint64_t> mesh_index(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

ProjectGeneratorOp::ProjectGeneratorOp(std::string generator_name, std::string label, std::string doc,
                                       uint32_t version, uint64_t code_stamp, std::vector<ParamSpec> params,
                                       std::shared_ptr<const GeneratorRunner> runner)
    : generator_name_(std::move(generator_name)),
      op_name_("project." + generator_name_),
      label_(std::move(label)),
      doc_(std::move(doc)),
      version_(version),
      code_stamp_(code_stamp),
      params_(std::move(params)),
      runner_(std::move(runner)) {}

bool is_project_generator_entity(const Object& object) {
    const Generator* node = object.generator ? &*object.generator
                            : object.baked   ? &object.baked->generator
                                             : nullptr;
    return node != nullptr && is_project_op_name(node->op);
}

Result<ParamSpec> read_param_spec(const JsonValue& value) {
    const JsonValue* kind = member(value, "kind");
    if (kind == nullptr || kind->kind() != JsonValue::Kind::kString) return Error("Parameter without kind");
    const std::string& name = kind->as_string();
    ParamSpec spec;
    if (name == "int") {
        spec.kind = ParamKind::integer(integer_member(value, "min"), integer_member(value, "max"));
    } else if (name == "float") {
        spec.kind = ParamKind::real(number_member(value, "min"), number_member(value, "max"),
                                    number_member(value, "step"));
    } else if (name == "bool") {
        spec.kind = ParamKind::boolean();
    } else if (name == "vec3") {
        spec.kind = ParamKind::vec3(number_member(value, "min"), number_member(value, "max"));
    } else if (name == "enum") {
        const JsonValue* options = member(value, "options");
        if (options == nullptr || options->kind() != JsonValue::Kind::kArray)
            return Error("Enum without options");
        std::vector<std::string> texts;
        for (const JsonValue& option : options->as_array()) {
            texts.push_back(option.kind() == JsonValue::Kind::kString ? option.as_string() : std::string());
        }
        spec.kind = ParamKind::choice(std::move(texts));
    } else if (name == "entity") {
        spec.kind = ParamKind::entity();
    } else if (name == "points") {
        spec.kind = ParamKind::points();
    } else if (name == "seed") {
        spec.kind = ParamKind::seed();
    } else if (name == "entities") {
        spec.kind = ParamKind::entities();
    } else {
        return make_error("Unknown parameter kind {}", name);
    }
    spec.name = text_member(value, "name");
    spec.label = text_member(value, "label");
    spec.doc = text_member(value, "doc");
    const JsonValue* fallback = member(value, "default");
    spec.default_value = fallback != nullptr ? *fallback : JsonValue();
    return spec;
}

Result<std::vector<std::string>> load_project_generators(const GeneratorRunner& runner) {
    Result<std::string> bytes = read_file_limited(runner.library, kScriptsLibraryLimit);
    if (!bytes.ok()) return bytes.error().context(fmt::format("Reading {}", runner.library.string()));
    // Taken before the child runs, from the file it loads.
    const uint64_t code_stamp = fnv1a64(bytes.value());
    const JsonValue list =
        ZEREL_TRY(runner.run(JsonValue(JsonMap::from_members({{"call", JsonValue("list")}}))));
    auto shared = std::make_shared<const GeneratorRunner>(runner);
    if (list.kind() != JsonValue::Kind::kArray) return Error("Generator list is not an array");

    std::vector<std::shared_ptr<const GeneratorOp>> ops;
    std::vector<std::string> names;
    for (const JsonValue& entry : list.as_array()) {
        const JsonValue* name = member(entry, "name");
        if (name == nullptr || name->kind() != JsonValue::Kind::kString ||
            !is_valid_generator_name(name->as_string())) {
            return make_error("Invalid generator name {}",
                              name == nullptr ? "null" : json_to_compact_text(*name));
        }
        const JsonValue* version = member(entry, "version");
        const uint32_t op_version = version != nullptr && version->kind() == JsonValue::Kind::kUnsigned
                                        ? static_cast<uint32_t>(version->as_unsigned())
                                        : 1u;
        std::vector<ParamSpec> params;
        if (const JsonValue* list_params = member(entry, "params");
            list_params != nullptr && list_params->kind() == JsonValue::Kind::kArray) {
            for (const JsonValue& spec : list_params->as_array())
                params.push_back(ZEREL_TRY(read_param_spec(spec)));
        }
        auto op = std::make_shared<const ProjectGeneratorOp>(
            name->as_string(), text_member(entry, "label", name->as_string()), text_member(entry, "doc"),
            op_version, code_stamp, std::move(params), shared);
        names.push_back(op->name());
        ops.push_back(std::move(op));
    }
    set_project_generators(std::move(ops));
    return names;
}

Result<JsonValue> project_generate_request(const OpRequest& request, const std::string& generator_name,
                                           const Params& params) {
    JsonMap inputs;
    for (const auto& [name, id] : request.inputs) {
        Object entity = *ZEREL_TRY(request.input(name));
        if (name == "source") {
            entity.id = 0;
            entity.parent.reset();
            entity.transform.position = {0.0f, 0.0f, 0.0f};
            entity.visible = true;
            entity.generator.reset();
            entity.generated.reset();
        }
        inputs.insert_or_assign(name, object_to_json(entity));
    }
    return JsonValue(JsonMap::from_members({
        {"call", JsonValue("generate")},
        {"op", JsonValue(generator_name)},
        {"params", JsonValue(params.values())},
        {"seed", JsonValue(request.seed)},
        {"inputs", JsonValue(std::move(inputs))},
    }));
}

Result<OpOutput> read_generated_reply(OpRequest& request, JsonValue reply) {
    JsonValue items;
    std::optional<JsonValue> meshes;
    if (reply.kind() == JsonValue::Kind::kArray) {
        JsonArray& parts = reply.as_array();
        if (parts.empty() || parts.size() > 2) {
            return generator_contract_error(
                Error(invalid_length_message(parts.size(), "an array of 1 or 2 elements")));
        }
        items = std::move(parts[0]);
        if (parts.size() == 2) meshes = std::move(parts[1]);
    } else if (reply.kind() == JsonValue::Kind::kObject) {
        const JsonValue* found = reply.as_object().find("items");
        if (found == nullptr) return generator_contract_error(Error(missing_field_message("items")));
        items = *found;
        if (const JsonValue* listed = reply.as_object().find("meshes")) meshes = *listed;
    } else {
        return generator_contract_error(Error("invalid type: expected struct Generated"));
    }
    Result<std::vector<Item>> read_items = gen_read_generator_output_value(std::move(items));
    if (!read_items.ok()) return generator_contract_error(read_items.error());
    std::vector<ModelAsset> assets;
    if (meshes) {
        Result<std::vector<ModelAsset>> read_assets = gen_read_model_asset_value(std::move(*meshes));
        if (!read_assets.ok()) return generator_contract_error(read_assets.error());
        assets = std::move(read_assets).value();
    }

    std::vector<GeneratedMesh> stored;
    for (ModelAsset& asset : assets) stored.push_back(ZEREL_TRY(request.register_mesh(std::move(asset))));
    OpOutput output;
    output.items = std::move(read_items).value();
    if (output.items.size() > kMaxProjectGeneratorItems) {
        return make_error("{} outputs exceed {} per generator", output.items.size(),
                          kMaxProjectGeneratorItems);
    }
    for (Item& item : output.items) {
        if (!item.object.mesh) continue;
        MeshRef& ref = *item.object.mesh;
        if (!ref.path.starts_with("mesh:")) continue;
        const std::string_view text = std::string_view(ref.path).substr(5);
        const std::optional<uint64_t> index = mesh_index(text);
        if (!index || *index >= stored.size())
            return make_error("Output {} references missing mesh {}", item.key, text);
        const GeneratedMesh& mesh = stored[*index];
        if (ref.part >= mesh.asset->parts.size())
            return make_error("Output {} references a missing mesh part", item.key);
        const MeshPart& part = mesh.asset->parts[ref.part];
        const Bounds bounds = vertex_bounds(part);
        ref.path = mesh.path;
        ref.triangles = part.indices.size() / 3;
        ref.min = bounds.min;
        ref.max = bounds.max;
    }
    return output;
}

Result<OpOutput> ProjectGeneratorOp::evaluate(OpRequest& request, const Params& params) const {
    const JsonValue call = ZEREL_TRY(project_generate_request(request, generator_name_, params));
    JsonValue reply = ZEREL_TRY(runner_->run(call, GeneratorRunner::ReplyKeys::kUnique));
    return read_generated_reply(request, std::move(reply));
}

}  // namespace zerel
