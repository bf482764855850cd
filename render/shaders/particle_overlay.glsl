// The post-reconstruction overlay: sprites and media of emitters that are not path traced and the
// direct light of transient point lights, added for the first reflective bounce after denoising,
// so that short-lived radiance never enters the accumulated history.
// Reads the base (surfaces, lighting, point lights), the traversal, the particle list and the march.

// Point lights with one shadow ray each.
vec3 shadowed_point_lighting(vec3 p, vec3 gn, vec3 n, vec3 v, vec3 albedo, float roughness, float metallic) {
    vec3 sum = vec3(0.0);
    const uint count = min(transient_lights.count.x, 32u);
    for (uint i = 0u; i < count; ++i) {
        const PointLight light = transient_lights.sources[i];
        const vec3 d = light.position_radius.xyz - p;
        const float len = length(d);
        if (len >= light.position_radius.w || len < 0.003 || dot(gn, d) <= 0.0) continue;
        const vec3 value = point_light_brdf(light, p, n, v, albedo, roughness, metallic);
        if (!any(greaterThan(value, vec3(0.0)))) continue;
        if (!trace_occluded(p + gn * SURFACE_OFFSET, d / len, max(len - 0.004, 0.001))) sum += value;
    }
    return sum;
}

// A sprite sample of a ray particle, premultiplied; additive sprites cover nothing.
vec4 secondary_particle_sample(RayParticle p, vec2 uv) {
    const uvec4 atlas = p.atlas;
    const uint columns = max(atlas.x, 1u), rows = max(atlas.y, 1u);
    const uint frame = min(uint(max(p.shape.x * p.shape.y, 0.0)), max(atlas.z, 1u) - 1u);
    const vec2 texture_size = vec2(textureSize(sampler2DArray(secondary_sprites, secondary_sprite_sampler), 0).xy);
    const vec2 tile = vec2(float(frame % columns), float(frame / columns));
    const vec2 tile_size = texture_size / vec2(float(columns), float(rows));
    const vec2 coordinate = (tile * tile_size + 0.5 + uv * (tile_size - 1.0)) / texture_size;
    const vec4 sprite = textureLod(sampler2DArray(secondary_sprites, secondary_sprite_sampler),
                                   vec3(coordinate, float(atlas.w)), 0.0);
    const float alpha = clamp(sprite.a * p.color.a, 0.0, 1.0);
    return vec4(sprite.rgb * p.color.rgb * alpha, (particle_flags(p) & PARTICLE_ALPHA) != 0u ? alpha : 0.0);
}

// The farthest exit from any transient light's sphere of influence along the ray, or 0.
float transient_light_reach(vec3 origin, vec3 direction) {
    float reach = 0.0;
    const uint count = min(transient_lights.count.x, 32u);
    for (uint i = 0u; i < count; ++i) {
        const vec4 sphere = transient_lights.sources[i].position_radius;
        const float along = dot(sphere.xyz - origin, direction);
        const vec3 nearest = origin + direction * along - sphere.xyz;
        const float disc = sphere.w * sphere.w - dot(nearest, nearest);
        if (disc > 0.0) reach = max(reach, along + sqrt(disc) + 0.001);
    }
    return min(reach, trace_distance());
}

