// One file's levels-of-detail pass: decode, containment check, levels, write back.
#include "cli/lod_pass.h"

#include <span>

#include "core/fs/contained_path.h"
#include "core/model/model_files.h"
#include "core/standin/standin_import.h"

namespace zerel::cli {

std::string_view part_lod_kind_name(PartLodKind kind) {
    switch (kind) {
        case PartLodKind::Simplified:
            return "Simplified";
        case PartLodKind::Cards:
            return "Cards";
        case PartLodKind::Skipped:
            return "Skipped";
    }
    return "Skipped";
}

PartLodKind part_lod_kind(LodMethod method) {
    switch (method) {
        case LodMethod::Quadric:
            return PartLodKind::Simplified;
        case LodMethod::Cutout:
            return PartLodKind::Cards;
        case LodMethod::None:
            return PartLodKind::Skipped;
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return PartLodKind::Skipped;
}

Result<LodPassReport> run_lod_pass(const std::filesystem::path& path, const std::filesystem::path& project,
                                   const LodPassFlags& flags, const LodOptions& lod_options,
                                   const AlphaTestedParts& alpha_tested_parts,
                                   const StandInOptions& standin_options, std::string_view bytes) {
    const std::span<const uint8_t> content(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // Remembered so that the model is saved in the form it was read in; compressing ahead is also
    // done for the container form alone.
    const bool binary = is_model_container(content);
    ModelAsset asset = ZEREL_TRY(decode_model_asset(content));

    // Both paths are resolved before they are compared, so a link inside the project that leads
    // outside it is refused. The resolved file is also the key for alpha_tested_parts and the
    // target of the save.
    const std::filesystem::path canonical_file = ZEREL_TRY(canonical_path(path));
    const std::filesystem::path canonical_project = ZEREL_TRY(canonical_path(project));
    if (!is_within(canonical_project, canonical_file)) {
        return make_error("Asset is outside the project");
    }

    // The levels leave the first part's vertices and indices as they are:
    // their share of the file is deflated while the levels are made.
    std::unique_ptr<DeflateAhead> ahead;
    // A failed start is not an error: the pointer stays null, each use below tests for it, and the
    // save receives null.
    if (binary)
        if (auto started = deflate_payload_ahead(asset); started.ok()) ahead = std::move(started).value();

    LodPassReport report;
    report.rigged = asset.rig.has_value();
    if (flags.clear) {
        for (MeshPart& part : asset.parts) part.lods.clear();
    } else if (!flags.standins_only) {
        std::vector<bool> cutout;
        for (uint64_t i = 0; i < asset.parts.size(); ++i) {
            // Either source is enough: the file's own material, or an entry for this file and part
            // index in alpha_tested_parts.
            cutout.push_back(is_cutout_material(asset.parts[i].material) ||
                             alpha_tested_parts.contains({canonical_file, i}));
        }
        std::vector<Result<std::vector<MeshLod>>> chains;
        // The first part's levels follow its indices in the payload.
        const LodLevelMade made = [&](size_t part, const std::vector<uint32_t>& indices) {
            if (part == 0 && ahead)
                ahead->add(
                    {reinterpret_cast<const uint8_t*>(indices.data()), indices.size() * sizeof(uint32_t)});
        };
        // With a rig, chains stays empty, so chains[i] may be read only under the same test in the
        // loop below.
        if (!asset.rig) chains = build_parts_lods(asset.parts, lod_options, cutout, 0, made);
        for (uint64_t i = 0; i < asset.parts.size(); ++i) {
            MeshPart& part = asset.parts[i];
            std::vector<MeshLod> chain;
            if (!asset.rig) {
                chain = ZEREL_TRY_CONTEXT(fmt::format("Building levels of detail of part {}", i),
                                          std::move(chains[i]));
            }
            // The report has to be made before the chain is moved into the part on the lines
            // below.
            LodReport made = make_lod_report(part, chain, cutout[i]);
            PartLodReport part_report{std::move(made.name), std::move(made.triangles), std::move(made.errors),
                                      part_lod_kind(made.method)};
            part.lods = std::move(chain);
            report.parts.push_back(std::move(part_report));
        }
    }
    // A one-part model's payload ends with its levels (a stand-in's vertices aside): the last
    // piece is deflated while the file is put together.
    if (ahead && asset.parts.size() == 1) ahead->ends_here();
    if (!flags.clear && flags.standins && !asset.rig) {
        CutoutMaterialTable selection;
        for (uint64_t i = 0; i < asset.parts.size(); ++i) {
            // The material from alpha_tested_parts wins over the file's own. Parts that match
            // neither get no entry, so the keys can have gaps, such as 0 and 2 in a three-part
            // model.
            if (auto scene = alpha_tested_parts.find({canonical_file, i});
                scene != alpha_tested_parts.end()) {
                selection.emplace(i, scene->second);
            } else if (is_cutout_material(asset.parts[i].material)) {
                selection.emplace(i, asset.parts[i].material);
            }
        }
        const std::string relative = canonical_file.lexically_relative(canonical_project).generic_string();
        report.standins =
            ZEREL_TRY(bake_import_standins(asset, relative, canonical_project, selection, standin_options));
    }

    // Saved to the real file, so a link to it inside the project stays a link.
    ZEREL_TRY(save_model_asset(asset, canonical_file, binary, rename_file, ahead.get()));
    return report;
}

}  // namespace zerel::cli
