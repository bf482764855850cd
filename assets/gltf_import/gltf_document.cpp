// Loading glTF documents through tinygltf's two hooks, and the index check.
#include "assets/gltf_import/gltf_document.h"

#include <algorithm>
#include <functional>

#include "assets/gltf_import/gltf_schema.h"
#include "assets/lib/source_reference.h"
#include "core/fs/read_file.h"
#include "core/utf8.h"

namespace zerel {

namespace fs = std::filesystem;

namespace {

// What the hooks share during one load.
struct LoadState {
    // The canonical folder of external files, found when the first one is looked up: a GLB that
    // holds everything never needs it.
    std::function<Result<fs::path>()> find_folder;
    // Empty until reference_folder succeeds, then reused for the rest of the load.
    std::optional<fs::path> folder;
    // Lets the image hook reach the views and buffers parsed so far; it must point to the same
    // model that the loader fills.
    const tinygltf::Model* model = nullptr;  // the document being filled
    // Kept apart from tinygltf's messages so that load_document can report the cause even where
    // the loader went on without the file.
    std::optional<std::string> failure;      // the first refused file
    // The file that the existence test has already read, for the read that
    // follows it.
    std::string read_path;
    // Belongs to read_path; both are emptied once the bytes have been handed over.
    std::string read_bytes;
};

// The folder of external files, or nothing once finding it failed (the failure is kept).
const fs::path* reference_folder(LoadState& state) {
    // A failure without a folder means the lookup itself failed, since files are refused only
    // after the folder is known. The lookup is then not tried again.
    if (!state.folder) {
        if (state.failure) return nullptr;
        Result<fs::path> found = state.find_folder();
        if (!found.ok()) {
            state.failure = found.error().one_line();
            return nullptr;
        }
        state.folder = std::move(*found);
    }
    return &*state.folder;
}

// A URI below the folder; a backslash separates folders as a slash does.
fs::path reference_path(const fs::path& folder, std::string path) {
    // Changes its own copy, so the hooks still compare the path as tinygltf gave it. For example,
    // tex\wood.png becomes tex/wood.png below the folder.
    std::replace(path.begin(), path.end(), '\\', '/');
    return folder / fs::path(path);
}

// A file that may be read is read here: the loader reads each file it has
// found at once, and one open then answers both.
bool file_exists(const std::string& path, void* user) {
    auto* state = static_cast<LoadState*>(user);
    const fs::path* folder = reference_folder(*state);
    if (folder == nullptr) return false;
    const fs::path full = reference_path(*folder, path);
    // Keyed by the unprefixed path, because read_whole_file receives that same form and compares
    // it.
    if (std::optional<std::string> bytes = read_file_resolved_inside(*folder, full, kSourceAssetLimit)) {
        state->read_path = path;
        state->read_bytes = std::move(*bytes);
        return true;
    }
    std::error_code error;
    // A file that is there but could not be read still counts as existing. The loader then goes on
    // to read_whole_file, which records why it is refused, instead of reporting it as missing. The
    // error code overload keeps filesystem errors from throwing.
    return fs::exists(full, error);
}

// Paths stay as written: no home folder or environment variable is substituted.
std::string expand_path(const std::string& path, void*) { return path; }

// Serves the bytes file_exists has kept if the path matches, and otherwise reads the file itself.
// Each refusal goes to err for tinygltf and is also kept in the shared state.
bool read_whole_file(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
    auto* state = static_cast<LoadState*>(user);
    if (!state->read_path.empty() && state->read_path == path) {
        out->assign(state->read_bytes.begin(), state->read_bytes.end());
        state->read_path.clear();
        // Swapping with an empty string releases the memory, which clear() need not do; a buffer
        // can be large, and the loader now has its own copy. The kept bytes therefore serve one
        // read.
        std::string().swap(state->read_bytes);
        return true;
    }
    const fs::path* folder = reference_folder(*state);
    if (folder == nullptr) {
        // The failure is set whenever reference_folder returns null, so it can be dereferenced.
        if (err) *err += *state->failure;
        return false;
    }
    Result<std::string> bytes = read_source_reference(*folder, reference_path(*folder, path));
    if (!bytes.ok()) {
        const std::string message = bytes.error().one_line();
        // The first refusal stays, since later ones may only follow from it.
        if (!state->failure) state->failure = message;
        if (err) *err += message;
        return false;
    }
    out->assign(bytes->begin(), bytes->end());
    return true;
}

// The callback set has a slot for writing; loading has no use for it, so a call fails with a
// message.
bool refuse_file_write(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err += "Writing is not supported";
    return false;
}

// Keeps the encoded bytes; decoding waits until the image is converted.
bool keep_encoded_image(tinygltf::Image* image, const int index, std::string* err, std::string*, int, int,
                        const unsigned char* bytes, int size, void* user) {
    const auto* state = static_cast<LoadState*>(user);
    // tinygltf hands a buffer view's bytes without checking them against its buffer.
    if (image->bufferView >= 0) {
        const auto& views = state->model->bufferViews;
        const auto& buffers = state->model->buffers;
        const auto& view = views[static_cast<std::size_t>(image->bufferView)];
        const auto& buffer = buffers[static_cast<std::size_t>(view.buffer)];
        // Subtracting after the offset test avoids overflow: with 100 bytes, a view at 90 of
        // length 20 fails because only 10 remain. This must come before the copy below, which
        // reads size bytes.
        if (view.byteOffset > buffer.data.size() || view.byteLength > buffer.data.size() - view.byteOffset) {
            if (err) *err += fmt::format("image[{}] bufferView lies outside its buffer", index);
            return false;
        }
    }
    // A negative size would put the end of the range before its start. A size of 0 passes and
    // leaves the image empty, which load_document refuses.
    if (size < 0) return false;
    image->image.assign(bytes, bytes + size);
    // Nothing has been decoded, so the dimensions are marked as unknown.
    image->width = image->height = -1;
    return true;
}

// tinygltf's text as UTF-8: its JSON reader quotes the bytes it stopped at.
std::string trimmed(std::string text) {
    // Decoding comes first, so that a message quoting broken input bytes can still be shown as
    // text.
    text = decode_utf8_lossy(text);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// The mime type wins over the file name. An image with neither, such as one in a buffer view
// without a type, gives no format.
std::optional<ImageFileFormat> named_image_format(const tinygltf::Image& image) {
    if (const auto format = image_format_from_mime_type(image.mimeType)) return format;
    const std::size_t dot = image.uri.rfind('.');
    // A data URI has no file name, so a dot inside it says nothing about the format. For
    // textures/wood.png the text after the last dot is png.
    if (dot == std::string::npos || image.uri.starts_with("data:")) return std::nullopt;
    return image_format_from_extension(std::string_view(image.uri).substr(dot + 1));
}

// Checks the version, parses through the hooks, then checks schema, indices and images in that
// order. The state lives on this stack frame and the hooks hold its address, so the loader must
// not outlive the call.
Result<GltfDocument> load_document(std::string_view bytes, bool binary,
                                   std::function<Result<fs::path>()> find_folder) {
    // tinygltf takes the length as an unsigned int; a larger size would be cut short by the cast
    // below.
    if (bytes.size() > UINT32_MAX) return make_error("The document is too large");
    ZEREL_TRY(check_gltf_version(bytes, binary));
    GltfDocument document;
    LoadState state{.find_folder = std::move(find_folder), .model = &document.model};
    tinygltf::TinyGLTF loader;
    loader.SetFsCallbacks({file_exists, expand_path, read_whole_file, refuse_file_write, &state});
    loader.SetImageLoader(keep_encoded_image, &state);
    std::string err, warn;
    const auto length = static_cast<unsigned int>(bytes.size());
    // The base folder is given relative to `folder`, which the hooks prefix.
    const bool loaded =
        binary ? loader.LoadBinaryFromMemory(&document.model, &err, &warn,
                                             reinterpret_cast<const unsigned char*>(bytes.data()), length, "")
               : loader.LoadASCIIFromString(&document.model, &err, &warn, bytes.data(), length, "");
    // Tested before the loader's own result, because a refused file must fail the import even if
    // the loader reported success, and its message names the cause more exactly.
    if (state.failure) return Error(*state.failure);
    if (!loaded) return Error(trimmed(err.empty() ? "The glTF document cannot be read" : err));
    const std::optional<std::string_view> json = binary ? glb_json_chunk(bytes) : std::string_view(bytes);
    if (json) ZEREL_TRY(check_gltf_schema(*json));
    // From here on the importer and the accessor reader use the model's indices without checking
    // them again.
    ZEREL_TRY(check_gltf_indices(document.model));
    for (std::size_t i = 0; i < document.model.images.size(); ++i) {
        const tinygltf::Image& image = document.model.images[i];
        // Warnings are added to the message because the loader may have noted there why the image
        // is missing.
        if (image.image.empty())
            return make_error("Image {} could not be loaded{}", i, warn.empty() ? "" : ": " + trimmed(warn));
        // One entry per image, including those without a format, so that the formats share the
        // images' indices.
        document.image_formats.push_back(named_image_format(image));
    }
    return document;
}

}  // namespace

Result<GltfDocument> load_gltf_document_bytes(std::string_view bytes, bool binary, const fs::path& folder) {
    // Capturing by reference is enough, since the lookup runs only during this call.
    return load_document(bytes, binary, [&folder]() -> Result<fs::path> { return folder; });
}

Result<GltfDocument> load_gltf_document(const fs::path& path) {
    const LargeVector<char> read = ZEREL_TRY(read_large_file_limited(path, kSourceAssetLimit));
    const std::string_view bytes(read.data(), read.size());
    // The container is chosen by the first four bytes, not by the file extension.
    const bool binary = bytes.starts_with("glTF");
    // Finding the folder is left to the hooks, so a document without external files loads even
    // where that lookup would fail.
    return load_document(bytes, binary, [&path] { return source_folder(path); });
}

}  // namespace zerel

namespace zerel {

namespace {

// -1 stands for "none" where a reference is optional.
Status check_index(int index, std::size_t count, bool optional, std::string_view owner,
                   std::size_t owner_index, std::string_view kind) {
    // Only -1 counts as absent; -2 is refused even for an optional reference. With a count of 3,
    // indices 0 to 2 pass.
    if ((optional && index == -1) || (index >= 0 && static_cast<std::size_t>(index) < count)) return {};
    return make_error("{} {} refers to {} {}, which does not exist", owner, owner_index, kind, index);
}

}  // namespace

// Stops at the first bad reference and names its owner. Code that starts to follow another index
// of the model must add it here first.
Status check_gltf_indices(const tinygltf::Model& m) {
    const std::size_t nodes = m.nodes.size(), accessors = m.accessors.size(), views = m.bufferViews.size();
    // -1 means no default was named and passes even without scenes; import_gltf deals with that
    // case. With no scenes, 0 is refused.
    if (m.defaultScene < -1 || m.defaultScene >= static_cast<int>(m.scenes.size()))
        return make_error("The default scene {} does not exist", m.defaultScene);
    for (std::size_t i = 0; i < m.scenes.size(); ++i)
        for (const int node : m.scenes[i].nodes)
            ZEREL_TRY(check_index(node, nodes, false, "Scene", i, "node"));
    for (std::size_t i = 0; i < nodes; ++i) {
        const tinygltf::Node& node = m.nodes[i];
        ZEREL_TRY(check_index(node.mesh, m.meshes.size(), true, "Node", i, "mesh"));
        ZEREL_TRY(check_index(node.skin, m.skins.size(), true, "Node", i, "skin"));
        ZEREL_TRY(check_index(node.camera, m.cameras.size(), true, "Node", i, "camera"));
        for (const int child : node.children) ZEREL_TRY(check_index(child, nodes, false, "Node", i, "node"));
    }
    for (std::size_t i = 0; i < m.meshes.size(); ++i) {
        for (const tinygltf::Primitive& primitive : m.meshes[i].primitives) {
            // Attributes and morph targets map names to accessors, so an entry that is present
            // must point to one; the indices and the material may be left out.
            for (const auto& [name, accessor] : primitive.attributes)
                ZEREL_TRY(check_index(accessor, accessors, false, "Mesh", i, "accessor"));
            for (const auto& target : primitive.targets)
                for (const auto& [name, accessor] : target)
                    ZEREL_TRY(check_index(accessor, accessors, false, "Mesh", i, "accessor"));
            ZEREL_TRY(check_index(primitive.indices, accessors, true, "Mesh", i, "accessor"));
            ZEREL_TRY(check_index(primitive.material, m.materials.size(), true, "Mesh", i, "material"));
        }
    }
    for (std::size_t i = 0; i < accessors; ++i) {
        const tinygltf::Accessor& accessor = m.accessors[i];
        // An accessor without a view is valid and reads as zeros, but its sparse part must name
        // both of its views.
        ZEREL_TRY(check_index(accessor.bufferView, views, true, "Accessor", i, "buffer view"));
        if (accessor.sparse.isSparse) {
            ZEREL_TRY(
                check_index(accessor.sparse.indices.bufferView, views, false, "Accessor", i, "buffer view"));
            ZEREL_TRY(
                check_index(accessor.sparse.values.bufferView, views, false, "Accessor", i, "buffer view"));
        }
    }
    for (std::size_t i = 0; i < views; ++i)
        ZEREL_TRY(check_index(m.bufferViews[i].buffer, m.buffers.size(), false, "Buffer view", i, "buffer"));
    for (std::size_t i = 0; i < m.materials.size(); ++i) {
        const tinygltf::Material& material = m.materials[i];
        // These five slots are all optional, so a material without textures passes.
        for (const int texture :
             {material.pbrMetallicRoughness.baseColorTexture.index,
              material.pbrMetallicRoughness.metallicRoughnessTexture.index, material.normalTexture.index,
              material.occlusionTexture.index, material.emissiveTexture.index})
            ZEREL_TRY(check_index(texture, m.textures.size(), true, "Material", i, "texture"));
    }
    for (std::size_t i = 0; i < m.textures.size(); ++i) {
        // A texture without an image is reported when a material uses it.
        ZEREL_TRY(check_index(m.textures[i].source, m.images.size(), true, "Texture", i, "image"));
        // Checked although a missing sampler is allowed: a given one must exist.
        ZEREL_TRY(check_index(m.textures[i].sampler, m.samplers.size(), true, "Texture", i, "sampler"));
    }
    for (std::size_t i = 0; i < m.images.size(); ++i)
        ZEREL_TRY(check_index(m.images[i].bufferView, views, true, "Image", i, "buffer view"));
    for (std::size_t i = 0; i < m.skins.size(); ++i) {
        const tinygltf::Skin& skin = m.skins[i];
        for (const int joint : skin.joints) ZEREL_TRY(check_index(joint, nodes, false, "Skin", i, "node"));
        // The skeleton root and the inverse bind matrices may be left out, but every listed joint
        // must be a node.
        ZEREL_TRY(check_index(skin.skeleton, nodes, true, "Skin", i, "node"));
        ZEREL_TRY(check_index(skin.inverseBindMatrices, accessors, true, "Skin", i, "accessor"));
    }
    for (std::size_t i = 0; i < m.animations.size(); ++i) {
        const tinygltf::Animation& animation = m.animations[i];
        for (const tinygltf::AnimationChannel& channel : animation.channels) {
            // A channel's sampler is counted within its own animation, not across the model.
            ZEREL_TRY(
                check_index(channel.sampler, animation.samplers.size(), false, "Animation", i, "sampler"));
            // Not optional here, so a channel without a target node makes the whole document fail.
            ZEREL_TRY(check_index(channel.target_node, nodes, false, "Animation", i, "node"));
        }
        for (const tinygltf::AnimationSampler& sampler : animation.samplers) {
            ZEREL_TRY(check_index(sampler.input, accessors, false, "Animation", i, "accessor"));
            ZEREL_TRY(check_index(sampler.output, accessors, false, "Animation", i, "accessor"));
        }
    }
    return {};
}

}  // namespace zerel