// Along one reflected ray, what overlay particles and transient lights change in the static image.
vec3 secondary_particle_delta(vec3 origin, vec3 direction) {
    float limit = trace_distance();
    bool overlay_groups = false;
    for (uint g = 0u; g < 16u && !overlay_groups; ++g)
        overlay_groups = (particle_group_flags(g) & 2u) != 0u && particle_group_hit(g, origin, direction, limit);
    if (!overlay_groups) {
        limit = transient_light_reach(origin, direction);
        if (limit <= 0.0001) return vec3(0.0);
    }
    const Hit hit = trace_scene(origin, direction, limit, 2u);
    const bool lights = transient_lights.count.x > 0u;
    const vec3 hit_point = origin + direction * hit.distance;
    vec3 albedo = vec3(0.0), n = hit.normal, emission = vec3(0.0);
    float roughness = 0.85, metallic = 0.0, occlusion = 1.0;
    bool unlit = false;
    if (hit.index == -1) {
        albedo = ground_color(hit_point);
    } else if (hit.index >= 0) {
        const Object o = objects[hit.index];
        const MaterialSurface surface = hit_surface(o, hit, hit_point, false);
        albedo = surface.color;
        n = surface.normal;
        emission = surface.emission;
        roughness = surface.roughness;
        metallic = surface.metallic;
        occlusion = surface.occlusion;
        unlit = o.surface_settings.w > 0.5;
    }
    vec3 dynamic_light = vec3(0.0);
    if (lights && hit.index != -2 && !unlit)
        dynamic_light = shadowed_point_lighting(hit_point, hit.normal, n, -direction, albedo, roughness, metallic);

    // Up to eight layers in distance order.
    float layer_distance[MEDIA_LAYERS];
    vec4 layer_value[MEDIA_LAYERS];
    for (uint k = 0u; k < MEDIA_LAYERS; ++k) {
        layer_distance[k] = hit.distance;
        layer_value[k] = vec4(0.0);
    }
    uint layers = 0u;
    const uint count = particle_record_count();
    for (uint i = 0u; i < count; ++i) {
        if (i % 16u == 0u) {
            const uint g = i / 16u;
            if ((particle_group_flags(g) & 2u) == 0u ||
                !particle_group_hit(g, origin, direction, layer_distance[MEDIA_LAYERS - 1u])) {
                i += 15u;
                continue;
            }
        }
        const RayParticle p = ray_particle(i);
        const uint flags = particle_flags(p);
        if ((flags & PARTICLE_INTEGRATED) != 0u || !(p.center_size.w > 0.0)) continue;
        float entry;
        vec4 value;
        if ((flags & PARTICLE_MEDIUM) != 0u) {
            const vec2 interval = volume_shape_interval(p.center_size, p.axis, origin, direction, hit.distance);
            if (!(interval.y > interval.x)) continue;
            entry = interval.x;
            value = particle_medium_value(p, origin, direction, hit.distance, true);
        } else {
            const vec3 to_centre = p.center_size.xyz - origin;
            const float along = dot(to_centre, direction);
            const float radius = p.center_size.w * 0.7072 + 0.0001;
            const vec3 off_line = to_centre - direction * along;
            if (dot(off_line, off_line) > radius * radius || along - radius >= layer_distance[MEDIA_LAYERS - 1u] ||
                (along < 0.0 && dot(to_centre, to_centre) > radius * radius))
                continue;
            if (dot(to_centre, to_centre) < 1e-6) continue;
            const vec3 facing = normalize(to_centre);
            const bool axis_aligned = p.shape.w > 0.5;
            vec3 up = axis_aligned ? p.axis.xyz : vec3(0.0, 1.0, 0.0);
            if (abs(dot(up, facing)) > 0.999) up = vec3(1.0, 0.0, 0.0);
            const vec3 right = normalize(cross(facing, up));
            vec3 normal;
            if (axis_aligned) {
                normal = normalize(cross(right, up));
            } else {
                up = normalize(cross(right, facing));
                normal = facing;
            }
            const float denominator = dot(direction, normal);
            if (abs(denominator) < 1e-6) continue;
            const float t = dot(p.center_size.xyz - origin, normal) / denominator;
            if (!(t > 0.0001 && t < layer_distance[MEDIA_LAYERS - 1u])) continue;
            const vec3 offset = origin + direction * t - p.center_size.xyz;
            const vec2 uv = vec2(dot(offset, right), dot(offset, up)) / p.center_size.w + 0.5;
            if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) continue;
            value = secondary_particle_sample(p, uv);
            if (p.axis.w > 0.0) value *= clamp((hit.distance - t) / p.axis.w, 0.0, 1.0);
            if (!any(greaterThan(value.rgb, vec3(0.0))) && value.a <= 0.0) continue;
            entry = t;
        }
        if (entry >= layer_distance[MEDIA_LAYERS - 1u]) continue;
        // A new layer goes after equal distances.
        int k = int(MEDIA_LAYERS) - 1;
        while (k > 0 && layer_distance[k - 1] > entry) {
            layer_distance[k] = layer_distance[k - 1];
            layer_value[k] = layer_value[k - 1];
            --k;
        }
        layer_distance[k] = entry;
        layer_value[k] = value;
        layers = min(layers + 1u, MEDIA_LAYERS);
    }
    vec3 radiance = vec3(0.0);
    float transmission = 1.0;
    for (uint k = 0u; k < layers; ++k) {
        radiance += layer_value[k].rgb * transmission;
        transmission *= 1.0 - layer_value[k].a;
    }
    if (transmission >= 0.99999) return radiance + dynamic_light;

    // The static radiance the alpha sprites now hide.
    vec3 background;
    if (hit.index == -2) {
        background = sky(direction);
    } else if (unlit) {
        background = albedo + emission;
    } else {
        const vec3 v = -direction;
        background = (hit.index >= 0 ? emission : vec3(0.0)) +
                     lighting(hit_point, n, v, albedo, roughness, metallic, occlusion) -
                     point_lighting(hit_point, n, v, albedo, roughness, metallic);
    }
    return radiance + transmission * dynamic_light - background * (1.0 - transmission);
}

// The display colour after reconstruction.
vec3 transient_overlay(uvec2 pixel, vec3 background) {
    const bool lights = transient_lights.count.x > 0u;
    if (particle_list_count(0u) == 0u && !lights) return background;
    // The reconstruction output is de-jittered: the display ray goes through the pixel centre.
    const vec3 direction = ray_direction(vec2(pixel) + 0.5);
    const vec3 origin = camera.position.xyz;
    const Hit hit = trace_scene(origin, direction, trace_distance(), 1u);
    if (hit.index == -2) return background;
    const vec3 point = origin + direction * hit.distance;
    vec3 albedo = ground_color(point), n = hit.normal;
    float roughness = 0.85, metallic = 0.0;
    bool water = false;
    if (hit.index >= 0) {
        const Object o = objects[hit.index];
        if (o.surface_settings.w > 0.5) return background;
        const MaterialSurface surface = hit_surface(o, hit, point, true);
        albedo = surface.color;
        n = surface.normal;
        roughness = surface.roughness;
        metallic = surface.metallic;
        water = o.emissive.w > 0.5;
    }
    vec3 colour = background;
    if (lights) colour += shadowed_point_lighting(point, hit.normal, n, -direction, albedo, roughness, metallic);
    if (hit.index < 0) return colour;
    const vec3 reflected = reflect(direction, n);
    if (dot(reflected, hit.normal) <= 0.0) return colour;
    const vec3 f0 = water ? vec3(0.0204) : mix(vec3(0.04), albedo, metallic);
    const vec3 factor =
        rough_fresnel(max(dot(n, -direction), 0.0), f0, roughness) * (1.0 - roughness) * (1.0 - roughness);
    if (max_channel(factor) < 0.0001) return colour;
    return max(colour + factor * secondary_particle_delta(point + hit.normal * SURFACE_OFFSET, reflected), vec3(0.0));
}
