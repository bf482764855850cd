// The path integrator: trace_main averages each pixel's samples of this frame into the
// accumulation buffer and writes the pixel's primary-hit guide when the accumulation restarts;
// trace_sample follows one path through particle media, fog, glass, water and surfaces, with the
// sun, one resampled scene light, one effect light, emissive particles and Russian roulette.
// Reads the base (records, sky, fog, ground, water, surfaces), the scene traversal, light sampling
// and the particle media.

const int MAX_GLASS_PASSES = 8;
const float FIREFLY_CLAMP = 30.0;
const float SURFACE_OFFSET = 0.002;

float max_channel(vec3 v) { return max(max(v.x, v.y), v.z); }

// One effect light, chosen uniformly, for a bounce vertex; only lights marked indirect light bounces.
ShadowRay transient_bounce_ray(vec3 point, vec3 gn, vec3 n, vec3 v, vec3 albedo, float roughness, float metallic,
                               inout uint rng) {
    const uint count = min(transient_lights.count.x, 32u);
    if (count == 0u) return no_shadow_ray();
    const uint i = min(uint(floor(random(rng) * float(count))), count - 1u);
    const PointLight light = transient_lights.sources[i];
    const vec3 d = light.position_radius.xyz - point;
    const float len = length(d);
    if (light.extra.x < 0.5 || len >= light.position_radius.w || len < 0.003 || dot(gn, d) <= 0.0)
        return no_shadow_ray();
    const vec3 value = point_light_brdf(light, point, n, v, albedo, roughness, metallic) * float(count);
    return ShadowRay(value, point + gn * SURFACE_OFFSET, d / len, max(len - 0.004, 0.001));
}

// The surface frame of a mesh hit from its triangle: UV0 scaled and offset (or the projected
// frame), the interpolated tangent and the vertex colour.
SurfaceFrame mesh_surface_frame(Object o, Hit hit, vec3 point, vec3 normal) {
    const uint t = uint(hit.triangle);
    const vec3 w = vec3(1.0 - hit.bary.x - hit.bary.y, hit.bary.x, hit.bary.y);
    SurfaceFrame f = surface_frame(o, point, normal);
    if (uv_mode(o) == 0u) {
        const vec4 a = triangle_row(t, 0u), b = triangle_row(t, 1u), c = triangle_row(t, 2u);
        const vec4 na = triangle_row(t, 3u), nb = triangle_row(t, 4u), nc = triangle_row(t, 5u);
        const vec2 uv = vec2(a.w, b.w) * w.x + vec2(c.w, na.w) * w.y + vec2(nb.w, nc.w) * w.z;
        f.uv = uv * o.texture_info.y + uv_offset(o);
        const vec3 local_normal = safe_normalize(na.xyz * w.x + nb.xyz * w.y + nc.xyz * w.z, vec3(0.0, 1.0, 0.0));
        const vec4 tangent = triangle_row(t, 6u) * w.x + triangle_row(t, 7u) * w.y + triangle_row(t, 8u) * w.z;
        f.tangent = mesh_tangent(local_normal, tangent);
        f.bitangent = mesh_bitangent(local_normal, f.tangent, tangent.w);
    }
    f.color = triangle_row(t, 9u) * w.x + triangle_row(t, 10u) * w.y + triangle_row(t, 11u) * w.z;
    return f;
}

// The width in texels of the albedo array an object samples (the hero array for layers ≥ 65).
float albedo_texels(Object o) {
    return float(o.texture_info.x >= 64.5 ? textureSize(sampler2DArray(albedo_hero, material_sampler), 0).x
                                          : textureSize(sampler2DArray(albedo_textures, material_sampler), 0).x);
}

// The texture level a ray cone of `width` covers at a hit seen at `cosine`.
float cone_lod(Object o, float width, float cosine) {
    return log2(max(width * o.texture_info.y * albedo_texels(o) / max(cosine, 0.25), 1.0));
}

