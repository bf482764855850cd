// Pipeline variants and override constants.
#include "render/lib/pipeline_variants.h"

#include <cassert>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "core/utf8.h"

namespace zerel::render {

namespace {

// Turns a switch key or a UV_MODES value into a GPU pipeline that is compiled on first request and
// then kept, and reads the environment switches that add constants to the path tracer. A compute
// key is first reduced to what the hardware allows, then mapped to a slot and to a list of
// override constants, so equal effective keys share one pipeline. Slots are found under a mutex
// but compiled outside it through their once flag, so a long compile holds up only callers of the
// same variant. The environment parsers fall back to a default or to no value on malformed text.
constexpr std::pair<uint32_t, uint32_t> kDefaultWorkgroup{8, 4};

// The order in which switch constants follow the base constants.
constexpr std::pair<SwitchByte, const char*> kSwitchConstants[] = {
    {SwitchByte::DynamicTlas, "DYNAMIC_TLAS"},   {SwitchByte::UvModes, "UV_MODES"},
    {SwitchByte::HardwareOnly, "HARDWARE_ONLY"}, {SwitchByte::SharedPrimary, "SHARED_PRIMARY"},
    {SwitchByte::ThinGlass, "THIN_GLASS"},       {SwitchByte::WaterTrace, "WATER_TRACE"},
    {SwitchByte::LightTree, "LIGHT_TREE"},       {SwitchByte::LightAuthoredOnly, "LIGHT_AUTHORED_ONLY"},
};

// The result is a view into the caller's text, which must outlive it; text of white space alone
// gives an empty view.
std::string_view trim(std::string_view text) {
    // std::isspace is undefined for negative values, which a plain char can hold for bytes above
    // 127, hence the cast.
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// Takes digits after at most one plus sign, so "+7" gives 7, while "+", "++7", "-7" and "7 " give
// nothing.
std::optional<uint32_t> parse_u32_untrimmed(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Checked after each digit, so the 64-bit sum cannot wrap however long the text is:
        // 4294967295 passes, 4294967296 is refused.
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

// A 32-bit float in decimal form (sign, digits, point, exponent), nothing else.
std::optional<float> parse_f32(std::string_view text) {
    // The character filter keeps out what strtof would otherwise accept: leading white space,
    // "inf", "nan" and hexadecimal floats.
    if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string_view::npos)
        return std::nullopt;
    // strtof needs a terminating null, which a string_view does not promise.
    const std::string copy(text);
    char* end = nullptr;
    const float value = std::strtof(copy.c_str(), &end);
    // A number followed by leftovers is refused: for "1.5e" strtof stops after "1.5", short of the
    // end.
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

// A function-local static is constructed on first use, so the counter is valid even when called
// during the start-up of other translation units.
std::atomic<uint64_t>& render_pipelines_compiled() {
    static std::atomic<uint64_t> counter{0};
    return counter;
}

std::atomic<uint64_t>& compute_pipelines_compiled() {
    static std::atomic<uint64_t> counter{0};
    return counter;
}

// Both hardware switches survive only when they are asked for and the hardware flag is set. Key
// 257 (both on) stays 257 with hardware and becomes 0 without; a byte of 1 is never added to a key
// that lacked it. Applying the function twice gives the same key.
SwitchKey effective_key(SwitchKey key, bool hardware) {
    const uint8_t flag = hardware ? 1 : 0;
    key = with_byte(key, SwitchByte::DynamicTlas, (key_byte(key, SwitchByte::DynamicTlas) & 1) ? flag : 0);
    return with_byte(key, SwitchByte::HardwareOnly, (key_byte(key, SwitchByte::HardwareOnly) & 1) ? flag : 0);
}

// Packs the key into 15 bits: two hardware bits, eight UV bits, five further switches. Key 257
// gives 1 + 2 = 3; the largest index is 3 + 4 * 255 + 1024 * 31 = 32767, the last below
// kComputeSlots. Bytes 0 to 6 count by their lowest bit alone, so keys that differ only in the
// higher bits of those bytes share a slot.
size_t compute_slot_index(SwitchKey k) {
    auto bit = [k](SwitchByte b) { return static_cast<size_t>(key_byte(k, b) & 1); };
    return bit(SwitchByte::DynamicTlas) + 2 * bit(SwitchByte::HardwareOnly) +
           4 * static_cast<size_t>(key_byte(k, SwitchByte::UvModes)) +
           1024 * (bit(SwitchByte::SharedPrimary) + 2 * bit(SwitchByte::ThinGlass) +
                   4 * bit(SwitchByte::WaterTrace) + 8 * bit(SwitchByte::LightTree) +
                   16 * bit(SwitchByte::LightAuthoredOnly));
}

// Tile blending, bit 8, moves into bit 7, whose own meaning (kUvWaterOrGlass) is dropped. For
// example 256 + 32 + 1 = 289 becomes 0xA1, and uv_modes_of_byte turns that back into 289; 128
// alone becomes 0.
uint8_t uv_modes_byte(uint32_t uv_modes) {
    return static_cast<uint8_t>((uv_modes & 0x7Fu) | ((uv_modes & kUvTileBlend) != 0 ? 0x80u : 0u));
}

uint32_t uv_modes_of_byte(uint8_t byte) { return (byte & 0x7Fu) | ((byte & 0x80u) != 0 ? kUvTileBlend : 0u); }

// Expects a key that has been through effective_key, as the hardware bytes are passed on
// unchecked.
gpu::ComputePipelineDesc compute_variant_desc(const ComputeFactory& factory, SwitchKey effective,
                                              bool quick) {
    gpu::ComputePipelineDesc desc;
    desc.label = factory.label;
    desc.layout = factory.layout;
    desc.module = factory.module;
    desc.entry_point = factory.entry_point;
    desc.constants = factory.base_constants;
    // A switch of 0 adds no constant, which leaves the shader's own default in force. The UvModes
    // byte is widened first, because the shader tests UV_MODES with tile blending at its full
    // position.
    for (const auto& [byte, name] : kSwitchConstants)
        if (const uint8_t value = key_byte(effective, byte); value != 0)
            desc.constants.emplace_back(name, byte == SwitchByte::UvModes ? uv_modes_of_byte(value) : value);
    desc.zero_initialize_workgroup_memory = true;
    desc.cache = factory.cache;
    desc.quick_code = quick;
    return desc;
}

// Counts the request before the device is asked, so the count rises whether or not the cache
// already holds the code.
gpu::ComputePipeline compile_compute_variant(const ComputeFactory& factory, SwitchKey effective, bool quick) {
    ++compute_pipelines_compiled();
    return factory.device->create_compute_pipeline(compute_variant_desc(factory, effective, quick));
}

std::shared_ptr<PipelineVariants> PipelineVariants::lazy(gpu::Device& device, gpu::PipelineLayout layout,
                                                         gpu::ShaderModule module, std::string label,
                                                         std::string entry_point, bool hardware,
                                                         std::vector<gpu::OverrideConstant> base_constants,
                                                         gpu::PipelineCache cache) {
    auto table = std::make_shared<PipelineVariants>();
    // The table keeps only a pointer to the device, which must outlive it because the destructor
    // uses it.
    table->factory_ = ComputeFactory{
        &device, layout, module, std::move(label), std::move(entry_point), std::move(base_constants), cache};
    table->hardware_ = hardware;
    return table;
}

// Compiles on the calling thread, so it returns only when the initial variants are done.
std::shared_ptr<PipelineVariants> PipelineVariants::create(gpu::Device& device, gpu::PipelineLayout layout,
                                                           gpu::ShaderModule module, std::string label,
                                                           std::string entry_point, bool hardware,
                                                           std::vector<gpu::OverrideConstant> base_constants,
                                                           gpu::PipelineCache cache) {
    auto table = lazy(device, layout, module, std::move(label), std::move(entry_point), hardware,
                      std::move(base_constants), cache);
    if (hardware) {
        // 256 sets the HardwareOnly byte alone, 257 sets DynamicTlas as well.
        table->get(256);
        table->get(257);
    } else {
        table->get(0);
    }
    return table;
}

// Without a factory the key is ignored everywhere: get returns this pipeline, and the calls that
// mark or hurry a variant do nothing.
std::shared_ptr<PipelineVariants> PipelineVariants::single(gpu::ComputePipeline pipeline) {
    auto table = std::make_shared<PipelineVariants>();
    table->single_ = pipeline;
    return table;
}

gpu::ComputePipeline PipelineVariants::get(SwitchKey key) {
    if (!factory_) {
        assert(single_ && "a single-pipeline table without its pipeline");
        return single_;
    }
    const SwitchKey effective = effective_key(key, hardware_);
    Slot& slot = *slot_of(key, true);
    // The first caller compiles while others asking for the same slot wait here. If the compile
    // throws, the flag stays unset and the next caller tries again. The quick flag is read inside,
    // so compile_quickly has no effect on this pipeline once that read is past.
    std::call_once(slot.once, [&] {
        slot.pipeline = compile_compute_variant(*factory_, effective, slot.quick.load());
        // Set after the pipeline is stored; the release pairs with the acquire in compiled.
        slot.ready.store(true, std::memory_order_release);
    });
    return slot.pipeline;
}

// Applies effective_key itself, so callers may pass a raw key. The returned pointer is used after
// the lock is released, which works because slots are held by unique_ptr and are not erased while
// the table lives. Returns null for a single-pipeline table, and for an unseen key unless `make`
// is set.
PipelineVariants::Slot* PipelineVariants::slot_of(SwitchKey key, bool make) const {
    if (!factory_) return nullptr;
    const size_t index = compute_slot_index(effective_key(key, hardware_));
    const std::lock_guard lock(slots_mutex_);
    const auto found = slots_.find(index);
    if (found != slots_.end()) return found->second.get();
    if (!make) return nullptr;
    return slots_.emplace(index, std::make_unique<Slot>()).first->second.get();
}

// Looks the slot up without making one, so asking about a variant leaves no trace in the table.
bool PipelineVariants::compiled(SwitchKey key) const {
    if (!factory_) return true;
    const Slot* slot = slot_of(key, false);
    return slot && slot->ready.load(std::memory_order_acquire);
}

// Needs both flags: a mark_ready that comes before the compile does not make the variant ready by
// itself.
bool PipelineVariants::ready(SwitchKey key) const {
    if (!factory_) return true;
    const Slot* slot = slot_of(key, false);
    return compiled(key) && slot->warm.load(std::memory_order_acquire);
}

// Makes the slot if needed, so the mark is kept even when nobody has asked for the variant yet.
void PipelineVariants::mark_ready(SwitchKey key) {
    if (Slot* slot = slot_of(key, true)) slot->warm.store(true, std::memory_order_release);
}

void PipelineVariants::compile_quickly(SwitchKey key) {
    if (Slot* slot = slot_of(key, true)) slot->quick.store(true);
}

// Compiles nothing and makes no slot; a key without a slot is described with the full code rather
// than the quick one.
std::optional<gpu::ComputePipelineDesc> PipelineVariants::desc(SwitchKey key) const {
    if (!factory_) return std::nullopt;
    const Slot* slot = slot_of(key, false);
    return compute_variant_desc(*factory_, effective_key(key, hardware_), slot && slot->quick.load());
}

// Takes no lock, so no other thread may still be using the table. A pipeline given to `single` is
// not destroyed here and stays with its giver.
PipelineVariants::~PipelineVariants() {
    if (!factory_) return;
    // A slot can exist without a pipeline, when it was only marked or set to quick.
    for (const auto& [index, slot] : slots_)
        if (slot->pipeline) factory_->device->destroy(slot->pipeline);
}

RasterVariants::RasterVariants(Factory factory, gpu::Device* owner)
    : factory_(std::move(factory)), owner_(owner) {}

// Without an owner the pipelines are left alone, and whoever supplied the factory has to release
// them.
RasterVariants::~RasterVariants() {
    if (!owner_) return;
    for (const auto& [uv_modes, slot] : slots_)
        if (slot->pipeline) owner_->destroy(slot->pipeline);
}

gpu::RenderPipeline RasterVariants::get(uint32_t uv_modes) {
    assert(uv_modes < kRasterSlots && "UV_MODES of 1048576 or more");
    Slot* slot = nullptr;
    {
        const std::lock_guard lock(slots_mutex_);
        // The lock covers only finding or making the slot; the factory runs after it is released,
        // so different values can compile at the same time.
        std::unique_ptr<Slot>& made = slots_[uv_modes];
        if (!made) made = std::make_unique<Slot>();
        slot = made.get();
    }
    std::call_once(slot->once, [&] { slot->pipeline = factory_(uv_modes); });
    return slot->pipeline;
}

std::shared_ptr<RasterVariants> RasterVariants::viewmodel(gpu::Device& device, gpu::PipelineLayout layout,
                                                          gpu::ShaderModule module,
                                                          std::vector<gpu::VertexAttribute> attributes,
                                                          std::string fragment_entry,
                                                          std::optional<gpu::BlendState> blend,
                                                          bool depth_writes, gpu::PipelineCache cache) {
    gpu::RenderPipelineDesc desc;
    // Copied here because the same string is moved away into fragment_entry below.
    desc.label = fragment_entry;
    desc.layout = layout;
    desc.vertex_module = desc.fragment_module = module;
    desc.vertex_entry = "vs_main";
    desc.fragment_entry = std::move(fragment_entry);
    desc.vertex_buffers = {{64, false, std::move(attributes)}};
    desc.targets = {{gpu::TextureFormat::Rgba16Float, blend}};
    // Reversed depth puts nearer surfaces at larger values, hence GreaterEqual.
    desc.depth_stencil = gpu::DepthStencilState{gpu::TextureFormat::Depth32Float, depth_writes,
                                                gpu::CompareFunction::GreaterEqual};
    desc.cache = cache;
    // The lambda holds its own copy of the description but only a reference to the device, which
    // must outlive the table. Each call copies the description again, so one variant's constant
    // does not reach the next. UV_MODES is passed even when it is 0, unlike in the compute
    // variants.
    return std::make_shared<RasterVariants>(
        [&device, desc](uint32_t uv_modes) {
            ++render_pipelines_compiled();
            gpu::RenderPipelineDesc variant = desc;
            variant.fragment_constants = {{"UV_MODES", static_cast<double>(uv_modes)}};
            return device.create_render_pipeline(variant);
        },
        &device);
}

std::optional<uint32_t> parse_u32_switch(const std::optional<std::string>& value) {
    if (!value || !is_valid_utf8(*value)) return std::nullopt;
    return parse_u32_untrimmed(trim(*value));
}

// Only the outer white space is trimmed: "16x8" gives (16, 8), while "8 x 4", "8X4" and "8x4x2"
// give the default.
std::pair<uint32_t, uint32_t> parse_trace_workgroup(const std::optional<std::string>& value) {
    if (!value || !is_valid_utf8(*value)) return kDefaultWorkgroup;
    const std::string_view text = trim(*value);
    const size_t x = text.find('x');
    if (x == std::string_view::npos) return kDefaultWorkgroup;
    const auto width = parse_u32_untrimmed(text.substr(0, x));
    const auto height = parse_u32_untrimmed(text.substr(x + 1));
    if (!width || !height) return kDefaultWorkgroup;
    // Multiplied in 64 bits, since in 32 bits 4294967295 x 4294967295 would wrap to 1 and pass. A
    // zero on either side gives 0 and is refused; 64x32 is 2048 and too large.
    const uint64_t product = uint64_t{*width} * *height;
    if (product < 1 || product > 1024) return kDefaultWorkgroup;
    return {*width, *height};
}

// One exceeded limit replaces the whole pair; the size is not clamped side by side.
std::pair<uint32_t, uint32_t> fit_trace_workgroup(std::pair<uint32_t, uint32_t> size,
                                                  const gpu::Limits& limits) {
    if (size.first > limits.max_compute_workgroup_size_x ||
        size.second > limits.max_compute_workgroup_size_y ||
        uint64_t{size.first} * size.second > limits.max_compute_invocations_per_workgroup)
        return kDefaultWorkgroup;
    return size;
}

// Case does not matter, so "power" and "POWER" are equal; unknown words count as None.
LightSelection parse_light_selection(const std::optional<std::string>& value) {
    if (!value || !is_valid_utf8(*value)) return LightSelection::None;
    const std::string_view text = trim(*value);
    if (iequals(text, "Power")) return LightSelection::Power;
    if (iequals(text, "Tree")) return LightSelection::Tree;
    return LightSelection::None;
}

std::vector<gpu::OverrideConstant> path_tracer_override_constants(const Environment& env,
                                                                  std::pair<uint32_t, uint32_t> workgroup,
                                                                  uint32_t light_profile) {
    std::vector<gpu::OverrideConstant> list;
    if (auto v = parse_u32_switch(env("ZEREL_SECONDARY_SHADING"))) list.emplace_back("SECONDARY_SHADING", *v);
    // Compared as raw text: " 0" or "00" adds no constant, and neither does an unset variable.
    if (env("ZEREL_VERTEX_ROULETTE") == "0") list.emplace_back("VERTEX_ROULETTE", 0.0);
    // A parsed 0 is still added here, so an explicit "0" differs from an unset variable.
    if (auto v = parse_u32_switch(env("ZEREL_ALPHA_PROBE"))) list.emplace_back("ALPHA_PROBE", *v);
    if (auto text = text_value(env, "ZEREL_WIDE_CONE"))
        if (auto v = parse_f32(trim(*text))) list.emplace_back("WIDE_CONE", static_cast<double>(*v));
    // Both sides are added together even when one equals its default: (8, 8) adds 8 and 8.
    if (workgroup != kDefaultWorkgroup) {
        list.emplace_back("TRACE_GROUP_X", workgroup.first);
        list.emplace_back("TRACE_GROUP_Y", workgroup.second);
    }
    if (light_profile != 0) list.emplace_back("LIGHT_PROFILE", light_profile);
    return list;
}

// The fitting is done on each call because the limits belong to a device, while the requested size
// is fixed for the process.
std::vector<gpu::OverrideConstant> path_tracer_override_constants(const gpu::Limits& limits) {
    return path_tracer_override_constants(
        process_environment(), fit_trace_workgroup(trace_workgroup(), limits), light_profile_switch());
}

// Holds the size as requested, before any device limit. Initialisation of a local static is
// thread-safe, and later changes to the variable are not seen.
std::pair<uint32_t, uint32_t> trace_workgroup() {
    static const auto value = parse_trace_workgroup(process_environment()("ZEREL_TRACE_WORKGROUP"));
    return value;
}

LightSelection light_selection_override() {
    static const LightSelection value = parse_light_selection(process_environment()("ZEREL_LIGHT_SELECTION"));
    return value;
}

uint32_t light_profile_switch() {
    static const uint32_t value = parse_u32_switch(process_environment()("ZEREL_LIGHT_PROFILE")).value_or(0);
    return value;
}

// Gives 0 both for an unset or malformed variable and for an explicit "0".
uint32_t alpha_probe_mask() {
    static const uint32_t value = parse_u32_switch(process_environment()("ZEREL_ALPHA_PROBE")).value_or(0);
    return value;
}

}  // namespace zerel::render
