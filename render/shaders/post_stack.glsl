#version 460
// Post stack: eye adaptation, bloom chain and the final pass from linear HDR to the display
// image (grading, tone mapping, gamma, lift/gamma/gain, vignette, screen effects).

layout(set = 0, binding = 0) uniform texture2D source;
layout(set = 0, binding = 1) uniform sampler linear_clamp;
struct PostSettings {
    vec4 settings;  // exposure, tone mapper, bloom intensity, auto exposure on
    vec4 bloom;     // threshold, knee fraction, radius, frame seconds
    vec4 grading;   // saturation, contrast, temperature, tint
    vec4 lift;
    vec4 gamma;
    vec4 gain;
    vec4 vignette;  // intensity, radius, smoothness
    vec4 vignette_color;
    vec4 auto_exposure;  // compensation, min_ev, max_ev
    vec4 adaptation;     // speed_up, speed_down
    vec4 screen_tint;
    vec4 screen_flash;
    vec4 screen_vignette;
    vec4 screen;  // desaturation, exposure offset in stops, vignette radius
};
// The pixels take the settings as flat inputs, read once by the vertex shader: on a CPU device a
// pixel's own uniform reads cost more than the rest of the pass.
#ifdef ZEREL_FRAGMENT
layout(location = 0) flat in PostSettings post;
#else
layout(set = 0, binding = 2, std140) uniform PostBlock { PostSettings post; };
#endif
#ifdef ZEREL_COMPUTE
layout(set = 0, binding = 3, std430) buffer EyeBlock { vec4 eye; };
#else
layout(set = 0, binding = 3, std430) readonly buffer EyeBlock { vec4 eye; };
#endif
layout(set = 0, binding = 4) uniform texture2D bloom_texture;

// The final pass compiles in only the stages the settings use (bits: 1 bloom, 2 white balance,
// 4 saturation, 8 contrast, 16 lift, gamma and gain, 32 vignette, 64 the screen's desaturation,
// 128 its tint, 256 its vignette, 512 its flash) and the one tone mapper they name: a CPU device
// runs every branch of a pixel shader at every pixel.
layout(constant_id = ZEREL_CONSTANT_ID_POST_STAGES) const uint POST_STAGES = 1023u;
layout(constant_id = ZEREL_CONSTANT_ID_TONE_MAPPER) const uint TONE_MAPPER = 0u;
bool post_stage(uint bit) { return (POST_STAGES & bit) != 0u; }

float luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

#ifdef ZEREL_FRAGMENT
// The exposure, the same for every pixel, comes from the vertex shader: a CPU device reads the
// adapted exposure's storage word lane by lane at every pixel.
layout(location = 14) flat in float pixel_exposure;
float exposure_scale() { return pixel_exposure; }
#else
float exposure_scale() {
    float stops = post.screen.y;
    if (post.settings.w > 0.5) stops += eye.x + post.auto_exposure.x;
    return stops == 0.0 ? post.settings.x : post.settings.x * exp2(stops);
}
#endif

#ifdef ZEREL_VERTEX
layout(location = 0) flat out PostSettings post_out;
layout(location = 14) flat out float exposure_out;

void vs_main() {
    const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    gl_Position = vec4(corners[gl_VertexIndex], 0.0, 1.0);
    post_out = post;
    exposure_out = exposure_scale();
}
#endif

#ifdef ZEREL_FRAGMENT
layout(location = 0) out vec4 out_color;

vec3 source_tap(vec2 uv) { return textureLod(sampler2D(source, linear_clamp), uv, 0.0).rgb; }

vec3 downsample13(vec2 uv) {
    const vec2 t = 1.0 / vec2(textureSize(sampler2D(source, linear_clamp), 0));
    vec3 sum = source_tap(uv) * 0.125;
    sum += (source_tap(uv + t * vec2(-2.0, -2.0)) + source_tap(uv + t * vec2(2.0, -2.0)) +
            source_tap(uv + t * vec2(-2.0, 2.0)) + source_tap(uv + t * vec2(2.0, 2.0))) *
           0.03125;
    sum += (source_tap(uv + t * vec2(0.0, -2.0)) + source_tap(uv + t * vec2(0.0, 2.0)) +
            source_tap(uv + t * vec2(-2.0, 0.0)) + source_tap(uv + t * vec2(2.0, 0.0))) *
           0.0625;
    sum += (source_tap(uv + t * vec2(-1.0, -1.0)) + source_tap(uv + t * vec2(1.0, -1.0)) +
            source_tap(uv + t * vec2(-1.0, 1.0)) + source_tap(uv + t * vec2(1.0, 1.0))) *
           0.125;
    return sum;
}