// An explicit level, through isotropic gradients of that level's texel size.
MaterialSurface sample_surface_level(Object o, SurfaceFrame frame, vec3 gn, float level) {
    const float g = exp2(level) / max(albedo_texels(o), 1.0);
    return sample_surface_grad(o, frame, gn, vec2(g, 0.0), vec2(0.0, g));
}

// The cone-level surface; the reduced form samples albedo and emission only, at the plain UV.
MaterialSurface sample_surface_cone(Object o, SurfaceFrame frame, vec3 gn, float level, bool full) {
    if (full || ((UV_MODES & 16u) != 0u && o.emissive.w < -0.5)) return sample_surface_level(o, frame, gn, level);
    const vec3 albedo =
        o.color.rgb * frame.color.rgb * sample_map_level(MAP_ALBEDO, frame.uv, o.texture_info.x, level).rgb;
    const vec3 emissive = sample_map_level(MAP_EMISSIVE, frame.uv, o.material_maps.y, level).rgb;
    return MaterialSurface(min(albedo, vec3(1.0)), gn, clamp(o.material.x, 0.04, 1.0), o.material.y,
                           albedo * o.material.z + emissive * o.emissive.xyz, 1.0);
}


// The frame of a traced hit: meshes interpolate at the traversal's barycentrics.
SurfaceFrame hit_frame(Object o, vec3 point, Hit hit) {
    return hit.triangle >= 0 ? mesh_surface_frame(o, hit, point, hit.normal) : surface_frame(o, point, hit.normal);
}

// A triangle's weights (a, b, c) at an object-space point, each a signed sub-triangle area.
vec3 mesh_barycentrics(uint t, vec3 local) {
    const vec3 a = triangle_row(t, 0u).xyz, b = triangle_row(t, 1u).xyz, c = triangle_row(t, 2u).xyz;
    const vec3 n = cross(b - a, c - a);
    const float area = max(dot(n, n), 1e-30);
    const float u = dot(cross(local - a, c - a), n) / area;
    const float v = dot(cross(b - a, local - a), n) / area;
    return vec3(1.0 - u - v, u, v);
}

// The frame at a point of a hit's surface without its barycentrics (they are rebuilt from the point).
SurfaceFrame hit_surface_frame(Object o, vec3 point, vec3 normal, int triangle) {
    if (triangle < 0) return surface_frame(o, point, normal);
    const vec3 w = mesh_barycentrics(uint(triangle), (o.inverse_model * vec4(point, 1.0)).xyz);
    return mesh_surface_frame(o, Hit(0.0, 0, normal, triangle, w.yz), point, normal);
}

// The camera-hit surface: UV gradients from the neighbouring camera rays through position + (1, 0)
// and + (0, 1) where they meet the hit's tangent plane, and decals over the same footprint.
MaterialSurface primary_surface(Object o, vec3 point, Hit hit, vec2 position) {
    const SurfaceFrame frame = hit_frame(o, point, hit);
    const vec3 eye = camera.position.xyz;
    const vec3 n = hit.normal;
    const vec3 dx_ray = ray_direction(position + vec2(1.0, 0.0));
    const vec3 dy_ray = ray_direction(position + vec2(0.0, 1.0));
    const vec3 px = eye + dx_ray * max(dot(point - eye, n) / min(dot(dx_ray, n), -0.001), 0.0);
    const vec3 py = eye + dy_ray * max(dot(point - eye, n) / min(dot(dy_ray, n), -0.001), 0.0);
    vec2 dx = hit_surface_frame(o, px, n, hit.triangle).uv - frame.uv;
    vec2 dy = hit_surface_frame(o, py, n, hit.triangle).uv - frame.uv;
    // Crossing a wrapping U seam is a small footprint, not a whole period.
    const float period = uv_period(o);
    if (period > 0.0) {
        dx.x -= round(dx.x / period) * period;
        dy.x -= round(dy.x / period) * period;
    }
    const MaterialSurface surface = sample_surface_grad(o, frame, n, dx, dy);
    return apply_decals(o, surface, point, n, px - point, py - point, -1.0);
}

