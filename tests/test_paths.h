// The folders and built files a test executable needs, named once per executable in a small generated
// source. Their macros (ZEREL_SOURCE_DIR, ZEREL_CLI_PATH, ...) stand for these names, so the compile
// commands of test sources hold no absolute path and ccache reuses their objects in a clone elsewhere.
#pragma once

namespace zerel::test_paths {

extern const char* const source_dir;
extern const char* const binary_dir;
extern const char* const test_data;
extern const char* const editor_path;
extern const char* const cli_path;
extern const char* const fixture_game;
extern const char* const fixture_game_dir;
extern const char* const fixture_generators;
extern const char* const fixture_generators_no_export;
extern const char* const fixture_generators_other_abi;
extern const char* const fixture_generators_repeated_keys;
extern const char* const fake_hostfxr;

}  // namespace zerel::test_paths
