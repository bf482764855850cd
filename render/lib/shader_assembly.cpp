// Shader source assembly.
#include "render/lib/shader_assembly.h"

#include <cctype>
#include <vector>

#include <fmt/format.h>

namespace zerel::render {

namespace {

// The functions that both the base and the hardware text define. A name missing here would leave
// two definitions of it in one module.
constexpr std::string_view kTraversalFunctions[] = {"trace_scene", "trace_occluded", "trace_transmittance"};

// The views point into `text`, so its storage must outlive them. Line ends are dropped and a final
// one adds no empty line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// `#version` first, then every `#extension` line in order, then the rest: GLSL wants its
// directives before any other token, and templates put text in front of the texts they embed.
std::string hoist_directives(std::string_view text) {
    // Only directives at the very start of a line are moved; an indented one stays in `rest`.
    // Order within each group is kept, so hoisting text that is already hoisted changes nothing,
    // which nested templates rely on.
    std::string version, extensions, rest;
    for (std::string_view line : lines_of(text)) {
        std::string& out = line.starts_with("#version")     ? version
                           : line.starts_with("#extension") ? extensions
                                                            : rest;
        out.append(line);
        out.push_back('\n');
    }
    return version + extensions + rest;
}

// The cast is needed because isalnum is undefined for negative char values, which bytes of
// non-ASCII text can be.
bool is_identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Renames a definition "<return type> <name>(" at the start of a line to "<name>_software(".
std::string rename_traversal_definitions(std::string_view base) {
    std::string out;
    for (std::string_view line : lines_of(base)) {
        std::string text(line);
        size_t pos = 0;
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
        // Skips indentation, one word as the return type and the spaces after it, leaving `pos`
        // where the function name would begin.
        const size_t type_start = pos;
        while (pos < text.size() && is_identifier_char(text[pos])) ++pos;
        const bool has_type = pos > type_start;
        while (pos < text.size() && text[pos] == ' ') ++pos;
        for (std::string_view name : kTraversalFunctions) {
            // The parenthesis is part of the match, so a longer name that merely starts with
            // trace_scene is left alone.
            const std::string definition = fmt::format("{}(", name);
            if (has_type && text.compare(pos, definition.size(), definition) == 0) {
                text.insert(pos + name.size(), "_software");
                break;
            }
        }
        out += text;
        out.push_back('\n');
    }
    return out;
}

// The base as a module embeds it: with the define that picks the texel-buffer scene reads.
std::string scene_base(const ShaderTexts& texts) {
    // The define goes in front of the whole base so that conditionals there see it; hoisting then
    // puts `#version` back ahead of it.
    return texts.texel_scene
               ? hoist_directives("#define ZEREL_TEXEL_SCENE\n" + std::string(texts.path_tracer_base))
               : std::string(texts.path_tracer_base);
}

}  // namespace

std::string fill_template(std::string_view text, std::initializer_list<std::string_view> values) {
    std::string out(text);
    size_t index = 0;
    for (std::string_view value : values) {
        // The doubled braces are literal ones in fmt, so index 2 gives the marker "@{2}".
        const std::string marker = fmt::format("@{{{}}}", index++);
        // Replaces each occurrence and resumes behind the inserted text, so a value containing its
        // own marker cannot loop. Later values are still searched for inside earlier ones: an @{1}
        // within value 0 gets filled by value 1.
        for (size_t pos = out.find(marker); pos != std::string::npos;
             pos = out.find(marker, pos + value.size()))
            out.replace(pos, marker.size(), value);
    }
    return hoist_directives(out);
}

std::string assemble_path_tracer(const ShaderTexts& texts, bool hardware) {
    if (!hardware) return fill_template(texts.path_tracer_integration, {scene_base(texts)});
    // Renaming has to come before embedding: done afterwards, it would also rename the hardware
    // text's own definitions, and the integrator would find no trace_scene.
    const std::string renamed = rename_traversal_definitions(scene_base(texts));
    const std::string traversal = fill_template(texts.hardware_traversal, {renamed});
    return fill_template(texts.path_tracer_integration, {traversal});
}

std::string raster_module_source(const ShaderTexts& texts) {
    // The base is the last value, so no later marker is searched for inside it.
    return fill_template(texts.raster_scene, {kCameraNear, kCameraFar, scene_base(texts)});
}

std::string volume_sun_shadows_source(const ShaderTexts& texts, bool hardware) {
    // The embedded path tracer is a complete source with its own directives; the outer fill hoists
    // them above the template's text.
    return fill_template(texts.volume_sun_shadows, {assemble_path_tracer(texts, hardware)});
}

std::string viewmodel_probes_source(const ShaderTexts& texts, bool hardware) {
    return fill_template(texts.viewmodel_probes, {assemble_path_tracer(texts, hardware)});
}

std::string rr_guide_generation_source(const ShaderTexts& texts, bool hardware) {
    return fill_template(texts.rr_guide_generation, {assemble_path_tracer(texts, hardware)});
}

}  // namespace zerel::render