// Where rays leaving a stand-in start: in front of the chart by its normal map's depth, so that
// crossing charts do not shadow the leaves they stand for.
vec3 standin_launch(Object o, vec3 point, Hit hit) {
    if (hit.triangle < 0 || !(o.material_maps.w < 0.0)) return point;
    const float alpha = sample_map_level(MAP_NORMAL, hit_frame(o, point, hit).uv, o.texture_info.z, 0.0).a;
    const float scale = max(max(length(o.model[0].xyz), length(o.model[1].xyz)), length(o.model[2].xyz));
    return point + hit.normal * (alpha * -o.material_maps.w * scale);
}

// The level-0 material of an object hit; the primary vertex takes decals too.
MaterialSurface hit_surface(Object o, Hit hit, vec3 point, bool primary) {
    MaterialSurface surface = sample_surface_grad(o, hit_frame(o, point, hit), hit.normal, vec2(0.0), vec2(0.0));
    if (primary) surface = apply_decals(o, surface, point, hit.normal, vec3(0.0), vec3(0.0), 0.0);
    return surface;
}

// The surface a path vertex shades: the primary surface at the camera hit; at bounces the cone
// level (SECONDARY_SHADING 1), reduced from the second bounce on (2, water excepted), with decals at
// the first bounce only on glossy receivers or narrow cones (4).
MaterialSurface vertex_surface(Object o, Hit hit, vec3 point, int bounce, vec3 direction, float width, float spread,
                               vec2 position) {
    if (bounce == 0) return primary_surface(o, point, hit, position);
    const SurfaceFrame frame = hit_frame(o, point, hit);
    MaterialSurface surface;
    float level = 0.0;
    if ((SECONDARY_SHADING & 1u) != 0u) {
        level = cone_lod(o, width, abs(dot(hit.normal, direction)));
        const bool full = (SECONDARY_SHADING & 2u) == 0u || bounce < 2 || o.emissive.w > 0.5;
        surface = sample_surface_cone(o, frame, hit.normal, level, full);
    } else {
        surface = sample_surface_grad(o, frame, hit.normal, vec2(0.0), vec2(0.0));
    }
    if (bounce == 1 && ((SECONDARY_SHADING & 4u) == 0u || surface.roughness < 0.4 || spread < 0.05))
        surface = apply_decals(o, surface, point, hit.normal, vec3(0.0), vec3(0.0), level);
    return surface;
}

// Traced water depth: the view ray refracts into the water and finds the submerged bed within the
// object's traced range; without one the surface model stands in.
vec3 water_color(uint index, vec3 point, vec3 gn, vec3 n, vec3 v, float width, float spread) {
    const Object o = objects[index];
    const float range = o.optics.y;
    if (range <= 0.0) return water_body(o, point, v);
    vec3 refracted = refract(-v, n, 1.0 / 1.333);
    // Steep wave normals can bend the ray back above the surface.
    if (!(dot(refracted, gn) < -0.01)) refracted = refract(-v, gn, 1.0 / 1.333);
    if (!(dot(refracted, gn) < -0.01)) return water_body(o, point, v);
    vec3 origin = point - gn * SURFACE_OFFSET;
    float travelled = 0.0;
    // A box slab's own lower face is stepped past without a traversal.
    const Hit slab = analytic_hit(origin, refracted, range, index);
    if (!is_mesh(o) && slab.index >= 0) {
        travelled += slab.distance;
        origin += refracted * slab.distance - slab.normal * SURFACE_OFFSET;
    }
    Hit bed = miss_hit(0.0);
    for (int step = 0; step < 4 && travelled < range; ++step) {
        bed = trace_scene(origin, refracted, range - travelled, 2u);
        if (bed.index < 0 || objects[bed.index].emissive.w <= 0.5) break;
        travelled += bed.distance;
        origin += refracted * bed.distance - bed.normal * SURFACE_OFFSET;
        bed = miss_hit(0.0);
    }
    if (bed.index == -2) return water_body(o, point, v);
    const float path = travelled + bed.distance;
    const float depth = -path * dot(refracted, gn);
    const vec3 bed_point = origin + refracted * bed.distance;
    vec3 albedo = ground_color(bed_point);
    vec3 bed_normal = vec3(0.0, 1.0, 0.0);
    if (bed.index >= 0) {
        albedo = hit_surface(objects[bed.index], bed, bed_point, false).color;
        bed_normal = bed.normal;
    }
    const vec3 sun = camera.sun.xyz;
    const float illumination = 0.22 + max(sun.y, 0.0) * camera.sun.w / PI;
    const vec3 sun_light = atmosphere.sun_color.rgb * camera.sun.w / PI;
    const vec3 absorption = o.water_absorption.xyz;
    const vec3 bed_light =
        0.22 + sun_light * max(dot(bed_normal, sun), 0.0) * exp(-absorption * depth / max(sun.y, 0.2));
    vec3 body = mix(o.color.rgb * illumination, albedo * bed_light, exp(-absorption * path));
    if (o.optics.z > 0.0) {
        // Shore foam where the water is shallow.
        const vec2 q = point.xz * 2.3 + vec2(0.31, -0.17) * camera.position.w;
        const float pattern =
            smoothstep(0.3, 0.7, surface_noise(q) * 0.6 + surface_noise(q * 2.7 + 11.0) * 0.4);
        const float edge = 1.0 - smoothstep(0.0, o.optics.z, depth);
        const float foam = clamp(o.optics.w * edge * mix(pattern, 1.0, edge * edge), 0.0, 1.0);
        body = mix(body, 0.85 * (0.22 + sun_light * max(sun.y, 0.0)), foam);
    }
    return body;
}

