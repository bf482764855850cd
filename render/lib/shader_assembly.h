// Shader source assembly: module texts are put together from stored GLSL texts and templates whose
// numbered placeholders, written @{0}, @{1}, ..., are replaced by plain text. `#version` stays the
// first line and `#extension` lines follow it, wherever the filled texts had them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace zerel::render {

// The stored texts a renderer is built from.
struct ShaderTexts {
    std::string_view path_tracer_base;         // complete; defines the three traversal functions
    std::string_view hardware_traversal;       // @{0} = base; the ray-query directive, then its own traversal
    std::string_view path_tracer_integration;  // @{0} = traversal text; integrator and entry points
    std::string_view raster_scene;             // @{0} near, @{1} far, @{2} = the path-tracer base
    std::string_view volume_sun_shadows;       // @{0} = assembled path tracer
    std::string_view viewmodel_probes;         // @{0} = assembled path tracer
    std::string_view rr_guide_generation;      // @{0} = assembled path tracer
    bool texel_scene = false;                  // the scene's trees and geometry read as texel buffers
};

inline constexpr std::string_view kRayQueryDirective = "#extension GL_EXT_ray_query : require";
// The shortest decimal texts of the f32 values 0.05 and 1000.
inline constexpr std::string_view kCameraNear = "0.05";
inline constexpr std::string_view kCameraFar = "1000";

std::string fill_template(std::string_view text, std::initializer_list<std::string_view> values);

// The path-tracer module source, portable or with hardware ray queries (the portable traversal
// then stays in under the names trace_scene_software, trace_occluded_software and
// trace_transmittance_software).
std::string assemble_path_tracer(const ShaderTexts& texts, bool hardware);
std::string raster_module_source(const ShaderTexts& texts);
std::string volume_sun_shadows_source(const ShaderTexts& texts, bool hardware);
std::string viewmodel_probes_source(const ShaderTexts& texts, bool hardware);
// "NVIDIA RR guide generation": the path tracer with the Ray Reconstruction kernels appended.
std::string rr_guide_generation_source(const ShaderTexts& texts, bool hardware);

}  // namespace zerel::render
