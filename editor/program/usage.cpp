// The editor's launch options and usage text.
#include "editor/program/launch.h"

namespace zerel::editor {

// The view points at one string literal, so it stays valid for the whole run and nobody frees it.
// Adjacent pieces are joined with nothing between them, so each must carry its own trailing space
// or newline. Ranges and defaults are typed by hand and must follow the code: launch_window clamps
// the frame latency to 1..3 and adds one image, so 2 asks for three. Without VSync,
// select_present_mode can still fall back to FIFO, hence "where supported".
std::string_view editor_usage_text() {
    return "ZEREL game engine: --project <directory> --scene <scene-file> --scripts <csharp|rust> --workers "
           "<1..64> --player --no-vsync --vsync --frame-latency <1..3> --profile-output <file.json> --no-mcp "
           "--headless --size <WxH> --max-fps <n> --mcp-stdio\n"
           "MCP editor access is enabled by default. --no-mcp disables the local session endpoint.\n"
           "--headless runs the editor without a window (UI drawn off-screen, default --size 1920x1080 "
           "points, --max-fps 60).\n"
           "--mcp-stdio serves MCP on stdin/stdout: alone it forwards to running editors (--session <pid>, "
           "--registry <dir>, or --profile <file.json> [--snapshot] for saved captures); with --headless it "
           "controls that headless editor and exits when stdin closes.\n"
           "--profile-output exports live profiler snapshots every 500 ms for --mcp-stdio --profile.\n"
           "Without --project the last opened project is reused. Scene paths are relative to the project "
           "directory, or absolute. Without --scene the project's default scene opens; without --scripts a "
           "Rust-only project uses Rust.\n"
           "VSync is enabled by default. --frame-latency defaults to 2 (balanced CPU/GPU overlap); 1 "
           "prioritizes latency, 3 throughput. Use --no-vsync for uncapped rendering where supported.\n";
}

}  // namespace zerel::editor
