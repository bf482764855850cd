// A software painter for the toolkit's draw lists, so windowless UI tests can
// keep a picture of what they laid out: textured, vertex-coloured triangles
// with clipping and alpha blending over a dark background. Every texture is
// taken to be the font atlas.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/fs/atomic_write.h"
#include "core/fs/temp_file.h"
#include "core/image/image.h"

namespace zerel::editor {

// Paints the toolkit's finished draw lists into an RGBA image on the CPU, triangle by triangle in
// list order, since later ones blend over earlier ones. Each pixel centre inside a triangle gets
// the interpolated vertex colour times the nearest atlas texel. keep_ui_screenshot ends the
// current frame, passes its draw data through here, crops the picture if asked and writes it as a
// PNG. Both need a current ImGui context, because the atlas and display size come from its IO.
inline Image rasterize_draw_data(const ImDrawData& data, uint32_t width, uint32_t height) {
    Image image;
    image.width = width;
    image.height = height;
    // The cast to size_t comes first, so the product is not computed in 32 bits.
    image.pixels.assign(size_t(width) * height * 4, 0);
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        // The background is opaque, and blending below touches only the three colour channels, so
        // alpha stays 255 throughout.
        image.pixels[i] = 17, image.pixels[i + 1] = 19, image.pixels[i + 2] = 25, image.pixels[i + 3] = 255;
    }
    unsigned char* atlas = nullptr;
    int aw = 0, ah = 0;
    // The atlas keeps ownership of this buffer; it must not be freed here.
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&atlas, &aw, &ah);
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const ImDrawList& list = *data.CmdLists[l];
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            if (cmd.UserCallback) continue;
            // Cutting the clip rectangle to the image also bounds the pixel loops, and so keeps
            // their writes inside the buffer.
            const float cx0 = std::max(cmd.ClipRect.x, 0.0f), cy0 = std::max(cmd.ClipRect.y, 0.0f);
            const float cx1 = std::min(cmd.ClipRect.z, float(width)),
                        cy1 = std::min(cmd.ClipRect.w, float(height));
            for (unsigned int t = 0; t + 2 < cmd.ElemCount; t += 3) {
                const ImDrawVert* v[3];
                for (int k = 0; k < 3; ++k)
                    v[k] = &list.VtxBuffer[cmd.VtxOffset + list.IdxBuffer[cmd.IdxOffset + t + k]];
                // Twice the triangle's area, with a sign that depends on the winding. Dividing by
                // it below makes the weights of inside points positive for either winding.
                const float area = (v[1]->pos.x - v[0]->pos.x) * (v[2]->pos.y - v[0]->pos.y) -
                                   (v[2]->pos.x - v[0]->pos.x) * (v[1]->pos.y - v[0]->pos.y);
                // Triangles without area cover no pixels and would cause a division by zero.
                if (std::fabs(area) < 1e-6f) continue;
                const int x0 =
                    int(std::max(cx0, std::floor(std::min({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x}))));
                const int x1 =
                    int(std::min(cx1, std::ceil(std::max({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x}))));
                const int y0 =
                    int(std::max(cy0, std::floor(std::min({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y}))));
                const int y1 =
                    int(std::min(cy1, std::ceil(std::max({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y}))));
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x) {
                        const float px = x + 0.5f, py = y + 0.5f;
                        // Each weight is the share of the area opposite its corner, and the three
                        // add up to 1. For (0,0), (4,0), (0,4) the area value is 16, and the
                        // centre (0.5, 0.5) gets 0.75, 0.125 and 0.125.
                        float w[3];
                        for (int k = 0; k < 3; ++k) {
                            const ImDrawVert& a = *v[(k + 1) % 3];
                            const ImDrawVert& b = *v[(k + 2) % 3];
                            w[k] = ((b.pos.x - a.pos.x) * (py - a.pos.y) -
                                    (px - a.pos.x) * (b.pos.y - a.pos.y)) /
                                   area;
                        }
                        // A negative weight means the centre lies outside that edge; one exactly
                        // on an edge counts as inside.
                        if (w[0] < 0 || w[1] < 0 || w[2] < 0) continue;
                        float u = 0, vv = 0, c[4] = {0, 0, 0, 0};
                        for (int k = 0; k < 3; ++k) {
                            u += w[k] * v[k]->uv.x;
                            vv += w[k] * v[k]->uv.y;
                            for (int ch = 0; ch < 4; ++ch)
                                c[ch] += w[k] * float((v[k]->col >> (8 * ch)) & 0xFF);
                        }
                        // Takes the nearest texel without filtering. The clamp matters at u = 1,
                        // which would otherwise index one column past the last.
                        const int tx = std::clamp(int(u * aw), 0, aw - 1),
                                  ty = std::clamp(int(vv * ah), 0, ah - 1);
                        const unsigned char* texel = atlas + (size_t(ty) * aw + tx) * 4;
                        const float alpha = c[3] / 255.0f * texel[3] / 255.0f;
                        uint8_t* out = &image.pixels[(size_t(y) * width + x) * 4];
                        for (int ch = 0; ch < 3; ++ch) {
                            const float src = c[ch] * texel[ch] / 255.0f;
                            // Source-over blending: white at alpha 0.5 over a background value of
                            // 17 gives 127.5 + 8.5 = 136.
                            out[ch] =
                                uint8_t(std::clamp(src * alpha + out[ch] * (1.0f - alpha), 0.0f, 255.0f));
                        }
                    }
            }
        }
    }
    return image;
}

// Renders the frame just laid out and keeps it as build/test-artifacts/<name>.
inline bool keep_ui_screenshot(const std::string& name, const ImRect* crop = nullptr) {
    // Ends the frame and builds its draw data, so the layout must be complete before this function
    // is called.
    ImGui::Render();
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    Image full = rasterize_draw_data(*ImGui::GetDrawData(), uint32_t(size.x), uint32_t(size.y));
    Image shot = full;
    if (crop) {
        // The crop is in display coordinates, which equal pixels here. It is limited to the image,
        // and fractions are cut off: 10.7 starts at 10.
        const uint32_t x0 = uint32_t(std::max(0.0f, crop->Min.x)), y0 = uint32_t(std::max(0.0f, crop->Min.y));
        const uint32_t x1 = std::min(full.width, uint32_t(crop->Max.x)),
                       y1 = std::min(full.height, uint32_t(crop->Max.y));
        shot.width = x1 - x0;
        shot.height = y1 - y0;
        shot.pixels.clear();
        // Copies the cropped part row by row, since its rows are not contiguous in the full image.
        for (uint32_t y = y0; y < y1; ++y)
            shot.pixels.insert(shot.pixels.end(), full.pixels.begin() + (size_t(y) * full.width + x0) * 4,
                               full.pixels.begin() + (size_t(y) * full.width + x1) * 4);
    }
    const std::filesystem::path artifacts = std::filesystem::path(ZEREL_BINARY_DIR) / "test-artifacts";
    std::filesystem::create_directories(artifacts);
    Result<std::string> png = encode_png(shot);
    // The order of the tests matters: the PNG is dereferenced only after encoding succeeded. True
    // means the file was written as well.
    return png.ok() && write_file_atomically(artifacts / name, *png, kSharedTempName).ok();
}

}  // namespace zerel::editor
