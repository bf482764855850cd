// One generator child run through the library's function table.
#include "procgen/project/generator_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "core/fs/read_file.h"
#include "core/os_error.h"
#include "core/trust/trust_record.h"

namespace zerel {

namespace {

struct LibraryCloser {
    void operator()(void* handle) const { dlclose(handle); }
};

std::string loader_error() {
    const char* text = dlerror();
    return text != nullptr ? text : "unknown loader error";
}

Status write_all_to_stdout(const uint8_t* data, size_t len) {
    while (len > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, len);
        if (written < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        if (written == 0) return Error("Writing the reply accepted no bytes");
        data += written;
        len -= static_cast<size_t>(written);
    }
    return {};
}

}  // namespace

Status run_generator_library(const std::filesystem::path& library,
                             const std::filesystem::path& request_path) {
    Result<std::string> request = read_file_limited(request_path, kGeneratorRequestLimit);
    if (!request.ok()) return request.error().context(fmt::format("Reading {}", request_path.string()));

    // Whoever started this child, only bytes this user built or allowed run, from a copy of its own.
    const std::filesystem::path copy =
        ZEREL_TRY_CONTEXT(fmt::format("Loading {}", library.string()),
                          private_trusted_copy(library, library_build_command(library)));
    std::unique_ptr<void, LibraryCloser> handle(dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!handle) return Error(loader_error()).context(fmt::format("Loading {}", library.string()));
    dlerror();
    void* symbol = dlsym(handle.get(), kGeneratorApiSymbol);
    if (symbol == nullptr) {
        return Error(loader_error())
            .context("The Rust scripts export no generators (zerel_procgen::export_generators!)");
    }
    const GeneratorApiTable* table = reinterpret_cast<GeneratorApiExport>(symbol)(kGeneratorAbiVersion);
    if (table == nullptr) return Error("The Rust scripts were built for another generator ABI; rebuild them");

    const std::string& bytes = request.value();
    const GeneratorBuffer reply =
        table->generate(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // A failed write keeps the buffer: the library may be in any state then.
    ZEREL_TRY(write_all_to_stdout(reply.data, reply.len));
    table->release(reply);
    return {};
}

}  // namespace zerel
