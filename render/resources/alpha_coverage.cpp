// Alpha coverage of cutout textures.
#include "render/resources/alpha_coverage.h"

#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "render/resources/project_files.h"
#include "render/scene/alpha_split.h"

namespace zerel::render {

// Gathers texture paths from the cutout materials of the objects and from the additional list,
// then stores the alpha channel of each distinct path as floats. The residency row of a path
// decides both the square size and the precision at which its alpha is read. A path with no
// matching row or no readable image has no entry in the result, so a lookup must allow for a miss.
std::map<std::string, AlphaCoverage> load_alpha_coverage(const std::filesystem::path& project_root,
                                                         std::span<const Object> objects,
                                                         std::span<const std::string> additional,
                                                         std::span<const ResidencyReportRow> rows) {
    std::vector<std::string> candidates;
    for (const Object& object : objects)
        if (const auto cutout = alpha_cutout_of_material(object)) candidates.push_back(cutout->texture);
    candidates.insert(candidates.end(), additional.begin(), additional.end());
    std::map<std::string, AlphaCoverage> coverage;
    for (const std::string& path : candidates) {
        // A texture shared by several materials is decoded and stored once.
        if (coverage.contains(path)) continue;
        const ResidencyReportRow* row = nullptr;
        // The loop runs to the end, so the last matching row wins if there are several.
        for (const ResidencyReportRow& r : rows)
            if (r.map == "base_color" && r.path == path) row = &r;
        if (!row) continue;
        auto image = open_project_image(project_root, path);
        if (!image) {
            std::fputs(fmt::format("ZEREL alpha cores: {}: {}\n", path, image.error().one_line()).c_str(),
                       stderr);
            continue;
        }
        const uint32_t edge = row->edge;
        // The row picks the format, not the file: an 8-bit image is widened to floats when its row
        // says high precision.
        Image level = row->high_precision ? to_rgba32f(*image) : to_rgba8(*image);
        // The target is square, so an image with unequal sides is stretched to fit.
        if (level.width != edge || level.height != edge) level = resize_image(level, edge, edge);
        AlphaCoverage out{{}, edge};
        out.alphas.reserve(size_t{edge} * edge);
        for (size_t i = 0; i < size_t{edge} * edge; ++i) {
            if (row->high_precision) {
                float alpha;
                // A float texel takes 16 bytes with alpha in the last four, so the alpha of texel
                // 2 starts at byte 44.
                std::memcpy(&alpha, &level.pixels[i * 16 + 12], 4);
                out.alphas.push_back(alpha);
            } else {
                // Alpha is the fourth byte of the texel; 51 becomes 0.2.
                out.alphas.push_back(level.pixels[i * 4 + 3] / 255.0f);
            }
        }
        coverage.emplace(path, std::move(out));
    }
    return coverage;
}

}  // namespace zerel::render