// Each bloom target is one mip below its source.
vec2 half_target_uv() {
    return gl_FragCoord.xy * 2.0 / vec2(textureSize(sampler2D(source, linear_clamp), 0));
}

void bloom_prefilter() {
    const vec3 c = min(downsample13(half_target_uv()) * exposure_scale(), vec3(256.0));
    const float brightness = max(c.r, max(c.g, c.b));
    const float threshold = post.bloom.x;
    const float knee = threshold * post.bloom.y;
    float soft = clamp(brightness - threshold + knee, 0.0, 2.0 * knee);
    soft = soft * soft / (4.0 * knee + 0.00001);
    const float contribution = max(soft, brightness - threshold) / max(brightness, 0.00001);
    out_color = vec4(c * contribution, 1.0);
}

void bloom_downsample() { out_color = vec4(downsample13(half_target_uv()), 1.0); }

void bloom_upsample() {
    const vec2 t = 1.0 / vec2(textureSize(sampler2D(source, linear_clamp), 0));
    const vec2 uv = gl_FragCoord.xy * 0.5 * t;
    vec3 sum = source_tap(uv) * 4.0;
    sum += (source_tap(uv + vec2(t.x, 0.0)) + source_tap(uv - vec2(t.x, 0.0)) +
            source_tap(uv + vec2(0.0, t.y)) + source_tap(uv - vec2(0.0, t.y))) *
           2.0;
    sum += source_tap(uv + t) + source_tap(uv - t) + source_tap(uv + vec2(t.x, -t.y)) +
           source_tap(uv + vec2(-t.x, t.y));
    out_color = vec4(sum / 16.0, 1.0);
}

vec3 tonemap_aces(vec3 x) {
    return clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}

vec3 tonemap_neutral(vec3 x) {
    const float start = 0.76;
    const float m = min(x.r, min(x.g, x.b));
    const float offset = m < 0.08 ? m - 6.25 * m * m : 0.04;
    vec3 c = x - offset;
    const float peak = max(c.r, max(c.g, c.b));
    if (peak < start) return c;
    const float d = 1.0 - start;
    const float new_peak = 1.0 - d * d / (peak + d - start);
    c *= new_peak / peak;
    const float g = 1.0 - 1.0 / (0.15 * (peak - new_peak) + 1.0);
    return mix(c, vec3(new_peak), g);
}

vec3 tonemap_agx(vec3 x) {
    const mat3 inset = mat3(vec3(0.842479062253094, 0.0423282422610123, 0.0423756549057051),
                            vec3(0.0784335999999992, 0.878468636469772, 0.0784336),
                            vec3(0.0792237451477643, 0.0791661274605434, 0.879142973793104));
    const mat3 outset = mat3(vec3(1.19687900512017, -0.0528968517574562, -0.0529716355144438),
                             vec3(-0.0980208811401368, 1.15190312990417, -0.0980434501171241),
                             vec3(-0.0990297440797205, -0.0989611768448433, 1.15107367264116));
    const float low = -12.47393, high = 4.026069;
    vec3 v = clamp(log2(max(inset * x, vec3(1e-10))), low, high);
    v = (v - low) / (high - low);
    const vec3 v2 = v * v, v4 = v2 * v2;
    const vec3 curve = 15.5 * v4 * v2 - 40.14 * v4 * v + 31.96 * v4 - 6.868 * v2 * v + 0.4298 * v2 +
                       0.1191 * v - 0.00232;
    return clamp(pow(max(outset * curve, vec3(0.0)), vec3(2.2)), 0.0, 1.0);
}

vec3 tonemap_reinhard(vec3 x) {
    const float l = luminance(x);
    if (l <= 0.0) return vec3(0.0);
    const float mapped = l * (1.0 + l / 256.0) / (1.0 + l);
    return clamp(x * mapped / l, 0.0, 1.0);
}

vec3 tone_map(vec3 x, uint index) {
    switch (index) {
        case 1u: return tonemap_neutral(x);
        case 2u: return tonemap_agx(x);
        case 3u: return tonemap_reinhard(x);
        case 4u: return clamp(x, 0.0, 1.0);
        default: return tonemap_aces(x);
    }
}

