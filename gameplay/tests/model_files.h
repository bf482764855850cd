// Model asset files for the gameplay tests: a rigged model with a chosen
// number of clips and a model without a rig.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "core/model/model_files.h"
#include "core/tests/model_fixture_models.h"

namespace zerel::test {

inline void write_model(const std::filesystem::path& path, size_t clips) {
    ModelAsset model = fixture_model(clips == 0 ? 2 : 1);
    if (model.rig) model.rig->clips.resize(clips, model.rig->clips[0]);
    std::filesystem::create_directories(path.parent_path());
    Status saved = save_model_asset(model, path, false);
    ASSERT_TRUE(saved.ok()) << saved.error().one_line();
}

}  // namespace zerel::test