// The first camera-ray hit that is not mostly clear glass, with the tint of the glass passed.
Hit look_through_glass(vec3 origin, vec3 direction, Hit first, out vec3 tint) {
    tint = vec3(1.0);
    Hit hit = first;
    float travelled = 0.0;
    vec3 start = origin;
    for (int pass = 0; pass < MAX_GLASS_PASSES; ++pass) {
        if (hit.index < 0 || objects[hit.index].optics.x < 0.5) break;
        tint *= glass_crossing(objects[hit.index], abs(dot(hit.normal, direction)));
        travelled += hit.distance;
        start += direction * hit.distance - hit.normal * SURFACE_OFFSET;
        hit = trace_scene(start, direction, trace_distance(), 1u);
    }
    hit.distance += travelled;
    return hit;
}

// The deterministic primary-hit guide through the pixel centre (plus the global jitter).
void write_pixel_guide(uvec2 pixel, uint index) {
    const vec3 direction = ray_direction(vec2(pixel) + 0.5 + camera.reconstruction.xy);
    const vec3 origin = camera.position.xyz;
    Hit hit = trace_scene(origin, direction, trace_distance(), 1u);
    vec3 tint = vec3(1.0);
    if (THIN_GLASS) hit = look_through_glass(origin, direction, hit, tint);
    vec3 albedo = vec3(0.0);
    vec3 normal = hit.normal;
    const vec3 point = origin + direction * hit.distance;
    if (hit.index >= 0) {
        const MaterialSurface surface =
            primary_surface(objects[hit.index], point, hit, vec2(pixel) + 0.5 + camera.reconstruction.xy);
        albedo = surface.color;
        normal = surface.normal;
    } else if (hit.index == -1) {
        albedo = ground_color(point);
    }
    guides[index * 2u] = vec4(normal, hit.distance);
    guides[index * 2u + 1u] = vec4(sanitize_radiance(albedo) * tint, float(hit.index));
    const EmissiveParticleHit particle = trace_emissive_particles(origin, direction, hit.distance, 0u);
    if (particle.index >= 0) {
        guides[index * 2u] = vec4(particle.normal, particle.distance);
        guides[index * 2u + 1u] = vec4(0.0, 0.0, 0.0, -3.0);
    }
}