// 0 in the centre, 1 in the corners, round whatever the aspect.
float vignette_mask(float radius, float smoothness, vec2 p, vec2 size) {
    const vec2 aspect = vec2(size.x / size.y, 1.0);
    const float d = length((p / size - 0.5) * aspect) / length(aspect * 0.5);
    return smoothstep(radius, radius + smoothness, d);
}

void fs_main() {
    const vec2 p = gl_FragCoord.xy;
    const vec2 size = vec2(textureSize(sampler2D(source, linear_clamp), 0));
    vec3 x = clamp(texelFetch(sampler2D(source, linear_clamp), ivec2(p), 0).rgb * exposure_scale(), 0.0,
                   65504.0);
    if (post_stage(1u) && post.settings.z > 0.0)
        x += textureLod(sampler2D(bloom_texture, linear_clamp), p / size, 0.0).rgb * post.settings.z;
    if (post_stage(2u) && (post.grading.z != 0.0 || post.grading.w != 0.0)) {
        const vec3 b = vec3(1.0 + 0.2 * post.grading.z, 1.0 - 0.2 * post.grading.w, 1.0 - 0.2 * post.grading.z);
        x *= b / luminance(b);
    }
    if (post_stage(4u) && post.grading.x != 1.0) x = max(mix(vec3(luminance(x)), x, post.grading.x), 0.0);
    if (post_stage(8u) && post.grading.y != 1.0) x = 0.18 * pow(x / 0.18, vec3(post.grading.y));
    vec3 colour = pow(tone_map(x, TONE_MAPPER), vec3(1.0 / 2.2));
    if (post_stage(16u) && (any(notEqual(post.lift.rgb, vec3(0.0))) || any(notEqual(post.gain.rgb, vec3(1.0))) ||
                            any(notEqual(post.gamma.rgb, vec3(1.0)))))
        colour = pow(clamp(post.gain.rgb * (colour + post.lift.rgb * (1.0 - colour)), 0.0, 1.0),
                     1.0 / post.gamma.rgb);
    if (post_stage(32u) && post.vignette.x > 0.0)
        colour = mix(colour, post.vignette_color.rgb,
                     vignette_mask(post.vignette.y, post.vignette.z, p, size) * post.vignette.x);
    if (post_stage(64u) && post.screen.x > 0.0) colour = mix(colour, vec3(luminance(colour)), post.screen.x);
    if (post_stage(128u) && post.screen_tint.w > 0.0) colour = mix(colour, colour * post.screen_tint.rgb, post.screen_tint.w);
    if (post_stage(256u) && post.screen_vignette.w > 0.0) {
        const float radius = post.screen.z > 0.0 ? post.screen.z : 0.4;
        colour = mix(colour, post.screen_vignette.rgb,
                     vignette_mask(radius, max(1.0 - radius, 0.05), p, size) * post.screen_vignette.w);
    }
    if (post_stage(512u) && post.screen_flash.w > 0.0) colour = mix(colour, post.screen_flash.rgb, post.screen_flash.w);
    out_color = vec4(colour, 1.0);
}
#endif

#ifdef ZEREL_COMPUTE
layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;
shared vec2 partial[256];

void exposure_main() {
    const uint l = gl_LocalInvocationIndex;
    const vec2 size = vec2(textureSize(sampler2D(source, linear_clamp), 0));
    vec2 sum = vec2(0.0);
    for (uint i = 0u; i < 16u; ++i) {
        const vec2 cell = vec2(float((l % 16u) * 4u + i % 4u), float((l / 16u) * 4u + i / 4u)) + 0.5;
        const vec2 uv = cell / 64.0;
        const vec3 value = texelFetch(sampler2D(source, linear_clamp), ivec2(uv * size), 0).rgb;
        const float lum = log2(max(luminance(value), 0.0001));
        const float weight = 1.5 - length(uv - 0.5);
        sum += vec2(lum, 1.0) * weight;
    }
    partial[l] = sum;
    barrier();
    for (uint stride = 128u; stride > 0u; stride >>= 1u) {
        if (l < stride) partial[l] += partial[l + stride];
        barrier();
    }
    if (l == 0u) {
        const float average = partial[0].x / partial[0].y;
        const float goal = clamp(log2(0.18) - average, post.auto_exposure.y, post.auto_exposure.z);
        float adapted = goal;
        if (eye.y > 0.5) {
            const float rate = goal < eye.x ? post.adaptation.x : post.adaptation.y;
            adapted = eye.x + (goal - eye.x) * (1.0 - exp(-post.bloom.w * rate));
        }
        eye = vec4(adapted, 1.0, average, 0.0);
    }
}
#endif
