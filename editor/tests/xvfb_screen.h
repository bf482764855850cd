// Running the real editor window under a virtual display and reading the
// screen it painted, for the window tests and their screenshots.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/fs/atomic_write.h"
#include "core/fs/read_file.h"
#include "core/image/image.h"
#include "script/starter_textures.h"

namespace zerel::editor {

inline std::string run_shell(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
    return output;
}

// The screen Xvfb keeps as an XWD file (32-bit pixels, blue first), as RGBA.
inline std::optional<Image> read_xvfb_screen(const std::filesystem::path& file) {
    Result<std::string> bytes = read_file_limited(file, 64u << 20);
    if (!bytes.ok() || bytes->size() < 100) return std::nullopt;
    auto field = [&](size_t index) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes->data()) + index * 4;
        return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
    };
    uint32_t header = field(0), width = field(4), height = field(5), bits = field(11), line = field(12),
             colours = field(19);
    size_t start = size_t(header) + size_t(colours) * 12;
    if (bits != 32 || start + size_t(line) * height > bytes->size()) return std::nullopt;
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.resize(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const char* p = bytes->data() + start + size_t(y) * line + size_t(x) * 4;
            uint8_t* q = &image.pixels[(size_t(y) * width + x) * 4];
            q[0] = uint8_t(p[2]), q[1] = uint8_t(p[1]), q[2] = uint8_t(p[0]), q[3] = 255;
        }
    return image;
}

// The shell command that runs the sh file `script` under a virtual display of its own, 1600x1000
// unless `screen` says otherwise, whose screen Xvfb keeps as an XWD file in `framebuffer`; output and
// errors together. Each run gets its own display (scripts/virtual-display.sh), so window tests started
// side by side never share one.
inline std::string virtual_display_command(const std::filesystem::path& framebuffer,
                                           const std::filesystem::path& script,
                                           const std::string& screen = "1600x1000") {
    return "timeout 900 '" + std::string(ZEREL_SOURCE_DIR) + "/scripts/virtual-display.sh' -s '-screen 0 " +
           screen + "x24 -fbdir " + framebuffer.string() + "' sh '" + script.string() + "' 2>&1";
}

// Shell lines that wait, while the program started as `$pid` runs, until `condition` holds: no limit
// of their own, since a loaded machine takes longer than any fixed one.
inline std::string wait_while_running(const std::string& condition) {
    return "while kill -0 $pid 2>/dev/null && ! { " + condition + "; } >/dev/null 2>&1; do sleep 0.2; done\n";
}

// The same until the editor's window is mapped.
inline std::string wait_for_editor_window() {
    return wait_while_running("xwininfo -name 'ZEREL game engine'");
}

// Shell lines that wait (up to 10 minutes) until the screen's centre (or the point `below` pixels under
// it, clear of a crosshair) shows a rendered frame, neither black nor the viewport's empty fill, then one
// second more: the renderer starts beside the window, and a loaded machine takes longer than any short pause.
inline std::string wait_for_rendered_frame(const std::filesystem::path& screen_file, int below = 0) {
    return "python3 - '" + screen_file.string() +
           "' <<'EOF'\n"
           "import struct, sys, time\n"
           "end = time.time() + 600\n"
           "while time.time() < end:\n"
           "    b = open(sys.argv[1], 'rb').read()\n"
           "    if len(b) > 100:\n"
           "        f = lambda i: struct.unpack('>I', b[i * 4:i * 4 + 4])[0]\n"
           "        p = f(0) + f(19) * 12 + (f(5) // 2 + " + std::to_string(below) + ") * f(12) + (f(4) // 2) * 4\n"
           "        if b[p:p + 3] not in (b'', bytes(3), bytes([25, 19, 17])):\n"
           "            break\n"
           "    time.sleep(0.25)\n"
           "else:\n"
           "    print('gave up after 600 s waiting for a rendered frame on the screen', flush=True)\n"
           "time.sleep(1)\n"
           "EOF\n";
}

// Shell lines that wait (up to 10 minutes) until the screen differs from each of the `earlier` screen
// files, then until it has held still for a second: the editor paints only when something changed,
// so a still screen is a finished one, however long a loaded machine took to get there. With `top` and
// `bottom` (shell expressions, such as "$((Y + 40))") only those rows of the screen count: parts outside
// them that change on their own (the status bar's frame times) neither end the wait early nor keep it
// from settling.
inline std::string wait_for_settled_screen(const std::filesystem::path& screen_file,
                                           const std::vector<std::filesystem::path>& earlier = {},
                                           const std::string& top = "-1", const std::string& bottom = "-1") {
    std::string files;
    for (const std::filesystem::path& file : earlier) files += " '" + file.string() + "'";
    return "python3 - " + top + " " + bottom + " '" + screen_file.string() + "'" + files +
           " <<'EOF'\n"
           "import struct, sys, time\n"
           "top, bottom = int(sys.argv[1]), int(sys.argv[2])\n"
           "def read(name):\n"
           "    b = open(name, 'rb').read()\n"
           "    if top < 0 or len(b) < 100: return b\n"
           "    f = lambda i: struct.unpack('>I', b[i * 4:i * 4 + 4])[0]\n"
           "    start, line = f(0) + f(19) * 12, f(12)\n"
           "    return b[start + top * line:start + bottom * line]\n"
           "end = time.time() + 600\n"
           "earlier = [read(name) for name in sys.argv[4:]]\n"
           "while time.time() < end and read(sys.argv[3]) in earlier:\n"
           "    time.sleep(0.1)\n"
           "if time.time() >= end:\n"
           "    print('gave up after 600 s waiting for the screen to change', flush=True)\n"
           "last, still = read(sys.argv[3]), time.time()\n"
           "while time.time() < end and time.time() - still < 1:\n"
           "    time.sleep(0.1)\n"
           "    now = read(sys.argv[3])\n"
           "    if now != last:\n"
           "        last, still = now, time.time()\n"
           "EOF\n";
}

// The textures the sample scene's materials name: an editor opened on a project without scenes
// shows that scene, and without them it shows it untextured, with an error.
inline bool write_sample_textures(const std::filesystem::path& project) {
    std::filesystem::create_directories(project / "Textures");
    for (size_t i = 0; i < kStarterTextureNames.size(); ++i)
        if (!write_file_atomically(project / "Textures" / std::string(kStarterTextureNames[i]),
                                   starter_texture_pngs()[i], kSharedTempName)
                 .ok())
            return false;
    return true;
}

// Pixels of the colour error toasts and the Console's error lines are drawn in, inside a rectangle.
inline size_t error_coloured_pixels(const Image& screen, uint32_t left, uint32_t top, uint32_t width,
                                    uint32_t height) {
    size_t count = 0;
    for (uint32_t y = top; y < std::min(top + height, screen.height); ++y)
        for (uint32_t x = left; x < std::min(left + width, screen.width); ++x) {
            const uint8_t* p = &screen.pixels[(size_t(y) * screen.width + x) * 4];
            count += p[0] == 242 && p[1] == 134 && p[2] == 145;
        }
    return count;
}

}  // namespace zerel::editor