vec3 trace_sample(uvec2 pixel, uint index, uint sample_index) {
    uint rng = index * 1973u + sample_index * 9277u + 89173u;
    const vec2 position = vec2(pixel) + vec2(random(rng), random(rng));
    vec3 direction = ray_direction(position);
    vec3 origin = camera.position.xyz;
    float spread = length(ray_direction(position + vec2(0.0, 1.0)) - direction);
    float width = 0.0;
    vec3 throughput = vec3(1.0);
    vec3 radiance = vec3(0.0);
    bool diffuse_emission = false;
    float emitter_density = 0.0;
    vec3 mis_origin = vec3(0.0);
    vec3 mis_normal = vec3(0.0, 1.0, 0.0);
    const int max_bounces = int(max(camera.light_sampling.z, 1u));
    int glass_passes = 0;
    float segment = 0.0;
    // A traced water lookup waits until after the loop, where little path state is live.
    int water_index = -1;
    vec3 water_weight = vec3(0.0), water_point = vec3(0.0), water_gn = vec3(0.0), water_n = vec3(0.0),
         water_view = vec3(0.0);
    float water_width = 0.0, water_spread = 0.0;
    const vec3 sun = camera.sun.xyz;

    for (int bounce = 0; bounce < max_bounces;) {
        const Hit hit = trace_scene(origin, direction, trace_distance(), bounce == 0 ? 1u : 2u);
        const EmissiveParticleHit particle = trace_emissive_particles(origin, direction, hit.distance, uint(bounce));
        const bool missed = hit.index == -2 && particle.index < 0;
        const float segment_end = min(hit.distance, particle.distance);

        // Media, then the aerial perspective along the segment.
        const vec4 media = trace_particle_volumes(origin, direction, segment_end, uint(bounce), !diffuse_emission);
        radiance += throughput * media.rgb;
        throughput *= 1.0 - media.a;
        const float haze = fog_opacity(origin, direction, segment_end, missed);
        if (haze > 0.0) {
            radiance += throughput * fog_inscatter(direction) * haze;
            throughput *= 1.0 - haze;
        }
        if (particle.index >= 0) {
            // Diffuse vertices estimated this emission already; camera and specular paths see it all.
            const RayParticle p = ray_particle(uint(particle.index));
            if (!diffuse_emission) radiance += throughput * p.color.rgb * p.color.a;
            break;
        }
        if (missed) {
            radiance += throughput * sky_cone(direction, spread);
            break;
        }

        const vec3 point = origin + direction * hit.distance;
        vec3 launch = point;
        const vec3 gn = hit.normal;
        vec3 n = gn;
        vec3 albedo = ground_color(point);
        float roughness = 0.85, metallic = 0.0, occlusion = 1.0;
        vec3 emission = vec3(0.0);
        width += spread * hit.distance;

        if (hit.index >= 0) {
            const Object o = objects[hit.index];
            const MaterialSurface surface = vertex_surface(o, hit, point, bounce, direction, width, spread, position);
            launch = standin_launch(o, point, hit);
            albedo = surface.color;
            n = surface.normal;
            roughness = surface.roughness;
            metallic = surface.metallic;
            occlusion = surface.occlusion;
            emission = surface.emission;

            if (THIN_GLASS && o.optics.x > 0.0) {
                if (glass_passes >= MAX_GLASS_PASSES) break;
                const float cosine = abs(dot(n, direction));
                if (random(rng) < o.optics.x) {
                    if (random(rng) < 1.0 - glass_reflectance(o, cosine)) {
                        // A pass through glass does not use a path vertex.
                        throughput *= o.water_bed.xyz;
                        segment += hit.distance;
                        origin = point - gn * SURFACE_OFFSET;
                        ++glass_passes;
                        continue;
                    }
                    direction = normalize(mix(reflect(direction, n), hemisphere(n, rng), roughness * roughness));
                    diffuse_emission = false;
                    emitter_density = 0.0;
                    if (dot(direction, gn) <= 0.0) break;
                    spread += 0.5 * roughness * roughness;
                    origin = point + gn * SURFACE_OFFSET;
                    segment = 0.0;
                    ++bounce;
                    continue;
                }
            }

            if (o.emissive.w > 0.5) {
                // Water is a pure specular interface.
                const vec3 v = -direction;
                const float f = fresnel(max(dot(n, v), 0.0), 0.0204);
                if (WATER_TRACE && o.optics.y > 0.0) {
                    if (water_index < 0) {
                        water_index = hit.index;
                        water_weight = throughput * (1.0 - f);
                        water_point = point;
                        water_gn = gn;
                        water_n = n;
                        water_view = v;
                        water_width = width;
                        water_spread = spread;
                    }
                } else {
                    radiance += throughput * water_body(o, point, v) * (1.0 - f);
                }
                const vec3 glint_origin = point + gn * SURFACE_OFFSET;
                if (dot(gn, sun) > 0.0 && !trace_occluded(glint_origin, sun, trace_distance()) &&
                    trace_emissive_particles(glint_origin, sun, trace_distance(), 1u).index < 0)
                    radiance += throughput * water_sun(n, v, roughness);
                direction = reflect(direction, n);
                diffuse_emission = false;
                emitter_density = 0.0;
                if (dot(direction, gn) <= 0.0) break;
                throughput *= f;
                spread += 0.5 * roughness * roughness;
                origin = point + gn * SURFACE_OFFSET;
                segment = 0.0;
                ++bounce;
                continue;
            }

            if (o.surface_settings.w > 0.5) {
                radiance += throughput * (albedo + emission);
                break;
            }

            if (any(greaterThan(emission, vec3(0.0)))) {
                Hit measured = hit;
                measured.distance = hit.distance + segment;
                emission *= emitter_weight(o, uint(hit.index), measured, point, direction, emitter_density, mis_origin,
                                           mis_normal);
            }
        }
        radiance += throughput * emission;

        // The sun through a narrow cone, Lambert only.
        const vec3 light = normalize(sun + hemisphere(sun, rng) * 0.025);
        vec3 sun_value = vec3(0.0);
        if (dot(gn, light) > 0.0) {
            sun_value = throughput * albedo * (1.0 - metallic) * max(dot(n, light), 0.0) * camera.sun.w *
                        atmosphere.sun_color.rgb / PI;
            if (VERTEX_ROULETTE) {
                const float survival = min(1.0, max_channel(sun_value) / max(LIGHT_ROULETTE, 1e-30));
                if (survival < 1.0) sun_value = random(rng) < survival ? sun_value / survival : vec3(0.0);
            }
        }

        const vec3 f = rough_fresnel(max(dot(n, -direction), 0.0), mix(vec3(0.04), albedo, metallic), roughness);
        const bool dim_last =
            VERTEX_ROULETTE && bounce + 1 == max_bounces && max_channel(throughput) < LIGHT_ROULETTE;
        if (metallic < 1.0 && occlusion > 0.0 && !dim_last)
            radiance += sample_particle_emission(point, gn, n,
                                                 throughput * albedo * (1.0 - f) * (1.0 - metallic) * occlusion, rng);
        const float p = clamp(max_channel(f), 0.1, 0.95);
        const vec3 diffuse_lobe = albedo * (1.0 - f) * (1.0 - metallic) * occlusion;
        const bool sample_lights =
            LIGHT_SAMPLING && uint(bounce) < camera.light_sampling.x && camera.lights.x > 0u;
        const float branch = sample_lights && bounce + 1 < max_bounces ? 1.0 - p : 0.0;
        ShadowRay scene_ray = no_shadow_ray();
        if (sample_lights)
            scene_ray = scene_light_ray(launch, gn, n, -direction, albedo, roughness, metallic, diffuse_lobe, branch,
                                        max_channel(throughput), rng);

        // The direct effect light of the primary vertex is added after reconstruction instead.
        ShadowRay effect_ray = no_shadow_ray();
        if (LIGHT_SAMPLING && bounce > 0 && !dim_last)
            effect_ray = transient_bounce_ray(launch, gn, n, -direction, albedo, roughness, metallic, rng);

        // Sun, scene light and effect light from one call site, chosen with selects: each inlined
        // traversal enlarges the kernel, and an indexed array spills registers.
        for (int k = 0; k < 3; ++k) {
            const bool is_sun = k == 0;
            const ShadowRay other = k == 1 ? scene_ray : effect_ray;
            const vec3 value = is_sun ? sun_value : other.value * throughput;
            const vec3 ray_origin = is_sun ? launch + gn * SURFACE_OFFSET : other.origin;
            const vec3 ray_direction_k = is_sun ? light : other.direction;
            const float maximum = is_sun ? trace_distance() : other.maximum;
            if (!any(greaterThan(value, vec3(0.0)))) continue;
            vec3 transmittance = vec3(1.0);
            // An emissive particle sphere anywhere along the sun ray hides the sun.
            if (is_sun && trace_emissive_particles(ray_origin, ray_direction_k, trace_distance(), 1u).index >= 0)
                continue;
            if (maximum > 0.0) {
                if (THIN_GLASS) {
                    transmittance = trace_transmittance(ray_origin, ray_direction_k, maximum);
                    if (!any(greaterThan(transmittance, vec3(0.0)))) continue;
                } else if (trace_occluded(ray_origin, ray_direction_k, maximum)) {
                    continue;
                }
            }
            radiance += value * transmittance;
        }

        // Continuation: glossy or diffuse.
        emitter_density = 0.0;
        const vec3 diffuse_direction = hemisphere(n, rng);
        if (random(rng) < p) {
            diffuse_emission = false;
            direction = normalize(mix(reflect(direction, n), diffuse_direction, roughness * roughness));
            if (dot(direction, n) <= 0.0) break;
            throughput *= f / p;
            spread += 0.5 * roughness * roughness;
        } else {
            diffuse_emission = true;
            direction = diffuse_direction;
            emitter_density = branch * max(dot(n, direction), 0.0) / PI;
            if (LIGHT_TREE) {
                mis_origin = launch + gn * SURFACE_OFFSET;
                mis_normal = n;
            }
            throughput *= albedo * (1.0 - f) * (1.0 - metallic) / (1.0 - p);
            spread += 0.5;
        }
        throughput *= occlusion;
        // Mapped normals change shading; geometric normals keep rays outside the surface.
        if (dot(direction, gn) <= 0.0) break;
        origin = launch + gn * SURFACE_OFFSET;
        segment = 0.0;
        if (bounce >= (VERTEX_ROULETTE ? 1 : 2)) {
            const float survival = clamp(max_channel(throughput), 0.1, 0.95);
            if (random(rng) > survival) break;
            throughput /= survival;
        }
        ++bounce;
    }
    if (WATER_TRACE && water_index >= 0)
        radiance += water_weight * water_color(uint(water_index), water_point, water_gn, water_n, water_view,
                                               water_width, water_spread);
    return min(sanitize_radiance(radiance), vec3(FIREFLY_CLAMP));
}

vec3 trace_pixel(uvec2 pixel) {
    const uint index = pixel.y * camera.viewport.x + pixel.x;
    if (camera.viewport.z == 0u) {
        write_pixel_guide(pixel, index);
    } else {
        guides[index * 2u] = previous_guides[index * 2u];
        guides[index * 2u + 1u] = previous_guides[index * 2u + 1u];
    }
    const uint samples = uint(camera.settings.z);
    vec3 sum = vec3(0.0);
    for (uint k = 0u; k < samples; ++k) sum += trace_sample(pixel, index, camera.temporal.x + k);
    if (camera.viewport.z > 0u) sum += accumulation[index].xyz * float(camera.viewport.z);
    return sanitize_radiance(sum / float(camera.viewport.z + samples));
}

void trace_main() {
    const uvec2 pixel = gl_GlobalInvocationID.xy;
    if (pixel.x >= camera.viewport.x || pixel.y >= camera.viewport.y) return;
    accumulation[pixel.y * camera.viewport.x + pixel.x] = vec4(trace_pixel(pixel), 1.0);
}
